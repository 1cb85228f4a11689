#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "addressbook/Database.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTableWidget;

// "Data Format": comma or tab, and, for a file whose bytes read both as
// UTF-8 and as Shift_JIS, which of the two it is.
class TPVSelectDelimitForm : public QDialog {
    Q_OBJECT
public:
    // `offerEncoding`: show the character-set choice, `encoding` checked
    // (a TPVImportDatabase encoding).
    TPVSelectDelimitForm(QWidget* owner, bool offerEncoding, int encoding);

    // 1 for "Comma Delineated", 2 for "Tab Delineated".
    int Format() const;
    // The chosen TPVImportDatabase encoding (the given one when not offered).
    int Encoding() const;

    QRadioButton* rbComma;
    QRadioButton* rbTab;
    QRadioButton* rbUtf8 = nullptr;
    QRadioButton* rbShiftJis = nullptr;

private:
    int encoding_;
};

// "Select Data to Import": one checkable line per column of the file's first
// line; OK with more than 10 lines checked says so and stays open.
class TPVDatabaseImportSelect : public QDialog {
    Q_OBJECT
public:
    TPVDatabaseImportSelect(QWidget* owner, const std::vector<std::string>& firstRecord);

    std::vector<bool> Chosen() const;
    // The header box: the first record gives the field names.
    bool UseHeader() const;

    void btnOkClick();

    QListWidget* CheckListBox1;
    QCheckBox* CheckBox1;
    QPushButton* btnCheckAll;
    QPushButton* btnReleaseAll;
    QPushButton* btnOk;
    QPushButton* btnCancel;

protected:
    void done(int result) override;
};

// "Database Contents": the records to be imported, ten columns under their
// field names. Columns are rearranged with "Move To Left", "Move To Right"
// or by dragging a header; the records taken on OK are arranged as shown.
class TPVDBPrevForm : public QDialog {
    Q_OBJECT
public:
    // `lossyValues`: how many values lost characters CP932 cannot hold.
    TPVDBPrevForm(QWidget* owner, const TPVDatabase& preview, int lossyValues);

    const TPVDatabase& Store() const { return store_; }

    // Moves the current column one place; the selection follows it.
    void MoveLeft();
    void MoveRight();
    // What a header drag from column `from` to `to` does.
    void DragColumn(int from, int to);

    QTableWidget* StringGrid1;
    QPushButton* btnMoveLeft;
    QPushButton* btnMoveRight;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QLabel* lblLossy;

protected:
    void done(int result) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Fill();
    void FitColumns();

    TPVDatabase store_;
};
