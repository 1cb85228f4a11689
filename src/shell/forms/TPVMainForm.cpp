/*
 * Runs the main compose window, which holds one mail (document_), the settings (settings_) and the
 * address book's field names (book_). The constructor calls FormCreate, which builds menus,
 * toolbar and compose controls in that order and then loads the settings; the first paint is
 * deferred to FormFirstPaint, which opens a document given on the command line or starts a new
 * mail. eventFilter routes keys, input-method text and mouse releases in the four compose controls
 * through WidenToPlaceholders, so that merge-field placeholders are deleted, selected or typed
 * past as whole units. A `filling_` counter keeps fills made by the program from marking the mail
 * modified, and closeEvent gathers the controls back into document_ and settings_ before the
 * settings file is written.
 */
#include "shell/forms/TPVMainForm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSessionManager>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>
#include <utility>

#include "delivery/forms/TPVLogForm.h"
#include "delivery/forms/TPVServerWizForm.h"
#include "delivery/forms/TPVVer2ServerSetupForm.h"
#include "shell/Commonfunc.h"
#include "shell/Placeholder.h"
#include "shell/StringTable.h"
#include "shell/UiServices.h"
#include "shell/forms/ComposeEdit.h"
#include "shell/forms/HtmlView.h"
#include "shell/forms/ModalRunner.h"
#include "shell/forms/QtCodec.h"
#include "shell/forms/QtWindowPlacement.h"
#include "shell/forms/TPVAboutForm.h"
#include "shell/forms/TPVKoumokuForm.h"
#include "shell/forms/TPVKoumokuSetupForm2.h"
#include "shell/forms/TPVStartShortcut.h"

namespace {

// The window's minimum width; LayoutHeader gives the header group this width less the two central
// margins of 4.
constexpr int kMinWidth = 420;
// Designed x position of the header edits, used unless the labels need more room.
constexpr int kHeaderEditLeft = 144;

// Command numbers passed from the Edit menu's actions to EditCommand.
enum EditCommandId { kUndo, kCut, kCopy, kPaste, kDelete, kSelectAll };

// Renders the SVG resource into a transparent 24 by 24 pixmap, so every toolbar picture has that
// one size whatever the drawing's own size.
QIcon SvgIcon(const QString& resource) {
    QSvgRenderer renderer(resource);
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return QIcon(pixmap);
}

// "%d"-style formatting of a string-table text with one count.
std::string FormatCount(int id, int count) {
    // snprintf cuts off output longer than 255 characters; the string-table text is used as the
    // format and receives the one count.
    char buf[256];
    std::snprintf(buf, sizeof buf, LoadStr(id).c_str(), count);
    return buf;
}


}  // namespace

// The arguments are kept until FormFirstPaint, which opens the first one as a document.
TPVMainForm::TPVMainForm(const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent), arguments_(arguments) {
    setObjectName("PVMainForm");
    FormCreate();
}

TPVMainForm::~TPVMainForm() = default;

// The order matters: the toolbar reuses actions made by BuildMenus, and the toolbar visibility and
// body font read settings_, so they come after LoadSettings.
void TPVMainForm::FormCreate() {
    // Starts with FieldCount empty names; LoadDefaultFieldNames fills them further down.
    book_.FieldNames.assign(TPVDatabase::FieldCount, std::string());
    BuildMenus();
    BuildToolbar();
    // No fixed minimum size: the window's layout keeps it at what the
    // controls need (a fixed 420 by 360 let the groups slide over each
    // other), and the header carries the width of 420.
    BuildComposeArea();

    // The folders were computed at process start; make the ones that are
    // ours to make and start with empty preview folders.
    PrepareFolders();
    ClearMainPreview();
    ClearWizardPreview();

    // LoadSettings replaces settings_ as a whole, so everything that reads settings_ comes after
    // it.
    book_.LoadDefaultFieldNames();
    LoadSettings();
    setAcceptDrops(true);
    // Deleting attachments stays off until UpdateStatus finds attachments to delete.
    tabMailText->setCurrentIndex(0);
    actDeleteFile->setEnabled(false);
    btnDeleteAttachment->setEnabled(false);
    settings_.timerStart = std::time(nullptr);

    // A click on a field of the popup inserts that field's placeholder into the compose control
    // that has the focus.
    popup_ = new TPVKoumokuForm(this, [this](int index) { InsertMergeField(index); });
    popup_->SetFieldNames(book_.FieldNames);

    setWindowTitle(Str(903));
    logForm_ = new TPVLogForm(this);
    logForm_->hide();
    // The value 0 of settings_.toolbar means the toolbar is shown.
    ToolBar1->setVisible(settings_.toolbar == 0);
    ApplyBodyFont();
    // Both flags are cleared, so closing a window that nobody has touched asks no questions.
    document_.modified = false;
    document_.addressBookModified = false;
    RestoreWindowPlacement(this, "MainForm");

    // At log-off the window closes as if the user had closed it. If that close was refused (the
    // save question was cancelled, or a send job is still stopping), closing_ is still false and
    // the log-off is cancelled.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        LogOffRequested();
        if (!closing_) manager.cancel();
    });
}

