// The "Graphic Edit" dialog: its commands, keys, mouse, status panels,
// background colour and the JPEG it writes.
#include <QColorDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <filesystem>

#include "html/Imageclip.h"
#include "html/Jpeg.h"
#include "html/forms/TPVImageClippingForm.h"
#include "support/Pictures.h"
#include "support/UiTestEnv.h"
#include "ui/UiTest.h"

namespace fs = std::filesystem;

namespace {

// The 32 x 32 source picture for every test; the zoom, offset and pixel numbers below are traced
// against that size.
const std::string kQuad = std::string(PELVANE_FIXTURES) + "/picture/quad-baseline.jpg";  // 32 x 32

// Reads the status label named pnlStatus plus n; the tests use panel 1 for the frame size, 2 for
// the zoom, 3 for the offset and 4 for the hint text.
QString Panel(TPVImageClippingForm& d, int n) {
    return d.findChild<QLabel*>(QString("pnlStatus%1").arg(n))->text();
}

// Each pass is a separate left click on the named button, so a button that repeats or stops at a
// limit is seen one step at a time.
void Press(TPVImageClippingForm& d, const char* name, int times = 1) {
    for (int i = 0; i < times; ++i) QTest::mouseClick(d.findChild<QPushButton*>(name), Qt::LeftButton);
}

// Lists bare file names with the exact extension ".jpg", without descending into subfolders, so
// the tests can count what the dialog wrote.
std::vector<std::string> Jpegs(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".jpg") out.push_back(e.path().filename().string());
    return out;
}

}  // namespace

class ImageClippingTest : public QObject {
    Q_OBJECT
private slots:
    void zoomStopsAtItsLimitsAndRevertResets();
    void arrowKeysAndMouseMoveThePicture();
    void statusPanelsAndFramePlace();
    void okWritesTheFrameAtTheTemplateSize();
    void backgroundColourFillsTheUncoveredFrame();
    void cancelWritesNothingAndBadFilesShowTheBackground();
    void impossibleFrameIsRefused();
};

// Ten magnify presses give 200% further below, which fits steps of 10 points: twenty presses pass
// 300 and stop there, and seven shrinks from 100 reach 30, the lower limit.
void ImageClippingTest::zoomStopsAtItsLimitsAndRevertResets() {
    UiTestEnv env;
    PrepareFolders();
    TPVImageClippingForm d(nullptr);
    QVERIFY(d.SetFrameSize(100, 80));
    d.SetSourceFile(kQuad);
    d.show();
    Press(d, "btnMagnify", 20);
    QCOMPARE(d.Clip().Zoom(), 300);
    Press(d, "btnMagnify");
    QCOMPARE(d.Clip().Zoom(), 300);
    QCOMPARE(Panel(d, 2), QString("300%"));
    Press(d, "btnRevert");
    QCOMPARE(d.Clip().Zoom(), 100);
    Press(d, "btnShrink", 7);
    QCOMPARE(d.Clip().Zoom(), 30);
    Press(d, "btnShrink");
    QCOMPARE(d.Clip().Zoom(), 30);
}

