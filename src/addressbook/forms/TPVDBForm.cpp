/*
 * Implements the address book editor window on top of a TDbEditor working copy loaded from the
 * live database. The grid's model holds no data; it asks the editor for each cell, and every
 * command calls an editor method and then FillGrid. FillGrid resets the model and puts the current
 * cell back. currentRow_ and currentCol_ track the current cell, with rows counted from 1 for the
 * first record, and filling_ stops selection callbacks while the code itself resets the model or
 * moves the cell. Every close goes through done, which copies the working copy back into live once
 * and saves column widths and window placement.
 */
#include "addressbook/forms/TPVDBForm.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "addressbook/forms/TPVDBCheck.h"
#include "addressbook/forms/TPVDBFilteringForm.h"
#include "addressbook/forms/TPVDbInputForm.h"
#include "shell/AppSettings.h"
#include "shell/Codec.h"
#include "shell/Commonfunc.h"
#include "shell/IniFile.h"
#include "shell/UiServices.h"
#include "shell/forms/ModalRunner.h"
#include "shell/forms/QtCodec.h"
#include "shell/forms/QtWindowPlacement.h"
#include "shell/forms/TPVKoumokuSetupForm2.h"

namespace {

// A cell shows at most this many bytes of its value: enough for any column
// width, and a value of a megabyte does not have to be laid out at every paint.
constexpr std::size_t kShownBytes = 2048;

// Renders the resource into a transparent 24x24 pixmap, the size the toolbar uses for its icons.
QIcon SvgIcon(const QString& resource) {
    QSvgRenderer renderer(resource);
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return QIcon(pixmap);
}

// The file name without folder and extension ("/" and "." are never the
// second byte of a CP932 character).
std::string BookTitle(const std::string& name) {
    // Example: "books/friends.db" gives "friends"; a name without "/" or "." is returned whole.
    const std::size_t slash = name.rfind('/');
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    return base;
}

}  // namespace

// The grid's rows: the records of the displayed set, or one empty row when
// it has none; the header row shows field names 1 to 10 over columns 2 to 11.
class TDbGridModel : public QAbstractTableModel {
public:
    // The model keeps only a reference, so the editor must outlive it; the form's destructor
    // deletes the model before the editor goes.
    explicit TDbGridModel(TDbEditor& editor, QObject* parent)
        : QAbstractTableModel(parent), editor_(editor) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        // An empty set still gives one row, so the grid always has a cell that can become current.
        return parent.isValid() ? 0 : std::max(1, editor_.Displayed().Count);
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : TDbEditor::kColumns;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignTop);
        if (role != Qt::DisplayRole) return {};
        std::string text = editor_.CellText(index.row(), index.column());
        // The cut moves by SjisCharLen steps from byte 0 so it ends after a whole step. If a
        // two-byte step starts at byte 2047, end becomes 2049.
        if (text.size() > kShownBytes) {
            std::size_t end = 0;
            while (end < kShownBytes) end += SjisCharLen(text, end);
            text.resize(end);
        }
        return FromCp932(text);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
        const auto& names = editor_.Book().FieldNames;
        // Example: with kFirstFieldColumn 2, section 2 shows name 0; sections before it show an
        // empty title.
        const int field = section - TDbEditor::kFirstFieldColumn;
        if (field < 0 || field >= static_cast<int>(names.size())) return QString();
        return FromCp932(TDbEditor::OneLine(names[field]));
    }
    void Reset() {
        // Nothing changes between begin and end: the model has no copy to update, and the reset
        // makes every view read again from the editor.
        beginResetModel();
        endResetModel();
    }
    // Repaints all kColumns cells of one row after a single record changed.
    void RowChanged(int row) { emit dataChanged(index(row, 0), index(row, TDbEditor::kColumns - 1)); }

private:
    TDbEditor& editor_;
};

