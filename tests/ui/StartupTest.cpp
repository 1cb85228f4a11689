// The start and the close of the main window: first-run wizard, Getting
// Started, settings written at close, window placement.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>

#include "document/Datafile.h"
#include "shell/IniFile.h"
#include "shell/StringTable.h"
#include "shell/forms/TPVKoumokuSetupForm2.h"
#include "shell/forms/TPVMainForm.h"
#include "support/UiTestEnv.h"
#include "ui/UiTest.h"

namespace {

// Shows `form` and lets its first paint run.
void Start(TPVMainForm& form) {
    form.show();
    // A failing QVERIFY here returns only from this helper; the failure is still recorded, but the
    // calling test goes on with its own checks.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Two processEvents passes follow the exposure wait, so that events posted while the first
    // pass runs are handled too before the caller checks the form.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Reads one key of the SETUP section from the test's settings file; the "<missing>" default makes
// an absent key fail a comparison visibly instead of reading as an empty text.
std::string Setup(const UiTestEnv& env, const char* key) {
    return IniReadString(env.paths.settingsFile, "SETUP", key, "<missing>");
}

}  // namespace

// Each slot makes its own UiTestEnv and writes the settings it needs before building TPVMainForm,
// because the stored placement is already applied in the constructor.
class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void firstStartShowsTheWizardOnlyUntilAnOrderlyClose();
    void notNowKeepsTheStoredValues();
    void startWithADocumentSkipsTheDialogs();
    void gettingStartedSwitchedOffAndExit();
    void unknownEncodingIsKept();
    void senderSurvivesAStartWithoutDialogs();
    void placementIsRestoredAndStored();
    void placementPartlyOffTheScreenIsMovedOntoIt();
    void startupProblemsAreShown();
};

void StartupTest::firstStartShowsTheWizardOnlyUntilAnOrderlyClose() {
    UiTestEnv env;
    // The handler answers the first dialog, the setup wizard, by filling every server and account
    // field and pressing OK.
    env.onNextDialog([](QDialog& d) {
        UiTestEnv::type(d, "edtFrom", "taro@example.jp");
        UiTestEnv::type(d, "edtName", QString::fromUtf8("山田太郎"));
        UiTestEnv::type(d, "edtSmtp", "smtp.example.jp");
        UiTestEnv::type(d, "edtPop", "pop.example.jp");
        UiTestEnv::type(d, "edtUserId", "taro");
        UiTestEnv::type(d, "edtPassword", "secret");
        return UiTestEnv::click(d, "btnOK");
    });
    {
        // The form lives in its own scope so it is gone before the settings file is read after the
        // block.
        TPVMainForm form({});
        Start(form);
        // With no FirstRun entry both dialogs open, the wizard before Getting Started.
        QCOMPARE(env.opened, (std::vector<QString>{"TPVServerWizForm", "TPVStartShortcut"}));
        QCOMPARE(form.Settings().smtpServer, std::string("smtp.example.jp"));
        // No authentication choice is made in the wizard, and authType reads 0.
        QCOMPARE(form.Settings().authType, 0);
        // The sender name typed in the wizard also fills the main form's edtName field.
        QCOMPARE(form.findChild<QLineEdit*>("edtName")->text(), QString::fromUtf8("山田太郎"));
        form.close();
    }
    // After the orderly close the file holds FirstRun 0 and IniVersion 3000; Name is compared with
    // a byte string rather than the UTF-8 text typed, and Password with a text other than the one
    // typed.
    QCOMPARE(Setup(env, "IniVersion"), std::string("3000"));
    QCOMPARE(Setup(env, "FirstRun"), std::string("0"));
    QCOMPARE(Setup(env, "AuthType"), std::string("0"));
    QCOMPARE(Setup(env, "Name"), std::string("\x8e\x52\x93\x63\x91\xbe\x98\x59"));
    QCOMPARE(Setup(env, "Password"), std::string("475627365637"));

    // Clearing the record isolates the second start: with FirstRun now 0 only Getting Started
    // opens, and the wizard's values come back from the file.
    env.opened.clear();
    TPVMainForm again({});
    Start(again);
    QCOMPARE(env.opened, (std::vector<QString>{"TPVStartShortcut"}));
    QCOMPARE(again.Settings().userId, std::string("taro"));
    again.close();
}

void StartupTest::notNowKeepsTheStoredValues() {
    UiTestEnv env;
    // Values are already stored but FirstRun is not, so the wizard still opens at start.
    IniWriteString(env.paths.settingsFile, "SETUP", "SMTPServer", "kept.example.jp");
    IniWriteString(env.paths.settingsFile, "SETUP", "AuthType", "2");
    env.onNextDialog([](QDialog& d) {
        // A server is typed and then Cancel pressed; neither the form's settings nor the file may
        // take the typed value.
        UiTestEnv::type(d, "edtSmtp", "typed.example.jp");
        return UiTestEnv::click(d, "btnCancel");
    });
    {
        TPVMainForm form({});
        Start(form);
        QCOMPARE(env.opened.front(), QString("TPVServerWizForm"));
        QCOMPARE(form.Settings().smtpServer, std::string("kept.example.jp"));
        QCOMPARE(form.Settings().authType, 2);
        form.close();
    }
    QCOMPARE(Setup(env, "SMTPServer"), std::string("kept.example.jp"));
}

