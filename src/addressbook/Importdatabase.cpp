/*
 * Loads a delimited text file into the address book's records. The file's bytes are read, and
 * their encoding is detected or taken from Encoding. UTF-8 text is converted to CP932, with a mark
 * for each character that could not be kept, and line breaks inside quoted values are joined. Each
 * line is then parsed into the slot of the same number, and lossy cells are remembered by line and
 * value index with their marks replaced by kGeta. Overflow is cleared at the start, but Records,
 * Count, UsedEncoding and LossyValues are assigned only after every line is parsed, so a failed
 * read or allocation leaves the earlier records in place.
 */
#include "addressbook/Importdatabase.h"

#include <algorithm>
#include <new>

#include "shell/Codec.h"
#include "shell/UiServices.h"

namespace {

const char kGeta[] = "\x81\xAC";  // 〓, the mark of a character that could not be kept

// Length of the well-formed UTF-8 character at `pos`, or 0.
std::size_t Utf8CharLen(std::string_view s, std::size_t pos) {
    const unsigned char c = static_cast<unsigned char>(s[pos]);
    // Follows the UTF-8 well-formedness rules: C0, C1 and F5 upward never start a character, and
    // the second-byte range is narrowed to reject overlong forms, surrogates and code points above
    // U+10FFFF; e.g. E0 80 80 gives 0, because after E0 the second byte must be at least A0.
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;  // overlong
        if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;  // overlong
        if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input is malformed and gives 0.
    if (pos + n > s.size()) return 0;
    const unsigned char second = static_cast<unsigned char>(s[pos + 1]);
    if (second < lo || second > hi) return 0;
    for (std::size_t k = 2; k < n; ++k) {
        if ((static_cast<unsigned char>(s[pos + k]) & 0xC0) != 0x80) return 0;
    }
    return n;
}

// Length of the line break at `pos` (CR LF 2, CR or LF 1), or 0.
std::size_t BreakLen(std::string_view s, std::size_t pos) {
    if (s[pos] == '\n') return 1;
    if (s[pos] != '\r') return 0;
    // CR LF is one break of length 2; a lone CR, also at the very end, gives 1.
    return pos + 1 < s.size() && s[pos + 1] == '\n' ? 2 : 1;
}

// Whether the valid UTF-8 `s` holds kana, kanji or full-width forms.
bool HasJapanese(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = Utf8CharLen(s, i);
        if (n == 3) {
            // Decodes the 3-byte code point; the ranges are CJK punctuation with hiragana and
            // katakana, the CJK unified ideographs, and the half-width and full-width forms. A
            // malformed byte is stepped over one at a time.
            const unsigned cp = (static_cast<unsigned char>(s[i]) & 0x0F) << 12 |
                                (static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6 |
                                (static_cast<unsigned char>(s[i + 2]) & 0x3F);
            if ((cp >= 0x3000 && cp <= 0x30FF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
                (cp >= 0xFF00 && cp <= 0xFFEF))
                return true;
        }
        i += n == 0 ? 1 : n;
    }
    return false;
}

}  // namespace

bool TPVImportDatabase::IsValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = Utf8CharLen(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

bool TPVImportDatabase::IsValidCp932(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // ASCII and the single-byte half-width katakana range need no trail byte.
        if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) {
            ++i;
            continue;
        }
        // A lead byte at the very end has no trail byte and fails; a trail byte must lie from 0x40
        // to 0xFC, excluding 0x7F.
        if (!IsSjisLeadByte(c) || i + 1 >= bytes.size()) return false;
        const unsigned char t = static_cast<unsigned char>(bytes[i + 1]);
        if (t < 0x40 || t == 0x7F || t > 0xFC) return false;
        i += 2;
    }
    return true;
}

int TPVImportDatabase::DetectEncoding(std::string_view bytes, bool* ambiguous) {
    if (ambiguous) *ambiguous = false;
    // A leading UTF-8 byte order mark settles the question without a scan.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return EncodingUtf8;
    const bool nonAscii =
        std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    // Pure ASCII, or anything that is not valid UTF-8, is read as CP932.
    if (!nonAscii || !IsValidUtf8(bytes)) return EncodingCp932;
    // Japanese text in UTF-8 is nearly always valid CP932 byte for byte as
    // well, but reads as kana and kanji only in UTF-8. Bytes that are valid
    // both ways and hold no Japanese in UTF-8 ("é" is also "ﾃｩ") could be
    // either.
    if (ambiguous) *ambiguous = IsValidCp932(bytes) && !HasJapanese(bytes);
    return EncodingUtf8;
}

