#pragma once

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <vector>

#include "addressbook/Database.h"
#include "delivery/Mailsendthread.h"
#include "shell/AppSettings.h"
#include "shell/MailDocument.h"

class QAction;
class QComboBox;
class QFont;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolBar;
class THtmlView;
class TPVKoumokuForm;
class TPVLogForm;
class TPVSendProgressForm;

// The main window: the compose window of one mail document for the whole
// run. It owns the document, the address book, the settings object and the
// field-select popup.
class TPVMainForm : public QMainWindow {
    Q_OBJECT
public:
    // `arguments`: the command line without the program name.
    explicit TPVMainForm(const QStringList& arguments, QWidget* parent = nullptr);
    ~TPVMainForm() override;

    TAppSettings& Settings() { return settings_; }
    TMailDocument& Document() { return document_; }
    TPVDatabase& AddressBook() { return book_; }
    TPVKoumokuForm* Popup() { return popup_; }

    // Settings file <-> settings object and the encoding menu entries.
    void LoadSettings();
    void SaveSettings();

    // Window <-> document.
    void ShowDocumentHeader();
    void GatherDocument();
    void RefreshBody();
    void UpdateStatus();
    void UpdateEditCommands(QWidget* control);

    // Inserts the placeholder of field index + 1 at the caret of the focused
    // compose control.
    void InsertMergeField(int index);

    // Attachments.
    void AddDroppedFiles(const QStringList& files);
    void DeleteSelectedAttachments();
    void DeleteAllAttachments();

    // A second start handed over a document path.
    void OpenHandedOverDocument(const QByteArray& path);
    // A second start asked this instance to come to the front.
    void BringToFront();

    // Document commands. AskSaveChanges returns whether the pending action
    // may go on.
    bool AskSaveChanges();
    void NewDocument();
    void LoadDefaultAddressBook();
    void OpenDocumentDialog();
    void OpenDocument();
    bool SaveDocument(const std::string& path);
    bool SaveDocumentAs();
    void SelectTextTemplate();
    void SaveAsTextTemplate();
    // HTML mail: the template wizard (chooser and editor, or the editor on
    // the mail's HTML) and the removal of the HTML part.
    void SelectHtmlTemplate();
    void EditHtmlTemplate();
    void DeleteHtml();
    // Address-book file commands the document commands need.
    bool ReadBookFile(const std::string& name);
    void SaveAddressBook();
    const std::string& CurrentBook() const { return currentBook_; }
    // Saves the changed book before another action: the current book file,
    // or, for an untitled book, one the user names. False when the user
    // cancelled the naming or the book could not be written, so the
    // pending action should not go on.
    bool SaveBookBeforeAction();

    // The address-book menu. ImportAddressBook returns whether the live
    // book was replaced, SaveAddressBookAs whether it was written,
    // EnterRecordsByHand whether records were entered.
    bool ImportAddressBook();
    void NewAddressBook();
    void OpenAddressBook();
    bool SaveAddressBookAs();
    void DeleteAddressBook();
    void ClearAddressBook();
    bool EnterRecordsByHand();
    // A new book file name (title + ".csv") not yet in the address-book
    // folder, or empty when the user cancelled.
    std::string AskBookName();
    // The file name of a book the user chose (mode 0 open, 1 delete), or empty.
    std::string ChooseBook(int mode);

    // Sending: SendMail refuses without a selected record, RunSendJob hands
    // the job its copies, waits for it without blocking the window system
    // and shows the outcome.
    void SendMail();
    void RunSendJob();
    bool SendRunning() const { return sendRunning_; }
    // Whether the window takes input (it does not while a send runs).
    bool InputEnabled() const;
    int SendOutcome() const { return sendOutcome_; }
    TMailSendThread& SendJob() { return job_; }

    // The preview of the merged mail, record by record; refused without a
    // selected record.
    void PreviewMail();
    // The User Preferences dialog; its display preferences apply at once.
    void UserPreferences();
    void ApplyDisplayPreferences(const QFont& bodyFont);

    // Commands.
    void ServerSettings();
    void SetEncoding(int encode);
    // English mode with Japanese text in the mail: asks whether to switch to
    // Japanese, send as it is, or not send. False: do not send.
    bool ConfirmCharacterMode();
    void EditFieldNames();
    // The address book editor on the live store; afterwards the field list,
    // the status and the header controls show the book as it came back.
    void EditAddressBook();
    void ShowAbout();
    void OpenManual();
    // The send log in the desktop's program for text files or, without one,
    // in the log window.
    void ViewLog();
    void EditCommand(int command);

