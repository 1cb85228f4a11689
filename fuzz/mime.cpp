// The merge and the message writer with hostile address-book values and
// header texts. The first byte holds the switches (character mode, where
// further recipients go, HTML page, attachment, inline picture); the rest
// holds, separated by 0x1F, the sender address, sender name, subject,
// recipient text, body, HTML page, a file name and the values of the ten
// merged fields.
//
// Whatever the values hold, the written message has no bare CR or LF, no
// header line that a value made, no line over 998 octets, only 7-bit bytes
// in Japanese mode, and exactly the parts the mail asks for.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "delivery/Clock.h"
#include "delivery/Mailcreate.h"
#include "delivery/Mailmessage.h"
#include "delivery/Net.h"
#include "html/Textformat.h"

namespace {

// Ten names to go with the ten merged values f[7] to f[16]; the book pads them with empty names up
// to FieldCount.
const std::vector<std::string> kFieldNames = {"Mail Address", "Name", "Company", "Zip", "Address",
                                              "Tel",          "Memo", "F8",      "F9",  "F10"};

std::vector<std::string> Lines(const std::string& text) { return SplitTextLines(text); }

// A prefix longer than `s` compares unequal instead of throwing: "ab" against "abc" gives false.
bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// A file name the fuzz folder can hold: no "/", no NUL, not "." or "..".
std::string FileName(std::string name) {
    // Slashes and NULs are dropped before the cut to 120 bytes, so "../x" becomes "..x" and "/"
    // becomes empty and then "file.bin".
    std::string clean;
    for (char c : name) {
        if (c != '/' && c != '\0') clean += c;
    }
    if (clean.size() > 120) clean.resize(120);
    if (clean.empty() || clean == "." || clean == "..") clean = "file.bin";
    return clean;
}

// Header lines (unfolded) of a header block that begins at line `from`;
// returns the index after its empty line.
size_t Headers(const std::vector<std::string>& lines, size_t from, std::vector<std::string>& names,
               std::map<std::string, std::string>& values) {
    // Continuation lines keep their leading blank and are joined onto the last named header, and
    // each value keeps the text after the colon with its leading space. A repeated name, a
    // nameless line or a block that runs out before an empty line aborts the run.
    size_t i = from;
    std::string current;
    for (; i < lines.size() && !lines[i].empty(); ++i) {
        const std::string& l = lines[i];
        if (l[0] == ' ' || l[0] == '\t') {
            FUZZ_CHECK(!names.empty(), "a header block starts with a header");
            values[current] += l;
            continue;
        }
        const size_t colon = l.find(':');
        FUZZ_CHECK(colon != std::string::npos && colon > 0, "a header line has a name");
        current = l.substr(0, colon);
        FUZZ_CHECK(values.count(current) == 0, "no header twice");
        names.push_back(current);
        values[current] = l.substr(colon + 1);
    }
    FUZZ_CHECK(i < lines.size(), "a header block ends with an empty line");
    return i + 1;
}

std::string Boundary(const std::string& contentType) {
    // The 10 skipped bytes are the length of `boundary="`: for ` multipart/mixed; boundary="abc"`
    // the result is "abc".
    const size_t at = contentType.find("boundary=\"");
    FUZZ_CHECK(at != std::string::npos, "a multipart type names its boundary");
    const size_t start = at + 10;
    const size_t end = contentType.find('"', start);
    FUZZ_CHECK(end != std::string::npos, "boundary quoted");
    return contentType.substr(start, end - start);
}

size_t CountLines(const std::vector<std::string>& lines, const std::string& line) {
    size_t n = 0;
    // The comparison adds 1 on an exact match and 0 otherwise, so "--b--" is not counted as "--b".
    for (const std::string& l : lines) n += l == line;
    return n;
}

// Checks the part headers that follow every delimiter line of `boundary`.
void CheckPartHeaders(const std::vector<std::string>& lines, const std::string& boundary) {
    // The closing "--b--" line never equals "--b", so only opening delimiters start a header
    // check.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != "--" + boundary) continue;
        std::vector<std::string> names;
        std::map<std::string, std::string> values;
        Headers(lines, i + 1, names, values);
        for (const std::string& n : names) {
            FUZZ_CHECK(n == "Content-Type" || n == "Content-Transfer-Encoding" ||
                           n == "Content-Disposition" || n == "Content-ID",
                       "part headers are the writer's own");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte holds the switches, so an empty input has nothing to test.
    if (size == 0) return 0;
    TempDir& dir = fuzz::Folder();
    auto ui = fuzz::FreshUi();
    // Installed once per process, so every input is written at the same fixed moment and a failing
    // input replays the same way.
    static const bool clockSet = [] {
        SetClock([] {
            TClockTime t{};
            t.year = 2026;
            t.month = 12;
            t.day = 9;
            t.hour = 10;
            t.minute = 37;
            t.second = 26;
            t.weekday = 3;
            t.utcOffsetMinutes = 540;
            t.standardOffsetMinutes = 540;
            return t;
        });
        return true;
    }();
    (void)clockSet;

    const uint8_t flags = data[0];
    const bool japanese = !(flags & 1);
    // `multi` uses bits 1 to 7 mod 3, so it shares bits with the other switches: flags 0x0A gives
    // Japanese mode, multi 5 % 3 = 2 and an HTML page.
    const int multi = (flags >> 1) % 3;
    const bool html = flags & 8;
    const bool attach = flags & 16;
    const bool inlinePicture = flags & 32;
    // A minimum of 17 texts gives f[0]-f[3] headers, f[4] body, f[5] page, f[6] file name and
    // f[7]-f[16] field values; any further texts are ignored.
    const auto f = fuzz::Split(data + 1, size - 1, 17);

    TPVDatabase book;
    book.FieldNames = kFieldNames;
    book.FieldNames.resize(TPVDatabase::FieldCount);
    // Only record 0 is merged, holding the ten fuzzed values padded with empty ones to FieldCount.
    book.Records[0].Values.assign(f.begin() + 7, f.begin() + 17);
    book.Records[0].Values.resize(TPVDatabase::FieldCount);
    book.Count = 1;

    // The files the mail refers to.
    const std::string preview = Paths().mainPreviewFolder;
    ClearMainPreview();
    std::vector<std::string> htmlFiles, attachments;
    std::string templateName;
    const std::string fileName = FileName(f[6]);
    // The page is always listed first as index.html, which the part count below subtracts again.
    if (html) {
        templateName = "Spring";
        TempDir::writeAt(preview + "index.html", f[5]);
        htmlFiles.push_back("index.html");
        if (inlinePicture) {
            TFileSink picture(preview + fileName);
            // The picture is listed only if it was really written, is not the page's own name and
            // is not a web reference.
            if (picture.IsOpen() && picture.Write("GIF89a") && picture.Close() && fileName != "index.html" &&
                !IsWebReference(fileName)) {
                htmlFiles.push_back(fileName);
            }
        }
    }
    if (attach) {
        const std::string path = dir.file(fileName);
        TFileSink file(path);
        // The attachment holds the body text and lives in the fuzz folder, not in the preview
        // folder.
        if (file.IsOpen() && file.Write(f[4]) && file.Close() && fileName != "index.html") {
            attachments.push_back(path);
        }
    }

    TNetModule net;
    net.SetAgent("PelvanePersonal", "1.0");
    net.SetSmtpServer("smtp.example.jp", "user", "pw");
    // Both the header charset and the mode follow the Japanese switch.
    net.SetHeaderCharset(HeaderCharsetFor(japanese ? TPlatformLanguage::Japanese : TPlatformLanguage::Other));
    net.SetMode(japanese ? 0 : 1);
    const TMailHeaderTexts headers{f[0], f[1], f[2], f[3]};
    std::string fault;
    const int built = BuildMergedMail(net, 0, headers, true, templateName, htmlFiles, attachments,
                                      Lines(f[4]), book, multi, &fault);
    // A refused address ends the input but must be named on a single line, so the message cannot
    // carry a line break.
    if (built == kMailBadAddress) {
        FUZZ_CHECK(!fault.empty(), "a refused address is named");
        FUZZ_CHECK(fault.find_first_of("\r\n") == std::string::npos, "the fault is one line");
        return 0;
    }
    // A refused recipient of double-byte text is an accepted outcome, not a failure.
    if (built == kMailDoubleByteRecipient) return 0;
    FUZZ_CHECK(built == kMailReady, "the mail is built");

    TStringSink sink;
    FUZZ_CHECK(net.WriteMessage(sink) == kMessageWritten, "the message is written");
    const std::string& m = sink.data;
    fuzz::Debug("message", m);

    // Line ends and line lengths.
    std::vector<std::string> lines;
    // A CR must be followed by LF and an LF preceded by CR, and lines are stored without their
    // CRLF: "A\r\nB\r\n" gives "A" and "B" and leaves start at 6, the message size.
    size_t start = 0;
    for (size_t i = 0; i < m.size(); ++i) {
        if (m[i] == '\r') FUZZ_CHECK(i + 1 < m.size() && m[i + 1] == '\n', "no bare CR");
        if (m[i] == '\n') {
            FUZZ_CHECK(i > 0 && m[i - 1] == '\r', "no bare LF");
            lines.push_back(m.substr(start, i - 1 - start));
            start = i + 1;
        }
    }
    FUZZ_CHECK(start == m.size(), "the message ends with a line end");
    // The 998 limit counts the line without its CRLF, which the split above already removed.
    for (const std::string& l : lines) FUZZ_CHECK(l.size() <= 998, "no line over 998 octets");
    if (japanese) {
        for (unsigned char c : m) FUZZ_CHECK(c < 0x80, "7-bit only in Japanese mode");
    }

    // The message's own headers: each the writer's, once.
    std::vector<std::string> names;
    std::map<std::string, std::string> values;
    Headers(lines, 0, names, values);
    for (const std::string& n : names) {
        FUZZ_CHECK(n == "From" || n == "Subject" || n == "To" || n == "Cc" || n == "Content-Type" ||
                       n == "MIME-Version" || n == "Content-Transfer-Encoding" || n == "Date" ||
                       n == "X-Priority" || n == "X-Library" || n == "Message-ID" || n == "X-Mailer",
                   "every header is the writer's own");
    }
    for (const char* must : {"Content-Type", "MIME-Version", "Date", "Message-ID"}) {
        FUZZ_CHECK(values.count(must) == 1, "a header every mail has");
    }

    // The parts.
    const std::string type = values["Content-Type"];
    const bool htmlMail = html;
    // In an HTML mail the attachments go inline too.
    const size_t pictures = htmlFiles.size() - (htmlMail ? 1 : 0) + (htmlMail ? attachments.size() : 0);
    const bool related = htmlMail && pictures > 0;
    if (!htmlMail && attachments.empty()) {
        FUZZ_CHECK(StartsWith(type, " text/plain"), "a plain mail is text/plain");
    } else if (!htmlMail) {
        FUZZ_CHECK(StartsWith(type, " multipart/mixed;"), "a mail with attachments is multipart/mixed");
        const std::string b = Boundary(type);
        // There is one delimiter for the text and one for each attachment, here 1 or 2 since at
        // most one file is attached.
        FUZZ_CHECK(CountLines(lines, "--" + b) == 1 + attachments.size(), "the text and every attachment");
        FUZZ_CHECK(CountLines(lines, "--" + b + "--") == 1, "one closing delimiter");
        CheckPartHeaders(lines, b);
    } else if (!related) {
        FUZZ_CHECK(StartsWith(type, " multipart/alternative;"), "an HTML mail is multipart/alternative");
        const std::string b = Boundary(type);
        FUZZ_CHECK(CountLines(lines, "--" + b) == 2, "the text and the page");
        FUZZ_CHECK(CountLines(lines, "--" + b + "--") == 1, "one closing delimiter");
        CheckPartHeaders(lines, b);
    } else {
        FUZZ_CHECK(StartsWith(type, " multipart/related;"),
                   "an HTML mail with pictures is multipart/related");
        const std::string r = Boundary(type);
        FUZZ_CHECK(CountLines(lines, "--" + r) == 1 + pictures, "the alternative and every picture");
        FUZZ_CHECK(CountLines(lines, "--" + r + "--") == 1, "one closing delimiter");
        CheckPartHeaders(lines, r);
        std::string alternative;
        // The boundary parameter sits on the folded line after this header, and `i + 1 <
        // lines.size()` keeps that line in range.
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
            // The writer's own line comes before any text part (which may hold the same line).
            if (lines[i] == "Content-Type: multipart/alternative; ") {
                alternative = Boundary(lines[i + 1]);
                break;
            }
        }
        FUZZ_CHECK(!alternative.empty(), "the alternative part names its boundary");
        FUZZ_CHECK(CountLines(lines, "--" + alternative) == 2, "the text and the page");
        FUZZ_CHECK(CountLines(lines, "--" + alternative + "--") == 1, "one closing delimiter");
        CheckPartHeaders(lines, alternative);
    }
    return 0;
}
