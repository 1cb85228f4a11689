// The HTML template wizard with scripted answers: the chooser, the editing
// page's walk through the items, pictures, colours and styled texts, and the
// main window's HTML commands.
#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>

#include "html/Textformat.h"
#include "html/forms/TPVImageClippingForm.h"
#include "html/forms/TPVStringEditor.h"
#include "html/forms/TPVWiz1Form.h"
#include "html/forms/TPVWiz2FontStyleForm.h"
#include "html/forms/TPVWiz2Form.h"
#include "shell/Codec.h"
#include "shell/IniFile.h"
#include "shell/StringTable.h"
#include "shell/forms/HtmlView.h"
#include "shell/forms/QtCodec.h"
#include "shell/forms/TPVKoumokuForm.h"
#include "shell/forms/TPVMainForm.h"
#include "shell/forms/TPVStartShortcut.h"
#include "support/UiTestEnv.h"
#include "ui/UiTest.h"

namespace fs = std::filesystem;

namespace {

// The ten field names handed to every editing page; only the first two are named. Their order is
// the popup's button order: placeholdersAreOneUnitAndFieldsGoInWhole relies on ButtonClick(0)
// inserting [[Mail Address]] and ButtonClick(1) inserting [[Name]].
const std::vector<std::string> kFields = {"Mail Address", "Name", "", "", "", "", "", "", "", ""};

// A shipped template ("Business/Newsletter") copied under the test's template root.
std::string InstallShipped(const AppPaths& paths, const std::string& relative) {
    // fs::path joins with a separator, so this works whether or not htmlTemplateRoot ends in one;
    // "Business/Newsletter" gives root/Business/Newsletter.
    const fs::path to = fs::path(paths.htmlTemplateRoot) / relative;
    // The category folder must exist before the copy, because fs::copy creates only the last level
    // of a missing target directory and not its parents.
    fs::create_directories(to);
    // With recursive, copying a directory into an existing one copies its contents, so the
    // template's files land directly in `to` and not in a further subfolder.
    fs::copy(fs::path(PELVANE_HTML_TEMPLATES) / relative, to, fs::copy_options::recursive);
    // The trailing slash lets callers append file names directly, as in folder + "index.html".
    return to.string() + "/";
}

// A template of our own with `page` as its index.html.
std::string InstallPage(const AppPaths& paths, const std::string& relative, const std::string& page) {
    // This is plain concatenation, unlike InstallShipped, so htmlTemplateRoot must already end in
    // a separator; "zeta/Beta" nests Beta under a category folder zeta.
    const std::string folder = paths.htmlTemplateRoot + relative + "/";
    fs::create_directories(folder);
    // Only index.html is written, so such a template has a single HTML file, which the chooser
    // test reads back as HtmlFiles() == {"index.html"}.
    TempDir::writeAt(folder + "index.html", page);
    return folder;
}

// A missing file reads as empty text, so checks on preview folders that may have been cleared
// never hand an absent path to TempDir::read.
std::string Read(const std::string& path) { return fs::exists(path) ? TempDir::read(path) : std::string(); }

std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> list;
    ListFolderFiles(folder, list);
    // Sorted so that two listings, or a listing and the document's htmlFiles, compare equal
    // whatever order the folder enumeration gives.
    std::sort(list.begin(), list.end());
    return list;
}

// The editing page on a copy of `folder` in the wizard preview folder, shown.
std::unique_ptr<TPVWiz2Form> OpenEditor(const std::string& folder, const std::string& name) {
    // Clearing first keeps the files of an editor opened earlier in the same test, such as the
    // Newsletter before Sizeless, out of the list handed to the new page.
    ClearWizardPreview();
    CopyFolderFiles(folder, Paths().wizardPreviewFolder);
    std::vector<std::string> files;
    // The file list comes from the preview copy, not from `folder`, so it names exactly what the
    // page will edit.
    ListFolderFiles(Paths().wizardPreviewFolder, files);
    auto form = std::make_unique<TPVWiz2Form>(nullptr, name, files, kFields, QFont());
    form->show();
    // One pass of the event loop after showing, so events the showing posted are handled before
    // the caller inspects items, buttons and preview pictures.
    QCoreApplication::processEvents();
    return form;
}

// Returns nullptr when no such button exists; callers that chain ->text() or ->isEnabled() rely on
// the name being right.
QPushButton* Button(QWidget& w, const char* name) { return w.findChild<QPushButton*>(name); }

// QVERIFY2 returns from this helper only. A missing or disabled button records a failure and skips
// the click, and the calling test goes on. The enabled check matters because a mouse click on a
// disabled button emits nothing and would otherwise pass unnoticed.
void Click(QWidget& w, const char* name) {
    QPushButton* b = Button(w, name);
    QVERIFY2(b, name);
    QVERIFY2(b->isEnabled(), name);
    QTest::mouseClick(b, Qt::LeftButton);
}

// This only ever moves forward. From item 0, GoTo(form, 3) clicks Next three times, and a target
// at or below the current item clicks nothing. Passing the last item's index stops before the Next
// that would finish the dialog.
void GoTo(TPVWiz2Form& form, int item) {
    while (form.CurrentItem() < item) Click(form, "btnNext");
}

// A GIF of 1 x 1 pixel, written byte by byte.
std::string TinyGif() {
    static const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                        0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04,
                                        0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
                                        0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
    // The pointer and sizeof build the string from the whole array, embedded zero bytes included;
    // a string built from a char pointer alone would stop at the first zero.
    return std::string(reinterpret_cast<const char*>(gif), sizeof gif);
}

// Both keys are written before the window is built. gettingStartedHtmlMailRunsTheWizard shows that
// with StartShortcut "1" the window opens TPVStartShortcut, and mainWindowHtmlCommands sees only
// the chooser opened with these values. Unlike a wait for exposure, just one event pass follows
// show().
std::unique_ptr<TPVMainForm> QuietMainForm(UiTestEnv& env) {
    IniWriteString(env.paths.settingsFile, "SETUP", "FirstRun", "0");
    IniWriteString(env.paths.settingsFile, "SETUP", "StartShortcut", "0");
    auto form = std::make_unique<TPVMainForm>(QStringList{});
    form->show();
    QCoreApplication::processEvents();
    return form;
}

