#pragma once

#include <QDialog>
#include <QFont>
#include <string>
#include <vector>

#include "addressbook/Database.h"
#include "delivery/Mailcreate.h"
#include "delivery/Net.h"
#include "delivery/Serverinfo.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class THtmlView;

// The preview ("Preview"): the mail as each selected record of the address
// book will receive it, one record at a time, as text and as HTML, each in a
// full-size view and in a view of a mobile phone's screen. The window keeps
// its own copy of everything it shows, taken when the main window fills it,
// and has the mail creator write the merged mail for the record shown
// ("temp.txt" in the temporary folder, "index.htm" in the main preview
// folder); both files go when the window does.
class TPVPreviewForm : public QDialog {
    Q_OBJECT
public:
    explicit TPVPreviewForm(QWidget* owner);
    ~TPVPreviewForm() override;

    // The snapshot of the mail. SetAddressBook also takes the records marked
    // for sending, in address-book order.
    void SetServer(const serverinfo& server);
    void SetHeaders(const TMailHeaderTexts& headers);
    void SetBody(const std::vector<std::string>& body);
    void SetAddressBook(const TPVDatabase& book);
    void SetTemplateName(const std::string& name);
    void SetHtmlFiles(const std::vector<std::string>& files);
    // Character mode (0 Japanese) and the header of the further addresses
    // (0 To, 1 Cc, 2 Bcc), as a send would use them.
    void SetMailOptions(int mode, int multiAddressHeader);
    // The font of the text page (the body editor's font).
    void SetBodyFont(const QFont& font);

    int SelectedCount() const { return static_cast<int>(selected_.size()); }
    // Index into the selected records of the record shown.
    int Position() const { return position_; }
    // Address-book index of the record shown, -1 when none is.
    int ShownRecord() const;

    void btnPrevClick();
    void btnNextClick();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    // Has the mail creator write the record at the present position and
    // shows what it wrote.
    void ShowCurrent();
    void RemovePreviewFiles();

    serverinfo server_;
    TMailHeaderTexts headers_;
    std::vector<std::string> body_;
    TPVDatabase book_;
    std::vector<int> selected_;
    std::string templateName_;
    std::vector<std::string> htmlFiles_;
    int mode_ = 1;
    int multiAddressHeader_ = 0;
    QFont bodyFont_;
    int position_ = 0;
    TNetModule net_;  // filled by the mail creator; nothing is sent through it

    QTabWidget* PageControl1 = nullptr;
    QPlainTextEdit* memoText = nullptr;
    THtmlView* htmlView = nullptr;
    QPlainTextEdit* memoMobile = nullptr;
    THtmlView* htmlMobile = nullptr;
    QPushButton* btnPrev = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnClose = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* lblPosition = nullptr;
};
