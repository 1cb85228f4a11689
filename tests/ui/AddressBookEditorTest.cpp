// The address book editor window and its dialogs, driven with real clicks
// and keys and scripted answers.
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "addressbook/forms/TPVDBForm.h"
#include "addressbook/forms/TPVDbInputForm.h"
#include "shell/AppSettings.h"
#include "shell/IniFile.h"
#include "shell/StringTable.h"
#include "shell/forms/QtCodec.h"
#include "shell/forms/TPVMainForm.h"
#include "support/UiTestEnv.h"
#include "ui/UiTest.h"

namespace {

// Exercises the address book editor TPVDBForm through real mouse and key events on its grid,
// actions and dialogs. Each test builds a small book with MakeBook and opens the editor on it, or
// goes through the main window. It then checks the book the editor holds, the text the grid shows
// and the two modified flags. UiTestEnv answers modal dialogs with handlers queued by
// onNextDialog, records which dialogs opened and keeps the messages shown. In the grid, column 0
// is a state column, column 1 the selection mark, and field n is column n + 2, so field 1 shows in
// column 3 and its header.
const std::string kYamada = "\x8E\x52\x93\x63";  // 山田
const std::string kTaro = "\x91\xBE\x98\x59";    // 太郎

// A book of one record per row: values of fields 1, 2, ...
TPVDatabase MakeBook(const std::vector<std::vector<std::string>>& rows) {
    // Field names come from the defaults; each row's record is reset before its values are
    // written, and OriginId is set to the row's index.
    TPVDatabase db;
    db.LoadDefaultFieldNames();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        db.ResetRecord(static_cast<int>(i));
        for (std::size_t v = 0; v < rows[i].size(); ++v) db.Records[i].Values[v] = rows[i][v];
        db.Records[i].OriginId = static_cast<int32_t>(i);
    }
    // Count is set last, so MakeBook({}) gives an empty book with default field names.
    db.Count = static_cast<int>(rows.size());
    return db;
}

// Returns the values of one field for records 0 to Count - 1 in the book's current order; tests
// compare it after sorts, adds and deletes.
std::vector<std::string> Field(const TPVDatabase& db, int field) {
    std::vector<std::string> out;
    for (int i = 0; i < db.Count; ++i) out.push_back(db.Records[i].Values[field]);
    return out;
}

// ui is copied into the settings the form gets; with 1 the button panel PanelControlBase is
// present, as windowParts checks. The window is shown and pending events are processed before any
// click is sent at computed positions.
std::unique_ptr<TPVDBForm> OpenEditor(TPVDatabase& book, int ui = 0) {
    TAppSettings settings;
    settings.ui = ui;
    auto form = std::make_unique<TPVDBForm>(nullptr, book, settings, "");
    form->show();
    QCoreApplication::processEvents();
    return form;
}

QTableView* Grid(TPVDBForm& f) { return f.findChild<QTableView*>("StringGrid1"); }

// Clicks the center of the cell's visual rectangle, in viewport coordinates.
void ClickCell(TPVDBForm& f, int record, int column) {
    QTableView* g = Grid(f);
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {},
                      g->visualRect(g->model()->index(record, column)).center());
}

// Sends a click and then a double-click at the same center point.
void DoubleClickCell(TPVDBForm& f, int record, int column) {
    QTableView* g = Grid(f);
    const QPoint at = g->visualRect(g->model()->index(record, column)).center();
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, at);
}

// Clicks the section's center, computed from its viewport position and size, at half the header's
// height.
void ClickHeader(TPVDBForm& f, int column) {
    QHeaderView* h = Grid(f)->horizontalHeader();
    const int x = h->sectionViewportPosition(column) + h->sectionSize(column) / 2;
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(x, h->height() / 2));
}

// Returns the model's display text, which can differ from the stored value, as with line breaks
// and huge values.
QString CellShown(TPVDBForm& f, int record, int column) {
    return Grid(f)->model()->index(record, column).data().toString();
}

// Sets value `row` of the input dialog as the user's edit leaves it.
void SetInputValue(QDialog& d, int row, const QString& text) {
    // Column 1 of the dialog's table holds the values, with row n holding the value of field n.
    d.findChild<QTableWidget*>("StringGrid1")->item(row, 1)->setText(text);
}

}  // namespace

