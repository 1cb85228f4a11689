/*
 * Decodes a BMP file held in memory into a TBitmap. ReadHeader parses the 14-byte file header and
 * the info header that follows (12-, 16- and 64-byte OS/2 forms and 40- to 124-byte Windows forms)
 * into a Header, including where the colour table starts and any channel masks. DecodeBmp then
 * checks size, compression and bit depth, builds the colour table, and either expands RLE8/RLE4
 * runs or reads uncompressed rows of 1, 4, 8, 16, 24 or 32 bits. Every pixel goes through the
 * `put` lambda, which clips it and flips bottom-up rows. On failure `error` holds a message and
 * the bitmap is left empty.
 */
#include "html/Bmp.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// These are the values of the info header's compression field. For value 6 only the first three
// masks are read, so alpha is dropped.
constexpr std::uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiJpeg = 4, kBiPng = 5,
                        kBiAlphaBitfields = 6;
constexpr std::size_t kFileHeaderSize = 14;

// These are little-endian reads with no bounds check, so each caller first makes sure the bytes
// lie inside `d`.
std::uint32_t U16(std::string_view d, std::size_t at) {
    return static_cast<std::uint8_t>(d[at]) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(d[at + 1])) << 8);
}

std::uint32_t U32(std::string_view d, std::size_t at) { return U16(d, at) | (U16(d, at + 2) << 16); }

// One colour channel of a 16- or 32-bit pixel, described by its mask.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;  // mask >> shift

    // The loop counts the mask's trailing zero bits: 0x03E0 gives shift 5 and max 31. A zero mask
    // keeps max at 0, so Take returns 0 for that channel.
    explicit Channel(std::uint32_t m = 0) : mask(m) {
        if (mask == 0) return;
        while (!((mask >> shift) & 1u)) ++shift;
        max = mask >> shift;
    }
    std::uint8_t Take(std::uint32_t v) const {
        if (max == 0) return 0;
        // Scales the channel to 0..255 with rounding. For mask 0x7C00 (max 31), a value of 16
        // gives (16*255+15)/31 = 132, and 31 gives 255.
        return static_cast<std::uint8_t>((static_cast<std::uint64_t>((v & mask) >> shift) * 255 + max / 2) /
                                         max);
    }
};

struct Header {
    std::int64_t width = 0, height = 0;  // height as stored: negative means top-down
    std::uint32_t bits = 0, compression = kBiRgb, colorsUsed = 0;
    // Windows palette entries are blue, green, red and a spare byte. The 12-byte OS/2 header uses
    // 3-byte entries.
    std::size_t paletteAt = 0, paletteEntrySize = 4;
    std::array<std::uint32_t, 3> masks{};
    bool hasMasks = false;
};

bool Fail(std::string& error, const std::string& text) {
    error = "The BMP picture cannot be read: " + text + ".";
    return false;
}

bool ReadHeader(std::string_view d, Header& h, std::string& error) {
    // The 14-byte file header and the 4-byte info-header size must both be present before anything
    // else can be read.
    if (d.size() < kFileHeaderSize + 4 || d[0] != 'B' || d[1] != 'M') {
        error = "This is not a BMP picture.";
        return false;
    }
    const std::uint32_t size = U32(d, 14);
    if (size != 12 && size != 16 && size != 40 && size != 52 && size != 56 && size != 64 && size != 108 &&
        size != 124)
        return Fail(error, "unknown header size " + std::to_string(size));
    // Once this check passes, every field read below lies inside `d`. For a 40-byte header,
    // colorsUsed ends at byte 50 of 54.
    if (d.size() < kFileHeaderSize + size) return Fail(error, "the header is cut short");
    const std::size_t at = kFileHeaderSize + 4;
    if (size == 12) {
        h.width = U16(d, at);
        h.height = U16(d, at + 2);
        h.bits = U16(d, at + 6);
        h.paletteEntrySize = 3;
    } else {
        // These fields are signed 32-bit values. The sign of the height is kept so that DecodeBmp
        // can detect top-down rows.
        h.width = static_cast<std::int32_t>(U32(d, at));
        h.height = static_cast<std::int32_t>(U32(d, at + 4));
        h.bits = U16(d, at + 10);
        if (size >= 20) h.compression = U32(d, at + 12);
        if (size >= 36) h.colorsUsed = U32(d, at + 28);
    }
    h.paletteAt = kFileHeaderSize + size;
    // The 16- and 64-byte headers are OS/2 2.x forms.
    if (size == 64 || size == 16) {
        // OS/2 2.x: compression 3 and 4 are Huffman and RLE24 there.
        if (h.compression != kBiRgb && h.compression != kBiRle8 && h.compression != kBiRle4)
            return Fail(error, "OS/2 compression " + std::to_string(h.compression) + " is not supported");
    } else if (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) {
        // Masks inside a version 4/5 (or 52/56-byte) header, after a version 3 one.
        const std::size_t masksAt = size >= 52 ? kFileHeaderSize + 40 : h.paletteAt;
        if (d.size() < masksAt + 12) return Fail(error, "the channel masks are cut short");
        for (int i = 0; i < 3; ++i) h.masks[i] = U32(d, masksAt + 4 * i);
        h.hasMasks = true;
        // With a bare 40-byte header, the masks take 12 bytes (16 with an alpha mask) before the
        // colour table, so the table start moves past them.
        if (size == 40) h.paletteAt += h.compression == kBiAlphaBitfields ? 16 : 12;
    }
    return true;
}

}  // namespace

