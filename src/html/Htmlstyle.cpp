#include "html/Htmlstyle.h"

#include <algorithm>
#include <charconv>

#include "shell/Codec.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// ASCII letters lower-cased, the bytes of double-byte characters left alone
// (their second byte may be an ASCII letter).
std::string LowerCp932(std::string_view s) {
    std::string out(s);
    for (std::size_t i = 0; i < out.size();) {
        std::size_t n = SjisCharLen(out, i);
        if (n == 1) out[i] = AsciiLower(out[i]);
        i += n;
    }
    return out;
}

// Whether `what` occurs in `text` at a character start.
bool ContainsCp932(std::string_view text, std::string_view what) {
    if (what.empty()) return true;
    for (std::size_t i = 0; i + what.size() <= text.size(); i += SjisCharLen(text, i)) {
        if (text.compare(i, what.size(), what) == 0) return true;
    }
    return false;
}

// One attribute of a tag: its name lower-cased and its value without quotes.
struct TagAttr {
    std::string name;
    std::string value;
};

// The next `quote` at a character start from `from` on, as the scanner that
// found the tag's end sees it (a lead byte takes the byte after it); npos
// when there is none.
std::size_t FindQuote(std::string_view tag, std::size_t from, char quote) {
    for (std::size_t i = from; i < tag.size(); i += SjisCharLen(tag, i)) {
        if (tag[i] == quote) return i;
    }
    return std::string_view::npos;
}

// Splits the inside of a tag (without "<" and ">") into its name, lower-cased,
// and its attributes. Blanks inside quoted values do not split; blanks around
// "=" are allowed.
void ParseTag(std::string_view tag, std::string& name, std::vector<TagAttr>& attrs) {
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < tag.size() && IsBlank(tag[i])) ++i;
    };
    // A run of characters up to a blank, "=" (when `stopAtEquals`), or the end;
    // a quoted part inside it does not end it.
    auto word = [&](bool stopAtEquals) {
        std::size_t start = i;
        while (i < tag.size() && !IsBlank(tag[i]) && !(stopAtEquals && tag[i] == '=')) {
            if (tag[i] == '"') {
                std::size_t close = FindQuote(tag, i + 1, '"');
                i = close == std::string_view::npos ? tag.size() : close + 1;
            } else {
                i += SjisCharLen(tag, i);
            }
        }
        return tag.substr(start, i - start);
    };
    skipBlanks();
    name = LowerCp932(word(false));
    attrs.clear();
    for (;;) {
        skipBlanks();
        if (i >= tag.size()) break;
        TagAttr a;
        a.name = LowerCp932(word(true));
        skipBlanks();
        if (i < tag.size() && tag[i] == '=') {
            ++i;
            skipBlanks();
            if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
                const char q = tag[i];
                std::size_t close = FindQuote(tag, i + 1, q);
                std::size_t end = close == std::string_view::npos ? tag.size() : close;
                a.value = std::string(tag.substr(i + 1, end - i - 1));
                i = close == std::string_view::npos ? tag.size() : close + 1;
            } else {
                a.value = std::string(word(false));
            }
        }
        if (a.name.empty()) {
            ++i;  // a stray "=": skip it
            continue;
        }
        attrs.push_back(std::move(a));
    }
}

// An attribute value with "&quot;" read as the quote the writer wrote so
// (QuoteAttr); at character starts only, as the text is read.
std::string DecodeQuotes(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size();) {
        const std::size_t n = SjisCharLen(value, i);
        if (n == 1 && value.compare(i, 6, "&quot;") == 0) {
            out += '"';
            i += 6;
        } else {
            out.append(value.substr(i, n));
            i += n;
        }
    }
    return out;
}

// `value` without half a character (a lead byte) at its end, which the
// writer leaves out (QuoteAttr).
std::string WithoutHalfCharacter(std::string_view value) {
    std::size_t i = 0;
    while (i < value.size() && i + SjisCharLen(value, i) < value.size()) i += SjisCharLen(value, i);
    if (i < value.size() && SjisCharLen(value, i) == 1 &&
        IsSjisLeadByte(static_cast<unsigned char>(value[i])))
        return std::string(value.substr(0, i));
    return std::string(value);
}

const std::string* FindAttr(const std::vector<TagAttr>& attrs, std::string_view name) {
    for (const TagAttr& a : attrs) {
        if (a.name == name) return &a.value;
    }
    return nullptr;
}

std::string MatchFace(std::string_view face, const std::vector<std::string>& installedFonts) {
    const std::string lowerFace = LowerCp932(face);
    for (const std::string& font : installedFonts) {
        if (!font.empty() && LowerCp932(font) == lowerFace) return font;
    }
    for (const std::string& font : installedFonts) {
        if (!font.empty() && ContainsCp932(lowerFace, LowerCp932(font))) return font;
    }
    return std::string(face);
}