// Each private slot is one test; closeCopiesBack_data supplies the rows, and Qt Test runs
// closeCopiesBack once per row by its _data naming.
class AddressBookEditorTest : public QObject {
    Q_OBJECT
private slots:
    void windowParts();
    void clickInColumnOneTogglesS();
    void doubleClickWalksTheRecordsWithNextRecord();
    void edit1EditsTheCellAndSetsBothFlags();
    void headerClickSortsAndFlipsTheDirection();
    void addStopsAtTheLimitWithItsMessage();
    void addWithTheDialogAppendsUntilDone();
    void deleteAsksAndDeletesTheSelectedRows();
    void fieldNamesFromTheEditor();
    void duplicateDialogAnswersTheSearch();
    void filteringShowsTheViewAndCloseWritesItBack();
    void closeCopiesBack_data();
    void closeCopiesBack();
    void ctrlF4ClosesAndCopiesBack();
    void mainWindowShowsWhatTheEditorChanged();
    void columnWidthsAreStoredAndRestored();
    void lineBreaksAndHugeValuesShowOnOneLine();
};

void AddressBookEditorTest::windowParts() {
    UiTestEnv env;
    TPVDatabase book = MakeBook({});
    auto f = OpenEditor(book, 1);
    // An unnamed book gives the Untitled caption; ui 1 shows the button panel.
    QCOMPARE(f->windowTitle(), QString("Address Book - Untitled -"));
    QVERIFY(f->minimumWidth() >= 550 && f->minimumHeight() >= 250);
    // The 12 columns are state, selection and the ten fields.
    QCOMPARE(Grid(*f)->model()->columnCount(), 12);
    QCOMPARE(Grid(*f)->model()->rowCount(), 1);  // an empty book shows one empty row
    QVERIFY(f->findChild<QWidget*>("PanelControlBase"));
    QCOMPARE(
        f->findChild<QStatusBar*>("StatusBar1")->currentMessage(),
        QString(
            "Double-click on the data you wish to edit, or select the data and use the text field above."));
    // Toolbar: 15 buttons in five groups, hints from the string table.
    auto* bar = f->findChild<QToolBar*>("ToolBar1");
    QStringList hints;
    int separators = 0;
    for (QAction* a : bar->actions()) {
        if (a->isSeparator())
            ++separators;
        else
            hints << a->toolTip();
    }
    // Four separators split the 15 actions into five groups; the tooltips must equal these string
    // numbers in this order.
    QCOMPARE(separators, 4);
    const int expected[] = {9970, 9972, 9973, 9974, 9975, 9977, 9978, 9979,
                            9982, 9981, 9983, 9985, 9986, 9987, 9988};
    QCOMPARE(hints.size(), 15);
    for (int i = 0; i < 15; ++i) QCOMPARE(hints[i], Str(expected[i]));
    QVERIFY(!f->findChild<QAction*>("actFilteringOff")->isEnabled());
    QCOMPARE(f->findChild<QAction*>("actAddRecord")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Insert));
    QCOMPARE(f->findChild<QAction*>("actDeleteRecord")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Delete));
    QCOMPARE(f->findChild<QAction*>("actClose")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F4));
    // Every command on the empty book: a message or nothing.
    ClickCell(*f, 0, 2);
    for (const char* name :
         {"actMoveLeft", "actMoveRight", "actSelectAll", "actSelectNone", "actSelectUnsent", "actClearResult",
          "actSortAscending", "actSortDescending", "actFindDuplicates", "actDeleteDuplicates",
          "actCheckAddresses", "actFilteringOn", "actDeleteRecord"})
        f->findChild<QAction*>(name)->trigger();
    // The double-click on the empty book opens no dialog either, and no command added a record.
    DoubleClickCell(*f, 0, 2);
    QVERIFY(env.opened.empty());
    QCOMPARE(f->Editor().Book().Count, 0);
    f->close();

    // Without the setting the button panel is not there; a named book gives the caption.
    TAppSettings settings;
    TPVDBForm named(nullptr, book, settings, "\x8C\xDA\x8B\x71.csv");  // 顧客.csv
    QVERIFY(!named.findChild<QWidget*>("PanelControlBase"));
    // The caption shows the book's name without its extension.
    QCOMPARE(named.windowTitle(), QString::fromUtf8("Address Book - 顧客 -"));
}

