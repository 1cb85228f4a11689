#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "delivery/Coder.h"
#include "delivery/Locale.h"
#include "shell/Codec.h"
#include "support/MailDecode.h"

namespace {

// glibc's own decoders, as independent readers of what we write. Returns
// false when the bytes are not valid in `from`.
bool ToUtf8(const char* from, std::string_view jis, std::string& utf8) {
    return IconvToUtf8(from, jis, utf8);
}

bool JisToUtf8(std::string_view jis, std::string& utf8) { return ToUtf8("ISO-2022-JP", jis, utf8); }

std::string Sjis(const char* utf8) { return Utf8ToCp932(utf8); }

// The text of the encoded words of one header value (no plain words),
// decoded from base64 and concatenated.
std::string DecodeWords(std::string_view value, std::vector<std::string>* words = nullptr) {
    std::string bytes;
    for (std::size_t pos = 0; (pos = value.find("=?", pos)) != std::string_view::npos;) {
        std::size_t q1 = value.find('?', pos + 2);
        std::size_t q2 = value.find('?', q1 + 1);
        std::size_t end = value.find("?=", q2 + 1);
        std::string payload = DecodeBase64(value.substr(q2 + 1, end - q2 - 1));
        if (words) words->push_back(payload);
        bytes += payload;
        pos = end + 2;
    }
    return bytes;
}

}  // namespace

TEST(Coder, SjisToJisMatchesTheJisX0208Table) {
    // Every Shift_JIS pair of JIS X 0208 must come back from glibc's
    // ISO-2022-JP reader as the character glibc's Shift_JIS reader sees
    // (both use the JIS mapping, where CP932 differs in a few signs).
    int compared = 0;
    for (int lead = 0x81; lead <= 0xEF; ++lead) {
        if (lead > 0x9F && lead < 0xE0) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            std::string s{static_cast<char>(lead), static_cast<char>(trail)};
            std::string expected;
            if (!ToUtf8("SHIFT_JIS", s, expected)) continue;
            std::string jis = SjisToJis(s);
            ASSERT_EQ(jis.substr(0, 3), "\x1b$B");
            ASSERT_EQ(jis.substr(5), "\x1b(B");
            std::string back;
            EXPECT_TRUE(JisToUtf8(jis, back)) << std::hex << lead << " " << trail;
            EXPECT_EQ(back, expected) << std::hex << lead << " " << trail;
            ++compared;
        }
    }
    EXPECT_GT(compared, 6800);  // the JIS X 0208 repertoire was really walked
}

TEST(Coder, IbmExtensionsHaveTwinsThatCp932ReadsAlike) {
    // The pairs as they are known: IBM kanji and small numerals to their
    // NEC-selected copies, the other signs to JIS X 0208 or NEC row 13.
    struct Pair {
        uint16_t ibm, twin;
    } known[] = {
        {0xFA40, 0xEEEF}, {0xFA49, 0xEEF8}, {0xFA4A, 0x8754}, {0xFA53, 0x875D}, {0xFA54, 0x81CA},
        {0xFA55, 0xEEFA}, {0xFA56, 0xEEFB}, {0xFA57, 0xEEFC}, {0xFA58, 0x878A}, {0xFA59, 0x8782},
        {0xFA5A, 0x8784}, {0xFA5B, 0x81E6}, {0xFA5C, 0xED40}, {0xFA7E, 0xED62}, {0xFA80, 0xED63},
        {0xFAFC, 0xEDE0}, {0xFB40, 0xEDE1}, {0xFC4B, 0xEEEC},
    };
    for (const Pair& p : known)
        EXPECT_EQ(IbmExtensionTwin(p.ibm >> 8, p.ibm & 0xFF), p.twin) << std::hex << p.ibm;

    // Every code of lead bytes 0xF0-0xFC: a code CP932 assigns from 0xFA on
    // has a twin that CP932 reads as the same character, in JIS X 0208, NEC
    // row 13 or the NEC-selected rows; user-defined and unassigned codes
    // have none. No two codes share a twin.
    std::set<uint16_t> twins;
    for (int lead = 0xF0; lead <= 0xFC; ++lead) {
        for (int trail = 0x00; trail <= 0xFF; ++trail) {
            const uint16_t twin = IbmExtensionTwin(lead, trail);
            std::string ibm{static_cast<char>(lead), static_cast<char>(trail)}, utf8;
            const bool assigned =
                trail >= 0x40 && trail != 0x7F && trail <= 0xFC && ToUtf8("CP932", ibm, utf8);
            if (lead < 0xFA || !assigned) {
                EXPECT_EQ(twin, 0) << std::hex << lead << " " << trail;
                continue;
            }
            ASSERT_NE(twin, 0) << std::hex << lead << " " << trail;
            const int twinLead = twin >> 8;
            EXPECT_TRUE(twinLead == 0x81 || twinLead == 0x87 || twinLead == 0xED || twinLead == 0xEE)
                << std::hex << twin;
            std::string twinText{static_cast<char>(twin >> 8), static_cast<char>(twin & 0xFF)}, twinUtf8;
            EXPECT_TRUE(ToUtf8("CP932", twinText, twinUtf8));
            EXPECT_EQ(twinUtf8, utf8) << std::hex << lead << " " << trail << " -> " << twin;
            EXPECT_TRUE(twins.insert(twin).second) << std::hex << twin;
        }
    }
    EXPECT_EQ(twins.size(), 388u);
}