void ApplyTag(std::string_view inside, HTMLAttr& style, const std::vector<std::string>& installedFonts,
              std::string& name, std::vector<TagAttr>& attrs) {
    ParseTag(inside, name, attrs);
    if (name == "b") {
        style.bold = true;
    } else if (name == "/b") {
        style.bold = false;
    } else if (name == "i") {
        style.italic = true;
    } else if (name == "/i") {
        style.italic = false;
    } else if (name == "font") {
        std::int32_t size = 0;
        if (const std::string* v = FindAttr(attrs, "size"); v && ParseWholeNumber(*v, size))
            style.size = size;
        if (const std::string* v = FindAttr(attrs, "color")) {
            std::int32_t color = ParseHtmlColor(*v);
            if (color != -1) style.color = color;
        }
        if (const std::string* v = FindAttr(attrs, "face")) {
            // Blanks and half a character come off the end until neither is
            // left (a blank taken off can leave a lead byte alone).
            std::string face = DecodeQuotes(*v);
            for (;;) {
                std::string shorter(Trim(WithoutHalfCharacter(Trim(face))));
                if (shorter == face) break;
                face = std::move(shorter);
            }
            if (!face.empty()) style.face = MatchFace(face, installedFonts);
        }
    } else if (name == "/font") {
        style.face.clear();
        style.size = 0;
        style.color = -1;
    } else if (name == "a") {
        const std::string* v = FindAttr(attrs, "href");
        style.href = v ? WithoutHalfCharacter(DecodeQuotes(*v)) : std::string();
    } else if (name == "/a") {
        style.href.clear();
    }
}

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

std::string QuoteAttr(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); i += SjisCharLen(value, i)) {
        const char c = value[i];
        if (SjisCharLen(value, i) == 2) {
            out.append(value.substr(i, 2));
        } else if (c == '"') {
            out += "&quot;";
        } else if (!IsSjisLeadByte(static_cast<unsigned char>(c))) {
            // (Half a character at the end is left out: it would take the
            // closing quote for its second byte.)
            out += c;
        }
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------- TStyledText

std::uint32_t TStyledText::Intern(const HTMLAttr& style) {
    auto it = lookup_.find(style);
    if (it != lookup_.end()) return it->second;
    const auto id = static_cast<std::uint32_t>(palette_.size());
    palette_.push_back(style);
    lookup_.emplace(style, id);
    return id;
}

void TStyledText::Clear() {
    text_.clear();
    ids_.clear();
}

void TStyledText::Append(std::string_view bytes, const HTMLAttr& style) {
    Insert(text_.size(), bytes, style);
}

void TStyledText::Insert(std::size_t pos, std::string_view bytes, const HTMLAttr& style) {
    pos = std::min(pos, text_.size());
    const std::uint32_t id = Intern(style);
    text_.insert(pos, bytes);
    ids_.insert(ids_.begin() + static_cast<std::ptrdiff_t>(pos), bytes.size(), id);
}

void TStyledText::InsertTyped(std::size_t pos, std::string_view bytes) {
    pos = std::min(pos, text_.size());
    const std::uint32_t id = pos == 0 ? 0 : ids_[pos - 1];
    text_.insert(pos, bytes);
    ids_.insert(ids_.begin() + static_cast<std::ptrdiff_t>(pos), bytes.size(), id);
}

void TStyledText::Erase(std::size_t pos, std::size_t count) {
    pos = std::min(pos, text_.size());
    count = std::min(count, text_.size() - pos);
    text_.erase(pos, count);
    ids_.erase(ids_.begin() + static_cast<std::ptrdiff_t>(pos),
               ids_.begin() + static_cast<std::ptrdiff_t>(pos + count));
}

void TStyledText::SetFontStyle(std::size_t pos, std::size_t count, const HTMLAttr& style) {
    pos = std::min(pos, text_.size());
    count = std::min(count, text_.size() - pos);
    std::map<std::uint32_t, std::uint32_t> changed;  // old id -> new id
    for (std::size_t i = pos; i < pos + count; ++i) {
        auto it = changed.find(ids_[i]);
        if (it == changed.end()) {
            HTMLAttr s = style;
            s.href = palette_[ids_[i]].href;
            it = changed.emplace(ids_[i], Intern(s)).first;
        }
        ids_[i] = it->second;
    }
}

bool TStyledText::operator==(const TStyledText& o) const {
    if (text_ != o.text_) return false;
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        if (StyleAt(i) != o.StyleAt(i)) return false;
    }
    return true;
}

// ---------------------------------------------------------------- conversions

