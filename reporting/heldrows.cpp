/*
 * Builds one message from the held rows and shows it. Reasons are gathered in the order they first
 * appear. Each reason is followed by the subjects of its rows, with their short dates, and then
 * its "because" clause. The finished text is logged and shown in a warning box.
 */
#include "reporting/heldrows.h"
#include "common/runtime/languages.h"

#include "common/runtime/errorhandling.h"
#include "common/runtime/program.h"
#include "platform/vb/conversions.h"
#include "platform/win/dialogs.h"

#include <QStringList>

namespace hl {

QString fncHeldRowsText(const QList<HeldRow>& rows) {
    if (rows.isEmpty()) return {};
    const QString CRLF = QStringLiteral("\r\n");
    QStringList reasons;
    // Distinct reasons keep the order they first appear in. For rows A1, B1, A2 the reasons are
    // [A, B], so the text names A1 and A2 under A first and B1 after them.
    for (const HeldRow& r : rows)
        if (!reasons.contains(r.reason)) reasons << r.reason;
    QString text = rows.size() == 1 ? phrase("LNGROWHELD") : phrase("LNGROWSHELD").arg(rows.size());
    for (const QString& reason : reasons) {
        text += CRLF;
        for (const HeldRow& r : rows) {
            if (r.reason != reason) continue;
            text += CRLF + QStringLiteral("  \"") + r.subject + QStringLiteral("\"");
            // A row with no valid day is named by its subject alone.
            if (r.day.isValid()) text += QStringLiteral(" of ") + vb::FormatShortDate(r.day);
        }
        text += CRLF + QStringLiteral("because ") + reason + QStringLiteral(".");
    }
    return text;
}

void subTellHeldRows(const QList<HeldRow>& rows) {
    if (rows.isEmpty()) return;
    const QString text = fncHeldRowsText(rows);
    subLogStep(text);
    win::MsgBox(text, win::vbOKOnly | win::vbExclamation, program().title);
}

}  // namespace hl
