/*
 * Tests for TTextFormat, which finds, reads and rewrites the "<!kind=label>content<!kind-end>"
 * items of a CP932 page, plus the text, attribute and file helpers used around it. Test pages are
 * written as UTF-8 literals and turned into CP932 by J, so every expected value is compared in the
 * same bytes the class works on. Item tests follow the order the class needs: locate or read an
 * item by index, then write it back by kind. Later tests cover the wizard's file steps (copying a
 * picked picture, finishing a page into the main preview folder), then hostile and very large
 * pages and the shipped templates, each run through read-then-write.
 */
#include "html/Textformat.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/Codec.h"
#include "shell/Commonfunc.h"
#include "support/JapaneseNames.h"
#include "support/TempDir.h"

namespace {

// CP932 bytes of a UTF-8 literal (checked below against the code tables).
std::string J(const std::string& utf8) { return Utf8ToCp932(utf8); }

// Builds a page from readable UTF-8 text by converting it to CP932 before SetText, since the class
// only ever sees CP932 bytes.
TTextFormat Page(const std::string& utf8) {
    TTextFormat p;
    p.SetText(J(utf8));
    return p;
}

// Gives each ItemResult its name so that a failed assertion prints a word rather than an enum
// number; the "?" after the switch covers a value outside the listed enumerators.
const char* ResultName(ItemResult r) {
    switch (r) {
        case ItemResult::Ok:
            return "Ok";
        case ItemResult::NoItems:
            return "NoItems";
        case ItemResult::NoSuchItem:
            return "NoSuchItem";
        case ItemResult::OpeningNotClosed:
            return "OpeningNotClosed";
        case ItemResult::NoClosingTag:
            return "NoClosingTag";
        case ItemResult::ClosingNotClosed:
            return "ClosingNotClosed";
        case ItemResult::WrongKind:
            return "WrongKind";
    }
    return "?";
}

}  // namespace

// J relies on this conversion: if Utf8ToCp932 gave other bytes, every later expected page would
// shift, and this test names the cause first.
TEST(Textformat, Cp932BytesOfTheTestCharacters) {
    // Every markup test puts these around markup characters: 表 and ソ end in
    // "\", ー ends in "[", 髙 is an IBM extension.
    EXPECT_EQ(J("表"), "\x95\x5C");
    EXPECT_EQ(J("ソ"), "\x83\x5C");
    EXPECT_EQ(J("ー"), "\x81\x5B");
    EXPECT_EQ(J("髙"), "\xFB\xFC");
}

// ---------------------------------------------------------------- counting and locating

TEST(Textformat, CountAndLocateItems) {
    // One expected item: prefix is the opening's kind text as KindPrefix returns it, label the
    // text between its quotes, content what stands between the opening's ">" and the closing tag.
    struct Item {
        std::string prefix, label, content;  // UTF-8
    };
    // count is what CountItems reports and may exceed the number of items that can be located: in
    // the quoted-prefix case two prefixes are counted but only the string item is found.
    struct Case {
        const char* what;
        std::string page;  // UTF-8
        int count;
        std::vector<Item> items;  // the items that can be located, in order
        ItemResult next;          // the result for the item after them
    } cases[] = {
        {"CP932 text around every markup character",
         "表<!image=\"ソ表\">ー<img src=\"髙.jpg\">ソ<!image-end>表",
         1,
         {{"<!image", "ソ表", "ー<img src=\"髙.jpg\">ソ"}},
         ItemResult::NoSuchItem},
        {"all eight prefixes",
         "<!image=\"1\">a<!image-end><!IMAGE=\"2\">b<!IMAGE-end><!string=\"3\">c<!string-end>"
         "<!STRING=\"4\">d<!STRING-end><!back=\"5\">e<!back-end><!BACK=\"6\">f<!BACK-end>"
         "<!bgcolor=\"7\">g<!bgcolor-end><!BGCOLOR=\"8\">h<!BGCOLOR-end>",
         8,
         {{"<!image", "1", "a"},
          {"<!IMAGE", "2", "b"},
          {"<!string", "3", "c"},
          {"<!STRING", "4", "d"},
          {"<!back", "5", "e"},
          {"<!BACK", "6", "f"},
          {"<!bgcolor", "7", "g"},
          {"<!BGCOLOR", "8", "h"}},
         ItemResult::NoSuchItem},
        {"a mixed-case prefix is no item", "<!Image=\"表\">x<!Image-end>", 0, {}, ItemResult::NoItems},
        {"a blank before = is no item", "<!image =\"表\">x<!image-end>", 0, {}, ItemResult::NoItems},
        {"a page without items", "<html><body>表ソー</body></html>", 0, {}, ItemResult::NoItems},
        {"a label may hold \">\"",
         "<!string=\"表>ソ\">ー<!string-end>",
         1,
         {{"<!string", "表>ソ", "ー"}},
         ItemResult::NoSuchItem},
        {"<!IMAGE is closed only by the upper-case closing tag",
         "<!IMAGE=\"表\">ソ<!image-end>ー<!IMAGE-end>",
         1,
         {{"<!IMAGE", "表", "ソ<!image-end>ー"}},
         ItemResult::NoSuchItem},
        {"the lower-case closing tag alone does not close <!IMAGE",
         "<!IMAGE=\"表\">ソ<!image-end>",
         1,
         {},
         ItemResult::NoClosingTag},
        {"counting and locating disagree on a quoted prefix",
         "<img alt=\"<!image=\">表<!string=\"ソ\">ー<!string-end>",
         2,
         {{"<!string", "ソ", "ー"}},
         ItemResult::NoSuchItem},
        {"a label naming another kind does not change the kind",
         "<!string=\"<!image=\">表<!string-end>",
         2,
         {{"<!string", "<!image=", "表"}},
         ItemResult::NoSuchItem},
        {"a closing tag is found by prefix and -end",
         "<!back=\"表\">ソ<!back-end of back>ー",
         1,
         {{"<!back", "表", "ソ"}},
         ItemResult::NoSuchItem},
        {"an opening without \">\"", "表<!image=\"ソ", 1, {}, ItemResult::OpeningNotClosed},
        {"a closing tag without \">\"", "<!image=\"表\">ソ<!image-end", 1, {}, ItemResult::ClosingNotClosed},
        {"a quote in the content hides the closing tag",
         "<!string=\"表\">say \"ソ<!string-end>",
         1,
         {},
         ItemResult::NoClosingTag},
        {"a label with quotes in it",
         "<!string=\"表 \"ソ\" ー\">髙<!string-end>",
         1,
         {{"<!string", "表 \"ソ\" ー", "髙"}},
         ItemResult::NoSuchItem},
        {"a label not in quotes",
         "<!image=表 ソ >ー<!image-end>",
         1,
         {{"<!image", "表 ソ", "ー"}},
         ItemResult::NoSuchItem},
        {"an opening without a label",
         "<!bgcolor=>表<!bgcolor-end>",
         1,
         {{"<!bgcolor", "", "表"}},
         ItemResult::NoSuchItem},
    };
    // Items are located in index order from 0; the index just after the last listed item must give
    // next, and the three accessors must give empty strings there, so a failed locate leaves no
    // earlier item's values behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TTextFormat p;
        p.SetText(J(c.page));
        EXPECT_EQ(p.CountItems(), c.count);
        int n = 0;
        for (const Item& item : c.items) {
            std::string content;
            // The two-argument LocateItem also hands back the item's content; comparing result
            // names makes a failure print which result came instead of Ok.
            ASSERT_EQ(ResultName(p.LocateItem(n, content)), std::string("Ok")) << "item " << n;
            EXPECT_EQ(content, J(item.content)) << "item " << n;
            EXPECT_EQ(p.KindPrefix(n), item.prefix) << "item " << n;
            EXPECT_EQ(p.Label(n), J(item.label)) << "item " << n;
            EXPECT_EQ(p.Content(n), J(item.content)) << "item " << n;
            ++n;
        }
        // n is now one past the last locatable item: 8 for the eight-prefix case, but 0 for cases
        // such as the unclosed opening, where the first item itself fails with the listed result.
        EXPECT_STREQ(ResultName(p.LocateItem(n)), ResultName(c.next)) << "item " << n;
        EXPECT_EQ(p.KindPrefix(n), "");
        EXPECT_EQ(p.Label(n), "");
        EXPECT_EQ(p.Content(n), "");
    }
}

