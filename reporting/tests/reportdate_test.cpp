// The report date in an appointment: written in one form in every locale, read back in that
// form and in the forms earlier versions wrote in the locale of their user, and shown in the
// report window in the reader's short date format.
#include "common/runtime/phrasevariables.h"
#include "platform/vb/conversions.h"
#include "platform/win/locale.h"
#include "reporting/globals.h"
#include "reporting/reportform.h"
#include "reporting/reportops.h"
#include "reporting/rowinfo.h"
#include "reporting/reportrows.h"
#include "reporting/tests/fixture.h"

#include <QPushButton>
#include <QTest>

using namespace rtest;

namespace {

// Switches the user locale for the life of the object.
struct UserLocale {
    explicit UserLocale(const char* name) { win::setUserLocaleName(QString::fromLatin1(name)); }
    ~UserLocale() { win::setUserLocaleName(QStringLiteral("en_US.UTF-8")); }
};

class ReportDateTest : public ::testing::Test {
protected:
    hltest::Sandbox box;  // en_US
};

TEST_F(ReportDateTest, AStampWrittenInOneLocaleReadsBackInAnother) {
    const QDateTime when(QDate(2024, 1, 8), QTime(14, 30, 5), Qt::LocalTime);
    struct Case {
        const char* writer;
        const char* reader;
        const char* shown;
    };
    const Case cases[] = {
        {"en_US.UTF-8", "de_DE.UTF-8", "08.01.2024"},
        {"de_DE.UTF-8", "en_US.UTF-8", "1/8/2024"},
        {"en_US.UTF-8", "en_US.UTF-8", "1/8/2024"},
        {"de_DE.UTF-8", "de_DE.UTF-8", "08.01.2024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.writer) + " -> " + c.reader);
        QString stamp;
        {
            UserLocale writer(c.writer);
            stamp = hl::fncReportDateText(when);
        }
        // One form whatever the writer's locale: ISO 8601 with the offset from UTC.
        const int offset = when.offsetFromUtc() / 60;
        EXPECT_EQ(stamp, QStringLiteral("2024-01-08T14:30:05%1%2:%3")
                             .arg(offset < 0 ? '-' : '+')
                             .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
                             .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0')));
        UserLocale reader(c.reader);
        const auto read = hl::fncReadReportDate(stamp);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->toMSecsSinceEpoch(), when.toMSecsSinceEpoch());
        EXPECT_EQ(hl::fncPostedText(stamp), QString::fromLatin1(c.shown));
    }
}

TEST_F(ReportDateTest, TheOldFormsOfEveryLocaleReadAsTheirDate) {
    struct Case {
        const char* text;
        const char* reader;
        QDateTime expected;  // invalid: no date
    };
    const QDateTime dec10(QDate(2007, 12, 10), QTime(14, 30), Qt::LocalTime);
    const QDateTime dec10s(QDate(2007, 12, 10), QTime(14, 30, 15), Qt::LocalTime);
    const QDateTime dec10day(QDate(2007, 12, 10), QTime(0, 0), Qt::LocalTime);
    const Case cases[] = {
        // the general date of en_US, with a plain, a narrow and a no-break space before PM
        {"12/10/2007 2:30:15 PM", "en_US.UTF-8", dec10s},
        {"12/10/2007 2:30:15 PM", "de_DE.UTF-8", dec10s},
        {"12/10/2007 2:30:15\u202FPM", "de_DE.UTF-8", dec10s},
        {"12/10/2007 2:30:15\u00A0PM", "en_US.UTF-8", dec10s},
        {"12/10/2007 2:30 PM", "de_DE.UTF-8", dec10},
        // the general date of de_DE
        {"10.12.2007 14:30:15", "en_US.UTF-8", dec10s},
        {"10.12.2007 14:30:15", "de_DE.UTF-8", dec10s},
        {"10.12.2007", "en_US.UTF-8", dec10day},
        {"10.12.07", "en_US.UTF-8", dec10day},
        // British and French: a slash and a 24-hour time
        {"10/12/2007 14:30:15", "de_DE.UTF-8", dec10s},
        // Dutch and East Asian forms
        {"10-12-2007 14:30:15", "de_DE.UTF-8", dec10s},
        {"2007/12/10 14:30:15", "en_US.UTF-8", dec10s},
        // ISO, with and without time and offset
        {"2007-12-10", "de_DE.UTF-8", dec10day},
        {"2007-12-10 14:30:15", "en_US.UTF-8", dec10s},
        {"2007-12-10T14:30:15", "de_DE.UTF-8", dec10s},
        {"2007-12-10T14:30:15.250", "de_DE.UTF-8", dec10s.addMSecs(250)},
        {"2007-12-10T13:30:15Z", "en_US.UTF-8", QDateTime(QDate(2007, 12, 10), QTime(13, 30, 15), Qt::UTC).toLocalTime()},
        {"2007-12-10T14:30:15+01:00", "de_DE.UTF-8",
         QDateTime(QDate(2007, 12, 10), QTime(14, 30, 15), Qt::OffsetFromUTC, 3600).toLocalTime()},
        {"2007-12-10T09:30:15-0500", "en_US.UTF-8",
         QDateTime(QDate(2007, 12, 10), QTime(9, 30, 15), Qt::OffsetFromUTC, -5 * 3600).toLocalTime()},
        // no date at all
        {"billed with the March invoice", "en_US.UTF-8", QDateTime()},
        {"2007-13-40", "de_DE.UTF-8", QDateTime()},
        {"   ", "en_US.UTF-8", QDateTime()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " read in " + c.reader);
        UserLocale reader(c.reader);
        const auto read = hl::fncReadReportDate(QString::fromUtf8(c.text));
        if (!c.expected.isValid()) {
            EXPECT_FALSE(read) << read->toString(Qt::ISODate).toStdString();
            continue;
        }
        ASSERT_TRUE(read);
        EXPECT_EQ(read->toMSecsSinceEpoch(), c.expected.toMSecsSinceEpoch()) << read->toString(Qt::ISODateWithMs).toStdString();
    }
}

TEST_F(ReportDateTest, TheGeneralDateOfEitherLocaleReadsBackInTheOther) {
    // What setting a date as billing information wrote before (the general date form).
    const QDateTime when(QDate(2024, 3, 4), QTime(16, 5, 9), Qt::LocalTime);
    for (const char* writer : {"en_US", "de_DE"})
        for (const char* reader : {"en_US.UTF-8", "de_DE.UTF-8"}) {
            const QString text = vb::FormatGeneralDate(when, QLocale(QString::fromLatin1(writer)));
            SCOPED_TRACE(text.toStdString() + " read in " + reader);
            UserLocale r(reader);
            const auto read = hl::fncReadReportDate(text);
            ASSERT_TRUE(read);
            EXPECT_EQ(*read, when);
        }
}

TEST_F(ReportDateTest, ThePostedCellShowsTheShortDateThePhraseOrTheTextAsItStands) {
    hl::LNGNOTPOSTED = QStringLiteral("Not Posted");
    struct Case {
        const char* billing;
        const char* reader;
        const char* shown;
    };
    const Case cases[] = {
        {"", "en_US.UTF-8", "Not Posted"},
        {"2024-01-20T10:15:00+01:00", "en_US.UTF-8", nullptr},  // the local date of that moment
        {"1/20/2024 10:15:00 AM", "en_US.UTF-8", "1/20/2024"},
        {"1/20/2024 10:15:00 AM", "de_DE.UTF-8", "20.01.2024"},
        {"20.01.2024 10:15:00", "en_US.UTF-8", "1/20/2024"},
        {"billed with the March invoice", "de_DE.UTF-8", "billed with the March invoice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.billing) + " in " + c.reader);
        UserLocale reader(c.reader);
        const QString billing = QString::fromUtf8(c.billing);
        const QString expected = c.shown ? QString::fromUtf8(c.shown)
                                         : vb::FormatShortDate(QDateTime::fromString(billing, Qt::ISODate).toLocalTime().date());
        EXPECT_EQ(hl::fncPostedText(billing), expected);
    }
    hl::LNGNOTPOSTED.clear();
}

// Two users share a calendar: one works in en_US, the other in de_DE. Each reports some
// appointments, and each sees every report date as a date in the own short date format.
class SharedCalendarTest : public ReportingTest {};

TEST_F(SharedCalendarTest, EveryStampShowsAsADateToBothUsers) {
    writeSettings();
    addAppointments({
        {.subject = QStringLiteral("Old American stamp"), .start = at(2024, 1, 8, 9), .categories = {"Acme", "Design"},
         .billing = QStringLiteral("1/20/2024 10:15:00 AM")},
        {.subject = QStringLiteral("Old German stamp"), .start = at(2024, 1, 9, 9), .categories = {"Acme", "Design"},
         .billing = QStringLiteral("21.01.2024 10:15:00")},
        {.subject = QStringLiteral("Reported in en_US"), .start = at(2024, 1, 10, 9), .categories = {"Acme", "Design"}},
    });
    const QDate monday(2024, 1, 8), sunday(2024, 1, 14);
    const QDate today = QDate::currentDate();
    auto shortDate = [](const QDate& d, const char* locale) { return vb::FormatShortDate(d, QLocale(QString::fromLatin1(locale))); };

    // The American user reports the open appointment.
    ASSERT_TRUE(startProgram());
    showPeriod(monday, sunday);
    EXPECT_EQ(column(QStringLiteral("G")), QStringList({"1/20/2024", "1/21/2024", "Not Posted"}));
    QTest::mouseClick(form()->cmdOK, Qt::LeftButton);
    ASSERT_TRUE(form());
    showPeriod(monday, sunday);
    EXPECT_EQ(column(QStringLiteral("G")), QStringList({"1/20/2024", "1/21/2024", shortDate(today, "en_US")}));

    // The German user reads the same calendar and reports a new appointment.
    addAppointment({.subject = QStringLiteral("Reported in de_DE"), .start = at(2024, 1, 11, 9), .categories = {"Acme", "Design"}});
    {
        UserLocale german("de_DE.UTF-8");
        ASSERT_TRUE(startProgram());
        showPeriod(monday, sunday);
        EXPECT_EQ(column(QStringLiteral("G")),
                  QStringList({"20.01.2024", "21.01.2024", shortDate(today, "de_DE"), "Not Posted"}));
        QTest::mouseClick(form()->cmdOK, Qt::LeftButton);
        ASSERT_TRUE(form());
        showPeriod(monday, sunday);
        EXPECT_EQ(column(QStringLiteral("G")),
                  QStringList({"20.01.2024", "21.01.2024", shortDate(today, "de_DE"), shortDate(today, "de_DE")}));
        // A row's report date is read back from its cell (the printed page shows it).
        const auto info = hl::fncGetRowInfo(form()->exsThisWeek->ActiveSheet()->Range(QStringLiteral("A3:G3")));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->Posted.date(), QDate(2024, 1, 21));
    }

    // And the American user sees the German user's report date as a date too.
    ASSERT_TRUE(startProgram());
    showPeriod(monday, sunday);
    EXPECT_EQ(column(QStringLiteral("G")), QStringList({"1/20/2024", "1/21/2024", shortDate(today, "en_US"), shortDate(today, "en_US")}));
    // Both stamps are the same invariant text.
    const QString stamped = findItem(QStringLiteral("Reported in de_DE"))->BillingInformation();
    EXPECT_TRUE(QDateTime::fromString(stamped, Qt::ISODate).isValid()) << stamped.toStdString();
    EXPECT_EQ(stamped.size(), QStringLiteral("2024-01-08T14:30:05+01:00").size()) << stamped.toStdString();
}

}  // namespace