// Scripted chooser: picks the node captioned `name` and presses "Next".
UiTestEnv::DialogHandler ChooseTemplate(const QString& name) {
    // The handler assumes the next dialog is the chooser. MatchRecursive finds a template inside
    // its category, for example "Newsletter" under "Business". An unknown name returns Rejected
    // without pressing any button.
    return [name](QDialog& d) {
        auto& chooser = static_cast<TPVWiz1Form&>(d);
        d.show();
        const QList<QTreeWidgetItem*> found =
            chooser.Tree()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        if (found.isEmpty()) return static_cast<int>(QDialog::Rejected);
        chooser.Tree()->setCurrentItem(found.first());
        return UiTestEnv::click(d, "btnNext");
    };
}

// One string item named "Greeting" whose first four bytes are bold. typedTextTakesTheStyleBeforeIt
// counts bytes from it: "Bold" is bytes 0 to 3 and " rest" is bytes 4 to 8.
const char kStringPage[] =
    "<html><body>\r\n<!string=\"Greeting\"><b>Bold</b> rest<!string-end>\r\n</body></html>\r\n";

}  // namespace

// QtTest runs each private slot as a test function. Each slot builds its own UiTestEnv and
// installs its own templates, so no slot depends on another's files.
class HtmlWizardTest : public QObject {
    Q_OBJECT
private slots:
    void chooserListsTemplatesSortedAndEnablesNextOnTemplatesOnly();
    void oneItemTemplateShowsDoneAtOnce();
    void walkShowsControlsPerKindAndPreviewPictures();
    void gifIsPastedAsItIsAfterTheNotice();
    void jpegIsClippedToTheTemplateSize();
    void cancelledPictureDialogAsksBeforeRemovingTheGraphic();
    void ownTemplateAgainStartsFromTheMailsHtml();
    void textSettingsOnStringItems();
    void textSettingsOnBackgroundColour();
    void typedTextTakesTheStyleBeforeIt();
    void placeholdersAreOneUnitAndFieldsGoInWhole();
    void typingPastTheLimitIsRefused();
    void nextWritesTheItemAndCancelLeavesTheMail();
    void closeBoxEndsLikeCancel();
    void mainWindowHtmlCommands();
    void gettingStartedHtmlMailRunsTheWizard();
    void pageWithoutItemsIsRefusedWithAMessage();
    void windowPlacementsAreKept();
};

// Four pages are installed, but the "preview" folder under Alpha is not listed, leaving three
// templates. Sorting ignores case: "alpha2" comes before "Beta" although 'B' sorts before 'a' in
// byte order.
void HtmlWizardTest::chooserListsTemplatesSortedAndEnablesNextOnTemplatesOnly() {
    UiTestEnv env;
    PrepareFolders();
    InstallPage(env.paths, "zeta/Beta", kStringPage);
    InstallPage(env.paths, "Alpha", kStringPage);
    InstallPage(env.paths, "zeta/alpha2", kStringPage);
    InstallPage(env.paths, "Alpha/preview", kStringPage);  // never a template
    // An empty name leaves no template preselected; ownTemplateAgainStartsFromTheMailsHtml passes
    // "Newsletter" and finds it current.
    TPVWiz1Form chooser(nullptr, "");
    QTreeWidgetItem* root = chooser.Tree()->topLevelItem(0);
    QCOMPARE(root->text(0), Str(4500));
    QVERIFY(root->isExpanded());
    // The two children are Alpha and the category zeta; Alpha has no child because its preview
    // folder is skipped.
    QCOMPARE(root->childCount(), 2);
    QCOMPARE(root->child(0)->text(0), QString("Alpha"));
    QCOMPARE(root->child(0)->childCount(), 0);
    QCOMPARE(root->child(1)->text(0), QString("zeta"));
    QCOMPARE(root->child(1)->child(0)->text(0), QString("alpha2"));
    QCOMPARE(root->child(1)->child(1)->text(0), QString("Beta"));
    // Templates() counts only folders holding a page: Alpha, zeta/alpha2 and zeta/Beta.
    QCOMPARE(chooser.Templates().size(), std::size_t(3));

    auto* next = Button(chooser, "btnNext");
    chooser.Tree()->setCurrentItem(root->child(1));  // a category
    QVERIFY(!next->isEnabled());
    chooser.Tree()->setCurrentItem(root->child(1)->child(1));
    QVERIFY(next->isEnabled());
    // Accepting copies the chosen template's files into the wizard preview folder, which the last
    // check reads back.
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(chooser.result(), int(QDialog::Accepted));
    QCOMPARE(chooser.TemplateName(), std::string("Beta"));
    QCOMPARE(chooser.HtmlFiles(), std::vector<std::string>{"index.html"});
    QCOMPARE(Read(env.paths.wizardPreviewFolder + "index.html"), std::string(kStringPage));
}

// With a single item the first page is already the last: Next carries Str(3001), as on the last
// item of the walk below, and Back is disabled.
void HtmlWizardTest::oneItemTemplateShowsDoneAtOnce() {
    UiTestEnv env;
    PrepareFolders();
    const std::string folder = InstallPage(env.paths, "Single", kStringPage);
    auto form = OpenEditor(folder, "Single");
    QCOMPARE(form->ItemCount(), 1);
    QCOMPARE(Button(*form, "btnNext")->text(), Str(3001));
    QVERIFY(!Button(*form, "btnBack")->isEnabled());
    // A string item shows the field popup at once.
    QVERIFY(form->Popup()->isVisible());

    // Finishing writes the page to the main preview folder and empties the wizard preview folder.
    Click(*form, "btnNext");
    QCOMPARE(form->result(), int(QDialog::Accepted));
    QCOMPARE(Read(env.paths.mainPreviewFolder + "index.html"), std::string(kStringPage));
    QVERIFY(Files(env.paths.wizardPreviewFolder).empty());
}

