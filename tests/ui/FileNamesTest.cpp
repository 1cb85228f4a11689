// File names between the desktop and the mail document: files dropped on the
// main window, documents named on the command line or handed over by a second
// start, file dialogs, text-template names. The document holds every path as
// CP932 text and finds the file by its UTF-8 name on disk; a name that CP932
// cannot hold is refused with a message that names it.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "shell/Codec.h"
#include "shell/IniFile.h"
#include "shell/StringTable.h"
#include "shell/forms/QtUiServices.h"
#include "shell/forms/TPVMainForm.h"
#include "support/JapaneseNames.h"
#include "support/UiTestEnv.h"
#include "ui/UiTest.h"

namespace {

void QuietStart(UiTestEnv& env) {
    IniWriteString(env.paths.settingsFile, "SETUP", "FirstRun", "0");
    IniWriteString(env.paths.settingsFile, "SETUP", "StartShortcut", "0");
}

std::unique_ptr<TPVMainForm> QuietForm(UiTestEnv& env, const QStringList& arguments = {}) {
    QuietStart(env);
    auto form = std::make_unique<TPVMainForm>(arguments);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
    // The first paint runs after the window is shown.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return form;
}

void Trigger(TPVMainForm& form, const char* action) { form.findChild<QAction*>(action)->trigger(); }

// Drops `files` on `target` as the desktop does: file URLs in the drag data.
void Drop(QWidget* target, const std::vector<std::string>& files) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const std::string& f : files) urls << QUrl::fromLocalFile(QString::fromUtf8(f));
    mime.setUrls(urls);
    // A drop reaches only a window that took the drag when it entered.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// The document's attachment list as it lies in the file: "win", the count,
// then one 256-byte field per path.
std::string AttachmentSection(const std::vector<std::string>& paths) {
    std::string section = "win";
    section += std::string(3, '\0') + static_cast<char>(paths.size());
    for (std::string p : paths) {
        p.resize(256, '\0');
        section += p;
    }
    return section;
}

std::string AttachmentListText(TPVMainForm& form, int row) {
    return form.findChild<QListWidget*>("lstAttachments")->item(row)->text().toStdString();
}

}  // namespace

class FileNamesTest : public QObject {
    Q_OBJECT
private slots:
    void droppedJapaneseFileTravelsWithTheDocument();
    void droppedNamesCp932CannotHoldAreRefused();
    void documentNamesCp932CannotHoldAreRefused();
    void fileDialogRefusesANameAndComesBack();
    void templateNamesInJapanese();
};

// The drop, the save and the open, with a file in a folder whose CP932 name
// has 0x5C second bytes. The interop check test_dropped_attachment_name runs
// this with its own file and keeps the document to send it.
void FileNamesTest::droppedJapaneseFileTravelsWithTheDocument() {
    UiTestEnv env;
    std::string file = qEnvironmentVariable("PELVANE_DROP_FILE").toStdString();
    std::string attachment;  // what the document must hold
    if (file.empty()) {
        file = TempDir::writeAt(env.dir.path() + kTrickyFolderUtf8 + "/" + kAnnaiUtf8, "%PDF-1.4");
        attachment = env.dir.path() + kTrickyFolderCp932 + "/" + kAnnaiCp932;
    } else {
        attachment = Utf8ToCp932(file);
    }
    std::string document = qEnvironmentVariable("PELVANE_KEEP_DOCUMENT").toStdString();
    if (document.empty()) document = env.dir.path() + kTrickyFolderUtf8 + "/mail.pvd";

    auto form = QuietForm(env);
    QVERIFY(form);
    TPVDatabase& book = form->AddressBook();
    book.Count = 1;
    book.ResetRecord(0);
    book.Records[0].Values[0] = "hanako@example.jp";
    book.Records[0].Values[1] = Utf8ToCp932("鈴木花子");
    book.Records[0].Selected = 1;
    form->findChild<QLineEdit*>("edtSubject")->setText("Price list");

    Drop(form.get(), {file});
    QCOMPARE(form->Document().attachments, std::vector<std::string>{attachment});
    QCOMPARE(AttachmentListText(*form, 0), file);  // shown as the user knows it
    QVERIFY(env.ui->messages().empty());

    env.ui->ChooseNext(Utf8ToCp932(document));
    Trigger(*form, "actSaveAs");
    const std::string bytes = TempDir::read(document);
    QVERIFY(bytes.find(AttachmentSection({attachment})) != std::string::npos);

    Trigger(*form, "actNew");
    QVERIFY(form->Document().attachments.empty());
    env.ui->ChooseNext(Utf8ToCp932(document));
    Trigger(*form, "actOpen");
    QCOMPARE(form->Document().attachments, std::vector<std::string>{attachment});
    QVERIFY(FileExists(form->Document().attachments[0]));
    QCOMPARE(AttachmentListText(*form, 0), file);
    QVERIFY(env.ui->messages().empty());
}

void FileNamesTest::droppedNamesCp932CannotHoldAreRefused() {
    UiTestEnv env;
    auto form = QuietForm(env);
    QVERIFY(form);
    const std::string good = env.dir.write(kAnnaiUtf8, "kept");
    const std::string emoji = env.dir.write(kEmojiNameUtf8, "refused");
    const std::string hangul = env.dir.write("\xED\x95\x9C/a.txt", "refused");  // a file in the folder 한
    Drop(form.get(), {emoji, good, hangul});

    QCOMPARE(form->Document().attachments, std::vector<std::string>{env.dir.path() + kAnnaiCp932});
    QCOMPARE(form->findChild<QListWidget*>("lstAttachments")->count(), 1);
    // One message names both, with "?" where CP932 has no character.
    const auto shown = env.ui->messages();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].kind, MessageKind::Info);
    QCOMPARE(shown[0].caption, LoadStr(2093));
    QVERIFY(shown[0].text.find(env.dir.path() + "\x88\xC4\x93\xE0?.pdf") != std::string::npos);
    QVERIFY(shown[0].text.find(env.dir.path() + "?/a.txt") != std::string::npos);
}

