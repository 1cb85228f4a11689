#pragma once

#include <QFont>
#include <QTextEdit>
#include <cstddef>
#include <string>
#include <vector>

#include "html/Htmlstyle.h"

class QMimeData;

// The text editor of a string item: plain text with one HTMLAttr per byte,
// shown with those styles. The records follow every edit byte for byte:
// typed or pasted text takes the style of the byte before it (the plain style
// at the start), deleted text takes its records along, text dragged to
// another place keeps its own. Line breaks are one byte here ("\n") and
// become CR LF in Styled(). Merge-field placeholders "[[name]]" behave as one
// unit for the keys, mouse selections and field insertion.
class TPVStringEditor : public QTextEdit {
    Q_OBJECT
public:
    // The most style records the editor holds (a line break counts two, as
    // it is written CR LF).
    static constexpr std::size_t kMaxRecords = 25000;
    enum RefusalReason { TooLong, RefusedCharacter };

    explicit TPVStringEditor(QWidget* parent = nullptr);

    // The font runs without face or size are shown in.
    void SetBaseFont(const QFont& font);
    void SetFieldNames(const std::vector<std::string>& names) { fieldNames_ = names; }

    // Replaces the text and its styles (not an edit of the user's).
    void SetStyled(const TStyledText& text);
    // The text with CR LF line breaks and its records.
    TStyledText Styled() const;
    // The editor's own model ("\n" line breaks), byte for byte with the text.
    const TStyledText& Model() const { return model_; }

    // Caret and selection in bytes of Model().
    int CaretByte() const;
    int SelStartByte() const;
    int SelLengthByte() const;
    void SelectBytes(int start, int length);

    // Gives the selected bytes `style`'s face, size, bold, italic and colour.
    void ApplyFontStyle(int start, int length, const HTMLAttr& style);
    // Inserts the placeholder of `name` as the field popup does.
    void InsertField(const std::string& placeholder);

    // Number of records the text holds now.
    std::size_t RecordCount() const;

signals:
    // Typing or pasting was refused: the text would outgrow kMaxRecords, or
    // it holds a character that CP932 cannot hold.
    void refused(int reason);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
    void dropEvent(QDropEvent* event) override;

private:
    void ContentsChange(int position, int removed, int added);
    void Render();
    void RenderRange(std::size_t from, std::size_t to);
    QTextCharFormat FormatOf(const HTMLAttr& style) const;
    // Whether replacing the selection by `text` stays within kMaxRecords;
    // beeps and signals when it does not.
    bool Fits(const QString& text);
    bool TypedInside();

    TStyledText model_;
    QString shown_;  // the plain text the model matches
    QFont base_;
    std::vector<std::string> fieldNames_;
    int quiet_ = 0;          // > 0 while the editor changes itself
    TStyledText dragged_;    // the styled slice of an internal drag, while it is dropped
    bool dropping_ = false;  // an internal move is being dropped
};