void TPVMainForm::BuildMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    file->setObjectName("mnuFile");
    // An empty key sequence means the entry gets no shortcut.
    const auto fileAction = [&](const char* caption, const char* name, QKeySequence key) {
        QAction* a = file->addAction(caption);
        a->setObjectName(name);
        if (!key.isEmpty()) a->setShortcut(key);
        return a;
    };
    actNew = fileAction("&New", "actNew", QKeySequence(Qt::CTRL | Qt::Key_N));
    // A refused save question leaves the current mail as it is. The flag is cleared after the
    // default address book is loaded, so a fresh mail does not count as modified.
    connect(actNew, &QAction::triggered, this, [this] {
        if (!AskSaveChanges()) return;
        NewDocument();
        LoadDefaultAddressBook();
        document_.modified = false;
    });
    actOpen = fileAction("&Open...", "actOpen", QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(actOpen, &QAction::triggered, this, &TPVMainForm::OpenDocumentDialog);
    actSave = fileAction("&Save...", "actSave", QKeySequence(Qt::CTRL | Qt::Key_S));
    // A mail with no path goes through Save As; otherwise the modified flag is cleared only when
    // the save succeeds.
    connect(actSave, &QAction::triggered, this, [this] {
        if (document_.path.empty()) SaveDocumentAs();
        else if (SaveDocument(document_.path)) document_.modified = false;
    });
    QAction* saveAs = fileAction("Save &As...", "actSaveAs", QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_S));
    connect(saveAs, &QAction::triggered, this, &TPVMainForm::SaveDocumentAs);
    file->addSeparator();
    actSend = fileAction("Sen&d...", "actSend", QKeySequence());
    connect(actSend, &QAction::triggered, this, &TPVMainForm::SendMail);
    actPreview = fileAction("&Preview...", "actPreview", QKeySequence());
    connect(actPreview, &QAction::triggered, this, &TPVMainForm::PreviewMail);
    file->addSeparator();
    QAction* selectTemplate = fileAction("Select &Template...", "actSelectTemplate", QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(selectTemplate, &QAction::triggered, this, &TPVMainForm::SelectTextTemplate);
    QAction* saveTemplate = fileAction("Sa&ve As Template...", "actSaveAsTemplate", QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(saveTemplate, &QAction::triggered, this, &TPVMainForm::SaveAsTextTemplate);
    AddHtmlCommands(file);
    file->addSeparator();
    actDeleteFile = file->addAction("&Delete File...");
    actDeleteFile->setObjectName("actDeleteFile");
    actDeleteFile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    // DeleteAllAttachments asks for confirmation first; the status line and the delete controls
    // are updated either way.
    connect(actDeleteFile, &QAction::triggered, this, [this] {
        DeleteAllAttachments();
        UpdateStatus();
    });
    file->addSeparator();
    QAction* exit = file->addAction("E&xit");
    exit->setObjectName("actExit");
    exit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    // Goes through closeEvent, with its save question and its handling of a running send.
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu("&Edit");
    edit->setObjectName("mnuEdit");
    // Stores the new action in the member passed by reference and sends its command number to
    // EditCommand.
    const auto editAction = [&](QAction*& a, const char* caption, const char* name, QKeySequence key, int id) {
        a = edit->addAction(caption);
        a->setObjectName(name);
        if (!key.isEmpty()) a->setShortcut(key);
        connect(a, &QAction::triggered, this, [this, id] { EditCommand(id); });
    };
    editAction(actUndo, "&Undo", "actUndo", QKeySequence(Qt::CTRL | Qt::Key_Z), kUndo);
    edit->addSeparator();
    editAction(actCut, "Cu&t", "actCut", QKeySequence(Qt::CTRL | Qt::Key_X), kCut);
    editAction(actCopy, "&Copy", "actCopy", QKeySequence(Qt::CTRL | Qt::Key_C), kCopy);
    editAction(actPaste, "&Paste", "actPaste", QKeySequence(Qt::CTRL | Qt::Key_V), kPaste);
    editAction(actDelete, "&Delete", "actDelete", QKeySequence(), kDelete);
    edit->addSeparator();
    editAction(actSelectAll, "Select &All", "actSelectAll", QKeySequence(Qt::CTRL | Qt::Key_A), kSelectAll);
    // These stay disabled until UpdateEditCommands sees a compose control with something to act
    // on; Select All starts enabled.
    for (QAction* a : {actUndo, actCut, actCopy, actPaste, actDelete}) a->setEnabled(false);
    // The controls keep their own shortcuts; the menu entries are for the mouse.
    for (QAction* a : {actUndo, actCut, actCopy, actPaste, actDelete, actSelectAll})
        a->setShortcutContext(Qt::WidgetShortcut);

    QMenu* book = menuBar()->addMenu("&Address Book");
    book->setObjectName("mnuAddressBook");
    // The slot can be a member function or a lambda; the action is returned for the members that
    // keep it.
    auto bookAction = [this, book](const char* caption, const char* name, auto slot) {
        QAction* a = book->addAction(caption);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    bookAction("&New Address Book...", "actNewAddressBook", &TPVMainForm::NewAddressBook);
    bookAction("&Open Address Book...", "actOpenAddressBook", &TPVMainForm::OpenAddressBook);
    actSaveAddressBook = bookAction("&Save Address Book...", "actSaveAddressBook", &TPVMainForm::SaveAddressBook);
    bookAction("Save Address Book &As...", "actSaveAddressBookAs", [this] { SaveAddressBookAs(); });
    actEditAddressBook = book->addAction("&Edit Address Book...");
    actEditAddressBook->setObjectName("actEditAddressBook");
    connect(actEditAddressBook, &QAction::triggered, this, &TPVMainForm::EditAddressBook);
    bookAction("&Delete Address Book...", "actDeleteAddressBook", &TPVMainForm::DeleteAddressBook);
    bookAction("&Clear Address Book...", "actClearAddressBook", &TPVMainForm::ClearAddressBook);
    // Never shown in the menu: the window holds it, so its shortcut works.
    actImportDataFile = new QAction("&Import Data File...", this);
    actImportDataFile->setObjectName("actImportDataFile");
    actImportDataFile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    addAction(actImportDataFile);
    connect(actImportDataFile, &QAction::triggered, this, [this] { ImportAddressBook(); });
    QAction* fieldNames = book->addAction("Edit &Field Name...");
    fieldNames->setObjectName("actEditFieldName");
    connect(fieldNames, &QAction::triggered, this, &TPVMainForm::EditFieldNames);

    QMenu* option = menuBar()->addMenu("&Option");
    option->setObjectName("mnuOption");
    QMenu* encoding = option->addMenu("Character &Encoding");
    actJapanese = encoding->addAction("&Japanese Character Set");
    actJapanese->setObjectName("actJapanese");
    actEnglish = encoding->addAction("&English Character Set");
    actEnglish->setObjectName("actEnglish");
    // The two entries are not in an exclusive group; SetEncoding and LoadSettings keep exactly one
    // of them checked (0 for Japanese, 1 for English).
    for (QAction* a : {actJapanese, actEnglish}) a->setCheckable(true);
    connect(actJapanese, &QAction::triggered, this, [this] { SetEncoding(0); });
    connect(actEnglish, &QAction::triggered, this, [this] { SetEncoding(1); });
    actServerSettings = option->addAction("&Server Settings...");
    actServerSettings->setObjectName("actServerSettings");
    connect(actServerSettings, &QAction::triggered, this, &TPVMainForm::ServerSettings);
    actPreferences = option->addAction("User &Preferences...");
    actPreferences->setObjectName("actPreferences");
    connect(actPreferences, &QAction::triggered, this, &TPVMainForm::UserPreferences);

    QMenu* help = menuBar()->addMenu("&Help");
    help->setObjectName("mnuHelp");
    QAction* manual = help->addAction("&Manual");
    manual->setObjectName("actManual");
    connect(manual, &QAction::triggered, this, &TPVMainForm::OpenManual);
    QAction* about = help->addAction("&About Pelvane Personal...");
    about->setObjectName("actAbout");
    connect(about, &QAction::triggered, this, &TPVMainForm::ShowAbout);
}

// Every action added here must exist already, including actSelectHtmlTemplate, so this runs after
// BuildMenus.
void TPVMainForm::BuildToolbar() {
    ToolBar1 = addToolBar("Toolbar");
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setMovable(false);
    ToolBar1->addAction(actNew);
    ToolBar1->addAction(actOpen);
    ToolBar1->addAction(actSave);
    ToolBar1->addAction(actSelectHtmlTemplate);
    ToolBar1->addSeparator();
    ToolBar1->addAction(actEditAddressBook);
    ToolBar1->addAction(actSaveAddressBook);
    ToolBar1->addSeparator();
    ToolBar1->addAction(actSend);
    ToolBar1->addAction(actPreview);
    ToolBar1->addSeparator();
    ToolBar1->addAction(actServerSettings);
    ToolBar1->addAction(actPreferences);
    // Fitted once here for the text-only buttons, and again in LoadToolbarPictures once the
    // pictures are set.
    FitToolbarHeight();
}

void TPVMainForm::BuildComposeArea() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);

    grpHeader = new QGroupBox("Mail Header", central);
    grpHeader->setObjectName("grpHeader");
    // Labels are stored in row order; LayoutHeader pairs headerLabels_[i] with the i-th of
    // edtFrom, edtName, cmbRecipient and edtSubject, so the calls below must keep that order.
    const auto label = [&](const QString& text) {
        auto* l = new QLabel(text, grpHeader);
        headerLabels_.push_back(l);
    };
    // textEdited fires only for edits the user makes, not for setText, so filling the header does
    // not mark the mail modified. The event filter gives the edit its placeholder handling.
    const auto lineEdit = [&](const char* name) {
        auto* e = new QLineEdit(grpHeader);
        e->setObjectName(name);
        e->installEventFilter(this);
        connect(e, &QLineEdit::textEdited, this, [this] { document_.modified = true; });
        connect(e, &QLineEdit::selectionChanged, this, [this, e] { UpdateEditCommands(e); });
        return e;
    };
    label("Sender's Mail Address");
    edtFrom = lineEdit("edtFrom");
    label("Sender's Name");
    edtName = lineEdit("edtName");
    label("Recipient's Address");
    cmbRecipient = new QComboBox(grpHeader);
    cmbRecipient->setObjectName("cmbRecipient");
    // Not editable: the recipient is always one of the placeholder items that ShowDocumentHeader
    // lists.
    cmbRecipient->setEditable(false);
    // Long field names must not widen the window: the list shows them whole.
    cmbRecipient->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmbRecipient->setMinimumContentsLength(12);
    // activated fires only on the user's choice, not on setCurrentIndex.
    connect(cmbRecipient, &QComboBox::activated, this, [this] { document_.modified = true; });
    auto* sep = new QFrame(grpHeader);
    sep->setFrameShape(QFrame::HLine);
    sep->setFrameShadow(QFrame::Sunken);
    // LayoutHeader places this separator between the recipient row and the title row.
    sepHeader = sep;
    label("Title");
    edtSubject = lineEdit("edtSubject");
    // Resizes and font or style changes of the group re-run LayoutHeader through eventFilter.
    grpHeader->installEventFilter(this);
    layout->addWidget(grpHeader);
    // The group's room for its title is known once the style has seen it.
    grpHeader->ensurePolished();
    LayoutHeader(true);

    auto* grpText = new QGroupBox("Mail Text", central);
    grpText->setObjectName("grpMailText");
    auto* textLayout = new QVBoxLayout(grpText);
    tabMailText = new QTabWidget(grpText);
    tabMailText->setObjectName("tabMailText");
    memoBody = new QPlainTextEdit(tabMailText);
    memoBody->setObjectName("memoBody");
    memoBody->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoBody->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoBody->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Keys reach the editor itself, but mouse events reach its viewport, so both are filtered.
    memoBody->installEventFilter(this);
    memoBody->viewport()->installEventFilter(this);
    // textChanged also fires for setPlainText; fills made by the program raise filling_ so that
    // they do not count as edits.
    connect(memoBody, &QPlainTextEdit::textChanged, this, [this] {
        if (filling_ == 0) document_.modified = true;
    });
    connect(memoBody, &QPlainTextEdit::selectionChanged, this, [this] { UpdateEditCommands(memoBody); });
    tabMailText->addTab(memoBody, "Text");
    auto* htmlPanel = new QFrame(tabMailText);
    htmlPanel->setObjectName("pnlHtml");
    htmlPanel->setFrameShape(QFrame::Panel);
    htmlPanel->setFrameShadow(QFrame::Sunken);
    auto* htmlLayout = new QVBoxLayout(htmlPanel);
    htmlLayout->setContentsMargins(1, 1, 1, 1);
    htmlView = new THtmlView(htmlPanel);
    htmlView->setObjectName("htmlView");
    htmlLayout->addWidget(htmlView);
    tabMailText->addTab(htmlPanel, "HTML");
    textLayout->addWidget(tabMailText, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnSend = new QPushButton("Send", grpText);
    btnSend->setObjectName("btnSend");
    connect(btnSend, &QPushButton::clicked, this, &TPVMainForm::SendMail);
    btnPreview = new QPushButton("Preview", grpText);
    btnPreview->setObjectName("btnPreview");
    connect(btnPreview, &QPushButton::clicked, this, &TPVMainForm::PreviewMail);
    buttons->addWidget(btnSend);
    buttons->addWidget(btnPreview);
    textLayout->addLayout(buttons);
    layout->addWidget(grpText, 1);

    grpAttachments = new QGroupBox("Attachments", central);
    grpAttachments->setObjectName("grpAttachments");
    auto* attLayout = new QHBoxLayout(grpAttachments);
    lstAttachments = new QListWidget(grpAttachments);
    lstAttachments->setObjectName("lstAttachments");
    lstAttachments->setFrameShape(QFrame::NoFrame);
    // Several rows can be selected at once; DeleteSelectedAttachments removes every selected one.
    lstAttachments->setSelectionMode(QAbstractItemView::ExtendedSelection);
    attLayout->addWidget(lstAttachments, 1);
    btnDeleteAttachment = new QPushButton("Delete", grpAttachments);
    btnDeleteAttachment->setObjectName("btnDeleteAttachment");
    connect(btnDeleteAttachment, &QPushButton::clicked, this, &TPVMainForm::DeleteSelectedAttachments);
    attLayout->addWidget(btnDeleteAttachment, 0, Qt::AlignTop);
    layout->addWidget(grpAttachments);
    grpAttachments->installEventFilter(this);
    FitAttachmentsHeight();

    setCentralWidget(central);
    lblStatus = new QLabel(statusBar());
    lblStatus->setObjectName("lblStatus");
    statusBar()->addWidget(lblStatus, 1);
}

// Example with the designed sizes: with labels no wider than 132 the edits stay at x = 144, and
// rowHeight 21 gives a pitch of 24 and rows at top, top+24, top+48 and top+76, the extra 4 making
// room for the separator. A label 140 wide instead moves the edits to 8 + 140 + 4 = 152.
void TPVMainForm::LayoutHeader(bool fitSize) {
    // The designed rows (21 high, 24 apart, edits from x = 144) wherever the
    // font allows them; taller rows and a wider label column where it needs
    // more, so that no label or edit is cut off.
    int labelWidth = 0;
    int rowHeight = 21;
    for (QLabel* l : headerLabels_) {
        labelWidth = std::max(labelWidth, l->sizeHint().width());
        rowHeight = std::max(rowHeight, l->sizeHint().height());
    }
    for (QWidget* w : {static_cast<QWidget*>(edtFrom), static_cast<QWidget*>(cmbRecipient)})
        rowHeight = std::max(rowHeight, w->sizeHint().height());
    // Labels from x = 8, four pixels before the edits.
    const int editLeft = std::max(kHeaderEditLeft, 8 + labelWidth + 4);
    const int pitch = rowHeight + 3;
    // Rows start below the group's title, and never above y = 18.
    const int top = std::max(18, grpHeader->contentsRect().top());
    const int rows[] = {top, top + pitch, top + 2 * pitch, top + 3 * pitch + 4};
    QWidget* const fields[] = {edtFrom, edtName, cmbRecipient, edtSubject};
    // Kept at 20 or more, so that a group still being narrow gives no negative widths.
    const int editWidth = std::max(grpHeader->width() - editLeft - 8, 20);
    // The recipient list is 201 wide, or more if the combo box needs it, and it never reaches past
    // the other edits.
    const int listWidth = std::max(201, cmbRecipient->minimumSizeHint().width());
    for (int i = 0; i < 4; ++i) {
        headerLabels_[i]->setGeometry(8, rows[i], editLeft - 8 - 4, rowHeight);
        fields[i]->setGeometry(editLeft, rows[i],
                               fields[i] == cmbRecipient ? std::min(listWidth, editWidth) : editWidth,
                               rowHeight);
    }
    // With rowHeight 21 the separator lies at top+71, two pixels high, ending three pixels above
    // the title row at top+76.
    sepHeader->setGeometry(8, rows[2] + rowHeight + 2, std::max(grpHeader->width() - 16, 1), 2);
    // The group's own size depends on the font only. Changing it while the
    // window's layout is placing the group (a resize) would be lost to that
    // layout, so it is changed only when the font or the style changes.
    if (!fitSize) return;
    // The group spans the window but for the central margins of 4 on each
    // side; its minimum width makes the window's minimum of 420.
    grpHeader->setMinimumWidth(std::max(kMinWidth - 8, editLeft + listWidth + 8));
    // With top = 18 and rowHeight 21 the title row ends at 94 + 21, and 6 below that gives exactly
    // the designed 121.
    grpHeader->setFixedHeight(std::max(121, rows[3] + rowHeight + 6));
}

void TPVMainForm::FitAttachmentsHeight() {
    // Two paths in sight (the list scrolls for more) and the Delete button
    // whole: the designed 76 pixels, or more with a large font.
    lstAttachments->setMinimumHeight(2 * lstAttachments->fontMetrics().height() + 4);
    // Without the invalidate, minimumSizeHint would still reflect the list's old minimum height.
    grpAttachments->layout()->invalidate();
    grpAttachments->setFixedHeight(std::max(76, grpAttachments->minimumSizeHint().height()));
}

// The controls that hold placeholders and take the Edit menu's commands; the recipient combo box
// is not one of them.
std::vector<QWidget*> TPVMainForm::ComposeControls() const { return {edtFrom, edtName, edtSubject, memoBody}; }

// Returns null when the focus is anywhere else, for example on the combo box, and the callers then
// do nothing.
QWidget* TPVMainForm::FocusedComposeControl() const {
    QWidget* focused = focusWidget();
    for (QWidget* c : ComposeControls()) {
        if (c == focused) return c;
    }
    return nullptr;
}

// Every branch that handles an event returns false except a consumed key, so the watched widget
// still processes the event.
bool TPVMainForm::eventFilter(QObject* watched, QEvent* event) {
    // The header edits follow the width of their group.
    if (watched == grpHeader && event->type() == QEvent::Resize) {
        LayoutHeader(false);
        return false;
    }
    if (watched == grpHeader && (event->type() == QEvent::FontChange ||
                                 event->type() == QEvent::StyleChange || event->type() == QEvent::Polish)) {
        LayoutHeader(true);
        return false;
    }
    if (watched == grpAttachments &&
        (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)) {
        FitAttachmentsHeight();
        return false;
    }
    if (memoBody && watched == memoBody->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease) {
            // Deferred until the viewport has handled the release, so that the selection is final
            // when it is widened.
            QTimer::singleShot(0, this, &TPVMainForm::BodyMouseReleased);
        }
        return false;
    }
    auto* control = qobject_cast<QWidget*>(watched);
    const std::vector<QWidget*> controls = ComposeControls();
    // Objects other than the four compose controls go to the base class.
    if (!control || std::find(controls.begin(), controls.end(), control) == controls.end()) {
        return QMainWindow::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::KeyPress: {
            // The filter runs before the control sees the key, so a consumed key never reaches it.
            // The Edit menu is updated afterwards, once the key has taken effect.
            bool consumed = ComposeKeyPress(control, static_cast<QKeyEvent*>(event)->key());
            QTimer::singleShot(0, this, [this, control] { UpdateEditCommands(control); });
            return consumed;
        }
        case QEvent::InputMethod:
            // Text from an input method lands like a typed key.
            if (!static_cast<QInputMethodEvent*>(event)->commitString().isEmpty()) ComposeTextTyped(control);
            return false;
        case QEvent::FocusIn:
            UpdateEditCommands(control);
            return false;
        case QEvent::MouseButtonRelease:
            // Deferred so that the click has already moved the caret or selection.
            QTimer::singleShot(0, this, [this, control] { UpdateEditCommands(control); });
            return false;
        default:
            return false;
    }
}

