// The preview of the merged mail: opened from the button, the menu and the
// toolbar, the selected records in address-book order with Previous and
// Next, the text and HTML views, and the files it leaves behind (none).
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

#include "html/forms/TPVPreviewForm.h"
#include "shell/IniFile.h"
#include "shell/StringTable.h"
#include "shell/forms/HtmlView.h"
#include "shell/forms/QtCodec.h"
#include "shell/forms/TPVMainForm.h"
#include "support/UiTestEnv.h"
#include "ui/UiTest.h"

namespace {

std::unique_ptr<TPVMainForm> QuietForm(UiTestEnv& env) {
    // Written before the window is built, since its constructor reads the settings file and could
    // otherwise show a start dialog.
    IniWriteString(env.paths.settingsFile, "SETUP", "FirstRun", "0");
    IniWriteString(env.paths.settingsFile, "SETUP", "StartShortcut", "0");
    auto form = std::make_unique<TPVMainForm>(QStringList{});
    form->show();
    QCoreApplication::processEvents();
    return form;
}

// `count` records "user<i>@example.jp" / "名前<i>", the ones in `selected`
// marked for sending; the mail greets each by name.
void FillMail(TPVMainForm& form, int count, std::initializer_list<int> selected) {
    TPVDatabase& book = form.AddressBook();
    // Cleared first, so records from an earlier call do not remain; noSelectionGives4013And4014
    // fills the same book twice.
    book.Clear();
    for (int i = 0; i < count; ++i) {
        book.ResetRecord(i);
        book.Records[i].Values[0] = "user" + std::to_string(i) + "@example.jp";
        // Names are held as CP932 bytes.
        book.Records[i].Values[1] = ToCp932(QString::fromUtf8("名前") + QString::number(i));
    }
    // Count is set after filling; only the first `count` records belong to the book.
    book.Count = count;
    // Indices may come in any order; the preview still walks the records in book order.
    for (int i : selected) book.Records[i].Selected = 1;
    // A placeholder recipient, so each record gets its own To line.
    form.Document().recipient = "[[Mail Address]]";
    form.ShowDocumentHeader();
    form.findChild<QLineEdit*>("edtFrom")->setText("shop@example.jp");
    // Subject and body use [[Name]], which the preview replaces with each record's second value.
    form.findChild<QLineEdit*>("edtSubject")->setText(QString::fromUtf8("[[Name]]様へのお知らせ"));
    form.findChild<QPlainTextEdit*>("memoBody")
        ->setPlainText(QString::fromUtf8("[[Name]]様\nいつもありがとうございます。"));
}

// The plain-text file the preview writes while it is open.
QString PreviewText(const AppPaths& paths) { return FromNativePath(paths.tempFolder + "temp.txt"); }
// The page file the preview writes; not the mail's own "index.html".
QString PreviewPage(const AppPaths& paths) { return FromNativePath(paths.mainPreviewFolder + "index.htm"); }

// What the preview shows at the moment.
struct Shown {
    // The "n/m" label, e.g. "2/4" for the second of four selected records.
    QString position;
    bool prev = false;
    bool next = false;
    QString text;
    QString mobileText;
    QString page;
    QString mobilePage;
};

Shown Look(QDialog& d) {
    Shown s;
    s.position = d.findChild<QLabel*>("lblPosition")->text();
    s.prev = d.findChild<QPushButton*>("btnPrev")->isEnabled();
    s.next = d.findChild<QPushButton*>("btnNext")->isEnabled();
    s.text = d.findChild<QPlainTextEdit*>("memoText")->toPlainText();
    s.mobileText = d.findChild<QPlainTextEdit*>("memoMobile")->toPlainText();
    // Empty when the view has no page loaded, as for a text mail.
    s.page = d.findChild<THtmlView*>("htmlView")->shownFile();
    s.mobilePage = d.findChild<THtmlView*>("htmlMobile")->shownFile();
    return s;
}

void Click(QDialog& d, const char* button) {
    QTest::mouseClick(d.findChild<QPushButton*>(button), Qt::LeftButton);
}

}  // namespace

