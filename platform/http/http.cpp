#include "platform/http/http.h"

#include "platform/vb/error.h"

#include "platform/http/answerreader.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QStringConverter>
#include <QTcpSocket>
#include <QStringList>
#include <QTimer>
#include <QtNetwork/qtnetwork-config.h>
#if QT_CONFIG(ssl)
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#endif

#include <algorithm>
#include <atomic>
#include <memory>

namespace http {

void Abort::abort() {
    m_aborted = true;
    if (m_hook) m_hook();
}

// Connects an Abort to the wait of one exchange for as long as it lives.
class AbortHook {
public:
    AbortHook(Abort* abort, std::function<void()> hook) : m_abort(abort) {
        if (m_abort) m_abort->m_hook = std::move(hook);
    }
    ~AbortHook() {
        if (m_abort) m_abort->m_hook = nullptr;
    }
    AbortHook(const AbortHook&) = delete;
    AbortHook& operator=(const AbortHook&) = delete;

private:
    Abort* m_abort;
};

namespace {

// Redirects followed before the request fails (a server that redirects in a circle).
constexpr int kMaxRedirects = 10;
// How much the socket takes in between two reads.
constexpr qint64 kReadBufferBytes = 256 * 1024;

int initialSilenceLimit() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("HL_HTTP_SILENCE_MS", &ok);
    return ok && ms >= 0 ? ms : kDefaultSilenceMs;
}

std::atomic<int> g_defaultSilenceMs{initialSilenceLimit()};

QString describe(const QByteArray& method, const QUrl& url) {
    // The query stays out of every message: its values may be secrets (a password, a key).
    return QString::fromLatin1(method) + QLatin1Char(' ') + url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
}

[[noreturn]] void fail(qint32 number, const QString& what) {
    throw vb::Error(number, what, QStringLiteral("http"));
}

bool isWeb(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

int portOf(const QUrl& url) { return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80); }

// Whether two web addresses name the same scheme, host and port.
bool sameServer(const QUrl& a, const QUrl& b) {
    return b.isValid() && isWeb(b) && !b.host().isEmpty() && a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
}

// "scheme://host:port" of an address, nothing of its user, path, query or fragment.
QString serverOf(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return QStringLiteral("an address without a server");
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
    return url.scheme().toLower() + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(portOf(url));
}

QByteArray requestBytes(const QByteArray& method, const QUrl& url, const QByteArray& body, const Headers& headers) {
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty()) target = "/";
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) host = '[' + host + ']';
    const int defaultPort = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    if (url.port(defaultPort) != defaultPort) host += ':' + QByteArray::number(url.port());

    QByteArray out = method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    bool typed = false;
    for (const auto& h : headers) {
        const QByteArray name = h.first.toLower();
        // The framing of the exchange is ours.
        if (name == "host" || name == "content-length" || name == "connection" || name == "transfer-encoding") continue;
        typed |= name == "content-type";
        out += h.first + ": " + h.second + "\r\n";
    }
    if (!body.isEmpty() && !typed) out += "Content-Type: application/octet-stream\r\n";
    if (!body.isEmpty() || method == "POST" || method == "PUT") out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out + body;
}

[[noreturn]] void failAborted(const QByteArray& method, const QUrl& url) {
    fail(err::Aborted, QStringLiteral("%1 was cancelled").arg(describe(method, url)));
}

