/*
 * Builds the user-preferences dialog and the font chooser it opens. The constructor builds each
 * tab page, then FormShow copies the settings, held by reference, into the controls. Only
 * btnOKClick writes them back, so Cancel leaves the settings as they were. The body font is edited
 * as workingFont_, changed through TPVFontDialog and shown in a read-only sample, and becomes
 * bodyFont_ on OK.
 */
#include "shell/forms/TPVAppSetupForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "addressbook/Importflow.h"
#include "shell/Commonfunc.h"
#include "shell/StringTable.h"
#include "shell/UiServices.h"
#include "shell/forms/ModalRunner.h"
#include "shell/forms/QtCodec.h"

namespace {

// Every control gets an object name so that it can be found by that name.
QRadioButton* Radio(QWidget* parent, const QString& caption, const char* name) {
    auto* r = new QRadioButton(caption, parent);
    r->setObjectName(name);
    return r;
}

// One choice of a group: its caption, its name and where it goes.
struct Choice {
    // The texts stay as char pointers and become QString where Radio takes them.
    const char* caption;
    const char* name;
    // Points at the member that receives the new radio button, so one list both builds the group
    // and fills the dialog's fields.
    QRadioButton** button;
};

// A group of choices side by side.
QGroupBox* ChoiceGroup(QWidget* parent, const QString& caption, const char* name,
                       std::initializer_list<Choice> choices) {
    auto* group = new QGroupBox(caption, parent);
    group->setObjectName(name);
    auto* layout = new QHBoxLayout(group);
    // The buttons share the group as parent, which makes them exclusive without a QButtonGroup.
    for (const Choice& c : choices) {
        *c.button = Radio(group, c.caption, c.name);
        layout->addWidget(*c.button);
    }
    layout->addStretch(1);
    return group;
}

// The CRLF line ends of the string-table text become plain newlines for the text edit.
QString SampleText() { return Str(7000).replace("\r\n", "\n"); }

}  // namespace

// ---- font chooser ----

TPVFontDialog::TPVFontDialog(QWidget* owner, const QFont& font) : QDialog(owner) {
    // The controls start from font, and any change of face, size or style rebuilds the sample.
    setObjectName("PVFontDialog");
    setWindowTitle("Font");

    cmbFamily = new QFontComboBox(this);
    cmbFamily->setObjectName("cmbFamily");
    // Faces that can show the Latin letters of a mail's text.
    cmbFamily->setWritingSystem(QFontDatabase::Latin);
    cmbFamily->setCurrentFont(font);
    spnSize = new QSpinBox(this);
    spnSize->setObjectName("spnSize");
    spnSize->setRange(kMinPointSize, kMaxPointSize);
    spnSize->setSuffix(" pt");
    // A font sized in pixels reports pointSize -1; such a font, or size 0, starts at 12. Any other
    // size is clamped into the spin box's range.
    spnSize->setValue(std::clamp(font.pointSize() > 0 ? font.pointSize() : 12, kMinPointSize, kMaxPointSize));
    const auto check = [this](const QString& caption, const char* name, bool on) {
        auto* c = new QCheckBox(caption, this);
        c->setObjectName(name);
        c->setChecked(on);
        connect(c, &QCheckBox::toggled, this, &TPVFontDialog::UpdateSample);
        return c;
    };
    chkBold = check("&Bold", "chkBold", font.bold());
    chkItalic = check("&Italic", "chkItalic", font.italic());
    chkUnderline = check("&Underline", "chkUnderline", font.underline());
    chkStrikeOut = check("Stri&keout", "chkStrikeOut", font.strikeOut());
    lblSample = new QLabel("AaBbYyZz 0123", this);
    lblSample->setObjectName("lblSample");
    lblSample->setAlignment(Qt::AlignCenter);
    lblSample->setFrameShape(QFrame::StyledPanel);
    lblSample->setMinimumSize(240, 64);
    connect(cmbFamily, &QFontComboBox::currentFontChanged, this, &TPVFontDialog::UpdateSample);
    connect(spnSize, &QSpinBox::valueChanged, this, &TPVFontDialog::UpdateSample);

    auto* form = new QFormLayout;
    form->addRow("&Font:", cmbFamily);
    form->addRow("&Size:", spnSize);
    auto* styles = new QHBoxLayout;
    for (QCheckBox* c : {chkBold, chkItalic, chkUnderline, chkStrikeOut}) styles->addWidget(c);
    styles->addStretch(1);
    form->addRow("Style:", styles);

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("btnOK");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("btnCancel");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lblSample, 1);
    layout->addLayout(buttons);
    UpdateSample();
}

