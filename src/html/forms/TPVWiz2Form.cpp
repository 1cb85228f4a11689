/*
 * Steps through the items of the template page in the wizard preview folder and writes the user's
 * changes back into that page. The page is loaded on first show. ShowItem reads an item into
 * read_, copies it to edited_ and sets up the controls for its kind; ApplyItem writes edited_
 * back, or the editor's styled text for a string item, then rereads the item. Pictures and
 * backgrounds are applied as soon as they are chosen, text and background colours when the user
 * leaves the item. The last Next finishes the page and accepts, and any cancel clears the wizard
 * preview folder.
 */
#include "html/forms/TPVWiz2Form.h"

#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "html/Bitmap.h"
#include "html/Jpeg.h"
#include "html/forms/TPVImageClippingForm.h"
#include "html/forms/TPVStringEditor.h"
#include "html/forms/TPVWiz2FontStyleForm.h"
#include "shell/Commonfunc.h"
#include "shell/Placeholder.h"
#include "shell/StringTable.h"
#include "shell/UiServices.h"
#include "shell/forms/HtmlView.h"
#include "shell/forms/ModalRunner.h"
#include "shell/forms/QtCodec.h"
#include "shell/forms/QtWindowPlacement.h"
#include "shell/forms/TPVKoumokuForm.h"

namespace {

// Side of the square preview picture box, also the width of the item label.
constexpr int kPictureSide = 128;
const char kCaption[] = "HTML Template Wizard";

std::string LowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.rfind('.');
    // Only a dot after the last separator starts an extension: "x/Pic.JPG" gives ".jpg", "a.b/c"
    // gives "".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

}  // namespace

TPVWiz2Form::TPVWiz2Form(QWidget* owner, const std::string& templateName,
                         const std::vector<std::string>& htmlFiles,
                         const std::vector<std::string>& fieldNames, const QFont& editorFont)
    : QDialog(owner), templateName_(templateName), htmlFiles_(htmlFiles) {
    setObjectName("PVWiz2Form");
    setWindowTitle(kCaption);
    // Installed families in CP932, handed to ReadItem for each item.
    for (const QString& family : QFontDatabase::families()) fonts_.push_back(ToCp932(family));

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    imgPreview = new QLabel(this);
    imgPreview->setObjectName("imgPreview");
    imgPreview->setFixedSize(kPictureSide, kPictureSide);
    imgPreview->setFrameShape(QFrame::Box);
    left->addWidget(imgPreview);
    lblItem = new QLabel(this);
    lblItem->setObjectName("lblItem");
    lblItem->setWordWrap(true);
    lblItem->setFixedWidth(kPictureSide);
    left->addWidget(lblItem);
    btnSelect = new QPushButton("Select", this);
    btnSelect->setObjectName("btnSelect");
    left->addWidget(btnSelect);
    btnTextSettings = new QPushButton("Text Settings", this);
    btnTextSettings->setObjectName("btnTextSettings");
    left->addWidget(btnTextSettings);
    left->addStretch(1);
    top->addLayout(left);
    auto* right = new QVBoxLayout;
    browser_ = new THtmlView(this);
    browser_->setObjectName("htmlItem");
    browser_->setMinimumSize(360, 180);
    right->addWidget(browser_, 3);
    edtString = new TPVStringEditor(this);
    edtString->SetBaseFont(editorFont);
    edtString->SetFieldNames(fieldNames);
    right->addWidget(edtString, 2);
    top->addLayout(right, 1);
    layout->addLayout(top, 1);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName("lblStatus");
    lblStatus->setWordWrap(true);
    layout->addWidget(lblStatus);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnBack = new QPushButton("Go Back", this);
    btnBack->setObjectName("btnBack");
    btnNext = new QPushButton(Str(3002), this);
    btnNext->setObjectName("btnNext");
    btnNext->setDefault(true);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    buttons->addWidget(btnBack);
    buttons->addWidget(btnNext);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnSelect, &QPushButton::clicked, this, &TPVWiz2Form::btnSelectClick);
    connect(btnTextSettings, &QPushButton::clicked, this, &TPVWiz2Form::btnTextSettingsClick);
    connect(btnBack, &QPushButton::clicked, this, &TPVWiz2Form::btnBackClick);
    connect(btnNext, &QPushButton::clicked, this, &TPVWiz2Form::btnNextClick);
    connect(btnCancel, &QPushButton::clicked, this, &TPVWiz2Form::btnCancelClick);
    // The editor has already refused the input; this only says why in the status line.
    connect(edtString, &TPVStringEditor::refused, this, [this](int reason) {
        if (reason == TPVStringEditor::TooLong)
            SetStatus(QString("An item's text holds at most %1 characters; what was typed was not taken.")
                          .arg(TPVStringEditor::kMaxRecords));
        else
            SetStatus(
                "The page is written in Japanese (Shift_JIS) characters, which cannot hold what was "
                "typed; it was not taken.");
    });

    popup_ = new TPVKoumokuForm(this, nullptr);
    popup_->SetTargetMode(TPVKoumokuForm::TargetMode::HtmlEditor);
    popup_->SetFieldNames(fieldNames);
    // The popup inserts only into an enabled editor, which is one showing a string item;
    // fieldNames is captured by value.
    popup_->SetEditorInsert([this, fieldNames](int index) {
        const std::string placeholder = FieldPlaceholder(fieldNames, index);
        if (!placeholder.empty() && edtString->isEnabled()) edtString->InsertField(placeholder);
    });
    popup_->hide();

    resize(640, 480);
    RestoreWindowPlacement(this, "Wiz2Form");
}

