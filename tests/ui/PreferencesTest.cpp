// The User Preferences dialog: what it shows when it opens, what "OK" stores
// and applies at once, the font rules, the address-book list, and "Cancel".
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <map>

#include "shell/IniFile.h"
#include "shell/StringTable.h"
#include "shell/forms/QtCodec.h"
#include "shell/forms/TPVAppSetupForm.h"
#include "shell/forms/TPVMainForm.h"
#include "support/UiTestEnv.h"
#include "ui/UiTest.h"

namespace {

// Writes one key into the SETUP section of the settings file.
void Setting(UiTestEnv& env, const char* key, const std::string& value) {
    IniWriteString(env.paths.settingsFile, "SETUP", key, value);
}

// The "(none)" default tells a missing key from an empty one: DefaultAddrBook stored as an empty
// string reads "", a missing key reads "(none)".
std::string Stored(UiTestEnv& env, const char* key) {
    return IniReadString(env.paths.settingsFile, "SETUP", key, "(none)");
}

// A main window whose start shows no dialog; `settings` go into the
// settings file first.
std::unique_ptr<TPVMainForm> QuietForm(
    UiTestEnv& env, std::initializer_list<std::pair<const char*, std::string>> settings = {}) {
    Setting(env, "FirstRun", "0");
    Setting(env, "StartShortcut", "0");
    // Written after the two defaults, so a caller can also override FirstRun or StartShortcut.
    for (const auto& [key, value] : settings) Setting(env, key, value);
    auto form = std::make_unique<TPVMainForm>(QStringList{});
    form->show();
    QCoreApplication::processEvents();
    return form;
}

// The dialog runs inside trigger(), answered by whatever handlers were queued with
// env.onNextDialog.
void OpenPreferences(TPVMainForm& form) { form.findChild<QAction*>("actPreferences")->trigger(); }

bool Checked(QDialog& d, const char* radio) { return d.findChild<QRadioButton*>(radio)->isChecked(); }

void Choose(QDialog& d, const char* radio) {
    // A mouse click rather than setChecked, so the button's click handling runs as it does for a
    // user.
    QTest::mouseClick(d.findChild<QRadioButton*>(radio), Qt::LeftButton);
}

QStringList Entries(QDialog& d) {
    auto* list = d.findChild<QComboBox*>("cmbAddrBook");
    QStringList entries;
    // Item texts in the order the combo box shows them.
    for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
    return entries;
}

// A face of the machine other than the body editor's, to choose in the font dialog.
QString OtherFamily(const QString& current) {
    // Only Latin families are considered.
    const QStringList families = QFontDatabase::families(QFontDatabase::Latin);
    // Three named families are tried first; failing those, the first other family; only if there
    // is none is `current` returned, and then the family checks cannot show a change.
    for (const QString& f : {QString("DejaVu Sans"), QString("DejaVu Serif"), QString("IPAPGothic")}) {
        if (families.contains(f) && f != current) return f;
    }
    for (const QString& f : families) {
        if (f != current) return f;
    }
    return current;
}

void WriteBookFile(UiTestEnv& env, const QString& name) {
    // The file name is appended directly to the folder path; the file is closed by the QFile
    // destructor at the end of the function.
    QFile file(FromNativePath(env.paths.addrBookFolder) + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // One header row, so each file is a minimal address book.
    file.write("Mail Address,Name\r\n");
}

QPlainTextEdit* Body(TPVMainForm& form) { return form.findChild<QPlainTextEdit*>("memoBody"); }

}  // namespace

class PreferencesTest : public QObject {
    Q_OBJECT
private slots:
    void openingShowsTheSettingsAndOkStoresThem();
    void boldOrItalicIsRefused_data();
    void boldOrItalicIsRefused();
    void fontSizeStaysWithinSixToAHundred();
    void errorPolicy_data();
    void errorPolicy();
    void capitalExtensionIsNotOffered();
    void missingDefaultBookIsNotSelectedAndOkEmptiesIt();
    void toolbarNoHidesItAtOnce();
    void buttonsGiveTheNextEditorItsPanel();
    void cancelAfterANewFontChangesNothing();
};

void PreferencesTest::openingShowsTheSettingsAndOkStoresThem() {
    UiTestEnv env;
    // Two books, one with a non-ASCII name, to check the names the list shows and the order.
    WriteBookFile(env, QString::fromUtf8("顧客.csv"));
    WriteBookFile(env, "Friends.csv");
    auto form = QuietForm(
        env, {{"Toolbar", "2"}, {"UI", "1"}, {"DefaultAddrBook", ToCp932(QString::fromUtf8("顧客.csv"))}});
    QFont bodyFont("DejaVu Sans Mono", 13);
    // A font set on the body before opening is what the sample must show.
    Body(*form)->setFont(bodyFont);
    std::map<QString, bool> opened;
    int tab = -1;
    QString sample;
    QFont sampleFont;
    QStringList books;
    QString chosenBook;
    env.onNextDialog([&](QDialog& d) {
        d.show();
        // The states of all six radio buttons are recorded before anything is changed.
        for (const char* r :
             {"rbStartYes", "rbStartNo", "rbToolbarYes", "rbToolbarNo", "rbNoButtons", "rbButtons"})
            opened[r] = Checked(d, r);
        tab = d.findChild<QTabWidget*>("PageControl1")->currentIndex();
        sample = d.findChild<QTextEdit*>("memoSample")->toPlainText();
        sampleFont = d.findChild<QTextEdit*>("memoSample")->font();
        books = Entries(d);
        chosenBook = d.findChild<QComboBox*>("cmbAddrBook")->currentText();
        // Getting Started from now on; the rest as it was.
        Choose(d, "rbStartYes");
        return UiTestEnv::click(d, "btnOK");
    });
    OpenPreferences(*form);
    QCOMPARE(env.opened, (std::vector<QString>{"TPVAppSetupForm"}));
    // Toolbar "2" shows as rbToolbarNo and UI "1" as rbButtons.
    QCOMPARE(opened, (std::map<QString, bool>{{"rbStartYes", false},
                                              {"rbStartNo", true},
                                              {"rbToolbarYes", false},
                                              {"rbToolbarNo", true},
                                              {"rbNoButtons", false},
                                              {"rbButtons", true}}));
    QCOMPARE(tab, 0);
    QCOMPARE(sample, QString("Font Sample\nabcdefghijklmn\nABCDEFGHIJKLMN"));
    QCOMPARE(sampleFont.family(), bodyFont.family());
    QCOMPARE(sampleFont.pointSize(), 13);
    // Entries show the file names without ".csv", with "Friends" first.
    QCOMPARE(books, (QStringList{"Friends", QString::fromUtf8("顧客")}));
    // The stored default is selected when the dialog opens.
    QCOMPARE(chosenBook, QString::fromUtf8("顧客"));
    QVERIFY(env.ui->messages().empty());
    // Nothing was changed but Getting Started: the body keeps its font.
    QCOMPARE(Body(*form)->font().family(), bodyFont.family());
    QCOMPARE(Body(*form)->font().pointSize(), 13);
    form->close();
    QCOMPARE(Stored(env, "StartShortcut"), std::string("1"));
    // Toolbar, stored as "2" before, is written back as "1", the value of the No choice.
    QCOMPARE(Stored(env, "Toolbar"), std::string("1"));
    QCOMPARE(Stored(env, "UI"), std::string("1"));
    QCOMPARE(Stored(env, "DefaultAddrBook"), ToCp932(QString::fromUtf8("顧客.csv")));
    // FontSize "13" comes from the body font, although the font dialog was never opened.
    QCOMPARE(Stored(env, "FontSize"), std::string("13"));
}

void PreferencesTest::boldOrItalicIsRefused_data() {
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::newRow("bold italic") << true << true;
    QTest::newRow("bold") << true << false;
    QTest::newRow("italic") << false << true;
    QTest::newRow("regular") << false << false;
}

void PreferencesTest::boldOrItalicIsRefused() {
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    UiTestEnv env;
    auto form = QuietForm(env);
    const QString family = OtherFamily(Body(*form)->font().family());
    QFont sampleFont;
    env.onNextDialog([&](QDialog& d) {
        d.show();
        // Switches to the second tab first; the font dialog opens inside the click below, so the
        // second handler runs while this one is still running.
        d.findChild<QTabWidget*>("PageControl1")->setCurrentIndex(1);
        QTest::mouseClick(d.findChild<QPushButton*>("btnFont"), Qt::LeftButton);
        sampleFont = d.findChild<QTextEdit*>("memoSample")->font();
        return UiTestEnv::click(d, "btnOK");
    });
    // Queued second, so it answers the font dialog rather than the preferences dialog.
    env.onNextDialog([&](QDialog& d) {
        d.show();
        d.findChild<QFontComboBox*>("cmbFamily")->setCurrentFont(QFont(family));
        d.findChild<QSpinBox*>("spnSize")->setValue(14);
        // Underline is always on, to show that only bold and italic are dropped.
        for (const auto& [name, on] :
             {std::pair{"chkBold", bold}, {"chkItalic", italic}, {"chkUnderline", true}})
            d.findChild<QCheckBox*>(name)->setChecked(on);
        return UiTestEnv::click(d, "btnOK");
    });
    OpenPreferences(*form);
    // Both dialogs opened, in this order.
    QCOMPARE(env.opened, (std::vector<QString>{"TPVAppSetupForm", "TPVFontDialog"}));
    // The sample shows the font as chosen.
    QCOMPARE(sampleFont.family(), family);
    // The sample keeps bold and italic as chosen, even when the body will refuse them.
    QCOMPARE(sampleFont.bold(), bold);
    QCOMPARE(sampleFont.italic(), italic);
    const auto shown = env.ui->messages();
    // Either style gives one message whose caption and text are string-table entries 6000 and
    // 6001; a regular font gives none.
    if (bold || italic) {
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].caption, LoadStr(6000));
        QCOMPARE(shown[0].text, LoadStr(6001));
    } else {
        QVERIFY(shown.empty());
    }
    const QFont body = Body(*form)->font();
    // The body takes family and size, but never bold or italic.
    QCOMPARE(body.family(), family);
    QCOMPARE(body.pointSize(), 14);
    QVERIFY(!body.bold());
    QVERIFY(!body.italic());
    QVERIFY(body.underline());  // only bold and italic go
    form->close();
    // The family is stored in CP932 form.
    QCOMPARE(Stored(env, "Font"), ToCp932(family));
    QCOMPARE(Stored(env, "FontSize"), std::string("14"));
}

