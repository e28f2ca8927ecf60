// Seeded random input through the report window in the component versions 9, 10 and 11 (the
// sheet, the week grid, the period controls, the new grid row dialog), started through the
// program's Main: the program keeps running, every event is handled in time, the reports
// database and the settings are written only by OK or Save (a corrected row is written into
// its appointment at once, as the window promises), and every row OK stores is a row the
// window listed as waiting to be reported when it asked whether to report.
#include "reporting/tests/fixture.h"
#include "reporting/tests/delivery_fixture.h"

#include "common/runtime/phrasevariables.h"
#include "common/settings/dbcode.h"
#include "reporting/reportform.h"
#include "reporting/reportrows.h"
#include "tests/support/randominput.h"

#include <QCheckBox>
#include <QPushButton>

#include <set>

using rtest::at;

namespace {

QString hoursText(const std::optional<double>& hours) { return hours ? QString::number(*hours, 'f', 2) : QStringLiteral("-"); }

class RandomInput : public rtest::ReportingTest, public ::testing::WithParamInterface<int> {
protected:
    // The rows listed as waiting (subject, the two values, hours) at each question whether to
    // report, since the program started.
    std::set<QString> listedAsWaiting;
    void noteWaitingRows() {
        if (!form()) return;
        for (const QStringList& r : rows())
            if (r.value(6) == hl::LNGNOTPOSTED)
                listedAsWaiting.insert(QStringList{r.value(0), r.value(1).toLower(), r.value(2).toLower(),
                                                   hoursText(hl::fncHoursValue(r.value(5)))}
                                           .join(QStringLiteral(" | ")));
    }
    // The stored rows none of those questions listed; empty when there is none.
    QString storedButNeverListed() {
        QStringList out;
        for (const QVariantMap& row : dtest::selectRows(
                 hl::fncAccessConnectionString(databasePath()),
                 QStringLiteral("SELECT r.strSubject, m1.strName AS n1, m2.strName AS n2, r.numHours FROM tblReports r "
                                "LEFT JOIN tblMeta1 m1 ON r.intMeta1ID = m1.intMeta1ID "
                                "LEFT JOIN tblMeta2 m2 ON r.intMeta2ID = m2.intMeta2ID"))) {
            const QString text = QStringList{row.value(QStringLiteral("strsubject")).toString(),
                                             row.value(QStringLiteral("n1")).toString().toLower(),
                                             row.value(QStringLiteral("n2")).toString().toLower(),
                                             hoursText(row.value(QStringLiteral("numhours")).toDouble())}
                                     .join(QStringLiteral(" | "));
            if (!listedAsWaiting.count(text)) out << text;
        }
        return out.isEmpty() ? QString() : QStringLiteral("stored, never listed as waiting:\n  ") + out.join(QStringLiteral("\n  "));
    }
};

TEST_P(RandomInput, TheReportWindowTakesEveryEvent) {
    hltest::RandomInput input(2000);
    input.answerBoxes(box.dialogs());
    // What the window lists when it asks whether to report is what OK reports.
    box.dialogs().chooser = [this, answer = box.dialogs().chooser](const win::MessageBoxRequest& r) {
        if (r.prompt.startsWith(hl::LNGHLREPORTSURE1)) noteWaitingRows();
        return answer(r);
    };
    const QDate monday = QDate::currentDate().addDays(1 - QDate::currentDate().dayOfWeek());
    int started = 0;
    hltest::driveRandomly(input, {
        [this, monday, &started]() -> QWidget* {
            clearCalendar();
            listedAsWaiting.clear();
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
        // Compared as the one text: none, unless a stored row was never listed.
        [] { return QString(); },
        [this] { return storedButNeverListed(); },
    });
}

INSTANTIATE_TEST_SUITE_P(Version, RandomInput, ::testing::Values(9, 10, 11));

}  // namespace
