#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "html/Htmlstyle.h"

// HTML template pages and their markup items.
//
// An item is an opening tag, a content and a closing tag written in the page:
//
//     <!image="Top picture"><img src="top.jpg" width="600" height="200"><!image-end>
//
// The opening tag is a kind prefix, "=", the label in double quotes and ">";
// the closing tag is the same prefix, spelled the same way, and "-end>". The
// four kinds are each written all lower case or all upper case. Every text
// here is CP932 bytes; markup characters are recognised only at single-byte
// characters, never at the second byte of a double-byte character.
//
// A page passes through the wizard unchanged when nothing is edited (see
// TTextFormat::ReadItem and WriteItem) exactly when every item is written
// the way the writers write it: the opening tag prefix="label">, the closing
// tag prefix-end>, string contents on one line in the form
// StyledTextToStringContent writes (font with face, size, color in that
// order, outside b, outside i, outside a; "<br>" for line breaks; no other
// tags), and image and back references as bare file names or web addresses.

enum class ItemKind { None, Image, String, Back, BgColor };

// The eight kind prefixes in the order in which they are tried.
inline constexpr std::array<std::string_view, 8> kItemPrefixes = {
    "<!image", "<!IMAGE", "<!string", "<!STRING", "<!back", "<!BACK", "<!bgcolor", "<!BGCOLOR"};

// The kind a prefix stands for; None for anything that is not one of the eight.
ItemKind KindOfPrefix(std::string_view prefix);

// The result of an operation on item n.
enum class ItemResult {
    Ok,
    NoItems,           // the page has no item at all
    NoSuchItem,        // no opening tag n outside double quotes
    OpeningNotClosed,  // the opening tag has no ">"
    NoClosingTag,      // no closing tag after the opening tag
    ClosingNotClosed,  // the closing tag has no ">"
    WrongKind,         // a writer was asked to write an item of another kind
};

// A sentence for the user about `result` for item n (counted from 0, shown
// counted from 1). Empty for Ok.
std::string ItemProblemText(ItemResult result, int n);

// Where a located item lies: 0-based byte offsets of the opening tag's "<"
// and ">" and of the closing tag's "<" and ">".
struct TItemPosition {
    std::size_t openStart = 0;
    std::size_t openEnd = 0;
    std::size_t closeStart = 0;
    std::size_t closeEnd = 0;
};

// What an item's content says, by kind.
struct TItemValues {
    ItemKind kind = ItemKind::None;
    std::string reference;    // image, back: the image (src, background); empty when none
    std::int32_t width = 0;   // image: the size new pictures are fitted to;
    std::int32_t height = 0;  //   0 when not given as a positive whole number
    std::int32_t color = -1;  // bgcolor: 0xRRGGBB, -1 when none
    TStyledText text;         // string: the text and its styles
};

// One page of an HTML template, whole, with the item operations.
class TTextFormat {
public:
    // Replaces the page.
    void SetText(std::string page);
    // Replaces the page by `lines`, each followed by CR LF.
    void SetLines(const std::vector<std::string>& lines);
    const std::string& GetText() const { return text_; }

    // Reads the page from the file at the CP932 path `path` as lines (split at
    // CR LF, CR or LF), each followed by CR LF. False, with the page
    // unchanged, when the file cannot be read.
    bool LoadFromFile(const std::string& path);
    // Writes the page split into lines at its line breaks, each ended by
    // CR LF. The file is replaced whole or not at all.
    bool SaveToFile(const std::string& path) const;

    // The number of item openings: "<" directly followed by a kind prefix and
    // "=", wherever they stand (double quotes are not considered).
    int CountItems() const;

    // Finds item n (from 0): the n-th opening outside double quotes, the next
    // ">" outside double quotes, the next closing tag of the same prefix
    // outside double quotes, and its ">". A double quote anywhere in the page
    // switches between inside and outside. On Ok the position is kept
    // (Position()) until the next location; it is valid until the page
    // changes. An opening inside double quotes is counted by CountItems but is
    // never found here.
    ItemResult LocateItem(int n);
    ItemResult LocateItem(int n, std::string& content);
    const TItemPosition& Position() const { return pos_; }

    // Item n's kind prefix as written ("<!IMAGE"); empty when it cannot be located.
    std::string KindPrefix(int n);
    ItemKind Kind(int n);
    // The label: what stands between the opening tag's `="` and the `">` that
    // ends it (a label may hold ">"); empty when item n cannot be located. Of
    // a tag not written so (`<!image=x >`) the text between "=" and ">",
    // without blanks around it and without double quotes.
    std::string Label(int n);
    // The text strictly between the opening tag's ">" and the closing tag's "<".
    std::string Content(int n);

