// The calendar index: what a look at the folder sees of files changed by other programs,
// with the store kept open (told by inotify) and at the next open (told by the listing).
#include "platform/outlook/calendarstore.h"
#include "testcalendar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <fcntl.h>
#include <gtest/gtest.h>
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
                       .arg(e->lastStart)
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
