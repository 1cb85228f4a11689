/*
 * Merges the values of one address-book record into a mail's header texts, body and HTML page,
 * then either fills a TNetModule message for sending or writes a preview as a text file and a page
 * file. BuildMergedMail drives the whole path. It merges each text through MergeText, which
 * replaces placeholders with ReplaceAll. It splits the merged recipient with SplitRecipients and,
 * when sending, checks every address with AddressFault before any header reaches the module. For
 * the page it either rewrites image references to "cid:" through RewriteImageReferences (send) or
 * writes it out (preview). Text is carried as lines, with SplitTextLines and JoinTextLines
 * converting between a whole text and CR LF lines.
 */
#include "delivery/Mailcreate.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "delivery/Clock.h"
#include "shell/Codec.h"
#include "shell/Commonfunc.h"
#include "shell/StringTable.h"

namespace {

// Only a file named exactly "index.html" (byte-exact, case-sensitive) counts as the page, whether
// listed among the template files or among the attachments.
constexpr std::string_view kIndexHtml = "index.html";
constexpr std::string_view kPreviewPage = "index.htm";
constexpr std::string_view kPreviewText = "temp.txt";

// `pos` may equal the text's size, in which case only an empty `what` matches; compare throws
// beyond that, and the callers never pass more.
bool StartsAt(std::string_view text, std::size_t pos, std::string_view what) {
    return text.compare(pos, what.size(), what) == 0;
}

// A reference to a page on the web, not a local file.
bool IsWebReference(std::string_view text) {
    // The address may stand anywhere in the text, so "notes-http:x" also counts as a web
    // reference.
    return text.find("http:") != std::string_view::npos || text.find("https:") != std::string_view::npos;
}

// Replaces every `from` by `to`, matching at character starts only, one
// left-to-right pass. A replacement that would make the text longer than
// `limit` is not made.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to,
                       std::size_t limit = std::string::npos) {
    // An empty `from` would match at every position without advancing, so the text comes back
    // unchanged.
    if (from.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t growth = 0;  // how much longer than `text` the result is
    for (std::size_t i = 0; i < text.size();) {
        // The length test adds only growth and never subtracts shrinkage, so it can only
        // overestimate the final length. For example, text of 10, `from` of 5 and `to` of 20 test
        // 10 + 0 + 15 = 25 against `limit`.
        if (StartsAt(text, i, from) &&
            (to.size() <= from.size() || text.size() + growth + to.size() - from.size() <= limit)) {
            // A replacement no longer than `from` adds nothing; the min keeps the unsigned
            // subtraction from wrapping.
            growth += to.size() - std::min(to.size(), from.size());
            out.append(to);
            i += from.size();
        } else {
            // Stepping by SjisCharLen keeps `i` on a character start, so `from` is never matched
            // from the middle of a two-byte character.
            std::size_t n = SjisCharLen(text, i);
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

// `marker` gets "cid:" behind it unless its value begins with a web address.
std::string InsertCid(std::string_view text, std::string_view marker) {
    std::string out;
    out.reserve(text.size() + 64);
    for (std::size_t i = 0; i < text.size();) {
        if (StartsAt(text, i, marker)) {
            out.append(marker);
            i += marker.size();
            if (!StartsAt(text, i, "http:") && !StartsAt(text, i, "https:")) out += "cid:";
        } else {
            std::size_t n = SjisCharLen(text, i);
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

bool WriteWholeFile(const std::string& path, std::string_view data) {
    // A path FsName cannot convert gives an empty name and a false result, with no file touched.
    const std::string fs = FsName(path);
    if (fs.empty()) return false;
    std::ofstream out(fs, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    // The stream state is read after close, so a failed final write also gives false.
    return static_cast<bool>(out);
}

// The first entry is always To. With entries a, b, c and multiAddressHeader 2, a is To and b and c
// are Bcc; any value other than 1 or 2 makes every entry To.
TRecipientKind KindOfEntry(std::size_t index, int multiAddressHeader) {
    if (index == 0) return TRecipientKind::To;
    if (multiAddressHeader == 1) return TRecipientKind::Cc;
    if (multiAddressHeader == 2) return TRecipientKind::Bcc;
    return TRecipientKind::To;
}

const char* PreviewPrefix(TRecipientKind kind) {
    switch (kind) {
        case TRecipientKind::Cc:
            return "Cc: ";
        case TRecipientKind::Bcc:
            return "Bcc: ";
        case TRecipientKind::To:
            break;
    }
    return "To: ";
}

// The rule of the Content-ID (TNetModule::AddHtmlPart): a file name with a
// byte above 0x7F goes into a Japanese mail as an encoded word.
bool HasEightBitByte(std::string_view text) {
    for (unsigned char c : text) {
        if (c > 0x7F) return true;
    }
    return false;
}

}  // namespace

std::string MergeText(std::string_view text, const std::vector<std::string>& fieldNames,
                      const std::vector<std::string>* values) {
    std::string current(text);
    // Field names beyond kMergedFieldCount are never merged, and fewer names than that merge only
    // the names given.
    int fields = std::min<int>(kMergedFieldCount, static_cast<int>(fieldNames.size()));
    for (int i = 0; i < fields; ++i) {
        const std::string placeholder = "[[" + fieldNames[i] + "]]";
        // A field whose placeholder is absent is skipped without copying the text again.
        if (current.find(placeholder) == std::string::npos) continue;
        // The static empty string lets `value` be a reference in both cases without binding to a
        // temporary.
        static const std::string kEmpty;
        const std::string& value =
            (values && static_cast<std::size_t>(i) < values->size()) ? (*values)[i] : kEmpty;
        // Each field's pass runs over the result of the earlier ones. If field 0's value holds
        // "[[name1]]", field 1's pass replaces it too; kMaxMergedLength caps that growth.
        current = ReplaceAll(current, placeholder, value, kMaxMergedLength);
    }
    return current;
}

std::vector<std::string> SplitRecipients(std::string_view input) {
    std::string text(input);
    for (char& c : text) {
        // This runs before quotes are read, so a blank inside a quoted item also turns into a
        // comma.
        if (c == ' ') c = ',';
    }
    auto isControlOrBlank = [](unsigned char c) { return c <= 0x20; };
    auto isControl = [](unsigned char c) { return c < 0x20 || c == 0x7F; };
    std::vector<std::string> entries;
    std::size_t p = 0;
    const std::size_t n = text.size();
    auto skipBlanks = [&] {
        while (p < n && isControlOrBlank(static_cast<unsigned char>(text[p]))) ++p;
    };
    skipBlanks();
    while (p < n) {
        std::string entry;
        // A quoted item ends at its closing quote; text right after it starts a new entry, so
        // `"a"b` gives "a" and "b".
        if (text[p] == '"') {
            ++p;
            while (p < n) {
                unsigned char c = static_cast<unsigned char>(text[p]);
                if (isControl(c)) break;  // never part of an address
                if (c == '"') {
                    // A doubled quote stands for one quote character inside the item.
                    if (p + 1 < n && text[p + 1] == '"') {
                        entry += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                entry += static_cast<char>(c);
                ++p;
            }
        } else {
            std::size_t start = p;
            while (p < n && text[p] != ',' && !isControlOrBlank(static_cast<unsigned char>(text[p]))) ++p;
            entry.assign(text, start, p - start);
        }
        entries.push_back(std::move(entry));
        skipBlanks();
        // Only one comma is taken per entry, so "a, b" becomes "a,,b" and yields "a", "" and "b".
        // Empty input gives no entries.
        if (p < n && text[p] == ',') {
            ++p;
            skipBlanks();
        }
    }
    return entries;
}

std::string AddressFault(std::string_view address) {
    // The longest path an SMTP server must take is 256 octets with its brackets.
    if (address.size() > kMaxAddressLength) return "longer than 254 characters";
    bool quoted = false;
    bool at = false;
    for (std::size_t i = 0; i < address.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(address[i]);
        if (c < 0x20 || c == 0x7F) return "a control character";
        if (c > 0x7F) return "a byte that is not ASCII";
        // A quote opens a quoted part only as the first byte; elsewhere outside quotes it is an
        // ordinary byte. Thus `"a b"@x` passes, but `a"b c"@x` fails at the blank.
        if (c == '"' && (i == 0 || quoted)) {
            quoted = !quoted;
        } else if (quoted && c == '\\' && i + 1 < address.size()) {
            ++i;  // a quoted pair; the byte after it is checked as any other
            const unsigned char q = static_cast<unsigned char>(address[i]);
            if (q < 0x20 || q == 0x7F) return "a control character";
            if (q > 0x7F) return "a byte that is not ASCII";
        } else if (!quoted && (c == ' ' || c == '<' || c == '>')) {
            return "a blank, \"<\" or \">\" outside quotes";
        } else if (!quoted && c == '@') {
            at = true;
        }
    }
    if (quoted) return "an unclosed quote";
    if (!at) return "no \"@\"";
    return std::string();
}

bool IsSingleByteText(std::string_view text) {
    for (unsigned char c : text) {
        // A trail byte can fall in the ASCII range, but it only occurs after a lead byte, so
        // testing lead bytes alone is enough.
        if (IsSjisLeadByte(c)) return false;
    }
    return true;
}

std::vector<std::string> SplitTextLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "a\r\nb\n" gives "a" and "b", while "a\n\nb" gives "a", "" and "b".
        if (text[i] == '\r' || text[i] == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

std::string JoinTextLines(const std::vector<std::string>& lines) {
    std::size_t size = 0;
    // Two bytes per line reserve room for each CR LF; no lines give an empty text.
    for (const std::string& l : lines) size += l.size() + 2;
    std::string text;
    text.reserve(size);
    for (const std::string& l : lines) {
        text += l;
        text += "\r\n";
    }
    return text;
}

std::string RewriteImageReferences(std::string_view html) {
    std::string text(html);
    // The markers match case-exactly, so a mixed form such as `<Img Src="` is left alone.
    for (std::string_view marker : {"<img src=\"", "<IMG SRC=\"", "background=\"", "BACKGROUND=\""}) {
        if (text.find(marker) != std::string::npos) text = InsertCid(text, marker);
    }
    return text;
}

int BuildMergedMail(TNetModule& net, int recordIndex, const TMailHeaderTexts& headers, bool send,
                    const std::string& templateName, const std::vector<std::string>& htmlFiles,
                    const std::vector<std::string>& attachments, const std::vector<std::string>& body,
                    const TPVDatabase& book, int multiAddressHeader, std::string* fault) {
    // The time is read once so that the Message-ID and the Date come from the same moment.
    const TClockTime now = ClockNow();
    net.ResetMessage();
    const bool japanese = net.IsJapaneseMode();
    const std::string previewText = Paths().tempFolder + std::string(kPreviewText);
    const std::string previewPage = Paths().mainPreviewFolder + std::string(kPreviewPage);
    if (!send) {
        // A preview that ends early must not show the previous record's mail.
        std::remove(FsName(previewText).c_str());
        std::remove(FsName(previewPage).c_str());
    }

    const std::vector<std::string>* values = nullptr;
    // An index outside the book or a record with no values leaves `values` null, and every
    // placeholder then merges to empty.
    if (recordIndex >= 0 && static_cast<std::size_t>(recordIndex) < book.Records.size() &&
        !book.Records[recordIndex].Values.empty()) {
        values = &book.Records[recordIndex].Values;
    }
    auto merge = [&](std::string_view text) { return MergeText(text, book.FieldNames, values); };

    // Each header text is merged on its own: a value holding a line break
    // stays inside its own header text and cannot move the subject into the
    // recipient's place.
    const std::string senderAddress = merge(headers.senderAddress);
    const std::string senderName = merge(headers.senderName);
    const std::string subject = merge(headers.subject);
    const std::string recipient = merge(headers.recipient);
    // Only sending refuses double-byte characters in the recipient; the preview still shows such a
    // recipient.
    if (send && !IsSingleByteText(recipient)) return kMailDoubleByteRecipient;
    const std::vector<std::string> entries = SplitRecipients(recipient);
    if (send) {
        // Checked before the splitter, which takes a control byte for a
        // separator: a NUL or line break inside a value would otherwise make
        // a second recipient of its tail.
        auto bad = [&](const std::string& address, const std::string& why) {
            if (fault) *fault = "\"" + SingleLineText(address) + "\": " + why;
            return kMailBadAddress;
        };
        for (unsigned char c : recipient) {
            if (c < 0x20 || c == 0x7F) return bad(recipient, "a control character");
        }
        // An empty entry (", " between two addresses) names no recipient and is passed over.
        for (const std::string& entry : entries) {
            if (entry.empty()) continue;
            if (std::string why = AddressFault(entry); !why.empty()) return bad(entry, why);
        }
        // An empty sender address is not checked and is passed on as it is.
        if (!senderAddress.empty()) {
            if (std::string why = AddressFault(senderAddress); !why.empty()) return bad(senderAddress, why);
        }
    }

    // The preview fills the module too, so both modes set the same headers and recipients.
    net.SetSender(senderAddress, senderName);
    net.SetSubject(subject);
    for (std::size_t i = 0; i < entries.size(); ++i)
        net.AddRecipient(KindOfEntry(i, multiAddressHeader), entries[i]);

    net.SetContentType(japanese ? "text/plain; charset=\"iso-2022-jp\"" : "text/plain; charset=\"us-ascii\"");
    net.SetTransferEncoding(japanese ? "7bit" : "quoted-printable");
    const std::string messageId = net.MakeMessageId(now);
    const std::string dateText = net.SetMessageDate(now);

    // The body is merged as one text and split again, so a value holding "x\ny" yields two body
    // lines.
    std::vector<std::string> mergedBody = SplitTextLines(merge(JoinTextLines(body)));

    bool htmlMode = false;
    std::string html;
    std::vector<std::string> inlineFiles;
    std::vector<std::string> attached;
    if (!templateName.empty()) {
        for (const std::string& entry : htmlFiles) {
            // The page is read from mainPreviewFolder whatever folder the listed entry names;
            // other local entries become inline files relative to that same folder.
            if (FileNameOfPath(entry) == kIndexHtml) {
                std::string page;
                if (!ReadWholeFile(Paths().mainPreviewFolder + std::string(kIndexHtml), page)) {
                    return kMailPageUnreadable;
                }
                html = merge(page);
                if (send) {
                    html = RewriteImageReferences(html);
                } else if (!WriteWholeFile(previewPage, JoinTextLines(SplitTextLines(html)))) {
                    return kMailPreviewUnwritable;
                }
                htmlMode = true;
            } else if (!entry.empty() && !IsWebReference(entry)) {
                inlineFiles.push_back(Paths().mainPreviewFolder + entry);
            }
        }
    }
    // HTML mode is decided before the loop below, so attachments listed ahead of "index.html" also
    // go in as inline files.
    if (templateName.empty()) {
        for (const std::string& path : attachments) {
            if (FileNameOfPath(path) == kIndexHtml) htmlMode = true;
        }
    }
    for (const std::string& path : attachments) {
        if (templateName.empty() && FileNameOfPath(path) == kIndexHtml) {
            // The preview shows no page for such a file, so only sending needs it.
            std::string page;
            if (!ReadWholeFile(path, page)) {
                // Sending needs the page and fails without it; a preview only skips it.
                if (send) return kMailPageUnreadable;
                continue;
            }
            html = RewriteImageReferences(merge(page));
        } else if (!path.empty() && (path[0] == '/' || !IsWebReference(path))) {
            // A full path names a file of this computer, whatever its name
            // holds ("http:" among it): it is never left out as a web address.
            (htmlMode ? inlineFiles : attached).push_back(path);
        }
    }

    if (!send) {
        net.SetPlainBody(mergedBody);
        net.AddExtraHeader("MIME-Version", "1.0");
        const std::string mailer = LoadStr(900) + " Version" + LoadStr(902);
        net.AddExtraHeader("X-Mailer", mailer);
        std::vector<std::string> lines;
        // SingleLineText turns CR, LF and NUL into blanks, so a merged value cannot start a new
        // line in the preview's header list.
        lines.push_back("From: " + SingleLineText(senderName) + " <" + SingleLineText(senderAddress) + ">");
        lines.push_back("Subject: " + SingleLineText(subject));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            lines.push_back(PreviewPrefix(KindOfEntry(i, multiAddressHeader)) + entries[i]);
        }
        lines.push_back("MIME-Version: 1.0");
        lines.push_back("X-Mailer: " + mailer);
        lines.push_back(japanese ? "Content-Type: text/plain; charset=\"iso-2022-jp\""
                                 : "Content-Type: text/plain; charset=\"us-ascii\"");
        lines.push_back(japanese ? "Content-Transfer-Encoding: 7bit"
                                 : "Content-Transfer-Encoding: quoted-printable");
        lines.push_back("Message-ID: " + messageId);
        lines.push_back("Date: " + dateText);
        // Three empty lines separate the preview's header lines from the body.
        lines.insert(lines.end(), 3, std::string());
        lines.insert(lines.end(), mergedBody.begin(), mergedBody.end());
        return WriteWholeFile(previewText, JoinTextLines(lines)) ? kMailReady : kMailPreviewUnwritable;
    }

    if (htmlMode) {
        if (japanese) {
            // The Content-ID of a file whose name is not ASCII is an encoded
            // word; the page must refer to it by that same text.
            for (const std::string& path : inlineFiles) {
                std::string name = FileNameOfPath(path);
                if (!HasEightBitByte(name)) continue;
                // The page names an inline file as `"cid:` plus the plain name; it is replaced by
                // the encoded word so that it matches that file's Content-ID. Only a reference
                // with a quote on each side matches.
                html = ReplaceAll(html, "\"cid:" + name + "\"", "\"cid:" + EncodeJisWord(name) + "\"");
            }
        }
        // In HTML mode every local file went to inlineFiles, so the text and HTML parts carry the
        // whole mail.
        net.AddTextPart(std::move(mergedBody));
        net.AddHtmlPart(SplitTextLines(html), inlineFiles);
    } else {
        net.SetPlainBody(std::move(mergedBody));
        // Attachments are added only when there are any, leaving a plain mail with just its body.
        if (!attached.empty()) net.AddAttachments(attached);
    }
    return kMailReady;
}
