/*
 * Drives the server settings dialog, the first-run server wizard, the start shortcut dialog and
 * the about box through real key, mouse and input method events, then checks what each dialog
 * reports back. Values are kept as CP932 bytes in TServerTexts and decoded with FromCp932 before
 * going into the edits, so each OK case is a full round trip from typed Unicode back to stored
 * bytes. MakeServerDialog puts both server dialogs behind one shape so data-driven cases run on
 * each. init installs fresh ScriptedUiServices before every test, so the messages a dialog shows
 * are recorded rather than displayed.
 */
#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>

#include "delivery/Net.h"
#include "delivery/forms/TPVServerWizForm.h"
#include "delivery/forms/TPVVer2ServerSetupForm.h"
#include "shell/StringTable.h"
#include "shell/forms/QtCodec.h"
#include "shell/forms/TPVAboutForm.h"
#include "shell/forms/TPVStartShortcut.h"
#include "support/ScriptedUiServices.h"
#include "ui/UiTest.h"

// Registers StartChoice as a metatype so a QTest data column can carry it in
// startShortcutButtonGivesChoice_data.
Q_DECLARE_METATYPE(StartChoice)

namespace {

// The six edits of both server dialogs, in tab order.
const char* const kEdits[] = {"edtFrom", "edtName", "edtSmtp", "edtPop", "edtUserId", "edtPassword"};

// Values as CP932 bytes, written out by hand: 山田太郎, ①ｶﾅ (an NEC special
// character and half-width katakana, which plain Shift_JIS lacks), 営業部.
const TServerTexts kStored{"taro@example.jp",  "\x8e\x52\x93\x63\x91\xbe\x98\x59",
                           "smtp.example.jp",  "pop.example.jp",
                           "\x87\x40\xb6\xc5", "\x89\x63\x8b\xc6\x95\x94"};

// The values a user enters, in TServerTexts order; the SMTP entry carries a port and the password
// mixes non-ASCII with ASCII, so both paths of Type run within one field.
TServerTexts Typed() {
    return {
        "hanako@example.com", "\x89\x63\x8b\xc6\x95\x94", "mail.example.com:587", "pop.example.com", "hanako",
        "\x87\x40\xb6\xc5pw"};
}

QString TypedText(int field) {
    const TServerTexts t = Typed();
    // The pointers must follow kEdits order, since the index names both the edit and the value;
    // they point into the local t, so the text is decoded before t goes away.
    const std::string* values[] = {&t.senderAddress, &t.senderName, &t.smtpServer,
                                   &t.popServer,     &t.userId,     &t.password};
    return FromCp932(*values[field]);
}

QLineEdit* Edit(QWidget* dialog, const char* name) {
    // Stops the whole run with qFatal instead of returning null, so callers need no null checks
    // and a renamed edit is reported by name.
    auto* edit = dialog->findChild<QLineEdit*>(QLatin1String(name));
    if (!edit) qFatal("no edit %s", name);
    return edit;
}

// Defaults to QAbstractButton so push buttons and the check box are found by name alone; combo
// boxes and labels need the type given.
template <class Button = QAbstractButton>
Button* Find(QWidget* dialog, const char* name) {
    auto* b = dialog->findChild<Button*>(QLatin1String(name));
    if (!b) qFatal("no widget %s", name);
    return b;
}

// Text committed by an input method or emoji picker; this is how Japanese
// text and characters outside the BMP reach an edit.
void Commit(QLineEdit* edit, const QString& text) {
    // A QInputMethodEvent with only a commit string inserts finished text at the cursor, which
    // QTest key clicks cannot produce for these characters.
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(edit, &event);
}

// Types `text` the way a user does: ASCII on the keyboard, the rest through
// the input method.
void Type(QLineEdit* edit, const QString& text) {
    // Each UTF-16 unit is sent on its own; the typed values decode to BMP characters, while
    // characters outside the BMP go to Commit whole in characterCp932CannotHoldKeepsDialogOpen.
    for (QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClicks(edit, QString(c));
        else
            Commit(edit, QString(c));
    }
}

// Replaces an edit's text: select all, type over it.
void Retype(QLineEdit* edit, const QString& text) {
    // Ctrl+A selects all and Delete clears it, so Type starts from an empty edit whatever the
    // dialog preset, such as the kStored values in the settings form.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    Type(edit, text);
}

// A server dialog behind one interface, so that cases can run on both.
struct ServerDialog {
    std::unique_ptr<QDialog> dialog;
    // Reads the dialog's texts member on demand, after the dialog has closed.
    std::function<TServerTexts()> texts;
};

// The wizard ignores `given` and starts empty; the settings form gets `given` and auth type 2.
// Both lambdas hold the raw pointer the unique_ptr owns, so texts is usable only while the
// ServerDialog lives.
ServerDialog MakeServerDialog(bool wizard, const TServerTexts& given) {
    if (wizard) {
        auto* w = new TPVServerWizForm(nullptr);
        return {std::unique_ptr<QDialog>(w), [w] { return w->texts; }};
    }
    auto* s = new TPVVer2ServerSetupForm(nullptr, given, 2);
    return {std::unique_ptr<QDialog>(s), [s] { return s->texts; }};
}

}  // namespace