void PreferencesTest::fontSizeStaysWithinSixToAHundred() {
    UiTestEnv env;
    auto form = QuietForm(env);
    // One start below the range and one above it.
    for (int start : {3, 200}) {
        // Set on the body directly, bypassing the dialog's limits.
        Body(*form)->setFont(QFont("DejaVu Sans Mono", start));
        int shownSize = 0;
        int typedSize = 0;
        env.onNextDialog([&](QDialog& d) {
            d.show();
            QTest::mouseClick(d.findChild<QPushButton*>("btnFont"), Qt::LeftButton);
            return UiTestEnv::click(d, "btnOK");
        });
        env.onNextDialog([&](QDialog& d) {
            d.show();
            auto* size = d.findChild<QSpinBox*>("spnSize");
            // The value the font dialog opened with, before anything is typed.
            shownSize = size->value();
            // Typed over: "150" cannot be had, nor "1".
            size->setFocus();
            // Selected first so the typed text replaces the value; Tab then commits it.
            size->selectAll();
            QTest::keyClicks(size, start == 3 ? "150" : "1");
            QTest::keyClick(size, Qt::Key_Tab);
            typedSize = size->value();
            return UiTestEnv::click(d, "btnOK");
        });
        OpenPreferences(*form);
        // The start size is clamped on display: 3 shows as 6, 200 as 100.
        QCOMPARE(shownSize, start == 3 ? 6 : 100);
        // The typed value stays within 6 to 100; the exact value is not pinned.
        QVERIFY2(typedSize >= 6 && typedSize <= 100, qPrintable(QString::number(typedSize)));
        // Whatever the spin box held after typing is what the body takes.
        QCOMPARE(Body(*form)->font().pointSize(), typedSize);
    }
    form->close();
}