std::string TPVImportDatabase::Utf8ToImportText(std::string_view utf8) {
    // The byte order mark is dropped so that it does not reach the first field.
    if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
    std::string out;
    out.reserve(utf8.size());
    // Line by line: most lines convert whole; only a line that loses a
    // character is converted one character at a time to place the marks.
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        std::size_t end = utf8.find('\n', pos);
        // Each line keeps its '\n', so the output keeps the input's line structure.
        end = end == std::string_view::npos ? utf8.size() : end + 1;
        const std::string_view line = utf8.substr(pos, end - pos);
        bool lossy = false;
        std::string converted = IsValidUtf8(line) ? Utf8ToCp932(line, &lossy) : std::string();
        // Invalid lines also take the slow path, where each malformed byte becomes a single
        // LossMark and the scan resumes at the next byte.
        if (IsValidUtf8(line) && !lossy) {
            out += converted;
        } else {
            for (std::size_t i = 0; i < line.size();) {
                std::size_t n = Utf8CharLen(line, i);
                if (n == 0) {
                    out += LossMark;
                    ++i;
                    continue;
                }
                bool lost = false;
                std::string one = Utf8ToCp932(line.substr(i, n), &lost);
                // A character that converts to nothing is also counted as lost.
                if (lost || one.empty()) {
                    out += LossMark;
                } else {
                    out += one;
                }
                i += n;
            }
        }
        pos = end;
    }
    return out;
}

