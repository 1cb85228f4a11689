// The compose window: placeholders kept whole under real key presses in
// every kind of compose control, field insertion from the popup, the
// recipient list, the status bar and the attachments.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "shell/Codec.h"
#include "shell/IniFile.h"
#include "shell/StringTable.h"
#include "shell/forms/TPVKoumokuForm.h"
#include "shell/forms/TPVKoumokuSetupForm2.h"
#include "shell/forms/TPVMainForm.h"
#include "support/UiTestEnv.h"
#include "ui/UiTest.h"

namespace {

// Both settings are written before the form is constructed, so whatever the form reads from them
// at startup already sees 0. Callers declare the UiTestEnv before calling this, so the returned
// form is destroyed first, while the environment still exists.
std::unique_ptr<TPVMainForm> QuietForm(UiTestEnv& env) {
    IniWriteString(env.paths.settingsFile, "SETUP", "FirstRun", "0");
    IniWriteString(env.paths.settingsFile, "SETUP", "StartShortcut", "0");
    auto form = std::make_unique<TPVMainForm>(QStringList{});
    form->show();
    // Waiting for exposure and then draining the event queue lets pending show events arrive
    // before a test sets focus or sends key presses.
    QTest::qWaitForWindowExposed(form.get());
    QCoreApplication::processEvents();
    return form;
}

// Text and caret of a compose control, in characters.
void SetText(QWidget* w, const QString& text, int caret, int selectTo = -1) {
    // Positions are QChar indices, not bytes. With selectTo the selection runs from caret to
    // selectTo; for a line edit the length selectTo - caret may be negative, which selects
    // backwards.
    if (auto* l = qobject_cast<QLineEdit*>(w)) {
        l->setText(text);
        if (selectTo >= 0) l->setSelection(caret, selectTo - caret);
        else l->setCursorPosition(caret);
    } else if (auto* b = qobject_cast<QPlainTextEdit*>(w)) {
        b->setPlainText(text);
        QTextCursor c = b->textCursor();
        // The anchor stays at caret and KeepAnchor moves only the position to selectTo, so the
        // selection has the same direction as in the line edit branch.
        c.setPosition(caret);
        if (selectTo >= 0) c.setPosition(selectTo, QTextCursor::KeepAnchor);
        // textCursor() returns a copy, so the moved cursor has no effect until it is set back.
        b->setTextCursor(c);
    }
    // Focus comes last so that later key clicks and popup field buttons act on this control; the
    // popup inserts nothing when no compose control has focus.
    w->setFocus();
}

QString Text(QWidget* w) {
    if (auto* l = qobject_cast<QLineEdit*>(w)) return l->text();
    return qobject_cast<QPlainTextEdit*>(w)->toPlainText();
}

// Object names of the four compose controls; both data functions make their rows from this list.
const char* const kControls[] = {"edtFrom", "edtName", "edtSubject", "memoBody"};

}  // namespace

// Each test builds its own UiTestEnv and form, so no state carries from one test to the next.
class ComposeTest : public QObject {
    Q_OBJECT
private slots:
    void placeholdersStayWhole_data();
    void placeholdersStayWhole();
    void selectionAcrossPlaceholdersIsReplacedByAField_data();
    void selectionAcrossPlaceholdersIsReplacedByAField();
    void popupAppendsAtTheCaretAndUndoTakesItBack();
    void everyKeyMarksTheDocumentModified();
    void recipientListFollowsTheFieldNames();
    void statusBarParts();
    void droppedFilesAndDeletion();
    void fieldNameLimit();
    void popupCannotBeClosed();
    void typingGoesOnAfterAFieldClick_data();
    void typingGoesOnAfterAFieldClick();
};

