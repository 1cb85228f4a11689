#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "html/Jpeg.h"
#include "support/Pictures.h"
#include "support/TempDir.h"

namespace {

std::string Fixture(const std::string& name) {
    return TempDir::read(std::string(PELVANE_FIXTURES) + "/picture/" + name);
}

// The segments of a JPEG file up to its first scan: marker and contents.
std::vector<std::pair<int, std::string>> Segments(const std::string& f) {
    std::vector<std::pair<int, std::string>> out;
    std::size_t at = 2;
    while (at + 4 <= f.size() && static_cast<unsigned char>(f[at]) == 0xFF) {
        const int marker = static_cast<unsigned char>(f[at + 1]);
        const std::size_t len =
            (static_cast<unsigned char>(f[at + 2]) << 8) | static_cast<unsigned char>(f[at + 3]);
        out.emplace_back(marker, f.substr(at + 4, len - 2));
        if (marker == 0xDA) break;
        at += 2 + len;
    }
    return out;
}

std::string Patched(std::string s, std::size_t at, const std::string& bytes) {
    return s.replace(at, bytes.size(), bytes);
}

std::size_t SofAt(const std::string& f) {
    for (std::size_t i = 2; i + 1 < f.size(); ++i)
        if (static_cast<unsigned char>(f[i]) == 0xFF &&
            (static_cast<unsigned char>(f[i + 1]) == 0xC0 || static_cast<unsigned char>(f[i + 1]) == 0xC2))
            return i;
    return std::string::npos;
}

}  // namespace

TEST(Jpeg, ReadsWhatImageMagickWrote) {
    auto grey = [](int x, int y) {
        static const std::uint32_t squares[2][2] = {{0x000000, 0x555555}, {0xAAAAAA, 0xFFFFFF}};
        return squares[y / 16][x / 16];
    };
    const struct {
        const char* file;
        PixelFunction colours;
    } cases[] = {
        {"quad-baseline.jpg", QuadColour},
        {"quad-progressive.jpg", QuadColour},
        {"quad-cmyk.jpg", QuadColour},  // Adobe's inverted CMYK
        {"grey.jpg", grey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TBitmap b;
        std::string error;
        ASSERT_TRUE(DecodeJpeg(Fixture(c.file), b, error)) << error;
        ASSERT_EQ(b.width, 32);
        ASSERT_EQ(b.height, 32);
        EXPECT_LE(MaxChannelDifference(b, c.colours, 2), 8);
    }
}

TEST(Jpeg, WritesQuality99WithFullColourResolution) {
    const TBitmap picture = MakePicture(37, 23, QuadColour);
    std::string data, error;
    ASSERT_TRUE(EncodeJpeg(picture, kClipJpegQuality, data, error)) << error;

    // Quality 99 scales the example tables of the JPEG standard (Annex K)
    // by 2 %, rounded, at least 1: every entry below 75 becomes 1, the rest 2.
    const int luminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                               14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                               18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                               49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    int chrominance[64];
    for (int i = 0; i < 64; ++i) chrominance[i] = 99;
    const int topLeft[4][4] = {{17, 18, 24, 47}, {18, 21, 26, 66}, {24, 26, 56, 99}, {47, 66, 99, 99}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) chrominance[r * 8 + c] = topLeft[r][c];
    // A DQT segment lists a table in zigzag order (Figure A.6).
    const int zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                            12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                            35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                            58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    std::string tables;
    bool sawFrame = false;
    for (const auto& [marker, body] : Segments(data)) {
        if (marker == 0xDB) tables += body;
        if (marker == 0xC0) {  // baseline frame: 8 bits, 23 rows, 37 columns, 3 components at 1 x 1
            sawFrame = true;
            EXPECT_EQ(body, std::string("\x08\x00\x17\x00\x25\x03\x01\x11\x00\x02\x11\x01\x03\x11\x01", 15));
        }
    }
    EXPECT_TRUE(sawFrame);
    ASSERT_EQ(tables.size(), 2u * 65);  // two 8-bit tables, each with its id byte
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(tables[t * 65], static_cast<char>(t));
        const int* base = t == 0 ? luminance : chrominance;
        for (int k = 0; k < 64; ++k)
            EXPECT_EQ(static_cast<int>(tables[t * 65 + 1 + k]), base[zigzag[k]] >= 75 ? 2 : 1)
                << t << " " << k;
    }

    TBitmap back;
    ASSERT_TRUE(DecodeJpeg(data, back, error)) << error;
    ASSERT_EQ(back.width, 37);
    ASSERT_EQ(back.height, 23);
    EXPECT_LE(MaxChannelDifference(back, QuadColour), 4);
}

