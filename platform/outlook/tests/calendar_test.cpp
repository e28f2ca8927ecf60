/*
 * Tests the calendar layer over a folder of iCalendar files. It covers period and overlap filters
 * that expand series into occurrences and changed occurrences, the parents of occurrences and
 * meeting requests, and picks saved on one occurrence. It also covers foreign lines kept byte for
 * byte, the locale's category separator, typed user properties in both encodings, control
 * characters, changes made by another program, failed writes, ItemAdd, all-day lengths and the
 * store's choice of files for a period. Each test writes its files into a fresh temporary Calendar
 * folder under the en_US locale and reads them back through a newly opened folder, so every check
 * goes through the files themselves.
 */
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/calendarstore.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/vb/error.h"
#include "platform/win/locale.h"
#include "testcalendar.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace outlook;
using namespace outlooktest;

namespace {

// The message class of a changed occurrence. period prints EXC in its place.
const QString kException = QString::fromLatin1(kClassException);

// The calendar of the period tests: the week of Monday 4 March 2024 in Berlin.
void writePeriodCalendar(const QString& dir) {
    writeFile(dir, "single.ics", calendar({"UID:single\nDTSTAMP:20240101T000000Z\nDTSTART;TZID=Europe/Berlin:20240305T100000\n"
                                           "DTEND;TZID=Europe/Berlin:20240305T113000\nSUMMARY:Single\nCATEGORIES:Alpha,Beta"}));
    // 22:30 UTC is 23:30 in the local time the expected lines use, so this item stays on the
    // week's last day.
    writeFile(dir, "late.ics", calendar({"UID:late\nDTSTAMP:20240101T000000Z\nDTSTART:20240310T223000Z\n"
                                         "DTEND:20240310T224500Z\nSUMMARY:Late on the last day"}));
    // Falls on the day after the week. It is listed because period's filter runs through the day
    // after `to`.
    writeFile(dir, "dayafter.ics", calendar({"UID:dayafter\nDTSTAMP:20240101T000000Z\nDTSTART:20240311T100000\n"
                                             "DTEND:20240311T110000\nSUMMARY:Day after"}));
    // Falls two days after the week and uses DURATION in place of DTEND, so the week's list leaves
    // it out.
    writeFile(dir, "twodaysafter.ics", calendar({"UID:twodays\nDTSTAMP:20240101T000000Z\nDTSTART:20240312T100000\n"
                                                 "DURATION:PT1H\nSUMMARY:Two days after"}));
    // Starts the evening before the week and ends inside it. Because the filter tests [Start], the
    // week leaves it out.
    writeFile(dir, "straddle.ics", calendar({"UID:straddle\nDTSTAMP:20240101T000000Z\nDTSTART:20240303T220000\n"
                                             "DTEND:20240304T020000\nSUMMARY:Straddling the start"}));
    // An all-day date whose exclusive end is the next day, so it lists at 00:00 for 1440 minutes.
    writeFile(dir, "allday.ics", calendar({"UID:allday\nDTSTAMP:20240101T000000Z\nDTSTART;VALUE=DATE:20240306\n"
                                           "DTEND;VALUE=DATE:20240307\nSUMMARY:Holiday"}));
    // METHOD:REQUEST makes this a meeting request, which is listed with its own message class.
    writeFile(dir, "request.ics",
              calendar({"UID:request\nDTSTAMP:20240101T000000Z\nDTSTART:20240307T140000Z\nDTEND:20240307T150000Z\n"
                        "SUMMARY:Planning\nCATEGORIES:Gamma\nORGANIZER:mailto:boss@example.org"},
                       QStringLiteral("METHOD:REQUEST\n")));
    // Daily at 08:00 up to the ninth (07:00 UTC is 08:00 there), with the sixth excluded. The
    // fifth is moved to 12:00 and renamed, the seventh is cancelled, and the first is moved into
    // the eighth at 17:00 under a new subject.
    writeFile(dir, "series.ics",
              calendar({"UID:series\nDTSTAMP:20240101T000000Z\nDTSTART;TZID=Europe/Berlin:20240301T080000\n"
                        "DTEND;TZID=Europe/Berlin:20240301T090000\nRRULE:FREQ=DAILY;UNTIL=20240309T070000Z\n"
                        "EXDATE;TZID=Europe/Berlin:20240306T080000\nSUMMARY:Daily\nCATEGORIES:Alpha",
                        "UID:series\nRECURRENCE-ID;TZID=Europe/Berlin:20240305T080000\nDTSTART;TZID=Europe/Berlin:20240305T120000\n"
                        "DTEND;TZID=Europe/Berlin:20240305T130000\nSUMMARY:Daily (moved)",
                        "UID:series\nRECURRENCE-ID;TZID=Europe/Berlin:20240307T080000\nDTSTART;TZID=Europe/Berlin:20240307T080000\n"
                        "DTEND;TZID=Europe/Berlin:20240307T090000\nSTATUS:CANCELLED\nSUMMARY:Daily",
                        "UID:series\nRECURRENCE-ID;TZID=Europe/Berlin:20240301T080000\nDTSTART;TZID=Europe/Berlin:20240308T170000\n"
                        "DTEND;TZID=Europe/Berlin:20240308T180000\nSUMMARY:Moved in"}));
    // Every Sunday with no end, so it meets every later week.
    writeFile(dir, "weekly.ics", calendar({"UID:weekly\nDTSTAMP:20240101T000000Z\nDTSTART;TZID=Europe/Berlin:20240303T090000\n"
                                           "DTEND;TZID=Europe/Berlin:20240303T100000\nRRULE:FREQ=WEEKLY;BYDAY=SU\nSUMMARY:Weekly"}));
    // Not a calendar; it is skipped when the folder is read.
    writeFile(dir, "bad.ics", "this is no calendar\n");
}

// What the report window's reading gets: the period filter from `from` to the day after
// `to`, sorted by start, with the occurrences of series.
QStringList period(Items& items, const QDate& from, const QDate& to, bool recurrences = true) {
    // The time locale's short date format writes the bounds in the form the filter reads. The
    // upper bound is the day after `to` at 23:59, so a week from Monday to Sunday also lists the
    // next Monday.
    const QString format = win::shortDateFormat(win::timeLocale());
    const QString filter = QStringLiteral("[Start] >=\"#%1 00:00#\" and [Start]<= \"#%2 23:59#\"")
                               .arg(from.toString(format), to.addDays(1).toString(format));
    items.Sort(QStringLiteral("[Start]"));
    items.setIncludeRecurrences(recurrences);
    QStringList out;
    // Each line holds the start, the minutes, the subject, the message class (EXC for a changed
    // occurrence) and R or - for recurring.
    for (auto item = items.Find(filter); item; item = items.FindNext())
        out << QStringLiteral("%1|%2|%3|%4|%5")
                   .arg(item->Start().toString(QStringLiteral("MM-dd HH:mm")))
                   .arg(item->Duration())
                   .arg(item->Subject(), item->MessageClass() == kException ? QStringLiteral("EXC") : item->MessageClass(),
                        item->IsRecurring() ? QStringLiteral("R") : QStringLiteral("-"));
    return out;
}

// Each test gets its own empty Calendar folder and runs under en_US, whose short dates are
// month/day/year, as the filters here write them.
class CalendarTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        m_dir = m_tmp.path() + QStringLiteral("/Calendar");
        QDir().mkpath(m_dir);
    }
    // A new folder object on each call, so every call reads the files as they are now.
    std::shared_ptr<Folder> folder() { return Folder::openCalendar(m_dir); }
    // Item with a text looks the item up by subject, ignoring case.
    ItemPtr bySubject(const QString& subject) { return folder()->Items()->Item(subject); }

    LocaleScope m_locale{"en_US.UTF-8"};
    QTemporaryDir m_tmp;
    QString m_dir;
};

}  // namespace

