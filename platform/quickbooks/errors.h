#pragma once
// The error numbers of the accounting program's session manager that its callers branch on.
// They are thrown as vb::Error with these numbers.
#include <QtGlobal>

namespace qb {

namespace err {
// No company file is open in the accounting program (or none is named).
inline constexpr qint32 NoCompanyOpen = static_cast<qint32>(0x80040408u);
// The company file cannot be used: it is missing or is no company file.
inline constexpr qint32 CompanyUnusable = static_cast<qint32>(0x8004040Cu);
// The session asked for a company file other than the one that is open.
inline constexpr qint32 OtherCompanyOpen = static_cast<qint32>(0x80040416u);
// The remote data sharing server cannot be reached (or went away).
inline constexpr qint32 RemoteUnreachable = static_cast<qint32>(0x80040421u);
// A call made out of order (no connection, no session).
inline constexpr qint32 NotConnected = static_cast<qint32>(0x80040402u);
// The company file could not carry out a request (a database error on this computer).
inline constexpr qint32 CompanyFileError = static_cast<qint32>(0x80040400u);
// A message set the company side cannot read.
inline constexpr qint32 BadMessageSet = static_cast<qint32>(0x80040403u);
}  // namespace err

// Connection types of OpenConnection2.
inline constexpr int ctLocalQBD = 1;
inline constexpr int ctRemoteQBD = 2;

}  // namespace qb
