// The commands the main window carries out itself: new, open and save of the
// mail document with their questions, the text templates, sending and the
// preview.
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QEventLoop>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <algorithm>
#include <ctime>

#include "delivery/CharacterMode.h"
#include "delivery/forms/TPVLogForm.h"
#include "delivery/forms/TPVSendProgressForm.h"
#include "document/Datafile.h"
#include "html/forms/TPVPreviewForm.h"
#include "html/forms/TPVSelectTemp.h"
#include "html/forms/TPVTempSave.h"
#include "shell/Commonfunc.h"
#include "shell/StringTable.h"
#include "shell/UiServices.h"
#include "shell/forms/HtmlView.h"
#include "shell/forms/ModalRunner.h"
#include "shell/forms/QtCodec.h"
#include "shell/forms/TPVAppSetupForm.h"
#include "shell/forms/TPVKoumokuForm.h"
#include "shell/forms/TPVMainForm.h"

// Asks about unsaved changes before an action that would drop them: first about the address book,
// then about the document. It returns false when the user cancels either question or a chosen save
// fails, and the caller must then stop. Answering No about the book still goes on to the document
// question.
bool TPVMainForm::AskSaveChanges() {
    if (document_.addressBookModified) {
        MessageResult r = AskYesNoCancel(8100, 8101);
        if (r == MessageResult::Cancel) return false;
        if (r == MessageResult::Yes && !SaveBookBeforeAction()) return false;
    }
    if (document_.modified) {
        MessageResult r = AskYesNoCancel(1006, 1005);
        if (r == MessageResult::Cancel) return false;
        if (r == MessageResult::No) return true;
        // A document that was never saved has no path, so Yes opens the Save As dialog instead.
        // The result of that dialog, or of the save, becomes the answer.
        return document_.path.empty() ? SaveDocumentAs() : SaveDocument(document_.path);
    }
    return true;
}

// Empties the mail texts, attachments, HTML files and previews, and puts the field names back to
// their defaults. Clearing the edits is bracketed by filling_, the counter this file raises
// wherever it sets edit texts itself. The modified flags are left for the caller to set.
void TPVMainForm::NewDocument() {
    ++filling_;
    edtSubject->clear();
    memoBody->clear();
    --filling_;
    document_.subject.clear();
    document_.body.clear();
    document_.attachments.clear();
    lstAttachments->clear();
    document_.htmlFiles.clear();
    ClearMainPreview();
    ClearWizardPreview();
    book_.LoadDefaultFieldNames();
    popup_->SetFieldNames(book_.FieldNames);
    ShowDocumentHeader();
    EnableHtmlCommands(false);
    document_.htmlTemplateName.clear();
    document_.path.clear();
    htmlView->ShowBlank();
    tabMailText->setCurrentIndex(0);
    UpdateStatus();
}

// Reads a comma-separated book file from the address-book folder into a fresh database. book_ is
// replaced only when the load succeeds, so a failed read leaves the current book and its modified
// flag as they were. The read starts with the present field names.
bool TPVMainForm::ReadBookFile(const std::string& name) {
    TPVDatabase read;
    read.FieldNames = book_.FieldNames;
    if (!read.LoadFromFile(Paths().addrBookFolder + name, TPVDatabase::FormatComma)) return false;
    // The first line of a book file names the fields.
    if (read.Count > 0) {
        const std::vector<std::string>& header = read.Records[0].Values;
        // A first row whose values are all empty stays a record, and the field names given above
        // are kept.
        bool empty = std::all_of(header.begin(), header.end(), [](const std::string& v) { return v.empty(); });
        if (!empty) {
            // A header row replaces every name. All FieldCount slots are emptied, then only the
            // first FileFieldCount are filled, or fewer if the header is shorter. For example, a
            // three-value header leaves every later name empty. The row is then deleted so that it
            // is not a record.
            read.FieldNames.assign(TPVDatabase::FieldCount, std::string());
            for (int i = 0; i < TPVDatabase::FileFieldCount && i < static_cast<int>(header.size()); ++i)
                read.FieldNames[i] = header[i];
            read.DeleteRecord(0);
        }
    }
    book_ = std::move(read);
    document_.addressBookModified = false;
    return true;
}

// Writes book_ back to the book file it names. With no current book nothing is written, and the
// modified flag clears only when the write succeeds.
void TPVMainForm::SaveAddressBook() {
    if (currentBook_.empty()) return;
    if (book_.SaveToFile(Paths().addrBookFolder + currentBook_, TPVDatabase::FormatComma, true))
        document_.addressBookModified = false;
}

