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
//
// What another program copied is read without waiting for it (see clipboardread.h): a paste
// goes in once the text came, at the cursor as it is then; the context menu's Paste is on
// when the field is editable and some program holds a copied text, as asking that program what
// it holds would wait on it too.
#include "platform/win/clipboardread.h"

#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextEdit>
#include <memory>
#include <optional>
#include <type_traits>

#include <QMimeData>

class QMenu;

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

// Which of the clipboard and the X selection `source` is, when it is one of them.
std::optional<QClipboard::Mode> clipboardModeOf(const QMimeData* source);
// The payload of a read: its text, or its markup when it is one. None when it brought nothing;
// a read that timed out says so.
std::unique_ptr<QMimeData> payloadOf(const ClipboardText& read);

template <class Editor>
class PasteGuarded : public Editor {
public:
    using Editor::Editor;

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override {
        // The program that copied is not asked: that would wait for it.
        if (const auto mode = clipboardModeOf(source)) return !this->isReadOnly() && clipboardHolds(*mode);
        return hasPayload(source) && Editor::canInsertFromMimeData(source);
    }
    void insertFromMimeData(const QMimeData* source) override {
        if (const auto mode = clipboardModeOf(source)) {
            readClipboard(*mode, richText(), this, [this](const ClipboardText& read) {
                if (this->isReadOnly()) return;
                if (const std::unique_ptr<QMimeData> payload = payloadOf(read)) insertMeasured(payload.get());
            });
            return;
        }
        if (!hasPayload(source)) return;
        const std::unique_ptr<QMimeData> taken = takeText(source, richText());
        if (taken) insertMeasured(taken.get());
    }

private:
    bool richText() const {
        if constexpr (std::is_base_of_v<QTextEdit, Editor>) return this->acceptRichText();
        return false;
    }
    // Inserts the payload at the cursor when it fits, else says why not.
    void insertMeasured(const QMimeData* source) {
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
    // A paste from the clipboard or the X selection, read once, inserted once it came.
    void pasteFrom(QClipboard::Mode mode);
    // Inserts the text a paste brought in place of the selection, when it fits.
    virtual void insertPasted(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// A paste into any single-line field from the clipboard or the X selection, read once and
// inserted once it came, in place of the selection then: whole, or refused with a message
// when the field would hold more than its maxLength().
void pasteIntoLine(QLineEdit* field, QClipboard::Mode mode);
// The context menu of a single-line field, built without asking the program that copied: its
// Paste is on when the field is editable and some program holds a copied text.
QMenu* lineContextMenu(QLineEdit* field);

// Makes every single-line field of the program's windows that is a plain Qt one (the fields of
// lists, dates, dialogs, an editable list box's) paste as LineEdit does, through the keys, the
// context menu and a middle click: no window waits for the program a text was copied in.
// Each program calls it once after making its QApplication.
void guardLinePastes();

}  // namespace win
