/*
 * Builds the three dialogs of the book commands: title entry, the list for opening or deleting a
 * book, and the picture choice of how a new book gets its records. The title dialog turns the
 * typed text into CP932 and accepts it only when BookTitleProblem passes it and nothing was lost.
 * The list dialog maps the current row back to the CP932 titles it was given, so callers get
 * file-name bytes rather than reconverted text.
 */
#include "addressbook/forms/TPVBookForms.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>

#include "addressbook/Importflow.h"
#include "shell/UiServices.h"
#include "shell/forms/QtCodec.h"

TPVInputNewAddrBookNameForm::TPVInputNewAddrBookNameForm(QWidget* owner) : QDialog(owner) {
    setObjectName("PVInputNewAddrBookNameForm");
    setWindowTitle("Address Book Title");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Input the title for your Address Book", this));
    EditAddrName = new QLineEdit(this);
    EditAddrName->setObjectName("EditAddrName");
    layout->addWidget(EditAddrName);
    btnOk = new QPushButton("OK", this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    // OK is enabled only while the field holds text; a title of blanks still enables it and is
    // refused on click.
    btnOk->setEnabled(false);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(EditAddrName, &QLineEdit::textChanged, this,
            [this](const QString& text) { btnOk->setEnabled(!text.isEmpty()); });
    connect(btnOk, &QPushButton::clicked, this, &TPVInputNewAddrBookNameForm::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(273, 105);
    EditAddrName->setFocus();
}

void TPVInputNewAddrBookNameForm::btnOkClick() {
    bool lossy = false;
    // lossy is set when a character cannot be written in CP932.
    const std::string title = ToCp932(EditAddrName->text(), &lossy);
    std::string problem = BookTitleProblem(title);
    // The title checks run first, so their message wins; the conversion message shows only for an
    // otherwise good title.
    if (problem.empty() && lossy)
        problem =
            "The title holds characters that cannot be used in a file name here. Please use another name.";
    // A refused title keeps the dialog open with focus back in the field; title_ is set only on
    // success.
    if (!problem.empty()) {
        ShowInfoMessage("Address Book", problem);
        EditAddrName->setFocus();
        return;
    }
    title_ = title;
    accept();
}

TPVAddrBookSelectForm::TPVAddrBookSelectForm(QWidget* owner, int mode, const std::vector<std::string>& titles)
    : QDialog(owner), titles_(titles) {
    setObjectName("PVAddrBookSelectForm");
    setWindowTitle(mode == 1 ? "Delete Address Book" : "Open Address Book");
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName("ListBox1");
    // Row i shows titles_[i], which is how Chosen maps the row back.
    for (const std::string& title : titles) ListBox1->addItem(FromCp932(title));
    // No row is current at first, so Select stays disabled until one is picked.
    ListBox1->setCurrentRow(-1);
    BtnSelect = new QPushButton(mode == 1 ? "Delete" : "Open", this);
    BtnSelect->setObjectName("BtnSelect");
    BtnSelect->setDefault(true);
    BtnSelect->setEnabled(false);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    connect(ListBox1, &QListWidget::itemClicked, this, [this] { BtnSelect->setEnabled(true); });
    // Row changes, by keyboard too, keep the button in step and disable it when no row is current.
    connect(ListBox1, &QListWidget::currentRowChanged, this,
            [this](int row) { BtnSelect->setEnabled(row >= 0); });
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &TPVAddrBookSelectForm::BtnSelectClick);
    connect(BtnSelect, &QPushButton::clicked, this, &TPVAddrBookSelectForm::BtnSelectClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnSelect);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ListBox1, 1);
    layout->addLayout(buttons);
    resize(297, 305);
}

std::string TPVAddrBookSelectForm::Chosen() const {
    const int row = ListBox1->currentRow();
    // A rejected dialog gives empty even when a row is picked.
    if (result() != QDialog::Accepted || row < 0 || row >= static_cast<int>(titles_.size())) return {};
    return titles_[row];
}

void TPVAddrBookSelectForm::BtnSelectClick() {
    if (ListBox1->currentRow() < 0) return;
    accept();
}

namespace {

// Renders the whole SVG scaled into a transparent pixmap of the given size.
QPixmap SvgPicture(const QString& resource, QSize size) {
    QSvgRenderer renderer(resource);
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

}  // namespace

TPVAddrNewSelectForm::TPVAddrNewSelectForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("PVAddrNewSelectForm");
    setWindowTitle("New Address Book");
    // The fixed size matches the rectangle that paintEvent draws the background into.
    setFixedSize(253, 208);
    auto makeButton = [this](const char* name, const QString& picture, const QString& tip, int x,
                             int result) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setAutoRaise(true);
        button->setToolTip(tip);
        button->setIcon(QIcon(SvgPicture(picture, QSize(99, 129))));
        button->setIconSize(QSize(99, 129));
        button->setGeometry(x, 44, 99, 129);
        // Each button ends the dialog with its code; closing the window rejects it, which gives 0,
        // None.
        connect(button, &QToolButton::clicked, this, [this, result] { done(result); });
        return button;
    };
    // The buttons sit side by side at x 16 and 138, each 99 wide at y 44.
    SpeedButton1 = makeButton("SpeedButton1", ":/addrnew-file.svg", "Read from a data file", 16, FromFile);
    SpeedButton2 =
        makeButton("SpeedButton2", ":/addrnew-keyboard.svg", "Enter from the keyboard", 138, ByHand);
}

void TPVAddrNewSelectForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The background is redrawn over the whole fixed area on each paint, and the auto-raised
    // buttons let it show around their icons.
    QSvgRenderer(QStringLiteral(":/addrnew-background.svg")).render(&painter, QRectF(0, 0, 253, 208));
}
