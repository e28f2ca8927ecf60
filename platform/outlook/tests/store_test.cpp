// The calendar index: what a look at the folder sees of files changed by other programs, with
// the store kept open and at the next open; what an open costs (the folder listed only when
// its times changed, files stat'ed and parsed only when they are read); the period query.
#include "platform/outlook/calendarstore.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "testcalendar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace outlook;
using namespace outlooktest;

namespace {

// Longer than the moment within which a change may keep a file's stat.
constexpr int kAgeMs = 2200;

QByteArray item(const QString& uid, const QString& subject) {
    return calendar({QStringLiteral("UID:%1\nDTSTAMP:20240101T000000Z\nDTSTART:20240305T100000Z\nDTEND:20240305T110000Z\n"
                                    "SUMMARY:%2")
                         .arg(uid, subject)});
}

struct timespec mtimeOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

void setMtime(const QString& path, const struct timespec& mtime) {
    const struct timespec times[2] = {mtime, mtime};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Overwrites the bytes of a file where it lies (same inode, same size) and puts its old
// modification time back, as a program does that keeps times (a sync tool, cp -p, touch -r).
void rewriteInPlace(const QString& path, const QByteArray& content) {
    const struct timespec before = mtimeOf(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_EQ(f.size(), content.size());
    f.write(content);
    f.close();
    setMtime(path, before);
}

// Puts another file of the same size and modification time in its place by a rename.
void replaceByRename(const QString& path, const QByteArray& content) {
    const struct timespec before = mtimeOf(path);
    const QString temporary = QFileInfo(path).absolutePath() + QStringLiteral("/.replacement");
    writeFile(QFileInfo(path).absolutePath(), QStringLiteral(".replacement"), content);
    setMtime(temporary, before);
    ASSERT_EQ(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()), 0);
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        m_oldCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_tmp.path() + QStringLiteral("/cache")));
        m_dir = m_tmp.path() + QStringLiteral("/Calendar");
        QDir().mkpath(m_dir);
    }
    void TearDown() override {
        if (m_oldCache.isNull()) qunsetenv("XDG_CACHE_HOME");
        else qputenv("XDG_CACHE_HOME", m_oldCache);
    }
    std::shared_ptr<CalendarStore> openStore() {
        auto store = CalendarStore::open(m_dir);
        store->refresh();
        return store;
    }
    // The subject of a file as the store reads it, "-" when the store does not know the file.
    static std::string subjectOf(CalendarStore& store, const QString& name) {
        if (!store.entry(name)) return "-";
        auto file = store.load(name);
        return file && !file->subjects.isEmpty() ? file->subjects.first().toStdString() : "?";
    }

    QTemporaryDir m_tmp;
    QByteArray m_oldCache;
    QString m_dir;
};

}  // namespace