TEST(Coder, ExtensionCharactersReachTheWireAsCp50221Codes) {
    // IBM extensions as Windows and iconv write them, their twins, and NEC
    // row 13, by both converters: the JIS codes CP50221 readers know.
    struct Case {
        const char* sjis;
        const char* jis;  // between ESC $ B and ESC ( B
        const char* utf8;
    } cases[] = {
        {"\xfb\xfc", "|b", "髙"}, {"\xfa\xb1", "yu", "﨑"}, {"\xfa\x40", "|q", "ⅰ"},
        {"\xfa\x5b", "\"h", "∵"}, {"\xfa\x58", "-j", "㈱"}, {"\xfa\x4a", "-5", "Ⅰ"},
        {"\xfa\x55", "||", "￤"}, {"\xfa\x5c", "y!", "纊"}, {"\xed\x40", "y!", "纊"},
        {"\x87\x40", "-!", "①"},  {"\x87\x8a", "-j", "㈱"},
    };
    std::string all, allUtf8;
    for (const Case& c : cases) {
        const std::string expected = std::string("\x1b$B") + c.jis + "\x1b(B";
        EXPECT_EQ(SjisToJis(c.sjis), expected) << c.utf8;
        EXPECT_EQ(TransportJis(c.sjis), expected) << c.utf8;
        std::string decoded;
        EXPECT_TRUE(DecodeCp50221(expected, decoded));
        EXPECT_EQ(decoded, c.utf8);
        all += std::string(c.sjis) + " ";
        allUtf8 += std::string(c.utf8) + " ";
    }
    std::string nkf;
    ASSERT_TRUE(NkfToUtf8(SjisToJis(all), nkf)) << nkf;
    EXPECT_EQ(nkf, allUtf8);
}

TEST(Coder, EveryCp932CharacterReachesTheWireAsItself) {
    // Every double-byte character CP932 assigns (user-defined ones aside),
    // through both converters, read back by our CP50221 reader and, all in
    // one text, by nkf: the character CP932 names.
    std::string text, expected;
    int compared = 0;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if ((lead > 0x9F && lead < 0xE0) || (lead >= 0xF0 && lead <= 0xF9)) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            const std::string s{static_cast<char>(lead), static_cast<char>(trail)};
            std::string utf8;
            if (trail == 0x7F || !ToUtf8("CP932", s, utf8)) continue;
            for (const std::string& jis : {SjisToJis(s), TransportJis(s)}) {
                std::string back;
                EXPECT_TRUE(DecodeCp50221(jis, back)) << std::hex << lead << " " << trail;
                EXPECT_EQ(back, utf8) << std::hex << lead << " " << trail;
            }
            text += s + "\n";
            expected += utf8 + "\n";
            ++compared;
        }
    }
    EXPECT_GT(compared, 7700);
    std::string nkf;
    ASSERT_TRUE(NkfToUtf8(SjisToJis(text), nkf)) << nkf;
    EXPECT_TRUE(nkf == expected);
    // Where nkf reads a character otherwise, name it.
    const std::vector<std::string> ours = SplitCrLf(expected), theirs = SplitCrLf(nkf);
    for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i) EXPECT_EQ(theirs[i], ours[i]);
}