void AddressBookEditorTest::clickInColumnOneTogglesS() {
    UiTestEnv env;
    TPVDatabase book = MakeBook({{"a@x.jp"}, {"b@x.jp"}});
    auto f = OpenEditor(book);
    ClickCell(*f, 1, 1);
    // A click in column 1 marks the record with S and sets Selected; a second click clears both.
    QCOMPARE(CellShown(*f, 1, 1), QString("S"));
    QCOMPARE(f->Editor().Book().Records[1].Selected, 1);
    QCOMPARE(f->Editor().Book().Records[0].Selected, 0);
    ClickCell(*f, 1, 1);
    QCOMPARE(CellShown(*f, 1, 1), QString(""));
    // Toggling the selection sets neither modified flag.
    QVERIFY(!f->Editor().documentModified && !f->Editor().addressBookModified);
    // Other columns do not toggle.
    ClickCell(*f, 0, 2);
    QCOMPARE(f->Editor().Book().Records[0].Selected, 0);
    f->close();
}

void AddressBookEditorTest::doubleClickWalksTheRecordsWithNextRecord() {
    UiTestEnv env;
    TPVDatabase book = MakeBook({{"a"}, {"b"}, {"c"}});
    auto f = OpenEditor(book);
    QStringList seen;
    // Each press of Next Record ends the dialog and opens it again for the next record, so one
    // double-click on record 0 visits all three, one handler each.
    for (int i = 0; i < 2; ++i) {
        env.onNextDialog([&, i](QDialog& d) {
            auto* add = d.findChild<QPushButton*>("BtnAdd");
            seen << d.windowTitle() + "|" + add->text() + "|" +
                        d.findChild<QTableWidget*>("StringGrid1")->item(0, 1)->text();
            // QVERIFY returns on failure, which an int-returning handler cannot do, so checks
            // inside handlers are wrapped in void lambdas; a failure is recorded and the handler
            // goes on.
            [&] { QVERIFY(add->isEnabled() && add->isDefault()); }();
            // Row 1 is field 1, so the first two records get second 0 and second 1.
            SetInputValue(d, 1, QString("second %1").arg(i));
            return UiTestEnv::click(d, "BtnAdd");
        });
    }
    env.onNextDialog([&](QDialog& d) {
        auto* add = d.findChild<QPushButton*>("BtnAdd");
        seen << d.windowTitle() + "|" + add->text() + "|" +
                    d.findChild<QTableWidget*>("StringGrid1")->item(0, 1)->text();
        // The last record: "Next Record" cannot be pressed; "Done" is the default.
        [&] { QVERIFY(!add->isEnabled() && d.findChild<QPushButton*>("BtnOK")->isDefault()); }();
        // Only field 0 of the last record is set, so its field 1 stays empty and 山田 is stored as
        // kYamada.
        SetInputValue(d, 0, QString::fromUtf8("山田"));
        return UiTestEnv::click(d, "BtnOK");
    });
    DoubleClickCell(*f, 0, 2);
    QCOMPARE(seen, (QStringList{"Edit Databasse|Next Record|a", "Edit Databasse|Next Record|b",
                                "Edit Databasse|Next Record|c"}));
    const TPVDatabase& b = f->Editor().Book();
    QCOMPARE(Field(b, 0), (std::vector<std::string>{"a", "b", kYamada}));
    QCOMPARE(Field(b, 1), (std::vector<std::string>{"second 0", "second 1", ""}));
    QVERIFY(f->Editor().documentModified);
    QCOMPARE(CellShown(*f, 2, 2), QString::fromUtf8("山田"));

    // Cancel changes nothing; a double-click in column 1 opens nothing.
    env.onNextDialog([](QDialog& d) {
        SetInputValue(d, 0, "zzz");
        return UiTestEnv::click(d, "BtnCancel");
    });
    // Column 3 of record 1 opens the dialog for record 1; Cancel keeps b.
    DoubleClickCell(*f, 1, 3);
    QCOMPARE(Field(f->Editor().Book(), 0)[1], std::string("b"));
    const auto opened = env.opened.size();
    // A double-click on column 1 opens no dialog.
    DoubleClickCell(*f, 1, 1);
    QCOMPARE(env.opened.size(), opened);
    f->close();
}

