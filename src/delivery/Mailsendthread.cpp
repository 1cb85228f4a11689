/*
 * Runs a mail-merge sending job on its own worker thread and reports to a SendJobObserver. The
 * setters copy the server, texts, files, options and address book while no job runs. Start arms
 * the job and wakes WorkerLoop, which calls RunJob to connect, walk the selected records in
 * SendAll and send each in SendOneMail. A failed send goes through HandleSendFailure and, when it
 * asks for it, Reconnect. mutex_ guards the run flags, outcome, tried_ and the record states,
 * which the getters read from other threads, and observerMutex_ guards every observer call. A job
 * stops at the next check once cancel_ is set from either side.
 */
#include "delivery/Mailsendthread.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <initializer_list>

#include "delivery/Clock.h"
#include "delivery/Debug.h"
#include "shell/AppSettings.h"
#include "shell/Codec.h"
#include "shell/StringTable.h"

namespace {

// `format` with each "%d" or "%s", in order, replaced by the next argument.
std::string FillPlaceholders(const std::string& format, std::initializer_list<std::string> args) {
    // Placeholders are used up in order. A "%d" or "%s" left over once the arguments run out is
    // copied as it is, and unused arguments are dropped. For example, "%d: %s" with {"3", "x"}
    // gives "3: x".
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size();) {
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 'd' || format[i + 1] == 's') &&
            next != args.end()) {
            out += *next++;
            i += 2;
            continue;
        }
        // Stepping by SjisCharLen means the '%' test only ever looks at the byte where a character
        // starts, never at a later byte inside one.
        const std::size_t len = SjisCharLen(format, i);
        out.append(format, i, len);
        i += len;
    }
    return out;
}

// The module's error text on one line: every single-byte CR or LF becomes a blank.
std::string OneLine(const std::string& text) {
    std::string out = text;
    // A CR or LF byte that lies inside a longer character is left alone, because only characters
    // of length 1 are changed. Empty text gives an empty result.
    for (std::size_t i = 0; i < out.size();) {
        const std::size_t len = SjisCharLen(out, i);
        if (len == 1 && (out[i] == '\r' || out[i] == '\n')) out[i] = ' ';
        i += len;
    }
    return out;
}

// `t` moved on by `seconds`, calendar carried (the fields are local time;
// the arithmetic is done as if they were UTC so no zone rule interferes).
TClockTime AddSeconds(const TClockTime& t, long long seconds) {
    // Treating the fields as UTC through timegm and gmtime keeps a daylight-saving change from
    // shifting the result. For example, 31 Dec 23:59:50 plus 20 seconds gives 1 Jan 00:00:10 of
    // the next year, with the weekday recomputed. Every other field of t is carried over
    // unchanged.
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    const std::time_t moved = timegm(&tm) + static_cast<std::time_t>(seconds);
    std::tm out{};
    gmtime_r(&moved, &out);
    TClockTime r = t;
    r.year = out.tm_year + 1900;
    r.month = out.tm_mon + 1;
    r.day = out.tm_mday;
    r.hour = out.tm_hour;
    r.minute = out.tm_min;
    r.second = out.tm_sec;
    r.weekday = out.tm_wday;
    return r;
}

}  // namespace

// logPath is not set here, and Start falls back to LogPath() when it is empty.
TSendJobOptions SendJobOptionsFrom(const TAppSettings& settings) {
    TSendJobOptions o;
    o.errorPolicy = settings.sendContinue;
    o.secondsBetweenMails = settings.secondsBetweenMails;
    o.minutesBeforeResend = settings.minutesBeforeResend;
    o.mode = settings.encode;
    o.multiAddressHeader = settings.multiAddressHeader;
    return o;
}

std::string FormatSkipQuestion(int mailNumber, const std::string& reason) {
    // The mail number fills the first placeholder of the table string and the reason fills the
    // second.
    return FillPlaceholders(LoadStr(4213), {std::to_string(mailNumber), reason});
}

std::string FormatRetryQuestion(int mailNumber, int resultCode, const std::string& errorText) {
    return FillPlaceholders(LoadStr(4211),
                            {std::to_string(mailNumber), std::to_string(resultCode), errorText});
}

