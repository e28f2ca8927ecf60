#include "reporting/rowinfo.h"

#include "common/settings/personalsettings.h"
#include "platform/vb/error.h"
#include "reporting/globals.h"

namespace hl {

cRowInfo::cRowInfo() : Marking(*gPersonal) {}

void cRowInfo::SavePostedInfo() {
    auto item = rowItem(RowNumber + 1);
    if (!item)
        throw vb::Error(vb::err::ObjectVariableNotSet,
                        QStringLiteral("Report row %1 has no appointment to mark as reported.").arg(RowNumber));
    m_billingBefore = item->BillingInformation();
    item->setBillingInformation(QDateTime::currentDateTime());
    try {
        item->Save();
    } catch (...) {
        // The appointment in memory keeps what its file holds.
        item->setBillingInformation(m_billingBefore);
        throw;
    }
}

void cRowInfo::WithdrawPostedInfo() {
    auto item = rowItem(RowNumber + 1);
    if (!item) return;
    item->setBillingInformation(m_billingBefore);
    item->Save();
}

}  // namespace hl
