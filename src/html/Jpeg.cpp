#include "html/Jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace {

// A progressive file normally has about ten scans; thousands of tiny scans
// are a known way to keep a decoder busy for minutes on a small file.
constexpr int kMaxJpegScans = 500;

// libjpeg's working memory beyond the pixels themselves (the coefficients of
// a progressive picture of the largest allowed size take about 300 MB).
constexpr long kMaxJpegWorkingMemory = 512L << 20;

// libjpeg's default error handler prints and calls exit(). This one keeps
// the message and jumps back to the call that started the work.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void FailWithMessage(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void ErrorExit(j_common_ptr cinfo) { FailWithMessage(cinfo); }

// Warnings about damaged data mean libjpeg goes on with pixels it made up
// (grey for a file cut short): such a picture is refused instead. Other
// warnings (an unknown JFIF revision, stray bytes between markers) and trace
// messages are dropped.
void EmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    switch (cinfo->err->msg_code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_MUST_RESYNC:
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_NOT_SEQUENTIAL:
            FailWithMessage(cinfo);
        default:
            ++cinfo->err->num_warnings;
    }
}

void LimitScans(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxJpegScans) {
        auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
        std::snprintf(err->message, sizeof err->message, "the file has more than %d scans", kMaxJpegScans);
        std::longjmp(err->jump, 1);
    }
}

void InstallErrorManager(ErrorManager& err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.message[0] = '\0';
}

// Destination that appends the encoded bytes to a string.
struct StringDestination {
    jpeg_destination_mgr pub;
    std::string* out;
    JOCTET buffer[64 * 1024];
};

void InitDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<StringDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = sizeof dest->buffer;
}

void Flush(j_compress_ptr cinfo, std::size_t n) {
    auto* dest = reinterpret_cast<StringDestination*>(cinfo->dest);
    bool failed = false;
    try {
        dest->out->append(reinterpret_cast<const char*>(dest->buffer), n);
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    if (failed) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<StringDestination*>(cinfo->dest);
    Flush(cinfo, sizeof dest->buffer);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = sizeof dest->buffer;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<StringDestination*>(cinfo->dest);
    Flush(cinfo, sizeof dest->buffer - dest->pub.free_in_buffer);
}

// The Exif orientation (1-8) of a decoded file: tag 0x0112 of the first
// image directory in an "Exif" APP1 segment; 1 (upright) when there is
// none or the segment is damaged. Every read is checked against the
// segment's length.
int ExifOrientation(j_decompress_ptr cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 || std::memcmp(m->data, "Exif\0\0", 6) != 0)
            continue;
        const JOCTET* tiff = m->data + 6;
        const std::size_t size = m->data_length - 6;
        const bool big = tiff[0] == 'M' && tiff[1] == 'M';
        if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return 1;
        auto u16 = [&](std::size_t at) -> unsigned {
            return big ? (tiff[at] << 8) | tiff[at + 1] : tiff[at] | (tiff[at + 1] << 8);
        };
        auto u32 = [&](std::size_t at) -> std::size_t {
            return big ? (std::size_t{u16(at)} << 16) | u16(at + 2)
                       : u16(at) | (std::size_t{u16(at + 2)} << 16);
        };
        if (u16(2) != 42) return 1;
        const std::size_t ifd = u32(4);
        if (ifd > size || size - ifd < 2) return 1;
        const unsigned count = u16(ifd);
        for (unsigned i = 0; i < count; ++i) {
            const std::size_t entry = ifd + 2 + 12 * std::size_t{i};
            if (entry > size || size - entry < 12) return 1;
            if (u16(entry) == 0x0112 && u16(entry + 2) == 3) {
                const unsigned value = u16(entry + 8);
                return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
            }
        }
        return 1;
    }
    return 1;
}

// `b` turned as Exif orientation `o` asks, so it shows upright: 2 mirrored,
// 3 turned half round, 4 flipped, 5 mirrored along the main diagonal, 6
// turned a quarter clockwise, 7 mirrored along the other diagonal, 8 turned
// a quarter anticlockwise.
void TurnUpright(TBitmap& b, int o) {
    if (o <= 1 || o > 8) return;
    const int w = b.width, h = b.height;
    const bool swap = o >= 5;
    TBitmap out;
    out.width = swap ? h : w;
    out.height = swap ? w : h;
    out.pixels.resize(b.pixels.size());
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            int sx = x, sy = y;  // the source pixel that lands on (x, y)
            switch (o) {
                case 2:
                    sx = w - 1 - x;
                    break;
                case 3:
                    sx = w - 1 - x;
                    sy = h - 1 - y;
                    break;
                case 4:
                    sy = h - 1 - y;
                    break;
                case 5:
                    sx = y;
                    sy = x;
                    break;
                case 6:
                    sx = y;
                    sy = h - 1 - x;
                    break;
                case 7:
                    sx = w - 1 - y;
                    sy = h - 1 - x;
                    break;
                case 8:
                    sx = w - 1 - y;
                    sy = x;
                    break;
            }
            std::memcpy(&out.pixels[(static_cast<std::size_t>(y) * out.width + x) * 3],
                        &b.pixels[(static_cast<std::size_t>(sy) * w + sx) * 3], 3);
        }
    b = std::move(out);
}

