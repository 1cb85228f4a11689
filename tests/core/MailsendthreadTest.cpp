// The send job against a scripted SMTP / POP3 server: what it writes on the
// wire, the log lines of every path, the records' states, the error
// policies, the waits and cancelling at every point where the worker blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "addressbook/Database.h"
#include "delivery/Clock.h"
#include "delivery/Mailsendthread.h"
#include "shell/Codec.h"
#include "shell/Commonfunc.h"
#include "shell/StringTable.h"
#include "support/FakeMailServer.h"
#include "support/ScriptedSendObserver.h"
#include "support/TempDir.h"

namespace {

using Lines = std::vector<std::string>;
using Script = FakeMailServer::Script;

// kSender feeds both the Rig's sender header and every expected MAIL FROM line. A change here
// moves the wire and the scripts together, while Rig::sender can override it for one job.
const std::string kSender = "me@example.com";
// Refuse gives kRefusal as the default reply to RCPT. kRefusalText is the part of it the log is
// expected to show: the reply without its code and the blank after the code.
const std::string kRefusal = "550 mailbox unavailable";
const std::string kRefusalText = "mailbox unavailable";

// S loads a string-table entry by its id. Expected log lines and statuses are built from the same
// entries, so the tests hold for whatever texts the table holds.
std::string S(int id) { return LoadStr(id); }

// At builds a time for the fake clock on a day of January 2026, with both offsets equal. The tests
// use it to fix the resume stamps: day 2 at 23:30 plus one hour is expected as "2026/01/03
// 0:30:00".
TClockTime At(int day, int hour, int minute) {
    TClockTime t;
    t.year = 2026;
    t.month = 1;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.utcOffsetMinutes = 540;
    t.standardOffsetMinutes = 540;
    return t;
}

// ---- server scripts ----

// Every test runs twice: against a server without PIPELINING and against
// one that offers it (RFC 2920) and checks that the client waits wherever it
// must. The job's results and log are the same on both.
bool gPipelining = false;

// Greet builds one of four EHLO replies. With no AUTH and no pipelining it is the single line "250
// fake.example". With no AUTH and pipelining it is "250-fake.example" and "250 PIPELINING". With
// AUTH it is "250-fake.example", then "250-PIPELINING" only when pipelining, and "250 AUTH PLAIN
// LOGIN" last. Only the final line has a blank after the code.
Script& Greet(Script& s, bool authLogin) {
    s.Reply("220 fake.example ESMTP").Expect("EHLO PelvanePersonal");
    if (!authLogin && !gPipelining) return s.Reply("250 fake.example");
    s.Reply("250-fake.example");
    if (!authLogin) return s.Reply("250 PIPELINING");
    if (gPipelining) s.Reply("250-PIPELINING");
    return s.Reply("250 AUTH PLAIN LOGIN");
}

// A pipelining client sent DATA with the refused RCPT; the server refuses it
// for want of recipients.
Script& RefuseGroupData(Script& s) {
    // Without pipelining the client stops at the refused RCPT, so no DATA is scripted. With
    // pipelining, DATA left in the same group as that RCPT, and the server must answer it too.
    if (gPipelining) s.Expect("DATA").Reply("554 5.5.1 Error: no valid recipients");
    return s;
}

// RSET and, on the connection's first mail with AUTH LOGIN, the login.
Script& Begin(Script& s, bool login) {
    // Every mail starts with RSET, the connection's first mail included. Scripts that build a mail
    // by hand call Begin so they keep the same order.
    s.Expect("RSET").Reply("250 reset");
    if (login) {
        // The login lines are fixed and must match what the client sends for the Rig's user and
        // password. Changing info.userId or info.password means changing these expected lines as
        // well.
        s.Expect("AUTH LOGIN").Reply("334 VXNlcm5hbWU6").Expect("dXNlcg==").Reply("334 UGFzc3dvcmQ6");
        s.Expect("c2VjcmV0").Reply("235 accepted");
    }
    return s;
}

// Accept scripts one whole taken mail: RSET, the envelope, DATA, the message read up to its final
// period, and 250. Pass login only for the first mail of an AUTH LOGIN connection. Later mails on
// the same connection, such as Bob after Ann's retry, pass false because the client does not log
// in again.
Script& Accept(Script& s, const std::string& rcpt, bool login = false) {
    Begin(s, login).Expect("MAIL FROM:<" + kSender + ">").Reply("250 ok");
    return s.Expect("RCPT TO:<" + rcpt + ">")
        .Reply("250 ok")
        .Expect("DATA")
        .Reply("354 go")
        .ReadData()
        .Reply("250 queued");
}

Script& Refuse(Script& s, const std::string& rcpt, bool login = false, const std::string& reply = kRefusal) {
    Begin(s, login).Expect("MAIL FROM:<" + kSender + ">").Reply("250 ok");
    return RefuseGroupData(s.Expect("RCPT TO:<" + rcpt + ">").Reply(reply));
}

// Every session that ends normally closes with QUIT and 221. Scripts that must not see QUIT either
// end without it or end in Drop or Hang.
Script& Quit(Script& s) { return s.Expect("QUIT").Reply("221 bye"); }

// ---- one job against one server ----

struct Record {
    std::string name;
    std::string mail;
    bool selected = true;
    int32_t state = 0;
};

// A server, the job and its observer; the job goes first when it ends.
struct Rig {
    // server is the scripted SMTP server and is started in the constructor. pop is started only by
    // UsePop.
    FakeMailServer server;
    FakeMailServer pop;
    ScriptedSendObserver observer;
    // job is held by unique_ptr so the destructor can end it before any other member. A test can
    // also call Start and Wait on it directly.
    std::unique_ptr<TMailSendThread> job = std::make_unique<TMailSendThread>();
    TPVDatabase book;
    TSendJobOptions options;
    // info is handed to the job as SMTP and POP3 addresses plus credentials. The expected login
    // lines are tied to the user and password set here.
    serverinfo info;
    Lines attachments;
    std::string templateName;
    Lines htmlFiles;
    std::string sender = kSender;

    // The constructor runs after SetUp, so SetPipeliningCheck already sees this run's mode. A
    // failed Start is reported with the server's error and does not stop construction.
    Rig() {
        server.SetPipeliningCheck(gPipelining);
        EXPECT_TRUE(server.Start()) << server.Error();
        info.smtpServer = server.Address();
        info.userId = "user";
        info.password = "secret";
        // Every field gets a name. Fields 0 and 1 are named Name and Mail, so [[Name]] and
        // [[Mail]] in the body and headers take Values[0] and Values[1]. For Cy the body starts
        // "Dear Cy,", which is what SendsEverySelectedRecordInBookOrder looks for.
        for (int i = 0; i < TPVDatabase::FieldCount; ++i) book.FieldNames.push_back("f" + std::to_string(i));
        book.FieldNames[0] = "Name";
        book.FieldNames[1] = "Mail";
    }
    // Members are destroyed in reverse order, so without this reset the job would outlive the
    // book, options, info, file lists and sender declared after it. Resetting first ends its
    // worker while everything it was handed still exists.
    ~Rig() { job.reset(); }

    // Only tests that script POP before SMTP call UsePop. Without it popServer stays empty, which
    // ReconnectsWithoutPopBeforeSmtpWhenNoPop3ServerIsSet depends on.
    void UsePop() {
        EXPECT_TRUE(pop.Start()) << pop.Error();
        info.popServer = pop.Address();
    }

    // Each added record gets FieldCount values, all empty except name and mail. The record's place
    // in the book is its 1-based record number in the log, as in MailStart(2, 3) for a third
    // record.
    void Add(const Record& r) {
        TPVRecord& rec = book.Records[book.Count++];
        rec.Values.assign(TPVDatabase::FieldCount, "");
        rec.Values[0] = r.name;
        rec.Values[1] = r.mail;
        rec.Selected = r.selected ? 1 : 0;
        rec.SendState = r.state;
    }

    // Start hands every setting to the job each time, so a second Start on the same Rig sends the
    // same job again, as EachJobRestartsTheLog does. It returns the job's Start result, which is
    // false while a job is still running.
    bool Start() {
        job->SetServer(info);
        job->SetBody({"Dear [[Name]],", "hello."});
        job->SetHeaders({sender, "Me", "Hello [[Name]]", "[[Mail]]"});
        job->SetAddressBook(book);
        job->SetAttachments(attachments);
        job->SetHtmlFiles(htmlFiles);
        job->SetTemplateName(templateName);
        job->SetScope(2);
        job->SetOptions(options);
        return job->Start(&observer);
    }

