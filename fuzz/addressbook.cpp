// Both readers of address-book text files. The first byte picks the
// separator (and the import's encoding); the rest is the file.
//
// The address-book reader: what it reads is written back and read again,
// giving the same records. The import reader: no value holds a line break
// or NUL, no line has more values than the cap, the record count and the
// list of lossy values stay within the store.

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "addressbook/Database.h"
#include "addressbook/Importdatabase.h"

namespace {

void CheckBook(const uint8_t* data, size_t size, int format, const std::string& input) {
    TempDir& dir = fuzz::Folder();
    TPVDatabase book;
    if (!book.LoadFromFile(input, format)) return;
    FUZZ_CHECK(book.Count >= 0 && book.Count <= TPVDatabase::SlotCount, "record count");

    std::string text, problem;
    if (!book.BuildText(format, false, text, problem)) {
        FUZZ_CHECK(!problem.empty(), "a refused save says why");
        return;
    }
    const std::string saved = dir.file("saved.csv");
    FUZZ_CHECK(book.SaveToFile(saved, format, false), "the book saves");
    FUZZ_CHECK(TempDir::read(saved) == text, "the file holds the text");

    TPVDatabase again;
    FUZZ_CHECK(again.LoadFromFile(saved, format), "a saved book loads");
    FUZZ_CHECK(again.Count == book.Count, "records after a save and a load");
    for (int i = 0; i < book.Count; ++i) {
        for (int f = 0; f < TPVDatabase::FileFieldCount; ++f) {
            FUZZ_CHECK(book.Records[i].Values[f] == again.Records[i].Values[f],
                       "value after a save and a load");
        }
    }
    (void)data;
    (void)size;
}

void CheckImport(int format, int encoding, const std::string& input) {
    TPVImportDatabase book;
    book.Encoding = encoding;
    if (!book.LoadFromFile(input, format)) return;
    FUZZ_CHECK(book.Count >= 0 && book.Count <= TPVDatabase::SlotCount, "record count");
    for (int i = 0; i < book.Count; ++i) {
        const auto& values = book.Records[i].Values;
        FUZZ_CHECK(values.size() <= static_cast<size_t>(TPVImportDatabase::MaxLineValues), "values per line");
        for (const std::string& v : values) {
            FUZZ_CHECK(v.find_first_of(std::string("\r\n\0", 3)) == std::string::npos,
                       "no value holds a line break or NUL");
        }
    }
    for (const auto& [record, column] : book.LossyValues) {
        FUZZ_CHECK(record >= 0 && record < book.Count, "lossy value's record");
        FUZZ_CHECK(column >= 0 && static_cast<size_t>(column) < book.Records[record].Values.size(),
                   "lossy value's column");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    TempDir& dir = fuzz::Folder();
    auto ui = fuzz::FreshUi();
    const int format = (data[0] & 1) ? TPVDatabase::FormatTab : TPVDatabase::FormatComma;
    const int encoding = (data[0] >> 1) % 3;
    const std::string input = TempDir::writeAt(dir.file("input.csv"), fuzz::Bytes(data + 1, size - 1));
    CheckBook(data, size, format, input);
    CheckImport(format, encoding, input);
    return 0;
}
