#pragma once
// Ending the program, the operating system's version record and the Office Assistant's
// host, each behind a seam.
#include <QString>
#include <functional>

namespace win {

// What a replacement end handler throws: code that catches everything on its error path
// rethrows this, so that an observed program end is never swallowed.
struct ProcessEnding {
    virtual ~ProcessEnding() = default;
    int exitCode = 0;
};

// Ends the process. The handler installed by tests is called instead; it must not return
// (it throws a ProcessEnding), so callers can rely on nothing after the call running.
[[noreturn]] void endProcess(int exitCode = 0);
void setEndProcessHandler(std::function<void(int)> handler);

// The operating system's version record. The old desktop's families are 1 (the 95 family)
// and 2 (the NT family); this platform reports its own kind.
struct OsVersionInfo {
    int platformId = 0;
    int major = 0;
    int minor = 0;
    QString name;  // the system's own name where the record is not one of the old families
};
constexpr int VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr int VER_PLATFORM_WIN32_NT = 2;
constexpr int VER_PLATFORM_POSIX = 0x100;

OsVersionInfo GetVersionEx();

}  // namespace win
