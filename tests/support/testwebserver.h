#pragma once
// The peer of the report to a web server in the tests, on the tests' web server
// (httptestserver.h): it takes the report record set from the body of the request on the report page,
// keeps the rows it accepted, and answers with a record set that holds a result per row -
// or, when told, answers wrongly or delivers its answer the way a failing server or
// network does.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QThread>
#include <QVariantMap>

#include "tests/support/httptestserver.h"

#include <atomic>
#include <memory>
#include <functional>

namespace rtest {

class TestWebServer {
public:
    enum class Answer {
        Results,      // 200 and a record set with intResult for every row, in the order sent
        ErrorStatus,  // 500 and an error page; nothing is stored
        EmptyBody,    // 200 without body; nothing is stored
        TooFewRows,   // 200 and results for every row but the last; the answered rows are stored
        NoRecordset,  // 200 and an HTML page; nothing is stored
    };

    // How the answer to a report travels (Whole unless set).
    using Delivery = hltest::HttpTestServer::Delivery;

    struct Request {
        QByteArray method;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case
        QByteArray body;
        QByteArray header(const QByteArray& name) const;
    };

    TestWebServer();
    ~TestWebServer();
    TestWebServer(const TestWebServer&) = delete;
    TestWebServer& operator=(const TestWebServer&) = delete;

    // The address to put into the report value ("http://127.0.0.1:<port>/horalind").
    QString baseUrl() const;
    quint16 port() const { return m_port; }

    void setAnswer(Answer answer);
    // paceBytes: what a Trickle sends every 100 ms.
    void setDelivery(Delivery delivery, qsizetype paceBytes = 1);
    // The result of a received row (its fields by name); 1 when not set.
    void setResultRule(std::function<qint64(const QVariantMap& row)> rule);
    // Answer records carry intRowCounter too and come in the reverse order of the rows.
    void setAnswerByCounter(bool on);

    // Serves a file under a path below the base address ("HLSettings.xml").
    void setFile(const QString& name, const QByteArray& content);

    QList<Request> requests() const;
    // The rows stored so far (every row answered with 1), with their fields by name.
    QList<QVariantMap> storedRows() const;

private:
    QByteArray respond(const Request& request);

    mutable QMutex m_mutex;
    Answer m_answer = Answer::Results;
    Delivery m_delivery = Delivery::Whole;
    qsizetype m_pace = 1;
    bool m_byCounter = false;
    std::function<qint64(const QVariantMap&)> m_rule;
    QList<Request> m_requests;
    QList<QVariantMap> m_stored;
    QHash<QByteArray, QByteArray> m_files;

    std::unique_ptr<hltest::HttpTestServer> m_server;
    quint16 m_port = 0;
};

}  // namespace rtest
