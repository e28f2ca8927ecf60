#pragma once
// Waiting on a database server that may go silent.
//
// A server can stop answering without closing the connection: its process stopped, a network
// path that stops forwarding (a VPN or Wi-Fi drop, a peer that went to sleep), a relay that
// hangs. The operating system notices nothing of that while the server's side still takes
// the bytes, so every wait on a server has a limit on silence of its own: when a statement
// has had no byte of answer for the limit, the connection is shut, the statement ends as a
// lost connection, and the caller says so (a slow server that answers is waited for; a
// result that is still arriving is not silent). On the thread of the windows the wait runs
// the statement on a thread of its own while the windows repaint and answer the window
// system; what the user types and the timers wait until the answer is in, so nothing else
// starts on the same connection meanwhile.
#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <utility>

namespace ado {

// 60 seconds; the environment variable HORALIND_SERVER_SILENCE_MS sets another (tests use a
// short one).
std::chrono::milliseconds serverSilenceLimit();
// Sets the limit for this program (tests); zero or less goes back to the default.
void setServerSilenceLimit(std::chrono::milliseconds limit);

// libpq's connection keywords that let the operating system find a dead peer of a connection
// within the limit: TCP keepalives while it is idle, and tcp_user_timeout for what was sent
// and never acknowledged.
QList<std::pair<QByteArray, QByteArray>> serverKeepaliveKeywords();

// Runs work, which waits for the server whose connection is the socket that `socket` gives
// (asked again while the wait runs; -1: none yet, a connection being made, which its own
// connect time-out ends). When the server says
// nothing for the limit, the socket is shut down, which ends the work with a broken
// connection; the answer is then true. The work must not touch windows (it may run on a
// thread of its own).
bool waitOnServer(const std::function<int()>& socket, const std::function<void()>& work);

// "The database server host:port did not answer for 60 seconds ..." for messages.
QString serverSilenceText(const QString& server);


}  // namespace ado
