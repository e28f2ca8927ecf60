// Saving one appointment from several places at once: other item objects of this program,
// other programs of ours (the appointment-writer helper) and a sync tool that replaces the
// file with sed -i. Every save applies its changes onto the file as it is at that moment.
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/calendarstore.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/win/locale.h"
#include "testcalendar.h"
#include "tests/support/qt_printers.h"
#include "tests/e2e/eventwait.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace outlook;
using namespace outlooktest;

namespace {

// Each test gets a fresh temporary folder with two files: meeting.ics, whose location line and
// user property "kept" are checked after every save to show that untouched content survives, and
// series.ics, a daily series of ten occurrences from 1 March 2024, so 3 and 5 March exist.
class ConcurrentSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        m_dir = m_tmp.path() + QStringLiteral("/Calendar");
        QDir().mkpath(m_dir);
        m_file = writeFile(m_dir, "meeting.ics",
                           calendar({"UID:meeting\nDTSTAMP:20240101T000000Z\nDTSTART:20240305T090000Z\n"
                                     "DTEND:20240305T100000Z\nSUMMARY:Meeting\nLOCATION:Room 1\n"
                                     "X-HORALIND-USERPROPERTY;X-NAME=kept;X-TYPE=1:from the start"}));
        writeFile(m_dir, "series.ics",
                  calendar({"UID:series\nDTSTAMP:20240101T000000Z\nDTSTART:20240301T080000Z\nDTEND:20240301T090000Z\n"
                            "RRULE:FREQ=DAILY;COUNT=10\nSUMMARY:Daily"}));
    }
    // The hook is static on CalendarStore, so it is cleared here too; a test that stops between
    // setting and clearing it would otherwise leave it active for the next test.
    void TearDown() override { CalendarStore::setBeforeReplaceHook(nullptr); }

    // A new Folder is opened on each call, so two calls give two separate item objects for the
    // same file, as the two-copies test asserts.
    std::shared_ptr<AppointmentItem> open(const QString& subject) {
        auto folder = Folder::openCalendar(m_dir);
        return std::dynamic_pointer_cast<AppointmentItem>(folder->Items()->Item(subject));
    }
    // The item as a fresh reader sees it.
    std::shared_ptr<AppointmentItem> reread(const QString& fileName) {
        // The store is refreshed and its parse cache cleared before loading, so the result comes
        // from the file as it is on disk now.
        auto folder = Folder::openCalendar(m_dir);
        auto store = folder->calendarStore();
        store->refresh();
        store->clearParseCache();
        return AppointmentItem::fromFile(folder, fileName, store->load(fileName), AppointmentItem::Single, nullptr, nullptr);
    }
    // What sed -i does to the file: a new file renamed over the old one.
    static void sedInsertBeforeEnd(const QString& file, const QString& line) {
        QProcess sed;
        // Under sed the CRLF file splits at LF, so each line keeps a trailing CR; the pattern
        // anchors on "END:VEVENT" plus CR and puts the given line, with its own CR LF, before it.
        sed.start(QStringLiteral("sed"), {QStringLiteral("-i"),
                                          QStringLiteral("s/^END:VEVENT\\r$/%1\\r\\nEND:VEVENT\\r/").arg(line), file});
        ASSERT_TRUE(sed.waitForFinished(kEventWaitMs));
        ASSERT_EQ(sed.exitCode(), 0) << sed.readAllStandardError().toStdString();
    }
    static void inPlaceInsertBeforeEnd(const QString& file, const QString& line) {
        QByteArray data = readFile(file);
        // meeting.ics holds one event, so there is exactly one "END:VEVENT" line and one
        // insertion.
        data.replace(QByteArray("END:VEVENT\r\n"), QByteArray(line.toUtf8() + "\r\nEND:VEVENT\r\n"));
        QFile f(file);
        // Truncating the open file keeps the same file in place, unlike sed's rename, so both ways
        // a file can change under a save are covered.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Truncate));  // the same file, not a new one
        f.write(data);
    }

    QTemporaryDir m_tmp;
    QString m_dir;
    QString m_file;
};

}  // namespace

