#include "reporting/partner/sendtoqd.h"

#include "common/runtime/errorhandling.h"
#include "common/runtime/program.h"
#include "platform/win/dialogs.h"

namespace hl {

void subSendToQD(const std::shared_ptr<ado::Recordset>&) {
    // Not available yet: the user is told, and no row gets a result, so none is marked as
    // reported and every row is offered again.
    subLogStep(QStringLiteral("Reporting to the partner service or QuickBooks"));
    win::MsgBox(QStringLiteral("Reporting to the partner service or QuickBooks is not available in this version. "
                               "Nothing was reported; please choose another report target in your personal settings."),
                win::vbOKOnly | win::vbExclamation, program().title);
}

}  // namespace hl
