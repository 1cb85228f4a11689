/*
 * A fixed-size tool dialog offering a start choice: it draws a background picture, three picture
 * buttons, a hidden import button, a "Display Next Time" check box and Exit. Every choice button
 * starts disabled until the caller enables it through setChoiceEnabled. Each click goes through
 * choose, which records its StartChoice and accepts the dialog. done resets the record to None for
 * any other ending, so choice() read after the dialog closes reports only how that showing ended.
 * displayNextTime reads the check box.
 */
#include "shell/forms/TPVStartShortcut.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSvgRenderer>
#include <QToolButton>
#include <algorithm>

#include "shell/forms/QtCodec.h"

namespace {

// The background leaves 256 - 215 = 41 pixels below it as the strip that holds the check box and
// Exit.
constexpr QSize kClientSize(493, 256);
constexpr QSize kBackgroundSize(493, 215);
constexpr QSize kPictureButtonSize(100, 130);
constexpr int kPictureButtonTop = 53;

// The picture `resource` drawn at `size` device-independent pixels, sharp on
// the screen `ratio` describes.
QPixmap RenderSvg(const QString& resource, QSize size, qreal ratio) {
    // The pixmap holds device pixels, e.g. 493 x 215 at ratio 2 becomes 986 x 430, and the ratio
    // set next makes it paint back at 493 x 215. The transparent fill lets whatever the SVG leaves
    // uncovered show the dialog behind it.
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    QPainter painter(&pixmap);
    // The target rectangle is in device-independent units; the pixmap's ratio scales the painter,
    // so the SVG fills the whole pixmap.
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

}  // namespace

TPVStartShortcut::TPVStartShortcut(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(Str(903));
    const qreal ratio = devicePixelRatioF();
    background = RenderSvg(QStringLiteral(":/getting-started.svg"), kBackgroundSize, ratio);

    auto pictureButton = [&](const char* name, const char* resource, const char* toolTip, int left) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(QString::fromLatin1(toolTip));
        b->setAutoRaise(true);
        // The picture leaves the room the style draws around it, so the
        // button shows it whole at its designed size.
        b->setIconSize(kPictureButtonSize);
        // Example: if the style's size hint with a 100 x 130 icon is 106 x 136, the room is 6 x 6
        // and the picture becomes 94 x 124. expandedTo keeps the room from going negative, so the
        // picture never grows past the button.
        const QSize room = (b->sizeHint() - kPictureButtonSize).expandedTo(QSize(0, 0));
        const QSize picture = kPictureButtonSize - room;
        b->setIconSize(picture);
        b->setIcon(QIcon(RenderSvg(QString::fromLatin1(resource), picture, ratio)));
        // The geometry is always the designed 100 x 130, whatever size the style's hint asks for.
        b->setGeometry(QRect(QPoint(left, kPictureButtonTop), kPictureButtonSize));
        b->setEnabled(false);
        return b;
    };
    // Buttons start 140 pixels apart at 55, 195 and 335, which leaves 40-pixel gaps between the
    // 100-pixel-wide buttons.
    btnTextMail = pictureButton("btnTextMail", ":/text-mail.svg", "Text Mail", 55);
    btnHtmlMail = pictureButton("btnHtmlMail", ":/html-mail.svg", "HTML Mail", 195);
    btnOpenFile = pictureButton("btnOpenFile", ":/open-file.svg", "Open File", 335);

    btnImport = new QToolButton(this);
    btnImport->setObjectName(QStringLiteral("btnImport"));
    btnImport->setText(QStringLiteral("Import Data File"));
    // Import takes the same place as Open File; it is hidden here, so only Open File shows there.
    btnImport->setGeometry(QRect(QPoint(335, kPictureButtonTop), kPictureButtonSize));
    btnImport->setEnabled(false);
    btnImport->hide();

    chkDisplayNextTime = new QCheckBox(QStringLiteral("Display Next Time"), this);
    chkDisplayNextTime->setObjectName(QStringLiteral("chkDisplayNextTime"));
    chkDisplayNextTime->setChecked(true);
    // adjustSize gives the check box its real height before that height sizes the strip below.
    chkDisplayNextTime->adjustSize();

