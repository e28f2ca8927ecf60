#pragma once
// Checks that the superuser would pass unnoticed (a file nobody may read, a folder nobody
// may write) run as the unprivileged user "nobody": the test program runs the test again in
// a child process that has become that user, with a home and temporary folder of its own.
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

namespace hltest {

// Whether this test program runs as the superuser.
bool runsAsRoot();

// Runs the current test again as "nobody"; its output, and whether it passed without being
// skipped.
struct UnprivilegedRun {
    bool passed = false;
    QString output;
};
UnprivilegedRun runCurrentTestAsNobody();

// The user id of "nobody".
constexpr unsigned kNobodyId = 65534;

// Runs work in a child process that has become "nobody" (as root only) and gives the child's
// exit status: work's result, 126 when the child could not become nobody, -1 when it did not
// end normally. work runs in a forked copy of this program: it should only make system calls
// on names prepared beforehand.
int runAsNobody(const std::function<int()>& work);

// Whether "nobody" may write in folder (every folder above it lets nobody through).
bool nobodyMayWrite(const QString& folder);

// Makes, as "nobody", a symbolic link to target at each of names in folder (a folder nobody may
// write); whether every one was made.
bool plantLinksAsNobody(const QString& folder, const QStringList& names, const QString& target);

}  // namespace hltest

// As root: runs the current test as "nobody", expects it to pass, and leaves the test.
#define HL_RUN_AS_NOBODY_WHEN_ROOT()                                                        \
    do {                                                                                     \
        if (::hltest::runsAsRoot()) {                                                        \
            const ::hltest::UnprivilegedRun run_ = ::hltest::runCurrentTestAsNobody();       \
            EXPECT_TRUE(run_.passed) << run_.output.toStdString();                           \
            return;                                                                          \
        }                                                                                    \
    } while (false)
