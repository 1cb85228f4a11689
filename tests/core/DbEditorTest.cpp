/*
 * Exercises TDbEditor, the editing layer over a TPVDatabase address book, through table-driven
 * gtest cases. Helpers build books from compact Rec descriptions and stamp each record's OriginId
 * with its load position. They also read back one field or the id order, so sorting, filtering and
 * deletion can be checked against where records started. Each test loads a fresh book with Load,
 * runs commands, then inspects Book() (the whole book) or Displayed() (the filtered view), the
 * documentModified and addressBookModified flags, and the messages captured by the scripted UI
 * installed in SetUp. Grid column 0 is the send state, column 1 the selected flag, and columns 2
 * to 11 address Values[column - 2].
 */
#include "addressbook/DbEditor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ScriptedUiServices.h"

namespace {

using Texts = std::vector<std::string>;

// CP932 texts people really have.
const std::string kYamada = "\x8E\x52\x93\x63";  // 山田 (trails "R", "c")
const std::string kTanaka = "\x93\x63\x92\x86";  // 田中
const std::string kHyo = "\x95\x5C";             // 表 (trail 0x5C)
const std::string kZenkakuSpace = "\x81\x40";    // full-width blank: trail byte 0x40 is "@"
const std::string kZenkakuComma = "\x81\x43";    // 、 trail 0x43
const std::string kMaruIchi = "\x87\x40";        // ① NEC row 13, trail "@"
const std::string kTaka = "\xFB\xFC";            // 髙 IBM extension

// A record as the tests write it: field values, send state, selected flag.
struct Rec {
    // Only the listed leading values are written; the remaining slots keep whatever ResetRecord
    // gave the record, which the tests read as empty.
    Texts values;
    int state = 0;
    int selected = 0;
};

// Fills Records[i] right after ResetRecord(i) and stores the load position in OriginId, so after
// any reordering Ids() shows where each record came from. Sorting {"b","a"} ascending, for
// example, yields ids {1,0}.
TPVDatabase MakeBook(const std::vector<Rec>& recs) {
    TPVDatabase db;
    // Names run "field1" upward; the column-move test relies on field1 staying at index 0 while
    // values move.
    db.FieldNames.resize(TPVDatabase::FieldCount);
    for (int i = 0; i < TPVDatabase::FieldCount; ++i) db.FieldNames[i] = "field" + std::to_string(i + 1);
    for (std::size_t i = 0; i < recs.size(); ++i) {
        db.ResetRecord(static_cast<int>(i));
        TPVRecord& r = db.Records[i];
        for (std::size_t v = 0; v < recs[i].values.size(); ++v) r.Values[v] = recs[i].values[v];
        r.SendState = recs[i].state;
        r.Selected = static_cast<uint8_t>(recs[i].selected);
        r.OriginId = static_cast<int32_t>(i);
    }
    // Count is set only after every record is filled, and it, not the size of Records, bounds what
    // the editor and these helpers look at.
    db.Count = static_cast<int>(recs.size());
    return db;
}

// Books of one field: one record per value.
TPVDatabase OneField(const Texts& values) {
    std::vector<Rec> recs;
    for (const std::string& v : values) recs.push_back({{v}});
    return MakeBook(recs);
}

// field is a Values index, not a grid column, so Column(db, 0) reads what the grid shows in column
// 2.
Texts Column(const TPVDatabase& db, int field) {
    Texts out;
    for (int i = 0; i < db.Count; ++i) out.push_back(TDbEditor::Value(db.Records[i], field));
    return out;
}

std::vector<int> Ids(const TPVDatabase& db) {
    std::vector<int> out;
    for (int i = 0; i < db.Count; ++i) out.push_back(db.Records[i].OriginId);
    return out;
}

// gtest builds a new fixture for each test, so ed and the recorded messages start empty; cases
// inside one test share ed and rely on Load to replace the book.
class DbEditorTest : public ::testing::Test {
protected:
    void SetUp() override { ui = ScriptedUiServices::Install(); }
    std::vector<std::string> Shown() const {
        std::vector<std::string> out;
        // Joins caption and text with "|" so one string comparison checks both parts of a shown
        // message.
        for (const auto& m : ui->messages()) out.push_back(m.caption + "|" + m.text);
        return out;
    }
    std::shared_ptr<ScriptedUiServices> ui;
    TDbEditor ed;
};

// Expected whenever a command gets a grid column that is not an input field, as
// CheckMailAddresses(1) and DeleteAllDuplicates(0) show.
const std::string kNeedField = "Please select a record.\n(You can only select an input field)";

}  // namespace

// ------------------------------------------------------------------ sorting

