// Whole days on the days the clocks change, in zones whose changes are an hour, half an hour,
// at midnight (so that the day begins at 01:00), or "negative" (Dublin's winter time): an
// all-day item covers its dates whether it ends by DTEND or by DURATION:P1D, an occurrence of
// an all-day series on that day too, a DURATION of a day is the same wall time the next day
// (23 or 25 hours), while a DTEND gives every occurrence the exact length of the first. The
// calendar's items, the report rows and tblReports agree, and a report's date is stored as
// its date at midnight also where the day has no midnight. On Pacific/Apia's skipped
// 2011-12-30 a daily series keeps every occurrence and an all-day item lasts a day.
#include "reporting/tests/fixture.h"
#include "reporting/tests/delivery_fixture.h"
#include "reporting/tests/changedays.h"

#include "common/settings/dbcode.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/calendarstore.h"
#include "platform/outlook/folder.h"
#include "reporting/reportform.h"

#include <QFile>
#include <QTimeZone>
#include <ctime>
#include <map>

namespace {

using rtest::ChangeDay;
using rtest::changeDays;

QString ymd(const QDate& d) { return d.toString(QStringLiteral("yyyyMMdd")); }

class WholeDays : public rtest::ReportingTest {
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
    // An event as a sync tool writes it; lines joined by "\n".
    void writeEvent(const QString& subject, const QString& lines) {
        QFile f(calendar()->path() + QStringLiteral("/wholeday-%1.ics").arg(++m_files));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QString text = QStringLiteral("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Sync//Tool//EN\nBEGIN:VEVENT\nUID:wholeday-%1\n"
                                      "DTSTAMP:20260101T000000Z\nSUMMARY:%2\nCATEGORIES:Acme,Design\n%3\nEND:VEVENT\nEND:VCALENDAR\n")
                           .arg(m_files)
                           .arg(subject, lines);
        text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        f.write(text.toUtf8());
    }
    // The hours of the listed rows by subject, occurrences in order.
    std::map<QString, QStringList> hoursBySubject() const {
        std::map<QString, QStringList> out;
        for (const QStringList& r : rows()) out[r[0]] << r[5];
        return out;
    }
    // The durations (minutes) of the calendar's items by subject, occurrences in order.
    std::map<QString, QList<int>> minutesBySubject(const QDate& from, const QDate& to) const {
        std::map<QString, QList<int>> out;
        for (const auto& item : itemsBetween(from, to)) out[item->Subject()] << item->Duration();
        return out;
    }
    bool m_hadZone = qEnvironmentVariableIsSet("TZ");
    QByteArray m_oldZone = qgetenv("TZ");
    int m_files = 0;
};

QString hoursText(int minutes) { return QString::number(minutes / 60.0, 'g', 6); }

TEST_F(WholeDays, OnEveryChangeDayWholeDaysAreNominalInTheStoreTheRowsAndTblReports) {
    writeSettings();
    const QString stored = hl::fncAccessConnectionString(databasePath());
    const char* const zones[] = {"Europe/Stockholm", "America/New_York", "Australia/Sydney", "Australia/Lord_Howe",
                                 "Europe/Dublin",    "Africa/Casablanca", "America/Santiago", "America/Havana"};
    for (const char* zone : zones) {
        SCOPED_TRACE(zone);
        useZone(zone);
        clearCalendar();
        const std::vector<ChangeDay> days = changeDays(zone, 2026);
        ASSERT_GE(days.size(), 2u);
        // Per subject: the minutes of each occurrence, in order.
        std::map<QString, QList<int>> expected;
        for (const ChangeDay& c : days) {
            const QString on = c.day.toString(Qt::ISODate);
            const QString d = ymd(c.day), next = ymd(c.day.addDays(1));
            const int noonToNoon = 1440 - c.lostMinutes;
            auto add = [&](const QString& name, const QString& lines, QList<int> minutes) {
                const QString subject = name + QLatin1Char(' ') + on;
                writeEvent(subject, lines);
                expected[subject] = minutes;
            };
            add(QStringLiteral("all day by DTEND"), QStringLiteral("DTSTART;VALUE=DATE:%1\nDTEND;VALUE=DATE:%2").arg(d, next), {1440});
            add(QStringLiteral("all day by P1D"), QStringLiteral("DTSTART;VALUE=DATE:%1\nDURATION:P1D").arg(d), {1440});
            add(QStringLiteral("weekly all day"),
                QStringLiteral("DTSTART;VALUE=DATE:%1\nDTEND;VALUE=DATE:%2\nRRULE:FREQ=WEEKLY;COUNT=3")
                    .arg(ymd(c.day.addDays(-7)), ymd(c.day.addDays(-6))),
                {1440, 1440, 1440});
            add(QStringLiteral("weekly all day by P1W"),
                QStringLiteral("DTSTART;VALUE=DATE:%1\nDURATION:P1W\nRRULE:FREQ=WEEKLY;COUNT=2").arg(ymd(c.day.addDays(-6))),
                {7 * 1440, 7 * 1440});
            const QString noon = ymd(c.noonStart) + QStringLiteral("T120000");
            add(QStringLiteral("noon P1D floating"), QStringLiteral("DTSTART:%1\nDURATION:P1D").arg(noon), {noonToNoon});
            add(QStringLiteral("noon P1D in the zone"),
                QStringLiteral("DTSTART;TZID=%1:%2\nDURATION:P1D").arg(QLatin1String(zone), noon), {noonToNoon});
            add(QStringLiteral("daily noon P1D"),
                QStringLiteral("DTSTART:%1T120000\nDURATION:P1D\nRRULE:FREQ=DAILY;COUNT=3").arg(ymd(c.noonStart.addDays(-1))),
                {1440, noonToNoon, 1440});
            // A DTEND gives each occurrence the exact length of the first.
            add(QStringLiteral("daily noon DTEND"),
                QStringLiteral("DTSTART:%1T120000\nDTEND:%2T120000\nRRULE:FREQ=DAILY;COUNT=3")
                    .arg(ymd(c.noonStart.addDays(-1)), ymd(c.noonStart)),
                {1440, 1440, 1440});
        }
        ASSERT_TRUE(startProgram());
        for (const ChangeDay& c : days) {
            const QString on = c.day.toString(Qt::ISODate);
            SCOPED_TRACE(on.toStdString());
            const QDate from = c.day.addDays(-8), to = c.day.addDays(8);
            const auto store = minutesBySubject(from, to);
            showPeriod(from, to);
            const auto listed = hoursBySubject();
            std::map<QString, QStringList> hoursOf;
            for (const auto& [subject, minutes] : expected) {
                if (!subject.endsWith(on)) continue;
                SCOPED_TRACE(subject.toStdString());
                const auto s = store.find(subject);
                ASSERT_NE(s, store.end()) << "not in the calendar";
                EXPECT_EQ(s->second, minutes);
                for (const int m : minutes) hoursOf[subject] << hoursText(m);
                const auto l = listed.find(subject);
                ASSERT_NE(l, listed.end()) << "not listed";
                EXPECT_EQ(l->second, hoursOf[subject]);
            }

            // Reported: each row with its hours, on its date at midnight.
            const int before = dtest::selectRows(stored, QStringLiteral("SELECT intReportID FROM tblReports")).size();
            pressOK();
            const auto reported = dtest::selectRows(
                stored, QStringLiteral("SELECT strSubject, numHours, substr(dtmDate, 12, 8) AS t, strWeekdayName "
                                       "FROM tblReports ORDER BY intReportID"));
            ASSERT_EQ(reported.size() - before, rows().size());
            std::map<QString, QStringList> reportedHours;
            for (int i = before; i < reported.size(); ++i) {
                const QString s = reported[i][QStringLiteral("strsubject")].toString();
                reportedHours[s] << QString::number(reported[i][QStringLiteral("numhours")].toDouble(), 'g', 6);
                EXPECT_EQ(reported[i][QStringLiteral("t")].toString(), QStringLiteral("00:00:00")) << s.toStdString();
            }
            for (const auto& [subject, hours] : hoursOf) {
                QStringList sorted = hours, got = reportedHours[subject];
                sorted.sort();
                got.sort();
                EXPECT_EQ(got, sorted) << subject.toStdString();
            }
            // Grouped by date, the change day has its rows.
            const auto onDay = dtest::selectRows(
                stored, QStringLiteral("SELECT COUNT(*) AS n FROM tblReports WHERE dtmDate = '%1 00:00:00'").arg(on));
            ASSERT_EQ(onDay.size(), 1);
            EXPECT_GE(onDay[0][QStringLiteral("n")].toInt(), 3);
        }
    }
}

TEST_F(WholeDays, OnApiasSkippedDayADailySeriesKeepsItsCountAndAnAllDayItemLastsADay) {
    writeSettings();
    useZone("Pacific/Apia");
    writeEvent(QStringLiteral("daily at ten"), QStringLiteral("DTSTART:20111228T100000\nDTEND:20111228T110000\nRRULE:FREQ=DAILY;COUNT=5"));
    writeEvent(QStringLiteral("daily at ten in the zone"),
               QStringLiteral("DTSTART;TZID=Pacific/Apia:20111228T100000\nDURATION:PT1H\nRRULE:FREQ=DAILY;COUNT=5"));
    writeEvent(QStringLiteral("daily all day"), QStringLiteral("DTSTART;VALUE=DATE:20111228\nDURATION:P1D\nRRULE:FREQ=DAILY;COUNT=5"));
    writeEvent(QStringLiteral("the skipped day"), QStringLiteral("DTSTART;VALUE=DATE:20111230\nDTEND;VALUE=DATE:20111231"));
    writeEvent(QStringLiteral("the skipped day by P1D"), QStringLiteral("DTSTART;VALUE=DATE:20111230\nDURATION:P1D"));
    writeEvent(QStringLiteral("over the skipped day"), QStringLiteral("DTSTART;VALUE=DATE:20111229\nDTEND;VALUE=DATE:20111231"));
    const QDate from(2011, 12, 26), to(2012, 1, 5);
    const std::map<QString, QList<int>> expected = {
        {QStringLiteral("daily at ten"), {60, 60, 60, 60, 60}},
        {QStringLiteral("daily at ten in the zone"), {60, 60, 60, 60, 60}},
        {QStringLiteral("daily all day"), {1440, 1440, 1440, 1440, 1440}},
        {QStringLiteral("the skipped day"), {1440}},
        {QStringLiteral("the skipped day by P1D"), {1440}},
        {QStringLiteral("over the skipped day"), {2880}},
    };
    EXPECT_EQ(minutesBySubject(from, to), expected);
    ASSERT_TRUE(startProgram());
    showPeriod(from, to);
    const auto listed = hoursBySubject();
    for (const auto& [subject, minutes] : expected) {
        QStringList hours;
        for (const int m : minutes) hours << hoursText(m);
        const auto l = listed.find(subject);
        ASSERT_NE(l, listed.end()) << subject.toStdString();
        EXPECT_EQ(l->second, hours) << subject.toStdString();
    }
}

// The skipped day's occurrence starts at the instant of the next day's (10:00 on the 30th is
// read with the offset before the gap). Changed by the user, it stays the 30th's: the 31st
// keeps the series' own values and takes a change of its own, each is found again by its
// place, each is its own row, and each is reported once.
TEST_F(WholeDays, OnApiasSkippedDayAChangedOccurrenceStaysApartFromTheNextDays) {
    writeSettings();
    useZone("Pacific/Apia");
    const QString stored = hl::fncAccessConnectionString(databasePath());
    const QDate from(2011, 12, 26), to(2012, 1, 5);
    std::map<QString, QList<int>> expected;
    for (const auto& [name, dtstart] : {std::pair{QStringLiteral("daily"), QStringLiteral("DTSTART:20111228T100000")},
                                        std::pair{QStringLiteral("daily in the zone"),
                                                  QStringLiteral("DTSTART;TZID=Pacific/Apia:20111228T100000")}}) {
        SCOPED_TRACE(name.toStdString());
        writeEvent(name, dtstart + QStringLiteral("\nDURATION:PT1H\nRRULE:FREQ=DAILY;COUNT=5"));
        // The user changes the occurrence of the 30th (the third; it starts with the 31st's):
        // another subject, an hour and a half.
        std::vector<std::shared_ptr<outlook::AppointmentItem>> series;
        for (const auto& item : itemsBetween(from, to))
            if (item->Subject() == name) series.push_back(std::dynamic_pointer_cast<outlook::AppointmentItem>(item));
        ASSERT_EQ(series.size(), 5u);
        ASSERT_TRUE(series[2]);
        EXPECT_EQ(series[2]->Start(), series[3]->Start());
        const QString changed = name + QStringLiteral(" changed on the skipped day");
        series[2]->setSubject(changed);
        series[2]->setDuration(90);
        series[2]->Save();
        // Then the 31st's: its change is a changed occurrence of its own.
        series.clear();
        for (const auto& item : itemsBetween(from, to))
            if (item->Subject().startsWith(name)) series.push_back(std::dynamic_pointer_cast<outlook::AppointmentItem>(item));
        ASSERT_EQ(series.size(), 5u);
        ASSERT_EQ(series[2]->Subject(), changed);
        ASSERT_EQ(series[3]->Subject(), name);
        const QString next = name + QStringLiteral(" changed on the 31st");
        series[3]->setSubject(next);
        series[3]->Save();
        expected[name] = {60, 60, 60};
        expected[changed] = {90};
        expected[next] = {60};
    }
    // Deleted, the 30th's occurrence goes, and the 31st's stays.
    writeEvent(QStringLiteral("daily, the 30th deleted"),
               QStringLiteral("DTSTART;TZID=Pacific/Apia:20111228T100000\nDURATION:PT1H\nRRULE:FREQ=DAILY;COUNT=5"));
    {
        std::vector<outlook::ItemPtr> series;
        for (const auto& item : itemsBetween(from, to))
            if (item->Subject() == QStringLiteral("daily, the 30th deleted")) series.push_back(item);
        ASSERT_EQ(series.size(), 5u);
        series[2]->Delete();
        expected[QStringLiteral("daily, the 30th deleted")] = {60, 60, 60, 60};
    }
    EXPECT_EQ(minutesBySubject(from, to), expected);
    // Found again by its place (the file and the occurrence, as the bar and the reporting
    // program find it), each occurrence is itself.
    auto store = calendar()->calendarStore();
    for (const auto& item : itemsBetween(from, to)) {
        auto a = std::dynamic_pointer_cast<outlook::AppointmentItem>(item);
        ASSERT_TRUE(a);
        auto again = outlook::AppointmentItem::at(a->folder(), a->fileName(), store->load(a->fileName()), a->occurrenceStart(),
                                                  a->occurrenceDay());
        ASSERT_TRUE(again) << a->Subject().toStdString();
        EXPECT_EQ(again->Subject(), a->Subject());
        EXPECT_EQ(again->Duration(), a->Duration()) << a->Subject().toStdString();
    }
    ASSERT_TRUE(startProgram());
    showPeriod(from, to);
    std::map<QString, QStringList> hours;
    for (const auto& [subject, minutes] : expected)
        for (const int m : minutes) hours[subject] << hoursText(m);
    EXPECT_EQ(hoursBySubject(), hours);
    pressOK();
    std::map<QString, QStringList> reported;
    for (const auto& r : dtest::selectRows(stored, QStringLiteral("SELECT strSubject, numHours FROM tblReports ORDER BY intReportID")))
        reported[r[QStringLiteral("strsubject")].toString()] << QString::number(r[QStringLiteral("numhours")].toDouble(), 'g', 6);
    EXPECT_EQ(reported, hours);
}

}  // namespace
