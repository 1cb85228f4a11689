// The real send of pelvane-send: the core's send job with an observer that
// answers on the terminal.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "SendRun.h"
#include "delivery/Debug.h"
#include "delivery/Mailsendthread.h"
#include "shell/Codec.h"
#include "shell/StringTable.h"

namespace {

int PolicyValue(TErrorPolicy policy) {
    switch (policy) {
        case TErrorPolicy::Continue:
            return kPolicyContinue;
        case TErrorPolicy::Ask:
            return kPolicyAsk;
        case TErrorPolicy::Terminate:
            return kPolicyTerminate;
    }
    return kPolicyContinue;
}

// Shows the job on the terminal: the status line becomes the progress bar's
// label, the questions of the error policy are asked on the terminal. Every
// call comes from the job's worker; the main thread only waits for the end.
class TConsoleSendObserver : public SendJobObserver {
public:
    explicit TConsoleSendObserver(TConsole& console) : console_(console) {}

    void SetOutcome(int) override {}
    void SetStatus(const std::string& text) override { console_.ProgressLabel(Cp932ToUtf8(text)); }
    void SetCounter(const std::string&) override {}
    // The bar is shifted to start at zero: with minimum 1, maximum 11 and position 4 the console
    // gets range 10 and position 3.
    void SetProgress(int minimum, int maximum, int position) override {
        console_.ProgressRange(maximum - minimum);
        console_.ProgressPosition(position - minimum);
    }
    // The answer goes straight back to the job; Ok is the default choice when nobody picks one.
    MessageResult AskSkipMail(int, const std::string& text) override {
        return console_.Ask(LoadStr(4210), text, {MessageResult::Ok, MessageResult::Cancel},
                            MessageResult::Ok);
    }
    // Yes, No or Cancel, with Yes as the default, is what the job receives for the retry question.
    MessageResult AskRetryMail(int, int, const std::string& text) override {
        return console_.Ask(LoadStr(4210), text,
                            {MessageResult::Yes, MessageResult::No, MessageResult::Cancel},
                            MessageResult::Yes);
    }
    void ReconnectFailed(const std::string& text) override { console_.Message(LoadStr(4210), text); }
    // The flag is set under the mutex so that a finish reported before the main thread starts
    // waiting is not lost.
    void JobFinished(int) override {
        std::lock_guard lock(mutex_);
        finished_ = true;
        done_.notify_all();
    }

    void WaitForEnd() {
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wakeups and a JobFinished that came before this wait.
        done_.wait(lock, [this] { return finished_; });
    }

private:
    TConsole& console_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
};

}  // namespace

TSendTotals SendMails(TSendInput& input, TConsole& console, const std::atomic<bool>& cancel,
                      const std::function<void(std::function<void()>)>& registerCancel) {
    TSendTotals totals;
    // Counted before the job runs: it sizes the progress bar and becomes notSent when the job
    // never starts.
    const int total = SelectedCount(input.book);

    TSendJobOptions options;
    options.errorPolicy = PolicyValue(input.policy);
    options.secondsBetweenMails = input.secondsBetweenMails;
    options.minutesBeforeResend = input.minutesBeforeResend;
    options.mode = input.encode;
    options.multiAddressHeader = input.multiAddressHeader;
    options.logPath = input.logFile;
    SetLogPath(input.logFile);

    TMailSendThread job;
    // Each network wait is only lowered, never raised. With 30 seconds, a 60-second connect wait
    // becomes 30 and a 10-second greeting wait stays 10. A value of 0 or less keeps the job's own
    // waits.
    if (input.timeoutSeconds > 0) {
        const std::chrono::milliseconds cap = std::chrono::seconds(input.timeoutSeconds);
        TNetTimeouts t = job.Net().Timeouts();
        for (auto* wait :
             {&t.connect, &t.greeting, &t.command, &t.dataStart, &t.dataBlock, &t.dataEnd, &t.quit})
            *wait = std::min(*wait, cap);
        job.Net().SetTimeouts(t);
    }
    job.SetServer(input.server);
    job.SetBody(input.body);
    job.SetHeaders(input.headers);
    job.SetAddressBook(input.book);
    job.SetAttachments(input.attachments);
    job.SetHtmlFiles(input.htmlFiles);
    job.SetTemplateName(input.templateName);
    job.SetScope(2);
    job.SetOptions(options);

    TConsoleSendObserver observer(console);
    console.ProgressStart(LoadStrUtf8(4300), total);
    // A cancel that came before the start, or a start that fails, is reported as a cancelled run.
    // Every selected record then counts as not sent.
    if (cancel.load() || !job.Start(&observer)) {
        console.ProgressEnd();
        totals.notSent = total;
        totals.cancelled = true;
        return totals;
    }
    // The hook is installed only once the job runs, and it captures the job by reference. It is
    // cleared again after the job has ended, before the job leaves scope.
    registerCancel([&job] { job.Cancel(); });
    // JobFinished comes from the worker, which may still be running. job.Wait then waits for it
    // before any count or state is read.
    observer.WaitForEnd();
    job.Wait();
    registerCancel({});
    console.ProgressEnd();

    // The states go into the caller's copy of the book, so the caller can compare it with the old
    // one and write it back.
    job.CopyStatesBack(input.book);
    totals.sent = job.SentCount();
    totals.failed = job.FailedCount();
    totals.notSent = job.NotSentCount();
    const int outcome = job.Outcome();
    totals.cancelled = outcome == kSendOutcomeCancelled;
    totals.lastProblem = Cp932ToUtf8(job.LastProblem());
    // A connection that failed at the start tries no mail at all.
    totals.connectionFailed =
        outcome == kSendOutcomeFailed && totals.sent == 0 && totals.failed == 0 && totals.notSent > 0;
    if (totals.connectionFailed) {
        // The network layer's own error text is preferred, with the failure detail as a fallback.
        // The reason is shown in parentheses after the server name only when there is one.
        std::string why = Cp932ToUtf8(job.Net().LastErrorText());
        if (why.empty()) why = job.Net().FailureDetail();
        console.Error(std::string(LoadStrUtf8(4102)) + " (" + Cp932ToUtf8(input.server.smtpServer) +
                      (why.empty() ? "" : ": " + why) + ")");
    }
    return totals;
}
