/*
 * Plays the partner web service that the programs upload time entries to and download text from.
 * An HttpTestServer handler turns each HTTP request into a PartnerPeer::Request and calls
 * respond(), which records it, checks the site code and credentials in the query, and answers by
 * the failure, rule and download settings the test chose. An upload body must be a single INSERT
 * statement with a fixed column order; parseStatement turns it into a row, which store() writes to
 * an SQLite file in a temporary folder and rows() reads back. The setters and respond() take
 * m_mutex, since the handler runs on the server thread while the test configures the peer from its
 * own.
 */
#include "tests/support/partnerpeer.h"

#include <QFile>
#include <QMutexLocker>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace hltest {

namespace {

// One order for all three uses: parseStatement expects the statement's columns in it, store()
// binds values in it, and the table is created with the same columns.
const QStringList kColumns = {"TimeActivityID", "EmployeeID", "ProjectID", "CustomerID", "SourceRef", "StartTime",
                              "EndTime", "ProjAssignID", "TaskID", "ActivityDate", "BillableHours", "ActualHours",
                              "BillCustomer", "ActivityGroup", "Description", "IsActive", "CreateDate", "CreatedBy"};

QByteArray httpAnswer(int status, const QByteArray& reason, const QByteArray& contentType, const QByteArray& body) {
    return HttpTestServer::answer(status, reason, contentType, body);
}

// Reads one value of the statement at text[i]; advances i.
bool parseValue(const QString& text, qsizetype& i, QVariant* value, QString* error) {
    // Skips spaces only; tabs and line breaks are not blanks here.
    const auto skipBlanks = [&] {
        while (i < text.size() && text[i] == QLatin1Char(' ')) ++i;
    };
    // A value that starts with a digit or '-' is a number; anything else must be text.
    if (i < text.size() && (text[i].isDigit() || text[i] == QLatin1Char('-'))) {
        qsizetype end = i + 1;
        while (end < text.size() && (text[end].isDigit() || QStringLiteral(".eE+-").contains(text[end]))) ++end;
        const QString number = text.mid(i, end - i);
        bool ok = false;
        // A '.', 'e' or 'E' makes the value a double; otherwise it is a qlonglong: "12" gives 12,
        // "1.5" gives 1.5.
        if (number.contains(QLatin1Char('.')) || number.contains(QLatin1Char('e')) || number.contains(QLatin1Char('E'))) {
            *value = number.toDouble(&ok);
        } else {
            *value = number.toLongLong(&ok);
        }
        // The comma operator sets the error, then returns false.
        if (!ok) return *error = QStringLiteral("bad number ") + number, false;
        i = end;
        return true;
    }
    QString s;
    for (;;) {
        // mid() rather than indexing, so reaching the end of the text cannot index past it.
        if (text.mid(i, 1) == QLatin1String("'")) {
            for (++i;; ++i) {
                if (i >= text.size()) return *error = QStringLiteral("unclosed text"), false;
                if (text[i] == QLatin1Char('\'')) {
                    // A doubled quote inside text is one quote: 'it''s' gives it's.
                    if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\'')) {
                        s += QLatin1Char('\'');
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                s += text[i];
            }
        } else if (text.mid(i, 5) == QLatin1String("CHAR(") || text.mid(i, 6) == QLatin1String("NCHAR(")) {
            const qsizetype open = text.indexOf(QLatin1Char('('), i);
            const qsizetype close = text.indexOf(QLatin1Char(')'), open);
            bool ok = false;
            const uint code = text.mid(open + 1, close - open - 1).toUInt(&ok);
            if (!ok || close < 0 || code > 0xFFFF) return *error = QStringLiteral("bad character number"), false;
            // The first letter tells CHAR, limited to ASCII, from NCHAR, limited to 0xFFFF.
            if (text[i] == QLatin1Char('C') && code > 127) return *error = QStringLiteral("CHAR beyond ASCII"), false;
            s += QChar(char16_t(code));
            i = close + 1;
        } else {
            return *error = QStringLiteral("value expected at ") + QString::number(i), false;
        }
        // Blanks are taken only before a '+'; otherwise i goes back, so the separator check in
        // parseStatement needs the ',' or ')' right after the value.
        const qsizetype save = i;
        skipBlanks();
        if (i < text.size() && text[i] == QLatin1Char('+')) {
            ++i;
            skipBlanks();
            continue;
        }
        i = save;
        break;
    }
    *value = s;
    return true;
}

}  // namespace

