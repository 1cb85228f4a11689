// The Send command from the main window: the refusal without a selection,
// the job against a scripted server, the outcome messages, the send states
// coming back, and the window staying responsive while the job runs.
#include <QAction>
#include <QDesktopServices>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "delivery/forms/TPVLogForm.h"
#include "delivery/forms/TPVSendProgressForm.h"
#include "shell/IniFile.h"
#include "shell/StringTable.h"
#include "shell/forms/QtCodec.h"
#include "shell/forms/TPVMainForm.h"
#include "support/FakeMailServer.h"
#include "support/UiTestEnv.h"
#include "ui/UiTest.h"

namespace {

// Stands in for the desktop's program for files
// (QDesktopServices::setUrlHandler("file", &catcher, "open")): it records
// the paths it was asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QStringList opened;

public slots:
    void open(const QUrl& url) { opened << url.toLocalFile(); }
};

std::unique_ptr<TPVMainForm> QuietForm(UiTestEnv& env) {
    IniWriteString(env.paths.settingsFile, "SETUP", "FirstRun", "0");
    IniWriteString(env.paths.settingsFile, "SETUP", "StartShortcut", "0");
    auto form = std::make_unique<TPVMainForm>(QStringList{});
    form->show();
    QCoreApplication::processEvents();
    form->SendJob().Net().SetTimeouts(std::chrono::seconds(5), std::chrono::seconds(5), std::chrono::seconds(5));
    return form;
}

// Three records: the first and third selected; the second not, with the
// state of an earlier failed send, which it keeps.
void FillBook(TPVMainForm& form) {
    TPVDatabase& book = form.AddressBook();
    const char* addresses[] = {"taro@example.jp", "jiro@example.jp", "hanako@example.jp"};
    for (int i = 0; i < 3; ++i) {
        book.ResetRecord(i);
        book.Records[i].Values[0] = addresses[i];
        book.Records[i].Values[1] = "Name" + std::to_string(i);
        book.Records[i].Selected = i != 1;
        book.Records[i].SendState = i == 1 ? TPVDatabase::SendError : TPVDatabase::SendWaiting;
    }
    book.Count = 3;
    form.Document().recipient = "[[Mail Address]]";
    form.ShowDocumentHeader();
}

// A server that takes `mails` messages over one connection.
FakeMailServer::Script Accepting(int mails) {
    FakeMailServer::Script s;
    s.Reply("220 fake.example.jp ESMTP").Expect("EHLO PelvanePersonal").Reply("250 fake.example.jp");
    for (int i = 0; i < mails; ++i) {
        s.ReadLine().Reply("250 reset");
        s.ReadLine().Reply("250 sender ok");
        s.ReadLine().Reply("250 recipient ok");
        s.ReadLine().Reply("354 go ahead");
        s.ReadData().Reply("250 queued");
    }
    s.ReadLine().Reply("221 bye");
    return s;
}

// A quiet form that sends to `server`, which takes two mails; its book filled.
std::unique_ptr<TPVMainForm> FormSendingTo(UiTestEnv& env, FakeMailServer& server) {
    server.AddSession(Accepting(2));
    if (!server.Start()) return nullptr;
    auto form = QuietForm(env);
    form->Settings().smtpServer = "127.0.0.1:" + std::to_string(server.Port());
    form->Settings().from = "sender@example.jp";
    FillBook(*form);
    return form;
}

}  // namespace

class SendCommandTest : public QObject {
    Q_OBJECT
private slots:
    void nothingSelectedStartsNothing();
    void completeJobGivesStatesBack();
    void failedConnectionGives4401();
    void cancelGives4402AndTheWindowStaysResponsive();
    void characterModeFollowsTheSystem();
    void japaneseTextInEnglishModeAsksFirst();
    void viewLog_data();
    void viewLog();
    void refusedSecureConnectionIsNamedInTheOutcome();
};

void SendCommandTest::nothingSelectedStartsNothing() {
    UiTestEnv env;
    auto form = QuietForm(env);
    FillBook(*form);
    for (int i = 0; i < 3; ++i) form->AddressBook().Records[i].Selected = 0;
    QTest::mouseClick(form->findChild<QPushButton*>("btnSend"), Qt::LeftButton);
    auto shown = env.ui->messages();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].caption, LoadStr(4000));
    QCOMPARE(shown[0].text, LoadStr(4015));
    QVERIFY(!form->SendRunning());
    QVERIFY(!FileExists(env.paths.logFile));
}

