#pragma once
// The accounting program's session manager, as the posting code calls it: a connection
// (on this computer or through the remote data sharing server), a session with the company
// file, the session's qbXML versions, message sets of time-tracking add requests and their
// responses. Failures are thrown as vb::Error with the numbers of errors.h.
//
// On this computer the program has one company file open (qb::openCompanyFile);
// BeginSession with an empty name takes that file, with a name that file only if it is the
// open one. Through the remote data sharing server the session takes the server company of
// the server that the settings name (qb::remoteServer).
#include "platform/quickbooks/company.h"
#include "platform/quickbooks/qbxml.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>

namespace qb {

class ITimeTrackingAdd {
public:
    explicit ITimeTrackingAdd(TimeTrackingAdd* t) : m(t) {}
    void setTxnDate(const QDate& d) { m->TxnDate = d; }
    void setEntityRefFullName(const QString& s) { m->EntityRef = s; }
    void setCustomerRefFullName(const QString& s) { m->CustomerRef = s; }
    void setItemServiceRefFullName(const QString& s) { m->ItemServiceRef = s; }
    void setIsBillable(bool b) { m->IsBillable = b; }
    void setNotes(const QString& s) { m->Notes = s; }
    // The caller's reference of the entry, "{" a GUID "}".
    void setExternalGUID(const QString& s) { m->ExternalGUID = s; }
    // Hours, minutes, seconds; a negative duration is refused (vb::Error 5).
    void setDuration(int hours, int minutes, int seconds, bool negative = false);

private:
    TimeTrackingAdd* m;
};

class ITimeTrackingQuery {
public:
    explicit ITimeTrackingQuery(TimeTrackingQuery* t) : m(t) {}
    void setTxnDateRange(const QDate& from, const QDate& to) {
        m->FromTxnDate = from;
        m->ToTxnDate = to;
    }
    void setEntityFilterFullName(const QString& s) { m->EntityFilter = s; }

private:
    TimeTrackingQuery* m;
};

class IMsgSetRequest {
public:
    IMsgSetRequest(const QString& country, int major, int minor);
    ITimeTrackingAdd AppendTimeTrackingAddRq();
    ITimeTrackingQuery AppendTimeTrackingQueryRq();
    QString ToXMLString() const { return writeRequest(m_set); }
    const MessageSet& messageSet() const { return m_set; }

private:
    MessageSet m_set;
};

class IResponse {
public:
    explicit IResponse(Response r) : m(std::move(r)) {}
    int StatusCode() const { return m.StatusCode; }
    QString StatusMessage() const { return m.StatusMessage; }
    QString StatusSeverity() const { return m.StatusSeverity; }
    QString TxnID() const { return m.TxnID; }
    // The entries a query found. A response that is about to go (ResponseList(i).Found())
    // hands its list over instead of a reference that would outlive it.
    const QList<TimeTrackingRet>& Found() const& { return m.found; }
    QList<TimeTrackingRet> Found() && { return std::move(m.found); }

private:
    Response m;
};

class IMsgSetResponse {
public:
    explicit IMsgSetResponse(QString xml);
    int ResponseListCount() const { return int(m_responses.size()); }
    IResponse ResponseList(int index) const;  // vb::Error 9 out of range
    const QString& ToXMLString() const { return m_xml; }

private:
    QString m_xml;
    QList<Response> m_responses;
};

class QBSessionManager {
public:
    QBSessionManager();
    ~QBSessionManager();

    void OpenConnection2(const QString& appId, const QString& appName, int connectionType);
    // openMode is taken as given (the program's single-user or multi-user choice).
    void BeginSession(const QString& companyFile, int openMode);
    QStringList QBXMLVersionsForSession() const;
    std::unique_ptr<IMsgSetRequest> CreateMsgSetRequest(const QString& country, int major, int minor) const;
    IMsgSetResponse DoRequests(const IMsgSetRequest& request);
    void EndSession();
    void CloseConnection();

private:
    Company& company() const;

    QString m_appName;
    int m_connectionType = 0;
    bool m_connected = false;
    std::optional<Company> m_server;   // remote: the connection to the server
    std::optional<Company> m_session;  // the company of the session
};

}  // namespace qb
