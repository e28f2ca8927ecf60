/*
 * Ends the process through an optional installed handler, and fills the version record from uname.
 * endProcess calls the handler first; if none is set, or it returns, stdio buffers are flushed and
 * std::_Exit ends the process without running atexit handlers or static destructors.
 */
#include "platform/win/process.h"

#include <QRegularExpression>
#include <cstdlib>
#include <sys/utsname.h>

namespace win {
namespace {
std::function<void(int)>& handler() {
    static std::function<void(int)> h;
    return h;
}
}  // namespace

void endProcess(int exitCode) {
    if (handler()) handler()(exitCode);
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

void setEndProcessHandler(std::function<void(int)> h) { handler() = std::move(h); }

OsVersionInfo GetVersionEx() {
    OsVersionInfo info;
    info.platformId = VER_PLATFORM_POSIX;
    utsname u{};
    if (uname(&u) == 0) {
        const QString release = QString::fromLocal8Bit(u.release);
        // Takes the first two numbers of the release: "6.8.0-45-generic" gives major 6 and minor
        // 8. A failed uname or an unmatched release leaves 0.0.
        const auto m = QRegularExpression(QStringLiteral("^(\\d+)\\.(\\d+)")).match(release);
        if (m.hasMatch()) {
            info.major = m.captured(1).toInt();
            info.minor = m.captured(2).toInt();
        }
        info.name = QString::fromLocal8Bit(u.sysname);
    }
    return info;
}

}  // namespace win