void PreferencesTest::errorPolicy_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("choose");  // empty: keep what is shown
    QTest::addColumn<int>("written");
    // Each row: value stored before the start, the radio checked on opening, the radio to choose,
    // and the value written after OK.
    QTest::newRow("default 2 shows Ignore and stores 1") << "2"
                                                         << "rbContinue"
                                                         << "" << 1;
    QTest::newRow("1") << "1"
                       << "rbContinue"
                       << "" << 1;
    QTest::newRow("3") << "3"
                       << "rbDialog"
                       << "" << 3;
    QTest::newRow("4") << "4"
                       << "rbTerminate"
                       << "" << 4;
    // An unknown value shows as rbContinue and is written back as 1.
    QTest::newRow("not a policy") << "9"
                                  << "rbContinue"
                                  << "" << 1;
    QTest::newRow("changed to Display dialog") << "4"
                                               << "rbTerminate"
                                               << "rbDialog" << 3;
    QTest::newRow("changed to Terminate") << "2"
                                          << "rbContinue"
                                          << "rbTerminate" << 4;
}

void PreferencesTest::errorPolicy() {
    QFETCH(QString, stored);
    QFETCH(QString, checked);
    QFETCH(QString, choose);
    QFETCH(int, written);
    UiTestEnv env;
    auto form = QuietForm(env, {{"SendContinue", stored.toStdString()}});
    QStringList shown;
    env.onNextDialog([&](QDialog& d) {
        d.show();
        for (const char* r : {"rbContinue", "rbDialog", "rbTerminate"})
            if (Checked(d, r)) shown << r;
        if (!choose.isEmpty()) Choose(d, qPrintable(choose));
        return UiTestEnv::click(d, "btnOK");
    });
    OpenPreferences(*form);
    QCOMPARE(shown, QStringList{checked});
    // OK updates the settings in memory at once, before the window closes.
    QCOMPARE(form->Settings().sendContinue, written);
    form->close();
    // Written as a decimal string.
    QCOMPARE(Stored(env, "SendContinue"), std::to_string(written));
}