// The shipped Newsletter has eight items. The table covers the first four, in the order the page
// meets them, with the controls each kind enables.
void HtmlWizardTest::walkShowsControlsPerKindAndPreviewPictures() {
    UiTestEnv env;
    PrepareFolders();
    const std::string folder = InstallShipped(env.paths, "Business/Newsletter");
    auto form = OpenEditor(folder, "Newsletter");
    QCOMPARE(form->ItemCount(), 8);
    struct Expect {
        ItemKind kind;
        bool select, settings, editor, popup;
    };
    // Columns follow the struct: the kind, whether select, text settings and the editor are
    // enabled, and whether the popup is visible. Only the string item enables the editor and shows
    // the popup.
    const Expect table[] = {
        {ItemKind::BgColor, false, true, false, false},
        {ItemKind::Image, true, false, false, false},
        {ItemKind::String, false, true, true, true},
        {ItemKind::Image, true, false, false, false},
    };
    // Each pass checks item n, then Next moves to n + 1, so after the loop the current item is 4.
    for (int n = 0; n < 4; ++n) {
        QCOMPARE(form->CurrentItem(), n);
        QCOMPARE(form->ReadValues().kind, table[n].kind);
        QCOMPARE(Button(*form, "btnSelect")->isEnabled(), table[n].select);
        QCOMPARE(Button(*form, "btnTextSettings")->isEnabled(), table[n].settings);
        QCOMPARE(form->Editor()->isEnabled(), table[n].editor);
        QCOMPARE(form->Popup()->isVisible(), table[n].popup);
        QCOMPARE(Button(*form, "btnBack")->isEnabled(), n > 0);
        QCOMPARE(Button(*form, "btnNext")->text(), Str(3002));
        // The item's page alone, and the template's picture of the item.
        const std::string temp = Read(env.paths.wizardPreviewFolder + "Temp.html");
        // Temp.html must be one contiguous piece of the page. Its text is looked up in the whole
        // page, and the same number of bytes is taken from the place where it was found.
        QCOMPARE(temp, form->Page().GetText().substr(form->Page().GetText().find(temp), temp.size()));
        const QImage shown = form->findChild<QLabel*>("imgPreview")->pixmap().toImage();
        QCOMPARE(shown.size(), QSize(128, 128));
        // The preview is 128 by 128 and not blank; testing the centre or a corner still passes for
        // a picture that is white at one of them.
        QVERIFY(shown.pixelColor(64, 64) != QColor(Qt::white) ||
                shown.pixelColor(10, 10) != QColor(Qt::white));
        Click(*form, "btnNext");
    }
    // Item 4, where the loop stopped, reports a width of 0.
    QCOMPARE(form->ReadValues().width, 0);
    // Index 7 is the last of the eight items; its Next carries Str(3001) instead of Str(3002), and
    // Back returns to 6.
    GoTo(*form, 7);
    QCOMPARE(Button(*form, "btnNext")->text(), Str(3001));
    Click(*form, "btnBack");
    QCOMPARE(form->CurrentItem(), 6);

    // A template that the name no longer finds: white preview pictures, the
    // page in the wizard preview folder is edited all the same.
    form.reset();
    // The editor is already destroyed. The preview folder is refilled from the template, then the
    // template folder is removed, so the name passed below finds nothing while the page still has
    // its files.
    ClearWizardPreview();
    CopyFolderFiles(folder, env.paths.wizardPreviewFolder);
    fs::remove_all(folder);
    // The items still come from the preview copy: eight, as before.
    TPVWiz2Form lost(nullptr, "Newsletter", Files(env.paths.wizardPreviewFolder), kFields, QFont());
    lost.show();
    QCoreApplication::processEvents();
    QCOMPARE(lost.ItemCount(), 8);
    const QImage white = lost.findChild<QLabel*>("imgPreview")->pixmap().toImage();
    // Sampled every 9 pixels, 0, 9 … 126 on each axis: 15 by 15 = 225 points, all white.
    for (int y = 0; y < 128; y += 9)
        for (int x = 0; x < 128; x += 9) QCOMPARE(white.pixelColor(x, y), QColor(Qt::white));
}

void HtmlWizardTest::gifIsPastedAsItIsAfterTheNotice() {
    UiTestEnv env;
    PrepareFolders();
    const std::string folder = InstallShipped(env.paths, "Business/Newsletter");
    const std::string gif = env.dir.write("pick/button.gif", TinyGif());
    auto form = OpenEditor(folder, "Newsletter");
    // Item 1 is the header picture, nl-header.jpg.
    GoTo(*form, 1);
    const std::string before = form->Page().GetText();

    // Cancel at the notice: the item and its file stay.
    env.ui->ChooseNext(gif);
    env.ui->Answer(MessageResult::Cancel);
    Click(*form, "btnSelect");
    QCOMPARE(env.ui->messages().back().caption, LoadStr(8150));
    QCOMPARE(env.ui->messages().back().text, LoadStr(8151));
    QCOMPARE(env.ui->messages().back().kind, MessageKind::OkCancel);
    QCOMPARE(form->Page().GetText(), before);
    QVERIFY(fs::exists(env.paths.wizardPreviewFolder + "nl-header.jpg"));
    QCOMPARE(env.ui->fileDialogs().back().filter, std::string(TPVWiz2Form::kPictureFilter));

    env.ui->ChooseNext(gif);
    env.ui->Answer(MessageResult::Ok);
    Click(*form, "btnSelect");
    // On Ok the GIF is copied in unchanged under its own name and the old picture file is deleted.
    QCOMPARE(Read(env.paths.wizardPreviewFolder + "button.gif"), TinyGif());
    QVERIFY(!fs::exists(env.paths.wizardPreviewFolder + "nl-header.jpg"));
    QCOMPARE(form->ReadValues().reference, std::string("button.gif"));
    // The item keeps the template's 600 by 150 although the GIF is 1 by 1, because a GIF is not
    // fitted.
    QCOMPARE(form->ReadValues().width, 600);
    QCOMPARE(form->ReadValues().height, 150);
    auto files = form->HtmlFiles();
    QVERIFY(std::find(files.begin(), files.end(), "button.gif") != files.end());
    QVERIFY(std::find(files.begin(), files.end(), "nl-header.jpg") == files.end());
    // env.opened records each dialog shown through the test environment, so zero means no clipping
    // dialog was opened.
    QCOMPARE(env.opened.size(), std::size_t(0));  // no clipping for a GIF
}

