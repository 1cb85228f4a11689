// Writes a set of mails built by the mail creator into a folder, for a real
// MIME parser to read back (tests/interop/test_mime_parse.py).
//
//   write_sample_messages <folder>
//
// For each sample it writes <name>.eml (the SMTP DATA form, dot transparency
// applied) and, for all of them, manifest.json: what went in (UTF-8, after
// the merge) and the files the mails carry (paths in UTF-8; the files' own
// names are CP932 bytes), so the reader can compare.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "addressbook/Database.h"
#include "delivery/Clock.h"
#include "delivery/Coder.h"
#include "delivery/Mailcreate.h"
#include "delivery/Net.h"
#include "shell/Codec.h"
#include "support/JsonText.h"
#include "shell/Commonfunc.h"

namespace {

// Builds a fixed list of sample mails, turns each into a merged message with BuildMergedMail and
// writes it out together with a manifest entry. Sample holds each mail's inputs in UTF-8. main
// converts them to CP932, writes the HTML page and its images into a per-sample preview folder and
// the attachments into files/, builds the message against a two-record address book and writes the
// .eml file. Each manifest entry repeats the texts after the same MergeText merge, so the expected
// values are the merged ones, not the raw templates. Any write or build failure ends the run with
// status 1.
struct Sample {
    std::string name;
    int mode;                                                 // 0 Japanese, 1 English
    std::string senderName, subject;                          // UTF-8, merged values included
    std::vector<std::string> body;                            // UTF-8 lines
    std::string page;                                         // UTF-8 HTML page, empty for none
    std::vector<std::pair<std::string, std::string>> images;  // name (UTF-8), bytes: template images
    std::vector<std::pair<std::string, std::string>> files;   // name (UTF-8), bytes: attachments
};

// Joins the items into a JSON array, each one quoted by JsonText; an empty vector gives [].
std::string JsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + JsonText(items[i]);
    return out + "]";
}

// Writes `data` to the file the CP932 path `path` names (its name on disk is UTF-8).
bool WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(FsName(path), std::ios::binary | std::ios::trunc);
    out << data;
    return static_cast<bool>(out);
}

// Deterministic filler made by one linear congruential step per byte, keeping bits 16 to 23 of the
// state; the same n and seed give the same bytes on every run.
std::string Bytes(std::size_t n, unsigned seed) {
    std::string data(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        data[i] = static_cast<char>(seed >> 16);
    }
    return data;
}

