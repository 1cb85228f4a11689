#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "addressbook/Database.h"

// The operations of the address book editor, without a window: the working
// copy `Book`, the filtered view, and every command of the editor's menus.
// The editor window shows the displayed set and forwards its commands here;
// tests drive the same object. Messages go through the UI services.
//
// Columns are the grid's: 0 the send state, 1 the selected flag, 2 to 11
// the field values 1 to 10. Record indices count in the displayed set unless
// a function says otherwise.
class TDbEditor {
public:
    static constexpr int kColumns = 12;
    static constexpr int kFirstFieldColumn = 2;

    // The answers of the duplicate dialog.
    enum DuplicateAnswer {
        DeleteTop = 1,
        DeleteBottom = 2,
        KeepBoth = 3,
        CancelSearch = 4,
        StopSearch = 5,
    };
    // Asked about each equal pair: the texts of the top and the bottom record
    // as the dialog shows them; returns a DuplicateAnswer.
    using DuplicateQuestion = std::function<int(const std::string& top, const std::string& bottom)>;

    // The outcome of a duplicate command.
    enum class DuplicateOutcome {
        NoFieldColumn,  // no field column chosen: nothing changed
        Cancelled,      // the user cancelled: nothing deleted
        NoneFound,
        Deleted,
    };

    // The first record whose value fails the address check.
    struct AddressProblem {
        int record = -1;   // -1: every address passed
        std::string text;  // the message
    };

    TDbEditor();

    // Book becomes a copy of `live`; filtering off, flags clear.
    void Load(const TPVDatabase& live);
    // Leaves filtering (writing the view back) and copies Book into `live`:
    // field names, count, each record's values, selected flag and send state.
    void StoreTo(TPVDatabase& live);

    TPVDatabase& Book() { return book_; }
    const TPVDatabase& Book() const { return book_; }
    bool Filtering() const { return filterView_ != nullptr && !viewPending_; }
    // FilterView while filtering, else Book.
    TPVDatabase& Displayed() { return filterView_ ? *filterView_ : book_; }
    const TPVDatabase& Displayed() const { return filterView_ ? *filterView_ : book_; }

    // The changed flags the commands set; the window hands them to the
    // document when it closes.
    bool documentModified = false;
    bool addressBookModified = false;

    // Value `field` (0-based) of a displayed record; empty when the record has
    // fewer values.
    static const std::string& Value(const TPVRecord& record, int field);
    // The text the grid shows in `column` of displayed record `record`:
    // "W"/"C"/"E" in column 0, "S" in column 1, the value otherwise. CR and
    // LF show as blanks, so every record keeps to one line.
    std::string CellText(int record, int column) const;
    static std::string OneLine(std::string_view value);

    // Edit of the current cell: value column - 2 of displayed record `record`
    // becomes `text`; sets both changed flags. False (nothing changed) for a
    // column or record that shows no value.
    bool SetCell(int record, int column, const std::string& text);

    // The "S" toggle; no changed flag.
    bool ToggleSelected(int record);

    // Values 0 to 19 of displayed record `record` (padded to 20).
    std::vector<std::string> RecordValues(int record) const;
    // The input dialog's values replace those of displayed record `record`
    // (document modified).
    void ReplaceValues(int record, const std::vector<std::string>& values);

    // Whether Book can take another record.
    bool CanAdd() const { return book_.Count < TPVDatabase::MaxRecords; }
    // Appends to Book (also while filtering): 20 empty values overwritten by
    // `values`, not selected, not sent (document modified). False when Book
    // is full.
    bool AddRecord(const std::vector<std::string>& values);
    // The message shown instead of the input dialog when Book is full.
    static void ShowBookFull();

    // Deletes displayed records (indices in any order, duplicates and
    // out-of-range ones ignored) from the bottom up; while filtering also the
    // record of Book with the same origin id (document modified).
    void DeleteRecords(std::vector<int> records);
    // "Delete Record": when Book has records, asks Yes/No (default No) and on
    // Yes deletes `records` as DeleteRecords does. True when it deleted.
    bool ConfirmAndDeleteRecords(const std::vector<int>& records);

    // Moves field column `column` one place left (3 <= column <= 11) or right
    // (2 <= column <= 10) in every displayed record; the new column, or -1
    // when the move does not apply.
    int MoveLeft(int column);
    int MoveRight(int column);

    // Selection commands on the displayed set; no changed flag.
    void SelectAll();
    void SelectNone();
    void SelectUnsent();
    void ClearSendStates();

    // Sorts the displayed set by `column`; a stable order by the column's key
    // (column 0 "0" unsent / "1" otherwise, column 1 "1" selected / "0",
    // fields their bytes, unsigned, a prefix before its extensions).
    // Remembers the direction for the header click (document modified).
    void Sort(int column, bool descending);
    // The header click: descending when the column was last sorted ascending.
    void SortByHeader(int column);
    bool NextSortDescending(int column) const { return nextSortDescending_[column]; }

    // The sort key of displayed record `record` in `column`.
    std::string SortKey(const TPVRecord& record, int column) const;

    // Duplicate search on Book by field column `column`, asking `ask` about
    // each equal pair; messages as the command shows them.
    DuplicateOutcome FindDuplicates(int column, const DuplicateQuestion& ask);
    // Deletes every record of Book whose value in `column` equals that of an
    // earlier record; the first of each group stays.
    DuplicateOutcome DeleteAllDuplicates(int column);
    // The text the duplicate dialog shows for Book record `record`.
    std::string DuplicateText(int record) const;

    // Checks the displayed set's values in `column` as mail addresses; shows
    // the message. `onProblem` (when given) runs for the failing record before
    // the message, so the window can select its cell.
    AddressProblem CheckMailAddresses(int column, const std::function<void(int record)>& onProblem = {});
    // The check of one value: empty when it passes, else its message.
    static std::string AddressError(std::string_view value);

    // Filtering. BeginFilter starts the view when filtering is off (Book's
    // origin ids renumbered, FilterView a copy of Book); false when Book is
    // empty (nothing to filter). ApplyFilter narrows the view by `field`
    // (0-based) and `text`: choice 0 keeps equal values, 1 values containing
    // the text, 2 values not containing it; filtering is on from then.
    // CancelFilter drops a view that BeginFilter started and no filter
    // narrowed (the dialog's Cancel on the first filter).
    bool BeginFilter();
    void ApplyFilter(int field, const std::string& text, int choice);
    void CancelFilter();
    // The distinct non-empty values of `field` over the displayed set, sorted.
    std::vector<std::string> DistinctValues(int field) const;
    // Writes every view record back to the Book record of its origin id and
    // drops the view.
    void FilteringOff();

    // Whether `text` holds `part` at a character start (CP932-aware); an
    // empty part is never found.
    static bool ContainsText(std::string_view text, std::string_view part);

private:
    static void ShowNeedFieldColumn(const std::string& caption);
    DuplicateOutcome DeleteMarked(const std::vector<char>& marks);

    TPVDatabase book_;
    std::unique_ptr<TPVDatabase> filterView_;
    bool viewPending_ = false;  // the view exists for the filter dialog only
    bool nextSortDescending_[kColumns] = {};
};