void SendCommandTest::completeJobGivesStatesBack() {
    UiTestEnv env;
    FakeMailServer server;
    auto form = FormSendingTo(env, server);
    QVERIFY(form);
    QTest::mouseClick(form->findChild<QPushButton*>("btnSend"), Qt::LeftButton);

    QVERIFY(!form->SendRunning());
    QVERIFY(form->InputEnabled());
    QCOMPARE(form->SendOutcome(), kSendOutcomeRunning);
    const TPVDatabase& book = form->AddressBook();
    QCOMPARE(book.Records[0].SendState, TPVDatabase::SendCompleted);
    QCOMPARE(book.Records[1].SendState, TPVDatabase::SendError);  // not selected: kept
    QCOMPARE(book.Records[2].SendState, TPVDatabase::SendCompleted);
    auto shown = env.ui->messages();
    QCOMPARE(shown.back().kind, MessageKind::ResultWithLogButton);
    QCOMPARE(shown.back().caption, LoadStr(5302));
    QCOMPARE(shown.back().text, LoadStr(4400));
    QCOMPARE(server.Bodies().size(), size_t(2));
    QVERIFY(server.Mismatches().empty());
    QVERIFY(FileExists(env.paths.logFile));
    QVERIFY(form->findChild<QPushButton*>("btnSend")->isEnabled());
}

void SendCommandTest::failedConnectionGives4401() {
    UiTestEnv env;
    auto form = QuietForm(env);
    // A port nothing listens on: take one from a server that is gone again.
    int port = 0;
    {
        FakeMailServer gone;
        QVERIFY(gone.Start());
        port = gone.Port();
        gone.Stop();
    }
    form->Settings().smtpServer = "127.0.0.1:" + std::to_string(port);
    FillBook(*form);
    form->SendMail();
    QCOMPARE(env.ui->messages().back().text, LoadStr(4401));
    QCOMPARE(form->AddressBook().Records[1].SendState, TPVDatabase::SendError);
}

// STARTTLS was chosen and the server does not offer it: the outcome says so,
// not only the log.
void SendCommandTest::refusedSecureConnectionIsNamedInTheOutcome() {
    UiTestEnv env;
    FakeMailServer server;
    server.AddSession(FakeMailServer::Script()
                          .Reply("220 fake.example ESMTP")
                          .Expect("EHLO PelvanePersonal")
                          .Reply("250-fake.example")
                          .Reply("250 AUTH LOGIN"));
    QVERIFY(server.Start());
    auto form = QuietForm(env);
    form->Settings().smtpServer = server.Address();
    form->Settings().smtpSecurity = kSecurityStartTls;
    FillBook(*form);
    form->SendMail();
    const std::string text = env.ui->messages().back().text;
    QVERIFY2(text.rfind(LoadStr(4401), 0) == 0, text.c_str());
    QVERIFY2(text.find("does not offer STARTTLS") != std::string::npos, text.c_str());
    QCOMPARE(server.SessionAt(0).transcript, std::string("EHLO PelvanePersonal\r\n"));
}

void SendCommandTest::cancelGives4402AndTheWindowStaysResponsive() {
    UiTestEnv env;
    FakeMailServer server;
    FakeMailServer::Script silent;
    silent.Signal("connected").Hang();  // accepts, never greets
    server.AddSession(silent);
    QVERIFY(server.Start());
    auto form = QuietForm(env);
    form->Settings().smtpServer = "127.0.0.1:" + std::to_string(server.Port());
    FillBook(*form);

    bool sawDisabled = false;
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;  // the event loop runs while the job waits on the server
        if (!form->SendRunning()) return;
        sawDisabled = sawDisabled || !form->InputEnabled();
        if (ticks >= 3 && server.WaitForSignal("connected", std::chrono::seconds(0))) {
            if (auto* progress = form->findChild<TPVSendProgressForm*>()) {
                if (auto* cancel = progress->findChild<QPushButton*>("btnCancel"))
                    QTest::mouseClick(cancel, Qt::LeftButton);
            }
        }
    });
    ticker.start(20);
    form->SendMail();
    ticker.stop();
    QVERIFY(sawDisabled);
    QVERIFY(ticks >= 3);
    QCOMPARE(form->SendOutcome(), kSendOutcomeCancelled);
    QCOMPARE(env.ui->messages().back().text, LoadStr(4402));
    QVERIFY(form->InputEnabled());
    QCOMPARE(form->AddressBook().Records[1].SendState, TPVDatabase::SendError);
    QCOMPARE(form->AddressBook().Records[2].SendState, TPVDatabase::SendWaiting);
}