TEST(Coder, SjisToJisModes) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"ASCII unchanged", "Hello, world. [[x]]", "Hello, world. [[x]]"},
        {"only kanji", Sjis("漢字"), "\x1b$B4A;z\x1b(B"},
        {"ends in kanji", "a" + Sjis("字"), "a\x1b$B;z\x1b(B"},
        {"switches back", Sjis("字") + "a" + Sjis("字"), "\x1b$B;z\x1b(Ba\x1b$B;z\x1b(B"},
        {"half-width kana stay 8-bit", "\xb6\xde", "\xb6\xde"},
        {"kana after kanji", Sjis("字") + "\xb1", "\x1b$B;z\x1b(B\xb1"},
        // A pair without a code becomes the geta mark and the text goes on.
        {"vendor lead byte",
         "a\xf0\x40"
         "b",
         "a\x1b$B\x22\x2e\x1b(Bb"},
        {"invalid trail byte",
         "\x88\x0d\x0a"
         "b",
         "\x1b$B\x22\x2e\x1b(B\r\nb"},
        {"lead byte at the end", "ab\x88", "ab\x1b$B\x22\x2e\x1b(B"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SjisToJis(c.in), c.out) << c.name;
}

TEST(Coder, SjisToJisConvertsLongAlternatingTexts) {
    // Kanji and ASCII in turn triple the length; nothing may come back unconverted.
    std::string text, expected;
    for (int i = 0; i < 2000; ++i) {
        text += Sjis("字") + "a";
        expected += "字a";
    }
    std::string jis = SjisToJis(text);
    for (unsigned char c : jis) ASSERT_LT(c, 0x80);
    std::string back;
    ASSERT_TRUE(JisToUtf8(jis, back));
    EXPECT_EQ(back, expected);
}

TEST(Coder, SjisToJisLinesConvertsEachLine) {
    std::vector<std::string> lines = {Sjis("一"), "two", ""};
    SjisToJisLines(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"\x1b$B0l\x1b(B", "two", ""}));
}

TEST(Coder, TransportJisWidensEveryHalfWidthKatakana) {
    std::string all;
    for (int c = 0xA1; c <= 0xDF; ++c) all += static_cast<char>(c);
    std::string back;
    ASSERT_TRUE(JisToUtf8(TransportJis(all), back));
    // ﾝ has no voiced form and ﾞ none either, so the two marks stand alone.
    EXPECT_EQ(back,
              "。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホ"
              "マミムメモヤユヨラリルレロワン゛゜");
}

TEST(Coder, TransportJisVoicedMarksAndDrops) {
    struct Case {
        std::string in;
        const char* utf8;
    } cases[] = {
        {"\xb6\xde", "ガ"},
        {"\xca\xdf", "パ"},
        {"\xb1\xde", "ア゛"},
        {"\xb3\xde", "ヴ"},
        {"\xc4\xde", "ド"},
        {"\xce\xdf", "ポ"},
        {"\xbf\xde", "ゾ"},
        {"\xc0\xdf", "タ゜"},
        {"\xde", "゛"},
        {"\xb6\xde\xde", "ガ゛"},
        {"a\xb6\xde"
         "b",
         "aガb"},
        {Sjis("漢") + "\xb6", "漢カ"},
        // Dropped: 0x80, 0xA0, 0xFD-0xFF, vendor pairs, a lead byte without its trail.
        {"a\x80\xa0\xfd\xfe\xff"
         "b",
         "ab"},
        {"a\xf0\x40\xfc\xfc"
         "b",
         "ab"},
        {"a\x88", "a"},
        {"a\x88\x0a"
         "b",
         "a\nb"},
    };
    for (const Case& c : cases) {
        std::string jis = TransportJis(c.in);
        for (unsigned char b : jis) ASSERT_LT(b, 0x80) << c.utf8;
        std::string back;
        ASSERT_TRUE(JisToUtf8(jis, back)) << c.utf8;
        EXPECT_EQ(back, c.utf8);
    }
    // ｶﾞ becomes ガ here but stays two 8-bit bytes in the mail text converter.
    EXPECT_EQ(SjisToJis("\xb6\xde"), "\xb6\xde");
    // An ISO-2022-JP text passes unchanged.
    std::string jis = SjisToJis(Sjis("日本語 text"));
    EXPECT_EQ(TransportJis(jis), jis);
}