void ImageClippingTest::arrowKeysAndMouseMoveThePicture() {
    UiTestEnv env;
    PrepareFolders();
    TPVImageClippingForm d(nullptr);
    QVERIFY(d.SetFrameSize(100, 80));
    d.SetSourceFile(kQuad);
    d.show();
    // Released keys move, wherever the focus is; Shift moves by 5.
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int x, y;
    };
    // Offsets are cumulative: Right gives (1,0), Down (1,1), Shift+Left subtracts 5 to give
    // (-4,1), and Shift+Up gives (-4,-4).
    const Case cases[] = {{Qt::Key_Right, Qt::NoModifier, 1, 0},
                          {Qt::Key_Down, Qt::NoModifier, 1, 1},
                          {Qt::Key_Left, Qt::ShiftModifier, -4, 1},
                          {Qt::Key_Up, Qt::ShiftModifier, -4, -4}};
    QWidget* ok = d.findChild<QPushButton*>("btnOK");
    for (const Case& c : cases) {
        // Keys go to the OK button, not the frame, to show the arrows move the picture wherever
        // the focus is.
        QTest::keyClick(ok, c.key, c.mods);
        QCOMPARE(d.Clip().OffsetX(), c.x);
        QCOMPARE(d.Clip().OffsetY(), c.y);
    }
    QCOMPARE(Panel(d, 3), QString("-4 x -4"));
    // The arrows must not move the focus off OK; the check is skipped when the window never became
    // active.
    QVERIFY(ok->hasFocus() || !d.isActiveWindow());

    // A drag moves by the mouse movement.
    QWidget* frame = d.FrameWidget();
    // Pressing at (10,10) and moving to (30,5) is a movement of (+20,-5), which added to (-4,-4)
    // gives the expected (16,-9).
    QTest::mousePress(frame, Qt::LeftButton, {}, QPoint(10, 10));
    // Built by hand so the move event reports the left button as held in its buttons state, as
    // during a real drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 5), frame->mapToGlobal(QPointF(30, 5)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame, &move);
    QTest::mouseRelease(frame, Qt::LeftButton, {}, QPoint(30, 5));
    QCOMPARE(d.Clip().OffsetX(), 16);
    QCOMPARE(d.Clip().OffsetY(), -9);
    // A move with no button held after the release must leave the offset at 16.
    QMouseEvent after(QEvent::MouseMove, QPointF(60, 60), frame->mapToGlobal(QPointF(60, 60)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(frame, &after);
    QCOMPARE(d.Clip().OffsetX(), 16);
    // Revert also brings the offsets back to 0, not just the zoom.
    Press(d, "btnRevert");
    QCOMPARE(d.Clip().OffsetX(), 0);
    QCOMPARE(d.Clip().OffsetY(), 0);
}

void ImageClippingTest::statusPanelsAndFramePlace() {
    UiTestEnv env;
    PrepareFolders();
    TPVImageClippingForm d(nullptr);
    QVERIFY(d.SetFrameSize(120, 90));
    d.SetSourceFile(kQuad);
    d.show();
    QCOMPARE(d.windowTitle(), QString("Graphic Edit"));
    QCOMPARE(Panel(d, 1), QString("120 x 90"));
    QCOMPARE(Panel(d, 2), QString("100%"));
    QCOMPARE(Panel(d, 3), QString("0 x 0"));
    QCOMPARE(Panel(d, 4), QString("Use the mouse to adjust the graphic's position and size."));
    QCOMPARE(d.minimumSize(), QSize(640, 480));
    d.resize(900, 700);
    QCoreApplication::processEvents();
    const QSize box = d.findChild<QScrollArea*>("ScrollBox1")->viewport()->size();
    // The frame is centred in the scroll area's viewport, with integer division, so an odd
    // leftover puts the extra pixel right and below.
    QCOMPARE(d.FrameWidget()->pos(), QPoint((box.width() - 120) / 2, (box.height() - 90) / 2));
    QCOMPARE(d.FrameWidget()->size(), QSize(120, 90));
    // A frame larger than the box starts at its corner.
    QVERIFY(d.SetFrameSize(2000, 1500));
    QCOMPARE(d.FrameWidget()->pos(), QPoint(0, 0));
}

void ImageClippingTest::okWritesTheFrameAtTheTemplateSize() {
    UiTestEnv env;
    PrepareFolders();
    TPVImageClippingForm d(nullptr);
    QVERIFY(d.SetFrameSize(64, 48));
    d.SetSourceFile(kQuad);
    d.show();
    // At 200% the 32 pixel picture becomes 64 x 64, exactly the frame's width, so only rows fall
    // outside the 48 high frame.
    Press(d, "btnMagnify", 10);  // 200%: the picture is 64 x 64, cut at top and bottom
    Press(d, "btnOK");
    QCOMPARE(d.result(), int(QDialog::Accepted));
    const std::string written = d.ResultFile();
    // The written file must lie inside the wizard preview folder, checked by comparing its path
    // prefix.
    QCOMPARE(written.substr(0, env.paths.wizardPreviewFolder.size()), env.paths.wizardPreviewFolder);
    TBitmap b;
    std::string error;
    QVERIFY(LoadPicture(written, b, error));
    QCOMPARE(b.width, 64);
    QCOMPARE(b.height, 48);
    // Red top left, white bottom right (JPEG is close, not exact).
    const auto near = [](std::uint32_t a, std::uint32_t e) {
        for (int s : {16, 8, 0})
            if (std::abs(int((a >> s) & 0xFF) - int((e >> s) & 0xFF)) > 24) return false;
        return true;
    };
    QVERIFY(near(b.Pixel(4, 4), 0xFF0000));
    QVERIFY(near(b.Pixel(60, 44), 0xFFFFFF));
    // Exactly one JPEG is written for one OK.
    QCOMPARE(Jpegs(env.paths.wizardPreviewFolder).size(), std::size_t(1));
}

void ImageClippingTest::backgroundColourFillsTheUncoveredFrame() {
    UiTestEnv env;
    PrepareFolders();
    TPVImageClippingForm d(nullptr);
    QVERIFY(d.SetFrameSize(80, 60));
    d.SetSourceFile(kQuad);
    d.show();
    // The hook answers the colour dialog in place of a user: it sets the colour and accepts.
    env.onNextDialog([](QDialog& c) {
        static_cast<QColorDialog&>(c).setCurrentColor(QColor(0x20, 0x40, 0xC0));
        return static_cast<int>(QDialog::Accepted);
    });
    Press(d, "btnBackgroundColor");
    // The background is kept as 0xRRGGBB without an alpha byte.
    QCOMPARE(d.Clip().Background(), 0x2040C0u);
    // The swatch's style sheet carries the colour in lower case hex.
    QVERIFY(d.findChild<QLabel*>("pnlBackground")->styleSheet().contains("2040c0"));
    // A cancelled colour dialog keeps the colour.
    env.onNextDialog([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
    Press(d, "btnBackgroundColor");
    QCOMPARE(d.Clip().Background(), 0x2040C0u);
    // The picture moved wholly out of the frame: the background alone.
    for (int i = 0; i < 30; ++i) QTest::keyClick(&d, Qt::Key_Right, Qt::ShiftModifier);
    Press(d, "btnOK");
    TBitmap b;
    std::string error;
    QVERIFY(LoadPicture(d.ResultFile(), b, error));
    // Every seventh pixel in each direction is sampled, with a tolerance of 8 per channel.
    for (int y = 0; y < b.height; y += 7)
        for (int x = 0; x < b.width; x += 7) {
            const std::uint32_t p = b.Pixel(x, y);
            QVERIFY(std::abs(int(p >> 16) - 0x20) < 8 && std::abs(int((p >> 8) & 0xFF) - 0x40) < 8 &&
                    std::abs(int(p & 0xFF) - 0xC0) < 8);
        }
}

void ImageClippingTest::cancelWritesNothingAndBadFilesShowTheBackground() {
    UiTestEnv env;
    PrepareFolders();
    {
        TPVImageClippingForm d(nullptr);
        QVERIFY(d.SetFrameSize(40, 30));
        d.SetSourceFile(kQuad);
        // Cancel returns Rejected and leaves the result as the source path itself.
        QCOMPARE(UiTestEnv::click(d, "btnCancel"), int(QDialog::Rejected));
        QCOMPARE(d.ResultFile(), kQuad);
        QVERIFY(Jpegs(env.paths.wizardPreviewFolder).empty());
    }
    // A file with text content fails to load, leaving the source bitmap empty; OK must still write
    // a frame of the requested size.
    const std::string broken = env.dir.write("broken.jpg", "not a picture");
    TPVImageClippingForm d(nullptr);
    QVERIFY(d.SetFrameSize(40, 30));
    d.SetSourceFile(broken);
    QVERIFY(d.Clip().Source().Empty());
    QCOMPARE(UiTestEnv::click(d, "btnOK"), int(QDialog::Accepted));
    TBitmap b;
    std::string error;
    QVERIFY(LoadPicture(d.ResultFile(), b, error));
    QCOMPARE(b.width, 40);
    // The integer comparison mostly tests the red byte, so it checks a light pixel rather than
    // pure white.
    QVERIFY(b.Pixel(20, 15) >= 0xF0F0F0);
}

void ImageClippingTest::impossibleFrameIsRefused() {
    UiTestEnv env;
    PrepareFolders();
    TPVImageClippingForm d(nullptr);
    // A zero width is refused with exactly one message to the user.
    QVERIFY(!d.SetFrameSize(0, 50));
    QCOMPARE(env.ui->messages().size(), std::size_t(1));
    QVERIFY(!d.SetFrameSize(200, -1));
    // A refused size leaves the frame width at 0, so a failed call sets no frame.
    QCOMPARE(d.Clip().FrameWidth(), 0);
}

PELVANE_UI_TEST(ImageClippingTest);
#include "ImageClippingTest.moc"
