#pragma once
// Report target 4: the partner time-billing service or QuickBooks. Writes a result code
// into intResult of each record of the report record set it is given (1 uploaded or
// posted, 4 refused for lack of authorisation, 6 a meta value of list 1 or 2 is not a value
// of the common list; no value: not handled) and reads strMeta1 to strMeta3, dteStartDate,
// intHours, strPerson, strBody and strSubject.
#include <memory>

namespace ado {
class Recordset;
}

namespace hl {

void subSendToQD(const std::shared_ptr<ado::Recordset>& rs);

}  // namespace hl
