// The main window's address-book commands.

#include "addressbook/forms/TPVDBForm.h"
#include "shell/forms/ModalRunner.h"
#include "shell/forms/TPVKoumokuForm.h"
#include "shell/forms/TPVMainForm.h"

void TPVMainForm::EditAddressBook() {
    GatherDocument();
    {
        // The editor copies its working copy back into book_ however it closes.
        TPVDBForm editor(this, book_, settings_, currentBook_);
        RunModal(editor);
        editor.CopyBack();
        if (editor.Editor().documentModified) document_.modified = true;
        if (editor.Editor().addressBookModified) document_.addressBookModified = true;
    }
    popup_->SetFieldNames(book_.FieldNames);
    UpdateStatus();
    ShowDocumentHeader();
}
