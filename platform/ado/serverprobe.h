#pragma once
// Whether a database server answers at all, asked before a connection to it is opened. The
// opening itself blocks until the server answers or its time-out ends, so a server that takes
// the connection and never answers would hold the program that long with nothing on screen.
#include "platform/ado/connectionstring.h"

#include <QString>
#include <functional>

namespace ado {

struct ServerProbe {
    enum Outcome {
        Answered,    // the server answered (or there is no server to ask: a file, the local socket)
        NotReached,  // the connection itself failed (refused, unknown host): the opening says why
        NoAnswer,    // taken, or left pending, but not answered within the time-out
        Stopped,     // the caller stopped the wait
    };
    Outcome outcome = Answered;
    QString where;  // host:port
    int timeoutSeconds = 0;
};

// The host and port that the probe tries, as "host:port".
QString serverAddress(const ConnectionTarget& target);

// Connects to the target's server and asks the first question of its protocol (whether it
// speaks encryption), which a database server answers at once, before any login. Waits up
// to the target's connection time-out; `waiting` is asked about every twentieth of a second
// with the milliseconds waited so far and stops the probe by returning false (the caller
// may run its event loop there, for a window of its own).
ServerProbe probeServer(const ConnectionTarget& target, const std::function<bool(int elapsedMs)>& waiting = {});

}  // namespace ado
