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
// What another program copied or drags is read without waiting for it (see clipboardread.h): a
// drag is taken by the types it offers and read only at the drop; a paste goes in once the
// text came, at the cursor as it is then, a drop where it was dropped. A field has one paste or
// drop on its way at a time (another one meanwhile is ignored), reads no more than it could
// take, and takes nothing when it was changed while the text was on its way, saying so; the
// context menu's Paste is on when the field is editable and some program holds a copied text,
// as asking that program what it holds would wait on it too.
#include "platform/win/clipboardread.h"

#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <QDropEvent>
#include <QMimeData>
#include <algorithm>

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

// One paste or drop on its way into a field at a time: starts one for `field` and notes the
// changes of its text from now on; false when one is on its way already.
bool beginPending(QObject* field);
// Ends the paste or drop on its way into `field` once the read came: true when what it brought
// may go in. Else says why not when there is something to say (the copying program did not
// answer in time, the text has more than `limit` characters, the field was changed since).
bool arrived(QObject* field, const ClipboardText& read, qsizetype limit);
// The message of a paste or drop that came after its field was changed.
QString fieldChangedText();

// Which of the clipboard and the X selection `source` is, when it is one of them.
std::optional<QClipboard::Mode> clipboardModeOf(const QMimeData* source);
// The payload of a read: its text, or its markup when it is one. None when it brought nothing.
std::unique_ptr<QMimeData> payloadOf(const ClipboardText& read);

// The property that marks the suite's editors, which see to their drops themselves.
inline constexpr char kGuardedEditor[] = "hl_guarded_editor";

template <class Editor>
class PasteGuarded : public Editor {
public:
    template <class... Args>
    explicit PasteGuarded(Args&&... args) : Editor(std::forward<Args>(args)...) {
        this->setProperty(kGuardedEditor, true);
    }

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override {
        // The program that copied is not asked, nor the one that drags: that would wait for it.
        if (const auto mode = clipboardModeOf(source)) return !this->isReadOnly() && clipboardHolds(*mode);
        return !this->isReadOnly() && dragOffersText(source, richText());
    }
    void insertFromMimeData(const QMimeData* source) override {
        if (const auto mode = clipboardModeOf(source)) {
            if (!beginPending(this)) return;
            readClipboard(
                *mode, richText(), this,
                [this](const ClipboardText& read) {
                    if (!arrived(this, read, kPasteTextLimit) || this->isReadOnly()) return;
                    if (const std::unique_ptr<QMimeData> payload = payloadOf(read)) insertMeasured(payload.get());
                },
                kPasteTextLimit);
            return;
        }
        if (!hasPayload(source)) return;
        const std::unique_ptr<QMimeData> taken = takeText(source, richText());
        if (taken) insertMeasured(taken.get());
    }
    void dropEvent(QDropEvent* event) override {
        // A move or copy inside the editor is Qt's own, measured on its way in above.
        if (event->source() == this || event->source() == this->viewport()) {
            Editor::dropEvent(event);
            return;
        }
        // Qt's drop caret goes, whatever comes of the drop.
        QDragLeaveEvent leave;
        Editor::dragLeaveEvent(&leave);
        event->ignore();
        if (this->isReadOnly() || !dragOffersText(event->mimeData(), richText()) || !beginPending(this)) return;
        const ClipboardText read = dropText(event, richText());
        const int position = this->cursorForPosition(event->position().toPoint()).position();
        if (read.status == ClipboardText::Text) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        }
        // Measured and inserted, or refused with a message, once the drop is done with: the
        // dragging program waits for its end.
        QTimer::singleShot(0, this, [this, read, position] {
            if (!arrived(this, read, kPasteTextLimit) || this->isReadOnly()) return;
            const std::unique_ptr<QMimeData> payload = payloadOf(read);
            if (!payload) return;
            QTextCursor cursor = this->textCursor();
            cursor.setPosition(std::min(position, this->document()->characterCount() - 1));
            this->setTextCursor(cursor);
            insertMeasured(payload.get());
        });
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
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// A paste into any single-line field from the clipboard or the X selection, read once and
// inserted once it came, in place of the selection then: whole, or refused with a message
// when the field would hold more than its maxLength().
void pasteIntoLine(QLineEdit* field, QClipboard::Mode mode);
// A drop on any single-line field, read once and inserted where it was dropped: whole, or
// refused as a paste is. False when it is Qt's own to handle (a move or copy inside the field,
// which Qt measures against maxLength()).
bool dropIntoLine(QLineEdit* field, QDropEvent* event);
// The context menu of a single-line field, built without asking the program that copied: its
// Paste is on when the field is editable and some program holds a copied text.
QMenu* lineContextMenu(QLineEdit* field);

// Makes every single-line field of the program's windows that is a plain Qt one (the fields of
// lists, dates, dialogs, an editable list box's) paste and take drops as LineEdit does, through
// the keys, the context menu, a middle click and a drop, and keeps a drag of another program
// away from every other part of the windows (which might read what it drags): no window waits
// for the program a text was copied in or is dragged from. Each program calls it once after
// making its QApplication.
void guardLinePastes();

}  // namespace win