    // Replaces item n, from its opening "<" to its closing ">", by `text`.
    ItemResult ReplaceItem(int n, std::string_view text);
    // Replaces every occurrence of `find`, left to right, by `replacement`;
    // the inserted text is not searched again. Case-sensitive.
    void ReplaceAll(std::string_view find, std::string_view replacement);
    // Gives every attribute `name` (without regard to case, in every tag) the
    // value `value`. See AttributeValue for what counts as the attribute.
    void ReplaceAttributeValues(std::string_view name, std::string_view value);

    // Rebuilds item n with `content`: its prefix as written, ="label">, the
    // content, prefix-end>. Anything else in the old tags is dropped.
    ItemResult RebuildItem(int n, std::string_view content);

    // Reads item n's content by its kind. `installedFonts` are the fonts a
    // string item's faces are matched to (StringContentToStyledText).
    ItemResult ReadItem(int n, const std::vector<std::string>& installedFonts, TItemValues& values);

    // Write item n's content and rebuild it. Each refuses (WrongKind) an item
    // of another kind. The image writer sets every src, the back writer every
    // background (PageReference of `reference`); width and height stay. The
    // bgcolor writer sets every bgcolor, and only when `chosen` differs from
    // `read` and is a colour.
    ItemResult WriteImageItem(int n, std::string_view reference);
    ItemResult WriteBackItem(int n, std::string_view reference);
    ItemResult WriteBgColorItem(int n, std::int32_t read, std::int32_t chosen);
    ItemResult WriteStringItem(int n, const TStyledText& text);
    // The writer of item n's kind with the values `edited`; `read` are the
    // values ReadItem gave (the bgcolor writer compares with them).
    ItemResult WriteItem(int n, const TItemValues& read, const TItemValues& edited);

private:
    struct Tag {
        std::size_t pos;  // its "<"
        std::size_t end;  // its ">"; npos when none
    };
    struct Opening {
        std::size_t pos;
        std::size_t end;
        int prefix;  // index into kItemPrefixes
    };
    // Every opening and closing tag of the page, found in one pass and kept
    // until the page changes, so that locating an item does not scan the page.
    struct Index {
        bool valid = false;
        int count = 0;                  // openings anywhere (CountItems)
        std::vector<Opening> openings;  // openings outside double quotes
        std::array<std::vector<Tag>, kItemPrefixes.size()> closings;
    };

    const Index& Indexed() const;
    void Changed(std::string text);

    std::string text_;
    TItemPosition pos_;
    int posPrefix_ = -1;
    mutable Index index_;
};

// Item contents.

// The value of the first attribute `name` in `text`: an attribute inside a tag
// ("<" and a letter, up to ">"), its name equal to `name` without regard to
// case, followed by "=" and a value in double quotes, in single quotes or
// unquoted. "&quot;" and "&#39;" in the value stand for the quotes. A word
// that only contains the name ("max-width:", "datasrc") is not it, nor is
// anything outside a tag or inside another attribute's value. False when
// there is no such attribute or its quoted value is not closed.
bool AttributeValue(std::string_view text, std::string_view name, std::string& value);

// Image content: the first src, with width and height from the same tag.
void ReadImageContent(std::string_view content, std::string& reference, std::int32_t& width,
                      std::int32_t& height);
// Back content: the first background.
std::string ReadBackContent(std::string_view content);
// Bgcolor content: the colour of the first bgcolor, -1 when none.
std::int32_t ReadBgColorContent(std::string_view content);

// Removes the first occurrence of `find` and inserts `replacement` in its
// place, then searches again from the start, until no occurrence is left. A
// replacement of exactly "0" means delete only. When the replacement holds
// `find` itself (the search would never end), every occurrence of the
// original text is replaced once instead; a replacement that keeps making new
// occurrences stops after a bounded amount of work.
std::string ReplaceAllRepeated(std::string_view text, std::string_view find, std::string_view replacement);

// Image references.

// Whether `reference` is a web address ("http:" or "https:" in it).
bool IsWebReference(std::string_view reference);

// How `reference` is written into a page: a web address whole, anything else
// as its bare file name (after the last "/" or "\"), so that the page and its
// images lie in one folder.
std::string PageReference(std::string_view reference);

// Copies the picture the user picked (CP932 path) into `folder` under its own
// name, PageReference(picked), overwriting a file of that name; `name` gets
// that name. Picking the file that is already there is no copy. False when
// the copy failed (an old file of that name is then left as it was).
bool CopyPickedFile(const std::string& picked, const std::string& folder, std::string& name);

// Finishing the wizard: removes "Temp.html" and "index.tmp" from the wizard
// preview folder, saves `page` there as "index.html", makes the main preview
// folder a copy of the wizard preview folder and empties the wizard preview
// folder. When the page cannot be saved nothing else happens; when the copy
// is incomplete the wizard preview folder is kept, so the work is not lost.
// False, with `problem` set, in both cases.
bool FinishTemplatePage(const TTextFormat& page, std::string& problem);
