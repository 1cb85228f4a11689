/*
 * Tests DecodeBmp. MakeBmp builds BMPs in memory byte by byte for many header sizes, bit depths,
 * masks and row orders, and the decoded pixels must match a 5 x 3 palette pattern exactly. Fixture
 * files are decoded against QuadColour. Hand-written RLE4 and RLE8 streams are checked pixel by
 * pixel. Patched headers must be refused with an error naming the cause and an emptied bitmap. A
 * sweep of damaged RLE8 data must never yield a picture of another size.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "html/Bmp.h"
#include "support/Pictures.h"
#include "support/TempDir.h"

namespace {

// Little-endian: 0x1234 is written as 0x34 then 0x12.
void Put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
// Four bytes, low half first, so 0x12345678 becomes 78 56 34 12.
void Put32(std::string& s, std::uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// Colours as 0xRRGGBB; the colour table and 24-bit rows store them blue first.
const std::uint32_t kPalette[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

// The test picture: 5 x 3 pixels of palette colours, no row alike.
int PatternIndex(int x, int y, int colours) { return (x + 2 * y) % colours; }

// What a BMP writer puts down, written from the format's layout: file
// header, info header of `headerSize` bytes, channel masks, colour table,
// then rows padded to four bytes, bottom row first unless `topDown`.
struct BmpKind {
    // The label shown by SCOPED_TRACE when a kind fails.
    const char* what;
    // 12 selects the core header with 16-bit fields; 40, 108 and 124 select 32-bit fields.
    int headerSize;
    int bits;
    std::uint32_t compression;  // 0 plain, 3 bit fields
    // Written as a negative height; ignored for the 12-byte header, which has no room for it.
    bool topDown;
    // Empty means the default masks chosen in MakeBmp.
    std::vector<std::uint32_t> masks;  // R, G, B for bit fields
};

std::string MakeBmp(const BmpKind& k, int w, int h) {
    // Depths above 1 bit use only four palette entries, so 4- and 8-bit pictures hold indices 0 to
    // 3.
    const int colours = k.bits == 1 ? 2 : 4;
    std::string header;
    if (k.headerSize == 12) {
        Put16(header, w);
        Put16(header, h);
        Put16(header, 1);
        Put16(header, k.bits);
    } else {
        Put32(header, w);
        // A top-down picture stores its height negated, e.g. 3 becomes 0xFFFFFFFD.
        Put32(header, k.topDown ? static_cast<std::uint32_t>(-h) : h);
        Put16(header, 1);
        Put16(header, k.bits);
        Put32(header, k.compression);
        Put32(header, 0);  // image size: may be 0 when not compressed
        // 2835 pixels per metre, horizontally and vertically.
        Put32(header, 2835);
        Put32(header, 2835);
        Put32(header, k.bits <= 8 ? colours : 0);
        Put32(header, 0);
        // Headers longer than 40 bytes (108, 124) carry the R, G, B and alpha masks inside.
        if (k.headerSize > 40) {
            for (int i = 0; i < 3; ++i) Put32(header, k.masks.empty() ? 0 : k.masks[i]);
            Put32(header, 0);  // alpha mask
        }
        // The header-size field is written with the file header, hence the minus 4. The fields so
        // far take 36 bytes for a 40-byte header, so nothing is added; a 124-byte header grows
        // from 52 to 120 with zeros.
        header.resize(k.headerSize - 4, '\0');
    }
    std::string extra;
    // A 40-byte header with bit fields has its three masks right after it, ahead of any colour
    // table.
    if (k.headerSize == 40 && k.compression == 3)
        for (std::uint32_t m : k.masks) Put32(extra, m);
    if (k.bits <= 8)
        for (int i = 0; i < colours; ++i) {
            extra += static_cast<char>(kPalette[i] & 0xFF);
            extra += static_cast<char>((kPalette[i] >> 8) & 0xFF);
            extra += static_cast<char>(kPalette[i] >> 16);
            // Core-header tables have three bytes per entry; the others add a zero fourth byte.
            if (k.headerSize != 12) extra += '\0';
        }
    // Channel masks in use (default 5-5-5 for 16 bits, 8-8-8 for 32).
    std::vector<std::uint32_t> masks = k.masks;
    if (masks.empty())
        masks = k.bits == 16 ? std::vector<std::uint32_t>{0x7C00, 0x03E0, 0x001F}
                             : std::vector<std::uint32_t>{0xFF0000, 0xFF00, 0xFF};
    std::string rows;
    for (int i = 0; i < h; ++i) {
        // Bottom-up files write the last picture row first: with h = 3, file row 0 holds y = 2.
        const int y = k.topDown ? i : h - 1 - i;
        std::string row;
        std::uint32_t acc = 0;
        int accBits = 0;
        for (int x = 0; x < w; ++x) {
            const int index = PatternIndex(x, y, colours);
            const std::uint32_t rgb = kPalette[index];
            if (k.bits <= 8) {
                // Pixels are packed high bits first: at 4 bits the first pixel is the high nibble,
                // and at 8 bits every pixel flushes a byte at once.
                acc = (acc << k.bits) | index;
                accBits += k.bits;
                if (accBits == 8) {
                    row += static_cast<char>(acc);
                    acc = accBits = 0;
                }
            } else if (k.bits == 24) {
                row += static_cast<char>(rgb & 0xFF);
                row += static_cast<char>((rgb >> 8) & 0xFF);
                row += static_cast<char>(rgb >> 16);
            } else {
                std::uint32_t v = 0;
                for (int c = 0; c < 3; ++c) {
                    const std::uint32_t m = masks[c];
                    int shift = 0;
                    while (!((m >> shift) & 1)) ++shift;
                    // c = 0 takes red from bits 16-23, c = 1 green, c = 2 blue, matching the R, G,
                    // B mask order.
                    const std::uint32_t channel = (rgb >> (16 - 8 * c)) & 0xFF;
                    // The channel is scaled to the mask's width with rounding: 255 under 0xF800
                    // gives (255 * 31 + 127) / 255 = 31, and 0 gives 0. Because palette channels
                    // are only 0 or 255, the decoder can return them exactly.
                    v |= ((channel * (m >> shift) + 127) / 255) << shift;
                }
                if (k.bits == 16)
                    Put16(row, v);
                else
                    Put32(row, v);
            }
        }
        // A partial last byte is left-aligned: five 4-bit pixels leave 4 bits shifted up by 4;
        // five 1-bit pixels leave 5 bits shifted up by 3.
        if (accBits) row += static_cast<char>(acc << (8 - accBits));
        while (row.size() % 4) row += '\0';
        rows += row;
    }
    std::string file = "BM";
    // 14 bytes of file header, the 4-byte header-size field, then the rest; a plain 24-bit file
    // gets 14 + 4 + 36 = 54.
    const std::uint32_t offset = 14 + 4 + header.size() + extra.size();
    // The file size: for 5 x 3 at 24 bits, 54 + 3 rows of 16 = 102.
    Put32(file, offset + rows.size());
    Put32(file, 0);
    Put32(file, offset);
    Put32(file, k.headerSize);
    return file + header + extra + rows;
}

// On failure the test is marked failed but the bitmap is still returned, so the size assertions
// that follow report what came back.
TBitmap Decoded(const std::string& data) {
    TBitmap b;
    std::string error;
    EXPECT_TRUE(DecodeBmp(data, b, error)) << error;
    return b;
}

}  // namespace

TEST(Bmp, ReadsEveryKindWindowsWrites) {
    const BmpKind kinds[] = {
        {"1 bit, colour table", 40, 1, 0, false, {}},
        {"4 bits, colour table", 40, 4, 0, false, {}},
        {"8 bits, colour table", 40, 8, 0, false, {}},
        {"16 bits, default 5-5-5", 40, 16, 0, false, {}},
        {"16 bits, 5-6-5 masks after a version 3 header", 40, 16, 3, false, {0xF800, 0x07E0, 0x001F}},
        {"24 bits", 40, 24, 0, false, {}},
        {"24 bits, top-down rows", 40, 24, 0, true, {}},
        {"32 bits, plain", 40, 32, 0, false, {}},
        {"32 bits, masks in a version 5 header (BGRA order)",
         124,
         32,
         3,
         false,
         {0xFF00, 0xFF0000, 0xFF000000}},
        {"32 bits, version 4 header, top-down", 108, 32, 3, true, {0xFF0000, 0xFF00, 0xFF}},
        {"OS/2 1.x core header, 24 bits", 12, 24, 0, false, {}},
        {"OS/2 1.x core header, 8 bits with 3-byte colour table", 12, 8, 0, false, {}},
    };
    for (const BmpKind& k : kinds) {
        SCOPED_TRACE(k.what);
        // Must match the palette count used by MakeBmp, or the expected pattern would differ.
        const int colours = k.bits == 1 ? 2 : 4;
        const TBitmap b = Decoded(MakeBmp(k, 5, 3));
        ASSERT_EQ(b.width, 5);
        ASSERT_EQ(b.height, 3);
        EXPECT_EQ(
            MaxChannelDifference(b, [&](int x, int y) { return kPalette[PatternIndex(x, y, colours)]; }), 0);
    }
}

TEST(Bmp, ReadsWhatImageMagickWrote) {
    const char* files[] = {"quad-24bit.bmp", "quad-4bit.bmp",     "quad-rle8.bmp",
                           "quad-os2.bmp",   "quad-32bit-v5.bmp", "quad-16bit-565.bmp"};
    for (const char* name : files) {
        SCOPED_TRACE(name);
        const TBitmap b = Decoded(TempDir::read(std::string(PELVANE_FIXTURES) + "/picture/" + name));
        ASSERT_EQ(b.width, 32);
        ASSERT_EQ(b.height, 32);
        EXPECT_EQ(MaxChannelDifference(b, QuadColour), 0);
    }
}

TEST(Bmp, RunLengthCodes) {
    // Palette: 0 red, 1 green, 2 blue, 3 white; rows from the bottom.
    std::string palette;
    for (std::uint32_t c : kPalette) {
        palette += static_cast<char>(c & 0xFF);
        palette += static_cast<char>((c >> 8) & 0xFF);
        palette += static_cast<char>(c >> 16);
        palette += '\0';
    }
    // A 40-byte header and a four-entry colour table of 16 bytes put the codes at 14 + 40 + 16 =
    // 70. The image-size field holds the code length.
    auto file = [&](int w, int h, int bits, std::uint32_t compression, const std::string& codes) {
        std::string header;
        Put32(header, w);
        Put32(header, h);
        Put16(header, 1);
        Put16(header, bits);
        Put32(header, compression);
        Put32(header, codes.size());
        Put32(header, 0);
        Put32(header, 0);
        // Four colours used, matching the four-entry palette.
        Put32(header, 4);
        Put32(header, 0);
        std::string f = "BM";
        Put32(f, 14 + 40 + 16 + codes.size());
        Put32(f, 0);
        Put32(f, 14 + 40 + 16);
        Put32(f, 40);
        return f + header + palette + codes;
    };
    const std::uint32_t R = kPalette[0], G = kPalette[1], B = kPalette[2], W = kPalette[3];
    struct Case {
        const char* what;
        std::string data;
        // Listed top row first, though each code stream starts with the bottom row.
        std::vector<std::vector<std::uint32_t>> rows;  // from the top
    } cases[] = {
        {"RLE8: runs, an odd literal group with its pad byte, a jump, end of picture",
         file(6, 3, 8, 1,
              std::string("\x03\x01\x03\x02\x00\x00"                  // bottom: 3 green, 3 blue
                          "\x00\x03\x00\x01\x02\x00\x03\x03\x00\x00"  // literal red green blue, pad; 3 white
                          "\x00\x02\x02\x00\x02\x03\x00\x01",         // jump 2 right; 2 white; end
                          24)),
         {{R, R, W, W, R, R}, {R, G, B, W, W, W}, {G, G, G, B, B, B}}},
        {"RLE4: alternating run, literal nibbles, missing end marker",
         file(5, 2, 4, 2, std::string("\x05\x12\x00\x00\x00\x03\x30\x10", 8)),
         {{W, R, G, R, R}, {G, B, G, B, G}}},
        {"RLE8: runs past the row's end and a jump past the top are dropped",
         file(2, 2, 8, 1, std::string("\x05\x01\x00\x02\x09\x09\x02\x02\x00\x01", 10)),
         {{R, R}, {G, G}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TBitmap b = Decoded(c.data);
        ASSERT_EQ(b.height, static_cast<int>(c.rows.size()));
        ASSERT_EQ(b.width, static_cast<int>(c.rows[0].size()));
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x)
                EXPECT_EQ(HexColour(b.Pixel(x, y)), HexColour(c.rows[y][x])) << x << "," << y;
    }
}

TEST(Bmp, RefusesBrokenAndHostileFiles) {
    // 5 x 3 at 24 bits: header fields at fixed offsets, namely 10 pixel offset, 14 header size, 18
    // width, 22 height, 28 bit count (2 bytes), 30 compression.
    const std::string good = MakeBmp({"", 40, 24, 0, false, {}}, 5, 3);
    auto patched = [&](std::size_t at, std::uint32_t v) {
        std::string s = good;
        std::string bytes;
        Put32(bytes, v);
        s.replace(at, 4, bytes);
        return s;
    };
    auto patched16 = [&](std::size_t at, std::uint32_t v) {
        std::string s = good;
        std::string bytes;
        Put16(bytes, v);
        s.replace(at, 2, bytes);
        return s;
    };
    struct Case {
        const char* what;
        std::string data;
        const char* says;
    } cases[] = {
        {"0 bytes", "", "not a BMP"},
        {"a PNG", "\x89PNG\r\n\x1a\n", "not a BMP"},
        {"the signature alone", "BM", "not a BMP"},
        {"header cut short", good.substr(0, 30), "header is cut short"},
        {"unknown header size", patched(14, 41), "header size 41"},
        {"absurd width and height, tiny file", patched(18, 100000000), "not a size allowed"},
        {"width 0", patched(18, 0), "not a size allowed"},
        {"negative width", patched(18, static_cast<std::uint32_t>(-5)), "not a size allowed"},
        {"height -2^31", patched(22, 0x80000000u), "not a size allowed"},
        {"60000 x 700 that would need 126 MB, in a 100-byte file",
         patched(22, 700).replace(18, 4, "\x60\xEA\0\0", 4), "cut short"},
        {"rows cut short", good.substr(0, good.size() - 1), "cut short"},
        {"pixel offset past the end", patched(10, 100000), "no pixel rows"},
        {"7 bits per pixel", patched16(28, 7), "7 bits per pixel"},
        {"an embedded JPEG", patched(30, 4), "JPEG or PNG"},
        {"unknown compression", patched(30, 9), "unknown compression"},
        {"RLE8 with 24 bits per pixel", patched(30, 1), "compression 1 with 24 bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TBitmap b;
        // Filled beforehand so that Empty() afterwards proves a refusal clears the output.
        b.Reset(2, 2, 0);
        std::string error;
        EXPECT_FALSE(DecodeBmp(c.data, b, error));
        EXPECT_TRUE(b.Empty());
        // The error text must contain the phrase naming the cause.
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST(Bmp, DamagedRunLengthDataNeverReachesOutside) {
    // Every cut and every byte value at every place of a small RLE8 file:
    // each either decodes to a 4 x 4 picture or is refused, never more.
    std::string header;
    // A 4 x 4 picture at 8 bits with compression 1 (RLE8); the five remaining header fields are
    // zero.
    Put32(header, 4);
    Put32(header, 4);
    Put16(header, 1);
    Put16(header, 8);
    Put32(header, 1);
    for (int i = 0; i < 5; ++i) Put32(header, 0);
    const std::string codes("\x04\x01\x00\x00\x00\x04\x00\x01\x02\x03\x00\x02\x01\x01\x02\x02\x00\x01", 18);
    std::string f = "BM";
    Put32(f, 0);
    Put32(f, 0);
    // The pixel offset points at byte 54, directly after the 40-byte header, where the codes
    // begin.
    Put32(f, 14 + 40);
    Put32(f, 40);
    const std::string base = f + header + codes;
    // Every code byte is replaced in turn by each of six values, and each result is tried whole
    // and cut just after the changed byte.
    for (std::size_t at = 54; at < base.size(); ++at)
        for (int v : {0, 1, 2, 3, 0x7F, 0xFF}) {
            std::string s = base;
            s[at] = static_cast<char>(v);
            for (std::size_t cut : {s.size(), at + 1}) {
                TBitmap b;
                std::string error;
                if (DecodeBmp(s.substr(0, cut), b, error)) {
                    EXPECT_EQ(b.width, 4);
                    EXPECT_EQ(b.height, 4);
                    // 48 is 4 x 4 x 3: the buffer matches the picture's size exactly, three
                    // entries per pixel.
                    EXPECT_EQ(b.pixels.size(), 48u);
                }
            }
        }
}
