/*
 * Lets the user pick an HTML template from a tree of the folders under the template root,
 * previewing the chosen folder's index.html beside it. AddFolder walks the folders recursively,
 * giving each folder that has an index.html an entry in index_ and storing that entry's position
 * on its node under kIndexRole. TreeView1Change reads the role to set chosenPath_ and chosenName_
 * and to enable Next. btnNextClick fills the wizard preview folder from that template, or from the
 * mail's current HTML when the mail already uses it, then lists the files and accepts.
 */
#include "html/forms/TPVWiz1Form.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "shell/Commonfunc.h"
#include "shell/forms/HtmlView.h"
#include "shell/forms/QtCodec.h"
#include "shell/forms/QtWindowPlacement.h"

namespace {
// Set only on template nodes; the root and plain folders lack it, which is how TreeView1Change
// tells them apart.
constexpr int kIndexRole = Qt::UserRole + 1;
}

TPVWiz1Form::TPVWiz1Form(QWidget* owner, const std::string& currentTemplate)
    : QDialog(owner), currentTemplate_(currentTemplate) {
    setObjectName("PVWiz1Form");
    setWindowTitle("Select HTML Template");
    auto* layout = new QVBoxLayout(this);
    auto* split = new QSplitter(this);
    TreeView1 = new QTreeWidget(split);
    TreeView1->setObjectName("TreeView1");
    TreeView1->setHeaderHidden(true);
    TreeView1->setColumnCount(1);
    browser_ = new THtmlView(split);
    browser_->setObjectName("htmlPreview");
    split->addWidget(TreeView1);
    split->addWidget(browser_);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({220, 480});
    layout->addWidget(split, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Next stays disabled until a template node is current.
    btnNext = new QPushButton(Str(3002), this);
    btnNext->setObjectName("btnNext");
    btnNext->setDefault(true);
    btnNext->setEnabled(false);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("btnCancel");
    buttons->addWidget(btnNext);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(btnNext, &QPushButton::clicked, this, &TPVWiz1Form::btnNextClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(720, 480);
    // The saved placement is restored after the default size, so it wins.
    RestoreWindowPlacement(this, "Wiz1Form");

    BuildTree();
    connect(TreeView1, &QTreeWidget::currentItemChanged, this, &TPVWiz1Form::TreeView1Change);
    if (!currentTemplate_.empty()) {
        const std::string folder = FindTemplateFolder(currentTemplate_);
        // FindTemplateFolder gives "/" when no folder is found. The page is previewed even if the
        // folder has no node, and Next then stays off.
        if (folder != "/") {
            browser_->ShowFile(FromNativePath(folder + "index.html"));
            SelectTemplate(folder);
        }
    }
}

void TPVWiz1Form::BuildTree() {
    auto* root = new QTreeWidgetItem(TreeView1, QStringList(Str(4500)));
    root->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    AddFolder(root, Paths().htmlTemplateRoot);
    root->setExpanded(true);
}

void TPVWiz1Form::AddFolder(QTreeWidgetItem* node, const std::string& folder) {
    // Sub-folders by name without regard to case, as the tree is sorted.
    QDir dir(FromNativePath(folder));
    QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString& name : names) {
        // Folders named "preview" are left out at every depth.
        if (name == "preview") continue;
        bool lossy = false;
        const std::string path = ToNativePath(dir.filePath(name), &lossy);
        if (lossy) continue;  // no text of the mail could name it
        auto* child = new QTreeWidgetItem(node, QStringList(name));
        child->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
        const std::string sub = path + "/";
        // Templates beyond kMaxTemplates stay plain folders; a template's sub-folders are still
        // searched, so templates may nest.
        if (FileExists(sub + "index.html") && static_cast<int>(index_.size()) < kMaxTemplates) {
            child->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
            child->setData(0, kIndexRole, static_cast<int>(index_.size()));
            index_.push_back({sub});
        }
        AddFolder(child, sub);
        child->setExpanded(true);
    }
}

bool TPVWiz1Form::SelectTemplate(const std::string& path) {
    QTreeWidgetItemIterator it(TreeView1);
    for (; *it; ++it) {
        const QVariant data = (*it)->data(0, kIndexRole);
        if (data.isValid() && index_[data.toInt()].path == path) {
            TreeView1->setCurrentItem(*it);
            // Called directly so the preview and Next follow even when the item was already
            // current and no change signal comes.
            TreeView1Change();
            return true;
        }
    }
    return false;
}

void TPVWiz1Form::TreeView1Change() {
    QTreeWidgetItem* item = TreeView1->currentItem();
    const QVariant data = item ? item->data(0, kIndexRole) : QVariant();
    if (!data.isValid()) {
        btnNext->setEnabled(false);
        chosenPath_.clear();
        chosenName_.clear();
        return;
    }
    btnNext->setEnabled(true);
    chosenPath_ = index_[data.toInt()].path;
    // The node text, the folder name, is what btnNextClick compares with currentTemplate_.
    chosenName_ = ToCp932(item->text(0));
    browser_->ShowFile(FromNativePath(chosenPath_ + "index.html"));
}

void TPVWiz1Form::btnNextClick() {
    if (chosenPath_.empty()) return;
    // The wizard preview folder holds this run's files only.
    ClearWizardPreview();
    if (!currentTemplate_.empty() && chosenName_ == currentTemplate_ &&
        FileExists(Paths().mainPreviewFolder + "index.html"))
        CopyMainPreviewToWizard();  // go on from the mail's current HTML
    else
        CopyFolderFiles(chosenPath_, Paths().wizardPreviewFolder);
    ListFolderFiles(Paths().wizardPreviewFolder, htmlFiles_);
    templateName_ = chosenName_;
    accept();
}

void TPVWiz1Form::done(int result) {
    // Every close passes through done, so the placement is saved for OK, Cancel and the close box
    // alike.
    SaveWindowPlacement(this, "Wiz1Form");
    QDialog::done(result);
}
