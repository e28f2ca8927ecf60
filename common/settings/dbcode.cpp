/*
 * Finds, creates or opens the program's reports database and keeps the single shared connection in
 * gConnection. fncGetConnection looks in the database folder for the Access file first and then
 * for the connection file. When blnMayCreateDB is set and neither is there, it shows the choice
 * dialog, which makes a file database, runs the creation script on a server, or logs on to an
 * existing server. subSetupConnection is reached through fncOpenRecordset and fncCreateCommand: it
 * reuses an open connection, or else takes the server string already recorded in gGlobal or the
 * folder's database, and opens it through openWithRetry. gGlobal's ReportTo and ReportToValue
 * record the target found (2 with a file path, 3 with a server connection string), and
 * serverTarget reads them back on later calls; fncTryConnection and fncDatabaseWritable give a
 * reason instead of showing dialogs.
 */
#include "common/settings/dbcode.h"
#include "common/runtime/languages.h"

#include "common/runtime/databasefolder.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/filehandling.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "common/settings/connectiondialogs.h"
#include "common/settings/globalsettings.h"
#include "common/settings/schema.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/ado/connectionstring.h"
#include "platform/ado/dao.h"
#include "platform/ado/errors.h"
#include "platform/ado/recordset.h"
#include "platform/win/dialogs.h"
#include "platform/win/filewrite.h"
#include "platform/win/folders.h"
#include "platform/win/process.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>

namespace hl {

// The connection that recordsets and commands share; it is reset to empty whenever an open fails,
// so the next call searches again.
std::shared_ptr<ado::Connection> gConnection;
// The chosen database folder; when empty, fncDatabaseFolder's folder is used instead, without
// being stored here.
QString gDBFolder;
// When false, fncGetConnection neither opens the connection file's server first nor offers the
// choice dialog, and a missing database gives "".
bool blnMayCreateDB = false;
// May be null: setTarget then does nothing and serverTarget is false.
std::shared_ptr<cGlobalSettings> gGlobal;

const QString kDatabaseFileName = QStringLiteral("Horalind3.mdb");
const QString kConnectionFileName = QStringLiteral("HoralindConnection.txt");
const QString kCreateScriptName = QStringLiteral("CreateDBHL.sql");
// The database name that the creation script uses; fncCreateSQLDB replaces each occurrence in the
// script with the name typed in the logon.
const QString kScriptDatabaseName = QStringLiteral("Horalind3SQL");

namespace {

const QString CRLF = QStringLiteral("\r\n");

// The example-data box of the choice dialog is offered at its first showing in a run only.
bool gHideExampleDataOption = false;

// Strips the trailing slash from gDBFolder in place, so the joins with '/' below give a single
// separator.
QString databaseFolder() {
    gDBFolder = fncRemoveTrailingSlash(gDBFolder);
    return gDBFolder.isEmpty() ? fncDatabaseFolder() : gDBFolder;
}

// Deletes a file, also a read-only one; throws when it stays.
void deleteFile(const QString& path, const QString& what) {
    // A file that is not there counts as deleted.
    if (!QFileInfo::exists(path)) return;
    if (QFile::remove(path)) return;
    // A first remove that failed is tried once more after write permission is added for the owner
    // and the user.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner | QFileDevice::WriteUser);
    QFile f(path);
    if (!f.remove())
        throw vb::Error(vb::err::PermissionDenied, QStringLiteral("%1 %2 cannot be deleted: %3").arg(what, path, f.errorString()));
}

// Reads the whole file as UTF-8; throws PathFileAccess when it cannot be opened.
QString readTextFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw vb::Error(vb::err::PathFileAccess, QStringLiteral("The file %1 cannot be read: %2").arg(path, f.errorString()));
    return QString::fromUtf8(f.readAll());
}

}  // namespace

