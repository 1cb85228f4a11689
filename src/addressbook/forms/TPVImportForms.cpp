/*
 * Three dialogs on the import path. TPVSelectDelimitForm asks for comma or tab and, when offered,
 * UTF-8 or Shift_JIS; its getters read the radio buttons only after OK and otherwise fall back to
 * comma and the given encoding. TPVDatabaseImportSelect lists the first record's columns as check
 * boxes and refuses OK when more than kImportChosenLimit are checked. TPVDBPrevForm shows its own
 * copy of the records in a grid whose column order never changes on screen. Moving a column, by
 * button or by header drag, rearranges that copy through MoveColumn and refills the grid, and the
 * caller reads the result through Store.
 */
#include "addressbook/forms/TPVImportForms.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "addressbook/Importdatabase.h"
#include "addressbook/Importflow.h"
#include "shell/UiServices.h"
#include "shell/forms/QtCodec.h"
#include "shell/forms/QtWindowPlacement.h"

TPVSelectDelimitForm::TPVSelectDelimitForm(QWidget* owner, bool offerEncoding, int encoding)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), encoding_(encoding) {
    setObjectName("PVSelectDelimitForm");
    setWindowTitle("Data Format");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Please select the data file format", this));
    rbComma = new QRadioButton("Comma Delineated", this);
    rbComma->setObjectName("rbComma");
    // Comma starts checked, and Format also reports comma when the dialog is not accepted.
    rbComma->setChecked(true);
    rbTab = new QRadioButton("Tab Delineated", this);
    rbTab->setObjectName("rbTab");
    auto* formats = new QWidget(this);
    auto* formatLayout = new QVBoxLayout(formats);
    formatLayout->setContentsMargins(12, 0, 0, 0);
    formatLayout->addWidget(rbComma);
    formatLayout->addWidget(rbTab);
    layout->addWidget(formats);
    // rbUtf8 and rbShiftJis stay null unless the choice is offered; Encoding tests rbUtf8 to tell
    // the two cases apart.
    if (offerEncoding) {
        auto* group = new QGroupBox("Character set of the file", this);
        group->setObjectName("grpEncoding");
        rbUtf8 = new QRadioButton("Unicode (UTF-8)", group);
        rbUtf8->setObjectName("rbUtf8");
        rbShiftJis = new QRadioButton("Japanese (Shift_JIS)", group);
        // Only EncodingUtf8 checks the UTF-8 button; any other given encoding checks Shift_JIS.
        rbShiftJis->setObjectName("rbShiftJis");
        (encoding == TPVImportDatabase::EncodingUtf8 ? rbUtf8 : rbShiftJis)->setChecked(true);
        auto* groupLayout = new QVBoxLayout(group);
        groupLayout->addWidget(rbUtf8);
        groupLayout->addWidget(rbShiftJis);
        layout->addWidget(group);
    }
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("btnOk");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addStretch(1);
    layout->addLayout(row);
    // The height grows to make room for the encoding group when it is shown.
    resize(249, offerEncoding ? 200 : 121);
}

int TPVSelectDelimitForm::Format() const {
    // Closing the dialog otherwise leaves comma, the checked start.
    return result() == QDialog::Accepted && rbTab->isChecked() ? TPVDatabase::FormatTab
                                                               : TPVDatabase::FormatComma;
}

int TPVSelectDelimitForm::Encoding() const {
    // Without the group, or when the dialog was not accepted, the given encoding comes back
    // unchanged. Otherwise a Shift_JIS choice maps to EncodingCp932.
    if (!rbUtf8 || result() != QDialog::Accepted) return encoding_;
    return rbUtf8->isChecked() ? TPVImportDatabase::EncodingUtf8 : TPVImportDatabase::EncodingCp932;
}