// The worker starts with the object and sleeps in WorkerLoop until Start sets pending_.
TMailSendThread::TMailSendThread() : worker_(&TMailSendThread::WorkerLoop, this) {}

// stop_ is set under the lock so the waiting worker sees it. Cancel interrupts a running job in
// the network module and in WaitFor, and only then is the thread joined.
TMailSendThread::~TMailSendThread() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    Cancel();
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

// ---- copies ----

void TMailSendThread::SetServer(const serverinfo& server) {
    // Like every setter here, this one silently does nothing while a job runs, because the worker
    // reads these members without the lock.
    if (!IsRunning()) server_ = server;
}

void TMailSendThread::SetBody(const std::vector<std::string>& lines) {
    if (!IsRunning()) body_ = lines;
}

void TMailSendThread::SetHeaders(const TMailHeaderTexts& headers) {
    if (!IsRunning()) headers_ = headers;
}

void TMailSendThread::SetAddressBook(const TPVDatabase& book) {
    if (IsRunning()) return;
    // total_ counts the selected records of the copy. For example, 5 records with 3 selected gives
    // total_ 3, and tried_ gets one zeroed slot per record.
    book_.CopyFrom(book);
    total_ = 0;
    for (int i = 0; i < book_.Count; ++i) {
        if (book_.Records[i].Selected) ++total_;
    }
    tried_.assign(book_.Count, 0);
}

void TMailSendThread::SetAttachments(const std::vector<std::string>& paths) {
    if (!IsRunning()) attachments_ = paths;
}

void TMailSendThread::SetHtmlFiles(const std::vector<std::string>& files) {
    if (!IsRunning()) htmlFiles_ = files;
}

void TMailSendThread::SetTemplateName(const std::string& name) {
    if (!IsRunning()) templateName_ = name;
}

void TMailSendThread::SetScope(int scope) {
    if (!IsRunning()) scope_ = scope;
}

void TMailSendThread::SetOptions(const TSendJobOptions& options) {
    if (!IsRunning()) options_ = options;
}

// ---- control ----

bool TMailSendThread::Start(SendJobObserver* observer) {
    // Start refuses a null observer, a job already running and a thread that is shutting down. It
    // resets the per-job counters and tried_, so the result getters describe only this job.
    if (!observer) return false;
    std::lock_guard lock(mutex_);
    if (running_ || stop_) return false;
    {
        std::lock_guard obs(observerMutex_);
        observer_ = observer;
    }
    // Cleared here, not on the worker: a Cancel() that follows Start() at
    // once must not be undone by the worker starting up.
    cancel_ = false;
    net_.ResetCancel();
    outcome_ = kSendOutcomeRunning;
    failures_ = 0;
    current_ = 0;
    tried_.assign(book_.Count, 0);
    logPath_ = options_.logPath.empty() ? LogPath() : options_.logPath;
    running_ = true;
    // pending_ is the worker's signal to run one job. running_ stays true until that job has
    // finished.
    pending_ = true;
    wake_.notify_all();
    return true;
}

void TMailSendThread::Cancel() {
    std::lock_guard lock(mutex_);
    // When no job runs, Cancel does nothing. Otherwise net_.Cancel() breaks off blocking network
    // work, and the notify ends a WaitFor pause early.
    if (!running_) return;
    cancel_ = true;
    net_.Cancel();
    wake_.notify_all();
}

bool TMailSendThread::IsRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void TMailSendThread::Wait() {
    std::unique_lock lock(mutex_);
    // Wait returns only after the worker has called JobFinished and cleared running_.
    idle_.wait(lock, [this] { return !running_; });
}

void TMailSendThread::DetachObserver() {
    std::lock_guard obs(observerMutex_);
    observer_ = nullptr;
}

void TMailSendThread::WorkerLoop() {
    // The worker holds mutex_ except while a job runs, so the getters stay usable during the job.
    // JobFinished comes before running_ is cleared. The observer is dropped after each job, so
    // every Start must supply one again.
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || stop_; });
        if (stop_) {
            pending_ = false;
            running_ = false;
            idle_.notify_all();
            return;
        }
        pending_ = false;
        lock.unlock();
        RunJob();
        {
            std::lock_guard obs(observerMutex_);
            if (observer_) observer_->JobFinished(outcome_);
            observer_ = nullptr;
        }
        lock.lock();
        running_ = false;
        idle_.notify_all();
    }
}