    btnExit = new QPushButton(QStringLiteral("Exit"), this);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    // Return must not quit the application just because Exit is the only push button.
    btnExit->setAutoDefault(false);
    // Exit is at least 88 x 26, and larger if its text needs it.
    btnExit->resize(QSize(88, 26).expandedTo(btnExit->sizeHint()));

    // Check box and Exit sit on the strip below the picture, vertically
    // centred; the strip grows when a large font makes them taller.
    const int strip = std::max(kClientSize.height() - kBackgroundSize.height(),
                               std::max(btnExit->height(), chkDisplayNextTime->height()) + 10);
    // With the default strip of 41 the dialog is 493 x 256; an Exit 36 pixels high makes the strip
    // 46 and the dialog 261 high.
    setFixedSize(kClientSize.width(), kBackgroundSize.height() + strip);
    // With a strip of 41 the middle is 215 + 20 = 235, using integer division.
    const int stripMiddle = kBackgroundSize.height() + strip / 2;
    chkDisplayNextTime->move(16, stripMiddle - chkDisplayNextTime->height() / 2);
    // Exit's right edge sits 16 pixels inside the dialog, mirroring the check box's 16-pixel left
    // margin.
    btnExit->move(kClientSize.width() - 16 - btnExit->width(), stripMiddle - btnExit->height() / 2);

    // The frame is centred in the primary screen's available area; with no primary screen the
    // dialog keeps its default position.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    connect(btnTextMail, &QToolButton::clicked, this, &TPVStartShortcut::btnTextMailClick);
    connect(btnHtmlMail, &QToolButton::clicked, this, &TPVStartShortcut::btnHtmlMailClick);
    connect(btnOpenFile, &QToolButton::clicked, this, &TPVStartShortcut::btnOpenFileClick);
    connect(btnImport, &QToolButton::clicked, this, &TPVStartShortcut::btnImportClick);
    connect(btnExit, &QPushButton::clicked, this, &TPVStartShortcut::btnExitClick);
}

StartChoice TPVStartShortcut::choice() const { return chosen; }

bool TPVStartShortcut::displayNextTime() const { return chkDisplayNextTime->isChecked(); }

// None and Exit have no button, so button() returns null for them and the call does nothing.
void TPVStartShortcut::setChoiceEnabled(StartChoice which, bool enabled) {
    if (QToolButton* b = button(which)) b->setEnabled(enabled);
}

QToolButton* TPVStartShortcut::button(StartChoice which) const {
    switch (which) {
        case StartChoice::TextMail:
            return btnTextMail;
        case StartChoice::HtmlMail:
            return btnHtmlMail;
        case StartChoice::OpenFile:
            return btnOpenFile;
        case StartChoice::Import:
            return btnImport;
        case StartChoice::None:
        case StartChoice::Exit:
            break;
    }
    return nullptr;
}

void TPVStartShortcut::btnTextMailClick() { choose(StartChoice::TextMail); }
void TPVStartShortcut::btnHtmlMailClick() { choose(StartChoice::HtmlMail); }
void TPVStartShortcut::btnOpenFileClick() { choose(StartChoice::OpenFile); }
void TPVStartShortcut::btnImportClick() { choose(StartChoice::Import); }
void TPVStartShortcut::btnExitClick() { choose(StartChoice::Exit); }

// chosen is set before accept, because accept ends the dialog through done, and the caller reads
// choice() as soon as the dialog returns.
void TPVStartShortcut::choose(StartChoice which) {
    chosen = which;
    accept();
}

void TPVStartShortcut::done(int result) {
    // Escape or the window manager closing the window is no choice, even
    // after an earlier showing of the dialog ended with one.
    if (result != QDialog::Accepted) chosen = StartChoice::None;
    QDialog::done(result);
}

// The background is painted after the dialog's own painting, across its top 215 pixels; the child
// buttons paint after their parent, so they appear over it.
void TPVStartShortcut::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.drawPixmap(0, 0, background);
}
