#include "delivery/Coder.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "shell/Codec.h"

namespace {

// Full-width JIS X 0208 codes of the half-width katakana 0xA1-0xDF (JIS X 0201).
constexpr std::array<uint16_t, 63> kHalfWidthKana = {
    0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521, 0x2523,  // ｡｢｣､･ｦｧｨ
    0x2525, 0x2527, 0x2529, 0x2563, 0x2565, 0x2567, 0x2543, 0x213C,  // ｩｪｫｬｭｮｯｰ
    0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B, 0x252D, 0x252F,  // ｱｲｳｴｵｶｷｸ
    0x2531, 0x2533, 0x2535, 0x2537, 0x2539, 0x253B, 0x253D, 0x253F,  // ｹｺｻｼｽｾｿﾀ
    0x2541, 0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C, 0x254D,  // ﾁﾂﾃﾄﾅﾆﾇﾈ
    0x254E, 0x254F, 0x2552, 0x2555, 0x2558, 0x255B, 0x255E, 0x255F,  // ﾉﾊﾋﾌﾍﾎﾏﾐ
    0x2560, 0x2561, 0x2562, 0x2564, 0x2566, 0x2568, 0x2569, 0x256A,  // ﾑﾒﾓﾔﾕﾖﾗﾘ
    0x256B, 0x256C, 0x256D, 0x256F, 0x2573, 0x212B, 0x212C,          // ﾙﾚﾛﾜﾝﾞﾟ
};

constexpr unsigned char kVoicedMark = 0xDE;
constexpr unsigned char kSemiVoicedMark = 0xDF;
constexpr uint16_t kGeta = 0x222E;  // 〓, the customary mark for a character without a code
constexpr uint16_t kVu = 0x2574;    // ヴ

bool IsHalfWidthKana(unsigned char c) { return c >= 0xA1 && c <= 0xDF; }

bool IsTrailByte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// JIS X 0208 code of a lead and trail byte by the CP932 arithmetic.
uint16_t SjisPairToJis(unsigned char lead, unsigned char trail) {
    int b = lead < 0xE0 ? lead - 0x70 : lead - 0xB0;
    int row, col;
    if (trail > 0x9E) {
        row = 2 * b;
        col = trail - 0x7E;
    } else {
        row = 2 * b - 1;
        col = trail < 0x80 ? trail - 0x1F : trail - 0x20;
    }
    return static_cast<uint16_t>((row << 8) | col);
}

// Position of a trail byte among the 188 trail bytes of a lead byte (0x7F is none).
int TrailIndex(unsigned char trail) { return trail < 0x7F ? trail - 0x40 : trail - 0x41; }

uint16_t CodeAt(int lead, int index) {
    return static_cast<uint16_t>((lead << 8) | (index < 0x3F ? index + 0x40 : index + 0x41));
}

// The code that comes `index` trail positions after ED40 (the first
// NEC-selected IBM extension), counting across lead bytes.
uint16_t NecSelected(int index) { return CodeAt(0xED + index / 188, index % 188); }

// A double-byte pair as its JIS code: the pair itself, or the twin of an
// IBM extension. False for a pair without a code.
bool JisCodeOf(unsigned char lead, unsigned char trail, uint16_t& code) {
    if (lead >= 0xF0) {
        uint16_t twin = IbmExtensionTwin(lead, trail);
        if (!twin) return false;
        lead = static_cast<unsigned char>(twin >> 8);
        trail = static_cast<unsigned char>(twin & 0xFF);
    }
    code = SjisPairToJis(lead, trail);
    return true;
}

void PutCode(std::string& out, uint16_t code) {
    out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
}

// The voiced (`mark` ﾞ) or semi-voiced (ﾟ) letter of half-width `letter`, or 0.
uint16_t CombinedKana(unsigned char letter, unsigned char mark) {
    uint16_t base = kHalfWidthKana[letter - 0xA1];
    if (mark == kVoicedMark) {
        if (letter == 0xB3) return kVu;  // ｳﾞ
        if ((letter >= 0xB6 && letter <= 0xC4) || (letter >= 0xCA && letter <= 0xCE)) return base + 1;
    } else if (mark == kSemiVoicedMark) {
        if (letter >= 0xCA && letter <= 0xCE) return base + 2;  // ﾊﾟ..ﾎﾟ
    }
    return 0;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHex[] = "0123456789ABCDEF";

std::size_t Base64Length(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

bool IsWhiteSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The longest line a mail may carry, its CR LF not counted (RFC 5322 2.1.1).
constexpr std::size_t kMaxLineChars = 998;

// Lines that carry encoded words keep to this length where they can (RFC 2047).
constexpr std::size_t kEncodedLineChars = 76;
// White space longer than this could not stand in front of even one encoded
// word within the line limit; EncodeHeaderText encodes it with its word.
constexpr std::size_t kMaxPlainSpace = kMaxLineChars - kEncodedLineChars;

// ESC $ B or ESC ( B at `pos`.
bool IsModeEscape(std::string_view text, std::size_t pos) {
    return pos + 2 < text.size() && text[pos] == '\x1b' && text[pos + 2] == 'B' &&
           (text[pos + 1] == '$' || text[pos + 1] == '(');
}

// Writes the header form for EncodeHeaderText and keeps track of the line length.
class HeaderEncoder {
public:
    HeaderEncoder(std::string_view specials, std::string_view charset, char encoding, std::size_t column)
        : specials_(specials),
          q_(encoding == 'Q' || encoding == 'q'),
          jis_(EqualsNoCase(charset, "ISO-2022-JP")),
          open_("=?" + std::string(charset) + "?" + (q_ ? "Q" : "B") + "?"),
          line_(column) {}

    bool NeedsEncoding(unsigned char c) const {
        return c < 0x20 || c >= 0x7F || specials_.find(static_cast<char>(c)) != std::string_view::npos;
    }

    // A plain word with its white space; folded onto a new line (the white
    // space begins it) when the line would grow too long.
    void PlainWord(std::string_view space, std::string_view word) {
        if (!space.empty() && line_ + space.size() + word.size() > kMaxLineChars) NewLine();
        Put(space);
        Put(word);
    }

    // Writes `span` as encoded words behind the plain white space `space`.
    void Encoded(std::string_view space, std::string_view span) {
        if (span.empty()) {
            Put(space);
            return;
        }
        // The white space begins a new line, and the words follow it there,
        // when not even the smallest first word fits behind it on this line,
        // or when the span will be cut anyway and its first line would grow
        // beyond what a line with encoded words should hold.
        const Word smallest = StartWord(span, NextUnit(span, 0, false));
        const std::size_t after = line_ + space.size() + Chars(smallest);
        if (!space.empty() &&
            (after > kMaxLineChars || (after > kEncodedLineChars && !FitsOneWord(span, smallest)))) {
            NewLine();
        }
        Put(space);
        const char cont = q_ ? ' ' : '\t';
        bool mode = false;  // ISO-2022-JP: the text's mode where the next word begins
        for (std::size_t pos = 0; pos < span.size();) {
            Word word = StartWord(span, NextUnit(span, pos, mode));
            std::size_t budget = kMaxEncodedWordChars;
            if (pos == 0) {
                // The first word shares its line with what came before.
                std::size_t limit =
                    line_ + Chars(word) <= kEncodedLineChars ? kEncodedLineChars : kMaxLineChars;
                budget = std::min(budget, limit > line_ ? limit - line_ : 0);
            }
            while (word.end < span.size()) {
                Word longer = word;
                Extend(span, longer, NextUnit(span, word.end, word.twoByteEnd));
                if (Chars(longer) > budget) break;
                word = longer;
            }
            Put(WordText(span, word));
            pos = word.end;
            mode = word.twoByteEnd;
            if (pos < span.size()) Break(cont);
        }
    }

    std::string Take() { return std::move(out_); }

private:
    // One character of a span, with the mode escape right in front of it
    // (and, for the last character, the escape that ends the span).
    struct Unit {
        std::size_t start = 0, end = 0;
        bool escape = false;       // begins with a mode escape
        bool asciiEscape = false;  // ... which is ESC ( B
        bool twoByteBefore = false;
        bool twoByteAfter = false;
    };

    // An encoded word in the making: the span bytes [begin, end).
    struct Word {
        std::size_t begin = 0, end = 0;
        bool prefix = false;      // begins inside a two-byte run: ESC $ B in front
        bool twoByteEnd = false;  // ends inside a two-byte run: ESC ( B behind
        std::size_t quoted = 0;   // Q size of the span bytes
    };

    Unit NextUnit(std::string_view span, std::size_t pos, bool twoByte) const {
        Unit u;
        u.start = pos;
        u.twoByteBefore = twoByte;
        if (!jis_) {
            u.end = pos + SjisCharLen(span, pos);
            return u;
        }
        if (IsModeEscape(span, pos)) {
            u.escape = true;
            u.asciiEscape = span[pos + 1] == '(';
            twoByte = !u.asciiEscape;
            pos += 3;
        }
        if (pos < span.size() && !IsModeEscape(span, pos)) {
            pos += (twoByte && pos + 1 < span.size() && span[pos + 1] != '\x1b') ? 2 : 1;
            if (pos + 3 == span.size() && IsModeEscape(span, pos)) {
                twoByte = span[pos + 1] == '$';
                pos += 3;
            }
        }
        u.end = pos;
        u.twoByteAfter = twoByte;
        return u;
    }

    Word StartWord(std::string_view span, const Unit& u) const {
        Word w;
        w.begin = u.start;
        // Every word begins in ASCII, where ESC ( B in front of a character says nothing.
        if (u.asciiEscape && u.end > u.start + kJisAscii.size()) w.begin += kJisAscii.size();
        w.prefix = jis_ && !u.escape && u.twoByteBefore;
        w.end = w.begin;
        Extend(span, w, u);
        return w;
    }

    void Extend(std::string_view span, Word& w, const Unit& u) const {
        w.quoted += QLength(span.substr(w.end, u.end - w.end));
        w.end = u.end;
        w.twoByteEnd = u.twoByteAfter;
    }

    // Whether the whole span, begun as `first`, makes one word of at most 75 characters.
    bool FitsOneWord(std::string_view span, Word word) const {
        while (word.end < span.size() && Chars(word) <= kMaxEncodedWordChars) {
            Extend(span, word, NextUnit(span, word.end, word.twoByteEnd));
        }
        return Chars(word) <= kMaxEncodedWordChars;
    }

    // The characters of the encoded word, "=?" to "?=".
    std::size_t Chars(const Word& w) const {
        const bool close = jis_ && w.twoByteEnd;
        std::size_t body;
        if (q_) {
            body = (w.prefix ? QLength(kJisTwoByte) : 0) + w.quoted + (close ? QLength(kJisAscii) : 0);
        } else {
            body = Base64Length((w.prefix ? kJisTwoByte.size() : 0) + (w.end - w.begin) +
                                (close ? kJisAscii.size() : 0));
        }
        return open_.size() + body + 2;
    }

    std::string WordText(std::string_view span, const Word& w) const {
        std::string bytes;
        if (w.prefix) bytes.append(kJisTwoByte);
        bytes.append(span.substr(w.begin, w.end - w.begin));
        if (jis_ && w.twoByteEnd) bytes.append(kJisAscii);
        std::string text = open_;
        if (q_) {
            AppendQ(bytes, text);
        } else {
            AppendBase64(bytes, text);
        }
        text += "?=";
        return text;
    }

    void Put(std::string_view text) {
        out_.append(text);
        line_ += text.size();
    }

    void NewLine() {
        out_ += "\r\n";
        line_ = 0;
    }

    void Break(char cont) {
        out_ += "\r\n";
        out_ += cont;
        line_ = 1;
    }

    bool NeedsQuoting(unsigned char c) const { return NeedsEncoding(c) || c == '=' || c == '?' || c == '_'; }
    std::size_t QLength(unsigned char c) const { return (c != ' ' && NeedsQuoting(c)) ? 3 : 1; }
    std::size_t QLength(std::string_view bytes) const {
        std::size_t n = 0;
        for (unsigned char c : bytes) n += QLength(c);
        return n;
    }

    void AppendQ(std::string_view bytes, std::string& word) const {
        for (unsigned char c : bytes) {
            if (c == ' ') {
                word += '_';
            } else if (NeedsQuoting(c)) {
                word += '=';
                word += kHex[c >> 4];
                word += kHex[c & 0x0F];
            } else {
                word += static_cast<char>(c);
            }
        }
    }

    std::string_view specials_;
    bool q_;
    bool jis_;
    std::string open_;
    std::size_t line_;
    std::string out_;
};

}  // namespace

uint16_t IbmExtensionTwin(unsigned char lead, unsigned char trail) {
    if (lead < 0xFA || lead > 0xFC || !IsTrailByte(trail)) return 0;
    // Position counted from FA40 across the three lead bytes.
    const int p = (lead - 0xFA) * 188 + TrailIndex(trail);
    if (p < 10) return NecSelected(188 + TrailIndex(0xEF) + p);   // ⅰ-ⅹ: EEEF-EEF8
    if (p < 20) return static_cast<uint16_t>(0x8754 + (p - 10));  // Ⅰ-Ⅹ: NEC row 13
    if (p < 28) {
        // ￢ ￤ ＇ ＂ ㈱ № ℡ ∵
        static constexpr uint16_t kSigns[] = {0x81CA, 0xEEFA, 0xEEFB, 0xEEFC, 0x878A, 0x8782, 0x8784, 0x81E6};
        return kSigns[p - 20];
    }
    if (p < 28 + 360) return NecSelected(p - 28);  // the IBM kanji FA5C-FC4B: ED40-EEEC in order
    return 0;
}

std::string SjisToJis(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 2 + 8);
    bool twoByte = false;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (IsSjisLeadByte(c)) {
            if (!twoByte) {
                out.append(kJisTwoByte);
                twoByte = true;
            }
            bool hasTrail = i + 1 < text.size() && IsTrailByte(static_cast<unsigned char>(text[i + 1]));
            uint16_t code = kGeta;
            if (hasTrail) JisCodeOf(c, static_cast<unsigned char>(text[i + 1]), code);
            PutCode(out, code);
            i += hasTrail ? 2 : 1;
            continue;
        }
        if (twoByte) {
            out.append(kJisAscii);
            twoByte = false;
        }
        out += static_cast<char>(c);
        ++i;
    }
    if (twoByte) out.append(kJisAscii);
    return out;
}