// ---- results ----

int TMailSendThread::Outcome() const {
    std::lock_guard lock(mutex_);
    return outcome_;
}

int TMailSendThread::SentCount() const {
    std::lock_guard lock(mutex_);
    int n = 0;
    // SentCount and FailedCount split the tried records by whether their state is SendCompleted,
    // and NotSentCount counts selected records never tried. For example, with 3 selected, one
    // sent, one failed and then a cancel, they give 1, 1 and 1.
    for (int i = 0; i < book_.Count && i < static_cast<int>(tried_.size()); ++i) {
        if (tried_[i] && book_.Records[i].SendState == TPVDatabase::SendCompleted) ++n;
    }
    return n;
}

int TMailSendThread::FailedCount() const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (int i = 0; i < book_.Count && i < static_cast<int>(tried_.size()); ++i) {
        if (tried_[i] && book_.Records[i].SendState != TPVDatabase::SendCompleted) ++n;
    }
    return n;
}

int TMailSendThread::NotSentCount() const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (int i = 0; i < book_.Count; ++i) {
        const bool tried = i < static_cast<int>(tried_.size()) && tried_[i];
        if (book_.Records[i].Selected && !tried) ++n;
    }
    return n;
}

int TMailSendThread::Total() const {
    std::lock_guard lock(mutex_);
    return total_;
}

std::vector<int32_t> TMailSendThread::States() const {
    std::lock_guard lock(mutex_);
    std::vector<int32_t> states;
    states.reserve(book_.Count);
    for (int i = 0; i < book_.Count; ++i) states.push_back(book_.Records[i].SendState);
    return states;
}

void TMailSendThread::CopyStatesBack(TPVDatabase& book) const {
    std::unique_lock lock(mutex_);
    // CopyStatesBack blocks until the job ends, then copies as many states as the smaller book
    // holds. For example, 10 records here into a book of 8 copies the first 8.
    idle_.wait(lock, [this] { return !running_; });
    const int n = std::min({book_.Count, book.Count, static_cast<int>(book.Records.size())});
    for (int i = 0; i < n; ++i) book.Records[i].SendState = book_.Records[i].SendState;
}

// ---- observer calls (worker) ----

void TMailSendThread::NotifyOutcome(int outcome) {
    {
        std::lock_guard lock(mutex_);
        // outcome_ is stored before the observer hears of it, so Outcome() already agrees when
        // SetOutcome runs.
        outcome_ = outcome;
    }
    std::lock_guard obs(observerMutex_);
    if (observer_) observer_->SetOutcome(outcome);
}

void TMailSendThread::NotifyStatus(const std::string& text) {
    std::lock_guard obs(observerMutex_);
    if (observer_) observer_->SetStatus(text);
}

void TMailSendThread::NotifyCounter(const std::string& text) {
    std::lock_guard obs(observerMutex_);
    if (observer_) observer_->SetCounter(text);
}

void TMailSendThread::NotifyProgress(int minimum, int maximum, int position) {
    std::lock_guard obs(observerMutex_);
    if (observer_) observer_->SetProgress(minimum, maximum, position);
}

MessageResult TMailSendThread::NotifyAskSkip(int mailNumber, const std::string& text) {
    // The observer lock is held for as long as the user takes to answer, so a DetachObserver call
    // blocks until the question is closed.
    std::lock_guard obs(observerMutex_);
    // Nobody to ask: stop rather than decide for the user.
    return observer_ ? observer_->AskSkipMail(mailNumber, text) : MessageResult::Cancel;
}

MessageResult TMailSendThread::NotifyAskRetry(int mailNumber, int code, const std::string& text) {
    std::lock_guard obs(observerMutex_);
    return observer_ ? observer_->AskRetryMail(mailNumber, code, text) : MessageResult::Cancel;
}

