#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A picture in memory: `width` x `height` pixels, three bytes each (red,
// green, blue), rows from top to bottom with no padding. An empty bitmap
// (0 x 0) is what a picture that could not be loaded leaves.
struct TBitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    bool Empty() const { return width <= 0 || height <= 0; }

    // Makes a `w` x `h` bitmap filled with the colour 0xRRGGBB.
    void Reset(int w, int h, std::uint32_t rgb);

    // The colour of pixel (x, y) as 0xRRGGBB; the caller keeps x and y inside.
    std::uint32_t Pixel(int x, int y) const {
        const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
        return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }
};

// Limits for pictures read from files and for pictures this program makes.
// A picture may have at most kMaxPictureSide pixels on a side (what a JPEG
// file can hold) and at most kMaxPicturePixels pixels in all, so a file that
// claims absurd dimensions is refused before any memory is taken for it.
// 48 million pixels hold any photo a camera of today takes (8000 x 6000).
inline constexpr int kMaxPictureSide = 65500;
inline constexpr std::int64_t kMaxPicturePixels = 48'000'000;

// The largest picture file that is read at all (a 48-million-pixel BMP at
// 32 bits per pixel, plus its headers).
inline constexpr std::size_t kMaxPictureFileBytes = 200u << 20;

// True when a `w` x `h` picture is within the limits above (both sides at
// least 1).
bool PictureSizeAllowed(std::int64_t w, std::int64_t h);

// Reads the whole file at the CP932 path `path` into `data`. False with a
// message in `error` (CP932, naming the file) when it cannot be opened or
// read, is empty, or is larger than `limit` bytes.
bool ReadPictureFile(const std::string& path, std::string& data, std::string& error,
                     std::size_t limit = kMaxPictureFileBytes);
