// The main window's HTML mail commands: the template wizard in its two
// modes and the removal of the HTML part.

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>

#include "html/forms/TPVWiz1Form.h"
#include "html/forms/TPVWiz2Form.h"
#include "shell/Commonfunc.h"
#include "shell/UiServices.h"
#include "shell/forms/HtmlView.h"
#include "shell/forms/ModalRunner.h"
#include "shell/forms/QtCodec.h"
#include "shell/forms/TPVKoumokuForm.h"
#include "shell/forms/TPVMainForm.h"

// Adds the HTML template commands to the given menu and runs them. Selecting a template runs a
// chooser dialog and then the editor dialog; editing reopens the editor on the current template;
// deleting clears the template name, both preview folders and the file list. The document's
// htmlTemplateName and htmlFiles are the shared state: RunTemplateEditor writes them only when the
// editor is accepted, and they decide what the other commands do. AddHtmlCommands must run before
// EnableHtmlCommands, which uses the actions it creates. The select and edit commands hide popup_
// while their dialogs run.
void TPVMainForm::AddHtmlCommands(QMenu* file) {
    actSelectHtmlTemplate = file->addAction("Select &HTML Template...");
    actSelectHtmlTemplate->setObjectName("actSelectHtmlTemplate");
    actSelectHtmlTemplate->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    connect(actSelectHtmlTemplate, &QAction::triggered, this, &TPVMainForm::SelectHtmlTemplate);
    actEditHtmlTemplate = file->addAction("&Edit HTML Template...");
    actEditHtmlTemplate->setObjectName("actEditHtmlTemplate");
    connect(actEditHtmlTemplate, &QAction::triggered, this, &TPVMainForm::EditHtmlTemplate);
    actDeleteHtml = file->addAction("De&lete HTML");
    actDeleteHtml->setObjectName("actDeleteHtml");
    connect(actDeleteHtml, &QAction::triggered, this, &TPVMainForm::DeleteHtml);
    // Edit and delete start disabled; only a selection that leaves a template name turns them on.
    EnableHtmlCommands(false);
}

void TPVMainForm::EnableHtmlCommands(bool enabled) {
    actEditHtmlTemplate->setEnabled(enabled);
    actDeleteHtml->setEnabled(enabled);
}

void TPVMainForm::ShowHtmlTab() {
    // Switches to the second tab, where htmlView shows the main preview folder's index.html.
    tabMailText->setCurrentIndex(1);
    htmlView->ShowFile(FromNativePath(Paths().mainPreviewFolder + "index.html"));
}

bool TPVMainForm::RunTemplateEditor(const std::string& templateName,
                                    const std::vector<std::string>& htmlFiles) {
    TPVWiz2Form editor(this, templateName, htmlFiles, book_.FieldNames, memoBody->font());
    // On cancel the document's template name and files stay as they were, and the tab is not
    // switched.
    if (RunModal(editor) != QDialog::Accepted) return false;
    document_.htmlTemplateName = editor.TemplateName();
    document_.htmlFiles = editor.HtmlFiles();
    ShowHtmlTab();
    return true;
}

void TPVMainForm::SelectHtmlTemplate() {
    popup_->hide();
    {
        // The chooser lives in this block, so it is destroyed before popup_ is shown again.
        TPVWiz1Form chooser(this, document_.htmlTemplateName);
        if (RunModal(chooser) == QDialog::Accepted)
            RunTemplateEditor(chooser.TemplateName(), chooser.HtmlFiles());
    }
    popup_->show();
    // This only enables and never disables. The document is marked modified even when both dialogs
    // were cancelled.
    if (!document_.htmlTemplateName.empty()) EnableHtmlCommands(true);
    document_.modified = true;
    UpdateStatus();
}

void TPVMainForm::EditHtmlTemplate() {
    // With no template there is nothing to edit, and the command does nothing at all, not even a
    // status update.
    if (document_.htmlTemplateName.empty()) return;
    popup_->hide();
    // The editor works on a copy of the mail's HTML and only this run's files.
    ClearWizardPreview();
    CopyMainPreviewToWizard();
    RunTemplateEditor(document_.htmlTemplateName, document_.htmlFiles);
    popup_->show();
    document_.modified = true;
    UpdateStatus();
}

void TPVMainForm::DeleteHtml() {
    // Only a confirmed deletion changes the document; UpdateStatus runs either way.
    if (ConfirmYesNo(1152, 1153)) {
        document_.htmlTemplateName.clear();
        ClearMainPreview();
        ClearWizardPreview();
        document_.htmlFiles.clear();
        EnableHtmlCommands(false);
        document_.modified = true;
        // Blanks the view and returns to the first tab, the reverse of ShowHtmlTab.
        htmlView->ShowBlank();
        tabMailText->setCurrentIndex(0);
    }
    UpdateStatus();
}