TPVDBForm::TPVDBForm(QWidget* owner, TPVDatabase& live, const TAppSettings& settings,
                     const std::string& bookName)
    : QDialog(owner), live_(live) {
    setObjectName("PVDBForm");
    setWindowTitle(QString("Address Book - %1 -")
                       .arg(bookName.empty() ? QString("Untitled") : FromCp932(BookTitle(bookName))));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setWindowFlag(Qt::WindowMinimizeButtonHint);
    setSizeGripEnabled(true);
    // Loaded before the model exists, so the first paint already reads the working copy.
    editor_.Load(live);

    model_ = new TDbGridModel(editor_, this);
    StringGrid1 = new QTableView(this);
    StringGrid1->setObjectName("StringGrid1");
    StringGrid1->setModel(model_);
    // Cells are never edited in place; values change through Edit1 or the input dialog.
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    StringGrid1->setWordWrap(false);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Row height is at least 18 pixels, or the font height plus 4 when that is larger.
    StringGrid1->verticalHeader()->setDefaultSectionSize(std::max(18, fontMetrics().height() + 4));
    QHeaderView* header = StringGrid1->horizontalHeader();
    // The grid's header row sorts on a click; it selects nothing.
    header->setSectionsClickable(false);
    header->setMinimumSectionSize(8);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Header clicks reach the form only through this filter, which turns them into sorting.
    header->viewport()->installEventFilter(this);
    StringGrid1->viewport()->installEventFilter(this);
    connect(StringGrid1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // The +1 turns the model row into the form's row numbering, in which record r is
                // row r + 1.
                if (filling_ == 0 && current.isValid())
                    StringGrid1SelectCell(current.row() + 1, current.column());
            });
    connect(StringGrid1, &QTableView::clicked, this,
            [this](const QModelIndex& index) { StringGrid1Click(index.row() + 1, index.column()); });
    connect(StringGrid1, &QTableView::doubleClicked, this, &TPVDBForm::StringGrid1DblClick);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    // QLineEdit's default limit of 32767 characters would cut long values shown here.
    Edit1->setMaxLength(std::numeric_limits<int>::max());
    Edit1->setEnabled(false);
    connect(Edit1, &QLineEdit::textEdited, this, &TPVDBForm::Edit1Change);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->showMessage(
        "Double-click on the data you wish to edit, or select the data and use the text field above.");

    btnOK = new QPushButton("Close", this);
    btnOK->setObjectName("btnOK");
    btnOK->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    // Built before layout and before FillGrid, which needs MainMenu1, ToolBar1 and actFilterOff.
    BuildMenusAndToolbar(settings);

    auto* middle = new QHBoxLayout;
    middle->addWidget(StringGrid1, 1);
    // The button panel exists only when settings.ui is 1; otherwise PanelControlBase stays null.
    if (settings.ui == 1) middle->addWidget(PanelControlBase = BuildButtonPanel());
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnOK);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->setMenuBar(MainMenu1);
    layout->addWidget(ToolBar1);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(8, 0, 8, 0);
    body->addLayout(middle, 1);
    body->addWidget(Edit1);
    body->addLayout(bottom);
    layout->addLayout(body, 1);
    layout->addWidget(StatusBar1);

    setMinimumSize(QSize(550, 250).expandedTo(minimumSizeHint()));
    RestoreWindowPlacement(this, "DBForm");
    // The two columns before the fields are fixed narrow. Field column widths wait for showEvent,
    // when the grid's own width is known.
    StringGrid1->setColumnWidth(0, 20);
    StringGrid1->setColumnWidth(1, 20);
    FillGrid();
}

TPVDBForm::~TPVDBForm() {
    // The grid and its model read editor_, which goes before QDialog's
    // destructor hides (and repaints around) the children.
    delete StringGrid1;
    delete model_;
}