// The whole text of the connection file (created or replaced, without a line end). It holds
// the server's password: only the user may read it, from the moment it is made.
void writeConnectionFile(const QString& folder, const QString& text) {
    const QString path = folder + QLatin1Char('/') + kConnectionFileName;
    // The permissions are given to the write itself, so the file is never readable by others; a
    // failure's number and reason become the thrown vb::Error.
    if (const auto failed = win::tryWriteFile(path, text.toUtf8(), {QFileDevice::ReadOwner | QFileDevice::WriteOwner}))
        throw vb::Error(failed->number(), QStringLiteral("The connection file %1 cannot be written: %2").arg(path, failed->reason));
}

namespace {

// Records the target in the global settings: 2 with a file path, 3 with a server connection
// string.
void setTarget(int reportTo, const QString& value) {
    if (!gGlobal) return;
    gGlobal->ReportTo = reportTo;
    gGlobal->ReportToValue = value;
}

// The logon to an existing server database. The connection is tried before it is kept: a
// server that cannot be reached, or that refuses the login, says why and the dialog comes
// again with what was typed. Only a connection that opened is written to the file; Cancel
// writes nothing and gives "".
QString fncLogonUntilOpened(frmSQLLogon& logon, const QString& folder) {
    // The same dialog is shown again after a failed test, so it comes back with the values typed.
    for (;;) {
        const int answer = logon.exec();
        const QString s = logon.strConnection;
        if (answer != QDialog::Accepted || s.isEmpty()) return QString();
        // testConnection gives nullopt when the connection opened and the error text when it did
        // not.
        if (const auto failure = logon.testConnection(s)) {
            win::MsgBox(LNGCONNECTIONFAILED + CRLF + *failure, win::vbOKOnly | win::vbCritical, program().title);
            continue;
        }
        // The file is written, and the target recorded, only after a successful test.
        writeConnectionFile(folder, s);
        setTarget(3, s);
        return s;
    }
}

// Declared here because it is defined in the later anonymous namespace of this file, which is the
// same namespace.
ado::ConnectionPtr openWithRetry(const QString& connection);

// The server that the connection file names, opened before anything is read from it (only
// where a database may be set up, at the common settings' start): one that cannot be
// reached, does not answer or refuses the login says why and brings the logon with the
// file's connection, as the first choice of a server does. "" after Cancel; the file then
// stays as it was.
QString fncOpenServerOfFile(const QString& folder, const QString& connection) {
    try {
        // On success the opened connection stays in gConnection and the file's string is returned
        // unchanged.
        gConnection = openWithRetry(connection);
        return connection;
    } catch (const vb::Error& e) {
        gConnection.reset();
        // The description is redacted before it is shown, so the connection string's secrets stay
        // off the screen.
        win::MsgBox(LNGCONNECTIONFAILED + CRLF + ado::ConnectionString::redact(e.description()), win::vbOKOnly | win::vbCritical,
                    program().title);
    }
    frmSQLLogon logon;
    // The logon starts from the file's connection string.
    logon.strConnection = connection;
    return fncLogonUntilOpened(logon, folder);
}

// Shows the database choice and makes what was chosen; the connection string, or "".
QString fncCreateChosenDatabase(const QString& folder) {
    frmChooseConnection choice;
    choice.strSQLScriptFileName = kCreateScriptName;
    // The flag goes into the dialog and is read back, so the dialog decides whether later showings
    // in this run hide the example-data box.
    choice.blnHideExampleDataOption = gHideExampleDataOption;
    choice.exec();
    gHideExampleDataOption = choice.blnHideExampleDataOption;
    // 1 makes a new file database, 2 creates a server database from the script, 3 logs on to an
    // existing server; any other value, such as the initial 0, gives "".
    switch (choice.intConnectionOption) {
    case 1: {
        const QString path = folder + QLatin1Char('/') + kDatabaseFileName;
        if (!subCreateHLDatabase(path)) return QString();
        // A new file passes through the same upgrade check as one that was found.
        subCheckUpgrade(path);
        setTarget(2, path);
        return fncAccessConnectionString(path);
    }
    case 2: {
        // fncCreateSQLDB shows its own logon and runs the script; its string is written to the
        // connection file and recorded as target 3.
        const QString s = fncCreateSQLDB(kScriptDatabaseName);
        writeConnectionFile(folder, s);
        setTarget(3, s);
        return s;
    }
    case 3: {
        frmSQLLogon logon;
        return fncLogonUntilOpened(logon, folder);
    }
    default:
        return QString();
    }
}

// Only these two error numbers get a second Open in openWithRetry; every other failure is thrown
// at once.
bool isRetryable(qint32 number) { return number == ado::err::Unspecified || number == ado::err::Catastrophic; }

}  // namespace