std::string TPVImportDatabase::JoinQuotedLineBreaks(std::string_view text, char separator) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;  // text before this offset is in `out`
    std::size_t i = 0;
    // fieldStart is true at the start of the text and after each separator or line break; only
    // then does a quote open a quoted value.
    bool fieldStart = true;
    std::vector<std::size_t> breaks;
    while (i < text.size() && text[i] != '\0') {
        const char c = text[i];
        if (fieldStart && c == '"') {
            // A quoted value: find its closing quote, noting the line breaks.
            breaks.clear();
            std::size_t j = i + 1;
            bool closed = false;
            while (j < text.size() && text[j] != '\0') {
                if (text[j] == '"') {
                    // A doubled quote is an escaped quote inside the value, not the value's end.
                    if (j + 1 < text.size() && text[j + 1] == '"') {
                        j += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                if (std::size_t b = BreakLen(text, j)) {
                    // Past MaxJoinedBreaks breaks the scan gives up with closed false, so every
                    // break of that value is kept.
                    if (breaks.size() >= static_cast<std::size_t>(MaxJoinedBreaks)) break;
                    breaks.push_back(j);
                    j += b;
                    continue;
                }
                j += SjisCharLen(text, j);
            }
            fieldStart = false;
            if (closed) {
                // Each break, CR LF included, becomes one space; e.g. a,"x\r\ny",b turns into a,"x
                // y",b.
                for (std::size_t b : breaks) {
                    out.append(text.substr(copied, b - copied));
                    out += ' ';
                    copied = b + BreakLen(text, b);
                }
                i = j + 1;
            } else {
                // An unclosed quote is passed over as one character and scanning resumes after it,
                // so its line breaks stay line breaks.
                ++i;
            }
            continue;
        }
        if (c == separator) {
            fieldStart = true;
            ++i;
        } else if (std::size_t b = BreakLen(text, i)) {
            fieldStart = true;
            i += b;
        } else {
            fieldStart = false;
            i += SjisCharLen(text, i);
        }
    }
    // Scanning stops at a NUL byte, but everything after the last joined break, the NUL and the
    // bytes after it included, is still copied.
    out.append(text.substr(copied));
    return out;
}

bool TPVImportDatabase::LoadFromFile(const std::string& path, int format) {
    Overflow = 0;
    auto ui = Ui();
    ui->ProgressOpen("Load data", "Reading data");
    ui->ProgressSetRange(0, 100);
    ui->ProgressSetPosition(0);

    std::string text;
    if (!ReadFileText(path, text)) {
        ShowInfoMessage("Open Address Book", "Could not open file.");
        ui->ProgressClose();
        return false;
    }

    try {
        const int encoding = Encoding == EncodingAuto ? DetectEncoding(text) : Encoding;
        const bool converted = encoding == EncodingUtf8;
        if (converted) text = Utf8ToImportText(text);
        text = JoinQuotedLineBreaks(text, Separator(format));
        std::set<std::pair<int, int>> lossy;

        const std::size_t lineCount = CountLines(text);
        ui->ProgressSetLabel("Creating Address Book");
        // The progress range is clamped to the largest int for very long files.
        ui->ProgressSetRange(0, lineCount > 0x7fffffffu ? 0x7fffffff : static_cast<int>(lineCount));

        // Fresh slots, at least SlotCount of them, so every index below SlotCount has a slot.
        std::vector<TPVRecord> slots(std::max<std::size_t>(SlotCount, Records.size()));
        int count = 0;
        uint8_t overflow = 0;
        std::size_t pos = 0, index = 0;
        std::string_view line;
        while (NextLine(text, pos, line)) {
            if (ProgressStepAt(index, lineCount)) ui->ProgressSetPosition(static_cast<int>(std::min<std::size_t>(index, 0x7fffffff)));
            if (index >= static_cast<std::size_t>(SlotCount)) {
                // Only a line that would have made a record is lost: empty
                // lines after slot 1,000 add nothing, as they do anywhere at
                // the end of a file, and set no Overflow.
                do {
                    if (!line.empty()) {
                        overflow = 1;
                        break;
                    }
                } while (NextLine(text, pos, line));
                break;
            }
            // Slot i holds line i; an empty line leaves a record with no
            // values (the import flow makes it 20 empty values).
            if (!line.empty()) {
                TPVRecord& record = slots[index];
                ParseLine(record, std::string(line), format);
                // Count is one past the last non-empty line, so empty lines in the middle stay as
                // records and trailing ones do not; the lines a, "", b, "" give Count 3.
                count = static_cast<int>(index) + 1;
                // Only converted text can carry marks from the conversion, so CP932 input is never
                // scanned for them.
                if (converted && line.find(LossMark) != std::string_view::npos) {
                    for (std::size_t k = 0; k < record.Values.size(); ++k) {
                        std::string& value = record.Values[k];
                        if (value.find(LossMark) == std::string::npos) continue;
                        lossy.insert({static_cast<int>(index), static_cast<int>(k)});
                        std::string marked;
                        for (char ch : value) {
                            // Each single-byte LossMark is widened to the two-byte kGeta, and the
                            // line and value index were stored above so that callers can find the
                            // damaged cells.
                            if (ch == LossMark) {
                                marked += kGeta;
                            } else {
                                marked += ch;
                            }
                        }
                        value = std::move(marked);
                    }
                }
            }
            ++index;
        }
        Records = std::move(slots);
        Count = count;
        Overflow = overflow;
        UsedEncoding = encoding;
        LossyValues = std::move(lossy);
    } catch (const std::bad_alloc&) {
        ShowInfoMessage("Open Address Book", "Could not open file.");
        ui->ProgressClose();
        return false;
    }
    ui->ProgressClose();
    return true;
}

void TPVImportDatabase::ParseLine(TPVRecord& record, const std::string& line, int format) {
    const char sep = Separator(format);
    std::string_view text(line);
    std::size_t p = 0;
    for (;;) {
        // The limit counts the values already in the record, so values beyond MaxLineValues in
        // total are dropped.
        if (record.Values.size() >= static_cast<std::size_t>(MaxLineValues)) return;
        std::string_view rest = text.substr(p);
        std::size_t k = FindSeparator(rest, sep);
        std::string_view field = k == std::string_view::npos ? rest : rest.substr(0, k);
        record.Values.push_back(StripEnclosingQuotes(field));
        if (k == std::string_view::npos) return;
        // The next field starts just after the separator, so the text after the last separator
        // becomes the final value.
        p += k + 1;
    }
}