void HtmlWizardTest::jpegIsClippedToTheTemplateSize() {
    UiTestEnv env;
    PrepareFolders();
    const std::string folder = InstallShipped(env.paths, "Business/Newsletter");
    const std::string jpeg = std::string(PELVANE_FIXTURES) + "/picture/quad-baseline.jpg";
    auto form = OpenEditor(folder, "Newsletter");
    GoTo(*form, 3);  // Topic 1 picture, 200 x 140

    // Cancel in the clipping dialog: nothing changes.
    env.ui->ChooseNext(jpeg);
    // The handler checks that the clipping frame takes the item's size before pressing anything;
    // any other frame returns -1 and presses nothing.
    env.onNextDialog([](QDialog& d) {
        auto& clip = static_cast<TPVImageClippingForm&>(d);
        if (clip.Clip().FrameWidth() != 200 || clip.Clip().FrameHeight() != 140) return -1;
        return UiTestEnv::click(d, "btnCancel");
    });
    const std::string before = form->Page().GetText();
    Click(*form, "btnSelect");
    // One dialog opened and was cancelled, so the page text and the old picture file are as they
    // were.
    QCOMPARE(env.opened.size(), std::size_t(1));
    QCOMPARE(form->Page().GetText(), before);
    QVERIFY(fs::exists(env.paths.wizardPreviewFolder + "nl-topic1.jpg"));

    env.ui->ChooseNext(jpeg);
    env.onNextDialog([](QDialog& d) {
        // The first click's result is dropped; only OK's result is handed back as the dialog's
        // answer.
        UiTestEnv::click(d, "btnMagnify");
        return UiTestEnv::click(d, "btnOK");
    });
    Click(*form, "btnSelect");
    const std::string written = form->ReadValues().reference;
    // The clipped picture gets a new name of 18 bytes, 14 before ".jpg", so it is not the 17-byte
    // source name quad-baseline.jpg.
    QVERIFY2(written.size() == 18 && written.substr(14) == ".jpg", written.c_str());
    TBitmap result;
    std::string error;
    // Whatever size quad-baseline.jpg has, the saved file is exactly the frame, 200 by 140, and
    // the img tag carries the same sizes.
    QVERIFY(LoadPicture(env.paths.wizardPreviewFolder + written, result, error));
    QCOMPARE(result.width, 200);
    QCOMPARE(result.height, 140);
    QVERIFY(!fs::exists(env.paths.wizardPreviewFolder + "nl-topic1.jpg"));
    QVERIFY(form->Page().GetText().find("src=\"" + written + "\" width=\"200\" height=\"140\"") !=
            std::string::npos);

    // An image without a size to fit to takes the picture as it is, after a question.
    const std::string sizeless =
        InstallPage(env.paths, "Sizeless", "<!image=\"P\"><img src=\"old.png\"><!image-end>\r\n");
    TempDir::writeAt(sizeless + "old.png", TinyGif());
    auto plain = OpenEditor(sizeless, "Sizeless");
    // The dialog count before the click; the same count afterwards shows that no clipping dialog
    // opened for an image without a size.
    const std::size_t dialogs = env.opened.size();
    env.ui->ChooseNext(jpeg);
    env.ui->Answer(MessageResult::Ok);
    Click(*plain, "btnSelect");
    QCOMPARE(env.opened.size(), dialogs);
    QCOMPARE(env.ui->messages().back().kind, MessageKind::OkCancel);
    QCOMPARE(plain->ReadValues().reference, std::string("quad-baseline.jpg"));
    // The picture is taken byte for byte under its source name, after the OkCancel question was
    // answered Ok.
    QCOMPARE(Read(env.paths.wizardPreviewFolder + "quad-baseline.jpg"), Read(jpeg));
}

void HtmlWizardTest::cancelledPictureDialogAsksBeforeRemovingTheGraphic() {
    UiTestEnv env;
    PrepareFolders();
    const std::string folder = InstallShipped(env.paths, "Business/Newsletter");
    auto form = OpenEditor(folder, "Newsletter");
    GoTo(*form, 1);
    const std::string before = form->Page().GetText();
    // An empty choice stands for a cancelled file dialog. While the item still has a graphic, a
    // question follows; No leaves the page and the file as they were.
    env.ui->ChooseNext("");
    env.ui->Answer(MessageResult::No);
    Click(*form, "btnSelect");
    QCOMPARE(env.ui->messages().back().caption, LoadStr(1150));
    QCOMPARE(env.ui->messages().back().text, LoadStr(1151));
    QCOMPARE(form->Page().GetText(), before);
    QVERIFY(fs::exists(env.paths.wizardPreviewFolder + "nl-header.jpg"));

    env.ui->ChooseNext("");
    env.ui->Answer(MessageResult::Yes);
    Click(*form, "btnSelect");
    // Yes clears the reference but keeps the template's width 600 in the tag, and deletes
    // nl-header.jpg.
    QCOMPARE(form->ReadValues().reference, std::string());
    QVERIFY(form->Page().GetText().find("<img src=\"\" width=\"600\"") != std::string::npos);
    QVERIFY(!fs::exists(env.paths.wizardPreviewFolder + "nl-header.jpg"));

    // With no graphic left, a cancelled dialog asks nothing.
    const std::size_t asked = env.ui->messages().size();
    // The reference is now empty, so a cancelled dialog has nothing to ask about and the message
    // count does not grow.
    env.ui->ChooseNext("");
    Click(*form, "btnSelect");
    QCOMPARE(env.ui->messages().size(), asked);
}

void HtmlWizardTest::ownTemplateAgainStartsFromTheMailsHtml() {
    UiTestEnv env;
    PrepareFolders();
    const std::string folder = InstallShipped(env.paths, "Business/Newsletter");
    InstallShipped(env.paths, "Events/Invitation");
    // The main preview folder holds the Newsletter with one colour changed, as a mail made from
    // that template would.
    CopyFolderFiles(folder, env.paths.mainPreviewFolder);
    std::string edited = Read(folder + "index.html");
    // 7 is the length of "#EEF2F5", so exactly that colour text is replaced.
    edited.replace(edited.find("#EEF2F5"), 7, "#123456");
    TempDir::writeAt(env.paths.mainPreviewFolder + "index.html", edited);

    TPVWiz1Form chooser(nullptr, "Newsletter");
    QCOMPARE(chooser.Tree()->currentItem()->text(0), QString("Newsletter"));
    Click(chooser, "btnNext");
    // For the mail's own template, the wizard copy starts from the main preview folder, so the
    // changed colour is there.
    QCOMPARE(Read(env.paths.wizardPreviewFolder + "index.html"), edited);

    // Another template starts from its fresh files.
    TPVWiz1Form other(nullptr, "Newsletter");
    // Picking another template copies that template's files fresh, so the wizard preview matches
    // the Invitation folder file for file.
    other.Tree()->setCurrentItem(
        other.Tree()->findItems("Invitation", Qt::MatchExactly | Qt::MatchRecursive)[0]);
    Click(other, "btnNext");
    QCOMPARE(other.TemplateName(), std::string("Invitation"));
    QCOMPARE(Files(env.paths.wizardPreviewFolder), Files(env.paths.htmlTemplateRoot + "Events/Invitation/"));
}

