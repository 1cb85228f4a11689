/*
 * Keeps a working copy of the address book and, on demand, a second filtered copy that the grid
 * shows in its place. Most commands find their target through Displayed(), so they act on the view
 * while one exists and on the book otherwise. AddRecord and the duplicate commands always work on
 * the book. Load and StoreTo move whole databases in and out. View records are tied back to book
 * records through OriginId, which BeginFilter renumbers before copying and FilteringOff uses to
 * write edits back. The two changed flags record what the window must report when it closes.
 */
#include "addressbook/DbEditor.h"

#include <algorithm>
#include <unordered_set>

#include "delivery/Mailcreate.h"
#include "shell/Codec.h"
#include "shell/UiServices.h"

namespace {

// Value returns missing fields by reference, so the empty result must outlive every caller; a
// static empty string does.
const std::string kEmpty;

const char* const kCaptionDuplicates = "Delete Duplicates";
const char* const kCaptionCheck = "Check Mail Addresses";
const char* const kNeedFieldColumn = "Please select a record.\n(You can only select an input field)";

// True for grid columns 2 to 11, the value columns; columns 0 and 1 show the send state and the
// selected flag.
bool IsFieldColumn(int column) {
    return column >= TDbEditor::kFirstFieldColumn && column < TDbEditor::kColumns;
}

bool InRange(const TPVDatabase& db, int record) { return record >= 0 && record < db.Count; }

// The value list of a record with at least `n` entries.
std::vector<std::string>& ValuesOf(TPVRecord& record, std::size_t n) {
    // Only grows the list and never shrinks it, so a record holding more than n values keeps all
    // of them.
    if (record.Values.size() < n) record.Values.resize(n);
    return record.Values;
}

}  // namespace

TDbEditor::TDbEditor() = default;

void TDbEditor::Load(const TPVDatabase& live) {
    // The view is dropped first, without a write-back, because its records belong to the book that
    // is being replaced.
    filterView_.reset();
    viewPending_ = false;
    book_.CopyFrom(live);
    documentModified = false;
    addressBookModified = false;
}

void TDbEditor::StoreTo(TPVDatabase& live) {
    // Leaving filtering first writes the view's edits back into the book; otherwise live would
    // receive the book without them.
    if (filterView_) FilteringOff();
    live.CopyFrom(book_);
}

const std::string& TDbEditor::Value(const TPVRecord& record, int field) {
    // Negative or past-the-end fields give the shared empty string, so a short record reads as if
    // it were padded with blanks.
    if (field < 0 || field >= static_cast<int>(record.Values.size())) return kEmpty;
    return record.Values[field];
}

std::string TDbEditor::OneLine(std::string_view value) {
    // CR and LF are single bytes that never occur as a trail byte.
    std::string line(value);
    std::replace(line.begin(), line.end(), '\r', ' ');
    std::replace(line.begin(), line.end(), '\n', ' ');
    return line;
}

std::string TDbEditor::CellText(int record, int column) const {
    const TPVDatabase& db = Displayed();
    if (!InRange(db, record)) return {};
    const TPVRecord& r = db.Records[record];
    // Any send state other than the three listed shows as an empty cell.
    if (column == 0) {
        switch (r.SendState) {
            case TPVDatabase::SendWaiting:
                return "W";
            case TPVDatabase::SendCompleted:
                return "C";
            case TPVDatabase::SendError:
                return "E";
            default:
                return {};
        }
    }
    if (column == 1) return r.Selected ? "S" : "";
    if (!IsFieldColumn(column)) return {};
    return OneLine(Value(r, column - kFirstFieldColumn));
}

bool TDbEditor::SetCell(int record, int column, const std::string& text) {
    TPVDatabase& db = Displayed();
    if (!InRange(db, record) || !IsFieldColumn(column)) return false;
    // Padding to FieldCount first lets an edit land in a field that a short record never held,
    // e.g. column 11 (field 9) of a record with 3 values.
    ValuesOf(db.Records[record], TPVDatabase::FieldCount)[column - kFirstFieldColumn] = text;
    documentModified = true;
    addressBookModified = true;
    return true;
}

