#pragma once
// The common settings of the organisation: which list carries the cost, where reports go,
// the three meta lists with their captions and values, and the named other settings. They
// are read from the reports database, or for a web-server target from the XML copies
// published beside the web page; only the common settings program saves them.
//
// Each program makes one object, gGlobal (dbcode.h), and reads through it: the database
// access behind a read or a save takes the report target from gGlobal. Every read replaces
// the lists and the other settings; a save runs in one transaction on the program's
// connection, so it is written completely or not at all.
#include "common/runtime/dictionary.h"
#include "common/settings/metadata.h"
#include "common/settings/othersettings.h"

#include <QString>
#include <memory>

namespace ado {
class Command;
class Recordset;
}

namespace hl {

class cGlobalSettings {
public:
    cGlobalSettings();

    qint32 CostCarrier = 0;
    qint32 ReportTo = 2;
    QString ReportToValue;
    // The three lists under the keys "Meta1" to "Meta3", in list order.
    Dictionary<cMetaDictionary> MetaDataLists;
    cOtherSettings OtherSettings;

    // "" on success, else the text of the failure.
    QString SaveGlobalSettings();
    // The stored lists (each list's values in row order, and the captions) as one text, read
    // through the program's connection: kept by the common settings program when it reads
    // the lists, to see at OK whether someone else saved them since.
    static QString fncStoredListsFingerprint();
    // When set, the save goes on only while the stored lists are still those of this
    // fingerprint; else it asks nothing, writes nothing and gives fncStoredListsChangedText().
    QString ExpectedStoredLists;
    static QString fncStoredListsChangedText();
    bool fncCheckFilledOut() const;
    // True when at least one meta list was read. Report option 1 reads the XML copies from
    // the web address or folder in path; the others read the database. A web address or
    // folder that cannot be read is a failure, shown with a message that names it.
    bool ReadGlobalSettings(qint32 reportOption, const QString& path);

private:
    struct ListPlan;
    void subPlanList(ListPlan& plan);
    void subWriteList(ListPlan& plan, ado::Command& command);
    void subReadFailed(const QString& why);
    void subGSToXML();
    void subSetupDBObjects(bool blnReadOnly, bool blnWeb, const QString& path);
    void subCloseDBObjects();

    std::shared_ptr<ado::Recordset> m_settings;
    std::shared_ptr<ado::Recordset> m_metaLists;
};

}  // namespace hl