QFont TPVFontDialog::SelectedFont() const {
    // Only the family, the size and four style flags carry over. Other attributes of the starting
    // font, such as a weight other than bold, do not.
    QFont font(cmbFamily->currentFont().family(), spnSize->value());
    font.setBold(chkBold->isChecked());
    font.setItalic(chkItalic->isChecked());
    font.setUnderline(chkUnderline->isChecked());
    font.setStrikeOut(chkStrikeOut->isChecked());
    return font;
}

void TPVFontDialog::UpdateSample() {
    // The sample shows the face and style; a very large size would only
    // show a part of it.
    QFont shown = SelectedFont();
    // For example, 72 points is shown at 28.
    shown.setPointSize(std::min(shown.pointSize(), 28));
    lblSample->setFont(shown);
}

// ---- preferences ----

TPVAppSetupForm::TPVAppSetupForm(QWidget* owner, TAppSettings& settings, const QFont& bodyFont)
    : QDialog(owner), settings_(settings), bodyFont_(bodyFont), workingFont_(bodyFont) {
    // FormShow fills the controls the page builders create, so it must come after all of them.
    setObjectName("PVAppSetupForm");
    setWindowTitle("User Preferences");

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    PageControl1->addTab(GeneralPage(), "General");
    PageControl1->addTab(TextPage(), "Text");
    PageControl1->addTab(MailPage(), "Mail");
    PageControl1->addTab(AddressBookPage(), "Address Book");

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("btnOK");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("btnCancel");
    // With auto-default off, focus on Cancel does not take Enter away from OK.
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &TPVAppSetupForm::btnOKClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(buttons);

    FormShow();
}

QWidget* TPVAppSetupForm::GeneralPage() {
    auto* page = new QWidget;
    page->setObjectName("tabGeneral");
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(ChoiceGroup(page, "Display the \"Getting Started\" dialog when starting up?",
                                  "grpStart",
                                  {{"Yes", "rbStartYes", &rbStartYes}, {"No", "rbStartNo", &rbStartNo}}));
    layout->addWidget(
        ChoiceGroup(page, "Display Toolbar", "grpToolbar",
                    {{"Yes", "rbToolbarYes", &rbToolbarYes}, {"No", "rbToolbarNo", &rbToolbarNo}}));
    layout->addWidget(
        ChoiceGroup(page, QString::fromUtf8("アドレス帳のインターフェース"), "grpInterface",
                    {{"No Buttons", "rbNoButtons", &rbNoButtons}, {"Buttons", "rbButtons", &rbButtons}}));
    layout->addStretch(1);
    return page;
}

QWidget* TPVAppSetupForm::TextPage() {
    auto* page = new QWidget;
    page->setObjectName("tabText");
    auto* layout = new QVBoxLayout(page);
    auto* group = new QGroupBox("Text Mail Edit Window Font", page);
    group->setObjectName("grpFont");
    auto* groupLayout = new QHBoxLayout(group);
    memoSample = new QTextEdit(group);
    memoSample->setObjectName("memoSample");
    memoSample->setReadOnly(true);
    memoSample->setLineWrapMode(QTextEdit::NoWrap);
    memoSample->setMinimumSize(220, 90);
    btnFont = new QPushButton("Font", group);
    btnFont->setObjectName("btnFont");
    // Kept off auto-default as well, so Enter on this page still presses OK.
    btnFont->setAutoDefault(false);
    connect(btnFont, &QPushButton::clicked, this, &TPVAppSetupForm::btnFontClick);
    groupLayout->addWidget(memoSample, 1);
    groupLayout->addWidget(btnFont, 0, Qt::AlignTop);
    layout->addWidget(group, 1);
    return page;
}

QWidget* TPVAppSetupForm::MailPage() {
    auto* page = new QWidget;
    page->setObjectName("tabMail");
    auto* layout = new QVBoxLayout(page);
    auto* group = new QGroupBox("Transmission Error Handling", page);
    group->setObjectName("grpSendContinue");
    auto* groupLayout = new QVBoxLayout(group);
    rbContinue = Radio(group, "Ignore error and continue sending", "rbContinue");
    rbDialog = Radio(group, "Display dialog", "rbDialog");
    rbTerminate = Radio(group, "Terminate transmission", "rbTerminate");
    for (QRadioButton* r : {rbContinue, rbDialog, rbTerminate}) groupLayout->addWidget(r);
    layout->addWidget(group);
    layout->addStretch(1);
    return page;
}

