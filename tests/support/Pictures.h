#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "html/Bitmap.h"

// Pictures for the picture and clipping tests.

using PixelFunction = std::function<std::uint32_t(int x, int y)>;

// A `w` x `h` bitmap whose pixel (x, y) is colour(x, y) (0xRRGGBB).
inline TBitmap MakePicture(int w, int h, const PixelFunction& colour) {
    TBitmap b;
    b.Reset(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = colour(x, y);
            std::uint8_t* p = &b.pixels[(static_cast<std::size_t>(y) * w + x) * 3];
            p[0] = c >> 16;
            p[1] = c >> 8;
            p[2] = c;
        }
    return b;
}

// A colour of its own for every pixel of a picture up to 256 x 256.
inline std::uint32_t UniqueColour(int x, int y) {
    return (static_cast<std::uint32_t>(x) << 16) | (static_cast<std::uint32_t>(y) << 8) | 0x5A;
}

// The fixtures' picture (tests/fixtures/picture/make_pictures.sh): four
// 16 x 16 squares, red, green / blue, white.
inline std::uint32_t QuadColour(int x, int y) {
    static const std::uint32_t squares[2][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}};
    return squares[y / 16 % 2][x / 16 % 2];
}

// The largest difference of one colour channel between `b` and `expected`
// over the pixels that lie at least `margin` pixels from every edge where
// the expected colour changes within that margin (edges of JPEG blocks
// blur). -1 when the sizes differ.
inline int MaxChannelDifference(const TBitmap& b, const PixelFunction& expected, int margin = 0) {
    int worst = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const std::uint32_t want = expected(x, y);
            bool nearEdge = false;
            for (int dy = -margin; dy <= margin && !nearEdge; ++dy)
                for (int dx = -margin; dx <= margin && !nearEdge; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < b.width && ny < b.height && expected(nx, ny) != want)
                        nearEdge = true;
                }
            if (nearEdge) continue;
            const std::uint32_t got = b.Pixel(x, y);
            for (int shift = 0; shift <= 16; shift += 8) {
                const int d = std::abs(static_cast<int>((got >> shift) & 0xFF) -
                                       static_cast<int>((want >> shift) & 0xFF));
                if (d > worst) worst = d;
            }
        }
    return worst;
}

inline std::string HexColour(std::uint32_t c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06X", c & 0xFFFFFF);
    return buf;
}