    // Runs the job to its end; false when it did not end.
    bool Run() {
        // Wait joins only after the observer saw the end. A job that never finishes therefore
        // makes Run return false instead of blocking the test in Wait.
        if (!Start()) return false;
        bool ended = observer.WaitFinished();
        if (ended) job->Wait();
        return ended;
    }

    // States applies the job's states to a copy, so the Rig's book keeps the states it had before
    // the job. A later Start sends from those same states.
    std::vector<int32_t> States() {
        TPVDatabase copy;
        copy.CopyFrom(book);
        job->CopyStatesBack(copy);
        std::vector<int32_t> states;
        for (int i = 0; i < copy.Count; ++i) states.push_back(copy.Records[i].SendState);
        return states;
    }

    // Connected builds the first log line of a job that reached its server. The tests pass kind 0
    // without AUTH LOGIN and 2 with it.
    std::string Connected(int kind) const {
        return S(4101) + " ( " + info.smtpServer + " / " + std::to_string(kind) + " )";
    }
};

// The event texts of the log file: every line without its time stamp.
Lines LogEvents() {
    // LogEvents reads the whole log file of the current app paths. These are the temporary paths
    // SetUp installed.
    Lines events;
    std::string text = TempDir::read(Paths().logFile);
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Lines are split at CRLF. A text that ends in CRLF gives no empty last event, because pos
        // then equals the size and the loop stops.
        std::size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        // Only the first " / " is cut, so a later " / " in the event survives. The one inside a
        // Connected line is such a case.
        std::size_t sep = line.find(" / ");
        events.push_back(sep == std::string::npos ? line : line.substr(sep + 3));
        pos = end + 2;
    }
    return events;
}

// Concat joins the expected log pieces in order, so each test can write its log as a sequence of
// named parts.
Lines Concat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A refusal is logged as three lines: S(4111) with the reply code in brackets, a text chosen for
// the code, and the server's own text.
Lines Refused(int code, int id, const std::string& text) {
    return {S(4111) + " ( " + std::to_string(code) + " )", S(id), text};
}

// current counts the mails of the job, while record is the 1-based place in the book. After an
// unselected Bob, Cy is MailStart(2, 3).
Lines MailStart(int current, int record) {
    return {std::to_string(current) + "(" + std::to_string(record) + ") " + S(4110), S(4105)};
}

// HasStatusWith is a substring test, since status texts carry more than the table entry, such as
// the resume time.
bool HasStatusWith(const Lines& statuses, const std::string& part) {
    for (const std::string& s : statuses) {
        if (s.find(part) != std::string::npos) return true;
    }
    return false;
}

class MailsendthreadTest : public ::testing::TestWithParam<bool> {
protected:
    // SetUp saves the real paths, points the app at a temporary directory and creates the preview
    // folder there with no files in it. It fixes the clock at day 2, 10:00 so every time the job
    // shows is known.
    void SetUp() override {
        gPipelining = GetParam();
        saved_ = Paths();
        paths_ = dir_.makeAppPaths();
        SetAppPaths(paths_);
        CreateFolder(paths_.mainPreviewFolder);
        SetClock([] { return At(2, 10, 0); });
    }
    void TearDown() override {
        // TearDown clears the fake clock before restoring the paths, so later tests see neither
        // the fake time nor the temporary directory.
        SetClock({});
        SetAppPaths(saved_);
    }

    TempDir dir_;
    AppPaths paths_;
    AppPaths saved_;
};

// Records are sent in book order and only when selected. Ann goes from 0 to 1, unselected Bob
// keeps 2, and Cy, already 1, is sent again.
TEST_P(MailsendthreadTest, SendsEverySelectedRecordInBookOrder) {
    Rig rig;
    rig.Add({"Ann", "ann@example.com", true, 0});
    rig.Add({"Bob", "bob@example.com", false, 2});  // not selected: keeps its state
    rig.Add({"Cy", "cy@example.com", true, 1});     // sent before and selected again: sent again
    Script s;
    Greet(s, false);
    Accept(s, "ann@example.com");
    Accept(s, "cy@example.com");
    rig.server.AddSession(Quit(s));

    ASSERT_TRUE(rig.Run());
    // A job without failures reports kSendOutcomeRunning both through Outcome and to the observer.
    // The failed and cancelled cases below report their own values.
    EXPECT_EQ(rig.job->Outcome(), kSendOutcomeRunning);
    EXPECT_EQ(rig.observer.finishedOutcome(), kSendOutcomeRunning);
    EXPECT_EQ(rig.States(), (std::vector<int32_t>{1, 2, 1}));
    EXPECT_EQ(rig.job->SentCount(), 2);
    EXPECT_EQ(rig.job->FailedCount(), 0);
    EXPECT_EQ(rig.job->NotSentCount(), 0);
    EXPECT_EQ(rig.job->Total(), 2);

    // One mail start and S(4114) per mail, then S(4103) and S(4104) at the end. Bob has no lines
    // because he is passed over without a number.
    EXPECT_EQ(LogEvents(), Concat({{rig.Connected(0)},
                                   MailStart(1, 1),
                                   {S(4114)},
                                   MailStart(2, 3),
                                   {S(4114)},
                                   {S(4103), S(4104)}}));
    EXPECT_TRUE(rig.server.Mismatches().empty()) << rig.server.Mismatches().front();
    ASSERT_EQ(rig.server.Bodies().size(), 2u);
    EXPECT_NE(rig.server.Bodies()[1].find("Dear Cy,"), std::string::npos);

    // One counter line per sent mail, each showing the mail's number against the total of two
    // selected records.
    EXPECT_EQ(rig.observer.counters(), (Lines{"1  / 2 ", "2  / 2 "}));
    // The progress lines the observer is expected to record: three of them for the two mails.
    EXPECT_EQ(rig.observer.progress(), (Lines{"0 2 1", "0 2 1", "0 2 2"}));
    EXPECT_EQ(rig.observer.outcomes(), (std::vector<int>{kSendOutcomeRunning}));
    const Lines statuses = rig.observer.statuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), S(4300));
    EXPECT_EQ(statuses.back(), S(4306));
    EXPECT_TRUE(HasStatusWith(statuses, S(4303)));
    EXPECT_TRUE(HasStatusWith(statuses, S(4305)));
    // The finished call comes last, after every status and counter. Its value is the outcome
    // recorded in finishedOutcome.
    EXPECT_EQ(rig.observer.calls().back(), "finished 1");
}

// The first refusal is retried once after reconnecting: with AUTH LOGIN by a
// new SMTP connection (and a new login), otherwise by POP before SMTP.
TEST_P(MailsendthreadTest, RefusedMailIsSentAgainAfterReconnecting) {
    // Both reconnection paths are run, because a refusal after the first connection must be
    // retried once through either path.
    for (bool authLogin : {true, false}) {
        SCOPED_TRACE(authLogin ? "AUTH LOGIN" : "POP before SMTP");
        Rig rig;
        rig.Add({"Ann", "ann@example.com"});
        Script first;
        Greet(first, authLogin);
        Refuse(first, "ann@example.com", authLogin);
        rig.server.AddSession(Quit(first));
        Script second;
        Greet(second, authLogin);
        Accept(second, "ann@example.com", authLogin);
        rig.server.AddSession(Quit(second));
        // Only the POP before SMTP path needs a POP3 server. Its session takes USER and PASS with
        // the Rig's credentials and ends with QUIT.
        if (!authLogin) {
            rig.UsePop();
            Script pop;
            pop.Reply("+OK ready").Expect("USER user").Reply("+OK").Expect("PASS secret").Reply("+OK");
            rig.pop.AddSession(pop.Expect("QUIT").Reply("+OK bye"));
        }

        ASSERT_TRUE(rig.Run());
        EXPECT_EQ(rig.job->Outcome(), kSendOutcomeRunning);
        EXPECT_EQ(rig.States(), (std::vector<int32_t>{1}));
        // The POP path logs S(4108) before the same S(4115) that the AUTH LOGIN path logs alone.
        Lines reconnect = authLogin ? Lines{S(4115)} : Lines{S(4108), S(4115)};
        EXPECT_EQ(LogEvents(), Concat({{rig.Connected(authLogin ? 2 : 0)},
                                       MailStart(1, 1),
                                       Refused(550, 4204, kRefusalText),
                                       reconnect,
                                       {S(4114), S(4103), S(4104)}}));
        EXPECT_TRUE(rig.server.Mismatches().empty()) << rig.server.Mismatches().front();
        EXPECT_TRUE(rig.pop.Mismatches().empty());
        // One body only, since the first attempt stopped at its RCPT before any message text.
        EXPECT_EQ(rig.server.Bodies().size(), 1u);
        if (!authLogin) {
            // While logging in to POP3 the observer is expected to see a status containing
            // S(4302).
            EXPECT_TRUE(HasStatusWith(rig.observer.statuses(), S(4302)));
        }
    }
}

