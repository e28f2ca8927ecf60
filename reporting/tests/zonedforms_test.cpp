// Runs after the other tests of the program (its file sorts last): it sets TZ while it runs.
// Calendar items in the forms calendar programs and servers write them, on an ordinary day and
// on both days the clocks change in three zones: several items in one file, a changed
// occurrence in the series' file with and without RANGE=THISANDFUTURE, a changed occurrence in
// a file of its own, and all-day items whose length is a DTEND, P1D, PT24H, PT12H or a DTEND
// equal to the start. The calendar's items, the report window's rows and tblReports have the
// hours worked out here from the zone data (QTimeZone), not by the calendar code.
#include "reporting/tests/fixture.h"
#include "reporting/tests/delivery_fixture.h"
#include "reporting/tests/changedays.h"

#include "common/runtime/phrasevariables.h"
#include "common/settings/dbcode.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/folder.h"

#include <QFile>
#include <QTimeZone>
#include <ctime>
#include <map>

namespace {

QString ymd(const QDate& d) { return d.toString(QStringLiteral("yyyyMMdd")); }
QString hoursText(double hours) { return QString::number(hours, 'g', 6); }

class CalendarForms : public rtest::ReportingTest {
protected:
    void TearDown() override {
        if (m_hadZone) qputenv("TZ", m_oldZone);
        else qunsetenv("TZ");
        ::tzset();
        rtest::ReportingTest::TearDown();
    }
    void useZone(const char* zone) {
        qputenv("TZ", zone);
        ::tzset();
    }
    // A file of the given events (their lines joined by "\n"), written as a server writes it.
    void writeFile(const QString& name, const QStringList& events) {
        QFile f(calendar()->path() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QString text = QStringLiteral("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Server//Export//EN\n");
        for (const QString& e : events)
            text += QStringLiteral("BEGIN:VEVENT\nDTSTAMP:20260101T000000Z\nCATEGORIES:Acme,Design\n%1\nEND:VEVENT\n").arg(e);
        text += QStringLiteral("END:VCALENDAR\n");
        text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        f.write(text.toUtf8());
    }
    bool m_hadZone = qEnvironmentVariableIsSet("TZ");
    QByteArray m_oldZone = qgetenv("TZ");
};

TEST_F(CalendarForms, EveryItemAndOccurrenceHasTheHoursOfTheZoneOnOrdinaryAndChangeDays) {
    writeSettings();
    const QString stored = hl::fncAccessConnectionString(databasePath());
    const char* const zones[] = {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe"};
    for (const char* zoneName : zones) {
        SCOPED_TRACE(zoneName);
        useZone(zoneName);
        clearCalendar();
        const QTimeZone zone(zoneName);
        const QString tz = QStringLiteral(";TZID=") + QLatin1String(zoneName) + QLatin1Char(':');
        // Hours between two wall times of the zone.
        auto hours = [&](const QDate& d1, const QTime& t1, const QDate& d2, const QTime& t2) {
            return QDateTime(d1, t1, zone).secsTo(QDateTime(d2, t2, zone)) / 3600.0;
        };
        std::vector<QDate> days;
        for (const rtest::ChangeDay& c : rtest::changeDays(zoneName, 2026)) days.push_back(c.day);
        ASSERT_EQ(days.size(), 2u);
        days.push_back(QDate(2026, 8, 12));  // no change near it in any of the zones
        // Per subject, the hours of each occurrence in order.
        std::map<QString, QList<double>> expected;
        const QTime nine(9, 0), ten(10, 0), early(0, 30), four(4, 0);
        for (const QDate& day : days) {
            const QString on = day.toString(Qt::ISODate), d = ymd(day);
            auto at = [&](const QDate& date, const QTime& t) -> QString {
                return tz + ymd(date) + t.toString(QStringLiteral("'T'HHmmss"));
            };
            auto series = [&](const QString& uid, const QString& subject) -> QString {
                return QStringLiteral("UID:%1\nSUMMARY:%2\nDTSTART%3\nDTEND%4\nRRULE:FREQ=DAILY;COUNT=5")
                    .arg(uid, subject, at(day.addDays(-2), nine), at(day.addDays(-2), ten));
            };
            QList<double> dailyBut;  // a daily 09:00 to 10:00 but for the day itself
            for (int k : {-2, -1, 1, 2}) dailyBut << hours(day.addDays(k), nine, day.addDays(k), ten);
            const double earlyHours = hours(day, early, day, four);

            // Two items in one file, as an export or a grouping server writes them.
            writeFile(QStringLiteral("two-%1.ics").arg(d),
                      {QStringLiteral("UID:two-a-%1\nSUMMARY:first of two %2\nDTSTART%3\nDTEND%4")
                           .arg(d, on, at(day, nine), at(day, QTime(10, 30))),
                       QStringLiteral("UID:two-b-%1\nSUMMARY:second of two %2\nDTSTART%3\nDTEND%4")
                           .arg(d, on, at(day, early), at(day, four)),
                       QStringLiteral("UID:two-broken-%1\nSUMMARY:unreadable %2\nDTSTART:%1T25\nDTEND%3").arg(d, on, at(day, four))});
            expected[QStringLiteral("first of two ") + on] = {hours(day, nine, day, QTime(10, 30))};
            expected[QStringLiteral("second of two ") + on] = {earlyHours};

            // A changed occurrence in the series' file.
            writeFile(QStringLiteral("moved-%1.ics").arg(d),
                      {series(QStringLiteral("moved-") + d, QStringLiteral("daily moved ") + on),
                       QStringLiteral("UID:moved-%1\nRECURRENCE-ID%2\nSUMMARY:moved one %3\nDTSTART%4\nDTEND%5")
                           .arg(d, at(day, nine), on, at(day, early), at(day, four))});
            expected[QStringLiteral("daily moved ") + on] = dailyBut;
            expected[QStringLiteral("moved one ") + on] = {earlyHours};

            // A change of this and the future occurrences from the day before: every later
            // one at 00:30 for 3 h 30 min as the changed one (a DTEND: its exact length).
            writeFile(QStringLiteral("range-%1.ics").arg(d),
                      {series(QStringLiteral("range-") + d, QStringLiteral("daily ranged ") + on),
                       QStringLiteral("UID:range-%1\nRECURRENCE-ID;RANGE=THISANDFUTURE%2\nSUMMARY:ranged on %3\nDTSTART%4\nDTEND%5")
                           .arg(d, at(day.addDays(-1), nine), on, at(day.addDays(-1), early), at(day.addDays(-1), four))});
            expected[QStringLiteral("daily ranged ") + on] = {hours(day.addDays(-2), nine, day.addDays(-2), ten)};
            const double rangeLength = hours(day.addDays(-1), early, day.addDays(-1), four);
            expected[QStringLiteral("ranged on ") + on] = {rangeLength, rangeLength, rangeLength, rangeLength};

            // A changed occurrence in a file of its own, beside its series' file.
            writeFile(QStringLiteral("split-%1.ics").arg(d), {series(QStringLiteral("split-") + d, QStringLiteral("daily split ") + on)});
            writeFile(QStringLiteral("split-%1-moved.ics").arg(d),
                      {QStringLiteral("UID:split-%1\nRECURRENCE-ID%2\nSUMMARY:split off %3\nDTSTART%4\nDTEND%5")
                           .arg(d, at(day, nine), on, at(day, early), at(day, four))});
            expected[QStringLiteral("daily split ") + on] = dailyBut;
            expected[QStringLiteral("split off ") + on] = {earlyHours};

            // All-day items: a date start covers whole dates of 24 hours, one at least.
            const std::pair<const char*, QString> allDay[] = {
                {"all day by DTEND", QStringLiteral("DTEND;VALUE=DATE:") + ymd(day.addDays(1))},
                {"all day by P1D", QStringLiteral("DURATION:P1D")},
                {"all day by PT24H", QStringLiteral("DURATION:PT24H")},
                {"all day by PT12H", QStringLiteral("DURATION:PT12H")},
                {"all day ending as it starts", QStringLiteral("DTEND;VALUE=DATE:") + d},
            };
            int n = 0;
            for (const auto& [name, end] : allDay) {
                const QString subject = QLatin1String(name) + QLatin1Char(' ') + on;
                writeFile(QStringLiteral("allday-%1-%2.ics").arg(d).arg(++n),
                          {QStringLiteral("UID:allday-%1-%2\nSUMMARY:%3\nDTSTART;VALUE=DATE:%1\n%4").arg(d).arg(n).arg(subject, end)});
                expected[subject] = {24};
            }
        }

        ASSERT_TRUE(startProgram());
        for (const QDate& day : days) {
            const QString on = day.toString(Qt::ISODate);
            SCOPED_TRACE(on.toStdString());
            const QDate from = day.addDays(-3), to = day.addDays(3);
            std::map<QString, QStringList> inCalendar, listed, reported;
            for (const auto& item : itemsBetween(from, to)) inCalendar[item->Subject()] << hoursText(item->Duration() / 60.0);
            const int promptsBefore = prompts().size();
            showPeriod(from, to);
            for (const QStringList& r : rows()) listed[r[0]] << r[5];
            // The item that cannot be read is named with its file where the rows are.
            const QString told = prompts().mid(promptsBefore).join(QLatin1Char('\n'));
            EXPECT_TRUE(told.contains(hl::LNGCALENDARITEMSUNREAD) && told.contains(QStringLiteral("two-%1.ics").arg(ymd(day))) &&
                        told.contains(QStringLiteral("two-broken-") + ymd(day)))
                << told.toStdString();
            const int before = dtest::selectRows(stored, QStringLiteral("SELECT intReportID FROM tblReports")).size();
            pressOK();
            const auto rowsNow = dtest::selectRows(stored, QStringLiteral("SELECT strSubject, numHours FROM tblReports ORDER BY intReportID"));
            for (int i = before; i < rowsNow.size(); ++i)
                reported[rowsNow[i][QStringLiteral("strsubject")].toString()]
                    << hoursText(rowsNow[i][QStringLiteral("numhours")].toDouble());
            for (const auto& [subject, list] : expected) {
                if (!subject.endsWith(on)) continue;
                SCOPED_TRACE(subject.toStdString());
                QStringList want;
                for (const double h : list) want << hoursText(h);
                EXPECT_EQ(inCalendar[subject], want) << "in the calendar";
                EXPECT_EQ(listed[subject], want) << "in the report window";
                QStringList got = reported[subject], sorted = want;
                got.sort();
                sorted.sort();
                EXPECT_EQ(got, sorted) << "in tblReports";
            }
            // The ranged occurrences start at 00:30 of their own days.
            for (const auto& item : itemsBetween(from, to)) {
                if (item->Subject() == QStringLiteral("ranged on ") + on) {
                    EXPECT_EQ(item->Start().time(), QTime(0, 30)) << item->Start().toString(Qt::ISODate).toStdString();
                }
            }
        }
    }
}

}  // namespace