QString fncAccessConnectionString(const QString& path) {
    // The Data Source is the path as ConnectionString::quoteValue renders it.
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + ado::ConnectionString::quoteValue(path);
}

// The Access file wins over the connection file. With neither, kind keeps its default and path is
// the folder. The connection text is not trimmed: "" is EmptyConnectionFile, while " " or "Data
// Source=x" is InvalidConnectionFile because it does not start with "Provider".
DatabaseInFolder fncDatabaseInFolder(const QString& folder) {
    DatabaseInFolder found;
    found.path = folder;
    const QString mdb = folder + QLatin1Char('/') + kDatabaseFileName;
    if (QFileInfo(mdb).isFile()) {
        found.kind = DatabaseInFolder::File;
        found.path = mdb;
        found.connection = fncAccessConnectionString(mdb);
        return found;
    }
    const QString txt = folder + QLatin1Char('/') + kConnectionFileName;
    if (!QFileInfo(txt).isFile()) return found;
    found.path = txt;
    const QString text = readTextFile(txt);
    if (text.isEmpty()) found.kind = DatabaseInFolder::EmptyConnectionFile;
    else if (!text.startsWith(QLatin1String("Provider"))) found.kind = DatabaseInFolder::InvalidConnectionFile;
    else {
        found.kind = DatabaseInFolder::ConnectionFile;
        found.connection = text;
    }
    return found;
}

// Gives a reason only for None, the empty file and the invalid file; for a database that was found
// it gives "".
QString DatabaseInFolder::fncWhyNone() const {
    switch (kind) {
    case None:
        return phrase("LNGFOLDERHOLDSNODATABASE").arg(path, kDatabaseFileName, kConnectionFileName);
    case EmptyConnectionFile: return phrase("LNGCONNECTIONFILEEMPTY").arg(path);
    case InvalidConnectionFile: return phrase("LNGCONNECTIONFILEINVALID").arg(path);
    default: return QString();
    }
}

QString fncGetConnection() {
    try {
        subLogStep(QStringLiteral("Checking if database .mdb file exists"));
        subSetupFS();
        // The loop repeats only after an empty connection file was deleted; the next pass finds
        // the Access file or nothing and ends.
        for (;;) {
            const QString folder = databaseFolder();
            const DatabaseInFolder found = fncDatabaseInFolder(folder);
            switch (found.kind) {
            case DatabaseInFolder::File:
                // A target of 1 or 4 is kept; any other becomes 2 with the file's path.
                if (gGlobal && gGlobal->ReportTo != 1 && gGlobal->ReportTo != 4) setTarget(2, found.path);
                subCheckUpgrade(found.path);
                return found.connection;
            case DatabaseInFolder::EmptyConnectionFile:
                deleteFile(found.path, QStringLiteral("The empty connection file"));
                continue;
            case DatabaseInFolder::InvalidConnectionFile:
                // Taking it would send the search round again through the upgrade check.
                win::MsgBox(found.fncWhyNone(), win::vbOKOnly | win::vbCritical, program().title);
                return QString();
            case DatabaseInFolder::ConnectionFile: {
                // Only where a database may be set up is the server opened first (leaving
                // gConnection open); otherwise the file's string is returned untested.
                const QString connection = blnMayCreateDB ? fncOpenServerOfFile(folder, found.connection) : found.connection;
                if (connection.isEmpty()) return QString();
                setTarget(3, connection);
                subCheckSQLUpgrade();
                return connection;
            }
            case DatabaseInFolder::None: break;
            }
            // Only the None case reaches here.
            if (!blnMayCreateDB) return QString();
            return fncCreateChosenDatabase(folder);
        }
    } catch (const vb::Error& e) {
        // Classified open failures go on to subSetupConnection, which offers Retry; any other
        // error is handled here and gives "".
        if (ado::openFailureOf(e) != ado::OpenFailure::None) throw;  // told where the connection is set up
        HL_HANDLE_ERROR(QStringLiteral("fncGetConnection"));
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("fncGetConnection"));
    }
    return QString();
}

