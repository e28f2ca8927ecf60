#pragma once
// The partner time-billing service's peer in the tests, on the tests' web server
// (httptestserver.h; HTTPS when given a certificate). Its upload page checks
// site code, user and password of the decoded query, reads the body strictly as the one
// INSERT INTO TimeActivity statement the client writes (doubled quotes, CHAR(13) and
// CHAR(10), NCHAR(n) between literals) and stores the row in an SQLite TimeActivity table;
// its download page answers with the text the test gives. How it answers each upload is up
// to the test.
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>
#include <QVariantMap>

#include "tests/support/httptestserver.h"

#include <atomic>
#include <functional>
#include <memory>

namespace hltest {

class PartnerPeer {
public:
    enum class Answer {
        Success,          // "SUCCESS" as text/plain; the row is stored
        SuccessHtml,      // an HTML page whose body reads " success "; the row is stored
        Refuse,           // the refusal text (setRefusal) as text/plain; nothing stored
        NotFound,         // 404 with an HTML page; nothing stored
        ServerError,      // 500 with an HTML page; nothing stored
        Hold,             // the row is stored, then no answer until the client goes away
        CloseAfterRequest,// the row is stored, then the connection is closed without answer
    };

    // A failure that answers every request of either page, before anything else is looked at.
    enum class Failure {
        None,
        Garbage,          // 200 with bytes that are neither an answer nor an error text
        EchoServerError,  // 500 with an HTML page that shows the request, its query values decoded
        Hold,             // no answer until the client goes away
        Close,            // the connection closed without answer
    };

    struct Request {
        QByteArray method;
        QByteArray page;      // the path's last part ("ohlqdupload.asp")
        QUrlQuery query;      // decoded
        QByteArray rawTarget; // the request target as sent
        QByteArray contentType;
        QByteArray body;
    };

    // certificateFile/keyFile (PEM): serve HTTPS instead of HTTP.
    explicit PartnerPeer(const QString& certificateFile = {}, const QString& keyFile = {});
    ~PartnerPeer();
    PartnerPeer(const PartnerPeer&) = delete;
    PartnerPeer& operator=(const PartnerPeer&) = delete;

    quint16 port() const;
    // The QZLocation of this service for a site code: "<scheme>://127.0.0.1:<port>/qz/" and a
    // page name of 14 characters, "?sitecode=" and the site code.
    QString location(const QString& siteCode = QStringLiteral("S1")) const;

    void setCredentials(const QString& siteCode, const QString& user, const QString& password);
    // The answer to the n-th upload (0-based, counted from this call on).
    void setAnswerRule(std::function<Answer(int index, const QVariantMap& row)> rule);
    void setRefusal(const QString& text);
    void setDownloadAnswer(const QByteArray& text);
    // The download page holds its answer until the client goes away.
    void setDownloadHeld(bool held);
    // How the download page's answers travel (Whole unless set); paceBytes: what a Trickle
    // sends every 100 ms.
    void setDownloadDelivery(HttpTestServer::Delivery delivery, qsizetype paceBytes = 1);
    void setFailure(Failure failure);
    // When set, answers every request of either page with the whole HTTP answer it gives
    // (see HttpTestServer::answer), before anything else is looked at; the request is kept.
    void setRawAnswer(std::function<QByteArray(const Request&)> answer);

    QList<Request> requests() const;
    // The rows stored in TimeActivity, columns by name, in the order stored.
    QList<QVariantMap> rows() const;
    // Parses a request body as the upload statement (what the upload page does); the row or
    // an empty map with why in *error.
    static QVariantMap parseStatement(const QByteArray& body, QString* error);

    // A self-signed certificate for 127.0.0.1 and its key, written into folder (openssl).
    static bool makeCertificate(const QString& folder, QString* certificateFile, QString* keyFile);
    // A private certificate authority (authorityFile) and a certificate for 127.0.0.1 that it
    // signed, with its key, written into folder (openssl).
    static bool makeAuthorityCertificate(const QString& folder, QString* authorityFile, QString* certificateFile, QString* keyFile);

private:
    QByteArray respond(const Request& request, Answer* delivery);
    void store(const QVariantMap& row);

    mutable QMutex m_mutex;
    QString m_site = QStringLiteral("S1"), m_user = QStringLiteral("anna"), m_password = QStringLiteral("secret");
    std::function<Answer(int, const QVariantMap&)> m_rule;
    QString m_refusal = QStringLiteral("Authorisation failed");
    QByteArray m_download;
    bool m_downloadHeld = false;
    HttpTestServer::Delivery m_downloadDelivery = HttpTestServer::Delivery::Whole;
    qsizetype m_downloadPace = 1;
    Failure m_failure = Failure::None;
    std::function<QByteArray(const Request&)> m_raw;
    QList<Request> m_requests;
    int m_uploads = 0;
    QString m_dbPath;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HttpTestServer> m_server;
};

}  // namespace hltest
