/*
 * Tests conversion between CP932 string content carrying a few HTML tags and TStyledText, which
 * holds text bytes with one HTMLAttr style per byte. StringContentToStyledText reads b, i, font, a
 * and br tags and three character references, and matches face names against a list of installed
 * fonts. StyledTextToStringContent writes runs back with tags in a fixed order and escapes typed
 * markup characters. Test data is written in UTF-8 and converted with J, and Describe prints the
 * runs so a failure shows both sides. Later tests cover byte-level edits and the colour and number
 * parsers.
 */
#include "html/Htmlstyle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/Codec.h"

namespace {

// CP932 bytes of a UTF-8 literal (the converter's bytes are checked in
// Textformat.Cp932BytesOfTheTestCharacters).
std::string J(const std::string& utf8) { return Utf8ToCp932(utf8); }

// The style of unstyled text; Font and Link start from it. In the cases, size 0 and colour -1 mark
// a font attribute that is not set, as in Font("", 3, -1) for a tag that gives only a size.
HTMLAttr Plain() { return HTMLAttr{}; }
HTMLAttr Bold() {
    HTMLAttr s;
    s.bold = true;
    return s;
}
HTMLAttr BoldItalic() {
    HTMLAttr s = Bold();
    s.italic = true;
    return s;
}
HTMLAttr Italic() {
    HTMLAttr s;
    s.italic = true;
    return s;
}
HTMLAttr Font(const std::string& face, int size, int color) {
    HTMLAttr s;
    s.face = face;
    s.size = size;
    s.color = color;
    return s;
}
HTMLAttr Link(const std::string& href) {
    HTMLAttr s;
    s.href = href;
    return s;
}

struct StyledRun {
    std::string text;  // UTF-8; line breaks as "\r\n"
    HTMLAttr style;
};

// Appends each run's CP932 bytes with its style, so each byte of a run carries that run's style.
TStyledText Styled(const std::vector<StyledRun>& runs) {
    TStyledText t;
    for (const StyledRun& r : runs) t.Append(J(r.text), r.style);
    return t;
}

// face is CP932 and is converted for printing; href is printed as stored.
std::string Describe(const HTMLAttr& s) {
    return "{face=" + Cp932ToUtf8(s.face) + " size=" + std::to_string(s.size) + (s.bold ? " bold" : "") +
           (s.italic ? " italic" : "") + " color=" + std::to_string(s.color) + " href=" + s.href + "}";
}

// The runs of `t`, for messages.
std::string Describe(const TStyledText& t) {
    std::string out;
    for (std::size_t i = 0; i < t.Size();) {
        // Extends j over the following bytes with the same style id, so each bracketed run shows
        // where the style changes.
        std::size_t j = i;
        while (j < t.Size() && t.StyleId(j) == t.StyleId(i)) ++j;
        out += "[" + Cp932ToUtf8(t.Text().substr(i, j - i)) + "]" + Describe(t.StyleAt(i));
        i = j;
    }
    return out;
}

// The installed fonts that face matching chooses from: a face equal to one of them ignoring case
// takes it, else the first listed name that is installed.
const std::vector<std::string> kFonts = {"Arial", "Arial Black", J("ＭＳ Ｐゴシック"), "Courier New"};

}  // namespace

