#pragma once

#include <QDialog>
#include <string>

#include "html/Imageclip.h"

class QLabel;
class QPushButton;
class QScrollArea;
class TClipFrame;

// "Graphic Edit": fits a JPEG or BMP picture to the size a template gives its
// image. The frame shows exactly that many pixels; the picture is scaled in
// steps of ten percent and moved with the mouse or the arrow keys (released
// keys move it by one pixel, by five with Shift held); "OK" writes the frame's
// content as a new JPEG file in the wizard preview folder.
class TPVImageClippingForm : public QDialog {
    Q_OBJECT
public:
    explicit TPVImageClippingForm(QWidget* owner);

    // The frame: the template image's width and height. False, with the
    // reason shown to the user, for a size no frame can have.
    bool SetFrameSize(int width, int height);
    // Loads the picture and resets zoom and offsets. A file that cannot be
    // loaded leaves an empty picture: the frame shows the background only.
    void SetSourceFile(const std::string& path);
    // After OK: the written JPEG (CP932 path in the wizard preview folder).
    const std::string& ResultFile() const { return clip_.ResultFile(); }

    TImageClip& Clip() { return clip_; }
    const TImageClip& Clip() const { return clip_; }
    QWidget* FrameWidget() const;

    void btnMagnifyClick();
    void btnShrinkClick();
    void btnRevertClick();
    void btnBackgroundColorClick();
    void btnOKClick();
    // A released arrow key (Qt::Key_Left ...), with or without Shift.
    void ArrowReleased(int key, bool shift);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void Redraw();
    void PlaceFrame();

    TImageClip clip_;
    QScrollArea* ScrollBox1;
    TClipFrame* frame_;
    QLabel* pnlBackground;
    QLabel* panels_[4];
    QPushButton* btnOK;
    bool centred_ = false;
    bool shiftAtPress_ = false;
};