// Every key except Backspace and Delete passes on to the control, and any key marks the mail
// modified, arrows included.
bool TPVMainForm::ComposeKeyPress(QWidget* control, int key) {
    document_.modified = true;
    ComposeEdit edit(control);
    const std::string text = edit.bytes();
    switch (key) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete: {
            PlaceholderSearch start = key == Qt::Key_Backspace ? PlaceholderSearch::Backspace : PlaceholderSearch::Delete;
            WidenResult w = WidenToPlaceholders(text, book_.FieldNames, edit.selStart(), edit.selLength(), start,
                                                PlaceholderSearch::Backspace);
            // When WidenToPlaceholders returns an empty range the control performs its own
            // deletion; otherwise the widened range, covering any placeholders it touches, is
            // removed here and the key is consumed.
            if (w.length == 0) return false;
            edit.select(w.start, w.length);
            edit.replaceSelection(QString());
            return true;
        }
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            return false;
        default:
            // Runs before the key's text is inserted, so a caret inside a placeholder is moved
            // past it first.
            ComposeTextTyped(control);
            return false;
    }
}

void TPVMainForm::ComposeTextTyped(QWidget* control) {
    document_.modified = true;
    ComposeEdit edit(control);
    WidenResult w = WidenToPlaceholders(edit.bytes(), book_.FieldNames, edit.selStart(), edit.selLength(),
                                        PlaceholderSearch::Inside, PlaceholderSearch::Inside);
    // What is typed next lands after the placeholder the caret was inside.
    if (w.moved) edit.setCaret(w.start + w.length);
}