TEST(Htmlstyle, StringContentLoadsAsStyledText) {
    struct Case {
        const char* what;
        std::string content;  // UTF-8
        std::vector<StyledRun> expected;
    } cases[] = {
        {"a <br> between two words is a line break", "表<br>ソ", {{"表\r\nソ", Plain()}}},
        {"<BR> and <br/> are line breaks too", "表<BR>ソ<br/>ー", {{"表\r\nソ\r\nー", Plain()}}},
        {"a source line break is a line break", "表\r\nソ", {{"表\r\nソ", Plain()}}},
        {"a lone LF is a line break", "表\nソ", {{"表\r\nソ", Plain()}}},
        {"tabs are dropped", "\t表\tソ\t", {{"表ソ", Plain()}}},
        {"b and i switch bold and italic",
         "a<b>表<i>ソ</i></b>ー",
         {{"a", Plain()}, {"表", Bold()}, {"ソ", BoldItalic()}, {"ー", Plain()}}},
        {"tag names are matched without regard to case",
         "<B>表</B><I>ソ</I>",
         {{"表", Bold()}, {"ソ", Italic()}}},
        {"a size with a plus sign reads as the plain number",
         "<font size=\"+3\">表</font>",
         {{"表", Font("", 3, -1)}}},
        {"a size that is not a whole number is not given", "<font size=\"3.5\">表</font>", {{"表", Plain()}}},
        {"colour in lower-case hexadecimal digits",
         "<font color=\"#ff8000\">表</font>",
         {{"表", Font("", 0, 0xFF8000)}}},
        {"a colour name is not a colour", "<font color=\"red\">表</font>", {{"表", Plain()}}},
        {"blanks around = and unquoted values",
         "<font size = 5 color=#00FF00>表</font>",
         {{"表", Font("", 5, 0x00FF00)}}},
        {"a face equal to an installed font takes that font",
         "<font face=\"arial black\">表</font>",
         {{"表", Font("Arial Black", 0, -1)}}},
        {"otherwise the first installed font the face names",
         "<font face=\"Arial, Helvetica\">表</font>",
         {{"表", Font("Arial", 0, -1)}}},
        {"a Japanese face",
         "<font face=\"ＭＳ Ｐゴシック\">表</font>",
         {{"表", Font(J("ＭＳ Ｐゴシック"), 0, -1)}}},
        {"a face that names no installed font is kept as written",
         "<font face=\"Osaka\">表</font>",
         {{"表", Font("Osaka", 0, -1)}}},
        {"what a font tag does not set keeps its value",
         "<font size=\"2\">表<font color=\"#0000FF\">ソ</font>ー",
         {{"表", Font("", 2, -1)}, {"ソ", Font("", 2, 0x0000FF)}, {"ー", Plain()}}},
        {"/font resets face, size and colour but not bold",
         "<b><font face=\"Arial\" size=\"4\" color=\"#123456\">表</font>ソ</b>",
         {{"表",
           [] {
               // Bold is added to the font style because the b tag still applies inside the font
               // tag.
               HTMLAttr s = Font("Arial", 4, 0x123456);
               s.bold = true;
               return s;
           }()},
          {"ソ", Bold()}}},
        {"a link",
         "<a href=\"http://example.jp/?a=1&b=2\">表</a>ソ",
         {{"表", Link("http://example.jp/?a=1&b=2")}, {"ソ", Plain()}}},
        {"a \">\" inside a quoted attribute does not end the tag",
         "<a href=\"x>y\">表</a>",
         {{"表", Link("x>y")}}},
        {"other tags are dropped", "<p align=\"center\">表</p><span>ソ</span>", {{"表ソ", Plain()}}},
        {"character references stay as typed", "&amp;&nbsp;&copy;", {{"&amp;&nbsp;&copy;", Plain()}}},
        {"except the three the writer makes", "&lt;b&gt; &quot;", {{"<b> \"", Plain()}}},
        {"a \"<\" that opens no tag is text", "1 < 2 <= 3", {{"1 < 2 <= 3", Plain()}}},
        {"a tag without \">\" leaves the rest as text",
         "表<b>ソ<i ー",
         {{"表", Plain()}, {"ソ<i ー", Bold()}}},
        {"merge fields are text", "[[Name]]様", {{"[[Name]]様", Plain()}}},
        {"the second byte of a double-byte character is never markup",
         "ー[表ソ<b>ー",
         {{"ー[表ソ", Plain()}, {"ー", Bold()}}},
    };
    for (const Case& c : cases) {
        // The whole TStyledText, text and styles together, is compared with the runs built by
        // Styled.
        TStyledText got = StringContentToStyledText(J(c.content), kFonts);
        TStyledText want = Styled(c.expected);
        EXPECT_EQ(got, want) << c.what << "\n got: " << Describe(got) << "\nwant: " << Describe(want);
    }
}

TEST(Htmlstyle, StyledTextWritesAsStringContent) {
    // A bold link: the expected output puts <a> inside <b>, following the writer's font, b, i, a
    // order.
    HTMLAttr boldLink = Link("http://example.jp/");
    boldLink.bold = true;
    struct Case {
        const char* what;
        std::vector<StyledRun> runs;
        std::string expected;  // UTF-8
    } cases[] = {
        {"plain text makes no tags", {{"表ソー髙", Plain()}}, "表ソー髙"},
        {"bytes without style before styled ones get no tags",
         {{"表", Plain()}, {"ソ", Bold()}},
         "表<b>ソ</b>"},
        {"bold to bold and italic closes and reopens",
         {{"表", Bold()}, {"ソ", BoldItalic()}, {"ー", Plain()}},
         "<b>表</b><b><i>ソ</i></b>ー"},
        {"font attributes in order, colour as six upper-case digits",
         {{"表", Font("Arial", 4, 0x00ab0c)}},
         "<font face=\"Arial\" size=\"4\" color=\"#00AB0C\">表</font>"},
        {"only the font attributes that are set", {{"表", Font("", 2, -1)}}, "<font size=\"2\">表</font>"},
        {"tags open in the order font, b, i, a and close the other way",
         {{"表",
           [] {
               // All four kinds at once, which fixes the nesting: font outermost, then b, i, and a
               // innermost.
               HTMLAttr s = Font("", 5, 0xFF0000);
               s.bold = s.italic = true;
               s.href = "x.html";
               return s;
           }()}},
         "<font size=\"5\" color=\"#FF0000\"><b><i><a href=\"x.html\">表</a></i></b></font>"},
        {"a link", {{"表", boldLink}}, "<b><a href=\"http://example.jp/\">表</a></b>"},
        {"line breaks become <br>", {{"表\r\nソ\nー\r髙", Plain()}}, "表<br>ソ<br>ー<br>髙"},
        {"a last line break is kept", {{"表\r\n", Plain()}}, "表<br>"},
        {"a style change across a line break", {{"表\r\n", Bold()}, {"ソ", Plain()}}, "<b>表<br></b>ソ"},
        {"typed markup characters cannot open a tag or a quote",
         {{"<b>\"x\" & y>", Plain()}},
         "&lt;b&gt;&quot;x&quot; & y&gt;"},
        {"a negative size is written as read", {{"表", Font("", -1, -1)}}, "<font size=\"-1\">表</font>"},
        {"an empty text", {}, ""},
    };
    for (const Case& c : cases) {
        // Compared as CP932 bytes.
        EXPECT_EQ(StyledTextToStringContent(Styled(c.runs)), J(c.expected)) << c.what;
    }
}