// The byte after a lead byte is taken as its second byte whatever it is, so scanning stays aligned
// to characters even in broken text.
TEST(Textformat, ALeadByteTakesTheByteAfterItAsItsSecondByte) {
    // Not CP932 text, but what a broken file may hold: the "<" is no markup.
    TTextFormat p;
    // With the "<" swallowed as a second byte, the rest begins "!image", which no prefix matches;
    // the page therefore counts no items and even index 0 gives NoItems rather than an
    // unclosed-item result.
    p.SetText("\x81<!image=\"a\">b<!image-end>");
    EXPECT_EQ(p.CountItems(), 0);
    EXPECT_EQ(p.LocateItem(0), ItemResult::NoItems);
}

// Position after a successful LocateItem holds four byte offsets: the "<" and ">" of the opening
// and of the closing tag. openStart is 2 because 表 takes two CP932 bytes before the opening.
TEST(Textformat, PositionsAreTheFourTagCharacters) {
    TTextFormat p = Page("表<!BACK=\"ソ\">ー<!BACK-end>髙");
    ASSERT_EQ(p.LocateItem(0), ItemResult::Ok);
    const std::string& t = p.GetText();
    const TItemPosition& pos = p.Position();
    EXPECT_EQ(pos.openStart, 2u);
    EXPECT_EQ(t[pos.openStart], '<');
    EXPECT_EQ(t[pos.openEnd], '>');
    // The length closeStart - openEnd - 1 leaves out both tags, so the substring is just the two
    // bytes of ー.
    EXPECT_EQ(t.substr(pos.openEnd + 1, pos.closeStart - pos.openEnd - 1), J("ー"));
    EXPECT_EQ(t.substr(pos.closeStart, pos.closeEnd - pos.closeStart + 1), "<!BACK-end>");
    EXPECT_EQ(t.substr(pos.closeEnd + 1), J("髙"));
    // A negative index gives NoSuchItem, not NoItems, because the page does have items.
    EXPECT_EQ(p.LocateItem(-1), ItemResult::NoSuchItem);
    // Kind maps the item's prefix to an ItemKind; the upper-case "<!BACK" gives the same kind as
    // "<!back", as the reading tests also show for IMAGE and BGCOLOR.
    EXPECT_EQ(p.Kind(0), ItemKind::Back);
}

// ItemProblemText counts items from one in its sentence: index 2 must produce "Item 3 ". Ok gives
// an empty text, and NoItems speaks of the page rather than of an item number.
TEST(Textformat, ProblemsReadAsSentencesNamingTheItem) {
    EXPECT_EQ(ItemProblemText(ItemResult::Ok, 0), "");
    for (ItemResult r : {ItemResult::NoSuchItem, ItemResult::OpeningNotClosed, ItemResult::NoClosingTag,
                         ItemResult::ClosingNotClosed, ItemResult::WrongKind}) {
        EXPECT_NE(ItemProblemText(r, 2).find("Item 3 "), std::string::npos) << ItemProblemText(r, 2);
    }
    EXPECT_NE(ItemProblemText(ItemResult::NoItems, 0).find("no items"), std::string::npos);
}

// ---------------------------------------------------------------- replacing

TEST(Textformat, ReplaceItemReplacesTheWholeItem) {
    // ReplaceItem puts the new text in place of the whole item, both tags included; index 1 is the
    // string item, so only 表<!image...>ソ<!image-end>ー stays before the new text.
    TTextFormat p = Page("表<!image=\"a\">ソ<!image-end>ー<!string=\"b\">髙<!string-end>表");
    EXPECT_EQ(p.ReplaceItem(1, J("[ソ]")), ItemResult::Ok);
    EXPECT_EQ(p.GetText(), J("表<!image=\"a\">ソ<!image-end>ー[ソ]表"));
    EXPECT_EQ(p.CountItems(), 1) << "the page is counted again after a change";
    // After the replace only one item remains, so index 1 no longer exists and the call must fail
    // without touching the page.
    EXPECT_EQ(p.ReplaceItem(1, "x"), ItemResult::NoSuchItem);
    EXPECT_EQ(p.GetText(), J("表<!image=\"a\">ソ<!image-end>ー[ソ]表")) << "a failed replace changes nothing";
}

// ReplaceAll makes one left-to-right pass, case-sensitive, starting matches only at character
// starts. For "ー[[x]]" the second byte of ー is "[", so the first "[[" at a character start is the
// pair after ー, giving "ー<x]]".
TEST(Textformat, ReplaceAll) {
    struct {
        const char* what;
        std::string text, find, replacement, expected;  // UTF-8
    } cases[] = {
        {"every occurrence", "表a表a表", "a", "ソ", "表ソ表ソ表"},
        {"the inserted text is not searched again", "aa", "a", "aa", "aaaa"},
        {"case-sensitive", "aA", "a", "b", "bA"},
        {"never at the second byte of a character", "ー[[x]]", "[[", "<", "ー<x]]"},
        {"a backslash inside 表 and ソ is no backslash", "表ソ\\", "\\", "/", "表ソ/"},
        {"a double-byte find text", "表ソ表", "ソ表", "ー", "表ー"},
        {"an empty find text changes nothing", "表", "", "x", "表"},
    };
    // Text, find and replacement are all converted to CP932 so the double-byte cases compare real
    // CP932 bytes.
    for (const auto& c : cases) {
        TTextFormat p = Page(c.text);
        p.ReplaceAll(J(c.find), J(c.replacement));
        EXPECT_EQ(p.GetText(), J(c.expected)) << c.what;
    }
}

