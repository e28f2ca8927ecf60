#include "platform/win/textedit.h"

#include "platform/win/dialogs.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTimer>

namespace win {

bool hasPayload(const QMimeData* source) { return source && !source->formats().isEmpty(); }

QString pasteRefusal(const QMimeData* source, qsizetype lineBefore, qsizetype lineAfter, qsizetype others) {
    if (!source) return QString();
    // What the editor would insert: the text, else the rich text's markup (an upper bound of
    // its text).
    const QString text = source->hasText() ? source->text() : source->hasHtml() ? source->html() : QString();
    const QLocale locale;
    if (others + text.size() > kPasteTextLimit) return lengthRefusal(text.size(), others + text.size(), kPasteTextLimit);
    // The longest line after the insertion: the pasted lines, the first of them after what
    // stays of the cursor's line before it, the last before what stays after it.
    qsizetype longest = 0, start = 0, lines = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text.at(end) != u'\n' && text.at(end) != u'\r' && text.at(end) != QChar::ParagraphSeparator &&
               text.at(end) != QChar::LineSeparator)
            ++end;
        qsizetype line = end - start;
        if (lines == 0) line += lineBefore;
        if (end >= text.size()) line += lineAfter;
        longest = std::max(longest, line);
        ++lines;
        if (end < text.size() && text.at(end) == u'\r' && end + 1 < text.size() && text.at(end + 1) == u'\n') ++end;
        start = end + 1;
    }
    if (longest > kPasteLineLimit)
        return QStringLiteral("Nothing was pasted: the text has %1 characters, and it would make a line of %2 characters, "
                              "where a line of this field holds at most %3.")
            .arg(locale.toString(text.size()), locale.toString(longest), locale.toString(kPasteLineLimit));
    return QString();
}

QString lengthRefusal(qsizetype pasted, qsizetype total, qsizetype limit) {
    const QLocale locale;
    return QStringLiteral("Nothing was pasted: the text has %1 characters, and the field would hold %2 with it, where it "
                          "holds at most %3.")
        .arg(locale.toString(pasted), locale.toString(total), locale.toString(limit));
}

void refusePaste(const QString& refusal) { MsgBox(refusal, vbExclamation); }

QString fieldChangedText() {
    return QStringLiteral("Nothing was pasted: the field was changed while the text was on its way from the other program.");
}

namespace {

const QString kPendingName = QStringLiteral("hl_pending_insert");

// The paste or drop on its way into a field: a child of the field that notes whether the
// field's text changed since it began.
class Pending : public QObject {
public:
    explicit Pending(QObject* field) : QObject(field) {
        setObjectName(kPendingName);
        const auto note = [this] { changed = true; };
        if (auto* line = qobject_cast<QLineEdit*>(field)) connect(line, &QLineEdit::textChanged, this, note);
        else if (auto* edit = qobject_cast<QTextEdit*>(field)) connect(edit->document(), &QTextDocument::contentsChanged, this, note);
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) connect(plain->document(), &QTextDocument::contentsChanged, this, note);
    }
    bool changed = false;
};

Pending* pendingOf(QObject* field) { return field->findChild<Pending*>(kPendingName, Qt::FindDirectChildrenOnly); }

}  // namespace

bool beginPending(QObject* field) {
    if (pendingOf(field)) return false;
    new Pending(field);
    return true;
}

bool arrived(QObject* field, const ClipboardText& read, qsizetype limit) {
    bool changed = false;
    if (Pending* pending = pendingOf(field)) {
        changed = pending->changed;
        delete pending;
    }
    switch (read.status) {
    case ClipboardText::TimedOut: refusePaste(clipboardTimeoutText()); return false;
    case ClipboardText::TooLong: refusePaste(clipboardOverlongText(limit)); return false;
    case ClipboardText::Changed: refusePaste(fieldChangedText()); return false;
    case ClipboardText::Text:
        if (changed) {
            refusePaste(fieldChangedText());
            return false;
        }
        return true;
    case ClipboardText::Nothing: return !changed;
    }
    return false;
}

namespace {

// Inserts the text in place of the selection when the field then holds no more than its
// maxLength(), else says why not.
void insertWhole(QLineEdit* field, const QString& text) {
    const qsizetype total = field->text().size() - field->selectedText().size() + text.size();
    if (total > field->maxLength()) refusePaste(lengthRefusal(text.size(), total, field->maxLength()));
    else field->insert(text);
}

}  // namespace