TEST_F(DbEditorTest, SortOrdersStablyByColumnKey) {
    struct Case {
        const char* name;
        std::vector<Rec> recs;
        int column;
        bool descending;
        std::vector<int> order;  // origin ids after the sort
    };
    // In "state descending" the states 1,0,2,0 put the sent group {0,2} before the unsent {1,3}.
    // Each group keeps load order, which is what makes the sort stable.
    const Case cases[] = {
        // Column 0: every unsent record first, the previous order kept in
        // each group (state 2 and odd states count as "sent").
        {"state ascending",
         {{{"a"}, 1}, {{"b"}, 0}, {{"c"}, 2}, {{"d"}, 0}, {{"e"}, 7}, {{"f"}, 0}},
         0,
         false,
         {1, 3, 5, 0, 2, 4}},
        {"state descending", {{{"a"}, 1}, {{"b"}, 0}, {{"c"}, 2}, {{"d"}, 0}}, 0, true, {0, 2, 1, 3}},
        {"selected ascending",
         {{{"a"}, 0, 1}, {{"b"}, 0, 0}, {{"c"}, 0, 1}, {{"d"}, 0, 0}},
         1,
         false,
         {1, 3, 0, 2}},
        {"selected descending",
         {{{"a"}, 0, 0}, {{"b"}, 0, 1}, {{"c"}, 0, 0}, {{"d"}, 0, 1}},
         1,
         true,
         {1, 3, 0, 2}},
        // b, a, b descending: b, b, a, the two b in their previous order.
        {"descending b a b", {{{"b"}}, {{"a"}}, {{"b"}}}, 2, true, {0, 2, 1}},
        {"ascending b a b", {{{"b"}}, {{"a"}}, {{"b"}}}, 2, false, {1, 0, 2}},
        // Bytes compare unsigned: a kanji (0x8E..) after "z"; a prefix first.
        {"unsigned bytes and prefixes",
         {{{kYamada}}, {{"z"}}, {{"ab"}}, {{"a"}}, {{""}}},
         2,
         false,
         {4, 3, 2, 1, 0}},
        {"second field", {{{"x", "2"}}, {{"y", "1"}}, {{"z", "2"}}}, 3, false, {1, 0, 2}},
    };
    // Each case reloads the book, so one case's order cannot leak into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ed.Load(MakeBook(c.recs));
        ed.Sort(c.column, c.descending);
        EXPECT_EQ(Ids(ed.Book()), c.order);
        EXPECT_TRUE(ed.documentModified);
        // A sort marks the document changed but never the address book itself.
        EXPECT_FALSE(ed.addressBookModified);
    }
}

TEST_F(DbEditorTest, SortKeepsThePreviousOrderInsideLargeGroups) {
    // Enough records that an unstable algorithm would show itself.
    Texts values;
    // (i * 7) % 3 cycles 0,1,2, so the letters run a,b,c,a,b,c and give 200 records per letter,
    // interleaved across the whole range.
    for (int i = 0; i < 600; ++i) values.push_back(std::string(1, static_cast<char>('a' + (i * 7) % 3)));
    for (bool descending : {false, true}) {
        ed.Load(OneField(values));
        ed.Sort(2, descending);
        const TPVDatabase& b = ed.Book();
        for (int i = 1; i < b.Count; ++i) {
            const std::string& prev = b.Records[i - 1].Values[0];
            const std::string& cur = b.Records[i].Values[0];
            ASSERT_TRUE(descending ? prev >= cur : prev <= cur) << i;
            // Equal neighbours must keep rising OriginIds in both directions, so a descending sort
            // is not a reversal of the ascending one.
            if (prev == cur) ASSERT_LT(b.Records[i - 1].OriginId, b.Records[i].OriginId) << i;
        }
    }
}

// Sorting on field 0 moves the "a" record to the front together with its second value, send state,
// selected flag and origin id.
TEST_F(DbEditorTest, SortMovesWholeRecords) {
    ed.Load(MakeBook({{{"b", kYamada}, 1, 1}, {{"a", kTanaka}, 2, 0}}));
    ed.Sort(2, false);
    const TPVRecord& first = ed.Book().Records[0];
    EXPECT_EQ(first.Values[0], "a");
    EXPECT_EQ(first.Values[1], kTanaka);
    EXPECT_EQ(first.SendState, 2);
    EXPECT_EQ(first.Selected, 0);
    EXPECT_EQ(first.OriginId, 1);
    EXPECT_EQ(ed.Book().Records[1].SendState, 1);
    EXPECT_EQ(ed.Book().Records[1].Selected, 1);
}