// Each class of refusal has its log text; the server's text follows on a
// line of its own, its line breaks made blanks. A reply without words still
// gets that line, empty after the date.
TEST_P(MailsendthreadTest, RefusalsAreLoggedByTheirReplyCode) {
    struct Case {
        std::string mail;  // the recipient field
        std::string reply;
        int code;
        int id;  // 0: the server text alone
        std::string text;
    };
    const Case cases[] = {
        {"a@example.com", "503 bad sequence", 503, 4200, "bad sequence"},
        {"a@example.com", "521 no mail here", 521, 4206, "no mail here"},
        {"a@example.com", "550-first line\r\n550 second line", 550, 4204, "first line  second line"},
        {"a@example.com", "553 bad address", 553, 4201, "bad address"},
        {"a@example.com", "452 too many", 452, 0, "too many"},
        {"a@example.com", "550", 550, 4204, ""},
        {"a@example.com", "452", 452, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        Rig rig;
        rig.Add({"Ann", c.mail});
        Script first;
        Greet(first, true);
        // AUTH LOGIN is used so the retry is a new SMTP connection with a new login. The second
        // session takes the mail, so every case ends with state 1.
        Refuse(first, c.mail, true, c.reply);
        rig.server.AddSession(Quit(first));
        Script second;
        Greet(second, true);
        Accept(second, c.mail, true);
        rig.server.AddSession(Quit(second));

        ASSERT_TRUE(rig.Run());
        // refused is built case by case, since the middle line exists only when id is nonzero.
        Lines refused = {S(4111) + " ( " + std::to_string(c.code) + " )"};
        if (c.id != 0) refused.push_back(S(c.id));
        refused.push_back(c.text);
        EXPECT_EQ(
            LogEvents(),
            Concat({{rig.Connected(2)}, MailStart(1, 1), refused, {S(4115), S(4114)}, {S(4103), S(4104)}}));
        EXPECT_EQ(rig.States(), (std::vector<int32_t>{1}));
    }
}

// An empty recipient field gives a mail without recipients: the server
// refuses its DATA, and the refusal is handled like any other.
TEST_P(MailsendthreadTest, MailWithoutRecipientsIsRefusedByTheServer) {
    Rig rig;
    rig.Add({"Ann", ""});
    // Two sessions, one for the first try and one for the retry. Each script goes from MAIL FROM
    // straight to DATA, since no RCPT is sent for an empty field. Both refuse DATA with 503.
    for (int i = 0; i < 2; ++i) {
        Script s;
        Greet(s, true);
        Begin(s, true).Expect("MAIL FROM:<" + kSender + ">").Reply("250 ok");
        rig.server.AddSession(Quit(s.Expect("DATA").Reply("503 need recipient")));
    }

    ASSERT_TRUE(rig.Run());
    const Lines refused = Refused(503, 4200, "need recipient");
    EXPECT_EQ(
        LogEvents(),
        Concat(
            {{rig.Connected(2)}, MailStart(1, 1), refused, {S(4115)}, refused, {S(4112), S(4103), S(4401)}}));
    EXPECT_EQ(rig.job->Outcome(), kSendOutcomeFailed);
    EXPECT_EQ(rig.States(), (std::vector<int32_t>{2}));
    EXPECT_TRUE(rig.server.Mismatches().empty()) << rig.server.Mismatches().front();
}

// A mail refused again after the reconnection goes to the error policy.
TEST_P(MailsendthreadTest, ErrorPolicyDecidesAfterTheRetryFailed) {
    // Then says what the second connection is scripted for after Ann's second refusal. GoOn means
    // Bob follows on it, Stop means nothing follows, and Retry means a third connection is opened.
    enum class Then { GoOn, Stop, Retry };
    struct Case {
        const char* name;
        int policy;
        MessageResult answer;  // policy 3 only
        Then then;
        int outcome;
        std::vector<int32_t> states;
        Lines afterSecondRefusal;
    };
    // nextMail is Bob's start and acceptance, shared by the cases that go on to him.
    const Lines nextMail = Concat({MailStart(2, 2), {S(4114)}});
    // Policies 1 and 2 give the same result. Policy 3 asks once and follows the answer: No skips
    // with S(4117), Yes retries with S(4116) on a third connection, and Cancel stops with S(4113).
    // Policy 4 stops without asking. Stopping leaves Bob at 0.
    const Case cases[] = {
        {"policy 1",
         1,
         MessageResult::Ok,
         Then::GoOn,
         kSendOutcomeFailed,
         {2, 1},
         Concat({{S(4112)}, nextMail, {S(4103), S(4401)}})},
        {"policy 2",
         2,
         MessageResult::Ok,
         Then::GoOn,
         kSendOutcomeFailed,
         {2, 1},
         Concat({{S(4112)}, nextMail, {S(4103), S(4401)}})},
        {"policy 3, No",
         3,
         MessageResult::No,
         Then::GoOn,
         kSendOutcomeFailed,
         {2, 1},
         Concat({{S(4112), S(4117)}, nextMail, {S(4103), S(4401)}})},
        {"policy 3, Yes",
         3,
         MessageResult::Yes,
         Then::Retry,
         kSendOutcomeRunning,
         {1, 1},
         Concat({{S(4112), S(4116), S(4115), S(4114)}, nextMail, {S(4103), S(4104)}})},
        {"policy 3, Cancel",
         3,
         MessageResult::Cancel,
         Then::Stop,
         kSendOutcomeCancelled,
         {2, 0},
         {S(4112), S(4113), S(4103), S(4402)}},
        {"policy 4",
         4,
         MessageResult::Ok,
         Then::Stop,
         kSendOutcomeCancelled,
         {2, 0},
         {S(4113), S(4103), S(4402)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.options.errorPolicy = c.policy;
        rig.observer.AnswerRetry(c.answer);
        rig.Add({"Ann", "ann@example.com"});
        rig.Add({"Bob", "bob@example.com"});
        Script first;
        Greet(first, true);
        Refuse(first, "ann@example.com", true);
        rig.server.AddSession(Quit(first));
        Script second;
        Greet(second, true);
        Refuse(second, "ann@example.com", true);
        // Bob follows Ann's second refusal on the same connection that already logged in, so his
        // Accept passes no login.
        if (c.then == Then::GoOn) Accept(second, "bob@example.com");
        rig.server.AddSession(Quit(second));
        if (c.then == Then::Retry) {
            Script third;
            Greet(third, true);
            // The retry answered Yes opens a third connection and logs in again for Ann, and Bob
            // follows there.
            Accept(third, "ann@example.com", true);
            Accept(third, "bob@example.com");
            rig.server.AddSession(Quit(third));
        }

        ASSERT_TRUE(rig.Run());
        EXPECT_EQ(rig.job->Outcome(), c.outcome);
        EXPECT_EQ(rig.observer.finishedOutcome(), c.outcome);
        EXPECT_EQ(rig.States(), c.states);
        const Lines refused = Refused(550, 4204, kRefusalText);
        EXPECT_EQ(
            LogEvents(),
            Concat({{rig.Connected(2)}, MailStart(1, 1), refused, {S(4115)}, refused, c.afterSecondRefusal}));
        EXPECT_TRUE(rig.server.Mismatches().empty()) << rig.server.Mismatches().front();

        const auto questions = rig.observer.questions();
        // Only policy 3 asks, once, with the mail number and the reply code and text. The expected
        // wording embeds "[550]" and kRefusalText.
        if (c.policy == 3) {
            ASSERT_EQ(questions.size(), 1u);
            EXPECT_EQ(questions[0].mailNumber, 1);
            EXPECT_EQ(questions[0].resultCode, 550);
            EXPECT_EQ(
                questions[0].text,
                "Was unable to send mail number 1. \n[550]mailbox unavailable\n\n Would you like to try and "
                "send this mail again? \n(Clicking [No] will skip this mail. Clicking [Cancel] will stop any "
                "further mails from being sent.)");
        } else {
            EXPECT_TRUE(questions.empty());
        }
        // A stop leaves Bob unsent, which NotSentCount counts.
        if (c.then == Then::Stop) {
            EXPECT_EQ(rig.job->NotSentCount(), 1);
        }
    }
}

// A recipient with double-byte characters is failed before any SMTP command of its own. The script
// holds only Bob's mail, so a RCPT for Ann would be a mismatch.
TEST_P(MailsendthreadTest, DoubleByteRecipientFollowsThePolicy) {
    struct Case {
        const char* name;
        int policy;
        MessageResult answer;
        bool goOn;
    };
    const Case cases[] = {
        {"policy 2", 2, MessageResult::Ok, true},
        {"policy 3, OK", 3, MessageResult::Ok, true},
        {"policy 3, Cancel", 3, MessageResult::Cancel, false},
        {"policy 4", 4, MessageResult::Ok, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.options.errorPolicy = c.policy;
        // The answer is given through AnswerSkip, not AnswerRetry, since this question offers no
        // retry. OK goes on, Cancel stops.
        rig.observer.AnswerSkip(c.answer);
        // Ann starts at state 1 and is expected at 2, so a failure here overwrites an earlier
        // success.
        rig.Add({"Ann", Utf8ToCp932("花子@example.jp"), true, 1});
        rig.Add({"Bob", "bob@example.com"});
        Script s;
        Greet(s, false);
        if (c.goOn) Accept(s, "bob@example.com");
        rig.server.AddSession(Quit(s));

        ASSERT_TRUE(rig.Run());
        EXPECT_EQ(rig.job->Outcome(), c.goOn ? kSendOutcomeFailed : kSendOutcomeCancelled);
        EXPECT_EQ(rig.States(), (std::vector<int32_t>{2, c.goOn ? 1 : 0}));
        Lines tail =
            c.goOn ? Concat({MailStart(2, 2), {S(4114), S(4103), S(4401)}}) : Lines{S(4103), S(4402)};
        // Ann's mail logs only S(4106) after its start, with no refusal lines, because nothing was
        // refused by the server.
        EXPECT_EQ(LogEvents(), Concat({{rig.Connected(0)}, MailStart(1, 1), {S(4106)}, tail}));
        // FailedCount is 1 in every case. NotSentCount is 1 only when the job stopped before Bob.
        EXPECT_EQ(rig.job->FailedCount(), 1);
        EXPECT_EQ(rig.job->NotSentCount(), c.goOn ? 0 : 1);
        const auto questions = rig.observer.questions();
        ASSERT_EQ(questions.size(), c.policy == 3 ? 1u : 0u);
        if (c.policy == 3) {
            EXPECT_EQ(
                questions[0].text,
                "Was unable to send mail number 1. \nMail cannot be sent as the mail address contains "
                "double-byte characters.\n\nThis mail was skipped.\n(Clicking [Cancel] will stop any further "
                "mails from being sent.)");
        }
        EXPECT_TRUE(rig.server.Mismatches().empty()) << rig.server.Mismatches().front();
    }
}

// Hostile addresses against a server that records every byte: each such
// record fails (state 2) with a log line naming the address, and only
// well-formed commands reach the wire, none made from a hostile value.
TEST_P(MailsendthreadTest, HostileAddressesFailBeforeAnyCommand) {
    const Lines hostile = {
        "a@b>\r\nRCPT TO:<evil@x>",
        std::string("ann@example.com\0evil@x.example", 30),
        "\xb6\xc5@example.jp",  // half-width katakana
        "ann@exa mple.com",
        "<ann@example.com>",
        "nobody",
    };
    Rig rig;
    for (const std::string& mail : hostile) rig.Add({"Ann", mail, true, 1});
    rig.Add({"Bob", "bob@example.com"});
    Script s;
    Greet(s, false);
    Accept(s, "bob@example.com");
    rig.server.AddSession(Quit(s));

    ASSERT_TRUE(rig.Run());
    std::vector<int32_t> states(hostile.size(), 2);
    states.push_back(1);
    EXPECT_EQ(rig.States(), states);
    // Each hostile record counts as failed, and Bob alone is taken.
    EXPECT_EQ(rig.job->FailedCount(), static_cast<int>(hostile.size()));
    EXPECT_TRUE(rig.server.Mismatches().empty()) << rig.server.Mismatches().front();
    int logged = 0;
    // rfind with position 0 tests whether an event starts with S(4120). One such line is expected
    // per hostile record.
    for (const std::string& event : LogEvents()) logged += event.rfind(S(4120), 0) == 0;
    EXPECT_EQ(logged, static_cast<int>(hostile.size()));

    const FakeMailServer::Session session = rig.server.SessionAt(0);
    const std::string& wire = session.transcript;
    // The transcript holds every byte the client wrote in the session. None of the hostile parts
    // may appear in it.
    EXPECT_EQ(wire.find("evil"), std::string::npos);
    EXPECT_EQ(wire.find("nobody"), std::string::npos);
    EXPECT_EQ(wire.find('\0'), std::string::npos);
    EXPECT_EQ(wire.find("\xb6"), std::string::npos);
    // find and rfind agree only when "RCPT TO:" occurs once, and that once must be Bob's.
    EXPECT_EQ(wire.find("RCPT TO:<bob@example.com>"), wire.rfind("RCPT TO:"));
}

// A sender address that cannot go on the wire fails every mail; no MAIL FROM is sent.
TEST_P(MailsendthreadTest, HostileSenderFailsTheMail) {
    Rig rig;
    // The sender carries a CRLF and a second command. Only the greeting and QUIT are scripted, so
    // any MAIL FROM would also be a mismatch.
    rig.sender = "me@example.com>\r\nRCPT TO:<evil@x";
    rig.Add({"Ann", "ann@example.com"});
    Script s;
    Greet(s, false);
    rig.server.AddSession(Quit(s));

    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.States(), (std::vector<int32_t>{2}));
    EXPECT_TRUE(rig.server.Mismatches().empty()) << rig.server.Mismatches().front();
    EXPECT_EQ(rig.server.SessionAt(0).transcript.find("MAIL FROM"), std::string::npos);
}

// A file of the mail that cannot be read stops the job without a retry; the
// record, sent by an earlier job, is marked as an error of this one.
TEST_P(MailsendthreadTest, UnreadableFileOfTheMailStopsTheJob) {
    // Both a missing attachment and a missing HTML page end the job the same way.
    for (bool page : {false, true}) {
        SCOPED_TRACE(page ? "HTML page" : "attachment");
        Rig rig;
        if (page) {
            rig.templateName = "Plain";
            // The preview folder exists from SetUp but holds no index.html.
            rig.htmlFiles = {"index.html"};  // not in the preview folder
        } else {
            // dir_.file gives a path in the temporary directory without creating the file.
            rig.attachments = {dir_.file("missing.pdf")};
        }
        rig.Add({"Ann", "ann@example.com", true, 1});
        rig.Add({"Bob", "bob@example.com"});
        Script s;
        // The script goes from the greeting straight to QUIT, so the file must fail before the
        // mail's RSET. A single session shows that no reconnection follows.
        rig.server.AddSession(Quit(Greet(s, true)));

        ASSERT_TRUE(rig.Run());
        EXPECT_EQ(rig.job->Outcome(), kSendOutcomeCancelled);
        EXPECT_EQ(rig.States(), (std::vector<int32_t>{2, 0}));
        // The read failure is logged with code -998 and S(4205), then the stop. Ann goes from 1 to
        // 2 and Bob stays 0.
        EXPECT_EQ(LogEvents(), Concat({{rig.Connected(2)},
                                       MailStart(1, 1),
                                       {S(4111) + " ( -998 )", S(4205)},
                                       {S(4113), S(4103), S(4402)}}));
        EXPECT_TRUE(rig.server.Mismatches().empty()) << rig.server.Mismatches().front();
        EXPECT_EQ(rig.server.Sessions().size(), 1u);
    }
}

TEST_P(MailsendthreadTest, ReconnectionThatFailsTwiceStopsTheJob) {
    // Without AUTH LOGIN, a POP3 server that refuses the login.
    {
        SCOPED_TRACE("POP3 login refused");
        Rig rig;
        rig.Add({"Ann", "ann@example.com"});
        rig.Add({"Bob", "bob@example.com"});
        Script s;
        Greet(s, false);
        Refuse(s, "ann@example.com");
        rig.server.AddSession(Quit(s));
        rig.UsePop();
        // Two POP3 sessions: one for the first reconnection and one for its retry. Each ends after
        // -ERR with no QUIT scripted.
        for (int i = 0; i < 2; ++i) {
            rig.pop.AddSession(Script()
                                   .Reply("+OK ready")
                                   .Expect("USER user")
                                   .Reply("+OK")
                                   .Expect("PASS secret")
                                   .Reply("-ERR no"));
        }

        ASSERT_TRUE(rig.Run());
        EXPECT_EQ(rig.job->Outcome(), kSendOutcomeCancelled);
        EXPECT_EQ(rig.States(), (std::vector<int32_t>{2, 0}));
        // S(4109) is logged once per failed POP3 login. Only one SMTP session is scripted, so no
        // new SMTP connection is expected after them.
        EXPECT_EQ(LogEvents(), Concat({{rig.Connected(0)},
                                       MailStart(1, 1),
                                       Refused(550, 4204, kRefusalText),
                                       {S(4109), S(4109), S(4113), S(4103), S(4402)}}));
        // POP3 failures are not shown as reconnect notices. Only the SMTP case below shows them.
        EXPECT_TRUE(rig.observer.reconnectNotices().empty());
    }
    // With AUTH LOGIN, a server that no longer takes connections: each
    // failed attempt is shown to the user.
    {
        SCOPED_TRACE("SMTP server gone");
        Rig rig;
        rig.Add({"Ann", "ann@example.com"});
        Script s;
        Greet(s, true);
        Refuse(s, "ann@example.com", true);
        // Only the first session is scripted, so the reconnection and its retry have nothing to
        // talk to. Each fails with S(4102).
        rig.server.AddSession(Quit(s));

        ASSERT_TRUE(rig.Run());
        EXPECT_EQ(rig.job->Outcome(), kSendOutcomeCancelled);
        EXPECT_EQ(rig.States(), (std::vector<int32_t>{2}));
        EXPECT_EQ(LogEvents(), Concat({{rig.Connected(2)},
                                       MailStart(1, 1),
                                       Refused(550, 4204, kRefusalText),
                                       {S(4102), S(4102), S(4113), S(4103), S(4402)}}));
        EXPECT_EQ(rig.observer.reconnectNotices(), (Lines{S(4102), S(4102)}));
    }
}

// POP before SMTP would be needed, but no POP3 server is set: the job goes
// back to the SMTP server as it is, and a server that closed with 421 takes
// the mail and the ones after it.
TEST_P(MailsendthreadTest, ReconnectsWithoutPopBeforeSmtpWhenNoPop3ServerIsSet) {
    // UsePop is not called, so popServer is empty. The retry goes straight back to the SMTP
    // server.
    Rig rig;
    rig.Add({"Ann", "ann@example.com"});
    rig.Add({"Bob", "bob@example.com"});
    Script first;
    Greet(first, false);
    // The server answers MAIL FROM with 421 and closes after Drop.
    Begin(first, false).Expect("MAIL FROM:<" + kSender + ">").Reply("421 4.3.2 service shutting down");
    // The rest of a pipelined group is read, as a server does, before it closes.
    if (gPipelining) first.Expect("RCPT TO:<ann@example.com>").Expect("DATA");
    rig.server.AddSession(first.Drop());
    Script second;
    Greet(second, false);
    Accept(second, "ann@example.com");
    Accept(second, "bob@example.com");
    rig.server.AddSession(Quit(second));

    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.job->Outcome(), kSendOutcomeRunning);
    EXPECT_EQ(rig.States(), (std::vector<int32_t>{1, 1}));
    // A 421 logs only the code line and the server text. The reconnection adds S(4119) before
    // S(4115), and both mails then go through the second session.
    EXPECT_EQ(LogEvents(), Concat({{rig.Connected(0)},
                                   MailStart(1, 1),
                                   {S(4111) + " ( 421 )", "4.3.2 service shutting down"},
                                   {S(4119), S(4115), S(4114)},
                                   MailStart(2, 2),
                                   {S(4114), S(4103), S(4104)}}));
    EXPECT_TRUE(rig.server.Mismatches().empty()) << rig.server.Mismatches().front();
    EXPECT_EQ(rig.server.Bodies().size(), 2u);
}

// Refused credentials end the job after the one retry, whatever the error
// policy: two failed logins, not two per record.
TEST_P(MailsendthreadTest, RefusedCredentialsStopTheJobAfterTheRetry) {
    // The result must not depend on the policy. Even kPolicyAsk asks nothing here.
    for (int policy : {kPolicyContinue, kPolicyAsk}) {
        SCOPED_TRACE(policy);
        Rig rig;
        rig.options.errorPolicy = policy;
        rig.Add({"Ann", "ann@example.com"});
        rig.Add({"Bob", "bob@example.com"});
        for (int i = 0; i < 2; ++i) {
            Script s;
            // RSET comes before AUTH LOGIN, as Begin also scripts it.
            Greet(s, true).Expect("RSET").Reply("250 reset");
            s.Expect("AUTH LOGIN").Reply("334 VXNlcm5hbWU6").Expect("dXNlcg==").Reply("334 UGFzc3dvcmQ6");
            // The login is refused at the password step. The second session does the same for the
            // retry, and no third is scripted.
            s.Expect("c2VjcmV0").Reply("535 5.7.8 Error: authentication failed");
            rig.server.AddSession(Quit(s));
        }

        ASSERT_TRUE(rig.Run());
        EXPECT_EQ(rig.job->Outcome(), kSendOutcomeFailed);
        EXPECT_EQ(rig.observer.finishedOutcome(), kSendOutcomeFailed);
        EXPECT_EQ(rig.States(), (std::vector<int32_t>{2, 0}));
        EXPECT_EQ(rig.job->NotSentCount(), 1);
        const std::string reply = "535 5.7.8 Error: authentication failed";
        // After the second refusal S(4118) and the full reply follow, then the stop. The outcome
        // is failed, not cancelled, and Bob stays 0.
        EXPECT_EQ(LogEvents(), Concat({{rig.Connected(2)},
                                       MailStart(1, 1),
                                       {S(4111) + " ( 535 )", "5.7.8 Error: authentication failed"},
                                       {S(4115)},
                                       {S(4111) + " ( 535 )", "5.7.8 Error: authentication failed"},
                                       {S(4118), reply, S(4113), S(4103), S(4401)}}));
        // LastProblem is S(4118) and the reply joined by one blank.
        EXPECT_EQ(rig.job->LastProblem(), S(4118) + " " + reply);
        EXPECT_TRUE(rig.observer.questions().empty());
        EXPECT_TRUE(rig.server.Mismatches().empty()) << rig.server.Mismatches().front();
        EXPECT_EQ(rig.server.Sessions().size(), 2u);
    }
}

TEST_P(MailsendthreadTest, ConnectionFailureFailsTheJob) {
    // emptyHost clears the SMTP address. The other case has a started server with no session
    // scripted.
    for (bool emptyHost : {true, false}) {
        SCOPED_TRACE(emptyHost ? "no SMTP server set" : "server closes at once");
        Rig rig;
        if (emptyHost) rig.info.smtpServer.clear();
        rig.Add({"Ann", "ann@example.com", true, 1});
        rig.Add({"Bob", "bob@example.com"});

        // Both cases log only S(4102) and S(4401), with no connect line. Ann keeps her state of 1,
        // and both records count as not sent.
        ASSERT_TRUE(rig.Run());
        EXPECT_EQ(rig.job->Outcome(), kSendOutcomeFailed);
        EXPECT_EQ(rig.observer.finishedOutcome(), kSendOutcomeFailed);
        EXPECT_EQ(rig.States(), (std::vector<int32_t>{1, 0}));
        EXPECT_EQ(rig.job->NotSentCount(), 2);
        EXPECT_EQ(LogEvents(), (Lines{S(4102), S(4401)}));
    }
}

// Cancel from another thread while the worker is blocked in the network:
// the blocked call returns at once and the job ends cancelled, keeping the
// states of the mails already sent.
TEST_P(MailsendthreadTest, CancelEndsABlockedCallAtOnce) {
    // Where names the blocking call under test: connect, waiting for a reply, or writing DATA.
    enum class Where { Connect, Reply, Data };
    for (Where where : {Where::Connect, Where::Reply, Where::Data}) {
        SCOPED_TRACE(where == Where::Connect ? "connect" : where == Where::Reply ? "reply wait" : "DATA");
        Rig rig;
        std::mutex m;
        std::condition_variable cv;
        bool blocked = false;
        // The hook runs on the worker, after every counter line it showed:
        // `counted` lets it wait for the wait of a later mail.
        auto signalOn = [&](TNetWait wanted, std::size_t counted = 0) {
            rig.job->Net().SetWaitHook([&, wanted, counted](TNetWait w) {
                if (w != wanted || rig.observer.counters().size() < counted) return;
                std::lock_guard lock(m);
                blocked = true;
                cv.notify_all();
            });
        };
        // backlog is used only by the Connect case, whose job connects to its port. Its Ok is
        // checked there.
        FullBacklogPort backlog;
        std::vector<int32_t> expectedStates;
        Lines expectedLog;
        if (where == Where::Connect) {
            ASSERT_TRUE(backlog.Ok());
            rig.info.smtpServer = "127.0.0.1:" + std::to_string(backlog.Port());
            rig.Add({"Ann", "ann@example.com", true, 1});
            signalOn(TNetWait::Connect);
            expectedStates = {1};
            // A job that never connected logs no connect line, only S(4203) and the cancel end.
            // Ann keeps 1.
            expectedLog = {S(4203), S(4402)};
        } else if (where == Where::Reply) {
            rig.Add({"Ann", "ann@example.com", true, 0});
            rig.Add({"Bob", "bob@example.com", true, 1});
            rig.Add({"Cy", "cy@example.com", true, 1});
            Script s;
            Greet(s, false);
            Accept(s, "ann@example.com");
            // After Ann's mail the server takes mail 2's RSET, signals "rset" and hangs. The
            // worker then waits for a reply that never comes.
            rig.server.AddSession(s.Expect("RSET").Signal("rset").Hang());
            // Mail 2's RSET may go out with mail 1's final "." (pipelining):
            // mail 2 has started only when its counter line was shown.
            signalOn(TNetWait::Reply, 2);
            // Ann goes from 0 to 1, Bob fails with -999 into 2, and Cy keeps 1 because the job
            // stopped before him.
            expectedStates = {1, 2, 1};
            expectedLog = Concat({{rig.Connected(0)},
                                  MailStart(1, 1),
                                  {S(4114)},
                                  MailStart(2, 2),
                                  {S(4111) + " ( -999 )", S(4203), S(4113), S(4103), S(4402)}});
        } else {
            // A big attachment and a server that stops reading after "354".
            std::string big(12u << 20, 'x');
            rig.attachments = {dir_.write("big.bin", big)};
            rig.server.SetReceiveBuffer(4096);
            rig.Add({"Ann", "ann@example.com", true, 1});
            rig.Add({"Bob", "bob@example.com", true, 0});
            Script s;
            Greet(s, false);
            Begin(s, false).Expect("MAIL FROM:<" + kSender + ">").Reply("250 ok");
            rig.server.AddSession(
                s.Expect("RCPT TO:<ann@example.com>").Reply("250 ok").Expect("DATA").Reply("354 go").Hang());
            signalOn(TNetWait::Write);
            // Ann's mail fails into 2 and Bob stays 0.
            expectedStates = {2, 0};
            expectedLog = Concat({{rig.Connected(0)},
                                  MailStart(1, 1),
                                  {S(4111) + " ( -999 )", S(4203), S(4113), S(4103), S(4402)}});
        }

        ASSERT_TRUE(rig.Start());
        // In the Reply case the test also waits until the server saw the RSET, so mail 2's wait
        // has begun.
        if (where == Where::Reply) ASSERT_TRUE(rig.server.WaitForSignal("rset"));
        {
            std::unique_lock lock(m);
            // The wait is bounded at 60 seconds, so a hook that never fires fails the test instead
            // of hanging it.
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return blocked; }));
        }
        EXPECT_TRUE(rig.job->IsRunning());
        ScriptedSendObserver other;
        // A second Start while the first job runs is refused, and its observer receives no call.
        EXPECT_FALSE(rig.job->Start(&other));  // one job at a time
        rig.job->Cancel();
        ASSERT_TRUE(rig.observer.WaitFinished());
        rig.job->Wait();
        // The hook captures m, cv and blocked, which are destroyed before rig at the end of this
        // pass. Clearing it keeps later waits, such as in the job's teardown, from reaching them.
        rig.job->Net().SetWaitHook({});

        EXPECT_EQ(rig.job->Outcome(), kSendOutcomeCancelled);
        EXPECT_EQ(rig.observer.finishedOutcome(), kSendOutcomeCancelled);
        EXPECT_EQ(rig.States(), expectedStates);
        EXPECT_EQ(LogEvents(), expectedLog);
        EXPECT_TRUE(other.calls().empty());
    }
}

