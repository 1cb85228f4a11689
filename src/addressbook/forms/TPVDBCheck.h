#pragma once

#include <QDialog>
#include <string>

class QPlainTextEdit;

// The duplicate dialog: the two records with equal values, and five answers
// as its result: 1 delete the top record, 2 delete the bottom one, 3 keep
// both, 4 cancel (the default), 5 stop.
class TPVDBCheck : public QDialog {
    Q_OBJECT
public:
    TPVDBCheck(QWidget* owner, const std::string& top, const std::string& bottom);

    // Runs the dialog; any result but 1 to 5 (Escape) counts as 4, Cancel.
    static int Ask(QWidget* owner, const std::string& top, const std::string& bottom);

private:
    QPlainTextEdit* Memo1;
    QPlainTextEdit* Memo2;
};
