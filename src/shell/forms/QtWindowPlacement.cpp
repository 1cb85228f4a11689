#include "shell/forms/QtWindowPlacement.h"

#include <QApplication>
#include <QLayout>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include "shell/Commonfunc.h"
#include "shell/IniFile.h"
#include "shell/WindowPlacement.h"

namespace {

QSize ScreenSize(QWidget* window) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1024, 768);
}

TScreenArea Area(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

TFrameMargins MarginsOf(const QWidget* w) {
    const QRect frame = w->frameGeometry();
    const QRect client = w->geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

bool IsNull(const TFrameMargins& m) { return m.left == 0 && m.top == 0 && m.right == 0 && m.bottom == 0; }

// The frame the window manager will draw around `window`. Known once it has
// framed the window; before that another framed window of the application is
// the best guess, and without one the title bar's usual height keeps the
// title bar from being placed above the screen.
TFrameMargins FrameOf(QWidget* window) {
    if (window->isVisible()) return MarginsOf(window);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == window || !w->isVisible() || w->windowType() != Qt::Window) continue;
        TFrameMargins m = MarginsOf(w);
        if (!IsNull(m)) return m;
    }
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return {};
    return {0, window->style()->pixelMetric(QStyle::PM_TitleBarHeight), 0, 0};
}

// The screen a stored placement belongs to: the one under its centre, or the
// window's own (the primary one for a window not shown yet).
QScreen* ScreenFor(QWidget* window, const std::string& stored) {
    TWindowPlacement p = ParseWindowPlacement(stored);
    if (p.left != -10000 || p.top != -10000) {
        if (QScreen* s = QGuiApplication::screenAt(QPoint(p.left + p.width / 2, p.top + p.height / 2)))
            return s;
    }
    return window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

}  // namespace

void RestoreWindowPlacement(QWidget* window, const QString& key) {
    std::string stored = IniReadString(Paths().settingsFile, "WINDOW", key.toStdString(), kDefaultPlacementValue);
    // The size the window's controls need, so that none opens cut off.
    if (window->layout()) window->layout()->activate();
    const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint());
    TWindowPlacement p;
    if (QScreen* screen = ScreenFor(window, stored)) {
        p = PlaceOnScreen(key.toStdString(), stored,
                          {Area(screen->geometry()), Area(screen->availableGeometry())}, FrameOf(window),
                          minimum.width(), minimum.height());
    } else {
        QSize size = ScreenSize(window);
        p = ResolveWindowPlacement(key.toStdString(), stored, size.width(), size.height());
    }
    window->setGeometry(p.left, p.top, p.width, p.height);
    Qt::WindowStates states = window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (p.state == 1) states |= Qt::WindowMinimized;
    if (p.state == 2) states |= Qt::WindowMaximized;
    window->setWindowState(states);
}

void SaveWindowPlacement(QWidget* window, const QString& key) {
    // The normal bounds are stored, as they are the ones to come back to.
    QRect r = window->normalGeometry().isValid() ? window->normalGeometry() : window->geometry();
    int state = window->isMaximized() ? 2 : window->isMinimized() ? 1 : 0;
    TWindowPlacement p{r.x(), r.y(), r.width(), r.height(), state};
    IniWriteString(Paths().settingsFile, "WINDOW", key.toStdString(), FormatWindowPlacement(p));
}

void RestoreWindowPosition(QWidget* window, const QString& key) {
    std::string stored = IniReadString(Paths().installFile, "Window", key.toStdString(), kDefaultPlacementValue);
    QSize screen = ScreenSize(window);
    int left = 0, top = 0;
    ResolveWindowPosition(stored, window->width(), window->height(), screen.width(), screen.height(), left, top);
    window->move(left, top);
}