// A selection made with the mouse that cuts into a placeholder is grown to cover the whole
// placeholder.
void TPVMainForm::BodyMouseReleased() {
    ComposeEdit edit(memoBody);
    if (edit.hasSelection()) {
        WidenResult w = WidenToPlaceholders(edit.bytes(), book_.FieldNames, edit.selStart(), edit.selLength(),
                                            PlaceholderSearch::Inside, PlaceholderSearch::Inside);
        edit.select(w.start, w.length);
    }
    UpdateEditCommands(memoBody);
}

// Does nothing when no compose control has the focus. A bare caret inside a placeholder moves past
// it, and a selection is widened to whole placeholders, before the new placeholder replaces it.
void TPVMainForm::InsertMergeField(int index) {
    QWidget* control = FocusedComposeControl();
    if (!control) return;
    ComposeEdit edit(control);
    const QString placeholder = FromCp932(FieldPlaceholder(book_.FieldNames, index));
    int caret = edit.selStart();
    int length = edit.selLength();
    WidenResult w = WidenToPlaceholders(edit.bytes(), book_.FieldNames, caret, length, PlaceholderSearch::Inside,
                                        PlaceholderSearch::Inside);
    if (length == 0) {
        if (w.moved) edit.setCaret(w.start + w.length);
    } else {
        edit.select(w.start, w.length);
    }
    edit.replaceSelection(placeholder);
    // An inserted field is an edit like any other; without this a close
    // would not ask to save it.
    document_.modified = true;
    UpdateEditCommands(control);
    // Typing goes on where the field went in. The popup takes no focus, so
    // this only matters when something else took the keyboard meanwhile.
    control->setFocus(Qt::OtherFocusReason);
    if (!isActiveWindow()) activateWindow();
}

