/*
 * Probes a PostgreSQL server over TCP before the real connection opens. It resolves the host,
 * starts a non-blocking connect to the first address found, sends the encryption request once the
 * socket is writable, and then waits for the socket to become readable. The wait loop polls in 50
 * ms slices and checks the time-out and the caller's `waiting` callback between them.
 */
#include "platform/ado/serverprobe.h"

#include <QElapsedTimer>

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ado {

namespace {

constexpr int kDefaultPort = 5432;
constexpr int kDefaultTimeoutSeconds = 15;
constexpr int kSliceMs = 50;
// The protocol's encryption request: its length (8) and its code (1234 5679).
const unsigned char kEncryptionRequest[8] = {0, 0, 0, 8, 0x04, 0xd2, 0x16, 0x2f};

// A socket closed on every way out.
struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

QString serverAddress(const ConnectionTarget& target) {
    return QStringLiteral("%1:%2").arg(target.host).arg(target.port > 0 ? target.port : kDefaultPort);
}

ServerProbe probeServer(const ConnectionTarget& target, const std::function<bool(int)>& waiting) {
    ServerProbe r;
    // Other backend kinds, an empty host, or a host starting with '/' skip the probe and return
    // the default outcome, Answered.
    if (target.kind != BackendKind::PostgreSql || target.host.isEmpty() || target.host.startsWith(QLatin1Char('/'))) return r;
    r.where = serverAddress(target);
    r.timeoutSeconds = target.connectTimeoutSeconds > 0 ? target.connectTimeoutSeconds : kDefaultTimeoutSeconds;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray port = QByteArray::number(target.port > 0 ? target.port : kDefaultPort);
    if (::getaddrinfo(target.host.toUtf8().constData(), port.constData(), &hints, &found) != 0 || !found) {
        r.outcome = ServerProbe::NotReached;
        return r;
    }
    Socket s;
    // Only the first resolved address is tried. Because the socket is non-blocking, connect
    // normally returns EINPROGRESS, which the check below accepts.
    s.fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, found->ai_protocol);
    const int connected = s.fd < 0 ? -1 : ::connect(s.fd, found->ai_addr, found->ai_addrlen);
    ::freeaddrinfo(found);
    if (s.fd < 0 || (connected != 0 && errno != EINPROGRESS)) {
        r.outcome = ServerProbe::NotReached;
        return r;
    }

    QElapsedTimer clock;
    clock.start();
    bool asked = false;
    for (;;) {
        // Until the request is sent, writability means the connect has finished; after that,
        // readability or a hang-up means the server answered.
        pollfd p{s.fd, short(asked ? POLLIN : POLLOUT), 0};
        const int ready = ::poll(&p, 1, kSliceMs);
        if (ready > 0) {
            if (!asked) {
                int error = 0;
                socklen_t len = sizeof error;
                // SO_ERROR carries the result of the pending connect, and MSG_NOSIGNAL keeps a
                // reset peer from raising SIGPIPE.
                if (::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0 ||
                    ::send(s.fd, kEncryptionRequest, sizeof kEncryptionRequest, MSG_NOSIGNAL) != ssize_t(sizeof kEncryptionRequest)) {
                    r.outcome = ServerProbe::NotReached;
                    return r;
                }
                asked = true;
                continue;
            }
            // One byte of answer, or a server that closed the connection it took: either way
            // it answered, and the opening hears what it says.
            r.outcome = ServerProbe::Answered;
            return r;
        }
        // An EINTR only repeats the slice.
        if (ready < 0 && errno != EINTR) {
            r.outcome = ServerProbe::NotReached;
            return r;
        }
        const qint64 ms = clock.elapsed();
        // With the default 15 seconds, the probe gives up once 15000 ms have passed, after about
        // 300 idle slices.
        if (ms >= qint64(r.timeoutSeconds) * 1000) {
            r.outcome = ServerProbe::NoAnswer;
            return r;
        }
        if (waiting && !waiting(int(ms))) {
            r.outcome = ServerProbe::Stopped;
            return r;
        }
    }
}

}  // namespace ado
