// Report target 4 against the partner service's peer on 127.0.0.1, measured beside what it
// is held to:
//   Report200Rows/FileDatabase and Report200Rows/Partner - the same 200 listed rows
//   reported to the file database (target 2) and, one request per row, to the service;
//   the partner report should take at most twice the file database's time.
//   Download100000Records and the sqlite3 command-line client running the same statements
//   (each record's query and the change it chooses) in one transaction, as one script, on
//   a copy of the same database: a ratio from one run, at most two.
//
//   RefuseALineOf20MBOfORs - a download answer whose one query is 20 MB of ORs: refused
//   with nothing applied; its time, and the process's resident memory before it and at
//   its peak while the download ran.
//
//   bench_partner               (medians printed at the end, with the two ratios)
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/outlookcode.h"
#include "common/settings/schema.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/owc/spreadsheet.h"
#include "platform/vb/error.h"
#include "platform/win/dialogs.h"
#include "platform/win/folders.h"
#include "platform/win/process.h"
#include "reporting/globals.h"
#include "reporting/partner/qdclient.h"
#include "reporting/reportops.h"
#include "reporting/reportrows.h"
#include "tests/support/benchdelivery.h"
#include "tests/support/benchmedian.h"
#include "tests/support/partnerpeer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kRecords = 100000;

void run(const QString& sql) {
    auto cmd = hl::fncCreateCommand();
    cmd->setCommandText(sql);
    cmd->Execute(nullptr, {});
}

// The records of a download answer: a new customer:project each, or its change when there.
QStringList downloadRecords(int round) {
    QStringList lines;
    for (int i = 0; i < kRecords; ++i) {
        const int id = 100000 + kRecords * round + i;
        lines << QStringLiteral("CP") << QStringLiteral("SELECT COUNT(*) FROM tblMeta1 WHERE lngProjId = %1").arg(id)
              << QStringLiteral("INSERT INTO tblMeta1 (strName, lngProjId) VALUES ('Project %1 of round %2', %1)").arg(id).arg(round)
              << QStringLiteral("UPDATE tblMeta1 SET strName = 'Project %1 of round %2' WHERE lngProjId = %1").arg(id).arg(round);
    }
    return lines;
}

