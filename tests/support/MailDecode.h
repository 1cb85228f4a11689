#pragma once

#include <string>
#include <string_view>
#include <vector>

// Readers of what the mail writer puts on the wire, independent of the
// writer's own code: glibc's iconv, nkf, and a CP50221 decoder of our own.

// `bytes` in the iconv character set `charset` as UTF-8; false when they are
// not valid there.
bool IconvToUtf8(const char* charset, std::string_view bytes, std::string& utf8);

// An ISO-2022-JP text back to Shift_JIS: every JIS code in ESC $ B mode
// by the inverse of the CP932 arithmetic. False for a byte of 0x80 or above,
// an unknown escape sequence, a code outside rows and columns 0x21-0x7E, a
// line break inside a two-byte run, or a text that ends in two-byte mode.
bool JisToSjis(std::string_view jis, std::string& sjis);

// An ISO-2022-JP text read as mail programs read CP50221: every JIS code in
// ESC $ B mode goes back to its Shift_JIS code by the arithmetic of code page
// 932 (so NEC row 13 and the NEC-selected IBM extensions are found too) and
// CP932 names the character; ESC ( B and ESC ( J switch back. False for a
// byte of 0x80 or above, an unknown escape sequence, a two-byte code that
// CP932 does not assign, or a text that ends in two-byte mode.
bool DecodeCp50221(std::string_view jis, std::string& utf8);

// The text as nkf reads it ("nkf -m0 --ic=CP50221 --oc=UTF-8"). False, with
// the reason in `utf8`, when nkf cannot be run.
bool NkfToUtf8(std::string_view jis, std::string& utf8);

// Standard base64; characters outside the alphabet (line breaks) are skipped.
std::string DecodeBase64(std::string_view text);

// Quoted-printable: "=XX" becomes its byte, "=" at the end of a line joins
// it to the next one.
std::string DecodeQuotedPrintable(std::string_view text);

// The lines of a CR LF text (the last one is what follows the last CR LF).
std::vector<std::string> SplitCrLf(std::string_view text);

// The value of the first header `name` (any letter case) of a message's
// header block, folds kept; empty when there is none.
std::string HeaderValue(std::string_view mail, std::string_view name);

// The encoded words ("=?charset?B?...?=" or "?Q?") of a header value, in order.
struct TEncodedWord {
    std::string text;     // as written
    std::string charset;  // as written
    std::string bytes;    // decoded
};
std::vector<TEncodedWord> EncodedWords(std::string_view value);

// A header value with folds removed and every encoded word replaced by its
// bytes; white space between two encoded words goes (RFC 2047, section 6.2).
std::string UnfoldAndDecode(std::string_view value);

// A message as an SMTP server stores it: the period that dot transparency
// added in front of a line is gone.
std::string WithoutDotStuffing(std::string_view data);

// One leaf of a MIME message: its header block and its content as written
// (the CR LF in front of the next boundary line is the boundary's).
struct TMimePart {
    std::string headers;
    std::string content;
    std::string Header(std::string_view name) const;
    // The content with its transfer encoding (base64, quoted-printable) undone.
    std::string Decoded() const;
};

// The leaves of a message in order, multipart bodies opened by their
// boundary parameter.
std::vector<TMimePart> MimeLeaves(std::string_view message);