void TPVDBForm::BuildMenusAndToolbar(const TAppSettings& settings) {
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName("MainMenu1");
    const auto add = [this](QMenu* menu, const char* caption, const char* name, QKeySequence key,
                            void (TPVDBForm::*handler)()) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(name);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            addAction(a);  // the shortcut works wherever the focus is in the window
        }
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    QMenu* edit = MainMenu1->addMenu("&Edit");
    QAction* moveLeft = add(edit, "Move To &Left", "actMoveLeft", {}, &TPVDBForm::MoveLeftClick);
    QAction* moveRight = add(edit, "Move To &Right", "actMoveRight", {}, &TPVDBForm::MoveRightClick);
    QAction* addRecord = add(edit, "&Add Record", "actAddRecord", QKeySequence(Qt::CTRL | Qt::Key_Insert),
                             &TPVDBForm::AddRecordClick);
    QAction* deleteRecord = add(edit, "&Delete Record", "actDeleteRecord",
                                QKeySequence(Qt::CTRL | Qt::Key_Delete), &TPVDBForm::DeleteRecordClick);
    add(edit, "&Edit Field Name...", "actEditFieldName", {}, &TPVDBForm::EditFieldNameClick);
    edit->addSeparator();
    QAction* closeAction = edit->addAction("&Close");
    closeAction->setObjectName("actClose");
    closeAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
    // Added to the window so Ctrl+F4 closes it even when the focus is outside the menu.
    addAction(closeAction);
    connect(closeAction, &QAction::triggered, this, &QDialog::accept);

    QMenu* selection = MainMenu1->addMenu("&Selection");
    QAction* selectAll = add(selection, "Select &All", "actSelectAll", {}, &TPVDBForm::SelectAllClick);
    QAction* selectNone = add(selection, "Select &None", "actSelectNone", {}, &TPVDBForm::SelectNoneClick);
    QAction* selectUnsent =
        add(selection, "Select &Unsent Items", "actSelectUnsent", {}, &TPVDBForm::SelectUnsentClick);
    add(selection, "&Clear Transmission Result", "actClearResult", {}, &TPVDBForm::ClearResultClick);

    QMenu* tools = MainMenu1->addMenu("&Tools");
    QAction* sortAsc =
        add(tools, "Sort In &Ascending Order", "actSortAscending", {}, &TPVDBForm::SortAscendingClick);
    QAction* sortDesc =
        add(tools, "Sort In &Descending Order", "actSortDescending", {}, &TPVDBForm::SortDescendingClick);
    QAction* findDup =
        add(tools, "&Find Duplicate Data", "actFindDuplicates", {}, &TPVDBForm::FindDuplicatesClick);
    QAction* deleteDup = add(tools, "Delete &All Duplicate Data", "actDeleteDuplicates", {},
                             &TPVDBForm::DeleteDuplicatesClick);
    QAction* check =
        add(tools, "&Check Mail Addresses", "actCheckAddresses", {}, &TPVDBForm::CheckAddressesClick);

    QMenu* filtering = MainMenu1->addMenu("&Filtering");
    QAction* filterOn = add(filtering, "&Filtering On", "actFilteringOn", {}, &TPVDBForm::FilteringOnClick);
    // Kept as a member so FillGrid can enable it only while filtering is on.
    actFilterOff = add(filtering, "Filtering &Off", "actFilteringOff", {}, &TPVDBForm::FilteringOffClick);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar1->setIconSize(QSize(24, 24));
    struct Button {
        QAction* action;
        const char* picture;
        int hint;
    };
    // Five groups; a null action is a separator.
    const Button buttons[] = {
        {closeAction, ":/db-close.svg", 9970},
        {nullptr, nullptr, 0},
        {moveLeft, ":/db-move-left.svg", 9972},
        {moveRight, ":/db-move-right.svg", 9973},
        {addRecord, ":/db-add.svg", 9974},
        {deleteRecord, ":/db-delete.svg", 9975},
        {nullptr, nullptr, 0},
        {selectAll, ":/db-select-all.svg", 9977},
        {selectNone, ":/db-select-none.svg", 9978},
        {selectUnsent, ":/db-select-unsent.svg", 9979},
        {nullptr, nullptr, 0},
        {sortDesc, ":/db-sort-descending.svg", 9982},
        {sortAsc, ":/db-sort-ascending.svg", 9981},
        {findDup, ":/db-find-duplicates.svg", 9983},
        {deleteDup, ":/db-delete-duplicates.svg", 9985},
        {check, ":/db-check-addresses.svg", 9986},
        {nullptr, nullptr, 0},
        {filterOn, ":/db-filter-on.svg", 9987},
        {actFilterOff, ":/db-filter-off.svg", 9988},
    };
    for (const Button& b : buttons) {
        if (!b.action) {
            ToolBar1->addSeparator();
            continue;
        }
        b.action->setIcon(SvgIcon(b.picture));
        // Each tooltip is looked up through Str by the entry's number.
        b.action->setToolTip(Str(b.hint));
        // Icons show on the toolbar only; the menus stay text.
        b.action->setIconVisibleInMenu(false);
        ToolBar1->addAction(b.action);
    }
    // The toolbar is visible only when settings.toolbar is 0.
    ToolBar1->setVisible(settings.toolbar == 0);
}

