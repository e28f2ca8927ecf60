#include "common/settings/schema.h"

#include "common/runtime/errorhandling.h"
#include "common/runtime/filehandling.h"
#include "common/runtime/phrasevariables.h"
#include "common/settings/dbcode.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/ado/errors.h"
#include "platform/ado/recordset.h"
#include "platform/win/process.h"

#include <QFile>
#include <QFileInfo>

#include <functional>

namespace hl {

using namespace ado::dao;

namespace {

const QString kCaption = QStringLiteral("Caption");

QString metaTable(int n) { return QStringLiteral("tblMeta%1").arg(n); }
QString metaId(int n) { return QStringLiteral("intMeta%1ID").arg(n); }
QString metaCaption(int n) { return QStringLiteral("Meta %1 ID").arg(n); }

// The name of the lock under which a program brings the layout up to date.
const QString kUpgradeLock = QStringLiteral("Horalind layout upgrade");

// Runs the steps of an upgrade in one transaction under the upgrade lock. The steps that ran
// before one that failed are kept (the next start completes the rest); the failure goes on.
void underUpgradeLock(const ado::ConnectionPtr& connection, const std::function<void()>& steps) {
    connection->BeginTrans();
    try {
        connection->lockExclusively(kUpgradeLock);
        steps();
    } catch (...) {
        try {
            connection->CommitTrans();
        } catch (...) {
            try {
                connection->RollbackTrans();
            } catch (...) {
            }
        }
        throw;
    }
    connection->CommitTrans();
}

bool tableIn(const DatabasePtr& db, const QString& name) {
    for (const TableDefPtr& t : db->TableDefs())
        if (t->Name().compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool hasField(const TableDefPtr& table, const QString& name) {
    for (const FieldPtr& f : table->Fields())
        if (f->Name().compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Removes a database file and what the database engine keeps beside it.
void removeDatabaseFiles(const QString& path) {
    for (const QString& suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString p = path + suffix;
        if (!QFileInfo::exists(p)) continue;
        if (QFile::remove(p)) continue;
        QFile::setPermissions(p, QFile::permissions(p) | QFileDevice::WriteOwner | QFileDevice::WriteUser);
        QFile f(p);
        if (!f.remove())
            throw vb::Error(vb::err::PermissionDenied, QStringLiteral("The file %1 cannot be deleted: %2").arg(p, f.errorString()));
    }
}

// The steps of the file database's upgrade before strBody; each one finds out whether it is
// needed, so a run that stopped half-way is completed by the next one. Throws at the first
// failure.
void upgradeFileLayout(const DatabasePtr& db, const ado::ConnectionPtr& connection) {
    if (!fncTableExists(QStringLiteral("tblOtherSettings"), db))
        subDAOCreateTable(db, QStringLiteral("tblOtherSettings"), QStringLiteral("intSettingID"), LNGSETTINGS + QStringLiteral(" ID"));
    const TableDefPtr other = db->TableDef(QStringLiteral("tblOtherSettings"));
    if (!hasField(other, QStringLiteral("strPropName")))
        subDAOAddField(other, QStringLiteral("strPropName"), LNGNAME, dbText, 255);
    if (!hasField(other, QStringLiteral("strPropValue")))
        subDAOAddField(other, QStringLiteral("strPropValue"), QStringLiteral("Value"), dbMemo, 0);
    const TableDefPtr persons = db->TableDef(QStringLiteral("tblPersons"));
    if (!hasField(persons, QStringLiteral("strPersonCategory")))
        subDAOAddField(persons, QStringLiteral("strPersonCategory"), LNGCATEGORY, dbText, 255);
    for (int n = 1; n <= 3; ++n) {
        const TableDefPtr meta = db->TableDef(metaTable(n));
        if (hasField(meta, QStringLiteral("blnEnabled"))) continue;
        // the new field and the enabling of every existing value together, or neither
        connection->atomically([&] {
            subDAOAddField(meta, QStringLiteral("blnEnabled"), LNGENABLE, dbBoolean, 0);
            connection->Execute(QStringLiteral("Update tblMeta%1 set blnEnabled = -1").arg(n));
        });
    }
}

}  // namespace

void subAddPartnerIndexes(const ado::ConnectionPtr& connection) {
    const std::pair<const char*, const char*> ids[] = {{"tblMeta1", "lngProjId"}, {"tblMeta2", "lngItemId"}};
    for (const auto& [table, column] : ids) {
        // Only where the partner service's columns are (its settings reading adds them).
        try {
            connection->Execute(QStringLiteral("SELECT %1 FROM %2 WHERE 1 = 0").arg(QLatin1String(column), QLatin1String(table)));
        } catch (const vb::Error&) {
            continue;
        }
        // The index only makes the download faster: a database that cannot take it (read
        // only, locked) is used without it.
        try {
            connection->Execute(QStringLiteral("CREATE INDEX IF NOT EXISTS %1_%2 ON %1 (%2)").arg(QLatin1String(table), QLatin1String(column)));
        } catch (const vb::Error& e) {
            subLogStep(QStringLiteral("Could not index %1.%2: %3").arg(QLatin1String(table), QLatin1String(column), e.description()));
        }
    }
}

TableDefPtr subDAOCreateTable(const DatabasePtr& db, const QString& tableName, const QString& idField,
                              const QString& idCaption) {
    TableDefPtr table = db->CreateTableDef(tableName);
    FieldPtr id = table->CreateField(idField, dbLong);
    id->setAttributes(dbAutoIncrField);
    table->appendField(id);
    db->appendTableDef(table);
    if (!idCaption.isEmpty()) id->appendProperty(kCaption, dbMemo, idCaption);
    IndexPtr key = table->CreateIndex(QStringLiteral("PrimaryKey"));
    key->setPrimary(true);
    key->appendField(key->CreateField(idField));
    table->appendIndex(key);
    return table;
}

void subDAOAddField(const TableDefPtr& table, const QString& fieldName, const QString& caption, int daoType, qint32 size) {
    FieldPtr field = table->CreateField(fieldName, daoType, daoType == dbText ? size : 0);
    if (daoType == dbText) field->setAllowZeroLength(true);
    table->appendField(field);
    if (!caption.isEmpty()) field->appendProperty(kCaption, dbMemo, caption);
}

void subDAOCreateForeignKey(const DatabasePtr& db, const QString& relationName, const QString& primaryTable,
                            const QString& foreignTable, const QString& fieldName) {
    try {
        subLogStep(QStringLiteral("Adding the relation ") + relationName);
        RelationPtr relation = db->CreateRelation(relationName, primaryTable, foreignTable);
        relation->appendField(relation->CreateField(fieldName));
        db->appendRelation(relation);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subDAOCreateForeignKey"));
    }
}

bool fncTableExists(const QString& tableName, const DatabasePtr& db) {
    try {
        for (const TableDefPtr& t : db->TableDefs())
            if (t->Name() == tableName) return true;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("fncTableExists"));
    }
    return false;
}

bool fncIsCurrentLayout(const ado::ConnectionPtr& connection) {
    if (!connection || connection->State() != ado::adStateOpen) return false;
    try {
        auto rs = ado::Recordset::create();
        rs->Open(QStringLiteral("select top 1 strBody from tblReports"), connection, ado::adOpenStatic, ado::adLockReadOnly);
        rs->Close();
        return true;
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        return false;
    }
}

bool subCreateHLDatabase(const QString& path) {
    ado::ConnectionPtr connection;
    try {
        subLogStep(QStringLiteral("Creating Access database in path ") + path);
        subSetupFS();
        removeDatabaseFiles(path);
        // The schema builder opens the new file with a connection string of its own in which
        // the path is not quoted (a ";" in a folder name breaks it); the file it has made is
        // opened here with the quoted path instead.
        try {
            CreateDatabase(path, dbLangGeneral, dbVersion40)->Close();
        } catch (const vb::Error&) {
            if (!QFileInfo::exists(path)) throw;
        }
        connection = ado::Connection::create();
        connection->Open(fncAccessConnectionString(path));
        const DatabasePtr db = OpenDatabase(connection);

        TableDefPtr reports = subDAOCreateTable(db, QStringLiteral("tblReports"), QStringLiteral("intReportID"),
                                                LNGREPORT + QStringLiteral(" ID"));
        subDAOAddField(reports, QStringLiteral("numHours"), LNGHOURS, dbSingle, 0);
        subDAOAddField(reports, QStringLiteral("strSubject"), LNGSUBJECT, dbText, 255);
        subDAOAddField(reports, QStringLiteral("strMonthName"), LNGMONTH, dbText, 255);
        subDAOAddField(reports, QStringLiteral("strWeekdayName"), LNGDAY, dbText, 255);
        subDAOAddField(reports, QStringLiteral("dtmDate"), LNGDATE, dbDate, 0);
        subDAOAddField(reports, QStringLiteral("curCost"), LNGRATE, dbCurrency, 0);
        subDAOAddField(reports, QStringLiteral("dteReported"), LNGREPORTDATE, dbDate, 0);
        subDAOAddField(reports, QStringLiteral("intPersonID"), LNGNAME + QStringLiteral(" ID"), dbLong, 0);
        for (int n = 1; n <= 3; ++n) subDAOAddField(reports, metaId(n), metaCaption(n), dbLong, 0);

        for (int n = 1; n <= 3; ++n) {
            TableDefPtr meta = subDAOCreateTable(db, metaTable(n), metaId(n), metaCaption(n));
            subDAOAddField(meta, QStringLiteral("strName"), LNGNAME, dbText, 255);
            subDAOAddField(meta, QStringLiteral("strCategory"), LNGCATEGORY, dbText, 255);
            subDAOAddField(meta, QStringLiteral("strSuperCategory"), LNGSUPERCATEGORY, dbText, 255);
            subDAOAddField(meta, QStringLiteral("curRate"), LNGRATE, dbCurrency, 0);
        }

        TableDefPtr persons = subDAOCreateTable(db, QStringLiteral("tblPersons"), QStringLiteral("intPersonID"),
                                                LNGNAME + QStringLiteral(" ID"));
        subDAOAddField(persons, QStringLiteral("strPersonName"), LNGNAME, dbText, 255);

        TableDefPtr settings = subDAOCreateTable(db, QStringLiteral("tblSettings"), QStringLiteral("intSettingsID"),
                                                 QStringLiteral("Settings ID"));
        subDAOAddField(settings, QStringLiteral("intCostCarrier"), LNGCOSTCARRIER, dbInteger, 0);
        subDAOAddField(settings, QStringLiteral("intReportTo"), LNGREPORT, dbInteger, 0);
        subDAOAddField(settings, QStringLiteral("strReportToValue"), QStringLiteral("Value"), dbText, 255);

        TableDefPtr lists = subDAOCreateTable(db, QStringLiteral("tblMetaLists"), QStringLiteral("intMetaListID"),
                                              QStringLiteral("Meta List ID"));
        subDAOAddField(lists, QStringLiteral("strMetaListCaption"), QStringLiteral("Meta List Caption"), dbText, 255);
        subDAOAddField(lists, QStringLiteral("strMetaListCategoryCaption"), QStringLiteral("Meta List Category Caption"),
                       dbText, 255);
        subDAOAddField(lists, QStringLiteral("strMetaListSuperCategoryCaption"),
                       QStringLiteral("Meta List SuperCategory Caption"), dbText, 255);

        subDAOCreateForeignKey(db, QStringLiteral("PersonReports"), QStringLiteral("tblPersons"), QStringLiteral("tblReports"),
                               QStringLiteral("intPersonID"));
        for (int n = 1; n <= 3; ++n)
            subDAOCreateForeignKey(db, QStringLiteral("Meta%1Reports").arg(n), metaTable(n), QStringLiteral("tblReports"), metaId(n));
        connection->Close();
        return true;
    } catch (...) {
        // a half-made file would be taken for a database by the next search
        try {
            if (connection && connection->State() == ado::adStateOpen) connection->Close();
            removeDatabaseFiles(path);
        } catch (...) {
        }
        HL_HANDLE_ERROR(QStringLiteral("subCreateHLDatabase"));
    }
    return false;
}

void subCheckUpgrade(const QString& path) {
    try {
        subLogStep(QStringLiteral("Attempting to upgrade Access database in path ") + path);
        gConnection.reset();
        auto connection = ado::Connection::create();
        connection->Open(fncAccessConnectionString(path));
        gConnection = connection;
        subAddPartnerIndexes(connection);
        if (fncIsCurrentLayout(connection)) return;
        // One program upgrades at a time: the steps run under the file's write lock and are
        // looked at again there, so a program that waited for it finds the layout current.
        underUpgradeLock(connection, [&] {
            if (fncIsCurrentLayout(connection)) return;
            DatabasePtr db = OpenDatabase(connection);
            upgradeFileLayout(db, connection);
            // the mark of the current layout, only once everything before it is in place
            subDAOAddField(db->TableDef(QStringLiteral("tblReports")), QStringLiteral("strBody"), QStringLiteral("Body"), dbMemo, 0);
        });
    } catch (const vb::Error& e) {
        if (ado::openFailureOf(e) != ado::OpenFailure::None) throw;  // told where the connection is set up
        HL_HANDLE_ERROR(QStringLiteral("subCheckUpgrade"));
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subCheckUpgrade"));
    }
}

void subCheckSQLUpgrade() {
    try {
        if (gConnection) subAddPartnerIndexes(gConnection);
        if (auto rs = fncReturnRecordset(QStringLiteral("select top 1 strBody from tblReports"), true, false, false)) {
            rs->Close();
            return;
        }
        if (!gConnection) return;  // no database reached: reported where the connection failed
        const auto cmd = fncCreateCommand();
        if (!cmd) return;
        auto run = [&](const QString& sql) {
            cmd->setCommandText(sql);
            cmd->Execute();
        };
        // One program upgrades at a time, under a lock the server holds to the transaction's
        // end; every step is looked at again inside it (without a statement that could fail
        // and so end the transaction), and all of it is written or nothing.
        const ado::ConnectionPtr connection = gConnection;
        underUpgradeLock(connection, [&] {
            const DatabasePtr db = OpenDatabase(connection);
            if (hasField(db->TableDef(QStringLiteral("tblReports")), QStringLiteral("strBody"))) return;
            if (!tableIn(db, QStringLiteral("tblOtherSettings"))) {
                subLogStep(QStringLiteral("Creating Other Settings table in database"));
                run(QStringLiteral("CREATE TABLE [tblOtherSettings] ([intSettingID] [int] IDENTITY (1, 1) NOT NULL ,"
                                   "[strPropName] [varchar] (255) NULL ,[strPropValue] [text] NULL)"));
            }
            if (!hasField(db->TableDef(QStringLiteral("tblPersons")), QStringLiteral("strPersonCategory"))) {
                subLogStep(QStringLiteral("Adding Person category field in tblPerson table"));
                run(QStringLiteral("ALTER TABLE tblPersons ADD strPersonCategory nvarchar(255) NULL"));
            }
            for (int n = 1; n <= 3; ++n) {
                if (hasField(db->TableDef(metaTable(n)), QStringLiteral("blnEnabled"))) continue;
                subLogStep(QStringLiteral("Adding blnEnabled field to tblMeta%1").arg(n));
                run(QStringLiteral("ALTER TABLE tblMeta%1 ADD blnEnabled bit Null").arg(n));
                subLogStep(QStringLiteral("Making all existing rows in tblMeta%1 enabled!").arg(n));
                run(QStringLiteral("Update tblMeta%1 set blnEnabled =-1").arg(n));
            }
            // the mark of the current layout, only once everything before it is in place
            run(QStringLiteral("ALTER TABLE tblReports ADD strBody [text] NULL"));
        });
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subCheckSQLUpgrade"));
    }
}

}  // namespace hl