// The waits show when they end and end at once when the job is cancelled.
TEST_P(MailsendthreadTest, WaitsShowTheResumeTimeAndEndOnCancel) {
    // The clock is set to 23:30 so the one-hour wait crosses midnight: 23:30 plus 3600 seconds or
    // 60 minutes shows "2026/01/03 0:30:00".
    SetClock([] { return At(2, 23, 30); });
    for (bool resend : {false, true}) {
        SCOPED_TRACE(resend ? "before a resend" : "between mails");
        Rig rig;
        rig.Add({"Ann", "ann@example.com"});
        // Bob is unselected, so there is one wait between Ann and Cy, not one per record.
        rig.Add({"Bob", "bob@example.com", false});  // not selected: no wait of its own
        rig.Add({"Cy", "cy@example.com"});
        Script s;
        Greet(s, true);
        // In the resend case Ann is refused on two connections, and the job then waits 60 minutes.
        if (resend) {
            rig.options.minutesBeforeResend = 60;
            Refuse(s, "ann@example.com", true);
            rig.server.AddSession(Quit(s));
            Script again;
            Greet(again, true);
            Refuse(again, "ann@example.com", true);
            rig.server.AddSession(Quit(again));
        } else {
            rig.options.secondsBetweenMails = 3600;
            Accept(s, "ann@example.com", true);
            rig.server.AddSession(Quit(s));
        }
        // The expected status is the wait's text, S(4308) or S(4307), followed by the resume time.
        const std::string resume = (resend ? S(4308) : S(4307)) + "/Resume:2026/01/03 0:30:00";

        ASSERT_TRUE(rig.Start());
        // The test cancels only once a resume status is shown, so the cancel ends a wait rather
        // than a network call.
        ASSERT_TRUE(rig.observer.WaitForStatus("/Resume:"));
        rig.job->Cancel();
        ASSERT_TRUE(rig.observer.WaitFinished());
        rig.job->Wait();

        const Lines statuses = rig.observer.statuses();
        EXPECT_TRUE(HasStatusWith(statuses, resume)) << statuses.back();
        EXPECT_EQ(rig.job->Outcome(), kSendOutcomeCancelled);
        // Ann is 1 after a wait between mails and 2 after a failed resend. Bob and Cy stay 0, and
        // Cy alone counts as not sent.
        EXPECT_EQ(rig.States(), (std::vector<int32_t>{resend ? 2 : 1, 0, 0}));
        EXPECT_EQ(rig.job->NotSentCount(), 1);
        const Lines log = LogEvents();
        ASSERT_GE(log.size(), 2u);
        // Whatever came before, the log ends with S(4103) and the cancel end S(4402).
        EXPECT_EQ(log[log.size() - 2], S(4103));
        EXPECT_EQ(log.back(), S(4402));
        if (!resend) {
            // "Standing by" first, then when the wait ends.
            auto at = std::find(statuses.begin(), statuses.end(), resume);
            ASSERT_NE(at, statuses.begin());
            EXPECT_EQ(*(at - 1), S(4307));
        }
    }
}