QWidget* TPVDBForm::BuildButtonPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName("PanelControlBase");
    const auto button = [panel, this](QWidget* parent, const char* caption, const char* name,
                                      void (TPVDBForm::*handler)()) {
        auto* b = new QPushButton(caption, parent);
        b->setObjectName(name);
        // No panel button auto-defaults, so Enter in the grid or Edit1 does not press one.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    auto* columns = new QGroupBox("Field Columns", panel);
    auto* columnsLayout = new QVBoxLayout(columns);
    columnsLayout->addWidget(button(columns, "Move To Left", "btnMoveLeft", &TPVDBForm::MoveLeftClick));
    columnsLayout->addWidget(button(columns, "Move To Right", "btnMoveRight", &TPVDBForm::MoveRightClick));
    auto* records = new QGroupBox("Records", panel);
    auto* recordsLayout = new QVBoxLayout(records);
    recordsLayout->addWidget(button(records, "Add", "btnAdd", &TPVDBForm::AddRecordClick));
    recordsLayout->addWidget(button(records, "Delete", "btnDelete", &TPVDBForm::DeleteRecordClick));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(columns);
    layout->addWidget(records);
    layout->addWidget(
        button(panel, "Find Duplicate Data", "btnFindDuplicates", &TPVDBForm::FindDuplicatesClick));
    layout->addWidget(
        button(panel, "Delete All Duplicate Data", "btnDeleteDuplicates", &TPVDBForm::DeleteDuplicatesClick));
    layout->addStretch(1);
    return panel;
}

void TPVDBForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Widths are loaded once, at the first show, because the fallback width depends on the
    // laid-out grid.
    if (!widthsLoaded_) LoadColumnWidths();
}

void TPVDBForm::LoadColumnWidths() {
    widthsLoaded_ = true;
    // Example: a grid 840 pixels wide gives (840 - 40) / 10 = 80; narrow grids still get 20.
    const int fallback = std::max(20, (StringGrid1->width() - 40) / 10);
    for (int i = 0; i < TPVDatabase::FileFieldCount; ++i) {
        int width = IniReadInteger(Paths().settingsFile, "ADDRBOOKWIDTH", std::to_string(i), 0);
        // A width the grid cannot show sensibly counts as none stored.
        if (width <= 0 || width > 10000) width = fallback;
        StringGrid1->setColumnWidth(i + TDbEditor::kFirstFieldColumn, width);
    }
}

