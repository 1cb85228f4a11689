#pragma once

#include <QDialog>
#include <QStringList>
#include <string>
#include <vector>

class QPushButton;
class QTableWidget;

// The record input dialog: field names 1 to 10 beside an editable value
// each. The caller sets the caption and the use of BtnAdd ("Add", "Next
// Record"). Results: Done, Next (from BtnAdd) or Cancel (also the close
// box); after Done and Next `values` holds the ten edited values followed by
// values 11 to 20 as given.
class TPVDbInputForm : public QDialog {
    Q_OBJECT
public:
    enum Result { Cancel = QDialog::Rejected, Done = QDialog::Accepted, Next = 2 };

    TPVDbInputForm(QWidget* owner, const std::vector<std::string>& fieldNames,
                   const std::vector<std::string>& values);

    // BtnAdd's caption, whether it can be pressed and whether it (or "Done")
    // is the default button.
    void SetAddButton(const QString& caption, bool enabled);
    // Shows another record's values and selects the first value cell.
    void SetValues(const std::vector<std::string>& values);

    std::vector<std::string> values;
    // A key was typed into the grid since the dialog opened.
    bool keyTyped = false;

    void BtnAddClick();
    void BtnOKClick();
    void BtnCancelClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    // Takes the value cells into `values`; false (with a message) when a
    // cell holds characters CP932 cannot store.
    bool TakeValues();

    QTableWidget* StringGrid1;
    QPushButton* BtnAdd;
    QPushButton* BtnOK;
    QPushButton* BtnCancel;
    QStringList shown_;  // the value cells as filled, to keep unchanged values byte for byte
};
