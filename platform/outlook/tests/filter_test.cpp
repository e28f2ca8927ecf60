/*
 * Tests Filter::parse and the Filter it returns against items that are plain property hashes, so
 * no folder or file is involved. Matching goes through a Filter::Lookup that the filter calls for
 * each bracketed property name. Other tests cover how dates in a condition follow the user's
 * locale, the start, end and subject bounds a filter exposes, and the vb::Error raised for a
 * condition that cannot be parsed. Tests that type dates first set the locale with LocaleScope,
 * because parse reads the date text in that locale.
 */
#include "platform/outlook/constants.h"
#include "platform/outlook/filter.h"
#include "platform/vb/error.h"
#include "testcalendar.h"

#include <QHash>
#include <gtest/gtest.h>

using namespace outlook;

namespace {

// Builds the Lookup the filter calls once per property name. Names compare without regard to case,
// so [subject] finds "Subject". A name not in the hash gives a null QVariant, which the "[Missing]
// = 'x'" case expects to be no match.
Filter::Lookup item(const QHash<QString, QVariant>& values) {
    // The hash is captured by value, so the lookup stays valid after the caller's hash is gone.
    return [values](const QString& p) {
        // A linear scan rather than QHash::value, because the key's case may differ from the name
        // in the filter.
        for (auto it = values.begin(); it != values.end(); ++it)
            if (it.key().compare(p, Qt::CaseInsensitive) == 0) return it.value();
        return QVariant();
    };
}

// Filter dates are local wall times, so expected values use Qt::LocalTime. Seconds are always
// zero.
QDateTime local(int y, int m, int d, int h = 0, int mi = 0) { return QDateTime(QDate(y, m, d), QTime(h, mi), Qt::LocalTime); }

}  // namespace