// Each change by another program is seen: with the store kept open and at the next open,
// right after the index saw the files (changes within the same moment) and after the files
// have aged (where only the change time or the inode tells an edit that kept size and
// modification time).
TEST_F(StoreTest, ChangesOfOtherProgramsAreSeenKeptOpenAndAtTheNextOpen) {
    struct Scenario {
        const char* name;
        bool keptOpen;
        bool aged;
    };
    const Scenario scenarios[] = {
        {"kept open, at once", true, false},
        {"next open, at once", false, false},
        {"kept open, aged", true, true},
        {"next open, aged", false, true},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        QDir(m_dir).removeRecursively();
        QDir().mkpath(m_dir);
        writeFile(m_dir, "inplace.ics", item("inplace", "Version A in place"));
        writeFile(m_dir, "replaced.ics", item("replaced", "Version A replaced"));
        writeFile(m_dir, "renamed.ics", item("renamed", "Version A renamed"));
        writeFile(m_dir, "deleted.ics", item("deleted", "Version A deleted"));
        writeFile(m_dir, "unchanged.ics", item("unchanged", "Unchanged"));
        if (s.aged) QThread::msleep(kAgeMs);

        auto store = openStore();
        ASSERT_EQ(store->readableCount(), 5);
        ASSERT_EQ(subjectOf(*store, "inplace.ics"), "Version A in place");
        QStringList announced;
        store->addListener([&announced](const QString& name) { announced << name; });
        if (!s.keptOpen) store.reset();
        if (s.aged) QThread::msleep(kAgeMs);

        rewriteInPlace(m_dir + QStringLiteral("/inplace.ics"), item("inplace", "Version B in place"));
        replaceByRename(m_dir + QStringLiteral("/replaced.ics"), item("replaced", "Version B replaced"));
        ASSERT_TRUE(QFile::rename(m_dir + QStringLiteral("/renamed.ics"), m_dir + QStringLiteral("/moved.ics")));
        ASSERT_TRUE(QFile::remove(m_dir + QStringLiteral("/deleted.ics")));
        writeFile(m_dir, "added.ics", item("added", "Added"));

        if (s.keptOpen) store->refresh();
        else store = openStore();
        EXPECT_EQ(subjectOf(*store, "inplace.ics"), "Version B in place");
        EXPECT_EQ(subjectOf(*store, "replaced.ics"), "Version B replaced");
        EXPECT_EQ(subjectOf(*store, "renamed.ics"), "-");
        EXPECT_EQ(subjectOf(*store, "moved.ics"), "Version A renamed");
        EXPECT_EQ(subjectOf(*store, "deleted.ics"), "-");
        EXPECT_EQ(subjectOf(*store, "added.ics"), "Added");
        EXPECT_EQ(subjectOf(*store, "unchanged.ics"), "Unchanged");
        EXPECT_EQ(store->readableCount(), 5);
        EXPECT_EQ(store->entry("inplace.ics")->subjects.toStdString(), "version b in place");
        EXPECT_EQ(store->entry("inplace.ics")->uid.toStdString(), "inplace");
        if (s.keptOpen) {
            announced.sort();
            EXPECT_EQ(announced.join(QLatin1Char(' ')).toStdString(), "added.ics moved.ics");
        }
        store.reset();
    }
}

// A look-up by subject stats the files the index has for it and reads those that changed, so
// a file that lost the subject in place is not returned. A file that gained the subject in
// place (no rename, so the folder's times stay) is found once it has been read, here by the
// period that holds it.
TEST_F(StoreTest, ALookUpBySubjectStatsWhatItFindsAndAFileThatGainedTheSubjectInPlaceOnceItIsRead) {
    writeFile(m_dir, "kept.ics", item("kept", "Settings"));
    writeFile(m_dir, "lost.ics", item("lost", "Settings"));
    writeFile(m_dir, "gained.ics", item("gained", "Unneeded"));
    writeFile(m_dir, "replaced.ics", item("replaced", "Unneeded"));
    writeFile(m_dir, "removed.ics", item("removed", "Settings"));
    QThread::msleep(kAgeMs);  // no file is read again for being that new
    ASSERT_EQ(openStore()->readableCount(), 5);

    rewriteInPlace(m_dir + QStringLiteral("/lost.ics"), item("lost", "Unneeded"));
    rewriteInPlace(m_dir + QStringLiteral("/gained.ics"), item("gained", "Settings"));
    replaceByRename(m_dir + QStringLiteral("/replaced.ics"), item("replaced", "Settings"));
    ASSERT_TRUE(QFile::remove(m_dir + QStringLiteral("/removed.ics")));
    writeFile(m_dir, "added.ics", item("added", "Settings"));

    auto items = Folder::openCalendar(m_dir)->Items();
    auto found = [&items](const QString& filter) {
        QStringList subjects;
        for (auto item = items->Find(filter); item; item = items->FindNext())
            subjects << QFileInfo(std::dynamic_pointer_cast<AppointmentItem>(item)->fileName()).baseName();
        subjects.sort();
        return subjects.join(QLatin1Char(' ')).toStdString();
    };
    const QString bySubject = QStringLiteral("[Subject] = 'Settings'");
    EXPECT_EQ(found(bySubject), "added kept replaced");
    EXPECT_EQ(items->Count(), 5);
    EXPECT_EQ(found(bySubject), "added kept replaced");
    EXPECT_EQ(found(QStringLiteral("[Start] >= '2024-03-05' AND [Start] <= '2024-03-06'")),
              "added gained kept lost replaced");
    EXPECT_EQ(found(bySubject), "added gained kept replaced");
}

