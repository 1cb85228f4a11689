/*
 * Tests how a loaded TPVImportDatabase becomes a TPVDatabase. BuildChosenStore copies the chosen
 * file columns, in file order, into records of 20 values and can take the first line as field
 * names. It reports tooManyRecords and counts lossy values. MakePreviewStore copies that result,
 * and MoveColumn reorders its columns. BookTitleProblem checks a book title, and ListBookTitles
 * lists the .csv files of a folder. The fixture points the application paths at a temporary folder
 * before each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addressbook/Importflow.h"
#include "shell/StringTable.h"
#include "support/ScriptedUiServices.h"
#include "support/TempDir.h"

namespace {

using Values = std::vector<std::string>;

// A file store as the reader leaves it: record i holds `lines[i]`.
TPVImportDatabase FileOf(const std::vector<Values>& lines) {
    TPVImportDatabase file;
    file.Count = static_cast<int>(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) file.Records[i].Values = lines[i];
    return file;
}

// The first n values of a record; n must not exceed its value count.
Values First(const TPVRecord& rec, int n) { return Values(rec.Values.begin(), rec.Values.begin() + n); }

class Importflow : public ::testing::Test {
protected:
    void SetUp() override { SetAppPaths(dir.makeAppPaths()); }
    TempDir dir;
};

}  // namespace

// Even with no column chosen, each line still gives a record of 20 empty values. Without a header
// line, the field names are the defaults.
TEST_F(Importflow, NoColumnChosenGivesEmptyRecords) {
    TPVImportDatabase file = FileOf({{"a", "b"}, {}, {"c"}});
    TPVDatabase c;
    ImportBuildResult r = BuildChosenStore(file, {false, false}, false, c);
    EXPECT_FALSE(r.tooManyRecords);
    ASSERT_EQ(c.Count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c.Records[i].Values, Values(20));
        EXPECT_EQ(c.Records[i].Selected, 0);
        EXPECT_EQ(c.Records[i].SendState, 0);
    }
    EXPECT_EQ(c.FieldNames[0], "Mail Address");
}

TEST_F(Importflow, ChosenColumnsKeepFileOrder) {
    // Columns 3 and 1 chosen: column 1 becomes field 1, column 3 field 2.
    TPVImportDatabase file = FileOf({{"a1", "a2", "a3"}, {"b1", "b2", "b3", "b4"}, {"c1"}});
    TPVDatabase c;
    // Unchosen columns close up. A line shorter than a chosen column yields an empty value there,
    // as for "c1".
    BuildChosenStore(file, {true, false, true}, false, c);
    ASSERT_EQ(c.Count, 3);
    EXPECT_EQ(First(c.Records[0], 3), (Values{"a1", "a3", ""}));
    EXPECT_EQ(First(c.Records[1], 3), (Values{"b1", "b3", ""}));
    EXPECT_EQ(First(c.Records[2], 3), (Values{"c1", "", ""}));
}

// With a header line, chosen columns take their names from it, fields 3 to 14 get blank names, and
// fields 15 to 19 keep the string table names. For example, field 15 is LoadStr(5015).
TEST_F(Importflow, HeaderOfFifteenColumnsWithThreeChosen) {
    Values header, row;
    for (int k = 1; k <= 15; ++k) {
        header.push_back("h" + std::to_string(k));
        row.push_back("v" + std::to_string(k));
    }
    TPVImportDatabase file = FileOf({header, row});
    std::vector<bool> chosen(15, false);
    chosen[0] = chosen[1] = chosen[2] = true;
    TPVDatabase c;
    BuildChosenStore(file, chosen, true, c);
    ASSERT_EQ(c.Count, 1);
    EXPECT_EQ(First(c.Records[0], 4), (Values{"v1", "v2", "v3", ""}));
    ASSERT_EQ(c.FieldNames.size(), 20u);
    EXPECT_EQ(Values(c.FieldNames.begin(), c.FieldNames.begin() + 3), (Values{"h1", "h2", "h3"}));
    for (int j = 3; j < 15; ++j) EXPECT_EQ(c.FieldNames[j], "") << j;
    for (int j = 15; j < 20; ++j) EXPECT_EQ(c.FieldNames[j], LoadStr(5000 + j)) << j;
}

// The target holds 1000 records. With a header, the 1001 lines are one name line plus 1000 records
// and fit. Without one, the 1001st record is dropped and tooManyRecords is set. The same target is
// reused, and each call rebuilds it.
TEST_F(Importflow, ThousandAndOneLinesWithAndWithoutHeader) {
    std::vector<Values> lines;
    for (int i = 0; i < 1001; ++i) lines.push_back({"l" + std::to_string(i)});
    TPVImportDatabase file = FileOf(lines);
    TPVDatabase c;

    ImportBuildResult withHeader = BuildChosenStore(file, {true}, true, c);
    EXPECT_FALSE(withHeader.tooManyRecords);
    ASSERT_EQ(c.Count, 1000);
    EXPECT_EQ(c.FieldNames[0], "l0");
    EXPECT_EQ(c.Records[999].Values[0], "l1000");

    ImportBuildResult without = BuildChosenStore(file, {true}, false, c);
    EXPECT_TRUE(without.tooManyRecords);
    ASSERT_EQ(c.Count, 1000);
    EXPECT_EQ(c.Records[999].Values[0], "l999");
    EXPECT_TRUE(c.Records[1000].Values.empty());

    // A file the reader cut short gives the message even with the header.
    file.Overflow = 1;
    EXPECT_TRUE(BuildChosenStore(file, {true}, true, c).tooManyRecords);
}

// Doubled quotes kept by ParseLine pass unchanged into the built store.
TEST_F(Importflow, DoubledQuotesAreKept) {
    ScriptedUiServices::Install();
    TPVImportDatabase file;
    ASSERT_TRUE(file.LoadFromFile(dir.write("q.csv", "\"He said \"\"hi\"\"\",x\r\n"), 1));
    TPVDatabase c;
    BuildChosenStore(file, {true, true}, false, c);
    EXPECT_EQ(First(c.Records[0], 2), (Values{"He said \"\"hi\"\"", "x"}));
}

// Only lossy pairs in chosen columns count, and the header line counts too: all four pairs give 4.
// With only column 0 chosen and no header, just (1, 0) is counted, giving 1.
TEST_F(Importflow, LossyValuesAreCountedInChosenColumnsOnly) {
    TPVImportDatabase file = FileOf({{"n", "m"}, {"\x81\xAC", "\x81\xAC"}, {"x", "\x81\xAC"}});
    file.LossyValues = {{0, 1}, {1, 0}, {1, 1}, {2, 1}};
    TPVDatabase c;
    EXPECT_EQ(BuildChosenStore(file, {true, true}, true, c).lossyValues, 4);
    EXPECT_EQ(BuildChosenStore(file, {true, false}, false, c).lossyValues, 1);
    EXPECT_EQ(BuildChosenStore(file, {false, false}, false, c).lossyValues, 0);
}

// MoveColumn moves one column's values in every record and shifts the columns in between;
// FieldNames stay where they were.
TEST_F(Importflow, PreviewPadsAndMovesColumnsButNotNames) {
    TPVImportDatabase file = FileOf({{"a", "b", "c"}, {"d", "e", "f"}});
    TPVDatabase c, p;
    BuildChosenStore(file, {true, true, true}, false, c);
    MakePreviewStore(c, p);
    ASSERT_EQ(p.Count, 2);
    const Values names = p.FieldNames;
    ASSERT_EQ(names.size(), 20u);

    struct Move {
        int from, to;
        Values row0;
    };
    const std::vector<Move> moves = {
        {0, 1, {"b", "a", "c", ""}},                                // "Move To Right" of column 1
        {1, 0, {"a", "b", "c", ""}},                                // and back with "Move To Left"
        {0, 2, {"b", "c", "a", ""}},                                // a header dragged over two columns
        {2, 0, {"a", "b", "c", ""}},  {9, 0, {"", "a", "b", "c"}},  // the empty tenth column moved first
        {0, 9, {"a", "b", "c", ""}},                                // and back
        {3, 12, {"a", "b", "c", ""}},                               // out of range: nothing moves
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(std::to_string(m.from) + "->" + std::to_string(m.to));
        MoveColumn(p, m.from, m.to);
        EXPECT_EQ(First(p.Records[0], 4), m.row0);
        EXPECT_EQ(p.FieldNames, names);
    }
    // The move applies to every record, so record 1 turns from d e f into f d e and keeps its 20
    // values.
    MoveColumn(p, 2, 0);
    EXPECT_EQ(First(p.Records[1], 3), (Values{"f", "d", "e"}));
    EXPECT_EQ(p.Records[1].Values.size(), 20u);
}

// An empty result means the title is usable. The cases reject empty or blank-only titles, "." and
// "..", a slash, control bytes such as tab and 0x7F, and more than 200 bytes. A 0x5C trail byte is
// accepted.
TEST(BookTitle, ProblemTable) {
    struct Case {
        std::string title;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"Customers", true},
        {"\x8C\xDA\x8B\x71", true},          // 顧客
        {"\x83\x5C\x83\x74\x83\x67", true},  // ソフト: trail bytes 0x5C are no separators
        {"a.b", true},
        {std::string(200, 'x'), true},
        {"", false},
        {"   ", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"a\tb", false},
        {"a\x7F", false},
        {std::string(201, 'x'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(BookTitleProblem(c.title).empty(), c.ok);
    }
}

// Only regular files ending in lower-case ".csv" with a non-empty name are listed, without the
// extension. The directory named "folder.csv", the upper-case "Friends.CSV" and the nameless
// ".csv" are left out. UTF-8 names on disk come back as CP932 bytes.
TEST(BookFiles, OnlyExactCsvFilesAreListed) {
    TempDir dir;
    dir.write("Customers.csv", "");
    dir.write("Friends.CSV", "");
    dir.write("notes.txt", "");
    dir.write(".csv", "");
    dir.write("\xE9\xA1\xA7\xE5\xAE\xA2.csv", "");  // 顧客 on disk in UTF-8
    dir.write("folder.csv/x", "");
    EXPECT_EQ(ListBookTitles(dir.path()), (Values{"Customers", "\x8C\xDA\x8B\x71"}));
}
