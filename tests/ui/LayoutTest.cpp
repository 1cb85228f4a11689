// Every window of the application opens with all its controls usable: each
// visible control lies inside its window, gets at least the size its text
// needs, and no two controls of one container overlap. Checked with the
// platform's font and with a much larger one (a high scale factor, or a
// Japanese face with taller lines), at the size a window first opens with,
// and for the main window at its minimum size.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTabWidget>
#include <QTest>
#include <functional>

#include "addressbook/forms/TPVDBCheck.h"
#include "addressbook/forms/TPVDBFilteringForm.h"
#include "addressbook/forms/TPVDBForm.h"
#include "addressbook/forms/TPVDbInputForm.h"
#include "addressbook/forms/TPVProgressDialog.h"
#include "delivery/forms/TPVLogForm.h"
#include "delivery/forms/TPVSendProgressForm.h"
#include "delivery/forms/TPVServerWizForm.h"
#include "delivery/forms/TPVVer2ServerSetupForm.h"
#include "html/forms/TPVPreviewForm.h"
#include "html/forms/TPVSelectTemp.h"
#include "html/forms/TPVTempSave.h"
#include "shell/AppSettings.h"
#include "shell/IniFile.h"
#include "shell/forms/TPVAboutForm.h"
#include "shell/forms/TPVAppSetupForm.h"
#include "shell/forms/TPVKoumokuForm.h"
#include "shell/forms/TPVKoumokuSetupForm2.h"
#include "shell/forms/TPVMainForm.h"
#include "shell/forms/TPVStartShortcut.h"
#include "shell/forms/UiFont.h"
#include "support/UiTestEnv.h"
#include "ui/UiTest.h"

namespace {

using WindowFactory = std::function<QWidget*(QWidget* owner)>;

const std::vector<std::string> kFieldNames = {"Mail Address", "Name",    "field3",  "field4",  "field5",
                                              "field6",       "field7",  "field8",  "field9",  "field10",
                                              "field11",      "field12", "field13", "field14", "field15",
                                              "field16",      "field17", "field18", "field19", "field20"};

std::vector<std::pair<const char*, WindowFactory>> Windows() {
    return {
        {"Edit Field Names", [](QWidget* o) { return new TPVKoumokuSetupForm2(o, kFieldNames); }},
        {"Fields",
         [](QWidget* o) {
             auto* popup = new TPVKoumokuForm(o, [](int) {});
             popup->SetFieldNames(kFieldNames);
             return popup;
         }},
        {"About", [](QWidget* o) { return new TPVAboutForm(o); }},
        {"Getting Started", [](QWidget* o) { return new TPVStartShortcut(o); }},
        {"first-run server wizard", [](QWidget* o) { return new TPVServerWizForm(o); }},
        {"Server Settings",
         [](QWidget* o) {
             return new TPVVer2ServerSetupForm(
                 o, {"taro@example.jp", "Taro", "smtp.example.jp", "pop.example.jp", "taro", "secret"}, 2);
         }},
        {"Select Template", [](QWidget* o) { return new TPVSelectTemp(o); }},
        {"Preview", [](QWidget* o) { return new TPVPreviewForm(o); }},
        {"User Preferences",
         [](QWidget* o) {
             static TAppSettings settings;
             return new TPVAppSetupForm(o, settings, QFont("DejaVu Sans Mono", 12));
         }},
        {"Font", [](QWidget* o) { return new TPVFontDialog(o, QFont("DejaVu Sans Mono", 12)); }},
        {"Save As Template", [](QWidget* o) { return new TPVTempSave(o, "Greetings"); }},
        {"loader progress",
         [](QWidget* o) {
             auto* d = new TPVProgressDialog(o);
             d->SetCaption("Load data");
             d->SetLabel("Reading data");
             return d;
         }},
        {"Sending Mail", [](QWidget* o) { return new TPVSendProgressForm(o); }},
        {"Log", [](QWidget* o) { return new TPVLogForm(o); }},
        {"Address Book",
         [](QWidget* o) {
             static TPVDatabase book;
             book.FieldNames = kFieldNames;
             TAppSettings settings;
             settings.ui = 1;  // with the button panel
             return new TPVDBForm(o, book, settings, "");
         }},
        {"Add Data",
         [](QWidget* o) { return new TPVDbInputForm(o, kFieldNames, std::vector<std::string>(20)); }},
        {"Delete Duplicates",
         [](QWidget* o) { return new TPVDBCheck(o, "Data Number1 /   a@b.jp", "Data Number2 /   a@b.jp"); }},
        {"Data Filtering",
         [](QWidget* o) {
             static TDbEditor editor;
             TPVDatabase book;
             book.FieldNames = kFieldNames;
             book.ResetRecord(0);
             book.Records[0].Values[0] = "a@b.jp";
             book.Count = 1;
             editor.Load(book);
             return new TPVDBFilteringForm(o, editor);
         }},
    };
}

// Containers whose children are laid out by us (not the inner parts of a
// Qt control such as a scroll area's viewport or a tab widget's pages).
bool LaidOutByUs(const QWidget* w) {
    return !qobject_cast<const QAbstractScrollArea*>(w) && !qobject_cast<const QTabWidget*>(w) &&
           !qobject_cast<const QComboBox*>(w) && !qobject_cast<const QAbstractButton*>(w) &&
           !qobject_cast<const QLineEdit*>(w) && !qobject_cast<const QAbstractSpinBox*>(w);
}

// Controls that show text and are cut off when smaller than their hint,
// and our groups, whose contents are squeezed when they are.
bool NeedsItsHint(const QWidget* w) {
    if (qobject_cast<const QGroupBox*>(w) || qobject_cast<const QTabWidget*>(w)) return true;
    if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
        qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
        return true;
    if (auto* label = qobject_cast<const QLabel*>(w)) return !label->wordWrap() && !label->text().isEmpty();
    return false;
}

QString Describe(const QWidget* w) {
    QString name = w->objectName().isEmpty() ? QString() : " \"" + w->objectName() + "\"";
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) name += " '" + b->text() + "'";
    if (auto* l = qobject_cast<const QLabel*>(w)) name += " '" + l->text() + "'";
    if (auto* g = qobject_cast<const QGroupBox*>(w)) name += " '" + g->title() + "'";
    return QString(w->metaObject()->className()) + name;
}

