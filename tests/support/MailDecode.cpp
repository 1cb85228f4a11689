/*
 * Decodes mail as it appears on the wire so tests can check it: header values are found and
 * unfolded, encoded words become bytes, and MIME bodies are split into leaf parts whose transfer
 * encoding can be undone. Japanese text reaches UTF-8 in two ways. DecodeCp50221 turns ISO-2022-JP
 * into Shift_JIS arithmetically and then runs iconv with CP932. NkfToUtf8 runs an nkf process on a
 * temporary file. MimeLeaves opens multipart bodies recursively, and each leaf's Header reuses
 * HeaderValue.
 */
#include "support/MailDecode.h"

#include <iconv.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // Only ASCII A-Z are folded, so CP932 bytes must match exactly.
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(text[i]) != lower(prefix[i])) return false;
    }
    return true;
}

// RFC 2047 Q form: "_" becomes a space and "=41" becomes byte 0x41 (two characters consumed); an
// "=" without two following characters is copied as is.
std::string DecodeQ(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_') {
            out += ' ';
        } else if (text[i] == '=' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

bool IconvToUtf8(const char* charset, std::string_view bytes, std::string& utf8) {
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in(bytes);
    // Leaves room for four output bytes per input byte plus 16.
    std::string out(in.size() * 4 + 16, '\0');
    char* src = in.data();
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    // The second call, with no input, flushes any shift state; because of &&, it runs only if the
    // first call succeeded.
    bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1) &&
              iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    // Keeps whatever was converted, so on failure `utf8` holds the partial text.
    out.resize(out.size() - dstLeft);
    utf8 = out;
    return ok;
}

bool JisToSjis(std::string_view jis, std::string& sjis) {
    sjis.clear();
    bool twoByte = false;
    for (std::size_t i = 0; i < jis.size();) {
        const unsigned char c = static_cast<unsigned char>(jis[i]);
        if (c == 0x1B) {
            // Near the end this view is shorter than three bytes, matches no sequence and fails.
            std::string_view seq = jis.substr(i, 3);
            if (seq == "\x1b$B" || seq == "\x1b$@") {
                twoByte = true;
            } else if (seq == "\x1b(B" || seq == "\x1b(J") {
                twoByte = false;
            } else {
                return false;
            }
            i += 3;
            continue;
        }
        if (c >= 0x80) return false;
        if (!twoByte) {
            sjis += static_cast<char>(c);
            ++i;
            continue;
        }
        if (i + 1 >= jis.size()) return false;
        const int row = c, col = static_cast<unsigned char>(jis[i + 1]);
        if (row < 0x21 || row > 0x7E || col < 0x21 || col > 0x7E) return false;
        // Two JIS rows share a Shift_JIS lead byte: odd rows take the lower trail bytes.
        const int lead = (row + 1) / 2 + (row <= 0x5E ? 0x70 : 0xB0);
        // Odd rows map columns 0x21-0x5F to 0x40-0x7E and columns 0x60-0x7E to 0x80-0x9E, stepping
        // over 0x7F; even rows map to 0x9F-0xFC. Example: JIS 21 21 gives 81 40.
        const int trail = (row % 2) ? col + (col < 0x60 ? 0x1F : 0x20) : col + 0x7E;
        sjis += static_cast<char>(lead);
        sjis += static_cast<char>(trail);
        i += 2;
    }
    // A text left in two-byte mode fails even when every code was valid.
    return !twoByte;
}

bool DecodeCp50221(std::string_view jis, std::string& utf8) {
    std::string sjis;
    utf8.clear();
    return JisToSjis(jis, sjis) && IconvToUtf8("CP932", sjis, utf8);
}

