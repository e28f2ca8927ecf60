// Local times on the nights the clocks change, in three zones: the first of a repeated hour,
// the offset before the change for a time the clocks skip, the same instant at every call
// whatever was read before, and the date field that takes such times.
#include "platform/vb/conversions.h"
#include "platform/vb/datefield.h"
#include "platform/vb/localtime.h"
#include "platform/win/dialogs.h"
#include "platform/win/locale.h"
#include "tests/support/seams.h"

#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <ctime>

namespace {

// Sets TZ for a scope (the converter and Qt read it at every conversion).
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ")) {
        qputenv("TZ", zone);
        ::tzset();
    }
    ~ZoneScope() {
        if (m_had) qputenv("TZ", m_old);
        else qunsetenv("TZ");
        ::tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

struct Case {
    const char* zone;
    QDate date;
    QTime wall;
    const char* utc;    // the instant the rule gives
    const char* shown;  // the local time it is shown as
};

QDateTime utcOf(const char* iso) {
    QDateTime d = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    d.setTimeSpec(Qt::UTC);
    return d;
}

// Repeated hours (first of the two), skipped hours (offset before the change), the minutes
// around each change, and a southern zone whose clocks go back in April.
const Case kCases[] = {
    {"Europe/Stockholm", QDate(2026, 10, 25), QTime(1, 59), "2026-10-24T23:59:00", "01:59"},
    {"Europe/Stockholm", QDate(2026, 10, 25), QTime(2, 0), "2026-10-25T00:00:00", "02:00"},
    {"Europe/Stockholm", QDate(2026, 10, 25), QTime(2, 30), "2026-10-25T00:30:00", "02:30"},
    {"Europe/Stockholm", QDate(2026, 10, 25), QTime(3, 0), "2026-10-25T02:00:00", "03:00"},
    {"Europe/Stockholm", QDate(2026, 3, 29), QTime(1, 59), "2026-03-29T00:59:00", "01:59"},
    {"Europe/Stockholm", QDate(2026, 3, 29), QTime(2, 0), "2026-03-29T01:00:00", "03:00"},
    {"Europe/Stockholm", QDate(2026, 3, 29), QTime(2, 30), "2026-03-29T01:30:00", "03:30"},
    {"Europe/Stockholm", QDate(2026, 3, 29), QTime(3, 0), "2026-03-29T01:00:00", "03:00"},
    {"America/New_York", QDate(2026, 11, 1), QTime(1, 0), "2026-11-01T05:00:00", "01:00"},
    {"America/New_York", QDate(2026, 11, 1), QTime(1, 30), "2026-11-01T05:30:00", "01:30"},
    {"America/New_York", QDate(2026, 11, 1), QTime(2, 0), "2026-11-01T07:00:00", "02:00"},
    {"America/New_York", QDate(2026, 11, 1), QTime(4, 0), "2026-11-01T09:00:00", "04:00"},
    {"America/New_York", QDate(2026, 3, 8), QTime(2, 30), "2026-03-08T07:30:00", "03:30"},
    {"America/New_York", QDate(2026, 3, 8), QTime(3, 0), "2026-03-08T07:00:00", "03:00"},
    {"Australia/Sydney", QDate(2026, 4, 5), QTime(2, 30), "2026-04-04T15:30:00", "02:30"},
    {"Australia/Sydney", QDate(2026, 4, 5), QTime(3, 0), "2026-04-04T17:00:00", "03:00"},
    {"Australia/Sydney", QDate(2026, 10, 4), QTime(2, 30), "2026-10-03T16:30:00", "03:30"},
    {"Australia/Sydney", QDate(2026, 10, 4), QTime(1, 59), "2026-10-03T15:59:00", "01:59"},
};

TEST(LocalTime, RepeatedHoursAreTheFirstAndSkippedOnesTakeTheOffsetBeforeTheChange) {
    for (int pass = 1; pass <= 2; ++pass) {
        for (const Case& c : kCases) {
            ZoneScope zone(c.zone);
            SCOPED_TRACE(std::string(c.zone) + " " + c.date.toString(Qt::ISODate).toStdString() + " " +
                         c.wall.toString().toStdString() + " pass " + std::to_string(pass));
            // What the C library was asked before must not matter: both of the repeated hours
            // and a time in the gap are made through Qt's own local time first.
            (void)QDateTime(c.date, QTime(1, 30)).toMSecsSinceEpoch();
            (void)QDateTime(c.date, QTime(2, 30)).toMSecsSinceEpoch();
            const QDateTime dt = vb::LocalDateTime(c.date, c.wall);
            ASSERT_TRUE(dt.isValid());
            EXPECT_EQ(dt.toUTC(), utcOf(c.utc));
            EXPECT_EQ(dt.toString(QStringLiteral("HH:mm")), QString::fromLatin1(c.shown));
            EXPECT_EQ(vb::LocalToUtcSecs(c.date, c.wall), utcOf(c.utc).toSecsSinceEpoch());
            // A zone's own data gives the same instant.
            const QTimeZone z(c.zone);
            const qint64 wall = vb::WallSecs(c.date, c.wall);
            EXPECT_EQ(vb::WallToUtc(wall, [&](qint64 utc) { return z.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utc, Qt::UTC)); }),
                      utcOf(c.utc).toSecsSinceEpoch());
            // The conversions of typed and stored texts take the same road.
            EXPECT_EQ(vb::CDate(c.date.toString(Qt::ISODate) + QLatin1Char(' ') + c.wall.toString(QStringLiteral("HH:mm")),
                                QLocale(QStringLiteral("en_US")))
                          .toUTC(),
                      utcOf(c.utc));
            EXPECT_EQ(vb::DoubleToDate(vb::DateToDouble(QDateTime(c.date, c.wall, Qt::UTC))).toUTC(), utcOf(c.utc));
        }
    }
}