TEST(Coder, EncodeJisWordIsOneWordOfAnyLength) {
    EXPECT_EQ(EncodeJisWord(Sjis("画像.gif")), "=?ISO-2022-JP?B?GyRCMmhBfBsoQi5naWY=?=");
    std::string longName;
    for (int i = 0; i < 600; ++i) longName += Sjis("画");
    std::string word = EncodeJisWord(longName);
    EXPECT_EQ(word.find("\r\n"), std::string::npos);
    EXPECT_GT(word.size(), 1000u);
}

TEST(Coder, HeaderWordsEncodeOnlyWhatNeedsIt) {
    const THeaderCharset jp = HeaderCharsetFor(TPlatformLanguage::Japanese);
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"ASCII stays", "Hello  world\t!", "Hello  world\t!"},
        {"English, kanji name, English", "Dear " + Sjis("山田") + " san",
         "Dear =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= san"},
        {"neighbouring kanji words form one span", Sjis("山田 太郎"),
         "=?ISO-2022-JP?B?GyRCOzNFRBsoQiAbJEJCQE86GyhC?="},
        {"control byte is encoded",
         std::string("a\x01"
                     "b c"),
         "=?ISO-2022-JP?B?YQFi?= c"},
        {"half-width kana are widened first", "\xb6\xde", "=?ISO-2022-JP?B?GyRCJSwbKEI=?="},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncodeHeaderText(c.in, "", jp.charset, jp.encoding), c.out) << c.name;

    // Q: a blank in a span is "_", "=", "?" and "_" are quoted, TAB as =09.
    EXPECT_EQ(EncodeHeaderText("caf\xe9 na\xefve=?_\tx\xe9 ok", "", "ISO-8859-1", 'Q'),
              "=?ISO-8859-1?Q?caf=E9_na=EFve=3D=3F=5F=09x=E9?= ok");
    EXPECT_EQ(EncodeHeaderText("a=b", "", "ISO-8859-1", 'Q'), "a=b");
    // Other charsets take the bytes as they are.
    EXPECT_EQ(EncodeHeaderText("x \x88\x9f", "", "EUC-KR", 'B'), "x =?EUC-KR?B?iJ8=?=");
}

namespace {

// Checks the encoded words of a header value that starts at `column`: each
// is at most 75 characters and stands alone (an ISO-2022-JP word decodes by
// itself and ends in ASCII), a line that a cut word begins is at most 76
// characters, and no line passes 998. Returns the decoded text (UTF-8 for ISO-2022-JP, else bytes).
std::string CheckedHeaderText(const std::string& value, std::size_t column, const std::string& label) {
    const std::vector<std::string> lines = SplitCrLf(value);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t length = lines[i].size() + (i == 0 ? column : 0);
        EXPECT_LE(length, 998u) << label << " line " << i;
        if (i > 0 && (lines[i].rfind("\t=?", 0) == 0 || lines[i].rfind(" =?", 0) == 0)) {
            EXPECT_LE(lines[i].size(), 76u) << label << " line " << i;
        }
    }
    bool jis = true;
    std::size_t from = 0;
    for (const TEncodedWord& w : EncodedWords(value)) {
        EXPECT_LE(w.text.size(), kMaxEncodedWordChars) << label << ": " << w.text;
        // A reader finds a word only where white space (or the value's edge) surrounds it.
        const std::size_t at = value.find(w.text, from);
        from = at + w.text.size();
        EXPECT_TRUE(at == 0 || value[at - 1] == ' ' || value[at - 1] == '\t') << label << ": " << w.text;
        EXPECT_TRUE(from == value.size() || value[from] == ' ' || value[from] == '\r') << label << ": " << w.text;
        if (w.charset != "ISO-2022-JP") {
            jis = false;
            continue;
        }
        // The reader starts in ASCII and fails on a word that ends in two-byte mode.
        std::string alone;
        EXPECT_TRUE(DecodeCp50221(w.bytes, alone)) << label << ": " << w.text;
        for (unsigned char c : w.bytes) EXPECT_LT(c, 0x80) << label;
    }
    const std::string bytes = UnfoldAndDecode(value);
    if (!jis) return bytes;
    std::string utf8;
    EXPECT_TRUE(DecodeCp50221(bytes, utf8)) << label;
    return utf8;
}

}  // namespace

