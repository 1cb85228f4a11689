/*
 * Tests TPVImportDatabase, which reads a comma or tab separated file into numbered record slots.
 * ParseLine splits one line into values. JoinQuotedLineBreaks merges line breaks inside quoted
 * values first, so that each remaining line is one record. LoadFromFile reads the whole file and
 * sets Count, Overflow, UsedEncoding and LossyValues, and DetectEncoding picks CP932 or UTF-8 for
 * it. Loading tests install ScriptedUiServices first, so progress steps and message boxes are
 * recorded rather than shown, and write their input into a TempDir. All expected values are CP932
 * bytes, because UTF-8 input is converted while loading.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "addressbook/Importdatabase.h"
#include "shell/Codec.h"
#include "support/ScriptedUiServices.h"
#include "support/TempDir.h"

namespace {

using Values = std::vector<std::string>;

// The second byte of kHyo and of kSo is 0x5C, the ASCII backslash, so the cases below can check
// that such a byte stays part of its character.
const std::string kHyo = "\x95\x5C";  // 表
const std::string kSo = "\x83\x5C";   // ソ
const std::string kShi = "\x8E\xA6";  // 示

// Builds n CRLF-terminated lines "l<i>,x". For example, Lines(2) is "l0,x\r\nl1,x\r\n". Tests use
// it to fill the loader's slots exactly or to go one line past them.
std::string Lines(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "l" + std::to_string(i) + ",x\r\n";
    return text;
}

}  // namespace

// One ParseLine case: the line, its format (1 reads commas, 2 reads tabs, any other value reads
// commas) and the values expected.
struct ImportCase {
    const char* what;
    std::string line;
    int format;
    Values expected;
};

// ParseLine drops only the enclosing quotes of a value and keeps inner doubled quotes doubled. A
// trailing separator adds a final empty value, and an empty line still yields one empty value.
TEST(Importdatabase, ParseLineTable) {
    const std::vector<ImportCase> cases = {
        {"doubled quotes stay doubled", "\"a\"\"b\"", 1, {"a\"\"b"}},
        {"separator inside quotes", "\"a,b\",c", 1, {"a,b", "c"}},
        {"trailing separator gives a last empty value", "a,b,", 1, {"a", "b", ""}},
        {"empty line gives one empty value", "", 1, {""}},
        {"only separators", ",,", 1, {"", "", ""}},
        {"no limit of ten", "1,2,3,4,5,6,7,8,9,10,11,12", 1,
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
        {"tab ignores commas", "a,b\tc\t", 2, {"a,b", "c", ""}},
        {"any other format reads as comma", "a,b", 0, {"a", "b"}},
        {"quote then separator inside a quoted value", "\"a \"\"b\"\", c\",d", 1, {"a \"\"b\"\", c", "d"}},
        {"enclosing quotes of a single quote", "\",x", 1, {"\",x"}},
        {"Japanese trail bytes", "\"" + kHyo + kShi + "\"," + kSo + "\\," + kHyo, 1, {kHyo + kShi, kSo + "\\", kHyo}},
        {"lone lead byte at the end", "a,\x81", 1, {"a", "\x81"}},
    };
    for (const ImportCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh store and record for each case, so no values carry over from the previous line.
        TPVImportDatabase db;
        TPVRecord rec;
        db.ParseLine(rec, c.line, c.format);
        EXPECT_EQ(rec.Values, c.expected);
    }
}

// Uncapped, 3 * 1024 * 1024 = 3,145,728 commas would give 3,145,729 values; ParseLine stops at
// MaxLineValues instead.
TEST(Importdatabase, ParseLineCapsValuesOfAHugeLine) {
    TPVImportDatabase db;
    TPVRecord rec;
    db.ParseLine(rec, std::string(3 * 1024 * 1024, ','), 1);
    EXPECT_EQ(rec.Values.size(), static_cast<std::size_t>(TPVImportDatabase::MaxLineValues));
}

// The file has five lines. The middle empty line keeps its own slot, but the two trailing empty
// lines do not count, so Count is 3.
TEST(Importdatabase, SlotIsLineAndCountEndsAtLastNonEmptyLine) {
    auto ui = ScriptedUiServices::Install();
    TempDir dir;
    TPVImportDatabase db;
    ASSERT_TRUE(db.LoadFromFile(dir.write("i.csv", "a,b\r\n\r\n\"c\"\"d\",e,\r\n\r\n\r\n"), 1));
    EXPECT_EQ(db.Overflow, 0);
    ASSERT_EQ(db.Count, 3);
    EXPECT_EQ(db.Records[0].Values, (Values{"a", "b"}));
    EXPECT_TRUE(db.Records[1].Values.empty());  // the empty line: a record with no values
    EXPECT_EQ(db.Records[2].Values, (Values{"c\"\"d", "e", ""}));
    for (int i = 0; i < 3; ++i) {
        // Every loaded record starts unlinked (OriginId -1), unselected and unsent.
        EXPECT_EQ(db.Records[i].OriginId, -1);
        EXPECT_EQ(db.Records[i].Selected, 0);
        EXPECT_EQ(db.Records[i].SendState, 0);
    }
    // Slots past Count are still addressable and hold no values.
    EXPECT_TRUE(db.Records[3].Values.empty());
    EXPECT_TRUE(ui->messages().empty());
    // The second progress phase has range 0 5 with one step per line read, including the trailing
    // empty lines that Count leaves out.
    EXPECT_EQ(ui->progress(), (Values{"open Load data|Reading data", "range 0 100", "pos 0",
                                      "label Creating Address Book", "range 0 5", "pos 0", "pos 1", "pos 2",
                                      "pos 3", "pos 4", "close"}));
}

TEST(Importdatabase, TabFixture) {
    ScriptedUiServices::Install();
    TPVImportDatabase db;
    ASSERT_TRUE(db.LoadFromFile(std::string(PELVANE_FIXTURES) + "/addressbook/import_tab.txt", 2));
    ASSERT_EQ(db.Count, 4);
    EXPECT_EQ(db.Records[0].Values, (Values{"id", "name", "note"}));
    // The trailing tab gives the empty fourth value, and with tab format the comma stays inside
    // the value.
    EXPECT_EQ(db.Records[1].Values, (Values{"1", "He said \"\"hi\"\"", "x,y", ""}));
    EXPECT_TRUE(db.Records[2].Values.empty());
    EXPECT_EQ(db.Records[3].Values, (Values{"2", kSo + "\xC3\x9E", kHyo}));
}

// The store has 1001 slots, numbered 0 to 1000. A line that finds no free slot sets Overflow to 1
// and is dropped silently, without any message box.
TEST(Importdatabase, OverflowWithoutMessage) {
    auto ui = ScriptedUiServices::Install();
    TempDir dir;
    TPVImportDatabase db;

    ASSERT_TRUE(db.LoadFromFile(dir.write("1001.csv", Lines(1001)), 1));
    EXPECT_EQ(db.Overflow, 0);
    EXPECT_EQ(db.Count, 1001);

    ASSERT_TRUE(db.LoadFromFile(dir.write("1002.csv", Lines(1002)), 1));
    EXPECT_EQ(db.Overflow, 1);
    ASSERT_EQ(db.Count, 1001);
    // Slot 1000 holds the 1001st line, "l1000"; the 1002nd line, "l1001", is the one lost.
    EXPECT_EQ(db.Records[1000].Values, (Values{"l1000", "x"}));

    // Empty lines after the last slot lose nothing: no Overflow.
    ASSERT_TRUE(db.LoadFromFile(dir.write("1001b.csv", Lines(1001) + "\r\n\r\n\r\n"), 1));
    EXPECT_EQ(db.Overflow, 0);
    EXPECT_EQ(db.Count, 1001);
    // ...but a record after them does.
    ASSERT_TRUE(db.LoadFromFile(dir.write("1001c.csv", Lines(1001) + "\r\n\r\nlate"), 1));
    EXPECT_EQ(db.Overflow, 1);
    EXPECT_EQ(db.Count, 1001);
    // Empty lines count as lines: slot i is line i.
    ASSERT_TRUE(db.LoadFromFile(dir.write("gap.csv", "\r\n" + Lines(1001)), 1));
    EXPECT_EQ(db.Overflow, 1);
    EXPECT_EQ(db.Count, 1001);
    EXPECT_TRUE(db.Records[0].Values.empty());
    // The leading empty line takes slot 0, which shifts "l999" into slot 1000 and pushes "l1000"
    // out; that is why Overflow is 1 above.
    EXPECT_EQ(db.Records[1000].Values[0], "l999");

    EXPECT_TRUE(ui->messages().empty());
}

// A file that cannot be opened resets Overflow to 0 but keeps the previous Count and records. It
// shows exactly one message box and still closes the progress dialog.
TEST(Importdatabase, UnreadableFileClearsOverflowAndKeepsStore) {
    auto ui = ScriptedUiServices::Install();
    TempDir dir;
    TPVImportDatabase db;
    ASSERT_TRUE(db.LoadFromFile(dir.write("1002.csv", Lines(1002)), 1));
    ASSERT_EQ(db.Overflow, 1);
    EXPECT_FALSE(db.LoadFromFile(dir.file("missing.csv"), 1));
    EXPECT_EQ(db.Overflow, 0);
    EXPECT_EQ(db.Count, 1001);
    auto m = ui->messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].caption, "Open Address Book");
    EXPECT_EQ(m[0].text, "Could not open file.");
    EXPECT_EQ(ui->progress().back(), "close");
}

TEST(Importdatabase, EmptyFileAndNul) {
    auto ui = ScriptedUiServices::Install();
    TempDir dir;
    TPVImportDatabase db;
    // An empty file loads successfully with no records.
    ASSERT_TRUE(db.LoadFromFile(dir.write("e.csv", ""), 1));
    EXPECT_EQ(db.Count, 0);
    // The 12-byte text holds a NUL inside its second line. Reading stops at that byte, so "d" and
    // the third line "e" are never read.
    ASSERT_TRUE(db.LoadFromFile(dir.write("n.csv", std::string("a,b\r\nc\0d\r\ne", 12)), 1));
    ASSERT_EQ(db.Count, 2);
    EXPECT_EQ(db.Records[1].Values, (Values{"c"}));
    EXPECT_TRUE(ui->messages().empty());
}

// Fifty lines of 20,000 commas are each capped at MaxLineValues. Four MiB of quotes followed by a
// lone lead byte still gives one record with one value. The elapsed-time bound makes the test fail
// if parsing of such lines becomes too slow.
TEST(Importdatabase, HostileFilesNeitherCrashNorHang) {
    ScriptedUiServices::Install();
    TempDir dir;
    const auto started = std::chrono::steady_clock::now();
    TPVImportDatabase db;
    std::string many;
    for (int i = 0; i < 50; ++i) many += std::string(20000, ',') + "\r\n";
    ASSERT_TRUE(db.LoadFromFile(dir.write("many.csv", many), 1));
    EXPECT_EQ(db.Count, 50);
    EXPECT_EQ(db.Records[49].Values.size(), static_cast<std::size_t>(TPVImportDatabase::MaxLineValues));
    ASSERT_TRUE(db.LoadFromFile(dir.write("q.csv", std::string(4 * 1024 * 1024, '"') + "\x81"), 1));
    EXPECT_EQ(db.Count, 1);
    EXPECT_EQ(db.Records[0].Values.size(), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST(Importdatabase, DetectEncodingTable) {
    struct Case {
        const char* what;
        std::string bytes;
        int expected;
        bool ambiguous;
    };
    const std::string utf8Yamada = "\xE5\xB1\xB1\xE7\x94\xB0";  // 山田
    const std::string sjisYamada = "\x8E\x52\x93\x63";          // 山田
    // Bytes that are not valid UTF-8, such as truncated or overlong sequences, fall back to CP932.
    // Bytes valid in both encodings choose UTF-8 and report ambiguity, unless some of them form
    // Japanese text in UTF-8.
    const std::vector<Case> cases = {
        {"ASCII is CP932 (the same bytes)", "a,b\r\n", TPVImportDatabase::EncodingCp932, false},
        {"byte-order mark", "\xEF\xBB\xBF" "a,b", TPVImportDatabase::EncodingUtf8, false},
        {"valid UTF-8 with Japanese", "1," + utf8Yamada + "\r\n", TPVImportDatabase::EncodingUtf8, false},
        {"Shift_JIS Japanese", "1," + sjisYamada + "\r\n", TPVImportDatabase::EncodingCp932, false},
        {"truncated UTF-8 sequence", "a\xE5\xB1", TPVImportDatabase::EncodingCp932, false},
        {"overlong UTF-8 form", "a\xC0\xAF", TPVImportDatabase::EncodingCp932, false},
        // C3 A9 is "é" in UTF-8 and the half-width katakana "ﾃｩ" in CP932.
        {"bytes valid in both", "\xC3\xA9", TPVImportDatabase::EncodingUtf8, true},
        {"valid in both but Japanese in UTF-8", "\xE3\x81\x82\xC3\xA9", TPVImportDatabase::EncodingUtf8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The flag starts as the opposite of the expected value, so the check fails if
        // DetectEncoding leaves it unwritten.
        bool ambiguous = !c.ambiguous;
        EXPECT_EQ(TPVImportDatabase::DetectEncoding(c.bytes, &ambiguous), c.expected);
        EXPECT_EQ(ambiguous, c.ambiguous);
    }
}

TEST(Importdatabase, JoinQuotedLineBreaksTable) {
    struct Case {
        const char* what;
        std::string text;
        char separator;
        std::string expected;
    };
    // Each CR, LF or CRLF inside a quoted value becomes a single blank. A quote opens a value only
    // at the start of a field, and 0x22 as a trail byte after a lead byte is no quote. If the
    // quote is never closed, the text is returned unchanged.
    const std::vector<Case> cases = {
        {"CR LF inside quotes is one blank", "\"a\r\nb\",c\r\nd", ',', "\"a b\",c\r\nd"},
        {"LF and CR alike", "\"a\nb\rc\"\n", ',', "\"a b c\"\n"},
        {"doubled quote does not close", "\"x\"\"\r\ny\"", ',', "\"x\"\" y\""},
        {"quote after the field start is plain", "a\"b\r\nc\"", ',', "a\"b\r\nc\""},
        {"closing quote then plain text", "\"a\"b\r\n\"c\r\nd\"", ',', "\"a\"b\r\n\"c d\""},
        {"unclosed quote joins nothing", "\"a\r\nb\r\nc", ',', "\"a\r\nb\r\nc"},
        {"tab separator", "x\t\"a\r\nb\"\r\n", '\t', "x\t\"a b\"\r\n"},
        {"quote as a trail byte is no quote", "\"\x83\x22\r\nb\"", ',', "\"\x83\x22 b\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TPVImportDatabase::JoinQuotedLineBreaks(c.text, c.separator), c.expected);
    }
}

// MaxJoinedBreaks + 1 breaks inside one quoted value exceed the limit, so nothing is joined even
// though the quote closes at the end.
TEST(Importdatabase, QuoteLeftOpenTooLongJoinsNothing) {
    std::string text = "\"open";
    for (int i = 0; i <= TPVImportDatabase::MaxJoinedBreaks; ++i) text += "\r\nline";
    text += "\"";
    EXPECT_EQ(TPVImportDatabase::JoinQuotedLineBreaks(text, ','), text);
}

TEST(Importdatabase, Utf8FileIsConvertedAndLossMarked) {
    ScriptedUiServices::Install();
    TempDir dir;
    TPVImportDatabase db;
    // 山田 and an IBM-extension kanji 髙 (U+9AD9, CP932 FB FC) convert; an
    // emoji and a Hangul syllable do not.
    const std::string file = "\xEF\xBB\xBF" "name,note\r\n"
                             "\xE5\xB1\xB1\xE7\x94\xB0,\xE9\xAB\x99\r\n"
                             "\"a\xF0\x9F\x98\x80\r\nb\",\xEA\xB0\x80\r\n";
    // The byte-order mark makes the loader read the file as UTF-8 and convert it to CP932.
    // Characters with no CP932 form become the bytes 81 AC.
    ASSERT_TRUE(db.LoadFromFile(dir.write("u.csv", file), 1));
    EXPECT_EQ(db.UsedEncoding, TPVImportDatabase::EncodingUtf8);
    ASSERT_EQ(db.Count, 3);
    EXPECT_EQ(db.Records[0].Values, (Values{"name", "note"}));
    EXPECT_EQ(db.Records[1].Values, (Values{"\x8E\x52\x93\x63", "\xFB\xFC"}));
    EXPECT_EQ(db.Records[2].Values, (Values{"a\x81\xAC b", "\x81\xAC"}));
    // LossyValues holds (record, value) pairs. Here both values of record 2 lost a character; its
    // first value also had its quoted line break joined into a blank.
    EXPECT_EQ(db.LossyValues, (std::set<std::pair<int, int>>{{2, 0}, {2, 1}}));

    // The same bytes read as CP932 when the user says so: nothing converted.
    db.Encoding = TPVImportDatabase::EncodingCp932;
    ASSERT_TRUE(db.LoadFromFile(dir.file("u.csv"), 1));
    EXPECT_EQ(db.UsedEncoding, TPVImportDatabase::EncodingCp932);
    EXPECT_TRUE(db.LossyValues.empty());
    // Without conversion, the UTF-8 bytes of the name stay raw in the record and no value is
    // marked lossy.
    EXPECT_EQ(db.Records[1].Values[0], "\xE5\xB1\xB1\xE7\x94\xB0");
}

TEST(Importdatabase, MultiLineValueStaysOneRecord) {
    ScriptedUiServices::Install();
    TempDir dir;
    TPVImportDatabase db;
    // The quoted CRLF is joined before lines are split, so the file gives two records rather than
    // three.
    ASSERT_TRUE(db.LoadFromFile(dir.write("m.csv", "a,\"1-2\r\nTokyo\",z\r\nb,c\r\n"), 1));
    ASSERT_EQ(db.Count, 2);
    EXPECT_EQ(db.Records[0].Values, (Values{"a", "1-2 Tokyo", "z"}));
    EXPECT_EQ(db.Records[1].Values, (Values{"b", "c"}));
}

// The customer list of spreadsheet/customers.fods as LibreOffice Calc writes
// it in Shift_JIS and UTF-8, with commas and tabs (spreadsheet/make_csv.sh):
// every file gives the same records.
TEST(Importdatabase, SpreadsheetExportsGiveTheSameRecords) {
    ScriptedUiServices::Install();
    const std::vector<std::vector<const char*>> expectedUtf8 = {
        {"名前", "メール", "住所", "メモ"},
        {"山田 太郎", "yamada@example.jp", "東京都千代田区1-2-3, 4F", "「\"\"至急\"\"」と伝言"},
        {"髙橋 花子", "takahashi@example.jp", "大阪府大阪市 北区梅田1-1", "常連"},
        {"佐藤 次郎", "sato@example.jp", "名古屋市", ""},
    };
    const std::string folder = std::string(PELVANE_FIXTURES) + "/addressbook/spreadsheet/";
    const struct {
        const char* file;
        int format;
        int encoding;
    } files[] = {
        {"customers_sjis_comma.csv", 1, TPVImportDatabase::EncodingCp932},
        {"customers_sjis_tab.txt", 2, TPVImportDatabase::EncodingCp932},
        {"customers_utf8_comma.csv", 1, TPVImportDatabase::EncodingUtf8},
        {"customers_utf8_tab.txt", 2, TPVImportDatabase::EncodingUtf8},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        TPVImportDatabase db;
        ASSERT_TRUE(db.LoadFromFile(folder + f.file, f.format));
        // No Encoding is set, so each file's encoding must come from detection.
        EXPECT_EQ(db.UsedEncoding, f.encoding);
        EXPECT_TRUE(db.LossyValues.empty());
        ASSERT_EQ(db.Count, 4);
        for (int i = 0; i < 4; ++i) {
            Values expected;
            // The expected values are written in UTF-8 in the source and converted, so they match
            // the CP932 bytes the loader keeps.
            for (const char* v : expectedUtf8[i]) expected.push_back(Utf8ToCp932(v));
            EXPECT_EQ(db.Records[i].Values, expected) << "record " << i;
        }
        EXPECT_EQ(db.Records[2].Values[0].substr(0, 2), "\xFB\xFC");  // 髙, an IBM extension
    }
}