std::vector<Sample> Samples() {
    // A PNG signature and a GIF89a header, each followed by pseudo-random bytes; different seeds
    // keep the two tails apart.
    const std::string png = "\x89PNG\r\n\x1a\n" + Bytes(700, 7);
    const std::string gif = "GIF89a" + Bytes(300, 9);
    std::string longSubject;
    for (int i = 0; i < 60; ++i) longSubject += "とても長い件名です";
    std::string longLine;
    // Builds 130 copies of an 11-character piece, giving a single ASCII line of 1430 characters.
    for (int i = 0; i < 130; ++i) longLine += "x = y + 1; ";
    // Beyond the line limits: a subject of 300 kanji, a paragraph of 600
    // characters in one line, and (merged from the record) a note of 1 MB.
    std::string kanjiSubject, paragraph, longName;
    for (int i = 0; i < 60; ++i) kanjiSubject += "新製品発表会";
    for (int i = 0; i < 60; ++i) paragraph += "長い段落の本文です。";
    for (int i = 0; i < 4; ++i) longName += "とても長い名前の資料ファイル";
    // The samples include body lines that are a single dot or begin with two dots, half-width
    // katakana, attachments with Japanese and very long names, pages with local images and a
    // remote one, subjects and lines far beyond the line limits, and merge fields in sender,
    // subject, body and page. Mode 0 samples are merged with record 0, mode 1 samples with record
    // 1.
    return {
        {"ja-plain",
         0,
         "山田 太郎",
         "[[Name]]様へ：新製品 Pelvane のご案内",
         {"[[Name]]様", "いつもお世話になっております。", "ｶﾞｲﾄﾞとﾊﾟﾝﾌﾚｯﾄをお送りします。", ".", "",
          "株式会社ペルベーン 〒100-0001"},
         "",
         {},
         {}},
        {"ja-mixed",
         0,
         "ペルベーン 営業部 (Sales)",
         "資料送付のお知らせ",
         {"[[Name]]様", "資料を添付いたします。", ".. 二つの点で始まる行"},
         "",
         {},
         {{"data.bin", Bytes(1000, 1)}, {"資料.txt", "Shift_JIS\r\n" + Utf8ToCp932("日本語の本文\r\n")}}},
        {"ja-alternative",
         0,
         "山田 太郎",
         "HTML メール [[Name]]様",
         {"テキスト版の本文です。"},
         "<html><body><p>[[Name]]様、こんにちは。</p><p>ｶﾀｶﾅ</p></body></html>",
         {},
         {}},
        {"ja-related",
         0,
         "山田 太郎",
         "画像付きのご案内",
         {"画像付きのメールです。"},
         "<html><body background=\"bg.gif\"><p>[[Name]]様</p><img src=\"logo.png\">"
         "<img src=\"http://example.com/remote.png\"></body></html>",
         {{"logo.png", png}, {"bg.gif", gif}},
         {{"price.bin", Bytes(333, 3)}}},
        {"ja-related-japanese-name",
         0,
         "山田 太郎",
         "日本語の画像名",
         {"本文"},
         "<html><body><img src=\"画像.gif\"></body></html>",
         {{"画像.gif", gif}},
         {}},
        {"ja-long-subject", 0, "山田 太郎", longSubject, {"本文"}, "", {}, {}},
        {"en-plain",
         1,
         "Example Shop",
         "Hello [[Name]], 100% = 1/1",
         {"Dear [[Name]],", longLine, ".", "tab\tend "},
         "",
         {},
         {}},
        {"ja-long-lines",
         0,
         "山田 太郎",
         "[[Name]]様 " + kanjiSubject,
         {"[[Name]]様", paragraph, "[[Note]]", ".", "以上"},
         "",
         {},
         {{longName + ".txt", "text\r\n"}}},
        {"ja-long-page",
         0,
         "山田 太郎",
         "長いページ",
         {"テキスト版は短い本文です。"},
         "<html><body><p>[[Name]]様</p><p>" + paragraph + "</p></body></html>",
         {},
         {}},
        {"en-long-lines",
         1,
         "Example Shop",
         "Hello [[Name]] " + std::string(1200, 'w'),
         {"Dear [[Name]],", std::string(991, 'x'), std::string(988, 'y') + " ", "[[Note]]"},
         "<html><body><p>" + std::string(1500, 'z') + "</p></body></html>",
         {},
         {}},
        {"en-related",
         1,
         "Example \"Shop\"",
         "Newsletter",
         {"Plain part."},
         "<html><body><p>Dear [[Name]]</p><img src=\"logo.png\"></body></html>",
         {{"logo.png", png}},
         {{"report.txt", "line one\r\n.\r\nline three\r\n"}}},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_sample_messages <folder>\n");
        return 2;
    }
    std::string folder;
    // Exits with status 2 when the folder's file-system name has no CP932 form, since every path
    // handed to the core is CP932.
    if (!PathFromFsName(argv[1], folder)) {
        std::fprintf(stderr, "write_sample_messages: CP932 cannot name the folder %s\n", argv[1]);
        return 2;
    }
    const std::string out = folder + "/";
    // Only tempFolder is set here; mainPreviewFolder is set per sample in the loop.
    AppPaths paths;
    paths.tempFolder = out + "tmp/";
    CreateFolder(out);
    CreateFolder(paths.tempFolder);
    CreateFolder(out + "files/");

    TPVDatabase book;
    book.FieldNames = {"Mail Address", "Name", "Note"};
    // Padded to 20 field names with the rest empty; the records' values are padded to the same
    // count below.
    book.FieldNames.resize(20);
    std::string jaNote, enNote;
    while (jaNote.size() < (1u << 20)) jaNote += Utf8ToCp932("値の一部、") + "ab12 ";
    while (enNote.size() < (1u << 20)) enNote += "note text, ";
    // Each note grows until it holds at least 1 << 20 = 1048576 bytes, so it ends a little past
    // that size; it reaches the mails through [[Note]].
    book.Records[0].Values = {"hanako@example.jp", Utf8ToCp932("鈴木花子"), jaNote};
    book.Records[0].Values.resize(20);
    book.Records[1].Values = {"alice@example.com", "Alice", enNote};  // English mails carry ASCII only
    book.Records[1].Values.resize(20);
    book.Count = 2;

    std::string manifest = "[\n";
    // Adds the comma separator only between entries.
    bool first = true;
    for (const Sample& s : Samples()) {
        // A preview folder per sample, so that the manifest's paths stay valid.
        paths.mainPreviewFolder = out + "preview-" + s.name + "/";
        CreateFolder(paths.mainPreviewFolder);
        // SetAppPaths is repeated for each sample because the preview folder changes.
        SetAppPaths(paths);
        std::vector<std::string> body, htmlFiles, attachments, fileNames, filePaths;
        for (const std::string& line : s.body) body.push_back(Utf8ToCp932(line));
        // templ stays empty for samples without a page, so BuildMergedMail gets no template name
        // for them.
        std::string templ;
        if (!s.page.empty()) {
            templ = "Sample";
            // The list holds index.html first, then each image under its CP932 name, then a remote
            // URL that names no file in the folder.
            htmlFiles.push_back("index.html");
            if (!WriteFile(paths.mainPreviewFolder + "index.html", Utf8ToCp932(s.page))) return 1;
            for (const auto& [name, data] : s.images) {
                htmlFiles.push_back(Utf8ToCp932(name));
                if (!WriteFile(paths.mainPreviewFolder + Utf8ToCp932(name), data)) return 1;
                fileNames.push_back(name);
                filePaths.push_back(paths.mainPreviewFolder + Utf8ToCp932(name));
            }
            htmlFiles.push_back("http://example.com/remote.png");
        }
        for (const auto& [name, data] : s.files) {
            // All attachments share one files/ folder and are written under CP932 paths, which
            // WriteFile maps to UTF-8 names on disk.
            std::string path = out + "files/" + Utf8ToCp932(name);
            if (!WriteFile(path, data)) return 1;
            attachments.push_back(path);
            fileNames.push_back(name);
            filePaths.push_back(path);
        }
        TNetModule net;
        net.SetAgent("PelvanePersonal", "1.0");
        net.SetSmtpServer("mail.example.jp", "sample-user", "");
        net.SetMode(s.mode);
        net.SetHeaderCharset(HeaderCharsetFor(TPlatformLanguage::Japanese));
        TMailHeaderTexts h{"sender@example.jp", Utf8ToCp932(s.senderName), Utf8ToCp932(s.subject),
                           "[[Mail Address]]"};
        // Japanese samples merge with record 0; English ones merge with record 1, whose values are
        // ASCII.
        const int record = s.mode == 0 ? 0 : 1;
        if (BuildMergedMail(net, record, h, true, templ, htmlFiles, attachments, body, book) != kMailReady)
            return 1;
        // The X-Mailer header is added after the build, using the module's own mailer name.
        net.AddExtraHeader("X-Mailer", net.MailerName());
        TFileSink sink(out + s.name + ".eml");
        std::string problem;
        if (net.WriteMessage(sink, true, &problem) != kMessageWritten || !sink.Close()) {
            std::fprintf(stderr, "%s: %s\n", s.name.c_str(), problem.c_str());
            return 1;
        }
        // Applies the mail's merge to a UTF-8 text: convert to CP932, run MergeText with the
        // chosen record, convert back; [[Name]]様 with record 0 becomes 鈴木花子様.
        auto merged = [&](const std::string& utf8) {
            return Cp932ToUtf8(MergeText(Utf8ToCp932(utf8), book.FieldNames, &book.Records[record].Values));
        };
        std::vector<std::string> expectedBody, pathsUtf8;
        for (const std::string& line : s.body) expectedBody.push_back(merged(line));
        // File paths are converted to UTF-8 for the JSON; fileNames already hold the UTF-8 names
        // from the samples.
        for (const std::string& path : filePaths) pathsUtf8.push_back(Cp932ToUtf8(path));
        // to is field 0 of the merged record, the value that [[Mail Address]] in the header texts
        // merges into.
        manifest += std::string(first ? "" : ",\n") + "  {\"name\": " + JsonText(s.name) +
                    ", \"mode\": " + std::to_string(s.mode) +
                    ", \"sender_name\": " + JsonText(merged(s.senderName)) +
                    ", \"sender\": \"sender@example.jp\", \"to\": " + JsonText(book.Records[record].Values[0]) +
                    ", \"subject\": " + JsonText(merged(s.subject)) + ", \"body\": " + JsonList(expectedBody) +
                    ", \"html\": " + JsonText(merged(s.page)) + ", \"file_names\": " + JsonList(fileNames) +
                    ", \"file_paths\": " + JsonList(pathsUtf8) + "}";
        first = false;
    }
    manifest += "\n]\n";
    // manifest.json is also written through WriteFile, so a failed write gives status 1.
    return WriteFile(out + "manifest.json", manifest) ? 0 : 1;
}