TStyledText StringContentToStyledText(std::string_view content,
                                      const std::vector<std::string>& installedFonts) {
    TStyledText out;
    HTMLAttr style;
    std::string run;  // bytes waiting to be appended with `style`
    std::string tagName;
    std::vector<TagAttr> attrs;
    auto flush = [&] {
        if (!run.empty()) out.Append(run, style);
        run.clear();
    };
    bool tagsEnded = false;  // a tag without ">" was met: the rest is text
    for (std::size_t i = 0; i < content.size();) {
        const char c = content[i];
        const std::size_t n = SjisCharLen(content, i);
        if (n == 2) {
            run.append(content.substr(i, 2));
            i += 2;
            continue;
        }
        if (c == '\t') {
            ++i;
            continue;
        }
        if (IsLineBreak(c)) {
            run += "\r\n";
            i += (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        if (c == '&') {
            static const std::pair<std::string_view, char> kRefs[] = {
                {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
            bool decoded = false;
            for (const auto& [ref, ch] : kRefs) {
                if (content.compare(i, ref.size(), ref) == 0) {
                    run += ch;
                    i += ref.size();
                    decoded = true;
                    break;
                }
            }
            if (decoded) continue;
        }
        if (c == '<' && !tagsEnded && i + 1 < content.size() &&
            (IsAsciiLetter(content[i + 1]) || content[i + 1] == '/' || content[i + 1] == '!' ||
             content[i + 1] == '?')) {
            // The tag ends at the first ">" outside double quotes.
            std::size_t j = i + 1;
            bool quoted = false;
            while (j < content.size()) {
                if (content[j] == '"') {
                    quoted = !quoted;
                } else if (content[j] == '>' && !quoted) {
                    break;
                }
                j += SjisCharLen(content, j);
            }
            if (j >= content.size()) {
                // No end: keep the rest as text rather than lose it. Every
                // later "<" would fail the same way, so none is tried again.
                tagsEnded = true;
                run += c;
                ++i;
                continue;
            }
            std::string_view inside = content.substr(i + 1, j - i - 1);
            HTMLAttr next = style;
            ApplyTag(inside, next, installedFonts, tagName, attrs);
            if (tagName == "br" || tagName == "br/") {
                run += "\r\n";
            } else if (next != style) {
                flush();
                style = std::move(next);
            }
            i = j + 1;
            continue;
        }
        run += c;
        ++i;
    }
    flush();
    return out;
}

std::string StyledTextToStringContent(const TStyledText& styled) {
    const std::string& text = styled.Text();
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    std::vector<std::string_view> closers;
    std::uint32_t running = 0;  // the plain style's id
    std::string halfCharacter;
    auto closeAll = [&] {
        for (auto it = closers.rbegin(); it != closers.rend(); ++it) out.append(*it);
        closers.clear();
    };
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = SjisCharLen(text, i);
        if (styled.StyleId(i) != running) {
            closeAll();
            running = styled.StyleId(i);
            const HTMLAttr& s = styled.StyleAt(i);
            if (!s.face.empty() || s.size != 0 || s.color != -1) {
                out += "<font";
                if (!s.face.empty()) out += " face=\"" + QuoteAttr(s.face) + "\"";
                if (s.size != 0) out += " size=\"" + std::to_string(s.size) + "\"";
                if (s.color != -1) out += " color=\"" + FormatHtmlColor(s.color) + "\"";
                out += ">";
                closers.push_back("</font>");
            }
            if (s.bold) {
                out += "<b>";
                closers.push_back("</b>");
            }
            if (s.italic) {
                out += "<i>";
                closers.push_back("</i>");
            }
            if (!s.href.empty()) {
                out += "<a href=\"" + QuoteAttr(s.href) + "\">";
                closers.push_back("</a>");
            }
        }
        const char c = text[i];
        if (n == 2) {
            out.append(text, i, 2);
        } else if (IsSjisLeadByte(static_cast<unsigned char>(c))) {
            // Half a character at the end of the text goes after the closing
            // tags: before them it would take the "<" of one for its second byte.
            halfCharacter = std::string(1, c);
        } else if (IsLineBreak(c)) {
            out += "<br>";
            // CR LF is one line break.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '"') {
            out += "&quot;";
        } else {
            out += c;
        }
        i += n;
    }
    closeAll();
    return out + halfCharacter;
}

// ---------------------------------------------------------------- values

std::int32_t SwapColorBytes(std::int32_t color) {
    if (color == -1) return -1;
    const auto c = static_cast<std::uint32_t>(color);
    return static_cast<std::int32_t>(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
}

std::int32_t ParseHtmlColor(std::string_view value) {
    value = Trim(value);
    if (value.empty() || value.front() != '#') return -1;
    value.remove_prefix(1);
    // Reading stops at the first character that is not a hexadecimal digit.
    std::size_t digits = 0;
    while (digits < value.size() && HexDigit(value[digits]) >= 0) ++digits;
    std::int32_t color = 0;
    if (digits == 6) {
        for (std::size_t i = 0; i < 6; ++i) color = color * 16 + HexDigit(value[i]);
    } else if (digits == 3) {
        // "#RGB" stands for "#RRGGBB".
        for (std::size_t i = 0; i < 3; ++i) color = color * 256 + HexDigit(value[i]) * 17;
    } else {
        return -1;
    }
    return color;
}

std::string FormatHtmlColor(std::int32_t color) {
    static const char kHex[] = "0123456789ABCDEF";
    const auto c = static_cast<std::uint32_t>(color) & 0xFFFFFF;
    std::string out = "#";
    for (int shift = 20; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    return out;
}

bool ParseWholeNumber(std::string_view text, std::int32_t& value) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return false;
    }
    if (text.empty()) return false;
    std::int32_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    value = v;
    return true;
}
