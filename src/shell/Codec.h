#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// CP932 (Shift_JIS) helpers shared by every scanner and by the UI boundary.

// Lead byte of a double-byte CP932 character: 0x81-0x9F or 0xE0-0xFC.
inline bool IsSjisLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Byte length of the character that starts at `pos` (1 or 2; 1 for a lead
// byte that ends the text).
inline std::size_t SjisCharLen(std::string_view text, std::size_t pos) {
    return (IsSjisLeadByte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size()) ? 2 : 1;
}

// CP932 bytes to UTF-8. Bytes that do not form a CP932 character become U+FFFD.
std::string Cp932ToUtf8(std::string_view cp932);

// UTF-8 to CP932. Characters CP932 cannot hold are dropped; `lossy` (when
// given) tells whether that happened.
std::string Utf8ToCp932(std::string_view utf8, bool* lossy = nullptr);

// File names. Linux keeps a file name as bytes in the locale's encoding,
// which is UTF-8 on every system this runs on (Qt 6 also reads and writes
// file names as UTF-8, whatever the locale says). The core holds every path
// and file name as CP932 text, like every other text, and these three
// functions are the only crossing: CP932 -> file-system name where a file is
// opened, listed, created, renamed or removed, and back where a name comes
// from the file system. "/" is never a trail byte in CP932, so folders can
// be split and joined on the CP932 text; "\" (0x5C) is, and is never taken
// for a separator.

// The file-system name of the CP932 path `path`. Empty (which names no file)
// when `path` holds bytes that are no CP932 text.
std::string FsName(std::string_view path);

// The CP932 text of the file-system name `name`. False, with `path` empty,
// when CP932 cannot hold the name: a character outside CP932, bytes that are
// no UTF-8, or a character that CP932 would give back as another one ("¥"
// would come back as "\", "〜" as "～"), because the text would then name a
// different file.
bool PathFromFsName(std::string_view name, std::string& path);

// The file-system name `name` as CP932 text for a message that names it:
// every character that CP932 cannot hold shows as "?".
std::string FsNameForMessage(std::string_view name);