TEST(Htmlstyle, AStyleIsNeverSplitInsideADoubleByteCharacter) {
    // The editor could give the two bytes of one character two styles; the
    // tags go before the character, never between its bytes.
    TStyledText t;
    const std::string hyou = J("表");
    // The character's first byte is plain and its second bold; the expected output writes the
    // whole character without tags, so the style of its first byte decides.
    t.Append(hyou.substr(0, 1), Plain());
    t.Append(hyou.substr(1, 1), Bold());
    t.Append(J("ソ"), Bold());
    EXPECT_EQ(StyledTextToStringContent(t), J("表<b>ソ</b>"));
}

// Half a character (a lead byte) at the end of styled text is written after
// the closing tags, so that it cannot take the "<" of one for its second
// byte and move the tag into the text.
TEST(Htmlstyle, HalfACharacterAtTheEnd) {
    TStyledText typed;
    typed.Append("y\x95", Bold());
    const std::string written = StyledTextToStringContent(typed);
    EXPECT_EQ(written, "<b>y</b>\x95");
    // Reading the written form back gives the same bytes with y bold, so the lone byte does not
    // take the '<' of </b>.
    const TStyledText read = StringContentToStyledText(written, kFonts);
    EXPECT_EQ(read.Text(), "y\x95");
    EXPECT_TRUE(read.StyleAt(0).bold);

    // In an attribute value a quote after a lead byte is that character's
    // second byte, for the value as for the tag's end; half a character at
    // the end of a value is left out when it is written.
    const TStyledText face = StringContentToStyledText("<font face=\"A\x93\"B\">z</font>", kFonts);
    EXPECT_EQ(face.StyleAt(0).face, "A\x93\"B");
    HTMLAttr half;
    half.face = "Font\x93";
    TStyledText t;
    t.Append("w", half);
    EXPECT_EQ(StyledTextToStringContent(t), "<font face=\"Font\">w</font>");
    // A blank taken off the end can leave half a character there, and the
    // other way round: both come off until neither is left.
    EXPECT_EQ(StringContentToStyledText("<font face=\"A\x99\t\xFA\t\">z</font>", kFonts).StyleAt(0).face,
              "A");

    // A quote in a link or a face is written as "&quot;" and read back as a quote.
    const TStyledText link = StringContentToStyledText("<a href=x=\"y\">v</a>", kFonts);
    // An unquoted value runs to the '>' and keeps its quote characters.
    EXPECT_EQ(link.StyleAt(0).href, "x=\"y\"");
    const std::string linkWritten = StyledTextToStringContent(link);
    EXPECT_EQ(linkWritten, "<a href=\"x=&quot;y&quot;\">v</a>");
    EXPECT_EQ(StringContentToStyledText(linkWritten, kFonts), link);
}

TEST(Htmlstyle, StringContentRoundTrips) {
    struct Case {
        const char* what;
        std::string content;  // UTF-8
        std::string written;  // UTF-8; empty: the same as content
    } cases[] = {
        {"<br> between two words", "表<br>ソ", ""},
        {"a last <br>", "表<br>", ""},
        {"the writer's own form",
         "<font face=\"Arial\" size=\"4\" color=\"#FF0000\"><b>表</b></font><b><i>ソ</i></b><a "
         "href=\"http://example.jp/\">ー</a>[[Name]]",
         ""},
        {"character references", "&amp; &lt;表&gt; &quot;", ""},
        {"a source line break comes back as <br>", "表\r\nソ", "表<br>ソ"},
        {"a plus sign in a size is not written", "<font size=\"+3\">表</font>", "<font size=\"3\">表</font>"},
        {"other tags are lost", "<p>表</p>ソ", "表ソ"},
        {"<BR> comes back lower case", "表<BR>ソ", "表<br>ソ"},
        {"a lower-case colour comes back upper case", "<font color=\"#ff0000\">表</font>",
         "<font color=\"#FF0000\">表</font>"},
        {"nested tags come back in the writer's order", "<b><font size=\"2\">表</font></b>",
         "<font size=\"2\"><b>表</b></font>"},
    };
    for (const Case& c : cases) {
        // An empty written field means the writer must give back content byte for byte.
        const std::string written = c.written.empty() ? c.content : c.written;
        EXPECT_EQ(StyledTextToStringContent(StringContentToStyledText(J(c.content), kFonts)), J(written))
            << c.what;
    }
}

