// Import of data files and the named address books of the main window's
// "Address Book" menu, driven with clicks and scripted answers.
#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "addressbook/forms/TPVBookForms.h"
#include "addressbook/forms/TPVImportForms.h"
#include "shell/IniFile.h"
#include "shell/StringTable.h"
#include "shell/forms/QtCodec.h"
#include "shell/forms/TPVMainForm.h"
#include "support/UiTestEnv.h"
#include "ui/UiTest.h"

namespace {

using Values = std::vector<std::string>;

std::unique_ptr<TPVMainForm> OpenMain(UiTestEnv& env) {
    // Both SETUP keys go into the settings file before the form is constructed, so they are
    // already on disk for anything the form reads while it starts.
    IniWriteString(env.paths.settingsFile, "SETUP", "FirstRun", "0");
    IniWriteString(env.paths.settingsFile, "SETUP", "StartShortcut", "0");
    auto main = std::make_unique<TPVMainForm>(QStringList{});
    main->show();
    // QVERIFY expands to a bare return, which cannot compile in a function returning a pointer, so
    // it runs inside a void lambda; a failed wait then leaves only the lambda, and the window is
    // still returned.
    [&] { QVERIFY(QTest::qWaitForWindowExposed(main.get())); }();
    QCoreApplication::processEvents();
    return main;
}

// Closes the main window without the questions about unsaved changes.
void CloseQuietly(TPVMainForm& main) {
    // Clearing both flags before close() means no save question is raised, so no scripted answer
    // has to be queued for it.
    main.Document().modified = false;
    main.Document().addressBookModified = false;
    main.close();
}

// Copies the first n values of one record. The record must exist and hold at least n values, since
// the end iterator is not checked.
Values FirstValues(const TPVDatabase& db, int record, int n) {
    return Values(db.Records[record].Values.begin(), db.Records[record].Values.begin() + n);
}

// Checks the lines `rows` of the column list.
void Check(QDialog& d, std::initializer_list<int> rows) {
    // Items are checked in the order given, so a call such as {2, 0} checks the third line before
    // the first. The import tests rely on that order to show that it does not change the column
    // order.
    auto* list = d.findChild<QListWidget*>("CheckListBox1");
    for (int row : rows) list->item(row)->setCheckState(Qt::Checked);
}

void ClickCell(QTableWidget* grid, int row, int column) {
    // Mouse events of a table go to its viewport, so the point is the centre of the cell's
    // rectangle in viewport coordinates.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(row, column)).center());
}

}  // namespace

// Each slot builds its own UiTestEnv and window. Dialog handlers queued with onNextDialog are used
// in the order the dialogs open.
class AddressBookFilesTest : public QObject {
    Q_OBJECT
private slots:
    void importTakesColumnsInFileOrderAndThePreviewArrangement();
    void importAsksAtMostTenColumns();
    void importOfEmptyFileStopsWithMessage();
    void importOfUtf8SaysWhatCannotBeKept();
    void importDataFileIsHiddenWithCtrlI();
    void previewHeaderDragMovesValuesNotNames();
    void bookSaveAsOpenRoundTrip();
    void untitledBookYesRunsSaveAs();
    void deleteDefaultBookNoChangesNothing();
    void newBookWithImportCancelledKeepsName();
    void newBookByHand();
    void titleDialogRefusesBadNames_data();
    void titleDialogRefusesBadNames();
};

