#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QComboBox;
class QPushButton;
class QRadioButton;
class TDbEditor;

// The filter dialog: a field, a text and how a value must relate to it
// (0 equal, 1 containing, 2 not containing). The choice comes from and goes
// back to "DBFILTER" / "Type" of the settings file.
class TPVDBFilteringForm : public QDialog {
    Q_OBJECT
public:
    // `editor`'s displayed set gives the lists of values.
    TPVDBFilteringForm(QWidget* owner, const TDbEditor& editor);

    // After OK: the field (0-based), the text (CP932) and the choice.
    int field = 0;
    std::string text;
    int choice = 0;

    void ComboBox1Change();
    void btnOKClick();

protected:
    void done(int result) override;

private:
    int Choice() const;

    const TDbEditor& editor_;
    QComboBox* ComboBox1;
    QComboBox* ComboBox2;
    QRadioButton* radios_[3];
    QPushButton* btnOK;
};