// ReplaceAllRepeated also replaces occurrences that a replacement forms with the text before it:
// "aaab" with "ab"→"b" goes "aab", "ab", "b". Text it inserts is not searched on its own, so
// "a"→"aa" on "a-a" stops at "aa-aa". A replacement of "0" deletes, as the tab case shows.
TEST(Textformat, ReplaceAllRepeated) {
    struct {
        const char* what;
        std::string text, find, replacement, expected;
    } cases[] = {
        {"every <br>", "a<br>b<br><br>", "<br>", "\r\n", "a\r\nb\r\n\r\n"},
        {"\"0\" deletes", "\ta\tb\t", "\t", "0", "ab"},
        {"an occurrence made by a replacement is replaced too", "aaab", "ab", "b", "b"},
        {"an occurrence made with the text before", "xaabb", "ab", "", "x"},
        {"a replacement that holds the find text is made once", "a-a", "a", "aa", "aa-aa"},
        {"never at the second byte of a character", J("ー[[x"), "[[", "0", J("ーx")},
        {"a find text that is not there", "abc", "x", "y", "abc"},
        {"an empty find text", "abc", "", "y", "abc"},
    };
    // Unlike ReplaceAll, these cases pass bytes straight through; only the second-byte case uses J
    // itself.
    for (const auto& c : cases) {
        EXPECT_EQ(ReplaceAllRepeated(c.text, c.find, c.replacement), c.expected) << c.what;
    }
    // "ab" -> "bbaa" from "aab" makes new occurrences for ever; it stops.
    std::string endless = ReplaceAllRepeated("aab", "ab", "bbaa");
    // The checks do not fix where the endless case stops, only that the call returns with "ab"
    // still in the result and that the result stays below 16 MiB.
    EXPECT_NE(endless.find("ab"), std::string::npos);
    EXPECT_LT(endless.size(), 16u * 1024 * 1024);
}

// ---------------------------------------------------------------- attributes

TEST(Textformat, AttributeValue) {
    // AttributeValue takes the first attribute of that name inside a tag, matching the name
    // without regard to case and only as a whole attribute name, never inside another word, a
    // style property, text outside tags or a quoted value. Quoted, single-quoted and unquoted
    // values are read, &quot; becomes a quote, and a missing name or an unclosed quote gives
    // false.
    struct {
        const char* what;
        std::string text, name;
        bool found;
        std::string value;  // UTF-8
    } cases[] = {
        {"the first occurrence", "<img src=\"表.jpg\"><img src=\"b.jpg\">", "src", true, "表.jpg"},
        {"capitals", "<IMG SRC=\"ソ.JPG\">", "src", true, "ソ.JPG"},
        {"a name asked in capitals", "<img src=\"a\">", "SRC", true, "a"},
        {"a word that contains the name is not it", "<img datasrc=\"x\" src=\"a\">", "src", true, "a"},
        {"a style property is not it", "<img style=\"width:10px\" width=\"20\">", "width", true, "20"},
        {"text outside tags is not it", "src=\"x\" <img src=\"a\">", "src", true, "a"},
        {"a value that mentions the name is not it", "<img alt=\" src=x\" src=\"a\">", "src", true, "a"},
        {"single quotes", "<td background='表.gif'>", "background", true, "表.gif"},
        {"unquoted", "<body bgcolor=#FFFFFF>", "bgcolor", true, "#FFFFFF"},
        {"blanks around =", "<body bgcolor = \"#FFFFFF\">", "bgcolor", true, "#FFFFFF"},
        {"a quote written as a reference", "<img src=\"a&quot;b.jpg\">", "src", true, "a\"b.jpg"},
        {"an empty value", "<img src=\"\">", "src", true, ""},
        {"not there", "<img width=\"1\">", "src", false, ""},
        {"a quoted value that is not closed", "<img src=\"a.jpg>", "src", false, ""},
        {"CP932 around it", "表<img ソ=\"1\" src=\"ー\">髙", "src", true, "ー"},
    };
    for (const auto& c : cases) {
        // The value starts non-empty so each case shows what the call leaves in it; every false
        // case expects an empty string, so a failed lookup clears the output.
        std::string value = "unchanged";
        EXPECT_EQ(AttributeValue(J(c.text), c.name, value), c.found) << c.what;
        EXPECT_EQ(value, J(c.value)) << c.what;
    }
}

// ReplaceAttributeValues rewrites every matching attribute on the page while keeping the quoting:
// double quotes stay, single quotes stay with ' written as &#39;, an unquoted value gains double
// quotes, a " in the value becomes &quot;, and a bare name gains ="value". An unclosed value is
// left as it was.
TEST(Textformat, ReplaceAttributeValues) {
    struct {
        const char* what;
        std::string text, name, value, expected;  // UTF-8
    } cases[] = {
        {"two img tags both get the new src", "<img src=\"a.jpg\">表<img src=\"b.jpg\">", "src", "ソ.jpg",
         "<img src=\"ソ.jpg\">表<img src=\"ソ.jpg\">"},
        {"capitalised attributes are rewritten", "<IMG SRC=\"A.JPG\" WIDTH=\"10\">", "src", "b.jpg",
         "<IMG SRC=\"b.jpg\" WIDTH=\"10\">"},
        {"style properties are left alone", "<td style=\"background:#FFF;width:10px\" background=\"a.gif\">",
         "background", "b.gif", "<td style=\"background:#FFF;width:10px\" background=\"b.gif\">"},
        {"an unquoted value gets quotes", "<td background=a.gif>", "background", "b.gif",
         "<td background=\"b.gif\">"},
        {"a single-quoted value stays single-quoted", "<td background='a.gif'>", "background", "it's.gif",
         "<td background='it&#39;s.gif'>"},
        {"a double quote in a value cannot end it", "<img src=\"a.jpg\">", "src", "a\"b.jpg",
         "<img src=\"a&quot;b.jpg\">"},
        {"a bare name gets a value", "<img src>", "src", "a.jpg", "<img src=\"a.jpg\">"},
        {"text outside tags is left alone", "src=\"x\"<img src=\"y\">", "src", "z",
         "src=\"x\"<img src=\"z\">"},
        {"an empty value", "<img src=\"a.jpg\">", "src", "", "<img src=\"\">"},
        {"no such attribute", "<img width=\"1\">", "src", "a", "<img width=\"1\">"},
        {"an unclosed value is left as it is", "<img src=\"a.jpg>表", "src", "b", "<img src=\"a.jpg>表"},
    };
    // Only the text and the value are converted; attribute names in these cases are ASCII.
    for (const auto& c : cases) {
        TTextFormat p = Page(c.text);
        p.ReplaceAttributeValues(c.name, J(c.value));
        EXPECT_EQ(p.GetText(), J(c.expected)) << c.what;
    }
}

// ---------------------------------------------------------------- reading by kind