void TMailSendThread::NotifyReconnectFailed(const std::string& text) {
    std::lock_guard obs(observerMutex_);
    if (observer_) observer_->ReconnectFailed(text);
}

void TMailSendThread::Log(const std::string& text) { WriteLog(logPath_, text); }

void TMailSendThread::NoteProblem(const std::string& text) {
    // An empty text keeps the earlier problem rather than erasing it.
    if (text.empty()) return;
    std::lock_guard lock(mutex_);
    lastProblem_ = text;
}

bool TMailSendThread::StoppedByAuthentication() const {
    std::lock_guard lock(mutex_);
    return authStopped_;
}

std::string TMailSendThread::LastProblem() const {
    std::lock_guard lock(mutex_);
    return lastProblem_;
}

// ---- the job (worker) ----

void TMailSendThread::RunJob() {
    // The log is started first and the network module is configured afresh from server_ and
    // options_ for each job.
    StartLog(logPath_);
    NotifyOutcome(kSendOutcomeRunning);
    NotifyStatus(LoadStr(4300));

    net_.SetMode(options_.mode);
    net_.SetAgent(LoadStr(901), LoadStr(902));
    net_.SetSmtpServer(server_.smtpServer, server_.userId, server_.password);
    net_.SetPopServer(server_.popServer, server_.userId, server_.password);
    net_.SetSmtpSecurity(server_.smtpSecurity);
    net_.SetPopSecurity(server_.popSecurity);
    {
        std::lock_guard lock(mutex_);
        lastProblem_.clear();
        authStopped_ = false;
    }

    int outcome = kSendOutcomeRunning;
    // Checking Cancelled() first means a job cancelled right after Start never opens a connection.
    const bool connected = !Cancelled() && net_.ConnectSmtp();
    if (!connected) {
        if (Cancelled()) {
            // The user stopped the job while it was connecting.
            Log(LoadStr(4203));
            outcome = kSendOutcomeCancelled;
        } else {
            Log(LoadStr(4102));
            // Why: a refused certificate, a server without STARTTLS, a name
            // that does not resolve...
            const std::string reason = OneLine(net_.LastErrorText());
            NoteProblem(reason);
            // A secured connection says in the log why it could not be had;
            // a plain one keeps the log as it always was.
            if (server_.smtpSecurity != kSecurityNone && !reason.empty()) Log(reason);
            outcome = kSendOutcomeFailed;
        }
    } else {
        Log(LoadStr(4101) + " ( " + server_.smtpServer + " / " + std::to_string(net_.AuthKind()) + " )");
        // SendAll returns false only when the job was cancelled.
        if (!SendAll()) outcome = kSendOutcomeCancelled;
        NotifyStatus(LoadStr(4306));
        net_.DisconnectSmtp();
        Log(LoadStr(4103));
    }
    // Counted failures make the outcome "failed" only when the job was not cancelled, and an
    // authentication stop overrides both. For example, two failed mails under the continue policy
    // give "failed", while a failure followed by a user cancel gives "cancelled".
    if (outcome == kSendOutcomeRunning && failures_ != 0 && !Cancelled()) outcome = kSendOutcomeFailed;
    // Refused credentials stop the job, but nobody cancelled it: it failed.
    if (authStopped_) outcome = kSendOutcomeFailed;

    // The last line says how the job ended, in the words the user is shown.
    if (outcome == kSendOutcomeFailed)
        Log(LoadStr(4401));
    else if (outcome == kSendOutcomeCancelled)
        Log(LoadStr(4402));
    else
        Log(LoadStr(4104));
    // When every mail went through, outcome is still kSendOutcomeRunning, so no NotifyOutcome is
    // made and JobFinished receives outcome_ as it was.
    if (outcome != kSendOutcomeRunning) NotifyOutcome(outcome);
}

bool TMailSendThread::SendAll() {
    // current_ counts the selected mails attempted so far. Progress is reported after every
    // record, including records that are not selected.
    for (int j = 0; j < book_.Count; ++j) {
        if (Cancelled()) return false;
        const bool selected = book_.Records[j].Selected != 0;
        // The pause separates mails: it comes before every selected record
        // after the first mail of the job, not before records that are skipped.
        if (selected && current_ > 0 && options_.secondsBetweenMails > 0) {
            NotifyStatus(LoadStr(4307));
            WaitFor(options_.secondsBetweenMails, 4307);
            if (Cancelled()) return false;
        }
        if (selected) {
            ++current_;
            SendOneMail(j);
        }
        if (Cancelled()) return false;
        NotifyProgress(0, total_, current_);
    }
    return true;
}

