/*
 * Finds the per-mailbox socket in a private folder and speaks the line protocol from the program's
 * side. Incoming bytes go through pump, which splits complete lines into answers and events.
 * rawRequest blocks on the socket until an answer is queued, while events wait and are handed to
 * the handler by deliver. deliver always runs as a queued call through the event loop. m_context
 * is the receiver of every connection and queued call, so resetting it in the destructor drops
 * pending deliveries before the socket goes.
 */
#include "platform/outlook/hostlink.h"

#include "platform/outlook/constants.h"
#include "platform/vb/error.h"
#include "platform/win/folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

#include <unistd.h>

namespace outlook {
namespace {

// The user's runtime folder, or a folder of our own below the temporary folder; made when
// missing and checked to be the user's own, no link, and written by no one else.
QString privateFolder() {
    // The folder name carries the effective user id, so users who share a temporary folder get
    // different folders.
    const QString own = QStringLiteral("horalind-") + QString::number(::geteuid());
    try {
        QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
        // When XDG_RUNTIME_DIR is unset or no folder, a private folder below the temporary folder
        // is used as the base; either way the socket lives in a horalind folder below it.
        if (dir.isEmpty() || !QFileInfo(dir).isDir()) dir = win::privateFolder(QDir::tempPath(), own);
        return win::privateFolder(dir + QStringLiteral("/horalind"), own);
    } catch (const win::Error& e) {
        // The folder check's win::Error is rethrown as vb::Error, the kind main and the other
        // callers catch.
        throw vb::Error(err::OperationFailed, e.description() + QStringLiteral(" The calendar host cannot be reached safely."));
    }
}

}  // namespace

QString hostSocketPath(const QString& mailboxRoot) {
    // The key is the cleaned absolute path, so "mail/../mail" and "mail" reach the same host; only
    // the first 16 hex digits of its SHA-1 go into the name.
    const QByteArray key = QDir::cleanPath(QDir(mailboxRoot).absolutePath()).toUtf8();
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16));
    return privateFolder() + QStringLiteral("/calendar-") + hash + QStringLiteral(".sock");
}

std::unique_ptr<HostClient> HostClient::connect(const QString& mailboxRoot, int timeoutMs) {
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(hostSocketPath(mailboxRoot));
    // A failed connect, or none within timeoutMs, gives nullptr; main takes that to mean no host
    // is running.
    if (!socket->waitForConnected(timeoutMs)) return nullptr;
    return std::unique_ptr<HostClient>(new HostClient(std::move(socket)));
}

HostClient::HostClient(std::unique_ptr<QLocalSocket> socket) : m_socket(std::move(socket)), m_context(new QObject) {
    // Lines are parsed as soon as they arrive, but events go to the handler only through a queued
    // call, so a handler never runs inside readyRead or inside a waiting request.
    QObject::connect(m_socket.get(), &QLocalSocket::readyRead, m_context.get(), [this] {
        // Also while a request waits for its answer: the events are handed over later.
        pump();
        if (!m_events.isEmpty()) QMetaObject::invokeMethod(m_context.get(), [this] { deliver(); }, Qt::QueuedConnection);
    });
    QObject::connect(m_socket.get(), &QLocalSocket::disconnected, m_context.get(), [this] {
        // A disconnect also queues deliver, which reports the loss through the gone handler once
        // the remaining events are out.
        QMetaObject::invokeMethod(m_context.get(), [this] { deliver(); }, Qt::QueuedConnection);
    });
}

HostClient::~HostClient() {
    // Resetting the context first drops queued deliver calls and the slots that capture this;
    // disconnect() then removes the socket's remaining signal connections.
    m_context.reset();
    if (m_socket) m_socket->disconnect();
}

bool HostClient::isConnected() const { return m_socket->state() == QLocalSocket::ConnectedState; }

void HostClient::setEventHandler(std::function<void(const QJsonObject&)> handler) {
    m_eventHandler = std::move(handler);
    // Events that arrived before any handler was set are handed over now, again from the event
    // loop.
    if (!m_events.isEmpty()) QMetaObject::invokeMethod(m_context.get(), [this] { deliver(); }, Qt::QueuedConnection);
}