void TPVDBForm::SaveColumnWidths() {
    if (!widthsLoaded_) return;  // never shown: the stored widths stay
    for (int i = 0; i < TPVDatabase::FileFieldCount; ++i) {
        IniWriteInteger(Paths().settingsFile, "ADDRBOOKWIDTH", std::to_string(i),
                        StringGrid1->columnWidth(i + TDbEditor::kFirstFieldColumn));
    }
}

void TPVDBForm::FillGrid() {
    // Resetting the model moves the selection's current index. Raising filling_ keeps that from
    // overwriting currentRow_ and currentCol_ with a position the code did not choose.
    ++filling_;
    model_->Reset();
    --filling_;
    // Blue text while filtering (yellow in selected cells), else the usual colours.
    QPalette p = StringGrid1->palette();
    const bool filtering = editor_.Filtering();
    p.setColor(QPalette::Text, filtering ? Qt::blue : Qt::black);
    p.setColor(QPalette::HighlightedText, filtering ? Qt::yellow : Qt::white);
    StringGrid1->setPalette(p);
    actFilterOff->setEnabled(filtering);
    // The row is clamped to what is left: row 12 after a filter leaves five records becomes row 5,
    // the last record. Without a current cell, only Edit1 is refreshed.
    if (currentRow_ >= 1 && currentCol_ >= 0) {
        const int row = std::min(currentRow_, model_->rowCount());
        SetCurrentCell(row, currentCol_);
    } else {
        UpdateEdit1();
    }
}

void TPVDBForm::SetCurrentCell(int row, int column) {
    // Row 0 and columns outside the grid are ignored.
    if (row < 1 || column < 0 || column >= TDbEditor::kColumns) return;
    const QModelIndex index = model_->index(row - 1, column);
    ++filling_;
    // Done under filling_ so the currentChanged lambda stays silent; the state update then runs
    // once, below.
    StringGrid1->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    --filling_;
    StringGrid1SelectCell(row, column);
}

void TPVDBForm::UpdateEdit1() {
    const TPVDatabase& db = editor_.Displayed();
    const int record = currentRow_ - 1;
    // Edit1 is enabled only on a field column of an existing record. Columns before
    // kFirstFieldColumn and the placeholder row of an empty set disable it.
    const bool editable =
        db.Count > 0 && currentCol_ >= TDbEditor::kFirstFieldColumn && record >= 0 && record < db.Count;
    Edit1->setEnabled(editable);
    Edit1->setText(
        editable ? FromCp932(TDbEditor::Value(db.Records[record], currentCol_ - TDbEditor::kFirstFieldColumn))
                 : QString());
}

void TPVDBForm::StringGrid1SelectCell(int row, int column) {
    currentRow_ = row;
    currentCol_ = column;
    UpdateEdit1();
}

void TPVDBForm::StringGrid1Click(int row, int column) {
    // Only column 1 toggles a record's selection mark; clicks elsewhere only move the current
    // cell.
    if (column != 1 || row < 1) return;
    if (editor_.ToggleSelected(row - 1)) model_->RowChanged(row - 1);
}

void TPVDBForm::Edit1Change(const QString& text) {
    const int record = currentRow_ - 1;
    if (currentCol_ < TDbEditor::kFirstFieldColumn || record < 0 || editor_.Displayed().Count == 0) return;
    bool lossy = false;
    // textEdited fires only on user typing, so the setText below does not call this method again.
    const std::string value = ToCp932(text, &lossy);
    // If the editor refuses the value, neither the row nor Edit1 changes.
    if (!editor_.SetCell(record, currentCol_, value)) return;
    model_->RowChanged(record);
    if (lossy) {
        // What can be stored is kept; the field shows it.
        Edit1->setText(FromCp932(value));
        ShowInfoMessage("Address Book",
                        "The text contains characters that cannot be stored; they were left out.");
    }
}