class ServerFormsTest : public QObject {
    Q_OBJECT

private:
    std::shared_ptr<ScriptedUiServices> ui;

private slots:
    // Runs before each test function and each data row, so messages() holds only what the current
    // case showed.
    void init() { ui = ScriptedUiServices::Install(); }

    // After each stored value is checked an x is appended to it; Cancel must reject and leave
    // texts and authType exactly as passed in, so none of the x's reach them.
    void serverSettingsShowsAndCancelKeepsValues() {
        TPVVer2ServerSetupForm form(nullptr, kStored, 2);
        form.show();
        const std::string* stored[] = {&kStored.senderAddress, &kStored.senderName, &kStored.smtpServer,
                                       &kStored.popServer,     &kStored.userId,     &kStored.password};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(Edit(&form, kEdits[i])->text(), FromCp932(*stored[i]));
            QTest::keyClicks(Edit(&form, kEdits[i]), QStringLiteral("x"));
        }
        QTest::mouseClick(Find(&form, "btnCancel"), Qt::LeftButton);
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QVERIFY(form.texts == kStored);
        QCOMPARE(form.authType, 2);
    }

    void okStoresAllSixAsCp932_data() {
        QTest::addColumn<bool>("wizard");
        QTest::newRow("server settings") << false;
        QTest::newRow("first-run wizard") << true;
    }
    // Retypes all six edits with the Typed values; OK must accept, texts must equal Typed byte for
    // byte, and no message may be shown.
    void okStoresAllSixAsCp932() {
        QFETCH(bool, wizard);
        ServerDialog d = MakeServerDialog(wizard, kStored);
        d.dialog->show();
        for (int i = 0; i < 6; ++i) Retype(Edit(d.dialog.get(), kEdits[i]), TypedText(i));
        QTest::mouseClick(Find(d.dialog.get(), "btnOK"), Qt::LeftButton);
        QCOMPARE(d.dialog->result(), int(QDialog::Accepted));
        QVERIFY(d.texts() == Typed());
        QVERIFY(ui->messages().empty());
    }

    void tabOrderAndPasswordEcho_data() {
        QTest::addColumn<bool>("wizard");
        QTest::addColumn<int>("echo");
        QTest::newRow("server settings masks") << false << int(QLineEdit::Password);
        QTest::newRow("first-run wizard shows") << true << int(QLineEdit::Normal);
    }
    void tabOrderAndPasswordEcho() {
        QFETCH(bool, wizard);
        QFETCH(int, echo);
        ServerDialog d = MakeServerDialog(wizard, kStored);
        QCOMPARE(int(Edit(d.dialog.get(), "edtPassword")->echoMode()), echo);
        // Walks the focus chain from the first edit, skipping NoFocus widgets such as labels, and
        // expects each following edit in kEdits order; the dialog need not be shown for this.
        QWidget* w = Edit(d.dialog.get(), kEdits[0]);
        for (int i = 1; i < 6; ++i) {
            do w = w->nextInFocusChain();
            while (w->focusPolicy() == Qt::NoFocus);
            QCOMPARE(w->objectName(), QLatin1String(kEdits[i]));
        }
    }

    // Combo indexes equal the security constants, as setCurrentIndex(kSecurityNone) relies on; the
    // text names the port for each protocol, for example SSL/TLS is 465 for SMTP and 995 for POP.
    void connectionSecurityIsShownAndStoredOnOk() {
        TPVVer2ServerSetupForm form(nullptr, kStored, 2, kSecurityTls, kSecurityStartTls);
        form.show();
        auto* smtp = Find<QComboBox>(&form, "cmbSmtpSecurity");
        auto* pop = Find<QComboBox>(&form, "cmbPopSecurity");
        QCOMPARE(smtp->currentText(), QStringLiteral("SSL/TLS (port 465)"));
        QCOMPARE(pop->currentText(), QStringLiteral("STLS (port 110)"));
        smtp->setCurrentIndex(kSecurityNone);
        pop->setCurrentIndex(kSecurityTls);
        QCOMPARE(pop->currentText(), QStringLiteral("SSL/TLS (port 995)"));
        QTest::mouseClick(Find(&form, "btnOK"), Qt::LeftButton);
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(form.smtpSecurity, kSecurityNone);
        QCOMPARE(form.popSecurity, kSecurityTls);

        // Cancel keeps what was given.
        TPVVer2ServerSetupForm cancelled(nullptr, kStored, 2, kSecurityStartTls, kSecurityNone);
        cancelled.show();
        Find<QComboBox>(&cancelled, "cmbSmtpSecurity")->setCurrentIndex(kSecurityTls);
        QTest::mouseClick(Find(&cancelled, "btnCancel"), Qt::LeftButton);
        QCOMPARE(cancelled.smtpSecurity, kSecurityStartTls);
    }

    // Without any change to the combos, a server typed without a port keeps STARTTLS for SMTP and
    // no security for POP after OK.
    void wizardProposesStartTlsOnTheSubmissionPort() {
        TPVServerWizForm wizard(nullptr);
        wizard.show();
        QCOMPARE(Find<QComboBox>(&wizard, "cmbSmtpSecurity")->currentText(),
                 QStringLiteral("STARTTLS (port 587)"));
        QCOMPARE(Find<QComboBox>(&wizard, "cmbPopSecurity")->currentIndex(), kSecurityNone);
        Retype(Edit(&wizard, "edtSmtp"), QStringLiteral("smtp.example.jp"));
        QTest::mouseClick(Find(&wizard, "btnOK"), Qt::LeftButton);
        QCOMPARE(wizard.result(), int(QDialog::Accepted));
        QCOMPARE(wizard.smtpSecurity, kSecurityStartTls);
        QCOMPARE(wizard.popSecurity, kSecurityNone);
    }

    void wizardStartsEmpty() {
        TPVServerWizForm wizard(nullptr);
        wizard.show();
        for (const char* name : kEdits) QVERIFY(Edit(&wizard, name)->text().isEmpty());
        QCOMPARE(wizard.focusWidget(), Edit(&wizard, "edtFrom"));
        QCOMPARE(Find<QPushButton>(&wizard, "btnCancel")->text(), QStringLiteral("Not now"));
        bool messageShown = false;
        for (QLabel* label : wizard.findChildren<QLabel*>()) {
            // Only the last label carrying Str(8000) decides the result, and it counts only if
            // that label wraps.
            if (label->text() == Str(8000)) messageShown = label->wordWrap();
        }
        QVERIFY(messageShown);

        Retype(Edit(&wizard, "edtSmtp"), QStringLiteral("smtp.example.com"));
        QTest::mouseClick(Find(&wizard, "btnCancel"), Qt::LeftButton);
        QCOMPARE(wizard.result(), int(QDialog::Rejected));
        // Text typed before Cancel must not reach texts, which stays a default TServerTexts.
        QVERIFY(wizard.texts == TServerTexts{});
    }

    void characterCp932CannotHoldKeepsDialogOpen_data() {
        QTest::addColumn<bool>("wizard");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("character");
        // Each row names the edit, the field name expected in the message and one character CP932
        // has no code for.
        QTest::newRow("emoji in sender name") << false << "edtName"
                                              << "Sender's Name"
                                              << "\U0001F600";
        QTest::newRow("hangul in password") << false << "edtPassword"
                                            << "Password"
                                            << "\uD55C";
        QTest::newRow("euro in wizard address") << true << "edtFrom"
                                                << "Sender's Mail Address"
                                                << "\u20AC";
        QTest::newRow("emoji in wizard POP") << true << "edtPop"
                                             << "POP Server"
                                             << "\U0001F4E7";
    }
    void characterCp932CannotHoldKeepsDialogOpen() {
        QFETCH(bool, wizard);
        QFETCH(QString, edit);
        QFETCH(QString, field);
        QFETCH(QString, character);
        ServerDialog d = MakeServerDialog(wizard, kStored);
        const TServerTexts before = d.texts();
        d.dialog->show();
        // All six edits first get valid values, so the added character is the only thing OK can
        // object to.
        for (int i = 0; i < 6; ++i) Retype(Edit(d.dialog.get(), kEdits[i]), TypedText(i));
        QLineEdit* bad = Edit(d.dialog.get(), edit.toLatin1().constData());
        // The commit lands at the cursor, which after Retype is at the end of the text.
        Commit(bad, character);
        QVERIFY(bad->text().contains(character));

        // OK is refused: the dialog stays visible, texts keep their value from before, focus goes
        // to the offending edit and one message with caption LoadStr(900) names the field once
        // decoded.
        QTest::mouseClick(Find(d.dialog.get(), "btnOK"), Qt::LeftButton);
        QVERIFY(d.dialog->isVisible());
        QVERIFY(d.texts() == before);
        QCOMPARE(d.dialog->focusWidget(), bad);
        const auto shown = ui->messages();
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].caption, LoadStr(900));
        QVERIFY2(
            FromCp932(shown[0].text).contains(QStringLiteral("The ") + field + QStringLiteral(" contains")),
            shown[0].text.c_str());

        // Once the character is gone, OK goes through.
        bad->setText(bad->text().remove(character));
        QTest::mouseClick(Find(d.dialog.get(), "btnOK"), Qt::LeftButton);
        QCOMPARE(d.dialog->result(), int(QDialog::Accepted));
        QVERIFY(d.texts() == Typed());
        // Still one message in total: the second OK shows nothing new.
        QCOMPARE(ui->messages().size(), size_t(1));
    }

    void startShortcutButtonGivesChoice_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<StartChoice>("expected");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("Text Mail") << "btnTextMail" << StartChoice::TextMail << QRect(55, 53, 100, 130);
        QTest::newRow("HTML Mail") << "btnHtmlMail" << StartChoice::HtmlMail << QRect(195, 53, 100, 130);
        QTest::newRow("Open File") << "btnOpenFile" << StartChoice::OpenFile << QRect(335, 53, 100, 130);
        // A null QRect makes the test skip the geometry check for Exit.
        QTest::newRow("Exit") << "btnExit" << StartChoice::Exit << QRect();
    }
    void startShortcutButtonGivesChoice() {
        QFETCH(QString, button);
        QFETCH(StartChoice, expected);
        QFETCH(QRect, geometry);
        TPVStartShortcut dialog(nullptr);
        // The three choices are enabled here because startShortcutDisabledChoicesAndCheckBox shows
        // them ignoring clicks when nothing enables them.
        for (StartChoice c : {StartChoice::TextMail, StartChoice::HtmlMail, StartChoice::OpenFile})
            dialog.setChoiceEnabled(c, true);
        dialog.show();
        QCOMPARE(dialog.size(), QSize(493, 256));
        QCOMPARE(dialog.windowTitle(), Str(903));
        QVERIFY(dialog.displayNextTime());
        QVERIFY(!Find(&dialog, "btnImport")->isVisible());
        auto* b = Find(&dialog, button.toLatin1().constData());
        if (!geometry.isNull()) QCOMPARE(b->geometry(), geometry);

        QTest::mouseClick(b, Qt::LeftButton);
        // A click on an enabled choice must hide and accept the dialog and report that choice.
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.choice(), expected);
    }

    void startShortcutDisabledChoicesAndCheckBox() {
        TPVStartShortcut dialog(nullptr);
        // Exit still closes the dialog with its choice further down, despite this call.
        dialog.setChoiceEnabled(StartChoice::Exit, false);  // Exit cannot be taken away
        dialog.show();
        for (const char* name : {"btnTextMail", "btnHtmlMail", "btnOpenFile"}) {
            // A click on a choice not enabled keeps the dialog open and leaves choice at None.
            QTest::mouseClick(Find(&dialog, name), Qt::LeftButton);
            QVERIFY2(dialog.isVisible(), name);
            QCOMPARE(dialog.choice(), StartChoice::None);
        }
        // Clicking the check box clears it, so displayNextTime reads false after Exit.
        QTest::mouseClick(Find(&dialog, "chkDisplayNextTime"), Qt::LeftButton);
        QTest::mouseClick(Find(&dialog, "btnExit"), Qt::LeftButton);
        QCOMPARE(dialog.choice(), StartChoice::Exit);
        QVERIFY(!dialog.displayNextTime());
    }

    void startShortcutClosedOtherwiseIsNoChoice() {
        TPVStartShortcut dialog(nullptr);
        dialog.setChoiceEnabled(StartChoice::TextMail, true);
        dialog.show();
        // The first showing ends with TextMail; the second, closed with Escape, must reset choice
        // to None and leave displayNextTime as it was.
        QTest::mouseClick(Find(&dialog, "btnTextMail"), Qt::LeftButton);
        dialog.show();  // a second showing that ends with Escape
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.choice(), StartChoice::None);
        QVERIFY(dialog.displayNextTime());
    }

    void aboutShowsVersion() {
        TPVAboutForm about(nullptr);
        about.show();
        QCOMPARE(Find<QLabel>(&about, "lblVersion")->text(), QStringLiteral("Pelvane Personal Version 1.0"));
        QTest::mouseClick(Find(&about, "btnOK"), Qt::LeftButton);
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }
};

PELVANE_UI_TEST(ServerFormsTest);

#include "ServerFormsTest.moc"
