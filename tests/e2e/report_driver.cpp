// A reporting program without window for the end-to-end tests: reads every appointment of a
// calendar folder into the report sheet as the reading does (the report date column from
// the appointments' report dates), then reports the listed rows through the program's own
// delivery (subReportListedRows) to the file database, the server database or target 4
// (the partner settings in the file database at PATH name the partner service or QuickBooks).
//
//   hl_e2e_report_driver --root DIR --calendar DIR --target 2|3|4 --db PATH|CONNECTION
//                        [--end-at STEP:N[,STEP:N...]] [--pause-at STEP:N --go FILE] [--user NAME]
//                        [--unknown-rows SEED]
//
// --root holds the user's folders (program, temp, registry, local data with the report
// journal). --end-at kills the program (SIGKILL) when the journal reaches STEP for the N-th
// time (the first of several such points that is reached). Each step reached is printed as
// "step NAME". --pause-at prints "paused" there and waits until FILE exists. --user names
// the reporting person (else Anna Berg). An error ends the program as the program itself
// ends, without exit handlers. Prints "listed <rows not posted>" before the report and
// "reported <rows>" after.
// The question for another period is answered Yes; the questions about partner rows of
// unknown fate are answered at random from SEED (all again, all as sent, or row by row),
// each decision printed as "again <subject>" or "sent <subject>"; any other message box is
// printed and answered with its first button.
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/outlookcode.h"
#include "common/settings/personalsettings.h"
#include "platform/ado/recordset.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/owc/spreadsheet.h"
#include "platform/win/dialogs.h"
#include "platform/win/folders.h"
#include "platform/win/locale.h"
#include "platform/win/process.h"
#include "reporting/globals.h"
#include "tests/support/deliveryglobals.h"
#include "reporting/reportjournal.h"
#include "reporting/reportops.h"
#include "reporting/reportrows.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>

namespace {

class DriverDialogs : public win::DialogProvider {
public:
    explicit DriverDialogs(quint32 seed) : m_random(seed) {}
    int messageBox(const win::MessageBoxRequest& r) override {
        if (r.prompt.contains(QStringLiteral("another period"))) return win::vbYes;
        const int buttons = r.style & 0x0F;
        if (r.prompt.contains(QStringLiteral("no answer came back")) && (buttons == win::vbYesNo || buttons == win::vbYesNoCancel))
            return unknownRows(r.prompt);
        std::fprintf(stderr, "message: %s\n", qPrintable(r.prompt));
        return (r.style & 0x0F) == win::vbYesNo ? win::vbYes : win::vbOK;
    }
    QString inputBox(const win::InputBoxRequest&) override { return {}; }

private:
    int unknownRows(const QString& prompt) {
        static const QRegularExpression subject(QStringLiteral("\"([^\"]*)\" of "));
        QStringList rows;
        for (auto m = subject.globalMatch(prompt); m.hasNext();) rows << m.next().captured(1);
        std::printf("question: %s\n", qPrintable(QString(prompt).replace(QStringLiteral("\r\n"), QStringLiteral(" | "))));
        const bool all = rows.size() > 1;
        const int pick = int(m_random.bounded(all ? 3 : 2));
        const int answer = pick == 0 ? win::vbYes : pick == 1 ? win::vbNo : win::vbCancel;
        if (answer != win::vbCancel)
            for (const QString& row : rows) std::printf("%s %s\n", answer == win::vbYes ? "again" : "sent", qPrintable(row));
        std::fflush(stdout);
        return answer;
    }
    QRandomGenerator m_random;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QElapsedTimer sinceStart;
    sinceStart.start();
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption rootOption(QStringLiteral("root"), QString(), QStringLiteral("dir"));
    const QCommandLineOption calendarOption(QStringLiteral("calendar"), QString(), QStringLiteral("dir"));
    const QCommandLineOption targetOption(QStringLiteral("target"), QString(), QStringLiteral("n"));
    const QCommandLineOption dbOption(QStringLiteral("db"), QString(), QStringLiteral("value"));
    const QCommandLineOption endOption(QStringLiteral("end-at"), QString(), QStringLiteral("step:n"));
    const QCommandLineOption unknownOption(QStringLiteral("unknown-rows"), QString(), QStringLiteral("seed"));
    const QCommandLineOption pauseOption(QStringLiteral("pause-at"), QString(), QStringLiteral("step:n"));
    const QCommandLineOption goOption(QStringLiteral("go"), QString(), QStringLiteral("file"));
    const QCommandLineOption userOption(QStringLiteral("user"), QString(), QStringLiteral("name"));
    parser.addOptions({rootOption, calendarOption, targetOption, dbOption, endOption, unknownOption, pauseOption, goOption, userOption});
    parser.process(app);
    const QString root = parser.value(rootOption);
    const int target = parser.value(targetOption).toInt();

    hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
    win::setDialogProvider(std::make_shared<DriverDialogs>(parser.value(unknownOption).toUInt()));
    for (const char* f : {"program", "temp", "registry", "localdata", "documents"}) QDir(root).mkpath(QLatin1String(f));
    win::setSpecialFolder(win::CSIDL_PERSONAL, root + QStringLiteral("/documents"));
    win::setProgramFolder(root + QStringLiteral("/program"));
    win::setTempFolder(root + QStringLiteral("/temp"));
    win::setRegistryFolder(root + QStringLiteral("/registry"));
    win::setSpecialFolder(win::CSIDL_LOCAL_APPDATA, root + QStringLiteral("/localdata"));
    // the user locale of the test run (a run in a user's locale), else en_US
    win::setUserLocaleName(qEnvironmentVariable("HL_TEST_LOCALE", QStringLiteral("en_US.UTF-8")));

    {
        std::map<QByteArray, int> endAt;  // step -> the time it is reached that ends the program
        for (const QString& point : parser.value(endOption).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QStringList parts = point.split(QLatin1Char(':'));
            endAt[parts.value(0).toLatin1()] = parts.value(1, QStringLiteral("1")).toInt();
        }
        const QStringList pause = parser.value(pauseOption).split(QLatin1Char(':'));
        const std::pair<QByteArray, int> pauseAt{pause.value(0).toLatin1(), pause.value(1, QStringLiteral("1")).toInt()};
        hl::setJournalStepHook([endAt, pauseAt, go = parser.value(goOption), seen = std::map<QByteArray, int>()](const char* s) mutable {
            std::printf("step %s\n", s);
            std::fflush(stdout);
            const int n = ++seen[QByteArray(s)];
            const auto it = endAt.find(QByteArray(s));
            if (it != endAt.end() && n == it->second) std::raise(SIGKILL);
            if (pauseAt.first == s && n == pauseAt.second) {
                std::printf("paused\n");
                std::fflush(stdout);
                while (!QFileInfo::exists(go)) QThread::msleep(10);
            }
        });
    }

    hltest::setDeliveryGlobals();
    if (parser.isSet(userOption)) hl::gUserName = parser.value(userOption);
    hl::gGlobal = std::make_shared<hl::cGlobalSettings>();
    hl::gGlobal->ReportTo = target;
    hl::gGlobal->ReportToValue = parser.value(dbOption);
    if (target == 2 || target == 4) hl::gDBFolder = QFileInfo(parser.value(dbOption)).absolutePath();
    if (target == 4) hl::gGlobal->ReportToValue = hl::gDBFolder + QLatin1Char('/');
    hl::subSetupConnection();
    if (!hl::gConnection) {
        std::fprintf(stderr, "the reports database cannot be reached\n");
        return 2;
    }
    hltest::readCommonLists();

    // The reading: every appointment, in the order of their subjects.
    hl::gCurrentFolder = outlook::Folder::openCalendar(parser.value(calendarOption));
    auto items = hl::gCurrentFolder->Items();
    std::vector<outlook::ItemPtr> all;
    for (auto item = items->GetFirst(); item; item = items->GetNext()) all.push_back(item);
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a->Subject() < b->Subject(); });
    owc::SheetModel sheet(11);
    hl::colRowItems.clear();
    int notPosted = 0;
    int r = 2;
    for (const auto& item : all) {
        const QStringList values = item->Categories().split(QLatin1Char(','));
        sheet.Cells(r, 1).setValue(item->Subject());
        sheet.Cells(r, 2).setValue(values.value(0));
        sheet.Cells(r, 3).setValue(values.value(1));
        sheet.Cells(r, 5).setValue(item->Start().date().toString(QStringLiteral("ddd M/d/yyyy")));
        sheet.Cells(r, 6).setValue(QString::number(item->Duration() / 60.0));
        const QString posted = hl::fncPostedText(item->BillingInformation());
        if (posted == hl::LNGNOTPOSTED) ++notPosted;
        sheet.Cells(r, 7).setValue(posted);
        sheet.Cells(r, 8).setValue(4.0);
        hl::colRowItems.push_back(item);
        ++r;
    }
    hl::intLastRow = qint16(r - 1);
    std::fprintf(stderr, "listed after %lld ms\n", sinceStart.elapsed());
    std::printf("listed %d\n", notPosted);
    std::fflush(stdout);

    if (hl::intLastRow >= 2) hl::subReportListedRows(sheet.Range(QStringLiteral("A2:H%1").arg(hl::intLastRow)), target);
    std::fprintf(stderr, "reported after %lld ms\n", sinceStart.elapsed());
    std::printf("reported %d\n", hl::gReportRows ? hl::gReportRows->reportedCount() : 0);
    std::fflush(stdout);
    hl::subCloseConnection();
    hl::resetReportingState();
    hl::gGlobal.reset();
    return 0;
}