// The resume time in the status comes from the wall clock, but the wait itself runs on the steady
// clock, so a clock change does not stretch it. A cancel or stop ends it early. For example, 90
// seconds at 10:59:00 shows a resume time of 11:00:30.
void TMailSendThread::WaitFor(long long seconds, int statusId) {
    if (seconds <= 0) return;
    const TClockTime resume = AddSeconds(ClockNow(), seconds);
    NotifyStatus(LoadStr(statusId) + "/Resume:" + FormatShortDate(resume) + " " + FormatLongTime(resume));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::unique_lock lock(mutex_);
    wake_.wait_until(lock, deadline, [this] { return cancel_.load() || stop_; });
}

void TMailSendThread::SetState(int j, int32_t state) {
    // States are written under mutex_ so that States() and the count getters see a consistent
    // book.
    std::lock_guard lock(mutex_);
    book_.Records[j].SendState = state;
}

void TMailSendThread::SendOneMail(int j) {
    {
        std::lock_guard lock(mutex_);
        // The record counts as tried even when its mail cannot be built, so it shows up in
        // FailedCount.
        tried_[j] = 1;
    }
    const int policy = options_.errorPolicy;
    NotifyStatus(LoadStr(4303));
    Log(std::to_string(current_) + "(" + std::to_string(j + 1) + ") " + LoadStr(4110));
    std::string fault;
    // The merged mail for record j is built into net_, and fault receives the text that explains a
    // bad address.
    const int built = BuildMergedMail(net_, j, headers_, true, templateName_, htmlFiles_, attachments_, body_,
                                      book_, options_.multiAddressHeader, &fault);
    Log(LoadStr(4105));
    NotifyCounter(std::to_string(current_) + LoadStr(4304) + " / " + std::to_string(total_) + LoadStr(4309));

    // An address problem belongs to this record only. Under the ask policy, answering Cancel stops
    // the job and any other answer counts a failure and moves on. The terminate policy stops the
    // job, and any other policy counts a failure and continues. No question is asked once the job
    // has been cancelled.
    if (built == kMailDoubleByteRecipient || built == kMailBadAddress) {
        const std::string why =
            built == kMailDoubleByteRecipient ? LoadStr(4106) : LoadStr(4120) + " " + fault;
        Log(why);
        SetState(j, TPVDatabase::SendError);
        if (Cancelled()) return;
        if (policy == kPolicyAsk) {
            if (NotifyAskSkip(j + 1, FormatSkipQuestion(j + 1, why)) == MessageResult::Cancel)
                cancel_ = true;
            else
                ++failures_;
        } else if (policy == kPolicyTerminate) {
            cancel_ = true;
        } else {
            ++failures_;
        }
        return;
    }
    // Any other build result stops the whole job at once, without asking and whatever the policy.
    if (built != kMailReady) {
        // The HTML page could not be read: a file of the mail is missing,
        // as with an attachment that cannot be found, and every later mail
        // would miss it too.
        Log(LoadStr(4111) + " ( " + std::to_string(kSendFileUnreadable) + " )");
        Log(LoadStr(4205));
        SetState(j, TPVDatabase::SendError);
        cancel_ = true;
        Log(LoadStr(4113));
        return;
    }

    // reconnect and again are set by HandleSendFailure, retried marks that the one automatic retry
    // has been used, and sent records acceptance.
    bool reconnect = false;
    bool again = true;
    bool retried = false;
    bool sent = false;
    // The next mail's group may follow the first attempt: when that attempt
    // fails the connection is always made anew (or the job stops), so the
    // group is never used by anything but the mail it was made for.
    const std::optional<TMailEnvelope> next = NextEnvelope(j);
    while (again) {
        // A reconnection that fails after its attempts cancels the job, so the loop ends.
        if (reconnect && !Cancelled()) {
            if (Reconnect(j)) {
                reconnect = false;
            } else {
                cancel_ = true;
            }
        }
        if (!Cancelled()) {
            NotifyStatus(LoadStr(4305));
            int code = kSendOk;
            const bool firstAttempt = !retried;
            // The next mail's envelope is handed to SendMessage only on the first attempt, and a
            // retry sends nothing ahead.
            if (net_.SendMessage(&code, firstAttempt && next ? &*next : nullptr)) {
                Log(LoadStr(4114));
                SetState(j, TPVDatabase::SendCompleted);
                sent = true;
                again = false;
            } else {
                HandleSendFailure(j, code, policy, reconnect, again, retried);
            }
        }
        if (Cancelled()) {
            Log(LoadStr(4113));
            again = false;
        }
    }
    // A mail that was not accepted is an error of its record, whatever
    // ended its attempts.
    if (!sent) SetState(j, TPVDatabase::SendError);
}

