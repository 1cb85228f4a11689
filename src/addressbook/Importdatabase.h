#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "addressbook/Database.h"

// The reader of foreign comma/tab files for import: one
// record per line in slot i = line i, as many values as the line has fields,
// doubled quotes kept as they are.
class TPVImportDatabase : public TPVDatabase {
public:
    uint8_t Overflow = 0;  // set when the file has non-empty lines beyond slot 1,000

    // Values kept per line; the rest of a longer line is dropped. The import
    // flow uses the first 200 columns only; the cap keeps a
    // pathological line (millions of separators) from exhausting memory.
    static constexpr int MaxLineValues = 1000;

    // How the file's bytes are read: EncodingAuto decides by DetectEncoding.
    static constexpr int EncodingAuto = 0;
    static constexpr int EncodingCp932 = 1;
    static constexpr int EncodingUtf8 = 2;
    int Encoding = EncodingAuto;  // set before LoadFromFile
    int UsedEncoding = EncodingCp932;  // what the last LoadFromFile read the file as

    // (record, column) of every value that held a character CP932 cannot
    // hold; the value shows the geta mark in its place.
    std::set<std::pair<int, int>> LossyValues;

    // A quoted value spans at most this many line breaks; a quote left open
    // longer is taken for a stray one and its lines stay lines.
    static constexpr int MaxJoinedBreaks = 100;

    TPVImportDatabase() = default;

    // EncodingUtf8 for a UTF-8 byte-order mark, or for bytes that are valid
    // UTF-8 and hold non-ASCII; EncodingCp932 for anything else. `ambiguous`
    // is set when the bytes without a mark read as UTF-8 but are also valid
    // CP932 and hold no Japanese as UTF-8, so that only the user can tell.
    static int DetectEncoding(std::string_view bytes, bool* ambiguous = nullptr);

    // Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
    // code points above U+10FFFF).
    static bool IsValidUtf8(std::string_view bytes);

    // Whether every non-ASCII byte of `bytes` belongs to a CP932 character.
    static bool IsValidCp932(std::string_view bytes);

    // UTF-8 (byte-order mark dropped) to CP932; every character CP932 cannot
    // hold becomes LossMark, a byte that CP932 text never holds.
    static std::string Utf8ToImportText(std::string_view utf8);
    static constexpr char LossMark = '\xFF';

    // The text with every line break inside a quoted value (RFC 4180) turned
    // into one blank, so that a spreadsheet row that holds multi-line values
    // is one line. Quotes and separators count at CP932 character starts
    // only; a quote that is not closed within MaxJoinedBreaks line breaks
    // or before the end joins nothing.
    static std::string JoinQuotedLineBreaks(std::string_view text, char separator);

    // Clears Overflow and the store, then reads line i into slot i (no
    // 20-value prefill, no OriginId). Count = index of the last non-empty
    // line + 1; an empty line between non-empty ones leaves a record with no
    // values; empty lines at the end add nothing. Reading stops at line
    // 1,001; Overflow is set when a non-empty line lies there or later; no
    // message. Progress dialog as in TPVDatabase. False (store unchanged,
    // "Could not open file." shown) when the file cannot be read.
    // The bytes are read as `Encoding` says (UTF-8 is converted to CP932
    // first, unconvertible characters become the geta mark and are listed
    // in LossyValues), and quoted values that span lines are joined before
    // the text is split into lines.
    bool LoadFromFile(const std::string& path, int format) override;

    // Appends one value per field of `line`: enclosing quotes stripped,
    // doubled quotes kept; a line that ends
    // with a separator gets a last empty value; an empty line gives one empty
    // value (LoadFromFile does not call it for empty lines). At most
    // MaxLineValues values are appended.
    void ParseLine(TPVRecord& record, const std::string& line, int format) override;
};
