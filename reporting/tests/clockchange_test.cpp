// The nights the clocks change, in three zones, as a CalDAV sync tool and the user leave the
// appointments: floating times, times in a zone with its VTIMEZONE (under the zone's name and
// under a name only the file defines), UTC times, and times typed into the date field and
// saved through the object model. A repeated hour is the first of the two, a time the clocks
// skip takes the offset before the change; the hours of the report sheet, of the week grid
// and of tblReports are the time that passes, the same in every form and in both runs of the
// table. A weekly series in wall time stays at its local hour across the change.
#include "reporting/tests/fixture.h"
#include "reporting/tests/delivery_fixture.h"

#include "common/settings/dbcode.h"
#include "common/settings/listhandler.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/owc/spreadsheet.h"
#include "platform/vb/datefield.h"
#include "reporting/globals.h"
#include "reporting/gridview.h"
#include "reporting/reportform.h"
#include "tests/support/dstzones.h"

#include <QCheckBox>
#include <QFile>
#include <QTest>
#include <ctime>
#include <map>

using namespace hl;
using hltest::DstZone;

namespace {

enum Form { Floating, Zone, OwnZone, Utc, Typed };
const char* const kFormNames[] = {"floating", "zone", "own zone", "UTC", "typed"};
// Each form its own meta values, so that it has its own row in the week grid.
const char* const kCustomer[] = {"Acme", "Acme", "Beta", "Beta", "Gamma"};
const char* const kTask[] = {"Design", "Build", "Design", "Build", "Design"};

// One case: a start and an end in wall time on days counted from a night of change, the
// offsets (hours) the rule gives them, and whether it is a weekly series of three.
struct Case {
    const char* name;
    bool backNight;  // else the night the clocks go forward
    int startDay;
    QTime start;
    int endDay;
    QTime end;
    bool startSummer;
    bool endSummer;
    bool series = false;
};

// The cases of a zone: the repeated hour r and the skipped hour g.
std::vector<Case> casesOf(const DstZone& z) {
    const int r = z.repeated, g = z.gap;
    return {
        {"start in the repeated hour", true, 0, QTime(r, 30), 0, QTime(r + 1, 30), true, false},
        {"end in the repeated hour", true, 0, QTime(r - 1, 30), 0, QTime(r, 30), true, true},
        {"over midnight, back", true, -1, QTime(22, 0), 0, QTime(6, 0), true, false},
        {"weekly at nine, back", true, -7, QTime(9, 0), -7, QTime(10, 0), true, true, true},
        {"start in the gap", false, 0, QTime(g, 30), 0, QTime(g + 2, 0), false, true},
        {"end in the gap", false, 0, QTime(g - 1, 30), 0, QTime(g, 30), false, false},
        {"over midnight, forward", false, -1, QTime(22, 0), 0, QTime(6, 0), false, true},
        {"weekly at nine, forward", false, -7, QTime(9, 0), -7, QTime(10, 0), false, false, true},
    };
}

QString icalWall(const QDate& d, const QTime& t) { return d.toString(QStringLiteral("yyyyMMdd")) + t.toString(QStringLiteral("'T'HHmmss")); }

class ClockChange : public rtest::ReportingTest {
protected:
    QDate night(const DstZone& z, const Case& c) const { return c.backNight ? z.back : z.forward; }
    // The instant of a wall time by the offsets the case gives (standard time in summer + 1).
    static QDateTime instant(const DstZone& z, const QDate& d, const QTime& t, bool summer) {
        return QDateTime(d, t, Qt::UTC).addSecs(-3600LL * (summer ? z.standard + 1 : z.standard));
    }
    qint64 minutesOf(const DstZone& z, const Case& c) const {
        const QDate n = night(z, c);
        return instant(z, n.addDays(c.startDay), c.start, c.startSummer)
                   .secsTo(instant(z, n.addDays(c.endDay), c.end, c.endSummer)) / 60;
    }
    static QString subject(Form f, const Case& c) { return QString::fromLatin1(kFormNames[f]) + QLatin1Char(' ') + QLatin1String(c.name); }

    void writeFile(const QString& text) {
        QFile f(calendar()->path() + QStringLiteral("/clockchange-%1.ics").arg(++m_files));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QString crlf = text;
        crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        f.write(crlf.toUtf8());
    }
    // Types a whole date and time into the field, as the user does, and gives what it took.
    QDateTime typed(vb::DateField& field, const QDate& d, const QTime& t) {
        field.selectAll();
        QTest::keyClicks(&field, d.toString(Qt::ISODate) + QLatin1Char(' ') + t.toString(QStringLiteral("HH:mm")));
        QTest::keyClick(&field, Qt::Key_Return);
        return field.dateTime();
    }

