#pragma once
// One start of the reporting program without window (report_driver.cpp) for the kill
// tests: its environment beside a user root, and its run, killed (SIGKILL) a given time
// after it printed its listing.
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>

namespace e2e {

inline QString reportDriverPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/hl_e2e_report_driver"); }

inline QProcessEnvironment reportDriverEnvironment(const QString& root) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    return env;
}

struct DriverRun {
    bool started = false;
    bool killed = false;  // ended by a signal
    int exitCode = 0;
    QByteArray out;
    QString err;
};

// Runs the driver; killAfterMs >= 0 kills it that many milliseconds after it printed
// "listed ".
inline DriverRun runReportDriver(const QStringList& args, const QProcessEnvironment& env, int killAfterMs) {
    DriverRun r;
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(reportDriverPath(), args);
    if (!p.waitForStarted(10000)) return r;
    r.started = true;
    QElapsedTimer listedAt;
    while (p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(5);
        r.out += p.readAllStandardOutput();
        if (!listedAt.isValid() && r.out.contains("listed ")) listedAt.start();
        if (killAfterMs >= 0 && listedAt.isValid() && listedAt.elapsed() >= killAfterMs) {
            // A program that ended meanwhile has no id (0): kill(0) would end this whole
            // process group, the test runner with it.
            if (const qint64 pid = p.processId(); pid > 0) ::kill(pid_t(pid), SIGKILL);
            p.waitForFinished(10000);
            break;
        }
    }
    p.waitForFinished(60000);
    r.out += p.readAllStandardOutput();
    r.killed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

}  // namespace e2e
