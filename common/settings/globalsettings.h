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

#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace ado {
class Command;
class Recordset;
}

namespace hl {

// The stored common settings as texts by place: the settings row (cost carrier, report
// target), every value row of the three lists (with its enabled mark), the list captions and
// the other settings - everything the common settings window saves. Kept as read, it tells
// at OK what someone else saved since.
class cStoredSettings {
public:
    // Read through the program's connection; a table that cannot be read counts as missing.
    static cStoredSettings fncRead();
    // From open record sets of the tables (each is left on its first row).
    static cStoredSettings fncFrom(ado::Recordset* const (&values)[3], ado::Recordset* settings, ado::Recordset* captions,
                                   ado::Recordset* others);
    bool isEmpty() const { return m_rows.isEmpty(); }
    bool operator==(const cStoredSettings& other) const { return m_rows == other.m_rows; }
    // What differs from an earlier state, one line for each part, in words; empty when nothing.
    QStringList fncChangesSince(const cStoredSettings& before) const;

    enum Part { Cost, Target, List1, List2, List3, Captions, Others };
    struct Row {
        Part part = Cost;
        QString name;  // what the user knows the row by
        QString text;  // every field the window saves
        bool operator==(const Row& o) const { return part == o.part && name == o.name && text == o.text; }
    };

private:
    void subAdd(const QString& key, Part part, const QString& name, const QString& text) { m_rows.insert(key, {part, name, text}); }
    QMap<QString, Row> m_rows;
};

// Names for a message: the first few in quotes, then how many more.
QString fncSomeNames(const QStringList& names);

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
    // When set, the save goes on only while the stored settings are still these (another
    // editor may have saved since the window read them); else it asks and writes nothing,
    // keeps what is stored now in StoredAtRefusal and gives a text that names what changed.
    cStoredSettings ExpectedStored;
    cStoredSettings StoredAtRefusal;
    // The refusal of a save on a database that cannot be written, with the database's reason.
    static QString fncReadOnlyText(const QString& why);
    bool fncCheckFilledOut() const;
    // True when at least one meta list was read. Report option 1 reads the XML copies from
    // the web address or folder in path; the others read the database. A web address or
    // folder that cannot be read is a failure, shown with a message that names it.
    bool ReadGlobalSettings(qint32 reportOption, const QString& path);

private:
    struct ListPlan;
    void subPlanList(ListPlan& plan, ado::Command& command);
    void subWriteList(ListPlan& plan, ado::Command& command);
    QString fncTooLongValue(const std::vector<ListPlan>& plans, ado::Recordset& others);
    void subReadFailed(const QString& why);
    void subGSToXML();
    void subSetupDBObjects(bool blnReadOnly, bool blnWeb, const QString& path);
    void subCloseDBObjects();

    std::shared_ptr<ado::Recordset> m_settings;
    std::shared_ptr<ado::Recordset> m_metaLists;
};

}  // namespace hl