bool TDbEditor::ToggleSelected(int record) {
    TPVDatabase& db = Displayed();
    if (!InRange(db, record)) return false;
    // Flips between 0 and 1; any nonzero value counts as selected and becomes 0.
    db.Records[record].Selected = db.Records[record].Selected ? 0 : 1;
    return true;
}

std::vector<std::string> TDbEditor::RecordValues(int record) const {
    const TPVDatabase& db = Displayed();
    // Always FieldCount entries: extra source values are cut, missing ones stay empty, and an
    // out-of-range record gives all-empty values.
    std::vector<std::string> values(TPVDatabase::FieldCount);
    if (!InRange(db, record)) return values;
    const auto& source = db.Records[record].Values;
    std::copy_n(source.begin(), std::min(source.size(), values.size()), values.begin());
    return values;
}

void TDbEditor::ReplaceValues(int record, const std::vector<std::string>& values) {
    TPVDatabase& db = Displayed();
    if (!InRange(db, record)) return;
    // Only the first values.size() entries are overwritten, and later ones keep their contents;
    // unlike SetCell, only documentModified is set.
    auto& target = ValuesOf(db.Records[record], TPVDatabase::FieldCount);
    std::copy_n(values.begin(), std::min(values.size(), target.size()), target.begin());
    documentModified = true;
}

bool TDbEditor::AddRecord(const std::vector<std::string>& values) {
    if (!CanAdd()) return false;
    // The record goes to the book even while a view is shown, so it is not in the view until
    // filtering ends.
    const int index = book_.Count;
    book_.ResetRecord(index);
    TPVRecord& r = book_.Records[index];
    std::copy_n(values.begin(), std::min<std::size_t>(values.size(), TPVDatabase::FieldCount),
                r.Values.begin());
    r.Selected = 0;
    r.SendState = TPVDatabase::SendWaiting;
    // No view record carries this id, so "Filtering Off" leaves it as it is.
    r.OriginId = -1;
    book_.Count = index + 1;
    documentModified = true;
    return true;
}

void TDbEditor::ShowBookFull() {
    ShowInfoMessage("Field Input", "You have reached the maximum amount of data that can be entered.");
}

void TDbEditor::DeleteRecords(std::vector<int> records) {
    TPVDatabase& db = Displayed();
    // Deleting from the highest index down keeps the lower indices pointing at the same records;
    // e.g. {2, 5, 2} becomes {5, 2}, and removing 5 first leaves index 2 unchanged.
    std::sort(records.begin(), records.end(), std::greater<>());
    records.erase(std::unique(records.begin(), records.end()), records.end());
    bool deleted = false;
    for (int record : records) {
        if (!InRange(db, record)) continue;
        // The book's copy is found by the view record's OriginId, which is read before the view
        // record itself is deleted.
        if (Filtering()) book_.DeleteRecordById(db.Records[record].OriginId);
        db.DeleteRecord(record);
        deleted = true;
    }
    if (deleted) documentModified = true;
}

bool TDbEditor::ConfirmAndDeleteRecords(const std::vector<int>& records) {
    // An empty book skips the question and returns false.
    if (book_.Count == 0) return false;
    if (!ConfirmYesNo("Delete Record", "Do you want to delete this record?")) return false;
    // Returns true after a Yes even when every index was out of range and nothing was removed.
    DeleteRecords(records);
    return true;
}

int TDbEditor::MoveLeft(int column) {
    // Columns 3 to 11 only, since column 2 has no field to its left; column 5 (field 3) swaps
    // values 2 and 3 in each record and returns 4.
    if (column < kFirstFieldColumn + 1 || column >= kColumns) return -1;
    TPVDatabase& db = Displayed();
    const int field = column - kFirstFieldColumn;
    for (int i = 0; i < db.Count; ++i) {
        auto& values = ValuesOf(db.Records[i], TPVDatabase::FieldCount);
        std::swap(values[field - 1], values[field]);
    }
    documentModified = true;
    return column - 1;
}