TEST(Htmlstyle, EditingKeepsOneStylePerByte) {
    TStyledText t = Styled({{"表", Plain()}, {"ソ", Bold()}});
    // Typed text takes the style of the text it joins: ー at the start becomes plain like 表, and x
    // at the end bold like ソ.
    t.InsertTyped(0, J("ー"));
    t.InsertTyped(t.Size(), "x");
    EXPECT_EQ(t, Styled({{"ー表", Plain()}, {"ソx", Bold()}})) << Describe(t);

    // ー is 2 bytes, so erasing 4 bytes from offset 2 removes 表 and ソ, leaving ー plain and x bold.
    t.Erase(2, 4);  // 表ソ
    EXPECT_EQ(t, Styled({{"ー", Plain()}, {"x", Bold()}})) << Describe(t);

    TStyledText links = Styled({{"表", Link("a.html")}, {"ソ", Plain()}});
    // A length past the end reaches the last byte; face, size and colour are set while each byte
    // keeps its href, so 表 stays linked.
    links.SetFontStyle(0, 100, Font("Arial", 3, 0x112233));
    HTMLAttr linked = Font("Arial", 3, 0x112233);
    linked.href = "a.html";
    EXPECT_EQ(links, Styled({{"表", linked}, {"ソ", Font("Arial", 3, 0x112233)}})) << Describe(links);

    // Insert at byte 2, between 表 and ソ, gives z exactly the style passed, unlike InsertTyped.
    links.Insert(2, "z", Italic());
    EXPECT_EQ(links.Text(), J("表zソ"));
    EXPECT_EQ(links.StyleAt(2), Italic());
    links.Erase(100, 5);  // beyond the end: nothing
    // Size counts bytes: two double-byte characters and z.
    EXPECT_EQ(links.Size(), 5u);
}

TEST(Htmlstyle, Colours) {
    // Swaps the first and third bytes of a 24-bit value, 0x123456 to 0x563412, and clears the top
    // byte; -1 passes through unchanged.
    EXPECT_EQ(SwapColorBytes(0x123456), 0x563412);
    EXPECT_EQ(SwapColorBytes(0x7F123456), 0x563412) << "the top byte is cleared";
    EXPECT_EQ(SwapColorBytes(-1), -1) << "no colour stays no colour";
    EXPECT_EQ(FormatHtmlColor(0xABCDEF), "#ABCDEF");
    EXPECT_EQ(FormatHtmlColor(0x00000A), "#00000A");

    struct {
        const char* value;
        int color;
    } cases[] = {
        {"#FFFFFF", 0xFFFFFF},
        {"#ff8000", 0xFF8000},
        {" #00ff80 ", 0x00FF80},
        {"#abc", 0xAABBCC},
        {"#123456;", 0x123456},
        {"white", -1},
        {"FFFFFF", -1},
        {"#", -1},
        {"#12345", -1},
        {"#1234567", -1},
        {"", -1},
        {"#GGGGGG", -1},
    };
    // Accepts '#' with six or three hex digits, blanks around the value and a trailing ';'; three
    // digits repeat each one (#abc is 0xAABBCC); anything else gives -1.
    for (const auto& c : cases) EXPECT_EQ(ParseHtmlColor(c.value), c.color) << c.value;
}

// Accepts an optional sign, surrounding blanks and digits only; a value that does not fit in 32
// bits fails, as 99999999999 shows.
TEST(Htmlstyle, WholeNumbers) {
    struct {
        const char* text;
        bool ok;
        int value;
    } cases[] = {
        {"3", true, 3},       {"+3", true, 3},           {"-1", true, -1},
        {" 600 ", true, 600}, {"3.5", false, 0},         {"100%", false, 0},
        {"", false, 0},       {"+", false, 0},           {"+-3", false, 0},
        {"abc", false, 0},    {"99999999999", false, 0},
    };
    for (const auto& c : cases) {
        // v is checked only on success; what a failed parse leaves in it is not tested.
        std::int32_t v = 0;
        EXPECT_EQ(ParseWholeNumber(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}