void AddressBookEditorTest::edit1EditsTheCellAndSetsBothFlags() {
    UiTestEnv env;
    TPVDatabase book = MakeBook({{"a", "x"}, {"b", "y"}});
    auto f = OpenEditor(book);
    auto* edit = f->findChild<QLineEdit*>("Edit1");
    // Edit1 stays disabled until a field cell is clicked; clicking column 0 does not enable it.
    QVERIFY(!edit->isEnabled());
    ClickCell(*f, 1, 0);
    QVERIFY(!edit->isEnabled());  // the state column is no field
    ClickCell(*f, 1, 3);
    QVERIFY(edit->isEnabled());
    QCOMPARE(edit->text(), QString("y"));
    edit->setFocus();
    edit->selectAll();
    // selectAll comes first, so the typed text replaces y; the stored value is CP932, kTaro
    // followed by z.
    UiTestEnv::typeInto(edit, QString::fromUtf8("太郎z"));
    QCOMPARE(f->Editor().Book().Records[1].Values[1], kTaro + "z");
    QCOMPARE(CellShown(*f, 1, 3), QString::fromUtf8("太郎z"));
    // An edit through Edit1 sets both the document and the address book flag.
    QVERIFY(f->Editor().documentModified);
    QVERIFY(f->Editor().addressBookModified);
    // A character CP932 cannot hold is left out, with a word to the user.
    UiTestEnv::typeInto(edit, QString::fromUtf8("😀"));
    // The emoji is dropped: the value keeps its previous content and exactly one message is shown.
    QCOMPARE(f->Editor().Book().Records[1].Values[1], kTaro + "z");
    QCOMPARE(env.ui->messages().size(), std::size_t(1));
    f->close();
}

void AddressBookEditorTest::headerClickSortsAndFlipsTheDirection() {
    UiTestEnv env;
    TPVDatabase book = MakeBook({{"b"}, {"a"}, {"c"}});
    auto f = OpenEditor(book);
    // The sort commands wait for a first mouse press in the grid.
    f->findChild<QAction*>("actSortAscending")->trigger();
    QCOMPARE(Field(f->Editor().Book(), 0), (std::vector<std::string>{"b", "a", "c"}));
    // Column 2 is field 0; the first header click sorts ascending, and the next one on the same
    // column sorts descending.
    ClickHeader(*f, 2);
    QCOMPARE(Field(f->Editor().Book(), 0), (std::vector<std::string>{"a", "b", "c"}));
    QCOMPARE(CellShown(*f, 0, 2), QString("a"));
    ClickHeader(*f, 2);
    QCOMPARE(Field(f->Editor().Book(), 0), (std::vector<std::string>{"c", "b", "a"}));
    QCOMPARE(CellShown(*f, 0, 2), QString("c"));
    // Sorting marks the document as modified.
    QVERIFY(f->Editor().documentModified);
    // The menu sorts by the current column once the grid was clicked.
    ClickCell(*f, 0, 2);
    f->findChild<QAction*>("actSortAscending")->trigger();
    QCOMPARE(Field(f->Editor().Book(), 0), (std::vector<std::string>{"a", "b", "c"}));
    f->close();
}

void AddressBookEditorTest::addStopsAtTheLimitWithItsMessage() {
    UiTestEnv env;
    // Starts with 999 records, one below the 1000 the editor accepts.
    std::vector<std::vector<std::string>> rows(999, {"v"});
    TPVDatabase book = MakeBook(rows);
    auto f = OpenEditor(book);
    // One more fits; "Add" asks for the next one, and the full book says so.
    env.onNextDialog([](QDialog& d) {
        SetInputValue(d, 0, "last");
        return UiTestEnv::click(d, "BtnAdd");
    });
    // Add fills record 999 and reaches 1000; the dialog's Add then asks for one more, which the
    // full book refuses with the Field Input message instead of a second dialog.
    f->findChild<QAction*>("actAddRecord")->trigger();
    QCOMPARE(env.opened.size(), std::size_t(1));
    QCOMPARE(f->Editor().Book().Count, 1000);
    QCOMPARE(f->Editor().Book().Records[999].Values[0], std::string("last"));
    auto shown = env.ui->messages();
    QCOMPARE(shown.size(), std::size_t(1));
    QCOMPARE(shown[0].caption, std::string("Field Input"));
    QCOMPARE(shown[0].text, std::string("You have reached the maximum amount of data that can be entered."));
    // At the limit no dialog opens at all.
    f->findChild<QAction*>("actAddRecord")->trigger();
    QCOMPARE(env.opened.size(), std::size_t(1));
    QCOMPARE(env.ui->messages().size(), std::size_t(2));
    // As with any non-empty book, the grid rows equal Count, with no extra empty row.
    QCOMPARE(Grid(*f)->model()->rowCount(), 1000);
    f->close();
}

