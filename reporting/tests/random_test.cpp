// Seeded random input through the report window in the component versions 9, 10 and 11 (the
// sheet, the week grid, the period controls, the new grid row dialog), started through the
// program's Main: the program keeps running, every event is handled in time, and the reports
// database and the settings are written only by OK or Save (a corrected row is written into
// its appointment at once, as the window promises).
#include "reporting/tests/fixture.h"

#include "reporting/reportform.h"
#include "tests/support/randominput.h"

#include <QCheckBox>
#include <QPushButton>

using rtest::at;

namespace {

class RandomInput : public rtest::ReportingTest, public ::testing::WithParamInterface<int> {};

TEST_P(RandomInput, TheReportWindowTakesEveryEvent) {
    hltest::RandomInput input(2000);
    input.answerBoxes(box.dialogs());
    const QDate monday = QDate::currentDate().addDays(1 - QDate::currentDate().dayOfWeek());
    int started = 0;
    hltest::driveRandomly(input, {
        [this, monday, &started]() -> QWidget* {
            clearCalendar();
            addAppointments({{.subject = "Plan", .start = QDateTime(monday, QTime(9, 0)), .minutes = 90,
                              .categories = {"Acme", "Design"}},
                             {.subject = "O'Neil & Co", .start = QDateTime(monday.addDays(1), QTime(13, 0)), .minutes = 60,
                              .categories = {"Beta", "Build"}},
                             {.subject = "Unmarked", .start = QDateTime(monday.addDays(2), QTime(8, 0)), .minutes = 30}});
            writeSettings();
            hl::ReportForm* f = startProgram(QList<int>{GetParam()});
            // Every other run starts on the week grid, which clicks alone reach seldom.
            if (f && started++ % 2) f->chkGrid->setChecked(true);
            return f;
        },
        [this] { return hltest::storedState({dbFolder(), box.registryFolder(), box.documentsFolder()}); },
        [this] {
            TearDown();
            SetUp();
        },
        [](hltest::RandomInput& in, QWidget* w) {
            auto* f = static_cast<hl::ReportForm*>(w);
            in.committing(f->cmdOK);
            in.committing(f->cmdSaveChanges);
        },
    });
}

INSTANTIATE_TEST_SUITE_P(Version, RandomInput, ::testing::Values(9, 10, 11));

}  // namespace
