/*
 * Loads a JPEG or BMP picture, lets it be zoomed and moved inside a frame of fixed size, draws
 * that frame and writes it as a JPEG under a name not yet taken. TImageClip holds the frame size,
 * the picture, the zoom percentage and the offsets between the picture's centre and the frame's
 * centre. Loading a picture resets zoom and offsets through Revert, and keys and drags change the
 * offsets only through MoveBy, which clamps them. Render reads all of this state and resamples
 * only the visible part: first down the source rows into one blended row, then across that row's
 * columns, with tap lists from AxisTaps.
 */
#include "html/Imageclip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "html/Bmp.h"
#include "html/Jpeg.h"
#include "shell/Commonfunc.h"
#include "shell/IniFile.h"

namespace {

// The text from the last dot on, with ASCII letters lowered: "a/B.JPG" gives ".jpg". A name
// without a dot, or one whose last dot lies in a folder name ("v1.2/pic"), gives an empty string.
std::string LowerExtension(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// The source pixels that make up one pixel of a resampled axis, with their
// weights (summing to 1).
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

// Taps for the destination pixels [from, to) of an axis that is `dst`
// pixels long, resampled from `src` pixels. A triangle filter as wide as one
// destination pixel (at least one source pixel) on either side of the
// destination pixel's centre: bilinear when enlarging, an average over every
// covered source pixel when reducing, and an exact copy when the sizes are
// equal (the neighbours then get weight 0).
std::vector<Taps> AxisTaps(int src, int dst, int from, int to) {
    std::vector<Taps> taps(static_cast<std::size_t>(to - from));
    const double scale = static_cast<double>(src) / dst;
    // Support is the triangle's half-width in source pixels. Reducing 300 pixels to 100 (scale 3)
    // gives 3, so each destination pixel draws on up to six source pixels around its centre; one
    // entry goes to each destination pixel, taps[d - from] for pixel d.
    const double support = std::max(1.0, scale);
    for (int d = from; d < to; ++d) {
        const double centre = (d + 0.5) * scale;
        const int lo = std::max(0, static_cast<int>(std::floor(centre - support)));
        const int hi = std::min(src, static_cast<int>(std::ceil(centre + support)));
        Taps& t = taps[static_cast<std::size_t>(d - from)];
        double total = 0;
        std::vector<double> w;
        for (int s = lo; s < hi; ++s) {
            // The weight falls linearly from 1 at the centre to 0 at the support's edge. Enlarging
            // 2 pixels to 4 (scale 0.5, support 1), pixel 1 has centre 0.75: source 0 gets 0.75
            // and source 1 gets 0.25. Pixel 0 (centre 0.25) keeps only source 0, because source
            // 1's weight falls to 0 and is trimmed.
            const double weight = std::max(0.0, 1.0 - std::abs((s + 0.5 - centre) / support));
            w.push_back(weight);
            total += weight;
        }
        // Leave out the zero weights at both ends.
        std::size_t a = 0, b = w.size();
        while (a < b && w[a] <= 0) ++a;
        while (b > a && w[b - 1] <= 0) --b;
        if (a == b) {  // cannot happen for src >= 1; nearest pixel to be safe
            t.first = std::min(src - 1, std::max(0, static_cast<int>(centre)));
            t.weights = {1.0f};
            continue;
        }
        // first skips the trimmed leading zeros. Dividing by the total makes the weights sum to 1
        // also where the window is cut off at the picture's edge.
        t.first = lo + static_cast<int>(a);
        for (std::size_t i = a; i < b; ++i) t.weights.push_back(static_cast<float>(w[i] / total));
    }
    return taps;
}

}  // namespace

bool LoadPicture(const std::string& path, TBitmap& bitmap, std::string& error) {
    bitmap = TBitmap{};
    const std::string ext = LowerExtension(path);
    if (ext != ".jpg" && ext != ".jpeg" && ext != ".bmp") {
        error = "The picture " + path + " is no JPEG or BMP file.";
        return false;
    }
    std::string data;
    if (!ReadPictureFile(path, data, error)) return false;
    // The first bytes, not the extension, pick the decoder: 0xFF 0xD8 begins a JPEG and "BM" a
    // BMP. Data with neither goes to the decoder its extension names.
    const bool jpeg = data.size() >= 2 ? static_cast<unsigned char>(data[0]) == 0xFF &&
                                             static_cast<unsigned char>(data[1]) == 0xD8
                                       : false;
    const bool bmp = data.size() >= 2 && data[0] == 'B' && data[1] == 'M';
    std::string why;
    const bool ok = jpeg            ? DecodeJpeg(data, bitmap, why)
                    : bmp           ? DecodeBmp(data, bitmap, why)
                    : ext == ".bmp" ? DecodeBmp(data, bitmap, why)
                                    : DecodeJpeg(data, bitmap, why);
    if (!ok) error = path + ": " + why;
    return ok;
}

std::string ClipResultName(const TClockTime& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d.jpg", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buf;
}

// Half the spare space goes on each side, clamped at 0. A 300 x 100 frame in a 500 x 400 box lies
// at (100, 150); a frame wider than its box starts at the box's left edge.
TFramePlace PlaceFrameInBox(int boxWidth, int boxHeight, int frameWidth, int frameHeight) {
    return {std::max(0, (boxWidth - frameWidth) / 2), std::max(0, (boxHeight - frameHeight) / 2)};
}

bool TImageClip::SetFrameSize(int width, int height, std::string& error) {
    if (width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide ||
        !PictureSizeAllowed(width, height)) {
        error = "The image size " + std::to_string(width) + " x " + std::to_string(height) +
                " cannot be used: width and height must be from 1 to " + std::to_string(kMaxFrameSide) +
                " pixels.";
        return false;
    }
    frameWidth_ = width;
    frameHeight_ = height;
    return true;
}

// The loaded picture is stored even on failure, when it is empty, so a failed load also drops the
// earlier picture; resultFile_ becomes `path` either way.
bool TImageClip::SetSourceFile(const std::string& path, std::string& error) {
    TBitmap picture;
    const bool ok = LoadPicture(path, picture, error);
    SetSourcePicture(std::move(picture));
    resultFile_ = path;
    return ok;
}

void TImageClip::SetSourcePicture(TBitmap picture) {
    source_ = std::move(picture);
    Revert();
}

// Multiplied in 64 bits so a large picture at zoom 300 cannot overflow. A 1001-pixel side at zoom
// 30 gives 30030 / 100 = 300.
int TImageClip::ScaledWidth() const {
    return static_cast<int>(static_cast<std::int64_t>(source_.width) * zoom_ / 100);
}

int TImageClip::ScaledHeight() const {
    return static_cast<int>(static_cast<std::int64_t>(source_.height) * zoom_ / 100);
}

// The frame's centre plus the offset, minus half the scaled width. A 200-pixel frame and a
// 300-pixel picture at offset 0 give -50, so 50 columns hang out on the left.
std::int64_t TImageClip::PictureLeft() const { return frameWidth_ / 2 + offsetX_ - ScaledWidth() / 2; }

std::int64_t TImageClip::PictureTop() const { return frameHeight_ / 2 + offsetY_ - ScaledHeight() / 2; }

bool TImageClip::Magnify() {
    if (zoom_ >= kZoomMax) return false;
    zoom_ += kZoomStep;
    return true;
}

bool TImageClip::Shrink() {
    if (zoom_ <= kZoomMin) return false;
    zoom_ -= kZoomStep;
    return true;
}

void TImageClip::Revert() {
    zoom_ = kZoomDefault;
    offsetX_ = 0;
    offsetY_ = 0;
}

void TImageClip::MoveBy(std::int64_t dx, std::int64_t dy) {
    offsetX_ = static_cast<int>(std::clamp<std::int64_t>(offsetX_ + dx, -kMaxOffset, kMaxOffset));
    offsetY_ = static_cast<int>(std::clamp<std::int64_t>(offsetY_ + dy, -kMaxOffset, kMaxOffset));
}

void TImageClip::ArrowKey(TArrowKey key, bool shift) {
    const int step = shift ? 5 : 1;
    switch (key) {
        case TArrowKey::Left:
            MoveBy(-step, 0);
            break;
        case TArrowKey::Up:
            MoveBy(0, -step);
            break;
        case TArrowKey::Right:
            MoveBy(step, 0);
            break;
        case TArrowKey::Down:
            MoveBy(0, step);
            break;
    }
}

void TImageClip::BeginDrag(int x, int y) {
    dragging_ = true;
    lastX_ = x;
    lastY_ = y;
}

// Only the change since the last recorded position is applied, and that position then moves on, so
// successive calls never apply one movement twice.
void TImageClip::DragTo(int x, int y) {
    if (!dragging_) return;
    MoveBy(static_cast<std::int64_t>(x) - lastX_, static_cast<std::int64_t>(y) - lastY_);
    lastX_ = x;
    lastY_ = y;
}

TBitmap TImageClip::Render() const {
    TBitmap frame;
    frame.Reset(frameWidth_, frameHeight_, background_);
    const int sw = ScaledWidth(), sh = ScaledHeight();
    if (frame.Empty() || source_.Empty() || sw <= 0 || sh <= 0) return frame;
    const std::int64_t left = PictureLeft(), top = PictureTop();
    // These are the frame columns [fx0, fx1) that the picture covers: the picture's span [left,
    // left + sw) cut to [0, frameWidth_). With left -50, sw 300 and a 200-pixel frame, that is all
    // 200 columns.
    const int fx0 = static_cast<int>(std::clamp<std::int64_t>(left, 0, frameWidth_));
    const int fx1 = static_cast<int>(std::clamp<std::int64_t>(left + sw, 0, frameWidth_));
    const int fy0 = static_cast<int>(std::clamp<std::int64_t>(top, 0, frameHeight_));
    const int fy1 = static_cast<int>(std::clamp<std::int64_t>(top + sh, 0, frameHeight_));
    if (fx0 >= fx1 || fy0 >= fy1) return frame;

    // Taps are made for the visible columns only, given in picture coordinates, so xt[fx - fx0]
    // belongs to frame column fx. The example above asks for picture columns 50 to 250.
    const std::vector<Taps> xt =
        AxisTaps(source_.width, sw, static_cast<int>(fx0 - left), static_cast<int>(fx1 - left));
    const std::vector<Taps> yt =
        AxisTaps(source_.height, sh, static_cast<int>(fy0 - top), static_cast<int>(fy1 - top));
    // Tap windows move right as the column grows. The first column's first tap and the end of the
    // last column's taps therefore bound every source column that is read.
    const int sx0 = xt.front().first;
    const int sx1 = xt.back().first + static_cast<int>(xt.back().weights.size());
    // One row of source columns [sx0, sx1), blended from the source rows
    // that make up the destination row.
    std::vector<float> blended(static_cast<std::size_t>(sx1 - sx0) * 3);
    for (int fy = fy0; fy < fy1; ++fy) {
        const Taps& ty = yt[static_cast<std::size_t>(fy - fy0)];
        std::fill(blended.begin(), blended.end(), 0.0f);
        for (std::size_t i = 0; i < ty.weights.size(); ++i) {
            const float w = ty.weights[i];
            const std::uint8_t* src =
                &source_.pixels[(static_cast<std::size_t>(ty.first + static_cast<int>(i)) * source_.width +
                                 sx0) *
                                3];
            for (std::size_t k = 0; k < blended.size(); ++k) blended[k] += w * src[k];
        }
        std::uint8_t* out = &frame.pixels[(static_cast<std::size_t>(fy) * frameWidth_ + fx0) * 3];
        for (int fx = fx0; fx < fx1; ++fx, out += 3) {
            const Taps& tx = xt[static_cast<std::size_t>(fx - fx0)];
            float sum[3] = {0, 0, 0};
            const float* b = &blended[static_cast<std::size_t>(tx.first - sx0) * 3];
            for (std::size_t i = 0; i < tx.weights.size(); ++i, b += 3) {
                sum[0] += tx.weights[i] * b[0];
                sum[1] += tx.weights[i] * b[1];
                sum[2] += tx.weights[i] * b[2];
            }
            // Each value is rounded and clamped to 0..255 before narrowing, since float sums of
            // the weights can land just outside the byte range.
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[c]), 0L, 255L));
        }
    }
    return frame;
}

