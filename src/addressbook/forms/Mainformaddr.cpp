// The main window's address-book commands.

#include <QDialog>
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "addressbook/Importdatabase.h"
#include "addressbook/Importflow.h"
#include "addressbook/forms/TPVBookForms.h"
#include "addressbook/forms/TPVDBForm.h"
#include "addressbook/forms/TPVDbInputForm.h"
#include "addressbook/forms/TPVImportForms.h"
#include "shell/Codec.h"
#include "shell/Commonfunc.h"
#include "shell/UiServices.h"
#include "shell/forms/ModalRunner.h"
#include "shell/forms/TPVKoumokuForm.h"
#include "shell/forms/TPVMainForm.h"

namespace {

const char kBookCaption[] = "Address Book";
const char kSaveQuestion[] = "Do you want to save the changes to your Address Book? ";
const char kImportFilter[] =
    "CSV Format(*.csv)|*.csv|DAT file(*.dat)|*.dat|Text file(*.txt)|*.txt|All Files(*.*)|*.*";

// Whether the file name ends in ".csv" in any letter case.
bool HasCsvExtension(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".csv";
}

// Drops the last four bytes, the .csv that every name from ChooseBook ends in.
std::string TitleOf(const std::string& fileName) { return fileName.substr(0, fileName.size() - 4); }

}  // namespace

void TPVMainForm::EditAddressBook() {
    GatherDocument();
    {
        // The editor copies its working copy back into book_ however it closes.
        TPVDBForm editor(this, book_, settings_, currentBook_);
        RunModal(editor);
        editor.CopyBack();
        // The two flags are only raised from the editor, never cleared, so changes made before it
        // opened stay marked.
        if (editor.Editor().documentModified) document_.modified = true;
        if (editor.Editor().addressBookModified) document_.addressBookModified = true;
    }
    // The popup takes the field names only after the editor has copied back and been destroyed.
    popup_->SetFieldNames(book_.FieldNames);
    UpdateStatus();
    ShowDocumentHeader();
}

void TPVMainForm::RefreshAfterBookChange() {
    popup_->SetFieldNames(book_.FieldNames);
    ShowDocumentHeader();
    UpdateStatus();
}

bool TPVMainForm::SaveBookBeforeAction() {
    // A book without a file name needs Save As; cancelling its name dialog returns false and stops
    // the caller.
    if (currentBook_.empty()) return SaveAddressBookAs();
    SaveAddressBook();
    // A book that could not be written stays changed; going on would lose it.
    return !document_.addressBookModified;
}

bool TPVMainForm::ImportAddressBook() {
    // The popup and status are refreshed whether the import was taken or cancelled.
    const bool imported = RunImport();
    popup_->SetFieldNames(book_.FieldNames);
    UpdateStatus();
    return imported;
}

bool TPVMainForm::RunImport() {
    std::string path;
    if (!Ui()->ChooseFile(FileDialogKind::Open, "", kImportFilter, "", path)) return false;

    std::string bytes;
    // The bytes are read here only to guess the encoding and are then dropped; LoadFromFile reads
    // the file again.
    if (!TPVDatabase::ReadFileText(path, bytes)) {
        ShowInfoMessage("Open Address Book", "Could not open file.");
        return false;
    }
    bool ambiguous = false;
    int encoding = TPVImportDatabase::DetectEncoding(bytes, &ambiguous);
    bytes.clear();
    int format = TPVDatabase::FormatComma;
    const bool csv = HasCsvExtension(path);
    // A non-CSV file needs its separator chosen and an ambiguous one its encoding; the dialog's
    // choices are taken however it closes.
    if (!csv || ambiguous) {
        // A ".csv" file is asked about only for its character set; comma stays checked.
        TPVSelectDelimitForm delimit(this, ambiguous, encoding);
        RunModal(delimit);
        format = delimit.Format();
        encoding = delimit.Encoding();
    }

    TPVImportDatabase file;
    file.Encoding = encoding;
    // LoadFromFile shows its own message when the file cannot be read.
    if (!file.LoadFromFile(path, format)) return false;
    if (file.Count == 0) {
        // Without a first line there are no columns to choose from.
        ShowInfoMessage("Import Data File", "The data file holds no data to import.");
        return false;
    }

    // The first line's values are what the column dialog offers to choose from.
    TPVDatabaseImportSelect select(this, file.Records[0].Values);
    if (RunModal(select) != QDialog::Accepted) return false;
    TPVDatabase chosen;
    const ImportBuildResult built = BuildChosenStore(file, select.Chosen(), select.UseHeader(), chosen);
    // The message only informs; the import goes on with the trimmed store.
    if (built.tooManyRecords)
        ShowInfoMessage(
            "Import Data File",
            "The data file you are reading in contains more than 1,000 records. Only the first 1,000 "
            "records will be imported.");

    TPVDatabase preview;
    MakePreviewStore(chosen, preview);
    TPVDBPrevForm prev(this, preview, built.lossyValues);
    if (RunModal(prev) != QDialog::Accepted) return false;
    // What the preview shows, its column arrangement included, is what is taken.
    book_.CopyFrom(prev.Store());
    book_.FieldNames = prev.Store().FieldNames;
    // Any cancel before this point left book_ as it was.
    document_.modified = true;
    document_.addressBookModified = true;
    return true;
}