void FileNamesTest::documentNamesCp932CannotHoldAreRefused() {
    UiTestEnv env;
    const std::string bad = env.dir.write(kEmojiNameUtf8 + ".pvd", "never read");
    {
        // On the command line: refused before anything is read, and the
        // window starts as without a document.
        auto form = QuietForm(env, {QString::fromUtf8(bad)});
        QVERIFY(form);
        const auto shown = env.ui->messages();
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].caption, LoadStr(2093));
        QVERIFY(shown[0].text.find(env.dir.path() + "\x88\xC4\x93\xE0?.pdf.pvd") != std::string::npos);
        QCOMPARE(form->Document().path, std::string());
    }
    // Handed over by a second start: refused before the save question, so
    // the mail being written stays as it is.
    auto form = QuietForm(env);
    QVERIFY(form);
    form->findChild<QLineEdit*>("edtSubject")->setFocus();
    QTest::keyClicks(form->findChild<QLineEdit*>("edtSubject"), "unsaved");
    const size_t before = env.ui->messages().size();
    form->OpenHandedOverDocument(QFile::encodeName(QString::fromUtf8(bad)));
    const auto shown = env.ui->messages();
    QCOMPARE(shown.size(), before + 1);
    QCOMPARE(shown.back().caption, LoadStr(2093));
    QCOMPARE(form->findChild<QLineEdit*>("edtSubject")->text(), QString("unsaved"));
    QVERIFY(form->Document().modified);
    env.ui->Answer(MessageResult::No);
}

// The real file dialog of the application's UI services: a chosen name that
// CP932 cannot hold is refused with a message, the dialog comes back, and a
// name it can hold is handed out as CP932 text.
void FileNamesTest::fileDialogRefusesANameAndComesBack() {
    UiTestEnv env;
    const std::string bad = env.dir.write(kEmojiNameUtf8, "x");
    const std::string good = env.dir.write(kAnnaiUtf8, "y");
    auto services = std::make_shared<QtUiServices>();
    SetUiServices(services);
    std::vector<std::string> choices = {bad, good};
    QStringList boxes;
    // Plays the user at each modal window as it comes up; an answer closes
    // the window at once, so a visible one is always a new showing.
    QTimer user;
    connect(&user, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            boxes << box->text();
            box->accept();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
            if (choices.empty()) {
                dialog->reject();
                return;
            }
            // Typed into the name field, as a user may; nothing is selected in the list.
            if (auto* view = dialog->findChild<QAbstractItemView*>("listView")) view->clearSelection();
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromUtf8(choices.front()));
            choices.erase(choices.begin());
            static_cast<QDialog*>(dialog)->accept();  // the file dialog checks the name first
        }
    });
    user.start(20);
    std::string path;
    const bool chosen = Ui()->ChooseFile(FileDialogKind::Open, "", LoadStr(2001), ".pvd", path);
    user.stop();
    SetUiServices(env.ui);
    QVERIFY(chosen);
    QCOMPARE(path, env.dir.path() + kAnnaiCp932);
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes[0].contains(QString::fromUtf8(env.dir.path() + "案内?.pdf")));
}

void FileNamesTest::templateNamesInJapanese() {
    UiTestEnv env;
    auto form = QuietForm(env);
    QVERIFY(form);
    form->findChild<QLineEdit*>("edtSubject")->setText("From a template");
    // A name CP932 cannot hold is refused and the dialog comes back with it;
    // a Japanese name is taken.
    const QString refused = QString::fromUtf8("見積\xF0\x9F\x98\x80");
    QString shownAgain;
    env.onNextDialog([&](QDialog& d) {
        UiTestEnv::type(d, "Edit1", refused);
        return UiTestEnv::click(d, "btnSave");
    });
    env.onNextDialog([&](QDialog& d) {
        shownAgain = d.findChild<QLineEdit*>("Edit1")->text();
        UiTestEnv::type(d, "Edit1", QString::fromUtf8("見積"));
        return UiTestEnv::click(d, "btnSave");
    });
    Trigger(*form, "actSaveAsTemplate");
    QCOMPARE(shownAgain, refused);
    const auto shown = env.ui->messages();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].caption, LoadStr(2093));
    QVERIFY(shown[0].text.find(Utf8ToCp932("見積") + "?") != std::string::npos);
    // The file bears its UTF-8 name on disk.
    QVERIFY(QFile::exists(QString::fromUtf8(env.paths.templateFolder + "見積.pvt")));

    // The selection lists it by that name and opens it.
    env.onNextDialog([](QDialog& d) {
        auto* list = d.findChild<QListWidget*>("ListBox1");
        if (list->count() != 1 || list->item(0)->text() != QString::fromUtf8("見積")) return 0;
        list->setCurrentRow(0);
        return UiTestEnv::click(d, "btnOK");
    });
    form->findChild<QLineEdit*>("edtSubject")->setText("changed");
    Trigger(*form, "actSelectTemplate");
    QCOMPARE(form->findChild<QLineEdit*>("edtSubject")->text(), QString("From a template"));
    env.ui->Answer(MessageResult::No);
}

PELVANE_UI_TEST(FileNamesTest);
#include "FileNamesTest.moc"