namespace {
// Opens a connection, once more after the two failures that a second try may cure. A server
// that does not answer at all is tried once, with a window that names it and can cancel.
ado::ConnectionPtr openWithRetry(const QString& connection) {
    subLogStep(QStringLiteral("Trying to open a connection to the database with the connection string ") +
               ado::ConnectionString::redact(connection));
    // May throw on a time-out or a cancel before Open is tried; it returns at once for a file
    // database.
    subWaitForServer(connection);
    // Each attempt uses a fresh Connection object; at most two Opens are made, the second only
    // after a retryable failure of the first.
    for (int attempt = 0;; ++attempt) {
        auto c = ado::Connection::create();
        try {
            c->Open(connection);
            return c;
        } catch (const vb::Error& e) {
            if (attempt == 0 && isRetryable(e.number())) continue;
            throw;
        }
    }
}

// True only for target 3 whose value starts with "Pro", as a connection string passing
// fncDatabaseInFolder's "Provider" check does; any other target 3 falls back to a folder search.
bool serverTarget() { return gGlobal && gGlobal->ReportTo == 3 && gGlobal->ReportToValue.startsWith(QLatin1String("Pro")); }
}  // namespace

// Builds three parts separated by blank lines: the cannot-open phrase, the redacted error, and
// advice for the failure's kind. Disk, connection, lock and statement failures add the
// retry-when-mended phrase to their condition, a gone file or read-only server adds the
// program-ends phrase, and None gives no advice.
QString fncOpenFailureText(const vb::Error& e) {
    const ado::OpenFailure failure = ado::openFailureOf(e);
    QString todo;
    switch (failure) {
    case ado::OpenFailure::ServerFull:
        todo = phrase("LNGOPENSERVERFULL");
        break;
    case ado::OpenFailure::ServerStarting:
        todo = phrase("LNGOPENSERVERSTARTING");
        break;
    case ado::OpenFailure::ServerUnreachable:
        todo = phrase("LNGOPENSERVERUNREACHABLE");
        break;
    case ado::OpenFailure::LoginRefused:
        // The phrase takes the connection file's name as its argument.
        todo = phrase("LNGOPENLOGINREFUSED").arg(kConnectionFileName);
        break;
    case ado::OpenFailure::FileLocked:
        todo = phrase("LNGOPENFILELOCKED");
        break;
    case ado::OpenFailure::FileDamaged:
        todo = phrase("LNGOPENFILEDAMAGED");
        break;
    case ado::OpenFailure::FileReadOnly:
        todo = phrase("LNGOPENFILEREADONLY");
        break;
    case ado::OpenFailure::DiskFull:
    case ado::OpenFailure::ConnectionLost:
    case ado::OpenFailure::LockTimeout:
    case ado::OpenFailure::StatementTimeout:
        todo = fncWorkFailureCondition(failure) + QLatin1Char(' ') + phrase("LNGRETRYWHENMENDED");
        break;
    case ado::OpenFailure::FileGone:
    case ado::OpenFailure::ServerReadOnly:
        todo = fncWorkFailureCondition(failure) + QLatin1Char(' ') + phrase("LNGPROGRAMENDSNOW");
        break;
    case ado::OpenFailure::None: break;
    }
    return phrase("LNGDATABASECANNOTOPEN") + CRLF + CRLF + ado::ConnectionString::redact(e.description()) +
           CRLF + CRLF + todo;
}

