// The main window's frame: caption, menus, the encoding choice, the server
// settings command, the About box and the resize rules.
#include <QAction>
#include <QDesktopServices>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "delivery/forms/TPVLogForm.h"
#include "delivery/forms/TPVSendProgressForm.h"
#include "shell/IniFile.h"
#include "shell/forms/TPVKoumokuForm.h"
#include "shell/forms/TPVMainForm.h"
#include "support/UiTestEnv.h"
#include "ui/UiTest.h"

namespace {

// Stands in for the desktop's program for files
// (QDesktopServices::setUrlHandler("file", &catcher, "open")): it records
// the paths it was asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Local paths in the order the open requests arrived, one entry per request, so the manual
    // test can count how many times the desktop was asked.
    QStringList opened;

public slots:
    // Called by name through the "open" slot given to setUrlHandler; the URL is a file URL, so
    // toLocalFile yields the plain path that the test compares with env.paths.manual.
    void open(const QUrl& url) { opened << url.toLocalFile(); }
};

// A main window whose start shows no dialog.
std::unique_ptr<TPVMainForm> QuietForm(UiTestEnv& env) {
    // Both keys are written before the window is built, because the constructor reads the settings
    // file; a start that showed a dialog would find no onNextDialog handler to answer it.
    IniWriteString(env.paths.settingsFile, "SETUP", "FirstRun", "0");
    IniWriteString(env.paths.settingsFile, "SETUP", "StartShortcut", "0");
    // An empty argument list: the window starts with no file named on the command line.
    auto form = std::make_unique<TPVMainForm>(QStringList{});
    form->show();
    // Lets the show and any start-up work posted to the event loop finish before the tests look at
    // widgets.
    QCoreApplication::processEvents();
    return form;
}

}  // namespace

// Every slot builds its own UiTestEnv and window, so no slot depends on state left by another.
class MainFormTest : public QObject {
    Q_OBJECT
private slots:
    void captionAndMenus();
    void encodingMenuChecksOneEntry();
    void serverSettingsCancelKeepsEverything();
    void serverSettingsOkTakesTheSixValues();
    void aboutBox();
    void resizeRules();
    void popupAndLogWindowComeBackAfterAMinimise_data();
    void popupAndLogWindowComeBackAfterAMinimise();
    void minimiseFromTheSendProgressWindow();
    void manualThatCannotBeOpenedIsNamed();
};

void MainFormTest::captionAndMenus() {
    UiTestEnv env;
    auto form = QuietForm(env);
    QCOMPARE(form->windowTitle(), QString("Pelvane Personal"));
    // Each action is looked up by object name; QVERIFY2 prints the name that was not found.
    for (const char* name : {"actExit", "actJapanese", "actEnglish", "actServerSettings", "actManual", "actAbout"})
        QVERIFY2(form->findChild<QAction*>(name), name);
    // A fresh installation checks one encoding (which one follows the
    // system's language; SendCommandTest checks that).
    QVERIFY(form->findChild<QAction*>("actEnglish")->isChecked() !=
            form->findChild<QAction*>("actJapanese")->isChecked());
    // Closing runs the window's own close handling; the tests that check the settings file read it
    // only after this call.
    form->close();
}

// The two encoding actions act as a group where exactly one is checked; triggering the checked one
// again must not uncheck it.
void MainFormTest::encodingMenuChecksOneEntry() {
    UiTestEnv env;
    auto form = QuietForm(env);
    auto* jp = form->findChild<QAction*>("actJapanese");
    auto* en = form->findChild<QAction*>("actEnglish");
    jp->trigger();
    QVERIFY(jp->isChecked() && !en->isChecked());
    // Japanese is stored as encode 0, English as 1.
    QCOMPARE(form->Settings().encode, 0);
    jp->trigger();  // choosing it again keeps it chosen
    QVERIFY(jp->isChecked() && !en->isChecked());
    en->trigger();
    QVERIFY(!jp->isChecked() && en->isChecked());
    QCOMPARE(form->Settings().encode, 1);
    // Switching back before closing shows that the stored value follows the last choice, not the
    // first.
    jp->trigger();
    form->close();
    // Read only after close, so the check covers what the window has written to the file by then.
    QCOMPARE(IniReadString(env.paths.settingsFile, "SETUP", "Encode", ""), std::string("0"));
}

void MainFormTest::serverSettingsCancelKeepsEverything() {
    UiTestEnv env;
    // Values written before the start, so a dialog that leaked its typed text would show up as a
    // difference from `before`.
    IniWriteString(env.paths.settingsFile, "SETUP", "SMTPServer", "smtp.example.jp");
    IniWriteString(env.paths.settingsFile, "SETUP", "Password", "362616");
    auto form = QuietForm(env);
    TAppSettings before = form->Settings();
    // The handler runs when the next dialog opens: it types "changed" into all six fields and
    // returns the result of pressing Cancel.
    env.onNextDialog([](QDialog& d) {
        for (const char* e : {"edtFrom", "edtName", "edtSmtp", "edtPop", "edtUserId", "edtPassword"})
            UiTestEnv::type(d, e, "changed");
        return UiTestEnv::click(d, "btnCancel");
    });
    // The dialog runs from within trigger(), so env.opened and the settings can be checked
    // directly after it.
    form->findChild<QAction*>("actServerSettings")->trigger();
    // env.opened lists the class names of the dialogs opened, here exactly one.
    QCOMPARE(env.opened, (std::vector<QString>{"TPVVer2ServerSetupForm"}));
    const TAppSettings& after = form->Settings();
    QCOMPARE(after.smtpServer, before.smtpServer);
    QCOMPARE(after.password, std::string("abc"));
    QCOMPARE(after.popServer, before.popServer);
    QCOMPARE(after.userId, before.userId);
    QCOMPARE(after.from, before.from);
    QCOMPARE(after.name, before.name);
    form->close();
}