void ComposeTest::placeholdersStayWhole_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("prefix");
    for (const char* c : kControls) {
        // Each control gets two rows, for example "edtFrom ascii" and "edtFrom japanese"; "To: "
        // gives p = 4, the Japanese prefix p = 5.
        QTest::newRow(QByteArray(c) + " ascii") << QString(c) << QString("To: ");
        // Two-byte characters before the placeholder: byte and character positions differ.
        QTest::newRow(QByteArray(c) + " japanese") << QString(c) << QString::fromUtf8("表ソ宛て：");
    }
}

void ComposeTest::placeholdersStayWhole() {
    QFETCH(QString, control);
    QFETCH(QString, prefix);
    UiTestEnv env;
    auto form = QuietForm(env);
    QWidget* w = form->findChild<QWidget*>(control);
    QVERIFY(w);
    const QString ph = "[[Name]]";
    // ph is 8 characters long, so p + 8 is the position just after its closing brackets.
    const int p = prefix.size();

    // A letter typed between the two left brackets lands after the placeholder.
    SetText(w, prefix + ph + " san", p + 1);
    // The caret at p + 1 sits between the two left brackets, yet the x is expected after "]]".
    QTest::keyClick(w, Qt::Key_X);
    QCOMPARE(Text(w), prefix + ph + "x san");

    // Backspace just after the placeholder removes it whole.
    SetText(w, prefix + ph + " san", p + ph.size());
    // The caret at p + 8 is right after the placeholder, so one Backspace has to remove all eight
    // characters.
    QTest::keyClick(w, Qt::Key_Backspace);
    QCOMPARE(Text(w), prefix + " san");

    // Delete just before it, too.
    SetText(w, prefix + ph + " san", p);
    QTest::keyClick(w, Qt::Key_Delete);
    QCOMPARE(Text(w), prefix + " san");

    // Backspace after a plain character removes only that character.
    SetText(w, prefix + ph + " san", p + ph.size() + 2);
    // The caret at p + 10 is after " s", so Backspace removes only the "s" and leaves " an".
    QTest::keyClick(w, Qt::Key_Backspace);
    QCOMPARE(Text(w), prefix + ph + " an");

    // Typing inside a placeholder of a field that is not one of the ten is ordinary typing.
    SetText(w, prefix + "[[field15]]", p + 1);
    // "[[field15]]" is not treated as a placeholder, so the x stays at p + 1, where the caret was.
    QTest::keyClick(w, Qt::Key_X);
    QCOMPARE(Text(w), prefix + "[x[field15]]");
}

// This uses the same rows: each control with an ASCII prefix and with a Japanese prefix.
void ComposeTest::selectionAcrossPlaceholdersIsReplacedByAField_data() { placeholdersStayWhole_data(); }

void ComposeTest::selectionAcrossPlaceholdersIsReplacedByAField() {
    QFETCH(QString, control);
    QFETCH(QString, prefix);
    UiTestEnv env;
    auto form = QuietForm(env);
    QWidget* w = form->findChild<QWidget*>(control);
    const QString text = prefix + "[[Mail Address]] and [[Name]]!";
    const int p = prefix.size();
    // From inside the first placeholder to inside the second.
    SetText(w, text, p + 5, p + 16 + 5 + 3);
    // "[[Mail Address]]" is 16 characters. The selection runs from p + 5, inside it, past " and "
    // to p + 24, inside "[[Name]]". Both placeholders are widened to whole ones and, with the text
    // between them, replaced by "[[field3]]"; the "!" is kept.
    QTest::mouseClick(form->Popup()->findChild<QPushButton*>("btnField3"), Qt::LeftButton);
    QCOMPARE(Text(w), prefix + "[[field3]]!");
    // An insertion made through the popup counts as an edit of the document.
    QVERIFY(form->Document().modified);
}