// What the index holds comes back at the next open: fields of every kind, the order in which
// files became known, files that are skipped (with their warning again), and period queries.
TEST_F(StoreTest, TheIndexComesBackWholeAtTheNextOpen) {
    writeFile(m_dir, "first.ics", item("first", "First"));
    writeFile(m_dir, "bad.ics", "this is no calendar\n");
    writeFile(m_dir, "series.ics",
              calendar({"UID:series\nDTSTAMP:20240101T000000Z\nDTSTART:20240301T080000Z\nDTEND:20240301T090000Z\n"
                        "RRULE:FREQ=DAILY;COUNT=3\nSUMMARY:Daily",
                        "UID:series\nRECURRENCE-ID:20240302T080000Z\nDTSTART:20240302T120000Z\nDTEND:20240302T130000Z\n"
                        "SUMMARY:Daily (moved)"}));
    auto store = openStore();
    writeFile(m_dir, "later.ics", item("later", "Later"));
    store->refresh();
    auto names = [](const std::vector<const CalendarStore::Entry*>& entries) {
        QStringList out;
        for (const auto* e : entries)
            out << QStringLiteral("%1|%2|%3|%4|%5|%6")
                       .arg(e->name, e->uid, e->subjects)
                       .arg(e->firstStart)
                       .arg(e->lastEnd)
                       .arg(e->recurring ? 1 : 0);
        return out;
    };
    const qint64 from = QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    const QStringList all = names(store->candidates(kOpenStart, kOpenEnd));
    const QStringList march = names(store->candidates(from, from + 86400));
    const QString daily = QStringLiteral("daily");
    const QStringList bySubject = names(store->candidates(kOpenStart, kOpenEnd, &daily));
    ASSERT_EQ(all.size(), 3);
    EXPECT_TRUE(all.first().startsWith(QLatin1String("first.ics|first|first|")) ||
                all.first().startsWith(QLatin1String("series.ics|"))) << all.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(all.last().startsWith(QLatin1String("later.ics|later|later|")));
    EXPECT_EQ(march.size(), 1);
    EXPECT_EQ(bySubject.size(), 1);
    store.reset();

    store = openStore();
    EXPECT_EQ(names(store->candidates(kOpenStart, kOpenEnd)), all);
    EXPECT_EQ(names(store->candidates(from, from + 86400)), march);
    EXPECT_EQ(names(store->candidates(kOpenStart, kOpenEnd, &daily)), bySubject);
    EXPECT_TRUE(march.first().contains(QStringLiteral("daily\x1f" "daily (moved)"))) << march.first().toStdString();
    EXPECT_EQ(store->readableCount(), 3);
    EXPECT_TRUE(store->warnings().join(QLatin1Char('\n')).contains(QLatin1String("bad.ics")));
    EXPECT_EQ(store->load("bad.ics"), nullptr);
}

// The index is only a cache: a file that is no index (damaged, or of another program) is
// made again, and the folder reads as it is.
TEST_F(StoreTest, ADamagedIndexIsMadeAgain) {
    writeFile(m_dir, "one.ics", item("one", "One"));
    auto store = openStore();
    const QString index = store->indexPath();
    ASSERT_FALSE(index.isEmpty());
    store.reset();
    for (const char* suffix : {"-wal", "-shm"}) QFile::remove(index + QLatin1String(suffix));
    writeFile(QFileInfo(index).absolutePath(), QFileInfo(index).fileName(), QByteArray(8192, 'x'));

    store = openStore();
    EXPECT_EQ(store->indexPath(), index);
    EXPECT_EQ(subjectOf(*store, "one.ics"), "One");
    writeFile(m_dir, "two.ics", item("two", "Two"));
    store.reset();
    store = openStore();
    EXPECT_EQ(store->readableCount(), 2);
    EXPECT_EQ(subjectOf(*store, "two.ics"), "Two");
}

namespace {

// What the store says of every readable file, sorted by name: the fields of the index and
// the subject of the parsed file.
QStringList describeAll(CalendarStore& store) {
    QStringList out;
    for (const auto* e : store.candidates(kOpenStart, kOpenEnd)) {
        auto file = store.load(e->name);
        out << QStringLiteral("%1|%2|%3|%4|%5|%6")
                   .arg(e->name, e->uid, e->subjects)
                   .arg(e->firstStart)
                   .arg(e->lastEnd)
                   .arg(file && !file->subjects.isEmpty() ? file->subjects.first() : QStringLiteral("?"));
    }
    out.sort();
    return out;
}

// The names of the files holding a subject, as the subject look-up finds them.
QStringList withSubject(CalendarStore& store, const QString& subject) {
    const QString lower = subject.toLower();
    QStringList out;
    for (const auto* e : store.candidates(kOpenStart, kOpenEnd, &lower)) out << e->name;
    out.sort();
    return out;
}

}  // namespace

