#include "tests/support/misbehavingserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace hltest {

namespace {

// A listening socket on a free port of 127.0.0.1; its port through *port.
int listenOnLoopback(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("no socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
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
    fields += 'S' + QByteArray("FATAL") + '\0';
    fields += 'V' + QByteArray("FATAL") + '\0';
    fields += 'C' + sqlState + '\0';
    fields += 'M' + message + '\0';
    fields += '\0';
    const quint32 length = quint32(fields.size() + 4);
    m_error = QByteArray(1, 'E');
    for (int shift : {24, 16, 8, 0}) m_error += char((length >> shift) & 0xff);
    m_error += fields;
    m_fd = listenOnLoopback(&m_port);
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
        if (length < 8 || length > 10000 || !readAll(client, head + 4, 4)) return;
        const quint32 code = bigEndian(head + 4);
        QByteArray rest(int(length - 8), '\0');
        if (!rest.isEmpty() && !readAll(client, rest.data(), size_t(rest.size()))) return;
        if ((code >> 16) == 1234) {  // a request for encryption: declined
            if (::write(client, "N", 1) != 1) return;
            continue;
        }
        (void)::write(client, m_error.constData(), size_t(m_error.size()));
        return;
    }
}

}  // namespace hltest