int TDbEditor::MoveRight(int column) {
    // Columns 2 to 10 only, since column 11 is the last field.
    if (column < kFirstFieldColumn || column >= kColumns - 1) return -1;
    TPVDatabase& db = Displayed();
    const int field = column - kFirstFieldColumn;
    for (int i = 0; i < db.Count; ++i) {
        auto& values = ValuesOf(db.Records[i], TPVDatabase::FieldCount);
        std::swap(values[field], values[field + 1]);
    }
    documentModified = true;
    return column + 1;
}

void TDbEditor::SelectAll() {
    TPVDatabase& db = Displayed();
    for (int i = 0; i < db.Count; ++i) db.Records[i].Selected = 1;
}

void TDbEditor::SelectNone() {
    TPVDatabase& db = Displayed();
    for (int i = 0; i < db.Count; ++i) db.Records[i].Selected = 0;
}

void TDbEditor::SelectUnsent() {
    TPVDatabase& db = Displayed();
    for (int i = 0; i < db.Count; ++i) {
        TPVRecord& r = db.Records[i];
        // Waiting and errored records become selected and completed ones unselected; any other
        // state keeps its flag.
        if (r.SendState == TPVDatabase::SendWaiting || r.SendState == TPVDatabase::SendError)
            r.Selected = 1;
        else if (r.SendState == TPVDatabase::SendCompleted)
            r.Selected = 0;
    }
}

void TDbEditor::ClearSendStates() {
    TPVDatabase& db = Displayed();
    for (int i = 0; i < db.Count; ++i) db.Records[i].SendState = TPVDatabase::SendWaiting;
}

std::string TDbEditor::SortKey(const TPVRecord& record, int column) const {
    // Every state other than waiting shares the key "1", so completed and errored records keep
    // their relative order.
    if (column == 0) return record.SendState == TPVDatabase::SendWaiting ? "0" : "1";
    if (column == 1) return record.Selected ? "1" : "0";
    return Value(record, column - kFirstFieldColumn);
}

void TDbEditor::Sort(int column, bool descending) {
    if (column < 0 || column >= kColumns) return;
    TPVDatabase& db = Displayed();
    const int n = db.Count;
    // Keys are computed once per record, so the comparator never rebuilds strings during the sort.
    std::vector<std::string> keys(n);
    for (int i = 0; i < n; ++i) keys[i] = SortKey(db.Records[i], column);
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    // A stable sort gives exactly the order of an exchange sort that never
    // swaps equal keys. std::string compares through char_traits<char>,
    // which orders bytes as unsigned and puts a prefix first.
    if (descending) {
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[b] < keys[a]; });
    } else {
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
    }
    std::vector<TPVRecord> sorted;
    sorted.reserve(n);
    // Records are moved into sorted order in a scratch vector and then moved back, so only the
    // first n slots of Records change.
    for (int i : order) sorted.push_back(std::move(db.Records[i]));
    std::move(sorted.begin(), sorted.end(), db.Records.begin());
    // Stores the opposite direction for the next header click: the array starts false, so the
    // first click on a column sorts ascending and the next sorts descending.
    nextSortDescending_[column] = !descending;
    documentModified = true;
}

void TDbEditor::SortByHeader(int column) {
    if (column < 0 || column >= kColumns) return;
    Sort(column, nextSortDescending_[column]);
}

void TDbEditor::ShowNeedFieldColumn(const std::string& caption) {
    ShowInfoMessage(caption, kNeedFieldColumn);
}

std::string TDbEditor::DuplicateText(int record) const {
    // Record numbers shown are 1-based; an out-of-range record yields only this prefix.
    std::string text = "Data Number" + std::to_string(record + 1) + " /   ";
    if (!InRange(book_, record)) return text;
    // Empty values are joined too, so each value keeps its position between the colons.
    for (int i = 0; i < TPVDatabase::FileFieldCount; ++i) {
        if (i > 0) text += ':';
        text += Value(book_.Records[record], i);
    }
    return text;
}