TEST(Coder, LongHeaderSpansBecomeWordsOfAtMost75Characters) {
    const THeaderCharset jp = HeaderCharsetFor(TPlatformLanguage::Japanese);
    // A 300-kanji subject without a blank: one span, cut between characters.
    std::string phrase, expected;
    for (int i = 0; i < 300; ++i) {
        phrase += Sjis(i % 2 ? "長" : "髙");
        expected += i % 2 ? "長" : "髙";
    }
    const std::string subject = EncodeHeaderText(phrase, "", jp.charset, jp.encoding, 9);
    EXPECT_EQ(CheckedHeaderText(subject, 9, "300 kanji"), expected);
    const std::vector<std::string> lines = SplitCrLf(subject);
    EXPECT_GT(lines.size(), 8u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // "Subject: " and the first word, then TAB and one word per line.
        EXPECT_LE(lines[i].size() + (i == 0 ? 9 : 0), 76u);
        if (i > 0) {
            EXPECT_EQ(lines[i].rfind("\t=?ISO-2022-JP?B?", 0), 0u) << lines[i];
        }
    }
    // A short span stays on its line as it was; a long one behind it begins
    // a new line with its blank, so that every line keeps to 76 characters.
    const std::string two =
        EncodeHeaderText(Sjis("鈴木花子様へ Pelvane ") + phrase, "", jp.charset, jp.encoding, 9);
    EXPECT_EQ(CheckedHeaderText(two, 9, "short and long span"), "鈴木花子様へ Pelvane " + expected);
    const std::vector<std::string> twoLines = SplitCrLf(two);
    EXPECT_EQ(twoLines[0], "=?ISO-2022-JP?B?GyRCTmtMWjJWO1JNTSRYGyhC?= Pelvane");
    for (std::size_t i = 0; i < twoLines.size(); ++i) EXPECT_LE(twoLines[i].size() + (i ? 0 : 9), 76u);
    EXPECT_EQ(twoLines[1].rfind(" =?ISO-2022-JP?B?", 0), 0u);
    // A short span stays one word as it was.
    EXPECT_EQ(EncodeHeaderText(phrase.substr(0, 20), "", jp.charset, jp.encoding, 9).find("\r\n"),
              std::string::npos);

    // Kanji, ASCII, half-width katakana and blanks in one span, started at
    // every column a header can have: wherever a cut falls, each word opens
    // and closes its own two-byte runs and the words give the text back.
    std::string mixed, mixedUtf8;
    for (int i = 0; i < 12; ++i) {
        mixed += Sjis("山﨑") + " ab" + Sjis("ⅰ") + "c " + "\xb6\xde" + Sjis("∵");
        mixedUtf8 += "山﨑 abⅰc ガ∵";
    }
    for (std::size_t column = 0; column < 90; ++column) {
        const std::string value = EncodeHeaderText(mixed, "", jp.charset, jp.encoding, column);
        EXPECT_EQ(CheckedHeaderText(value, column, "column " + std::to_string(column)), mixedUtf8);
    }

    // Q words and one-byte characters: folded with a blank.
    std::string latin(1500, '\xe9');
    const std::string q = EncodeHeaderText(latin, "", "ISO-8859-1", 'Q', 9);
    EXPECT_EQ(CheckedHeaderText(q, 9, "Q"), latin);
    EXPECT_NE(q.find("?=\r\n =?ISO-8859-1?Q?"), std::string::npos);

    // A display name holding address specials.
    std::string name;
    for (int i = 0; i < 40; ++i) name += Sjis("山田") + " (T.Y)";
    const std::string from = FormatDisplayAddress(name, "a@example.jp", jp, 6);
    ASSERT_EQ(from.substr(from.size() - 15), " <a@example.jp>");
    std::string nameUtf8;
    for (int i = 0; i < 40; ++i) nameUtf8 += "山田 (T.Y)";
    EXPECT_EQ(CheckedHeaderText(from.substr(0, from.size() - 15), 6, "display name"), nameUtf8);
}