TEST_F(CalendarTest, PeriodQueryListsOccurrencesExceptionsAndTheDayAfter) {
    writePeriodCalendar(m_dir);
    auto items = folder()->Items();
    const QStringList expected = {
        "03-04 08:00|60|Daily|IPM.Appointment|R",
        "03-05 10:00|90|Single|IPM.Appointment|-",
        "03-05 12:00|60|Daily (moved)|EXC|R",
        "03-06 00:00|1440|Holiday|IPM.Appointment|-",
        "03-07 15:00|60|Planning|IPM.Schedule.Meeting.Request|-",
        "03-08 08:00|60|Daily|IPM.Appointment|R",
        "03-08 17:00|60|Moved in|EXC|R",
        "03-09 08:00|60|Daily|IPM.Appointment|R",
        "03-10 09:00|60|Weekly|IPM.Appointment|R",
        "03-10 23:30|15|Late on the last day|IPM.Appointment|-",
        "03-11 10:00|60|Day after|IPM.Appointment|-",
    };
    // The week gives eleven lines. The daily series shows only the fourth, eighth and ninth at
    // 08:00 (the fifth is moved, the sixth excluded, the seventh cancelled) plus both changed
    // occurrences as EXC. The straddling item and the Tuesday after are missing; the Monday after
    // is in.
    EXPECT_EQ(period(*items, QDate(2024, 3, 4), QDate(2024, 3, 10)), expected);
    // Summer time began on 31 March: the weekly series stays at 09:00 local time.
    EXPECT_EQ(period(*items, QDate(2024, 4, 1), QDate(2024, 4, 7)), QStringList{"04-07 09:00|60|Weekly|IPM.Appointment|R"});
    // Without recurrences a series is one item at its first start.
    EXPECT_EQ(period(*items, QDate(2024, 3, 1), QDate(2024, 3, 2), false),
              (QStringList{"03-01 08:00|60|Daily|IPM.Appointment|R", "03-03 09:00|60|Weekly|IPM.Appointment|R",
                           "03-03 22:00|240|Straddling the start|IPM.Appointment|-"}));
    // Without recurrences the six series lines go, and 11 - 6 leaves Single, Holiday, Planning,
    // Late and Day after.
    EXPECT_EQ(period(*items, QDate(2024, 3, 4), QDate(2024, 3, 10), false).size(), expected.size() - 6);
}

