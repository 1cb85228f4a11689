/*
 * A modal record editor: a two-column grid pairs each field name with an editable value cell, and
 * Add, Done and Cancel close it with Next, Accepted or Rejected. SetValues fills the cells and
 * keeps the text it showed in shown_. TakeValues later compares each cell with shown_ and converts
 * only the changed ones back to CP932, so unchanged bytes survive even when they have no Unicode
 * form. Enter and Escape reach the buttons through an event filter on the grid and a closeEditor
 * hook, and keyTyped records whether anything was typed. Window placement is restored at
 * construction and saved in done.
 */
#include "addressbook/forms/TPVDbInputForm.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "addressbook/Database.h"
#include "shell/UiServices.h"
#include "shell/forms/QtCodec.h"
#include "shell/forms/QtWindowPlacement.h"

namespace {
// Only the first FileFieldCount fields get a grid row; the entries of values past that are carried
// through untouched.
constexpr int kRows = TPVDatabase::FileFieldCount;
}

TPVDbInputForm::TPVDbInputForm(QWidget* owner, const std::vector<std::string>& fieldNames,
                               const std::vector<std::string>& recordValues)
    : QDialog(owner) {
    setObjectName("PVDbInputForm");
    setSizeGripEnabled(true);
    resize(420, 411);

    StringGrid1 = new QTableWidget(kRows, 2, this);
    StringGrid1->setObjectName("StringGrid1");
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    const QFontMetrics metrics(StringGrid1->font());
    // Row height follows the font with 4 pixels of padding but never drops below 18: a font 12
    // pixels high gives 18, and one 20 high gives 24.
    const int rowHeight = std::max(18, metrics.height() + 4);
    StringGrid1->setColumnWidth(0, 150);
    StringGrid1->setColumnWidth(1, 150);
    StringGrid1->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < kRows; ++row) {
        StringGrid1->setRowHeight(row, rowHeight);
        // A row without a name gets an empty label rather than an index past the end of
        // fieldNames.
        const std::string name = row < static_cast<int>(fieldNames.size()) ? fieldNames[row] : std::string();
        auto* label = new QTableWidgetItem(FromCp932(name));
        // Label cells are enabled but neither editable nor selectable, so only column 1 takes
        // input.
        label->setFlags(Qt::ItemIsEnabled);
        label->setBackground(palette().button());
        StringGrid1->setItem(row, 0, label);
        StringGrid1->setItem(row, 1, new QTableWidgetItem);
    }
    const int frame = 2 * StringGrid1->frameWidth();
    // The minimum size fits both 150-pixel columns, every row and the frame on each side, so all
    // fields show without scrolling.
    StringGrid1->setMinimumSize(300 + frame, kRows * rowHeight + frame);
    StringGrid1->installEventFilter(this);
    // Enter that ends the edit of a cell is Enter in the grid too.
    connect(StringGrid1->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
                // Only a commit (SubmitModelCache, which Enter gives) while Add is enabled and the
                // dialog visible presses Add. The call is queued, so it runs after this
                // closeEditor handling has returned.
                if (hint == QAbstractItemDelegate::SubmitModelCache && BtnAdd->isEnabled() && isVisible())
                    QMetaObject::invokeMethod(this, &TPVDbInputForm::BtnAddClick, Qt::QueuedConnection);
            });
    connect(StringGrid1, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // SetValues blocks the grid's signals while it fills, so only user edits reach this
        // handler, and an edit counts only when its text differs from what was shown.
        if (item->column() == 1 && item->text() != shown_.value(item->row())) keyTyped = true;
    });

    BtnAdd = new QPushButton("Add", this);
    BtnAdd->setObjectName("BtnAdd");
    BtnOK = new QPushButton("Done", this);
    BtnOK->setObjectName("BtnOK");
    BtnCancel = new QPushButton("Cancel", this);
    BtnCancel->setObjectName("BtnCancel");
    connect(BtnAdd, &QPushButton::clicked, this, &TPVDbInputForm::BtnAddClick);
    connect(BtnOK, &QPushButton::clicked, this, &TPVDbInputForm::BtnOKClick);
    connect(BtnCancel, &QPushButton::clicked, this, &TPVDbInputForm::BtnCancelClick);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnAdd);
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(StringGrid1, 1);
    layout->addLayout(buttons);

    // Add starts enabled and as the default button; callers may change this afterwards.
    SetAddButton("Add", true);
    SetValues(recordValues);
    RestoreWindowPlacement(this, "DbInputForm");
}