// CPU time (user and system) of this process or of its ended children so far, in ms.
double cpuMs(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return (double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// A line of /proc/self/status ("VmRSS", "VmHWM") in MiB.
double statusMiB(const char* name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(QByteArray(QByteArray(name) + ':'))) return line.mid(int(qstrlen(name)) + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The resident memory now, with its peak reset to it (so that the next peak is that of what
// follows alone).
double resetPeakMiB() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
    return statusMiB("VmRSS");
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
    auto dialogs = hltest::installBenchDialogs("bench_partner");

    QTemporaryDir root;
    hltest::setUpDeliveryFolders(root);

    hltest::PartnerPeer peer;
    const QString folder = root.filePath(QStringLiteral("reports"));
    const QString path = folder + QStringLiteral("/Horalind3.mdb");
    try {
        if (!hl::subCreateHLDatabase(path)) throw vb::Error(5, QStringLiteral("the file database cannot be created"));
        hl::gDBFolder = folder;
        hl::gGlobal = std::make_shared<hl::cGlobalSettings>();
        hl::gGlobal->ReportTo = 2;
        hl::gGlobal->ReportToValue = path;
        hl::subSetupConnection();
        for (int n = 1; n <= 2; ++n)
            for (int i = 0; i < 20; ++i)
                run(QStringLiteral("INSERT INTO tblMeta%1 (strName, curRate) VALUES ('Value %2', %3)").arg(n).arg(i).arg(40 + i));
        hltest::readCommonLists();
        hl::cOHLQDUploadUtility client;
        client.GetQZParameters();
        client.QZLocation = peer.location();
        client.UserID = QStringLiteral("anna");
        client.PassWord = QStringLiteral("secret");
        if (!client.SetQZParameters()) throw vb::Error(5, QStringLiteral("the partner settings cannot be written"));
        run(QStringLiteral("UPDATE tblMeta1 SET lngProjId = 100 + intMeta1ID"));
        run(QStringLiteral("UPDATE tblMeta2 SET lngItemId = 200 + intMeta2ID"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_partner: %s\n", e.what());
        return 1;
    } catch (const win::ProcessEnding&) {
        std::fprintf(stderr, "bench_partner: the set-up ended through the error report\n");
        return 1;
    }

    const QString calendars = root.filePath(QStringLiteral("calendars"));
    benchmark::RegisterBenchmark("Report200Rows/FileDatabase", [&](benchmark::State& s) { hltest::reportBenchRows(s, 2, calendars, dialogs.get()); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("Report200Rows/Partner", [&](benchmark::State& s) { hltest::reportBenchRows(s, 4, calendars, dialogs.get()); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

    // First, while the process is still small.
    double refusedMs = 0, peakBefore = 0, peakAfter = 0;
    QString refusal;
    benchmark::RegisterBenchmark("RefuseALineOf20MBOfORs", [&](benchmark::State& s) {
        for (auto _ : s) {
            s.PauseTiming();
            QString ors = QStringLiteral("SELECT COUNT(*) FROM tblMeta1 WHERE lngProjId = 1");
            ors.reserve(20 * 1024 * 1024 + 64);
            for (int i = 2; ors.size() < 20 * 1024 * 1024; ++i) ors += QStringLiteral(" OR lngProjId = ") + QString::number(i);
            peer.setDownloadAnswer((QStringLiteral("CP\r\n") + ors + QStringLiteral("\r\nUPDATE tblMeta1 SET strName = 'x' WHERE lngProjId = 1\r\n\r\n")).toUtf8());
            ors = QString();
            hl::cOHLQDUploadUtility client;
            client.GetQZParameters();
            peakBefore = resetPeakMiB();
            s.ResumeTiming();
            QElapsedTimer t;
            t.start();
            const qint32 result = client.DownloadFromQZ();
            refusedMs = double(t.nsecsElapsed()) / 1e6;
            s.PauseTiming();
            peakAfter = statusMiB("VmHWM");
            refusal = client.GetErrorMessage(result);
            if (result != hl::qd::ServiceError) s.SkipWithError("the line of ORs was not refused");
            s.ResumeTiming();
        }
    })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(1);

    int downloadRound = 0;
    std::vector<double> cliMs, downloadMs, cliCpuMs, downloadCpuMs;
    benchmark::RegisterBenchmark("Download100000Records", [&](benchmark::State& s) {
        for (auto _ : s) {
            s.PauseTiming();
            const QStringList lines = downloadRecords(++downloadRound);
            peer.setDownloadAnswer(lines.join(QStringLiteral("\r\n")).toUtf8());
            hl::cOHLQDUploadUtility client;
            client.GetQZParameters();
            // The reference: the same statements in one transaction by the command-line client,
            // on a copy of the database as it is now.
            const QString copy = root.filePath(QStringLiteral("reference-%1.sqlite").arg(downloadRound));
            QFile::copy(path, copy);
            // Each round's records are new: their queries give 0 and their inserts run.
            QByteArray script = "BEGIN;\n";
            for (int i = 0; i + 3 < lines.size(); i += 4) script += lines[i + 1].toUtf8() + ";\n" + lines[i + 2].toUtf8() + ";\n";
            script += "COMMIT;\n";
            QProcess cli;
            QElapsedTimer t;
            const double childCpu = cpuMs(RUSAGE_CHILDREN);
            t.start();
            cli.start(QStringLiteral("sqlite3"), {copy});
            cli.write(script);
            cli.closeWriteChannel();
            cli.waitForFinished(-1);
            cliMs.push_back(double(t.nsecsElapsed()) / 1e6);
            cliCpuMs.push_back(cpuMs(RUSAGE_CHILDREN) - childCpu);
            QFile::remove(copy);
            hl::gGlobal->ReportTo = 2;
            s.ResumeTiming();

            QElapsedTimer own;
            const double ownCpu = cpuMs(RUSAGE_SELF);
            own.start();
            const qint32 result = client.DownloadFromQZ();
            downloadMs.push_back(double(own.nsecsElapsed()) / 1e6);
            // the peer's thread that serves the answer included
            downloadCpuMs.push_back(cpuMs(RUSAGE_SELF) - ownCpu);

            s.PauseTiming();
            if (result != hl::qd::Done) {
                s.SkipWithError(qPrintable(client.GetErrorMessage(result)));
                break;
            }
            s.ResumeTiming();
        }
    })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(1);

    hltest::MedianReporter reporter;
    try {
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } catch (const win::ProcessEnding&) {
        std::fprintf(stderr, "bench_partner: a report ended through the error report\n");
        return 1;
    }
    benchmark::Shutdown();
    for (const auto& [name, ms] : reporter.medians) std::printf("median %s: %.1f ms\n", name.c_str(), ms);
    const auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double file = reporter.medians["Report200Rows/FileDatabase"], partner = reporter.medians["Report200Rows/Partner"];
    const double download = median(downloadMs), cli = median(cliMs);
    std::printf("a line of 20 MB of ORs refused in %.1f ms (the request included); resident memory %.0f MiB before, its peak during the download %.0f MiB\n",
                refusedMs, peakBefore, peakAfter);
    std::printf("  its message: %s\n", qPrintable(refusal.left(300).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '))));
    std::printf("download of %d records (the request included): %.1f ms\n", kRecords, download);
    std::printf("median sqlite3 client, the same statements in one transaction: %.1f ms\n", cli);
    if (file > 0) std::printf("partner / file database: %.2f (at most 2)\n", partner / file);
    if (cli > 0) std::printf("download / sqlite3 client: %.2f (at most 2)\n", download / cli);
    const double downloadCpu = median(downloadCpuMs), cliCpu = median(cliCpuMs);
    std::printf("CPU time: download %.1f ms, sqlite3 client %.1f ms\n", downloadCpu, cliCpu);
    if (cliCpu > 0) std::printf("download / sqlite3 client, CPU time: %.2f (at most 2)\n", downloadCpu / cliCpu);
    hl::resetReportingState();
    hl::subCloseConnection();
    hl::gGlobal.reset();
    return 0;
}