void AddressBookEditorTest::addWithTheDialogAppendsUntilDone() {
    UiTestEnv env;
    TPVDatabase book = MakeBook({{"a"}});
    auto f = OpenEditor(book);
    // Add appends the record and opens the dialog again, empty, for the next one; Done appends its
    // values and stops.
    env.onNextDialog([](QDialog& d) {
        [&] {
            QCOMPARE(d.windowTitle(), QString("Add Data"));
            QCOMPARE(d.findChild<QPushButton*>("BtnAdd")->text(), QString("Add"));
            QVERIFY(d.findChild<QPushButton*>("BtnAdd")->isDefault());
        }();
        SetInputValue(d, 0, "n1");
        return UiTestEnv::click(d, "BtnAdd");
    });
    env.onNextDialog([](QDialog& d) {
        [&] { QCOMPARE(d.findChild<QTableWidget*>("StringGrid1")->item(0, 1)->text(), QString()); }();
        SetInputValue(d, 0, QString::fromUtf8("山田"));
        return UiTestEnv::click(d, "BtnOK");
    });
    f->findChild<QAction*>("actAddRecord")->trigger();
    // n1 comes from Add and 山田 from Done, in that order after a.
    QCOMPARE(Field(f->Editor().Book(), 0), (std::vector<std::string>{"a", "n1", kYamada}));
    QCOMPARE(Grid(*f)->model()->rowCount(), 3);
    // Typed keys start an edit in the first value cell; Enter ends it and
    // is "Add"; Escape in the grid is "Cancel".
    env.onNextDialog([](QDialog& d) {
        d.show();
        auto* grid = d.findChild<QTableWidget*>("StringGrid1");
        grid->setFocus();
        QTest::keyClicks(grid, "k");
        // The first typed key opens a line editor in cell (0, 1) with k already in it; ey then
        // completes key.
        auto* cell = grid->findChild<QLineEdit*>();
        [&] { QVERIFY(cell); }();
        // Ends the handler when no editor was found, since cell is used below.
        if (!cell) return int(QDialog::Rejected);
        QTest::keyClicks(cell, "ey");
        QTest::keyClick(cell, Qt::Key_Return);
        // QTRY_COMPARE waits until the dialog ends with the Next result, which Return gives just
        // as Add does.
        [&] { QTRY_COMPARE(d.result(), int(TPVDbInputForm::Next)); }();
        return d.result();
    });
    env.onNextDialog([](QDialog& d) {
        d.show();
        // Escape ends this dialog without adding a record.
        QTest::keyClick(d.findChild<QTableWidget*>("StringGrid1"), Qt::Key_Escape);
        return d.result();
    });
    f->findChild<QAction*>("actAddRecord")->trigger();
    QCOMPARE(Field(f->Editor().Book(), 0), (std::vector<std::string>{"a", "n1", kYamada, "key"}));
    QVERIFY(f->Editor().addressBookModified);  // typed keys set both flags
    f->close();
}

void AddressBookEditorTest::deleteAsksAndDeletesTheSelectedRows() {
    UiTestEnv env;
    TPVDatabase book = MakeBook({{"a"}, {"b"}, {"c"}, {"d"}});
    auto f = OpenEditor(book);
    ClickCell(*f, 1, 2);
    QTableView* g = Grid(*f);
    // The Shift-click extends the selection from record 1 to record 2, so b and c are deleted; the
    // columns do not matter.
    QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      g->visualRect(g->model()->index(2, 3)).center());
    // The scripted Yes answers the deletion question.
    env.ui->Answer(MessageResult::Yes);
    f->findChild<QAction*>("actDeleteRecord")->trigger();
    QCOMPARE(Field(f->Editor().Book(), 0), (std::vector<std::string>{"a", "d"}));
    QCOMPARE(env.ui->messages().back().text, std::string("Do you want to delete this record?"));
    // The default answer is No.
    f->findChild<QAction*>("actDeleteRecord")->trigger();
    QCOMPARE(f->Editor().Book().Count, 2);
    f->close();
}

