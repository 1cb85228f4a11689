#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class THtmlView;

// A template the chooser found: its folder (with a trailing "/").
struct WizIndex {
    std::string path;
};

// "Select HTML Template": the HTML template root as a tree, the chosen
// template's page beside it. "Next" puts the template's files (or, for the
// mail's own template, the mail's current HTML) into the wizard preview
// folder and closes with OK.
class TPVWiz1Form : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxTemplates = 1024;

    // `currentTemplate`: the mail's template name, empty for none.
    TPVWiz1Form(QWidget* owner, const std::string& currentTemplate);

    // After OK: the chosen template's name and the files now in the wizard
    // preview folder.
    const std::string& TemplateName() const { return templateName_; }
    const std::vector<std::string>& HtmlFiles() const { return htmlFiles_; }

    const std::vector<WizIndex>& Templates() const { return index_; }
    QTreeWidget* Tree() const { return TreeView1; }
    // Selects the node of the template folder `path`; false when none.
    bool SelectTemplate(const std::string& path);

    void TreeView1Change();
    void btnNextClick();

protected:
    void done(int result) override;

private:
    void BuildTree();
    void AddFolder(QTreeWidgetItem* node, const std::string& folder);

    std::string currentTemplate_;
    std::vector<WizIndex> index_;
    std::string chosenPath_;
    std::string chosenName_;
    std::string templateName_;
    std::vector<std::string> htmlFiles_;
    QTreeWidget* TreeView1;
    THtmlView* browser_;
    QPushButton* btnNext;
};