TDbEditor::DuplicateOutcome TDbEditor::DeleteMarked(const std::vector<char>& marks) {
    bool any = false;
    // Walks from the last index down, so each deletion leaves the lower marked indices valid.
    for (int i = static_cast<int>(marks.size()) - 1; i >= 0; --i) {
        if (!marks[i]) continue;
        book_.DeleteRecord(i);
        any = true;
    }
    if (!any) {
        ShowInfoMessage(kCaptionDuplicates, "No duplicate data was found.");
        return DuplicateOutcome::NoneFound;
    }
    documentModified = true;
    ShowInfoMessage(kCaptionDuplicates, "Duplicate data has been deleted.");
    return DuplicateOutcome::Deleted;
}

TDbEditor::DuplicateOutcome TDbEditor::FindDuplicates(int column, const DuplicateQuestion& ask) {
    if (!IsFieldColumn(column)) {
        ShowNeedFieldColumn(kCaptionDuplicates);
        return DuplicateOutcome::NoFieldColumn;
    }
    // The guard object clears the busy cursor on every return path, including the cancel return.
    struct Busy {
        Busy() { Ui()->SetBusyCursor(true); }
        ~Busy() { Ui()->SetBusyCursor(false); }
    } busy;
    const int field = column - kFirstFieldColumn;
    const int n = book_.Count;
    std::vector<char> marks(n, 0);
    bool stop = false;
    // Each top record a is compared with every later record b that is not yet marked, so a marked
    // bottom record drops out of all later pairs.
    for (int a = 0; a + 1 < n && !stop; ++a) {
        const std::string& va = Value(book_.Records[a], field);
        for (int b = a + 1; b < n; ++b) {
            if (marks[b] || Value(book_.Records[b], field) != va) continue;
            const int answer = ask(DuplicateText(a), DuplicateText(b));
            // Marking the top ends its comparisons, since a deleted top needs no more pairs, and
            // the outer loop moves on to a + 1.
            if (answer == DeleteTop) {
                marks[a] = 1;
                break;
            }
            if (answer == DeleteBottom) {
                marks[b] = 1;
            } else if (answer == StopSearch) {
                stop = true;
                break;
            } else if (answer == CancelSearch) {
                ShowInfoMessage(kCaptionDuplicates, "Cancelled.");
                return DuplicateOutcome::Cancelled;
            }
            // Any other answer (KeepBoth) goes on with the next bottom record.
        }
    }
    return DeleteMarked(marks);
}

TDbEditor::DuplicateOutcome TDbEditor::DeleteAllDuplicates(int column) {
    if (!IsFieldColumn(column)) {
        ShowNeedFieldColumn(kCaptionDuplicates);
        return DuplicateOutcome::NoFieldColumn;
    }
    struct Busy {
        Busy() { Ui()->SetBusyCursor(true); }
        ~Busy() { Ui()->SetBusyCursor(false); }
    } busy;
    // A record is marked exactly when an earlier record holds the same value,
    // which is what comparing every pair decides; a set of the values seen
    // so far decides it in one pass.
    const int field = column - kFirstFieldColumn;
    const int n = book_.Count;
    std::vector<char> marks(n, 0);
    // The views point into the book's value strings, which stay unchanged until DeleteMarked runs
    // after the loop.
    std::unordered_set<std::string_view> seen;
    seen.reserve(n);
    for (int i = 0; i < n; ++i) {
        // Example: the values x, y, x, x give the marks 0, 0, 1, 1, keeping only the first x.
        if (!seen.insert(Value(book_.Records[i], field)).second) marks[i] = 1;
    }
    return DeleteMarked(marks);
}

bool TDbEditor::ContainsText(std::string_view text, std::string_view part) {
    if (part.empty() || part.size() > text.size()) return false;
    // Stepping by SjisCharLen tries matches only at character starts, so a double-byte character
    // whose trail byte is 0x40 is never taken for an '@'.
    for (std::size_t pos = 0; pos + part.size() <= text.size(); pos += SjisCharLen(text, pos)) {
        if (text.compare(pos, part.size(), part) == 0) return true;
    }
    return false;
}

