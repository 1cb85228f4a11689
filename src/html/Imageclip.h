#pragma once

#include <cstdint>
#include <string>

#include "delivery/Clock.h"
#include "html/Bitmap.h"

// Fitting a picture to the size a template gives its image: the picture is
// scaled in steps of ten percent, moved about inside a frame of exactly that
// size, the rest of the frame is filled with a background colour, and the
// frame's content is written as a JPEG file. This is everything of the
// "Graphic Edit" dialog that needs no window: the dialog shows Render() and
// the status texts and forwards its commands here.

// Loads a ".jpg", ".jpeg" or ".bmp" file (extension in any case). The
// content decides the decoder, so a BMP saved under a ".jpg" name still
// loads. False with `bitmap` empty and a message naming the file otherwise.
bool LoadPicture(const std::string& path, TBitmap& bitmap, std::string& error);

// "yyyymmddhhnnss.jpg" of `t`: the name a clipped picture is written under.
std::string ClipResultName(const TClockTime& t);

// Where the frame lies in the scroll box that holds it: centred, never
// above or left of the box's corner.
struct TFramePlace {
    int left = 0;
    int top = 0;
};
TFramePlace PlaceFrameInBox(int boxWidth, int boxHeight, int frameWidth, int frameHeight);

enum class TArrowKey { Left, Up, Right, Down };

class TImageClip {
public:
    static constexpr int kZoomMin = 30;
    static constexpr int kZoomMax = 300;
    static constexpr int kZoomStep = 10;
    static constexpr int kZoomDefault = 100;
    // A frame is shown on screen and written as one JPEG; no template image
    // comes near this, and a larger one would only exhaust memory.
    static constexpr int kMaxFrameSide = 16384;
    // Offsets beyond this put any allowed picture wholly outside any frame.
    static constexpr int kMaxOffset = 1'000'000;
    static constexpr std::uint32_t kWhite = 0xFFFFFF;

    // The frame: the template image's width and height. A side of 0 or less,
    // or one above kMaxFrameSide, is refused with a message and the frame
    // stays as it was (0 x 0 at first, which draws and writes nothing).
    bool SetFrameSize(int width, int height, std::string& error);
    int FrameWidth() const { return frameWidth_; }
    int FrameHeight() const { return frameHeight_; }

    // Loads the picture to fit (LoadPicture) and resets zoom and offsets. A
    // file that cannot be loaded leaves an empty picture, so the frame shows
    // only the background; the result is false with the reason in `error`.
    // The result file is `path` again until a result is written.
    bool SetSourceFile(const std::string& path, std::string& error);
    // The same with a picture already in memory (no file name changes).
    void SetSourcePicture(TBitmap picture);
    const TBitmap& Source() const { return source_; }

    int Zoom() const { return zoom_; }
    int OffsetX() const { return offsetX_; }
    int OffsetY() const { return offsetY_; }
    std::uint32_t Background() const { return background_; }  // 0xRRGGBB
    const std::string& ResultFile() const { return resultFile_; }

    // The picture's size at the current zoom (whole pixels, remainder
    // dropped) and the frame position of its top left corner: the centres
    // of picture and frame lie apart by the offsets.
    int ScaledWidth() const;
    int ScaledHeight() const;
    std::int64_t PictureLeft() const;
    std::int64_t PictureTop() const;

    // Zoom in or out by one step; false (and no change) at the limit.
    bool Magnify();
    bool Shrink();
    // Zoom 100, offsets 0.
    void Revert();
    void SetBackground(std::uint32_t rgb) { background_ = rgb & 0xFFFFFF; }

    // Moves the picture; offsets are kept within +-kMaxOffset.
    void MoveBy(std::int64_t dx, std::int64_t dy);
    // A released arrow key moves by 1 pixel, by 5 with Shift held.
    void ArrowKey(TArrowKey key, bool shift);
    // A mouse drag moves the picture by the mouse movement since the last
    // position; positions outside a drag are ignored.
    void BeginDrag(int x, int y);
    void DragTo(int x, int y);
    void EndDrag() { dragging_ = false; }
    bool Dragging() const { return dragging_; }

    // The frame's content: FrameWidth() x FrameHeight() pixels of
    // background with the visible part of the scaled picture on top. The
    // picture is resampled with a triangle filter (bilinear when enlarged,
    // averaging every covered source pixel when reduced; an exact copy at
    // its own size), and only the visible part is ever computed, so a large
    // picture at zoom 300 costs no more memory than the frame.
    TBitmap Render() const;

    // Encodes Render() as a JPEG of quality 99 named ClipResultName(now) in
    // `folder` (which ends with "/"), or "<name>-N.jpg" when a file of that
    // name is already there, and makes it the result file. False with a message when there is no frame
    // or the file cannot be written; the result file is then unchanged.
    bool WriteResult(const std::string& folder, std::string& error);

    // Status bar panels: "W x H", "Z%", "X x Y".
    std::string FrameText() const;
    std::string ZoomText() const;
    std::string OffsetText() const;

private:
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    TBitmap source_;
    int zoom_ = kZoomDefault;
    int offsetX_ = 0;
    int offsetY_ = 0;
    std::uint32_t background_ = kWhite;
    bool dragging_ = false;
    int lastX_ = 0;
    int lastY_ = 0;
    std::string resultFile_;
};