void HostClient::setGoneHandler(std::function<void()> handler) { m_goneHandler = std::move(handler); }

void HostClient::pump() {
    m_buffer += m_socket->readAll();
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n');
        if (end < 0) return;
        const QJsonDocument doc = QJsonDocument::fromJson(m_buffer.left(end));
        m_buffer.remove(0, end + 1);
        // A line that is no JSON object becomes {"ok": false} alone, which rawRequest turns into
        // an unreadable-answer error.
        const QJsonObject object = doc.isObject() ? doc.object() : QJsonObject{{QStringLiteral("ok"), false}};
        // A line with an "event" key is an event; any other line is taken as the answer to the
        // oldest waiting request.
        if (object.contains(QStringLiteral("event"))) m_events.append(object);
        else m_answers.append(object);
    }
}

void HostClient::deliver() {
    // An event handler that asks the host something reads more events; they wait their turn.
    if (m_delivering) {
        if (!m_deliveryQueued) {
            m_deliveryQueued = true;
            // Only one retry is queued, however often deliver is re-entered; it runs after the
            // current pass has ended.
            QMetaObject::invokeMethod(m_context.get(), [this] {
                m_deliveryQueued = false;
                deliver();
            }, Qt::QueuedConnection);
        }
        return;
    }
    m_delivering = true;
    // A handler may destroy this client; the guarded pointer to m_context then turns null, and the
    // loop returns without touching members.
    QPointer<QObject> alive = m_context.get();
    while (!m_events.isEmpty() && m_eventHandler) {
        const QJsonObject event = m_events.takeFirst();
        m_eventHandler(event);
        if (!alive) return;
    }
    m_delivering = false;
    // The gone handler runs once, and only after every queued event was handed over and the socket
    // is no longer connected.
    if (m_events.isEmpty() && !isConnected() && !m_goneReported && m_goneHandler) {
        m_goneReported = true;
        m_goneHandler();
    }
}

bool HostClient::send(QJsonObject request) {
    if (!isConnected()) return false;
    // noreply tells the host not to answer, so no answer is left in m_answers for a later request
    // to take by mistake.
    request.insert(QStringLiteral("noreply"), true);
    m_socket->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    m_socket->flush();
    return true;
}

QJsonObject HostClient::rawRequest(const QByteArray& bytes, int timeoutMs) {
    if (m_socket->state() != QLocalSocket::ConnectedState)
        throw vb::Error(err::OperationFailed, QStringLiteral("The calendar host has ended."));
    m_socket->write(bytes);
    m_socket->flush();
    // Lines already buffered by readyRead are parsed first, so an answer that is already there is
    // found without waiting.
    pump();
    while (m_answers.isEmpty()) {
        // timeoutMs applies to each wait, not to the whole request: every chunk that arrives
        // without an answer starts a new wait.
        if (!m_socket->waitForReadyRead(timeoutMs)) {
            pump();
            if (!m_answers.isEmpty()) break;
            throw vb::Error(err::OperationFailed, QStringLiteral("The calendar host does not answer."));
        }
        pump();
    }
    // Events read during the wait are handed over later from the event loop, not from here.
    if (!m_events.isEmpty()) QMetaObject::invokeMethod(m_context.get(), [this] { deliver(); }, Qt::QueuedConnection);
    const QJsonObject answer = m_answers.takeFirst();
    // An answer that is only {"ok": false} is what pump makes of an unreadable line.
    if (answer.size() == 1 && answer.contains(QStringLiteral("ok")) && !answer.value(QStringLiteral("ok")).toBool())
        throw vb::Error(err::OperationFailed, QStringLiteral("The calendar host's answer cannot be read."));
    return answer;
}

QJsonObject HostClient::request(const QJsonObject& request, int timeoutMs) {
    const QJsonObject answer = rawRequest(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n', timeoutMs);
    // A refusal becomes a vb::Error with the host's number and text, or OperationFailed and a
    // general text when those are missing.
    if (!answer.value(QStringLiteral("ok")).toBool())
        throw vb::Error(answer.value(QStringLiteral("number")).toInt(err::OperationFailed),
                        answer.value(QStringLiteral("error")).toString(QStringLiteral("The calendar host refused.")));
    return answer;
}

}  // namespace outlook
