// Makes one mail document with the HTML template wizard from every template
// under a template root, the way a user does it in the main window: "Select
// HTML Template...", the template chosen in the tree, the first local image
// item given a new JPEG through "Select" and the clipping dialog (magnified
// twice), "NEW " typed at the start of the first string item, "Next" to
// "Done", then "Save". For tests/interop/test_wizard_mail.py, which sends
// the documents and parses them back.
//
//   make_wizard_mails <template root> <picture.jpg> <folder>
//
// Writes <folder>/<n>.pvd and <folder>/manifest.json: for each document the
// template's name (UTF-8), the clipped picture's file name and the size the
// template gives that image.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "html/forms/TPVImageClippingForm.h"
#include "html/forms/TPVStringEditor.h"
#include "html/forms/TPVWiz1Form.h"
#include "html/forms/TPVWiz2Form.h"
#include "shell/Codec.h"
#include "shell/Commonfunc.h"
#include "shell/IniFile.h"
#include "shell/forms/ModalRunner.h"
#include "shell/forms/TPVMainForm.h"
#include "support/JsonText.h"
#include "support/ScriptedUiServices.h"

namespace fs = std::filesystem;

namespace {

// Drives the real main window and the HTML template wizard through Qt and saves one document per
// template found under the root. main walks the template tree, gives each template a fresh set of
// application folders and calls MakeOne. MakeOne installs a modal runner that hands each dialog
// the window opens to the next queued handler. The handlers pick the template, clip the picture
// into the first local image item, type into the first string item and press Next to the end. Fail
// ends the process with status 1 at any step that does not go as scripted.
[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "make_wizard_mails: %s\n", what.c_str());
    std::exit(1);
}

// Searches depth first in name order. A folder is listed only when it holds a regular index.html,
// but it is searched either way; folders named preview are neither listed nor searched.
void FindTemplates(const fs::path& root, std::vector<fs::path>& out) {
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.is_directory() && entry.path().filename() != "preview") folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());
    for (const auto& f : folders) {
        if (fs::is_regular_file(f / "index.html")) out.push_back(f);
        FindTemplates(f, out);
    }
}

// Clicks only a button that exists and is enabled; otherwise the run stops, so a wizard step that
// disables its button is reported, not skipped.
void Click(QWidget& w, const char* name) {
    auto* b = w.findChild<QPushButton*>(name);
    if (!b || !b->isEnabled()) Fail(std::string("no enabled button ") + name);
    QTest::mouseClick(b, Qt::LeftButton);
}

// Holds the values for the manifest. clipped, width and height are read from the image item after
// the clipping dialog has closed; clipped stays empty until then.
struct Made {
    std::string name;
    std::string clipped;
    int width = 0;
    int height = 0;
};

// One document from the template `folder` (its name must be unique).
Made MakeOne(const fs::path& folder, const std::string& picture, const std::string& pvd,
             const std::shared_ptr<ScriptedUiServices>& ui) {
    Made made;
    made.name = folder.filename().string();
    std::vector<std::function<int(QDialog&)>> handlers;
    // Dialogs are answered in the order the handlers were queued. A handler may queue more
    // handlers, which then answer the dialogs it opens itself. A dialog with no handler left stops
    // the run.
    SetModalRunner([&handlers](QDialog& d) {
        if (handlers.empty()) Fail(std::string("unexpected dialog ") + d.metaObject()->className());
        auto h = std::move(handlers.front());
        handlers.erase(handlers.begin());
        return h(d);
    });

    TPVMainForm main(QStringList{});
    main.show();
    QCoreApplication::processEvents();
    TPVDatabase& book = main.AddressBook();
    // Field names 0 and 1 are the ones the merge fields in recipient and subject refer to, with
    // every other name left empty; the single record is marked selected.
    book.FieldNames.assign(TPVDatabase::FieldCount, std::string());
    book.FieldNames[0] = "Mail Address";
    book.FieldNames[1] = "Name";
    book.Records[0].Values.assign(TPVDatabase::FieldCount, std::string());
    book.Records[0].Values[0] = "hanako@example.jp";
    book.Records[0].Values[1] = Utf8ToCp932("鈴木花子");
    book.Records[0].Selected = 1;
    book.Count = 1;
    main.Document().recipient = "[[Mail Address]]";
    main.Document().subject = Utf8ToCp932("[[Name]]様へのご案内");
    main.ShowDocumentHeader();
    main.findChild<QPlainTextEdit*>("memoBody")
        ->setPlainText(QString::fromUtf8("[[Name]]様\nHTML のご案内です。"));

    // First dialog: the template tree. The tree is searched at all levels, so the folder name must
    // match exactly one item there.
    handlers.push_back([&](QDialog& d) {
        auto& chooser = static_cast<TPVWiz1Form&>(d);
        d.show();
        const auto found = chooser.Tree()->findItems(QString::fromStdString(made.name),
                                                     Qt::MatchExactly | Qt::MatchRecursive);
        if (found.size() != 1) Fail("template " + made.name + " not found once in the tree");
        chooser.Tree()->setCurrentItem(found.first());
        Click(d, "btnNext");
        return d.result();
    });
    handlers.push_back([&](QDialog& d) {
        auto& form = static_cast<TPVWiz2Form&>(d);
        d.show();
        QCoreApplication::processEvents();
        // Ensures only the first string item gets the text.
        bool typed = false;
        for (;;) {
            const TItemValues& read = form.ReadValues();
            // The first image item whose reference is not a web reference gets the picture:
            // ChooseNext answers the file selection with it, and the handler queued here answers
            // the clipping dialog that Select opens, magnifying twice before OK.
            if (made.clipped.empty() && read.kind == ItemKind::Image && !IsWebReference(read.reference)) {
                ui->ChooseNext(picture);
                handlers.push_back([](QDialog& clip) {
                    clip.show();
                    Click(clip, "btnMagnify");
                    Click(clip, "btnMagnify");
                    Click(clip, "btnOK");
                    return clip.result();
                });
                Click(form, "btnSelect");
                // Read after Select returns, so these are the reference and size the clipping left
                // in the item.
                made.clipped = form.ReadValues().reference;
                made.width = form.ReadValues().width;
                made.height = form.ReadValues().height;
            }
            if (!typed && read.kind == ItemKind::String) {
                form.Editor()->setFocus();
                // Puts the caret at byte 0, so NEW goes in front of the item's existing text.
                form.Editor()->SelectBytes(0, 0);
                QTest::keyClicks(form.Editor(), "NEW ");
                typed = true;
            }
            // Whether this is the last item is decided before the click moves the current item on;
            // the loop ends right after clicking on the last item.
            const bool last = form.CurrentItem() == form.ItemCount() - 1;
            Click(form, "btnNext");
            if (last) break;
        }
        return d.result();
    });
    // Runs the whole wizard synchronously through the runner; afterwards the document's template
    // name shows whether the wizard reached its end.
    main.findChild<QAction*>("actSelectHtmlTemplate")->trigger();
    // A wrong template name or no clipped image stops the run before anything is saved.
    if (main.Document().htmlTemplateName != made.name) Fail("the wizard did not finish on " + made.name);
    if (made.clipped.empty()) Fail("no image item was clipped in " + made.name);
    if (!main.SaveDocument(pvd)) Fail("could not save " + pvd);
    // Both flags are cleared after the save and before main goes out of scope.
    main.Document().modified = false;
    main.Document().addressBookModified = false;
    // The runner's lambda holds a reference to the local handlers, so it is removed before they go
    // out of scope.
    SetModalRunner({});
    return made;
}

}  // namespace