std::optional<TMailEnvelope> TMailSendThread::NextEnvelope(int j) {
    // No envelope is prepared when the server does not pipeline or when mails are paused between
    // sends. Unselected records are skipped when looking for the next mail.
    if (!net_.ServerPipelines() || options_.secondsBetweenMails > 0) return std::nullopt;
    int k = j + 1;
    while (k < book_.Count && book_.Records[k].Selected == 0) ++k;
    if (k >= book_.Count) return std::nullopt;
    ahead_.SetMode(options_.mode);
    ahead_.SetAgent(LoadStr(901), LoadStr(902));
    ahead_.SetSmtpServer(server_.smtpServer, server_.userId, server_.password);
    // The next mail is built into ahead_ so that the message in net_ stays untouched, using the
    // header character set net_ already uses.
    ahead_.SetHeaderCharset(net_.MessageHeaderCharset());
    const int built = BuildMergedMail(ahead_, k, headers_, true, templateName_, htmlFiles_, attachments_,
                                      body_, book_, options_.multiAddressHeader, nullptr);
    // A next mail that would fail to build, or whose files cannot be opened now, is not prepared
    // ahead.
    if (built != kMailReady || ahead_.CheckMessageFiles() != kMessageWritten) return std::nullopt;
    return EnvelopeOf(ahead_.Message());
}

void TMailSendThread::HandleSendFailure(int j, int code, int policy, bool& reconnect, bool& again,
                                        bool& retried) {
    // The order here is to log, classify the code, mark the record as an error, check for an
    // authentication stop, use the one automatic retry, and only then apply the policy. For
    // example, a first 550 under the continue policy reconnects and resends. A second 550 counts a
    // failure and waits minutesBeforeResend minutes.
    Log(LoadStr(4111) + " ( " + std::to_string(code) + " )");
    const std::string errorText = OneLine(net_.LastErrorText());
    // Only codes that IsServerReplyCode accepts become the problem the user is shown.
    if (IsServerReplyCode(code)) NoteProblem(std::to_string(code) + " " + errorText);
    auto logWithText = [&](int id) {
        Log(LoadStr(id));
        Log(errorText);
    };
    // Only a general failure, an unreadable file and a socket error cancel the job here. Those
    // cases skip the retry and every question.
    switch (code) {
        case 503:
            logWithText(4200);
            break;
        case 521:
            logWithText(4206);
            break;
        case 550:
            logWithText(4204);
            break;
        case 553:
            logWithText(4201);
            break;
        case kSendNotConnected:
            Log(LoadStr(4202));
            break;
        case kSendOtherFailure:
            Log(LoadStr(4203));
            cancel_ = true;
            break;
        case kSendFileUnreadable:
            Log(LoadStr(4205));
            cancel_ = true;
            break;
        case kSendServerClosed:
            Log(LoadStr(4207));
            break;
        case kSendSocketError:
            Log(LoadStr(4208));
            cancel_ = true;
            break;
        default:
            // Even an empty error text keeps its own line, so the log always
            // shows where the server's words would have been.
            Log(errorText);
            break;
    }
    SetState(j, TPVDatabase::SendError);
    if (Cancelled()) return;  // stopped: no retry and no question

    // Credentials refused twice stop the job whatever the policy: every
    // further mail would log in again, and providers lock an account after
    // a number of failed logins.
    const bool authRefused =
        net_.LastFailureWasAuthentication() && (code == 535 || code == 534 || code == 454);
    if (authRefused && retried) {
        Log(LoadStr(4118));
        Log(std::to_string(code) + " " + errorText);
        NoteProblem(LoadStr(4118) + " " + std::to_string(code) + " " + errorText);
        {
            std::lock_guard lock(mutex_);
            authStopped_ = true;
        }
        cancel_ = true;
        return;
    }

    if (!retried) {
        // Sent once more after reconnecting.
        reconnect = true;
        again = true;
        retried = true;
        return;
    }
    if (policy == kPolicyAsk) {
        Log(LoadStr(4112));
        switch (NotifyAskRetry(j + 1, code, FormatRetryQuestion(j + 1, code, errorText))) {
            case MessageResult::Yes:
                reconnect = true;
                again = true;
                Log(LoadStr(4116));
                break;
            case MessageResult::No:
                again = false;
                ++failures_;
                Log(LoadStr(4117));
                break;
            default:
                cancel_ = true;
                break;
        }
    } else if (policy == kPolicyTerminate) {
        cancel_ = true;
    } else {
        Log(LoadStr(4112));
        again = false;
        ++failures_;
        // The resend wait is skipped after the last selected mail, when current_ equals total_.
        if (current_ != total_) WaitFor(static_cast<long long>(options_.minutesBeforeResend) * 60, 4308);
    }
}

