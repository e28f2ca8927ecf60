// The journal of report rows in flight: a delivery to the reports database that ends at any
// step (the program killed, the machine gone) is settled by the next report, so that every
// stored row's appointment carries its report date, every stamped appointment has one row,
// and nothing is stored twice. On the file database and on the server database.
#include "common/runtime/errorhandling.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/folder.h"
#include "reporting/globals.h"
#include "reporting/reportjournal.h"
#include "reporting/reportops.h"
#include "reporting/reportrows.h"
#include "reporting/tests/delivery_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace hl;
using dtest::Db;
using dtest::Row;

namespace {

class JournalTest : public dtest::DeliveryTest, public ::testing::WithParamInterface<Db> {
protected:
    void SetUp() override {
        DeliveryTest::SetUp();
        if (!openDatabase(GetParam())) GTEST_SKIP() << "the test server is not configured (HORALIND_TEST_PG)";
    }
    void TearDown() override {
        setJournalStepHook(nullptr);
        DeliveryTest::TearDown();
    }

    void listFour() {
        listRows({{.subject = QStringLiteral("Row 1")}, {.subject = QStringLiteral("Row 2")}, {.subject = QStringLiteral("Row 3")},
                  {.subject = QStringLiteral("Row 4"), .day = QDate(2024, 1, 9)}});
    }
    void reportListed() { subReportListedRows(listedRange(), reportTarget()); }
    // An empty calendar, an empty tblReports and an empty sheet (for a table of cases).
    void startAfresh() {
        resetErrorState();
        execute(QStringLiteral("DELETE FROM tblReports"));
        const QDir dir(calendar->path());
        for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (f.isDir()) QDir(f.absoluteFilePath()).removeRecursively();
            else QFile::remove(f.absoluteFilePath());
        }
        relistFromCalendar();
    }

    // The program ends (as if killed) when the step is reached the n-th time.
    void endAt(const char* step, int n) {
        auto seen = std::make_shared<int>(0);
        const QByteArray name(step);
        setJournalStepHook([seen, name, n](const char* s) {
            if (name == s && ++*seen == n) throw hltest::ProgramEnded(1);
        });
    }
    // A new run of the program that reads the period and reports again.
    void reportAgain() {
        setJournalStepHook(nullptr);
        subCloseConnection();
        resetErrorState();
        relistFromCalendar();
        reportListed();
    }

    QStringList storedSubjects() const {
        QStringList s;
        for (const auto& r : storedReports()) s << r["strsubject"].toString();
        s.sort();
        return s;
    }
    QStringList journalFiles() const {
        return QDir(ReportJournal::folder()).entryList({QStringLiteral("*.journal")}, QDir::Files);
    }
    // Every appointment's report date is the report time of its one row, to the second.
    void expectStampsMatchTheirRows() {
        for (const auto& r : storedReports()) {
            const QString subject = r["strsubject"].toString();
            SCOPED_TRACE(subject.toStdString());
            const auto stamp = fncReadReportDate(billingOf(subject));
            ASSERT_TRUE(stamp) << billingOf(subject).toStdString();
            EXPECT_EQ(stamp->toSecsSinceEpoch(), r["dtereported"].toDateTime().toSecsSinceEpoch());
        }
    }
    const QStringList all = {"Row 1", "Row 2", "Row 3", "Row 4"};
};

