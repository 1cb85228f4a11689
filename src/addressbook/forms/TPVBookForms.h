#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

// "Address Book Title": the title of a new book. OK refuses a title that
// cannot name a book file, with a message that says why, and stays open.
class TPVInputNewAddrBookNameForm : public QDialog {
    Q_OBJECT
public:
    explicit TPVInputNewAddrBookNameForm(QWidget* owner);

    // The entered title as CP932 text (valid after OK).
    const std::string& Title() const { return title_; }

    void btnOkClick();

    QLineEdit* EditAddrName;
    QPushButton* btnOk;
    QPushButton* btnCancel;

private:
    std::string title_;
};

// "Select Address Book": the book titles; mode 0 opens, mode 1 deletes.
class TPVAddrBookSelectForm : public QDialog {
    Q_OBJECT
public:
    TPVAddrBookSelectForm(QWidget* owner, int mode, const std::vector<std::string>& titles);

    // The chosen title (CP932), or empty.
    std::string Chosen() const;

    void BtnSelectClick();

    QListWidget* ListBox1;
    QPushButton* BtnSelect;
    QPushButton* btnCancel;

private:
    std::vector<std::string> titles_;
};

// "New Address Book": read the records from a data file (result 1) or enter
// them from the keyboard (result 2); any other way out gives 0.
class TPVAddrNewSelectForm : public QDialog {
    Q_OBJECT
public:
    enum Result { None = 0, FromFile = 1, ByHand = 2 };
    explicit TPVAddrNewSelectForm(QWidget* owner);

    QToolButton* SpeedButton1;
    QToolButton* SpeedButton2;

protected:
    void paintEvent(QPaintEvent* event) override;
};
