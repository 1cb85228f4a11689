/*
 * Collects a filter from the user: a field index, a CP932 text and a choice from 0 to 2. The first
 * combo lists one entry per file field. The second lists the distinct values of that field, and
 * ComboBox1Change refills it whenever the field changes. btnOKClick copies the result into the
 * public members and accepts only when the text converts without loss. done writes the radio
 * choice back to the settings however the dialog closes, so Cancel also keeps the last choice.
 */
#include "addressbook/forms/TPVDBFilteringForm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "addressbook/DbEditor.h"
#include "shell/Commonfunc.h"
#include "shell/IniFile.h"
#include "shell/UiServices.h"
#include "shell/forms/QtCodec.h"

TPVDBFilteringForm::TPVDBFilteringForm(QWidget* owner, const TDbEditor& editor)
    : QDialog(owner), editor_(editor) {
    setObjectName("PVDBFilteringForm");
    setWindowTitle("Data Filtering");

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    const auto& names = editor.Displayed().FieldNames;
    // Missing names become empty entries, so the combo index always equals the field index passed
    // to DistinctValues.
    for (int i = 0; i < TPVDatabase::FileFieldCount; ++i)
        ComboBox1->addItem(FromCp932(i < static_cast<int>(names.size()) ? names[i] : std::string()));
    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName("ComboBox2");
    ComboBox2->setEditable(true);
    // Typed text is never added to the list, which keeps list positions equal to DistinctValues
    // positions for btnOKClick.
    ComboBox2->setInsertPolicy(QComboBox::NoInsert);
    ComboBox2->setMinimumContentsLength(20);
    ComboBox2->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

    auto* group = new QGroupBox("Show fields that:", this);
    auto* groupLayout = new QVBoxLayout(group);
    const char* captions[] = {"match above text", "include above text", "don't include above text"};
    for (int i = 0; i < 3; ++i) {
        radios_[i] = new QRadioButton(captions[i], group);
        radios_[i]->setObjectName(QString("RadioButton%1").arg(i + 1));
        groupLayout->addWidget(radios_[i]);
    }
    int stored = IniReadInteger(Paths().settingsFile, "DBFILTER", "Type", 0);
    // A stored value outside 0 to 2, for example 7, checks the first button.
    radios_[stored >= 0 && stored <= 2 ? stored : 0]->setChecked(true);

    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    // With no displayed records there is nothing to filter, so OK stays disabled.
    btnOK->setEnabled(editor.Displayed().Count > 0);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("btnCancel");
    cancel->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, &TPVDBFilteringForm::btnOKClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TPVDBFilteringForm::ComboBox1Change);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Item", this), 0, 0);
    grid->addWidget(ComboBox1, 0, 1);
    grid->addWidget(new QLabel("Text", this), 1, 0);
    grid->addWidget(ComboBox2, 1, 1);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(group);
    layout->addLayout(buttons);

    // The current index is already 0 after the items were added, and the signal was connected
    // after that. setCurrentIndex therefore emits nothing, and the value list is filled by the
    // direct call below.
    ComboBox1->setCurrentIndex(0);
    ComboBox1Change();
}

void TPVDBFilteringForm::ComboBox1Change() {
    ComboBox2->clear();
    // currentIndex is -1 when the combo is empty; field 0 is used then.
    const int chosen = std::max(0, ComboBox1->currentIndex());
    for (const std::string& v : editor_.DistinctValues(chosen))
        ComboBox2->addItem(FromCp932(TDbEditor::OneLine(v)));
    ComboBox2->setCurrentIndex(ComboBox2->count() > 0 ? 0 : -1);
    // An editable combo keeps its old edit text, so it is set to the first value or cleared when
    // the field has no values.
    ComboBox2->setEditText(ComboBox2->count() > 0 ? ComboBox2->itemText(0) : QString());
}

int TPVDBFilteringForm::Choice() const {
    for (int i = 0; i < 3; ++i)
        if (radios_[i]->isChecked()) return i;
    return 0;
}

void TPVDBFilteringForm::btnOKClick() {
    // The slot is public and can be called without a click, so the disabled state is checked again
    // here.
    if (!btnOK->isEnabled()) return;
    field = std::max(0, ComboBox1->currentIndex());
    choice = Choice();
    const QString typed = ComboBox2->currentText();
    // A value chosen from the list is taken byte for byte (the list shows
    // values on one line); a typed text is converted.
    const auto values = editor_.DistinctValues(field);
    const int listed = ComboBox2->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // The match index is used in values only because ComboBox1Change built the list from the same
    // DistinctValues call in the same order.
    if (listed >= 0 && listed < static_cast<int>(values.size())) {
        text = values[listed];
    } else {
        bool lossy = false;
        text = ToCp932(typed, &lossy);
        // The dialog stays open so the user can correct the text; nothing is stored in field, text
        // or choice beyond what was set above.
        if (lossy) {
            ShowInfoMessage("Data Filtering",
                            "The text contains characters that cannot be stored. Please remove them.");
            return;
        }
    }
    accept();
}

void TPVDBFilteringForm::done(int result) {
    // Runs for both accept and reject, before the base class closes the dialog.
    IniWriteInteger(Paths().settingsFile, "DBFILTER", "Type", Choice());
    QDialog::done(result);
}