// The index kept between programs follows writes of this process and of others, a few rows
// or many: after each close it reads as an index made afresh from the folder would, item by
// item and in the subject look-up.
TEST_F(StoreTest, TheIndexKeptBetweenProgramsAgreesWithTheFolderAfterEachClose) {
    for (int i = 0; i < 50; ++i)
        writeFile(m_dir, QStringLiteral("item%1.ics").arg(i), item(QStringLiteral("item%1").arg(i), QStringLiteral("Item %1").arg(i)));
    struct Step {
        const char* name;
        std::function<void(CalendarStore&)> change;
    };
    auto writeItems = [](int from, int to, const char* subject) {
        return [=](CalendarStore& store) {
            for (int i = from; i < to; ++i)
                store.write(QStringLiteral("item%1.ics").arg(i),
                            item(QStringLiteral("item%1").arg(i), QStringLiteral("%1 %2").arg(QLatin1String(subject)).arg(i)));
        };
    };
    auto addItems = [](int from, int to) {
        return [=](CalendarStore& store) {
            for (int i = from; i < to; ++i)
                store.add(QStringLiteral("added%1").arg(i), item(QStringLiteral("added%1").arg(i), QStringLiteral("Added %1").arg(i)));
        };
    };
    const Step steps[] = {
        {"first open", [](CalendarStore&) {}},
        {"three items changed", writeItems(0, 3, "Changed")},
        {"many items added", addItems(0, 300)},
        {"items removed", [](CalendarStore& store) {
             for (int i = 10; i < 20; ++i) store.remove(QStringLiteral("item%1.ics").arg(i));
         }},
        {"a few items added", addItems(300, 305)},
        {"many items changed", writeItems(20, 50, "Rewritten")},
        {"changed, removed and added by another program", [this](CalendarStore&) {
             writeFile(m_dir, "item5.ics", item("item5", "Outside 5"));
             QFile::remove(m_dir + QStringLiteral("/item6.ics"));
             writeFile(m_dir, "outside.ics", item("outside", "Outside new"));
         }},
        {"nothing changed", [](CalendarStore&) {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(*openStore());
        auto store = openStore();
        const QStringList kept = describeAll(*store);
        const QStringList changed = withSubject(*store, QStringLiteral("changed 1"));
        const QStringList outside = withSubject(*store, QStringLiteral("OUTSIDE 5"));
        const QString index = store->indexPath();
        store.reset();
        // The same folder under an index of its own, made afresh; then the index kept is put back.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QFile::remove(index + QLatin1String(suffix) + QStringLiteral(".kept"));
            QFile::rename(index + QLatin1String(suffix), index + QLatin1String(suffix) + QStringLiteral(".kept"));
        }
        store = openStore();
        EXPECT_EQ(kept, describeAll(*store));
        EXPECT_EQ(changed, withSubject(*store, QStringLiteral("changed 1")));
        EXPECT_EQ(outside, withSubject(*store, QStringLiteral("OUTSIDE 5")));
        store.reset();
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QFile::remove(index + QLatin1String(suffix));
            QFile::rename(index + QLatin1String(suffix) + QStringLiteral(".kept"), index + QLatin1String(suffix));
        }
    }
    auto store = openStore();
    EXPECT_EQ(store->readableCount(), 50 - 10 - 1 + 305 + 1);
    EXPECT_EQ(withSubject(*store, QStringLiteral("changed 1")), QStringList{QStringLiteral("item1.ics")});
    EXPECT_EQ(withSubject(*store, QStringLiteral("Rewritten 49")), QStringList{QStringLiteral("item49.ics")});
    EXPECT_EQ(withSubject(*store, QStringLiteral("Added 304")).size(), 1);
    EXPECT_EQ(withSubject(*store, QStringLiteral("Item 15")), QStringList{});
}

