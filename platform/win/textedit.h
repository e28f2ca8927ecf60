#pragma once
// The multi-line text editors of every window. They insert what the clipboard, the X selection
// or a drop brings only when it carries something: the X clipboard that no program owns hands
// out a payload without a single format, and Qt 6.4's text editors read the first format of a
// pasted payload unchecked, which ends the program (Ctrl+V, Shift+Insert, the context menu's
// Paste, a middle click, a program's own Paste button and a drop all go through here).
//
// A paste or drop that would give the editor a line or a text too long to lay out at each key
// is refused with a message naming its size and the limit: the editors lay out a whole line
// again at every key, so a line of megabytes would take seconds a key, and the whole text is
// read at each save.
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextEdit>
#include <memory>
#include <type_traits>

#include <QMimeData>

namespace win {

// The longest line a paste or drop may leave in an editor, and the most characters it may
// leave in it, in UTF-16 code units.
constexpr qsizetype kPasteLineLimit = 32767;
constexpr qsizetype kPasteTextLimit = 1048576;

// Whether a clipboard, selection or drop payload has anything a text editor could insert.
bool hasPayload(const QMimeData* source);

// Why a payload may not go into an editor at the cursor: the refusal to show, naming the
// size of the pasted text and the limit; empty when it may. lineBefore and lineAfter are the
// characters of the cursor's line that stay before and after what is inserted, others the
// characters of the editor's text outside the selection that the insertion replaces.
QString pasteRefusal(const QMimeData* source, qsizetype lineBefore, qsizetype lineAfter, qsizetype others);
// The refusal of a paste of `pasted` characters that would leave `total` in a field that holds
// at most `limit`.
QString lengthRefusal(qsizetype pasted, qsizetype total, qsizetype limit);
// Shows a refusal (a message box of the editor's window).
void refusePaste(const QString& refusal);
// The text of a payload (its rich text, when rich and it has one), read from it once: what
// is measured is what is inserted, also when the clipboard's owner answers a second request
// with something else. None when it carries neither.
std::unique_ptr<QMimeData> takeText(const QMimeData* source, bool rich);

template <class Editor>
class PasteGuarded : public Editor {
public:
    using Editor::Editor;

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override {
        return hasPayload(source) && Editor::canInsertFromMimeData(source);
    }
    void insertFromMimeData(const QMimeData* source) override {
        if (!hasPayload(source)) return;
        bool rich = false;
        if constexpr (std::is_base_of_v<QTextEdit, Editor>) rich = this->acceptRichText();
        const std::unique_ptr<QMimeData> taken = takeText(source, rich);
        if (taken) source = taken.get();
        const QTextCursor cursor = this->textCursor();
        const QTextBlock first = this->document()->findBlock(cursor.selectionStart());
        const QTextBlock last = this->document()->findBlock(cursor.selectionEnd());
        const qsizetype selected = cursor.selectionEnd() - cursor.selectionStart();
        const QString refusal = pasteRefusal(source, cursor.selectionStart() - first.position(),
                                             last.position() + last.length() - 1 - cursor.selectionEnd(),
                                             this->document()->characterCount() - 1 - selected);
        if (!refusal.isEmpty()) {
            refusePaste(refusal);
            return;
        }
        Editor::insertFromMimeData(source);
    }
};

using PlainTextEdit = PasteGuarded<QPlainTextEdit>;
using TextEdit = PasteGuarded<QTextEdit>;

// A single-line field that takes a paste or a drop only whole: one that would make its text
// longer than maxLength() is refused with a message naming its size and the limit, where a
// plain line field would cut it without a word (Ctrl+V, Shift+Insert, the context menu's
// Paste, a middle click and a drop).
class LineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    // A paste from the clipboard or the X selection, read once.
    void pasteFrom(QClipboard::Mode mode);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Whether the text fits in place of the selection; says why not when it does not.
    bool takes(const QString& text);
};

}  // namespace win