    // Tell the user something went wrong before the window could show it
    // (an unsafe temporary folder, for one); shown at the first paint.
    void AddStartupProblem(const QString& text);

    // The compose controls in the order the commands look for the focus.
    std::vector<QWidget*> ComposeControls() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FormCreate();
    // The import itself; ImportAddressBook refreshes after it.
    bool RunImport();
    // Field list, recipient choice and status after the book changed.
    void RefreshAfterBookChange();
    void FormFirstPaint();
    void BuildMenus();
    void BuildToolbar();
    void AddHtmlCommands(QMenu* file);
    void EnableHtmlCommands(bool enabled);
    void ShowHtmlTab();
    bool RunTemplateEditor(const std::string& templateName, const std::vector<std::string>& htmlFiles);
    void LoadToolbarPictures();
    void BuildComposeArea();
    void ShowFirstRunWizard();
    void ShowGettingStarted();
    void ApplyBodyFont();
    void LogOffRequested();
    void PlacePopup();
    // The popup and the log window while the main window is minimised.
    void HideCompanions();
    void ShowCompanions();
    void RefillAttachmentList();
    // Places the header's labels and edits for the present font and width;
    // with `fitSize` also sets the group's size for the font.
    void LayoutHeader(bool fitSize);
    void FitAttachmentsHeight();
    void FitToolbarHeight();
    void SetInputEnabled(bool enabled);
    // Placeholder rules on a key press in a compose control; true when the
    // key was consumed.
    bool ComposeKeyPress(QWidget* control, int key);
    void ComposeTextTyped(QWidget* control);
    void BodyMouseReleased();
    QWidget* FocusedComposeControl() const;

    QStringList arguments_;
    TAppSettings settings_;
    TMailDocument document_;
    TPVDatabase book_;
    bool firstPaint_ = true;
    bool closing_ = false;
    int filling_ = 0;  // > 0 while the window itself fills the controls
    QStringList startupProblems_;
    std::string currentBook_;  // address-book file last opened or saved, in the address-book folder
    TPVKoumokuForm* popup_ = nullptr;
    TPVLogForm* logForm_ = nullptr;
    QList<QPointer<QWidget>> hiddenCompanions_;  // hidden by the minimise, shown by the restore
    TMailSendThread job_;
    bool sendRunning_ = false;
    bool closeAfterSend_ = false;
    int sendOutcome_ = kSendOutcomeNone;

    QToolBar* ToolBar1 = nullptr;
    QAction* actJapanese = nullptr;
    QAction* actEnglish = nullptr;
    QAction* actServerSettings = nullptr;
    QAction* actNew = nullptr;
    QAction* actOpen = nullptr;
    QAction* actSave = nullptr;
    QAction* actSend = nullptr;
    QAction* actPreview = nullptr;
    QAction* actPreferences = nullptr;
    QAction* actEditAddressBook = nullptr;
    QAction* actSaveAddressBook = nullptr;
    QAction* actImportDataFile = nullptr;
    QAction* actDeleteFile = nullptr;
    QAction* actSelectHtmlTemplate = nullptr;
    QAction* actEditHtmlTemplate = nullptr;
    QAction* actDeleteHtml = nullptr;
    QAction* actUndo = nullptr;
    QAction* actCut = nullptr;
    QAction* actCopy = nullptr;
    QAction* actPaste = nullptr;
    QAction* actDelete = nullptr;
    QAction* actSelectAll = nullptr;
    QGroupBox* grpHeader = nullptr;
    std::vector<QLabel*> headerLabels_;
    QLineEdit* edtFrom = nullptr;
    QLineEdit* edtName = nullptr;
    QComboBox* cmbRecipient = nullptr;
    QLineEdit* edtSubject = nullptr;
    QWidget* sepHeader = nullptr;
    QTabWidget* tabMailText = nullptr;
    QPlainTextEdit* memoBody = nullptr;
    THtmlView* htmlView = nullptr;
    QPushButton* btnSend = nullptr;
    QPushButton* btnPreview = nullptr;
    QGroupBox* grpAttachments = nullptr;
    QListWidget* lstAttachments = nullptr;
    QPushButton* btnDeleteAttachment = nullptr;
    QLabel* lblStatus = nullptr;
};