// Every fault of `window`'s present layout, one line each.
QStringList LayoutFaults(QWidget* window) {
    QStringList faults;
    const QRect inside = window->rect();
    const QList<QWidget*> all = window->findChildren<QWidget*>();
    for (QWidget* w : all) {
        // Windows of their own (the field palette of the main window) are
        // checked on their own.
        if (w->window() != window || !w->isVisibleTo(window)) continue;
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        if (!inside.contains(r)) {
            faults << QString("%1 at %2,%3 %4x%5 is not inside the window %6x%7")
                          .arg(Describe(w))
                          .arg(r.x())
                          .arg(r.y())
                          .arg(r.width())
                          .arg(r.height())
                          .arg(inside.width())
                          .arg(inside.height());
        }
        // An editable combo box and a spin box lay out their own line edit.
        const bool insideCombo = qobject_cast<const QComboBox*>(w->parentWidget()) != nullptr ||
                                 qobject_cast<const QAbstractSpinBox*>(w->parentWidget()) != nullptr;
        if (NeedsItsHint(w) && !insideCombo) {
            const QSize hint = w->minimumSizeHint();
            // A line edit may be narrow; its height must hold a line.
            const bool tooSmall = qobject_cast<QLineEdit*>(w)
                                      ? w->height() < hint.height()
                                      : w->width() < hint.width() || w->height() < hint.height();
            if (tooSmall) {
                faults << QString("%1 is %2x%3, it needs %4x%5")
                              .arg(Describe(w))
                              .arg(w->width())
                              .arg(w->height())
                              .arg(hint.width())
                              .arg(hint.height());
            }
        }
        auto* label = qobject_cast<QLabel*>(w);
        if (label && label->wordWrap() && w->height() < label->heightForWidth(w->width())) {
            faults << QString("%1 is %2 high, its wrapped text needs %3")
                          .arg(Describe(w))
                          .arg(w->height())
                          .arg(label->heightForWidth(w->width()));
        }
        if (!LaidOutByUs(w)) continue;
        QList<QWidget*> children;
        for (QObject* o : w->children()) {
            auto* c = qobject_cast<QWidget*>(o);
            if (c && !c->isWindow() && c->isVisibleTo(window)) children << c;
        }
        for (int i = 0; i < children.size(); ++i) {
            for (int j = i + 1; j < children.size(); ++j) {
                if (children[i]->geometry().intersects(children[j]->geometry()))
                    faults << Describe(children[i]) + " overlaps " + Describe(children[j]);
            }
        }
    }
    return faults;
}

