/*
 * Builds and runs a modal dialog that shows two records side by side and returns which of five
 * answers the user picked. The constructor puts both texts, converted from CP932, into read-only
 * text boxes. It also gives each button a lambda that closes the dialog with that button's number.
 * Ask creates the dialog on the stack, runs it through RunModal and turns any other result into 4.
 */
#include "addressbook/forms/TPVDBCheck.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/forms/ModalRunner.h"
#include "shell/forms/QtCodec.h"

TPVDBCheck::TPVDBCheck(QWidget* owner, const std::string& top, const std::string& bottom)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("PVDBCheck");
    setWindowTitle("Delete Duplicates");
    resize(460, 260);

    auto* label = new QLabel("Duplicate data found", this);
    const auto memo = [this](const char* name, const std::string& text) {
        auto* m = new QPlainTextEdit(this);
        m->setObjectName(name);
        m->setReadOnly(true);
        m->setPlainText(FromCp932(text));
        return m;
    };
    Memo1 = memo("Memo1", top);
    Memo2 = memo("Memo2", bottom);

    auto* buttons = new QHBoxLayout;
    const struct {
        const char* caption;
        const char* name;
        int result;
    } answers[] = {
        {"Delete the top record", "btnDeleteTop", 1},
        {"Delete the bottom", "btnDeleteBottom", 2},
        {"Don't delete", "btnKeep", 3},
        {"Cancel", "btnCancel", 4},
        {"Stop", "btnStop", 5},
    };
    for (const auto& a : answers) {
        auto* b = new QPushButton(a.caption, this);
        b->setObjectName(a.name);
        b->setAutoDefault(false);
        // No button auto-defaults, so Enter always presses Cancel, wherever the focus is.
        b->setDefault(a.result == 4);
        // Copied so the lambda captures a plain int rather than a reference into the loop's table.
        const int result = a.result;
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        buttons->addWidget(b);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(Memo1, 1);
    layout->addWidget(Memo2, 1);
    layout->addLayout(buttons);
}

int TPVDBCheck::Ask(QWidget* owner, const std::string& top, const std::string& bottom) {
    TPVDBCheck dialog(owner, top, bottom);
    const int result = RunModal(dialog);
    // Escape rejects with 0, which falls outside 1 to 5 and becomes 4.
    return result >= 1 && result <= 5 ? result : 4;
}