bool DecodeBmp(std::string_view d, TBitmap& bitmap, std::string& error) {
    bitmap = TBitmap{};
    Header h;
    if (!ReadHeader(d, h, error)) return false;
    // The pixel data offset is stored at byte 10 of the file header. ReadHeader has already made
    // sure it is present.
    const std::size_t dataAt = U32(d, 10);
    const bool topDown = h.height < 0;
    // A stored height of -5 gives 5 rows read top-down.
    const std::int64_t w = h.width, rows = topDown ? -h.height : h.height;
    // This check comes before Reset allocates pixels, so a header claiming huge dimensions takes
    // no memory.
    if (!PictureSizeAllowed(w, rows))
        return Fail(error, "the picture is " + std::to_string(w) + " x " + std::to_string(rows) +
                               " pixels, which is not a size allowed here");

    const std::uint32_t c = h.compression;
    if (c == kBiJpeg || c == kBiPng)
        return Fail(error, "a JPEG or PNG picture inside a BMP is not supported");
    const bool rle = c == kBiRle8 || c == kBiRle4;
    const bool bitfields = c == kBiBitfields || c == kBiAlphaBitfields;
    if (c > kBiAlphaBitfields) return Fail(error, "unknown compression " + std::to_string(c));
    // RLE8 requires 8 bits per pixel, RLE4 requires 4, and channel masks require 16 or 32.
    if ((c == kBiRle8 && h.bits != 8) || (c == kBiRle4 && h.bits != 4) ||
        (bitfields && h.bits != 16 && h.bits != 32))
        return Fail(error, "compression " + std::to_string(c) + " with " + std::to_string(h.bits) +
                               " bits per pixel");
    if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
        return Fail(error, std::to_string(h.bits) + " bits per pixel");
    if (rle && topDown) return Fail(error, "compressed rows must be stored bottom-up");
    if (dataAt >= d.size()) return Fail(error, "there are no pixel rows");

    // Colour table: as many entries as the header names (all that the bit
    // depth allows when it names none); indices past its end are black.
    std::vector<std::uint32_t> palette;
    if (h.bits <= 8) {
        const std::uint32_t most = 1u << h.bits;
        // For example, 8 bits with colorsUsed 16 fills 16 entries of a 256-entry table. A
        // colorsUsed of 0 or above 256 fills all 256.
        const std::uint32_t n = h.colorsUsed == 0 || h.colorsUsed > most ? most : h.colorsUsed;
        palette.assign(most, 0);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::size_t at = h.paletteAt + i * h.paletteEntrySize;
            // Stop at an entry that would run past the data or into the pixel rows; the entries
            // left over stay black.
            if (at + 3 > d.size() || at + 3 > dataAt) break;
            palette[i] = (std::uint32_t{static_cast<std::uint8_t>(d[at + 2])} << 16) |
                         (std::uint32_t{static_cast<std::uint8_t>(d[at + 1])} << 8) |
                         static_cast<std::uint8_t>(d[at]);
        }
    }

    // Rows are padded to whole 4-byte words. Ten pixels at 24 bits give (240+31)/32*4 = 32 bytes,
    // and ten pixels at 1 bit give (10+31)/32*4 = 4 bytes.
    const std::int64_t stride = ((w * h.bits + 31) / 32) * 4;
    // Only uncompressed data has a known length. Once this check passes, every row read below lies
    // inside `d`. RLE data is bounds-checked as it is read.
    if (!rle && static_cast<std::int64_t>(d.size() - dataAt) < stride * rows)
        return Fail(error, "the pixel rows are cut short (" + std::to_string(d.size() - dataAt) + " of " +
                               std::to_string(stride * rows) + " bytes)");

    const int width = static_cast<int>(w), height = static_cast<int>(rows);
    // Pixels that are never written keep palette[0] for indexed pictures, such as RLE gaps left by
    // skips or an early end, and black otherwise.
    bitmap.Reset(width, height, h.bits <= 8 ? palette[0] : 0);
    auto put = [&](std::int64_t x, std::int64_t row, std::uint32_t rgb) {
        // `row` counts as stored; the bitmap's rows run from the top.
        if (x < 0 || x >= w || row < 0 || row >= rows) return;
        // Stored row 0 is the bottom row unless the picture is top-down.
        const std::int64_t y = topDown ? row : rows - 1 - row;
        std::uint8_t* p = &bitmap.pixels[static_cast<std::size_t>((y * w + x) * 3)];
        p[0] = static_cast<std::uint8_t>(rgb >> 16);
        p[1] = static_cast<std::uint8_t>(rgb >> 8);
        p[2] = static_cast<std::uint8_t>(rgb);
    };

    if (rle) {
        // Runs and literal groups of palette indices, row by row from the
        // bottom. Every step consumes input, so damaged data cannot loop;
        // indices that fall outside the picture are dropped, and data that
        // ends without its end marker leaves the rest in colour 0.
        const bool four = c == kBiRle4;
        std::size_t at = dataAt;
        std::int64_t x = 0, row = 0;
        // Each step needs a two-byte pair: a count, then a value or escape code.
        while (at + 1 < d.size() && row < rows) {
            const std::uint8_t n = static_cast<std::uint8_t>(d[at]), v = static_cast<std::uint8_t>(d[at + 1]);
            at += 2;
            if (n > 0) {
                // Only the part of the run inside the row is drawn, so runs
                // past the row's end cost nothing however many there are.
                const std::int64_t inside = std::max<std::int64_t>(0, std::min<std::int64_t>(n, w - x));
                for (std::int64_t i = 0; i < inside; ++i)
                    put(x + i, row, palette[four ? (i % 2 ? v & 0x0F : v >> 4) : v]);
                // `x` advances by the full count even when part of the run was clipped.
                x += n;
            } else if (v == 0) {
                x = 0;
                ++row;
            } else if (v == 1) {
                break;
            } else if (v == 2) {
                // A delta needs two more bytes. Both are unsigned, so it can only move right and
                // upward in the stored row order.
                if (at + 1 >= d.size()) break;
                x += static_cast<std::uint8_t>(d[at]);
                row += static_cast<std::uint8_t>(d[at + 1]);
                at += 2;
            } else {
                // In absolute mode, `v` indices follow, packed two per byte for RLE4.
                const std::size_t bytes = four ? (v + 1u) / 2 : v;
                for (int i = 0; i < v; ++i) {
                    const std::size_t b = at + (four ? i / 2 : i);
                    if (b >= d.size()) break;
                    const std::uint8_t byte = static_cast<std::uint8_t>(d[b]);
                    put(x++, row, palette[four ? (i % 2 ? byte & 0x0F : byte >> 4) : byte]);
                }
                // RLE4 with v 5 uses 3 bytes, padded to 4. RLE8 with v 3 also becomes 4.
                at += (bytes + 1) & ~std::size_t{1};  // groups are padded to an even length
            }
        }
        return true;
    }

    std::array<Channel, 3> ch;
    if (h.bits == 16 || h.bits == 32) {
        // Without explicit masks, 16 bits means 5-5-5 and 32 bits means 8-8-8 in the low three
        // bytes.
        std::array<std::uint32_t, 3> masks = h.bits == 16
                                                 ? std::array<std::uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                                                 : std::array<std::uint32_t, 3>{0xFF0000, 0xFF00, 0xFF};
        if (h.hasMasks) masks = h.masks;
        for (int i = 0; i < 3; ++i) ch[i] = Channel(masks[i]);
    }
    for (std::int64_t row = 0; row < rows; ++row) {
        const std::size_t line = dataAt + static_cast<std::size_t>(row * stride);
        for (std::int64_t x = 0; x < w; ++x) {
            std::uint32_t rgb = 0;
            switch (h.bits) {
                case 1:
                case 4:
                case 8: {
                    const std::int64_t bit = x * h.bits;
                    const std::uint8_t byte =
                        static_cast<std::uint8_t>(d[line + static_cast<std::size_t>(bit / 8)]);
                    // Indices are packed from the high bit. At 1 bit, x 3 takes (byte >> 4) & 1.
                    // At 4 bits, an even x takes the high nibble.
                    const std::uint32_t index = (byte >> (8 - h.bits - bit % 8)) & ((1u << h.bits) - 1);
                    rgb = palette[index];
                    break;
                }
                case 24: {
                    const std::size_t p = line + static_cast<std::size_t>(x * 3);
                    // Uncompressed 24-bit pixels are stored blue, green, red.
                    rgb = (std::uint32_t{static_cast<std::uint8_t>(d[p + 2])} << 16) |
                          (std::uint32_t{static_cast<std::uint8_t>(d[p + 1])} << 8) |
                          static_cast<std::uint8_t>(d[p]);
                    break;
                }
                default: {
                    const std::size_t p = line + static_cast<std::size_t>(x * (h.bits / 8));
                    const std::uint32_t v = h.bits == 16 ? U16(d, p) : U32(d, p);
                    rgb = (std::uint32_t{ch[0].Take(v)} << 16) | (std::uint32_t{ch[1].Take(v)} << 8) |
                          ch[2].Take(v);
                }
            }
            put(x, row, rgb);
        }
    }
    return true;
}
