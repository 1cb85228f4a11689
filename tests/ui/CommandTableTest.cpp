// The main window's command table and toolbar: every entry in its menu, in
// order, with its caption, shortcut, visibility and starting state; every
// toolbar button in its place, running its menu entry, with its picture and
// hint.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <map>

#include "shell/IniFile.h"
#include "shell/forms/QtCodec.h"
#include "shell/forms/TPVMainForm.h"
#include "support/UiTestEnv.h"
#include "ui/UiTest.h"

namespace {

struct Command {
    const char* menu;  // menu caption without "&"; "Option/Character Encoding" for the submenu
    const char* caption;
    const char* shortcut;  // portable text, empty for none
    bool visible;          // shown in its menu
    bool enabled;          // at start
};

// The command table, in menu order.
const Command kCommands[] = {
    {"File", "&New", "Ctrl+N", true, true},
    {"File", "&Open...", "Ctrl+O", true, true},
    {"File", "&Save...", "Ctrl+S", true, true},
    {"File", "Save &As...", "Shift+Ctrl+S", true, true},
    {"File", "Sen&d...", "", true, true},
    {"File", "&Preview...", "", true, true},
    {"File", "Select &Template...", "Ctrl+T", true, true},
    {"File", "Sa&ve As Template...", "Ctrl+W", true, true},
    {"File", "Select &HTML Template...", "Ctrl+H", true, true},
    {"File", "&Edit HTML Template...", "", true, false},
    {"File", "De&lete HTML", "", true, false},
    {"File", "&Delete File...", "Ctrl+D", true, false},
    {"File", "E&xit", "Alt+F4", true, true},
    {"Edit", "&Undo", "Ctrl+Z", true, false},
    {"Edit", "Cu&t", "Ctrl+X", true, false},
    {"Edit", "&Copy", "Ctrl+C", true, false},
    {"Edit", "&Paste", "Ctrl+V", true, false},
    {"Edit", "&Delete", "", true, false},
    {"Edit", "Select &All", "Ctrl+A", true, true},
    {"Address Book", "&New Address Book...", "", true, true},
    {"Address Book", "&Open Address Book...", "", true, true},
    {"Address Book", "&Save Address Book...", "", true, true},
    {"Address Book", "Save Address Book &As...", "", true, true},
    {"Address Book", "&Edit Address Book...", "", true, true},
    {"Address Book", "&Delete Address Book...", "", true, true},
    {"Address Book", "&Clear Address Book...", "", true, true},
    {"Address Book", "&Import Data File...", "Ctrl+I", false, true},
    {"Option/Character Encoding", "&Japanese Character Set", "", true, true},
    {"Option/Character Encoding", "&English Character Set", "", true, true},
    {"Option", "&Server Settings...", "", true, true},
    {"Option", "User &Preferences...", "", true, true},
    {"Help", "&Manual", "", true, true},
    {"Help", "&About Pelvane Personal...", "", true, true},
};

// The toolbar from left to right: a menu caption and the hint's text, or a
// separator (null caption).
struct Button {
    const char* caption;
    const char* hint;
};
const Button kToolbar[] = {
    {"&New", "New"},
    {"&Open...", "Open"},
    {"&Save...", "Save"},
    {"Select &HTML Template...", "Select HTML Template"},
    {nullptr, nullptr},
    {"&Edit Address Book...", "Edit Address Book"},
    {"&Save Address Book...", "Save Address Book"},
    {nullptr, nullptr},
    {"Sen&d...", "Send"},
    {"&Preview...", "Preview"},
    {nullptr, nullptr},
    {"&Server Settings...", "Server Settings"},
    {"User &Preferences...", "Preferences"},
};

QString Plain(QString caption) { return caption.remove('&'); }

// The menu at `path` ("Option/Character Encoding") of the menu bar.
QMenu* MenuAt(TPVMainForm& form, const QString& path) {
    QList<QAction*> actions = form.menuBar()->actions();
    QMenu* menu = nullptr;
    for (const QString& part : path.split('/')) {
        menu = nullptr;
        for (QAction* a : actions) {
            if (a->menu() && Plain(a->text()) == part) menu = a->menu();
        }
        if (!menu) return nullptr;
        actions = menu->actions();
    }
    return menu;
}

// Every action of the menu bar, in any menu.
QList<QAction*> MenuActions(QMenu* menu) {
    QList<QAction*> all;
    for (QAction* a : menu->actions()) {
        all << a;
        if (a->menu()) all << MenuActions(a->menu());
    }
    return all;
}

QList<QAction*> AllMenuActions(TPVMainForm& form) {
    QList<QAction*> all;
    for (QAction* a : form.menuBar()->actions()) {
        if (a->menu()) all << MenuActions(a->menu());
    }
    return all;
}

// The action of `form` with `caption` in `menu`, or (for a hidden entry)
// anywhere in the window.
QAction* Find(TPVMainForm& form, const Command& c) {
    if (c.visible) {
        QMenu* menu = MenuAt(form, c.menu);
        if (!menu) return nullptr;
        for (QAction* a : menu->actions()) {
            if (a->text() == c.caption) return a;
        }
        return nullptr;
    }
    for (QAction* a : form.findChildren<QAction*>()) {
        if (a->text() == c.caption) return a;
    }
    return nullptr;
}

QAction* FindByCaption(TPVMainForm& form, const char* caption) {
    for (const Command& c : kCommands) {
        if (QString(c.caption) == caption && QString(c.menu) != "Edit") return Find(form, c);
    }
    return nullptr;
}

// Checks every present entry of the table: caption, shortcut, visibility,
// order within its menu, and the enabled state (with `editStates` also the
// Edit menu's, which follows the focused compose control once the window is shown).
void CheckCommands(TPVMainForm& form, bool editStates) {
    std::map<QMenu*, int> lastIndex;
    for (const Command& c : kCommands) {
        const QString row = QString("%1 > %2").arg(c.menu, c.caption);
        QAction* a = Find(form, c);
        QVERIFY2(a, qPrintable(row + " is missing"));
        QCOMPARE(a->shortcut(), QKeySequence(c.shortcut, QKeySequence::PortableText));
        QVERIFY2(a->shortcuts().size() <= 1, qPrintable(row));
        if (c.visible) {
            QVERIFY2(a->isVisible(), qPrintable(row));
            QMenu* menu = MenuAt(form, c.menu);
            const int index = static_cast<int>(menu->actions().indexOf(a));
            QVERIFY2(!lastIndex.count(menu) || index > lastIndex[menu], qPrintable(row + " is out of order"));
            lastIndex[menu] = index;
        } else {
            // In no menu, but held by the window, so that its shortcut runs it.
            QVERIFY2(!AllMenuActions(form).contains(a), qPrintable(row + " shows in a menu"));
            QVERIFY2(form.actions().contains(a), qPrintable(row + " is not reachable"));
        }
        if (editStates || QString(c.menu) != "Edit") QVERIFY2(a->isEnabled() == c.enabled, qPrintable(row));
    }
}

}  // namespace

