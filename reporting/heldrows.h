#pragma once
// Rows of a report that were not delivered for a reason of their own, told to the user in
// the report window: which rows (subject and day) and why. A row held back this way keeps
// its appointment unmarked and stays to be reported.
#include <QDate>
#include <QList>
#include <QString>

namespace hl {

struct HeldRow {
    QString subject;
    QDate day;
    QString reason;  // a clause that follows "because": "another report of it is still running"
};

// The text that names the rows and their reasons, rows of one reason together in the order
// first given; empty when there are none.
QString fncHeldRowsText(const QList<HeldRow>& rows);
// Shows that text in a message box over the report window; nothing when there are no rows.
void subTellHeldRows(const QList<HeldRow>& rows);

}  // namespace hl