void AddressBookEditorTest::fieldNamesFromTheEditor() {
    UiTestEnv env;
    TPVDatabase book = MakeBook({{"a"}});
    auto f = OpenEditor(book);
    // Cancel leaves the names and both flags unchanged.
    env.onNextDialog([](QDialog& d) { return UiTestEnv::click(d, "btnCancel"); });
    f->findChild<QAction*>("actEditFieldName")->trigger();
    QVERIFY(!f->Editor().documentModified && !f->Editor().addressBookModified);
    env.onNextDialog([](QDialog& d) {
        // Row 1 of the name dialog is field 1, which shows in grid header column 3.
        d.findChild<QTableWidget*>("StringGrid1")->item(1, 1)->setText(QString::fromUtf8("氏名"));
        return UiTestEnv::click(d, "btnOK");
    });
    f->findChild<QAction*>("actEditFieldName")->trigger();
    QCOMPARE(Grid(*f)->model()->headerData(3, Qt::Horizontal).toString(), QString::fromUtf8("氏名"));
    QVERIFY(f->Editor().documentModified && f->Editor().addressBookModified);
    f->close();
    // The caller's book gets the new name when the editor closes, stored as CP932.
    QCOMPARE(book.FieldNames[1], std::string("\x8E\x81\x96\xBC"));
}

void AddressBookEditorTest::duplicateDialogAnswersTheSearch() {
    UiTestEnv env;
    TPVDatabase book = MakeBook({{"x@a.jp", kYamada}, {"y@a.jp"}, {"x@a.jp", kTaro}});
    auto f = OpenEditor(book);
    ClickCell(*f, 0, 2);
    QString top, bottom;
    env.onNextDialog([&](QDialog& d) {
        top = d.findChild<QPlainTextEdit*>("Memo1")->toPlainText();
        bottom = d.findChild<QPlainTextEdit*>("Memo2")->toPlainText();
        return UiTestEnv::click(d, "btnDeleteBottom");
    });
    f->findChild<QAction*>("actFindDuplicates")->trigger();
    QCOMPARE(top, QString::fromUtf8("Data Number1 /   x@a.jp:山田::::::::"));
    QCOMPARE(bottom, QString::fromUtf8("Data Number3 /   x@a.jp:太郎::::::::"));
    QCOMPARE(Field(f->Editor().Book(), 1), (std::vector<std::string>{kYamada, ""}));
    QCOMPARE(env.ui->messages().back().text, std::string("Duplicate data has been deleted."));
    QCOMPARE(Grid(*f)->model()->rowCount(), 2);
    // No busy state remains after the search.
    QVERIFY(!env.ui->busy());

    // Escape in the dialog is its default, Cancel: nothing deleted.
    f->Editor().AddRecord({"y@a.jp"});
    env.onNextDialog([](QDialog& d) {
        d.show();
        QTest::keyClick(&d, Qt::Key_Escape);
        return d.result();
    });
    f->findChild<QAction*>("actFindDuplicates")->trigger();
    // Cancel keeps all three records and reports Cancelled.
    QCOMPARE(f->Editor().Book().Count, 3);
    QCOMPARE(env.ui->messages().back().text, std::string("Cancelled."));
    f->close();
}