void ComposeTest::popupAppendsAtTheCaretAndUndoTakesItBack() {
    UiTestEnv env;
    auto form = QuietForm(env);
    auto* subject = form->findChild<QLineEdit*>("edtSubject");
    // "ご案内 " is 4 characters, so the caret is at its end and field 2 ("[[Name]]") is appended
    // there.
    SetText(subject, QString::fromUtf8("ご案内 "), 4);
    QTest::mouseClick(form->Popup()->findChild<QPushButton*>("btnField2"), Qt::LeftButton);
    QCOMPARE(subject->text(), QString::fromUtf8("ご案内 [[Name]]"));
    // The caret strictly inside a placeholder: the new one goes after it.
    SetText(subject, "[[Name]]", 3);
    QTest::mouseClick(form->Popup()->findChild<QPushButton*>("btnField1"), Qt::LeftButton);
    QCOMPARE(subject->text(), QString("[[Name]][[Mail Address]]"));
    // One undo removes the whole insertion, so it has to reach the line edit as a single edit.
    subject->undo();
    QCOMPARE(subject->text(), QString("[[Name]]"));
    // No compose control focused: nothing happens.
    form->findChild<QComboBox*>("cmbRecipient")->setFocus();
    QTest::mouseClick(form->Popup()->findChild<QPushButton*>("btnField1"), Qt::LeftButton);
    QCOMPARE(subject->text(), QString("[[Name]]"));
}

void ComposeTest::everyKeyMarksTheDocumentModified() {
    UiTestEnv env;
    auto form = QuietForm(env);
    QVERIFY(!form->Document().modified);
    auto* body = form->findChild<QPlainTextEdit*>("memoBody");
    body->setFocus();
    // Left arrow changes no text, but it still has to set the modified flag.
    QTest::keyClick(body, Qt::Key_Left);
    QVERIFY(form->Document().modified);
}

void ComposeTest::recipientListFollowsTheFieldNames() {
    UiTestEnv env;
    auto form = QuietForm(env);
    auto* combo = form->findChild<QComboBox*>("cmbRecipient");
    form->Document().recipient = "[[Name]]";
    form->ShowDocumentHeader();
    // The combo lists the ten field names as placeholders; the tenth, at index 9, has the default
    // name "field10".
    QCOMPARE(combo->count(), 10);
    QCOMPARE(combo->itemText(9), QString("[[field10]]"));
    QCOMPARE(combo->currentText(), QString("[[Name]]"));
    // A recipient that is no longer one of the ten becomes the first field.
    form->Document().recipient = "[[field15]]";
    form->ShowDocumentHeader();
    QCOMPARE(combo->currentIndex(), 0);
    // After the fallback to index 0, gathering writes the first field, "[[Mail Address]]", back
    // into the document.
    form->GatherDocument();
    QCOMPARE(form->Document().recipient, std::string("[[Mail Address]]"));
    // Two fields of one name: the last one is chosen.
    form->AddressBook().FieldNames[4] = "Name";
    form->Document().recipient = "[[Name]]";
    form->ShowDocumentHeader();
    QCOMPARE(combo->currentIndex(), 4);
}

void ComposeTest::statusBarParts() {
    UiTestEnv env;
    auto form = QuietForm(env);
    auto* status = form->findChild<QLabel*>("lblStatus");
    form->UpdateStatus();
    // With no address book entries and no files, every part is empty and the label is blank.
    QCOMPARE(status->text(), QString());
    form->AddressBook().Count = 3;
    form->Document().htmlFiles = {"index.html", "a.jpg"};
    form->UpdateStatus();
    // The two parts are joined with no separator between them.
    QCOMPARE(status->text(), QString("3 items in Address Book.There are 2 HTML files."));
    QVERIFY(!form->findChild<QPushButton*>("btnDeleteAttachment")->isEnabled());
}

