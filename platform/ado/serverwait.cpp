#include "platform/ado/serverwait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <cstddef>
#include <thread>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace ado {

namespace {

constexpr std::chrono::milliseconds kDefaultLimit{60000};
std::atomic<qint64> g_limitMs{0};

std::chrono::milliseconds limitFromEnvironment() {
    bool ok = false;
    const qint64 ms = qEnvironmentVariable("HORALIND_SERVER_SILENCE_MS").toLongLong(&ok);
    return ok && ms > 0 ? std::chrono::milliseconds(ms) : kDefaultLimit;
}

// How long the peer of a socket has sent nothing: the kernel's count for a TCP connection,
// else nothing known (the time of the wait itself counts then).
std::optional<std::chrono::milliseconds> quietFor(int socket) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 || size < offsetof(tcp_info, tcpi_last_data_recv) + sizeof info.tcpi_last_data_recv)
        return std::nullopt;
    return std::chrono::milliseconds(info.tcpi_last_data_recv);
}

// One watch over the socket of one wait: shuts the socket down when the server has said
// nothing for the limit since the wait began.
class Watch {
public:
    Watch(const std::function<int()>& socket, std::chrono::milliseconds limit) : m_socket(socket), m_limit(limit) {
        m_thread = std::thread([this] { watch(); });
    }
    ~Watch() { end(); }
    // Ends the watch; true when it shut the socket.
    bool end() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
        return m_silent;
    }

private:
    void watch() {
        using clock = std::chrono::steady_clock;
        const auto began = clock::now();
        // looks again at a tenth of the limit: a result that is still arriving keeps the wait
        const auto slice = std::max(std::chrono::milliseconds(20), m_limit / 10);
        std::unique_lock lock(m_mutex);
        while (!m_done) {
            m_wake.wait_for(lock, slice, [this] { return m_done; });
            if (m_done) break;
            const int socket = m_socket();
            if (socket < 0) continue;
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - began);
            auto quiet = waited;
            if (const auto heard = quietFor(socket)) quiet = std::min(quiet, *heard);
            if (quiet >= m_limit) {
                m_silent = true;
                // the waiting read or write returns at once; the descriptor stays its owner's
                ::shutdown(socket, SHUT_RDWR);
                break;
            }
        }
    }

    std::function<int()> m_socket;
    std::chrono::milliseconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    bool m_silent = false;
    std::thread m_thread;
};

// Whether this thread is the one of the windows, whose events must go on while it waits.
bool onWindowThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && app->inherits("QGuiApplication") && QThread::currentThread() == app->thread()
           && QThread::currentThread()->eventDispatcher();
}

}  // namespace

std::chrono::milliseconds serverSilenceLimit() {
    const qint64 set = g_limitMs.load();
    if (set > 0) return std::chrono::milliseconds(set);
    static const std::chrono::milliseconds fromEnvironment = limitFromEnvironment();
    return fromEnvironment;
}

void setServerSilenceLimit(std::chrono::milliseconds limit) { g_limitMs.store(limit.count() > 0 ? limit.count() : 0); }

QList<std::pair<QByteArray, QByteArray>> serverKeepaliveKeywords() {
    const qint64 ms = serverSilenceLimit().count();
    // idle for a third of the limit, then three probes within the next third
    const qint64 idle = std::max<qint64>(1, ms / 3000), interval = std::max<qint64>(1, ms / 9000);
    return {{"keepalives", "1"},
            {"keepalives_idle", QByteArray::number(idle)},
            {"keepalives_interval", QByteArray::number(interval)},
            {"keepalives_count", "3"},
            {"tcp_user_timeout", QByteArray::number(ms)}};
}

bool waitOnServer(const std::function<int()>& socket, const std::function<void()>& work) {
    Watch watch(socket, serverSilenceLimit());
    if (!onWindowThread()) {
        work();
        return watch.end();
    }
    QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher();
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        dispatcher->wakeUp();
    });
    // The windows repaint and answer the window system; input and timers wait.
    while (!done)
        dispatcher->processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers | QEventLoop::WaitForMoreEvents);
    worker.join();
    const bool silent = watch.end();
    if (failure) std::rethrow_exception(failure);
    return silent;
}

QString serverSilenceText(const QString& server) {
    const qint64 seconds = (serverSilenceLimit().count() + 999) / 1000;
    return QStringLiteral("the database server %1 did not answer for %2 seconds (its connection was closed)").arg(server).arg(seconds);
}

}  // namespace ado
