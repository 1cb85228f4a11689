/*
 * Shows text lines in a read-only, non-wrapping box inside a closable tool window, filled either
 * line by line from the send log or all at once from a log file. AppendLine and Clear move to the
 * widget's thread with queued calls when they are called from another thread. AttachToSendLog
 * registers callbacks with SetLogWindow that reach the form only through a shared sink guarded by
 * a mutex. DetachFromSendLog unregisters them and sets the sink's pointer to null, so a callback
 * still running on the worker finds no form. The window's placement is restored on construction
 * and saved on destruction under one key.
 */
#include "delivery/forms/TPVLogForm.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QThread>
#include <QVBoxLayout>
#include <fstream>
#include <iterator>

#include "delivery/Debug.h"
#include "shell/Codec.h"
#include "shell/forms/QtCodec.h"
#include "shell/forms/QtWindowPlacement.h"

namespace {

const QString kPlacementKey = QStringLiteral("LogForm");

}  // namespace

TPVLogForm::TPVLogForm(QWidget* owner)
    // It can be closed: besides mirroring a job it shows the log file when
    // no program of the desktop opens it, and the user must get rid of it.
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("TPVLogForm"));
    setWindowTitle(QStringLiteral("Log"));
    resize(554, 180);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The custom policy makes a right-click emit customContextMenuRequested, which ShowContextMenu
    // answers with a menu holding only mnuClear.
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);

    mnuClear = new QAction(QStringLiteral("ログの消去"), this);
    mnuClear->setObjectName(QStringLiteral("mnuClear"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);

    connect(Memo1, &QPlainTextEdit::customContextMenuRequested, this, &TPVLogForm::ShowContextMenu);
    connect(mnuClear, &QAction::triggered, this, &TPVLogForm::mnuClearClick);

    RestoreWindowPlacement(this, kPlacementKey);
}

TPVLogForm::~TPVLogForm() {
    // Detaching first means a worker callback that takes the sink's mutex after this point sees a
    // null form instead of a window being destroyed.
    DetachFromSendLog();
    SaveWindowPlacement(this, kPlacementKey);
}

void TPVLogForm::AppendLine(const std::string& line) {
    // Queued calls run in posting order on the form's thread, so lines from one worker keep their
    // order; the lambda holds its own copy of line, since the caller's string may be gone when it
    // runs.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, line] { AppendLine(line); }, Qt::QueuedConnection);
        return;
    }
    Memo1->appendPlainText(FromCp932(line));
}

void TPVLogForm::Clear() {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this] { Clear(); }, Qt::QueuedConnection);
        return;
    }
    Memo1->clear();
}

void TPVLogForm::AttachToSendLog() {
    // A second attach is ignored, so the send log never holds two sinks for one form.
    if (sink_) return;
    sink_ = std::make_shared<TSink>();
    sink_->form = this;
    // The callbacks hold their own copy of the shared pointer, so the sink stays alive after
    // sink_.reset() for as long as SetLogWindow keeps them.
    std::shared_ptr<TSink> sink = sink_;
    SetLogWindow(
        [sink](const std::string& line) {
            std::lock_guard lock(sink->mutex);
            if (sink->form) sink->form->AppendLine(line);
        },
        [sink] {
            std::lock_guard lock(sink->mutex);
            if (sink->form) sink->form->Clear();
        });
}

void TPVLogForm::DetachFromSendLog() {
    if (!sink_) return;
    // The callbacks are unregistered before form is cleared; a callback already running either
    // finishes under the mutex before the pointer is nulled or finds it null.
    SetLogWindow({}, {});
    {
        std::lock_guard lock(sink_->mutex);
        sink_->form = nullptr;
    }
    sink_.reset();
}

bool TPVLogForm::ShowFile(const std::string& path) {
    std::ifstream in(FsName(path), std::ios::binary);
    if (!in) return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    // CR and LF are never the second byte of a CP932 character, so the line
    // ends can be taken out of the bytes.
    std::string text;
    text.reserve(bytes.size());
    // Dropping every CR turns CR LF into LF; a lone CR is removed without starting a new line.
    // Example: "a\r\nb\r\n" becomes "a\nb\n", and then "a\nb" once the last LF is taken off.
    for (char c : bytes) {
        if (c != '\r') text += c;
    }
    // Every line ends with its line end; the last one opens no empty line.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    Memo1->setPlainText(FromCp932(text));
    // Puts the cursor on the last line, so the newest entries are in view.
    Memo1->moveCursor(QTextCursor::End);
    // Clearing only the minimised bit before show brings a minimised window back and keeps any
    // other window state.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    return true;
}

// Clears the box directly, because the menu action always runs on the UI thread and Clear's thread
// check is not needed.
void TPVLogForm::mnuClearClick() { Memo1->clear(); }

void TPVLogForm::ShowContextMenu(const QPoint& pos) {
    QMenu menu(this);
    menu.addAction(mnuClear);
    // The position arrives in the viewport's coordinates, so it is mapped from the viewport to the
    // screen for the menu.
    menu.exec(Memo1->viewport()->mapToGlobal(pos));
}