void AddressBookFilesTest::importTakesColumnsInFileOrderAndThePreviewArrangement() {
    UiTestEnv env;
    auto main = OpenMain(env);
    // The ".TXT" extension is not ".csv", so the delimiter dialog opens first; the file has a
    // header line and two tab-separated records with CRLF endings.
    const std::string path =
        env.dir.write("people.TXT", "id\tname\tmail\r\n1\tAoki\ta@x.jp\r\n2\tBaba\tb@x.jp\r\n");
    // Queues the path that the next file dialog returns, so the import needs no real file choice.
    env.ui->ChooseNext(path);
    env.onNextDialog([](QDialog& d) {
        // Not ".csv": the format is asked; tab is chosen.
        d.show();
        d.findChild<QRadioButton*>("rbTab")->click();
        [&] { QVERIFY(!d.findChild<QRadioButton*>("rbUtf8")); }();  // ASCII: no character-set question
        return UiTestEnv::click(d, "btnOk");
    });
    env.onNextDialog([](QDialog& d) {
        d.show();
        Check(d, {2, 0});  // columns 3 and 1, checked in that order
        // With CheckBox1 checked, the checks below expect the first line to give the names: two
        // data rows, headed "id" and "mail", not three.
        d.findChild<QCheckBox*>("CheckBox1")->setChecked(true);
        return UiTestEnv::click(d, "btnOk");
    });
    env.onNextDialog([](QDialog& d) {
        d.show();
        auto* grid = d.findChild<QTableWidget*>("StringGrid1");
        [&] {
            QCOMPARE(grid->rowCount(), 2);
            // Column 3 was checked first, yet the preview lists "id" before "mail", which is the
            // file's order.
            QCOMPARE(grid->horizontalHeaderItem(0)->text(), QString("id"));
            QCOMPARE(grid->horizontalHeaderItem(1)->text(), QString("mail"));
            QCOMPARE(grid->item(0, 1)->text(), QString("a@x.jp"));
            QVERIFY(!d.findChild<QLabel*>("lblLossy")->isVisible());
        }();
        // The mail column moved to the front; the names stay where they are.
        ClickCell(grid, 0, 1);
        // Cell (0,1) was clicked first, so the move applies to the mail column: its values go to
        // column 0, the ids go to column 1, and the current column follows to 0.
        QTest::mouseClick(d.findChild<QPushButton*>("btnMoveLeft"), Qt::LeftButton);
        [&] {
            QCOMPARE(grid->currentColumn(), 0);
            QCOMPARE(grid->item(1, 0)->text(), QString("b@x.jp"));
            // Only the values move; the header names keep their places.
            QCOMPARE(grid->horizontalHeaderItem(0)->text(), QString("id"));
        }();
        return UiTestEnv::click(d, "btnOk");
    });
    // The flag is cleared first, so the check after the import shows that the import itself set
    // it.
    main->Document().addressBookModified = false;
    QVERIFY(main->ImportAddressBook());
    QCOMPARE(env.opened,
             (std::vector<QString>{"TPVSelectDelimitForm", "TPVDatabaseImportSelect", "TPVDBPrevForm"}));
    const TPVDatabase& book = main->AddressBook();
    QCOMPARE(book.Count, 2);
    // The mail that was moved to the front comes first, then the id; the third field of the book
    // is empty because only two columns were taken.
    QCOMPARE(FirstValues(book, 0, 3), (Values{"a@x.jp", "1", ""}));
    QCOMPARE(FirstValues(book, 1, 3), (Values{"b@x.jp", "2", ""}));
    QCOMPARE(book.FieldNames[0], std::string("id"));
    QCOMPARE(book.FieldNames[1], std::string("mail"));
    QCOMPARE(book.FieldNames[2], std::string(""));
    QVERIFY(main->Document().addressBookModified && main->Document().modified);
    auto dialogs = env.ui->fileDialogs();
    QCOMPARE(dialogs.size(), std::size_t(1));
    // The filter is a pipe-separated list of label and pattern pairs, with the four choices in
    // this order.
    QCOMPARE(dialogs[0].filter,
             std::string(
                 "CSV Format(*.csv)|*.csv|DAT file(*.dat)|*.dat|Text file(*.txt)|*.txt|All Files(*.*)|*.*"));
    CloseQuietly(*main);
}