// An index cut short (a full disk, a crash while it was copied) or with pages overwritten is
// found out at the next open and made again; files changed meanwhile by another program are
// seen, and the subject look-up finds every item, then and at the open after.
TEST_F(StoreTest, AnIndexCutShortOrOverwrittenIsMadeAgainAndMissesNothing) {
    struct Damage {
        const char* name;
        std::function<qint64(qint64 size)> cutAt;  // the length it keeps; -1: zeros over its second half
    };
    const Damage damages[] = {
        {"emptied", [](qint64) { return 0; }},
        {"cut to its first page", [](qint64) { return 4096; }},
        {"cut in half", [](qint64 size) { return size / 2; }},
        {"its last page cut off", [](qint64 size) { return size - 4096; }},
        {"its second half zeros", [](qint64) { return -1; }},
    };
    const QString index = openStore()->indexPath();
    ASSERT_FALSE(index.isEmpty());
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        QDir(m_dir).removeRecursively();
        QDir().mkpath(m_dir);
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(index + QLatin1String(suffix));
        for (int i = 0; i < 400; ++i)
            writeFile(m_dir, QStringLiteral("item%1.ics").arg(i),
                      item(QStringLiteral("item%1").arg(i), QStringLiteral("Item %1").arg(i)));
        openStore();
        ASSERT_EQ(QFileInfo(index + QStringLiteral("-wal")).size(), 0);  // all of it in the file itself
        const qint64 size = QFileInfo(index).size();
        ASSERT_GT(size, 5 * 4096);
        QFile f(index);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 cut = d.cutAt(size);
        if (cut >= 0) {
            ASSERT_TRUE(f.resize(cut));
        } else {
            f.seek(size / 2 / 4096 * 4096);
            f.write(QByteArray(size - size / 2 / 4096 * 4096, '\0'));
        }
        f.close();
        writeFile(m_dir, "item7.ics", item("item7", "Item 7 changed"));
        QFile::remove(m_dir + QStringLiteral("/item8.ics"));
        writeFile(m_dir, "new.ics", item("new", "New item"));

        for (const char* open : {"the open after the damage", "the open after that"}) {
            SCOPED_TRACE(open);
            auto store = openStore();
            EXPECT_EQ(store->indexPath(), index);
            EXPECT_EQ(store->readableCount(), 400);
            EXPECT_EQ(subjectOf(*store, "item7.ics"), "Item 7 changed");
            EXPECT_EQ(subjectOf(*store, "item8.ics"), "-");
            for (const char* subject : {"item 0", "item 7 changed", "item 399", "new item"})
                EXPECT_EQ(withSubject(*store, QString::fromLatin1(subject)).size(), 1) << subject;
            EXPECT_EQ(withSubject(*store, QStringLiteral("item 7")).size(), 0);
        }
    }
}

// An index left by an earlier version of the programs (another layout of its tables, rows
// that no longer say what the files hold) is made again at the first open; the folder reads
// as it is, the subject look-up included.
TEST_F(StoreTest, AnIndexOfAnEarlierLayoutIsMadeAgain) {
    writeFile(m_dir, "one.ics", item("one", "One"));
    writeFile(m_dir, "two.ics", item("two", "Two"));
    const QString index = openStore()->indexPath();
    ASSERT_FALSE(index.isEmpty());
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(index + QLatin1String(suffix));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(index).constData(), &db), SQLITE_OK);
    const char* earlier =
        "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT); INSERT INTO meta VALUES('version', '5'), ('generation', '3');"
        "CREATE TABLE files(name TEXT PRIMARY KEY, mtime INTEGER, ctime INTEGER, inode INTEGER, size INTEGER, seq INTEGER, "
        "uid TEXT, subjects TEXT, first_start INTEGER, last_start INTEGER, recurring INTEGER, bad INTEGER, racy INTEGER, "
        "problem TEXT) WITHOUT ROWID;"
        "INSERT INTO files VALUES('one.ics', 0, 0, 0, 0, 1, 'one', 'stale', 0, 0, 0, 0, 0, '');"
        "CREATE TABLE subjects(subject TEXT, name TEXT, PRIMARY KEY(subject, name)) WITHOUT ROWID;"
        "INSERT INTO subjects VALUES('stale', 'one.ics');"
        "CREATE TABLE snapshot(id INTEGER PRIMARY KEY, generation INTEGER, layout INTEGER, token INTEGER, "
        "row_count INTEGER, name_bytes INTEGER); CREATE TABLE snapshot_data(id INTEGER PRIMARY KEY, data BLOB)";
    EXPECT_EQ(sqlite3_exec(db, earlier, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    writeFile(m_dir, "two.ics", item("two", "Two changed"));
    writeFile(m_dir, "three.ics", item("three", "Three"));

    for (const char* open : {"the first open", "the open after"}) {
        SCOPED_TRACE(open);
        auto store = openStore();
        EXPECT_EQ(store->indexPath(), index);
        EXPECT_EQ(store->readableCount(), 3);
        EXPECT_EQ(subjectOf(*store, "two.ics"), "Two changed");
        for (const char* subject : {"one", "two changed", "three"})
            EXPECT_EQ(withSubject(*store, QString::fromLatin1(subject)).size(), 1) << subject;
        EXPECT_EQ(withSubject(*store, QStringLiteral("stale")).size(), 0);
    }
}

namespace {

QByteArray itemOn(const QString& uid, const QDate& day, const QString& subject) {
    const QString start = day.toString(QStringLiteral("yyyyMMdd"));
    return calendar({QStringLiteral("UID:%1\nDTSTAMP:20240101T000000Z\nDTSTART:%2T100000Z\nDTEND:%2T110000Z\nSUMMARY:%3")
                         .arg(uid, start, subject)});
}

// Waits until changes made so far are older than the clock's step: files and the folder are
// then taken as they are, not looked at again for being that new.
void settle(const QString& dir) {
    struct stat st {};
    ::stat(QFile::encodeName(dir).constData(), &st);
    QThread::msleep(st.st_mtim.tv_nsec == 0 ? kAgeMs : 250);
}

qint64 utc(int year, int month, int day, int hour = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, 0), Qt::UTC).toSecsSinceEpoch();
}

}  // namespace

