/*
 * Holds one QuickBooks session in module state: the manager, the last status text and the
 * connection-lost flag, which every function here reads or sets. subOpenQBSession must succeed
 * before fncPostTime or fncQBEntryArrived can do anything; without a session they give false or
 * nullopt. subCloseQBSession ends the session and subReleaseQBSession just drops it. Each request
 * is built by GetLatestMsgSetRequest, at the newest version the session reports, capped at 5.0.
 * fncPostTime leaves the answer's status in strQBStatus, and fncQBEntryArrived later finds the
 * posted entry again by its reference.
 */
#include "reporting/partner/qbdirect.h"

#include "common/runtime/errorhandling.h"
#include "common/runtime/program.h"
#include "platform/quickbooks/errors.h"
#include "platform/quickbooks/qbxml.h"
#include "platform/quickbooks/sessionmanager.h"
#include "platform/vb/error.h"
#include "platform/win/dialogs.h"
#include "platform/win/process.h"

namespace hl {

namespace {

// Non-null exactly while a session is open.
std::unique_ptr<qb::QBSessionManager> objQBSessionManager;
QString strQBStatus;
bool blnConnectionLost = false;

const QString CRLF = QStringLiteral("\r\n");

// Stored as the status when posting finds the remote server unreachable.
QString remoteSharingMessage() {
    return QStringLiteral("Problems were encountered in communicating with quickbooks. Following could be the reasons..") + CRLF + CRLF +
           QStringLiteral("1. Quickbooks Remote data sharing Server not started..") + CRLF +
           QStringLiteral("2. Quickbooks Remote data sharing server communucating at a different port..") + CRLF +
           QStringLiteral("3. Quickbooks Remote data sharing Server not installed..") + CRLF + CRLF +
           QStringLiteral("Please contact your administrator managing the quickbooks installation.");
}

}  // namespace

bool fncQBSessionOpen() { return objQBSessionManager != nullptr; }
const QString& fncQBStatus() { return strQBStatus; }
bool fncQBConnectionLost() { return blnConnectionLost; }

// Neither EndSession nor CloseConnection is called; the manager is only destroyed.
void subReleaseQBSession() {
    objQBSessionManager.reset();
    strQBStatus.clear();
    blnConnectionLost = false;
}

void subOpenQBSession(int connectionType, const QString& companyFile) {
    subLogStep(QStringLiteral("Opening the QuickBooks session"));
    // The status tells about this opening only.
    strQBStatus.clear();
    blnConnectionLost = false;
    // The manager is kept in the module only after both calls succeed. On an error the local one
    // is destroyed when the function returns.
    auto manager = std::make_unique<qb::QBSessionManager>();
    try {
        manager->OpenConnection2(QString(), QString::fromLatin1(kQBApplicationName), connectionType);
        // The company file is passed only for a local connection; the remote server picks its own
        // company.
        manager->BeginSession(connectionType == qb::ctLocalQBD ? companyFile : QString(), 2);
    } catch (const vb::Error& e) {
        // Three error numbers give "QBClosed", an unreachable remote server gives "QBRClosed", and
        // any other error gives its own description.
        switch (e.number()) {
        case qb::err::NoCompanyOpen:
        case qb::err::CompanyUnusable:
        case qb::err::OtherCompanyOpen: strQBStatus = QStringLiteral("QBClosed"); break;
        case qb::err::RemoteUnreachable: strQBStatus = QStringLiteral("QBRClosed"); break;
        default: strQBStatus = e.description(); break;
        }
        // No session is kept: the next delivery opens again.
        return;
    }
    objQBSessionManager = std::move(manager);
}

void subCloseQBSession() {
    // The manager is reset on both paths, so none remains even when EndSession or CloseConnection
    // throws.
    try {
        subLogStep(QStringLiteral("Closing the QuickBooks session"));
        if (objQBSessionManager) {
            objQBSessionManager->EndSession();
            objQBSessionManager->CloseConnection();
        }
        objQBSessionManager.reset();
    } catch (...) {
        objQBSessionManager.reset();
        HL_HANDLE_ERROR(QStringLiteral("subCloseQBSession"));
    }
}

// The comparison is strict, so the first of equal values wins, and a value of 0 or below is never
// picked. For example, {"2.0", "13.0", "13.0"} gives the first "13.0".
QString fncLatestVersion(const QStringList& versions) {
    QString best;
    double bestValue = 0;
    for (const QString& v : versions) {
        const double value = qb::versionNumber(v);
        if (value > bestValue) {
            bestValue = value;
            best = v;
        }
    }
    return best;
}

QString QBFCLatestVersion(qb::QBSessionManager& manager) {
    return fncLatestVersion(manager.QBXMLVersionsForSession());
}

// For example, 13.0 gives 5.0, 4.1 gives 4.0 and 1.1 gives 1.1. Anything else below 2.0 gives 1.0,
// after a message box that is shown on each call.
std::unique_ptr<qb::IMsgSetRequest> GetLatestMsgSetRequest(qb::QBSessionManager& manager) {
    const QString latest = QBFCLatestVersion(manager);
    // Compared as numbers: 10.0 is newer than 5.0.
    const double value = qb::versionNumber(latest);
    int major = 1, minor = 0;
    if (value >= 5.0) major = 5;
    else if (value >= 4.0) major = 4;
    else if (value >= 3.0) major = 3;
    else if (value >= 2.0) major = 2;
    else if (value == 1.1) minor = 1;
    else
        win::MsgBox(QStringLiteral("You are apparently running QuickBooks 2002 Release 1, we strongly recommend that you use QuickBooks' "
                                   "online update feature to obtain the latest fixes and enhancements"),
                    win::vbOKOnly | win::vbExclamation, program().title);
    return manager.CreateMsgSetRequest(QStringLiteral("US"), major, minor);
}

bool fncPostTime(const QString& customerProject, const QString& serviceItem, const QString& person, const QString& notes,
                 bool billable, const QDate& date, qint16 hours, qint16 minutes, const QString& reference) {
    // Without a session this returns false and leaves the status and the flag as they were.
    if (!objQBSessionManager) return false;
    blnConnectionLost = false;
    try {
        subLogStep(QStringLiteral("Posting a time entry to QuickBooks"));
        auto request = GetLatestMsgSetRequest(*objQBSessionManager);
        auto entry = request->AppendTimeTrackingAddRq();
        // Texts go as they are; the message set's XML escapes them.
        entry.setTxnDate(date);
        // Without a customer, no service item is set and the entry is never billable.
        if (!customerProject.isEmpty()) {
            entry.setCustomerRefFullName(customerProject);
            entry.setItemServiceRefFullName(serviceItem);
            entry.setIsBillable(billable);
        } else {
            entry.setIsBillable(false);
        }
        entry.setNotes(notes);
        entry.setEntityRefFullName(person);
        entry.setDuration(hours, minutes, 0, false);
        if (!reference.isEmpty()) entry.setExternalGUID(reference);

        const qb::IMsgSetResponse answer = objQBSessionManager->DoRequests(*request);
        // Only the first response is read, since the request holds one entry.
        const qb::IResponse response = answer.ResponseList(0);
        // Status 3310 gets a message that names the person; any other status gets its code,
        // message and severity.
        if (response.StatusCode() == 3310)
            strQBStatus = QStringLiteral("'Use time data to create paychecks' setting is undefined for ") + person +
                          QStringLiteral(" in quickbooks..") + CRLF + QStringLiteral(" Please correct that in quickbooks and try posting the time again");
        else
            strQBStatus = QStringLiteral("Status: Code = ") + QString::number(response.StatusCode()) + QStringLiteral(", Message = ") +
                          response.StatusMessage() + QStringLiteral(", Severity = ") + response.StatusSeverity() + CRLF;
        // Any severity other than "Error", a warning included, counts as accepted.
        return response.StatusSeverity() != QLatin1String("Error");
    } catch (const vb::Error& e) {
        // Only an unreachable server sets blnConnectionLost. Other errors go to the error handler,
        // and the function returns false.
        if (e.number() == qb::err::RemoteUnreachable) {
            strQBStatus = remoteSharingMessage();
            blnConnectionLost = true;
            return false;
        }
        HL_HANDLE_ERROR(QStringLiteral("fncPostTime"));
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("fncPostTime"));
    }
    return false;
}