TEST(Filter, MatchesItemsLikeTheObjectModel) {
    outlooktest::LocaleScope locale("en_US.UTF-8");
    // The item starts at 9:30 on 10 December 2007, lasts 90 minutes and has two categories.
    const QHash<QString, QVariant> appt = {
        {"Subject", QStringLiteral("O'Brien review")},
        {"Start", local(2007, 12, 10, 9, 30)},
        {"Duration", 90.0},
        {"Categories", QStringList{"Alpha", "Beta"}},
        {"AllDayEvent", false},
    };
    struct Case { const char* filter; bool match; };
    // String values compare without case, and '' stands for one quote. "[Start] >= '12/10/2007
    // 09:31'" fails because the start is 9:30. A date alone reads as midnight, so "> #12/10/2007#"
    // holds. A list property such as Categories matches when any entry equals the value, so "<>
    // 'Gamma'" holds.
    const Case cases[] = {
        {"[Subject]='O''Brien review'", true},
        {"[subject] = 'o''brien REVIEW'", true},
        {"[Subject]=\"O'Brien review\"", true},
        {"[Subject]<>'O''Brien review'", false},
        {"[Start] >=\"#12/10/2007 00:00#\" and [Start]<= \"#12/11/2007 23:59#\"", true},
        {"[Start] >= '12/10/2007 09:31'", false},
        {"[Start] >= '12/10/2007 9:30 AM' AND [Start] < '12/10/2007 9:31 AM'", true},
        {"[Start] > #12/10/2007#", true},
        {"[Start] < '2007-12-10'", false},
        {"[Categories] = 'beta'", true},
        {"[Categories] = 'Gamma'", false},
        {"[Categories] <> 'Gamma'", true},
        {"[Duration] > 60 and not ([AllDayEvent] = True)", true},
        {"[Duration] = 30 or [Subject] = 'x'", false},
        {"([Duration] = 30 or [Duration] = 90) and [AllDayEvent] = false", true},
        {"[Missing] = 'x'", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Filter::parse(QString::fromUtf8(c.filter))->matches(item(appt)), c.match) << c.filter;
}

// The same two days are written day-first (de_DE with dots, en_GB with slashes) and month-first
// (en_US). Each must give the same bounds, so the order of day and month comes from the locale and
// not from the separator.
TEST(Filter, DatesFollowTheUserLocale) {
    struct Case { const char* locale; const char* filter; };
    const Case cases[] = {
        {"de_DE.UTF-8", "[Start] >=\"#10.12.2007 00:00#\" and [Start]<= \"#11.12.2007 23:59#\""},
        {"en_GB.UTF-8", "[Start] >=\"#10/12/2007 00:00#\" and [Start]<= \"#11/12/2007 23:59#\""},
        {"en_US.UTF-8", "[Start] >=\"#12/10/2007 00:00#\" and [Start]<= \"#12/11/2007 23:59#\""},
    };
    for (const auto& c : cases) {
        // The locale is set before parse because parse reads the date text.
        outlooktest::LocaleScope locale(c.locale);
        const auto f = Filter::parse(QString::fromUtf8(c.filter));
        EXPECT_EQ(f->startFrom(), local(2007, 12, 10)) << c.locale;
        // An end written to the minute, 23:59, bounds at 23:59:59. So an item at 23:59 on the 11th
        // matches, while midnight of the 12th does not.
        EXPECT_EQ(f->startTo(), QDateTime(QDate(2007, 12, 11), QTime(23, 59, 59), Qt::LocalTime)) << c.locale;
        EXPECT_TRUE(f->matches(item({{"Start", local(2007, 12, 11, 23, 59)}}))) << c.locale;
        EXPECT_FALSE(f->matches(item({{"Start", local(2007, 12, 12, 0, 0)}}))) << c.locale;
        EXPECT_FALSE(f->matches(item({{"Start", local(2007, 12, 9, 23, 59)}}))) << c.locale;
    }
}

// startFrom, endFrom and subject give a value only when every matching item must meet the
// condition. A term under "or" or "not" gives none.
TEST(Filter, BoundsComeOnlyFromConditionsEveryMatchMeets) {
    outlooktest::LocaleScope locale("en_US.UTF-8");
    EXPECT_FALSE(Filter::parse("[Start] >= '12/10/2007' or [Subject] = 'x'")->startFrom());
    EXPECT_FALSE(Filter::parse("not [Start] >= '12/10/2007'")->startFrom());
    // The subject bound carries the text with the doubled quote undone.
    EXPECT_EQ(Filter::parse("[Subject] = 'It''s' and [Duration] > 1")->subject(), QStringLiteral("It's"));
    EXPECT_FALSE(Filter::parse("[Subject] <> 'x'")->subject());
    // The earliest end: from an end that must lie after (or at) a moment, in the AND chain only.
    EXPECT_EQ(Filter::parse("[Start] < '12/11/2007' and [End] > '12/10/2007 8:30 AM'")->endFrom(),
              QDateTime(QDate(2007, 12, 10), QTime(8, 30), Qt::LocalTime));
    // When an AND chain holds two lower bounds on End, the later one wins: 12/10 over 12/9.
    EXPECT_EQ(Filter::parse("[End] >= '12/10/2007' and [End] > '12/9/2007'")->endFrom(),
              QDateTime(QDate(2007, 12, 10), QTime(0, 0), Qt::LocalTime));
    EXPECT_FALSE(Filter::parse("[End] > '12/10/2007' or [Subject] = 'x'")->endFrom());
    // An upper bound on End gives no earliest end.
    EXPECT_FALSE(Filter::parse("[End] < '12/10/2007'")->endFrom());
}

TEST(Filter, FaultsAreReportedWithTheirPlace) {
    // Each text breaks the grammar in one place: a name without brackets, no operator, an unclosed
    // quote, a dangling "and", an unclosed parenthesis, an empty name, or trailing words.
    const char* cases[] = {"Subject = 'x'", "[Subject] 'x'", "[Subject] = 'x", "[Subject] = 'x' and",
                           "([Subject] = 'x'", "[] = 'x'", "[Subject] = 'x' garbage"};
    for (const char* text : cases) {
        try {
            // Reaching the next line means the text parsed, which fails the test.
            Filter::parse(QString::fromUtf8(text));
            ADD_FAILURE() << "parsed: " << text;
        } catch (const vb::Error& e) {
            EXPECT_EQ(e.number(), err::InvalidCondition) << text;
            EXPECT_TRUE(e.description().contains(QLatin1String("Cannot parse condition"))) << text;
        }
    }
    // A value that does not fit the property is a fault when it is compared.
    const auto f = Filter::parse("[Start] >= 'no date'");
    // "no date" passes parse as text. The error comes only when it is compared with the item's
    // Start.
    EXPECT_THROW(f->matches(item({{"Start", local(2007, 1, 1)}})), vb::Error);
}