void HtmlWizardTest::textSettingsOnStringItems() {
    UiTestEnv env;
    PrepareFolders();
    // "Big" has a face, a size and a colour, and " small" has none: bytes 0 to 2 are styled and
    // byte 3 onward is plain.
    const std::string folder = InstallPage(env.paths, "Styled",
                                           "<!string=\"T\"><font face=\"Nowhere Sans\" size=\"5\" "
                                           "color=\"#FF0000\">Big</font> small<!string-end>\r\n");
    auto form = OpenEditor(folder, "Styled");
    TPVStringEditor* editor = form->Editor();
    // This copy is taken before any dialog, to show that the first two dialogs change nothing.
    const TStyledText original = editor->Model();
    QCOMPARE(original.StyleAt(0).size, 5);
    QCOMPARE(original.StyleAt(0).face, std::string("Nowhere Sans"));

    // Empty selection: the dialog shows the caret's style, OK changes nothing.
    editor->SelectBytes(1, 0);
    // The handler checks that the dialog shows the caret's style, size 5 and colour 0xFF0000, and
    // then changes the size. With nothing selected, the model must still equal the original
    // afterwards.
    env.onNextDialog([](QDialog& d) {
        auto& dlg = static_cast<TPVWiz2FontStyleForm&>(d);
        if (dlg.Style().size != 5 || dlg.Style().color != 0xFF0000) return -1;
        d.findChild<QComboBox*>("cmbSize")->setCurrentIndex(1);
        return UiTestEnv::click(d, "btnOK");
    });
    Click(*form, "btnTextSettings");
    QCOMPARE(env.opened.size(), std::size_t(1));
    QVERIFY(editor->Model() == original);

    // Caret at the end: no dialog.
    editor->SelectBytes(static_cast<int>(original.Size()), 0);
    // Offset Size() is past the last byte, where there is no style to show, so no dialog opens and
    // the count stays 1.
    Click(*form, "btnTextSettings");
    QCOMPARE(env.opened.size(), std::size_t(1));

    // "No Specification" and "None" remove size and face; bold and colour as chosen.
    editor->SelectBytes(0, 3);
    // Index 0 of each combo means no size and no face; after Delete Color the colour reads -1.
    env.onNextDialog([](QDialog& d) {
        d.findChild<QComboBox*>("cmbSize")->setCurrentIndex(0);
        d.findChild<QComboBox*>("cmbFont")->setCurrentIndex(0);
        d.findChild<QToolButton*>("btnBold")->setChecked(true);
        UiTestEnv::click(d, "btnDeleteColor");
        return UiTestEnv::click(d, "btnOK");
    });
    Click(*form, "btnTextSettings");
    for (int i = 0; i < 3; ++i) {
        const HTMLAttr& s = editor->Model().StyleAt(i);
        QCOMPARE(s.size, 0);
        QCOMPARE(s.face, std::string());
        QCOMPARE(s.color, -1);
        QVERIFY(s.bold);
    }
    // Only the three selected bytes change; byte 3, the space, keeps its original style.
    QVERIFY(editor->Model().StyleAt(3) == original.StyleAt(3));
    // When written out, the cleared face, size and colour drop the font tag, and only the bold
    // remains.
    Click(*form, "btnNext");
    QCOMPARE(Read(env.paths.mainPreviewFolder + "index.html"),
             std::string("<!string=\"T\"><b>Big</b> small<!string-end>\r\n"));
}

void HtmlWizardTest::textSettingsOnBackgroundColour() {
    UiTestEnv env;
    PrepareFolders();
    const std::string folder = InstallShipped(env.paths, "Business/Newsletter");
    auto form = OpenEditor(folder, "Newsletter");
    // Item 0 of the Newsletter is the background colour, 0xEEF2F5.
    QCOMPARE(form->ReadValues().color, 0xEEF2F5);
    // "Delete Color Setting" keeps the background colour there is.
    env.onNextDialog([](QDialog& d) {
        // For a background colour the font list is disabled; the handler refuses any other dialog
        // with -1.
        if (d.findChild<QComboBox*>("cmbFont")->isEnabled()) return -1;
        UiTestEnv::click(d, "btnDeleteColor");
        return UiTestEnv::click(d, "btnOK");
    });
    Click(*form, "btnTextSettings");
    QCOMPARE(form->ReadValues().color, 0xEEF2F5);
    // A colour picked in the system dialog is written at once.
    env.onNextDialog([&env](QDialog& d) {
        // Registered from inside the style dialog's handler, so it answers the colour dialog that
        // clicking pnlColor opens; returning Accepted hands back the colour already set.
        env.onNextDialog([](QDialog& c) {
            static_cast<QColorDialog&>(c).setCurrentColor(QColor(0x12, 0xAB, 0xCD));
            return static_cast<int>(QDialog::Accepted);
        });
        UiTestEnv::click(d, "pnlColor");
        return UiTestEnv::click(d, "btnOK");
    });
    Click(*form, "btnTextSettings");
    QCOMPARE(form->ReadValues().color, 0x12ABCD);
    // The page text takes the picked colour at once, as an upper-case hex bgcolor.
    QVERIFY(form->Page().GetText().find("bgcolor=\"#12ABCD\"") != std::string::npos);
}

