// An appointment with long notes opened in the calendar host as a user opens it: the day
// shown in the explorer window (the item read from its file), its row selected, Open, and
// the appointment window drawn. The notes are the largest a paste leaves (1,048,576
// characters, as 32 lines of 32,767 and as short lines), written by the calendar itself:
// the target is a second each. And 4 MB written by another program, in short lines, in lines
// of 32,767 and as one line: these open too, in a time that grows with the longest line (the
// text layout lays a line out whole, and the window does so on setting the text, on its
// first size and for the cursor).
#include "platform/outlook/application.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/constants.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/host/appointmentwindow.h"
#include "platform/outlook/host/calendarhost.h"
#include "platform/outlook/host/explorerwindow.h"
#include "platform/outlook/namespace.h"
#include "platform/win/textedit.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <benchmark/benchmark.h>

namespace {

const QDate kDay(2026, 12, 9);
QTemporaryDir* g_work = nullptr;

QString mailboxOf(const char* name) { return g_work->path() + QLatin1Char('/') + QLatin1String(name); }

// The notes of each shape: `lines` lines of `length` characters (a line end counts as one),
// each a run of a word and its number.
QString notes(qsizetype lines, qsizetype length) {
    QString line;
    while (line.size() < length) line += QStringLiteral("Prüfung O'Neil & Co. ");
    line.truncate(length);
    QStringList all(lines, line);
    return all.join(QLatin1Char('\n'));
}

// An appointment of kDay holding the notes, saved by the calendar into the mailbox.
void saveWithNotes(const QString& mailbox, const QString& body) {
    auto app = outlook::Application::open(mailbox);
    auto folder = app->GetNamespace(QStringLiteral("MAPI"))->GetDefaultFolder(outlook::olFolderCalendar);
    auto item = outlook::AppointmentItem::createNew(folder, {});
    item->setSubject(QStringLiteral("Notes"));
    item->setStart(QDateTime(kDay, QTime(9, 0)));
    item->setEnd(QDateTime(kDay, QTime(10, 0)));
    item->setBody(body);
    item->Save();
}

// The same as another program writes it: DESCRIPTION folded at 75 octets, lines ended by \n.
void writeAsAnotherProgram(const QString& mailbox, const QString& body) {
    auto app = outlook::Application::open(mailbox);
    const QString path = app->GetNamespace(QStringLiteral("MAPI"))->GetDefaultFolder(outlook::olFolderCalendar)->path();
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//Program//EN\r\nBEGIN:VEVENT\r\nUID:notes\r\n"
                      "DTSTAMP:20261201T000000Z\r\nDTSTART:20261209T090000\r\nDTEND:20261209T100000\r\nSUMMARY:Notes\r\n";
    QByteArray line = "DESCRIPTION:" + body.toUtf8().replace('\\', "\\\\").replace('\n', "\\n").replace(',', "\\,").replace(';', "\\;");
    QByteArray folded;
    folded.reserve(line.size() + line.size() / 20);
    for (qsizetype at = 0, width = 75; at < line.size();) {
        qsizetype n = std::min(width, line.size() - at);
        while (n > 1 && at + n < line.size() && (uchar(line[at + n]) & 0xC0) == 0x80) --n;  // not inside a character
        if (at) folded += " ";
        folded += line.mid(at, n) + "\r\n";
        at += n;
        width = 74;
    }
    text += folded + "END:VEVENT\r\nEND:VCALENDAR\r\n";
    QFile f(path + QStringLiteral("/notes.ics"));
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) qFatal("the calendar file cannot be written");
}

// The day shown, the row selected and opened, the window drawn; the window is closed again.
void openOnce(benchmark::State& state, const QString& mailbox, qsizetype expectedLength) {
    state.PauseTiming();
    auto app = outlook::Application::open(mailbox);
    auto host = std::make_unique<outlook::host::CalendarHost>(app);
    state.ResumeTiming();
    auto explorer = host->openExplorer(host->folderOf(QStringLiteral("Calendar")));
    auto* window = qobject_cast<outlook::host::ExplorerWindow*>(explorer->window());
    window->showPeriod(outlook::host::ExplorerWindow::Day, kDay);
    auto* list = window->findChild<QTreeWidget*>(QStringLiteral("itemList"));
    if (!list || list->topLevelItemCount() != 1) {
        state.SkipWithError("the day does not list the appointment");
        return;
    }
    list->setCurrentItem(list->topLevelItem(0));
    window->findChild<QAction*>(QStringLiteral("openItem"))->trigger();
    QWidget* opened = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<outlook::host::AppointmentWindow*>(w)) opened = w;
    if (!opened || !QTest::qWaitForWindowExposed(opened)) {
        state.SkipWithError("no appointment window");
        return;
    }
    benchmark::DoNotOptimize(opened->grab());
    state.PauseTiming();
    auto* edit = opened->findChild<QPlainTextEdit*>(QStringLiteral("notes"));
    if (!edit || edit->document()->characterCount() - 1 != expectedLength) state.SkipWithError("the notes are not shown whole");
    opened->close();
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    host.reset();
    state.ResumeTiming();
}

void BM_OpenLongLines(benchmark::State& state) {
    for (auto _ : state) openOnce(state, mailboxOf("long"), win::kPasteTextLimit);
}
void BM_OpenShortLines(benchmark::State& state) {
    for (auto _ : state) openOnce(state, mailboxOf("short"), win::kPasteTextLimit);
}
// 4 MB in lines of the length given, one line at most.
constexpr qsizetype kOtherSize = 4 * 1024 * 1024;
QString otherMailbox(qsizetype lineLength) { return mailboxOf("other") + QString::number(lineLength); }
void BM_OpenFourMegabytesOfAnotherProgram(benchmark::State& state) {
    for (auto _ : state) openOnce(state, otherMailbox(state.range(0)), kOtherSize);
}

BENCHMARK(BM_OpenLongLines)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenShortLines)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenFourMegabytesOfAnotherProgram)
    ->ArgName("line")
    ->Arg(63)
    ->Arg(win::kPasteLineLimit)
    ->Arg(kOtherSize)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir work;
    g_work = &work;
    qputenv("XDG_CACHE_HOME", (work.path() + QStringLiteral("/cache")).toUtf8());
    QApplication app(argc, argv);
    // 32 lines of the longest line a paste takes (with their line ends, the largest notes).
    const qsizetype longLine = win::kPasteLineLimit;
    const qsizetype longLines = (win::kPasteTextLimit + 1) / (longLine + 1);
    QString longNotes = notes(longLines, longLine);
    longNotes += QLatin1Char('\n') + notes(1, win::kPasteTextLimit - longNotes.size() - 1);
    saveWithNotes(mailboxOf("long"), longNotes);
    // Lines of 63 characters and their line ends.
    QString shortNotes = notes(win::kPasteTextLimit / 64, 63);
    shortNotes += QLatin1Char('\n') + notes(1, win::kPasteTextLimit - shortNotes.size() - 1);
    saveWithNotes(mailboxOf("short"), shortNotes);
    for (const qsizetype line : {qsizetype(63), win::kPasteLineLimit, kOtherSize}) {
        QString otherNotes = notes(std::max<qsizetype>(1, kOtherSize / (line + 1)), line);
        if (otherNotes.size() < kOtherSize) otherNotes += QLatin1Char('\n') + notes(1, kOtherSize - otherNotes.size() - 1);
        writeAsAnotherProgram(otherMailbox(line), otherNotes);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
