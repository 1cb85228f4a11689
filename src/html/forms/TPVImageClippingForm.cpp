/*
 * A dialog for placing and scaling a picture inside a frame of fixed size, then writing what the
 * frame shows to the wizard preview folder. All of the editing state lives in clip_ (frame size,
 * picture, zoom, offsets, background). The dialog forwards button clicks, mouse drags and arrow
 * keys to clip_ and then calls Redraw, which refreshes the status panels and the colour swatch and
 * repaints the frame. TClipFrame paints clip_.Render() and holds a reference to clip_. It sits on
 * a canvas inside the scroll area, and PlaceFrame positions it from the viewport size.
 */
#include "html/forms/TPVImageClippingForm.h"

#include <QColorDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QVBoxLayout>
#include <functional>

#include "shell/Commonfunc.h"
#include "shell/UiServices.h"
#include "shell/forms/ModalRunner.h"
#include "shell/forms/QtCodec.h"

// The frame: paints the clip's rendering and a dotted focus rectangle along
// its edge, and turns mouse drags into moves of the picture.
class TClipFrame : public QWidget {
public:
    // changed_ runs after each drag step so the dialog can refresh its panels; press and release
    // do not call it.
    TClipFrame(QWidget* parent, TImageClip& clip, std::function<void()> changed)
        : QWidget(parent), clip_(clip), changed_(std::move(changed)) {
        setObjectName("imgFrame");
        setCursor(Qt::OpenHandCursor);
        // Tells Qt that the widget paints all of its own pixels, so no background is erased before
        // paintEvent.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const TBitmap picture = clip_.Render();
        if (!picture.Empty()) {
            // Wraps the bitmap's bytes for this paint only: 3 bytes per pixel and rows width*3
            // bytes apart, so a 100-pixel-wide frame has 300-byte rows.
            QImage image(picture.pixels.data(), picture.width, picture.height, picture.width * 3,
                         QImage::Format_RGB888);
            painter.drawImage(0, 0, image);
        }
        QPen pen(Qt::black, 1, Qt::DotLine);
        painter.setPen(pen);
        // The shrunk rectangle keeps the 1-pixel line inside the widget: a 200x150 frame is
        // outlined from (0,0) to (199,149).
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        // Only the left button starts a drag, and the position is in frame coordinates.
        clip_.BeginDrag(event->position().toPoint().x(), event->position().toPoint().y());
        setCursor(Qt::ClosedHandCursor);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // Moves made with only some other button held arrive here too; clip_ reports no drag for
        // them, so they are ignored.
        if (!clip_.Dragging()) return;
        clip_.DragTo(event->position().toPoint().x(), event->position().toPoint().y());
        changed_();
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        // Releasing any button ends the drag.
        clip_.EndDrag();
        setCursor(Qt::OpenHandCursor);
    }

private:
    TImageClip& clip_;
    std::function<void()> changed_;
};

namespace {

QString ColorStyle(std::uint32_t rgb) {
    // Keeps only the low 24 bits and pads them to six hex digits, so 0xFF8000 gives "#ff8000" and
    // 0x0000FF gives "#0000ff".
    return QString("background-color: #%1; border: 1px solid gray;").arg(rgb & 0xFFFFFF, 6, 16, QChar('0'));
}

}  // namespace