TEST(Coder, LongPlainHeadersFoldAtWhiteSpace) {
    const THeaderCharset jp = HeaderCharsetFor(TPlatformLanguage::Japanese);
    std::string words;
    for (int i = 0; i < 300; ++i) words += " word" + std::to_string(i);
    const std::string folded = EncodeHeaderText(words, "", jp.charset, jp.encoding, 9);
    // Folding only inserts CR LF before a blank: unfolded, the text is unchanged.
    std::string unfolded = folded;
    for (std::size_t p; (p = unfolded.find("\r\n")) != std::string::npos;) unfolded.erase(p, 2);
    EXPECT_EQ(unfolded, words);
    std::size_t start = 0, column = 9;
    for (std::size_t end; (end = folded.find("\r\n", start)) != std::string::npos; start = end + 2, column = 0) {
        EXPECT_LE(column + end - start, 998u);
        EXPECT_EQ(folded[end + 2], ' ');
    }
    // A word no line can hold is encoded, so that it can be cut.
    const std::string word(2000, 'x');
    const std::string encoded = EncodeHeaderText("Re: " + word, "", jp.charset, jp.encoding, 9);
    EXPECT_EQ(encoded.rfind("Re: =?ISO-2022-JP?B?", 0), 0u);
    EXPECT_EQ(DecodeWords(encoded), word);
    // So is a quoted name too long for its line.
    const std::string name = FormatDisplayAddress(std::string(1200, 'n'), "a@example.jp", jp, 6);
    EXPECT_EQ(name.rfind("=?ISO-2022-JP?B?", 0), 0u);
    EXPECT_EQ(DecodeWords(name), std::string(1200, 'n'));

    // A 1 MB run without a blank, and white space no line could carry in
    // front of a word: encoded words of at most 75 characters that give the
    // text back, and no line beyond 998.
    const std::string run(1u << 20, 'r');
    EXPECT_EQ(CheckedHeaderText(EncodeHeaderText("Re: " + run, "", jp.charset, jp.encoding, 9), 9, "1 MB run"),
              "Re: " + run);
    const std::string spaced = "a" + std::string(2000, ' ') + "b" + std::string(1500, '\t');
    const std::string value = EncodeHeaderText(spaced, "", jp.charset, jp.encoding, 9);
    EXPECT_EQ(CheckedHeaderText(value, 9, "long white space"), spaced);
    EXPECT_EQ(value.rfind("a =?ISO-2022-JP?B?", 0), 0u) << value.substr(0, 40);
}

TEST(Coder, DisplayNameRule) {
    const THeaderCharset jp = HeaderCharsetFor(TPlatformLanguage::Japanese);
    struct Case {
        const char* name;
        std::string displayName;
        std::string out;
    } cases[] = {
        {"empty name: bare address", "", "a@example.jp"},
        {"two ASCII words: quoted", "Taro Yamada", "\"Taro Yamada\" <a@example.jp>"},
        {"ASCII with a period: quoted, not encoded", "T. Yamada", "\"T. Yamada\" <a@example.jp>"},
        {"backslash and quote escaped", "a\\b \"c\"", "\"a\\\\b \\\"c\\\"\" <a@example.jp>"},
        {"kanji word and ASCII word with a period: one span", Sjis("山田") + " T.Y",
         "=?ISO-2022-JP?B?GyRCOzNFRBsoQiBULlk=?= <a@example.jp>"},
        {"kanji then plain ASCII word", Sjis("山田") + " Taro",
         "=?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= Taro <a@example.jp>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDisplayAddress(c.displayName, "a@example.jp", jp), c.out) << c.name;
}

TEST(Coder, HeaderCharsetFollowsTheLanguage) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* charset;
        char encoding;
        bool transport;
    } cases[] = {
        {"", "", "ja_JP.UTF-8", "ISO-2022-JP", 'B', true},
        {"", "", "", "ISO-2022-JP", 'B', true},
        {"C", "", "en_US.UTF-8", "ISO-2022-JP", 'B', true},
        {"", "", "C.UTF-8", "ISO-2022-JP", 'B', true},
        {"", "", "POSIX", "ISO-2022-JP", 'B', true},
        {"", "zh_CN.GB2312", "ja_JP", "GB2312", 'B', false},
        {"zh_SG", "", "", "GB2312", 'B', false},
        {"zh_TW.UTF-8", "", "", "Big5", 'B', false},
        {"", "", "ko_KR.EUC-KR", "EUC-KR", 'B', false},
        {"", "", "de_DE.UTF-8", "ISO-8859-1", 'Q', false},
        {"en_GB", "ja_JP", "ja_JP", "ISO-8859-1", 'Q', false},
    };
    for (const Case& c : cases) {
        THeaderCharset h = HeaderCharsetFor(LanguageFromLocaleNames(c.lcAll, c.lcMessages, c.lang));
        EXPECT_EQ(h.charset, c.charset) << c.lcAll << "|" << c.lcMessages << "|" << c.lang;
        EXPECT_EQ(h.encoding, c.encoding);
        EXPECT_EQ(h.transport, c.transport);
    }
}