QVariantMap PartnerPeer::parseStatement(const QByteArray& body, QString* error) {
    // One byte above 127 anywhere rejects the whole body.
    for (char c : body)
        if (uchar(c) > 127) return *error = QStringLiteral("the body is not US-ASCII"), QVariantMap();
    const QString text = QString::fromLatin1(body);
    // The head must match exactly, with bracketed names joined by "],[" and no extra spaces:
    // "INSERT INTO TimeActivity ([TimeActivityID],[EmployeeID],…,[CreatedBy]) VALUES (".
    const QString head = QStringLiteral("INSERT INTO TimeActivity (") + QLatin1Char('[') + kColumns.join(QStringLiteral("],[")) +
                         QLatin1Char(']') + QStringLiteral(") VALUES (");
    if (!text.startsWith(head)) return *error = QStringLiteral("not the upload statement"), QVariantMap();
    qsizetype i = head.size();
    QVariantMap row;
    for (int k = 0; k < kColumns.size(); ++k) {
        QVariant v;
        // parseValue has already written the error.
        if (!parseValue(text, i, &v, error)) return {};
        row.insert(kColumns[k], v);
        // A ',' after each value and a ')' after the last, with nothing between.
        const QChar expected = k + 1 < kColumns.size() ? QLatin1Char(',') : QLatin1Char(')');
        if (i >= text.size() || text[i] != expected) return *error = QStringLiteral("separator expected at ") + QString::number(i), QVariantMap();
        ++i;
    }
    // Nothing may follow the closing ')', not even a semicolon or a space. A parsed row always has
    // all columns, so an empty map alone means failure.
    if (i != text.size()) return *error = QStringLiteral("more than one statement"), QVariantMap();
    return row;
}