bool TMailSendThread::Reconnect(int j) {
    // Reconnect makes at most two attempts. The path depends on the authentication kind:
    // reconnecting SMTP directly, or a POP3 login before SMTP. Each failed attempt marks record j
    // as an error and tries again. A cancel returns false at once without logging, and two
    // failures return false, after which SendOneMail cancels the job.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (Cancelled()) return false;
        if (net_.AuthKind() == kAuthSmtpLogin) {
            net_.DisconnectSmtp();
            NotifyStatus(LoadStr(4300));
            if (!net_.ConnectSmtp()) {
                if (Cancelled()) return false;
                Log(LoadStr(4102));
                NotifyReconnectFailed(LoadStr(4102));
                SetState(j, TPVDatabase::SendError);
                continue;
            }
            Log(LoadStr(4115));
            return true;
        }
        if (net_.AuthKind() == kAuthSmtpPlain || net_.PopHost().empty()) {
            // AUTH PLAIN logs in again by itself; and without a POP3 server
            // there is no POP before SMTP to do, so the SMTP server is tried
            // as it is rather than give up the job.
            net_.DisconnectSmtp();
            // This extra log line appears only when there is no POP3 server to log in to first.
            if (net_.AuthKind() != kAuthSmtpPlain) Log(LoadStr(4119));
            NotifyStatus(LoadStr(4300));
            if (!net_.ConnectSmtp()) {
                if (Cancelled()) return false;
                Log(LoadStr(4102));
                NoteProblem(OneLine(net_.LastErrorText()));
                NotifyReconnectFailed(LoadStr(4102));
                SetState(j, TPVDatabase::SendError);
                continue;
            }
            Log(LoadStr(4115));
            return true;
        }
        // POP before SMTP.
        net_.DisconnectSmtp();
        NotifyStatus(LoadStr(4302));
        // Under POP before SMTP, the POP3 login has to succeed and be closed before the SMTP
        // connection is opened again.
        if (!net_.PopLogin()) {
            if (Cancelled()) return false;
            Log(LoadStr(4109));
            SetState(j, TPVDatabase::SendError);
            continue;
        }
        Log(LoadStr(4108));
        net_.PopDisconnect();
        if (!net_.ConnectSmtp()) {
            if (Cancelled()) return false;
            Log(LoadStr(4102));
            NotifyReconnectFailed(LoadStr(4102));
            SetState(j, TPVDatabase::SendError);
            continue;
        }
        NotifyStatus(LoadStr(4300));
        Log(LoadStr(4115));
        return true;
    }
    return false;
}