// Several kinds share a phrase: an unreachable or starting server reads as a lost connection, and
// a locked file reads as a lock time-out; None gives "".
QString fncWorkFailureCondition(ado::OpenFailure failure) {
    switch (failure) {
    case ado::OpenFailure::DiskFull:
        return phrase("LNGWORKDISKFULL");
    case ado::OpenFailure::FileGone:
        return phrase("LNGWORKFILEGONE");
    case ado::OpenFailure::FileReadOnly:
        return phrase("LNGWORKFILEREADONLY");
    case ado::OpenFailure::ServerReadOnly:
        return phrase("LNGWORKSERVERREADONLY");
    case ado::OpenFailure::ConnectionLost:
    case ado::OpenFailure::ServerUnreachable:
    case ado::OpenFailure::ServerStarting:
        return phrase("LNGWORKCONNECTIONLOST");
    case ado::OpenFailure::LockTimeout:
    case ado::OpenFailure::FileLocked:
        return phrase("LNGWORKLOCKTIMEOUT");
    case ado::OpenFailure::StatementTimeout:
        return phrase("LNGWORKSTATEMENTTIMEOUT");
    case ado::OpenFailure::ServerFull:
        return phrase("LNGWORKSERVERFULL");
    case ado::OpenFailure::LoginRefused:
        return phrase("LNGWORKLOGINREFUSED");
    case ado::OpenFailure::FileDamaged:
        return phrase("LNGWORKFILEDAMAGED");
    case ado::OpenFailure::None: break;
    }
    return QString();
}

// Logs the text, then offers Retry and Cancel only where ado::retryMayHelp says waiting may help,
// and OK otherwise. Returns true only for Retry; any other answer notes the failure and calls
// subEndProgram before false is returned.
bool fncRetryAfterOpenFailure(const vb::Error& e) {
    const QString text = fncOpenFailureText(e);
    subLogStep(text);
    const bool mayRetry = ado::retryMayHelp(ado::openFailureOf(e));
    const int answer = win::MsgBox(text, (mayRetry ? win::vbRetryCancel : win::vbOKOnly) | win::vbExclamation, program().title);
    if (mayRetry && answer == win::vbRetry) return true;
    subNoteFailure();
    subEndProgram();
    return false;
}

// The loop repeats only when the user chooses Retry after a classified open failure.
void subSetupConnection() {
    for (;;) {
        try {
            subLogStep(QStringLiteral("Checking if the ADO connection is up or not"));
            if (gConnection && gConnection->State() == ado::adStateOpen) return;
            // A connection that is not open is dropped before a new one is looked for.
            gConnection.reset();
            // a folder is searched (also when the target is 3 without a connection string)
            const QString connection = serverTarget() ? gGlobal->ReportToValue : fncGetConnection();
            // No database found or a cancelled logon leaves gConnection empty; callers test
            // gConnection afterwards.
            if (connection.isEmpty()) {
                gConnection.reset();
                return;
            }
            gConnection = openWithRetry(connection);
            return;
        } catch (const vb::Error& e) {
            gConnection.reset();
            // a busy, starting or unreachable server, a locked or damaged file: said plainly,
            // with Retry where waiting may help
            if (ado::openFailureOf(e) != ado::OpenFailure::None) {
                // Retry goes back to the top, which searches for the database again.
                if (fncRetryAfterOpenFailure(e)) continue;
                return;
            }
            HL_HANDLE_ERROR(QStringLiteral("subSetupConnection"));
            return;
        } catch (...) {
            gConnection.reset();
            HL_HANDLE_ERROR(QStringLiteral("subSetupConnection"));
            return;
        }
    }
}

