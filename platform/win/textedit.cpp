#include "platform/win/textedit.h"

#include "platform/win/dialogs.h"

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

namespace {

// Inserts the text in place of the selection when the field then holds no more than its
// maxLength(), else says why not.
void insertWhole(QLineEdit* field, const QString& text) {
    const qsizetype total = field->text().size() - field->selectedText().size() + text.size();
    if (total > field->maxLength()) refusePaste(lengthRefusal(text.size(), total, field->maxLength()));
    else field->insert(text);
}

}  // namespace

void pasteIntoLine(QLineEdit* field, QClipboard::Mode mode) {
    if (field->isReadOnly()) return;
    readClipboard(mode, false, field, [field](const ClipboardText& read) {
        if (field->isReadOnly()) return;
        if (read.status == ClipboardText::TimedOut) {
            refusePaste(clipboardTimeoutText());
            return;
        }
        if (read.status != ClipboardText::Text && !field->hasSelectedText()) return;
        if (auto* own = dynamic_cast<LineEdit*>(field)) own->insertPasted(read.text);
        else insertWhole(field, read.text);
    });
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
        default: break;
        }
        return false;
    }
};

}  // namespace

void guardLinePastes() {
    static LinePasteGuard* guard = nullptr;
    if (guard || !qApp) return;
    guard = new LinePasteGuard(qApp);
    qApp->installEventFilter(guard);
}

void LineEdit::dropEvent(QDropEvent* event) {
    const std::unique_ptr<QMimeData> taken = takeText(event->mimeData(), false);
    if (!taken || isReadOnly()) {
        QLineEdit::dropEvent(event);
        return;
    }
    // What is measured goes in: the field is handed the text as read here.
    const QString text = taken->text();
    if (text.size() > maxLength() - this->text().size() + (event->source() == this ? selectedText().size() : 0)) {
        refusePaste(lengthRefusal(text.size(), this->text().size() + text.size(), maxLength()));
        event->ignore();
        return;
    }
    QDropEvent copy(event->position(), event->possibleActions(), taken.get(), event->buttons(), event->modifiers());
    copy.setDropAction(event->dropAction());
    QLineEdit::dropEvent(&copy);
    event->setDropAction(copy.dropAction());
    event->setAccepted(copy.isAccepted());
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
    if (read.status == ClipboardText::TimedOut) refusePaste(clipboardTimeoutText());
    if (read.status != ClipboardText::Text) return nullptr;
    auto out = std::make_unique<QMimeData>();
    if (read.html) out->setHtml(read.text);
    else out->setText(read.text);
    return out;
}

}  // namespace win
