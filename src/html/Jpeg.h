#pragma once

#include <string>
#include <string_view>

#include "html/Bitmap.h"

// JPEG pictures through libjpeg, in memory. Neither function ever ends the
// process or reads past its input: libjpeg's errors come back as an error
// text (CP932, English) and a false result.

// Decodes a baseline or progressive JPEG (grey, colour or CMYK) into an RGB
// bitmap, turned upright as its Exif orientation says (the way cameras and
// phones mark a picture taken sideways, and the way every photo viewer
// shows it). Refused with an error: data that is not a JPEG, a picture beyond
// the limits of Bitmap.h (checked before its pixels take any memory), a
// progressive file with an absurd number of scans, and damaged data that
// libjpeg would fill with invented pixels (a file cut short, a bad Huffman
// code, lost markers).
bool DecodeJpeg(std::string_view data, TBitmap& bitmap, std::string& error);

// The quality the clipped pictures are written with.
inline constexpr int kClipJpegQuality = 99;

// Encodes `bitmap` as a baseline JFIF file with the given quality (1-100).
// Colour is kept at full resolution (no chroma subsampling): the pictures
// this writes are small and meant to look exactly as drawn.
bool EncodeJpeg(const TBitmap& bitmap, int quality, std::string& data, std::string& error);