bool TImageClip::WriteResult(const std::string& folder, std::string& error) {
    if (frameWidth_ <= 0 || frameHeight_ <= 0) {
        error = "There is no image size to fit the picture to.";
        return false;
    }
    std::string data;
    if (!EncodeJpeg(Render(), kClipJpegQuality, data, error)) return false;
    // Two pictures clipped within one second must not share a file: the
    // second would replace the picture of another item. A free name gets
    // "-2", "-3" ... before its extension.
    const std::string name = ClipResultName(ClockNow());
    std::string path = folder + name;
    // If the name exists, "<name>-2.jpg", "<name>-3.jpg" and so on are tried; substr drops the
    // four characters of ".jpg". After 10000 tries the write is given up.
    for (int n = 2; FileExists(path); ++n) {
        if (n > 10000) {
            error = "Cannot create file " + path;
            return false;
        }
        path = folder + name.substr(0, name.size() - 4) + "-" + std::to_string(n) + ".jpg";
    }
    if (!WriteFileAtomically(path, data)) {
        error = "Cannot create file " + path;
        return false;
    }
    resultFile_ = path;
    return true;
}

std::string TImageClip::FrameText() const {
    return std::to_string(frameWidth_) + " x " + std::to_string(frameHeight_);
}

std::string TImageClip::ZoomText() const { return std::to_string(zoom_) + "%"; }

std::string TImageClip::OffsetText() const {
    return std::to_string(offsetX_) + " x " + std::to_string(offsetY_);
}