TEST(Textformat, ReadItemsByKind) {
    // reference is the src of an image item or the background of a back item; width and height are
    // 0 when not given as a positive whole number; color is -1 when no "#" value is there.
    struct Case {
        const char* what;
        std::string item;  // UTF-8
        ItemKind kind;
        std::string reference;
        int width, height, color;
    } cases[] = {
        {"image", "<!image=\"L\"><img src=\"表.jpg\" width=\"200\" height=\"100\"><!image-end>",
         ItemKind::Image, "表.jpg", 200, 100, -1},
        {"image in capitals", "<!IMAGE=\"L\"><IMG SRC=\"ソ.JPG\" WIDTH=\"20\" HEIGHT=\"10\"><!IMAGE-end>",
         ItemKind::Image, "ソ.JPG", 20, 10, -1},
        {"a size that is not a whole number is not given",
         "<!image=\"L\"><img src=\"a.jpg\" width=\"100%\" height=\"12.5\"><!image-end>", ItemKind::Image,
         "a.jpg", 0, 0, -1},
        {"a size that is not positive is not given",
         "<!image=\"L\"><img src=\"a.jpg\" width=\"-5\" height=\"0\"><!image-end>", ItemKind::Image, "a.jpg",
         0, 0, -1},
        {"the size of the picture, not of the table around it",
         "<!image=\"L\"><table width=\"600\"><tr><td><img src=\"a.jpg\" width=\"200\" "
         "height=\"50\"></td></tr></table><!image-end>",
         ItemKind::Image, "a.jpg", 200, 50, -1},
        {"a style width is not the width",
         "<!image=\"L\"><img style=\"max-width:100%\" src=\"a.jpg\" width=\"30\" height=\"40\"><!image-end>",
         ItemKind::Image, "a.jpg", 30, 40, -1},
        {"a web address is read whole",
         "<!image=\"L\"><img src=\"http://example.jp/a.jpg\" width=\"1\" height=\"2\"><!image-end>",
         ItemKind::Image, "http://example.jp/a.jpg", 1, 2, -1},
        {"an image without src", "<!image=\"L\"><img width=\"1\" height=\"2\"><!image-end>", ItemKind::Image,
         "", 0, 0, -1},
        {"back", "<!back=\"L\"><td background=\"ー.gif\"><!back-end>", ItemKind::Back, "ー.gif", 0, 0, -1},
        {"back in capitals", "<!BACK=\"L\"><TD BACKGROUND=\"BG.GIF\"><!BACK-end>", ItemKind::Back, "BG.GIF",
         0, 0, -1},
        {"back beside a style background",
         "<!back=\"L\"><td style=\"background:#FFF\" background=\"b.gif\"><!back-end>", ItemKind::Back,
         "b.gif", 0, 0, -1},
        {"bgcolor", "<!bgcolor=\"L\"><body bgcolor=\"#FF8000\"><!bgcolor-end>", ItemKind::BgColor, "", 0, 0,
         0xFF8000},
        {"bgcolor in lower-case digits", "<!bgcolor=\"L\"><td bgcolor=\"#ff8000\"><!bgcolor-end>",
         ItemKind::BgColor, "", 0, 0, 0xFF8000},
        {"BGCOLOR", "<!BGCOLOR=\"L\"><TD BGCOLOR=\"#00FF00\"><!BGCOLOR-end>", ItemKind::BgColor, "", 0, 0,
         0x00FF00},
        {"bgcolor without # reads -1", "<!bgcolor=\"L\"><td bgcolor=\"white\"><!bgcolor-end>",
         ItemKind::BgColor, "", 0, 0, -1},
        {"no bgcolor reads -1", "<!bgcolor=\"L\"><td><!bgcolor-end>", ItemKind::BgColor, "", 0, 0, -1},
    };
    // Each item stands between 表 and ソ, so it never begins or ends the page and the double-byte
    // neighbours take part in the scan.
    for (const Case& c : cases) {
        TTextFormat p = Page("表" + c.item + "ソ");
        TItemValues v;
        // Each case checks all five values, so a kind must leave the fields it does not use at
        // their defaults (empty reference, 0 sizes, -1 colour).
        ASSERT_EQ(p.ReadItem(0, {}, v), ItemResult::Ok) << c.what;
        EXPECT_EQ(v.kind, c.kind) << c.what;
        EXPECT_EQ(v.reference, J(c.reference)) << c.what;
        EXPECT_EQ(v.width, c.width) << c.what;
        EXPECT_EQ(v.height, c.height) << c.what;
        EXPECT_EQ(v.color, c.color) << c.what;
    }

    // A string item is read into styled text: tags are dropped, <br> becomes CR LF and <b> marks a
    // run bold, so the text is 表ソ, CR LF, ー.
    TTextFormat s = Page("<!string=\"L\">表<b>ソ</b><br>ー<!string-end>");
    TItemValues v;
    ASSERT_EQ(s.ReadItem(0, {}, v), ItemResult::Ok);
    EXPECT_EQ(v.kind, ItemKind::String);
    EXPECT_EQ(v.text.Text(), J("表ソ\r\nー"));
    // StyleAt takes byte offsets: 表 fills bytes 0–1, so byte 2 starts the bold ソ and byte 4 is the
    // CR that follows it, outside the bold run.
    EXPECT_TRUE(v.text.StyleAt(2).bold);
    EXPECT_FALSE(v.text.StyleAt(4).bold);

    // A read that fails leaves the kind at None, so a caller can tell a failed read from an item
    // of some kind.
    TItemValues none;
    EXPECT_EQ(s.ReadItem(1, {}, none), ItemResult::NoSuchItem);
    EXPECT_EQ(none.kind, ItemKind::None);
}

// ---------------------------------------------------------------- writing by kind