TEST_F(CalendarTest, AnOverlapQueryListsWhatBeganBeforeThePeriodAndLastsIntoIt) {
    writeFile(m_dir, "long.ics", calendar({"UID:long\nDTSTAMP:20230101T000000Z\nDTSTART:20230101T080000\nDTEND:20240205T170000\n"
                                           "SUMMARY:Four hundred days"}));
    writeFile(m_dir, "trips.ics", calendar({"UID:trips\nDTSTAMP:20240101T000000Z\nDTSTART:20240104T090000\nDTEND:20240106T180000\n"
                                            "RRULE:FREQ=WEEKLY;INTERVAL=2\nSUMMARY:Trip",
                                            "UID:trips\nRECURRENCE-ID:20240118T090000\nDTSTART:20240117T090000\n"
                                            "DTEND:20240120T090000\nSUMMARY:Trip (longer)"}));
    writeFile(m_dir, "ended.ics", calendar({"UID:ended\nDTSTAMP:20240101T000000Z\nDTSTART:20240101T090000\nDTEND:20240106T000000\n"
                                            "SUMMARY:Ends as the day begins"}));
    auto items = folder()->Items();
    items->Sort(QStringLiteral("[Start]"));
    items->setIncludeRecurrences(true);
    // An item overlaps the span from `first` to `last` when it starts before `last` and ends after
    // `first`.
    auto overlapping = [&](const char* last, const char* first) {
        QStringList out;
        for (auto item = items->Find(QStringLiteral("[Start] < '%1' and [End] > '%2'").arg(QLatin1String(last), QLatin1String(first))); item;
             item = items->FindNext())
            out << item->Start().toString(QStringLiteral("MM-dd ")) + item->Subject();
        return out;
    };
    struct Case {
        const char* last;
        const char* first;
        QStringList expected;
    };
    // The trip runs every other Thursday from 09:00 to Saturday 18:00, and its second occurrence
    // is replaced by one running from Wednesday to Saturday. The item ending exactly at midnight
    // of `first` is never listed, because its end is not after that bound. In the last case the
    // long item has ended and the next trip is still ahead.
    const Case cases[] = {
        {"1/7/2024", "1/6/2024", {"01-01 Four hundred days", "01-04 Trip"}},
        {"1/20/2024", "1/19/2024", {"01-01 Four hundred days", "01-17 Trip (longer)"}},
        {"2/3/2024", "2/2/2024", {"01-01 Four hundred days", "02-01 Trip"}},
        {"2/7/2024", "2/6/2024", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(overlapping(c.last, c.first), c.expected) << c.first;
}

TEST_F(CalendarTest, ParentsOfOccurrencesExceptionsAndRequests) {
    writePeriodCalendar(m_dir);
    auto items = folder()->Items();
    items->setIncludeRecurrences(true);
    items->Sort("[Start]");
    // The week's first daily occurrence is a plain occurrence, and its parent is the folder, not
    // the series.
    auto occurrence = items->Find("[Start] >= '3/4/2024' and [Start] < '3/5/2024'");
    ASSERT_TRUE(occurrence);
    EXPECT_EQ(occurrence->Parent()->Class(), olFolder);
    auto exception = items->Find("[Subject] = 'Daily (moved)'");
    ASSERT_TRUE(exception);
    // A changed occurrence's parent is the series itself, with the series' own subject, categories
    // and first start rather than the changed ones.
    auto master = exception->Parent()->asItem();
    ASSERT_TRUE(master);
    EXPECT_EQ(master->Subject(), QStringLiteral("Daily"));
    EXPECT_EQ(master->Categories(), QStringLiteral("Alpha"));
    EXPECT_EQ(master->Start(), QDateTime(QDate(2024, 3, 1), QTime(8, 0), Qt::LocalTime));
    EXPECT_EQ(master->Parent()->asFolder()->path(), QFileInfo(m_dir).canonicalFilePath());

    auto request = items->Find("[Subject] = 'Planning'");
    ASSERT_TRUE(request);
    // The appointment behind a meeting request shares its start and categories. An occurrence has
    // no such appointment, so the call throws.
    auto appointment = request->GetAssociatedAppointment(false);
    ASSERT_TRUE(appointment);
    EXPECT_EQ(appointment->MessageClass(), QStringLiteral("IPM.Appointment"));
    EXPECT_EQ(appointment->Start(), request->Start());
    EXPECT_EQ(appointment->Categories(), QStringLiteral("Gamma"));
    EXPECT_THROW(occurrence->GetAssociatedAppointment(false), vb::Error);
}

TEST_F(CalendarTest, ChangingAndDeletingOccurrences) {
    writePeriodCalendar(m_dir);
    // A fresh folder per search, so each search reads what the last save wrote.
    auto find = [&](const char* filter) {
        auto items = folder()->Items();
        items->setIncludeRecurrences(true);
        items->Sort("[Start]");
        return items->Find(QString::fromLatin1(filter));
    };
    auto occurrence = find("[Start] = '3/8/2024 08:00'");
    ASSERT_TRUE(occurrence);
    // A pick saved on a plain occurrence turns it into a changed occurrence, on the object and in
    // the file. The next day keeps the series' categories.
    occurrence->setCategories("Marked");
    occurrence->Save();
    EXPECT_EQ(occurrence->MessageClass(), kException);
    auto again = find("[Start] = '3/8/2024 08:00'");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->MessageClass(), kException);
    EXPECT_EQ(again->Categories(), QStringLiteral("Marked"));
    EXPECT_EQ(find("[Start] = '3/9/2024 08:00'")->Categories(), QStringLiteral("Alpha"));

    // A filter without a [Start] bound still expands the series: Mar 1 to 9, less Mar 6
    // (excluded), Mar 7 (cancelled) and the two occurrences renamed when they were moved.
    int daily = 0;
    {
        auto items = folder()->Items();
        items->setIncludeRecurrences(true);
        for (auto item = items->Find("[Subject] = 'Daily'"); item; item = items->FindNext()) ++daily;
    }
    // The days are 2, 3, 4, 8 and 9. The eighth still counts, because the pick kept its subject.
    EXPECT_EQ(daily, 5);

    // Deleting an occurrence, or a changed one, takes out only that one; the ninth stays.
    find("[Start] = '3/4/2024 08:00'")->Delete();
    EXPECT_FALSE(find("[Start] = '3/4/2024 08:00'"));
    find("[Subject] = 'Moved in'")->Delete();
    EXPECT_FALSE(find("[Subject] = 'Moved in'"));
    EXPECT_TRUE(find("[Start] = '3/9/2024 08:00'"));
}

TEST_F(CalendarTest, AFileOfAnotherProgramKeepsWhatThisLayerDoesNotKnow) {
    const QByteArray foreign =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//App//EN\r\nX-WR-CALNAME:Work\r\nBEGIN:VEVENT\r\n"
        "UID:foreign-1\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;TZID=Europe/Berlin:20240305T100000\r\n"
        "DTEND;TZID=Europe/Berlin:20240305T110000\r\nSUMMARY;LANGUAGE=de:Besprechung\r\nFOOBAR;ZZZ=1:some value\r\n"
        "ATTENDEE;CN=\"Berg, Anna\";FOO=bar:mailto:anna@example.org\r\nX-OTHER;X-P=q:raw\\nline\r\nCOLOR:red\r\n"
        "CATEGORIES:Old\r\nDESCRIPTION:A description long enough to be folded by the program that wrote it, a\r\n"
        " nd so it was\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT10M\r\nX-ALARM-THING:1\r\nEND:VALARM\r\n"
        "END:VEVENT\r\nBEGIN:VTODO\r\nUID:task-1\r\nSUMMARY:A task\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    // The file uses CRLF lines and holds unknown properties and parameters, a quoted parameter, an
    // alarm, a task and a folded description.
    const QString path = writeFile(m_dir, "foreign.ics", foreign);
    // The German separator is a semicolon, so the text set below names two categories.
    LocaleScope german("de_DE.UTF-8");
    auto item = bySubject("besprechung");
    EXPECT_TRUE(item->ReminderSet());
    item->setCategories("Kunde A; Projekt B");
    item->setBillingInformation(QDateTime(QDate(2024, 3, 6), QTime(9, 0), Qt::LocalTime));
    item->Save();
    const QByteArray after = readFile(path);
    const QStringList changed = {"CATEGORIES", "DTSTAMP", "LAST-MODIFIED"};
    // Every line except folded continuations and the three properties a save may rewrite must come
    // back unchanged, parameters included.
    for (const QString& line : lines(foreign)) {
        if (line.startsWith(QLatin1Char(' ')) || changed.contains(line.section(QLatin1Char(':'), 0, 0))) continue;
        EXPECT_TRUE(after.contains((line + QStringLiteral("\r\n")).toUtf8())) << line.toStdString();
    }
    EXPECT_TRUE(after.contains("A description long enough to be folded by the program that wrote it, a\r\n nd so it was\r\n"));
    auto back = bySubject("Besprechung");
    EXPECT_EQ(back->Categories(), QStringLiteral("Kunde A;Projekt B"));
    EXPECT_EQ(back->BillingInformation(), QStringLiteral("2024-03-06 09:00:00")) << "a date is kept in the one stored form";
    EXPECT_EQ(back->Start(), QDateTime(QDate(2024, 3, 5), QTime(10, 0), Qt::LocalTime));
}

TEST_F(CalendarTest, CategoriesRoundTripWithTheLocaleSeparator) {
    struct Case { const char* locale; const char* text; QStringList list; const char* read; };
    // A comma splits in English and a semicolon in German and French. Spaces around parts are
    // trimmed and empty parts dropped, so a comma inside a German entry stays within one category.
    // Categories reads the list back joined by the separator, without spaces.
    const Case cases[] = {
        {"en_US.UTF-8", "A, B,C", {"A", "B", "C"}, "A,B,C"},
        {"de_DE.UTF-8", "A; B ;C", {"A", "B", "C"}, "A;B;C"},
        {"de_DE.UTF-8", "Smith, John;X", {"Smith, John", "X"}, "Smith, John;X"},
        {"fr_FR.UTF-8", ";;Only;", {"Only"}, "Only"},
        {"en_US.UTF-8", "", {}, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        LocaleScope locale(c.locale);
        // A numbered subject per case, so each look-up finds only its own item.
        const QString subject = QStringLiteral("Categories %1").arg(++n);
        auto item = folder()->Items()->Add();
        item->setSubject(subject);
        item->setCategories(QString::fromUtf8(c.text));
        item->Save();
        auto back = std::dynamic_pointer_cast<AppointmentItem>(bySubject(subject));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->categoryList(), c.list) << c.text;
        EXPECT_EQ(back->Categories(), QString::fromUtf8(c.read)) << c.text;
    }
}

TEST_F(CalendarTest, UserPropertiesKeepTheirTypes) {
    struct Case { const char* name; int type; QVariant set; QVariant expected; };
    // A date far beyond the usual range checks that dates survive the trip.
    const QDateTime posted(QDate(4501, 1, 1), QTime(0, 0), Qt::LocalTime);
    // Holds CRLF, characters that TEXT escaping handles, over 1200 characters and a lone CR at the
    // end.
    const QString longText = QStringLiteral("1\r\nhttp://x;y,z\\w\r\n") + QString(1200, QLatin1Char('x')) + QStringLiteral("\r");
    // Numbers come back as doubles (2 as 2.0), a numeric text is converted, and an integer
    // property rounds 3.5 to 4.
    const Case cases[] = {
        {"Settings0", olText, longText, longText},
        {"Plain", olText, QStringLiteral("a\nb"), QStringLiteral("a\nb")},
        {"SettingsCount", olNumber, 2, 2.0},
        {"intRemoveLunchHours", olNumber, QStringLiteral("0.75"), 0.75},
        {"strPosted", olDateTime, posted, posted},
        {"blnConvert24", olYesNo, true, true},
        {"Rounded", olInteger, 3.5, qint64(4)},
    };
    auto item = folder()->Items()->Add();
    item->setSubject("Typed");
    for (const auto& c : cases) item->UserProperties().Add(QString::fromLatin1(c.name), c.type)->setValue(c.set);
    item->Save();
    auto back = bySubject("Typed");
    EXPECT_EQ(back->UserProperties().Count(), static_cast<int>(std::size(cases)));
    for (const auto& c : cases) {
        auto p = back->UserProperties().Find(QString::fromLatin1(c.name));
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(p->Type(), c.type) << c.name;
        EXPECT_EQ(p->Value(), c.expected) << c.name;
    }
    // Add gives the existing property; Find gives nothing for a missing one.
    auto existing = back->UserProperties().Add("settingscount", olText);
    EXPECT_EQ(existing->Type(), olNumber);
    EXPECT_EQ(existing->Value(), 2.0);
    EXPECT_FALSE(back->UserProperties().Find("Nothing"));
    // A text that is no number is refused for a number property.
    EXPECT_THROW(existing->setValue(QStringLiteral("two")), vb::Error);
    // A changed value is saved; other properties stay.
    existing->setValue(3);
    back->Save();
    EXPECT_EQ(bySubject("Typed")->UserProperties().Find("SettingsCount")->Value(), 3.0);
    EXPECT_EQ(bySubject("Typed")->UserProperties().Find("Settings0")->Value(), longText);
}

// A text that TEXT escaping cannot carry exactly goes into the file as base64 in a TEXT value
// with a parameter saying so, which CalDAV servers take; the form written before (a BINARY
// value) is still read. No line of the file holds a control character.
TEST_F(CalendarTest, UserPropertiesInBase64AreTextValuesAndTheOldFormIsRead) {
    // CRLF, a quote, an ampersand, non-ASCII letters and U+0001 make a text that TEXT escaping
    // cannot carry exactly.
    const QString settings = QStringLiteral("[Settings]\r\nName=O'Neil & Co; Grüße\r\n") + QChar(1) + QStringLiteral("end\r\n");
    auto item = folder()->Items()->Add();
    item->setSubject("Settings here");
    item->UserProperties().Add("Settings0", olText)->setValue(settings);
    item->Save();
    // Removing each CRLF followed by a space undoes folding, so the property stands on one line.
    const QByteArray file = readFile(m_dir + QLatin1Char('/') + std::dynamic_pointer_cast<AppointmentItem>(item)->fileName())
                                .replace("\r\n ", "");  // unfolded
    QByteArray line;
    // The last matching line wins; the item has only one user property.
    for (const QString& l : lines(file))
        if (l.startsWith(QLatin1String("X-HORALIND-USERPROPERTY"))) line = l.toUtf8();
    EXPECT_TRUE(line.startsWith("X-HORALIND-USERPROPERTY;X-NAME=Settings0;X-TYPE=1;X-HORALIND-ENCODING=BASE64:")) << line.toStdString();
    EXPECT_FALSE(file.contains("VALUE=BINARY"));
    // The old form's ENCODING=BASE64 parameter, followed by another parameter, must not appear.
    EXPECT_FALSE(file.contains("ENCODING=BASE64;")) << file.toStdString();
    EXPECT_EQ(bySubject("Settings here")->UserProperties().Find("Settings0")->Value(), settings);

    // as an earlier version wrote it
    writeFile(m_dir, "old.ics",
              calendar({"UID:old\nDTSTART:20240305T100000Z\nDTEND:20240305T110000Z\nSUMMARY:Old settings\n"
                        "X-HORALIND-USERPROPERTY;X-NAME=Settings0;X-TYPE=1;ENCODING=BASE64;VALUE=BINARY:" +
                        QString::fromLatin1(settings.toUtf8().toBase64())}));
    auto old = bySubject("Old settings");
    EXPECT_EQ(old->UserProperties().Find("Settings0")->Value(), settings);
    // rewritten in the new form at its next save
    const QString more = settings + QStringLiteral("more");
    // A changed old-form property is written in the new form when saved, and reads back with the
    // new value.
    old->UserProperties().Find("Settings0")->setValue(more);
    old->Save();
    EXPECT_FALSE(readFile(m_dir + QStringLiteral("/old.ics")).contains("VALUE=BINARY"));
    EXPECT_EQ(bySubject("Old settings")->UserProperties().Find("Settings0")->Value(), more);
}

// A save rewrites every user property of the old form, also those it did not change (a pick
// changes only the categories), each with the value the file holds then; the other lines of
// the file stay as they are.
TEST_F(CalendarTest, ASaveRewritesEveryOldFormPropertyInTheNewForm) {
    const QString text = QStringLiteral("O'Neil & Co\r\nGrüße");
    // Builds a property line as the old form wrote it: the base64 of the UTF-8 value, with
    // VALUE=BINARY.
    auto old = [&](const char* name, int type, const QString& value) {
        return QStringLiteral("X-HORALIND-USERPROPERTY;X-NAME=%1;X-TYPE=%2;ENCODING=BASE64;VALUE=BINARY:%3")
            .arg(QLatin1String(name))
            .arg(type)
            .arg(QString::fromLatin1(value.toUtf8().toBase64()));
    };
    writeFile(m_dir, "old.ics",
              calendar({"UID:old\nDTSTART:20240305T100000Z\nDTEND:20240305T110000Z\nSUMMARY:Old order\nX-OTHER:kept\n" +
                        old("Note", olText, text) + "\n" + old("Hours", olNumber, "7.5") + "\n" +
                        old("Done", olYesNo, "TRUE") + "\n" +
                        "X-HORALIND-USERPROPERTY;X-NAME=Plain;X-TYPE=1:as it was"}));
    // A pick, then a save of the file as it is now.
    for (const QString& categories : {QStringLiteral("Acme"), QStringLiteral("Acme,Design")}) {
        SCOPED_TRACE(categories.toStdString());
        // The second pass starts from the file the first save wrote, so a file already in the new
        // form must also keep all four properties.
        auto item = bySubject("Old order");
        item->setCategories(categories);
        item->Save();
        const QByteArray file = readFile(m_dir + QStringLiteral("/old.ics")).replace("\r\n ", "");
        EXPECT_FALSE(file.contains("VALUE=BINARY")) << file.toStdString();
        EXPECT_FALSE(file.contains(";ENCODING=")) << file.toStdString();
        EXPECT_TRUE(file.contains("X-OTHER:kept"));
        // A plain text property that is already in the current form keeps its line exactly.
        EXPECT_TRUE(file.contains("X-HORALIND-USERPROPERTY;X-NAME=Plain;X-TYPE=1:as it was"));
        auto again = bySubject("Old order");
        EXPECT_EQ(again->UserProperties().Count(), 4);
        EXPECT_EQ(again->UserProperties().Find("Note")->Value(), text);
        EXPECT_EQ(again->UserProperties().Find("Hours")->Value(), 7.5);
        EXPECT_EQ(again->UserProperties().Find("Done")->Value(), true);
    }
}

// Pasted control characters go no further than the field: only TAB and line breaks (escaped)
// reach the file, the item holds what was written; a file holding them raw is still read.
TEST_F(CalendarTest, ControlCharactersStopAtTheFieldsEdge) {
    struct Case { QString set, kept; };
    // NUL, BEL, ESC, DEL, VT and FF are dropped; TAB is kept.
    const QChar nul(0), bell(7), esc(0x1b), del(0x7f);
    const Case cases[] = {
        {QStringLiteral("O'Neil") + nul + QStringLiteral(" & Co"), QStringLiteral("O'Neil & Co")},
        {QStringLiteral("Tab\there") + bell + esc, QStringLiteral("Tab\there")},
        {QString(del) + QStringLiteral("Grüße") + QChar(0x0b) + QChar(0x0c), QStringLiteral("Grüße")},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString subject = QStringLiteral("Control %1 ").arg(++n);
        auto item = std::dynamic_pointer_cast<AppointmentItem>(folder()->Items()->Add());
        item->setSubject(subject + c.set);
        item->setBody(QStringLiteral("line one\r\n") + c.set + QStringLiteral("\r\nline three"));
        item->setCategories(c.set + QStringLiteral(",Design"));
        item->setBillingInformation(c.set);
        // The subject already loses the control characters when it is set, before any save.
        EXPECT_EQ(item->Subject(), subject + c.kept);
        item->Save();
        const QByteArray file = readFile(m_dir + QLatin1Char('/') + item->fileName());
        // Bytes are compared as unsigned. The UTF-8 bytes of ü are above 0x7f and pass, while any
        // byte below 0x20 other than TAB, CR and LF fails.
        for (const char b : file)
            EXPECT_TRUE((static_cast<unsigned char>(b) >= 0x20 && b != 0x7f) || b == '\t' || b == '\r' || b == '\n')
                << "control byte " << int(b) << " in " << file.toStdString();
        auto back = bySubject(subject + c.kept);
        ASSERT_TRUE(back) << c.kept.toStdString();
        EXPECT_EQ(back->Body(), QStringLiteral("line one\r\n") + c.kept + QStringLiteral("\r\nline three"));
        EXPECT_EQ(std::dynamic_pointer_cast<AppointmentItem>(back)->categoryList(), (QStringList{c.kept, QStringLiteral("Design")}));
        EXPECT_EQ(back->BillingInformation(), c.kept);
    }
    // a file of another program with raw control characters
    QByteArray raw = calendar({"UID:raw\nDTSTART:20240305T100000Z\nDTEND:20240305T110000Z\nSUMMARY:Raw\x01 subject"});
    // A raw control character written by another program is read and kept in the subject as it
    // stands.
    writeFile(m_dir, "raw.ics", raw);
    const QString rawSubject = QStringLiteral("Raw") + QChar(1) + QStringLiteral(" subject");
    auto item = folder()->Items()->Item(rawSubject);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Subject(), rawSubject);
}