// An open of an unchanged folder lists nothing and stats nothing; a period stats its own
// candidates only, and a file edited in place (same size, its modification time put back,
// no rename: the folder's times stay) is read again when its period is read.
TEST_F(StoreTest, AnOpenCostsThePeriodAndAFileEditedInPlaceIsSeenWhenItsPeriodIsRead) {
    const QDate monday(2024, 3, 4);
    for (int week = 0; week < 20; ++week)
        for (int day = 0; day < 5; ++day)
            writeFile(m_dir, QStringLiteral("w%1d%2.ics").arg(week).arg(day),
                      itemOn(QStringLiteral("w%1d%2").arg(week).arg(day), monday.addDays(7 * week + day),
                             QStringLiteral("Week %1 day %2").arg(week).arg(day)));
    settle(m_dir);
    ASSERT_EQ(openStore()->counts().parses, 100);

    rewriteInPlace(m_dir + QStringLiteral("/w10d2.ics"), itemOn("w10d2", monday.addDays(72), "Edited w10 d2"));
    auto store = openStore();
    EXPECT_EQ(store->counts().listings, 0);
    EXPECT_EQ(store->counts().stats, 0);
    EXPECT_EQ(store->entry("w10d2.ics")->subjects.toStdString(), "week 10 day 2");  // not read yet

    const qint64 from = utc(2024, 5, 13);  // week 10
    QStringList names;
    for (const auto* e : store->candidates(from, from + 7 * 86400 - 1)) names << e->name;
    names.sort();
    EXPECT_EQ(names.join(QLatin1Char(' ')).toStdString(), "w10d0.ics w10d1.ics w10d2.ics w10d3.ics w10d4.ics");
    EXPECT_EQ(store->counts().stats, names.size());
    EXPECT_EQ(store->counts().parses, 1);
    EXPECT_EQ(store->entry("w10d2.ics")->subjects.toStdString(), "edited w10 d2");
    EXPECT_EQ(subjectOf(*store, "w10d2.ics"), "Edited w10 d2");
    EXPECT_EQ(store->counts().stats, names.size());  // load() did not stat it again
    EXPECT_EQ(store->counts().listings, 0);
}

