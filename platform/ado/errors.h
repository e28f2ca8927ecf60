#pragma once
// Error numbers of the data layer. Every failure is thrown as a vb::Error carrying one of
// these numbers and a description that names what failed (the table, the field, the file,
// the server) and never a password.
//
// Numbers of the data objects themselves (0x800A....) and of the database providers
// (0x8004....) keep the values the system's code compares with.
#include "platform/vb/error.h"

#include <QString>

namespace ado {
namespace err {

constexpr qint32 hr(quint32 v) { return static_cast<qint32>(v); }

// The data objects.
constexpr qint32 ProviderFailed = hr(0x800A0BB8);      // 3000
constexpr qint32 InvalidArgument = hr(0x800A0BB9);     // 3001 (also a criterion that cannot be read)
constexpr qint32 OpeningFile = hr(0x800A0BBA);         // 3002
constexpr qint32 ReadFile = hr(0x800A0BBB);            // 3003
constexpr qint32 WriteFile = hr(0x800A0BBC);           // 3004
constexpr qint32 NoCurrentRecord = hr(0x800A0BCD);     // 3021: BOF or EOF, or the record was deleted
constexpr qint32 IllegalOperation = hr(0x800A0C93);    // 3219
constexpr qint32 InTransaction = hr(0x800A0CAE);       // 3246
constexpr qint32 FeatureNotAvailable = hr(0x800A0CB3); // 3251: e.g. updating a read-only record set
constexpr qint32 ItemNotFound = hr(0x800A0CC1);        // 3265: no field or item of that name
constexpr qint32 DataConversion = hr(0x800A0D5D);      // 3421: a value of the wrong type
constexpr qint32 ObjectClosed = hr(0x800A0E78);        // 3704
constexpr qint32 ObjectOpen = hr(0x800A0E79);          // 3705
constexpr qint32 ProviderNotFound = hr(0x800A0E7A);    // 3706: a connection string naming no known provider
constexpr qint32 InvalidConnection = hr(0x800A0E7D);   // 3709: no open connection for the operation

// The database providers.
constexpr qint32 Unspecified = hr(0x80004005);         // E_FAIL: cannot open the database, server gone, locked
constexpr qint32 Catastrophic = hr(0x8000FFFF);        // E_UNEXPECTED
constexpr qint32 CantConvertValue = hr(0x80040E07);    // a value the column cannot take
constexpr qint32 ParamNotOptional = hr(0x80040E10);    // a parameter without value
constexpr qint32 ErrorsInCommand = hr(0x80040E14);     // the statement is wrong (syntax, unknown column)
constexpr qint32 CantScrollBackwards = hr(0x80040E24); // moving back in a forward-only record set
constexpr qint32 IntegrityViolation = hr(0x80040E2F);  // duplicate key, related records, a required value missing
constexpr qint32 NoTable = hr(0x80040E37);             // the table does not exist
constexpr qint32 RowNotFound = hr(0x80040E38);         // the row to update or delete was changed or deleted meanwhile
constexpr qint32 AuthenticationFailed = hr(0x80040E4D);// the server refused the login
constexpr qint32 DataOverflow = hr(0x80040E57);        // a value too long or too large for its column
constexpr qint32 FileExists = hr(0x80030050);          // Save to a file that already exists

// A persisted record set (XML) that cannot be read.
constexpr qint32 BadPersistedData = ReadFile;

}  // namespace err

// Throws a vb::Error with the number and description; the source names the data layer.
[[noreturn]] void raise(qint32 number, const QString& description);

// Why a database could not be opened or used, where the user can do something about it: a
// server that is full, starting or stopping, refuses the login or cannot be reached; a file
// database that is locked, damaged or cannot be written. While it is used besides: a full
// disk, the file gone (deleted, moved or replaced), the connection to the server lost (the
// server stopped or restarted), a lock or a statement that waited past its time limit, a
// server database or login that may only read. Everything else is None.
enum class OpenFailure {
    None, ServerFull, ServerStarting, LoginRefused, ServerUnreachable, FileLocked, FileDamaged, FileReadOnly,
    DiskFull, FileGone, ConnectionLost, LockTimeout, StatementTimeout, ServerReadOnly
};

// The error thrown for those conditions: a vb::Error like any other (same numbers, same
// description), which also tells its condition.
class OpenError : public vb::Error {
public:
    OpenError(OpenFailure failure, qint32 number, QString description)
        : vb::Error(number, std::move(description), QStringLiteral("ado")), m_failure(failure) {}
    OpenFailure failure() const noexcept { return m_failure; }

private:
    OpenFailure m_failure;
};

// The condition of an error (None for an error that is no OpenError).
OpenFailure openFailureOf(const vb::Error& e);
// Whether trying again later can cure the condition (a full server or disk, a server starting,
// unreachable or lost, a lock, a time limit).
bool retryMayHelp(OpenFailure failure);
// Throws an OpenError; with OpenFailure::None a plain vb::Error, as raise() does.
[[noreturn]] void raiseOpen(OpenFailure failure, qint32 number, const QString& description);

}  // namespace ado