// Opens a separate connection and reads tblSettings through it, leaving gConnection untouched;
// nullopt when both work, otherwise the redacted error text. Errors other than vb::Error pass
// through.
std::optional<QString> fncCannotOpen(const QString& connection) {
    try {
        auto c = openWithRetry(connection);
        c->Execute(QStringLiteral("select count(*) from tblSettings"));
        c->Close();
        return std::nullopt;
    } catch (const vb::Error& e) {
        return ado::ConnectionString::redact(e.description());
    }
}

// Like subSetupConnection without dialogs, creation, upgrade checks or deleting an empty
// connection file. why and condition may be null; condition stays None when no database was found
// rather than when an open failed.
bool fncTryConnection(QString* why, ado::OpenFailure* condition) {
    if (condition) *condition = ado::OpenFailure::None;
    if (gConnection && gConnection->State() == ado::adStateOpen) return true;
    gConnection.reset();
    try {
        QString connection;
        if (serverTarget()) {
            connection = gGlobal->ReportToValue;
        } else {
            const DatabaseInFolder found = fncDatabaseInFolder(databaseFolder());
            if (found.kind == DatabaseInFolder::File) {
                if (gGlobal && gGlobal->ReportTo != 1 && gGlobal->ReportTo != 4) setTarget(2, found.path);
            } else if (found.kind == DatabaseInFolder::ConnectionFile) {
                // The connection file's string is recorded and opened here without being tested
                // first through a logon.
                setTarget(3, found.connection);
            } else {
                // Empty, invalid or absent: the reason comes from fncWhyNone.
                if (why) *why = found.fncWhyNone();
                return false;
            }
            connection = found.connection;
        }
        gConnection = openWithRetry(connection);
        return true;
    } catch (const vb::Error& e) {
        gConnection.reset();
        if (why) *why = ado::ConnectionString::redact(e.description());
        if (condition) *condition = ado::openFailureOf(e);
        return false;
    }
}

// Probes each table with an update that matches no row, such as "update tblMeta1 set strName =
// strName where 1 = 0", inside a transaction that is rolled back; a database or table that refuses
// writes fails the update.
bool fncDatabaseWritable(QString* why) {
    if (!gConnection || gConnection->State() != ado::adStateOpen) {
        if (why) *why = QStringLiteral("no reports database is open");
        return false;
    }
    static const QList<QPair<QString, QString>> tables = {
        {QStringLiteral("tblSettings"), QStringLiteral("intCostCarrier")},
        {QStringLiteral("tblMetaLists"), QStringLiteral("strMetaListCaption")},
        {QStringLiteral("tblMeta1"), QStringLiteral("strName")},
        {QStringLiteral("tblMeta2"), QStringLiteral("strName")},
        {QStringLiteral("tblMeta3"), QStringLiteral("strName")},
        {QStringLiteral("tblOtherSettings"), QStringLiteral("strPropName")},
    };
    // Tells the handler whether a transaction is open, so a rollback is tried only then.
    bool begun = false;
    try {
        gConnection->BeginTrans();
        begun = true;
        for (const auto& [table, column] : tables)
            gConnection->Execute(QStringLiteral("update %1 set %2 = %2 where 1 = 0").arg(table, column));
        gConnection->RollbackTrans();
    } catch (const vb::Error& e) {
        if (begun) {
            try {
                // A failing rollback is ignored so that why keeps the first error.
                gConnection->RollbackTrans();
            } catch (const vb::Error&) {
            }
        }
        if (why) *why = fncDatabaseFault(e);
        return false;
    }
    // The probe changes no page, so the file database never needed its journal for it; a
    // save does, beside the file.
    const QString file = gConnection->databasePath();
    // The folder check applies only when the connection names a database file.
    if (!file.isEmpty()) {
        const QString folder = QFileInfo(file).absolutePath();
        if (!QFileInfo(folder).isWritable()) {
            if (why)
                *why = QStringLiteral("%1: the folder %2 cannot be written, and a save writes its journal there beside the file")
                           .arg(file, folder);
            return false;
        }
    }
    return true;
}

