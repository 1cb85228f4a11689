#pragma once

#include <string>
#include <vector>

#include "addressbook/Database.h"
#include "addressbook/Importdatabase.h"

// The decisions of the address-book import and of the named book files that
// need no window: building the store from the chosen columns, the preview's
// column moves, the checks of a book title and the listing of the books.

// Columns the import reads from a file; later ones are never offered.
constexpr int kImportColumnLimit = 200;
// Columns the user may choose.
constexpr int kImportChosenLimit = 10;

struct ImportBuildResult {
    bool tooManyRecords = false;  // the "more than 1,000 records" message is due
    int lossyValues = 0;          // imported values that show the geta mark
};

// The store of the chosen columns (`chosen[k]`: column k is taken; columns
// past `chosen` or past kImportColumnLimit are not). Every record of `file`
// becomes a record of 20 values, not selected, state 0, whose first values
// are its chosen columns in file order; the field names are the defaults.
// With `useHeader` the first record gives the names of as many fields as the
// file's first line has columns (the ones after the chosen ones empty) and is
// removed. At most 1,000 records stay.
ImportBuildResult BuildChosenStore(const TPVImportDatabase& file, const std::vector<bool>& chosen,
                                   bool useHeader, TPVDatabase& out);

// The store shown in the preview and taken over on OK: a copy of `chosen`
// with its field names, every record and the names padded to 20 values.
void MakePreviewStore(const TPVDatabase& chosen, TPVDatabase& preview);

// Moves the value in column `from` of every record in use to column `to`
// (both 0 .. 9), the columns in between shifting by one toward `from`.
// Field names do not move.
void MoveColumn(TPVDatabase& store, int from, int to);

// Longest book title, in bytes of its CP932 text.
constexpr std::size_t kBookTitleMaxBytes = 200;

// Empty when `title` (CP932) can name a book file; otherwise the message
// that says why not: blank, "." or "..", a "/" or a control character in
// it, or longer than kBookTitleMaxBytes bytes.
std::string BookTitleProblem(const std::string& title);

// Titles of the book files in `folder`: the files whose name ends in
// exactly ".csv" (case-sensitive), without it, in the listing's order.
std::vector<std::string> ListBookTitles(const std::string& folder);