TEST(Textformat, WriteItemsByKind) {
    // write performs one writer call on item 0; expected is the whole item after it, and the rest
    // of the page must stay as it was.
    struct Case {
        const char* what;
        std::string item;  // UTF-8, written between 表 and ソ
        std::function<ItemResult(TTextFormat&)> write;
        std::string expected;  // UTF-8 item after writing
    } cases[] = {
        {"a local path is written as its bare file name",
         "<!image=\"L\"><img src=\"a.jpg\" width=\"200\" height=\"100\"><!image-end>",
         [](TTextFormat& p) { return p.WriteImageItem(0, J("/home/taro/写真/髙.jpg")); },
         "<!image=\"L\"><img src=\"髙.jpg\" width=\"200\" height=\"100\"><!image-end>"},
        {"a backslash path: the second byte of 表 is no separator",
         "<!image=\"L\"><img src=\"a.jpg\"><!image-end>",
         [](TTextFormat& p) { return p.WriteImageItem(0, J("C:\\写真\\表ソ.jpg")); },
         "<!image=\"L\"><img src=\"表ソ.jpg\"><!image-end>"},
        {"an http: reference is written whole", "<!image=\"L\"><img src=\"a.jpg\"><!image-end>",
         [](TTextFormat& p) { return p.WriteImageItem(0, "http://example.jp/img/b.jpg"); },
         "<!image=\"L\"><img src=\"http://example.jp/img/b.jpg\"><!image-end>"},
        {"so is an https: reference", "<!image=\"L\"><img src=\"a.jpg\"><!image-end>",
         [](TTextFormat& p) { return p.WriteImageItem(0, "https://example.jp/img/b.jpg"); },
         "<!image=\"L\"><img src=\"https://example.jp/img/b.jpg\"><!image-end>"},
        {"an empty reference is an empty value", "<!image=\"L\"><img src=\"a.jpg\"><!image-end>",
         [](TTextFormat& p) { return p.WriteImageItem(0, ""); }, "<!image=\"L\"><img src=\"\"><!image-end>"},
        {"two img tags both get the new src",
         "<!image=\"L\"><img src=\"a.jpg\">表<img src=\"b.jpg\"><!image-end>",
         [](TTextFormat& p) { return p.WriteImageItem(0, "c.jpg"); },
         "<!image=\"L\"><img src=\"c.jpg\">表<img src=\"c.jpg\"><!image-end>"},
        {"a capitalised SRC is rewritten", "<!IMAGE=\"L\"><IMG SRC=\"A.JPG\"><!IMAGE-end>",
         [](TTextFormat& p) { return p.WriteImageItem(0, "b.jpg"); },
         "<!IMAGE=\"L\"><IMG SRC=\"b.jpg\"><!IMAGE-end>"},
        {"back", "<!back=\"L\"><td background=\"a.gif\"><!back-end>",
         [](TTextFormat& p) { return p.WriteBackItem(0, J("/tmp/ー.gif")); },
         "<!back=\"L\"><td background=\"ー.gif\"><!back-end>"},
        {"a capitalised BACKGROUND is rewritten", "<!BACK=\"L\"><TD BACKGROUND=\"A.GIF\"><!BACK-end>",
         [](TTextFormat& p) { return p.WriteBackItem(0, "b.gif"); },
         "<!BACK=\"L\"><TD BACKGROUND=\"b.gif\"><!BACK-end>"},
        {"a changed colour is written in upper case",
         "<!bgcolor=\"L\"><td bgcolor=\"#ff8000\"><!bgcolor-end>",
         [](TTextFormat& p) { return p.WriteBgColorItem(0, 0xFF8000, 0x00ab0c); },
         "<!bgcolor=\"L\"><td bgcolor=\"#00AB0C\"><!bgcolor-end>"},
        {"a capitalised BGCOLOR is rewritten", "<!BGCOLOR=\"L\"><TD BGCOLOR=\"#FFFFFF\"><!BGCOLOR-end>",
         [](TTextFormat& p) { return p.WriteBgColorItem(0, 0xFFFFFF, 0); },
         "<!BGCOLOR=\"L\"><TD BGCOLOR=\"#000000\"><!BGCOLOR-end>"},
        {"an unchanged colour is not written", "<!bgcolor=\"L\"><td bgcolor=\"#ff8000\"><!bgcolor-end>",
         [](TTextFormat& p) { return p.WriteBgColorItem(0, 0xFF8000, 0xFF8000); },
         "<!bgcolor=\"L\"><td bgcolor=\"#ff8000\"><!bgcolor-end>"},
        {"no colour is not written", "<!bgcolor=\"L\"><td bgcolor=\"#ff8000\"><!bgcolor-end>",
         [](TTextFormat& p) { return p.WriteBgColorItem(0, 0xFF8000, -1); },
         "<!bgcolor=\"L\"><td bgcolor=\"#ff8000\"><!bgcolor-end>"},
        {"a bgcolor item without bgcolor changes nothing",
         "<!bgcolor=\"L\"><td align=\"left\"><!bgcolor-end>",
         [](TTextFormat& p) { return p.WriteBgColorItem(0, -1, 0x123456); },
         "<!bgcolor=\"L\"><td align=\"left\"><!bgcolor-end>"},
        {"a string item is written on one line", "<!string=\"L\">old<!string-end>",
         [](TTextFormat& p) {
             // Three runs with the middle one bold; the CR LF in the first run is what the writer
             // must turn into <br>.
             TStyledText t;
             HTMLAttr bold;
             bold.bold = true;
             t.Append(J("表\r\n"), HTMLAttr{});
             t.Append(J("[[Name]]"), bold);
             t.Append(J("様"), HTMLAttr{});
             return p.WriteStringItem(0, t);
         },
         "<!string=\"L\">表<br><b>[[Name]]</b>様<!string-end>"},
        {"rebuilding drops what else stood in the tags", "<!image= \"L\" >表<!image-end of it>",
         [](TTextFormat& p) { return p.RebuildItem(0, J("ソ")); }, "<!image=\"L\">ソ<!image-end>"},
    };
    // Wrapping the expected item in the same 表 and ソ checks that the writer touches nothing
    // outside the item.
    for (const Case& c : cases) {
        TTextFormat p = Page("表" + c.item + "ソ");
        EXPECT_EQ(c.write(p), ItemResult::Ok) << c.what;
        EXPECT_EQ(p.GetText(), J("表" + c.expected + "ソ")) << c.what;
    }
}

// The writers go by the item's kind, not by what it holds: this string item has src, bgcolor and
// background attributes, yet every image, back and bgcolor write is refused with WrongKind.
TEST(Textformat, WritersRefuseItemsOfAnotherKind) {
    const std::string page =
        "<!string=\"L\"><img src=\"a.jpg\" bgcolor=\"#FFFFFF\" background=\"b\"><!string-end>";
    TTextFormat p = Page(page);
    EXPECT_EQ(p.WriteImageItem(0, "x.jpg"), ItemResult::WrongKind);
    EXPECT_EQ(p.WriteBackItem(0, "x.jpg"), ItemResult::WrongKind);
    EXPECT_EQ(p.WriteBgColorItem(0, -1, 0), ItemResult::WrongKind);
    TTextFormat img = Page("<!image=\"L\">x<!image-end>");
    EXPECT_EQ(img.WriteStringItem(0, TStyledText()), ItemResult::WrongKind);
    // After three refused writes the page must still be byte for byte as set.
    EXPECT_EQ(p.GetText(), J(page));
    // The page has a single item, so index 1 gives NoSuchItem.
    EXPECT_EQ(p.WriteImageItem(1, "x.jpg"), ItemResult::NoSuchItem);
}