void MainFormTest::serverSettingsOkTakesTheSixValues() {
    UiTestEnv env;
    // AuthType has no field in the dialog; setting 2 first checks that OK leaves it as it was.
    IniWriteString(env.paths.settingsFile, "SETUP", "AuthType", "2");
    auto form = QuietForm(env);
    // What the compose window holds is what the dialog starts from.
    QTest::keyClicks(form->findChild<QLineEdit*>("edtFrom"), "typed@example.jp");
    std::string seenFrom;
    // Captures by reference so seenFrom, declared outside, can be filled from inside the handler.
    env.onNextDialog([&](QDialog& d) {
        // Shown first so the fields hold their start values before they are read and typed over.
        d.show();
        seenFrom = d.findChild<QLineEdit*>("edtFrom")->text().toStdString();
        UiTestEnv::type(d, "edtName", QString::fromUtf8("佐藤花子"));
        UiTestEnv::type(d, "edtSmtp", "mail.example.jp:587");
        UiTestEnv::type(d, "edtPop", "pop.example.jp");
        UiTestEnv::type(d, "edtUserId", "hanako");
        // A non-ASCII password: the settings hold it as bytes, so it is compared below as a raw
        // byte string, not as UTF-8 text.
        UiTestEnv::type(d, "edtPassword", QString::fromUtf8("パス"));
        return UiTestEnv::click(d, "btnOK");
    });
    form->findChild<QAction*>("actServerSettings")->trigger();
    QCOMPARE(seenFrom, std::string("typed@example.jp"));
    const TAppSettings& s = form->Settings();
    QCOMPARE(s.smtpServer, std::string("mail.example.jp:587"));
    QCOMPARE(s.popServer, std::string("pop.example.jp"));
    QCOMPARE(s.userId, std::string("hanako"));
    QCOMPARE(s.password, std::string("\x83\x70\x83\x58"));
    // The value written before the start survives OK.
    QCOMPARE(s.authType, 2);
    // The name typed in the dialog ends up in the compose window's own edtName field.
    QCOMPARE(form->findChild<QLineEdit*>("edtName")->text(), QString::fromUtf8("佐藤花子"));
    // Queues the answer to the question that close asks because the compose fields were typed
    // into.
    env.ui->Answer(MessageResult::No);  // do not save the mail typed into
    form->close();
    // The password is read back from the file in the form the window stores it, which is not the
    // typed text.
    QCOMPARE(IniReadString(env.paths.settingsFile, "SETUP", "Password", ""), std::string("85380738"));
}

void MainFormTest::aboutBox() {
    UiTestEnv env;
    auto form = QuietForm(env);
    QString label;
    env.onNextDialog([&](QDialog& d) {
        // Read inside the handler, since the dialog is gone once OK has closed it.
        label = d.findChild<QLabel*>("lblVersion")->text();
        return UiTestEnv::click(d, "btnOK");
    });
    form->findChild<QAction*>("actAbout")->trigger();
    QCOMPARE(label, QString("Pelvane Personal Version 1.0"));
    form->close();
}

void MainFormTest::resizeRules() {
    UiTestEnv env;
    auto form = QuietForm(env);
    // A resize below the minimum is pushed back to it: 420 wide, and at least
    // 360 high, more where the controls need it (LayoutTest checks that they
    // all fit there).
    form->resize(200, 100);
    // A 200 × 100 request is raised to the minimum: width exactly 420, height 360 or more.
    QCOMPARE(form->width(), 420);
    QVERIFY(form->height() >= 360);
    // Equal to minimumSize, so it is the minimum and not some other limit that set the size.
    QCOMPARE(form->size(), form->minimumSize());
    form->resize(900, 700);
    // Lets the layout run after the resize before the widths are read.
    QCoreApplication::processEvents();
    auto* group = form->findChild<QGroupBox*>("grpHeader");
    for (const char* e : {"edtFrom", "edtName", "edtSubject"})
        QCOMPARE(form->findChild<QLineEdit*>(e)->width(), group->width() - 144 - 8);
    form->close();
}

void MainFormTest::popupAndLogWindowComeBackAfterAMinimise_data() {
    // Three of the four combinations are rows; a second start without the log shown is not among
    // them.
    QTest::addColumn<bool>("logShown");
    QTest::addColumn<bool>("secondStart");
    QTest::newRow("restored by the window manager") << false << false;
    QTest::newRow("restored by the window manager, log shown") << true << false;
    QTest::newRow("restored by a second start, log shown") << true << true;
}

