/*
 * Starts a mail job when first shown and acts as the job's observer. OnUiThread moves each
 * observer call from the worker to the UI thread and blocks the worker until the UI answers or the
 * window is destroyed. A shared TCallSync whose abandoned flag releases every waiter with its
 * fallback value makes this possible. JobFinished posts FinishJob without waiting; FinishJob waits
 * for the job, clears jobRunning_ and emits jobFinished. While jobRunning_ is set, close requests,
 * Escape and SetJob are refused, and Cancel asks the job to stop. Minimising this dialog hides the
 * other visible top-level windows and minimises the main window, and RestoreAll brings them back.
 */
#include "delivery/forms/TPVSendProgressForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

#include "shell/StringTable.h"
#include "shell/UiServices.h"
#include "shell/forms/FormSize.h"
#include "shell/forms/QtCodec.h"

namespace {

constexpr int kWidth = 473;
constexpr int kHeight = 112;

}  // namespace

TPVSendProgressForm::TPVSendProgressForm(QWidget* owner, TMailSendThread* job)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinimizeButtonHint),
      job_(job) {
    setObjectName(QStringLiteral("TPVSendProgressForm"));
    setWindowTitle(QStringLiteral("Sending Mail"));

    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // A range of 0 to 1 at value 0 shows an empty bar until the job sends its first SetProgress.
    ProgressBar1->setRange(0, 1);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    layout->addWidget(Label2);
    layout->addWidget(Label1);
    layout->addWidget(ProgressBar1);
    layout->addWidget(btnCancel, 0, Qt::AlignHCenter);
    FixSizeAtLeast(this, QSize(kWidth, kHeight));

    connect(btnCancel, &QPushButton::clicked, this, &TPVSendProgressForm::btnCancelClick);
    // Returning to the application while minimised restores every window through
    // ApplicationStateChanged.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            &TPVSendProgressForm::ApplicationStateChanged);
}

TPVSendProgressForm::~TPVSendProgressForm() {
    // A worker waiting for this window gets its fallback answer, and the job
    // stops calling it.
    {
        // Setting abandoned under the mutex and then notifying wakes every worker blocked in
        // OnUiThread. Their wait predicate sees abandoned, so they return their fallback, and any
        // later OnUiThread call returns the fallback at once.
        std::lock_guard lock(sync_->mutex);
        sync_->abandoned = true;
    }
    sync_->done.notify_all();
    // A job that was never started, or that has already finished, is left alone.
    if (job_ && jobRunning_) {
        job_->Cancel();
        job_->DetachObserver();
    }
}

void TPVSendProgressForm::SetJob(TMailSendThread* job) {
    // Changing the job is refused while one runs, so Cancel and FinishJob always reach the job
    // that was started.
    if (!jobRunning_) job_ = job;
}

