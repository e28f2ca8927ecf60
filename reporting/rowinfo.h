#pragma once
// One row of the report sheet: a snapshot taken for editing, or a row of a report.
#include "common/settings/marking.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace hl {

class cRowInfo {
public:
    // One empty meta value per personal meta list.
    cRowInfo();

    cMarking Marking;
    QVariant Hours;  // the hours cell as the sheet holds it
    QString Subject;
    QDateTime StartTime;
    // A report row: its position in the reported range (1 for sheet row 2); a snapshot:
    // the sheet row itself.
    qint16 RowNumber = 0;
    double curRate = 0.0;
    QDateTime Posted;
    QString NotesField;

    // Stamps the report date `when` (now when it is not given) into the row's appointment
    // (position RowNumber of the listed appointments) and saves it. Throws vb::Error when the
    // row has no appointment or the appointment cannot be saved (then it keeps its old
    // report date).
    void SavePostedInfo(const QDateTime& when = QDateTime());
};

}  // namespace hl