void MainFormTest::popupAndLogWindowComeBackAfterAMinimise() {
    QFETCH(bool, logShown);
    QFETCH(bool, secondStart);
    UiTestEnv env;
    auto form = QuietForm(env);
    // The popup is visible from the start and the log is hidden until shown.
    QWidget* popup = form->Popup();
    auto* log = form->findChild<TPVLogForm*>();
    QVERIFY(popup->isVisible());
    QVERIFY(!log->isVisible());
    if (logShown) log->show();
    // Maximised first, so the test can tell that restoring returns to maximised and not to normal.
    form->showMaximized();
    QCoreApplication::processEvents();

    form->showMinimized();
    QCoreApplication::processEvents();
    // Minimising the main window hides the popup and the log with it.
    QVERIFY(!popup->isVisible());
    QVERIFY(!log->isVisible());
    // A window manager minimises a window's tool windows along with it.
    for (QWidget* w : {popup, static_cast<QWidget*>(log)})
        w->setWindowState(w->windowState() | Qt::WindowMinimized);

    // BringToFront is the path a second start takes; otherwise only the minimised bit is cleared.
    if (secondStart)
        form->BringToFront();
    else
        form->setWindowState(form->windowState() & ~Qt::WindowMinimized);  // a click in the taskbar
    QCoreApplication::processEvents();
    QVERIFY(!form->isMinimized());
    QVERIFY(form->isMaximized());
    QVERIFY(popup->isVisible());
    QVERIFY(!popup->isMinimized());
    // The log comes back only if it was shown before the minimise.
    QCOMPARE(log->isVisible(), logShown);
    // The second clause lets a log that was never shown stay minimised.
    QVERIFY(!log->isMinimized() || !logShown);

    // And again: the second minimise is no different from the first.
    form->showMinimized();
    QCoreApplication::processEvents();
    QVERIFY(!popup->isVisible());
    // showNormal this time, so the return of the popup and log does not depend on one way of
    // restoring.
    form->showNormal();
    QCoreApplication::processEvents();
    QVERIFY(popup->isVisible());
    QCOMPARE(log->isVisible(), logShown);
    form->close();
}

void MainFormTest::minimiseFromTheSendProgressWindow() {
    UiTestEnv env;
    auto form = QuietForm(env);
    QWidget* popup = form->Popup();
    form->showMaximized();
    // The progress window has the main window as parent; declared after `form`, it is destroyed
    // first, which removes it from its parent's children before the form is deleted.
    TPVSendProgressForm progress(form.get());
    progress.show();
    QCoreApplication::processEvents();

    progress.showMinimized();
    QCoreApplication::processEvents();
    // Minimising the progress window minimises the main window as well and hides the popup.
    QVERIFY(form->isMinimized());
    QVERIFY(!popup->isVisible());
    // A window manager minimises a window's tool windows along with it.
    popup->setWindowState(popup->windowState() | Qt::WindowMinimized);

    // Restoring the progress window brings the main window back maximised, with the popup shown.
    progress.showNormal();
    QCoreApplication::processEvents();
    QVERIFY(!form->isMinimized());
    QVERIFY(form->isMaximized());
    QVERIFY(popup->isVisible());
    QVERIFY(!popup->isMinimized());
    progress.close();
    form->close();
}

void MainFormTest::manualThatCannotBeOpenedIsNamed() {
    UiTestEnv env;
    auto form = QuietForm(env);
    auto* manual = form->findChild<QAction*>("actManual");
    // Not installed.
    manual->trigger();
    // With no file at the manual path, one message appears and it names that path.
    QCOMPARE(env.ui->messages().size(), size_t(1));
    QVERIFY(env.ui->messages().back().text.find(env.paths.manual) != std::string::npos);
    // Installed, and the desktop has no program for it (the platform of the
    // tests opens no documents).
    QFile file(QString::fromStdString(env.paths.manual));
    // A small HTML file at the manual path, so the second trigger gets past the file check.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<!DOCTYPE html><title>Manual</title>");
    file.close();
    manual->trigger();
    // Now a second message, again naming the path, and containing "No program".
    QCOMPARE(env.ui->messages().size(), size_t(2));
    QVERIFY(env.ui->messages().back().text.find(env.paths.manual) != std::string::npos);
    QVERIFY(env.ui->messages().back().text.find("No program") != std::string::npos);
    // A desktop that opens it: nothing to tell.
    UrlCatcher catcher;
    // From here on QDesktopServices hands file URLs to catcher.open instead of the desktop.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    manual->trigger();
    // Removed at once, so no handler is left pointing at the local catcher once it goes out of
    // scope.
    QDesktopServices::unsetUrlHandler("file");
    // Still two messages: a manual that opens produces none.
    QCOMPARE(env.ui->messages().size(), size_t(2));
    QCOMPARE(catcher.opened, QStringList{QString::fromStdString(env.paths.manual)});
    form->close();
}

PELVANE_UI_TEST(MainFormTest);
#include "MainFormTest.moc"
