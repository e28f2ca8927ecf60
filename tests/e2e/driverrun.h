#pragma once
// One start of the reporting program without window (report_driver.cpp) for the kill
// tests: its environment beside a user root, and its run, killed (SIGKILL) a given time
// after it printed its listing.
#include "tests/support/testseed.h"
#include "tests/e2e/eventwait.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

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

    // The last journal step the program reached ("step NAME" lines).
    QString lastStep() const {
        QString step;
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith("step ")) step = QString::fromUtf8(line.mid(5));
        return step;
    }
    // The message boxes it showed besides the questions it answers itself.
    QString messages() const {
        QString shown;
        for (const QString& line : err.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("message: "))) shown += line + QLatin1Char('\n');
        return shown;
    }
};

// The seed of a kill test's random moments and answers: HORALIND_E2E_SEED, else one of the
// test's own name, so that the suite's runs are the same every time (scripts/kill-runs.sh
// draws new ones).
inline quint32 testSeed() {
    quint32 seed = 0;
    if (qEnvironmentVariableIsSet("HORALIND_E2E_SEED")) {
        seed = quint32(qEnvironmentVariableIntValue("HORALIND_E2E_SEED"));
    } else {
        seed = quint32(hltest::seedOfTestName());
    }
    std::printf("seed %u (HORALIND_E2E_SEED repeats the run)\n", seed);
    return seed;
}

// The points at which the step test ends the program (SIGKILL), in turn, each started
// afresh from what the one before left: every step of a delivery, each followed by the
// steps of the settling that the next start makes of it. A point of the settling carries a
// second one in the delivery ("begun:3"), so that a start whose settling does not get there
// still ends half-way. withQuestion: the road asks the user about rows of unknown fate.
inline QStringList killPoints(bool withQuestion) {
    const QString fallback = QStringLiteral(",begun:3");
    const QString settle = withQuestion ? QStringLiteral("asked:1") : QStringLiteral("stamped:1");
    return {QStringLiteral("locked:1"),        QStringLiteral("taken:1") + fallback, QStringLiteral("cleared:1") + fallback,
            QStringLiteral("begun:2"),         QStringLiteral("dropped:1") + fallback, QStringLiteral("stored:2"),
            settle + fallback,                 QStringLiteral("cleared:1") + fallback, QStringLiteral("stored:1"),
            QStringLiteral("taken:1") + fallback, QStringLiteral("accepted:2"), QStringLiteral("dropped:1") + fallback,
            QStringLiteral("finished:2"),      QStringLiteral("taken:1") + fallback};
}

// What a program killed at the wrong moment by an older lock left beside each journal:
// an empty lock file and an empty take-over file made just now. Neither may hold a row back.
inline void leaveLockLitter(const QString& journalFolder) {
    for (const QString& name : QDir(journalFolder).entryList({QStringLiteral("*.journal")}, QDir::Files)) {
        const QString lock = journalFolder + QLatin1Char('/') + name + QStringLiteral(".lock");
        QFile(lock).open(QIODevice::WriteOnly | QIODevice::Truncate);
        QFile(lock + QStringLiteral(".rmlock")).open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
}

// Runs the driver; killAfterMs >= 0 kills it that many milliseconds after it printed
// "listed ".
inline DriverRun runReportDriver(const QStringList& args, const QProcessEnvironment& env, int killAfterMs) {
    DriverRun r;
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(reportDriverPath(), args);
    if (!p.waitForStarted(kEventWaitMs)) return r;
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