bool NkfToUtf8(std::string_view jis, std::string& utf8) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; mkstemp replaces the six X's.
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/pelvane-nkf-XXXXXX";
    char* path = name.data();
    int fd = mkstemp(path);
    if (fd < 0) {
        utf8 = "no temporary file for nkf";
        return false;
    }
    // A short write skips popen, so status stays -1 and the failure path reports it.
    bool written = write(fd, jis.data(), jis.size()) == static_cast<ssize_t>(jis.size());
    close(fd);
    std::string command = std::string("nkf -m0 --ic=CP50221 --oc=UTF-8 < ") + path + " 2>/dev/null";
    FILE* p = written ? popen(command.c_str(), "r") : nullptr;
    utf8.clear();
    if (p) {
        char buf[65536];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) utf8.append(buf, n);
    }
    int status = p ? pclose(p) : -1;
    // Runs on every path after mkstemp succeeded, so the temporary file is removed whether or not
    // nkf ran.
    unlink(path);
    if (status != 0) {
        utf8 = "nkf could not be run (scripts/setup installs it)";
        return false;
    }
    return true;
}

std::string DecodeBase64(std::string_view text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int bits = 0, value = 0;
    for (char c : text) {
        if (c == '=') break;
        std::size_t v = alphabet.find(c);
        if (v == std::string::npos) continue;
        // The mask keeps at most 24 bits; fewer than eight bits are ever left pending. Example:
        // "TQ==" gives 19, then 19<<6|16 = 1232 with 12 bits; (1232>>4)&0xFF = 77 = 'M', and "="
        // stops the loop.
        value = (value << 6 | static_cast<int>(v)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

std::vector<std::string> SplitCrLf(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // "a\r\nb" gives {"a","b"}, "a\r\n" gives {"a",""}, and an empty text gives one empty line.
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string_view::npos; start = end + 2) {
        lines.emplace_back(text.substr(start, end - start));
    }
    lines.emplace_back(text.substr(start));
    return lines;
}

std::string HeaderValue(std::string_view mail, std::string_view name) {
    // Without a blank line the whole mail counts as headers.
    const std::string_view headers = mail.substr(0, mail.find("\r\n\r\n"));
    const std::vector<std::string> lines = SplitCrLf(headers);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // The name must be followed directly by ':', so "Subject" matches neither "Subject :" nor
        // "Subject-X:".
        if (!StartsWithNoCase(line, name) || line.size() <= name.size() || line[name.size()] != ':') continue;
        std::string value = line.substr(name.size() + 1);
        if (!value.empty() && value[0] == ' ') value.erase(0, 1);
        // Continuation lines start with a space or tab; they are joined with their CR LF so that
        // folds stay visible.
        for (++i; i < lines.size() && !lines[i].empty() && (lines[i][0] == ' ' || lines[i][0] == '\t'); ++i) {
            value += "\r\n" + lines[i];
        }
        return value;
    }
    return {};
}

std::vector<TEncodedWord> EncodedWords(std::string_view value) {
    std::vector<TEncodedWord> words;
    // The scan stops at the first "=?" that lacks two further '?' and a closing "?=".
    for (std::size_t pos = 0; (pos = value.find("=?", pos)) != std::string_view::npos;) {
        std::size_t q1 = value.find('?', pos + 2);
        std::size_t q2 = q1 == std::string_view::npos ? q1 : value.find('?', q1 + 1);
        std::size_t end = q2 == std::string_view::npos ? q2 : value.find("?=", q2 + 1);
        if (end == std::string_view::npos) break;
        TEncodedWord w;
        w.text = std::string(value.substr(pos, end + 2 - pos));
        w.charset = std::string(value.substr(pos + 2, q1 - pos - 2));
        std::string_view payload = value.substr(q2 + 1, end - q2 - 1);
        // Any letter other than Q or q is decoded as base64.
        const char kind = value[q1 + 1];
        w.bytes = (kind == 'Q' || kind == 'q') ? DecodeQ(payload) : DecodeBase64(payload);
        words.push_back(std::move(w));
        pos = end + 2;
    }
    return words;
}

std::string UnfoldAndDecode(std::string_view value) {
    std::string unfolded;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Only the CR LF goes; the fold's leading white space stays in the text.
        if (value.compare(i, 2, "\r\n") == 0) {
            ++i;
            continue;
        }
        unfolded += value[i];
    }
    std::string out;
    std::size_t pos = 0;
    bool afterWord = false;
    for (const TEncodedWord& w : EncodedWords(unfolded)) {
        // Words come in order, so searching from `pos` finds each occurrence in turn.
        std::size_t at = unfolded.find(w.text, pos);
        std::string between = unfolded.substr(pos, at - pos);
        // A white-space-only gap after an encoded word is dropped; text before the first word is
        // always kept.
        if (!(afterWord && between.find_first_not_of(" \t") == std::string::npos)) out += between;
        out += w.bytes;
        pos = at + w.text.size();
        afterWord = true;
    }
    out += unfolded.substr(pos);
    return out;
}