void StartupTest::startWithADocumentSkipsTheDialogs() {
    UiTestEnv env;
    std::string path = env.dir.file("mail.pvd");
    {
        // The document is built and saved through the file layer in its own scope, so the file is
        // complete before the form opens it.
        TMailDocument doc;
        doc.subject = "\x82\xb2\x88\xc4\x93\xe0";  // ご案内
        doc.body = {"Dear [[Name]],", "hello"};
        TPVDatabase book;
        book.LoadDefaultFieldNames();
        TAppSettings settings;
        TPVDataFile file;
        // TakeDocument is given an address book with the default field names and a default
        // TAppSettings.
        file.TakeDocument(doc, book, settings);
        QVERIFY(file.Save(path, TPVDataFile::DocumentVersion));
    }
    {
        // A path on the command line suppresses both the wizard and Getting Started, even with no
        // settings written.
        TPVMainForm form({QString::fromStdString(path)});
        Start(form);
        QVERIFY(env.opened.empty());
        QCOMPARE(form.Document().path, path);
        // The subject saved as bytes must show in edtSubject as the UTF-8 text, and the body lines
        // come back joined by newlines.
        QCOMPARE(form.findChild<QLineEdit*>("edtSubject")->text(), QString::fromUtf8("ご案内"));
        QCOMPARE(form.findChild<QPlainTextEdit*>("memoBody")->toPlainText(), QString("Dear [[Name]],\nhello"));
        form.close();
    }
    // A document that cannot be read: the message, and no path left to save over.
    TPVMainForm form({QString::fromStdString(env.dir.file("missing.pvd"))});
    Start(form);
    QVERIFY(env.opened.empty());
    // The last message shown must be the string-table text 1102; a failed load opens no dialog
    // either.
    QCOMPARE(env.ui->messages().back().text, LoadStr(1102));
    QCOMPARE(form.Document().path, std::string());
    form.close();
}

void StartupTest::gettingStartedSwitchedOffAndExit() {
    UiTestEnv env;
    // FirstRun 0 keeps the wizard away, so the handler meets Getting Started.
    IniWriteString(env.paths.settingsFile, "SETUP", "FirstRun", "0");
    env.onNextDialog([](QDialog& d) {
        // The dialog is shown first so the mouse click reaches a visible check box; the click
        // turns chkDisplayNextTime off before Exit is pressed.
        d.show();
        QTest::mouseClick(d.findChild<QAbstractButton*>("chkDisplayNextTime"), Qt::LeftButton);
        return UiTestEnv::click(d, "btnExit");
    });
    TPVMainForm form({});
    Start(form);
    QCOMPARE(env.opened, (std::vector<QString>{"TPVStartShortcut"}));
    // QTRY_VERIFY polls up to Qt's default timeout, since the close caused by Exit may come after
    // Start returns.
    QTRY_VERIFY(!form.isVisible());  // Exit closed the main window
    // Read while form still exists: the choice is on disk once the window has closed, before the
    // form is destroyed.
    QCOMPARE(Setup(env, "StartShortcut"), std::string("0"));

    env.opened.clear();
    TPVMainForm again({});
    Start(again);
    // With StartShortcut 0 and FirstRun 0, the next start opens no dialog at all.
    QVERIFY(env.opened.empty());
    again.close();
}

void StartupTest::unknownEncodingIsKept() {
    UiTestEnv env;
    // Encode 7 is neither of the modes the form has an action for; FirstRun and StartShortcut 0
    // keep the dialogs from opening.
    IniWriteString(env.paths.settingsFile, "SETUP", "Encode", "7");
    IniWriteString(env.paths.settingsFile, "SETUP", "FirstRun", "0");
    IniWriteString(env.paths.settingsFile, "SETUP", "StartShortcut", "0");
    {
        TPVMainForm form({});
        Start(form);
        // Neither language action may be checked for the unknown value, and at close it is written
        // back unchanged rather than replaced.
        QVERIFY(!form.findChild<QAction*>("actJapanese")->isChecked());
        QVERIFY(!form.findChild<QAction*>("actEnglish")->isChecked());
        form.close();
    }
    QCOMPARE(Setup(env, "Encode"), std::string("7"));
}