void HtmlWizardTest::typedTextTakesTheStyleBeforeIt() {
    UiTestEnv env;
    PrepareFolders();
    const std::string folder = InstallPage(env.paths, "Single", kStringPage);
    auto form = OpenEditor(folder, "Single");
    TPVStringEditor* editor = form->Editor();
    editor->setFocus();
    // Byte 0 has nothing before it, so "x" takes the default style; "y" typed at 5, after the bold
    // "d", takes bold.
    editor->SelectBytes(0, 0);
    QTest::keyClicks(editor, "x");
    editor->SelectBytes(5, 0);  // after "xBold"
    QTest::keyClicks(editor, "y");
    QCOMPARE(editor->Model().Text(), std::string("xBoldy rest"));
    QVERIFY(editor->Model().StyleAt(0) == HTMLAttr{});
    QVERIFY(editor->Model().StyleAt(5).bold);
    // Byte 6, the space, stays plain, so only the inserted byte took the bold.
    QVERIFY(!editor->Model().StyleAt(6).bold);
    // Japanese through the input method: two records for each character.
    editor->SelectBytes(0, 0);
    // The character becomes two CP932 bytes at the start, so every later offset moves by two: "x"
    // is now byte 2 and "Bold" is bytes 3 to 6.
    UiTestEnv::typeInto(editor, QString::fromUtf8("漢"));
    QCOMPARE(editor->Model().Text(), Utf8ToCp932("漢") + "xBoldy rest");
    // Deleting a selection takes its records along; typing over one styles like the byte before.
    editor->SelectBytes(3, 4);  // "Bold"
    // "Z" replaces "Bold" and takes the style of byte 2, the plain "x"; "y" moves to byte 4 and
    // stays bold.
    QTest::keyClicks(editor, "Z");
    QCOMPARE(editor->Model().Text(), Utf8ToCp932("漢") + "xZy rest");
    QVERIFY(!editor->Model().StyleAt(3).bold);
    QVERIFY(editor->Model().StyleAt(4).bold);
    // A line break is written "<br>".
    editor->SelectBytes(static_cast<int>(editor->Model().Size()), 0);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, "end");
    Click(*form, "btnNext");
    // Only "y" keeps bold, so the written page wraps it alone in <b>.
    QCOMPARE(Read(env.paths.mainPreviewFolder + "index.html"),
             "<html><body>\r\n<!string=\"Greeting\">" + Utf8ToCp932("漢") +
                 "xZ<b>y</b> rest<br>end<!string-end>\r\n</body></html>\r\n");
}