TPVWiz2Form::~TPVWiz2Form() { popup_->AllowClose(); }

bool TPVWiz2Form::LoadPage() {
    // loaded_ is set before loading, so a page that failed is not tried again on a later show.
    loaded_ = true;
    templateFolder_ = FindTemplateFolder(templateName_);
    if (!page_.LoadFromFile(Paths().wizardPreviewFolder + "index.html")) {
        ShowInfoMessage(kCaption, "The template page " + Paths().wizardPreviewFolder +
                                      "index.html could not be read; the mail was left as it was.");
        return false;
    }
    itemCount_ = page_.CountItems();
    if (itemCount_ == 0) {
        ShowInfoMessage(kCaption, ItemProblemText(ItemResult::NoItems, 0));
        return false;
    }
    ShowItem(0);
    return true;
}

void TPVWiz2Form::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!loaded_ && !LoadPage()) {
        // Nothing to edit: end as Cancel does, after the show has finished.
        QTimer::singleShot(0, this, &TPVWiz2Form::btnCancelClick);
    }
    // The popup follows the dialog on every show, paint and move.
    PlacePopup();
}

void TPVWiz2Form::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    PlacePopup();
}

void TPVWiz2Form::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    PlacePopup();
}

void TPVWiz2Form::PlacePopup() {
    if (!popup_->isVisible()) return;
    // 150 pixels left of the dialog's frame, never left of x = 0; it is moved only when off, as
    // paint events call this often.
    const QPoint at(std::max(0, frameGeometry().left() - 150), frameGeometry().top());
    if (popup_->pos() != at) popup_->move(at);
}

void TPVWiz2Form::SetStatus(const QString& text) { lblStatus->setText(text); }

void TPVWiz2Form::ShowItem(int n) {
    // n is kept within the items: with 5 items, 7 becomes 4; with none it is 0.
    current_ = std::clamp(n, 0, std::max(0, itemCount_ - 1));
    SetStatus(QString());
    const ItemResult result = page_.ReadItem(current_, fonts_, read_);
    itemOk_ = result == ItemResult::Ok;
    if (!itemOk_) {
        // An unreadable item shows nothing, and its kind counts as None, so every item control is
        // off.
        read_ = TItemValues{};
        SetStatus(FromCp932(ItemProblemText(result, current_)));
    }
    edited_ = read_;
    lblItem->setText(itemOk_ ? FromCp932(page_.Label(current_)) : QString());
    // Cleared first so no text of the previous item stays in the editor for a non-string item.
    edtString->SetStyled(TStyledText{});
    ShowItemPage(itemOk_ ? page_.Content(current_) : std::string());
    ShowPreviewPicture(current_);

    const ItemKind kind = itemOk_ ? read_.kind : ItemKind::None;
    // Select serves pictures and page backgrounds; Text Settings serves text and background
    // colours.
    btnSelect->setEnabled(kind == ItemKind::Image || kind == ItemKind::Back);
    btnTextSettings->setEnabled(kind == ItemKind::String || kind == ItemKind::BgColor);
    edtString->setEnabled(kind == ItemKind::String);
    if (kind == ItemKind::String) edtString->SetStyled(read_.text);
    if (kind == ItemKind::String) {
        popup_->show();
        PlacePopup();
    } else {
        popup_->hide();
    }
    btnBack->setEnabled(current_ > 0);
    // The last item's button shows Str(3001) instead of the Str(3002) used elsewhere.
    btnNext->setText(current_ == itemCount_ - 1 ? Str(3001) : Str(3002));
    // The keyboard stays with the page, not with the item's browser: in the
    // text for a string item, on "Next" otherwise.
    if (kind == ItemKind::String)
        edtString->setFocus(Qt::OtherFocusReason);
    else
        btnNext->setFocus(Qt::OtherFocusReason);
}