class DateFieldOnTheNights : public ::testing::Test {
protected:
    void SetUp() override {
        win::setUserLocaleName(QStringLiteral("en_GB"));
        win::setDialogProvider(m_dialogs);
        m_field = new vb::DateField(&m_window, true);
        m_window.show();
        m_window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    }
    void TearDown() override {
        win::setDialogProvider(nullptr);
        win::setUserLocaleName(std::nullopt);
    }
    void type(const QString& text) {
        m_field->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(m_field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(m_field, text);
        QTest::keyClick(m_field, Qt::Key_Return);
    }
    // Up or Down n times with the cursor at a position of the shown text.
    QString step(int cursor, Qt::Key key, int times = 1) {
        m_field->setFocus(Qt::MouseFocusReason);
        m_field->setCursorPosition(cursor);
        for (int i = 0; i < times; ++i) QTest::keyClick(m_field, key);
        return m_field->text();
    }
    std::shared_ptr<hltest::ScriptedDialogs> m_dialogs = std::make_shared<hltest::ScriptedDialogs>();
    QWidget m_window;
    vb::DateField* m_field = nullptr;
};

TEST_F(DateFieldOnTheNights, ATimeTheClocksSkipIsTakenAsTheTimeItBecomesWithoutAMessage) {
    ZoneScope zone("Europe/Stockholm");
    m_field->setDateTime(vb::LocalDateTime(QDate(2026, 3, 28), QTime(9, 0)));
    for (int pass = 0; pass < 2; ++pass) {
        type(QStringLiteral("29/03/2026 02:30"));
        EXPECT_EQ(m_dialogs->shown.size(), 0u) << m_dialogs->lastPrompt().toStdString();
        EXPECT_EQ(m_field->text(), QStringLiteral("29/03/2026 03:30"));
        EXPECT_EQ(m_field->dateTime().toUTC(), utcOf("2026-03-29T01:30:00"));
        // The repeated hour of the autumn night is its first.
        type(QStringLiteral("25/10/2026 02:30"));
        EXPECT_EQ(m_field->dateTime().toUTC(), utcOf("2026-10-25T00:30:00"));
        EXPECT_EQ(m_field->text(), QStringLiteral("25/10/2026 02:30"));
    }
}

TEST_F(DateFieldOnTheNights, UpAndDownStepThePartUnderTheCursor) {
    ZoneScope zone("Europe/Stockholm");
    m_field->setDateTime(vb::LocalDateTime(QDate(2026, 1, 31), QTime(9, 45)));
    ASSERT_EQ(m_field->text(), QStringLiteral("31/01/2026 09:45"));
    // Day, month and year keep the time of day; the cursor stays in its part.
    EXPECT_EQ(step(1, Qt::Key_Up), QStringLiteral("01/02/2026 09:45"));
    EXPECT_EQ(m_field->cursorPosition(), 1);
    EXPECT_EQ(step(2, Qt::Key_Down), QStringLiteral("31/01/2026 09:45")) << "the cursor just after the day";
    EXPECT_EQ(step(4, Qt::Key_Up), QStringLiteral("28/02/2026 09:45"));
    EXPECT_EQ(step(8, Qt::Key_Down, 2), QStringLiteral("28/02/2024 09:45"));
    EXPECT_EQ(step(12, Qt::Key_Up), QStringLiteral("28/02/2024 10:45"));
    EXPECT_EQ(step(15, Qt::Key_Down, 50), QStringLiteral("28/02/2024 09:55"));
    EXPECT_EQ(m_field->dateTime(), vb::LocalDateTime(QDate(2024, 2, 28), QTime(9, 55)));

    // Hours step the time that passes: through each hour of the two nights once.
    m_field->setDateTime(vb::LocalDateTime(QDate(2026, 3, 29), QTime(1, 30)));
    EXPECT_EQ(step(12, Qt::Key_Up), QStringLiteral("29/03/2026 03:30"));
    EXPECT_EQ(step(12, Qt::Key_Down), QStringLiteral("29/03/2026 01:30"));
    m_field->setDateTime(vb::LocalDateTime(QDate(2026, 10, 25), QTime(1, 30)));
    EXPECT_EQ(step(12, Qt::Key_Up, 3), QStringLiteral("25/10/2026 03:30"));
    EXPECT_EQ(m_field->dateTime().toUTC(), utcOf("2026-10-25T02:30:00"));

    // What was typed is read before the step.
    m_field->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(m_field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(m_field, QStringLiteral("10/12/2026 14:00"));
    EXPECT_EQ(step(0, Qt::Key_Up), QStringLiteral("11/12/2026 14:00"));
    EXPECT_EQ(m_dialogs->shown.size(), 0u);

    // A field of dates alone steps its days, months and years; Alt+Down still opens the calendar.
    m_field->setTimeShown(false);
    EXPECT_EQ(step(4, Qt::Key_Up), QStringLiteral("11/01/2027"));
}

}  // namespace
