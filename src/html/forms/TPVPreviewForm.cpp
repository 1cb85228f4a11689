/*
 * Shows, one record at a time, the mail as it would be merged for each address-book record marked
 * Selected. The Set methods copy the mail's parts into members, and SetAddressBook builds
 * selected_, the address-book indexes that position_ steps through. On each show and on each
 * Previous or Next, ShowCurrent has BuildMergedMail write a text file and an HTML page for the
 * current record. It then loads them into the full-size views and the phone-sized views. Window
 * placement is restored in the constructor and saved in done, and the written files are removed
 * when the window is destroyed.
 */
#include "html/forms/TPVPreviewForm.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "shell/Commonfunc.h"
#include "shell/forms/HtmlView.h"
#include "shell/forms/QtCodec.h"
#include "shell/forms/QtWindowPlacement.h"

namespace {

// The screen of a mobile phone.
constexpr QSize kMobileSize(96, 128);

// What the mail creator writes for the record shown.
std::string PreviewTextPath() { return Paths().tempFolder + "temp.txt"; }
std::string PreviewPagePath() { return Paths().mainPreviewFolder + "index.htm"; }

// A fixed-pitch face that holds Japanese, as a phone shows its mail.
QFont MobileFont() {
    QFont font;
    // Families are tried in order, ending with generic monospace. The TypeWriter hint and fixed
    // pitch keep any fallback monospaced, and 9 points suits the 96x128 screen.
    font.setFamilies({"IPAGothic", "Noto Sans Mono CJK JP", "VL Gothic", "Takao Gothic", "monospace"});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSize(9);
    return font;
}

QPlainTextEdit* ReadOnlyMemo(QWidget* parent, const char* name) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(name);
    memo->setReadOnly(true);
    // With the scroll bar always present, the wrapping width stays the same whether or not the
    // text overflows.
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return memo;
}

}  // namespace

TPVPreviewForm::TPVPreviewForm(QWidget* owner) : QDialog(owner) {
    setObjectName("PVPreviewForm");
    setWindowTitle("Preview");
    setSizeGripEnabled(true);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    memoText = ReadOnlyMemo(PageControl1, "memoText");
    PageControl1->addTab(memoText, "Text");
    htmlView = new THtmlView(PageControl1);
    htmlView->setObjectName("htmlView");
    PageControl1->addTab(htmlView, "HTML");

    auto* lblMobileText = new QLabel("Mobile Phone (Text)", this);
    lblMobileText->setObjectName("lblMobileText");
    memoMobile = ReadOnlyMemo(this, "memoMobile");
    memoMobile->setFont(MobileFont());
    // Both phone views have a fixed 96x128 size.
    memoMobile->setFixedSize(kMobileSize);
    auto* lblMobileHtml = new QLabel("Mobile Phone (HTML)", this);
    lblMobileHtml->setObjectName("lblMobileHtml");
    htmlMobile = new THtmlView(this);
    htmlMobile->setObjectName("htmlMobile");
    htmlMobile->setFixedSize(kMobileSize);

    auto* mobile = new QVBoxLayout;
    mobile->addWidget(lblMobileText);
    mobile->addWidget(memoMobile, 0, Qt::AlignLeft);
    mobile->addSpacing(8);
    mobile->addWidget(lblMobileHtml);
    mobile->addWidget(htmlMobile, 0, Qt::AlignLeft);
    mobile->addStretch(1);

    auto* views = new QHBoxLayout;
    views->addWidget(PageControl1, 1);
    views->addLayout(mobile);

    btnPrev = new QPushButton("Previous", this);
    btnPrev->setObjectName("btnPrev");
    // Neither Previous nor Next becomes the default when focused, so Enter always triggers Close.
    btnPrev->setAutoDefault(false);
    btnNext = new QPushButton("Next", this);
    btnNext->setObjectName("btnNext");
    btnNext->setAutoDefault(false);
    btnClose = new QPushButton("Close", this);
    btnClose->setObjectName("btnClose");
    btnClose->setDefault(true);
    // ShowCurrent decides these from the position and the count.
    btnPrev->setEnabled(false);
    btnNext->setEnabled(false);
    connect(btnPrev, &QPushButton::clicked, this, &TPVPreviewForm::btnPrevClick);
    connect(btnNext, &QPushButton::clicked, this, &TPVPreviewForm::btnNextClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnPrev);
    buttons->addWidget(btnNext);
    buttons->addSpacing(16);
    buttons->addWidget(btnClose);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    lblPosition = new QLabel(StatusBar1);
    lblPosition->setObjectName("lblPosition");
    StatusBar1->addWidget(lblPosition, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 0);
    layout->addLayout(views, 1);
    layout->addLayout(buttons);
    layout->addWidget(StatusBar1);

    // Uses the same key as SaveWindowPlacement in done.
    RestoreWindowPlacement(this, "PreviewForm");
}