std::string TPVMainForm::AskBookName() {
    for (;;) {
        TPVInputNewAddrBookNameForm dialog(this);
        if (RunModal(dialog) != QDialog::Accepted) return std::string();
        // The dialog is built anew on each pass, so a refused name shows an empty field again; the
        // returned name carries .csv.
        const std::string name = dialog.Title() + ".csv";
        // FileExists asks the file system, so its own name comparison decides.
        if (FileExists(Paths().addrBookFolder + name)) {
            ShowInfoMessage(kBookCaption, "That name is already in use. Please use another name.");
            continue;
        }
        return name;
    }
}

std::string TPVMainForm::ChooseBook(int mode) {
    TPVAddrBookSelectForm dialog(this, mode, ListBookTitles(Paths().addrBookFolder));
    RunModal(dialog);
    const std::string title = dialog.Chosen();
    // Chosen is empty unless the dialog was accepted with a row, so Cancel gives an empty name.
    return title.empty() ? std::string() : title + ".csv";
}

bool TPVMainForm::SaveAddressBookAs() {
    const std::string name = AskBookName();
    if (name.empty()) return false;
    // After a failed write, the name and the changed flag stay as they were, so callers treat the
    // book as unsaved.
    if (!book_.SaveToFile(Paths().addrBookFolder + name, TPVDatabase::FormatComma, true)) return false;
    currentBook_ = name;
    document_.addressBookModified = false;
    UpdateStatus();
    return true;
}

void TPVMainForm::OpenAddressBook() {
    if (document_.addressBookModified) {
        const MessageResult r = AskYesNoCancel(kBookCaption, kSaveQuestion);
        if (r == MessageResult::Cancel) return;
        // No discards the changes and goes on; Yes goes on only if the save cleared the changed
        // flag.
        if (r == MessageResult::Yes && !SaveBookBeforeAction()) return;
    }
    const std::string name = ChooseBook(0);
    // currentBook_ changes only when the file was read; the refresh runs even when nothing was
    // chosen.
    if (!name.empty() && ReadBookFile(name)) currentBook_ = name;
    RefreshAfterBookChange();
}

