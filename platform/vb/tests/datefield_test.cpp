// The date field as people use it: Ctrl+A, a whole text typed, then Tab, Enter or the
// window's own save; the drop-down calendar.
#include "platform/vb/datefield.h"
#include "platform/win/dialogs.h"
#include "platform/win/locale.h"
#include "tests/support/seams.h"

#include <QCalendarWidget>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Fixture: an en_US user locale, scripted dialogs that record each message in `shown` instead of
// showing it, and a window with the date field followed by a line field, so that Tab has a widget
// to move the focus to.
class DateFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        win::setUserLocaleName(QStringLiteral("en_US"));
        win::setDialogProvider(m_dialogs);
        auto* layout = new QVBoxLayout(&m_window);
        m_field = new vb::DateField(&m_window, true);
        m_next = new QLineEdit(&m_window);
        layout->addWidget(m_field);
        layout->addWidget(m_next);
        m_window.show();
        m_window.activateWindow();
        // Key clicks and focus changes need an active window; the ASSERT ends the test here if the
        // window never becomes active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
        // The starting value, 12/10/2026 2:00 PM, that the tests check refused input against.
        m_field->setDateTime(kStart);
    }
    // Both settings are global, so they are reset for the tests that run after this one.
    void TearDown() override {
        win::setDialogProvider(nullptr);
        win::setUserLocaleName(std::nullopt);
    }
    // Click into the field, select all, type the text (an empty one deletes), then the key
    // that leaves or ends it.
    void type(const QString& text, Qt::Key end = Qt::Key_Tab) {
        m_field->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(m_field, Qt::Key_A, Qt::ControlModifier);
        // Typing an empty text would leave the Ctrl+A selection in place, so Delete clears it
        // instead.
        if (text.isEmpty()) QTest::keyClick(m_field, Qt::Key_Delete);
        QTest::keyClicks(m_field, text);
        // The closing key goes to whichever widget holds the focus at that moment, not necessarily
        // to m_field itself.
        QTest::keyClick(QApplication::focusWidget(), end);
    }

    const QDateTime kStart{QDate(2026, 12, 10), QTime(14, 0)};
    std::shared_ptr<hltest::ScriptedDialogs> m_dialogs = std::make_shared<hltest::ScriptedDialogs>();
    QWidget m_window;
    vb::DateField* m_field = nullptr;
    QLineEdit* m_next = nullptr;
};

TEST_F(DateFieldTest, WhatIsTypedIsTakenOnLeavingAndTheMissingPartKept) {
    QList<QDateTime> changes;
    QObject::connect(m_field, &vb::DateField::dateTimeChanged, [&](const QDateTime& v) { changes << v; });
    // With en_US the value is shown as month/day/year and a 12-hour time without leading zeros.
    EXPECT_EQ(m_field->text(), QStringLiteral("12/10/2026 2:00 PM"));
    struct Case {
        const char* text;
        Qt::Key end;
        QDateTime value;
        const char* shown;
    } cases[] = {
        {"12/7/2026", Qt::Key_Tab, {QDate(2026, 12, 7), QTime(14, 0)}, "12/7/2026 2:00 PM"},
        {"9:30", Qt::Key_Return, {QDate(2026, 12, 7), QTime(9, 30)}, "12/7/2026 9:30 AM"},
        {"24:00", Qt::Key_Tab, {QDate(2026, 12, 8), QTime(0, 0)}, "12/8/2026 12:00 AM"},
        {"7 Dec 2026 10:00:05", Qt::Key_Tab, {QDate(2026, 12, 7), QTime(10, 0, 5)}, "12/7/2026 10:00:05 AM"},
    };
    // Each case starts from the previous case's value: "9:30" keeps 12/7, and "24:00" on 12/7
    // becomes midnight of 12/8. Seconds are shown only in the last case, where they are not zero.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        type(QLatin1String(c.text), c.end);
        EXPECT_EQ(m_field->dateTime(), c.value);
        EXPECT_EQ(m_field->text(), QLatin1String(c.shown));
        EXPECT_EQ(changes.last(), c.value);
    }
    // Exactly one change signal per case, so no keystroke or focus change sent extra signals.
    EXPECT_EQ(changes.size(), 4);
    EXPECT_TRUE(m_dialogs->shown.empty()) << m_dialogs->lastPrompt().toStdString();

    // A field of dates alone takes the date of a date and time and refuses a time alone.
    m_field->setTimeShown(false);
    EXPECT_EQ(m_field->text(), QStringLiteral("12/7/2026"));
    // A field without a time takes only the date: "24:00" does not roll 12/24 over to 12/25.
    type(QStringLiteral("2026-12-24 24:00"));
    EXPECT_EQ(m_field->date(), QDate(2026, 12, 24));
    type(QStringLiteral("10:00"));
    EXPECT_EQ(m_field->date(), QDate(2026, 12, 24));
    ASSERT_EQ(m_dialogs->shown.size(), 1u);
    EXPECT_TRUE(m_dialogs->lastPrompt().contains(QStringLiteral("\"10:00\" cannot be read as a date."))) << m_dialogs->lastPrompt().toStdString();
}