TPVDatabaseImportSelect::TPVDatabaseImportSelect(QWidget* owner, const std::vector<std::string>& firstRecord)
    : QDialog(owner) {
    setObjectName("PVDatabaseImportSelect");
    setWindowTitle("Select Data to Import");
    setSizeGripEnabled(true);
    CheckListBox1 = new QListWidget(this);
    CheckListBox1->setObjectName("CheckListBox1");
    // At most kImportColumnLimit columns are listed. Further columns of the first record get no
    // line, so Chosen never reports them.
    const int columns = std::min<int>(static_cast<int>(firstRecord.size()), kImportColumnLimit);
    for (int k = 0; k < columns; ++k) {
        auto* item = new QListWidgetItem(FromCp932(firstRecord[k]), CheckListBox1);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // Every column starts unchecked.
        item->setCheckState(Qt::Unchecked);
    }
    CheckBox1 = new QCheckBox("Use the data from the first record as the data field names.", this);
    CheckBox1->setObjectName("CheckBox1");
    btnCheckAll = new QPushButton("Select All", this);
    btnCheckAll->setObjectName("btnCheckAll");
    btnReleaseAll = new QPushButton("Select None", this);
    btnReleaseAll->setObjectName("btnReleaseAll");
    btnOk = new QPushButton("OK", this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    // checkAll captures this and is copied into both slots; it sets every line the list holds at
    // the time of the click.
    auto checkAll = [this](Qt::CheckState state) {
        for (int i = 0; i < CheckListBox1->count(); ++i) CheckListBox1->item(i)->setCheckState(state);
    };
    connect(btnCheckAll, &QPushButton::clicked, this, [checkAll] { checkAll(Qt::Checked); });
    connect(btnReleaseAll, &QPushButton::clicked, this, [checkAll] { checkAll(Qt::Unchecked); });
    connect(btnOk, &QPushButton::clicked, this, &TPVDatabaseImportSelect::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* status = new QStatusBar(this);
    status->setObjectName("StatusBar1");
    status->setSizeGripEnabled(false);
    status->showMessage(
        "Select the data fields you wish to import. You can choose up to a maximum of 10 fields to import.");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnCheckAll);
    buttons->addWidget(btnReleaseAll);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 0);
    layout->addWidget(CheckListBox1, 1);
    layout->addWidget(CheckBox1);
    layout->addLayout(buttons);
    layout->addWidget(status);
    resize(496, 265);
    RestoreWindowPlacement(this, "DatabaseImportSelect");
}

// Chosen gives one flag per listed line, in the file's column order; its size is the listed column
// count, which can be smaller than the first record.
std::vector<bool> TPVDatabaseImportSelect::Chosen() const {
    std::vector<bool> chosen;
    for (int i = 0; i < CheckListBox1->count(); ++i)
        chosen.push_back(CheckListBox1->item(i)->checkState() == Qt::Checked);
    return chosen;
}

bool TPVDatabaseImportSelect::UseHeader() const { return CheckBox1->isChecked(); }

void TPVDatabaseImportSelect::btnOkClick() {
    const std::vector<bool> chosen = Chosen();
    // Checking nothing passes this test; only more than kImportChosenLimit checks keep the dialog
    // open.
    if (std::count(chosen.begin(), chosen.end(), true) > kImportChosenLimit) {
        ShowInfoMessage("Select Data", "You can only import 10 fields or less. Please deselect some fields.");
        return;
    }
    accept();
}

void TPVDatabaseImportSelect::done(int result) {
    SaveWindowPlacement(this, "DatabaseImportSelect");
    QDialog::done(result);
}

namespace {
// The preview always shows exactly FileFieldCount columns, whatever the store holds.
constexpr int kPreviewColumns = TPVDatabase::FileFieldCount;
}