std::string TDbEditor::AddressError(std::string_view value) {
    // The checks run in this order and the first failure gives the message; a value with no '@'
    // and a comma reports only the missing '@'.
    if (!ContainsText(value, "@")) return "Mail address doesn not contain the @ mark.";
    if (ContainsText(value, ",")) return "Mail address contains a comma.";
    if (!IsSingleByteText(value)) return "Mail address contains double-byte characters.";
    return {};
}

TDbEditor::AddressProblem TDbEditor::CheckMailAddresses(int column,
                                                        const std::function<void(int)>& onProblem) {
    AddressProblem problem;
    if (!IsFieldColumn(column)) {
        ShowNeedFieldColumn(kCaptionCheck);
        // The record stays -1 here, so a caller tells this case from a passing check only by the
        // text.
        problem.text = kNeedFieldColumn;
        return problem;
    }
    const TPVDatabase& db = Displayed();
    const int field = column - kFirstFieldColumn;
    // Stops at the first failing record; later records are not checked.
    for (int i = 0; i < db.Count; ++i) {
        std::string error = AddressError(Value(db.Records[i], field));
        if (error.empty()) continue;
        problem.record = i;
        problem.text = std::move(error);
        if (onProblem) onProblem(i);
        ShowInfoMessage(kCaptionCheck, problem.text);
        return problem;
    }
    ShowInfoMessage(kCaptionCheck, "No invalid mail addresses found.");
    return problem;
}

bool TDbEditor::BeginFilter() {
    if (book_.Count == 0) return false;
    if (!filterView_) {
        // Renumbering before the copy gives each view record the same OriginId as its book record,
        // the link that DeleteRecords and FilteringOff rely on.
        book_.RenumberIds();
        filterView_ = std::make_unique<TPVDatabase>();
        filterView_->CopyFrom(book_);
        // The view starts out pending: Displayed() already returns it, but Filtering() stays false
        // until ApplyFilter narrows it.
        viewPending_ = true;
    }
    return true;
}

void TDbEditor::ApplyFilter(int field, const std::string& text, int choice) {
    if (!filterView_) return;
    viewPending_ = false;
    TPVDatabase& db = *filterView_;
    // Walking backwards keeps the unvisited indices valid while records are deleted; any choice
    // other than 1 or 2 keeps only exactly equal values.
    for (int i = db.Count - 1; i >= 0; --i) {
        const std::string& v = Value(db.Records[i], field);
        bool drop;
        switch (choice) {
            case 1:
                drop = !ContainsText(v, text);
                break;
            case 2:
                drop = ContainsText(v, text);
                break;
            default:
                drop = v != text;
                break;
        }
        if (drop) db.DeleteRecord(i);
    }
}

void TDbEditor::CancelFilter() {
    // Once a filter has narrowed the view it stays; only a view that was never narrowed is
    // dropped.
    if (viewPending_) {
        filterView_.reset();
        viewPending_ = false;
    }
}

std::vector<std::string> TDbEditor::DistinctValues(int field) const {
    const TPVDatabase& db = Displayed();
    std::vector<std::string> values;
    values.reserve(db.Count);
    for (int i = 0; i < db.Count; ++i) {
        const std::string& v = Value(db.Records[i], field);
        // Empty values are skipped, and sort followed by unique leaves each value once, in byte
        // order.
        if (!v.empty()) values.push_back(v);
    }
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

void TDbEditor::FilteringOff() {
    if (!filterView_) return;
    // A pending view was never narrowed, so nothing is written back and the view is simply
    // dropped.
    if (!viewPending_) {
        const TPVDatabase& view = *filterView_;
        for (int i = 0; i < view.Count; ++i) {
            const TPVRecord& from = view.Records[i];
            // Searches the book from its end for the record with the same OriginId; records added
            // while filtering carry -1 and match no view record.
            for (int j = book_.Count - 1; j >= 0; --j) {
                TPVRecord& to = book_.Records[j];
                if (to.OriginId != from.OriginId) continue;
                to.Values = from.Values;
                to.Selected = from.Selected;
                to.SendState = from.SendState;
                break;
            }
        }
        // Ids are renumbered only after the write-back, once every view record has found its
        // match.
        book_.RenumberIds();
    }
    filterView_.reset();
    viewPending_ = false;
}