void AddressBookFilesTest::importAsksAtMostTenColumns() {
    UiTestEnv env;
    auto main = OpenMain(env);
    std::string line;
    // Builds "1,2,...,12", one line of twelve comma-separated columns, two more than the import
    // accepts.
    for (int k = 1; k <= 12; ++k) line += (k > 1 ? "," : "") + std::to_string(k);
    env.ui->ChooseNext(env.dir.write("wide.csv", line + "\r\n"));
    bool stayedOpen = false;
    env.onNextDialog([&](QDialog& d) {
        d.show();
        QTest::mouseClick(d.findChild<QPushButton*>("btnCheckAll"), Qt::LeftButton);
        // With all twelve checked, OK is refused: the dialog stays visible and the one message
        // that the test expects is shown.
        QTest::mouseClick(d.findChild<QPushButton*>("btnOk"), Qt::LeftButton);
        stayedOpen = d.isVisible();
        QTest::mouseClick(d.findChild<QPushButton*>("btnReleaseAll"), Qt::LeftButton);
        // After all checks are cleared, only two columns (rows 11 and 4) are checked, which is
        // within the limit, so OK is accepted.
        Check(d, {11, 4});
        return UiTestEnv::click(d, "btnOk");
    });
    env.onNextDialog([](QDialog& d) { return UiTestEnv::click(d, "btnCancel"); });
    QVERIFY(!main->ImportAddressBook());  // the preview cancelled: nothing taken
    QVERIFY(stayedOpen);
    auto m = env.ui->messages();
    QCOMPARE(m.size(), std::size_t(1));
    QCOMPARE(m[0].caption, std::string("Select Data"));
    QCOMPARE(m[0].text, std::string("You can only import 10 fields or less. Please deselect some fields."));
    QCOMPARE(main->AddressBook().Count, 0);
    // A ".csv" file skips the delimiter dialog, so only the column choice and the preview open.
    QCOMPARE(env.opened, (std::vector<QString>{"TPVDatabaseImportSelect", "TPVDBPrevForm"}));
    CloseQuietly(*main);
}

void AddressBookFilesTest::importOfEmptyFileStopsWithMessage() {
    UiTestEnv env;
    auto main = OpenMain(env);
    main->AddressBook().Count = 0;
    // Both an empty file and a file of blank lines count as holding no data, so each gives the
    // same message and returns false.
    for (const char* content : {"", "\r\n\r\n"}) {
        env.ui->ChooseNext(env.dir.write("empty.csv", content));
        QVERIFY(!main->ImportAddressBook());
    }
    env.ui->ChooseNext(env.dir.file("missing.csv"));
    QVERIFY(!main->ImportAddressBook());
    // None of the three failures reaches a dialog, and the three messages come in the order of the
    // attempts. The second one is not compared.
    QVERIFY(env.opened.empty());
    auto m = env.ui->messages();
    QCOMPARE(m.size(), std::size_t(3));
    QCOMPARE(m[0].text, std::string("The data file holds no data to import."));
    QCOMPARE(m[2].text, std::string("Could not open file."));
    // Failed imports leave the address-book flag as it was.
    QVERIFY(!main->Document().addressBookModified);
    CloseQuietly(*main);
}