std::string DecodeQuotedPrintable(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            out += text[i];
        } else if (text.compare(i + 1, 2, "\r\n") == 0) {
            i += 2;
        } else if (i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        }
    }
    return out;
}

std::string WithoutDotStuffing(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    for (std::size_t start = 0; start < data.size();) {
        std::size_t end = data.find("\r\n", start);
        end = end == std::string_view::npos ? data.size() : end + 2;
        std::string_view line = data.substr(start, end - start);
        // Each line keeps its CR LF, and only one leading period is removed, so ".." becomes ".".
        out.append(line.substr(!line.empty() && line[0] == '.' ? 1 : 0));
        start = end;
    }
    return out;
}

// The added blank line makes HeaderValue read the whole block as headers.
std::string TMimePart::Header(std::string_view name) const { return HeaderValue(headers + "\r\n\r\n", name); }

std::string TMimePart::Decoded() const {
    const std::string encoding = Header("Content-Transfer-Encoding");
    // A prefix match in any letter case; any other encoding (7bit, 8bit, none) returns the content
    // unchanged.
    if (StartsWithNoCase(encoding, "base64")) return DecodeBase64(content);
    if (StartsWithNoCase(encoding, "quoted-printable")) return DecodeQuotedPrintable(content);
    return content;
}

namespace {

void CollectLeaves(std::string_view entity, std::vector<TMimePart>& leaves) {
    std::size_t split = entity.find("\r\n\r\n");
    TMimePart part;
    part.headers = std::string(entity.substr(0, split));
    // An entity with no blank line has only headers and empty content.
    part.content = split == std::string_view::npos ? std::string() : std::string(entity.substr(split + 4));
    const std::string type = part.Header("Content-Type");
    // Only a quoted boundary parameter opens the body; anything else is a leaf.
    std::size_t b = type.find("boundary=\"");
    if (!StartsWithNoCase(type, "multipart/") || b == std::string::npos) {
        leaves.push_back(std::move(part));
        return;
    }
    // The delimiter includes its leading CR LF, so a part's content ends before the CR LF that
    // precedes the next boundary line.
    const std::string boundary = "\r\n--" + type.substr(b + 10, type.find('"', b + 10) - b - 10);
    // The CR LF in front of the first boundary line may be missing.
    const std::string body = "\r\n" + part.content;
    std::size_t pos = body.find(boundary);
    while (pos != std::string::npos) {
        std::size_t start = body.find("\r\n", pos + boundary.size());
        // A "--" right after the boundary is the close delimiter; any other text up to the end of
        // the line is skipped.
        if (body.compare(pos + boundary.size(), 2, "--") == 0 || start == std::string::npos) break;
        std::size_t next = body.find(boundary, start);
        if (next == std::string::npos) break;
        // Recursion opens nested multipart parts in document order.
        CollectLeaves(std::string_view(body).substr(start + 2, next - start - 2), leaves);
        pos = next;
    }
}

}  // namespace

std::vector<TMimePart> MimeLeaves(std::string_view message) {
    std::vector<TMimePart> leaves;
    CollectLeaves(message, leaves);
    return leaves;
}