void ComposeTest::droppedFilesAndDeletion() {
    UiTestEnv env;
    auto form = QuietForm(env);
    QString a = QString::fromStdString(env.dir.write("a.pdf", "%PDF"));
    QString b = QString::fromStdString(env.dir.write("見積書.xlsx", "xl"));
    QString folder = QString::fromStdString(env.dir.path() + "data");
    // Of the four paths, only the two written files are kept; the folder path and the
    // never-written missing.txt are left out. Order is kept, so the list's item 1 is b.
    form->AddDroppedFiles({a, folder, b, QString::fromStdString(env.dir.file("missing.txt"))});
    QCOMPARE(form->Document().attachments.size(), size_t(2));
    QVERIFY(form->Document().modified);
    auto* list = form->findChild<QListWidget*>("lstAttachments");
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(1)->text(), b);
    QCOMPARE(form->findChild<QLabel*>("lblStatus")->text(), QString("There are 2 attachments."));
    QVERIFY(form->findChild<QPushButton*>("btnDeleteAttachment")->isEnabled());

    // Deleting asks first; No keeps everything, and deleting never touches the modified flag.
    form->Document().modified = false;
    list->item(0)->setSelected(true);
    // Answer sets the reply that the confirmation receives; with No, both attachments must remain.
    env.ui->Answer(MessageResult::No);
    QTest::mouseClick(form->findChild<QPushButton*>("btnDeleteAttachment"), Qt::LeftButton);
    QCOMPARE(form->Document().attachments.size(), size_t(2));
    list->item(0)->setSelected(true);
    env.ui->Answer(MessageResult::Yes);
    QTest::mouseClick(form->findChild<QPushButton*>("btnDeleteAttachment"), Qt::LeftButton);
    QCOMPARE(form->Document().attachments.size(), size_t(1));
    QCOMPARE(form->Document().attachments[0], Utf8ToCp932(b.toStdString()));  // the document holds CP932
    QVERIFY(!form->Document().modified);
    auto shown = env.ui->messages();
    // The last message shown is the delete confirmation, and its caption and text come from the
    // string table.
    QCOMPARE(shown.back().caption, LoadStr(2090));
    QCOMPARE(shown.back().text, LoadStr(2091));

    env.ui->Answer(MessageResult::Yes);
    // Deleting all uses its own confirmation text, and the delete button is disabled once the list
    // is empty.
    form->DeleteAllAttachments();
    QVERIFY(form->Document().attachments.empty());
    QCOMPARE(env.ui->messages().back().text, LoadStr(2092));
    QVERIFY(!form->findChild<QPushButton*>("btnDeleteAttachment")->isEnabled());
}

void ComposeTest::fieldNameLimit() {
    UiTestEnv env;
    std::vector<std::string> names(20, "f");
    // Every name starts as "f", and index 15 is marked so a check can show that entries not edited
    // survive acceptance.
    names[15] = "kept";
    // 26 bytes pass, 27 do not; a Japanese name counts its bytes.
    struct Case {
        QString name;
        bool accepted;
    };
    const Case cases[] = {
        {QString(26, 'a'), true},
        {QString(27, 'a'), false},
        {QString::fromUtf8("氏名氏名氏名氏名氏名氏名氏名"), false},  // 14 characters, 28 bytes
        {QString::fromUtf8("氏名氏名氏名氏名氏名氏名氏"), true},    // 26 bytes
    };
    for (const Case& c : cases) {
        // A fresh dialog for each case keeps a rejected edit from carrying into the next one.
        TPVKoumokuSetupForm2 dialog(nullptr, names);
        dialog.show();
        auto* grid = dialog.findChild<QTableWidget*>("StringGrid1");
        // Column 0 holds the field labels and column 1 the editable names, so row 1, column 1
        // edits names[1].
        QCOMPARE(grid->item(0, 0)->text(), QString("field1"));
        grid->item(1, 1)->setText(c.name);
        size_t before = env.ui->messages().size();
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
        QCOMPARE(dialog.result() == QDialog::Accepted, c.accepted);
        // A rejected name shows exactly one message, string 1301; an accepted one shows none.
        QCOMPARE(env.ui->messages().size(), before + (c.accepted ? 0 : 1));
        if (c.accepted) {
            // The dialog stores names as CP932, so they are converted back to compare with the
            // typed text.
            QCOMPARE(QString::fromStdString(Cp932ToUtf8(dialog.names[1])), c.name);
            QCOMPARE(dialog.names[15], std::string("kept"));
        } else {
            QCOMPARE(env.ui->messages().back().text, LoadStr(1301));
            QCOMPARE(dialog.names[1], std::string("f"));
        }
    }
    // Enter in the grid is OK.
    {
        TPVKoumokuSetupForm2 dialog(nullptr, names);
        dialog.show();
        auto* grid = dialog.findChild<QTableWidget*>("StringGrid1");
        grid->item(2, 1)->setText("Company");
        grid->setFocus();
        // Return in the grid accepts the dialog and stores the edited name.
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.names[2], std::string("Company"));
    }
    // Escape in the grid cancels.
    TPVKoumokuSetupForm2 dialog(nullptr, names);
    dialog.show();
    auto* grid = dialog.findChild<QTableWidget*>("StringGrid1");
    grid->item(0, 1)->setText("changed");
    grid->setFocus();
    // Escape rejects the dialog, and the edit to row 0 never reaches names.
    QTest::keyClick(grid, Qt::Key_Escape);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.names[0], std::string("f"));
}