// When no default book is configured, book_ stays as Clear left it. The result of ReadBookFile is
// not checked here.
void TPVMainForm::LoadDefaultAddressBook() {
    book_.Clear();
    if (!settings_.defaultAddrBook.empty()) {
        currentBook_ = settings_.defaultAddrBook;
        ReadBookFile(settings_.defaultAddrBook);
        popup_->SetFieldNames(book_.FieldNames);
        ShowDocumentHeader();
    }
    UpdateStatus();
}

void TPVMainForm::OpenDocumentDialog() {
    activateWindow();
    if (!AskSaveChanges()) return;
    std::string path;
    if (Ui()->ChooseFile(FileDialogKind::Open, "", LoadStr(2001), ".pvd", path)) {
        // NewDocument clears document_.path, so the chosen path may only be set after it.
        NewDocument();
        document_.path = path;
        OpenDocument();
        document_.modified = false;
    }
    UpdateStatus();
}

// Loads the file at document_.path into the document, the address book and the settings. On a read
// failure only the message is shown, and document_ keeps what NewDocument left.
void TPVMainForm::OpenDocument() {
    TPVDataFile file;
    if (!file.Load(document_.path)) {
        ShowInfoMessage(1100, 1102);
        // Keeping the name would let the next Save overwrite the file that
        // could not be read, and whatever may still be recovered from it.
        document_.path.clear();
        return;
    }
    // GiveDocument overwrites all of document_, its path included, so the path is kept aside and
    // put back.
    const std::string path = document_.path;
    file.GiveDocument(document_, book_, settings_);
    document_.path = path;
    // The HTML file list is refilled from the files now in the main preview folder.
    ListFolderFiles(Paths().mainPreviewFolder, document_.htmlFiles);
    std::string dat = ChangeFileExt(path, ".dat");
    // For a file older than version 3, a .dat file of the same name beside it (mail.pvd gives
    // mail.dat) is read as the address book. It replaces book_ only when it loads.
    if (file.LoadedVersion < 3 && FileExists(dat)) {
        TPVDatabase fromDat;
        fromDat.FieldNames = book_.FieldNames;
        if (fromDat.LoadFromFile(dat, TPVDatabase::FormatComma)) book_ = std::move(fromDat);
    }
    ShowDocumentHeader();
    RefreshBody();
    RefillAttachmentList();
    popup_->SetFieldNames(book_.FieldNames);
    if (!document_.htmlTemplateName.empty()) {
        htmlView->ShowFile(FromNativePath(Paths().mainPreviewFolder + "index.html"));
        EnableHtmlCommands(true);
    }
    // The book now comes from the document and no book file is current, so SaveAddressBook writes
    // nothing until another book is read.
    currentBook_.clear();
    document_.modified = false;
    document_.addressBookModified = false;
}

// Copies the edits into document_, then writes the document, the book and the settings in the
// current document version. The path and the modified flag are left to the caller.
bool TPVMainForm::SaveDocument(const std::string& path) {
    GatherDocument();
    TPVDataFile file;
    file.TakeDocument(document_, book_, settings_);
    // The writer tells the user what went wrong; a failed save must not
    // count as saved.
    return file.Save(path, TPVDataFile::DocumentVersion);
}

// The dialog starts at the current path, and the name chosen is given the .pvd extension. An
// existing file brings an overwrite question whose default is No. No shows the dialog again with
// that name, and Cancel gives up.
bool TPVMainForm::SaveDocumentAs() {
    activateWindow();
    std::string chosen = document_.path;
    while (true) {
        if (!Ui()->ChooseFile(FileDialogKind::Save, LoadStr(2100), LoadStr(2001), ".pvd", chosen)) return false;
        chosen = ChangeFileExt(chosen, ".pvd");
        if (!FileExists(chosen)) break;
        MessageResult r = AskYesNoCancelDefaultNo(2100, 2101);
        if (r == MessageResult::Cancel) return false;
        if (r == MessageResult::Yes) break;
    }
    // The path and the modified flag change only after a successful write, so a failed Save As
    // leaves the document tied to its old file.
    if (!SaveDocument(chosen)) return false;
    document_.path = chosen;
    document_.modified = false;
    return true;
}

// Loads a text template picked in the dialog into document_ and book_. If the file cannot be read,
// only a message is shown and nothing changes.
void TPVMainForm::SelectTextTemplate() {
    TPVSelectTemp dialog(this);
    if (RunModal(dialog) != QDialog::Accepted) return;
    TPVDataFile file;
    if (!file.Load(dialog.SelectedPath())) {
        ShowInfoMessage(1100, 1102);
        return;
    }
    file.GiveTemplate(document_, book_);
    // The edits show the template's texts; the recipient list is rebuilt
    // so the template's recipient is the one chosen.
    ++filling_;
    edtFrom->setText(FromCp932(document_.senderAddress));
    edtName->setText(FromCp932(document_.senderName));
    --filling_;
    // The template's sender also becomes the settings' sender. The document is marked modified
    // because it changed without being saved.
    settings_.from = document_.senderAddress;
    settings_.name = document_.senderName;
    RefreshBody();
    popup_->SetFieldNames(book_.FieldNames);
    document_.modified = true;
}