TPVPreviewForm::~TPVPreviewForm() { RemovePreviewFiles(); }

void TPVPreviewForm::SetServer(const serverinfo& server) { server_ = server; }
void TPVPreviewForm::SetHeaders(const TMailHeaderTexts& headers) { headers_ = headers; }
void TPVPreviewForm::SetBody(const std::vector<std::string>& body) { body_ = body; }
void TPVPreviewForm::SetTemplateName(const std::string& name) { templateName_ = name; }
void TPVPreviewForm::SetHtmlFiles(const std::vector<std::string>& files) { htmlFiles_ = files; }
void TPVPreviewForm::SetBodyFont(const QFont& font) { bodyFont_ = font; }

void TPVPreviewForm::SetMailOptions(int mode, int multiAddressHeader) {
    mode_ = mode;
    multiAddressHeader_ = multiAddressHeader;
}

void TPVPreviewForm::SetAddressBook(const TPVDatabase& book) {
    // The form keeps its own copy, so later changes to the main window's book do not reach the
    // preview.
    book_.CopyFrom(book);
    selected_.clear();
    // Keeps address-book order: with records 0 to 4 and records 1 and 3 selected, selected_ is {1,
    // 3}.
    for (int i = 0; i < book_.Count; ++i) {
        if (book_.Records[i].Selected) selected_.push_back(i);
    }
    position_ = 0;
}

// -1 when nothing is selected or the position lies beyond the list.
int TPVPreviewForm::ShownRecord() const { return position_ < SelectedCount() ? selected_[position_] : -1; }

void TPVPreviewForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A restore from minimised is a show too; it keeps the record shown.
    if (event->spontaneous()) return;
    PageControl1->setCurrentIndex(0);
    memoText->setFont(bodyFont_);
    // Every show the program makes starts over at the first selected record, on the text tab.
    position_ = 0;
    ShowCurrent();
}

void TPVPreviewForm::btnPrevClick() {
    if (position_ > 0) --position_;
    ShowCurrent();
}

void TPVPreviewForm::btnNextClick() {
    // With no selected records the limit is -1, so position_ stays at 0.
    if (position_ < SelectedCount() - 1) ++position_;
    ShowCurrent();
}

void TPVPreviewForm::ShowCurrent() {
    const int count = SelectedCount();
    if (count == 0) {
        // Nothing to show: the main window does not open the preview so.
        memoText->clear();
        memoMobile->clear();
        htmlView->ShowBlank();
        htmlMobile->ShowBlank();
        btnPrev->setEnabled(false);
        btnNext->setEnabled(false);
        lblPosition->clear();
        return;
    }
    // net_ is set up again before each build, from the stored server data and mode.
    net_.SetSmtpServer(server_.smtpServer, server_.userId, server_.password);
    net_.SetMode(mode_);
    // result is used only to choose the message shown when the text file cannot be read.
    const int result = BuildMergedMail(net_, selected_[position_], headers_, false, templateName_, htmlFiles_,
                                       {}, body_, book_, multiAddressHeader_);

    std::string text;
    QString shown;
    // The text file is read anew for each record; its CRLF line ends become LF for the editors.
    if (ReadWholeFile(PreviewTextPath(), text)) {
        shown = FromCp932(text);
        shown.replace("\r\n", "\n");
    } else if (result == kMailPageUnreadable) {
        shown =
            "The HTML page of this mail (index.html) could not be read, so no preview of this record "
            "could be made.";
    } else {
        shown =
            "The preview of this record could not be written to " + FromNativePath(PreviewTextPath()) + ".";
    }
    memoText->setPlainText(shown);
    memoMobile->setPlainText(shown);

    const QString page = FromNativePath(PreviewPagePath());
    // When the page file does not exist, both HTML views are blanked.
    if (QFile::exists(page)) {
        htmlView->ShowFile(page);
        htmlMobile->ShowFile(page);
    } else {
        htmlView->ShowBlank();
        htmlMobile->ShowBlank();
    }
    // With 3 records at position 2, Previous is enabled, Next is disabled and the label reads
    // "3/3".
    btnPrev->setEnabled(position_ != 0);
    btnNext->setEnabled(position_ != count - 1);
    lblPosition->setText(QString("%1/%2").arg(position_ + 1).arg(count));
}

void TPVPreviewForm::done(int result) {
    // Runs on every close that goes through done, whether from accept or reject.
    SaveWindowPlacement(this, "PreviewForm");
    QDialog::done(result);
}

void TPVPreviewForm::RemovePreviewFiles() {
    // A missing file is not an error here; QFile::remove just returns false, and that result is
    // ignored.
    QFile::remove(FromNativePath(PreviewTextPath()));
    QFile::remove(FromNativePath(PreviewPagePath()));
}
