/*
 * Builds a dialog of six line edits and two security lists and, on OK, converts each edit to CP932
 * into a fresh TServerTexts. The Field array ties each edit to its display label and to a member
 * pointer into TServerTexts, so the rows, the named edit pointers and the conversion loop all
 * follow one ordered list. texts and the two security choices are written only when every edit
 * converts, and then the dialog accepts.
 */
#include "delivery/forms/TPVServerWizForm.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "delivery/Net.h"
#include "delivery/forms/SecurityCombo.h"
#include "shell/StringTable.h"
#include "shell/UiServices.h"
#include "shell/forms/FormSize.h"
#include "shell/forms/QtCodec.h"

TPVServerWizForm::TPVServerWizForm(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Server Settings"));

    lblMessage = new QLabel(Str(8000), this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setWordWrap(true);
    lblMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Reserves the height of two lines for the word-wrapped message.
    lblMessage->setMinimumHeight(2 * lblMessage->fontMetrics().lineSpacing());

    auto* form = new QFormLayout;
    // Each row is added to the form layout as it is created, so the order of the list below is
    // both the visual order and the tab order.
    auto addEdit = [&](const char* label, const char* name, std::string TServerTexts::*text) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        form->addRow(QString::fromLatin1(label), edit);
        return Field{edit, label, text};
    };
    fields = {
        addEdit("Sender's Mail Address", "edtFrom", &TServerTexts::senderAddress),
        addEdit("Sender's Name", "edtName", &TServerTexts::senderName),
        addEdit("SMTP Server", "edtSmtp", &TServerTexts::smtpServer),
        addEdit("POP Server", "edtPop", &TServerTexts::popServer),
        addEdit("User ID", "edtUserId", &TServerTexts::userId),
        addEdit("Password", "edtPassword", &TServerTexts::password),
    };
    // These indexes depend on the order of the list above: moving an entry there means changing
    // them too.
    edtFrom = fields[0].edit;
    edtName = fields[1].edit;
    edtSmtp = fields[2].edit;
    edtPop = fields[3].edit;
    edtUserId = fields[4].edit;
    edtPassword = fields[5].edit;  // shown in clear: this is where the password is first typed
    // Providers take authenticated mail on the submission port over TLS:
    // that is what a new user most likely needs.
    cmbSmtpSecurity = NewSecurityCombo(this, false, "cmbSmtpSecurity");
    SetSecurityChoice(cmbSmtpSecurity, kSecurityStartTls);
    form->addRow(QStringLiteral("SMTP Connection Security"), cmbSmtpSecurity);
    cmbPopSecurity = NewSecurityCombo(this, true, "cmbPopSecurity");
    // No choice is set for POP, so the list keeps its first item, None.
    form->addRow(QStringLiteral("POP Connection Security"), cmbPopSecurity);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Not now"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblMessage);
    layout->addLayout(form);
    layout->addStretch();
    layout->addLayout(buttons);

    FixSizeAtLeast(this, QSize(321, 248));
    // Focus starts on the sender address, the first edit.
    edtFrom->setFocus();

    connect(btnOK, &QPushButton::clicked, this, &TPVServerWizForm::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TPVServerWizForm::btnOKClick() {
    // edited starts empty, not from texts, so everything OK stores comes from the edits.
    TServerTexts edited;
    for (const Field& f : fields) {
        bool lossy = false;
        // ToCp932 sets lossy when a character has no CP932 form; the first such edit ends the
        // loop.
        edited.*f.text = ToCp932(f.edit->text(), &lossy);
        if (lossy) {
            ShowInfoMessage(LoadStr(900), std::string("The ") + f.label +
                                              " contains characters that cannot be stored. "
                                              "Please remove them.");
            f.edit->setFocus();
            return;
        }
    }
    // texts is replaced only after all six conversions have succeeded.
    texts = edited;
    smtpSecurity = SecurityChoice(cmbSmtpSecurity);
    popSecurity = SecurityChoice(cmbPopSecurity);
    accept();
}