// Asks for a template name until one can be written. After a refused name, or a No to overwriting,
// the dialog comes back holding the last name typed.
void TPVMainForm::SaveAsTextTemplate() {
    QString name;
    std::string path;
    while (true) {
        TPVTempSave dialog(this, name);
        if (RunModal(dialog) != QDialog::Accepted) return;
        name = dialog.TemplateName();
        // A template is one file in the template folder: no folder part.
        QString fileName = name;
        // For example, "news/june" is saved as "news_june.pvt" in the template folder.
        fileName.replace('/', '_');
        bool lossy = false;
        // A name that CP932 cannot hold is refused with a message naming it, and the loop asks
        // again.
        std::string cp932 = ToNativePath(fileName, &lossy);
        if (lossy) {
            ShowRefusedFileNames({fileName});
            continue;
        }
        path = Paths().templateFolder + ChangeFileExt(cp932, ".pvt");
        if (!FileExists(path)) break;
        MessageResult r = AskYesNoCancelDefaultNo(2100, 2101);
        if (r == MessageResult::Cancel) return;
        if (r == MessageResult::Yes) break;
    }
    GatherDocument();
    TPVDataFile file;
    file.TakeTemplate(document_, book_);
    file.Save(path, TPVDataFile::TemplateVersion);
}

void TPVMainForm::SendMail() {
    bool anySelected = false;
    // Scans every record; the job may only start when at least one is selected.
    for (int i = 0; i < book_.Count; ++i) anySelected = anySelected || book_.Records[i].Selected;
    if (!anySelected) {
        ShowInfoMessage(4000, 4015);
        return;
    }
    // Declining the character-mode question stops the send before the timer setting is touched.
    if (!ConfirmCharacterMode()) return;
    settings_.timerOn = false;
    RunSendJob();
}

bool TPVMainForm::ConfirmCharacterMode() {
    // Only English mode needs the check. With Japanese text in the headers, HTML, attachments,
    // body or book, Yes switches to Japanese mode and sends, No sends as it is, and Cancel or
    // closing the box stops.
    if (settings_.encode != kEnglishMode) return true;
    GatherDocument();
    if (!MailHoldsJapaneseText({document_.senderAddress, document_.senderName, document_.subject,
                                document_.recipient},
                               document_.htmlTemplateName, document_.htmlFiles, document_.attachments,
                               document_.body, book_))
        return true;
    switch (AskYesNoCancel(4000, 4016)) {
        case MessageResult::Yes:
            SetEncoding(kJapaneseMode);
            return true;
        case MessageResult::No:
            return true;  // the user wants it sent as it is
        default:
            return false;
    }
}

