// The week grid's model: free-hour search and busy hours of a day, and the days of a row.
#include "common/runtime/errorhandling.h"
#include "common/settings/personalsettings.h"
#include "platform/win/locale.h"
#include "reporting/week.h"
#include "tests/support/seams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using namespace hl;

namespace {

// One busy stretch of the test day, given by its first and last hour; both ends are marked busy,
// so {8, 16} covers nine hours.
struct BusyRange {
    int from;
    int to;  // included
};

// One parameter set: the busy stretches, the hours asked of FindFreeSlot and the start hour the
// case expects; name is only for reading a failure.
struct SlotCase {
    const char* name;
    std::vector<BusyRange> busy;
    double hours;
    int expected;
};

// googletest finds this overload and prints a failing parameter by its name rather than as raw
// bytes.
void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.name; }

// Marks every hour of every stretch busy through the keys "h<hour>", so {{8, 16}} sets h8 to h16
// and leaves the other fifteen hours free.
cHours hoursWith(const std::vector<BusyRange>& busy) {
    cHours h;
    for (const BusyRange& r : busy)
        for (int hour = r.from; hour <= r.to; ++hour) h.DicHours.Set(QStringLiteral("h") + QString::number(hour), true);
    return h;
}

// Each case starts from a cleared error state, so an error raised in one case is not read in the
// next.
class FreeSlot : public ::testing::TestWithParam<SlotCase> {
protected:
    void SetUp() override { resetErrorState(); }
};

}  // namespace

TEST_P(FreeSlot, StartsARunOfFreeHoursThatEndsByMidnight) {
    const SlotCase& c = GetParam();
    cHours h = hoursWith(c.busy);
    const int start = h.FindFreeSlot(c.hours);
    EXPECT_EQ(start, c.expected);
    // The start must be an hour of the day, 0 to 23, whether or not it matched the expected value.
    ASSERT_GE(start, 0);
    ASSERT_LE(start, 23);
    // Whatever the search found, the appointment stays on its day.
    const int need = c.hours > 0 ? int(std::ceil(c.hours)) : 1;
    // A run of more than 24 hours cannot end by midnight from any start, so the 30-hour case
    // checks only the start range.
    if (need <= 24) {
        EXPECT_LE(start + need, 24);
    }
}

// In the morning cases the expected start is the latest run that ends before the busy hours, not
// the earliest: with 8 to 22 busy, two hours give 6 (6 and 7), not 0. Where no run fits, the
// expected start still leaves room to end by midnight, such as 21 for three hours.
INSTANTIATE_TEST_SUITE_P(
    Hours, FreeSlot,
    ::testing::Values(
        SlotCase{"nothing busy, three hours from eight", {}, 3, 8},
        SlotCase{"nothing busy, a fraction needs the whole hour", {}, 1.5, 8},
        SlotCase{"zero hours take the first free hour from eight", {{8, 8}}, 0, 9},
        SlotCase{"negative hours as zero", {}, -2, 8},
        SlotCase{"busy 8 to 16, two hours at 17", {{8, 16}}, 2, 17},
        SlotCase{"busy 8 to 22, one hour at 23", {{8, 22}}, 1, 23},
        // A run of two would reach past midnight from 23: the morning is taken instead.
        SlotCase{"busy 8 to 22, two hours in the morning", {{8, 22}}, 2, 6},
        SlotCase{"busy 8 to 23 and 5 to 7, two hours at 3", {{8, 23}, {5, 7}}, 2, 3},
        SlotCase{"two and a half hours need three free ones", {{8, 16}, {20, 23}}, 2.5, 17},
        SlotCase{"too short a run in the evening goes to the morning", {{8, 16}, {19, 23}}, 2.5, 5},
        // A short run in the day is not used; the early pass finds the next run.
        SlotCase{"a busy hour breaks a run", {{8, 8}, {10, 10}, {13, 23}}, 2, 11},
        SlotCase{"a busy hour breaks a run, later run", {{9, 9}, {12, 23}}, 2, 10},
        // The only fitting run starts before 8 and reaches into the day.
        SlotCase{"a run across eight o'clock", {{0, 5}, {9, 23}}, 3, 6},
        // Midnight is a start like any other.
        SlotCase{"only midnight is free", {{1, 23}}, 1, 0},
        SlotCase{"a whole day when nothing is busy", {}, 24, 0},
        // No run fits: the start with the fewest busy hours, ending by midnight.
        SlotCase{"every hour busy: eight", {{0, 23}}, 1, 8},
        SlotCase{"every hour busy, three hours: eight", {{0, 23}}, 3, 8},
        SlotCase{"no run fits: least overlap", {{0, 10}, {12, 23}}, 2, 10},
        SlotCase{"no run fits late in the day: still ends by midnight", {{0, 21}}, 3, 21},
        SlotCase{"more than a day", {}, 30, 0}));

// Both ends of SetBusy are marked: (9, 2) gives 9, 10 and 11, and a duration of 0 still marks the
// start hour.
TEST(BusyHours, SetBusyMarksBothEndsAndKeepsOtherHoursFree) {
    struct Case {
        int start;
        int duration;
        std::vector<int> busy;
    };
    const std::vector<Case> cases = {
        {9, 2, {9, 10, 11}},
        {5, 0, {5}},
        {22, 1, {22, 23}},
        {23, 2, {23}},  // hours past midnight are not hours of this day
    };
    for (const Case& c : cases) {
        cHours h;
        h.SetBusy(qint16(c.start), qint16(c.duration));
        std::vector<int> busy;
        // Only hours 0 to 23 are read back, so a key written past 23 never shows in the list.
        for (int hour = 0; hour < 24; ++hour)
            if (h.isBusy(hour)) busy.push_back(hour);
        EXPECT_EQ(busy, c.busy) << "SetBusy(" << c.start << ", " << c.duration << ")";
    }
}

