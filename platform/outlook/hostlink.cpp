#include "platform/outlook/hostlink.h"

#include "platform/outlook/constants.h"
#include "platform/vb/error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace outlook {
namespace {

// The user's runtime folder, or a folder of our own below the temporary folder.
QString privateFolder() {
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        dir = QDir::tempPath() + QStringLiteral("/horalind-") + QString::number(::getuid());
    dir += QStringLiteral("/horalind");
    QDir().mkpath(dir);
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    struct stat st {};
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
        throw vb::Error(err::OperationFailed,
                        QStringLiteral("The folder %1 is not the user's own; the calendar host cannot be reached safely.")
                            .arg(QDir::toNativeSeparators(dir)));
    return dir;
}

}  // namespace

QString hostSocketPath(const QString& mailboxRoot) {
    const QByteArray key = QDir::cleanPath(QDir(mailboxRoot).absolutePath()).toUtf8();
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16));
    return privateFolder() + QStringLiteral("/calendar-") + hash + QStringLiteral(".sock");
}

std::unique_ptr<HostClient> HostClient::connect(const QString& mailboxRoot, int timeoutMs) {
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(hostSocketPath(mailboxRoot));
    if (!socket->waitForConnected(timeoutMs)) return nullptr;
    return std::unique_ptr<HostClient>(new HostClient(std::move(socket)));
}

HostClient::HostClient(std::unique_ptr<QLocalSocket> socket) : m_socket(std::move(socket)) {}

HostClient::~HostClient() = default;

QJsonObject HostClient::rawRequest(const QByteArray& bytes, int timeoutMs) {
    if (m_socket->state() != QLocalSocket::ConnectedState)
        throw vb::Error(err::OperationFailed, QStringLiteral("The calendar host has ended."));
    m_socket->write(bytes);
    m_socket->flush();
    while (!m_socket->canReadLine()) {
        if (!m_socket->waitForReadyRead(timeoutMs))
            throw vb::Error(err::OperationFailed, QStringLiteral("The calendar host does not answer."));
    }
    const QByteArray line = m_socket->readLine(kMaxHostMessage + 2);
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    if (!doc.isObject()) throw vb::Error(err::OperationFailed, QStringLiteral("The calendar host's answer cannot be read."));
    return doc.object();
}

QJsonObject HostClient::request(const QJsonObject& request, int timeoutMs) {
    const QJsonObject answer = rawRequest(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n', timeoutMs);
    if (!answer.value(QStringLiteral("ok")).toBool())
        throw vb::Error(err::OperationFailed, answer.value(QStringLiteral("error")).toString(QStringLiteral("The calendar host refused.")));
    return answer;
}

}  // namespace outlook