// CMYK as Adobe writes it (inverted: 0 is full ink) or plain, to RGB.
void CmykRowToRgb(const JSAMPLE* in, std::uint8_t* out, int width, bool inverted) {
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
        int c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
        out[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        out[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    }
}

// The decoding itself, apart from the objects that must survive a longjmp.
// Returns false with err.message set when the picture is refused.
bool Decode(jpeg_decompress_struct& cinfo, ErrorManager& err, std::string_view data, TBitmap& bitmap,
            std::vector<JSAMPLE>& row) {
    if (setjmp(err.jump)) return false;
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kMaxJpegWorkingMemory;
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()),
                 static_cast<unsigned long>(data.size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    if (!PictureSizeAllowed(cinfo.image_width, cinfo.image_height)) {
        std::snprintf(err.message, sizeof err.message, "the picture is %u x %u pixels, larger than allowed",
                      cinfo.image_width, cinfo.image_height);
        return false;
    }
    // Read now: finishing the decompression frees the saved markers.
    const int orientation = ExifOrientation(&cinfo);
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
    row.resize(static_cast<std::size_t>(w) * cinfo.output_components);
    bitmap.width = w;
    bitmap.height = h;
    bitmap.pixels.resize(static_cast<std::size_t>(w) * h * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {row.data()};
        const int y = static_cast<int>(cinfo.output_scanline);
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) {
            std::snprintf(err.message, sizeof err.message, "the picture data ends too early");
            return false;
        }
        std::uint8_t* out = &bitmap.pixels[static_cast<std::size_t>(y) * w * 3];
        if (cmyk)
            CmykRowToRgb(row.data(), out, w, cinfo.saw_Adobe_marker);
        else
            std::memcpy(out, row.data(), static_cast<std::size_t>(w) * 3);
    }
    jpeg_finish_decompress(&cinfo);
    TurnUpright(bitmap, orientation);
    return true;
}

bool Encode(jpeg_compress_struct& cinfo, ErrorManager& err, StringDestination& dest, const TBitmap& bitmap,
            int quality) {
    if (setjmp(err.jump)) return false;
    jpeg_create_compress(&cinfo);
    dest.pub.init_destination = InitDestination;
    dest.pub.empty_output_buffer = EmptyOutputBuffer;
    dest.pub.term_destination = TermDestination;
    cinfo.dest = &dest.pub;
    cinfo.image_width = static_cast<JDIMENSION>(bitmap.width);
    cinfo.image_height = static_cast<JDIMENSION>(bitmap.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    for (int c = 0; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[1] = {const_cast<JSAMPLE*>(
            &bitmap.pixels[static_cast<std::size_t>(cinfo.next_scanline) * bitmap.width * 3])};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

}  // namespace

bool DecodeJpeg(std::string_view data, TBitmap& bitmap, std::string& error) {
    bitmap = TBitmap{};
    if (data.size() < 2 || static_cast<unsigned char>(data[0]) != 0xFF ||
        static_cast<unsigned char>(data[1]) != 0xD8) {
        error = "This is not a JPEG picture.";
        return false;
    }
    jpeg_decompress_struct cinfo{};
    ErrorManager err;
    InstallErrorManager(err);
    jpeg_progress_mgr progress{};
    progress.progress_monitor = LimitScans;
    cinfo.err = &err.pub;
    cinfo.progress = &progress;
    std::vector<JSAMPLE> row;
    const bool ok = Decode(cinfo, err, data, bitmap, row);
    jpeg_destroy_decompress(&cinfo);
    if (!ok) {
        bitmap = TBitmap{};
        error = std::string("The JPEG picture cannot be read: ") + err.message + ".";
    }
    return ok;
}

bool EncodeJpeg(const TBitmap& bitmap, int quality, std::string& data, std::string& error) {
    data.clear();
    if (bitmap.Empty() || bitmap.width > kMaxPictureSide || bitmap.height > kMaxPictureSide ||
        bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height * 3) {
        error = "There is no picture to write.";
        return false;
    }
    jpeg_compress_struct cinfo{};
    ErrorManager err;
    InstallErrorManager(err);
    cinfo.err = &err.pub;
    auto dest = std::make_unique<StringDestination>();
    dest->out = &data;
    const bool ok = Encode(cinfo, err, *dest, bitmap, quality < 1 ? 1 : quality > 100 ? 100 : quality);
    jpeg_destroy_compress(&cinfo);
    if (!ok) {
        data.clear();
        error = std::string("The JPEG picture cannot be written: ") + err.message + ".";
    }
    return ok;
}