void SjisToJisLines(std::vector<std::string>& lines) {
    for (std::string& line : lines) line = SjisToJis(line);
}

std::string EncodeJisWord(std::string_view text) {
    std::string word = "=?ISO-2022-JP?B?";
    AppendBase64(SjisToJis(text), word);
    word += "?=";
    return word;
}

std::string TransportJis(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 2 + 8);
    bool twoByte = false;
    auto enterTwoByte = [&] {
        if (!twoByte) {
            out.append(kJisTwoByte);
            twoByte = true;
        }
    };
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (twoByte) {
                out.append(kJisAscii);
                twoByte = false;
            }
            out += static_cast<char>(c);
            ++i;
        } else if (IsHalfWidthKana(c)) {
            enterTwoByte();
            uint16_t combined = 0;
            if (i + 1 < text.size()) combined = CombinedKana(c, static_cast<unsigned char>(text[i + 1]));
            PutCode(out, combined ? combined : kHalfWidthKana[c - 0xA1]);
            i += combined ? 2 : 1;
        } else if (IsSjisLeadByte(c)) {
            bool hasTrail = i + 1 < text.size() && IsTrailByte(static_cast<unsigned char>(text[i + 1]));
            if (!hasTrail) {
                ++i;  // a lead byte without its trail byte: nothing to convert
            } else {
                uint16_t code;
                if (JisCodeOf(c, static_cast<unsigned char>(text[i + 1]), code)) {
                    enterTwoByte();
                    PutCode(out, code);
                }
                i += 2;
            }
        } else {
            ++i;  // 0x80, 0xA0, 0xFD-0xFF
        }
    }
    if (twoByte) out.append(kJisAscii);
    return out;
}