void TPVDBForm::StringGrid1DblClick() {
    const TPVDatabase& db = editor_.Displayed();
    // The current cell set by currentChanged decides the record. Double-clicking column 1, or a
    // set with no records, opens nothing.
    if (db.Count == 0 || currentCol_ == 1) return;
    int record = currentRow_ - 1;
    if (record < 0 || record >= db.Count) return;
    TPVDbInputForm dialog(this, editor_.Book().FieldNames, editor_.RecordValues(record));
    dialog.setWindowTitle("Edit Databasse");
    // Done or Next stores the values; Next moves to the following record. On the last record the
    // button is disabled, so the loop ends there. Any other result ends it without storing.
    for (;;) {
        const bool last = record == editor_.Displayed().Count - 1;
        dialog.SetAddButton("Next Record", !last);
        dialog.SetValues(editor_.RecordValues(record));
        const int result = RunModal(dialog);
        // Typing marks the book modified even when the dialog is then cancelled.
        if (dialog.keyTyped) editor_.documentModified = editor_.addressBookModified = true;
        if (result != TPVDbInputForm::Done && result != TPVDbInputForm::Next) break;
        editor_.ReplaceValues(record, dialog.values);
        if (result != TPVDbInputForm::Next || last) break;
        ++record;
    }
    FillGrid();
}

void TPVDBForm::AddRecordClick() {
    // The new record starts as FieldCount empty values.
    const std::vector<std::string> empty(TPVDatabase::FieldCount);
    for (;;) {
        // Checked before every dialog, so a chain of Next stops with a message once the book is
        // full.
        if (!editor_.CanAdd()) {
            TDbEditor::ShowBookFull();
            break;
        }
        TPVDbInputForm dialog(this, editor_.Book().FieldNames, empty);
        dialog.setWindowTitle("Add Data");
        dialog.SetAddButton("Add", true);
        const int result = RunModal(dialog);
        if (dialog.keyTyped) editor_.documentModified = editor_.addressBookModified = true;
        if (result != TPVDbInputForm::Done && result != TPVDbInputForm::Next) break;
        editor_.AddRecord(dialog.values);
        if (result != TPVDbInputForm::Next) break;
    }
    FillGrid();
}

void TPVDBForm::DeleteRecordClick() {
    std::vector<int> records;
    // selectedIndexes gives one index per selected cell, so a row appears once for each selected
    // cell in it.
    for (const QModelIndex& index : StringGrid1->selectionModel()->selectedIndexes())
        records.push_back(index.row());
    // With no selection, the current record is deleted, if there is one.
    if (records.empty() && currentRow_ >= 1) records.push_back(currentRow_ - 1);
    // When nothing was deleted, the grid and the current cell are left as they are.
    if (!editor_.ConfirmAndDeleteRecords(records)) return;
    FillGrid();
}

void TPVDBForm::MoveLeftClick() {
    // The editor returns the column's new position, or a negative value when it did not move; the
    // current cell follows the moved column.
    const int column = editor_.MoveLeft(currentCol_);
    if (column < 0) return;
    currentCol_ = column;
    FillGrid();
}

void TPVDBForm::MoveRightClick() {
    const int column = editor_.MoveRight(currentCol_);
    if (column < 0) return;
    currentCol_ = column;
    FillGrid();
}

void TPVDBForm::EditFieldNameClick() {
    TPVKoumokuSetupForm2 dialog(this, editor_.Book().FieldNames);
    // Field names change only when the dialog is accepted; the grid is refilled either way.
    if (RunModal(dialog) == QDialog::Accepted) {
        editor_.Book().FieldNames = dialog.names;
        editor_.documentModified = editor_.addressBookModified = true;
    }
    FillGrid();
}

void TPVDBForm::SelectAllClick() {
    editor_.SelectAll();
    FillGrid();
}

void TPVDBForm::SelectNoneClick() {
    editor_.SelectNone();
    FillGrid();
}

void TPVDBForm::SelectUnsentClick() {
    editor_.SelectUnsent();
    FillGrid();
}

void TPVDBForm::ClearResultClick() {
    editor_.ClearSendStates();
    FillGrid();
}