// A sync tool replacing files atomically (a new file renamed over the old), adding and
// deleting some, changes the folder's times: the next open lists the folder and parses only
// the files it changed; the open after parses none.
TEST_F(StoreTest, ASyncToolChangingAHundredFilesBetweenTwoOpensHasOnlyThoseParsed) {
    for (int i = 0; i < 1000; ++i)
        writeFile(m_dir, QStringLiteral("item%1.ics").arg(i), itemOn(QStringLiteral("item%1").arg(i),
                                                                     QDate(2024, 1, 1).addDays(i % 300),
                                                                     QStringLiteral("Item %1").arg(i)));
    settle(m_dir);
    ASSERT_EQ(openStore()->counts().parses, 1000);

    for (int i = 0; i < 95; ++i) {
        const QString name = QStringLiteral("item%1.ics").arg(i * 10);
        writeFile(m_dir, QStringLiteral(".sync.tmp"), itemOn(name, QDate(2024, 1, 1).addDays(i), QStringLiteral("Synced %1").arg(i)));
        ASSERT_TRUE(::rename(QFile::encodeName(m_dir + QStringLiteral("/.sync.tmp")).constData(),
                             QFile::encodeName(m_dir + QLatin1Char('/') + name).constData()) == 0);
    }
    for (int i = 0; i < 5; ++i) {
        writeFile(m_dir, QStringLiteral("new%1.ics").arg(i), itemOn(QStringLiteral("new%1").arg(i), QDate(2024, 6, 1), "New"));
        ASSERT_TRUE(QFile::remove(m_dir + QStringLiteral("/item%1.ics").arg(i * 10 + 1)));
    }

    auto store = openStore();
    EXPECT_EQ(store->counts().listings, 1);
    EXPECT_EQ(store->counts().parses, 100);
    EXPECT_EQ(store->readableCount(), 1000);
    EXPECT_EQ(withSubject(*store, QStringLiteral("synced 94")), QStringList{QStringLiteral("item940.ics")});
    EXPECT_EQ(withSubject(*store, QStringLiteral("item 940")), QStringList{});
    EXPECT_EQ(withSubject(*store, QStringLiteral("item 11")), QStringList{});
    EXPECT_EQ(withSubject(*store, QStringLiteral("new")).size(), 5);
    store.reset();
    EXPECT_EQ(openStore()->counts().parses, 0);
}

// The store's own write changes the folder's times, and the next open lists the folder: the
// listing's names and inodes are those the index holds, so nothing is compared or parsed. A
// change by another program right after such a write (a file replaced by a rename with its
// size and times kept, a file added, one deleted) makes them differ, and is seen.
TEST_F(StoreTest, AfterTheStoresOwnWriteNothingIsComparedButAnotherProgramsChangeIsSeen) {
    for (int i = 0; i < 200; ++i)
        writeFile(m_dir, QStringLiteral("item%1.ics").arg(i), itemOn(QStringLiteral("item%1").arg(i),
                                                                     QDate(2024, 1, 1).addDays(i), QStringLiteral("Item %1").arg(i)));
    settle(m_dir);
    ASSERT_EQ(openStore()->counts().parses, 200);

    openStore()->write(QStringLiteral("own.ics"), item(QStringLiteral("own"), QStringLiteral("Own")));
    {
        auto store = openStore();
        EXPECT_EQ(store->counts().listings, 1);
        EXPECT_EQ(store->counts().stats, 0);
        EXPECT_EQ(store->counts().parses, 0);
        EXPECT_EQ(withSubject(*store, QStringLiteral("own")), QStringList{QStringLiteral("own.ics")});
    }

    const QByteArray replaced = itemOn(QStringLiteral("item7"), QDate(2024, 1, 8), QStringLiteral("Item X"));
    ASSERT_EQ(replaced.size(), itemOn(QStringLiteral("item7"), QDate(2024, 1, 8), QStringLiteral("Item 7")).size());
    openStore()->write(QStringLiteral("own.ics"), item(QStringLiteral("own"), QStringLiteral("Own again")));
    replaceByRename(m_dir + QStringLiteral("/item7.ics"), replaced);
    writeFile(m_dir, QStringLiteral("theirs.ics"), item(QStringLiteral("theirs"), QStringLiteral("Theirs")));
    ASSERT_TRUE(QFile::remove(m_dir + QStringLiteral("/item9.ics")));
    auto store = openStore();
    EXPECT_EQ(store->counts().parses, 2);
    EXPECT_EQ(withSubject(*store, QStringLiteral("item x")), QStringList{QStringLiteral("item7.ics")});
    EXPECT_EQ(withSubject(*store, QStringLiteral("theirs")), QStringList{QStringLiteral("theirs.ics")});
    EXPECT_EQ(withSubject(*store, QStringLiteral("item 9")), QStringList{});
    EXPECT_EQ(withSubject(*store, QStringLiteral("own again")), QStringList{QStringLiteral("own.ics")});
    EXPECT_EQ(store->readableCount(), 201);
}

