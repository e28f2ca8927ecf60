/*
 * Implements three loopback servers over raw POSIX sockets. SilentServer only listens.
 * RefusingServer answers the PostgreSQL startup handshake with a prebuilt ErrorResponse, on a
 * thread of its own. StallingRelay copies bytes both ways between accepted clients and a real
 * server, on a thread of its own. The stop, stall and drop counters are atomics that the test
 * thread sets and the serving threads read between 50 ms polls; each destructor sets stop and
 * joins its thread before closing the listening socket, so the thread never polls a closed
 * descriptor.
 */
#include "tests/support/misbehavingserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <netdb.h>

#include <chrono>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace hltest {

namespace {

// A listening socket on a free port of 127.0.0.1; its port through *port.
int listenOnLoopback(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("no socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The zero-initialized port asks the kernel for a free one; getsockname then reads back the
    // port chosen.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on the loopback address");
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

// Fills exactly size bytes; each read waits at most five seconds, and a time-out, end of stream or
// error gives false.
bool readAll(int fd, char* data, size_t size) {
    while (size > 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return false;
        const ssize_t n = ::read(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

quint32 bigEndian(const char* p) {
    // Example: bytes 00 00 00 08 give 8.
    return (quint32(quint8(p[0])) << 24) | (quint32(quint8(p[1])) << 16) | (quint32(quint8(p[2])) << 8) | quint32(quint8(p[3]));
}

}  // namespace

// The kernel completes the connections of a listening socket by itself; nobody accepts them
// here, so a client's connection is taken and never answered.
SilentServer::SilentServer() { m_fd = listenOnLoopback(&m_port); }
SilentServer::~SilentServer() { ::close(m_fd); }
QString SilentServer::dataSource() const { return QStringLiteral("127.0.0.1,%1").arg(m_port); }

int SilentServer::takenConnections() {
    int n = 0;
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        // A zero time-out takes only connections already queued, so the call never blocks.
        if (::poll(&p, 1, 0) <= 0) return n;
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return n;
        ::close(client);
        ++n;
    }
}

RefusingServer::RefusingServer(const QByteArray& sqlState, const QByteArray& message) {
    // ErrorResponse: 'E', its length, the fields (severity, code, message), a closing zero.
    QByteArray fields;
    // Severity twice: 'S' is the localized field and 'V' the unlocalized one.
    fields += 'S' + QByteArray("FATAL") + '\0';
    fields += 'V' + QByteArray("FATAL") + '\0';
    fields += 'C' + sqlState + '\0';
    fields += 'M' + message + '\0';
    fields += '\0';
    // The length counts its own four bytes and the fields, but not the 'E' type byte: 40 bytes of
    // fields give 44.
    const quint32 length = quint32(fields.size() + 4);
    m_error = QByteArray(1, 'E');
    for (int shift : {24, 16, 8, 0}) m_error += char((length >> shift) & 0xff);
    m_error += fields;
    m_fd = listenOnLoopback(&m_port);
    // The thread starts last, after m_error and m_fd are set, since serve() reads both.
    m_thread = std::thread([this] { serve(); });
}

RefusingServer::~RefusingServer() {
    m_stop = true;
    m_thread.join();
    ::close(m_fd);
}

QString RefusingServer::dataSource() const { return QStringLiteral("127.0.0.1,%1").arg(m_port); }

void RefusingServer::serve() {
    while (!m_stop) {
        pollfd p{m_fd, POLLIN, 0};
        // The 50 ms limit lets the loop see m_stop; clients are served one at a time.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        answer(client);
        ::close(client);
    }
}

// Declines encryption (one byte 'N') as often as asked, then answers the startup packet
// with the error.
void RefusingServer::answer(int client) {
    for (;;) {
        char head[8];
        if (!readAll(client, head, 4)) return;
        const quint32 length = bigEndian(head);
        // The length includes itself and the 4-byte code, so anything under 8 or over 10000 is
        // taken as garbage and the client is dropped.
        if (length < 8 || length > 10000 || !readAll(client, head + 4, 4)) return;
        const quint32 code = bigEndian(head + 4);
        QByteArray rest(int(length - 8), '\0');
        if (!rest.isEmpty() && !readAll(client, rest.data(), size_t(rest.size()))) return;
        // The protocol's special requests carry 1234 in the code's upper 16 bits, unlike a startup
        // packet's version number; each gets one 'N' and the loop reads the next packet.
        if ((code >> 16) == 1234) {  // a request for encryption: declined
            if (::write(client, "N", 1) != 1) return;
            continue;
        }
        (void)::write(client, m_error.constData(), size_t(m_error.size()));
        return;
    }
}

}  // namespace hltest

namespace hltest {

StallingRelay::StallingRelay(const QString& host, int port) : m_host(host), m_serverPort(port) {
    m_fd = listenOnLoopback(&m_port);
    m_thread = std::thread([this] { serve(); });
}

StallingRelay::~StallingRelay() {
    m_stop = true;
    m_thread.join();
    ::close(m_fd);
}

void StallingRelay::dropConnections() {
    // Each call takes a new number, and waits up to 500 × 10 ms, five seconds, for serve() to
    // report it done.
    const int asked = ++m_dropAsked;
    for (int i = 0; i < 500 && m_dropDone < asked; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void StallingRelay::serve() {
    struct Pair {
        int client;
        int server;
    };
    std::vector<Pair> pairs;
    auto closePair = [](const Pair& p) {
        ::close(p.client);
        ::close(p.server);
    };
    auto connectServer = [this]() -> int {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(m_host.toUtf8().constData(), QByteArray::number(m_serverPort).constData(), &hints, &found) != 0) return -1;
        int fd = -1;
        for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
            fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
            if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
                ::close(fd);
                fd = -1;
            }
        }
        ::freeaddrinfo(found);
        return fd;
    };
    while (!m_stop) {
        // Any number of outstanding asks is answered by one sweep that closes every pair.
        if (const int asked = m_dropAsked; asked != m_dropDone) {
            for (const Pair& p : pairs) closePair(p);
            pairs.clear();
            m_dropDone = asked;
        }
        std::vector<pollfd> fds;
        fds.push_back({m_fd, POLLIN, 0});
        // While stalled, the pairs' sockets ask for no events and are never read, so bytes pile up
        // in the kernel buffers while both connections stay open.
        const bool passing = !m_stalled;
        for (const Pair& p : pairs) {
            fds.push_back({p.client, short(passing ? POLLIN : 0), 0});
            fds.push_back({p.server, short(passing ? POLLIN : 0), 0});
        }
        // looks at the flags again every twentieth of a second
        if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                // Connecting blocks the loop until it succeeds or fails; on failure the client is
                // closed at once.
                const int server = connectServer();
                if (server < 0) ::close(client);
                else pairs.push_back({client, server});
            }
        }
        // While stalled, new connections are still accepted and connected to the server, but no
        // bytes move.
        if (!passing) continue;
        std::vector<Pair> kept;
        for (size_t i = 0; i < pairs.size(); ++i) {
            const Pair& p = pairs[i];
            bool open = true;
            // fds[0] is the listening socket; pair i has its client at 1 + 2i and its server at 2
            // + 2i. Each pair is handled in both directions, client to server, then server to
            // client.
            for (const auto& [from, to, ev] : {std::tuple{p.client, p.server, fds[1 + 2 * i].revents}, std::tuple{p.server, p.client, fds[2 + 2 * i].revents}}) {
                // POLLHUP and POLLERR are included so a closed side is read, gives 0 or -1, and
                // ends the pair.
                if (!open || !(ev & (POLLIN | POLLHUP | POLLERR))) continue;
                char buffer[16384];
                const ssize_t n = ::read(from, buffer, sizeof buffer);
                if (n <= 0) {
                    open = false;
                    break;
                }
                for (ssize_t done = 0; done < n;) {
                    // MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE; the
                    // loop repeats until a partial send is complete.
                    const ssize_t w = ::send(to, buffer + done, size_t(n - done), MSG_NOSIGNAL);
                    if (w <= 0) {
                        open = false;
                        break;
                    }
                    done += w;
                }
            }
            // An end or error in either direction closes both sockets of the pair.
            if (open) kept.push_back(p);
            else closePair(p);
        }
        pairs = kept;
    }
    // On stop, the connections still relayed are closed before the thread ends.
    for (const Pair& p : pairs) closePair(p);
}

}  // namespace hltest
