#include "reporting/rowinfo.h"

#include "common/settings/personalsettings.h"
#include "platform/vb/error.h"
#include "reporting/globals.h"
#include "reporting/reportrows.h"

namespace hl {

cRowInfo::cRowInfo() : Marking(*gPersonal) {}

void cRowInfo::SavePostedInfo(const QDateTime& when) {
    auto item = rowItem(RowNumber + 1);
    if (!item)
        throw vb::Error(vb::err::ObjectVariableNotSet,
                        QStringLiteral("Report row %1 has no appointment to mark as reported.").arg(RowNumber));
    const QString before = item->BillingInformation();
    // The same text in every locale, so that every reader of a shared calendar sees a date.
    item->setBillingInformation(fncReportDateText(when.isValid() ? when : QDateTime::currentDateTime()));
    try {
        item->Save();
    } catch (...) {
        // The appointment in memory keeps what its file holds.
        item->setBillingInformation(before);
        throw;
    }
}

}  // namespace hl