// The same categories set again are no change: the item stays saved and keeps following its
// file, so a later change by another program is taken and no clash is named.
TEST_F(CalendarTest, TheSameCategoriesAgainAreNoChange) {
    writeFile(m_dir, "marked.ics", calendar({"UID:marked\nDTSTART:20240305T100000Z\nDTEND:20240305T110000Z\nSUMMARY:Marked\nCATEGORIES:Acme,Design"}));
    auto item = std::dynamic_pointer_cast<AppointmentItem>(bySubject("Marked"));
    ASSERT_TRUE(item);
    // The same categories with other spacing leave the item saved.
    item->setCategories(QStringLiteral("Acme, Design"));
    EXPECT_TRUE(item->Saved());
    writeFile(m_dir, "marked.ics", calendar({"UID:marked\nDTSTART:20240305T100000Z\nDTEND:20240305T110000Z\nSUMMARY:Marked\nCATEGORIES:Acme,Build"}));
    // Because the item holds no change of its own, following the file takes the other program's
    // categories and names no clash.
    EXPECT_TRUE(item->followFile());
    EXPECT_EQ(item->Categories(), QStringLiteral("Acme,Build"));
    EXPECT_TRUE(item->changedBothWays().isEmpty());
    // A real change makes the item unsaved.
    item->setCategories(QStringLiteral("Acme,Test"));
    EXPECT_FALSE(item->Saved());
}