void TPVWiz2Form::ShowItemPage(const std::string& content) {
    // The item's HTML is shown from Temp.html in the wizard preview folder, rewritten for each
    // item; if it cannot be written, the view goes blank.
    const std::string temp = Paths().wizardPreviewFolder + "Temp.html";
    QFile file(FromNativePath(temp));
    file.remove();
    if (file.open(QIODevice::WriteOnly)) {
        file.write(content.data(), static_cast<qint64>(content.size()));
        file.close();
        browser_->ShowFile(FromNativePath(temp));
    } else {
        browser_->ShowBlank();
    }
}

void TPVWiz2Form::ShowPreviewPicture(int n) {
    QPixmap box(kPictureSide, kPictureSide);
    box.fill(Qt::white);
    char name[16];
    // Item n shows preview/NN.jpg, with NN = n + 1 in two digits: item 0 reads "01.jpg", item 11
    // "12.jpg".
    std::snprintf(name, sizeof name, "%02d.jpg", n + 1);
    std::string data, error;
    TBitmap bitmap;
    if (templateFolder_ != "/" && ReadPictureFile(templateFolder_ + "preview/" + name, data, error) &&
        DecodeJpeg(data, bitmap, error)) {
        QImage image(bitmap.pixels.data(), bitmap.width, bitmap.height, bitmap.width * 3,
                     QImage::Format_RGB888);
        QPainter painter(&box);
        painter.drawImage(0, 0, image);
    }
    imgPreview->setPixmap(box);
}

void TPVWiz2Form::ForgetFile(const std::string& name) {
    auto it = std::find(htmlFiles_.begin(), htmlFiles_.end(), name);
    // Only files the wizard lists are removed.
    if (it == htmlFiles_.end()) return;
    // Another item may still show the same picture.
    if (page_.GetText().find(name) != std::string::npos) return;
    QFile::remove(FromNativePath(Paths().wizardPreviewFolder + name));
    htmlFiles_.erase(it);
}

void TPVWiz2Form::ApplyItem() {
    if (!itemOk_) return;
    switch (read_.kind) {
        case ItemKind::Image:
        case ItemKind::Back: {
            // An unchanged picture writes nothing.
            if (edited_.reference == read_.reference) return;
            const ItemResult r = read_.kind == ItemKind::Image
                                     ? page_.WriteImageItem(current_, edited_.reference)
                                     : page_.WriteBackItem(current_, edited_.reference);
            if (r != ItemResult::Ok) {
                // After a failed write, read_ is not reread and the file list stays as it was.
                SetStatus(FromCp932(ItemProblemText(r, current_)));
                return;
            }
            const std::string oldName = PageReference(read_.reference);
            const std::string newName = PageReference(edited_.reference);
            // Web references are not files of the preview folder; a local file no longer
            // referenced is deleted, and a new one is listed once.
            if (!oldName.empty() && !IsWebReference(oldName) && oldName != newName) ForgetFile(oldName);
            if (!newName.empty() && !IsWebReference(newName) &&
                std::find(htmlFiles_.begin(), htmlFiles_.end(), newName) == htmlFiles_.end())
                htmlFiles_.push_back(newName);
            break;
        }
        case ItemKind::BgColor:
            // Both the old and the new colour go to the page.
            page_.WriteBgColorItem(current_, read_.color, edited_.color);
            break;
        case ItemKind::String:
            // Text goes in with the CR LF breaks of Styled().
            page_.WriteStringItem(current_, edtString->Styled());
            break;
        case ItemKind::None:
            return;
    }
    TItemValues again;
    // read_ is reread so the next comparison starts from what the page holds; edited_ follows for
    // every kind but text, whose edits live in the editor.
    if (page_.ReadItem(current_, fonts_, again) == ItemResult::Ok) {
        read_ = again;
        if (read_.kind != ItemKind::String) edited_ = read_;
    }
}

void TPVWiz2Form::btnNextClick() {
    // Pictures were applied when chosen, so only text and colours are written here.
    if (itemOk_ && (read_.kind == ItemKind::String || read_.kind == ItemKind::BgColor)) ApplyItem();
    if (current_ < itemCount_ - 1) {
        ShowItem(current_ + 1);
        return;
    }
    std::string problem;
    // On the last item the page is finished; a problem keeps the dialog open.
    if (!FinishTemplatePage(page_, problem)) {
        ShowInfoMessage(kCaption, problem);
        return;
    }
    finished_ = true;
    accept();
}

void TPVWiz2Form::btnBackClick() {
    if (current_ == 0) return;
    // Back applies every kind; an unchanged picture writes nothing.
    ApplyItem();
    ShowItem(current_ - 1);
}

