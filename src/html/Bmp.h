#pragma once

#include <string>
#include <string_view>

#include "html/Bitmap.h"

// Windows bitmap files (".bmp") as Windows and the common editors write
// them: the core (OS/2 1.x), version 3, 4 and 5 headers; 1, 4 and 8 bits per
// pixel with a colour table (uncompressed or RLE), 16 and 32 bits with
// default or explicit channel masks, 24 bits; bottom-up or top-down rows.
// An alpha channel is ignored, as a Windows bitmap drawing ignores it.
//
// Refused with an error text (CP932, English): data that is no BMP, kinds
// other than the above (embedded JPEG or PNG, unknown compression, an
// impossible bit depth), a picture beyond the limits of Bitmap.h, and a file
// whose pixel rows are cut short. Nothing is allocated before the header's
// size has been checked against those limits and against the file's length.
bool DecodeBmp(std::string_view data, TBitmap& bitmap, std::string& error);