QString fncDatabaseFault(const vb::Error& e) {
    // The program's own statement means nothing to the user: the database and its reason do.
    QString text = ado::ConnectionString::redact(e.description());
    // Dot-all lets the quoted statement span lines, and inverted greediness stops it at the first
    // matching quote. Example: 'The statement "update x" failed on C:\db.mdb: disk full' becomes
    // 'C:\db.mdb: disk full'.
    static const QRegularExpression statement(
        QStringLiteral("^(The statement \".*\" failed on |The record set cannot be opened on \".*\" in )"),
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::InvertedGreedinessOption);
    text.remove(statement);
    return text;
}

// Sets up the connection first and gives nullptr when there is none. Read-only uses a static
// cursor and read-only locks; otherwise a dynamic cursor with batch-optimistic or optimistic
// locks. The cursor is client-side, and errors from Open are thrown to the caller.
std::shared_ptr<ado::Recordset> fncOpenRecordset(const QString& strSource, bool blnReadOnly, bool blnBatch) {
    subSetupConnection();
    subLogStep(QStringLiteral("Creating a new ADOB.Recordset. If this fails, please try re-installing MDAC"));
    auto rs = ado::Recordset::create();
    subLogStep(QStringLiteral("Attempting to open a recordset from ") + strSource);
    if (!gConnection) return nullptr;
    const auto cursor = blnReadOnly ? ado::adOpenStatic : ado::adOpenDynamic;
    const auto lock = blnReadOnly ? ado::adLockReadOnly : (blnBatch ? ado::adLockBatchOptimistic : ado::adLockOptimistic);
    rs->setCursorLocation(ado::adUseClient);
    rs->Open(strSource, gConnection, cursor, lock);
    return rs;
}

std::shared_ptr<ado::Recordset> fncReturnRecordset(const QString& strSource, bool blnReadOnly, bool blnReportErrors,
                                                   bool blnBatch) {
    try {
        return fncOpenRecordset(strSource, blnReadOnly, blnBatch);
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        if (blnReportErrors) HL_HANDLE_ERROR(QStringLiteral("fncReturnRecordset"));
    }
    return nullptr;
}

// A text command on the shared connection, or nullptr when no connection could be set up; errors
// are reported and also give nullptr.
std::shared_ptr<ado::Command> fncCreateCommand() {
    try {
        subLogStep(QStringLiteral("Creating a new ADODB.Command object"));
        subSetupConnection();
        if (!gConnection) return nullptr;
        auto cmd = ado::Command::create();
        cmd->setActiveConnection(gConnection);
        cmd->setCommandType(ado::adCmdText);
        return cmd;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("fncCreateCommand"));
    }
    return nullptr;
}

void subCompactDatabase(bool blnSilent) {
    try {
        // The file name is removed wherever it occurs, along with trailing slashes, so a target
        // holding the folder or the file's path gives the same folder.
        QString folder = gGlobal ? fncRemoveTrailingSlash(gGlobal->ReportToValue) : QString();
        folder.remove(kDatabaseFileName);
        folder = fncRemoveTrailingSlash(folder);
        subLogStep(QStringLiteral("Attempting to compact the database at ") + folder);
        // The copy replaces the file only once it is complete and checked; while anyone has
        // the file open nothing happens.
        ado::dao::CompactDatabase(folder + QLatin1Char('/') + kDatabaseFileName);
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        // Only the program's ending leaves this method; other errors are reported unless silent.
        if (!blnSilent) HL_HANDLE_ERROR(QStringLiteral("subCompactDatabase"));
    }
}

// A line that is GO in any case, with surrounding spaces, ends a batch. Lines are rejoined with
// '\n', and blank batches are dropped. Example: "create table a", "go", "", "GO", "select 1" gives
// the two batches "create table a" and "select 1".
QStringList fncSplitSqlBatches(const QString& script) {
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QStringList batches;
    QStringList current;
    auto flush = [&] {
        const QString batch = current.join(QLatin1Char('\n'));
        if (!batch.trimmed().isEmpty()) batches << batch;
        current.clear();
    };
    for (const QString& line : script.split(lineBreak)) {
        if (line.trimmed().compare(QLatin1String("GO"), Qt::CaseInsensitive) == 0) flush();
        else current << line;
    }
    flush();
    return batches;
}