TEST_P(MailsendthreadTest, NoResendWaitAfterTheLastMail) {
    Rig rig;
    rig.options.minutesBeforeResend = 60;
    // A wait that should not be there would hold the job for an hour: end it.
    rig.observer.OnStatus([&rig](const std::string& text) {
        if (text.find("/Resume:") != std::string::npos) rig.job->Cancel();
    });
    rig.Add({"Ann", "ann@example.com"});
    // Bob is unselected, so Ann is the last mail. Her two refusals end the job with no wait after
    // them.
    rig.Add({"Bob", "bob@example.com", false});
    for (int i = 0; i < 2; ++i) {
        Script s;
        Greet(s, true);
        Refuse(s, "ann@example.com", true);
        rig.server.AddSession(Quit(s));
    }

    ASSERT_TRUE(rig.Run());
    EXPECT_FALSE(HasStatusWith(rig.observer.statuses(), "/Resume:"));
    EXPECT_EQ(rig.job->Outcome(), kSendOutcomeFailed);
    EXPECT_EQ(rig.job->FailedCount(), 1);
    EXPECT_EQ(LogEvents().back(), S(4401));
}

// The worker serves one job per start; each job restarts the log.
TEST_P(MailsendthreadTest, EachJobRestartsTheLog) {
    // One session per run. Both runs send Ann again from the same book, since States never changes
    // it.
    Rig rig;
    rig.Add({"Ann", "ann@example.com"});
    for (int i = 0; i < 2; ++i) {
        Script s;
        Greet(s, false);
        Accept(s, "ann@example.com");
        rig.server.AddSession(Quit(s));
    }
    ASSERT_TRUE(rig.Run());
    ASSERT_TRUE(rig.Run());
    // The log after the second run holds only that run's lines.
    EXPECT_EQ(LogEvents(), Concat({{rig.Connected(0)}, MailStart(1, 1), {S(4114), S(4103), S(4104)}}));
    EXPECT_EQ(rig.server.Bodies().size(), 2u);
    // One finished outcome per run, both with the value 1.
    EXPECT_EQ(rig.observer.outcomes(), (std::vector<int>{1, 1}));
}