TEST_F(ConcurrentSaveTest, ChangesMadeElsewhereBetweenTheReadAndTheSaveAreKept) {
    using Change = std::function<void(const QString& file, const QString& line)>;
    const struct {
        const char* name;
        Change change;
        // True runs the change from the replace hook, after the save has read the file but before
        // its new file takes the old one's place.
        bool insideTheSave;  // after the save has read the file, before the new file takes its place
    } cases[] = {
        {"sed -i before the save", sedInsertBeforeEnd, false},
        {"sed -i inside the save", sedInsertBeforeEnd, true},
        {"rewritten in place before the save", inPlaceInsertBeforeEnd, false},
        {"rewritten in place inside the save", inPlaceInsertBeforeEnd, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString line = QStringLiteral("X-SYNC-%1:outside").arg(++n);
        // Cases run in order and each reopens the item by the subject the case before saved: case
        // 1 opens "Meeting", case 3 opens "Ours 2".
        auto item = open(n == 1 ? QStringLiteral("Meeting") : QStringLiteral("Ours %1").arg(n - 1));
        ASSERT_TRUE(item);
        item->setSubject(QStringLiteral("Ours %1").arg(n));
        // Each case adds a differently named property, so the reread below shows this case's save
        // and not an earlier one.
        item->UserProperties().Add(QStringLiteral("ours%1").arg(n), olText)->setValue(QStringLiteral("yes"));
        int replacements = 0;
        if (c.insideTheSave) {
            // Only the first hook call changes the file; the test expects a second call, the save
            // made again on the changed file, which must then go through undisturbed.
            CalendarStore::setBeforeReplaceHook([&](const QString& path) {
                if (replacements++ == 0) c.change(path, line);
            });
        } else {
            // The item was read before this change, so the save has to apply its fields onto a
            // file that differs from what it read.
            c.change(m_file, line);
        }
        item->Save();
        // Cleared before the checks so the rereads and the next case run without the hook.
        CalendarStore::setBeforeReplaceHook(nullptr);
        if (c.insideTheSave) {
            EXPECT_EQ(replacements, 2) << "the save is made again on the changed file";
        }
        const QByteArray text = readFile(m_file);
        EXPECT_TRUE(text.contains(QByteArray(line.toUtf8() + "\r\n"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("SUMMARY:Ours %1\r\n").arg(n).toUtf8())) << text.toStdString();
        auto back = reread(QStringLiteral("meeting.ics"));
        EXPECT_EQ(back->Subject(), QStringLiteral("Ours %1").arg(n));
        EXPECT_TRUE(back->UserProperties().Find(QStringLiteral("ours%1").arg(n)));
        // "kept" was in the file from the start and must survive every save in the sequence.
        EXPECT_TRUE(back->UserProperties().Find(QStringLiteral("kept")));
    }
    // Every earlier outside line is still there.
    for (int i = 1; i <= n; ++i) EXPECT_TRUE(readFile(m_file).contains(QStringLiteral("X-SYNC-%1:").arg(i).toUtf8())) << i;
    // Hidden files are listed as well, so a leftover dot-file from sed or from a save would fail
    // the test.
    for (const QString& name : QDir(m_dir).entryList(QDir::Files | QDir::Hidden))
        EXPECT_TRUE(name.endsWith(QLatin1String(".ics"))) << name.toStdString() << " left behind";
}

// Both copies read the file before either saves, so the second save starts from a copy that lacks
// the first one's changes.
TEST_F(ConcurrentSaveTest, TwoCopiesOfOneItemSaveOnlyWhatEachChanged) {
    auto first = open(QStringLiteral("Meeting"));
    auto second = open(QStringLiteral("Meeting"));
    ASSERT_TRUE(first && second);
    ASSERT_NE(first.get(), second.get());
    first->setCategories(QStringLiteral("Alpha"));
    first->UserProperties().Add(QStringLiteral("first"), olNumber)->setValue(1);
    first->Save();
    second->setSubject(QStringLiteral("Renamed"));
    second->UserProperties().Add(QStringLiteral("second"), olYesNo)->setValue(true);
    // Position 1 is "kept", the only property present when this copy read the file; "second",
    // added just before, is at position 2.
    second->UserProperties().Remove(1);  // "kept", read before the first save
    second->Save();

    // Expected merge: subject from the second copy, category and "first" from the first, "kept"
    // removed by the second, and the location neither copy touched left as it was.
    auto back = reread(QStringLiteral("meeting.ics"));
    EXPECT_EQ(back->Subject(), QStringLiteral("Renamed"));
    EXPECT_EQ(back->categoryList(), QStringList{QStringLiteral("Alpha")});
    ASSERT_TRUE(back->UserProperties().Find(QStringLiteral("first")));
    EXPECT_EQ(back->UserProperties().Find(QStringLiteral("first"))->Value().toDouble(), 1.0);
    EXPECT_TRUE(back->UserProperties().Find(QStringLiteral("second")));
    EXPECT_FALSE(back->UserProperties().Find(QStringLiteral("kept")));
    EXPECT_TRUE(readFile(m_file).contains("LOCATION:Room 1\r\n"));

    // A property set again by a copy that read it before it was changed elsewhere: the
    // later save wins for that property only, in its old place.
    first->UserProperties().Find(QStringLiteral("first"))->setValue(2);
    first->Save();
    const QStringList l = lines(readFile(m_file));
    // Exactly one line for "first": the new value replaced the property line in place instead of
    // adding another.
    EXPECT_EQ(l.filter(QRegularExpression(QStringLiteral("^X-HORALIND-USERPROPERTY;X-NAME=first;"))).size(), 1);
    // This copy still holds "Meeting" as its subject, yet the later save leaves the second copy's
    // "Renamed" in place because the subject was not set on it.
    EXPECT_EQ(reread(QStringLiteral("meeting.ics"))->Subject(), QStringLiteral("Renamed"));
    EXPECT_TRUE(reread(QStringLiteral("meeting.ics"))->UserProperties().Find(QStringLiteral("second")));
}

TEST_F(ConcurrentSaveTest, TwoCopiesOfASeriesChangingDifferentOccurrencesKeepBothExceptions) {
    auto folderA = Folder::openCalendar(m_dir);
    auto folderB = Folder::openCalendar(m_dir);
    // Occurrences are expanded and sorted by start time; an empty pointer comes back if no "Daily"
    // occurrence falls on that day of March 2024.
    auto occurrence = [](const std::shared_ptr<Folder>& f, int day) {
        auto items = f->Items();
        items->setIncludeRecurrences(true);
        items->Sort(QStringLiteral("[Start]"));
        for (auto i = items->GetFirst(); i; i = items->GetNext())
            if (i->Subject() == QLatin1String("Daily") && i->Start().date() == QDate(2024, 3, day))
                return std::dynamic_pointer_cast<AppointmentItem>(i);
        return std::shared_ptr<AppointmentItem>();
    };
    auto third = occurrence(folderA, 3);
    auto fifth = occurrence(folderB, 5);
    ASSERT_TRUE(third && fifth);
    third->setSubject(QStringLiteral("Daily, third"));
    fifth->setSubject(QStringLiteral("Daily, fifth"));
    third->Save();
    fifth->Save();
    const QByteArray text = readFile(m_dir + QStringLiteral("/series.ics"));
    // The comma is escaped in iCalendar text values, so "Daily, third" is stored as "Daily\,
    // third".
    EXPECT_TRUE(text.contains("SUMMARY:Daily\\, third")) << text.toStdString();
    EXPECT_TRUE(text.contains("SUMMARY:Daily\\, fifth")) << text.toStdString();
    // Two RECURRENCE-ID lines mean the second save added its exception while keeping the one the
    // first save wrote.
    EXPECT_EQ(text.count("RECURRENCE-ID"), 2);
}

#ifdef APPOINTMENT_WRITER
namespace {

constexpr int kSaves = 30;

// Two programs of ours save different properties of one appointment 30 times each while a
// sync tool inserts a line with sed -i 30 times; each from a copy read before all the others.
struct WriterRun {
    QList<std::shared_ptr<QProcess>> writers;
    std::shared_ptr<QProcess> sync;
};

// Starts two writer processes and the shell sync loop without waiting; the caller collects them
// with waitFor.
WriterRun startWriters(const QString& tmp, const QString& dir, const QString& file, bool syncTakesTheLock) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The helpers get a cache directory under the test's temporary folder rather than the user's
    // own.
    env.insert(QStringLiteral("XDG_CACHE_HOME"), tmp + QStringLiteral("/cache"));
    WriterRun run;
    for (const char* role : {"subject", "body"}) {
        auto p = std::make_shared<QProcess>();
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The helper gets the folder, the bare file name, its role and the number of saves.
        p->start(QStringLiteral(APPOINTMENT_WRITER),
                 {dir, QFileInfo(file).fileName(), QLatin1String(role), QString::number(kSaves)});
        run.writers << p;
    }
    // A sync tool of the kind that cooperates takes the folder's lock around its change.
    env.insert(QStringLiteral("DIR"), dir);
    env.insert(QStringLiteral("FILE"), file);
    env.insert(QStringLiteral("COUNT"), QString::number(kSaves));
    // With LOCK empty, ${LOCK:+...} expands to nothing and sed runs without flock.
    env.insert(QStringLiteral("LOCK"), syncTakesTheLock ? QStringLiteral("flock") : QString());
    run.sync = std::make_shared<QProcess>();
    run.sync->setProcessEnvironment(env);
    run.sync->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // For i from 1 to COUNT the loop inserts "X-SYNC-i:i" before the event's end and stops with
    // status 1 if sed fails; the pause is "0.00" followed by i seconds, so i=5 sleeps 0.005 s and
    // i=12 sleeps 0.0012 s.
    run.sync->start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("i=1; while [ $i -le $COUNT ]; do "
                                    "${LOCK:+flock \"$DIR\"} sed -i \"s/^END:VEVENT\\r\\$/X-SYNC-$i:$i\\r\\nEND:VEVENT\\r/\" \"$FILE\" "
                                    "|| exit 1; sleep 0.00$i; i=$((i + 1)); done")});
    return run;
}

