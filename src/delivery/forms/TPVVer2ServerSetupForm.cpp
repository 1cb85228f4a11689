/*
 * Edits stored server settings with the same Field list as the wizard: six edits bound by member
 * pointers to TServerTexts fields, plus SMTP and POP3 security lists. The constructor keeps the
 * given texts and choices, and every show that is not spontaneous copies them into the widgets
 * through FormShow. OK converts the edits back to CP932 and writes texts and both security values
 * before accepting. Cancel rejects and leaves texts and the security values as they were passed
 * in.
 */
#include "delivery/forms/TPVVer2ServerSetupForm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "delivery/forms/SecurityCombo.h"
#include "shell/StringTable.h"
#include "shell/UiServices.h"
#include "shell/forms/FormSize.h"
#include "shell/forms/QtCodec.h"

TPVVer2ServerSetupForm::TPVVer2ServerSetupForm(QWidget* owner, const TServerTexts& texts, int authType,
                                               int smtpSecurity, int popSecurity)
    : QDialog(owner), texts(texts), authType(authType), smtpSecurity(smtpSecurity), popSecurity(popSecurity) {
    setWindowTitle(QStringLiteral("Server Settings"));

    auto* group = new QGroupBox(QStringLiteral("Standard Settings"), this);
    auto* form = new QFormLayout(group);
    auto addEdit = [&](const char* label, const char* name, std::string TServerTexts::*text) {
        auto* edit = new QLineEdit(group);
        edit->setObjectName(QLatin1String(name));
        form->addRow(QString::fromLatin1(label), edit);
        return Field{edit, label, text};
    };
    fields = {
        addEdit("Sender's Mail Address", "edtFrom", &TServerTexts::senderAddress),
        addEdit("Sender's Name", "edtName", &TServerTexts::senderName),
        addEdit("SMTP Server", "edtSmtp", &TServerTexts::smtpServer),
        addEdit("POP3 Server", "edtPop", &TServerTexts::popServer),
        addEdit("User ID", "edtUserId", &TServerTexts::userId),
        addEdit("Password", "edtPassword", &TServerTexts::password),
    };
    // Each server's connection security, after the six edits so that their
    // tab order stays as it always was.
    cmbSmtpSecurity = NewSecurityCombo(group, false, "cmbSmtpSecurity");
    form->addRow(QStringLiteral("SMTP Connection Security"), cmbSmtpSecurity);
    cmbPopSecurity = NewSecurityCombo(group, true, "cmbPopSecurity");
    form->addRow(QStringLiteral("POP3 Connection Security"), cmbPopSecurity);
    // These indexes follow the order of the fields list above.
    edtFrom = fields[0].edit;
    edtName = fields[1].edit;
    edtSmtp = fields[2].edit;
    edtPop = fields[3].edit;
    edtUserId = fields[4].edit;
    edtPassword = fields[5].edit;
    // Masked here because FormShow fills this edit with the stored password.
    edtPassword->setEchoMode(QLineEdit::Password);

    // The form once had a second, never shown group for per-project servers;
    // nothing filled or read it, so it is not built.

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addStretch();
    layout->addLayout(buttons);
    FixSizeAtLeast(this, QSize(409, 264));

    connect(btnOK, &QPushButton::clicked, this, &TPVVer2ServerSetupForm::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TPVVer2ServerSetupForm::btnCancelClick);
}

void TPVVer2ServerSetupForm::showEvent(QShowEvent* event) {
    // A restore from minimised is a spontaneous show and must not undo the typing.
    if (!event->spontaneous()) FormShow();
    // FormShow runs before the base showEvent, so the widgets already hold the stored values when
    // the dialog appears.
    QDialog::showEvent(event);
}

void TPVVer2ServerSetupForm::FormShow() {
    // The member pointer picks each edit's TServerTexts field, and FromCp932 turns its CP932 bytes
    // into the edit's text.
    for (const Field& f : fields) f.edit->setText(FromCp932(texts.*f.text));
    // A stored value outside the list selects None.
    SetSecurityChoice(cmbSmtpSecurity, smtpSecurity);
    SetSecurityChoice(cmbPopSecurity, popSecurity);
}

void TPVVer2ServerSetupForm::btnOKClick() {
    // edited starts as a copy of texts, so any TServerTexts member that no edit covers keeps its
    // value.
    TServerTexts edited = texts;
    for (const Field& f : fields) {
        bool lossy = false;
        // The first edit that cannot be converted without loss ends the loop before texts changes.
        edited.*f.text = ToCp932(f.edit->text(), &lossy);
        if (lossy) {
            ShowInfoMessage(LoadStr(900), std::string("The ") + f.label +
                                              " contains characters that cannot be stored. "
                                              "Please remove them.");
            f.edit->setFocus();
            return;
        }
    }
    // texts and both security values change together, and only once every edit has converted.
    texts = edited;
    smtpSecurity = SecurityChoice(cmbSmtpSecurity);
    popSecurity = SecurityChoice(cmbPopSecurity);
    accept();
}

void TPVVer2ServerSetupForm::btnCancelClick() { reject(); }
