/*
 * Runs work as the unprivileged user "nobody", always in a child process that drops its
 * supplementary groups, then its group id, then its user id. runCurrentTestAsNobody starts this
 * same test program again, filtered to the current test and given a fresh home owned by nobody,
 * and reads the child's merged output. runAsNobody forks instead and returns the child's exit
 * status. nobodyMayWrite and plantLinksAsNobody are both built on runAsNobody.
 */
#include "tests/support/unprivileged.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <grp.h>
#include <sys/wait.h>
#include <vector>
#include <unistd.h>

namespace hltest {

namespace {
constexpr uid_t kNobody = kNobodyId;
}

bool runsAsRoot() { return ::geteuid() == 0; }

UnprivilegedRun runCurrentTestAsNobody() {
    UnprivilegedRun r;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QStringLiteral("%1.%2").arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()));
    QTemporaryDir home;
    // chown only succeeds as root; without it nobody could not write its own home, so the test is
    // reported as failed without being run.
    if (!home.isValid() || ::chown(QFile::encodeName(home.path()).constData(), kNobody, kNobody) != 0) {
        r.output = QStringLiteral("no home for nobody");
        return r;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Every per-user folder points at the temporary home, so the child writes nowhere else.
    for (const char* variable : {"HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        env.insert(QLatin1String(variable), home.path());
    // Removed so the child does not use the parent's runtime folder.
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(home.path());
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Groups go first, then the group id, then the user id, because after setuid the process may
    // no longer change its groups; exit 126 means the test never runs with the parent's ids.
    child.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(126);
    });
    child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")), {QStringLiteral("--gtest_filter=") + name});
    const bool finished = child.waitForFinished(240000);
    r.output = QString::fromLocal8Bit(child.readAll());
    // Gtest's summary must name exactly one passed test and no skip, so a filter that matches
    // nothing ("[  PASSED  ] 0 tests") counts as a failure.
    r.passed = finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
               r.output.contains(QStringLiteral("[  PASSED  ] 1 test")) && !r.output.contains(QStringLiteral("SKIPPED"));
    return r;
}

int runAsNobody(const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(126);
        ::_exit(work());
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it; any other error gives -1.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A child killed by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool nobodyMayWrite(const QString& folder) {
    const QByteArray name = QFile::encodeName(folder);
    // W_OK and X_OK together ask for both writing and entering; an exit status of 126 or -1 also
    // gives false.
    return runAsNobody([&] { return ::access(name.constData(), W_OK | X_OK) == 0 ? 0 : 1; }) == 0;
}

bool plantLinksAsNobody(const QString& folder, const QStringList& names, const QString& target) {
    std::vector<QByteArray> links;
    for (const QString& name : names) links.push_back(QFile::encodeName(folder + QLatin1Char('/') + name));
    const QByteArray to = QFile::encodeName(target);
    return runAsNobody([&] {
        for (const QByteArray& link : links)
            if (::symlink(to.constData(), link.constData()) != 0) return 1;
        return 0;
    }) == 0;
}

}  // namespace hltest
