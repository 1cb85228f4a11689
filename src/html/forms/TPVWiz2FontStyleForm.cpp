/*
 * Edits one HTMLAttr in a dialog: SetStyle loads face, size, bold, italic and colour into the
 * controls, and Style reads them back after OK. The colour lives apart from the controls in
 * color_, as 0xRRGGBB or -1 for none, and ShowColor paints it on the pnlColor swatch after each
 * change. SetColorOnly disables every control but the colour ones.
 */
#include "html/forms/TPVWiz2FontStyleForm.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/forms/ModalRunner.h"
#include "shell/forms/QtCodec.h"
#include "shell/forms/QtWindowPlacement.h"

namespace {

// The combo index is the HTML size itself: 0 means none, 1 to 7 the HTML font sizes.
const char* const kSizes[] = {"No Specification", "Very Small", "Small",  "Standard", "Large",
                              "Larger",           "Very Large", "Largest"};

}  // namespace

TPVWiz2FontStyleForm::TPVWiz2FontStyleForm(QWidget* owner) : QDialog(owner) {
    setObjectName("PVWiz2FontStyleForm");
    setWindowTitle("Text Settings");
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Font", this), 0, 0);
    cmbFont = new QComboBox(this);
    cmbFont->setObjectName("cmbFont");
    // Index 0 stands for no face: Style() returns an empty face for it, and SetStyle falls back on
    // it.
    cmbFont->addItem(Str(5303));
    for (const QString& family : QFontDatabase::families()) {
        // Families whose names begin with '@' are not offered.
        if (!family.startsWith('@')) cmbFont->addItem(family);
    }
    grid->addWidget(cmbFont, 0, 1);
    grid->addWidget(new QLabel("Size", this), 1, 0);
    cmbSize = new QComboBox(this);
    cmbSize->setObjectName("cmbSize");
    for (const char* s : kSizes) cmbSize->addItem(s);
    grid->addWidget(cmbSize, 1, 1);
    auto* styleRow = new QHBoxLayout;
    btnBold = new QToolButton(this);
    btnBold->setObjectName("btnBold");
    btnBold->setText("B");
    btnBold->setCheckable(true);
    QFont bold = btnBold->font();
    bold.setBold(true);
    btnBold->setFont(bold);
    btnItalic = new QToolButton(this);
    btnItalic->setObjectName("btnItalic");
    btnItalic->setText("I");
    btnItalic->setCheckable(true);
    QFont italic = btnItalic->font();
    italic.setItalic(true);
    btnItalic->setFont(italic);
    styleRow->addWidget(btnBold);
    styleRow->addWidget(btnItalic);
    styleRow->addStretch(1);
    grid->addLayout(styleRow, 2, 1);
    grid->addWidget(new QLabel("Color", this), 3, 0);
    auto* colorRow = new QHBoxLayout;
    pnlColor = new QPushButton(this);
    pnlColor->setObjectName("pnlColor");
    pnlColor->setFixedSize(48, 22);
    pnlColor->setFlat(true);
    pnlColor->setAutoFillBackground(true);
    connect(pnlColor, &QPushButton::clicked, this, &TPVWiz2FontStyleForm::pnlColorClick);
    btnDeleteColor = new QPushButton("Delete Color Setting", this);
    btnDeleteColor->setObjectName("btnDeleteColor");
    connect(btnDeleteColor, &QPushButton::clicked, this, &TPVWiz2FontStyleForm::btnDeleteColorClick);
    colorRow->addWidget(pnlColor);
    colorRow->addWidget(btnDeleteColor);
    colorRow->addStretch(1);
    grid->addLayout(colorRow, 3, 1);
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("btnOK");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("btnCancel");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // color_ starts at -1, so the swatch first shows black.
    ShowColor();
    RestoreWindowPosition(this, "Wiz2FontStyleForm");
}

void TPVWiz2FontStyleForm::SetStyle(const HTMLAttr& style) {
    int font = 0;
    if (!style.face.empty()) {
        const QString face = FromCp932(style.face);
        // The first family in list order whose name contains the face is chosen; none leaves index
        // 0.
        for (int i = 1; i < cmbFont->count(); ++i) {
            if (cmbFont->itemText(i).contains(face)) {
                font = i;
                break;
            }
        }
    }
    cmbFont->setCurrentIndex(font);
    // A size outside 0 to 7 shows as "No Specification".
    cmbSize->setCurrentIndex(style.size >= 0 && style.size < cmbSize->count() ? style.size : 0);
    btnBold->setChecked(style.bold);
    btnItalic->setChecked(style.italic);
    color_ = style.color;
    ShowColor();
}

void TPVWiz2FontStyleForm::SetColorOnly(bool colorOnly) {
    // The colour swatch and its delete button stay enabled.
    for (QWidget* w : {static_cast<QWidget*>(cmbFont), static_cast<QWidget*>(cmbSize),
                       static_cast<QWidget*>(btnBold), static_cast<QWidget*>(btnItalic)})
        w->setEnabled(!colorOnly);
}

HTMLAttr TPVWiz2FontStyleForm::Style() const {
    HTMLAttr style;
    style.face = cmbFont->currentIndex() > 0 ? ToCp932(cmbFont->currentText()) : std::string();
    // currentIndex() can be -1; the size is then 0.
    style.size = std::max(0, cmbSize->currentIndex());
    style.bold = btnBold->isChecked();
    style.italic = btnItalic->isChecked();
    style.color = color_;
    return style;
}

void TPVWiz2FontStyleForm::ShowColor() {
    const std::int32_t rgb = color_ < 0 ? 0 : color_;
    pnlColor->setStyleSheet(
        QString("background-color: #%1; border: 1px solid gray;").arg(rgb, 6, 16, QChar('0')));
}

void TPVWiz2FontStyleForm::pnlColorClick() {
    const std::int32_t rgb = color_ < 0 ? 0 : color_;
    QColorDialog dialog(QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF), this);
    dialog.setObjectName("dlgColor");
    // A cancelled dialog leaves color_ as it was.
    if (RunModal(dialog) != QDialog::Accepted) return;
    // Packed as 0xRRGGBB: red 255, green 128, blue 0 gives 0xFF8000, that is 16744448.
    const QColor c = dialog.selectedColor().isValid() ? dialog.selectedColor() : dialog.currentColor();
    color_ = (c.red() << 16) | (c.green() << 8) | c.blue();
    ShowColor();
}

void TPVWiz2FontStyleForm::btnDeleteColorClick() {
    // No colour: the text takes the reader's colour. The panel shows black.
    color_ = -1;
    ShowColor();
}

void TPVWiz2FontStyleForm::done(int result) {
    // The placement is saved on every close, OK or not.
    SaveWindowPlacement(this, "Wiz2FontStyleForm");
    QDialog::done(result);
}