    void addCase(const DstZone& z, Form form, const Case& c) {
        const QDate n = night(z, c);
        const QDate sd = n.addDays(c.startDay), ed = n.addDays(c.endDay);
        const QString categories = QStringLiteral("%1,%2").arg(QLatin1String(kCustomer[form]), QLatin1String(kTask[form]));
        QString start, end, zones;
        switch (form) {
        case Floating:
            start = QStringLiteral("DTSTART:") + icalWall(sd, c.start);
            end = QStringLiteral("DTEND:") + icalWall(ed, c.end);
            break;
        case Zone:
        case OwnZone: {
            const QString tzid = form == Zone ? QString::fromLatin1(z.name) : QStringLiteral("Office hours");
            zones = hltest::vtimezone(z, tzid);
            start = QStringLiteral("DTSTART;TZID=%1:%2").arg(tzid, icalWall(sd, c.start));
            end = QStringLiteral("DTEND;TZID=%1:%2").arg(tzid, icalWall(ed, c.end));
            break;
        }
        case Utc: {
            const QDateTime s = instant(z, sd, c.start, c.startSummer), e = instant(z, ed, c.end, c.endSummer);
            start = QStringLiteral("DTSTART:") + icalWall(s.date(), s.time()) + QLatin1Char('Z');
            end = QStringLiteral("DTEND:") + icalWall(e.date(), e.time()) + QLatin1Char('Z');
            break;
        }
        case Typed: {
            vb::DateField field(nullptr, true);
            field.setDateTime(QDateTime::currentDateTime());
            const QDateTime s = typed(field, sd, c.start);
            const QDateTime e = typed(field, ed, c.end);
            if (c.series) {
                // A series is no field of the window: the typed start and end in its file.
                start = QStringLiteral("DTSTART:") + icalWall(s.date(), s.time());
                end = QStringLiteral("DTEND:") + icalWall(e.date(), e.time());
                break;
            }
            auto item = calendar()->Items()->Add();
            item->setSubject(subject(form, c));
            item->setStart(s);
            item->setEnd(e);
            item->setCategories(categories);
            item->Save();
            return;
        }
        }
        writeFile(QStringLiteral("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Sync//Tool//EN\n") + zones +
                  QStringLiteral("BEGIN:VEVENT\nUID:clockchange-%1\nDTSTAMP:20260101T000000Z\n").arg(m_files + 1) + start +
                  QLatin1Char('\n') + end + QLatin1Char('\n') + (c.series ? QStringLiteral("RRULE:FREQ=WEEKLY;COUNT=3\n") : QString()) +
                  QStringLiteral("SUMMARY:") + subject(form, c) + QStringLiteral("\nCATEGORIES:") + categories +
                  QStringLiteral("\nEND:VEVENT\nEND:VCALENDAR\n"));
    }