PartnerPeer::PartnerPeer(const QString& certificateFile, const QString& keyFile) : m_dir(std::make_unique<QTemporaryDir>()) {
    m_dbPath = m_dir->path() + QStringLiteral("/quendra.sqlite");
    {
        // A unique connection name keeps the test thread and the server thread from sharing one
        // connection; the inner block ends the QSqlDatabase before removeDatabase, as Qt requires.
        const QString name = QStringLiteral("peer-") + QUuid::createUuid().toString(QUuid::Id128);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(m_dbPath);
            db.open();
            QSqlQuery(db).exec(QStringLiteral(
                "CREATE TABLE TimeActivity (TimeActivityID INTEGER, EmployeeID INTEGER, ProjectID INTEGER, CustomerID INTEGER, "
                "SourceRef INTEGER, StartTime TEXT, EndTime TEXT, ProjAssignID INTEGER, TaskID INTEGER, ActivityDate TEXT, "
                "BillableHours REAL, ActualHours REAL, BillCustomer INTEGER, ActivityGroup INTEGER, Description TEXT, "
                "IsActive INTEGER, CreateDate TEXT, CreatedBy TEXT)"));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    // The handler runs on the server thread and reaches the peer through this.
    m_server = std::make_unique<HttpTestServer>(
        [this](const HttpTestServer::Request& r) {
            Request request;
            request.method = r.method;
            request.page = r.page();
            request.query = r.query;
            request.rawTarget = r.target;
            request.contentType = r.header("content-type");
            request.body = r.body;
            Answer how = Answer::Success;
            HttpTestServer::Reply reply;
            reply.bytes = respond(request, &how);
            // The set download delivery applies only to the download page.
            if (request.page == "ohlqddownload.asp") {
                QMutexLocker lock(&m_mutex);
                reply.delivery = m_downloadDelivery;
                reply.paceBytes = m_downloadPace;
            }
            // Hold and CloseAfterRequest from respond() win over any other delivery, the
            // download's included.
            if (how == Answer::Hold) reply.delivery = HttpTestServer::Delivery::Hold;
            if (how == Answer::CloseAfterRequest) reply.delivery = HttpTestServer::Delivery::CloseWithoutAnswer;
            return reply;
        },
        certificateFile, keyFile);
}

// Stops and joins the server thread first, so the handler, which uses this, never runs while the
// peer is being destroyed.
PartnerPeer::~PartnerPeer() { m_server.reset(); }

quint16 PartnerPeer::port() const { return m_server->port(); }

QString PartnerPeer::location(const QString& siteCode) const {
    // The login page's address, with the scheme the server really speaks and its port.
    return QStringLiteral("%1://127.0.0.1:%2/qz/ohlqdlogin.asp?sitecode=%3").arg(m_server->scheme()).arg(m_server->port()).arg(siteCode);
}

void PartnerPeer::setCredentials(const QString& siteCode, const QString& user, const QString& password) {
    QMutexLocker lock(&m_mutex);
    m_site = siteCode;
    m_user = user;
    m_password = password;
}

void PartnerPeer::setAnswerRule(std::function<Answer(int, const QVariantMap&)> rule) {
    QMutexLocker lock(&m_mutex);
    m_rule = std::move(rule);
    // Resetting the count makes the new rule's first index 0.
    m_uploads = 0;
}

void PartnerPeer::setRefusal(const QString& text) {
    QMutexLocker lock(&m_mutex);
    m_refusal = text;
}

void PartnerPeer::setDownloadAnswer(const QByteArray& text) {
    QMutexLocker lock(&m_mutex);
    m_download = text;
}

void PartnerPeer::setFailure(Failure failure) {
    QMutexLocker lock(&m_mutex);
    m_failure = failure;
}

void PartnerPeer::setRawAnswer(std::function<QByteArray(const Request&)> answer) {
    QMutexLocker lock(&m_mutex);
    m_raw = std::move(answer);
}

void PartnerPeer::setDownloadDelivery(HttpTestServer::Delivery delivery, qsizetype paceBytes) {
    QMutexLocker lock(&m_mutex);
    m_downloadDelivery = delivery;
    m_downloadPace = paceBytes;
}

void PartnerPeer::setDownloadHeld(bool held) {
    QMutexLocker lock(&m_mutex);
    m_downloadHeld = held;
}

QList<PartnerPeer::Request> PartnerPeer::requests() const {
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

void PartnerPeer::store(const QVariantMap& row) {
    const QString name = QStringLiteral("peer-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_dbPath);
        db.open();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO TimeActivity (%1) VALUES (%2)")
                           .arg(kColumns.join(QLatin1Char(',')), QStringList(kColumns.size(), QStringLiteral("?")).join(QLatin1Char(','))));
        for (const QString& c : kColumns) insert.addBindValue(row.value(c));
        insert.exec();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QList<QVariantMap> PartnerPeer::rows() const {
    QList<QVariantMap> out;
    const QString name = QStringLiteral("peer-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_dbPath);
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT * FROM TimeActivity ORDER BY rowid"));
        while (q.next()) {
            QVariantMap row;
            for (int i = 0; i < q.record().count(); ++i) row.insert(q.record().fieldName(i), q.value(i));
            out << row;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

QByteArray PartnerPeer::respond(const Request& request, Answer* how) {
    QMutexLocker lock(&m_mutex);
    // Every request is recorded, before any check and whatever its answer.
    m_requests << request;
    *how = Answer::Success;
    // Fully decoded, so percent-escapes compare as plain text against the set credentials.
    const QString site = request.query.queryItemValue(QStringLiteral("sitecode"), QUrl::FullyDecoded);
    const QString user = request.query.queryItemValue(QStringLiteral("userid"), QUrl::FullyDecoded);
    const QString password = request.query.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
    const QByteArray html = "text/html; charset=utf-8";
    // A raw answer overrides the failures and every check; how stays Success, so the bytes are
    // delivered whole, or by the download delivery on the download page.
    if (m_raw) return m_raw(request);
    switch (m_failure) {
    case Failure::None: break;
    // Bytes that are neither text nor HTML, echoing the raw request target.
    case Failure::Garbage: return httpAnswer(200, "OK", "application/octet-stream", QByteArray("\x01\xfe<?garbage ") + request.rawTarget);
    case Failure::EchoServerError: {
        // An error page echoing the method, the target and each decoded query item, HTML-escaped.
        QByteArray page = "<html><body><h1>Internal Server Error</h1><p>" + request.method + ' ' +
                          QString::fromLatin1(request.rawTarget).toHtmlEscaped().toUtf8() + "</p><ul>";
        for (const auto& [key, value] : request.query.queryItems(QUrl::FullyDecoded))
            page += "<li>" + key.toHtmlEscaped().toUtf8() + " = " + value.toHtmlEscaped().toUtf8() + "</li>";
        return httpAnswer(500, "Internal Server Error", html, page + "</ul></body></html>");
    }
    // Empty bytes; the handler turns Hold into a delivery that sends nothing.
    case Failure::Hold: *how = Answer::Hold; return {};
    case Failure::Close: *how = Answer::CloseAfterRequest; return {};
    }
    if (request.page == "ohlqddownload.asp") {
        // Download refusals start with "ERROR:"; the upload refusals below do not.
        if (site != m_site) return httpAnswer(200, "OK", "text/plain", "ERROR:Invalid site code or site key. Kindly try again.");
        if (user != m_user || password != m_password) return httpAnswer(200, "OK", "text/plain", "ERROR:Authorisation failed");
        // The bytes are still built, but a Hold delivery sends none of them.
        if (m_downloadHeld) *how = Answer::Hold;
        return httpAnswer(200, "OK", "text/plain; charset=utf-8", m_download);
    }
    // Any page other than download or upload is not found.
    if (request.page != "ohlqdupload.asp")
        return httpAnswer(404, "Not Found", html, "<html><body><h1>Not Found</h1><p>No such page here.</p></body></html>");
    if (site != m_site) return httpAnswer(200, "OK", "text/plain", "Invalid site code or site key. Kindly try again.");
    if (user != m_user || password != m_password) return httpAnswer(200, "OK", "text/plain", "Authorisation failed");
    QString error;
    const QVariantMap row = parseStatement(request.body, &error);
    if (row.isEmpty()) return httpAnswer(200, "OK", "text/plain", "The statement was not understood: " + error.toUtf8());
    // Counts only statements that passed the credentials and parsed, from 0 after setAnswerRule:
    // the first such upload gets index 0.
    const int index = m_uploads++;
    *how = m_rule ? m_rule(index, row) : Answer::Success;
    switch (*how) {
    case Answer::Success:
        store(row);
        return httpAnswer(200, "OK", "text/plain", "SUCCESS");
    case Answer::SuccessHtml:
        store(row);
        return httpAnswer(200, "OK", html, "<html><head><title>Upload</title></head><body> success </body></html>");
    case Answer::Refuse:
        return httpAnswer(200, "OK", "text/plain", m_refusal.toUtf8());
    case Answer::NotFound:
        return httpAnswer(404, "Not Found", html, "<html><body><h1>Not Found</h1></body></html>");
    case Answer::ServerError:
        return httpAnswer(500, "Internal Server Error", html, "<html><body><p>Microsoft VBScript runtime error '800a000d'</p></body></html>");
    // The row is stored although nothing is answered: the upload took effect, but the client never
    // learns of it.
    case Answer::Hold:
    case Answer::CloseAfterRequest:
        store(row);
        return {};
    }
    return {};
}

bool PartnerPeer::makeCertificate(const QString& folder, QString* certificateFile, QString* keyFile) {
    *certificateFile = folder + QStringLiteral("/peer-cert.pem");
    *keyFile = folder + QStringLiteral("/peer-key.pem");
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
             QStringLiteral("-nodes"), QStringLiteral("-keyout"), *keyFile, QStringLiteral("-out"), *certificateFile,
             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
             QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    // At most 30 seconds; success needs a normal exit with code 0 and the certificate file in
    // place.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 &&
           QFile::exists(*certificateFile);
}

bool PartnerPeer::makeAuthorityCertificate(const QString& folder, QString* authorityFile, QString* certificateFile, QString* keyFile) {
    *authorityFile = folder + QStringLiteral("/authority.pem");
    *certificateFile = folder + QStringLiteral("/server-cert.pem");
    *keyFile = folder + QStringLiteral("/server-key.pem");
    const QString authorityKey = folder + QStringLiteral("/authority-key.pem");
    const QString request = folder + QStringLiteral("/server.csr");
    const QString extensions = folder + QStringLiteral("/server.ext");
    QFile ext(extensions);
    if (!ext.open(QIODevice::WriteOnly)) return false;
    // Extensions for the server certificate: not an authority, named by IP 127.0.0.1.
    ext.write("basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n");
    ext.close();
    const auto openssl = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("openssl"), args);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    // Three openssl steps, each run only if the one before succeeded: a self-signed authority
    // allowed to sign certificates, a server key with its signing request, then that request
    // signed by the authority with the extension file. -CAcreateserial writes a serial file next
    // to the authority.
    return openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                    QStringLiteral("-nodes"), QStringLiteral("-keyout"), authorityKey, QStringLiteral("-out"), *authorityFile,
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Horalind Test Authority"),
                    QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                    QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}) &&
           openssl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                    QStringLiteral("-keyout"), *keyFile, QStringLiteral("-out"), request, QStringLiteral("-subj"),
                    QStringLiteral("/CN=127.0.0.1")}) &&
           openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request, QStringLiteral("-CA"), *authorityFile,
                    QStringLiteral("-CAkey"), authorityKey, QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), *certificateFile,
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), extensions});
}

}  // namespace hltest