void PreferencesTest::capitalExtensionIsNotOffered() {
    UiTestEnv env;
    for (const char* name :
         {"Kunden.csv", "Upper.CSV", "Mixed.Csv", "notes.txt", "archive.csv.bak", "a.b.csv"})
        WriteBookFile(env, name);
    WriteBookFile(env, QString::fromUtf8("お客様.csv"));
    // A folder whose name ends in ".csv".
    QVERIFY(QDir().mkpath(FromNativePath(env.paths.addrBookFolder) + "folder.csv"));
    // The default names a file the list will not offer.
    auto form = QuietForm(env, {{"DefaultAddrBook", "Upper.CSV"}});
    QStringList books;
    int selected = 0;
    env.onNextDialog([&](QDialog& d) {
        d.show();
        books = Entries(d);
        selected = d.findChild<QComboBox*>("cmbAddrBook")->currentIndex();
        return UiTestEnv::click(d, "btnOK");
    });
    OpenPreferences(*form);
    // Only regular files ending in lower-case ".csv" are listed, extension removed: "a.b.csv"
    // becomes "a.b"; "Upper.CSV", "Mixed.Csv", "notes.txt", "archive.csv.bak" and the folder are
    // left out.
    QCOMPARE(books, (QStringList{"Kunden", "a.b", QString::fromUtf8("お客様")}));
    // A default that is not in the list selects nothing, and OK leaves the setting empty.
    QCOMPARE(selected, -1);
    QCOMPARE(form->Settings().defaultAddrBook, std::string());
    form->close();
}

void PreferencesTest::missingDefaultBookIsNotSelectedAndOkEmptiesIt() {
    UiTestEnv env;
    WriteBookFile(env, "Customers.csv");
    auto form = QuietForm(env, {{"DefaultAddrBook", "Gone.csv"}});
    int selected = 0;
    QStringList books;
    env.onNextDialog([&](QDialog& d) {
        d.show();
        books = Entries(d);
        selected = d.findChild<QComboBox*>("cmbAddrBook")->currentIndex();
        return UiTestEnv::click(d, "btnOK");
    });
    OpenPreferences(*form);
    QCOMPARE(books, QStringList{"Customers"});
    QCOMPARE(selected, -1);
    form->close();
    // Stored as an empty string, not removed: the "(none)" default would show a missing key.
    QCOMPARE(Stored(env, "DefaultAddrBook"), std::string());

    // Choosing one stores it with its extension.
    UiTestEnv again;
    WriteBookFile(again, "Customers.csv");
    // Reassigning destroys the first window, which was already closed.
    form = QuietForm(again);
    again.onNextDialog([&](QDialog& d) {
        d.show();
        d.findChild<QComboBox*>("cmbAddrBook")->setCurrentIndex(0);
        return UiTestEnv::click(d, "btnOK");
    });
    OpenPreferences(*form);
    // The entry shows "Customers"; the setting gets it back with ".csv".
    QCOMPARE(form->Settings().defaultAddrBook, std::string("Customers.csv"));
    form->close();
}

