#pragma once

#include <QDialog>
#include <string>

#include "addressbook/DbEditor.h"

class QAction;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QTableView;
class QToolBar;
class TDbGridModel;
struct TAppSettings;

// The address book editor: a grid of the displayed set (the working copy, or
// its filtered view), the text field for the current cell, and the
// commands of its menus, toolbar and button panel, which the editor unit
// (addressbook/DbEditor.h) carries out. However the window closes, the
// working copy goes back into the store it was opened on.
class TPVDBForm : public QDialog {
    Q_OBJECT
public:
    // `bookName`: the address-book file's name ("" when there is none).
    TPVDBForm(QWidget* owner, TPVDatabase& live, const TAppSettings& settings, const std::string& bookName);
    ~TPVDBForm() override;

    TDbEditor& Editor() { return editor_; }
    int CurrentCol() const { return currentCol_; }
    int CurrentRow() const { return currentRow_; }

    // Leaves filtering and copies the working copy into the store the editor
    // was opened on; stores the column widths and the placement. Runs once,
    // when the window closes (or when its caller finds it was not closed).
    void CopyBack();

    // Rebuilds the grid from the displayed set.
    void FillGrid();

    // Commands.
    void MoveLeftClick();
    void MoveRightClick();
    void AddRecordClick();
    void DeleteRecordClick();
    void EditFieldNameClick();
    void SelectAllClick();
    void SelectNoneClick();
    void SelectUnsentClick();
    void ClearResultClick();
    void SortAscendingClick();
    void SortDescendingClick();
    void FindDuplicatesClick();
    void DeleteDuplicatesClick();
    void CheckAddressesClick();
    void FilteringOnClick();
    void FilteringOffClick();

    // The grid's events.
    void StringGrid1SelectCell(int row, int column);
    void StringGrid1Click(int row, int column);
    void StringGrid1DblClick();
    void StringGrid1HeaderClick(int column);
    void Edit1Change(const QString& text);

protected:
    void done(int result) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenusAndToolbar(const TAppSettings& settings);
    QWidget* BuildButtonPanel();
    void LoadColumnWidths();
    void SaveColumnWidths();
    // Makes (row, column) of the grid the current and selected cell.
    void SetCurrentCell(int row, int column);
    void UpdateEdit1();

    TPVDatabase& live_;
    TDbEditor editor_;
    int currentCol_ = -1;
    int currentRow_ = -1;  // grid row: 0 the header, r record r - 1
    bool mouseWasDown_ = false;
    int filling_ = 0;
    bool copiedBack_ = false;
    bool widthsLoaded_ = false;  // the field columns take their widths when the grid first has its own
    // Header press: where, and the column widths then (a resize is no click).
    int headerPressColumn_ = -1;
    std::vector<int> headerPressWidths_;

    TDbGridModel* model_;
    QTableView* StringGrid1;
    QLineEdit* Edit1;
    QStatusBar* StatusBar1;
    QPushButton* btnOK;
    QWidget* PanelControlBase = nullptr;
    QMenuBar* MainMenu1;
    QToolBar* ToolBar1;
    QAction* actFilterOff = nullptr;
};
