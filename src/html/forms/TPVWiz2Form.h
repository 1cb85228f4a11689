#pragma once

#include <QDialog>
#include <QFont>
#include <string>
#include <vector>

#include "html/Textformat.h"

class QLabel;
class QPushButton;
class THtmlView;
class TPVKoumokuForm;
class TPVStringEditor;

// "HTML Template Wizard": walks through the markup items of the page in the
// wizard preview folder, one at a time. Image and background items get a new
// picture ("Select"), background colours a new colour and string items a
// styled text ("Text Settings", the field popup). "Done" on the last item
// writes the page and makes the wizard preview folder the mail's HTML;
// "Cancel" and the close box leave the mail as it was.
class TPVWiz2Form : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kPictureFilter =
        "Compatible Files (*.gif,*.png,*.jpg,*.jpeg)|*.gif;*.png;*.jpg;*.jpeg;|PNG Format (*.png)|*.png|JPEG "
        "Files (*.jpg,*.jpeg)|*.jpg;*.jpeg;|GIF Files (*.gif)|*.gif|All Files (*.*)|*.*";

    // `templateName`: the template the page came from (for its preview
    // pictures); `htmlFiles`: the bare names of the mail's HTML files;
    // `fieldNames`: the address book's fields for the popup.
    TPVWiz2Form(QWidget* owner, const std::string& templateName, const std::vector<std::string>& htmlFiles,
                const std::vector<std::string>& fieldNames, const QFont& editorFont);
    ~TPVWiz2Form() override;

    const std::string& TemplateName() const { return templateName_; }
    const std::vector<std::string>& HtmlFiles() const { return htmlFiles_; }

    // The page being edited, the item shown and what was read from it.
    const TTextFormat& Page() const { return page_; }
    int ItemCount() const { return itemCount_; }
    int CurrentItem() const { return current_; }
    const TItemValues& ReadValues() const { return read_; }
    const TItemValues& EditedValues() const { return edited_; }
    TPVStringEditor* Editor() const { return edtString; }
    TPVKoumokuForm* Popup() const { return popup_; }

    // Loads the page (done on the first show); false when it cannot be used.
    bool LoadPage();
    void ShowItem(int n);
    void ApplyItem();

    void btnNextClick();
    void btnBackClick();
    void btnCancelClick();
    void btnSelectClick();
    void btnTextSettingsClick();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void reject() override;
    void done(int result) override;

private:
    void ShowPreviewPicture(int n);
    void ShowItemPage(const std::string& content);
    void PlacePopup();
    void SetStatus(const QString& text);
    // Takes the picked file as the item's new picture; false when the user
    // cancelled on the way or the file could not be used.
    bool TakePicture(const std::string& picked, std::string& reference);
    void ForgetFile(const std::string& name);

    std::string templateName_;
    std::vector<std::string> htmlFiles_;
    std::vector<std::string> fonts_;
    std::string templateFolder_;
    TTextFormat page_;
    int itemCount_ = 0;
    int current_ = 0;
    bool itemOk_ = false;
    TItemValues read_;
    TItemValues edited_;
    bool loaded_ = false;
    bool finished_ = false;

    QLabel* imgPreview;
    QLabel* lblItem;
    QLabel* lblStatus;
    THtmlView* browser_;
    TPVStringEditor* edtString;
    QPushButton* btnSelect;
    QPushButton* btnTextSettings;
    QPushButton* btnBack;
    QPushButton* btnNext;
    QPushButton* btnCancel;
    TPVKoumokuForm* popup_;
};