void TPVMainForm::UpdateEditCommands(QWidget* control) {
    ComposeEdit edit(control);
    // An invalid control leaves the actions as they are.
    if (!edit.valid()) return;
    actUndo->setEnabled(edit.canUndo());
    bool selected = edit.hasSelection();
    actCut->setEnabled(selected);
    actCopy->setEnabled(selected);
    actDelete->setEnabled(selected);
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // Paste is offered only while the clipboard holds text.
    actPaste->setEnabled(clipboard && !clipboard->text().isEmpty());
    actSelectAll->setEnabled(!edit.text().isEmpty());
}

// The focused control is either one of the line edits or memoBody, so exactly one of `line` and
// `body` is non-null.
void TPVMainForm::EditCommand(int command) {
    QWidget* control = FocusedComposeControl();
    if (!control) return;
    auto* line = qobject_cast<QLineEdit*>(control);
    auto* body = qobject_cast<QPlainTextEdit*>(control);
    switch (command) {
        case kUndo:
            line ? line->undo() : body->undo();
            break;
        case kCut:
            line ? line->cut() : body->cut();
            break;
        case kCopy:
            line ? line->copy() : body->copy();
            break;
        case kPaste:
            line ? line->paste() : body->paste();
            // Paste and Delete change the text without a key press, so they mark the mail modified
            // here.
            document_.modified = true;
            break;
        case kDelete:
            ComposeEdit(control).replaceSelection(QString());
            document_.modified = true;
            break;
        case kSelectAll:
            line ? line->selectAll() : body->selectAll();
            break;
    }
    UpdateEditCommands(control);
}