    // The listed rows' hours by subject (occurrences of a series one after the other).
    std::map<QString, QStringList> hoursBySubject() const {
        std::map<QString, QStringList> out;
        for (const QStringList& r : rows()) out[r[0]] << r[5];
        return out;
    }
    // The hours of the grid row of a form, Monday to Sunday.
    QList<double> gridWeek(Form form) const {
        owc::SheetModel* grid = gGridView->objGrid->CurrSheet;
        for (int r = 2; r <= gGridView->intVisibleRows + 1; ++r) {
            if (grid->Range(QStringLiteral("A%1").arg(r)).Text() != QLatin1String(kCustomer[form]) ||
                grid->Range(QStringLiteral("B%1").arg(r)).Text() != QLatin1String(kTask[form]))
                continue;
            QList<double> week;
            for (const char* col : {"D", "E", "F", "G", "H", "I", "J"})
                week << grid->Range(QLatin1String(col) + QString::number(r)).Value().toDouble();
            return week;
        }
        return {};
    }
    int m_files = 0;
};

QString hoursText(qint64 minutes) { return QString::number(double(minutes) / 60.0, 'g', 6); }

TEST_F(ClockChange, TheHoursAreTheTimeThatPassesInEveryFormAndZoneAndTheSameInASecondRun) {
    writePersonalSettings();
    writeCommonSettings();
    const QString stored = hl::fncAccessConnectionString(databasePath());
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const QByteArray oldZone = qgetenv("TZ");
    std::shared_ptr<void> restore(nullptr, [&](void*) {
        if (hadZone) qputenv("TZ", oldZone);
        else qunsetenv("TZ");
        ::tzset();
    });
    for (int pass = 1; pass <= 2; ++pass) {
        for (const DstZone& z : hltest::kDstZones) {
            SCOPED_TRACE(std::string(z.name) + ", run " + std::to_string(pass));
            qputenv("TZ", z.name);
            ::tzset();
            clearCalendar();
            const std::vector<Case> cases = casesOf(z);
            for (int f = Floating; f <= Typed; ++f)
                for (const Case& c : cases) addCase(z, Form(f), c);
            ASSERT_TRUE(startProgram());

            for (const bool back : {true, false}) {
                const QDate n = back ? z.back : z.forward;
                SCOPED_TRACE(back ? "the night the clocks go back" : "the night the clocks go forward");
                // Two weeks around the night: each series has an occurrence before, on and after it.
                showPeriod(n.addDays(-7), n.addDays(7));
                const auto hours = hoursBySubject();
                std::map<QString, qint64> minutes;
                for (const Case& c : cases) {
                    if (c.backNight != back) continue;
                    for (int f = Floating; f <= Typed; ++f) {
                        const QString s = subject(Form(f), c);
                        SCOPED_TRACE(s.toStdString());
                        minutes[s] = minutesOf(z, c);
                        const QString h = hoursText(minutes[s]);
                        const auto it = hours.find(s);
                        ASSERT_NE(it, hours.end()) << "not listed";
                        EXPECT_EQ(it->second, c.series ? QStringList({h, h, h}) : QStringList({h}));
                        // Where it starts: a skipped time is shown as the time it became.
                        auto item = findItem(s, n.addDays(-8), n.addDays(8));
                        ASSERT_TRUE(item);
                        const QDateTime startUtc = instant(z, n.addDays(c.startDay), c.start, c.startSummer);
                        EXPECT_EQ(item->Start().toUTC(), startUtc);
                        EXPECT_EQ(item->Duration(), minutes[s]);
                        if (c.series) {
                            // A series in wall time stays at nine; one in UTC keeps its UTC time.
                            int occurrences = 0;
                            for (const auto& o : itemsBetween(n.addDays(-7), n.addDays(7)))
                                if (o->Subject() == s) {
                                    ++occurrences;
                                    if (f == Utc) {
                                        EXPECT_EQ(o->Start().toUTC().time(), startUtc.time());
                                    } else {
                                        EXPECT_EQ(o->Start().time(), QTime(9, 0)) << o->Start().toString(Qt::ISODate).toStdString();
                                    }
                                    EXPECT_EQ(o->Duration(), 60);
                                }
                            EXPECT_EQ(occurrences, 3);
                        }
                    }
                }

                // The week grid of the week that ends with the night (a Sunday in every zone).
                showPeriod(n.addDays(-6), n);
                form()->chkGrid->setChecked(true);
                ASSERT_TRUE(gGridView && gGridView->objGrid);
                for (int f = Floating; f <= Typed; ++f) {
                    SCOPED_TRACE(kFormNames[f]);
                    QList<double> expected(7, 0.0);
                    for (const Case& c : cases) {
                        if (c.backNight != back) continue;
                        const QDate day = n.addDays(c.series ? 0 : c.startDay);
                        if (day < n.addDays(-6)) continue;
                        expected[day.dayOfWeek() - 1] += double(minutesOf(z, c)) / 60.0;
                    }
                    const QList<double> got = gridWeek(Form(f));
                    ASSERT_EQ(got.size(), 7);
                    for (int d = 0; d < 7; ++d) EXPECT_NEAR(got[d], expected[d], 1e-9) << "day " << d + 1;
                }
                form()->chkGrid->setChecked(false);

                // Reported to tblReports: each row with the hours it listed.
                showPeriod(n.addDays(-7), n.addDays(7));
                const int before = dtest::selectRows(stored, QStringLiteral("SELECT intReportID FROM tblReports")).size();
                pressOK();
                const auto reported = dtest::selectRows(
                    stored, QStringLiteral("SELECT strSubject, numHours FROM tblReports ORDER BY intReportID"));
                ASSERT_EQ(reported.size() - before, rows().size());
                for (int i = before; i < reported.size(); ++i) {
                    const QString s = reported[i][QStringLiteral("strsubject")].toString();
                    SCOPED_TRACE(s.toStdString());
                    ASSERT_TRUE(minutes.count(s));
                    EXPECT_NEAR(reported[i][QStringLiteral("numhours")].toDouble(), double(minutes[s]) / 60.0, 1e-6);
                }
            }
        }
    }
}

}  // namespace