// A page as a template has it, edited item by item as the wizard does; the
// expected page is written out by hand.
TEST(Textformat, WizardEditOfAWholePage) {
    // One item of each kind. The string item's content holds markup that styled text carries
    // differently, which is why its expected form below differs from what was read.
    const std::string page =
        "<html>\r\n"
        "<!bgcolor=\"背景色\"><body bgcolor=\"#ffffff\"><!bgcolor-end>\r\n"
        "<table width=\"600\"><tr><!back=\"背景画像\"><td background=\"bg.gif\"><!back-end>\r\n"
        "<!IMAGE=\"写真\"><IMG SRC=\"photo.jpg\" WIDTH=\"300\" HEIGHT=\"200\"><!IMAGE-end>\r\n"
        "<!string=\"本文\"><font size=\"+1\">[[Name]]様</font><br>ご案内です。<p>表</p><!string-end>\r\n"
        "</td></tr></table></body></html>\r\n";
    // Expected after the edits: the colour written in upper case, the back reference emptied, the
    // picture as a bare file name, and the string item rebuilt from its styled text, so "+1" comes
    // back as "1", the <p> tags are gone and the added bold text is in <b>.
    const std::string edited =
        "<html>\r\n"
        "<!bgcolor=\"背景色\"><body bgcolor=\"#FFEECC\"><!bgcolor-end>\r\n"
        "<table width=\"600\"><tr><!back=\"背景画像\"><td background=\"\"><!back-end>\r\n"
        "<!IMAGE=\"写真\"><IMG SRC=\"表紙.jpg\" WIDTH=\"300\" HEIGHT=\"200\"><!IMAGE-end>\r\n"
        "<!string=\"本文\"><font size=\"1\">[[Name]]様</font><br>ご案内です。表<b>！</b><!string-end>\r\n"
        "</td></tr></table></body></html>\r\n";
    // All four items must be found before any is read; read keeps their values as the page first
    // had them.
    TTextFormat p = Page(page);
    ASSERT_EQ(p.CountItems(), 4);
    std::vector<TItemValues> read(4);
    for (int n = 0; n < 4; ++n) ASSERT_EQ(p.ReadItem(n, {}, read[n]), ItemResult::Ok) << n;
    EXPECT_EQ(p.Label(2), J("写真"));
    EXPECT_EQ(read[2].width, 300);

    // WriteItem takes both the values as read and as edited; the bgcolor cases above show
    // WriteBgColorItem leaving a colour alone when old and new agree, so the old values decide
    // what is rewritten.
    std::vector<TItemValues> now = read;
    now[0].color = 0xFFEECC;
    now[1].reference.clear();
    // A full local path: the image writer keeps only the file name after the last separator, as
    // the expected page shows.
    now[2].reference = J("/home/taro/表紙.jpg");
    HTMLAttr bold;
    bold.bold = true;
    now[3].text.Append(J("！"), bold);
    for (int n = 0; n < 4; ++n) ASSERT_EQ(p.WriteItem(n, read[n], now[n]), ItemResult::Ok) << n;
    EXPECT_EQ(p.GetText(), J(edited));
}

// ---------------------------------------------------------------- files

TEST(Textformat, FilesAreReadAndWrittenAsCrLfLines) {
    // The page file sits in a folder whose CP932 name is awkward, so loading and saving must go
    // through the CP932 path rather than the name on disk.
    TempDir dir;
    const std::string folder = dir.path() + kTrickyFolderCp932 + "/";
    ASSERT_TRUE(CreateFolder(folder));
    struct {
        const char* what;
        std::string file, page;
    } cases[] = {
        {"CR LF lines", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"LF lines", "a\nb\n", "a\r\nb\r\n"},
        {"CR lines", "a\rb\r", "a\r\nb\r\n"},
        {"a last line without a line break", "a\r\nb", "a\r\nb\r\n"},
        {"empty lines are kept", "\r\n\na\r\n\r\n", "\r\n\r\na\r\n\r\n"},
        {"an empty file", "", ""},
        {"CP932 bytes as they are", J("表\r\nソ"), J("表\r\nソ\r\n")},
        {"a NUL byte is kept", std::string("a\0b", 3), std::string("a\0b\r\n", 5)},
    };
    for (const auto& c : cases) {
        const std::string path = folder + J("頁.html");
        // FsName turns the CP932 path into the name on disk for the raw-byte helper, while
        // LoadFromFile and SaveToFile take the CP932 path itself.
        TempDir::writeAt(FsName(path), c.file);
        TTextFormat p;
        ASSERT_TRUE(p.LoadFromFile(path)) << c.what;
        EXPECT_EQ(p.GetText(), c.page) << c.what;
        ASSERT_TRUE(p.SaveToFile(path)) << c.what;
        EXPECT_EQ(TempDir::read(FsName(path)), c.page) << c.what;
    }

    // SetText keeps "a\nb" as given; only the save splits the text into lines and ends each, the
    // last one too, with CR LF.
    TTextFormat p;
    p.SetText("a\nb");
    ASSERT_TRUE(p.SaveToFile(dir.file("out.html")));
    EXPECT_EQ(TempDir::read(dir.file("out.html")), "a\r\nb\r\n")
        << "saving splits the page at its line breaks";

    // SetLines ends every line with CR LF, so the final empty string becomes a last empty line.
    p.SetLines({"x", J("表"), ""});
    EXPECT_EQ(p.GetText(), J("x\r\n表\r\n\r\n"));
    EXPECT_FALSE(p.LoadFromFile(dir.file("missing.html")));
    EXPECT_FALSE(p.LoadFromFile(folder)) << "a folder is no page";
    // Neither failed load (a missing file, then a folder) may clear or change the page set before
    // them.
    EXPECT_EQ(p.GetText(), J("x\r\n表\r\n\r\n")) << "a failed load keeps the page";
    EXPECT_FALSE(p.SaveToFile(dir.file("no/such/folder/index.html")));
}

// CopyPickedFile copies a picture into the folder under its own file name, hands that name back,
// and overwrites an older file of the same name.
TEST(Textformat, PickedPicturesAreCopiedUnderTheirOwnName) {
    TempDir dir;
    const std::string folder = dir.file("wizard/");
    ASSERT_TRUE(CreateFolder(folder));
    const std::string picked = dir.path() + kTrickyFolderCp932 + "/" + J("表紙.jpg");
    ASSERT_TRUE(CreateFolder(dir.path() + kTrickyFolderCp932));
    TempDir::writeAt(FsName(picked), "JPEG-1");
    TempDir::writeAt(FsName(folder + J("表紙.jpg")), "old");

    std::string name;
    ASSERT_TRUE(CopyPickedFile(picked, folder, name));
    EXPECT_EQ(name, J("表紙.jpg"));
    EXPECT_EQ(TempDir::read(FsName(folder + name)), "JPEG-1") << "an old file of that name is overwritten";

    // Picking the file that is already in the folder must not empty it.
    ASSERT_TRUE(CopyPickedFile(folder + name, folder, name));
    EXPECT_EQ(TempDir::read(FsName(folder + name)), "JPEG-1");

    // A missing source and a folder as source both fail, and neither may leave a file behind in
    // the target folder.
    EXPECT_FALSE(CopyPickedFile(dir.file("missing.jpg"), folder, name));
    EXPECT_FALSE(FileExists(folder + "missing.jpg"));
    EXPECT_FALSE(CopyPickedFile(dir.path() + kTrickyFolderCp932, folder, name)) << "a folder is no picture";
    std::vector<std::string> files;
    ListFolderFiles(folder, files);
    EXPECT_EQ(files, std::vector<std::string>{J("表紙.jpg")}) << "no half-copied file is left";
}