#if QT_CONFIG(ssl)
// The authorities a secure connection trusts, as the other programs of the machine do: the
// system's store (Qt's default), and the certificates of the file SSL_CERT_FILE and of the
// folders of SSL_CERT_DIR (separated by ":"), both in PEM.
void trustAsTheSystemDoes(QSslSocket& socket) {
    QList<QSslCertificate> named;
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    if (!file.isEmpty()) named += QSslCertificate::fromPath(file, QSsl::Pem);
    for (const QString& folder : qEnvironmentVariable("SSL_CERT_DIR").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        named += QSslCertificate::fromPath(QDir(folder).filePath(QStringLiteral("*")), QSsl::Pem, QSslCertificate::PatternSyntax::Wildcard);
    if (named.isEmpty()) return;
    // A list of its own replaces the loading of the system's store on demand: the store goes in too.
    QSslConfiguration trust = socket.sslConfiguration();
    trust.setCaCertificates(trust.caCertificates() + QSslConfiguration::systemCaCertificates() + named);
    socket.setSslConfiguration(trust);
}
#endif

// One request on a connection of its own, up to the end of the answer, the limit on silence
// or an abort. Gives the complete answer, or throws.
AnswerReader exchange(const QByteArray& method, const QUrl& url, const QByteArray& body, const Options& options, const Headers& headers,
                      int silenceMs) {
    Abort* abort = options.abort;
    if (abort && abort->aborted()) failAborted(method, url);
    const bool secure = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    std::unique_ptr<QTcpSocket> socket;
#if QT_CONFIG(ssl)
    if (secure) {
        if (!QSslSocket::supportsSsl())
            fail(err::SecureChannel, QStringLiteral("%1 failed: secure connections are not available").arg(describe(method, url)));
        socket = std::make_unique<QSslSocket>();
    }
#else
    if (secure) fail(err::SecureChannel, QStringLiteral("%1 failed: secure connections are not available").arg(describe(method, url)));
#endif
    if (!socket) socket = std::make_unique<QTcpSocket>();
    socket->setReadBufferSize(kReadBufferBytes);

    AnswerReader reader(options.maxBodyBytes, method == "HEAD");
    QAbstractSocket::SocketError socketError = QAbstractSocket::UnknownSocketError;
    QString socketErrorText;
    bool failed = false;
    bool timedOut = false;
    QEventLoop loop;
    // Silence: started anew whenever a byte comes in or goes out.
    QTimer silence;
    silence.setSingleShot(true);
    const auto active = [&] {
        if (silenceMs > 0) silence.start(silenceMs);
    };
    // After a body with its length: the wait for the end of the connection.
    QTimer closeWait;
    closeWait.setSingleShot(true);

    qint64 reported = -1;
    const auto read = [&] {
        if (socket->bytesAvailable() > 0) active();
        while (reader.state() == AnswerReader::State::Reading && socket->bytesAvailable() > 0)
            reader.feed(socket->read(kReadBufferBytes));
        if (options.progress && reader.bodyStarted() && reader.body().size() != reported && reader.state() != AnswerReader::State::Failed) {
            reported = reader.body().size();
            options.progress(reported, reader.expectedLength());
        }
        if (reader.state() != AnswerReader::State::Reading) loop.quit();
        else if (reader.awaitingClose() && !closeWait.isActive()) closeWait.start(silenceMs > 0 ? std::min(silenceMs, kCloseWaitMs) : kCloseWaitMs);
    };
    const auto ended = [&] {
        read();
        reader.closed();
        loop.quit();
    };
    bool sent = false;
    const auto send = [&] {
        sent = true;
        socket->write(requestBytes(method, url, body, headers));
    };
    QObject::connect(socket.get(), &QIODevice::readyRead, &loop, read);
    QObject::connect(socket.get(), &QAbstractSocket::disconnected, &loop, ended);
    QObject::connect(socket.get(), &QIODevice::bytesWritten, &loop, active);
    QObject::connect(socket.get(), &QAbstractSocket::connected, &loop, active);
    QObject::connect(socket.get(), &QAbstractSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError e) {
        // A connection broken off after a whole body has added nothing to it.
        if (e == QAbstractSocket::RemoteHostClosedError || reader.awaitingClose()) return ended();
        if (reader.state() != AnswerReader::State::Reading) return loop.quit();
        failed = true;
        socketError = e;
        socketErrorText = socket->errorString();
        loop.quit();
    });
    QObject::connect(&silence, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    QObject::connect(&closeWait, &QTimer::timeout, &loop, [&] {
        read();
        reader.settle();
        loop.quit();
    });
    QStringList sslErrorTexts;
    bool aborted = false;
    AbortHook hook(abort, [&] {
        aborted = true;
        loop.quit();
    });

    const quint16 port = quint16(url.port(secure ? 443 : 80));
#if QT_CONFIG(ssl)
    if (secure) {
        auto* ssl = static_cast<QSslSocket*>(socket.get());
        trustAsTheSystemDoes(*ssl);
        QObject::connect(ssl, &QSslSocket::encrypted, &loop, send);
        QObject::connect(ssl, &QSslSocket::encrypted, &loop, active);
        QObject::connect(ssl, &QSslSocket::encryptedBytesWritten, &loop, active);
        QObject::connect(ssl, &QSslSocket::sslErrors, &loop, [&](const QList<QSslError>& errors) {
            for (const QSslError& e : errors) sslErrorTexts << e.errorString();
        });
        ssl->connectToHostEncrypted(url.host(), port);
    } else
#endif
    {
        QObject::connect(socket.get(), &QAbstractSocket::connected, &loop, send);
        socket->connectToHost(url.host(), port);
    }
    active();
    if (reader.state() == AnswerReader::State::Reading && !failed)
        loop.exec(abort ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    silence.stop();
    closeWait.stop();
    QObject::disconnect(socket.get(), nullptr, &loop, nullptr);
    socket->abort();

    if (aborted) failAborted(method, url);
    // A secure connection that never came about: nothing of the request left this machine.
    if (secure && !sent && !timedOut) {
        QString why = sslErrorTexts.join(QStringLiteral("; "));
        if (why.isEmpty()) why = socketErrorText;
        if (why.isEmpty()) why = QStringLiteral("the server ended the connection during the handshake");
        if (socketError == QAbstractSocket::ConnectionRefusedError || socketError == QAbstractSocket::HostNotFoundError)
            fail(err::ResourceNotFound, QStringLiteral("%1 failed: the server cannot be reached (%2)").arg(describe(method, url), why));
        fail(err::SecureChannel, QStringLiteral("%1 failed: the secure connection was refused (%2)").arg(describe(method, url), why));
    }

    if (reader.state() == AnswerReader::State::Complete) return reader;
    if (reader.state() == AnswerReader::State::Failed)
        fail(err::DownloadFailure, QStringLiteral("%1 failed: %2").arg(describe(method, url), reader.failureText()));
    if (timedOut)
        fail(err::ConnectionTimeout, QStringLiteral("%1 failed: nothing came from the server for %2 seconds%3")
                                         .arg(describe(method, url))
                                         .arg(silenceMs / 1000.0)
                                         .arg(sent ? (reader.body().isEmpty() && reader.status() == 0
                                                          ? QStringLiteral(" after the request went out")
                                                          : QStringLiteral(", after %1 bytes of its answer").arg(reader.body().size()))
                                                   : QStringLiteral(" while connecting")));
    switch (socketError) {
    case QAbstractSocket::SslHandshakeFailedError:
        fail(err::SecureChannel, QStringLiteral("%1 failed: the secure connection was refused (%2)").arg(describe(method, url), socketErrorText));
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::HostNotFoundError:
        fail(err::ResourceNotFound, QStringLiteral("%1 failed: the server cannot be reached (%2)").arg(describe(method, url), socketErrorText));
    default:
        fail(err::DownloadFailure, QStringLiteral("%1 failed: %2").arg(describe(method, url), socketErrorText));
    }
}

}  // namespace

QByteArray Response::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return {};
}