// An occurrence open in a window while another program cancels it (EXDATE): it cannot go back
// into its series; saved, it becomes an appointment of its own at its time, with a UID of its
// own, and the series stays as the other program wrote it.
TEST_F(CalendarTest, AnOccurrenceCancelledElsewhereIsSavedAsAnAppointmentOfItsOwn) {
    const QString series = "UID:weekly-cut\nDTSTAMP:20240101T000000Z\nDTSTART;TZID=Europe/Berlin:20240304T090000\n"
                           "DTEND;TZID=Europe/Berlin:20240304T100000\nRRULE:FREQ=WEEKLY;COUNT=4\nSUMMARY:Review\nCATEGORIES:Acme\n"
                           "X-HORALIND-USERPROPERTY;X-NAME=strPosted;X-TYPE=1:kept";
    // Runs once for an occurrence still as the series makes it, and once for one already saved as
    // a changed occurrence.
    for (const bool changedBefore : {false, true}) {
        SCOPED_TRACE(changedBefore ? "a changed occurrence" : "an occurrence");
        QDir(m_dir).removeRecursively();
        QDir().mkpath(m_dir);
        writeFile(m_dir, "weekly.ics", calendar({series}));
        auto items = folder()->Items();
        items->setIncludeRecurrences(true);
        auto item = std::dynamic_pointer_cast<AppointmentItem>(items->Find("[Start] = '3/11/2024 09:00'"));
        ASSERT_TRUE(item);
        if (changedBefore) {
            item->setBody(QStringLiteral("moved note"));
            item->Save();
            ASSERT_EQ(item->kind(), AppointmentItem::Exception);
        }
        EXPECT_FALSE(item->cutFromSeries());
        // This subject change is still unsaved when the other program cancels the occurrence.
        item->setSubject(QStringLiteral("Review O'Neil"));
        const QByteArray cancelled = calendar({series + "\nEXDATE;TZID=Europe/Berlin:20240311T090000"});
        writeFile(m_dir, "weekly.ics", cancelled);
        EXPECT_TRUE(item->followFile());
        EXPECT_TRUE(item->gone());
        EXPECT_TRUE(item->cutFromSeries());
        // The save makes a single appointment in its own file. The series file stays exactly as
        // the other program wrote it, and the new file carries no series lines and not the series'
        // UID.
        item->Save();
        EXPECT_FALSE(item->gone());
        EXPECT_FALSE(item->cutFromSeries());
        EXPECT_EQ(item->kind(), AppointmentItem::Single);
        EXPECT_EQ(readFile(m_dir + QStringLiteral("/weekly.ics")), cancelled);
        const QByteArray own = readFile(m_dir + QLatin1Char('/') + item->fileName());
        EXPECT_FALSE(own.contains("RRULE") || own.contains("RECURRENCE-ID") || own.contains("EXDATE") || own.contains("UID:weekly-cut"))
            << own.toStdString();
        auto back = bySubject("Review O'Neil");
        ASSERT_TRUE(back);
        EXPECT_FALSE(back->IsRecurring());
        EXPECT_EQ(back->Start(), QDateTime(QDate(2024, 3, 11), QTime(9, 0), Qt::LocalTime));
        EXPECT_EQ(back->End(), QDateTime(QDate(2024, 3, 11), QTime(10, 0), Qt::LocalTime));
        // The categories and the user property come from the series, and the body only when it was
        // changed before.
        EXPECT_EQ(back->Categories(), QStringLiteral("Acme"));
        EXPECT_EQ(back->Body(), changedBefore ? QStringLiteral("moved note") : QString());
        EXPECT_EQ(back->UserProperties().Find("strPosted")->Value(), QStringLiteral("kept"));
    }
}