// NextSortDescending reports the direction the next header click will use: ascending at first,
// flipping after each click on the same column.
TEST_F(DbEditorTest, HeaderSortAlternatesDirectionPerColumn) {
    ed.Load(OneField({"b", "a", "c"}));
    EXPECT_FALSE(ed.NextSortDescending(2));
    ed.SortByHeader(2);
    EXPECT_EQ(Column(ed.Book(), 0), (Texts{"a", "b", "c"}));
    EXPECT_TRUE(ed.NextSortDescending(2));
    ed.SortByHeader(2);
    EXPECT_EQ(Column(ed.Book(), 0), (Texts{"c", "b", "a"}));
    EXPECT_FALSE(ed.NextSortDescending(2));
    // A menu sort sets the direction the header continues from.
    ed.Sort(2, false);
    EXPECT_TRUE(ed.NextSortDescending(2));
    EXPECT_FALSE(ed.NextSortDescending(3));
}

// ------------------------------------------------------------------ filtering

TEST_F(DbEditorTest, FilterSortAndOffWritesEveryRecordBackToItsPlace) {
    // "tokyo" with choice 1 keeps the three tokyo records in book order; the later sort reorders
    // only the view.
    ed.Load(OneField({"tokyo-3", "osaka-1", "tokyo-1", "nagoya", "tokyo-2"}));
    ASSERT_TRUE(ed.BeginFilter());
    ed.ApplyFilter(0, "tokyo", 1);
    ASSERT_TRUE(ed.Filtering());
    EXPECT_EQ(Column(ed.Displayed(), 0), (Texts{"tokyo-3", "tokyo-1", "tokyo-2"}));
    ed.Sort(2, false);
    EXPECT_EQ(Column(ed.Displayed(), 0), (Texts{"tokyo-1", "tokyo-2", "tokyo-3"}));
    // Edits and flags made in the view travel back with their record.
    ed.SetCell(0, 3, "edited");
    ed.ToggleSelected(2);
    // Writing straight through Displayed() also reaches the book, not only changes made through
    // editor commands.
    ed.Displayed().Records[1].SendState = 2;
    ed.FilteringOff();
    EXPECT_FALSE(ed.Filtering());
    const TPVDatabase& b = ed.Book();
    // The book keeps its original order, because sorting while filtering reorders only the view.
    EXPECT_EQ(Column(b, 0), (Texts{"tokyo-3", "osaka-1", "tokyo-1", "nagoya", "tokyo-2"}));
    EXPECT_EQ(Column(b, 1), (Texts{"", "", "edited", "", ""}));
    EXPECT_EQ(b.Records[0].Selected, 1);
    EXPECT_EQ(b.Records[4].SendState, 2);
    EXPECT_EQ(Ids(b), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(DbEditorTest, FilterChoices) {
    const Texts values = {"abc", "", "xbz", kYamada + kHyo, "b"};
    struct Case {
        const char* name;
        std::string text;
        int choice;
        Texts kept;
    };
    // Choice 0 keeps exact matches, 1 keeps values that contain the text, and 2 keeps values that
    // do not.
    const Case cases[] = {
        {"match", "b", 0, {"b"}},
        {"match empty", "", 0, {""}},
        {"include", "b", 1, {"abc", "xbz", "b"}},
        {"include empty empties the view", "", 1, {}},
        {"don't include", "b", 2, {"", kYamada + kHyo}},
        {"don't include empty keeps all", "", 2, values},
        // The backslash is the trail byte of 表, not a character of the value.
        {"include never matches a trail byte", "\\", 1, {}},
        {"include a kanji", kHyo, 1, {kYamada + kHyo}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ed.Load(OneField(values));
        ASSERT_TRUE(ed.BeginFilter());
        ed.ApplyFilter(0, c.text, c.choice);
        EXPECT_EQ(Column(ed.Displayed(), 0), c.kept);
        // The book keeps all five records and the document stays unmodified: filtering alone is
        // not an edit.
        EXPECT_EQ(ed.Book().Count, 5);
        EXPECT_FALSE(ed.documentModified);
    }
}

TEST_F(DbEditorTest, FilterNarrowsAndCancelOfTheFirstFilterLeavesItOff) {
    ed.Load(OneField({"a1", "a2", "b1"}));
    ASSERT_TRUE(ed.BeginFilter());
    ed.CancelFilter();
    EXPECT_FALSE(ed.Filtering());
    // A cancelled first filter leaves Displayed() as the very same object as Book(), not a copy.
    EXPECT_EQ(&ed.Displayed(), &ed.Book());

    ASSERT_TRUE(ed.BeginFilter());
    ed.ApplyFilter(0, "a", 1);
    ASSERT_TRUE(ed.BeginFilter());
    // While filtering, DistinctValues reads the current view, so b1 from the book is absent.
    EXPECT_EQ(ed.DistinctValues(0), (Texts{"a1", "a2"}));
    ed.CancelFilter();  // a Cancel while filtering keeps the view
    EXPECT_TRUE(ed.Filtering());
    ed.ApplyFilter(0, "2", 1);
    EXPECT_EQ(Column(ed.Displayed(), 0), (Texts{"a2"}));
}

TEST_F(DbEditorTest, RecordsAddedWhileFilteringAppearAfterFilteringOff) {
    ed.Load(OneField({"a", "b"}));
    ASSERT_TRUE(ed.BeginFilter());
    ed.ApplyFilter(0, "a", 0);
    // AddRecord goes to the book rather than the view, so the view still shows only "a" until
    // filtering ends.
    ASSERT_TRUE(ed.AddRecord({"new1"}));
    ASSERT_TRUE(ed.AddRecord({"new2"}));
    EXPECT_EQ(Column(ed.Displayed(), 0), (Texts{"a"}));
    ed.FilteringOff();
    EXPECT_EQ(Column(ed.Book(), 0), (Texts{"a", "b", "new1", "new2"}));
    // The new records take the next origin ids, 2 and 3, after the two loaded records.
    EXPECT_EQ(Ids(ed.Book()), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(DbEditorTest, DeleteWhileFilteringDeletesTheSameRecordFromTheBook) {
    ed.Load(OneField({"x", "y", "x", "z", "x"}));
    ASSERT_TRUE(ed.BeginFilter());
    // The view holds the "x" records with ids 0, 2 and 4. The stable descending sort keeps that
    // order, so view row 1 is id 2, and deleting it leaves the book x, y, z, x.
    ed.ApplyFilter(0, "x", 0);
    ed.Sort(2, true);
    const int deletedOrigin = ed.Displayed().Records[1].OriginId;
    ed.DeleteRecords({1});
    EXPECT_EQ(ed.Displayed().Count, 2);
    EXPECT_EQ(ed.Book().Count, 4);
    for (int i = 0; i < ed.Book().Count; ++i) EXPECT_NE(ed.Book().Records[i].OriginId, deletedOrigin);
    ed.FilteringOff();
    EXPECT_EQ(Column(ed.Book(), 0), (Texts{"x", "y", "z", "x"}));
}

// Empty values are dropped, repeats collapse, and the byte order puts the kanji after ASCII. Field
// 5 holds no data, so its list is empty.
TEST_F(DbEditorTest, DistinctValuesAreSortedNonEmptyAndUnique) {
    ed.Load(OneField({"b", "", "a", "b", kYamada}));
    EXPECT_EQ(ed.DistinctValues(0), (Texts{"a", "b", kYamada}));
    EXPECT_TRUE(ed.DistinctValues(5).empty());
}

TEST_F(DbEditorTest, StoreToLeavesFilteringAndCopiesEverythingBack) {
    TPVDatabase live = OneField({"a", "b", "c"});
    ed.Load(live);
    ed.Book().FieldNames[0] = kYamada;
    ASSERT_TRUE(ed.BeginFilter());
    ed.ApplyFilter(0, "b", 0);
    ed.ToggleSelected(0);
    ed.SetCell(0, 2, kTanaka);
    ed.AddRecord({"d"});
    // StoreTo ends the filter itself before copying, so view edits, the added "d" and the changed
    // field name all reach live.
    ed.StoreTo(live);
    EXPECT_FALSE(ed.Filtering());
    EXPECT_EQ(Column(live, 0), (Texts{"a", kTanaka, "c", "d"}));
    EXPECT_EQ(live.Records[1].Selected, 1);
    EXPECT_EQ(live.FieldNames[0], kYamada);
}

// ------------------------------------------------------------------ selection

TEST_F(DbEditorTest, SelectionCommands) {
    // States 0, 1, 2 and 9 with selected flags 0, 1, 0, 1 reach each branch of the selection
    // commands.
    const std::vector<Rec> recs = {{{"a"}, 0, 0}, {{"b"}, 1, 1}, {{"c"}, 2, 0}, {{"d"}, 9, 1}};
    struct Case {
        const char* name;
        void (TDbEditor::*command)();
        std::vector<int> selected;
        std::vector<int> states;
    };
    // In "select unsent", record 3 (state 9) keeps its flag 1, while "clear results" zeroes every
    // state but leaves the flags as they were.
    const Case cases[] = {
        {"select all", &TDbEditor::SelectAll, {1, 1, 1, 1}, {0, 1, 2, 9}},
        {"select none", &TDbEditor::SelectNone, {0, 0, 0, 0}, {0, 1, 2, 9}},
        // Unsent: states 0 and 2 selected, 1 cleared, others keep their flag.
        {"select unsent", &TDbEditor::SelectUnsent, {1, 0, 1, 1}, {0, 1, 2, 9}},
        {"clear results", &TDbEditor::ClearSendStates, {0, 1, 0, 1}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ed.Load(MakeBook(recs));
        (ed.*c.command)();
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(ed.Book().Records[i].Selected, c.selected[i]) << i;
            EXPECT_EQ(ed.Book().Records[i].SendState, c.states[i]) << i;
        }
        // No selection command marks the document or the book as changed.
        EXPECT_FALSE(ed.documentModified);
        EXPECT_FALSE(ed.addressBookModified);
    }
}

// ------------------------------------------------------------------ cells and records

TEST_F(DbEditorTest, CellTexts) {
    // Record 0 has state 0 and is selected, records 1 to 3 have states 1, 2 and -3; the expected
    // texts below map 0, 1 and 2 to "W", "C" and "E", and -3 to nothing.
    ed.Load(MakeBook({{{"a\r\nb", "line\rtwo\nthree"}, 0, 1}, {{"x"}, 1}, {{"y"}, 2}, {{"z"}, -3}}));
    EXPECT_EQ(ed.CellText(0, 0), "W");
    EXPECT_EQ(ed.CellText(1, 0), "C");
    EXPECT_EQ(ed.CellText(2, 0), "E");
    EXPECT_EQ(ed.CellText(3, 0), "");
    EXPECT_EQ(ed.CellText(0, 1), "S");
    EXPECT_EQ(ed.CellText(1, 1), "");
    // Line breaks show as blanks; the stored value keeps them.
    EXPECT_EQ(ed.CellText(0, 2), "a  b");
    EXPECT_EQ(ed.CellText(0, 3), "line two three");
    EXPECT_EQ(ed.Book().Records[0].Values[0], "a\r\nb");
    // Row 4 is past Count and column 12 is past the last field; both give an empty text instead of
    // failing.
    EXPECT_EQ(ed.CellText(4, 2), "");
    EXPECT_EQ(ed.CellText(0, 12), "");
}

TEST_F(DbEditorTest, ChangedFlagsFollowTheCommand) {
    struct Case {
        const char* name;
        std::function<void(TDbEditor&)> run;
        bool document;
        bool book;
    };
    // Only a grid cell edit sets addressBookModified. Adds, dialog edits, deletes, moves and sorts
    // set only documentModified, and a duplicate pass that finds nothing sets neither.
    const Case cases[] = {
        {"cell edit", [](TDbEditor& e) { e.SetCell(0, 2, "q"); }, true, true},
        {"add", [](TDbEditor& e) { e.AddRecord({"q"}); }, true, false},
        {"dialog edit", [](TDbEditor& e) { e.ReplaceValues(1, {"q"}); }, true, false},
        {"delete", [](TDbEditor& e) { e.DeleteRecords({0}); }, true, false},
        {"move left", [](TDbEditor& e) { e.MoveLeft(3); }, true, false},
        {"move right", [](TDbEditor& e) { e.MoveRight(2); }, true, false},
        {"sort", [](TDbEditor& e) { e.Sort(2, false); }, true, false},
        {"delete duplicates", [](TDbEditor& e) { e.DeleteAllDuplicates(2); }, true, false},
        {"no duplicates found", [](TDbEditor& e) { e.DeleteAllDuplicates(3); }, false, false},
        {"toggle S", [](TDbEditor& e) { e.ToggleSelected(0); }, false, false},
        {"reset states", [](TDbEditor& e) { e.ClearSendStates(); }, false, false},
        {"filter",
         [](TDbEditor& e) {
             e.BeginFilter();
             e.ApplyFilter(0, "a", 0);
             e.FilteringOff();
         },
         false, false},
        {"cell edit outside the fields", [](TDbEditor& e) { e.SetCell(0, 1, "q"); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ed.Load(MakeBook({{{"a", "1"}}, {{"a", "2"}}}));
        c.run(ed);
        EXPECT_EQ(ed.documentModified, c.document);
        EXPECT_EQ(ed.addressBookModified, c.book);
    }
}

TEST_F(DbEditorTest, AddFillsTwentyValuesAndStopsAtTheLimit) {
    ed.Load(OneField({}));
    ASSERT_TRUE(ed.AddRecord({"a", kYamada}));
    const TPVRecord& r = ed.Book().Records[0];
    // A new record always has all 20 value slots, padded with empty strings beyond the two given,
    // and starts with state 0 and no selection.
    EXPECT_EQ(r.Values.size(), 20u);
    EXPECT_EQ(r.Values[1], kYamada);
    EXPECT_EQ(r.SendState, 0);
    EXPECT_EQ(r.Selected, 0);

    Texts many(TPVDatabase::MaxRecords, "v");
    ed.Load(OneField(many));
    EXPECT_FALSE(ed.CanAdd());
    EXPECT_FALSE(ed.AddRecord({"over"}));
    // MaxRecords is 1000, and the refused add leaves the book at that size.
    EXPECT_EQ(ed.Book().Count, 1000);
    TDbEditor::ShowBookFull();
    // This is the only message recorded, so a refused AddRecord shows nothing by itself; the
    // window must call ShowBookFull.
    EXPECT_EQ(Shown(),
              (Texts{"Field Input|You have reached the maximum amount of data that can be entered."}));
}

TEST_F(DbEditorTest, DeleteAsksAndDeletesTheChosenRows) {
    ed.Load(OneField({"a", "b", "c", "d"}));
    // The scripted answer is used by the next confirmation; No makes the call return false and
    // delete nothing.
    ui->Answer(MessageResult::No);
    EXPECT_FALSE(ed.ConfirmAndDeleteRecords({1}));
    EXPECT_EQ(ed.Book().Count, 4);
    ui->Answer(MessageResult::Yes);
    // Out-of-range rows (the empty row of an empty view) and repeats are skipped.
    EXPECT_TRUE(ed.ConfirmAndDeleteRecords({0, 2, 2, 7, -1}));
    // Rows 0 and 2 go, the repeated 2 is counted once, and rows 7 and -1 are ignored, leaving b
    // and d.
    EXPECT_EQ(Column(ed.Book(), 0), (Texts{"b", "d"}));
    auto shown = ui->messages();
    // One question per call: the No and the Yes calls each asked once.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].kind, MessageKind::ConfirmYesNo);
    EXPECT_EQ(shown[0].caption, "Delete Record");
    EXPECT_EQ(shown[0].text, "Do you want to delete this record?");

    ed.Load(OneField({}));
    EXPECT_FALSE(ed.ConfirmAndDeleteRecords({0}));
    EXPECT_EQ(ui->messages().size(), 2u);  // an empty book asks nothing
}

TEST_F(DbEditorTest, ColumnMovesSwapNeighboursInEveryRecord) {
    ed.Load(MakeBook({{{"1", "2", "3"}}, {{"a", "b", "c"}}}));
    // MoveRight swaps columns 2 and 3 in every record and returns the column where the moved field
    // now sits.
    EXPECT_EQ(ed.MoveRight(2), 3);
    EXPECT_EQ(Column(ed.Book(), 0), (Texts{"2", "b"}));
    EXPECT_EQ(Column(ed.Book(), 1), (Texts{"1", "a"}));
    // The values are 2,1,3 after the first move; MoveLeft(4) swaps indexes 2 and 1, which gives
    // 2,3,1 and returns 3.
    EXPECT_EQ(ed.MoveLeft(4), 3);
    EXPECT_EQ(Column(ed.Book(), 1), (Texts{"3", "c"}));
    EXPECT_EQ(Column(ed.Book(), 2), (Texts{"1", "a"}));
    EXPECT_EQ(ed.Book().FieldNames[0], "field1");  // names stay
    // The edges and the non-field columns do not move.
    for (int c : {0, 1, 2, 12}) EXPECT_EQ(ed.MoveLeft(c), -1) << c;
    for (int c : {0, 1, 11, 12}) EXPECT_EQ(ed.MoveRight(c), -1) << c;
    EXPECT_EQ(ed.MoveLeft(11), 10);
    EXPECT_EQ(ed.MoveRight(10), 11);
}

// ------------------------------------------------------------------ address check

TEST_F(DbEditorTest, AddressCheckMessagesInTheirOrder) {
    // Messages are compared verbatim, so any change to the editor's wording must be matched here.
    const std::string noAt = "Mail address doesn not contain the @ mark.";
    const std::string comma = "Mail address contains a comma.";
    const std::string wide = "Mail address contains double-byte characters.";
    struct Case {
        std::string value;
        std::string error;
    };
    // The checks come in order: a missing @ wins over everything, then an ASCII comma, then
    // double-byte characters. The scan steps over lead and trail bytes, so a trail byte equal to
    // '@' or ',' is not taken for those characters.
    const Case cases[] = {
        {"taro@example.jp", ""},
        {"", noAt},
        {"taro.example.jp", noAt},
        {"taro,jiro" + kYamada, noAt},  // no @: reported as missing, whatever else
        {"a@b,c", comma},               // both @ and comma: the comma
        {"a,b@c", comma},
        {kYamada + "@example.jp", wide},
        {kTaka + "@example.jp", wide},
        {"taro" + kZenkakuSpace + "example.jp", noAt},  // 0x40 as a trail byte is no @
        {kMaruIchi + "x", noAt},
        {"a@b" + kZenkakuComma, wide},  // 0x43 trail byte; no ASCII comma
        {"\xB1\xB2@example.jp", ""},    // half-width kana are single bytes
    };
    for (const Case& c : cases) EXPECT_EQ(TDbEditor::AddressError(c.value), c.error) << c.value;
}

TEST_F(DbEditorTest, AddressCheckStopsAtTheFirstFailure) {
    ed.Load(MakeBook({{{"", "ok@a.jp"}}, {{"", "bad"}}, {{"", "a@b,c"}}}));
    int reported = -1;
    // Row 0 passes and row 1 has no @. The check stops there, so row 2's comma is never reported.
    auto problem = ed.CheckMailAddresses(3, [&](int record) {
        reported = record;
        // The callback runs before any message is shown, which lets the window select the bad cell
        // first.
        EXPECT_TRUE(ui->messages().empty());  // the window selects the cell before the message
    });
    EXPECT_EQ(problem.record, 1);
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(Shown(), (Texts{"Check Mail Addresses|Mail address doesn not contain the @ mark."}));

    ed.Load(MakeBook({{{"", "ok@a.jp"}}}));
    // With no bad address, record is -1 and a summary message is still shown.
    EXPECT_EQ(ed.CheckMailAddresses(3).record, -1);
    EXPECT_EQ(Shown().back(), "Check Mail Addresses|No invalid mail addresses found.");
    // Column 1 is not a field, so the check is refused with kNeedField and reports no record.
    EXPECT_EQ(ed.CheckMailAddresses(1).record, -1);
    EXPECT_EQ(Shown().back(), "Check Mail Addresses|" + kNeedField);
}

// ------------------------------------------------------------------ duplicates

TEST_F(DbEditorTest, DeleteAllDuplicatesKeepsTheFirstOfEachGroup) {
    struct Case {
        Texts values;
        Texts kept;
        std::string message;
    };
    // Empty values count as a value too, so the two empty strings collapse to the first one.
    const Case cases[] = {
        {{"x", "", "x", ""}, {"x", ""}, "Duplicate data has been deleted."},
        {{"a", "b", "c"}, {"a", "b", "c"}, "No duplicate data was found."},
        {{kYamada, kTanaka, kYamada, kYamada, "b", kTanaka},
         {kYamada, kTanaka, "b"},
         "Duplicate data has been deleted."},
        {{}, {}, "No duplicate data was found."},
    };
    for (const Case& c : cases) {
        ed.Load(OneField(c.values));
        ed.DeleteAllDuplicates(2);
        EXPECT_EQ(Column(ed.Book(), 0), c.kept);
        EXPECT_EQ(Shown().back(), "Delete Duplicates|" + c.message);
        // The busy state is always cleared when the pass ends, whether or not anything was
        // deleted.
        EXPECT_FALSE(ui->busy());
    }
    ed.DeleteAllDuplicates(0);
    EXPECT_EQ(Shown().back(), "Delete Duplicates|" + kNeedField);
}

TEST_F(DbEditorTest, DuplicateSearchFollowsTheAnswers) {
    // Values a, b, a, a: the pairs asked depend on the answers.
    struct Case {
        const char* name;
        std::vector<int> answers;
        Texts kept;
        std::vector<std::pair<int, int>> asked;  // record numbers (1-based) of top and bottom
        std::string message;
    };
    // Numbers in the dialog stay the load positions. In "delete top", record 1 goes, then records
    // 3 and 4 are compared by their original numbers.
    const Case cases[] = {
        // 1: the top record goes, and the search goes on with the next top.
        {"delete top", {1, 3}, {"b", "a", "a"}, {{1, 3}, {3, 4}}, "Duplicate data has been deleted."},
        // 2: the bottom goes and is not asked about again.
        {"delete bottom", {2, 2}, {"a", "b"}, {{1, 3}, {1, 4}}, "Duplicate data has been deleted."},
        {"keep", {3, 3, 3}, {"a", "b", "a", "a"}, {{1, 3}, {1, 4}, {3, 4}}, "No duplicate data was found."},
        // 4: nothing deleted, even after a bottom was marked.
        {"cancel", {2, 4}, {"a", "b", "a", "a"}, {{1, 3}, {1, 4}}, "Cancelled."},
        // 5: ends the search; the marks made so far are deleted.
        {"stop", {2, 5}, {"a", "b", "a"}, {{1, 3}, {1, 4}}, "Duplicate data has been deleted."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ed.Load(OneField({"a", "b", "a", "a"}));
        std::vector<std::pair<int, int>> asked;
        std::size_t next = 0;
        auto outcome = ed.FindDuplicates(2, [&](const std::string& top, const std::string& bottom) {
            auto number = [](const std::string& t) {
                // Reads the number that follows the "Data Number" prefix of a dialog text.
                return std::stoi(t.substr(std::string("Data Number").size()));
            };
            asked.emplace_back(number(top), number(bottom));
            // Once the scripted answers run out it cancels, and the check on next then shows
            // whether the search asked more or fewer pairs than expected.
            return next < c.answers.size() ? c.answers[next++] : TDbEditor::CancelSearch;
        });
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(next, c.answers.size());
        EXPECT_EQ(Column(ed.Book(), 0), c.kept);
        EXPECT_EQ(Shown().back(), "Delete Duplicates|" + c.message);
        // Only answer 4 produces the Cancelled outcome; stopping with 5 still counts as a normal
        // end.
        EXPECT_EQ(outcome == TDbEditor::DuplicateOutcome::Cancelled, c.answers.back() == 4);
        EXPECT_FALSE(ui->busy());
    }
}

TEST_F(DbEditorTest, DuplicateDialogTexts) {
    ed.Load(MakeBook({{{"a@b.jp", kYamada, "", "4"}}, {{"c"}}, {{"a@b.jp", kTanaka}}}));
    std::string top, bottom;
    ed.FindDuplicates(2, [&](const std::string& t, const std::string& b) {
        top = t;
        bottom = b;
        return TDbEditor::KeepBoth;
    });
    // A dialog text is "Data Number", the 1-based record number, " /   ", then the ten field
    // values joined by ':'. Record 1's four given values plus six empties give nine colons.
    EXPECT_EQ(top, "Data Number1 /   a@b.jp:" + kYamada + "::4::::::");
    EXPECT_EQ(bottom, "Data Number3 /   a@b.jp:" + kTanaka + "::::::::");
}

TEST_F(DbEditorTest, DuplicatesAndSortActOnTheBookOrTheView) {
    // The duplicate commands act on Book even while filtering.
    ed.Load(OneField({"a", "b", "a"}));
    ASSERT_TRUE(ed.BeginFilter());
    ed.ApplyFilter(0, "b", 0);
    // Duplicate deletion works on the book while the view holds only "b", so the second "a" leaves
    // the book but the view is untouched.
    ed.DeleteAllDuplicates(2);
    EXPECT_EQ(ed.Book().Count, 2);
    EXPECT_EQ(ed.Displayed().Count, 1);
    ed.FilteringOff();
    EXPECT_EQ(Column(ed.Book(), 0), (Texts{"a", "b"}));
}

// ------------------------------------------------------------------ bad input

TEST_F(DbEditorTest, EveryCommandOnAnEmptyBookIsHarmless) {
    ed.Load(OneField({}));
    ed.Sort(2, false);
    ed.SortByHeader(0);
    ed.SelectAll();
    ed.SelectNone();
    ed.SelectUnsent();
    ed.ClearSendStates();
    // Column moves still report the new column on an empty book, since there are no records to
    // change.
    EXPECT_EQ(ed.MoveLeft(3), 2);
    EXPECT_EQ(ed.MoveRight(2), 3);
    ed.DeleteRecords({0});
    EXPECT_FALSE(ed.SetCell(0, 2, "x"));
    EXPECT_FALSE(ed.ToggleSelected(0));
    EXPECT_EQ(ed.CellText(0, 2), "");
    // Reading a row that does not exist gives the 20 empty values of a fresh record.
    EXPECT_EQ(ed.RecordValues(0), Texts(20));
    EXPECT_FALSE(ed.BeginFilter());  // nothing to filter
    EXPECT_FALSE(ed.Filtering());
    ed.FilteringOff();
    // The callback is never asked, because no pair exists.
    EXPECT_EQ(ed.FindDuplicates(2, [](auto&, auto&) { return 3; }), TDbEditor::DuplicateOutcome::NoneFound);
    EXPECT_EQ(ed.DeleteAllDuplicates(2), TDbEditor::DuplicateOutcome::NoneFound);
    EXPECT_EQ(ed.CheckMailAddresses(2).record, -1);
    EXPECT_EQ(Shown().back(), "Check Mail Addresses|No invalid mail addresses found.");
    EXPECT_EQ(ed.Book().Count, 0);
}

TEST_F(DbEditorTest, HugeValuesAndShortRecords) {
    const std::string huge(1 << 20, 'a');
    TPVDatabase db = OneField({huge, "b", huge + "\r\n"});
    // Record 1 keeps only Values[0], so any later field index is past its end.
    db.Records[1].Values.resize(1);  // a record with fewer than ten values
    ed.Load(db);
    EXPECT_EQ(ed.CellText(1, 11), "");
    // Setting column 11 grows the short record far enough to hold Values[9].
    EXPECT_TRUE(ed.SetCell(1, 11, "ten"));
    EXPECT_EQ(ed.Book().Records[1].Values[9], "ten");
    ed.Sort(2, true);
    // Descending, "b" is first, and huge + "\r\n" comes before huge because a prefix sorts lower.
    EXPECT_EQ(Column(ed.Book(), 0), (Texts{"b", huge + "\r\n", huge}));
    ed.DeleteAllDuplicates(2);
    // huge and huge + "\r\n" differ by their trailing bytes, so nothing counts as a duplicate.
    EXPECT_EQ(ed.Book().Count, 3);
    // After the sort, row 0 holds "b", which lacks an @ and is the first failure.
    EXPECT_EQ(ed.CheckMailAddresses(2).record, 0);
    // The two break bytes become two blanks, so the shown text is exactly two bytes longer than
    // huge.
    EXPECT_EQ(ed.CellText(1, 2).size(), huge.size() + 2);
    EXPECT_EQ(ed.CellText(1, 2).find('\n'), std::string::npos);
}