void TPVMainForm::ApplyBodyFont() {
    QFont font(FromCp932(settings_.fontName));
    // A stored size of 0 or less falls back to 12 points.
    font.setPointSize(settings_.fontSize > 0 ? settings_.fontSize : 12);
    memoBody->setFont(font);
}

void TPVMainForm::LoadSettings() {
    settings_ = LoadSettingsFile(Paths().settingsFile);
    // The sender in the settings also becomes the mail's sender.
    document_.senderName = settings_.name;
    document_.senderAddress = settings_.from;
    actJapanese->setChecked(settings_.encode == 0);
    actEnglish->setChecked(settings_.encode == 1);
}

void TPVMainForm::SaveSettings() {
    // The body font is read back from the editor, so a font applied from the preferences is what
    // gets stored.
    settings_.fontName = ToCp932(memoBody->font().family());
    settings_.fontSize = memoBody->font().pointSize();
    SaveSettingsFile(Paths().settingsFile, settings_);
}

// filling_ is raised so that the refill does not mark the mail modified. The combo box gets one
// placeholder per field, and the recipient is chosen by comparing placeholder texts; with no match
// the first item is chosen.
void TPVMainForm::ShowDocumentHeader() {
    ++filling_;
    cmbRecipient->clear();
    int match = -1;
    for (int i = 0; i < PlaceholderFieldCount; ++i) {
        std::string item = FieldPlaceholder(book_.FieldNames, i);
        cmbRecipient->addItem(FromCp932(item));
        if (item == document_.recipient) match = i;  // the last one wins
    }
    // The sender always comes from the settings, replacing whatever the document held.
    document_.senderName = settings_.name;
    document_.senderAddress = settings_.from;
    edtFrom->setText(FromCp932(document_.senderAddress));
    edtName->setText(FromCp932(document_.senderName));
    edtSubject->setText(FromCp932(document_.subject));
    cmbRecipient->setCurrentIndex(match >= 0 ? match : 0);
    --filling_;
}

// Copies the controls into document_, and the sender into settings_ as well, so that SaveSettings
// stores what was typed.
void TPVMainForm::GatherDocument() {
    document_.senderAddress = ToCp932(edtFrom->text());
    document_.senderName = ToCp932(edtName->text());
    settings_.from = document_.senderAddress;
    settings_.name = document_.senderName;
    document_.subject = ToCp932(edtSubject->text());
    // An empty combo box (index -1) gives an empty recipient.
    document_.recipient = cmbRecipient->currentIndex() >= 0 ? ToCp932(cmbRecipient->currentText()) : "";
    document_.body.clear();
    // An empty body still gives one line, since split on an empty text returns one empty part.
    const QStringList lines = memoBody->toPlainText().split('\n');
    for (const QString& line : lines) document_.body.push_back(ToCp932(line));
}

// The inverse of GatherDocument's split: lines are joined with '\n'.
void TPVMainForm::RefreshBody() {
    ShowDocumentHeader();
    QStringList lines;
    for (const std::string& line : document_.body) lines << FromCp932(line);
    ++filling_;
    memoBody->setPlainText(lines.join('\n'));
    --filling_;
}

void TPVMainForm::UpdateStatus() {
    std::string status;
    // Each part appears only when its count is above zero, formatted from a string-table text;
    // with nothing to report the status line is empty.
    if (book_.Count > 0) status += FormatCount(3100, book_.Count);
    if (!document_.attachments.empty()) status += FormatCount(3101, static_cast<int>(document_.attachments.size()));
    if (!document_.htmlFiles.empty()) status += FormatCount(3102, static_cast<int>(document_.htmlFiles.size()));
    lblStatus->setText(FromCp932(status));
    bool any = !document_.attachments.empty();
    actDeleteFile->setEnabled(any);
    btnDeleteAttachment->setEnabled(any);
}

// The list's rows follow document_.attachments index for index; DeleteSelectedAttachments relies
// on this.
void TPVMainForm::RefillAttachmentList() {
    lstAttachments->clear();
    for (const std::string& path : document_.attachments) lstAttachments->addItem(FromNativePath(path));
}

// Missing files and folders are skipped without a word; names the native encoding cannot hold are
// refused and listed to the user. The mail is marked modified even if nothing was added.
void TPVMainForm::AddDroppedFiles(const QStringList& files) {
    document_.modified = true;
    QStringList refused;
    for (const QString& file : files) {
        QFileInfo info(file);
        if (!info.exists() || info.isDir()) continue;
        // A name the document cannot hold would be stored and sent garbled.
        bool lossy = false;
        std::string path = ToNativePath(info.absoluteFilePath(), &lossy);
        if (lossy)
            refused << info.absoluteFilePath();
        else
            document_.attachments.push_back(path);
    }
    RefillAttachmentList();
    UpdateStatus();
    ShowRefusedFileNames(refused);
}

void TPVMainForm::DeleteSelectedAttachments() {
    if (ConfirmYesNo(2090, 2091)) {
        // Walks from the last row up, so erasing an entry does not shift the ones still to be
        // visited: with rows 1 and 3 selected, 3 is erased first and then 1.
        for (int row = lstAttachments->count() - 1; row >= 0; --row) {
            if (lstAttachments->item(row)->isSelected() && row < static_cast<int>(document_.attachments.size()))
                document_.attachments.erase(document_.attachments.begin() + row);
        }
    }
    // The list is rebuilt even when the question is declined.
    RefillAttachmentList();
    UpdateStatus();
}