TEST_P(JournalTest, ADeliveryEndedAtAnyStepIsSettledByTheNextReport) {
    struct Case {
        const char* name;
        const char* step;  // the program ends when the second row reaches this step
        QStringList storedAtEnd;
        QStringList stampedAtEnd;
    };
    const std::vector<Case> cases = {
        {"before the row was stored", "begun", {"Row 1"}, {"Row 1"}},
        {"after the row was stored, before its stamp", "stored", {"Row 1", "Row 2"}, {"Row 1"}},
        {"after the stamp, before the entry was finished", "accepted", {"Row 1", "Row 2"}, {"Row 1", "Row 2"}},
        {"after the entry was finished", "finished", {"Row 1", "Row 2"}, {"Row 1", "Row 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        listFour();

        endAt(c.step, 2);
        EXPECT_THROW(reportListed(), hltest::ProgramEnded);
        EXPECT_EQ(storedSubjects(), c.storedAtEnd);
        EXPECT_EQ(stampedSubjects(), c.stampedAtEnd);

        reportAgain();
        EXPECT_EQ(storedSubjects(), all) << "each row once";
        EXPECT_EQ(stampedSubjects(), all);
        expectStampsMatchTheirRows();
        EXPECT_TRUE(journalFiles().isEmpty()) << journalFiles().join(u' ').toStdString();
    }
}

TEST_P(JournalTest, ASettlingThatEndsHalfWayIsTakenUpAgain) {
    listFour();
    endAt("stored", 3);  // rows 1 and 2 complete, row 3 stored without its stamp
    EXPECT_THROW(reportListed(), hltest::ProgramEnded);
    ASSERT_EQ(storedSubjects(), QStringList({"Row 1", "Row 2", "Row 3"}));
    ASSERT_EQ(stampedSubjects(), QStringList({"Row 1", "Row 2"}));

    // The next start ends right after the settling stamped row 3, before it finished the entry.
    subCloseConnection();
    resetErrorState();
    relistFromCalendar();
    endAt("stamped", 1);
    EXPECT_THROW(reportListed(), hltest::ProgramEnded);
    EXPECT_EQ(stampedSubjects(), QStringList({"Row 1", "Row 2", "Row 3"}));
    EXPECT_EQ(journalFiles().size(), 1);
    const QString stamp = billingOf(QStringLiteral("Row 3"));

    // The one after that finds row 3 stamped, keeps its date, and reports row 4 alone.
    reportAgain();
    EXPECT_EQ(storedSubjects(), all);
    EXPECT_EQ(stampedSubjects(), all);
    EXPECT_EQ(billingOf(QStringLiteral("Row 3")), stamp);
    expectStampsMatchTheirRows();
    EXPECT_TRUE(journalFiles().isEmpty());
}

TEST_P(JournalTest, EntriesAreSettledByWhatTheDatabaseAndTheCalendarHold) {
    struct Case {
        const char* name;
        std::function<void()> before;  // what happens between the end and the settling
        QStringList stored;            // after the settling
        QStringList stamped;
        int stampedBySettling, withdrawn, dropped;
    };
    const std::vector<Case> cases = {
        {"a stored row whose appointment waits for its stamp", [] {}, {"Row 1", "Row 2"}, {"Row 1", "Row 2"}, 1, 0, 0},
        {"a stored row whose appointment cannot be saved", [this] { breakSaving(QStringLiteral("Row 2")); }, {"Row 1"}, {"Row 1"}, 0, 1, 0},
        {"a stored row whose appointment was deleted",
         [this] {
             auto item = std::dynamic_pointer_cast<outlook::AppointmentItem>(colRowItems[1]);
             QFile::remove(calendar->path() + QLatin1Char('/') + item->fileName());
             colRowItems.clear();
         },
         {"Row 1", "Row 2"}, {"Row 1"}, 0, 0, 1},
        {"a stored row whose appointment got a report date elsewhere",
         [this] {
             colRowItems[1]->setBillingInformation(QStringLiteral("2024-02-01T08:00:00+01:00"));
             colRowItems[1]->Save();
         },
         {"Row 1", "Row 2"}, {"Row 1", "Row 2"}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        listRows({{.subject = QStringLiteral("Row 1")}, {.subject = QStringLiteral("Row 2")}});
        endAt("stored", 2);
        EXPECT_THROW(reportListed(), hltest::ProgramEnded);
        setJournalStepHook(nullptr);
        subCloseConnection();
        c.before();

        const SettleOutcome outcome = subSettleReportJournal();
        EXPECT_EQ(outcome.stamped, c.stampedBySettling);
        EXPECT_EQ(outcome.withdrawn, c.withdrawn);
        EXPECT_EQ(outcome.dropped, c.dropped);
        EXPECT_TRUE(outcome.pending.isEmpty());
        EXPECT_EQ(storedSubjects(), c.stored);
        EXPECT_EQ(stampedSubjects(), c.stamped);
        EXPECT_TRUE(journalFiles().isEmpty());
    }
}

TEST_P(JournalTest, AnEntryWhoseRowWasNotStoredLeavesTheAppointmentToBeReported) {
    listFour();
    endAt("begun", 3);
    EXPECT_THROW(reportListed(), hltest::ProgramEnded);
    setJournalStepHook(nullptr);
    subCloseConnection();
    EXPECT_EQ(journalFiles().size(), 1);

    const SettleOutcome outcome = subSettleReportJournal();
    EXPECT_EQ(outcome.dropped, 1);
    EXPECT_EQ(outcome.stamped, 0);
    EXPECT_EQ(stampedSubjects(), QStringList({"Row 1", "Row 2"}));
    EXPECT_TRUE(journalFiles().isEmpty());
    EXPECT_EQ(subSettleReportJournal().dropped, 0) << "settled once";
}

TEST_P(JournalTest, WithoutTheDatabaseTheEntryWaitsAndItsRowIsHeldBack) {
    listFour();
    endAt("stored", 2);
    EXPECT_THROW(reportListed(), hltest::ProgramEnded);
    setJournalStepHook(nullptr);
    subCloseConnection();
    resetErrorState();

    // The database is not reachable: nothing can be decided, nothing changes.
    const QString value = gGlobal->ReportToValue;
    gGlobal->ReportToValue = GetParam() == Db::File ? box.root() + QStringLiteral("/nowhere/Horalind3.mdb")
                                                    : value + QStringLiteral("_gone");
    const SettleOutcome waiting = subSettleReportJournal();
    ASSERT_EQ(waiting.pending.size(), 1);
    EXPECT_TRUE(waiting.pending[0].isSameAs(colRowItems[1]));
    EXPECT_EQ(journalFiles().size(), 1);
    EXPECT_EQ(stampedSubjects(), QStringList({"Row 1"}));

    // Back again: the stored row gets its stamp and the rest is reported once.
    gGlobal->ReportToValue = value;
    reportAgain();
    EXPECT_EQ(storedSubjects(), all);
    EXPECT_EQ(stampedSubjects(), all);
    EXPECT_TRUE(journalFiles().isEmpty());
}

TEST_P(JournalTest, TheRowOfADeliveryStillRunningElsewhereIsHeldBack) {
    listFour();
    // Another program of the user delivers row 3 right now: its journal is locked.
    auto other = ReportJournal::create();
    JournalEntry entry;
    entry.appointment = JournalAppointment::of(colRowItems[2]);
    entry.personID = 1;
    entry.reported = QDateTime::currentDateTime();
    entry.day = QDate(2024, 1, 8);
    entry.subject = QStringLiteral("Row 3");
    entry.stamp = fncReportDateText(entry.reported);
    other->begin(entry);

    box.dialogs().shown.clear();
    reportListed();
    EXPECT_EQ(storedSubjects(), QStringList({"Row 1", "Row 2", "Row 4"}));
    EXPECT_EQ(resultTexts(), QStringList({"OK", "OK", "Not Posted", "OK"}));
    EXPECT_EQ(journalFiles().size(), 1);
    // The user is told which row waits and why; the period is not done, so no question
    // for another one.
    QStringList prompts;
    for (const auto& shown : box.dialogs().shown) prompts << shown.prompt;
    ASSERT_EQ(prompts.size(), 1) << prompts.join(u'|').toStdString();
    EXPECT_TRUE(prompts[0].contains(QStringLiteral("\"Row 3\" of ")) && !prompts[0].contains(QStringLiteral("Row 1")) &&
                prompts[0].contains(QStringLiteral("still running")))
        << prompts[0].toStdString();

    // With every row of the sheet held back, the report says so and delivers nothing.
    box.dialogs().shown.clear();
    relistFromCalendar();
    reportListed();
    ASSERT_EQ(box.dialogs().shown.size(), 1u);
    EXPECT_TRUE(box.dialogs().lastPrompt().startsWith(QStringLiteral("This row was not reported"))) << box.dialogs().lastPrompt().toStdString();
    EXPECT_EQ(storedSubjects(), QStringList({"Row 1", "Row 2", "Row 4"}));

    // That program ends without having stored the row: the next report sends it.
    other.reset();
    reportAgain();
    EXPECT_EQ(storedSubjects(), all);
    EXPECT_EQ(stampedSubjects(), all);
    EXPECT_TRUE(journalFiles().isEmpty());
}

TEST_P(JournalTest, LockFilesLeftBehindNeverHoldARowBack) {
    // What a program ended at the wrong moment may leave beside its journal: the lock only a
    // living program holds counts, whatever the files hold and however young they are.
    struct Case {
        const char* name;
        QByteArray lock;      // the lock file's content
        bool takeOverFile;    // an empty ".rmlock" beside it, made just now
    };
    const std::vector<Case> cases = {
        {"an empty lock file", QByteArray(), false},
        {"an empty take-over file beside it", QByteArray(), true},
        {"a lock file naming this living program", QByteArray::number(qint64(QCoreApplication::applicationPid())) + "\nHLReporting\nhost\n", true},
        {"a lock file of garbage", QByteArray(5000, '\xff'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        listFour();
        endAt("stored", 3);
        EXPECT_THROW(reportListed(), hltest::ProgramEnded);
        setJournalStepHook(nullptr);
        subCloseConnection();
        ASSERT_EQ(journalFiles().size(), 1);
        const QString lockPath = ReportJournal::folder() + QLatin1Char('/') + journalFiles().first() + QStringLiteral(".lock");
        QFile lock(lockPath);
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        lock.write(c.lock);
        lock.close();
        if (c.takeOverFile) {
            QFile takeOver(lockPath + QStringLiteral(".rmlock"));
            ASSERT_TRUE(takeOver.open(QIODevice::WriteOnly));
        }

        box.dialogs().shown.clear();
        reportAgain();
        EXPECT_EQ(storedSubjects(), all);
        EXPECT_EQ(stampedSubjects(), all);
        expectStampsMatchTheirRows();
        for (const auto& shown : box.dialogs().shown) EXPECT_FALSE(shown.prompt.contains(QStringLiteral("not reported"))) << shown.prompt.toStdString();
        EXPECT_TRUE(QDir(ReportJournal::folder()).entryList(QDir::Files).isEmpty()) << QDir(ReportJournal::folder()).entryList(QDir::Files).join(u' ').toStdString();
    }
}

TEST_P(JournalTest, ALineCutShortByTheEndOfTheProgramIsNoEntry) {
    listFour();
    endAt("stored", 2);
    EXPECT_THROW(reportListed(), hltest::ProgramEnded);
    setJournalStepHook(nullptr);
    subCloseConnection();
    ASSERT_EQ(journalFiles().size(), 1);
    QFile f(ReportJournal::folder() + QLatin1Char('/') + journalFiles().first());
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("{\"begin\":\"cut\",\"folder\":\"/nowhere\",\"fi");
    f.close();

    reportAgain();
    EXPECT_EQ(storedSubjects(), all);
    EXPECT_EQ(stampedSubjects(), all);
    EXPECT_TRUE(journalFiles().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Databases, JournalTest, ::testing::Values(Db::File, Db::Server), dtest::dbName);

}  // namespace