std::string EncodeHeaderText(std::string_view text, std::string_view specials, std::string_view charset,
                             char encoding, std::size_t column) {
    std::string converted;
    if (EqualsNoCase(charset, "ISO-2022-JP")) {
        converted = TransportJis(text);
        text = converted;
    }
    HeaderEncoder enc(specials, charset, encoding, column);
    std::size_t spanStart = std::string_view::npos;  // where the open span begins
    std::size_t spanEnd = 0;
    std::string_view spanSpace;  // the plain white space in front of it
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t wsStart = i;
        while (i < text.size() && IsWhiteSpace(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t wordStart = i;
        bool encode = false;
        while (i < text.size() && !IsWhiteSpace(static_cast<unsigned char>(text[i]))) {
            if (enc.NeedsEncoding(static_cast<unsigned char>(text[i]))) encode = true;
            ++i;
        }
        // A plain word too long for any line is encoded, so that it can be
        // cut; so is white space too long to stand in front of a word.
        std::size_t wsLength = wordStart - wsStart;
        std::size_t wordLength = i - wordStart;
        const bool longSpace = wsLength > kMaxPlainSpace;
        if (longSpace ||
            (wsLength == 0 ? column + wordLength > kMaxLineChars : wsLength + wordLength > kMaxLineChars)) {
            encode = true;
        }
        if (!encode) {
            if (spanStart != std::string_view::npos) {
                enc.Encoded(spanSpace, text.substr(spanStart, spanEnd - spanStart));
                spanStart = std::string_view::npos;
            }
            enc.PlainWord(text.substr(wsStart, wsLength), text.substr(wordStart, wordLength));
        } else {
            if (spanStart == std::string_view::npos) {
                // White space too long to stay plain goes into the span but
                // for one character, which keeps the word apart from what
                // stands before it.
                const std::size_t plain = longSpace ? 1 : wsLength;
                spanSpace = text.substr(wsStart, plain);
                spanStart = wsStart + plain;
            }
            spanEnd = i;
        }
    }
    if (spanStart != std::string_view::npos) {
        enc.Encoded(spanSpace, text.substr(spanStart, spanEnd - spanStart));
    }
    return enc.Take();
}

THeaderCharset HeaderCharsetFor(TPlatformLanguage language) {
    switch (language) {
        case TPlatformLanguage::Japanese:
            return {"ISO-2022-JP", 'B', true};
        case TPlatformLanguage::ChineseSimplified:
            return {"GB2312", 'B', false};
        case TPlatformLanguage::ChineseOther:
            return {"Big5", 'B', false};
        case TPlatformLanguage::Korean:
            return {"EUC-KR", 'B', false};
        case TPlatformLanguage::Other:
            break;
    }
    return {"ISO-8859-1", 'Q', false};
}

THeaderCharset HeaderCharset() { return HeaderCharsetFor(PlatformLanguage()); }

std::string FormatDisplayAddress(std::string_view name, std::string_view address,
                                 const THeaderCharset& charset, std::size_t column) {
    if (name.empty()) return std::string(address);
    bool printable = true;
    for (unsigned char c : name) {
        if (c < 0x20 || c > 0x7E) printable = false;
    }
    // A quoted string cannot be cut; one too long for its line is encoded instead.
    // (Its length counts the backslashes that escaping adds.)
    const std::size_t escapes =
        std::count(name.begin(), name.end(), '\\') + std::count(name.begin(), name.end(), '"');
    if (column + name.size() + escapes + address.size() + 5 > kMaxLineChars) printable = false;
    std::string out;
    if (printable) {
        out += '"';
        for (char c : name) {
            if (c == '\\' || c == '"') out += '\\';
            out += c;
        }
        out += '"';
    } else {
        out = EncodeHeaderText(name, kAddressSpecials, charset.charset, charset.encoding, column);
    }
    // "<address>" goes on a folded line of its own when the name's last line
    // has no room left for it.
    const std::size_t lastBreak = out.rfind("\r\n");
    const std::size_t lastLine =
        lastBreak == std::string::npos ? column + out.size() : out.size() - lastBreak - 2;
    if (lastLine + address.size() + 3 > kMaxLineChars) out += "\r\n";
    out += " <";
    out.append(address);
    out += '>';
    return out;
}

void AppendBase64(std::string_view data, std::string& out) {
    out.reserve(out.size() + Base64Length(data.size()));
    std::size_t i = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    for (; i + 3 <= data.size(); i += 3) {
        uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += kBase64Alphabet[v & 63];
    }
    if (std::size_t rest = data.size() - i) {
        uint32_t v = p[i] << 16;
        if (rest == 2) v |= p[i + 1] << 8;
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
}

std::string EncodeBase64(std::string_view data) {
    std::string out;
    AppendBase64(data, out);
    return out;
}

std::vector<std::string> QuotedPrintableLines(std::string_view line) {
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        std::string& cur = lines.back();
        bool last = i + 1 == line.size();
        bool keep = (c >= 0x21 && c <= 0x7E && c != '=') || ((c == ' ' || c == '\t') && !last);
        if (keep) {
            cur += static_cast<char>(c);
        } else {
            cur += '=';
            cur += kHex[c >> 4];
            cur += kHex[c & 0x0F];
        }
        if (cur.size() > kQuotedPrintableLineLimit) {
            cur += '=';
            lines.emplace_back();
        }
    }
    return lines;
}