void TPVWiz2Form::btnCancelClick() { reject(); }

void TPVWiz2Form::reject() {
    // Cancel and the close box alike: the mail keeps its HTML, and nothing
    // of this run is left for the next one.
    ClearWizardPreview();
    QDialog::reject();
}

void TPVWiz2Form::done(int result) {
    SaveWindowPlacement(this, "Wiz2Form");
    popup_->hide();
    QDialog::done(result);
}

bool TPVWiz2Form::TakePicture(const std::string& picked, std::string& reference) {
    const std::string ext = LowerExtension(picked);
    const std::string folder = Paths().wizardPreviewFolder;
    const bool clippable = ext == ".jpg" || ext == ".jpeg" || ext == ".bmp";
    // A picture item takes one of three paths. A JPEG or BMP with no frame size is used as it is
    // after a question. One with a frame size goes through the clipping form. Any other type is
    // used as it is after a question. Background items are copied without asking.
    if (read_.kind == ItemKind::Image && clippable && (read_.width <= 0 || read_.height <= 0)) {
        // No size to fit the picture to: it goes in as it is, if the user agrees.
        if (AskOkCancel(LoadStr(8150),
                        "This picture of the template gives no width and height to fit a new picture to, "
                        "so the picture will be used as it is.") != MessageResult::Ok)
            return false;
    } else if (read_.kind == ItemKind::Image && clippable) {
        TPVImageClippingForm clipping(this);
        if (!clipping.SetFrameSize(read_.width, read_.height)) return false;
        clipping.SetSourceFile(picked);
        if (RunModal(clipping) != QDialog::Accepted) return false;
        // The clipping form's result file becomes the reference directly; nothing is copied.
        reference = clipping.ResultFile();
        return true;
    } else if (read_.kind == ItemKind::Image) {
        if (AskOkCancel(8150, 8151) != MessageResult::Ok) return false;
    }
    std::string name;
    if (!CopyPickedFile(picked, folder, name)) {
        ShowInfoMessage(kCaption, "The picture " + picked + " could not be copied to " + folder +
                                      "; the item was left as it was.");
        return false;
    }
    // The reference is the name the copy got in the wizard preview folder.
    reference = name;
    return true;
}

void TPVWiz2Form::btnSelectClick() {
    if (!itemOk_ || (read_.kind != ItemKind::Image && read_.kind != ItemKind::Back)) return;
    std::string picked;
    if (Ui()->ChooseFile(FileDialogKind::Open, "", kPictureFilter, "", picked)) {
        std::string reference;
        // The old picture stays until the new one is in place, so a cancel
        // on the way leaves the item as it was.
        if (!TakePicture(picked, reference)) return;
        edited_.reference = PageReference(reference);
        ApplyItem();
        ShowItem(current_);
        return;
    }
    // Cancelling the file dialog on an item that has a picture offers to remove it.
    if (!read_.reference.empty() && ConfirmYesNo(1150, 1151)) {
        edited_.reference.clear();
        ApplyItem();
        ShowItem(current_);
    }
}

void TPVWiz2Form::btnTextSettingsClick() {
    if (!itemOk_) return;
    if (read_.kind == ItemKind::BgColor) {
        TPVWiz2FontStyleForm dialog(this);
        HTMLAttr style;
        style.color = edited_.color;
        dialog.SetStyle(style);
        dialog.SetColorOnly(true);
        if (RunModal(dialog) != QDialog::Accepted) return;
        // A page background always has a colour: "Delete Color Setting"
        // keeps the one there is.
        if (dialog.Color() >= 0) edited_.color = dialog.Color();
        ApplyItem();
        ShowItem(current_);
        return;
    }
    if (read_.kind != ItemKind::String) return;
    const TStyledText& model = edtString->Model();
    const int caret = edtString->SelStartByte();
    // A caret at or past the end of the text, empty text included, opens nothing; the dialog shows
    // the style of the first selected byte.
    if (caret < 0 || static_cast<std::size_t>(caret) >= model.Size()) return;
    const int start = caret;
    const int length = edtString->SelLengthByte();
    TPVWiz2FontStyleForm dialog(this);
    dialog.SetStyle(model.StyleAt(static_cast<std::size_t>(caret)));
    if (RunModal(dialog) != QDialog::Accepted) return;
    // With no selection, OK changes nothing.
    if (length <= 0) return;
    // The length is cut at the text's end, and the same bytes are selected again afterwards.
    edtString->ApplyFontStyle(start, std::min<int>(length, static_cast<int>(model.Size()) - start),
                              dialog.Style());
    edtString->SelectBytes(start, length);
}