void TPVDBForm::SortAscendingClick() {
    // Sorting needs a mouse press in the grid or header since the window opened, and a current
    // column.
    if (!mouseWasDown_ || currentCol_ < 0) return;
    editor_.Sort(currentCol_, false);
    FillGrid();
}

void TPVDBForm::SortDescendingClick() {
    if (!mouseWasDown_ || currentCol_ < 0) return;
    editor_.Sort(currentCol_, true);
    FillGrid();
}

void TPVDBForm::StringGrid1HeaderClick(int column) {
    editor_.SortByHeader(column);
    FillGrid();
}

void TPVDBForm::FindDuplicatesClick() {
    // The editor calls this once for each pair it asks about and gets the answer, 1 to 5, from the
    // duplicate dialog.
    editor_.FindDuplicates(currentCol_, [this](const std::string& top, const std::string& bottom) {
        return TPVDBCheck::Ask(this, top, bottom);
    });
    FillGrid();
}

void TPVDBForm::DeleteDuplicatesClick() {
    editor_.DeleteAllDuplicates(currentCol_);
    FillGrid();
}

void TPVDBForm::CheckAddressesClick() {
    // The editor reports a record by index, and the grid moves its current cell there in the
    // current column; the grid is not refilled.
    editor_.CheckMailAddresses(currentCol_, [this](int record) { SetCurrentCell(record + 1, currentCol_); });
}

void TPVDBForm::FilteringOnClick() {
    // When the editor does not start a filter, no dialog is shown. Cancel undoes the start, and
    // the grid is refilled in both cases.
    if (!editor_.BeginFilter()) return;
    TPVDBFilteringForm dialog(this, editor_);
    if (RunModal(dialog) == QDialog::Accepted)
        editor_.ApplyFilter(dialog.field, dialog.text, dialog.choice);
    else
        editor_.CancelFilter();
    FillGrid();
}

void TPVDBForm::FilteringOffClick() {
    editor_.FilteringOff();
    FillGrid();
}

bool TPVDBForm::eventFilter(QObject* watched, QEvent* event) {
    // Only mouse presses and releases matter here. Every other event passes
    // untouched before the grid is looked at: palette events are no mouse
    // events, and the events of a grid being destroyed come when it is no
    // longer a table view.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return QDialog::eventFilter(watched, event);
    QHeaderView* header = StringGrid1->horizontalHeader();
    // A press in the cells counts as mouse use for the sort commands.
    if (watched == StringGrid1->viewport() && event->type() == QEvent::MouseButtonPress) {
        mouseWasDown_ = true;
    } else if (watched == header->viewport()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto widths = [header] {
            std::vector<int> w;
            for (int i = 0; i < header->count(); ++i) w.push_back(header->sectionSize(i));
            return w;
        };
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            mouseWasDown_ = true;
            headerPressColumn_ = header->logicalIndexAt(mouse->position().toPoint());
            // The widths are saved at the press so the release can tell a click from a resize.
            headerPressWidths_ = widths();
        } else if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
            const int column = header->logicalIndexAt(mouse->position().toPoint());
            // A drag that resized a column is no click.
            if (column >= 0 && column == headerPressColumn_ && widths() == headerPressWidths_)
                StringGrid1HeaderClick(column);
            // Cleared after every left release, so a later release without a press never sorts.
            headerPressColumn_ = -1;
        }
    }
    // Events are only observed here, never consumed.
    return QDialog::eventFilter(watched, event);
}

void TPVDBForm::CopyBack() {
    // The flag lets done and the caller both call this while the copy happens once.
    if (copiedBack_) return;
    copiedBack_ = true;
    editor_.StoreTo(live_);
    SaveColumnWidths();
    SaveWindowPlacement(this, "DBForm");
}

void TPVDBForm::done(int result) {
    // Every way of closing ends here.
    CopyBack();
    QDialog::done(result);
}