void AddressBookEditorTest::filteringShowsTheViewAndCloseWritesItBack() {
    UiTestEnv env;
    // Filter type 1, stored beforehand, preselects RadioButton2.
    IniWriteInteger(env.paths.settingsFile, "DBFILTER", "Type", 1);
    TPVDatabase book = MakeBook({{"tokyo-b"}, {"osaka"}, {"tokyo-a"}});
    auto f = OpenEditor(book);
    env.onNextDialog([](QDialog& d) {
        [&] {
            QVERIFY(d.findChild<QRadioButton*>("RadioButton2")->isChecked());  // from the settings file
            auto* values = d.findChild<QComboBox*>("ComboBox2");
            QCOMPARE(values->count(), 3);
            // The value list holds the three field 0 values, with osaka current.
            QCOMPARE(values->currentText(), QString("osaka"));
        }();
        // tokyo matches tokyo-b and tokyo-a, so the view shows 2 rows.
        d.findChild<QComboBox*>("ComboBox2")->setEditText("tokyo");
        return UiTestEnv::click(d, "btnOK");
    });
    f->findChild<QAction*>("actFilteringOn")->trigger();
    QVERIFY(f->Editor().Filtering());
    QCOMPARE(Grid(*f)->model()->rowCount(), 2);
    // While filtering, the grid text is blue, selected text is yellow, and actFilteringOff is
    // enabled.
    QCOMPARE(Grid(*f)->palette().color(QPalette::Text), QColor(Qt::blue));
    QCOMPARE(Grid(*f)->palette().color(QPalette::HighlightedText), QColor(Qt::yellow));
    QVERIFY(f->findChild<QAction*>("actFilteringOff")->isEnabled());
    // The header sort reorders only the view: tokyo-a comes first here, while the book's order,
    // checked after close, stays as it was.
    ClickHeader(*f, 2);
    QCOMPARE(CellShown(*f, 0, 2), QString("tokyo-a"));
    ClickCell(*f, 0, 1);  // selects tokyo-a
    f->close();
    QCOMPARE(Field(book, 0), (std::vector<std::string>{"tokyo-b", "osaka", "tokyo-a"}));
    // The selection made in the view lands on record 2, tokyo-a, in the caller's book.
    QCOMPARE(book.Records[2].Selected, 1);
    // The filter type stays 1 in the settings file.
    QCOMPARE(IniReadInteger(env.paths.settingsFile, "DBFILTER", "Type", -1), 1);
}

void AddressBookEditorTest::closeCopiesBack_data() {
    QTest::addColumn<QString>("way");
    // Each row names one way of closing the editor: its button, its menu action or the window's
    // close box.
    QTest::newRow("Close button") << "btnOK";
    QTest::newRow("menu item") << "actClose";
    QTest::newRow("close box") << "closeBox";
}

void AddressBookEditorTest::closeCopiesBack() {
    QFETCH(QString, way);
    UiTestEnv env;
    // Both settings are written as 0 before TPVMainForm is built.
    IniWriteString(env.paths.settingsFile, "SETUP", "FirstRun", "0");
    IniWriteString(env.paths.settingsFile, "SETUP", "StartShortcut", "0");
    TPVMainForm main(QStringList{});
    main.show();
    // The main window's first paint activates it; that is over before the editor opens.
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QCoreApplication::processEvents();
    // The book is replaced after the window is up and both flags are cleared, so the checks below
    // see only what the editor changed.
    main.AddressBook() = MakeBook({{"a@x.jp"}, {"b@x.jp"}});
    main.Document().modified = false;
    main.Document().addressBookModified = false;
    env.onNextDialog([&](QDialog& d) {
        auto& f = static_cast<TPVDBForm&>(d);
        d.show();
        ClickCell(f, 1, 2);
        UiTestEnv::typeInto(d.findChild<QLineEdit*>("Edit1"), "c");
        ClickCell(f, 0, 1);
        if (way == "btnOK")
            QTest::mouseClick(d.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
        else if (way == "actClose")
            d.findChild<QAction*>("actClose")->trigger();
        else
            d.close();
        // The editor must be hidden by then, whichever way was used.
        [&] { QVERIFY(!d.isVisible()); }();
        return d.result();
    });
    main.findChild<QAction*>("actEditAddressBook")->trigger();
    // The editor is the only dialog the action opened.
    QCOMPARE(env.opened, (std::vector<QString>{"TPVDBForm"}));
    // The edit and the selection come back into the main window's book, and both flags are set.
    QCOMPARE(main.AddressBook().Records[1].Values[0], std::string("b@x.jpc"));
    QCOMPARE(main.AddressBook().Records[0].Selected, 1);
    QVERIFY(main.Document().modified);
    QVERIFY(main.Document().addressBookModified);
    // Both flags are cleared before the main window closes.
    main.Document().modified = false;
    main.Document().addressBookModified = false;
    main.close();
}

void AddressBookEditorTest::mainWindowShowsWhatTheEditorChanged() {
    UiTestEnv env;
    IniWriteString(env.paths.settingsFile, "SETUP", "FirstRun", "0");
    IniWriteString(env.paths.settingsFile, "SETUP", "StartShortcut", "0");
    TPVMainForm main(QStringList{});
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QCoreApplication::processEvents();
    // The toolbar button runs the menu entry; its hint is string 9955.
    QAction* edit = main.findChild<QAction*>("actEditAddressBook");
    QVERIFY(main.findChild<QToolBar*>("ToolBar1")->actions().contains(edit));
    QCOMPARE(edit->toolTip(), Str(9955));
    main.Document().modified = false;
    main.Document().addressBookModified = false;

    env.onNextDialog([](QDialog& d) {
        d.show();
        // A record added and a field renamed in the editor.
        auto& f = static_cast<TPVDBForm&>(d);
        // The handler changes the editor's book directly, not through the grid.
        f.Editor().AddRecord({"new@example.jp"});
        f.Editor().Book().FieldNames[1] = "\x8E\x81\x96\xBC";  // 氏名
        d.findChild<QPushButton*>("btnOK")->click();
        return d.result();
    });
    edit->trigger();
    // The main window's book started empty, so the one added record makes Count 1.
    QCOMPARE(main.AddressBook().Count, 1);
    auto* recipients = main.findChild<QComboBox*>("cmbRecipient");
    // The renamed field 1 becomes the merge field [[氏名]] as item 1 of the recipient list.
    QCOMPARE(recipients->itemText(1), QString::fromUtf8("[[氏名]]"));
    QVERIFY(main.Document().modified);
    QVERIFY(!main.Document().addressBookModified);  // adding sets the document flag only
    // Nothing changed: no flag set.
    main.Document().modified = false;
    // OK without any change sets no flag.
    env.onNextDialog([](QDialog& d) { return UiTestEnv::click(d, "btnOK"); });
    edit->trigger();
    QVERIFY(!main.Document().modified);
    main.close();
}

void AddressBookEditorTest::ctrlF4ClosesAndCopiesBack() {
    UiTestEnv env;
    TPVDatabase book = MakeBook({{"a"}});
    auto f = OpenEditor(book);
    // Ctrl+F4 is actClose's shortcut; the editor is made the active window before the key is sent.
    f->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.get()));
    ClickCell(*f, 0, 1);
    QTest::keyClick(Grid(*f), Qt::Key_F4, Qt::ControlModifier);
    QVERIFY(!f->isVisible());
    // Closing by the key also copies the selection back into book.
    QCOMPARE(book.Records[0].Selected, 1);
}