void TPVMainForm::DeleteAllAttachments() {
    if (ConfirmYesNo(2090, 2092)) {
        document_.attachments.clear();
        lstAttachments->clear();
    }
    UpdateStatus();
}

void TPVMainForm::dragEnterEvent(QDragEnterEvent* event) {
    // Any drag carrying URLs is accepted here; dropEvent keeps only the local files.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TPVMainForm::dropEvent(QDropEvent* event) {
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) files << url.toLocalFile();
    }
    // A drop with no local files is left unaccepted.
    if (files.isEmpty()) return;
    event->acceptProposedAction();
    AddDroppedFiles(files);
}

void TPVMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (firstPaint_) {
        firstPaint_ = false;
        // After the window has painted once.
        QTimer::singleShot(0, this, &TPVMainForm::FormFirstPaint);
    }
}

void TPVMainForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The popup and the log window go and come with the main window, however
    // it was minimised or restored (window manager, taskbar, a second start).
    if (event->type() == QEvent::WindowStateChange && popup_ && !firstPaint_) {
        if (isMinimized())
            HideCompanions();
        else if (isVisible())
            ShowCompanions();
    }
}

// Only windows that are visible are recorded, so a window the user had closed stays closed on
// restore.
void TPVMainForm::HideCompanions() {
    for (QWidget* w : {static_cast<QWidget*>(popup_), static_cast<QWidget*>(logForm_)}) {
        if (!w || !w->isVisible()) continue;
        hiddenCompanions_.append(w);
        w->hide();
    }
}

void TPVMainForm::ShowCompanions() {
    // The list is emptied before the windows are shown, so the next minimise starts a fresh
    // record.
    const QList<QPointer<QWidget>> windows = std::exchange(hiddenCompanions_, {});
    for (const QPointer<QWidget>& w : windows) {
        if (!w) continue;
        // A window manager minimises a window's own tool windows with it, and
        // Qt keeps that state for them: shown as they are they would come
        // back minimised (and take the main window with them).
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        w->show();
    }
}

void TPVMainForm::AddStartupProblem(const QString& text) { startupProblems_ << text; }

void TPVMainForm::PlacePopup() {
    popup_->show();
    // The popup goes 150 pixels left of the main window, but never left of the screen's edge at 0.
    int left = std::max(0, x() - 150);
    popup_->move(left, y());
    // Gives the keyboard back to the main window, but only when it can take it.
    if (isVisible() && isEnabled()) activateWindow();
}

// Sets each action's picture and hint; the actions must already exist, so this runs from
// FormFirstPaint.
void TPVMainForm::LoadToolbarPictures() {
    // Picture and hint of every toolbar button, in the order of their numbers.
    struct Button {
        QAction* action;
        const char* picture;
        int hint;
    };
    const Button buttons[] = {
        {actNew, ":/toolbar-new.svg", 9950},
        {actOpen, ":/toolbar-open.svg", 9951},
        {actSave, ":/toolbar-save.svg", 9952},
        {actSelectHtmlTemplate, ":/toolbar-select-html-template.svg", 9953},
        {actEditAddressBook, ":/toolbar-edit-address-book.svg", 9955},
        {actSaveAddressBook, ":/toolbar-save-address-book.svg", 9957},
        {actServerSettings, ":/toolbar-server-settings.svg", 9964},
        {actPreferences, ":/toolbar-preferences.svg", 9965},
        {actSend, ":/toolbar-send.svg", 9966},
        {actPreview, ":/toolbar-preview.svg", 9967},
    };
    for (const Button& b : buttons) {
        b.action->setIcon(SvgIcon(b.picture));
        b.action->setToolTip(Str(b.hint));
    }
    // Pictures only: the captions no longer show on the buttons.
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    FitToolbarHeight();
}

void TPVMainForm::FitToolbarHeight() {
    // The designed height, or what the buttons need with their pictures. A
    // main window gives its toolbar that height even at the window's minimum
    // size, so the minimum must count it too.
    ToolBar1->setFixedHeight(std::max(29, ToolBar1->sizeHint().height()));
}

// The popup and the toolbar pictures come first, then the problems gathered during startup, then
// the mail to start with.
void TPVMainForm::FormFirstPaint() {
    PlacePopup();
    LoadToolbarPictures();
    for (const QString& problem : std::as_const(startupProblems_)) {
        ShowInfoMessage(LoadStr(900), ToCp932(problem));
    }
    startupProblems_.clear();

    std::string argument;
    // A first argument that PathFromUser accepts is opened instead of a new mail; otherwise the
    // normal start follows.
    if (!arguments_.isEmpty() && PathFromUser(arguments_.first(), argument)) {
        document_.path = argument;
        OpenDocument();
        UpdateStatus();
        return;
    }
    // The wizard stores the sender in settings_ before the new mail is made.
    if (settings_.firstRun) ShowFirstRunWizard();
    // Start with a new mail, as File > New makes it, whatever the Getting
    // Started dialog is set to: a window left without one would show no
    // sender and no recipient field, and a close would store the empty
    // sender over the one in the settings.
    NewDocument();
    LoadDefaultAddressBook();
    document_.modified = false;
    if (settings_.startShortcut) ShowGettingStarted();
}

// A cancelled wizard changes nothing. On OK the server texts, security choices and sender are
// copied in, and the authentication type is reset to 0.
void TPVMainForm::ShowFirstRunWizard() {
    TPVServerWizForm wizard(this);
    if (RunModal(wizard) != QDialog::Accepted) return;
    const TServerTexts& t = wizard.texts;
    settings_.name = t.senderName;
    settings_.from = t.senderAddress;
    settings_.smtpServer = t.smtpServer;
    settings_.popServer = t.popServer;
    settings_.userId = t.userId;
    settings_.password = t.password;
    settings_.authType = 0;
    settings_.smtpSecurity = wizard.smtpSecurity;
    settings_.popSecurity = wizard.popSecurity;
    document_.senderName = settings_.name;
    document_.senderAddress = settings_.from;
    edtFrom->setText(FromCp932(document_.senderAddress));
    edtName->setText(FromCp932(document_.senderName));
}

