/*
 * Edits the field names in a modal dialog: a two-column grid pairs a fixed, numbered label with an
 * editable name for the first ten names. The constructor copies the names into `names` and fills
 * the grid. OK checks every row before it writes any of them back and then accepts. OK, Cancel,
 * Enter and Escape all end in done(), which stores the window placement.
 */
#include "shell/forms/TPVKoumokuSetupForm2.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "shell/StringTable.h"
#include "shell/UiServices.h"
#include "shell/forms/QtCodec.h"
#include "shell/forms/QtWindowPlacement.h"

namespace {
// Only this many names are shown and edited; the rest of `names` passes through the dialog
// unchanged.
constexpr int kRows = 10;
}

TPVKoumokuSetupForm2::TPVKoumokuSetupForm2(QWidget* owner, const std::vector<std::string>& fieldNames)
    : QDialog(owner), names(fieldNames) {
    setObjectName("PVKoumokuSetupForm2");
    setWindowTitle("Edit Field Names");
    resize(369, 387);
    // Grows the copy to at least 20 entries so that the row loop below can index names[0..9] even
    // when fewer names were handed in; a longer list keeps its length.
    names.resize(std::max<size_t>(names.size(), 20));

    StringGrid1 = new QTableWidget(kRows, 2, this);
    StringGrid1->setObjectName("StringGrid1");
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    // Rows and columns of the designed size, larger when the font needs it.
    const QFontMetrics metrics(StringGrid1->font());
    // Each row is 18 pixels, or the font height plus 4 if that is taller: a 13-pixel font gives
    // max(18, 17) = 18, and a 16-pixel font gives 20.
    const int rowHeight = std::max(18, metrics.height() + 4);
    // The label column is measured with "10", the widest number that appears, so that every label
    // fits.
    StringGrid1->setColumnWidth(0, std::max(150, metrics.horizontalAdvance(Str(4999) + "10") + 12));
    StringGrid1->setColumnWidth(1, 200);
    StringGrid1->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < kRows; ++row) {
        StringGrid1->setRowHeight(row, rowHeight);
        auto* label = new QTableWidgetItem(Str(4999) + QString::number(row + 1));
        // Only enabled, not editable or selectable, so the label column cannot be changed.
        label->setFlags(Qt::ItemIsEnabled);
        StringGrid1->setItem(row, 0, label);
        StringGrid1->setItem(row, 1, new QTableWidgetItem(FromCp932(names[row])));
    }
    // All ten rows and both columns are in sight without scrolling.
    const int frame = 2 * StringGrid1->frameWidth();
    StringGrid1->setMinimumSize(StringGrid1->columnWidth(0) + 200 + frame, kRows * rowHeight + frame);
    StringGrid1->setCurrentCell(0, 1);
    // Routes the grid's key presses through eventFilter below.
    StringGrid1->installEventFilter(this);

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("btnOK");
    // Neither button becomes the default, so Enter is handled only through the grid's filter.
    ok->setAutoDefault(false);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("btnCancel");
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &TPVKoumokuSetupForm2::btnOKClick);
    connect(cancel, &QPushButton::clicked, this, &TPVKoumokuSetupForm2::btnCancelClick);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(StringGrid1, 1);
    layout->addLayout(buttons);

    RestoreWindowPlacement(this, "KoumokuSetup2Form");
}

bool TPVKoumokuSetupForm2::eventFilter(QObject* watched, QEvent* event) {
    // In the grid, Enter is OK and Escape Cancel. (While a cell is being
    // edited its editor has the keys: Enter there ends the edit.)
    if (watched == StringGrid1 && event->type() == QEvent::KeyPress) {
        int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            btnOKClick();
            return true;
        }
        if (key == Qt::Key_Escape) {
            btnCancelClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TPVKoumokuSetupForm2::btnOKClick() {
    // Moving off the current cell commits a cell still being edited.
    StringGrid1->setCurrentItem(nullptr);
    // The rows are converted into a separate vector, so a refused row leaves `names` as it was.
    std::vector<std::string> edited(kRows);
    for (int row = 0; row < kRows; ++row) {
        QString text = StringGrid1->item(row, 1) ? StringGrid1->item(row, 1)->text() : QString();
        bool lossy = false;
        edited[row] = ToCp932(text, &lossy);
        // A row with characters that CP932 cannot hold stops the check; the cursor goes to that
        // row and the dialog stays open.
        if (lossy) {
            ShowInfoMessage(LoadStr(1300), "The name of field" + std::to_string(row + 1) +
                                               " contains characters that cannot be stored. Please remove them.");
            StringGrid1->setCurrentCell(row, 1);
            return;
        }
        // The limit counts CP932 bytes, so a double-byte character counts as two.
        if (static_cast<int>(edited[row].size()) > kMaxNameBytes) {
            ShowInfoMessage(1300, 1301);
            StringGrid1->setCurrentCell(row, 1);
            return;
        }
    }
    // Only rows 0 to 9 are replaced; any further names keep their values.
    for (int row = 0; row < kRows; ++row) names[row] = edited[row];
    accept();
}

void TPVKoumokuSetupForm2::btnCancelClick() { reject(); }

void TPVKoumokuSetupForm2::done(int result) {
    // Runs for both accept and reject, so the placement is saved however the dialog closes.
    SaveWindowPlacement(this, "KoumokuSetup2Form");
    QDialog::done(result);
}