namespace {

// Inserts a pasted or dropped text in place of the field's selection.
void putText(QLineEdit* field, const QString& text) {
    if (auto* own = dynamic_cast<LineEdit*>(field)) own->insertPasted(text);
    else insertWhole(field, text);
}

// Inserts what a paste brought into a line field, once it came.
void insertArrived(QLineEdit* field, const ClipboardText& read) {
    if (!arrived(field, read, field->maxLength()) || field->isReadOnly()) return;
    if (read.status != ClipboardText::Text && !field->hasSelectedText()) return;
    putText(field, read.text);
}

}  // namespace

void pasteIntoLine(QLineEdit* field, QClipboard::Mode mode) {
    if (field->isReadOnly() || !beginPending(field)) return;
    readClipboard(mode, false, field, [field](const ClipboardText& read) { insertArrived(field, read); }, field->maxLength());
}

bool dropIntoLine(QLineEdit* field, QDropEvent* event) {
    // A move or copy inside the field is Qt's, which keeps it within maxLength().
    if (event->source() == field) return false;
    event->ignore();
    field->update();  // Qt's drop caret goes
    if (field->isReadOnly() || !dragOffersText(event->mimeData(), false) || !beginPending(field)) return true;
    const ClipboardText read = dropText(event, false);
    const int position = field->cursorPositionAt(event->position().toPoint());
    if (read.status == ClipboardText::Text) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    // Measured and inserted, or refused with a message, once the drop is done with: the
    // dragging program waits for its end.
    QTimer::singleShot(0, field, [field, read, position] {
        if (!arrived(field, read, field->maxLength()) || read.status != ClipboardText::Text || field->isReadOnly()) return;
        field->deselect();
        field->setCursorPosition(position);
        putText(field, read.text);
    });
    return true;
}

void LineEdit::pasteFrom(QClipboard::Mode mode) { pasteIntoLine(this, mode); }

void LineEdit::insertPasted(const QString& text) { insertWhole(this, text); }

void LineEdit::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        pasteFrom(QClipboard::Clipboard);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

QMenu* lineContextMenu(QLineEdit* field) {
    // Qt's own menu of a line field, with its texts, but without the question to the clipboard
    // its Paste would ask.
    auto* menu = new QMenu(field);
    menu->setObjectName(QStringLiteral("qt_edit_menu"));
    const bool editable = !field->isReadOnly();
    const bool normal = field->echoMode() == QLineEdit::Normal;
    const auto add = [&](const char* text, QKeySequence::StandardKey key, const char* name, bool enabled, auto run) {
        QString label = QLineEdit::tr(text);
        if (key != QKeySequence::UnknownKey && QGuiApplication::styleHints()->showShortcutsInContextMenus())
            label += u'\t' + QKeySequence(key).toString(QKeySequence::NativeText);
        QAction* action = menu->addAction(label);
        action->setObjectName(QLatin1String(name));
        action->setEnabled(enabled);
        QObject::connect(action, &QAction::triggered, field, run);
    };
    if (editable) {
        add("&Undo", QKeySequence::Undo, "edit-undo", field->isUndoAvailable(), [field] { field->undo(); });
        add("&Redo", QKeySequence::Redo, "edit-redo", field->isRedoAvailable(), [field] { field->redo(); });
        menu->addSeparator();
        add("Cu&t", QKeySequence::Cut, "edit-cut", field->hasSelectedText() && normal, [field] { field->cut(); });
    }
    add("&Copy", QKeySequence::Copy, "edit-copy", field->hasSelectedText() && normal, [field] { field->copy(); });
    if (editable) {
        add("&Paste", QKeySequence::Paste, "edit-paste", clipboardHolds(QClipboard::Clipboard),
            [field] { pasteIntoLine(field, QClipboard::Clipboard); });
        add("Delete", QKeySequence::UnknownKey, "edit-delete", field->hasSelectedText(), [field] { field->del(); });
    }
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, "select-all", !field->text().isEmpty(), [field] { field->selectAll(); });
    return menu;
}

void LineEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = lineContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void LineEdit::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection() && !isReadOnly()) {
        deselect();
        pasteFrom(QClipboard::Selection);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

namespace {

// The plain line field a paste, a context menu or a middle click on `target` is for: the
// field itself, or the field of an editable list box or of a spin box (which hand it their
// keys and menus themselves).
QLineEdit* plainLineOf(QObject* target) {
    QLineEdit* field = qobject_cast<QLineEdit*>(target);
    if (!field) {
        if (auto* box = qobject_cast<QComboBox*>(target); box && box->isEditable()) field = box->lineEdit();
        else if (auto* spin = qobject_cast<QAbstractSpinBox*>(target)) field = spin->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    }
    if (!field || dynamic_cast<LineEdit*>(field) || field->isReadOnly()) return nullptr;
    return field;
}

class LinePasteGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste))
                if (QLineEdit* field = plainLineOf(watched)) {
                    pasteIntoLine(field, QClipboard::Clipboard);
                    return true;
                }
            break;
        case QEvent::ContextMenu:
            // An editable list box's field leaves its menu to the box, which hands it to the
            // field itself.
            if (QLineEdit* field = plainLineOf(watched); field && static_cast<QWidget*>(watched)->contextMenuPolicy() == Qt::DefaultContextMenu) {
                QMenu* menu = lineContextMenu(field);
                if (auto* spin = qobject_cast<QAbstractSpinBox*>(watched)) {
                    // a spin box's own entries after the field's
                    menu->addSeparator();
                    menu->addAction(QAbstractSpinBox::tr("&Step up"), spin, &QAbstractSpinBox::stepUp)->setEnabled(!spin->isReadOnly());
                    menu->addAction(QAbstractSpinBox::tr("Step &down"), spin, &QAbstractSpinBox::stepDown)->setEnabled(!spin->isReadOnly());
                }
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection())
                if (QLineEdit* field = plainLineOf(watched); field && field == watched) {
                    field->deselect();
                    pasteIntoLine(field, QClipboard::Selection);
                    return true;
                }
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: return guardDrag(watched, static_cast<QDropEvent*>(event));
        default: break;
        }
        return false;
    }

private:
    // A drag over a plain line field is its own (Qt's looks at the offered types only), its drop
    // goes in as a drop on LineEdit does; the suite's own fields see to theirs. A drag of
    // another program over any other part of a window is refused before that part looks at it:
    // some of Qt's read the dragged data at each move.
    static bool guardDrag(QObject* watched, QDropEvent* event) {
        // The window hands the drag on to the widget under the pointer, which is judged here.
        if (!watched->isWidgetType()) return false;
        if (event->type() == QEvent::DragEnter) watchDrops();
        if (auto* field = qobject_cast<QLineEdit*>(watched)) {
            if (event->type() == QEvent::Drop && !dynamic_cast<LineEdit*>(field)) return dropIntoLine(field, event);
            return false;
        }
        if (QWidget* editor = watched->parent() ? qobject_cast<QWidget*>(watched->parent()) : nullptr;
            editor && editor->property(kGuardedEditor).toBool() && static_cast<QWidget*>(watched) == editorViewport(editor))
            return false;
        if (event->source()) return false;  // a drag inside this program
        event->ignore();
        return true;
    }
    static QWidget* editorViewport(QWidget* editor) {
        auto* area = qobject_cast<QAbstractScrollArea*>(editor);
        return area ? area->viewport() : nullptr;
    }
};

}  // namespace

void guardLinePastes() {
    static LinePasteGuard* guard = nullptr;
    if (guard || !qApp) return;
    guard = new LinePasteGuard(qApp);
    qApp->installEventFilter(guard);
    watchDrops();
}

void LineEdit::dragEnterEvent(QDragEnterEvent* event) {
    if (!isReadOnly() && dragOffersText(event->mimeData(), false)) QLineEdit::dragEnterEvent(event);
    else event->ignore();
}

void LineEdit::dropEvent(QDropEvent* event) {
    if (!dropIntoLine(this, event)) QLineEdit::dropEvent(event);
}

std::unique_ptr<QMimeData> takeText(const QMimeData* source, bool rich) {
    if (!source) return nullptr;
    const bool text = source->hasText();
    const bool html = rich && source->hasHtml();
    if (!text && !html) return nullptr;
    // Rich text goes in as its markup, which is what is measured then (an upper bound of its
    // text).
    auto out = std::make_unique<QMimeData>();
    if (html) out->setHtml(source->html());
    else out->setText(source->text());
    return out;
}

std::optional<QClipboard::Mode> clipboardModeOf(const QMimeData* source) {
    if (!source) return std::nullopt;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (source == clipboard->mimeData(QClipboard::Clipboard)) return QClipboard::Clipboard;
    if (clipboard->supportsSelection() && source == clipboard->mimeData(QClipboard::Selection)) return QClipboard::Selection;
    return std::nullopt;
}

std::unique_ptr<QMimeData> payloadOf(const ClipboardText& read) {
    if (read.status != ClipboardText::Text) return nullptr;
    auto out = std::make_unique<QMimeData>();
    if (read.html) out->setHtml(read.text);
    else out->setText(read.text);
    return out;
}

}  // namespace win