namespace {

// Application paths in a temporary folder for the finishing step.
struct PreviewFolders {
    // saved is taken from Paths() before anything changes; dir is built before the body runs, so
    // makeAppPaths can place every folder inside it, and PrepareFolders runs on the temporary
    // paths just installed.
    PreviewFolders() : saved(Paths()) {
        paths = dir.makeAppPaths();
        SetAppPaths(paths);
        PrepareFolders();
    }
    // The destructor body runs before the members are destroyed, so the original paths are back in
    // place before the temporary folder goes.
    ~PreviewFolders() { SetAppPaths(saved); }
    AppPaths saved;
    TempDir dir;
    AppPaths paths;
};

// Sorted so comparisons do not depend on the order ListFolderFiles returns files in.
std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> files;
    ListFolderFiles(folder, files);
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

// Before finishing, the wizard folder holds an old page, an item preview, a stray .tmp and a
// picture, and the main folder a picture from an earlier mail.
TEST(Textformat, FinishingMovesThePageToTheMainPreview) {
    PreviewFolders f;
    const std::string& wiz = f.paths.wizardPreviewFolder;
    const std::string& main = f.paths.mainPreviewFolder;
    TempDir::writeAt(FsName(wiz + "index.html"), "old page");
    TempDir::writeAt(FsName(wiz + "Temp.html"), "item preview");
    TempDir::writeAt(FsName(wiz + "index.tmp"), "x");
    TempDir::writeAt(FsName(wiz + J("表紙.jpg")), "JPEG");
    TempDir::writeAt(FsName(main + "old.jpg"), "the mail's old picture");

    TTextFormat page = Page("<html>\n<!image=\"L\"><img src=\"表紙.jpg\"><!image-end>");
    std::string problem;
    // FinishTemplatePage reports failure through problem, printed here when the assertion fails.
    ASSERT_TRUE(FinishTemplatePage(page, problem)) << problem;
    // Afterwards the main preview folder holds only the saved page and the picture: the mail's old
    // picture, the item preview and the .tmp file are all gone from it.
    EXPECT_EQ(Files(main), (std::vector<std::string>{"index.html", J("表紙.jpg")}));
    // The page is saved as CR LF lines, so the "\n" and the missing last break both come out as CR
    // LF.
    EXPECT_EQ(TempDir::read(FsName(main + "index.html")),
              J("<html>\r\n<!image=\"L\"><img src=\"表紙.jpg\"><!image-end>\r\n"));
    // The wizard preview folder is left empty once its page has moved.
    EXPECT_TRUE(Files(wiz).empty());
}

// The main folder already holds a page; this test checks that a failed finish does not replace it.
TEST(Textformat, FinishingThatCannotSaveLeavesTheMailsPage) {
    PreviewFolders f;
    const std::string& wiz = f.paths.wizardPreviewFolder;
    const std::string& main = f.paths.mainPreviewFolder;
    TempDir::writeAt(FsName(main + "index.html"), "the mail's page");
    TempDir::writeAt(FsName(wiz + "a.jpg"), "JPEG");
    // A folder where the page should go: the page cannot be written there.
    ASSERT_TRUE(CreateFolder(wiz + "index.html"));

    std::string problem;
    // The failure must name the file that could not be written.
    EXPECT_FALSE(FinishTemplatePage(Page("<html>"), problem));
    EXPECT_NE(problem.find("index.html"), std::string::npos) << problem;
    // The save into the wizard folder comes first; when it fails, the main folder's page is not
    // touched.
    EXPECT_EQ(TempDir::read(FsName(main + "index.html")), "the mail's page");
    EXPECT_EQ(Files(wiz), (std::vector<std::string>{"a.jpg"})) << "the wizard's files are kept";
}

// ---------------------------------------------------------------- hostile pages

TEST(Textformat, HostilePagesNeitherCrashNorHang) {
    {
        // 5000 copies of an opening whose label quote never closes; counting sees every prefix, so
        // the count is 5000.
        SCOPED_TRACE("thousands of unterminated items");
        std::string page;
        for (int i = 0; i < 5000; ++i) page += J("<!image=\"表");
        TTextFormat p;
        p.SetText(page);
        EXPECT_EQ(p.CountItems(), 5000);
        // Every other opening stands inside the quote the one before opened.
        for (int n = 0; n < 5000; ++n) {
            // Locating pairs quotes, so each located opening's quote runs to the next opening's
            // quote; that gives openings 0, 2, 4 and so on, 2500 items, all unclosed, and indices
            // from 2500 on do not exist.
            ASSERT_EQ(p.LocateItem(n), n < 2500 ? ItemResult::OpeningNotClosed : ItemResult::NoSuchItem) << n;
        }
    }
    {
        SCOPED_TRACE("openings with no closing tag");
        std::string page;
        for (int i = 0; i < 5000; ++i) page += "<!string=\"x\">y";
        TTextFormat p;
        p.SetText(page);
        // Every opening is followed only by text and the next opening, so every one of the 5000
        // indices reports NoClosingTag and none reads as Ok.
        for (int n = 0; n < 5000; ++n) ASSERT_EQ(p.LocateItem(n), ItemResult::NoClosingTag);
    }
    {
        SCOPED_TRACE("a lone lead byte at the end");
        // A lead byte with no second byte, at the end of the page, inside a label, inside content
        // and alone; each page goes through every entry point, and only a read that succeeds must
        // also write back Ok.
        for (const std::string& page :
             {std::string("<!image=\"a\">b<!image-end>\x81"), std::string("<!image=\"a\x81"),
              std::string("<!string=\"a\">\x81"), std::string("<!string=\"a\">b\x81<!string-end>"),
              std::string("\x81")}) {
            TTextFormat p;
            p.SetText(page);
            p.CountItems();
            TItemValues v;
            if (p.ReadItem(0, {"Arial"}, v) == ItemResult::Ok) {
                EXPECT_EQ(p.WriteItem(0, v, v), ItemResult::Ok);
            }
            p.ReplaceAll("a", "b");
            p.ReplaceAttributeValues("src", "x");
            std::string value;
            AttributeValue(page, "src", value);
            StringContentToStyledText(page, {"Arial"});
            ReplaceAllRepeated(page, "<br>", "\r\n");
            PageReference(page);
        }
        // A trailing lead byte is kept as it is through both conversions, not dropped or replaced.
        TStyledText t = StringContentToStyledText("a\x81", {});
        EXPECT_EQ(t.Text(), "a\x81");
        EXPECT_EQ(StyledTextToStringContent(t), "a\x81");
    }
    {
        SCOPED_TRACE("a 10 MB page");
        std::string body;
        const std::string unit = J("<p>表ソー髙 \"quoted\" <b>text</b><br>[[Name]]</p>\r\n");
        while (body.size() < 10 * 1024 * 1024) body += unit;
        TTextFormat p;
        // The string item holds about 10 MB of markup and is followed by an image item, so the
        // large item must not hide the one after it.
        p.SetText("<!string=\"L\">" + body + "<!string-end><!image=\"I\"><img src=\"a.jpg\"><!image-end>");
        EXPECT_EQ(p.CountItems(), 2);
        TItemValues v;
        ASSERT_EQ(p.ReadItem(0, {"Arial"}, v), ItemResult::Ok);
        // With tags removed and each <br> a two-byte line break, the styled text still comes to
        // more than 5 MiB.
        EXPECT_GT(v.text.Size(), 5u * 1024 * 1024);
        ASSERT_EQ(p.WriteItem(0, v, v), ItemResult::Ok);
        EXPECT_EQ(p.WriteImageItem(1, "b.jpg"), ItemResult::Ok);
        // The image item after the large string item is still found and rewritten after the string
        // item was written back.
        EXPECT_EQ(p.Content(1), "<img src=\"b.jpg\">");
        // The body is whole units and each unit holds one <br>; "0" deletes it, so the size drops
        // by 4 bytes per unit.
        EXPECT_EQ(ReplaceAllRepeated(body, "<br>", "0").size(),
                  body.size() - 4 * (body.size() / unit.size()));
    }
    {
        SCOPED_TRACE("runs of markup characters");
        // Runs of 1 MiB of a single markup character, and a run of "<" and one of quotes joined by
        // "b"; the calls just have to return.
        const std::string lt(1 << 20, '<'), quote(1 << 20, '"'), gt(1 << 20, '>');
        for (const std::string& s : {lt, quote, gt, std::string(1 << 20, '\x81'), lt + "b" + quote}) {
            TTextFormat p;
            p.SetText("<!string=\"L\">" + s + "<!string-end>");
            TItemValues v;
            p.ReadItem(0, {}, v);
            StyledTextToStringContent(StringContentToStyledText(s, {}));
            std::string value;
            AttributeValue("<img " + s, "src", value);
            // The run never forms "ab" with the appended text, so exactly one replacement happens
            // and the size grows by one. The lead-byte run holds whole characters, so the appended
            // "a" still starts a character.
            EXPECT_EQ(ReplaceAllRepeated(s + "ab", "ab", "b").size(), s.size() + 1);
        }
        std::string cascade(1 << 20, 'a');
        // Each "ab"→"b" forms a new "ab" with the 'a' before it, so the million-long run collapses
        // step by step to a single "b".
        EXPECT_EQ(ReplaceAllRepeated(cascade + "b", "ab", "b"), "b");
    }
}

// Each row holds a string item and an image item, 6000 items in all, with the row number in the
// label and the file name so no two rows are alike.
TEST(Textformat, ThousandsOfItemsRoundTrip) {
    std::string page;
    for (int i = 0; i < 3000; ++i) {
        page += J("<tr><!string=\"見出し" + std::to_string(i) + "\">表<b>ソ</b><br>ー<!string-end>" +
                  "<!image=\"写真\"><img src=\"p" + std::to_string(i) + ".jpg\" width=\"10\" height=\"10\">" +
                  "<!image-end></tr>\r\n");
    }
    TTextFormat p;
    p.SetText(page);
    ASSERT_EQ(p.CountItems(), 6000);
    for (int n = 0; n < 6000; ++n) {
        TItemValues v;
        ASSERT_EQ(p.ReadItem(n, {}, v), ItemResult::Ok) << n;
        ASSERT_EQ(p.WriteItem(n, v, v), ItemResult::Ok) << n;
    }
    // Writing back the values as read leaves the whole page byte for byte as it was.
    EXPECT_EQ(p.GetText(), page);
    ASSERT_EQ(p.WriteImageItem(5999, "last.jpg"), ItemResult::Ok);
    // Index 5999 is the last row's image item; the write changes only its src and keeps width and
    // height.
    EXPECT_EQ(p.Content(5999), "<img src=\"last.jpg\" width=\"10\" height=\"10\">");
}

// ---------------------------------------------------------------- the templates we ship

#ifndef PELVANE_HTML_TEMPLATES
#define PELVANE_HTML_TEMPLATES ""
#endif

// Every "index.html" below the template folder (PELVANE_HTML_TEMPLATES in the
// environment, else the source tree's) passes the wizard unchanged: every
// item is found, read by its kind and written back, and the page saved is the
// file byte for byte. Its local pictures lie beside it.
TEST(Textformat, ShippedTemplatesRoundTrip) {
    // A non-empty environment value wins over the compile-time path; the macro falls back to ""
    // above, so with neither set the test is skipped.
    const char* env = std::getenv("PELVANE_HTML_TEMPLATES");
    const std::filesystem::path root = env && *env ? env : PELVANE_HTML_TEMPLATES;
    std::error_code ec;
    if (root.empty() || !std::filesystem::is_directory(root, ec)) {
        GTEST_SKIP() << "no template folder at \"" << root.string() << "\"";
    }
    TempDir out;
    int pages = 0;
    // The walk reports errors through ec; increment(ec) ends the loop on an error, and ec is
    // checked once the loop ends.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->path().filename() != "index.html") continue;
        ++pages;
        const std::string fsPath = it->path().string();
        SCOPED_TRACE(fsPath);
        std::string path;
        // The class takes CP932 paths, so the path on disk is converted back; a name CP932 cannot
        // hold fails here.
        ASSERT_TRUE(PathFromFsName(fsPath, path)) << "a template path CP932 cannot hold";
        // The folder keeps its final '/', so a picture's bare file name can be appended to it
        // directly.
        const std::string folder = path.substr(0, path.rfind('/') + 1);
        const std::string file = TempDir::read(fsPath);

        TTextFormat p;
        ASSERT_TRUE(p.LoadFromFile(path));
        // A file already in CR LF lines loads unchanged, so any other line end, or a missing last
        // break, shows up as a difference.
        EXPECT_EQ(p.GetText(), file) << "lines must end in CR LF, the last one too";
        const int count = p.CountItems();
        EXPECT_GT(count, 0);
        for (int n = 0; n < count; ++n) {
            SCOPED_TRACE("item " + std::to_string(n + 1) + " \"" + Cp932ToUtf8(p.Label(n)) + "\"");
            TItemValues v;
            ASSERT_EQ(ResultName(p.ReadItem(n, {}, v)), std::string("Ok"));
            const std::string before = p.GetText();
            // The same values as old and new: a writer that rebuilt the item in another form would
            // change the page and fail the check below.
            ASSERT_EQ(p.WriteItem(n, v, v), ItemResult::Ok);
            EXPECT_EQ(p.GetText(), before) << "the item is written back differently:\n"
                                           << Cp932ToUtf8(p.Content(n));
            // Web references are not local files; only local pictures must be bare names
            // (PageReference returns them unchanged) that exist beside the page.
            if ((v.kind == ItemKind::Image || v.kind == ItemKind::Back) && !v.reference.empty() &&
                !IsWebReference(v.reference)) {
                EXPECT_EQ(v.reference, PageReference(v.reference)) << "not a bare file name";
                EXPECT_TRUE(FileExists(folder + v.reference)) << Cp932ToUtf8(v.reference) << " is missing";
            }
        }
        // Saving the page must give the original file again, byte for byte.
        ASSERT_TRUE(p.SaveToFile(out.file("index.html")));
        EXPECT_EQ(TempDir::read(out.file("index.html")), file);
    }
    EXPECT_FALSE(ec) << ec.message();
    // A folder that exists but holds no index.html is skipped rather than passed, so an empty walk
    // does not count as success.
    if (pages == 0) GTEST_SKIP() << "no index.html below \"" << root.string() << "\"";
}