int main(int argc, char** argv) {
    // QApplication comes first because it removes the Qt options it recognizes from argc and argv,
    // so the count checked below is the tool's own.
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(resources);
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_wizard_mails <template root> <picture.jpg> <folder>\n");
        return 2;
    }
    std::string root, picture, out;
    // The core takes CP932 paths; the file-system names in argv are still used for FindTemplates
    // and for the manifest file.
    if (!PathFromFsName(argv[1], root) || !PathFromFsName(argv[2], picture) || !PathFromFsName(argv[3], out))
        Fail("CP932 cannot name the arguments");
    std::vector<fs::path> templates;
    FindTemplates(argv[1], templates);

    // Installed once for all templates; MakeOne queues the picture on it for each file selection.
    auto ui = ScriptedUiServices::Install();
    std::string manifest = "[\n";
    int n = 0;
    for (const fs::path& folder : templates) {
        // Every document is made in a fresh set of folders, as by a new start.
        const std::string base = out + "/run" + std::to_string(n) + "/";
        AppPaths paths;
        paths.installFolder = base + "bin/";
        paths.htmlTemplateRoot = root + "/";
        paths.dataFolder = base + "data/";
        paths.addrBookFolder = paths.dataFolder + "AddrBook/";
        paths.templateFolder = paths.dataFolder + "Template/";
        paths.tempFolder = base + "tmp/";
        paths.mainPreviewFolder = paths.tempFolder + "PelvaneMainPreview/";
        paths.wizardPreviewFolder = paths.tempFolder + "PelvaneWizardPreview/";
        paths.settingsFile = paths.dataFolder + "pelvane.ini";
        paths.installFile = paths.installFolder + "pelvane.ini";
        paths.logFile = paths.dataFolder + "log.txt";
        for (const std::string& f :
             {base, paths.installFolder, paths.dataFolder, paths.addrBookFolder, paths.tempFolder})
            CreateFolder(f);
        SetAppPaths(paths);
        // Both settings are written as 0 into this run's settings file before the main window is
        // built.
        IniWriteString(paths.settingsFile, "SETUP", "FirstRun", "0");
        IniWriteString(paths.settingsFile, "SETUP", "StartShortcut", "0");
        // Documents are named 0.pvd, 1.pvd and so on, in the order FindTemplates returned, with
        // the same n as their run folder.
        const std::string pvd = out + "/" + std::to_string(n) + ".pvd";
        const Made made = MakeOne(folder, picture, pvd, ui);
        manifest += std::string(n ? ",\n" : "") + "  {\"name\": " + JsonText(made.name) +
                    ", \"pvd\": " + JsonText(std::to_string(n) + ".pvd") +
                    ", \"clipped\": " + JsonText(made.clipped) +
                    ", \"width\": " + std::to_string(made.width) +
                    ", \"height\": " + std::to_string(made.height) + "}";
        ++n;
    }
    manifest += "\n]\n";
    // The manifest goes to the folder under its file-system name from argv, not under the CP932
    // out.
    FILE* f = std::fopen((std::string(argv[3]) + "/manifest.json").c_str(), "wb");
    if (!f) Fail("cannot write the manifest");
    std::fwrite(manifest.data(), 1, manifest.size(), f);
    std::fclose(f);
    return 0;
}
