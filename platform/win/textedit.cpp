#include "platform/win/textedit.h"

#include "platform/win/dialogs.h"

#include <QLocale>
#include <QMimeData>

namespace win {

bool hasPayload(const QMimeData* source) { return source && !source->formats().isEmpty(); }

QString pasteRefusal(const QMimeData* source, qsizetype lineBefore, qsizetype lineAfter, qsizetype others) {
    if (!source) return QString();
    // What the editor would insert: the text, else the rich text's markup (an upper bound of
    // its text).
    const QString text = source->hasText() ? source->text() : source->hasHtml() ? source->html() : QString();
    const QLocale locale;
    if (others + text.size() > kPasteTextLimit)
        return QStringLiteral("Nothing was pasted: the text has %1 characters, and the field would hold %2 with it, where it "
                              "holds at most %3.")
            .arg(locale.toString(text.size()), locale.toString(others + text.size()), locale.toString(kPasteTextLimit));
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

void refusePaste(const QString& refusal) { MsgBox(refusal, vbExclamation); }

}  // namespace win