void TPVMainForm::ShowGettingStarted() {
    TPVStartShortcut dialog(this);
    dialog.setChoiceEnabled(StartChoice::TextMail, true);
    dialog.setChoiceEnabled(StartChoice::OpenFile, true);
    dialog.setChoiceEnabled(StartChoice::HtmlMail, true);
    RunModal(dialog);
    // The "display next time" choice is stored however the dialog ends.
    settings_.startShortcut = dialog.displayNextTime();
    switch (dialog.choice()) {
        case StartChoice::TextMail:
            NewDocument();
            LoadDefaultAddressBook();
            break;
        case StartChoice::HtmlMail:
            NewDocument();
            LoadDefaultAddressBook();
            SelectHtmlTemplate();
            break;
        // Opening a file does not load the default address book.
        case StartChoice::OpenFile:
            NewDocument();
            OpenDocumentDialog();
            break;
        case StartChoice::Exit:
            // Deferred, so that the dialog and this call finish before the window closes.
            QTimer::singleShot(0, this, &QWidget::close);
            break;
        default:
            break;
    }
}

void TPVMainForm::OpenHandedOverDocument(const QByteArray& path) {
    // The window comes to the front even when the open is refused below.
    BringToFront();
    // A send job or a dialog owns the window now; the open would pull the
    // mail from under it.
    if (sendRunning_ || QApplication::activeModalWidget()) return;
    std::string handed;
    // The path arrives as bytes in the local file-name encoding.
    if (!PathFromUser(QFile::decodeName(path), handed)) return;
    // A refused save question keeps the current mail.
    if (!AskSaveChanges()) return;
    NewDocument();
    document_.path = handed;
    OpenDocument();
    UpdateStatus();
}

void TPVMainForm::BringToFront() {
    // Back from the taskbar in the state it had before: a maximised window
    // comes back maximised.
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

// The typed sender goes into the settings first, so the dialog opens with it. Afterwards the
// values are read back from the dialog whichever way it closed, and the header edits show the
// result.
void TPVMainForm::ServerSettings() {
    settings_.from = ToCp932(edtFrom->text());
    settings_.name = ToCp932(edtName->text());
    TServerTexts texts{settings_.from, settings_.name, settings_.smtpServer, settings_.popServer, settings_.userId,
                       settings_.password};
    TPVVer2ServerSetupForm dialog(this, texts, settings_.authType, settings_.smtpSecurity,
                                  settings_.popSecurity);
    RunModal(dialog);
    settings_.from = dialog.texts.senderAddress;
    settings_.name = dialog.texts.senderName;
    settings_.smtpServer = dialog.texts.smtpServer;
    settings_.popServer = dialog.texts.popServer;
    settings_.userId = dialog.texts.userId;
    settings_.password = dialog.texts.password;
    settings_.smtpSecurity = dialog.smtpSecurity;
    settings_.popSecurity = dialog.popSecurity;
    settings_.authType = dialog.authType;
    edtFrom->setText(FromCp932(settings_.from));
    edtName->setText(FromCp932(settings_.name));
}

void TPVMainForm::SetEncoding(int encode) {
    settings_.encode = encode;
    actJapanese->setChecked(encode == 0);
    actEnglish->setChecked(encode == 1);
}

// The document is gathered first, so ShowDocumentHeader can match the recipient against the new
// placeholder list. The names belong to the address book, so both modified flags are set, and the
// popup gets the new names.
void TPVMainForm::EditFieldNames() {
    GatherDocument();
    TPVKoumokuSetupForm2 dialog(this, book_.FieldNames);
    if (RunModal(dialog) != QDialog::Accepted) return;
    book_.FieldNames = dialog.names;
    document_.modified = true;
    document_.addressBookModified = true;
    popup_->SetFieldNames(book_.FieldNames);
    ShowDocumentHeader();
}

void TPVMainForm::ShowAbout() {
    TPVAboutForm about(this);
    RunModal(about);
}

void TPVMainForm::OpenManual() {
    const std::string& manual = Paths().manual;
    const QString path = FromNativePath(manual);
    // A missing manual is reported with its path instead of being handed to the desktop.
    if (!QFileInfo::exists(path)) {
        ShowInfoMessage(LoadStr(900), "The manual is not installed: " + manual + " does not exist.");
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        ShowInfoMessage(LoadStr(900), "No program on this desktop opens the manual " + manual +
                                          ". Open it with a web browser.");
    }
}

void TPVMainForm::ViewLog() {
    const std::string& log = Paths().logFile;
    // The desktop's own viewer is tried first; the log window is the fallback.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(FromNativePath(log)))) return;
    // No program of the desktop opens text files: the log window shows it.
    if (!logForm_->ShowFile(log)) ShowInfoMessage(LoadStr(900), "The send log " + log + " could not be read.");
}

// Goes through closeEvent, whose result the commitDataRequest handler reads from closing_.
void TPVMainForm::LogOffRequested() { close(); }

void TPVMainForm::closeEvent(QCloseEvent* event) {
    if (sendRunning_) {
        // Stop the job first; the close runs again, with its questions, once
        // the job has handed back its results.
        closeAfterSend_ = true;
        job_.Cancel();
        event->ignore();
        return;
    }
    // After one accepted close, closing_ skips the save question on any later close event.
    if (!closing_ && !AskSaveChanges()) {
        event->ignore();
        return;
    }
    setAcceptDrops(false);
    if (popup_) {
        // The popup ignores close events until AllowClose is called.
        popup_->AllowClose();
        popup_->close();
    }
    // Gathered before SaveSettings, so the sender typed into the header is what gets stored.
    GatherDocument();
    SaveSettings();
    ClearMainPreview();
    ClearWizardPreview();
    SaveWindowPlacement(this, "MainForm");
    // Set last; the log-off handler in FormCreate reads it to tell whether the close went through.
    closing_ = true;
    event->accept();
}