void HtmlWizardTest::placeholdersAreOneUnitAndFieldsGoInWhole() {
    UiTestEnv env;
    PrepareFolders();
    const std::string folder =
        InstallPage(env.paths, "Fields", "<!string=\"T\">Dear [[Name]] san<!string-end>\r\n");
    auto form = OpenEditor(folder, "Fields");
    TPVStringEditor* editor = form->Editor();
    editor->setFocus();
    // Backspace just after a placeholder removes it whole.
    editor->SelectBytes(13, 0);
    // In "Dear [[Name]] san" the placeholder is bytes 5 to 12, so offset 13 lies just after it,
    // and one Backspace removes all eight bytes.
    QTest::keyClick(editor, Qt::Key_Backspace);
    QCOMPARE(editor->Model().Text(), std::string("Dear  san"));
    // A field inserted from the popup with the caret inside a placeholder
    // goes in after it.
    editor->SelectBytes(5, 0);
    // ButtonClick(1) inserts kFields[1] at offset 5, which restores the original text.
    form->Popup()->ButtonClick(1);
    QCOMPARE(editor->Model().Text(), std::string("Dear [[Name]] san"));
    editor->SelectBytes(8, 0);  // inside [[Name]]
    // Offset 8 is inside [[Name]], so the field goes in at 13, after the placeholder.
    form->Popup()->ButtonClick(0);
    QCOMPARE(editor->Model().Text(), std::string("Dear [[Name]][[Mail Address]] san"));
    // Typing inside a placeholder lands after it.
    editor->SelectBytes(7, 0);
    // Typing at 7, inside [[Name]], is moved to 13, between the two placeholders.
    QTest::keyClicks(editor, "!");
    QCOMPARE(editor->Model().Text(), std::string("Dear [[Name]]![[Mail Address]] san"));
    // A mouse selection that ends inside a placeholder takes it whole.
    editor->SelectBytes(2, 6);
    // The selection starts at byte 2, is six bytes long, and ends at 7 inside [[Name]]. The
    // release widens it to the placeholder's end, 13, so the length becomes 13 - 2 = 11.
    QTest::mouseRelease(editor->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(editor->SelStartByte(), 2);
    QCOMPARE(editor->SelLengthByte(), 11);
}

void HtmlWizardTest::typingPastTheLimitIsRefused() {
    UiTestEnv env;
    PrepareFolders();
    // The text is two records short of the limit, so "bc" fills it exactly.
    const std::string text(TPVStringEditor::kMaxRecords - 2, 'a');
    const std::string folder = InstallPage(env.paths, "Long", "<!string=\"T\">" + text + "<!string-end>\r\n");
    auto form = OpenEditor(folder, "Long");
    TPVStringEditor* editor = form->Editor();
    editor->setFocus();
    editor->SelectBytes(0, 0);
    QTest::keyClicks(editor, "bc");
    QCOMPARE(editor->RecordCount(), TPVStringEditor::kMaxRecords);
    // "d" and Return are both refused at the limit, so the text stays "bc" followed by the a's.
    QTest::keyClicks(editor, "d");
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(editor->Model().Text(), "bc" + text);
    QVERIFY(form->findChild<QLabel*>("lblStatus")->text().contains("25000"));
    // Typing over a selection of the same size still fits.
    editor->SelectBytes(0, 1);
    // Replacing one selected byte with one byte leaves the count at the limit, so it is accepted.
    QTest::keyClicks(editor, "Q");
    QCOMPARE(editor->Model().Text(), "Qc" + text);

    // A character the page's Shift_JIS cannot hold is refused as well.
    editor->SelectBytes(0, 2);
    // Sent as a single commit rather than as key clicks, the way an input method delivers a
    // character.
    QInputMethodEvent emoji;
    emoji.setCommitString(QString::fromUtf8("\U0001F600"));  // one commit, as an input method sends it
    // This would replace the selected "Qc"; the refusal leaves both the model and the widget's
    // text as they were.
    QApplication::sendEvent(editor, &emoji);
    QCOMPARE(editor->Model().Text(), "Qc" + text);
    QCOMPARE(editor->toPlainText().size(), static_cast<qsizetype>(text.size() + 2));
    QVERIFY(form->findChild<QLabel*>("lblStatus")->text().contains("Shift_JIS"));
}

void HtmlWizardTest::nextWritesTheItemAndCancelLeavesTheMail() {
    UiTestEnv env;
    PrepareFolders();
    InstallShipped(env.paths, "Business/Newsletter");
    auto main = QuietMainForm(env);
    // Select mode: the greeting is edited, "Next" writes it, then Cancel.
    std::string pageAfterNext;
    // Handlers are taken in the order they were registered: the chooser first, then the editing
    // page it leads to.
    env.onNextDialog(ChooseTemplate("Newsletter"));
    env.onNextDialog([&](QDialog& d) {
        auto& form = static_cast<TPVWiz2Form&>(d);
        d.show();
        QCoreApplication::processEvents();
        // Item 2 is the greeting string item; Next on it writes the typed text into the page
        // before Cancel.
        GoTo(form, 2);
        form.Editor()->setFocus();
        form.Editor()->SelectBytes(0, 0);
        QTest::keyClicks(form.Editor(), "NEW ");
        Click(form, "btnNext");
        pageAfterNext = form.Page().GetText();
        // Cancel comes after Next, so the page had the change, yet neither preview folder keeps
        // anything and the mail takes no template.
        return UiTestEnv::click(d, "btnCancel");
    });
    main->findChild<QAction*>("actSelectHtmlTemplate")->trigger();
    // Item names in the page are CP932 text, so the expected name is converted before searching.
    QVERIFY(pageAfterNext.find("<!string=\"" + Utf8ToCp932("ごあいさつ (Greeting)") + "\">NEW <b>[[Name]]") !=
            std::string::npos);
    QVERIFY(Files(env.paths.mainPreviewFolder).empty());
    QVERIFY(Files(env.paths.wizardPreviewFolder).empty());
    QCOMPARE(main->Document().htmlTemplateName, std::string());
    QVERIFY(main->Document().modified);  // as after any run of the command
    QVERIFY(!main->findChild<QAction*>("actEditHtmlTemplate")->isEnabled());

    // The same through to "Done": the mail takes the page and its files.
    env.onNextDialog(ChooseTemplate("Newsletter"));
    env.onNextDialog([&](QDialog& d) {
        auto& form = static_cast<TPVWiz2Form&>(d);
        d.show();
        QCoreApplication::processEvents();
        GoTo(form, 2);
        form.Editor()->SelectBytes(0, 0);
        QTest::keyClicks(form.Editor(), "NEW ");
        GoTo(form, 7);
        // At item 7, the last, Next finishes the wizard.
        return UiTestEnv::click(d, "btnNext");
    });
    main->findChild<QAction*>("actSelectHtmlTemplate")->trigger();
    QCOMPARE(main->Document().htmlTemplateName, std::string("Newsletter"));
    const std::string finished = Read(env.paths.mainPreviewFolder + "index.html");
    QVERIFY(finished.find(">NEW <b>[[Name]]") != std::string::npos);
    // The document's file list, once sorted, must match the main preview folder file for file.
    std::vector<std::string> list = main->Document().htmlFiles;
    std::sort(list.begin(), list.end());
    QCOMPARE(list, Files(env.paths.mainPreviewFolder));
    QVERIFY(Files(env.paths.wizardPreviewFolder).empty());
    QVERIFY(main->findChild<QAction*>("actEditHtmlTemplate")->isEnabled());
    QVERIFY(main->findChild<QAction*>("actDeleteHtml")->isEnabled());

    // Edit mode: changes cancelled leave the mail's HTML as it is.
    env.onNextDialog([&](QDialog& d) {
        auto& form = static_cast<TPVWiz2Form&>(d);
        d.show();
        QCoreApplication::processEvents();
        // Edit mode opens no chooser, so this is the only handler; it refuses with -1 any page
        // that is not the mail's finished HTML.
        if (form.Page().GetText() != finished) return -1;
        GoTo(form, 2);
        form.Editor()->SelectBytes(0, 0);
        QTest::keyClicks(form.Editor(), "MORE ");
        Click(form, "btnNext");
        return UiTestEnv::click(d, "btnCancel");
    });
    main->findChild<QAction*>("actEditHtmlTemplate")->trigger();
    // Changes written by Next and then cancelled leave the main preview's page as it was.
    QCOMPARE(Read(env.paths.mainPreviewFolder + "index.html"), finished);
    QVERIFY(Files(env.paths.wizardPreviewFolder).empty());
}

void HtmlWizardTest::closeBoxEndsLikeCancel() {
    UiTestEnv env;
    PrepareFolders();
    const std::string folder = InstallShipped(env.paths, "Business/Newsletter");
    auto form = OpenEditor(folder, "Newsletter");
    QVERIFY(!Files(env.paths.wizardPreviewFolder).empty());
    // Closing through close() counts as Rejected and empties both preview folders.
    form->close();
    QCOMPARE(form->result(), int(QDialog::Rejected));
    QVERIFY(Files(env.paths.wizardPreviewFolder).empty());
    QVERIFY(Files(env.paths.mainPreviewFolder).empty());
}

void HtmlWizardTest::mainWindowHtmlCommands() {
    UiTestEnv env;
    PrepareFolders();
    InstallShipped(env.paths, "Seasonal/Summer Greeting");
    auto main = QuietMainForm(env);
    QAction* select = main->findChild<QAction*>("actSelectHtmlTemplate");
    QAction* edit = main->findChild<QAction*>("actEditHtmlTemplate");
    QAction* remove = main->findChild<QAction*>("actDeleteHtml");
    QCOMPARE(select->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
    QVERIFY(select->isEnabled());
    QVERIFY(!edit->isEnabled());
    QVERIFY(!remove->isEnabled());
    auto* toolbar = main->findChild<QToolBar*>("ToolBar1");
    QVERIFY(toolbar->actions().indexOf(select) == 3);
    QCOMPARE(select->toolTip(), Str(9953));

    // Cancel in the chooser still marks the mail changed.
    QVERIFY(!main->Document().modified);
    env.onNextDialog([](QDialog& d) { return UiTestEnv::click(d, "btnCancel"); });
    // The key press goes through the shortcut, and env.opened shows that only the chooser opened.
    QTest::keyClick(main.get(), Qt::Key_H, Qt::ControlModifier);
    QCOMPARE(env.opened, std::vector<QString>{"TPVWiz1Form"});
    QVERIFY(main->Document().modified);
    QVERIFY(main->Popup()->isVisible());

    env.onNextDialog(ChooseTemplate("Summer Greeting"));
    env.onNextDialog([](QDialog& d) {
        d.show();
        QCoreApplication::processEvents();
        auto& form = static_cast<TPVWiz2Form&>(d);
        // This runs to whatever the last item is, so the test does not depend on Summer Greeting's
        // item count.
        GoTo(form, form.ItemCount() - 1);
        return UiTestEnv::click(d, "btnNext");
    });
    select->trigger();
    QVERIFY(edit->isEnabled());
    QVERIFY(remove->isEnabled());
    auto* tabs = main->findChild<QTabWidget*>("tabMailText");
    // A finished wizard switches the mail text tabs to index 1 and shows the main preview's
    // index.html in the HTML view.
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(main->findChild<THtmlView*>("htmlView")->shownFile(),
             FromNativePath(env.paths.mainPreviewFolder + "index.html"));

    // The mail survives a save and an open with its HTML.
    const std::string saved = env.dir.file("html.pvd");
    QVERIFY(main->SaveDocument(saved));
    // A new document disables editing and returns the tabs to index 0.
    main->NewDocument();
    QVERIFY(!edit->isEnabled());
    QCOMPARE(tabs->currentIndex(), 0);
    // OpenDocument takes no path and opens Document().path, so the path is set first.
    main->Document().path = saved;
    main->OpenDocument();
    QVERIFY(edit->isEnabled());
    QCOMPARE(main->Document().htmlTemplateName, std::string("Summer Greeting"));

    // Delete HTML: No keeps it, Yes removes it.
    env.ui->Answer(MessageResult::No);
    // No keeps the files. The same question answered Yes deletes them and resets the template
    // name, the file list, both actions and the tab.
    remove->trigger();
    QCOMPARE(env.ui->messages().back().caption, LoadStr(1152));
    QCOMPARE(env.ui->messages().back().text, LoadStr(1153));
    QVERIFY(!Files(env.paths.mainPreviewFolder).empty());
    env.ui->Answer(MessageResult::Yes);
    remove->trigger();
    QVERIFY(Files(env.paths.mainPreviewFolder).empty());
    QCOMPARE(main->Document().htmlTemplateName, std::string());
    QVERIFY(main->Document().htmlFiles.empty());
    QVERIFY(!edit->isEnabled());
    QVERIFY(!remove->isEnabled());
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(main->Document().modified);
}

void HtmlWizardTest::gettingStartedHtmlMailRunsTheWizard() {
    UiTestEnv env;
    PrepareFolders();
    InstallShipped(env.paths, "Seasonal/Summer Greeting");
    IniWriteString(env.paths.settingsFile, "SETUP", "FirstRun", "0");
    // With StartShortcut "1", showing the window opens TPVStartShortcut.
    IniWriteString(env.paths.settingsFile, "SETUP", "StartShortcut", "1");
    // The handler refuses with -1 unless btnHtmlMail exists and is enabled; it hands back the
    // dialog's own result after the click.
    env.onNextDialog([](QDialog& d) {
        auto* html = d.findChild<QToolButton*>("btnHtmlMail");
        if (!html || !html->isEnabled()) return -1;
        d.show();
        QTest::mouseClick(html, Qt::LeftButton);
        return d.result();
    });
    // This cancels the chooser that the start dialog's HTML button opens.
    env.onNextDialog([](QDialog& d) { return UiTestEnv::click(d, "btnCancel"); });
    TPVMainForm main(QStringList{});
    main.show();
    // The dialogs may open after show() returns, so the test waits up to 20 times 10 ms, 200 ms in
    // all, for both to be recorded.
    for (int i = 0; i < 20 && env.opened.size() < 2; ++i) QTest::qWait(10);
    QCOMPARE(env.opened, (std::vector<QString>{"TPVStartShortcut", "TPVWiz1Form"}));
}

void HtmlWizardTest::pageWithoutItemsIsRefusedWithAMessage() {
    UiTestEnv env;
    PrepareFolders();
    const std::string folder = InstallPage(env.paths, "Plain", "<html><body>No items</body></html>\r\n");
    auto form = OpenEditor(folder, "Plain");
    // QTRY_COMPARE polls until the page has rejected itself, instead of checking once right after
    // showing.
    QTRY_COMPARE(form->result(), int(QDialog::Rejected));
    QVERIFY(!env.ui->messages().empty());
    QCOMPARE(env.ui->messages().back().text, ItemProblemText(ItemResult::NoItems, 0));
    QVERIFY(Files(env.paths.wizardPreviewFolder).empty());
}

void HtmlWizardTest::windowPlacementsAreKept() {
    UiTestEnv env;
    PrepareFolders();
    const std::string folder = InstallPage(env.paths, "Single", kStringPage);
    // Reads a placement key from the WINDOW section of the settings file; an empty value means it
    // was not written.
    const auto stored = [&](const char* key) {
        return IniReadString(env.paths.settingsFile, "WINDOW", key, "");
    };
    {
        TPVWiz1Form chooser(nullptr, "");
        // Cancelling the chooser writes its placement under Wiz1Form, which is checked after the
        // chooser is destroyed.
        UiTestEnv::click(chooser, "btnCancel");
    }
    QVERIFY(!stored("Wiz1Form").empty());
    {
        auto form = OpenEditor(folder, "Single");
        // This size is stored under Wiz2Form when the page is cancelled, and the next editing page
        // opens with it.
        form->resize(700, 530);
        env.onNextDialog([](QDialog& d) { return UiTestEnv::click(d, "btnCancel"); });
        form->Editor()->SelectBytes(0, 0);
        Click(*form, "btnTextSettings");
        // The font style dialog's key is written by the time that dialog is cancelled, while the
        // editing page is still open.
        QVERIFY(!stored("Wiz2FontStyleForm").empty());
        Click(*form, "btnCancel");
    }
    QVERIFY(!stored("Wiz2Form").empty());
    // The next editing page comes back at the size it was left with.
    auto again = OpenEditor(folder, "Single");
    QCOMPARE(again->size(), QSize(700, 530));
}

PELVANE_UI_TEST(HtmlWizardTest);
#include "HtmlWizardTest.moc"