void TPVMainForm::NewAddressBook() {
    // An empty book is not asked about, even when it is marked changed.
    if (book_.Count > 0 && document_.addressBookModified) {
        const MessageResult r = AskYesNoCancel(kBookCaption, kSaveQuestion);
        if (r == MessageResult::Cancel) return;
        if (r == MessageResult::Yes && !SaveBookBeforeAction()) return;
    }
    const std::string name = AskBookName();
    if (name.empty()) {
        // Cancelling the name leaves the current book and its name as they were.
        UpdateStatus();
        return;
    }
    // A default is offered only when none is set, and it is stored before the book file is
    // written.
    if (settings_.defaultAddrBook.empty() &&
        ConfirmYesNo("Default Address Book Setting",
                     "Do you want to have this Address Book loaded automatically when starting up Pelvane?"))
        settings_.defaultAddrBook = name;
    // The new name is current before the content is chosen, so the SaveAddressBook below writes
    // the new file.
    currentBook_ = name;

    TPVAddrNewSelectForm how(this);
    const int choice = RunModal(how);
    // Any result other than the two buttons, such as closing the dialog, returns without saving.
    if (choice == TPVAddrNewSelectForm::FromFile) {
        if (!ImportAddressBook()) return;
        document_.addressBookModified = true;
        document_.modified = true;
    } else if (choice == TPVAddrNewSelectForm::ByHand) {
        if (!EnterRecordsByHand()) return;
    } else {
        return;
    }
    SaveAddressBook();
    RefreshAfterBookChange();
}

bool TPVMainForm::EnterRecordsByHand() {
    TPVDatabase entered;
    entered.LoadDefaultFieldNames();
    bool added = false;
    for (;;) {
        // The count is checked before each new form, so at most MaxRecords records can be entered.
        if (entered.Count >= TPVDatabase::MaxRecords) {
            ShowInfoMessage("Field Input",
                            "You have reached the maximum amount of data that can be entered.");
            break;
        }
        // Each pass shows an empty form of FieldCount values under the default field names.
        TPVDbInputForm input(this, entered.FieldNames, std::vector<std::string>(TPVDatabase::FieldCount));
        input.setWindowTitle("Add Data");
        input.SetAddButton("Add", true);
        const int result = RunModal(input);
        // Done and Next keep the entry; any other result ends the loop without it.
        if (result != TPVDbInputForm::Done && result != TPVDbInputForm::Next) break;
        if (!added) {
            entered.Clear();
            entered.LoadDefaultFieldNames();
            added = true;
        }
        const int i = entered.Count++;
        entered.ResetRecord(i);
        TPVRecord& rec = entered.Records[i];
        // Only the first FileFieldCount values are taken, and never more than the form returned.
        for (int k = 0; k < TPVDatabase::FileFieldCount && k < static_cast<int>(input.values.size()); ++k)
            rec.Values[k] = input.values[k];
        rec.Selected = 0;
        rec.SendState = TPVDatabase::SendWaiting;
        document_.addressBookModified = true;
        document_.modified = true;
        // Next asks for another record; Done stops after this one.
        if (result != TPVDbInputForm::Next) break;
    }
    // With nothing entered, book_ is untouched; otherwise the entered records replace the whole
    // book rather than being added to it.
    if (!added) return false;
    book_.CopyFrom(entered);
    book_.FieldNames = entered.FieldNames;
    return true;
}

void TPVMainForm::DeleteAddressBook() {
    const std::string name = ChooseBook(1);
    if (name.empty()) return;
    const std::string title = TitleOf(name);
    // The default setting holds the file name with .csv, so file names are compared.
    const bool isDefault = name == settings_.defaultAddrBook;
    const std::string question =
        isDefault ? "The Address Book \"" + title +
                        "\" is currently your default Address Book. Are you sure you want to delete it?"
                  : "Are you sure you want to delete the Address Book \"" + title + "\"?";
    if (!ConfirmYesNo("Delete Address Book", question)) return;
    // The live store and the current name stay: a later save writes the file again.
    const std::string fs = FsName(Paths().addrBookFolder + name);
    // An empty file-system name counts as a failed delete; the default setting is cleared only
    // after the file is gone.
    if (fs.empty() || std::remove(fs.c_str()) != 0) {
        ShowInfoMessage("Delete Address Book", "The Address Book \"" + title + "\" could not be deleted.");
        return;
    }
    if (isDefault) settings_.defaultAddrBook.clear();
}

void TPVMainForm::ClearAddressBook() {
    if (ConfirmYesNo("Clear Address Book",
                     "Are you sure you want to clear all items from your Address Book?")) {
        book_.Clear();
        document_.addressBookModified = true;
        document_.modified = true;
    }
    // The status is updated whether or not the user confirmed.
    UpdateStatus();
}