TEST_F(CalendarTest, SubjectLookUpIgnoresCaseAndFailsWithTheServerFault) {
    writePeriodCalendar(m_dir);
    auto items = folder()->Items();
    EXPECT_EQ(items->Item("SINGLE")->Subject(), QStringLiteral("Single"));
    EXPECT_EQ(items->Item("daily")->Subject(), QStringLiteral("Daily"));
    EXPECT_THROW(items->Item("Daily (moved)"), vb::Error);  // a changed occurrence is no item of the folder
    try {
        items->Item("Outlook Horalind 3 Personal Settings");
        ADD_FAILURE() << "found a missing item";
    } catch (const vb::Error& e) {
        EXPECT_EQ(e.number(), err::ServerFault);
        EXPECT_EQ(e.number(), -2147417851);
    }
    EXPECT_EQ(items->Count(), 9);  // every readable file, a series once
    // Item by index counts from 1, so 10 is one past the nine items.
    EXPECT_THROW(items->Item(10), vb::Error);
}

TEST_F(CalendarTest, MalformedFilesAreSkippedAndNeverWritten) {
    writePeriodCalendar(m_dir);
    const QString bad = m_dir + QStringLiteral("/bad.ics");
    // A calendar that holds only a task and no event.
    const QString task = writeFile(m_dir, "task.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:t\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
    // The modification time shows that the bad file is not rewritten at all.
    const QDateTime badTime = QFileInfo(bad).lastModified();
    auto f = folder();
    auto items = f->Items();
    // The unreadable files change nothing in the week's eleven lines.
    EXPECT_EQ(period(*items, QDate(2024, 3, 4), QDate(2024, 3, 10)).size(), 11);
    auto item = items->Add();
    item->setSubject("Another");
    item->Save();
    EXPECT_EQ(readFile(bad), QByteArray("this is no calendar\n"));
    EXPECT_EQ(QFileInfo(bad).lastModified(), badTime);
    EXPECT_TRUE(readFile(task).contains("VTODO"));
    const QString warnings = f->calendarStore()->warnings().join(QLatin1Char('\n'));
    EXPECT_TRUE(warnings.contains(QLatin1String("bad.ics"))) << warnings.toStdString();
    EXPECT_TRUE(warnings.contains(QLatin1String("task.ics"))) << warnings.toStdString();
}

TEST_F(CalendarTest, WritesAreAtomicAndAFailedWriteLosesNothing) {
    writePeriodCalendar(m_dir);
    auto item = bySubject("Single");
    item->setSubject("Single, renamed");
    item->Save();
    // Hidden files included, a save leaves nothing but calendar files behind.
    for (const QString& name : QDir(m_dir).entryList(QDir::Files | QDir::Hidden))
        EXPECT_TRUE(name.endsWith(QLatin1String(".ics"))) << name.toStdString() << " left behind";

    auto pending = bySubject("Single, renamed");
    pending->setSubject("Never written");
    auto fresh = folder()->Items()->Add();
    fresh->setSubject("New");
    // The calendar folder goes away and a file takes its place: nothing can be written.
    const QString moved = m_tmp.path() + QStringLiteral("/moved");
    // The folder is moved aside and a plain file takes its name, so every write fails.
    ASSERT_TRUE(QDir().rename(m_dir, moved));
    writeFile(m_tmp.path(), "Calendar", "not a folder");
    try {
        // A new item fails with OperationFailed, and the message names the folder.
        fresh->Save();
        ADD_FAILURE() << "saved into a folder that cannot be written";
    } catch (const vb::Error& e) {
        EXPECT_EQ(e.number(), err::OperationFailed);
        EXPECT_TRUE(e.description().contains(m_dir)) << e.description().toStdString();
    }
    try {
        // A changed item fails with a message naming its file.
        pending->Save();
        ADD_FAILURE() << "saved into a folder that cannot be written";
    } catch (const vb::Error& e) {
        EXPECT_TRUE(e.description().contains(QLatin1String("single.ics"))) << e.description().toStdString();
    }
    // The moved folder still holds the earlier save, with its comma escaped, and the same ten
    // files, so nothing was lost or added.
    EXPECT_TRUE(readFile(moved + QStringLiteral("/single.ics")).contains("SUMMARY:Single\\, renamed"));
    EXPECT_EQ(QDir(moved).entryList(QDir::Files).size(), 10);
}

TEST_F(CalendarTest, ItemAddFiresForSavedItemsAndFilesFromOutside) {
    writePeriodCalendar(m_dir);
    auto items = folder()->Items();
    QStringList added;
    QObject::connect(items.get(), &Items::ItemAdd, [&](const ItemPtr& item) { added << item->Subject(); });
    // Reading the folder's existing files raises no ItemAdd.
    EXPECT_EQ(items->Count(), 9);
    EXPECT_TRUE(added.isEmpty());
    auto item = items->Add(QStringLiteral("IPM.Appointment"));
    item->setSubject("Added here");
    item->setStart(QDateTime(QDate(2024, 3, 5), QTime(14, 0), Qt::LocalTime));
    item->setDuration(45);
    // The first save of a new item raises ItemAdd once, and later saves of the same item raise
    // none.
    item->Save();
    EXPECT_EQ(added, QStringList{"Added here"});
    item->setSubject("Changed here");
    item->Save();
    EXPECT_EQ(added, QStringList{"Added here"});
    writeFile(m_dir, "dropped.ics", calendar({"UID:dropped\nDTSTAMP:20240101T000000Z\nDTSTART:20240306T100000Z\nSUMMARY:Dropped"}));
    // A file dropped in from outside is noticed at the next Count: 9 + 1 saved + 1 dropped = 11.
    EXPECT_EQ(items->Count(), 11);
    EXPECT_EQ(added, (QStringList{"Added here", "Dropped"}));
    // Another collection of the same folder hears of it as well.
    auto other = folder()->Items();
    QStringList otherAdded;
    QObject::connect(other.get(), &Items::ItemAdd, [&](const ItemPtr& i) { otherAdded << i->Subject(); });
    writeFile(m_dir, "dropped2.ics", calendar({"UID:dropped2\nDTSTAMP:20240101T000000Z\nDTSTART:20240306T100000Z\nSUMMARY:Second"}));
    // Only the other collection is asked, yet both collections hear of the new file.
    other->Count();
    EXPECT_EQ(otherAdded, QStringList{"Second"});
    EXPECT_EQ(added.last(), QStringLiteral("Second"));
}

TEST_F(CalendarTest, NewAppointmentsAndAllDayEventsRoundTrip) {
    auto item = folder()->Items()->Add();
    item->setSubject("Conference");
    // Once made all-day, the 15:00 start becomes midnight.
    item->setStart(QDateTime(QDate(2024, 10, 26), QTime(15, 0), Qt::LocalTime));
    item->setAllDayEvent(true);
    item->setDuration(2880);
    item->setSensitivity(olPrivate);
    item->setReminderSet(false);
    item->setBody("line 1\r\nline 2");
    item->Save();
    auto back = bySubject("conference");
    EXPECT_TRUE(back->AllDayEvent());
    EXPECT_EQ(back->Start(), QDateTime(QDate(2024, 10, 26), QTime(0, 0), Qt::LocalTime));
    EXPECT_EQ(back->Duration(), 2880);  // across the end of summer time, still two days
    EXPECT_EQ(back->Sensitivity(), olPrivate);
    EXPECT_FALSE(back->ReminderSet());
    EXPECT_EQ(back->Body(), QStringLiteral("line 1\r\nline 2"));
    EXPECT_FALSE(back->IsRecurring());
    EXPECT_FALSE(back->EntryID().isEmpty());
    const QString file = std::dynamic_pointer_cast<AppointmentItem>(back)->fileName();
    const QByteArray text = readFile(m_dir + QLatin1Char('/') + file);
    // DTEND is exclusive, two days after the start date.
    EXPECT_TRUE(text.contains("DTSTART;VALUE=DATE:20241026\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("DTEND;VALUE=DATE:20241028\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("CLASS:PRIVATE\r\n"));
    // Deleting the item removes its file.
    back->Delete();
    EXPECT_FALSE(QFileInfo::exists(m_dir + QLatin1Char('/') + file));
}

TEST_F(CalendarTest, APeriodQueryReadsOnlyTheFilesOfThePeriod) {
    writePeriodCalendar(m_dir);
    // Twelve items in the year before, one on the 15th of each month.
    for (int month = 1; month <= 12; ++month)
        writeFile(m_dir, QStringLiteral("m%1.ics").arg(month),
                  calendar({QStringLiteral("UID:m%1\nDTSTAMP:20240101T000000Z\nDTSTART:2023%2\nSUMMARY:Month %1")
                                .arg(month)
                                .arg(QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0')) + QStringLiteral("15T100000Z"))}));
    auto store = CalendarStore::open(m_dir);
    // The store reads the folder before it is asked for candidates.
    store->refresh();
    const qint64 from = QDateTime(QDate(2023, 6, 12), QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
    const qint64 to = QDateTime(QDate(2023, 6, 18), QTime(23, 59), Qt::LocalTime).toSecsSinceEpoch();
    QStringList names;
    // Only the June file can hold an item in that week; the other months and the later period
    // files are not among the candidates.
    for (const auto* e : store->candidates(from, to)) names << e->name;
    EXPECT_EQ(names, QStringList{"m6.ics"});
    // The open weekly series meets every later week.
    const qint64 later = QDateTime(QDate(2030, 1, 7), QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
    names.clear();
    // 7 * 86400 seconds is one week.
    for (const auto* e : store->candidates(later, later + 7 * 86400)) names << e->name;
    EXPECT_EQ(names, QStringList{"weekly.ics"});
}

namespace {

// The lines of one item's events in a file's content: from each BEGIN:VEVENT whose UID is uid
// to its END:VEVENT, as written.
QByteArray eventsOf(const QByteArray& content, const QByteArray& uid) {
    QByteArray out;
    qsizetype at = 0;
    while ((at = content.indexOf("BEGIN:VEVENT\r\n", at)) >= 0) {
        // 12 is the length of the END line with its CRLF, so each block ends just after that line.
        const qsizetype end = content.indexOf("END:VEVENT\r\n", at) + 12;
        const QByteArray block = content.mid(at, end - at);
        // The UID line is matched with CRLF on both sides, so one UID is not taken for the start
        // of another. Matching blocks are joined in file order.
        if (block.contains(QByteArray("\r\nUID:" + uid + "\r\n"))) out += block;
        at = end;
    }
    return out;
}

}  // namespace

TEST_F(CalendarTest, EveryItemOfAFileIsListedAndWritingOneKeepsTheOthersByteForByte) {
    // An export: a single appointment with lines this layer does not know, a series with a
    // changed occurrence, another single appointment, and an item that cannot be read.
    const QByteArray content = calendar(
        {"UID:first\nDTSTAMP:20240101T000000Z\nDTSTART;TZID=Europe/Berlin:20240305T100000\n"
         "DTEND;TZID=Europe/Berlin:20240305T113000\nSUMMARY;LANGUAGE=de:Erstes\nX-OTHER;X-P=q:raw\\nline\n"
         "DESCRIPTION:A description long enough to be folded by the program that wrote it, a\n  nd so it was",
         "UID:series\nDTSTAMP:20240101T000000Z\nDTSTART;TZID=Europe/Berlin:20240304T080000\n"
         "DTEND;TZID=Europe/Berlin:20240304T090000\nRRULE:FREQ=DAILY;COUNT=3\nSUMMARY:Daily",
         "UID:series\nDTSTAMP:20240101T000000Z\nRECURRENCE-ID;TZID=Europe/Berlin:20240305T080000\n"
         "DTSTART;TZID=Europe/Berlin:20240305T120000\nDTEND;TZID=Europe/Berlin:20240305T130000\nSUMMARY:Daily moved",
         "UID:third\nDTSTAMP:20240101T000000Z\nDTSTART:20240307T140000Z\nDTEND:20240307T160000Z\nSUMMARY:Third\nCATEGORIES:Old",
         "UID:broken\nDTSTAMP:20240101T000000Z\nDTSTART:no date\nSUMMARY:Broken"});
    // Five events of four items; the last has a start that is no date.
    const QString path = writeFile(m_dir, "export.ics", content);
    auto f = folder();
    auto items = f->Items();
    // Erstes lasts 90 minutes and Third 120, with 14:00 UTC shown at 15:00. The series has three
    // days, the second moved to 12:00.
    EXPECT_EQ(period(*items, QDate(2024, 3, 4), QDate(2024, 3, 10)),
              (QStringList{"03-04 08:00|60|Daily|IPM.Appointment|R", "03-05 10:00|90|Erstes|IPM.Appointment|-",
                           "03-05 12:00|60|Daily moved|EXC|R", "03-06 08:00|60|Daily|IPM.Appointment|R",
                           "03-07 15:00|120|Third|IPM.Appointment|-"}));
    // The item that cannot be read is named, with its file.
    const QString warnings = f->calendarStore()->warnings().join(QLatin1Char('\n'));
    EXPECT_TRUE(warnings.contains(QLatin1String("export.ics")) && warnings.contains(QLatin1String("broken")))
        << warnings.toStdString();

    // Items are told apart by their ids and addressed by file and UID.
    auto third = std::dynamic_pointer_cast<AppointmentItem>(bySubject("Third"));
    auto first = std::dynamic_pointer_cast<AppointmentItem>(bySubject("Erstes"));
    ASSERT_TRUE(third && first);
    EXPECT_NE(third->EntryID(), first->EntryID());
    // The file's first item is addressed with an empty UID, the others by their own UID.
    EXPECT_EQ(first->itemUid(), QString());
    EXPECT_EQ(third->itemUid(), QStringLiteral("third"));
    auto store = f->calendarStore();
    // nullopt addresses the whole item rather than one occurrence.
    auto addressed = AppointmentItem::at(f, "export.ics", store->load("export.ics")->item(third->itemUid()), std::nullopt);
    ASSERT_TRUE(addressed);
    EXPECT_EQ(addressed->Subject(), QStringLiteral("Third"));

    // A pick on the third item, on an occurrence of the series and on the first: each changes
    // its own events, the others keep every byte.
    auto keeps = [&](const QByteArray& before, std::initializer_list<const char*> uids) {
        const QByteArray after = readFile(path);
        for (const char* uid : uids) EXPECT_EQ(eventsOf(after, uid), eventsOf(before, uid)) << uid;
    };
    addressed->setCategories("Marked");
    addressed->Save();
    keeps(content, {"first", "series", "broken"});
    EXPECT_EQ(bySubject("Third")->Categories(), QStringLiteral("Marked"));

    QByteArray before = readFile(path);
    items->setIncludeRecurrences(true);
    auto occurrence = items->Find(QStringLiteral("[Start] = '3/6/2024 08:00'"));
    ASSERT_TRUE(occurrence);
    occurrence->setCategories("Picked");
    occurrence->Save();
    keeps(before, {"first", "third", "broken"});
    // The pick adds a changed occurrence, so the series now has three events: its main event and
    // two changed ones.
    EXPECT_EQ(eventsOf(readFile(path), "series").count("BEGIN:VEVENT"), 3);

    before = readFile(path);
    first->setCategories("Also");
    first->Save();
    keeps(before, {"series", "third", "broken"});

    // Deleting one item takes only its events out of the file.
    before = readFile(path);
    bySubject("Erstes")->Delete();
    EXPECT_TRUE(eventsOf(readFile(path), "first").isEmpty());
    keeps(before, {"series", "third", "broken"});
    // Of the five lines of the week, only Erstes is gone.
    EXPECT_EQ(period(*folder()->Items(), QDate(2024, 3, 4), QDate(2024, 3, 10)).size(), 4);
}

TEST_F(CalendarTest, AChangeOfThisAndFutureOccurrencesMovesEveryLaterOneAndAPickKeepsIt) {
    // A daily 09:00 to 10:00 moved to 14:00 to 16:00 and renamed from its third day on, then a
    // day of it moved again on its own; over the night the clocks go forward (31 March).
    writeFile(m_dir, "range.ics",
              calendar({"UID:range\nDTSTAMP:20240101T000000Z\nDTSTART;TZID=Europe/Berlin:20240328T090000\n"
                        "DTEND;TZID=Europe/Berlin:20240328T100000\nRRULE:FREQ=DAILY;COUNT=6\nSUMMARY:Standup\nCATEGORIES:Alpha",
                        "UID:range\nDTSTAMP:20240101T000000Z\nRECURRENCE-ID;RANGE=THISANDFUTURE;TZID=Europe/Berlin:20240330T090000\n"
                        "DTSTART;TZID=Europe/Berlin:20240330T140000\nDTEND;TZID=Europe/Berlin:20240330T160000\n"
                        "SUMMARY:Review\nCATEGORIES:Beta",
                        "UID:range\nDTSTAMP:20240101T000000Z\nRECURRENCE-ID;TZID=Europe/Berlin:20240401T090000\n"
                        "DTSTART;TZID=Europe/Berlin:20240401T070000\nDTEND;TZID=Europe/Berlin:20240401T073000\nSUMMARY:Early"}));
    // From the third day on, the range change moves the series to 14:00 for 120 minutes and
    // renames it, and after the clocks change it still shows 14:00 local time. The occurrence
    // moved on its own to 07:00 for 30 minutes stays as it is. Occurrences that follow from the
    // range change are listed as plain appointments; only the two events with a RECURRENCE-ID show
    // as EXC.
    const QStringList expected = {"03-28 09:00|60|Standup|IPM.Appointment|R", "03-29 09:00|60|Standup|IPM.Appointment|R",
                                  "03-30 14:00|120|Review|EXC|R",          "03-31 14:00|120|Review|IPM.Appointment|R",
                                  "04-01 07:00|30|Early|EXC|R",            "04-02 14:00|120|Review|IPM.Appointment|R"};
    EXPECT_EQ(period(*folder()->Items(), QDate(2024, 3, 25), QDate(2024, 4, 7)), expected);
    // A period that holds only the moved times finds them (the period runs to the next day's end).
    EXPECT_EQ(period(*folder()->Items(), QDate(2024, 3, 31), QDate(2024, 3, 31)), expected.mid(3, 2));
    auto items = folder()->Items();
    items->setIncludeRecurrences(true);
    auto later = items->Find(QStringLiteral("[Start] = '3/31/2024 14:00'"));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->Categories(), QStringLiteral("Beta"));
    // Addressed by its original start, as the bars do.
    auto occurrence = std::dynamic_pointer_cast<AppointmentItem>(later);
    auto store = folder()->calendarStore();
    // Addressed by its original 09:00 start and its day, not by the 14:00 it shows.
    auto again = AppointmentItem::at(folder(), "range.ics", store->load("range.ics"), occurrence->occurrenceStart(),
                                     occurrence->occurrenceDay());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Start(), QDateTime(QDate(2024, 3, 31), QTime(14, 0), Qt::LocalTime));
    again->setCategories("Picked");
    again->Save();
    QStringList picked = expected;
    // Only the picked day becomes a changed occurrence, while the range's first day and a later
    // day keep Beta.
    picked[3] = "03-31 14:00|120|Review|EXC|R";
    EXPECT_EQ(period(*folder()->Items(), QDate(2024, 3, 25), QDate(2024, 4, 7)), picked);
    items = folder()->Items();
    items->setIncludeRecurrences(true);
    EXPECT_EQ(items->Find(QStringLiteral("[Start] = '3/30/2024 14:00'"))->Categories(), QStringLiteral("Beta"));
    EXPECT_EQ(items->Find(QStringLiteral("[Start] = '3/31/2024 14:00'"))->Categories(), QStringLiteral("Picked"));
    EXPECT_EQ(items->Find(QStringLiteral("[Start] = '4/2/2024 14:00'"))->Categories(), QStringLiteral("Beta"));
}

TEST_F(CalendarTest, AnAllDayItemGivenALengthCoversWholeDatesOneAtLeast) {
    // 27 October 2024: the clocks go back in Berlin, a day of 25 hours.
    const struct { int minutes, expected; } cases[] = {{0, 1440}, {720, 1440}, {1440, 1440}, {1500, 2880}, {2880, 2880}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutes);
        auto item = folder()->Items()->Add();
        item->setSubject(QStringLiteral("All day %1").arg(c.minutes));
        item->setStart(QDateTime(QDate(2024, 10, 27), QTime(0, 0), Qt::LocalTime));
        item->setAllDayEvent(true);
        item->setDuration(c.minutes);
        // The length is rounded as soon as it is set, and stays the same after the save.
        EXPECT_EQ(item->Duration(), c.expected);
        item->Save();
        EXPECT_EQ(bySubject(QStringLiteral("All day %1").arg(c.minutes))->Duration(), c.expected);
    }
}