std::optional<bool> fncQBEntryArrived(const QString& reference, const QString& person, const QDate& date) {
    if (!objQBSessionManager) return std::nullopt;
    try {
        subLogStep(QStringLiteral("Asking QuickBooks whether a time entry arrived"));
        auto request = GetLatestMsgSetRequest(*objQBSessionManager);
        auto query = request->AppendTimeTrackingQueryRq();
        // Narrows the query to the person's entries on that one date. The reference is then
        // compared without regard to case in every response.
        query.setTxnDateRange(date, date);
        query.setEntityFilterFullName(person);
        const qb::IMsgSetResponse answer = objQBSessionManager->DoRequests(*request);
        for (int i = 0; i < answer.ResponseListCount(); ++i) {
            const qb::IResponse response = answer.ResponseList(i);
            for (const qb::TimeTrackingRet& found : response.Found())
                if (found.ExternalGUID.compare(reference, Qt::CaseInsensitive) == 0) return true;
        }
        return false;
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (const vb::Error& e) {
        subLogStep(QStringLiteral("QuickBooks cannot be asked now: ") + e.description());
        // A session whose server went away serves nothing more.
        if (e.number() == qb::err::RemoteUnreachable) objQBSessionManager.reset();
    } catch (const std::exception& e) {
        subLogStep(QStringLiteral("QuickBooks cannot be asked now: ") + QString::fromLocal8Bit(e.what()));
    }
    return std::nullopt;
}

}  // namespace hl