// The writers are awaited before the sync loop; a failed ASSERT ends only this helper, and the
// test then goes on to its checks.
void waitFor(const WriterRun& run) {
    for (const auto& p : run.writers) {
        ASSERT_TRUE(p->waitForFinished(kEventWaitMs));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }
    ASSERT_TRUE(run.sync->waitForFinished(kEventWaitMs));
    EXPECT_EQ(run.sync->exitCode(), 0);
}

}  // namespace

TEST_F(ConcurrentSaveTest, TwoProgramsAndASyncToolSavingOneAppointmentKeepEveryChange) {
    const WriterRun run = startWriters(m_tmp.path(), m_dir, m_file, true);
    waitFor(run);
    const QByteArray text = readFile(m_file);
    const QStringList l = lines(text);
    QStringList lost;
    // The test expects, for each round, the sync line X-SYNC-(i+1), a subject-writer property s(i)
    // of type 1 and a body-writer property b(i) of type 3; anything absent is listed.
    for (int i = 0; i < kSaves; ++i) {
        if (!l.contains(QStringLiteral("X-SYNC-%1:%1").arg(i + 1))) lost << QStringLiteral("sync %1").arg(i + 1);
        if (l.filter(QStringLiteral("X-NAME=s%1;X-TYPE=1:s%1").arg(i)).isEmpty()) lost << QStringLiteral("s%1").arg(i);
        if (l.filter(QStringLiteral("X-NAME=b%1;X-TYPE=3:%1").arg(i)).isEmpty()) lost << QStringLiteral("b%1").arg(i);
    }
    EXPECT_TRUE(lost.isEmpty()) << lost.join(QLatin1Char(' ')).toStdString() << "\n" << text.toStdString();
    auto back = reread(QStringLiteral("meeting.ics"));
    // The last round is numbered kSaves - 1, so the expected values are "Subject 29" and "Body
    // 29".
    EXPECT_EQ(back->Subject(), QStringLiteral("Subject %1").arg(kSaves - 1));
    EXPECT_EQ(back->Body(), QStringLiteral("Body %1").arg(kSaves - 1));
    QStringList categories;
    for (int i = 0; i < kSaves; ++i) categories << QStringLiteral("cat%1").arg(i);
    // The expected category list is cat0 to cat29 in order, so no round's category may be dropped
    // or reordered.
    EXPECT_EQ(back->categoryList(), categories);
    EXPECT_TRUE(back->UserProperties().Find(QStringLiteral("kept")));
    EXPECT_TRUE(l.contains(QStringLiteral("LOCATION:Room 1")));
}

// A sync tool that takes no lock can still replace the file after one of our saves read it,
// at any moment: none of its changes is lost by our saves. (Its own read-change-write can
// still replace one of ours; nothing on our side can prevent that.)
TEST_F(ConcurrentSaveTest, ASyncToolThatTakesNoLockNeverLosesAChangeToOurSaves) {
    // Without the lock only the sync tool's own lines are checked, since its read-change-write can
    // overwrite one of our saves.
    const WriterRun run = startWriters(m_tmp.path(), m_dir, m_file, false);
    waitFor(run);
    const QStringList l = lines(readFile(m_file));
    QStringList lost;
    for (int i = 1; i <= kSaves; ++i)
        if (!l.contains(QStringLiteral("X-SYNC-%1:%1").arg(i))) lost << QString::number(i);
    EXPECT_TRUE(lost.isEmpty()) << "sync changes lost: " << lost.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(l.contains(QStringLiteral("LOCATION:Room 1")));
}
#endif
