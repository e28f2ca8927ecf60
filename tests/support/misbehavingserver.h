#pragma once
// Database servers that misbehave, on a port of the loopback address, for the tests of what
// the programs say and do when a server is not as it should be:
//  - SilentServer takes every connection and never answers;
//  - StallingRelay passes connections on to a real server until it is told to stall: then it
//    stops passing bytes either way and keeps both sockets open (a network path that silently
//    stops forwarding);
//  - RefusingServer answers every login with the error a real server sends, for example a
//    full server's "sorry, too many clients already" (SQLSTATE 53300).
#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

namespace hltest {

class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int port() const { return m_port; }
    // "127.0.0.1,port", as a connection string's Data Source names it.
    QString dataSource() const;
    // The connections taken since the last call (also those the client closed again).
    int takenConnections();

private:
    int m_fd = -1;
    int m_port = 0;
};

class RefusingServer {
public:
    RefusingServer(const QByteArray& sqlState, const QByteArray& message);
    ~RefusingServer();
    RefusingServer(const RefusingServer&) = delete;
    RefusingServer& operator=(const RefusingServer&) = delete;
    int port() const { return m_port; }
    QString dataSource() const;

private:
    void serve();
    void answer(int client);
    int m_fd = -1;
    int m_port = 0;
    QByteArray m_error;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class StallingRelay {
public:
    // Relays to the server on host:port (IPv4 or a name the resolver knows).
    StallingRelay(const QString& host, int port);
    ~StallingRelay();
    StallingRelay(const StallingRelay&) = delete;
    StallingRelay& operator=(const StallingRelay&) = delete;
    int port() const { return m_port; }
    // Stops passing bytes (both ways, every connection, also new ones); resume() passes them again.
    void stall() { m_stalled = true; }
    void resume() { m_stalled = false; }
    // Closes every relayed connection (as a network that came back after the peers gave up).
    // Returns once they are closed (or after five seconds).
    void dropConnections();

private:
    void serve();
    int m_fd = -1;
    int m_port = 0;
    QString m_host;
    int m_serverPort = 0;
    std::atomic<bool> m_stalled{false};
    std::atomic<int> m_dropAsked{0};
    std::atomic<int> m_dropDone{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace hltest