TEST_P(MailsendthreadTest, DestroyingARunningJobCancelsIt) {
    FullBacklogPort backlog;
    ASSERT_TRUE(backlog.Ok());
    // The observer is declared before the job, so it still exists when job.reset runs.
    ScriptedSendObserver observer;
    auto job = std::make_unique<TMailSendThread>();
    std::mutex m;
    std::condition_variable cv;
    bool blocked = false;
    job->Net().SetWaitHook([&](TNetWait w) {
        if (w != TNetWait::Connect) return;
        std::lock_guard lock(m);
        blocked = true;
        cv.notify_all();
    });
    serverinfo info;
    info.smtpServer = "127.0.0.1:" + std::to_string(backlog.Port());
    job->SetServer(info);
    TPVDatabase book;
    book.FieldNames.assign(TPVDatabase::FieldCount, "f");
    book.Count = 1;
    book.Records[0].Values.assign(TPVDatabase::FieldCount, "a@example.com");
    book.Records[0].Selected = 1;
    job->SetAddressBook(book);
    ASSERT_TRUE(job->Start(&observer));
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return blocked; }));
    }
    // The job is destroyed while blocked in connect. Its destruction must end the job, and the
    // observer must receive the cancelled outcome.
    job.reset();
    EXPECT_EQ(observer.finishedOutcome(), kSendOutcomeCancelled);
}