template <typename R, typename F>
R TPVSendProgressForm::OnUiThread(F f, R fallback) {
    // On the UI thread f runs directly; waiting here would never end, since the queued call could
    // not run on this blocked thread.
    if (QThread::currentThread() == thread()) return f();
    struct Call {
        bool done = false;
        R result;
    };
    // Call is shared with the queued lambda, so it stays valid when the worker returns on
    // abandonment before the lambda runs.
    auto call = std::make_shared<Call>();
    call->result = fallback;
    // The local copy of sync_ keeps the mutex and condition variable alive even if the form is
    // destroyed while this thread waits.
    std::shared_ptr<TCallSync> sync = sync_;
    {
        std::lock_guard lock(sync->mutex);
        // A window already being destroyed gets no new queued work, and the caller gets its
        // fallback at once.
        if (sync->abandoned) return fallback;
    }
    QMetaObject::invokeMethod(
        this,
        [sync, call, f]() {
            // f runs without the mutex held, so a long-running f does not hold up the destructor
            // when it sets abandoned.
            R r = f();
            {
                std::lock_guard lock(sync->mutex);
                call->result = r;
                call->done = true;
            }
            sync->done.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(sync->mutex);
    // The predicate guards against spurious wakeups and against a notify_all meant for another
    // call: each waiter returns only when its own call is done or the window is abandoned.
    sync->done.wait(lock, [&] { return call->done || sync->abandoned; });
    // Still the fallback when the wait ended through abandonment.
    return call->result;
}

// ---- observer ----

void TPVSendProgressForm::SetOutcome(int outcome) {
    // The bool result is not used; it only gives OnUiThread a return type with a fallback value.
    OnUiThread(
        [this, outcome] {
            outcome_ = outcome;
            emit outcomeChanged(outcome);
            return true;
        },
        false);
}

void TPVSendProgressForm::SetStatus(const std::string& text) {
    OnUiThread(
        [this, text] {
            Label1->setText(FromCp932(text));
            emit statusChanged(Label1->text());
            return true;
        },
        false);
}

void TPVSendProgressForm::SetCounter(const std::string& text) {
    OnUiThread(
        [this, text] {
            Label2->setText(FromCp932(text));
            emit counterChanged(Label2->text());
            return true;
        },
        false);
}

void TPVSendProgressForm::SetProgress(int minimum, int maximum, int position) {
    OnUiThread(
        [this, minimum, maximum, position] {
            ProgressBar1->setRange(minimum, maximum);
            ProgressBar1->setValue(position);
            return true;
        },
        false);
}

MessageResult TPVSendProgressForm::AskSkipMail(int, const std::string& text) {
    // Without an answer the mail is not skipped silently: the job stops.
    return OnUiThread([text] { return AskOkCancel(LoadStr(4210), text); }, MessageResult::Cancel);
}

MessageResult TPVSendProgressForm::AskRetryMail(int, int, const std::string& text) {
    // Cancel is also the fallback for the retry question, so an unanswered prompt stops the job
    // rather than retrying or skipping.
    return OnUiThread([text] { return AskYesNoCancel(LoadStr(4210), text); }, MessageResult::Cancel);
}

void TPVSendProgressForm::ReconnectFailed(const std::string& text) {
    OnUiThread(
        [text] {
            ShowInfoMessage(LoadStr(4210), text);
            return true;
        },
        false);
}

void TPVSendProgressForm::JobFinished(int outcome) {
    // Not waited for: the worker puts the job down right after this call,
    // and the UI reads the results only then.
    QMetaObject::invokeMethod(
        this, [this, outcome] { FinishJob(outcome); }, Qt::QueuedConnection);
}

void TPVSendProgressForm::FinishJob(int outcome) {
    // jobRunning_ is cleared only after the job has been waited for, so close requests and Cancel
    // stay blocked until it has ended.
    if (job_) job_->Wait();
    jobRunning_ = false;
    outcome_ = outcome;
    // Windows hidden by MinimiseAll come back when the job ends.
    if (minimised_) RestoreAll();
    emit jobFinished(outcome);
}

// ---- window ----

void TPVSendProgressForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Starting only on the first show keeps a restore from minimised, which is another show event,
    // from starting the job again.
    if (firstShow_) {
        firstShow_ = false;
        FormShowFirst();
    }
}

void TPVSendProgressForm::FormShowFirst() {
    // Without a job, started is false and the dialog can be closed at once.
    const bool started = job_ && job_->Start(this);
    jobRunning_ = started;
    emit jobStarted(started);
}

void TPVSendProgressForm::btnCancelClick() {
    if (job_ && jobRunning_) job_->Cancel();
}

void TPVSendProgressForm::closeEvent(QCloseEvent* event) {
    if (jobRunning_) {
        // While the job runs, close requests are ignored; the user has to use Cancel and wait for
        // FinishJob.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TPVSendProgressForm::reject() {
    // Escape does not close the window while the job runs.
    if (!jobRunning_) QDialog::reject();
}

void TPVSendProgressForm::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    // minimised_ records the form's own transitions, so each one is handled once, even when the
    // showNormal in RestoreAll causes another state change.
    if (isMinimized() && !minimised_)
        MinimiseAll();
    else if (!isMinimized() && minimised_)
        RestoreAll();
}

void TPVSendProgressForm::MinimiseAll() {
    minimised_ = true;
    hiddenWindows_.clear();
    // The main window is the top-level window of the owner; it is minimised rather than hidden.
    QWidget* mainWindow = parentWidget() ? parentWidget()->window() : nullptr;
    // The field popup and the log window go out of sight with the main window.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == this || w == mainWindow || !w->isVisible()) continue;
        // Only plain windows and tool windows are hidden; dialogs and popups keep their state.
        if (!(w->windowType() == Qt::Tool || w->windowType() == Qt::Window)) continue;
        // RestoreAll shows exactly these windows again; they are held as QPointers, so a window
        // deleted in the meantime reads as null and is skipped.
        hiddenWindows_.append(w);
        w->hide();
    }
    if (mainWindow) mainWindow->showMinimized();
}

void TPVSendProgressForm::RestoreAll() {
    minimised_ = false;
    QWidget* mainWindow = parentWidget() ? parentWidget()->window() : nullptr;
    // Back in the state they had: a maximised main window stays maximised,
    // and a tool window the window manager minimised with the main window
    // is not shown minimised.
    if (mainWindow && mainWindow->isMinimized())
        mainWindow->setWindowState(mainWindow->windowState() & ~Qt::WindowMinimized);
    for (const QPointer<QWidget>& w : hiddenWindows_) {
        if (!w) continue;
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        w->show();
    }
    hiddenWindows_.clear();
    // The form's own minimised state is cleared last, and raise puts it above the restored
    // windows.
    if (isMinimized()) showNormal();
    raise();
}

void TPVSendProgressForm::ApplicationStateChanged(Qt::ApplicationState state) {
    // Activation alone restores the windows, which covers a user returning to the application
    // without restoring this dialog.
    if (state == Qt::ApplicationActive && minimised_) RestoreAll();
}