TEST(BusyHours, AMarkedAppointmentMovesTheNextOne) {
    cHours h;
    const qint16 first = h.FindFreeSlot(3);
    EXPECT_EQ(first, 8);
    // With 8 to 10 taken, the first three free hours from eight start at 11.
    h.SetBusy(first, 2);  // 8, 9 and 10
    EXPECT_EQ(h.FindFreeSlot(3), 11);
    h.SetBusy(23, 3);     // keys past 23 are kept but never read
    // Hours 11 to 22 are twelve free hours before the busy 23, so a run of 12 still fits at 11.
    EXPECT_EQ(h.FindFreeSlot(12), 11);
    EXPECT_EQ(h.FindFreeSlot(13), 10) << "no run of 13: the start with the least overlap (hours 10 and 23)";
}

// Every hour is busy after the all-day event, yet the expected starts avoid the hours the timed
// appointments took (8 to 10 and 12 to 14): two hours at 15, and one hour in the gap at 11.
TEST(BusyHours, ADayFilledByAnAllDayEventStillKeepsItsTimedAppointmentsClear) {
    cHours h;
    h.SetBusy(0, 24);  // an all-day event
    h.SetBusy(8, 2);   // 8:00, one hour
    h.SetBusy(12, 2);  // 12:00, one hour
    EXPECT_EQ(h.FindFreeSlot(2), 15) << "the first two hours that only the all-day event takes";
    EXPECT_EQ(h.FindFreeSlot(1), 11);
    // 15 to 23 now hold a timed appointment too, so no two unclaimed hours are left from eight and
    // the morning run 6 to 7 is expected.
    h.SetBusy(15, 8);
    EXPECT_EQ(h.FindFreeSlot(2), 6) << "in the morning, before the first timed appointment";
}

// A new cHours holds h0 to h23 in that order, all free.
TEST(BusyHours, StartsWithTwentyFourFreeHours) {
    cHours h;
    EXPECT_EQ(h.DicHours.Count(), 24);
    EXPECT_EQ(h.DicHours.KeyAt(0), QStringLiteral("h0"));
    EXPECT_EQ(h.DicHours.KeyAt(23), QStringLiteral("h23"));
    EXPECT_FALSE(h.DicHours.Item(QStringLiteral("H7")).toBool()) << "keys without regard to case";
}

// The locale is fixed so that day names are English; TearDown resets it to nullopt so later tests
// see the default locale again.
class WeekDays : public ::testing::Test {
protected:
    void SetUp() override { win::setUserLocaleName(QStringLiteral("en_US.UTF-8")); }
    void TearDown() override { win::setUserLocaleName(std::nullopt); }
    hltest::Sandbox box;  // personal settings look for their report folder
};

// 10 December 2007 is a Monday, so the seven days are the 10th to the 16th, each keyed by its
// English name and placed in a column from D ('D' + 0) to J.
TEST_F(WeekDays, AWeekFromMonday10December2007) {
    auto personal = std::make_shared<cPersonalSettings>();
    // Two personal lists, so the week's marking is expected to hold two values.
    personal->MetaDataLists << cMetaDictionary() << cMetaDictionary();
    cWeek week(QDate(2007, 12, 10), personal);

    const QStringList names = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    EXPECT_EQ(week.DicDays.Keys(), names);
    for (int i = 0; i < 7; ++i) {
        const cDay& day = *week.DicDays.ItemAt(i);
        EXPECT_EQ(day.WeekDayName, names.at(i));
        EXPECT_EQ(day.ColumnName, QString(QChar('D' + i)));
        EXPECT_EQ(day.DayDate, QDate(2007, 12, 10 + i));
        EXPECT_FALSE(day.OutlookTotal.isValid()) << "empty until an appointment is counted";
        EXPECT_EQ(day.Hours.FindFreeSlot(1), 8);
    }
    EXPECT_EQ(week.day(QDate(2007, 12, 12)).ColumnName, QStringLiteral("F"));
    // The 19th lies outside this week but is a Wednesday, so it resolves to the Wednesday column
    // F.
    EXPECT_EQ(week.day(QDate(2007, 12, 19)).ColumnName, QStringLiteral("F")) << "by weekday";
    EXPECT_EQ(week.Marking.colMarkings.size(), 2) << "one empty value per personal list";
    EXPECT_FALSE(week.Marking.IsComplete());
}

// A null personal settings pointer is accepted; the day keys follow the German locale, and
// "SONNTAG" finds Sunday's column J regardless of case.
TEST_F(WeekDays, DayNamesFollowTheUserLocale) {
    win::setUserLocaleName(QStringLiteral("de_DE.UTF-8"));
    cWeek week(QDate(2007, 12, 10), nullptr);
    EXPECT_EQ(week.DicDays.KeyAt(0), QStringLiteral("Montag"));
    EXPECT_EQ(week.DicDays.Item(QStringLiteral("SONNTAG"))->ColumnName, QStringLiteral("J"));
}