// A fresh settings file: the window starts in Japanese mode on a Japanese
// desktop and in English mode on any other.
void SendCommandTest::characterModeFollowsTheSystem() {
    const QByteArray saved[] = {qgetenv("LC_ALL"), qgetenv("LC_MESSAGES"), qgetenv("LANG")};
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    for (const char* lang : {"ja_JP.UTF-8", "en_US.UTF-8"}) {
        qputenv("LANG", lang);
        UiTestEnv env;
        auto form = QuietForm(env);
        const bool japanese = QByteArray(lang).startsWith("ja");
        QCOMPARE(form->Settings().encode, japanese ? 0 : 1);
        QCOMPARE(form->findChild<QAction*>("actJapanese")->isChecked(), japanese);
        QCOMPARE(form->findChild<QAction*>("actEnglish")->isChecked(), !japanese);
    }
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (int i = 0; i < 3; ++i) {
        if (saved[i].isNull())
            qunsetenv(names[i]);
        else
            qputenv(names[i], saved[i]);
    }
}

// English mode and a mail with Japanese text: Send asks first. Yes switches
// to Japanese and sends, No sends as it is, Cancel sends nothing. A mail of
// plain ASCII whose merged values are Japanese asks too; one without any
// Japanese is sent without a question.
void SendCommandTest::japaneseTextInEnglishModeAsksFirst() {
    const std::string kanji = "\x88\xc4\x93\xe0";  // 案内 in CP932
    struct Case {
        const char* what;
        std::string subject;
        std::string nameValue;  // the second record's value of field 2
        bool asks;
        MessageResult answer;
        int mails;
        int modeAfter;
    };
    const Case cases[] = {
        {"subject, Yes", kanji, "Name", true, MessageResult::Yes, 2, 0},
        {"subject, No", kanji, "Name", true, MessageResult::No, 2, 1},
        {"subject, Cancel", kanji, "Name", true, MessageResult::Cancel, 0, 1},
        {"merged value, Cancel", "Hello [[Name]]", kanji, true, MessageResult::Cancel, 0, 1},
        {"value not merged", "Hello", kanji, false, MessageResult::Cancel, 2, 1},
        {"ASCII only", "Hello [[Name]]", "Name", false, MessageResult::Cancel, 2, 1},
    };
    for (const Case& c : cases) {
        UiTestEnv env;
        FakeMailServer server;
        auto form = FormSendingTo(env, server);
        QVERIFY(form);
        form->SetEncoding(1);
        form->AddressBook().Records[2].Values[1] = c.nameValue;
        form->Document().subject = c.subject;
        form->ShowDocumentHeader();
        env.ui->Answer(c.answer);
        form->SendMail();

        auto shown = env.ui->messages();
        const bool asked = !shown.empty() && shown.front().text == LoadStr(4016);
        QVERIFY2(asked == c.asks, c.what);
        if (asked) QCOMPARE(shown.front().caption, LoadStr(4000));
        QVERIFY2(server.Bodies().size() == size_t(c.mails), c.what);
        QVERIFY2(form->Settings().encode == c.modeAfter, c.what);
        QCOMPARE(form->findChild<QAction*>("actJapanese")->isChecked(), c.modeAfter == 0);
        if (c.mails == 0) QVERIFY(!FileExists(env.paths.logFile));
    }
}

void SendCommandTest::viewLog_data() {
    QTest::addColumn<bool>("desktopOpensIt");
    QTest::newRow("no program for text files") << false;
    QTest::newRow("the desktop's text editor") << true;
}

void SendCommandTest::viewLog() {
    QFETCH(bool, desktopOpensIt);
    UiTestEnv env;
    auto form = QuietForm(env);
    int port = 0;
    {
        FakeMailServer gone;
        QVERIFY(gone.Start());
        port = gone.Port();
        gone.Stop();
    }
    form->Settings().smtpServer = "127.0.0.1:" + std::to_string(port);
    FillBook(*form);
    UrlCatcher catcher;
    if (desktopOpensIt) QDesktopServices::setUrlHandler("file", &catcher, "open");
    env.ui->Answer(MessageResult::Cancel);  // "View Log"
    form->SendMail();
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(env.ui->messages().back().kind, MessageKind::ResultWithLogButton);

    auto* log = form->findChild<TPVLogForm*>();
    auto* memo = log->findChild<QPlainTextEdit*>("Memo1");
    if (desktopOpensIt) {
        QCOMPARE(catcher.opened, QStringList{QString::fromStdString(env.paths.logFile)});
        QVERIFY(!log->isVisible());
    } else {
        // The platform of the tests opens no documents: the log window shows
        // the file, line by line, without a message on top.
        QVERIFY(log->isVisible());
        QFile file(QString::fromStdString(env.paths.logFile));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = FromCp932(file.readAll().toStdString()).split("\r\n", Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        QCOMPARE(memo->toPlainText().split('\n'), lines);
        QCOMPARE(env.ui->messages().back().kind, MessageKind::ResultWithLogButton);
    }
    form->close();
}

PELVANE_UI_TEST(SendCommandTest);
#include "SendCommandTest.moc"