TEST_F(DateFieldTest, UnreadableTextIsRefusedWithAMessageAndTheEarlierValueStays) {
    int changes = 0;
    QObject::connect(m_field, &vb::DateField::dateTimeChanged, [&] { ++changes; });
    // Too many parts, month 13, an hour of 13 with PM, an empty text and a word: each one is
    // refused.
    for (const char* text : {"12/7/2026/1", "13/7/2026", "12/7/2026 13:30 PM", "", "tomorrow"}) {
        SCOPED_TRACE(text);
        const size_t before = m_dialogs->shown.size();
        type(QLatin1String(text));
        ASSERT_EQ(m_dialogs->shown.size(), before + 1);
        const QString prompt = m_dialogs->lastPrompt();
        EXPECT_TRUE(prompt.contains(QStringLiteral("cannot be read as a date and time"))) << prompt.toStdString();
        // The message gives the field's current value as examples in both the US and the ISO form.
        EXPECT_TRUE(prompt.contains(QStringLiteral("12/10/2026 2:00 PM or 2026-12-10 14:00"))) << prompt.toStdString();
        EXPECT_EQ(m_field->dateTime(), kStart);
        EXPECT_EQ(m_field->text(), QStringLiteral("12/10/2026 2:00 PM"));
        // A refusal does not keep the focus: Tab still moves it to the next field.
        EXPECT_EQ(QApplication::focusWidget(), m_next) << "the focus went on";
    }
    EXPECT_EQ(changes, 0);

    // The window's save asks the field for what was typed while the focus is still in it.
    m_field->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(m_field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(m_field, QStringLiteral("12/32/2026"));
    EXPECT_TRUE(m_field->hasTypedText());
    // commit() reads the typed text while the focus stays in the field and returns false for a day
    // 32, leaving the value unchanged.
    EXPECT_FALSE(m_field->commit());
    EXPECT_EQ(m_field->dateTime(), kStart);
    QTest::keyClicks(m_field, QStringLiteral("x"));
    QTest::keyClick(m_field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(m_field, QStringLiteral("12/31/2026 8:00 am"));
    EXPECT_TRUE(m_field->commit());
    EXPECT_EQ(m_field->dateTime(), QDateTime(QDate(2026, 12, 31), QTime(8, 0)));
    // With nothing typed since the last commit, commit() succeeds and changes nothing.
    EXPECT_TRUE(m_field->commit()) << "nothing typed since";
}

TEST_F(DateFieldTest, AValueSetWhileTheUserTypesLeavesTheTypingAndTheCalendarPicksADay) {
    m_field->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(m_field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(m_field, QStringLiteral("12/1"));
    // Setting the value from code while text is being typed leaves that text in place, so the
    // typing continues into "12/15/2026 3:00 PM", which is taken on Tab.
    m_field->setDateTime(QDateTime(QDate(2026, 12, 11), QTime(14, 0)));  // another program moved it
    EXPECT_EQ(m_field->text(), QStringLiteral("12/1"));
    QTest::keyClicks(m_field, QStringLiteral("5/2026 3:00 PM"));
    QTest::keyClick(m_field, Qt::Key_Tab);
    EXPECT_EQ(m_field->dateTime(), QDateTime(QDate(2026, 12, 15), QTime(15, 0)));

    // Alt+Down drops the calendar down; a click on a day takes it, the time stays.
    m_field->setFocus(Qt::TabFocusReason);
    QTest::keyClick(m_field, Qt::Key_Down, Qt::AltModifier);
    QCalendarWidget* calendar = m_field->calendar();
    ASSERT_TRUE(calendar);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(calendar->window()));
    // The calendar opens on the date the field holds.
    EXPECT_EQ(calendar->selectedDate(), QDate(2026, 12, 15));
    calendar->setSelectedDate(QDate(2026, 12, 22));
    // Return goes to the calendar's inner focus widget when it has one, so that the key is handled
    // as it would be after a user's click.
    QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Return);
    EXPECT_FALSE(calendar->window()->isVisible());
    EXPECT_EQ(m_field->dateTime(), QDateTime(QDate(2026, 12, 22), QTime(15, 0)));
    EXPECT_EQ(m_field->text(), QStringLiteral("12/22/2026 3:00 PM"));
    EXPECT_TRUE(m_dialogs->shown.empty()) << m_dialogs->lastPrompt().toStdString();
}

}  // namespace
