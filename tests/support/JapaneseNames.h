#pragma once

#include <string>

// Names that trip path handling, each written out byte by byte from the code
// tables (never made by the converter under test): the CP932 text the core
// holds and the UTF-8 name the file has on disk.
//
// 髙表ソ: 髙 is an IBM extension kanji (CP932 FB FC); 表 (95 5C) and ソ (83 5C)
// have "\" as their second byte, which must never be taken for a separator.
inline const std::string kTrickyFolderCp932 =
    "\xFB\xFC"
    "\x95\x5C"
    "\x83\x5C";
inline const std::string kTrickyFolderUtf8 =
    "\xE9\xAB\x99"
    "\xE8\xA1\xA8"
    "\xE3\x82\xBD";

// 案内状.pdf
inline const std::string kAnnaiCp932 = "\x88\xC4\x93\xE0\x8F\xF3.pdf";
inline const std::string kAnnaiUtf8 = "\xE6\xA1\x88\xE5\x86\x85\xE7\x8A\xB6.pdf";

// 案内😀.pdf: the emoji has no CP932 form.
inline const std::string kEmojiNameUtf8 = "\xE6\xA1\x88\xE5\x86\x85\xF0\x9F\x98\x80.pdf";