void AddressBookEditorTest::columnWidthsAreStoredAndRestored() {
    UiTestEnv env;
    TPVDatabase book = MakeBook({{"a"}});
    {
        auto f = OpenEditor(book);
        QTableView* g = Grid(*f);
        // Nothing stored: the grid's width shared by the ten field columns.
        QCOMPARE(g->columnWidth(5), std::max(20, (g->width() - 40) / 10));
        QCOMPARE(g->columnWidth(0), 20);
        // Column 3 is field 1, so closing stores its width under key 1 of ADDRBOOKWIDTH.
        g->setColumnWidth(3, 123);
        f->close();
    }
    QCOMPARE(IniReadInteger(env.paths.settingsFile, "ADDRBOOKWIDTH", "1", 0), 123);
    // A stored 0 for key 4, which is column 6, leaves that column at the shared default width.
    IniWriteInteger(env.paths.settingsFile, "ADDRBOOKWIDTH", "4", 0);
    auto f = OpenEditor(book);
    QCOMPARE(Grid(*f)->columnWidth(3), 123);
    QCOMPARE(Grid(*f)->columnWidth(6), std::max(20, (Grid(*f)->width() - 40) / 10));
    f->close();
}

void AddressBookEditorTest::lineBreaksAndHugeValuesShowOnOneLine() {
    UiTestEnv env;
    const std::string huge(1 << 20, 'x');
    TPVDatabase book = MakeBook({{"a\r\nb", huge}});
    auto f = OpenEditor(book);
    // CR LF shows as two spaces in the cell, while the stored value keeps its line break.
    QCOMPARE(CellShown(*f, 0, 2), QString("a  b"));
    // The cell shows a shortened form of the 1 MiB value, while Edit1 gets all of it.
    QVERIFY(CellShown(*f, 0, 3).size() < 10000);
    ClickCell(*f, 0, 3);
    QCOMPARE(f->findChild<QLineEdit*>("Edit1")->text().size(), qsizetype(huge.size()));
    f->close();
    // Closing writes both values back unchanged.
    QCOMPARE(book.Records[0].Values[1].size(), huge.size());
    QCOMPARE(book.Records[0].Values[0], std::string("a\r\nb"));
}

#include "AddressBookEditorTest.moc"
PELVANE_UI_TEST(AddressBookEditorTest);
