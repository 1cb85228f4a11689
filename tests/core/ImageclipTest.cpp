/*
 * Tests TImageClip, which cuts a fixed-size frame out of a source picture that can be zoomed and
 * moved, and writes the frame as a JPEG named by the clock time. SetFrameSize must succeed before
 * a clip can render or write. SetSourcePicture or SetSourceFile supplies the picture; MoveBy,
 * drags and arrow keys shift it, and Magnify and Shrink step the zoom by 10 between 30 and 300.
 * Render draws the picture placed by its centre over the background, and WriteResult encodes that
 * frame and records ResultFile. Free functions for loading pictures, placing the frame and naming
 * results are tested too.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "delivery/Clock.h"
#include "html/Imageclip.h"
#include "html/Jpeg.h"
#include "support/Pictures.h"
#include "support/TempDir.h"

namespace {

// The background each Clip gets; pixels the picture does not cover must have this colour.
constexpr std::uint32_t kBackground = 0x123456;

// A clip with the given frame, picture and background.
TImageClip Clip(int frameW, int frameH, const TBitmap& picture) {
    TImageClip clip;
    std::string error;
    // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_TRUE(clip.SetFrameSize(frameW, frameH, error)) << error;
    clip.SetSourcePicture(picture);
    clip.SetBackground(kBackground);
    return clip;
}

// Compares every pixel of the frame with `expected`; reports the first few
// that differ.
void ExpectFrame(const TBitmap& frame, int w, int h, const PixelFunction& expected) {
    ASSERT_EQ(frame.width, w);
    ASSERT_EQ(frame.height, h);
    // Counts every mismatch but reports only the first five, so a badly placed frame gives a short
    // message.
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (frame.Pixel(x, y) != expected(x, y) && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << HexColour(frame.Pixel(x, y))
                              << ", expected " << HexColour(expected(x, y));
    EXPECT_EQ(wrong, 0);
}

// The frame by the placement rule: the picture's top left corner lies at
// frame/2 + offset - picture/2 (halves rounded toward zero); at zoom 100
// each covered frame pixel is the picture's pixel, the rest background.
PixelFunction Placed(int frameW, int frameH, int picW, int picH, int dx, int dy) {
    // Example: frame 5 x 3, picture 9 x 7, no offset: left = 2 - 4 = -2 and top = 1 - 3 = -2, so
    // frame pixel (0,0) shows picture pixel (2,2).
    const int left = frameW / 2 + dx - picW / 2, top = frameH / 2 + dy - picH / 2;
    return [=](int x, int y) {
        const int px = x - left, py = y - top;
        return px >= 0 && py >= 0 && px < picW && py < picH ? UniqueColour(px, py) : kBackground;
    };
}

// Fixes the clock for its lifetime and restores the default clock on destruction, so result names
// are predictable.
struct FixedClock {
    explicit FixedClock(const TClockTime& t) {
        SetClock([t] { return t; });
    }
    ~FixedClock() { SetClock({}); }
};

TClockTime At(int y, int mo, int d, int h, int mi, int s) {
    TClockTime t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    return t;
}

}  // namespace

TEST(Imageclip, PictureIsPlacedByItsCentre) {
    const struct {
        const char* what;
        int frameW, frameH, picW, picH, dx, dy;
    } cases[] = {
        {"larger, odd sizes: cut around the centre", 5, 3, 9, 7, 0, 0},
        {"larger, even picture in an odd frame", 5, 3, 8, 6, 0, 0},
        {"larger, odd picture in an even frame", 4, 4, 9, 7, 0, 0},
        {"larger in one direction only", 6, 2, 3, 9, 0, 0},
        {"smaller: surrounded by the background", 7, 6, 3, 2, 0, 0},
        {"smaller, even in odd", 9, 5, 4, 2, 0, 0},
        {"same size", 6, 4, 6, 4, 0, 0},
        {"moved right and up", 7, 6, 3, 2, 2, -1},
        {"moved left and down past the edge", 7, 6, 3, 2, -4, 3},
        {"larger, moved to show its top left corner", 5, 3, 9, 7, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TImageClip clip = Clip(c.frameW, c.frameH, MakePicture(c.picW, c.picH, UniqueColour));
        // The same offset goes into the expected frame through Placed.
        clip.MoveBy(c.dx, c.dy);
        ExpectFrame(clip.Render(), c.frameW, c.frameH,
                    Placed(c.frameW, c.frameH, c.picW, c.picH, c.dx, c.dy));
    }
}

TEST(Imageclip, ZoomStepsAndStops) {
    TImageClip clip = Clip(10, 10, MakePicture(100, 50, UniqueColour));
    EXPECT_EQ(clip.Zoom(), 100);
    // Twenty steps of 10 take the zoom from 100 to 300; the 21st Magnify returns false and leaves
    // 300.
    for (int i = 1; i <= 20; ++i) {
        EXPECT_TRUE(clip.Magnify());
        EXPECT_EQ(clip.Zoom(), 100 + 10 * i);
    }
    EXPECT_FALSE(clip.Magnify());
    EXPECT_EQ(clip.Zoom(), 300);
    // The 100-pixel width at zoom 300.
    EXPECT_EQ(clip.ScaledWidth(), 300);
    EXPECT_EQ(clip.ZoomText(), "300%");
    clip.MoveBy(4, -3);
    // Revert sets the zoom back to 100 and the offset to 0 x 0.
    clip.Revert();
    EXPECT_EQ(clip.Zoom(), 100);
    EXPECT_EQ(clip.OffsetText(), "0 x 0");
    // Seven steps go from 100 to 30, the lower stop; the 100 x 50 picture is then 30 x 15.
    for (int i = 1; i <= 7; ++i) EXPECT_TRUE(clip.Shrink());
    EXPECT_FALSE(clip.Shrink());
    EXPECT_EQ(clip.Zoom(), 30);
    EXPECT_EQ(clip.ScaledWidth(), 30);
    EXPECT_EQ(clip.ScaledHeight(), 15);
    EXPECT_TRUE(clip.Magnify());
    EXPECT_EQ(clip.Zoom(), 40);
}

TEST(Imageclip, ScaledPictureCoversExactlyItsRectangle) {
    // A one-colour picture at each zoom covers the rectangle the rule gives
    // (scaled size with the remainder dropped, placed by its centre) in its
    // own colour, and not one pixel more.
    const TBitmap red = MakePicture(7, 5, [](int, int) { return 0xFF0000u; });
    for (int steps = -7; steps <= 20; ++steps) {
        TImageClip clip = Clip(31, 17, red);
        for (int i = 0; i < steps; ++i) clip.Magnify();
        // Steps from -7 to 20 cover each zoom from 30 to 300; the offset varies with steps so
        // placement is checked at several positions.
        for (int i = 0; i > steps; --i) clip.Shrink();
        clip.MoveBy(steps % 3, -(steps % 4));
        const int zoom = 100 + 10 * steps;
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        // The remainder is dropped: at zoom 130 the 7 x 5 picture is 9 x 6 (910 / 100 and 650 /
        // 100).
        const int w = 7 * zoom / 100, h = 5 * zoom / 100;
        ASSERT_EQ(clip.ScaledWidth(), w);
        ASSERT_EQ(clip.ScaledHeight(), h);
        // The same centre rule as Placed with the scaled size; for steps 3, zoom 130: left = 15 +
        // 0 - 4 = 11, top = 8 - 3 - 3 = 2.
        const int left = 31 / 2 + steps % 3 - w / 2, top = 17 / 2 - steps % 4 - h / 2;
        ExpectFrame(clip.Render(), 31, 17, [&](int x, int y) {
            return x >= left && x < left + w && y >= top && y < top + h ? 0xFF0000u : kBackground;
        });
    }
}

TEST(Imageclip, ScalingKeepsThePictureRecognisable) {
    // Four squares of 10 x 10: at 300 % each is 30 x 30, at 50 % 5 x 5, and
    // away from the borders between them every pixel keeps its square's colour.
    const TBitmap quad =
        MakePicture(20, 20, [](int x, int y) { return QuadColour(x * 16 / 10, y * 16 / 10); });
    // Steps 20, -5 and 5 give zoom 300, 50 and 150, so the 20 x 20 picture becomes 60, 10 and 30
    // pixels, and the frame side matches so the scaled picture fills it.
    for (const auto& [steps, side] : {std::pair{20, 60}, std::pair{-5, 10}, std::pair{5, 30}}) {
        TImageClip clip = Clip(side, side, quad);
        for (int i = 0; i < steps; ++i) clip.Magnify();
        for (int i = 0; i > steps; --i) clip.Shrink();
        SCOPED_TRACE(clip.ZoomText());
        const TBitmap frame = clip.Render();
        // The expected colour maps frame coordinates back to the same 0 to 32 range that the
        // picture's QuadColour arguments span.
        EXPECT_EQ(MaxChannelDifference(
                      frame, [&](int x, int y) { return QuadColour(x * 32 / side, y * 32 / side); }, 2),
                  0);
    }
}

TEST(Imageclip, PictureMovedOutOfTheFrameLeavesOnlyBackground) {
    // A 4 x 3 picture in a 10 x 8 frame starts at (3, 3).
    const struct {
        const char* what;
        // std::int64_t so the last case can pass offsets of half the 64-bit range; the frame must
        // still be 10 x 8 with nothing covered.
        std::int64_t dx, dy;
        int coveredColumns, coveredRows;
    } cases[] = {
        {"touching the right edge from outside", 7, 0, 0, 3},
        {"one column still inside", 6, 0, 1, 3},
        {"touching the left edge from outside", -7, 0, 0, 3},
        {"one row still inside at the top", 0, -5, 4, 1},
        {"touching the bottom edge from outside", 0, 5, 4, 0},
        {"far away", 5000, -7000, 0, 0},
        {"beyond any number", INT64_MAX / 2, INT64_MIN / 2, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The picture starts at left = 5 - 2 = 3, top = 4 - 1 = 3; dx 7 puts its left at 10, just
        // past the last column.
        TImageClip clip = Clip(10, 8, MakePicture(4, 3, [](int, int) { return 0x00FF00u; }));
        clip.MoveBy(c.dx, c.dy);
        const TBitmap frame = clip.Render();
        int covered = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x) covered += frame.Pixel(x, y) == 0x00FF00u;
        EXPECT_EQ(covered, c.coveredColumns * c.coveredRows);
        EXPECT_EQ(frame.width * frame.height, 80);
    }
}

TEST(Imageclip, MouseAndKeysMoveThePicture) {
    TImageClip clip = Clip(10, 10, MakePicture(4, 4, UniqueColour));
    clip.DragTo(50, 50);  // no drag yet: ignored
    EXPECT_EQ(clip.OffsetText(), "0 x 0");
    clip.BeginDrag(10, 10);
    // The offset is the latest DragTo point less the BeginDrag point: (13, 9) - (10, 10) gives 3,
    // -1; the move to (15, 8) does not add up.
    clip.DragTo(15, 8);
    clip.DragTo(13, 9);
    EXPECT_EQ(clip.OffsetX(), 3);
    EXPECT_EQ(clip.OffsetY(), -1);
    clip.EndDrag();
    // After EndDrag, DragTo is ignored again.
    clip.DragTo(100, 100);
    EXPECT_EQ(clip.OffsetText(), "3 x -1");

    const struct {
        TArrowKey key;
        bool shift;
        int dx, dy;
    } keys[] = {{TArrowKey::Left, false, -1, 0}, {TArrowKey::Up, false, 0, -1},
                {TArrowKey::Right, false, 1, 0}, {TArrowKey::Down, false, 0, 1},
                {TArrowKey::Left, true, -5, 0},  {TArrowKey::Up, true, 0, -5},
                {TArrowKey::Right, true, 5, 0},  {TArrowKey::Down, true, 0, 5}};
    // Each key moves by 1, or by 5 with shift, measured from the offset just before it.
    for (const auto& k : keys) {
        const int x = clip.OffsetX(), y = clip.OffsetY();
        clip.ArrowKey(k.key, k.shift);
        EXPECT_EQ(clip.OffsetX() - x, k.dx);
        EXPECT_EQ(clip.OffsetY() - y, k.dy);
    }
}

TEST(Imageclip, FrameOfZeroOrLessIsRefused) {
    TImageClip clip;
    std::string error;
    EXPECT_FALSE(clip.WriteResult("/tmp/", error));  // no frame yet: nothing to write
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(clip.SetFrameSize(120, 80, error));
    // Widths or heights of zero or less are refused, and so are 16385 and 1 << 30.
    const std::pair<int, int> bad[] = {{0, 80}, {120, 0},    {-1, 5},      {5, -300},
                                       {0, 0},  {16385, 10}, {10, 1 << 30}};
    for (const auto& [w, h] : bad) {
        error.clear();
        EXPECT_FALSE(clip.SetFrameSize(w, h, error)) << w << " x " << h;
        // The error quotes the refused size as "w x h".
        EXPECT_NE(error.find(std::to_string(w) + " x " + std::to_string(h)), std::string::npos) << error;
    }
    // A refused size leaves the earlier 120 x 80 frame.
    EXPECT_EQ(clip.FrameText(), "120 x 80");
}

TEST(Imageclip, ResultIsAlwaysTheFrameSize) {
    FixedClock clock(At(2026, 3, 9, 7, 5, 2));
    // An empty bitmap, one pixel, a tall narrow picture and one larger than the frame, each at
    // zoom 30, 100 and 300.
    const TBitmap pictures[] = {TBitmap{}, MakePicture(1, 1, UniqueColour), MakePicture(3, 200, UniqueColour),
                                MakePicture(700, 500, UniqueColour)};
    for (const TBitmap& picture : pictures)
        for (int steps : {-7, 0, 20}) {
            TempDir dir;
            TImageClip clip = Clip(57, 31, picture);
            for (int i = 0; i < steps; ++i) clip.Magnify();
            for (int i = 0; i > steps; --i) clip.Shrink();
            SCOPED_TRACE(std::to_string(picture.width) + " x " + std::to_string(picture.height) + " at " +
                         clip.ZoomText());
            std::string error;
            ASSERT_TRUE(clip.WriteResult(dir.path(), error)) << error;
            // The name is the fixed clock's time as yyyymmddhhmmss.jpg, placed in the folder
            // given.
            EXPECT_EQ(clip.ResultFile(), dir.path() + "20260309070502.jpg");
            TBitmap written;
            ASSERT_TRUE(DecodeJpeg(TempDir::read(clip.ResultFile()), written, error)) << error;
            EXPECT_EQ(written.width, 57);
            EXPECT_EQ(written.height, 31);
        }
}

TEST(Imageclip, WrittenResultHoldsTheFrame) {
    TempDir dir;
    FixedClock clock(At(2027, 12, 31, 23, 59, 59));
    TImageClip clip =
        Clip(40, 24, MakePicture(20, 12, [](int x, int y) { return QuadColour(x * 2, y * 2); }));
    clip.SetBackground(0x00FF00);
    std::string error;
    ASSERT_TRUE(clip.WriteResult(dir.path(), error)) << error;
    TBitmap written;
    ASSERT_TRUE(DecodeJpeg(TempDir::read(dir.path() + "20271231235959.jpg"), written, error)) << error;
    const TBitmap drawn = clip.Render();
    // JPEG is lossy, so the written frame is compared within a channel difference of 6.
    EXPECT_LE(MaxChannelDifference(written, [&](int x, int y) { return drawn.Pixel(x, y); }), 6);
    // The 20 x 12 picture centred in 40 x 24 covers x 10 to 29 and y 6 to 17: left = 20 - 10, top
    // = 12 - 6.
    EXPECT_LE(MaxChannelDifference(written,
                                   [](int x, int y) {
                                       return x >= 10 && x < 30 && y >= 6 && y < 18
                                                  ? QuadColour((x - 10) * 2, (y - 6) * 2)
                                                  : 0x00FF00u;
                                   }),
              6);

    // Further results in the same second (another image item clipped at
    // once) get names of their own; the earlier pictures stay as they were.
    const TBitmap first = written;
    // Moved far off the frame, only the new blue background is left.
    clip.MoveBy(1000, 0);
    clip.SetBackground(0x0000FF);
    ASSERT_TRUE(clip.WriteResult(dir.path(), error)) << error;
    // A file of the plain name exists, so "-2" is appended, and "-3" on the next write.
    EXPECT_EQ(clip.ResultFile(), dir.path() + "20271231235959-2.jpg");
    ASSERT_TRUE(DecodeJpeg(TempDir::read(dir.path() + "20271231235959-2.jpg"), written, error)) << error;
    EXPECT_LE(MaxChannelDifference(written, [](int, int) { return 0x0000FFu; }), 2);
    ASSERT_TRUE(clip.WriteResult(dir.path(), error)) << error;
    EXPECT_EQ(clip.ResultFile(), dir.path() + "20271231235959-3.jpg");
    // The first file keeps its pixels exactly.
    ASSERT_TRUE(DecodeJpeg(TempDir::read(dir.path() + "20271231235959.jpg"), written, error)) << error;
    EXPECT_LE(MaxChannelDifference(written, [&](int x, int y) { return first.Pixel(x, y); }), 0);
}

TEST(Imageclip, UnwritableFolderKeepsTheResultFile) {
    TempDir dir;
    // An empty file: SetSourceFile fails, yet ResultFile then names the source.
    const std::string source = dir.write("photo.bmp", "");
    TImageClip clip;
    std::string error;
    ASSERT_TRUE(clip.SetFrameSize(8, 8, error));
    EXPECT_FALSE(clip.SetSourceFile(source, error));
    EXPECT_EQ(clip.ResultFile(), source);
    error.clear();
    // A failed write leaves ResultFile unchanged.
    EXPECT_FALSE(clip.WriteResult(dir.path() + "no such folder/", error));
    EXPECT_NE(error.find("Cannot create file"), std::string::npos) << error;
    EXPECT_EQ(clip.ResultFile(), source);
}

TEST(Imageclip, PictureThatCannotBeLoadedGivesOnlyBackground) {
    TempDir dir;
    const std::string cut =
        TempDir::read(std::string(PELVANE_FIXTURES) + "/picture/quad-baseline.jpg").substr(0, 200);
    const struct {
        const char* name;
        std::string data;
        const char* says;
    } cases[] = {
        {"empty.jpg", "", "empty"},         {"cut.jpeg", cut, "cannot be read"},
        {"text.bmp", "hello", "not a BMP"}, {"picture.png", "\x89PNG", "no JPEG or BMP"},
        {"missing.jpg", "", "Cannot open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // missing.jpg is never created, which gives the "Cannot open" error.
        const std::string path =
            std::string(c.name) == "missing.jpg" ? dir.file(c.name) : dir.write(c.name, c.data);
        TImageClip clip = Clip(6, 4, MakePicture(6, 4, UniqueColour));
        // Zoom and offset are changed first, so the test shows that a failed load empties the
        // source and resets them to 100 and 0 x 0.
        clip.Magnify();
        clip.MoveBy(2, 2);
        std::string error;
        EXPECT_FALSE(clip.SetSourceFile(path, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_NE(error.find(c.name), std::string::npos) << error;  // the message names the file
        EXPECT_TRUE(clip.Source().Empty());
        EXPECT_EQ(clip.Zoom(), 100);
        EXPECT_EQ(clip.OffsetText(), "0 x 0");
        ExpectFrame(clip.Render(), 6, 4, [](int, int) { return kBackground; });
    }
}

TEST(Imageclip, LoadsByContentAmongTheAcceptedNames) {
    TempDir dir;
    const std::string bmp = TempDir::read(std::string(PELVANE_FIXTURES) + "/picture/quad-24bit.bmp");
    const std::string jpg = TempDir::read(std::string(PELVANE_FIXTURES) + "/picture/quad-baseline.jpg");
    const struct {
        const char* name;
        const std::string& data;
    } cases[] = {
        {"a.BMP", bmp}, {"b.JPG", jpg}, {"c.Jpeg", jpg}, {"bitmap saved as.jpg", bmp}, {"d.bmp", jpg}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap b;
        std::string error;
        ASSERT_TRUE(LoadPicture(dir.write(c.name, c.data), b, error)) << error;
        EXPECT_EQ(b.width, 32);
        EXPECT_LE(MaxChannelDifference(b, QuadColour, 2), 8);
    }
    // A named pipe is no picture, and reading it must not wait for a writer.
    const std::string fifo = dir.file("pipe.jpg");
    // mkfifo makes a named pipe; LoadPicture must refuse it as "not a file".
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    TBitmap b;
    std::string error;
    EXPECT_FALSE(LoadPicture(fifo, b, error));
    EXPECT_NE(error.find("not a file"), std::string::npos) << error;
}

TEST(Imageclip, FrameIsCentredInItsBox) {
    const struct {
        int boxW, boxH, frameW, frameH, left, top;
    } cases[] = {{600, 400, 200, 100, 200, 150},
                 {601, 401, 200, 100, 200, 150},
                 {100, 100, 300, 50, 0, 25},
                 {100, 100, 101, 101, 0, 0}};
    for (const auto& c : cases) {
        // Left and top are half the spare space, rounded down: (600 - 200) / 2 = 200, (601 - 200)
        // / 2 = 200; a frame larger than the box gets 0.
        const TFramePlace p = PlaceFrameInBox(c.boxW, c.boxH, c.frameW, c.frameH);
        EXPECT_EQ(p.left, c.left);
        EXPECT_EQ(p.top, c.top);
    }
}

TEST(Imageclip, ResultNameIsTheTimeStamp) {
    EXPECT_EQ(ClipResultName(At(2026, 1, 2, 3, 4, 5)), "20260102030405.jpg");
    // Year 999 is padded to four digits.
    EXPECT_EQ(ClipResultName(At(999, 12, 31, 23, 59, 59)), "09991231235959.jpg");
}

TEST(Imageclip, OversizedFileIsNotRead) {
    // A (sparse) file one byte over the limit is refused by its size alone.
    TempDir dir;
    const std::string path = dir.write("huge.bmp", "BM");
    // truncate extends the file to one byte past kMaxPictureFileBytes without writing data.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kMaxPictureFileBytes) + 1), 0);
    TBitmap b;
    std::string error;
    EXPECT_FALSE(LoadPicture(path, b, error));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;

    std::string data;
    // The last argument is a byte limit: exactly 10 bytes are read, while 11 fail and leave data
    // empty.
    EXPECT_TRUE(ReadPictureFile(dir.write("small.bmp", "BM34567890"), data, error, 10));
    EXPECT_EQ(data, "BM34567890");
    EXPECT_FALSE(ReadPictureFile(dir.write("over.bmp", "BM345678901"), data, error, 10));
    EXPECT_TRUE(data.empty());
}