void TPVMainForm::RunSendJob() {
    // The nested event loop below keeps the window's events running, so sendRunning_ keeps a
    // second send from starting while one runs.
    if (sendRunning_) return;
    btnSend->setEnabled(false);
    actSend->setEnabled(false);
    sendOutcome_ = kSendOutcomeNone;
    auto* progress = new TPVSendProgressForm(this);
    GatherDocument();

    // The timer's start time moves to the next time its time of day comes.
    if (!settings_.timerSetDate && settings_.timerHeaderTime == 0) {
        std::time_t now = std::time(nullptr);
        std::tm nowTm = *std::localtime(&now);
        std::tm start = *std::localtime(&settings_.timerStart);
        start.tm_year = nowTm.tm_year;
        start.tm_mon = nowTm.tm_mon;
        start.tm_mday = nowTm.tm_mday;
        if (nowTm.tm_hour >= start.tm_hour && start.tm_min < nowTm.tm_min) start.tm_mday += 1;
        // -1 lets mktime work out daylight saving for the new date rather than reuse the old
        // date's.
        start.tm_isdst = -1;
        settings_.timerStart = std::mktime(&start);
    }

    serverinfo server{settings_.smtpServer, settings_.popServer,    settings_.userId,     settings_.password,
                      settings_.authType,   settings_.smtpSecurity, settings_.popSecurity};
    job_.SetServer(server);
    job_.SetBody(document_.body);
    job_.SetHeaders({document_.senderAddress, document_.senderName, document_.subject, document_.recipient});
    job_.SetAddressBook(book_);
    job_.SetAttachments(document_.attachments);
    job_.SetHtmlFiles(document_.htmlFiles);
    job_.SetTemplateName(document_.htmlTemplateName);
    job_.SetScope(2);
    job_.SetOptions(SendJobOptionsFrom(settings_));

    // The loop ends on jobFinished, or on jobStarted reporting that the job did not start.
    // finished catches either signal arriving before exec, where waiting would never end.
    QEventLoop wait;
    bool finished = false;
    connect(progress, &TPVSendProgressForm::jobFinished, &wait, [&](int outcome) {
        finished = true;
        sendOutcome_ = outcome;
        wait.quit();
    });
    connect(progress, &TPVSendProgressForm::jobStarted, &wait, [&](bool started) {
        if (!started) {
            finished = true;
            wait.quit();
        }
    });
    progress->SetJob(&job_);
    sendRunning_ = true;
    progress->show();
    // Disabling the window itself would disable the progress window with
    // it, and with it the user's only way to cancel: everything else of the
    // window is disabled instead.
    SetInputEnabled(false);
    // The window system keeps running; only the progress window takes input.
    if (!finished) wait.exec();
    // After the loop the job is waited for, and its own outcome replaces the one the signal gave.
    job_.Wait();
    sendOutcome_ = job_.Outcome();

    progress->close();
    // The job's per-record states are written back into book_ before input is enabled again.
    job_.CopyStatesBack(book_);
    SetInputEnabled(true);
    delete progress;
    repaint();
    btnSend->setEnabled(true);
    actSend->setEnabled(true);
    sendRunning_ = false;
    UpdateStatus();

    // Failure and cancellation each have their own text, and any other outcome counts as success.
    int text = sendOutcome_ == kSendOutcomeFailed ? 4401 : sendOutcome_ == kSendOutcomeCancelled ? 4402 : 4400;
    // A secured connection that could not be had, or refused credentials,
    // are named right in the outcome: the user must act on them before any
    // mail can go, and the log alone would hide why.
    const std::string problem = job_.LastProblem();
    // The problem text is added only to a failed or cancelled run that has one, and only when SMTP
    // security is on or authentication stopped the job. For example, a failure without security
    // and without an authentication stop shows only the plain text.
    const bool named = text != 4400 && !problem.empty() &&
                       (settings_.smtpSecurity != kSecurityNone || job_.StoppedByAuthentication());
    const MessageResult shown = named
                                    ? ShowResultWithLogButton(LoadStr(5302), LoadStr(text) + "\n\n" + problem)
                                    : ShowResultWithLogButton(5302, text);
    // The result box reports its log button as Cancel, so Cancel here asks for the log.
    if (shown == MessageResult::Cancel) ViewLog();
    if (closeAfterSend_) {
        closeAfterSend_ = false;
        // The close is posted to the event loop, so it runs after RunSendJob has returned and
        // unwound.
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void TPVMainForm::SetInputEnabled(bool enabled) {
    centralWidget()->setEnabled(enabled);
    menuBar()->setEnabled(enabled);
    ToolBar1->setEnabled(enabled);
    // popup_ may be null here, so it is checked first.
    if (popup_) popup_->setEnabled(enabled);
}

// Counts only the central widget and the menu bar; the toolbar is not looked at.
bool TPVMainForm::InputEnabled() const { return centralWidget()->isEnabled() && menuBar()->isEnabled(); }

// ---- preview ----

void TPVMainForm::PreviewMail() {
    // The preview gets the same server, headers, body, book, template and HTML files a send would
    // use, plus the body font. It is shown only when it counts at least one selected recipient.
    TPVPreviewForm preview(this);
    GatherDocument();
    preview.SetServer({settings_.smtpServer, settings_.popServer, settings_.userId, settings_.password,
                       settings_.authType, settings_.smtpSecurity, settings_.popSecurity});
    preview.SetHeaders(
        {document_.senderAddress, document_.senderName, document_.subject, document_.recipient});
    preview.SetBody(document_.body);
    preview.SetAddressBook(book_);
    preview.SetTemplateName(document_.htmlTemplateName);
    preview.SetHtmlFiles(document_.htmlFiles);
    preview.SetMailOptions(settings_.encode, settings_.multiAddressHeader);
    preview.SetBodyFont(memoBody->font());
    if (preview.SelectedCount() > 0)
        RunModal(preview);
    else
        ShowInfoMessage(4013, 4014);
}

// ---- preferences ----

void TPVMainForm::UserPreferences() {
    // The dialog writes into settings_ only when OK is pressed, so after a Cancel nothing needs to
    // be undone.
    TPVAppSetupForm dialog(this, settings_, memoBody->font());
    if (RunModal(dialog) != QDialog::Accepted) return;
    ApplyDisplayPreferences(dialog.BodyFont());
}

void TPVMainForm::ApplyDisplayPreferences(const QFont& bodyFont) {
    // The log window shows only in pro mode when not set hidden. The toolbar shows when the
    // setting is 0.
    logForm_->setVisible(settings_.proMode && !settings_.logWindowHidden);
    ToolBar1->setVisible(settings_.toolbar == 0);
    memoBody->setFont(bodyFont);
}