bool fncIsPlainDatabaseName(const QString& name) {
    // A letter or underscore, then up to 62 letters, digits or underscores: 1 to 63 characters.
    // "Horalind3SQL" passes; "3DB" and "my db" fail.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    return plain.match(name).hasMatch();
}

QString fncCreateSQLDB(const QString& strDefaultName) {
    try {
        subSetupFS();
        // The creation script is read from the program's folder; without it the user is told and
        // "" is returned.
        const QString scriptPath = fncRemoveTrailingSlash(win::programFolder()) + QLatin1Char('/') + kCreateScriptName;
        if (!QFileInfo(scriptPath).isFile()) {
            win::MsgBox(phrase("LNGFILENOTFOUND").arg(scriptPath), win::vbOKOnly | win::vbCritical, program().title);
            return QString();
        }
        const QString script = readTextFile(scriptPath);
        // One dialog for every try, so that a try that failed comes back with what was typed.
        frmSQLLogon logon;
        // Puts the logon in its new-database mode.
        logon.blnNewDB = true;
        for (;;) {
            const int answer = logon.exec();
            const QString s = logon.strConnection;
            QString d = logon.txtDatabase->text().trimmed();
            if (answer != QDialog::Accepted && s.isEmpty()) return QString();  // cancelled where that does not end the program
            // An accepted dialog without a connection string is shown again.
            if (s.isEmpty()) continue;
            // An empty database box takes the script's own name.
            if (d.isEmpty()) d = strDefaultName;
            if (!fncIsPlainDatabaseName(d)) {
                win::MsgBox(phrase("LNGBADDATABASENAME").arg(d),
                            win::vbOKOnly | win::vbCritical, program().title);
                continue;
            }
            auto connection = ado::Connection::create();
            try {
                // The server is opened with the dialog's string as it stands; the catalog is added
                // only to the returned string.
                connection->Open(s);
            } catch (const vb::Error& e) {
                win::MsgBox(phrase("LNGCONNECTIONFAILED").arg(ado::ConnectionString::redact(s)) + CRLF + e.description(),
                            win::vbOKOnly | win::vbCritical, program().title);
                continue;
            }
            QString text = script;
            // Each occurrence of the script's name becomes the chosen one, e.g. Horalind3SQL
            // becomes Reports1 throughout.
            text.replace(strDefaultName, d);
            bool failed = false;
            // The first failing batch stops the run; the batches before it have already run on the
            // server.
            for (const QString& batch : fncSplitSqlBatches(text)) {
                subLogStep(QStringLiteral("Running a batch of ") + kCreateScriptName);
                try {
                    connection->Execute(batch);
                } catch (const vb::Error& e) {
                    win::MsgBox(phrase("LNGSQLCOMMANDFAILED") + CRLF + batch + CRLF + CRLF + e.description(),
                                win::vbOKOnly | win::vbCritical, program().title);
                    failed = true;
                    break;
                }
            }
            try {
                // A failing close is ignored: the outcome is already decided.
                connection->Close();
            } catch (const vb::Error&) {
            }
            if (failed) continue;
            // The returned string names the new database as its catalog.
            return s + QStringLiteral(";Initial Catalog=") + d;
        }
    } catch (const win::ProcessEnding&) {
        // Only the program's ending passes through; any other error, such as an unreadable script,
        // gives "" without a message.
        throw;
    } catch (...) {
    }
    return QString();
}

// Closes only an open connection and ignores errors from Close; gConnection is emptied in every
// case.
void subCloseConnection() {
    if (gConnection && gConnection->State() == ado::adStateOpen) {
        try {
            gConnection->Close();
        } catch (const vb::Error&) {
        }
    }
    gConnection.reset();
}

}  // namespace hl
