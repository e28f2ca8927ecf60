#pragma once
// The layout of the reports database: creation of a new file database with its tables,
// keys and relations, and the upgrade of an older file or server database to the current
// layout. The schema helpers are thin functions over the schema builder of the data layer;
// the reporting program's partner-service code adds its own table with them too.
//
// Layouts a database moves through:
//   created   the tables of subCreateHLDatabase;
//   middle    with tblOtherSettings, tblPersons.strPersonCategory and tblMeta<n>.blnEnabled;
//   current   with tblReports.strBody, the mark of an up-to-date database, which the upgrade
//             adds last and only when every other step succeeded.
#include "platform/ado/dao.h"

#include <QString>

namespace hl {

// Creates the file database at path (an existing file there is replaced) with the tables,
// fields, captions, primary keys and relations of the created layout. True on success; a
// failure is reported centrally and leaves no file behind.
bool subCreateHLDatabase(const QString& path);
// Opens gConnection on the file database at path (it stays open for the program) and brings
// the database to the current layout.
void subCheckUpgrade(const QString& path);
// Brings the database of the program's connection (a server database) to the current layout.
void subCheckSQLUpgrade();

// Indexes the partner service's ids, tblMeta1.lngProjId and tblMeta2.lngItemId, where the
// columns exist and the index does not yet: the download looks its rows up by them. Both
// upgrades run it on every database, whatever its layout. A database that cannot take the
// index is used without it (the step log says so).
void subAddPartnerIndexes(const ado::ConnectionPtr& connection);

// Whether the database of a connection has the current layout (tblReports.strBody exists).
bool fncIsCurrentLayout(const ado::ConnectionPtr& connection);

// A new table with an autoincrement 32-bit key field, its caption (none when empty) and the
// primary index "PrimaryKey". Errors go to the caller.
ado::dao::TableDefPtr subDAOCreateTable(const ado::dao::DatabasePtr& db, const QString& tableName,
                                        const QString& idField, const QString& idCaption);
// Appends a field (text fields with the size and allowing empty texts) with its caption (none
// when empty). Errors, a field that exists already among them, go to the caller.
void subDAOAddField(const ado::dao::TableDefPtr& table, const QString& fieldName, const QString& caption, int daoType,
                    qint32 size);
// An enforced relation without cascades from the primary table's field to the same field of
// the foreign table. Errors are reported centrally.
void subDAOCreateForeignKey(const ado::dao::DatabasePtr& db, const QString& relationName, const QString& primaryTable,
                            const QString& foreignTable, const QString& fieldName);
// Whether the database has a table of exactly this name (letter case counts). Errors are
// reported centrally (result false).
bool fncTableExists(const QString& tableName, const ado::dao::DatabasePtr& db);

}  // namespace hl
