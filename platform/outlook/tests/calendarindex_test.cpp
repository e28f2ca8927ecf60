// The calendar index on its own: what is put in comes back by period, by subject, by name and
// in the listing's order; a period finds every entry whose span meets it, however the span
// lies against the period's bounds.
#include "platform/outlook/calendarindex.h"
#include "platform/outlook/calendarfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace outlook;

namespace {

class CalendarIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        m_oldCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_tmp.path() + QStringLiteral("/cache")));
    }
    void TearDown() override {
        if (m_oldCache.isNull()) qunsetenv("XDG_CACHE_HOME");
        else qputenv("XDG_CACHE_HOME", m_oldCache);
    }
    QTemporaryDir m_tmp;
    QByteArray m_oldCache;
};

constexpr qint64 kDay = 86400;

CalendarEntry span(const char* name, qint64 first, qint64 lastEnd, bool recurring = false) {
    CalendarEntry e;
    e.name = QString::fromLatin1(name);
    e.uid = e.name;
    e.subjects = QStringLiteral("all\x1f") + e.name;
    e.firstStart = first;
    e.lastEnd = lastEnd;
    e.recurring = recurring;
    return e;
}

QString names(const std::vector<CalendarEntry>& entries) {
    QStringList out;
    for (const auto& e : entries) out << e.name;
    return out.join(QLatin1Char(' '));
}

}  // namespace

// The period [100 days, 107 days) against entries on each side of its bounds: short ones (found
// by their start) and long ones, series and open series (found by their end). An entry that
// ends exactly where the period starts, or starts exactly where it ends, touches it.
TEST_F(CalendarIndexTest, APeriodFindsEveryEntryWhoseSpanMeetsIt) {
    const qint64 lo = 100 * kDay, hi = 107 * kDay;
    CalendarIndex index(m_tmp.path() + QStringLiteral("/folder"));
    const CalendarEntry entries[] = {
        span("inside", lo + kDay, lo + kDay + 3600),
        span("endsAtStart", lo - 3600, lo),
        span("startsAtEnd", hi, hi + 3600),
        span("endsBefore", lo - 3 * 3600, lo - 1),
        span("startsAfter", hi + 1, hi + 3600),
        span("overnightIntoIt", lo - 3600, lo + 3600),
        span("fewDaysOverTheEnd", hi - kDay, hi + 3 * kDay),
        span("shortSpanningIt", lo - 3 * kDay, hi + 3 * kDay),
        span("longSpanningIt", lo - 60 * kDay, hi + 60 * kDay),
        span("longBefore", lo - 60 * kDay, lo - kDay),
        span("longAfter", hi + kDay, hi + 60 * kDay),
        span("seriesEndedBefore", lo - 400 * kDay, lo - 1, true),
        span("seriesOverIt", lo - 400 * kDay, hi + 10 * kDay, true),
        span("openSeries", lo - 400 * kDay, kOpenEnd, true),
        span("openSeriesAfter", hi + 1, kOpenEnd, true),
    };
    index.begin();
    for (const auto& e : entries) index.put(QFile::encodeName(e.name), e);
    CalendarEntry bad = span("bad", lo, lo + 3600);
    bad.bad = true;
    bad.problem = QStringLiteral("it is no calendar");
    index.put("bad", bad);
    index.commit();

    EXPECT_EQ(names(index.overlapping(lo, hi)).toStdString(),
              "inside endsAtStart startsAtEnd overnightIntoIt fewDaysOverTheEnd shortSpanningIt longSpanningIt "
              "seriesOverIt openSeries");
    EXPECT_EQ(names(index.overlapping(kOpenStart, kOpenEnd)).split(QLatin1Char(' ')).size(), 15);
    EXPECT_EQ(names(index.withSubject(QStringLiteral("all"), lo, hi)), names(index.overlapping(lo, hi)));
    EXPECT_EQ(names(index.withSubject(QStringLiteral("openSeriesAfter"), kOpenStart, kOpenEnd)).toStdString(),
              "openSeriesAfter");
    EXPECT_EQ(index.readableCount(), 15);
    EXPECT_EQ(names(index.noted()).toStdString(), "bad");
}

// An entry comes back as it was put, at the next open too; a file put again keeps its place in
// the order files became known, and one dropped leaves the look-ups. The listing walks the names
// in the order of their bytes; the folder's times come back as they were kept.
TEST_F(CalendarIndexTest, WhatIsPutComesBackAtTheNextOpen) {
    const QString folder = m_tmp.path() + QStringLiteral("/folder");
    {
        CalendarIndex index(folder);
        EXPECT_FALSE(index.folder().known);
        index.begin();
        index.put("b.ics", span("b.ics", 10, 20));
        index.put("a.ics", span("a.ics", 30, 40));
        index.put("c.ics", span("c.ics", 50, 60));
        index.setFolder({{1, 2, 3, 4}, false, true});
        index.commit();
        index.begin();
        CalendarEntry again = span("b.ics", 15, 25);
        again.seq = index.entry("b.ics")->seq;
        index.put("b.ics", again);
        index.drop("c.ics");
        index.setListedInode("a.ics", 99);
        index.commit();
    }
    CalendarIndex index(folder);
    EXPECT_FALSE(index.path().isEmpty());
    const auto b = index.entry("b.ics");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->firstStart, 15);
    EXPECT_EQ(b->lastEnd, 25);
    EXPECT_EQ(names(index.overlapping(kOpenStart, kOpenEnd)).toStdString(), "b.ics a.ics");
    EXPECT_FALSE(index.entry("c.ics"));
    EXPECT_TRUE(index.withSubject(QStringLiteral("c.ics"), kOpenStart, kOpenEnd).empty());
    QStringList listed;
    index.forEachListed([&listed](QByteArrayView name, quint64 inode) {
        listed << QStringLiteral("%1:%2").arg(QString::fromUtf8(name.toByteArray())).arg(inode);
    });
    EXPECT_EQ(listed.join(QLatin1Char(' ')).toStdString(), "a.ics:99 b.ics:0");
    const auto state = index.folder();
    EXPECT_TRUE(state.known);
    EXPECT_FALSE(state.racy);
    EXPECT_EQ(state.stamp, (FileStamp{1, 2, 3, 4}));

    index.begin();
    CalendarEntry kept = span("d.ics", 1, 2);
    kept.stamp = {5, 6, 7, 8};
    kept.listedInode = 8;
    kept.racy = true;
    kept.problem = QStringLiteral("partly read");
    index.put("d.ics", kept);
    index.commit();
    const auto d = index.entry("d.ics");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->stamp, kept.stamp);
    EXPECT_EQ(d->listedInode, 8u);
    EXPECT_TRUE(d->racy);
    EXPECT_EQ(d->problem, kept.problem);
    EXPECT_EQ(d->uid, kept.uid);
    EXPECT_GT(d->seq, b->seq);
}