// Lets the layouts hand their sizes up and down: each round of posted
// layout requests may pass a changed size one level further.
void Settle() {
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}

// A font well above the platform's: what a scale factor of 1.5 or a
// Japanese face with taller lines gives the windows.
QFont LargeFont() {
    QFont f = QApplication::font();
    f.setPointSizeF(QFontInfo(f).pointSizeF() * 1.6);
    return f;
}

}  // namespace

class LayoutTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void windowsOpenWithEveryControlUsable_data();
    void windowsOpenWithEveryControlUsable();
    void mainWindowAtItsMinimumSize_data();
    void mainWindowAtItsMinimumSize();
    void uiFontIsProportional();

private:
    QFont platformFont_;
};

void LayoutTest::init() { platformFont_ = QApplication::font(); }

void LayoutTest::cleanup() { QApplication::setFont(platformFont_); }

void LayoutTest::windowsOpenWithEveryControlUsable_data() {
    QTest::addColumn<int>("window");
    QTest::addColumn<bool>("large");
    const auto windows = Windows();
    for (int i = 0; i < static_cast<int>(windows.size()); ++i) {
        QTest::newRow(windows[i].first) << i << false;
        QTest::newRow(QByteArray(windows[i].first) + ", large font") << i << true;
    }
}

void LayoutTest::windowsOpenWithEveryControlUsable() {
    QFETCH(int, window);
    QFETCH(bool, large);
    UiTestEnv env;
    if (large) QApplication::setFont(LargeFont());
    QWidget owner;
    owner.resize(800, 600);
    owner.show();
    std::unique_ptr<QWidget> w(Windows()[window].second(&owner));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCoreApplication::processEvents();
    const QStringList faults = LayoutFaults(w.get());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
}

void LayoutTest::mainWindowAtItsMinimumSize_data() {
    QTest::addColumn<bool>("large");
    QTest::newRow("platform font") << false;
    QTest::newRow("large font") << true;
}

void LayoutTest::mainWindowAtItsMinimumSize() {
    QFETCH(bool, large);
    UiTestEnv env;
    IniWriteString(env.paths.settingsFile, "SETUP", "FirstRun", "0");
    IniWriteString(env.paths.settingsFile, "SETUP", "StartShortcut", "0");
    if (large) QApplication::setFont(LargeFont());
    TPVMainForm form({});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCoreApplication::processEvents();
    form.resize(1, 1);
    Settle();
    QVERIFY(form.width() >= 420 && form.height() >= 360);
    QStringList faults = LayoutFaults(&form);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    // And the same once the window is large again.
    form.resize(1000, 760);
    Settle();
    faults = LayoutFaults(&form);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    form.close();
}

void LayoutTest::uiFontIsProportional() {
    // Under a Japanese locale fontconfig gives the monospaced IPAGothic for
    // the default sans-serif family when only the IPA fonts are installed.
    const QStringList families = QFontDatabase::families();
    if (!families.contains("IPAGothic") || !families.contains("IPAPGothic"))
        QSKIP("the IPA Gothic fonts are not installed (scripts/setup installs them)");
    QFont monospaced("IPAGothic", 9);
    QVERIFY(IsMonospaced(monospaced));
    QFont chosen = ChooseUiFont(monospaced);
    QVERIFY(!IsMonospaced(chosen));
    QCOMPARE(QFontInfo(chosen).family(), QFontInfo(QFont("IPAPGothic")).family());
    QCOMPARE(QFontInfo(chosen).pointSize(), 9);

    // A proportional platform font is kept as it is.
    QFont proportional("DejaVu Sans", 10);
    QVERIFY(!IsMonospaced(proportional));
    QCOMPARE(ChooseUiFont(proportional), proportional);
}

PELVANE_UI_TEST(LayoutTest);
#include "LayoutTest.moc"