TEST(Coder, Base64) {
    // RFC 4648 section 10.
    const char* vectors[][2] = {{"", ""},
                                {"f", "Zg=="},
                                {"fo", "Zm8="},
                                {"foo", "Zm9v"},
                                {"foob", "Zm9vYg=="},
                                {"fooba", "Zm9vYmE="},
                                {"foobar", "Zm9vYmFy"}};
    for (auto& v : vectors) EXPECT_EQ(EncodeBase64(v[0]), v[1]);
    EXPECT_EQ(EncodeBase64(std::string("\xff\x00\xfe", 3)), "/wD+");
}

TEST(Coder, QuotedPrintable) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string in;
        Lines out;
    } cases[] = {
        {"plain", "Hello, world!", {"Hello, world!"}},
        {"equals sign", "a=b", {"a=3Db"}},
        {"inner blank and TAB stay", "a b\tc", {"a b\tc"}},
        {"trailing blank", "end ", {"end=20"}},
        {"trailing TAB", "end\t", {"end=09"}},
        {"8-bit and control bytes", "\x82\xa0\x01", {"=82=A0=01"}},
        {"empty", "", {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(QuotedPrintableLines(c.in), c.out) << c.name;
}

TEST(Coder, QuotedPrintableSoftBreakAfter990Characters) {
    using Lines = std::vector<std::string>;
    const std::string x988(988, 'x'), x989(989, 'x'), x990(990, 'x');
    // A line that holds more than 990 characters gets its soft break, also
    // when the text ends there: the empty line behind it ends the text.
    struct Case {
        const char* name;
        std::string in;
        Lines out;
    } cases[] = {
        {"990 characters: no soft break", x990, {x990}},
        {"991 characters ending the text", x990 + "x", {x990 + "x=", ""}},
        {"992 characters: the break comes after 991", x990 + "xy", {x990 + "x=", "y"}},
        {"987 characters and an encoded byte make 990",
         std::string(987, 'x') + "\xe9",
         {std::string(987, 'x') + "=E9"}},
        {"988 characters and an encoded byte make 991", x988 + "\xe9", {x988 + "=E9=", ""}},
        {"989 characters and an encoded byte make 992", x989 + "\xe9", {x989 + "=E9=", ""}},
        {"990 characters and an encoded byte make 993", x990 + "\xe9", {x990 + "=E9=", ""}},
        {"a trailing blank written =20 makes 991", x988 + " ", {x988 + "=20=", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(QuotedPrintableLines(c.in), c.out) << c.name;

    // 1,200 ASCII characters: one soft break after 991 of them.
    std::string line;
    for (int i = 0; i < 1200; ++i) line += static_cast<char>('a' + i % 26);
    Lines q = QuotedPrintableLines(line);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0], line.substr(0, 991) + "=");
    EXPECT_EQ(q[1], line.substr(991));
    // A break next to an encoded byte keeps the =XX whole.
    Lines e = QuotedPrintableLines(std::string(990, 'x') + "\xe9" + "y");
    EXPECT_EQ(e[0], std::string(990, 'x') + "=E9=");
    EXPECT_EQ(e[1], "y");
}
