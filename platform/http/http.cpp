#include "platform/http/http.h"

#include "platform/vb/error.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringConverter>
#include <QTimer>

namespace http {

namespace {

QString describe(const QByteArray& method, const QUrl& url) {
    return QString::fromLatin1(method) + QLatin1Char(' ') + url.toDisplayString(QUrl::RemoveUserInfo);
}

[[noreturn]] void fail(qint32 number, const QString& what) {
    throw vb::Error(number, what, QStringLiteral("http"));
}

}  // namespace

QByteArray Response::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return {};
}

QString Response::text() const {
    const QByteArray type = header("Content-Type");
    const int at = type.toLower().indexOf("charset=");
    if (at >= 0) {
        QByteArray name = type.mid(at + 8).trimmed();
        const int end = name.indexOf(';');
        if (end >= 0) name = name.left(end).trimmed();
        if (name.startsWith('"') && name.endsWith('"') && name.size() >= 2) name = name.mid(1, name.size() - 2);
        if (auto enc = QStringConverter::encodingForName(name.constData())) {
            QStringDecoder decoder(*enc);
            return decoder.decode(body);
        }
    }
    if (auto bom = QStringConverter::encodingForData(body)) {
        QStringDecoder decoder(*bom);
        return decoder.decode(body);
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString s = utf8.decode(body);
    if (!utf8.hasError()) return s;
    return QString::fromLatin1(body);
}

Response request(const QByteArray& method, const QUrl& url, const QByteArray& body, const Options& options) {
    if (!url.isValid() || url.scheme().isEmpty())
        fail(err::InvalidUrl, QStringLiteral("The address \"%1\" is not a valid URL").arg(url.toDisplayString(QUrl::RemoveUserInfo)));
    if (!QCoreApplication::instance())
        fail(err::DownloadFailure, QStringLiteral("%1 failed: no application object runs the network").arg(describe(method, url)));

    QNetworkAccessManager manager;
    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (options.timeoutMs > 0) req.setTransferTimeout(options.timeoutMs);
    for (const auto& h : options.headers) req.setRawHeader(h.first, h.second);

    QBuffer* upload = nullptr;
    QNetworkReply* reply = nullptr;
    if (body.isEmpty()) {
        reply = manager.sendCustomRequest(req, method);
    } else {
        upload = new QBuffer(&manager);
        upload->setData(body);
        upload->open(QIODevice::ReadOnly);
        if (!req.header(QNetworkRequest::ContentTypeHeader).isValid() && !req.hasRawHeader("Content-Type"))
            req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
        reply = manager.sendCustomRequest(req, method, upload);
    }

    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);

    Response r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.statusText = QString::fromUtf8(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    for (const auto& pair : reply->rawHeaderPairs()) r.headers.append(pair);
    if (reply->isOpen()) r.body = reply->readAll();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    reply->deleteLater();

    // An answer with a status is an answer, whatever the status says.
    if (r.status != 0) return r;
    if (error == QNetworkReply::NoError) {
        if (url.isLocalFile()) return r;  // file:// answers carry no status
        fail(err::DownloadFailure, QStringLiteral("%1 failed: the server sent no answer").arg(describe(method, url)));
    }
    switch (error) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        fail(err::ConnectionTimeout, QStringLiteral("%1 failed: the server did not answer in time (%2)").arg(describe(method, url), errorText));
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::ProtocolUnknownError:
        fail(err::ResourceNotFound, QStringLiteral("%1 failed: the server cannot be reached (%2)").arg(describe(method, url), errorText));
    default:
        fail(err::DownloadFailure, QStringLiteral("%1 failed: %2").arg(describe(method, url), errorText));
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
