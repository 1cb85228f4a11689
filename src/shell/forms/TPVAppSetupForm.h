#pragma once

#include <QDialog>
#include <QFont>
#include <string>
#include <vector>

#include "shell/AppSettings.h"

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTextEdit;

// The font chooser of the preferences: family, a size of 6 to 100 points,
// and the four styles. Bold and italic can be chosen here; the preferences
// refuse them for the body.
class TPVFontDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinPointSize = 6;
    static constexpr int kMaxPointSize = 100;

    TPVFontDialog(QWidget* owner, const QFont& font);
    QFont SelectedFont() const;

private:
    void UpdateSample();

    QFontComboBox* cmbFamily = nullptr;
    QSpinBox* spnSize = nullptr;
    QCheckBox* chkBold = nullptr;
    QCheckBox* chkItalic = nullptr;
    QCheckBox* chkUnderline = nullptr;
    QCheckBox* chkStrikeOut = nullptr;
    QLabel* lblSample = nullptr;
};

// The User Preferences dialog: Getting Started at start, the toolbar, the
// address-book editor's layout, the body editor's font, the policy on
// transmission errors and the address book loaded at start. "OK" writes the
// choices into `settings` (the settings file is written when the main window
// closes); the caller then applies the display preferences, with BodyFont()
// for the body editor. "Cancel" changes nothing.
//
// The per-run values of the settings (operation mode, log window, the two
// waits, the header of further addresses) have no controls here: every run
// starts them at their start values and nothing changes them.
class TPVAppSetupForm : public QDialog {
    Q_OBJECT
public:
    TPVAppSetupForm(QWidget* owner, TAppSettings& settings, const QFont& bodyFont);

    // The body font: as given, or after "OK" the chosen one without bold and italic.
    const QFont& BodyFont() const { return bodyFont_; }

    void btnFontClick();
    void btnOKClick();

private:
    QWidget* GeneralPage();
    QWidget* TextPage();
    QWidget* MailPage();
    QWidget* AddressBookPage();
    void FormShow();

    TAppSettings& settings_;
    QFont bodyFont_;
    QFont workingFont_;
    std::vector<std::string> books_;  // titles of cmbAddrBook's entries (CP932), in its order

    QTabWidget* PageControl1 = nullptr;
    QRadioButton* rbStartYes = nullptr;
    QRadioButton* rbStartNo = nullptr;
    QRadioButton* rbToolbarYes = nullptr;
    QRadioButton* rbToolbarNo = nullptr;
    QRadioButton* rbNoButtons = nullptr;
    QRadioButton* rbButtons = nullptr;
    QTextEdit* memoSample = nullptr;
    QPushButton* btnFont = nullptr;
    QRadioButton* rbContinue = nullptr;
    QRadioButton* rbDialog = nullptr;
    QRadioButton* rbTerminate = nullptr;
    QComboBox* cmbAddrBook = nullptr;
};