// On a file system whose clock counts whole seconds, a change within the second of a listing
// keeps the folder's times: a listing taken within moments of those times is taken again at
// the next open, and one taken later is trusted.
TEST_F(StoreTest, AFolderWhoseTimesHaveACoarseClockIsListedAgainUntilItsTimesAreOld) {
    CalendarStore::setFolderTimesHook([](CalendarStore::Stamp& s) {
        s.mtimeNs -= s.mtimeNs % 1000000000;
        s.ctimeNs -= s.ctimeNs % 1000000000;
    });
    struct Reset {
        ~Reset() { CalendarStore::setFolderTimesHook(nullptr); }
    } reset;
    writeFile(m_dir, "a.ics", item("a", "A"));
    EXPECT_EQ(openStore()->readableCount(), 1);
    writeFile(m_dir, "b.ics", item("b", "B"));  // most likely within the same second
    {
        auto store = openStore();
        EXPECT_EQ(store->counts().listings, 1);
        EXPECT_EQ(store->readableCount(), 2);
    }
    QThread::msleep(kAgeMs);
    EXPECT_EQ(openStore()->counts().listings, 1);  // the last listing was within moments of the times
    EXPECT_EQ(openStore()->counts().listings, 0);  // this one was not
    writeFile(m_dir, "c.ics", item("c", "C"));
    auto store = openStore();
    EXPECT_EQ(store->counts().listings, 1);
    EXPECT_EQ(store->readableCount(), 3);
}

// A period finds every item with an occurrence that meets it: one from Saturday to Tuesday in
// both weeks, a timed one over midnight on both days, all-day items of several days, a long
// timed one, and the occurrences of a series that each last from Friday to Monday.
TEST_F(StoreTest, APeriodFindsEveryItemThatTouchesIt) {
    writeFile(m_dir, "weekend.ics",
              calendar({"UID:weekend\nDTSTAMP:20240101T000000Z\nDTSTART:20240309T100000Z\nDTEND:20240312T100000Z\nSUMMARY:Weekend"}));
    writeFile(m_dir, "overnight.ics",
              calendar({"UID:overnight\nDTSTAMP:20240101T000000Z\nDTSTART:20240317T220000Z\nDTEND:20240318T020000Z\n"
                        "SUMMARY:Overnight"}));
    writeFile(m_dir, "holiday.ics",
              calendar({"UID:holiday\nDTSTAMP:20240101T000000Z\nDTSTART;VALUE=DATE:20240301\nDTEND;VALUE=DATE:20240321\n"
                        "SUMMARY:Holiday"}));
    writeFile(m_dir, "oneday.ics",
              calendar({"UID:oneday\nDTSTAMP:20240101T000000Z\nDTSTART;VALUE=DATE:20240306\nSUMMARY:One day"}));
    writeFile(m_dir, "project.ics",
              calendar({"UID:project\nDTSTAMP:20240101T000000Z\nDTSTART:20240220T080000Z\nDTEND:20240320T170000Z\n"
                        "SUMMARY:Project"}));
    writeFile(m_dir, "shifts.ics",
              calendar({"UID:shifts\nDTSTAMP:20240101T000000Z\nDTSTART:20240301T180000Z\nDTEND:20240304T080000Z\n"
                        "RRULE:FREQ=WEEKLY;COUNT=3\nSUMMARY:Shifts"}));
    writeFile(m_dir, "later.ics",
              calendar({"UID:later\nDTSTAMP:20240101T000000Z\nDTSTART:20240601T100000Z\nDTEND:20240601T110000Z\nSUMMARY:Later"}));
    struct Week {
        int day;  // the Monday in March 2024
        const char* expected;
    };
    const Week weeks[] = {
        {4, "holiday oneday project shifts weekend"},
        {11, "holiday overnight project shifts weekend"},
        {18, "holiday overnight project shifts"},
        {25, ""},
    };
    for (const char* when : {"as read", "from the index"}) {
        SCOPED_TRACE(when);
        auto store = openStore();
        for (const Week& w : weeks) {
            SCOPED_TRACE(w.day);
            QStringList names;
            for (const auto* e : store->candidates(utc(2024, 3, w.day), utc(2024, 3, w.day + 7) - 1))
                names << QFileInfo(e->name).baseName();
            names.sort();
            EXPECT_EQ(names.join(QLatin1Char(' ')).toStdString(), w.expected);
        }
    }
}