void AddressBookFilesTest::importOfUtf8SaysWhatCannotBeKept() {
    UiTestEnv env;
    auto main = OpenMain(env);
    // UTF-8 with Japanese: no question about the format or the character
    // set; an emoji and a Hangul syllable cannot be kept.
    env.ui->ChooseNext(
        env.dir.write("u.csv", "\xE5\xB1\xB1\xE7\x94\xB0,\"a\xF0\x9F\x98\x80\r\nb\"\r\nx,\xEA\xB0\x80\r\n"));
    env.onNextDialog([](QDialog& d) {
        d.show();
        Check(d, {0, 1});
        return UiTestEnv::click(d, "btnOk");
    });
    QString lossy, cell;
    env.onNextDialog([&](QDialog& d) {
        d.show();
        auto* label = d.findChild<QLabel*>("lblLossy");
        // An empty string is kept when the label is hidden, so the startsWith check below also
        // fails when no loss is reported.
        lossy = label->isVisible() ? label->text() : QString();
        cell = d.findChild<QTableWidget*>("StringGrid1")->item(0, 1)->text();
        return UiTestEnv::click(d, "btnOk");
    });
    QVERIFY(main->ImportAddressBook());
    QCOMPARE(env.opened, (std::vector<QString>{"TPVDatabaseImportSelect", "TPVDBPrevForm"}));
    QVERIFY2(lossy.startsWith("2 values hold"), qPrintable(lossy));
    // In the preview, the quoted value shows a substitute mark for the character that cannot be
    // kept, and its line break as a space.
    QCOMPARE(cell, QString::fromUtf8("a〓 b"));
    QCOMPARE(main->AddressBook().Count, 2);
    // The book holds converted byte strings, which differ from the UTF-8 bytes in the file.
    QCOMPARE(main->AddressBook().Records[0].Values[0], std::string("\x8E\x52\x93\x63"));
    QCOMPARE(main->AddressBook().Records[1].Values[1], std::string("\x81\xAC"));
    CloseQuietly(*main);
}

void AddressBookFilesTest::previewHeaderDragMovesValuesNotNames() {
    UiTestEnv env;
    // The preview form is built directly on a one-record store with default field names and values
    // "v1" to "v10", without going through the main window.
    TPVDatabase store;
    store.LoadDefaultFieldNames();
    store.Count = 1;
    store.ResetRecord(0);
    for (int k = 0; k < 10; ++k) store.Records[0].Values[k] = "v" + std::to_string(k + 1);
    TPVDBPrevForm form(nullptr, store, 0);
    form.show();
    auto* grid = form.findChild<QTableWidget*>("StringGrid1");
    QHeaderView* header = grid->horizontalHeader();
    auto row = [&] {
        QStringList texts;
        for (int k = 0; k < 4; ++k) texts << grid->item(0, k)->text();
        return texts;
    };
    // Moving section 0 to index 2 on the row v1 v2 v3 v4 gives v2 v3 v1 v4: the values rotate as
    // if the drag had been applied to them.
    header->moveSection(0, 2);  // what a drag of the first header onto the third does
    QCOMPARE(row(), (QStringList{"v2", "v3", "v1", "v4"}));
    // After the move the form puts the header back, so logical section 0 is again shown first, and
    // its name stays "Mail Address".
    QCOMPARE(header->visualIndex(0), 0);  // the header itself stays in order
    QCOMPARE(grid->horizontalHeaderItem(0)->text(), QString("Mail Address"));
    // A drag of the tenth section leaves the row unchanged; the same four values are compared
    // again.
    header->moveSection(9, 0);  // the tenth column does not move
    QCOMPARE(row(), (QStringList{"v2", "v3", "v1", "v4"}));
    // The move is written through to the form's store, not only to the grid: the third value is
    // now "v1".
    QCOMPARE(form.Store().Records[0].Values[2], std::string("v1"));
}

void AddressBookFilesTest::importDataFileIsHiddenWithCtrlI() {
    UiTestEnv env;
    auto main = OpenMain(env);
    QAction* import = main->findChild<QAction*>("actImportDataFile");
    QVERIFY(import);
    QCOMPARE(import->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_I));
    // No menu of the menu bar holds the import action, so the shortcut is the only way to reach it
    // here.
    for (QAction* menu : main->menuBar()->actions())
        QVERIFY(!menu->menu() || !menu->menu()->actions().contains(import));
    env.ui->ChooseNext("");  // the file dialog cancelled
    QTest::keyClick(main.get(), Qt::Key_I, Qt::ControlModifier);
    QCOMPARE(env.ui->fileDialogs().size(), std::size_t(1));
    // The toolbar holds "Save Address Book" beside "Edit Address Book".
    QAction* save = main->findChild<QAction*>("actSaveAddressBook");
    QVERIFY(main->findChild<QToolBar*>("ToolBar1")->actions().contains(save));
    // The tooltip is compared with string table entry 9957 rather than with literal text.
    QCOMPARE(save->toolTip(), Str(9957));
    CloseQuietly(*main);
}