QWidget* TPVAppSetupForm::AddressBookPage() {
    auto* page = new QWidget;
    page->setObjectName("tabAddressBook");
    auto* layout = new QVBoxLayout(page);
    auto* group = new QGroupBox("Load this Address Book when Pelvane starts up.", page);
    group->setObjectName("grpDefaultAddrBook");
    auto* groupLayout = new QVBoxLayout(group);
    cmbAddrBook = new QComboBox(group);
    cmbAddrBook->setObjectName("cmbAddrBook");
    cmbAddrBook->setEditable(false);
    // The combo's width comes from 24 characters, not from the longest book name.
    cmbAddrBook->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmbAddrBook->setMinimumContentsLength(24);
    groupLayout->addWidget(cmbAddrBook);
    layout->addWidget(group);
    layout->addStretch(1);
    return page;
}

void TPVAppSetupForm::FormShow() {
    (settings_.toolbar != 0 ? rbToolbarNo : rbToolbarYes)->setChecked(true);
    // Only 3 and 4 have their own buttons. OK writes 1 for continuing, so a stored 2 comes back as
    // 1.
    switch (settings_.sendContinue) {
        case 3:
            rbDialog->setChecked(true);
            break;
        case 4:
            rbTerminate->setChecked(true);
            break;
        default:  // 1, and the default 2, both go on after an error
            rbContinue->setChecked(true);
            break;
    }
    (settings_.ui == 1 ? rbButtons : rbNoButtons)->setChecked(true);
    (settings_.startShortcut ? rbStartYes : rbStartNo)->setChecked(true);

    memoSample->setAcceptRichText(false);
    memoSample->setFont(workingFont_);
    memoSample->setPlainText(SampleText());
    PageControl1->setCurrentIndex(0);

    // The address books: the ".csv" files of the address-book folder (the
    // extension exactly so), without it.
    books_ = ListBookTitles(Paths().addrBookFolder);
    const std::string ext = LoadStr(8114);
    int selected = -1;
    for (std::size_t i = 0; i < books_.size(); ++i) {
        cmbAddrBook->addItem(FromCp932(books_[i]));
        // A book counts as the default when its title plus LoadStr(8114) equals the stored name.
        // If no title matches, the index stays -1 and no item is selected.
        if (books_[i] + ext == settings_.defaultAddrBook) selected = static_cast<int>(i);
    }
    cmbAddrBook->setCurrentIndex(selected);
}

void TPVAppSetupForm::btnFontClick() {
    TPVFontDialog dialog(this, workingFont_);
    if (RunModal(dialog) != QDialog::Accepted) return;
    workingFont_ = dialog.SelectedFont();
    memoSample->setFont(workingFont_);
}

void TPVAppSetupForm::btnOKClick() {
    settings_.toolbar = rbToolbarYes->isChecked() ? 0 : 1;
    settings_.ui = rbButtons->isChecked() ? 1 : 0;
    settings_.startShortcut = rbStartYes->isChecked();
    settings_.sendContinue = rbTerminate->isChecked() ? 4 : rbDialog->isChecked() ? 3 : 1;

    // Bold and italic are not kept for the body font; the message is shown before they are
    // dropped. Underline and strike-out stay.
    if (workingFont_.bold() || workingFont_.italic()) ShowInfoMessage(6000, 6001);
    // A style name could bring back the weight and slant removed next, so it is cleared first.
    workingFont_.setStyleName(QString());
    workingFont_.setWeight(QFont::Normal);
    workingFont_.setItalic(false);
    bodyFont_ = workingFont_;
    settings_.fontName = ToCp932(bodyFont_.family());
    // A font sized in pixels has no point size, and the stored size is then left as it was.
    if (bodyFont_.pointSize() > 0) settings_.fontSize = bodyFont_.pointSize();

    const int book = cmbAddrBook->currentIndex();
    // An index of -1, when no book is selected, stores an empty default book.
    settings_.defaultAddrBook =
        book >= 0 && book < static_cast<int>(books_.size()) ? books_[book] + LoadStr(8114) : std::string();
    accept();
}