// Exactly one of Add and Done is the default button, and enabled decides which.
void TPVDbInputForm::SetAddButton(const QString& caption, bool enabled) {
    BtnAdd->setText(caption);
    BtnAdd->setEnabled(enabled);
    BtnAdd->setDefault(enabled);
    BtnOK->setDefault(!enabled);
}

void TPVDbInputForm::SetValues(const std::vector<std::string>& recordValues) {
    values = recordValues;
    // The vector is padded with empty strings to at least FieldCount entries; longer input keeps
    // its length and its trailing values.
    values.resize(std::max<std::size_t>(values.size(), TPVDatabase::FieldCount));
    shown_.clear();
    // While filling, no itemChanged reaches the handler that sets keyTyped.
    const QSignalBlocker block(StringGrid1);
    for (int row = 0; row < kRows; ++row) {
        shown_ << FromCp932(values[row]);
        StringGrid1->item(row, 1)->setText(shown_.back());
    }
    StringGrid1->setCurrentCell(0, 1);
    StringGrid1->setFocus();
}

bool TPVDbInputForm::TakeValues() {
    // Moving off the current cell commits a cell still being edited.
    StringGrid1->setCurrentItem(nullptr);
    // TakeValues works on a copy, so a rejected row leaves values exactly as it was.
    std::vector<std::string> edited(values);
    for (int row = 0; row < kRows; ++row) {
        const QString text = StringGrid1->item(row, 1)->text();
        // An unchanged cell keeps its bytes, even those no character stands for.
        if (text == shown_.value(row)) continue;
        bool lossy = false;
        edited[row] = ToCp932(text, &lossy);
        if (lossy) {
            // The message title falls back to "Field Input" when the window has no title, and the
            // text names the row's field label.
            ShowInfoMessage(windowTitle().isEmpty() ? std::string("Field Input") : ToCp932(windowTitle()),
                            "The value of " + ToCp932(StringGrid1->item(row, 0)->text()) +
                                " contains characters that cannot be stored. Please remove them.");
            // The offending cell is selected and checking stops at the first bad row; later rows
            // are not examined.
            StringGrid1->setCurrentCell(row, 1);
            return false;
        }
    }
    values = std::move(edited);
    return true;
}

void TPVDbInputForm::BtnAddClick() {
    // Enter also reaches this method, so it checks again that Add is enabled.
    if (!BtnAdd->isEnabled() || !TakeValues()) return;
    // Next (2) is a result of its own, apart from Accepted and Rejected.
    done(Next);
}

void TPVDbInputForm::BtnOKClick() {
    if (TakeValues()) accept();
}

void TPVDbInputForm::BtnCancelClick() { reject(); }

bool TPVDbInputForm::eventFilter(QObject* watched, QEvent* event) {
    // In the grid Enter presses BtnAdd when it can be pressed and Escape
    // "Cancel"; every other key that types something counts as a change.
    // (While a cell is being edited its editor has the keys: Escape there
    // undoes the edit, Enter ends it and then presses BtnAdd, above.)
    if (watched == StringGrid1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (BtnAdd->isEnabled()) BtnAddClick();
            // Enter is swallowed even when Add is disabled, so the grid never handles it.
            return true;
        }
        if (key == Qt::Key_Escape) {
            BtnCancelClick();
            return true;
        }
        // Any key that produces text sets keyTyped, even one the grid ignores; navigation keys
        // produce no text and do not.
        if (!static_cast<QKeyEvent*>(event)->text().isEmpty()) keyTyped = true;
    }
    return QDialog::eventFilter(watched, event);
}

void TPVDbInputForm::done(int result) {
    // Every way of closing, the close box included, passes through done, so placement is saved on
    // each close.
    SaveWindowPlacement(this, "DbInputForm");
    QDialog::done(result);
}