// ---- the next mail's group after the final "." (pipelining) ----

// One read of the server ends with the message text holding `text`, its
// final "." and the group of the mail to `rcpt`: the client wrote them
// together, before the reply to the period.
bool GroupFollowedPeriod(const FakeMailServer::Session& session, const std::string& text,
                         const std::string& rcpt) {
    // tail is the end of the message, its final period and the next mail's whole group, written by
    // the client in one read, the one that also carries the message text.
    const std::string tail =
        "\r\n.\r\nRSET\r\nMAIL FROM:<" + kSender + ">\r\nRCPT TO:<" + rcpt + ">\r\nDATA\r\n";
    for (const std::string& read : session.reads) {
        // The read must end with tail and hold text, so the group is matched to the mail whose
        // period it follows.
        if (read.size() >= tail.size() && read.compare(read.size() - tail.size(), tail.size(), tail) == 0 &&
            read.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// Some group came in one read with a final "." before it: the server had
// not yet answered the period.
bool AnyGroupAfterPeriod(const FakeMailServer::Session& session) {
    for (const std::string& read : session.reads) {
        // Any read holding a period followed directly by RSET means a group was written before the
        // period's reply.
        if (read.find("\r\n.\r\nRSET") != std::string::npos) return true;
    }
    return false;
}

// The server has answered the group sent ahead; whatever the client
// writes now would go into the message (the script ends here).
Script& AnswerGroupAhead(Script& s, const std::string& rcpt) {
    // The server reads all four commands of the group before answering any. Used only with
    // pipelining, where the client sends them together.
    return s.Expect("RSET")
        .Expect("MAIL FROM:<" + kSender + ">")
        .Expect("RCPT TO:<" + rcpt + ">")
        .Expect("DATA")
        .Reply("250 reset")
        .Reply("250 ok")
        .Reply("250 ok")
        .Reply("354 go");
}

TEST_P(MailsendthreadTest, NextMailsGroupGoesOutWithTheFinalPeriod) {
    Rig rig;
    rig.Add({"Ann", "ann@example.com"});
    // Bob is unselected, so Cy's group follows Ann's period and Dan's follows Cy's.
    rig.Add({"Bob", "bob@example.com", false});
    rig.Add({"Cy", "cy@example.com"});
    rig.Add({"Dan", "dan@example.com"});
    Script s;
    Greet(s, true);
    Accept(s, "ann@example.com", true);
    Accept(s, "cy@example.com");
    Accept(s, "dan@example.com");
    rig.server.AddSession(Quit(s));

    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.States(), (std::vector<int32_t>{1, 0, 1, 1}));
    EXPECT_EQ(LogEvents(), Concat({{rig.Connected(2)},
                                   MailStart(1, 1),
                                   {S(4114)},
                                   MailStart(2, 3),
                                   {S(4114)},
                                   MailStart(3, 4),
                                   {S(4114), S(4103), S(4104)}}));
    EXPECT_TRUE(rig.server.Mismatches().empty()) << rig.server.Mismatches().front();
    ASSERT_EQ(rig.server.Bodies().size(), 3u);
    const FakeMailServer::Session session = rig.server.SessionAt(0);
    // The unselected record is passed over; after the last mail comes QUIT.
    EXPECT_EQ(GroupFollowedPeriod(session, "Dear Ann,", "cy@example.com"), gPipelining);
    EXPECT_EQ(GroupFollowedPeriod(session, "Dear Cy,", "dan@example.com"), gPipelining);
    EXPECT_EQ(AnyGroupAfterPeriod(session), gPipelining);
    // The client's bytes end with the last period and QUIT in both modes, so no group follows the
    // last mail.
    const std::string end = "\r\n.\r\nQUIT\r\n";
    ASSERT_GE(session.transcript.size(), end.size());
    EXPECT_EQ(session.transcript.substr(session.transcript.size() - end.size()), end);
}

// A mail whose end fails while the next group is out: the server may be in
// that mail's DATA, so neither QUIT nor "." goes in; the connection is
// closed, and the retry and the next mail go as without pipelining.
TEST_P(MailsendthreadTest, FailedEndOfMailWithTheNextGroupOutClosesWithoutQuit) {
    struct Case {
        const char* name;
        // afterData scripts what follows Ann's message: the reply to her period, or the connection
        // dropped.
        std::function<void(Script&)> afterData;
        Lines logged;
        bool groupAnswered;  // the server answers the group before the client closes
    };
    const std::vector<Case> cases = {
        {"552 to the final period",
         [](Script& s) { s.Reply("552 5.3.4 message too big"); },
         {S(4111) + " ( 552 )", "5.3.4 message too big"},
         true},
        {"closed before the reply to the final period",
         [](Script& s) { s.Drop(); },
         {S(4111) + " ( -997 )", S(4207)},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.Add({"Ann", "ann@example.com"});
        rig.Add({"Bob", "bob@example.com"});
        Script first;
        Greet(first, true);
        Begin(first, true).Expect("MAIL FROM:<" + kSender + ">").Reply("250 ok");
        first.Expect("RCPT TO:<ann@example.com>").Reply("250 ok").Expect("DATA").Reply("354 go").ReadData();
        c.afterData(first);
        // With pipelining, the 552 case answers Bob's group that went ahead and then ends with no
        // QUIT. Without pipelining, QUIT is expected after the 552.
        if (gPipelining && c.groupAnswered) AnswerGroupAhead(first, "bob@example.com");
        if (!gPipelining && c.groupAnswered) Quit(first);
        rig.server.AddSession(first);
        Script second;
        Greet(second, true);
        Accept(second, "ann@example.com", true);
        Accept(second, "bob@example.com");
        rig.server.AddSession(Quit(second));

        ASSERT_TRUE(rig.Run());
        EXPECT_EQ(rig.job->Outcome(), kSendOutcomeRunning);
        EXPECT_EQ(rig.States(), (std::vector<int32_t>{1, 1}));
        EXPECT_EQ(LogEvents(), Concat({{rig.Connected(2)},
                                       MailStart(1, 1),
                                       c.logged,
                                       {S(4115), S(4114)},
                                       MailStart(2, 2),
                                       {S(4114), S(4103), S(4104)}}));
        EXPECT_TRUE(rig.server.Mismatches().empty()) << rig.server.Mismatches().front();
        // The test waits for the server to record both sessions before reading the first.
        ASSERT_TRUE(rig.server.WaitForSessions(2));
        const FakeMailServer::Session session = rig.server.SessionAt(0);
        if (gPipelining && c.groupAnswered) {
            EXPECT_TRUE(GroupFollowedPeriod(session, "Dear Ann,", "bob@example.com"));
            // With pipelining the client closed the first connection itself, after its group was
            // answered.
            EXPECT_TRUE(session.clientClosed);
        }
        if (gPipelining) {
            // With pipelining no QUIT reaches the first session in either case.
            EXPECT_EQ(session.transcript.find("QUIT"), std::string::npos);
        }
        // Mail 1 twice (the first one refused or cut off), mail 2 once.
        EXPECT_EQ(rig.server.Bodies().size(), 3u);
    }
}

// A mail whose group went ahead is refused inside it exactly as when its
// group goes out at its own turn: the same result, log and retry.
TEST_P(MailsendthreadTest, RefusalInsideAGroupSentAheadIsTheMailsOwn) {
    struct Case {
        const char* name;
        // second scripts Bob's envelope on the first connection. A refused RCPT takes DATA as well
        // with pipelining through RefuseGroupData.
        std::function<void(Script&)> second;  // the second mail's envelope on the first connection
        Lines logged;
    };
    const std::vector<Case> cases = {
        {"refused RCPT", [](Script& s) { Quit(Refuse(s, "bob@example.com")); },
         Refused(550, 4204, kRefusalText)},
        {"421 to MAIL, then closed",
         [](Script& s) {
             Begin(s, false).Expect("MAIL FROM:<" + kSender + ">").Reply("421 4.3.2 shutting down").Drop();
         },
         {S(4111) + " ( 421 )", "4.3.2 shutting down"}},
        {"refused DATA",
         [](Script& s) {
             Begin(s, false).Expect("MAIL FROM:<" + kSender + ">").Reply("250 ok");
             s.Expect("RCPT TO:<bob@example.com>").Reply("250 ok");
             Quit(s.Expect("DATA").Reply("451 4.3.0 try again later"));
         },
         {S(4111) + " ( 451 )", "4.3.0 try again later"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.Add({"Ann", "ann@example.com"});
        rig.Add({"Bob", "bob@example.com"});
        Script first;
        Greet(first, true);
        Accept(first, "ann@example.com", true);
        c.second(first);
        rig.server.AddSession(first);
        Script second;
        Greet(second, true);
        // Bob's retry is a new connection and logs in again, since Ann was already taken on the
        // first.
        Accept(second, "bob@example.com", true);
        rig.server.AddSession(Quit(second));

        ASSERT_TRUE(rig.Run());
        // Both cases log Bob's own refusal, then S(4115) and his acceptance, as if his group had
        // gone at its own turn.
        EXPECT_EQ(rig.States(), (std::vector<int32_t>{1, 1}));
        EXPECT_EQ(LogEvents(), Concat({{rig.Connected(2)},
                                       MailStart(1, 1),
                                       {S(4114)},
                                       MailStart(2, 2),
                                       c.logged,
                                       {S(4115), S(4114), S(4103), S(4104)}}));
        EXPECT_TRUE(rig.server.Mismatches().empty()) << rig.server.Mismatches().front();
        // Bob's group follows Ann's period only with pipelining.
        EXPECT_EQ(GroupFollowedPeriod(rig.server.SessionAt(0), "Dear Ann,", "bob@example.com"), gPipelining);
        EXPECT_EQ(rig.server.Bodies().size(), 2u);
    }
}

// Only a mail that will be sent right after the current one gets its group
// ahead: not past the last selected record, not when the next one cannot
// be built.
TEST_P(MailsendthreadTest, NoGroupGoesAheadOfAMailThatCannotFollow) {
    struct Case {
        const char* name;
        std::vector<Record> records;
        Lines accepted;  // the recipients the server takes mail for
        Lines logged;
        int outcome;
    };
    // In the first case no selected record follows Ann. In the second Bob fails before any
    // command, so Cy's group goes out only after Ann's period was answered.
    const std::vector<Case> cases = {
        {"next records not selected",
         {{"Ann", "ann@example.com"}, {"Bob", "bob@example.com", false}, {"Cy", "cy@example.com", false}},
         {"ann@example.com"},
         Concat({MailStart(1, 1), {S(4114), S(4103), S(4104)}}),
         kSendOutcomeRunning},
        {"next recipient with double-byte characters",
         {{"Ann", "ann@example.com"}, {"Bob", Utf8ToCp932("花子@example.jp")}, {"Cy", "cy@example.com"}},
         {"ann@example.com", "cy@example.com"},
         Concat({MailStart(1, 1),
                 {S(4114)},
                 MailStart(2, 2),
                 {S(4106)},
                 MailStart(3, 3),
                 {S(4114), S(4103), S(4401)}}),
         kSendOutcomeFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        for (const Record& r : c.records) rig.Add(r);
        Script s;
        Greet(s, false);
        for (const std::string& rcpt : c.accepted) Accept(s, rcpt);
        rig.server.AddSession(Quit(s));

        ASSERT_TRUE(rig.Run());
        EXPECT_EQ(rig.job->Outcome(), c.outcome);
        EXPECT_EQ(LogEvents(), Concat({{rig.Connected(0)}, c.logged}));
        EXPECT_TRUE(rig.server.Mismatches().empty()) << rig.server.Mismatches().front();
        // In neither case does a group follow a period in one read, in either mode.
        EXPECT_FALSE(AnyGroupAfterPeriod(rig.server.SessionAt(0)));
    }
}

// An attachment that goes away after the next group went out: the next mail
// stops the job as it would have before its RSET, and the connection is
// closed without a QUIT into its DATA.
TEST_P(MailsendthreadTest, FileGoneAfterTheGroupWentAheadStopsTheJobWithoutQuit) {
    Rig rig;
    const std::string attachment = dir_.write("note.txt", "a note\r\n");
    rig.attachments = {attachment};
    rig.Add({"Ann", "ann@example.com"});
    rig.Add({"Bob", "bob@example.com"});
    Script s;
    Greet(s, true);
    Begin(s, true).Expect("MAIL FROM:<" + kSender + ">").Reply("250 ok");
    s.Expect("RCPT TO:<ann@example.com>").Reply("250 ok").Expect("DATA").Reply("354 go").ReadData();
    // After Ann's message the server signals "period" and holds back its 250 until the test
    // releases "removed". With pipelining, Bob's group is already out by then.
    s.Signal("period").Await("removed").Reply("250 queued");
    if (gPipelining)
        AnswerGroupAhead(s, "bob@example.com");
    else
        Quit(s);
    rig.server.AddSession(s);

    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.server.WaitForSignal("period"));
    // The attachment is removed between Ann's mail and Bob's. Bob's mail then fails to be built
    // with -998 and S(4205), and the job stops.
    ASSERT_EQ(std::remove(attachment.c_str()), 0);
    rig.server.Release("removed");
    ASSERT_TRUE(rig.observer.WaitFinished());
    rig.job->Wait();

    EXPECT_EQ(rig.job->Outcome(), kSendOutcomeCancelled);
    EXPECT_EQ(rig.States(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(LogEvents(), Concat({{rig.Connected(2)},
                                   MailStart(1, 1),
                                   {S(4114)},
                                   MailStart(2, 2),
                                   {S(4111) + " ( -998 )", S(4205), S(4113), S(4103), S(4402)}}));
    ASSERT_TRUE(rig.server.WaitForSessions(1));
    EXPECT_TRUE(rig.server.Mismatches().empty()) << rig.server.Mismatches().front();
    const FakeMailServer::Session session = rig.server.SessionAt(0);
    EXPECT_EQ(GroupFollowedPeriod(session, "Dear Ann,", "bob@example.com"), gPipelining);
    // QUIT is missing only with pipelining, where the server may be in Bob's DATA. Without it,
    // Bob's file fails before his RSET and QUIT goes out.
    EXPECT_EQ(session.transcript.find("QUIT") == std::string::npos, gPipelining);
    // Only Ann's body reached the server.
    EXPECT_EQ(rig.server.Bodies().size(), 1u);
}

// Each test runs with false as OneByOne and true as Pipelined. SetUp copies the value into
// gPipelining.
INSTANTIATE_TEST_SUITE_P(Pipelining, MailsendthreadTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Pipelined" : "OneByOne";
                         });

}  // namespace
