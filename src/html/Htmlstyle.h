#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

// The styled text of a string item: the text the wizard's string editor shows
// and one style record per byte of it, and the two conversions between that
// model and the small HTML subset a string item's content is written in
// (line breaks "<br>" and the tags font, b, i and a).

// The style of one byte. The plain style is the default value.
struct HTMLAttr {
    std::string face;       // font name; empty = none
    std::int32_t size = 0;  // HTML font size, normally 1 to 7; 0 = none
    bool bold = false;
    bool italic = false;
    std::int32_t color = -1;  // 0xRRGGBB; -1 = none
    std::string href;         // link target; empty = none

    bool operator==(const HTMLAttr& o) const {
        return std::tie(face, size, bold, italic, color, href) ==
               std::tie(o.face, o.size, o.bold, o.italic, o.color, o.href);
    }
    bool operator!=(const HTMLAttr& o) const { return !(*this == o); }
    bool operator<(const HTMLAttr& o) const {
        return std::tie(face, size, bold, italic, color, href) <
               std::tie(o.face, o.size, o.bold, o.italic, o.color, o.href);
    }
};

// A CP932 text with one style record per byte. Equal styles share one record,
// so a long text costs four bytes per byte beside the text itself.
class TStyledText {
public:
    const std::string& Text() const { return text_; }
    std::size_t Size() const { return text_.size(); }
    bool Empty() const { return text_.empty(); }

    // The style of byte `i` (i < Size()).
    const HTMLAttr& StyleAt(std::size_t i) const { return palette_[ids_[i]]; }
    // Bytes `i` and `j` have the same style exactly when their ids are equal.
    std::uint32_t StyleId(std::size_t i) const { return ids_[i]; }

    void Clear();
    // Appends `bytes`, every byte with `style`.
    void Append(std::string_view bytes, const HTMLAttr& style);
    // Inserts `bytes` at byte `pos` (clamped to the end), every byte with `style`.
    void Insert(std::size_t pos, std::string_view bytes, const HTMLAttr& style);
    // Inserts text the user typed or pasted at `pos`: it takes the style of
    // the byte before it, or the plain style at the start of the text.
    void InsertTyped(std::size_t pos, std::string_view bytes);
    // Removes `count` bytes from `pos` with their records (clamped to the text).
    void Erase(std::size_t pos, std::size_t count);
    // Gives bytes [pos, pos + count) (clamped to the text) the face, size,
    // bold, italic and color of `style`; their links stay as they are.
    void SetFontStyle(std::size_t pos, std::size_t count, const HTMLAttr& style);

    bool operator==(const TStyledText& o) const;
    bool operator!=(const TStyledText& o) const { return !(*this == o); }

private:
    std::uint32_t Intern(const HTMLAttr& style);

    std::string text_;
    std::vector<std::uint32_t> ids_;  // one per byte of text_
    std::vector<HTMLAttr> palette_{HTMLAttr{}};
    std::map<HTMLAttr, std::uint32_t> lookup_{{HTMLAttr{}, 0}};
};

// Loads a string item's content into styled text (the editor's model).
// "<br>" in any letter case (also "<br/>") and source line breaks become CR LF;
// tabs are dropped; b, i, font and a set the style of the text that follows
// them, every other tag is dropped. "&lt;", "&gt;" and "&quot;" become the
// characters they stand for (StyledTextToStringContent writes those three
// characters so), every other character reference stays as typed. A "<" that
// is not followed by a letter, "/", "!" or "?", or that has no ">" after it,
// is text.
//
// A font face is matched against `installedFonts` (CP932 names in the
// system's order): a font whose name equals the face, without regard to case,
// wins; otherwise the first font whose name occurs in the face; a face that
// names no installed font is kept as written, so that a page opened and
// written back unchanged keeps the fonts its reader may have.
TStyledText StringContentToStyledText(std::string_view content,
                                      const std::vector<std::string>& installedFonts);

// Writes styled text back as a string item's content, on one line: every line
// break (CR LF, or a lone CR or LF) becomes "<br>", the last one included, and
// every change of style closes the open tags and opens the new style as font
// (face, size, color), b, i, a. "<", ">" and '"' in the text are written as
// "&lt;", "&gt;" and "&quot;", so that what the user typed can neither open a
// tag nor upset the page's quoting.
std::string StyledTextToStringContent(const TStyledText& text);

// Colours. A page holds 0xRRGGBB, the window system 0xBBGGRR; -1 is no colour.

// Swaps the red and blue bytes and clears the top byte; -1 stays -1.
std::int32_t SwapColorBytes(std::int32_t color);

// The colour of an HTML value "#RRGGBB" (or the short "#RGB"), hexadecimal
// digits in either case, blanks around it allowed, reading stopping at the
// first character that is no hexadecimal digit; -1 for anything else (a
// colour name, a value without "#", a number of digits other than 6 or 3).
std::int32_t ParseHtmlColor(std::string_view value);

// "#RRGGBB" in upper-case hexadecimal digits.
std::string FormatHtmlColor(std::int32_t color);

// A whole number written in decimal with an optional sign, blanks around it
// allowed ("+3" is 3); false for anything else ("3.5", "100%", "", too large).
bool ParseWholeNumber(std::string_view text, std::int32_t& value);