TPVDBPrevForm::TPVDBPrevForm(QWidget* owner, const TPVDatabase& preview, int lossyValues)
    : QDialog(owner), store_(preview) {
    setObjectName("PVDBPrevForm");
    setWindowTitle("Database Contents");
    setSizeGripEnabled(true);
    StringGrid1 = new QTableWidget(0, kPreviewColumns, this);
    StringGrid1->setObjectName("StringGrid1");
    StringGrid1->verticalHeader()->hide();
    // Cells are read-only; the preview changes only when columns are moved.
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    // One line per record, as in the editor's grid.
    StringGrid1->setWordWrap(false);
    // Fixed rows, the font height plus 6 pixels, keep each record on one line.
    StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGrid1->verticalHeader()->setDefaultSectionSize(StringGrid1->fontMetrics().height() + 6);
    // Sections are movable only so that a drag can be caught in sectionMoved.
    StringGrid1->horizontalHeader()->setSectionsMovable(true);
    StringGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(StringGrid1->horizontalHeader(), &QHeaderView::sectionMoved, this, [this](int, int from, int to) {
        // The header only shows the drop; the values move in the
        // store, and the header goes back to its fixed order.
        QHeaderView* header = StringGrid1->horizontalHeader();
        const QSignalBlocker block(header);
        // Moving the section back keeps visual and logical order equal, so on-screen column k is
        // always field k of store_. The blocker stops this undo from re-entering the handler.
        header->moveSection(to, from);
        DragColumn(from, to);
    });

    lblLossy = new QLabel(this);
    lblLossy->setObjectName("lblLossy");
    lblLossy->setWordWrap(true);
    // The note appears only when at least one value lost characters, and the count picks singular
    // or plural wording.
    lblLossy->setVisible(lossyValues > 0);
    if (lossyValues > 0)
        lblLossy->setText(QString::number(lossyValues) +
                          (lossyValues == 1 ? " value holds" : " values hold") +
                          QString::fromUtf8(" characters that cannot be kept in the Address Book; they show "
                                            "\xE3\x80\x93 instead."));

    auto* group = new QGroupBox("Field Columns", this);
    btnMoveLeft = new QPushButton("Move To Left", group);
    btnMoveLeft->setObjectName("btnMoveLeft");
    btnMoveRight = new QPushButton("Move To Right", group);
    btnMoveRight->setObjectName("btnMoveRight");
    auto* groupLayout = new QHBoxLayout(group);
    groupLayout->addWidget(btnMoveLeft);
    groupLayout->addWidget(btnMoveRight);
    btnOk = new QPushButton("OK", this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    connect(btnMoveLeft, &QPushButton::clicked, this, &TPVDBPrevForm::MoveLeft);
    connect(btnMoveRight, &QPushButton::clicked, this, &TPVDBPrevForm::MoveRight);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(group);
    bottom->addStretch(1);
    bottom->addWidget(btnOk, 0, Qt::AlignBottom);
    bottom->addWidget(btnCancel, 0, Qt::AlignBottom);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(StringGrid1, 1);
    layout->addWidget(lblLossy);
    layout->addLayout(bottom);
    // Column widths are not set here; resizeEvent sets them through FitColumns once the viewport
    // has its size.
    Fill();
    resize(640, 400);
    RestoreWindowPlacement(this, "DBPrevForm");
}

// Fill rewrites the headers and every cell from store_, reusing existing items and creating
// missing ones, so it can run after each move. Names and values shorter than kPreviewColumns are
// padded with empty text.
void TPVDBPrevForm::Fill() {
    QStringList names;
    for (int k = 0; k < kPreviewColumns; ++k)
        names << FromCp932(k < static_cast<int>(store_.FieldNames.size()) ? store_.FieldNames[k]
                                                                          : std::string());
    StringGrid1->setHorizontalHeaderLabels(names);
    // The row count follows store_.Count, not the size of Records.
    StringGrid1->setRowCount(store_.Count);
    for (int i = 0; i < store_.Count; ++i) {
        const std::vector<std::string>& v = store_.Records[i].Values;
        for (int k = 0; k < kPreviewColumns; ++k) {
            const QString text = FromCp932(k < static_cast<int>(v.size()) ? v[k] : std::string());
            if (QTableWidgetItem* item = StringGrid1->item(i, k)) {
                item->setText(text);
            } else {
                StringGrid1->setItem(i, k, new QTableWidgetItem(text));
            }
        }
    }
}

void TPVDBPrevForm::FitColumns() {
    // The viewport width is split evenly, less one pixel per column, with at least 8 pixels each:
    // 610 pixels over 10 columns gives 610/10-1 = 60.
    const int width = StringGrid1->viewport()->width() / kPreviewColumns - 1;
    for (int k = 0; k < kPreviewColumns; ++k) StringGrid1->setColumnWidth(k, std::max(width, 8));
}

void TPVDBPrevForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    FitColumns();
}

void TPVDBPrevForm::MoveLeft() {
    const int column = StringGrid1->currentColumn();
    // A current column of -1 means nothing is selected, and column 0 cannot move further left.
    if (column <= 0) return;
    MoveColumn(store_, column, column - 1);
    Fill();
    // The selection follows the moved column; std::max puts it on row 0 when there is no current
    // row.
    StringGrid1->setCurrentCell(std::max(StringGrid1->currentRow(), 0), column - 1);
}

void TPVDBPrevForm::MoveRight() {
    const int column = StringGrid1->currentColumn();
    // The last column cannot move right, and -1 means nothing is selected.
    if (column < 0 || column >= kPreviewColumns - 1) return;
    MoveColumn(store_, column, column + 1);
    Fill();
    StringGrid1->setCurrentCell(std::max(StringGrid1->currentRow(), 0), column + 1);
}

void TPVDBPrevForm::DragColumn(int from, int to) {
    // The tenth column stays where it is: dragging it moves nothing.
    if (from == kPreviewColumns - 1) return;
    MoveColumn(store_, from, to);
    Fill();
}

void TPVDBPrevForm::done(int result) {
    // Placement is saved on every close, whether by OK, Cancel or the close box.
    SaveWindowPlacement(this, "DBPrevForm");
    QDialog::done(result);
}