void StartupTest::senderSurvivesAStartWithoutDialogs() {
    UiTestEnv env;
    IniWriteString(env.paths.settingsFile, "SETUP", "FirstRun", "0");
    IniWriteString(env.paths.settingsFile, "SETUP", "StartShortcut", "0");
    // Name and From are set only in the file; with no wizard run they must reach the form and
    // survive the close unchanged.
    IniWriteString(env.paths.settingsFile, "SETUP", "Name", "Taro");
    IniWriteString(env.paths.settingsFile, "SETUP", "From", "taro@example.jp");
    {
        TPVMainForm form({});
        Start(form);
        QCOMPARE(form.findChild<QLineEdit*>("edtName")->text(), QString("Taro"));
        // The recipient combo starts on the "[[Mail Address]]" entry.
        QCOMPARE(form.findChild<QComboBox*>("cmbRecipient")->currentText(), QString("[[Mail Address]]"));
        form.close();
    }
    QCOMPARE(Setup(env, "Name"), std::string("Taro"));
    QCOMPARE(Setup(env, "From"), std::string("taro@example.jp"));
}

void StartupTest::placementIsRestoredAndStored() {
    UiTestEnv env;
    IniWriteString(env.paths.settingsFile, "SETUP", "FirstRun", "0");
    IniWriteString(env.paths.settingsFile, "SETUP", "StartShortcut", "0");
    // Placement is stored as x,y,width,height,state.
    IniWriteString(env.paths.settingsFile, "WINDOW", "MainForm", "40,50,640,480,0");
    {
        TPVMainForm form({});
        // Checked before Start: the stored placement is applied in the constructor.
        QCOMPARE(form.geometry(), QRect(40, 50, 640, 480));
        Start(form);
        form.setGeometry(60, 70, 700, 500);
        form.close();
    }
    // The geometry set while shown is what close writes back, with state 0.
    QCOMPARE(IniReadString(env.paths.settingsFile, "WINDOW", "MainForm", ""), std::string("60,70,700,500,0"));

    // A state field of 2 opens the form maximised, checked without showing it.
    IniWriteString(env.paths.settingsFile, "WINDOW", "MainForm", "40,50,640,480,2");
    TPVMainForm maximised({});
    QVERIFY(maximised.windowState() & Qt::WindowMaximized);
}

void StartupTest::placementPartlyOffTheScreenIsMovedOntoIt() {
    UiTestEnv env;
    IniWriteString(env.paths.settingsFile, "SETUP", "FirstRun", "0");
    IniWriteString(env.paths.settingsFile, "SETUP", "StartShortcut", "0");
    // Example: an available area of 0,0 1920x1040 has right 1919 and bottom 1039, so the stored
    // window starts at 1619,839 and is 2320x1340, wider and taller than the area.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Stored on a larger monitor: it reaches past the right and bottom edges.
    const QRect stored(screen.right() - 300, screen.bottom() - 200, screen.width(), screen.height());
    IniWriteString(env.paths.settingsFile, "WINDOW", "MainForm",
                   QString("%1,%2,%3,%4,0")
                       .arg(stored.x())
                       .arg(stored.y())
                       .arg(stored.width() + 400)
                       .arg(stored.height() + 300)
                       .toStdString());
    TPVMainForm form({});
    // The form must be moved and shrunk to fit inside the available area; on failure the message
    // prints its actual geometry.
    QVERIFY2(
        screen.contains(form.geometry()),
        qPrintable(QString("%1,%2 %3x%4").arg(form.x()).arg(form.y()).arg(form.width()).arg(form.height())));
    // Shrinking may not go below minimumSizeHint in either direction.
    QVERIFY(form.width() >= form.minimumSizeHint().width());
    QVERIFY(form.height() >= form.minimumSizeHint().height());

    // The field-name dialog opens with its buttons on the screen too.
    IniWriteString(
        env.paths.settingsFile, "WINDOW", "KoumokuSetup2Form",
        QString("%1,%2,360,360,0").arg(screen.right() - 100).arg(screen.bottom() - 100).toStdString());
    // The dialog, stored 360x360 at 100 pixels from the right and bottom edges, must likewise open
    // wholly inside the area; it takes the form as parent and the address book's field names.
    TPVKoumokuSetupForm2 dialog(&form, form.AddressBook().FieldNames);
    QVERIFY(screen.contains(dialog.geometry()));
}

void StartupTest::startupProblemsAreShown() {
    UiTestEnv env;
    IniWriteString(env.paths.settingsFile, "SETUP", "FirstRun", "0");
    IniWriteString(env.paths.settingsFile, "SETUP", "StartShortcut", "0");
    TPVMainForm form({});
    // Added before Start, so the problem is reported as part of startup.
    form.AddStartupProblem("The temporary folder /tmp/x/ is a symbolic link.");
    Start(form);
    auto shown = env.ui->messages();
    // Exactly one message: the problem alone, with the string-table caption 900 and the text
    // passed unchanged.
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].caption, LoadStr(900));
    QCOMPARE(shown[0].text, std::string("The temporary folder /tmp/x/ is a symbolic link."));
    form.close();
}

PELVANE_UI_TEST(StartupTest);
#include "StartupTest.moc"