class PreviewTest : public QObject {
    Q_OBJECT
private slots:
    void reachedFromButtonMenuAndToolbar_data();
    void reachedFromButtonMenuAndToolbar();
    void oneSelectedRecordShowsOneOfOne();
    void recordsComeInBookOrderSkippingTheUnselected();
    void closingRemovesTheTwoFilesAndTheNextPreviewWritesThemAgain();
    void noSelectionGives4013And4014();
    void characterSetIsTheOneASendUses();
};

void PreviewTest::reachedFromButtonMenuAndToolbar_data() {
    QTest::addColumn<QString>("input");
    QTest::newRow("Preview button") << "button";
    QTest::newRow("File menu") << "menu";
    QTest::newRow("toolbar") << "toolbar";
}

void PreviewTest::reachedFromButtonMenuAndToolbar() {
    QFETCH(QString, input);
    UiTestEnv env;
    auto form = QuietForm(env);
    FillMail(*form, 2, {0, 1});
    QFont bodyFont("DejaVu Sans Mono", 15);
    form->findChild<QPlainTextEdit*>("memoBody")->setFont(bodyFont);
    QString caption;
    int currentPage = -1;
    QFont textFont;
    QSize mobileText, mobileHtml;
    env.onNextDialog([&](QDialog& d) {
        d.show();
        caption = d.windowTitle();
        currentPage = d.findChild<QTabWidget*>("PageControl1")->currentIndex();
        textFont = d.findChild<QPlainTextEdit*>("memoText")->font();
        mobileText = d.findChild<QPlainTextEdit*>("memoMobile")->size();
        mobileHtml = d.findChild<THtmlView*>("htmlMobile")->size();
        // Close is clicked inside the handler; the handler returns the result the dialog ended
        // with.
        Click(d, "btnClose");
        return d.result();
    });
    if (input == "button") {
        QTest::mouseClick(form->findChild<QPushButton*>("btnPreview"), Qt::LeftButton);
    } else if (input == "menu") {
        form->findChild<QAction*>("actPreview")->trigger();
    } else {
        auto* toolbar = form->findChild<QToolBar*>("ToolBar1");
        // The toolbar button for the preview action; QVERIFY ends the test if there is none.
        QWidget* button = toolbar->widgetForAction(form->findChild<QAction*>("actPreview"));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QCOMPARE(env.opened, (std::vector<QString>{"TPVPreviewForm"}));
    QCOMPARE(caption, QString("Preview"));
    QCOMPARE(currentPage, 0);
    QCOMPARE(textFont.family(), bodyFont.family());
    QCOMPARE(textFont.pointSize(), 15);
    // Both mobile views are fixed at 96 × 128.
    QCOMPARE(mobileText, QSize(96, 128));
    QCOMPARE(mobileHtml, QSize(96, 128));
    // The window's place is kept for the next time.
    QVERIFY(!IniReadString(env.paths.settingsFile, "WINDOW", "PreviewForm", "").empty());
    // Answers the question close asks, since the compose window holds mail not saved.
    env.ui->Answer(MessageResult::No);
    form->close();
}

void PreviewTest::oneSelectedRecordShowsOneOfOne() {
    UiTestEnv env;
    auto form = QuietForm(env);
    // Three records, only record 1 selected.
    FillMail(*form, 3, {1});
    Shown first, afterNext, afterPrev;
    int shownRecord = -1;
    env.onNextDialog([&](QDialog& d) {
        d.show();
        first = Look(d);
        // ShownRecord is the record's index in the address book, not its position among the
        // selected.
        shownRecord = static_cast<TPVPreviewForm&>(d).ShownRecord();
        // Disabled buttons do nothing, and a direct call neither.
        static_cast<TPVPreviewForm&>(d).btnNextClick();
        afterNext = Look(d);
        static_cast<TPVPreviewForm&>(d).btnPrevClick();
        afterPrev = Look(d);
        Click(d, "btnClose");
        return d.result();
    });
    QTest::mouseClick(form->findChild<QPushButton*>("btnPreview"), Qt::LeftButton);
    QCOMPARE(first.position, QString("1/1"));
    QVERIFY(!first.prev);
    QVERIFY(!first.next);
    QCOMPARE(shownRecord, 1);
    QVERIFY2(first.text.contains("To: user1@example.jp\n"), qPrintable(first.text));
    QVERIFY(first.text.startsWith("From:  <shop@example.jp>\nSubject: " +
                                  QString::fromUtf8("名前1様へのお知らせ\n")));
    // The body follows the header after blank lines, with [[Name]] replaced.
    QVERIFY(first.text.endsWith(QString::fromUtf8("\n\n\n名前1様\nいつもありがとうございます。\n")));
    // The mobile view shows the same text.
    QCOMPARE(first.mobileText, first.text);
    // A text mail has no HTML to show.
    QVERIFY(first.page.isEmpty());
    QVERIFY(first.mobilePage.isEmpty());
    QCOMPARE(afterNext.position, QString("1/1"));
    QCOMPARE(afterPrev.position, QString("1/1"));
    // The same record again (its Message-ID and Date are made anew).
    QVERIFY(afterPrev.text.contains("To: user1@example.jp\n"));
    env.ui->Answer(MessageResult::No);
    form->close();
}

void PreviewTest::recordsComeInBookOrderSkippingTheUnselected() {
    UiTestEnv env;
    auto form = QuietForm(env);
    // Records 1 and 4 are not marked for sending.
    FillMail(*form, 6, {5, 0, 3, 2});
    std::vector<Shown> walk;
    std::vector<int> records;
    env.onNextDialog([&](QDialog& d) {
        d.show();
        auto& preview = static_cast<TPVPreviewForm&>(d);
        const auto look = [&] {
            walk.push_back(Look(d));
            records.push_back(preview.ShownRecord());
        };
        look();
        for (int i = 0; i < 4; ++i) {  // one more than there is to see
            Click(d, "btnNext");
            look();
        }
        Click(d, "btnPrev");
        look();
        Click(d, "btnClose");
        return d.result();
    });
    form->findChild<QAction*>("actPreview")->trigger();
    // Records 0, 2, 3, 5 in book order, whatever order the selection was given in; the fourth Next
    // stays on 5 and Prev goes back to 3.
    QCOMPARE(records, (std::vector<int>{0, 2, 3, 5, 5, 3}));
    const QStringList positions{"1/4", "2/4", "3/4", "4/4", "4/4", "3/4"};
    // Pairs of (Previous enabled, Next enabled): Previous is off only on the first, Next only on
    // the last.
    const std::vector<std::pair<bool, bool>> buttons{{false, true}, {true, true},  {true, true},
                                                     {true, false}, {true, false}, {true, true}};
    for (int i = 0; i < static_cast<int>(walk.size()); ++i) {
        QCOMPARE(walk[i].position, positions[i]);
        QCOMPARE(std::make_pair(walk[i].prev, walk[i].next), buttons[i]);
        const QString n = QString::number(records[i]);
        // Each text carries the address and name of the record shown.
        QVERIFY2(walk[i].text.contains("To: user" + n + "@example.jp\n"), qPrintable(walk[i].text));
        QVERIFY(walk[i].text.contains(QString::fromUtf8("\n名前") + n + QString::fromUtf8("様\n")));
    }
    env.ui->Answer(MessageResult::No);
    form->close();
}

void PreviewTest::closingRemovesTheTwoFilesAndTheNextPreviewWritesThemAgain() {
    UiTestEnv env;
    auto form = QuietForm(env);
    FillMail(*form, 2, {0, 1});
    // An HTML mail: its page lies in the main preview folder.
    {
        // The mail's page, written in CP932 with a placeholder and an image reference.
        QFile page(FromNativePath(env.paths.mainPreviewFolder + "index.html"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write(ToCp932(QString::fromUtf8(
                               "<html><body><p>[[Name]]様</p><img src=\"logo.png\"></body></html>\r\n"))
                       .c_str());
    }
    form->Document().htmlTemplateName = "Simple";
    // Marks the mail as HTML with its two files.
    form->Document().htmlFiles = {"index.html", "logo.png"};

    // Two rounds: the files removed on closing must be written again by the next preview.
    for (int round = 0; round < 2; ++round) {
        Shown first, second;
        QByteArray secondPage;
        bool textWritten = false;
        env.onNextDialog([&](QDialog& d) {
            d.show();
            first = Look(d);
            // The text file exists while the preview is open.
            textWritten = QFile::exists(PreviewText(env.paths));
            Click(d, "btnNext");
            second = Look(d);
            QFile page(PreviewPage(env.paths));
            // If the page cannot be opened, secondPage stays empty and the comparison below fails.
            if (page.open(QIODevice::ReadOnly)) secondPage = page.readAll();
            Click(d, "btnClose");
            return d.result();
        });
        QTest::mouseClick(form->findChild<QPushButton*>("btnPreview"), Qt::LeftButton);
        QVERIFY(textWritten);
        QCOMPARE(first.page, PreviewPage(env.paths));
        QCOMPARE(first.mobilePage, PreviewPage(env.paths));
        QCOMPARE(second.page, PreviewPage(env.paths));
        // The page of the record shown, images left as they are.
        QCOMPARE(FromCp932(secondPage.toStdString()),
                 QString::fromUtf8("<html><body><p>名前1様</p><img src=\"logo.png\"></body></html>\r\n"));
        // Both preview files are gone once the preview closes.
        QVERIFY(!QFile::exists(PreviewText(env.paths)));
        QVERIFY(!QFile::exists(PreviewPage(env.paths)));
        // The mail's own page stays.
        QVERIFY(QFile::exists(FromNativePath(env.paths.mainPreviewFolder + "index.html")));
    }
    env.ui->Answer(MessageResult::No);
    form->close();
}

void PreviewTest::noSelectionGives4013And4014() {
    UiTestEnv env;
    auto form = QuietForm(env);
    // An empty book and a book with nothing selected both give the message.
    for (int count : {0, 3}) {
        FillMail(*form, count, {});
        // Messages from the first round are counted, so each round checks for exactly one new one.
        const size_t before = env.ui->messages().size();
        QTest::mouseClick(form->findChild<QPushButton*>("btnPreview"), Qt::LeftButton);
        // No preview dialog was opened.
        QVERIFY(env.opened.empty());
        const auto shown = env.ui->messages();
        QCOMPARE(shown.size(), before + 1);
        // The caption and text are string-table entries 4013 and 4014.
        QCOMPARE(shown.back().caption, LoadStr(4013));
        QCOMPARE(shown.back().text, LoadStr(4014));
        QVERIFY(!QFile::exists(PreviewText(env.paths)));
    }
    env.ui->Answer(MessageResult::No);
    form->close();
}

void PreviewTest::characterSetIsTheOneASendUses() {
    UiTestEnv env;
    auto form = QuietForm(env);
    FillMail(*form, 1, {0});
    for (const char* encoding : {"actJapanese", "actEnglish"}) {
        // The encoding is switched before each preview, so the preview follows the current menu
        // choice.
        form->findChild<QAction*>(encoding)->trigger();
        QString text;
        env.onNextDialog([&](QDialog& d) {
            d.show();
            text = Look(d).text;
            Click(d, "btnClose");
            return d.result();
        });
        form->findChild<QAction*>("actPreview")->trigger();
        const bool japanese = QString(encoding) == "actJapanese";
        // Japanese gives iso-2022-jp with 7bit; English gives us-ascii with quoted-printable.
        QVERIFY2(text.contains(japanese ? "Content-Type: text/plain; charset=\"iso-2022-jp\"\n"
                                        : "Content-Type: text/plain; charset=\"us-ascii\"\n"),
                 qPrintable(text));
        QVERIFY(text.contains(japanese ? "Content-Transfer-Encoding: 7bit\n"
                                       : "Content-Transfer-Encoding: quoted-printable\n"));
    }
    env.ui->Answer(MessageResult::No);
    form->close();
}

PELVANE_UI_TEST(PreviewTest);
#include "PreviewTest.moc"