void AddressBookFilesTest::bookSaveAsOpenRoundTrip() {
    UiTestEnv env;
    auto main = OpenMain(env);
    TPVDatabase& book = main->AddressBook();
    book.Count = 2;
    book.ResetRecord(0);
    book.ResetRecord(1);
    book.Records[0].Values[0] = "a@x.jp";
    book.Records[0].Values[1] = "\x8E\x52\x93\x63";  // 山田
    // Selected is set here, and the test expects it to come back as 0 after the book is saved and
    // opened again.
    book.Records[0].Selected = 1;
    book.Records[1].Values[9] = "tenth";
    book.FieldNames[1] = "\x8E\x81\x96\xBC";  // 氏名
    env.onNextDialog([](QDialog& d) {
        d.show();
        UiTestEnv::type(d, "EditAddrName", QString::fromUtf8("顧客"));
        return UiTestEnv::click(d, "btnOk");
    });
    QVERIFY(main->SaveAddressBookAs());
    // The book's file name is the typed title converted to the book's bytes, with ".csv" added.
    QCOMPARE(main->CurrentBook(), std::string("\x8C\xDA\x8B\x71.csv"));
    QVERIFY(!main->Document().addressBookModified);
    // Another name is in use; a file of another case is no book.
    TempDir::writeAt(env.paths.addrBookFolder + "Friends.CSV", "\"x\"\r\n");
    TempDir::writeAt(env.paths.addrBookFolder + "Other.csv", "\"n\"\r\n\"v\"\r\n");

    book.Clear();
    main->Document().addressBookModified = true;
    // Opening another book asks about the cleared, modified book first; the No answer discards it.
    env.ui->Answer(MessageResult::No);  // do not save the cleared book
    QStringList listed;
    env.onNextDialog([&](QDialog& d) {
        d.show();
        auto* list = d.findChild<QListWidget*>("ListBox1");
        for (int i = 0; i < list->count(); ++i) listed << list->item(i)->text();
        [&] {
            QCOMPARE(d.windowTitle(), QString("Open Address Book"));
            QVERIFY(!d.findChild<QPushButton*>("BtnSelect")->isEnabled());
        }();
        QListWidgetItem* item = list->findItems(QString::fromUtf8("顧客"), Qt::MatchExactly).value(0);
        const QPoint at = list->visualItemRect(item).center();
        // The single click selects the item, and the double click then accepts the dialog. Its
        // result is handed back unchanged.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        return d.result();
    });
    main->OpenAddressBook();
    QCOMPARE(listed, (QStringList{"Other", QString::fromUtf8("顧客")}));
    QCOMPARE(book.Count, 2);
    QCOMPARE(FirstValues(book, 0, 2), (Values{"a@x.jp", "\x8E\x52\x93\x63"}));
    QCOMPARE(book.Records[0].Selected, 0);
    QCOMPARE(book.Records[1].Values[9], std::string("tenth"));
    QCOMPARE(book.FieldNames[1], std::string("\x8E\x81\x96\xBC"));
    // Opening the file again gives the full set of 20 field names, with the changed second name
    // kept.
    QCOMPARE(book.FieldNames.size(), std::size_t(20));
    QVERIFY(!main->Document().addressBookModified);
    CloseQuietly(*main);
}

