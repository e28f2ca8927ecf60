// Seeded random input through the calendar host's windows with HLToolbar's bar: the explorer
// of the calendar, and an appointment window (versions 11 and 12). The program runs beside the
// host as a process of its own. After each run it still runs, or it ended by itself without an
// error (the run left no calendar in view); every event is handled in time, the host's
// questions are answered at random, and the personal settings and the reports database stay as
// they were (the appointments change as the user asks: a value picked in the bar is written
// into the appointment at once).
#include "toolbar/tests/toolbarfixture.h"

#include "platform/outlook/host/explorerwindow.h"
#include "tests/support/randominput.h"

namespace {

using namespace outlook;

class ToolbarRandomInput : public ttest::ToolbarProgram {
protected:
    void SetUp() override {
        ToolbarProgram::SetUp();
        writeSettings();
    }

    // The host with the calendar's explorer at the week of the booking, and the program with
    // its bar filled there; null when the bar does not come.
    std::shared_ptr<Explorer> startWithBar(const QString& version) {
        // Written anew: the last run may have changed or deleted it.
        hltest::writeBooking(m_calendar->path());
        startHost(version);
        auto explorer = m_host->openExplorer(m_calendar);
        qobject_cast<host::ExplorerWindow*>(explorer->window())->showPeriod(host::ExplorerWindow::Week, QDate(2026, 12, 9));
        activate(explorer);
        m_lines.clear();
        m_program = startToolbar();
        if (!QTest::qWaitFor([&] { return combo(explorer, 2) != nullptr; }, kEventWaitMs)) return nullptr;
        return explorer;
    }
    // The run in a window ends with the program: without it there is no bar to drive.
    QWidget* endsWithProgram(QWidget* window) {
        QPointer<QWidget> w(window);
        QObject::connect(m_program, &QProcess::finished, window, [w] {
            if (w) w->hide();
        });
        return window;
    }

    // The documents (the reports database among them) and the registry; the host's index of
    // the calendars is a cache and the mailbox the appointments.
    QString stored() const {
        return hltest::storedState({m_tmp.path() + QStringLiteral("/home/Documents"), m_tmp.path() + QStringLiteral("/registry")});
    }

    // The program runs on, or it ended by itself; it reported no error. Then both end.
    void stop() {
        const bool running = m_program->state() == QProcess::Running;
        EXPECT_TRUE(running || (m_program->exitStatus() == QProcess::NormalExit && m_program->exitCode() == 0))
            << "HLToolbar ended with status " << int(m_program->exitStatus()) << ", code " << m_program->exitCode();
        for (const QString& message : said(QStringLiteral("message")))
            EXPECT_FALSE(message.contains(QStringLiteral("There has been an error"))) << message.toStdString();
        // Every appointment file is still one the calendar reads.
        for (const auto& folder : {m_calendar, m_project})
            EXPECT_EQ(folder->Items()->Count(), int(QDir(folder->path()).entryList({QStringLiteral("*.ics")}, QDir::Files).size()))
                << folder->Name().toStdString();
        if (running) {
            m_program->kill();
            m_program->waitForFinished(5000);
        }
        stopHost();
        m_programs.clear();
    }

    QProcess* m_program = nullptr;
};

TEST_F(ToolbarRandomInput, TheExplorerAndTheProgramsBarTakeEveryEvent) {
    hltest::RandomInput input(2000);
    input.answerBoxes(*m_dialogs);
    hltest::driveRandomly(input, {
        [this]() -> QWidget* {
            auto explorer = startWithBar(QStringLiteral("12.0.0.6423"));
            return explorer ? endsWithProgram(explorer->window()) : nullptr;
        },
        [this] { return stored(); },
        [this] { stop(); },
    });
}

TEST_F(ToolbarRandomInput, TheAppointmentWindowAndTheProgramsBarTakeEveryEvent) {
    hltest::RandomInput input(2000);
    input.answerBoxes(*m_dialogs);
    int started = 0;
    hltest::driveRandomly(input, {
        [&]() -> QWidget* {
            auto explorer = startWithBar(started++ % 2 ? QStringLiteral("11.0.0.8312") : QStringLiteral("12.0.0.6423"));
            if (!explorer) return nullptr;
            auto item = m_calendar->Items()->Item(QStringLiteral("Booking"));
            explorer->setSelection({item});
            auto inspector = m_app->Inspectors()->Add(item);
            inspector->Display();
            if (!QTest::qWaitFor([&] { return filled(inspector); }, kEventWaitMs)) return nullptr;
            return endsWithProgram(inspector->window());
        },
        [this] { return stored(); },
        [this] { stop(); },
    });
}

}  // namespace
