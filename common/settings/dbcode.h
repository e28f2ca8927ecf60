#pragma once
// The reports database: which database the settings point to (the file database
// Horalind3.mdb in the database folder, or the server database whose connection string is
// the whole text of HoralindConnection.txt there), its upgrade check, the program's one
// connection, and record sets and commands on that connection. Only the common settings
// program may create a database.
#include "platform/ado/errors.h"
#include "platform/vb/error.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace ado {
class Command;
class Connection;
class Recordset;
}

namespace hl {

class cGlobalSettings;

// The program's one connection to the reports database; nullptr until first needed.
extern std::shared_ptr<ado::Connection> gConnection;
// The database folder; empty means the program's own folder.
extern QString gDBFolder;
// Whether this program may create a database (the common settings program only).
extern bool blnMayCreateDB;
// The common settings of the program (made at start-up by each program that reads them).
extern std::shared_ptr<cGlobalSettings> gGlobal;

extern const QString kDatabaseFileName;    // "Horalind3.mdb"
extern const QString kConnectionFileName;  // "HoralindConnection.txt"
extern const QString kCreateScriptName;    // "CreateDBHL.sql"
extern const QString kScriptDatabaseName;  // "Horalind3SQL", the database name inside the script

// Finds the reports database in the database folder: Horalind3.mdb there (upgraded, and the
// file database's connection string), else the text of a non-empty HoralindConnection.txt
// (upgraded), else - only when blnMayCreateDB - what the choice dialog makes; else "". Sets
// gGlobal's ReportTo and ReportToValue. A connection file whose text does not begin with
// "Provider" is reported as invalid and gives "".
QString fncGetConnection();
// Makes sure gConnection is open, or leaves it nullptr when no database is reachable. A
// database that cannot be opened for a reason the user can act on (a full, starting or
// unreachable server, a refused login, a locked, damaged or read-only file) is told in a
// plain message, with Retry where waiting may help; Cancel ends the program with the failure
// status. Other faults go to the error report.
void subSetupConnection();
// The plain message of such a reason: the database, what happened and what to do.
QString fncOpenFailureText(const vb::Error& e);
// What happened and what to do about a condition of the database met while it was used (a
// full disk, the file gone, a lost connection, a time limit): one or two sentences.
QString fncWorkFailureCondition(ado::OpenFailure failure);
// Shows that message: true after Retry; otherwise the run is marked failed and the program
// ends (false where the program's end returns, in the add-in).
bool fncRetryAfterOpenFailure(const vb::Error& e);

// What a folder holds of a reports database, looked at without making, changing or opening
// anything: Horalind3.mdb (which wins), else HoralindConnection.txt.
struct DatabaseInFolder {
    enum Kind { None, File, ConnectionFile, EmptyConnectionFile, InvalidConnectionFile };
    Kind kind = None;
    QString path;        // the file found (for None the folder)
    QString connection;  // the connection string, for File and ConnectionFile
    // Why the folder gives no database to open; empty for File and ConnectionFile.
    QString fncWhyNone() const;
};
DatabaseInFolder fncDatabaseInFolder(const QString& folder);
// Opens and closes a connection and reads the common settings' table: the reason when the
// database cannot be opened (gone, damaged, refused) or holds no common settings.
std::optional<QString> fncCannotOpen(const QString& connection);
// Opens gConnection on the database the settings point to now, as subSetupConnection does,
// but makes, upgrades and reports nothing: false with the reason when there is no database
// or it cannot be opened. For the programs that must not lose what is on screen.
bool fncTryConnection(QString* why, ado::OpenFailure* condition = nullptr);
// Whether the program's open connection may write the tables of the common settings: each is
// written to without changing a row, in a transaction that is rolled back, and the folder of
// a file database must take the journal that a save writes beside it. False with the
// database's reason (a read-only file or folder, a read-only server or login) when not.
bool fncDatabaseWritable(QString* why);
// A database error as the user reads it: the database and its reason, without the statement
// the program ran and without a password.
QString fncDatabaseFault(const vb::Error& e);
// An open record set on the program's connection, or nullptr. With blnReportErrors false a
// failure (a missing table or column) gives nullptr without a message.
std::shared_ptr<ado::Recordset> fncReturnRecordset(const QString& strSource, bool blnReadOnly, bool blnReportErrors,
                                                   bool blnBatch);
// The same, but a failure is thrown to the caller (vb::Error) instead of reported; nullptr only
// when there is no connection.
std::shared_ptr<ado::Recordset> fncOpenRecordset(const QString& strSource, bool blnReadOnly, bool blnBatch);
std::shared_ptr<ado::Command> fncCreateCommand();
// Compacts the file database; it can never lose it.
void subCompactDatabase(bool blnSilent);
// Runs the creation script against a server chosen in the logon dialog; the connection
// string of the new database. The database name typed in the dialog replaces strDefaultName
// in the script; it must be a plain name (letters, digits, underscores).
QString fncCreateSQLDB(const QString& strDefaultName);

// The batches of a script: the text between lines that hold only GO (any letter case,
// blanks around it allowed); blank batches are left out.
QStringList fncSplitSqlBatches(const QString& script);
// Whether a database name typed by the user may go into the creation script: a letter or
// underscore, then letters, digits or underscores, at most 63 characters.
bool fncIsPlainDatabaseName(const QString& name);

// The connection string of the file database at a path.
QString fncAccessConnectionString(const QString& path);

// Writes the connection file of a database folder whole (owner-only); when it cannot be
// written the old file stays as it was and the error names the file and the reason.
void writeConnectionFile(const QString& folder, const QString& text);

// Closes and forgets the program's connection (the end procedures; tests).
void subCloseConnection();

}  // namespace hl