void AddressBookFilesTest::untitledBookYesRunsSaveAs() {
    UiTestEnv env;
    auto main = OpenMain(env);
    main->AddressBook().Count = 1;
    main->AddressBook().ResetRecord(0);
    main->Document().addressBookModified = true;
    main->Document().modified = false;

    // Yes, then Cancel in the title dialog: the pending action does not go on.
    env.ui->Answer(MessageResult::Yes);
    env.onNextDialog([](QDialog& d) { return UiTestEnv::click(d, "btnCancel"); });
    // After Yes, an untitled book needs a title. Cancelling that dialog makes AskSaveChanges
    // return false, and neither the flag nor the current book changes.
    QVERIFY(!main->AskSaveChanges());
    QVERIFY(main->Document().addressBookModified);
    QVERIFY(main->CurrentBook().empty());

    // Yes and a title: the book is written under it and the action goes on.
    env.ui->Answer(MessageResult::Yes);
    env.onNextDialog([](QDialog& d) {
        d.show();
        UiTestEnv::type(d, "EditAddrName", "Kept");
        return UiTestEnv::click(d, "btnOk");
    });
    QVERIFY(main->AskSaveChanges());
    QCOMPARE(main->CurrentBook(), std::string("Kept.csv"));
    // The file is written to the address-book folder under the typed title plus ".csv", and the
    // flag is cleared.
    QVERIFY(FileExists(env.paths.addrBookFolder + "Kept.csv"));
    QVERIFY(!main->Document().addressBookModified);
    CloseQuietly(*main);
}

void AddressBookFilesTest::deleteDefaultBookNoChangesNothing() {
    UiTestEnv env;
    auto main = OpenMain(env);
    TempDir::writeAt(env.paths.addrBookFolder + "Home.csv", "\"n\"\r\n");
    main->Settings().defaultAddrBook = "Home.csv";
    auto chooseHome = [](QDialog& d) {
        d.show();
        auto* list = d.findChild<QListWidget*>("ListBox1");
        [&] { QCOMPARE(d.windowTitle(), QString("Delete Address Book")); }();
        // Home.csv is the only file in the folder, so it is item 0 of the list.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        return UiTestEnv::click(d, "BtnSelect");
    };
    // The same handler is queued again for the second deletion below.
    env.onNextDialog(chooseHome);
    env.ui->Answer(MessageResult::No);
    main->DeleteAddressBook();
    QVERIFY(FileExists(env.paths.addrBookFolder + "Home.csv"));
    // Answering No to the warning about the default book leaves both the file and the setting
    // untouched.
    QCOMPARE(main->Settings().defaultAddrBook, std::string("Home.csv"));
    auto m = env.ui->messages();
    QCOMPARE(m.size(), std::size_t(1));
    QCOMPARE(m[0].text,
             std::string("The Address Book \"Home\" is currently your default Address Book. Are you "
                         "sure you want to delete it?"));
    env.onNextDialog(chooseHome);
    env.ui->Answer(MessageResult::Yes);
    main->DeleteAddressBook();
    QVERIFY(!FileExists(env.paths.addrBookFolder + "Home.csv"));
    // Answering Yes removes the file and clears the default-book setting as well.
    QVERIFY(main->Settings().defaultAddrBook.empty());
    CloseQuietly(*main);
}

void AddressBookFilesTest::newBookWithImportCancelledKeepsName() {
    UiTestEnv env;
    auto main = OpenMain(env);
    // With no default book set, NewAddressBook asks whether to load the new book at start-up; the
    // Yes answer below is for that question.
    main->Settings().defaultAddrBook.clear();
    env.onNextDialog([](QDialog& d) {
        d.show();
        UiTestEnv::type(d, "EditAddrName", "Club");
        return UiTestEnv::click(d, "btnOk");
    });
    env.ui->Answer(MessageResult::Yes);  // load it at start-up
    env.onNextDialog([](QDialog& d) { return UiTestEnv::click(d, "SpeedButton1"); });
    env.ui->ChooseNext("");  // the import's file dialog cancelled
    main->NewAddressBook();
    QCOMPARE(env.opened, (std::vector<QString>{"TPVInputNewAddrBookNameForm", "TPVAddrNewSelectForm"}));
    QCOMPARE(main->CurrentBook(), std::string("Club.csv"));
    QCOMPARE(main->Settings().defaultAddrBook, std::string("Club.csv"));
    // Even when the import is cancelled, the new name is current and is the default book, but no
    // file has been written yet.
    QVERIFY(!FileExists(env.paths.addrBookFolder + "Club.csv"));
    CloseQuietly(*main);
}