namespace {

// The body as text by the character set the answer declares, else by its byte order mark,
// else as UTF-8 or, failing that, Latin-1. *valid: whether its bytes are valid in the
// declared (or marked) character set.
QString decodeBody(const Response& r, bool* valid, QByteArray* charset) {
    *valid = true;
    const QByteArray type = r.header("Content-Type");
    const int at = type.toLower().indexOf("charset=");
    if (at >= 0) {
        QByteArray name = type.mid(at + 8).trimmed();
        const int end = name.indexOf(';');
        if (end >= 0) name = name.left(end).trimmed();
        if (name.startsWith('"') && name.endsWith('"') && name.size() >= 2) name = name.mid(1, name.size() - 2);
        if (auto enc = QStringConverter::encodingForName(name.constData())) {
            QStringDecoder decoder(*enc, QStringConverter::Flag::Stateless);
            const QString s = decoder.decode(r.body);
            *valid = !decoder.hasError();
            *charset = name;
            return s;
        }
    }
    if (auto bom = QStringConverter::encodingForData(r.body)) {
        QStringDecoder decoder(*bom, QStringConverter::Flag::Stateless);
        const QString s = decoder.decode(r.body);
        *valid = !decoder.hasError();
        *charset = QByteArray(QStringConverter::nameForEncoding(*bom));
        return s;
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString s = utf8.decode(r.body);
    if (!utf8.hasError()) return s;
    return QString::fromLatin1(r.body);
}

}  // namespace

QString Response::text() const {
    bool valid = true;
    QByteArray charset;
    return decodeBody(*this, &valid, &charset);
}

std::optional<QString> Response::declaredText(QByteArray* charset) const {
    bool valid = true;
    QByteArray name;
    QString s = decodeBody(*this, &valid, &name);
    if (charset) *charset = name;
    if (!valid) return std::nullopt;
    return s;
}

void setDefaultSilenceLimit(int ms) { g_defaultSilenceMs.store(ms < 0 ? initialSilenceLimit() : ms); }

int defaultSilenceLimit() { return g_defaultSilenceMs.load(); }

Response request(const QByteArray& method, const QUrl& url, const QByteArray& body, const Options& options) {
    if (!url.isValid() || url.scheme().isEmpty() || (isWeb(url) && url.host().isEmpty()))
        fail(err::InvalidUrl, QStringLiteral("The address \"%1\" is not a valid URL").arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
    if (!isWeb(url))
        fail(err::ResourceNotFound, QStringLiteral("%1 failed: only http and https addresses are served").arg(describe(method, url)));
    if (!QCoreApplication::instance())
        fail(err::DownloadFailure, QStringLiteral("%1 failed: no application object runs the network").arg(describe(method, url)));

    const int silenceMs = options.silenceMs < 0 ? defaultSilenceLimit() : options.silenceMs;

    QByteArray currentMethod = method;
    QByteArray currentBody = body;
    Headers headers = options.headers;
    QUrl current = url;
    for (int redirects = 0;; ++redirects) {
        AnswerReader answer = exchange(currentMethod, current, currentBody, options, headers, silenceMs);
        const int status = answer.status();
        const QByteArray location = answer.header("Location");
        const bool redirect = (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) && !location.isEmpty();
        if (!redirect) {
            Response r;
            r.status = status;
            r.statusText = QString::fromUtf8(answer.reason());
            r.headers = answer.headers();
            r.endedAtClose = answer.endedAtClose();
            r.body = answer.takeBody();
            return r;
        }
        if (redirects >= kMaxRedirects)
            fail(err::DownloadFailure, QStringLiteral("%1 failed: more than %2 redirections").arg(describe(method, url)).arg(kMaxRedirects));
        const QUrl next = current.resolved(QUrl::fromEncoded(location.trimmed()));
        // Only to the same server: the address may carry what is meant for it alone (a
        // password in the query), and the new one may keep it (a login page's return address).
        // The message names the other server, never the path or query of either address.
        if (!sameServer(current, next))
            fail(err::DownloadFailure, QStringLiteral("%1 failed: the server redirected to another server, %2, which is not followed")
                                           .arg(describe(method, url), serverOf(next)));
        // 303, and 301 or 302 after a POST, continue as a GET without body.
        if (status == 303 || ((status == 301 || status == 302) && currentMethod == "POST")) {
            if (currentMethod != "HEAD") currentMethod = "GET";
            currentBody.clear();
            headers.removeIf([](const auto& h) { return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0; });
        }
        current = next;
    }
}

Response get(const QUrl& url, const Options& options) { return request("GET", url, {}, options); }

Response get(const QUrl& url, const QByteArray& body, const Options& options) {
    return request("GET", url, body, options);
}

Response post(const QUrl& url, const QByteArray& body, const QByteArray& contentType, const Options& options) {
    Options o = options;
    if (!contentType.isEmpty()) o.headers.append({QByteArrayLiteral("Content-Type"), contentType});
    return request("POST", url, body, o);
}

}  // namespace http