TEST(Jpeg, RefusesEveryCutOfAFile) {
    for (const char* name : {"quad-baseline.jpg", "quad-progressive.jpg"}) {
        const std::string f = Fixture(name);
        for (std::size_t cut = 0; cut < f.size(); ++cut) {
            TBitmap b;
            std::string error;
            EXPECT_FALSE(DecodeJpeg(f.substr(0, cut), b, error)) << name << " cut at " << cut;
            EXPECT_TRUE(b.Empty());
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(Jpeg, RefusesHostileHeaders) {
    const std::string f = Fixture("quad-baseline.jpg");
    const std::size_t sof = SofAt(f);
    ASSERT_NE(sof, std::string::npos);
    // SOF: FF C0, length (2), precision (1), height (2), width (2).
    const struct {
        const char* what;
        std::string data;
        const char* says;
    } cases[] = {
        {"0 bytes", "", "not a JPEG"},
        {"a BMP", "BM\x36\0\0\0", "not a JPEG"},
        {"start marker alone", "\xFF\xD8", "cannot be read"},
        {"65000 x 65000 pixels in a 333-byte file", Patched(f, sof + 5, "\xFD\xE8\xFD\xE8"),
         "larger than allowed"},
        {"height 0", Patched(f, sof + 5, std::string("\x00\x00", 2)), "cannot be read"},
        {"12-bit samples", Patched(f, sof + 4, "\x0C"), "cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TBitmap b;
        std::string error;
        EXPECT_FALSE(DecodeJpeg(c.data, b, error));
        EXPECT_TRUE(b.Empty());
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST(Jpeg, DamagedBytesNeverCrash) {
    // Every byte of a small file set to a few values: decoded to its own
    // size, or refused, and nothing else.
    const std::string f = Fixture("quad-progressive.jpg");
    for (std::size_t at = 2; at < f.size(); ++at)
        for (int v : {0x00, 0x01, 0x7F, 0xFF}) {
            std::string s = f;
            s[at] = static_cast<char>(v);
            TBitmap b;
            std::string error;
            if (DecodeJpeg(s, b, error)) {
                EXPECT_EQ(b.pixels.size(), static_cast<std::size_t>(b.width) * b.height * 3);
            } else {
                EXPECT_TRUE(b.Empty());
                EXPECT_FALSE(error.empty());
            }
        }
}

TEST(Jpeg, NothingToWrite) {
    TBitmap empty;
    std::string data = "old", error;
    EXPECT_FALSE(EncodeJpeg(empty, 99, data, error));
    EXPECT_TRUE(data.empty());
    EXPECT_FALSE(error.empty());
}

namespace {

// An "Exif" APP1 segment holding only the orientation tag, written from the
// Exif layout: TIFF header in the given byte order, one image directory with
// one SHORT entry (tag 0x0112), no next directory. `directory` moves the
// directory's offset, `entries` overrides its entry count.
std::string ExifSegment(bool bigEndian, int orientation, std::uint32_t directory = 8, int entries = 1) {
    auto u16 = [&](std::uint32_t v) {
        return bigEndian ? std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}
                         : std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    };
    auto u32 = [&](std::uint32_t v) {
        return bigEndian ? u16(v >> 16) + u16(v & 0xFFFF) : u16(v & 0xFFFF) + u16(v >> 16);
    };
    std::string tiff = std::string(bigEndian ? "MM" : "II") + u16(42) + u32(directory);
    tiff += u16(entries) + u16(0x0112) + u16(3) + u32(1) + u16(orientation) + u16(0) + u32(0);
    const std::string body = std::string("Exif\0\0", 6) + tiff;
    return std::string("\xFF\xE1") + static_cast<char>((body.size() + 2) >> 8) +
           static_cast<char>((body.size() + 2) & 0xFF) + body;
}

}  // namespace

TEST(Jpeg, TurnsExifOrientedPicturesUpright) {
    // Six 8 x 8 blocks, stored as   A B C
    //                               D E F
    const std::uint32_t A = 0xFF0000, B = 0x00FF00, C = 0x0000FF, D = 0xFFFF00, E = 0x00FFFF, F = 0xFF00FF;
    const std::uint32_t grid[2][3] = {{A, B, C}, {D, E, F}};
    std::string jpeg, error;
    ASSERT_TRUE(
        EncodeJpeg(MakePicture(24, 16, [&](int x, int y) { return grid[y / 8][x / 8]; }), 99, jpeg, error));
    const struct {
        int orientation;
        std::vector<std::vector<std::uint32_t>> shown;  // block rows as a photo viewer shows them
    } cases[] = {
        {1, {{A, B, C}, {D, E, F}}},  // upright
        {2, {{C, B, A}, {F, E, D}}},  // mirrored
        {3, {{F, E, D}, {C, B, A}}},  // half a turn
        {4, {{D, E, F}, {A, B, C}}},  // upside down
        {5, {{A, D}, {B, E}, {C, F}}},
        {6, {{D, A}, {E, B}, {F, C}}},  // taken with the camera turned: a quarter turn clockwise
        {7, {{F, C}, {E, B}, {D, A}}},
        {8, {{C, F}, {B, E}, {A, D}}},  // a quarter turn anticlockwise
    };
    for (const auto& c : cases)
        for (bool big : {false, true}) {
            SCOPED_TRACE("orientation " + std::to_string(c.orientation) +
                         (big ? ", Motorola order" : ", Intel order"));
            TBitmap b;
            ASSERT_TRUE(
                DecodeJpeg(jpeg.substr(0, 2) + ExifSegment(big, c.orientation) + jpeg.substr(2), b, error))
                << error;
            ASSERT_EQ(b.height, 8 * static_cast<int>(c.shown.size()));
            ASSERT_EQ(b.width, 8 * static_cast<int>(c.shown[0].size()));
            EXPECT_LE(MaxChannelDifference(
                          b, [&](int x, int y) { return c.shown[y / 8][x / 8]; }, 1),
                      4);
        }

    // Exif that is damaged or says nothing usable leaves the picture as stored.
    const std::string damaged[] = {
        ExifSegment(false, 9),              // no such orientation
        ExifSegment(true, 6, 5000),         // directory past the segment's end
        ExifSegment(false, 6, 8, 0),        // a directory without entries
        ExifSegment(true, 6, 0xFFFFFFF0u),  // an offset that would wrap around
        std::string("\xFF\xE1\x00\x0A"
                    "Exif\0\0MM",
                    12),  // cut inside the TIFF header
        std::string("\xFF\xE1\x00\x10"
                    "Exif\0\0XX\0*\0\0\0\x08",
                    18),  // no TIFF byte order
    };
    // Every byte of an Exif segment set to a few values: the picture is
    // read (upright or turned), never outside its bounds.
    const std::string exif = ExifSegment(true, 6);
    for (std::size_t at = 4; at < exif.size(); ++at)
        for (int v : {0x00, 0x01, 0x7F, 0xFF}) {
            std::string s = exif;
            s[at] = static_cast<char>(v);
            TBitmap b;
            ASSERT_TRUE(DecodeJpeg(jpeg.substr(0, 2) + s + jpeg.substr(2), b, error)) << error;
            EXPECT_EQ(b.width * b.height, 24 * 16);
        }
    for (const std::string& exif : damaged) {
        TBitmap b;
        ASSERT_TRUE(DecodeJpeg(jpeg.substr(0, 2) + exif + jpeg.substr(2), b, error)) << error;
        EXPECT_EQ(b.width, 24);
        EXPECT_LE(MaxChannelDifference(
                      b, [&](int x, int y) { return grid[y / 8][x / 8]; }, 1),
                  4);
    }
}