void AddressBookFilesTest::newBookByHand() {
    UiTestEnv env;
    auto main = OpenMain(env);
    main->Settings().defaultAddrBook = "Other.csv";
    env.onNextDialog([](QDialog& d) {
        d.show();
        UiTestEnv::type(d, "EditAddrName", "Hand");
        return UiTestEnv::click(d, "btnOk");
    });
    // SpeedButton2 starts entry by hand, which opens the data dialog once for each record.
    env.onNextDialog([](QDialog& d) { return UiTestEnv::click(d, "SpeedButton2"); });
    auto enter = [](const char* mail, const char* button) {
        // The lambda captures pointers to string literals, which have static storage, so it can be
        // queued and run later.
        return [mail, button](QDialog& d) {
            d.show();
            auto* grid = d.findChild<QTableWidget*>("StringGrid1");
            grid->item(0, 1)->setText(mail);
            [&] { QCOMPARE(d.windowTitle(), QString("Add Data")); }();
            return UiTestEnv::click(d, button);
        };
    };
    // BtnAdd adds the record and opens the dialog again for the next one; BtnOK adds the last
    // record and ends entry.
    env.onNextDialog(enter("a@x.jp", "BtnAdd"));
    env.onNextDialog(enter("b@x.jp", "BtnOK"));
    main->NewAddressBook();
    QCOMPARE(main->AddressBook().Count, 2);
    // The text typed into grid column 1 ends up as value 0 of the record.
    QCOMPARE(main->AddressBook().Records[1].Values[0], std::string("b@x.jp"));
    QCOMPARE(TempDir::read(env.paths.addrBookFolder + "Hand.csv").substr(0, 16),
             std::string("\"Mail Address\",\""));
    QVERIFY(!main->Document().addressBookModified);
    QVERIFY(env.ui->messages().empty());  // a default book exists: no question
    CloseQuietly(*main);
}

void AddressBookFilesTest::titleDialogRefusesBadNames_data() {
    QTest::addColumn<QString>("title");
    QTest::newRow("blank") << "   ";
    QTest::newRow("dot") << ".";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("slash") << "a/b";
    QTest::newRow("control character") << "a\tb";
    // 201 characters is over the length limit; the exact limit is not tested.
    QTest::newRow("too long") << QString(201, 'x');
    QTest::newRow("not in CP932") << QString::fromUtf8("한국");
}

void AddressBookFilesTest::titleDialogRefusesBadNames() {
    QFETCH(QString, title);
    UiTestEnv env;
    TPVInputNewAddrBookNameForm dialog(nullptr);
    dialog.show();
    auto* edit = dialog.findChild<QLineEdit*>("EditAddrName");
    auto* ok = dialog.findChild<QPushButton*>("btnOk");
    // OK starts disabled while the title field is empty.
    QVERIFY(!ok->isEnabled());
    edit->setText(title);
    QTest::mouseClick(ok, Qt::LeftButton);
    // A refused title keeps the dialog open and shows exactly one message, captioned "Address
    // Book". The same dialog then accepts "Fine" in the next step.
    QVERIFY(dialog.isVisible());
    auto m = env.ui->messages();
    QCOMPARE(m.size(), std::size_t(1));
    QCOMPARE(m[0].caption, std::string("Address Book"));
    edit->setText("Fine");
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.Title(), std::string("Fine"));
}

PELVANE_UI_TEST(AddressBookFilesTest);
#include "AddressBookFilesTest.moc"