void ComposeTest::popupCannotBeClosed() {
    UiTestEnv env;
    auto form = QuietForm(env);
    QVERIFY(form->Popup()->isVisible());
    // The popup sits 150 pixels left of the main window, clamped at 0: a form at x = 100 puts it
    // at 0.
    QCOMPARE(form->Popup()->x(), std::max(0, form->x() - 150));
    // Closing the popup by itself must leave it visible; only closing the form hides it.
    form->Popup()->close();
    QVERIFY(form->Popup()->isVisible());
    QCOMPARE(form->Popup()->findChild<QPushButton*>("btnField1")->text(), QString("Mail Address"));
    form->close();
    QVERIFY(!form->Popup()->isVisible());
}

void ComposeTest::typingGoesOnAfterAFieldClick_data() {
    QTest::addColumn<QString>("control");
    for (const char* c : kControls) QTest::newRow(c) << QString(c);
}

void ComposeTest::typingGoesOnAfterAFieldClick() {
    QFETCH(QString, control);
    UiTestEnv env;
    auto form = QuietForm(env);
    QWidget* w = form->findChild<QWidget*>(control);
    SetText(w, "Dear ", 5);
    form->activateWindow();
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::focusWidget(), w);

    // A click as a window manager delivers it: the clicked window is
    // activated at the press, unless it declares that it takes no focus.
    // The user types at once; an activation the application asks for in
    // between is not granted before that on every desktop.
    QWidget* popup = form->Popup();
    // If the popup accepts focus, it is activated the way a window manager would, so the form has
    // to take the keyboard back on its own before the user types.
    if (!(popup->windowFlags() & Qt::WindowDoesNotAcceptFocus)) {
        popup->activateWindow();
        QCoreApplication::processEvents();
    }
    QTest::mouseClick(popup->findChild<QPushButton*>("btnField2"), Qt::LeftButton);
    // Whatever holds focus after the click receives the typed text, so a lost focus would send it
    // somewhere else.
    QWidget* typedInto = QApplication::focusWidget();
    QVERIFY2(typedInto == w, typedInto ? qPrintable(typedInto->objectName()) : "no widget has the keyboard");
    QTest::keyClicks(typedInto, ", thanks");
    // The text is "Dear " from before, then the inserted field 2, then the typed text, in that
    // order.
    QCOMPARE(Text(w), QString("Dear [[Name]], thanks"));
    // The main window, not the popup, must end up as the active window.
    QVERIFY(QApplication::activeWindow() == form.get());
}

PELVANE_UI_TEST(ComposeTest);
#include "ComposeTest.moc"
