/*
 * Carries out the session manager over Company objects. OpenConnection2 records the name and
 * connection type, and for a remote connection connects to the server at once. BeginSession then
 * binds m_session either to that server company or to the file the settings name as open. Each
 * call that needs a session goes through company(), which throws NotConnected without one. Request
 * objects wrap a MessageSet and hand out setter objects that write into its lists. DoRequests
 * writes the set as qbXML, has the company process it, and parses the answer.
 */
#include "platform/quickbooks/sessionmanager.h"

#include "platform/quickbooks/errors.h"
#include "platform/quickbooks/settings.h"
#include "platform/vb/error.h"

#include <QFileInfo>

namespace qb {

// Any negative part, or the negative flag, throws InvalidProcedureCall. Otherwise the values are
// stored as given, without carrying over, so (0, 90, 0) stays as it is.
void ITimeTrackingAdd::setDuration(int hours, int minutes, int seconds, bool negative) {
    if (negative || hours < 0 || minutes < 0 || seconds < 0)
        throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("A time entry's duration is not negative"));
    m->hours = hours;
    m->minutes = minutes;
    m->seconds = seconds;
    m->hasDuration = true;
}

IMsgSetRequest::IMsgSetRequest(const QString& country, int major, int minor) {
    m_set.country = country;
    m_set.major = major;
    m_set.minor = minor;
}

// The returned setter writes into the entry just appended. Entries reach writeRequest in the order
// they were appended.
ITimeTrackingAdd IMsgSetRequest::AppendTimeTrackingAddRq() {
    m_set.timeTrackingAdds.append(TimeTrackingAdd{});
    return ITimeTrackingAdd(&m_set.timeTrackingAdds.last());
}

ITimeTrackingQuery IMsgSetRequest::AppendTimeTrackingQueryRq() {
    m_set.timeTrackingQueries.append(TimeTrackingQuery{});
    return ITimeTrackingQuery(&m_set.timeTrackingQueries.last());
}

// m_xml is declared before m_responses, so it is set before parseResponse reads it. A parse
// failure throws out of the constructor.
IMsgSetResponse::IMsgSetResponse(QString xml) : m_xml(std::move(xml)), m_responses(parseResponse(m_xml)) {}

IResponse IMsgSetResponse::ResponseList(int index) const {
    // Out-of-range indexes throw SubscriptOutOfRange. In range, the caller gets its own copy of
    // the response.
    if (index < 0 || index >= m_responses.size()) throw vb::Error(vb::err::SubscriptOutOfRange, QStringLiteral("Subscript out of range"));
    return IResponse(m_responses[index]);
}

QBSessionManager::QBSessionManager() = default;
QBSessionManager::~QBSessionManager() = default;

// The first argument is not used.
void QBSessionManager::OpenConnection2(const QString&, const QString& appName, int connectionType) {
    if (connectionType != ctLocalQBD && connectionType != ctRemoteQBD)
        throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("Unknown connection type %1").arg(connectionType));
    m_appName = appName;
    m_connectionType = connectionType;
    if (connectionType == ctRemoteQBD) {
        try {
            // The server's keyword text comes from remoteServer(). A CompanyUnusable answer is
            // turned into NoCompanyOpen, the same number a local connection gives when no file is
            // open.
            m_server.emplace(Company::server(remoteServer()));
        } catch (const vb::Error& e) {
            // A database without a company answers, but there is nothing to share.
            if (e.number() == err::CompanyUnusable) throw vb::Error(err::NoCompanyOpen, e.description());
            throw;
        }
    }
    // This is reached only after a remote server connection has succeeded.
    m_connected = true;
}

void QBSessionManager::BeginSession(const QString& companyFile, int) {
    if (!m_connected) throw vb::Error(err::NotConnected, QStringLiteral("There is no connection to begin a session on"));
    if (m_connectionType == ctRemoteQBD) {
        if (!companyFile.isEmpty() && companyFile != m_server->name())
            throw vb::Error(err::OtherCompanyOpen, QStringLiteral("The server shares the company \"%1\", not \"%2\"").arg(m_server->name(), companyFile));
        // The session takes over the server connection. The explicit reset is needed because a
        // moved-from optional still holds a value.
        m_session = std::move(m_server);
        m_server.reset();
        return;
    }
    // With no name the open file is used. A given name must resolve to the same absolute path, so
    // a relative "books.qbw" matches the open file if it resolves to it.
    const QString open = openCompanyFile();
    if (open.isEmpty()) throw vb::Error(err::NoCompanyOpen, QStringLiteral("No company file is open in the accounting program"));
    if (!companyFile.isEmpty() && QFileInfo(companyFile).absoluteFilePath() != QFileInfo(open).absoluteFilePath())
        throw vb::Error(err::OtherCompanyOpen, QStringLiteral("The company file %1 is open, not %2").arg(open, companyFile));
    m_session.emplace(Company::file(open));
}

Company& QBSessionManager::company() const {
    if (!m_session) throw vb::Error(err::NotConnected, QStringLiteral("There is no session"));
    // const_cast lets const calls such as QBXMLVersionsForSession reach the company.
    return const_cast<Company&>(*m_session);
}

QStringList QBSessionManager::QBXMLVersionsForSession() const { return company().versions(); }

std::unique_ptr<IMsgSetRequest> QBSessionManager::CreateMsgSetRequest(const QString& country, int major, int minor) const {
    // Called only for its check: without a session this throws NotConnected before a request is
    // built.
    company();
    return std::make_unique<IMsgSetRequest>(country, major, minor);
}

IMsgSetResponse QBSessionManager::DoRequests(const IMsgSetRequest& request) {
    // The app name recorded by OpenConnection2 goes with every request.
    return IMsgSetResponse(company().process(request.ToXMLString(), m_appName));
}

void QBSessionManager::EndSession() { m_session.reset(); }

// Drops the session and any unused server connection; a new OpenConnection2 is needed before the
// next session.
void QBSessionManager::CloseConnection() {
    m_session.reset();
    m_server.reset();
    m_connected = false;
}

}  // namespace qb
