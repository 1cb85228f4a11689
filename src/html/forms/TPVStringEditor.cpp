/*
 * Keeps a styled model (CP932 bytes, "\n" breaks, one style per byte) in step with the plain text
 * this QTextEdit shows. Every document edit reaches ContentsChange, which diffs the new text
 * against shown_, replaces the changed bytes in model_ and queues a restyle of what was typed.
 * Render and RenderRange push the model's styles back as character formats, raising quiet_ so
 * their own edits are not read as typing. Keys, input method commits, pastes and drops must pass
 * Fits before Qt edits, and placeholders are widened so they act as one unit. A drag inside the
 * editor carries its styled slice in dragged_ to the drop.
 */
#include "html/forms/TPVStringEditor.h"

#include <QApplication>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "shell/Placeholder.h"
#include "shell/forms/QtCodec.h"

namespace {

// The editor's model has one byte "\n" per line break; the item text CR LF.
TStyledText FromItemText(const TStyledText& text) {
    // A CR LF pair becomes one "\n" styled like its LF, a lone CR becomes "\n" with its own style,
    // and every other byte is copied with its style: "a\r\nb" (four records) gives "a\nb" (three).
    TStyledText out;
    const std::string& s = text.Text();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            const bool pair = i + 1 < s.size() && s[i + 1] == '\n';
            out.Append("\n", text.StyleAt(pair ? i + 1 : i));
            if (pair) ++i;
        } else {
            out.Append(std::string_view(&s[i], 1), text.StyleAt(i));
        }
    }
    return out;
}

// CP932 byte offset of every character position of `text` (one more entry
// than characters: the end).
std::vector<int> ByteOffsets(const QString& text) {
    std::vector<int> offsets;
    offsets.reserve(text.size() + 1);
    int bytes = 0;
    for (int i = 0; i < text.size();) {
        offsets.push_back(bytes);
        // Both halves of a surrogate pair get the same offset, so the vector is indexed by QChar
        // position; for "aあ" the offsets are {0, 1, 3}. A high surrogate at the very end counts as
        // one unit.
        const int len = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        for (int k = 1; k < len; ++k) offsets.push_back(bytes);
        bytes += static_cast<int>(ToCp932(text.mid(i, len)).size());
        i += len;
    }
    offsets.push_back(bytes);
    return offsets;
}

// Private drag format whose data is the address of the editor that made it, so dropEvent can tell
// its own moves from other drops.
const char kStyledMime[] = "application/x-pelvane-styled-slice";

}  // namespace

TPVStringEditor::TPVStringEditor(QWidget* parent) : QTextEdit(parent) {
    setObjectName("edtString");
    setAcceptRichText(false);
    // Undo would bring back text without the records it had.
    setUndoRedoEnabled(false);
    // base_ starts as the widget's font; FormatOf falls back on it for runs without face or size.
    base_ = font();
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) { ContentsChange(position, removed, added); });
}

void TPVStringEditor::SetBaseFont(const QFont& font) {
    base_ = font;
    setFont(font);
    Render();
}

void TPVStringEditor::SetStyled(const TStyledText& text) {
    // The item's CR LF breaks become single "\n" bytes before Render rebuilds the whole document.
    model_ = FromItemText(text);
    Render();
}

TStyledText TPVStringEditor::Styled() const {
    TStyledText out;
    const std::string& s = model_.Text();
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Each "\n" goes out as the two bytes "\r\n", both with the newline's style, so the result
        // holds RecordCount() records.
        out.Append(s[i] == '\n' ? std::string_view("\r\n") : std::string_view(&s[i], 1), model_.StyleAt(i));
    }
    return out;
}

std::size_t TPVStringEditor::RecordCount() const {
    // Bytes plus one per "\n", the size Styled() returns: "ab\nc" counts 4 + 1 = 5.
    return model_.Size() + std::count(model_.Text().begin(), model_.Text().end(), '\n');
}

