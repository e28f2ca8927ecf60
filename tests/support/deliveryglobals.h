#pragma once
// The program state that a report needs when it is driven without the report window: the
// phrases its delivery shows, the reporting user and two personal meta lists of 20 values
// each (Value 0 to Value 19), as the benchmarks and the process tests of delivery use them.
#include "common/runtime/phrasevariables.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "platform/ado/recordset.h"
#include "common/settings/personalsettings.h"
#include "reporting/globals.h"

namespace hltest {

inline void setDeliveryGlobals() {
    hl::LNGNOTPOSTED = QStringLiteral("Not Posted");
    hl::LNGOK = QStringLiteral("OK");
    hl::LNGMISSINGVALUE = QStringLiteral("Missing value");
    hl::LNGREPORTINGDONE = QStringLiteral("Reporting for this period done!");
    hl::LNGANOTHERWEEK = QStringLiteral("Would you like to report for another period?");
    hl::gUserName = QStringLiteral("Anna Berg");
    hl::gPersonal = std::make_shared<hl::cPersonalSettings>();
    hl::gPersonal->MetaDataLists.clear();
    for (int n = 1; n <= 2; ++n) {
        hl::cMetaDictionary list;
        list.Index = qint16(n);
        for (int i = 0; i < 20; ++i) list.AddMeta(QStringLiteral("Value %1").arg(i), QString(), 0, i + 1, QString(), true);
        hl::gPersonal->MetaDataLists << list;
    }
    hl::gPersonal->PersonalRate = 45;
}

// The common lists 1 and 2 with their identifiers and rates from the open reports database,
// as a read of the common settings gives them; list 1 carries the costs.
inline void readCommonLists() {
    hl::gGlobal->MetaDataLists.RemoveAll();
    hl::gGlobal->CostCarrier = 1;
    for (int n = 1; n <= 2; ++n) {
        hl::cMetaDictionary list;
        list.Index = qint16(n);
        auto rows = hl::fncReturnRecordset(QStringLiteral("SELECT intMeta%1ID, strName, curRate FROM tblMeta%1").arg(n), true, true, false);
        while (rows && !rows->Eof()) {
            list.AddMeta(rows->Fields(1).Value().toString(), QString(), rows->Fields(2).Value().toDouble(), rows->Fields(0).Value().toInt(),
                         QString(), true);
            rows->MoveNext();
        }
        hl::gGlobal->MetaDataLists.Add(QStringLiteral("Meta%1").arg(n), list);
    }
}

}  // namespace hltest