TPVImageClippingForm::TPVImageClippingForm(QWidget* owner) : QDialog(owner) {
    setObjectName("PVImageClippingForm");
    setWindowTitle("Graphic Edit");
    setMinimumSize(640, 480);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new QHBoxLayout;
    body->setContentsMargins(6, 6, 6, 0);
    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName("ScrollBox1");
    ScrollBox1->setBackgroundRole(QPalette::Base);
    ScrollBox1->setStyleSheet(
        "QScrollArea { background: white; } QScrollArea > QWidget > QWidget { background: white; }");
    auto* canvas = new QWidget;
    canvas->setObjectName("canvas");
    ScrollBox1->setWidget(canvas);
    // The canvas keeps the size PlaceFrame gives it, so scroll bars appear when the frame is
    // larger than the viewport.
    ScrollBox1->setWidgetResizable(false);
    // The frame is not in any layout. It is a plain child of the canvas that PlaceFrame moves;
    // each drag step calls Redraw.
    frame_ = new TClipFrame(canvas, clip_, [this] { Redraw(); });
    body->addWidget(ScrollBox1, 1);

    auto* column = new QVBoxLayout;
    const auto button = [&](const char* caption, const char* name, void (TPVImageClippingForm::*slot)()) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        connect(b, &QPushButton::clicked, this, slot);
        // The dialog filters each button's events, so an arrow key pressed while a button has
        // focus moves the picture instead of the focus.
        b->installEventFilter(this);
        column->addWidget(b);
        return b;
    };
    button("Magnify", "btnMagnify", &TPVImageClippingForm::btnMagnifyClick);
    button("Shrink", "btnShrink", &TPVImageClippingForm::btnShrinkClick);
    auto* group = new QGroupBox("Background", this);
    group->setObjectName("grpBackground");
    auto* groupLayout = new QVBoxLayout(group);
    pnlBackground = new QLabel(group);
    pnlBackground->setObjectName("pnlBackground");
    pnlBackground->setMinimumHeight(24);
    groupLayout->addWidget(pnlBackground);
    column->addWidget(group);
    button("Background Color", "btnBackgroundColor", &TPVImageClippingForm::btnBackgroundColorClick);
    button("Revert", "btnRevert", &TPVImageClippingForm::btnRevertClick);
    column->addStretch(1);
    btnOK = button("OK", "btnOK", &TPVImageClippingForm::btnOKClick);
    btnOK->setDefault(true);
    auto* cancel = button("Cancel", "btnCancel", nullptr);
    disconnect(cancel, &QPushButton::clicked, this, nullptr);
    // Cancel only rejects, so no file is written and ResultFile stays as it was.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    body->addLayout(column);
    outer->addLayout(body, 1);

    auto* status = new QStatusBar(this);
    status->setObjectName("StatusBar1");
    status->setSizeGripEnabled(false);
    // Four panels. The first three receive the frame, zoom and offset texts in Redraw; the last
    // one stretches to fill the rest of the bar.
    for (int i = 0; i < 4; ++i) {
        panels_[i] = new QLabel(status);
        panels_[i]->setObjectName(QString("pnlStatus%1").arg(i + 1));
        status->addWidget(panels_[i], i == 3 ? 1 : 0);
    }
    panels_[3]->setText("Use the mouse to adjust the graphic's position and size.");
    outer->addWidget(status);
    // Filtering these widgets too keeps arrow keys from scrolling the box.
    ScrollBox1->installEventFilter(this);
    frame_->installEventFilter(this);
    resize(700, 520);
    Redraw();
}

QWidget* TPVImageClippingForm::FrameWidget() const { return frame_; }

bool TPVImageClippingForm::SetFrameSize(int width, int height) {
    std::string error;
    // On refusal the frame widget keeps its old size and placement; the reason comes from clip_.
    if (!clip_.SetFrameSize(width, height, error)) {
        ShowInfoMessage("Graphic Edit", error);
        return false;
    }
    // The widget is exactly the clip's frame size, so each rendered pixel maps to one screen
    // pixel.
    frame_->setFixedSize(width, height);
    PlaceFrame();
    Redraw();
    return true;
}

void TPVImageClippingForm::SetSourceFile(const std::string& path) {
    std::string error;
    // A picture that cannot be read shows as the background alone.
    clip_.SetSourceFile(path, error);
    Redraw();
}

void TPVImageClippingForm::Redraw() {
    // clip_ returns its texts as CP932 bytes, and they are converted for display.
    panels_[0]->setText(FromCp932(clip_.FrameText()));
    panels_[1]->setText(FromCp932(clip_.ZoomText()));
    panels_[2]->setText(FromCp932(clip_.OffsetText()));
    pnlBackground->setStyleSheet(ColorStyle(clip_.Background()));
    frame_->update();
}

void TPVImageClippingForm::PlaceFrame() {
    // Uses the viewport's size rather than the scroll area's, so space taken by the scroll bars is
    // excluded.
    const QSize box = ScrollBox1->viewport()->size();
    const TFramePlace place =
        PlaceFrameInBox(box.width(), box.height(), clip_.FrameWidth(), clip_.FrameHeight());
    QWidget* canvas = ScrollBox1->widget();
    // The canvas is at least the viewport's size and large enough for the frame at its place. For
    // example, with a 400x300 viewport, a 600x200 frame and a place of left 0, top 50, the canvas
    // becomes 600x300 and only a horizontal scroll bar appears.
    canvas->resize(std::max(box.width(), place.left + clip_.FrameWidth()),
                   std::max(box.height(), place.top + clip_.FrameHeight()));
    frame_->move(place.left, place.top);
}

void TPVImageClippingForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centres over the owner's window on the first show only; later shows keep wherever the user
    // moved the dialog.
    if (!centred_ && parentWidget()) {
        centred_ = true;
        const QRect owner = parentWidget()->window()->frameGeometry();
        move(owner.center() - rect().center());
    }
    btnOK->setFocus();
    // Placement depends on the viewport size, so it is redone on each show and on every resize.
    PlaceFrame();
    Redraw();
}

void TPVImageClippingForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    PlaceFrame();
}

void TPVImageClippingForm::btnMagnifyClick() {
    clip_.Magnify();
    Redraw();
}

void TPVImageClippingForm::btnShrinkClick() {
    clip_.Shrink();
    Redraw();
}

void TPVImageClippingForm::btnRevertClick() {
    clip_.Revert();
    Redraw();
}

void TPVImageClippingForm::btnBackgroundColorClick() {
    const std::uint32_t rgb = clip_.Background();
    // Unpacks 0xRRGGBB into channels; 0x336699 gives red 0x33, green 0x66 and blue 0x99.
    QColorDialog dialog(QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF), this);
    dialog.setObjectName("dlgBackgroundColor");
    if (RunModal(dialog) != QDialog::Accepted) return;
    // Falls back to the dialog's current colour if no selected colour is valid.
    const QColor c = dialog.selectedColor().isValid() ? dialog.selectedColor() : dialog.currentColor();
    // Repacks the channels: red 51, green 102 and blue 153 give 0x336699.
    clip_.SetBackground((std::uint32_t(c.red()) << 16) | (std::uint32_t(c.green()) << 8) |
                        std::uint32_t(c.blue()));
    Redraw();
}

void TPVImageClippingForm::btnOKClick() {
    std::string error;
    if (!clip_.WriteResult(Paths().wizardPreviewFolder, error)) {
        // The wizard expects a written file with OK: stay open, so the user
        // can try again or cancel.
        ShowInfoMessage("Graphic Edit", error);
        return;
    }
    // Accepts only after the write succeeded, so an Accepted result always comes with a written
    // file.
    accept();
}

void TPVImageClippingForm::ArrowReleased(int key, bool shift) {
    // Other keys leave clip_ unchanged but still trigger a redraw.
    switch (key) {
        case Qt::Key_Left:
            clip_.ArrowKey(TArrowKey::Left, shift);
            break;
        case Qt::Key_Up:
            clip_.ArrowKey(TArrowKey::Up, shift);
            break;
        case Qt::Key_Right:
            clip_.ArrowKey(TArrowKey::Right, shift);
            break;
        case Qt::Key_Down:
            clip_.ArrowKey(TArrowKey::Down, shift);
            break;
        default:
            break;
    }
    Redraw();
}

namespace {
bool IsArrow(int key) {
    return key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down;
}
}  // namespace

bool TPVImageClippingForm::eventFilter(QObject* watched, QEvent* event) {
    // Arrow keys move the picture, wherever the focus is; they never move
    // the focus between the buttons or scroll the box.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        // Both the press and the release of an arrow key are consumed, but only the release moves
        // the picture.
        auto* key = static_cast<QKeyEvent*>(event);
        if (IsArrow(key->key())) {
            if (event->type() == QEvent::KeyRelease)
                ArrowReleased(key->key(), key->modifiers() & Qt::ShiftModifier);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TPVImageClippingForm::keyPressEvent(QKeyEvent* event) {
    // Arrow keys reaching the dialog itself record whether Shift was down at the press.
    if (IsArrow(event->key())) {
        shiftAtPress_ = event->modifiers() & Qt::ShiftModifier;
        return;
    }
    QDialog::keyPressEvent(event);
}

void TPVImageClippingForm::keyReleaseEvent(QKeyEvent* event) {
    if (IsArrow(event->key())) {
        // Shift counts if it was down at either the press or the release, so releasing Shift
        // before the arrow still gives the Shift step.
        ArrowReleased(event->key(), (event->modifiers() & Qt::ShiftModifier) || shiftAtPress_);
        return;
    }
    QDialog::keyReleaseEvent(event);
}