class CommandTableTest : public QObject {
    Q_OBJECT
private slots:
    void everyCommandInItsPlace();
    void toolbarButtonsInTheirPlaces();
};

void CommandTableTest::everyCommandInItsPlace() {
    UiTestEnv env;
    IniWriteString(env.paths.settingsFile, "SETUP", "FirstRun", "0");
    IniWriteString(env.paths.settingsFile, "SETUP", "StartShortcut", "0");
    TPVMainForm form({});
    // As created, and once the window is up with its new mail.
    CheckCommands(form, true);
    if (QTest::currentTestFailed()) return;
    form.show();
    QCoreApplication::processEvents();
    CheckCommands(form, false);
    // The menus in their order.
    QStringList menus;
    for (QAction* a : form.menuBar()->actions()) menus << Plain(a->text());
    QCOMPARE(menus, (QStringList{"File", "Edit", "Address Book", "Option", "Help"}));
    form.close();
}

void CommandTableTest::toolbarButtonsInTheirPlaces() {
    UiTestEnv env;
    IniWriteString(env.paths.settingsFile, "SETUP", "FirstRun", "0");
    IniWriteString(env.paths.settingsFile, "SETUP", "StartShortcut", "0");
    TPVMainForm form({});
    form.show();
    QCoreApplication::processEvents();
    auto* toolbar = form.findChild<QToolBar*>("ToolBar1");
    QVERIFY(toolbar->isVisible());
    QVERIFY(toolbar->height() >= 29);
    QCOMPARE(toolbar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    const QList<QAction*> actions = toolbar->actions();
    int at = 0;
    for (const Button& b : kToolbar) {
        const QString row = b.caption ? QString(b.caption) : QString("separator before %1").arg(at);
        QVERIFY2(at < actions.size(), qPrintable(row + " is missing"));
        QAction* a = actions[at++];
        if (!b.caption) {
            QVERIFY2(a->isSeparator(), qPrintable(row));
            continue;
        }
        // The menu entry itself: the button runs it and shares its state.
        QCOMPARE(a, FindByCaption(form, b.caption));
        QCOMPARE(a->toolTip(), QString(b.hint));
        QVERIFY2(!a->icon().isNull(), qPrintable(row + " has no picture"));
        QWidget* button = toolbar->widgetForAction(a);
        QVERIFY2(button && button->isVisible(), qPrintable(row));
    }
    QCOMPARE(at, static_cast<int>(actions.size()));
    form.close();
}

PELVANE_UI_TEST(CommandTableTest);
#include "CommandTableTest.moc"