QTextCharFormat TPVStringEditor::FormatOf(const HTMLAttr& style) const {
    QTextCharFormat f;
    f.setFontFamilies({style.face.empty() ? base_.family() : FromCp932(style.face)});
    // pointSizeF() is not positive for a pixel-sized font; 12 points is used then.
    const qreal basePt = base_.pointSizeF() > 0 ? base_.pointSizeF() : 12;
    // HTML size 3 is the base size and each step is one point: with a 10 pt base, size 5 gives 12
    // pt and size 1 gives 8 pt, never below 1 pt; size 0 keeps the base.
    f.setFontPointSize(style.size != 0 ? std::max<qreal>(1, basePt + style.size - 3) : basePt);
    f.setFontWeight(style.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(style.italic);
    // Links show underlined; the colour is read as 0xRRGGBB, and a negative one shows black.
    f.setFontUnderline(!style.href.empty());
    const std::int32_t c = style.color < 0 ? 0 : style.color;
    f.setForeground(QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
    return f;
}

void TPVStringEditor::Render() {
    // quiet_ keeps ContentsChange from reading setPlainText as typing; the caret is taken in bytes
    // first so it survives the rebuild.
    ++quiet_;
    const int caret = CaretByte();
    setPlainText(FromCp932(model_.Text()));
    // shown_ takes what the document holds, since ContentsChange and every byte conversion compare
    // against it.
    shown_ = toPlainText();
    const std::string bytes = ToCp932(shown_);
    if (bytes != model_.Text()) {
        // Bytes that make no CP932 character come back changed: keep the
        // text as shown, each character with the style of its first byte.
        TStyledText rebuilt;
        const std::vector<int> offsets = ByteOffsets(shown_);
        std::size_t oldPos = 0;
        for (int i = 0; i < shown_.size(); ++i) {
            const std::string ch = ToCp932(shown_.mid(i, 1));
            const HTMLAttr style = oldPos < model_.Size() ? model_.StyleAt(oldPos) : HTMLAttr{};
            rebuilt.Append(ch, style);
            // The old model is walked by the encoded length of each shown character, at least one
            // byte, so each character keeps the style of the byte it began at.
            oldPos += std::max<std::size_t>(1, ch.size());
        }
        model_ = rebuilt;
    }
    RenderRange(0, model_.Size());
    // The caret returns to its byte position, clamped to the end of the rebuilt model.
    SelectBytes(std::min<int>(caret, static_cast<int>(model_.Size())), 0);
    --quiet_;
}

void TPVStringEditor::RenderRange(std::size_t from, std::size_t to) {
    if (from >= to) return;
    ++quiet_;
    const std::vector<int> offsets = ByteOffsets(shown_);
    // Character positions of the byte positions (a byte inside a character
    // belongs to it).
    auto charOf = [&](std::size_t byte) {
        auto it = std::lower_bound(offsets.begin(), offsets.end(), static_cast<int>(byte));
        return static_cast<int>(it - offsets.begin());
    };
    QTextCursor cursor(document());
    // Each run of bytes sharing a StyleId gets one format. charOf rounds a byte up to the next
    // character start: for "aあ" (offsets {0, 1, 3}) bytes 1..2 map to characters 1..2, while byte
    // 2 alone maps to the empty span 2..2, so a character shows the style of its first byte.
    std::size_t runStart = from;
    while (runStart < to) {
        std::size_t runEnd = runStart + 1;
        while (runEnd < to && model_.StyleId(runEnd) == model_.StyleId(runStart)) ++runEnd;
        cursor.setPosition(charOf(runStart));
        cursor.setPosition(charOf(runEnd), QTextCursor::KeepAnchor);
        cursor.setCharFormat(FormatOf(model_.StyleAt(runStart)));
        runStart = runEnd;
    }
    --quiet_;
}

void TPVStringEditor::ContentsChange(int position, int, int) {
    // Edits the editor makes to itself are already in the model.
    if (quiet_ > 0) return;
    const QString now = toPlainText();
    if (now == shown_) return;  // a change of formats only
    // The change: what lies between the common start (not beyond where the
    // document says the change began) and the common end.
    int prefix = 0;
    const int maxPrefix = std::min<int>(shown_.size(), now.size());
    while (prefix < maxPrefix && shown_[prefix] == now[prefix]) ++prefix;
    // Capping the prefix at position matters when text repeats: typing "a" at the start of "aa"
    // would otherwise match two characters and put the new byte, with its style, at the end.
    prefix = std::min(prefix, std::max(0, position));
    int suffix = 0;
    // The suffix may not reach into the prefix on either side; "abc" to "aXc" at position 1 gives
    // prefix 1 and suffix 1, so one byte at 1 is removed and "X" inserted there.
    while (suffix < shown_.size() - prefix && suffix < now.size() - prefix &&
           shown_[shown_.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    const std::size_t at = ToCp932(shown_.left(prefix)).size();
    const std::size_t removed = ToCp932(shown_.mid(prefix, shown_.size() - prefix - suffix)).size();
    const std::string added = ToCp932(now.mid(prefix, now.size() - prefix - suffix));
    // Removing before inserting keeps at valid for both steps; the counts are CP932 bytes, so they
    // line up with the model.
    model_.Erase(at, removed);
    model_.InsertTyped(at, added);
    shown_ = now;
    // Typed text shows in the style it was given (Qt would take the style
    // of the character after it at the start of a line).
    QMetaObject::invokeMethod(
        this,
        [this, at, len = added.size(), text = model_.Text()] {
            // The restyle runs after Qt has finished the edit, and only if the model is unchanged
            // by then, as at and len would not fit a later text.
            if (model_.Text() == text) RenderRange(at, at + len);
        },
        Qt::QueuedConnection);
}

// Caret and selection are converted through shown_, which ContentsChange and Render keep equal to
// the document.
int TPVStringEditor::CaretByte() const { return CharPosToBytePos(shown_, textCursor().position()); }

int TPVStringEditor::SelStartByte() const { return CharPosToBytePos(shown_, textCursor().selectionStart()); }

int TPVStringEditor::SelLengthByte() const {
    const QTextCursor c = textCursor();
    return CharPosToBytePos(shown_, c.selectionEnd()) - CharPosToBytePos(shown_, c.selectionStart());
}

void TPVStringEditor::SelectBytes(int start, int length) {
    QTextCursor c = textCursor();
    c.setPosition(BytePosToCharPos(shown_, start));
    c.setPosition(BytePosToCharPos(shown_, start + length), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void TPVStringEditor::ApplyFontStyle(int start, int length, const HTMLAttr& style) {
    // A negative start or an empty span changes nothing; the restyled range is cut at the model's
    // end.
    if (length <= 0 || start < 0) return;
    model_.SetFontStyle(static_cast<std::size_t>(start), static_cast<std::size_t>(length), style);
    RenderRange(static_cast<std::size_t>(start),
                std::min(model_.Size(), static_cast<std::size_t>(start + length)));
}

bool TPVStringEditor::Fits(const QString& text) {
    bool lossy = false;
    const std::string bytes = ToCp932(text, &lossy);
    if (lossy) {
        // The page is Shift_JIS: such a character could not be written.
        QApplication::beep();
        emit refused(RefusedCharacter);
        return false;
    }
    // New text counts its bytes plus one for each CR or LF; the selection it replaces counts its
    // bytes plus one for each "\n". Replacing "b\nc" in "ab\ncd" (6 records) by "x" gives 6 - 4 +
    // 1 = 3.
    const std::size_t breaks =
        std::count(bytes.begin(), bytes.end(), '\n') + std::count(bytes.begin(), bytes.end(), '\r');
    const int selStart = SelStartByte();
    const int selLength = SelLengthByte();
    const std::string& s = model_.Text();
    const std::size_t selBreaks =
        std::count(s.begin() + std::min<std::size_t>(selStart, s.size()),
                   s.begin() + std::min<std::size_t>(selStart + selLength, s.size()), '\n');
    const std::size_t after = RecordCount() - (selLength + selBreaks) + bytes.size() + breaks;
    // Empty text always passes, whatever the count.
    if (after <= kMaxRecords || bytes.empty()) return true;
    QApplication::beep();
    emit refused(TooLong);
    return false;
}

bool TPVStringEditor::TypedInside() {
    // What is typed inside a placeholder lands after it.
    WidenResult w = WidenToPlaceholders(model_.Text(), fieldNames_, SelStartByte(), SelLengthByte(),
                                        PlaceholderSearch::Inside, PlaceholderSearch::Inside);
    // When the caret or selection lies inside a placeholder, the caret moves to the placeholder's
    // end and any selection is dropped.
    if (!w.moved) return false;
    SelectBytes(w.start + w.length, 0);
    return true;
}

void TPVStringEditor::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete: {
            const PlaceholderSearch start =
                event->key() == Qt::Key_Backspace ? PlaceholderSearch::Backspace : PlaceholderSearch::Delete;
            WidenResult w = WidenToPlaceholders(model_.Text(), fieldNames_, SelStartByte(), SelLengthByte(),
                                                start, PlaceholderSearch::Backspace);
            // A non-empty span is deleted here through the document, so ContentsChange still
            // updates the model, and Qt never sees the key; an empty span leaves the key to Qt.
            if (w.length > 0) {
                SelectBytes(w.start, w.length);
                textCursor().removeSelectedText();
                return;
            }
            break;
        }
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A line break counts two records: its byte plus the CR it gains in Styled().
            if (!Fits("\n")) return;
            TypedInside();
            break;
        default:
            if (event->matches(QKeySequence::Paste)) break;  // insertFromMimeData checks
            if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) return;
            // Only printable text is checked; other keys reach Qt unchecked.
            if (!event->text().isEmpty() && event->text()[0].isPrint()) {
                if (!Fits(event->text())) return;
                TypedInside();
            }
            break;
    }
    QTextEdit::keyPressEvent(event);
}

void TPVStringEditor::inputMethodEvent(QInputMethodEvent* event) {
    // Preedit-only events pass through unchecked; only a commit string can change the text.
    if (!event->commitString().isEmpty()) {
        // A refused text leaves everything as it was, the selection too.
        if (!Fits(event->commitString())) {
            event->accept();
            return;
        }
        TypedInside();
    }
    QTextEdit::inputMethodEvent(event);
}

void TPVStringEditor::mouseReleaseEvent(QMouseEvent* event) {
    QTextEdit::mouseReleaseEvent(event);
    // After Qt has set the selection, a non-empty one is widened over every placeholder it
    // touches.
    if (SelLengthByte() > 0) {
        WidenResult w = WidenToPlaceholders(model_.Text(), fieldNames_, SelStartByte(), SelLengthByte(),
                                            PlaceholderSearch::Inside, PlaceholderSearch::Inside);
        SelectBytes(w.start, w.length);
    }
}

void TPVStringEditor::InsertField(const std::string& placeholder) {
    const int caret = SelStartByte();
    const int length = SelLengthByte();
    WidenResult w = WidenToPlaceholders(model_.Text(), fieldNames_, caret, length, PlaceholderSearch::Inside,
                                        PlaceholderSearch::Inside);
    // A bare caret inside a placeholder moves past it; a selection is widened to whole
    // placeholders and replaced, and Fits judges the widened selection.
    if (length == 0) {
        if (w.moved) SelectBytes(w.start + w.length, 0);
    } else {
        SelectBytes(w.start, w.length);
    }
    const QString text = FromCp932(placeholder);
    if (!Fits(text)) return;
    textCursor().insertText(text);
    setFocus(Qt::OtherFocusReason);
}

QMimeData* TPVStringEditor::createMimeDataFromSelection() const {
    // Copying to the clipboard also comes through here, so dragged_ holds the slice of the last
    // copy or drag.
    QMimeData* data = QTextEdit::createMimeDataFromSelection();
    // Marks the slice, so that a drop back into this editor can keep its records.
    auto* self = const_cast<TPVStringEditor*>(this);
    self->dragged_.Clear();
    const int start = SelStartByte();
    const int length = SelLengthByte();
    for (int i = start; i < start + length && i < static_cast<int>(model_.Size()); ++i)
        self->dragged_.Append(std::string_view(&model_.Text()[i], 1), model_.StyleAt(i));
    data->setData(kStyledMime, QByteArray::number(reinterpret_cast<quintptr>(this)));
    return data;
}

void TPVStringEditor::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) return;
    // An internal move adds no records, so dropping_ skips the check.
    if (!dropping_ && !Fits(source->text())) return;
    QTextEdit::insertFromMimeData(source);
}

void TPVStringEditor::dropEvent(QDropEvent* event) {
    // Only a drag from this very editor, carrying its address, counts as ours.
    const bool ours =
        event->source() == this && event->mimeData()->hasFormat(kStyledMime) &&
        event->mimeData()->data(kStyledMime) == QByteArray::number(reinterpret_cast<quintptr>(this));
    // Anything but a move of a selection of ours is an ordinary drop, and foreign text must fit
    // first.
    if (!ours || event->dropAction() != Qt::MoveAction || SelLengthByte() == 0) {
        if (!ours && event->mimeData()->hasText() && !Fits(event->mimeData()->text())) {
            event->ignore();
            return;
        }
        QTextEdit::dropEvent(event);
        return;
    }
    // A block moved inside the editor: its records go with it.
    const int from = SelStartByte();
    const int length = SelLengthByte();
    // The drop point in model bytes, taken before Qt moves anything.
    const int target = CharPosToBytePos(shown_, cursorForPosition(event->position().toPoint()).position());
    TStyledText expected = model_;
    TStyledText slice = dragged_;
    // Qt's move edits the document while quiet_ is raised; the model is then set from the
    // predicted result instead of being diffed.
    ++quiet_;
    dropping_ = true;
    QTextEdit::dropEvent(event);
    dropping_ = false;
    --quiet_;
    const QString now = toPlainText();
    // A drop inside the dragged block changes nothing. Otherwise the block is cut and reinserted,
    // shifted left by its length when the target lies after it: moving "bc" of "abcdef" (from 1,
    // length 2) to 5 gives "adef", then "adebcf" at 3.
    if (target < from || target > from + length) {
        expected.Erase(from, length);
        const std::size_t at = target > from ? target - length : target;
        for (std::size_t i = 0; i < slice.Size(); ++i)
            expected.Insert(at + i, std::string_view(&slice.Text()[i], 1), slice.StyleAt(i));
    }
    // Only when the shown bytes equal the predicted ones does the slice keep its styles.
    if (ToCp932(now) == expected.Text()) {
        model_ = expected;
        shown_ = now;
    } else {
        // Not what a move makes: take it as typed text.
        ContentsChange(0, 0, 0);
    }
    // The move may touch any part of the text, so all of it is restyled.
    RenderRange(0, model_.Size());
}
