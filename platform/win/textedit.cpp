#include "platform/win/textedit.h"

#include "platform/win/dialogs.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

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

bool LineEdit::takes(const QString& text) {
    const qsizetype total = this->text().size() - selectedText().size() + text.size();
    if (total <= maxLength()) return true;
    refusePaste(lengthRefusal(text.size(), total, maxLength()));
    return false;
}

void LineEdit::pasteFrom(QClipboard::Mode mode) {
    if (isReadOnly()) return;
    const QString text = QGuiApplication::clipboard()->text(mode);
    if ((text.isEmpty() && !hasSelectedText()) || !takes(text)) return;
    insert(text);
}

void LineEdit::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        pasteFrom(QClipboard::Clipboard);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void LineEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    if (auto* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
        QObject::disconnect(paste, &QAction::triggered, nullptr, nullptr);
        QObject::connect(paste, &QAction::triggered, this, [this] { pasteFrom(QClipboard::Clipboard); });
    }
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

}  // namespace win
