/*
 * Each request the HTTP test server gets passes through the handler built in the constructor to
 * respond(). respond() records the request, then serves a file set with setFile, answers 404 for
 * an unknown path, or answers the report page as setAnswer chose. The settings, the recorded
 * requests and the stored rows share one mutex between the test's calls and that handler.
 */
#include "tests/support/testwebserver.h"

#include "platform/ado/recordset.h"
#include "platform/vb/variant.h"

#include <QMutexLocker>

#include <algorithm>

namespace rtest {

namespace {

QByteArray httpAnswer(int status, const QByteArray& reason, const QByteArray& contentType, const QByteArray& body) {
    return hltest::HttpTestServer::answer(status, reason, contentType, body);
}

}  // namespace

// Names are kept in lower case, so any spelling of the name finds the first match; a missing
// header and an empty one both give an empty array.
QByteArray TestWebServer::Request::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first == name.toLower()) return h.second;
    return {};
}

TestWebServer::TestWebServer()
    : m_server(std::make_unique<hltest::HttpTestServer>([this](const hltest::HttpTestServer::Request& r) {
          // The recorded path is the request target as sent, and files and the report page are
          // matched against it.
          Request request{r.method, r.target, r.headers, r.body};
          hltest::HttpTestServer::Reply reply;
          reply.bytes = respond(request);
          // The mutex is taken only after respond has released it; it is not recursive, so holding
          // it across respond would block.
          QMutexLocker lock(&m_mutex);
          // Only the report page's answers travel as the test says.
          if (r.path.endsWith("/HLReport.asp")) {
              reply.delivery = m_delivery;
              reply.paceBytes = m_pace;
          }
          return reply;
      })),
      m_port(m_server->port()) {}

TestWebServer::~TestWebServer() = default;

QString TestWebServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/horalind").arg(m_port); }

void TestWebServer::setAnswer(Answer answer) {
    QMutexLocker lock(&m_mutex);
    m_answer = answer;
}

void TestWebServer::setDelivery(Delivery delivery, qsizetype paceBytes) {
    QMutexLocker lock(&m_mutex);
    m_delivery = delivery;
    m_pace = paceBytes;
}

void TestWebServer::setResultRule(std::function<qint64(const QVariantMap&)> rule) {
    QMutexLocker lock(&m_mutex);
    m_rule = std::move(rule);
}

void TestWebServer::setAnswerByCounter(bool on) {
    QMutexLocker lock(&m_mutex);
    m_byCounter = on;
}

void TestWebServer::setFile(const QString& name, const QByteArray& content) {
    QMutexLocker lock(&m_mutex);
    // setFile("HLSettings.xml") serves "/horalind/HLSettings.xml", the path below baseUrl(); files
    // are looked up before the report page, so a file named HLReport.asp takes that page's place.
    m_files.insert("/horalind/" + name.toUtf8(), content);
}

QList<TestWebServer::Request> TestWebServer::requests() const {
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

QList<QVariantMap> TestWebServer::storedRows() const {
    QMutexLocker lock(&m_mutex);
    return m_stored;
}

QByteArray TestWebServer::respond(const Request& request) {
    QMutexLocker lock(&m_mutex);
    m_requests << request;
    if (m_files.contains(request.path)) return httpAnswer(200, "OK", "text/xml", m_files.value(request.path));
    if (!request.path.endsWith("/HLReport.asp")) return httpAnswer(404, "Not Found", "text/html", "<html>no such page</html>");
    switch (m_answer) {
    case Answer::ErrorStatus:
        return httpAnswer(500, "Internal Server Error", "text/html", "<html><body>The report could not be stored.</body></html>");
    case Answer::EmptyBody:
        return httpAnswer(200, "OK", "text/xml", QByteArray());
    case Answer::NoRecordset:
        return httpAnswer(200, "OK", "text/html", "<html><body>Welcome</body></html>");
    case Answer::Results:
    case Answer::TooFewRows:
        break;
    }

    // The rows as sent.
    QList<QVariantMap> rows;
    try {
        auto sent = ado::Recordset::create();
        sent->OpenXml(QString::fromUtf8(request.body));
        // MoveFirst runs only when there are rows; an empty record set is at Eof already and
        // leaves rows empty.
        if (sent->RecordCount() > 0) sent->MoveFirst();
        while (!sent->Eof()) {
            QVariantMap row;
            for (const QString& name : sent->Fields().names()) row.insert(name, sent->Fields(name).Value());
            rows << row;
            sent->MoveNext();
        }
    } catch (const std::exception& e) {
        // A body that is no readable record set gets 400 with the exception's text and stores
        // nothing.
        return httpAnswer(400, "Bad Request", "text/html", QByteArray("<html>") + e.what() + "</html>");
    }
    // The dropped last row is neither answered nor stored; with no rows nothing is dropped.
    if (m_answer == Answer::TooFewRows && !rows.isEmpty()) rows.removeLast();

    auto answer = ado::Recordset::create();
    if (m_byCounter) answer->Fields().Append(QStringLiteral("intRowCounter"), ado::adBigInt);
    answer->Fields().Append(QStringLiteral("intResult"), ado::adBigInt);
    answer->Open();
    QList<QVariantMap> order = rows;
    // Rows with intRowCounter 1, 2, 3 are then answered, and stored, as 3, 2, 1.
    if (m_byCounter) std::reverse(order.begin(), order.end());
    for (const QVariantMap& row : order) {
        // The rule runs with the mutex held, so it must not call requests(), storedRows() or a
        // setter of this server.
        const qint64 code = m_rule ? m_rule(row) : 1;
        // A row given any code other than 1 is still answered but left out of storedRows().
        if (code == 1) m_stored << row;
        answer->AddNew();
        if (m_byCounter) answer->Fields(QStringLiteral("intRowCounter")).setValue(row.value(QStringLiteral("intRowCounter")));
        answer->Fields(QStringLiteral("intResult")).setValue(code);
        answer->Update();
    }
    return httpAnswer(200, "OK", "text/xml; charset=utf-8", answer->SaveToXml().toUtf8());
}

}  // namespace rtest
