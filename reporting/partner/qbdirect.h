#pragma once
// QuickBooks time entries: the session with the accounting program, held for the whole run
// of the reporting program, and the posting of one report row as one time entry.
//
// subOpenQBSession opens a session (connection type 1: the company file on this computer,
// which must be companyFile; 2: the server company of the remote data sharing server) and
// leaves the outcome in fncQBStatus: empty when the session is open, else "QBClosed",
// "QBRClosed" or the error's description. A failed opening keeps no session, so the next
// delivery opens again. fncPostTime sends one request, leaves the status line of the answer
// (or the communication message) in fncQBStatus and answers whether the entry was accepted.
#include <QDate>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace qb {
class QBSessionManager;
class IMsgSetRequest;
}  // namespace qb

namespace hl {

inline constexpr char kQBApplicationName[] = "OHL QB Integration";

void subOpenQBSession(int connectionType, const QString& companyFile = {});
void subCloseQBSession();
// Whether a session is open (the module's session manager exists).
bool fncQBSessionOpen();
const QString& fncQBStatus();
// Whether the last failed posting failed because the server could not be reached.
bool fncQBConnectionLost();

// The version of greatest numeric value of the list (the first of equal ones), empty when
// none is above 0.
QString fncLatestVersion(const QStringList& versions);
QString QBFCLatestVersion(qb::QBSessionManager& manager);
// A message set of the newest version the session answers to (5.0 at most); below 1.1 the
// user is warned once per request that the accounting program is very old.
std::unique_ptr<qb::IMsgSetRequest> GetLatestMsgSetRequest(qb::QBSessionManager& manager);

// reference: the entry's own reference ("{" a GUID "}"), by which fncQBEntryArrived finds
// it later.
bool fncPostTime(const QString& customerProject, const QString& serviceItem, const QString& person, const QString& notes,
                 bool billable, const QDate& date, qint16 hours, qint16 minutes, const QString& reference = {});
// Whether the company holds the entry of person on date posted with reference; nullopt when
// no session is open or the company cannot be asked now.
std::optional<bool> fncQBEntryArrived(const QString& reference, const QString& person, const QDate& date);

// Forgets the session without closing it politely (program end; tests).
void subReleaseQBSession();

}  // namespace hl