void PreferencesTest::toolbarNoHidesItAtOnce() {
    UiTestEnv env;
    auto form = QuietForm(env);
    auto* toolbar = form->findChild<QToolBar*>("ToolBar1");
    // Shown on a default start.
    QVERIFY(toolbar->isVisible());
    // No, Yes, No: each choice opens the dialog anew and must take effect on OK, without a
    // restart.
    for (const char* choice : {"rbToolbarNo", "rbToolbarYes", "rbToolbarNo"}) {
        env.onNextDialog([&](QDialog& d) {
            d.show();
            Choose(d, choice);
            return UiTestEnv::click(d, "btnOK");
        });
        OpenPreferences(*form);
        QCOMPARE(toolbar->isVisible(), std::string(choice) == "rbToolbarYes");
    }
    form->close();
    // "1" is what the No choice stores.
    QCOMPARE(Stored(env, "Toolbar"), std::string("1"));

    // The next start keeps it hidden.
    form = QuietForm(env);
    QVERIFY(!form->findChild<QToolBar*>("ToolBar1")->isVisible());
    form->close();
}

void PreferencesTest::buttonsGiveTheNextEditorItsPanel() {
    UiTestEnv env;
    auto form = QuietForm(env);
    std::vector<bool> panels;
    for (const char* choice : {"rbButtons", "rbNoButtons"}) {
        env.onNextDialog([&](QDialog& d) {
            d.show();
            Choose(d, choice);
            return UiTestEnv::click(d, "btnOK");
        });
        OpenPreferences(*form);
        // Opened after each preferences change, so the editor's panel follows the choice just
        // made.
        env.onNextDialog([&](QDialog& d) {
            d.show();
            QWidget* panel = d.findChild<QWidget*>("PanelControlBase");
            // Counts the panel as present only if it exists and is visible.
            panels.push_back(panel && panel->isVisible());
            return UiTestEnv::click(d, "btnOK");
        });
        form->findChild<QAction*>("actEditAddressBook")->trigger();
    }
    // A panel only after rbButtons.
    QCOMPARE(panels, (std::vector<bool>{true, false}));
    form->close();
    // "0" is what rbNoButtons stores.
    QCOMPARE(Stored(env, "UI"), std::string("0"));
}

void PreferencesTest::cancelAfterANewFontChangesNothing() {
    UiTestEnv env;
    // Non-default values, so Cancel can be seen to keep them.
    auto form = QuietForm(env, {{"SendContinue", "3"}, {"UI", "0"}});
    const QFont before = Body(*form)->font();
    const TAppSettings settingsBefore = form->Settings();
    const QString family = OtherFamily(before.family());
    QFont sampleFont;
    env.onNextDialog([&](QDialog& d) {
        d.show();
        // The font dialog is answered inside this click by the second handler, which sets size 31.
        QTest::mouseClick(d.findChild<QPushButton*>("btnFont"), Qt::LeftButton);
        sampleFont = d.findChild<QTextEdit*>("memoSample")->font();
        // Three more changes before Cancel, all of which must be undone.
        Choose(d, "rbToolbarNo");
        Choose(d, "rbButtons");
        Choose(d, "rbTerminate");
        return UiTestEnv::click(d, "btnCancel");
    });
    env.onNextDialog([&](QDialog& d) {
        d.show();
        d.findChild<QFontComboBox*>("cmbFamily")->setCurrentFont(QFont(family));
        d.findChild<QSpinBox*>("spnSize")->setValue(31);
        return UiTestEnv::click(d, "btnOK");
    });
    OpenPreferences(*form);
    // The sample had taken the new size, so Cancel had something real to undo.
    QCOMPARE(sampleFont.pointSize(), 31);  // the dialog had taken it
    // The whole font compares equal, not only family and size.
    QCOMPARE(Body(*form)->font(), before);
    const TAppSettings& after = form->Settings();
    QCOMPARE(after.fontName, settingsBefore.fontName);
    QCOMPARE(after.fontSize, settingsBefore.fontSize);
    QCOMPARE(after.sendContinue, 3);
    QCOMPARE(after.ui, 0);
    QCOMPARE(after.toolbar, 0);
    // The toolbar stays shown although rbToolbarNo was chosen before Cancel.
    QVERIFY(form->findChild<QToolBar*>("ToolBar1")->isVisible());
    QVERIFY(env.ui->messages().empty());
    form->close();
}

PELVANE_UI_TEST(PreferencesTest);
#include "PreferencesTest.moc"
