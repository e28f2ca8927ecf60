// Report target 4 killed (SIGKILL) at 20 random moments, started again and reported again
// each time, on both of its roads:
//   - QuickBooks (a company file): afterwards the company holds each entry exactly once and
//     every appointment carries its report date, and no question was asked;
//   - the partner service (its local peer, which holds its answer to one upload of each
//     run): afterwards the peer holds each row at most once unless the user chose to send it
//     again, every row of unknown fate was put to the user, and each appointment carries its
//     report date exactly when its row is at the peer or the user took it as sent.
// Before the random kills, a chosen one on each road: after the target's answer, before the
// appointment got its report date. And on each road the program killed at each step of the
// delivery and of the settling in turn (e2e::killPoints), with the lock files an older
// program could leave beside its journal: nothing is held back without a word.
//
// The program is tests/e2e/report_driver.cpp, which answers the questions about rows of
// unknown fate at random and prints its choices. HORALIND_E2E_SEED repeats a run; without it the seed comes from the test's name.
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/schema.h"
#include "platform/ado/connection.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/quickbooks/company.h"
#include "platform/quickbooks/settings.h"
#include "platform/win/folders.h"
#include "reporting/partner/qdclient.h"
#include "reporting/reportrows.h"
#include "tests/e2e/driverrun.h"
#include "tests/support/partnerpeer.h"
#include "tests/support/seams.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <set>

namespace {

constexpr int kRows = 50;
constexpr int kKills = 20;
const QString kPerson = QStringLiteral("Anna O'Neil");

QString driverPath() { return e2e::reportDriverPath(); }

class PartnerKillTest : public ::testing::Test {
public:
    struct Run {
        bool killed = false;
        int listed = -1;
        QString errors;
        QString lastStep;  // the journal step at which it ended
        QString messages;  // message boxes shown besides the questions about rows of unknown fate
        QString questions;                   // every question about rows of unknown fate
        std::map<QString, int> again, sent;  // the user's choices by subject
    };

protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(driverPath()).isExecutable()) << driverPath().toStdString();
        hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
        root = box.root();
        calendarDir = root + QStringLiteral("/calendar");
        folder = root + QStringLiteral("/reports");
        QDir().mkpath(calendarDir);
        QDir().mkpath(folder);
        qbConfig = root + QStringLiteral("/quickbooks.conf");
        qputenv("HL_QUICKBOOKS_CONFIG", qbConfig.toUtf8());
        qunsetenv("HL_QUICKBOOKS_SERVER");

        // The reports database with the common lists, each value with its ids at the service.
        mdb = folder + QStringLiteral("/Horalind3.mdb");
        ASSERT_TRUE(hl::subCreateHLDatabase(mdb));
        hl::subAddQDFields(mdb);
        auto c = ado::Connection::create();
        c->Open(hl::fncAccessConnectionString(mdb));
        for (int i = 0; i < 20; ++i) {
            c->Execute(QStringLiteral("INSERT INTO tblMeta1 (strName, curRate, lngProjId) VALUES ('Value %1', 40, %2)").arg(i).arg(100 + i));
            c->Execute(QStringLiteral("INSERT INTO tblMeta2 (strName, curRate, lngItemId) VALUES ('Value %1', 40, %2)").arg(i).arg(200 + i));
        }
        c->Close();

        auto items = outlook::Folder::openCalendar(calendarDir)->Items();
        for (int i = 0; i < kRows; ++i) {
            auto item = items->Add();
            item->setSubject(QStringLiteral("Task %1 for O'Neil & Co").arg(i, 3, 10, QLatin1Char('0')));
            item->setStart(QDateTime(QDate(2024, 1, 8).addDays(i % 14), QTime(7 + i % 12, (i % 4) * 15)));
            item->setDuration(30 + 15 * (i % 8));
            item->setCategories(QStringLiteral("Value %1,Value %2").arg(i % 20).arg((i * 7) % 20));
            item->Save();
        }
    }
    void TearDown() override { qunsetenv("HL_QUICKBOOKS_CONFIG"); }

    void writePartnerSettings(const QString& serverName, const QString& location, const QString& user, const QString& password) {
        hl::gDBFolder = folder;
        hl::cOHLQDUploadUtility client;
        client.GetQZParameters();  // false while there is no settings row yet
        client.ServerName = serverName;
        client.QZLocation = location;
        client.UserID = user;
        client.PassWord = password;
        ASSERT_TRUE(client.SetQZParameters());
    }

    // One start of the program; killed killAfterMs after it listed the rows (never when
    // negative). A run that ends by itself must end cleanly.
    Run run(int killAfterMs, const QString& endAt = {}, quint32 choices = 0) {
        Run r;
        QProcessEnvironment env = e2e::reportDriverEnvironment(root);
        env.insert(QStringLiteral("HL_QUICKBOOKS_CONFIG"), qbConfig);
        env.remove(QStringLiteral("HL_QUICKBOOKS_SERVER"));
        QStringList args = {QStringLiteral("--root"), root, QStringLiteral("--calendar"), calendarDir, QStringLiteral("--target"),
                            QStringLiteral("4"), QStringLiteral("--db"), mdb, QStringLiteral("--unknown-rows"), QString::number(choices)};
        if (!endAt.isEmpty()) args << QStringLiteral("--end-at") << endAt;
        const e2e::DriverRun d = e2e::runReportDriver(args, env, killAfterMs);
        if (!d.started) {
            r.errors = QStringLiteral("the program did not start");
            return r;
        }
        r.killed = d.killed;
        r.lastStep = d.lastStep();
        r.messages = d.messages();
        const QByteArray& out = d.out;
        bool reported = false;
        for (const QByteArray& line : out.split('\n')) {
            const QString text = QString::fromUtf8(line);
            if (text.startsWith(QLatin1String("listed "))) r.listed = text.mid(7).toInt();
            if (text.startsWith(QLatin1String("reported "))) reported = true;
            if (text.startsWith(QLatin1String("again "))) ++r.again[text.mid(6)];
            if (text.startsWith(QLatin1String("sent "))) ++r.sent[text.mid(5)];
            if (text.startsWith(QLatin1String("question: "))) r.questions += text + QLatin1Char('\n');
        }
        const QString& err = d.err;
        const bool meantToEnd = killAfterMs >= 0 || !endAt.isEmpty();
        if ((r.killed && !meantToEnd) || (!r.killed && (d.exitCode != 0 || !reported)))
            r.errors = QStringLiteral("%1 %2: %3").arg(r.killed ? QStringLiteral("crashed") : QStringLiteral("exit")).arg(d.exitCode).arg(err);
        return r;
    }

    // Subject -> report date of every appointment.
    std::map<QString, QString> stamps() const {
        std::map<QString, QString> out;
        auto items = outlook::Folder::openCalendar(calendarDir)->Items();
        for (int i = 1; i <= items->Count(); ++i) out[items->Item(i)->Subject()] = items->Item(i)->BillingInformation();
        return out;
    }
    QString journalFolder() const { return root + QStringLiteral("/localdata/Horalind/ReportJournal"); }
    int journalFiles() const { return QDir(journalFolder()).entryList({QStringLiteral("*.journal")}, QDir::Files).size(); }
    int unstamped() const {
        int n = 0;
        for (const auto& [subject, stamp] : stamps()) n += stamp.isEmpty();
        return n;
    }

    // The QuickBooks road: a company file with the lists' values and the person.
    void setUpQuickBooks() {
        company = root + QStringLiteral("/Berg.qbw");
        {
            auto c = qb::Company::file(company, true);
            for (int i = 0; i < 20; ++i) {
                c.addCustomer(QStringLiteral("Value %1").arg(i));
                c.addItem(QStringLiteral("Value %1").arg(i));
            }
            c.addEmployee(kPerson, true);
        }
        qb::setOpenCompanyFile(company);
        writePartnerSettings(QStringLiteral("1"), company, kPerson, QString());
    }
    // Notes -> number of entries in the company.
    std::map<QString, int> entries() const {
        std::map<QString, int> n;
        for (const qb::TimeEntry& e : qb::Company::file(company).entries()) ++n[e.notes];
        return n;
    }
    // After every start: each entry once, no stamp without its entry, no question.
    void checkQuickBooks(const Run& r) {
        questions += r.questions;
        const auto held = entries();
        for (const auto& [notes, n] : held) EXPECT_EQ(n, 1) << notes.toStdString() << " is in the company " << n << " times";
        for (const auto& [subject, stamp] : stamps()) {
            if (!stamp.isEmpty()) {
                EXPECT_EQ(held.count(subject), 1u) << subject.toStdString() << " is stamped without its entry";
            }
        }
    }

    // The partner road: the service's local peer.
    void setUpPartner() {
        peer = std::make_unique<hltest::PartnerPeer>();
        peer->setCredentials(QStringLiteral("S1"), QStringLiteral("anna"), QStringLiteral("S3cr&t pa=ss"));
        writePartnerSettings(QStringLiteral("0"), peer->location(), QStringLiteral("anna"), QStringLiteral("S3cr&t pa=ss"));
    }
    // Description -> number of rows at the peer.
    std::map<QString, int> atPeer() const {
        std::map<QString, int> n;
        for (const QVariantMap& row : peer->rows()) ++n[row.value(QStringLiteral("Description")).toString()];
        return n;
    }
    // After every start: no row at the peer more often than the user chose to send it again,
    // a stamp only for a row at the peer or one the user took as sent, and every row of
    // unknown fate put to the user by the next start that gets so far.
    void checkPartner(const Run& r) {
        for (const auto& [subject, n] : r.again) again[subject] += n;
        for (const auto& [subject, n] : r.sent) sent[subject] += n;
        for (auto it = unknownFate.begin(); it != unknownFate.end();) {
            if (r.questions.contains(QLatin1Char('"') + *it + QLatin1Char('"'))) it = unknownFate.erase(it);
            else {
                EXPECT_TRUE(r.killed) << it->toStdString() << " was not put to the user";
                ++it;
            }
        }
        const auto held = atPeer();
        for (const auto& [subject, n] : held)
            EXPECT_LE(n, 1 + again[subject]) << subject.toStdString() << " is at the peer " << n << " times";
        for (const auto& [subject, stamp] : stamps()) {
            const bool there = held.count(subject) > 0;
            if (!stamp.isEmpty()) {
                EXPECT_TRUE(there || sent[subject] > 0) << subject.toStdString() << " is stamped but not at the peer";
            } else if (there && held.at(subject) > again[subject]) {
                unknownFate.insert(subject);  // a copy beyond those the user asked for has had no answer
            }
        }
    }
    int decided() const {
        int n = 0;
        for (const auto& [s, k] : again) n += k;
        for (const auto& [s, k] : sent) n += k;
        return n;
    }

    // Runs the kill points in turn, checking after each, then to the end; the steps at which
    // the program ended and the messages it showed.
    void killAtEachStep(bool withQuestion, QRandomGenerator& random, const std::function<void(const Run&)>& check,
                        std::set<QString>& endedAt, QString& messages) {
        for (const QString& point : e2e::killPoints(withQuestion)) {
            SCOPED_TRACE(point.toStdString());
            const Run r = run(-1, point, random.generate());
            ASSERT_TRUE(r.killed) << r.errors.toStdString();
            endedAt.insert(r.lastStep);
            messages += r.messages;
            std::printf("ended at %s (asked for %s)\n", qPrintable(r.lastStep), qPrintable(point));
            e2e::leaveLockLitter(journalFolder());
            check(r);
        }
        // The last start reports to the end and is killed after its journal went, its lock held.
        const Run end = run(-1, QStringLiteral("cleared:%1").arg(journalFiles() + 1), random.generate());
        ASSERT_TRUE(end.killed) << end.errors.toStdString();
        endedAt.insert(end.lastStep);
        messages += end.messages;
        check(end);
    }

    QString company;
    QString questions;  // every question about rows of unknown fate
    std::unique_ptr<hltest::PartnerPeer> peer;
    std::map<QString, int> again, sent;  // the user's choices by subject
    std::set<QString> unknownFate;       // rows at the peer whose appointment has no date yet

    hltest::Sandbox box;
    QString root, calendarDir, folder, mdb, qbConfig;
};

// The twenty random kills of a road, each followed by the check of a road; then a last
// run to the end.
void killAtRandom(const std::function<PartnerKillTest::Run(int delay)>& start, const std::function<void(const PartnerKillTest::Run&)>& check,
                  QRandomGenerator& random) {
    double msPerRow = 20;
    int killed = 0;
    for (int i = 0; i < kKills; ++i) {
        const int delay = int(random.bounded(15.0 * msPerRow));
        QElapsedTimer t;
        t.start();
        const PartnerKillTest::Run r = start(delay);
        SCOPED_TRACE(QStringLiteral("kill %1 after %2 ms").arg(i + 1).arg(delay).toStdString());
        ASSERT_TRUE(r.killed || r.errors.isEmpty()) << r.errors.toStdString();
        std::printf("run %d: %d rows listed, killed %s after %d ms, %lld ms in all\n", i + 1, r.listed, r.killed ? "yes" : "no", delay,
                    t.elapsed());
        if (r.killed) ++killed;
        else if (r.listed > 0) msPerRow = std::max(2.0, double(t.elapsed()) / r.listed);
        check(r);
        if (r.listed == 0) break;
    }
    std::printf("%d of %d runs killed half-way\n", killed, kKills);
}

TEST_F(PartnerKillTest, QuickBooksHoldsEachEntryOnceWithoutAQuestion) {
    QRandomGenerator random(e2e::testSeed());
    setUpQuickBooks();
    const auto check = [&](const Run& r) { checkQuickBooks(r); };

    // Killed after the company took the third entry, before its appointment got the date:
    // the next start finds the entry in the company and stamps it, posting nothing again.
    Run first = run(-1, QStringLiteral("stored:3"));
    ASSERT_TRUE(first.killed) << first.errors.toStdString();
    EXPECT_EQ(entries().size(), 3u);
    EXPECT_EQ(journalFiles(), 1);
    Run second = run(-1, QStringLiteral("stored:2"));
    ASSERT_TRUE(second.killed) << second.errors.toStdString();
    check(second);
    EXPECT_EQ(entries().size(), 5u);

    killAtRandom([&](int delay) { return run(delay); }, check, random);

    const Run last = run(-1);
    ASSERT_TRUE(last.errors.isEmpty()) << last.errors.toStdString();
    check(last);
    EXPECT_EQ(entries().size(), size_t(kRows));
    EXPECT_EQ(unstamped(), 0);
    EXPECT_EQ(journalFiles(), 0);
    EXPECT_TRUE(questions.isEmpty()) << questions.toStdString();
    EXPECT_EQ(run(-1).listed, 0);
}

TEST_F(PartnerKillTest, QuickBooksKilledAtEachStepInTurnHoldsEachEntryOnce) {
    QRandomGenerator random(e2e::testSeed());
    setUpQuickBooks();
    std::set<QString> endedAt;
    QString messages;
    killAtEachStep(false, random, [&](const Run& r) { checkQuickBooks(r); }, endedAt, messages);
    const Run last = run(-1);
    ASSERT_TRUE(last.errors.isEmpty()) << last.errors.toStdString();
    checkQuickBooks(last);
    EXPECT_EQ(last.listed, 0);
    EXPECT_EQ(entries().size(), size_t(kRows));
    EXPECT_EQ(unstamped(), 0);
    EXPECT_EQ(journalFiles(), 0);
    EXPECT_TRUE(questions.isEmpty()) << questions.toStdString();
    for (const char* step : {"locked", "taken", "cleared", "begun", "dropped", "stored", "stamped", "accepted", "finished"})
        EXPECT_EQ(endedAt.count(QString::fromLatin1(step)), 1u) << "never ended at " << step;
    EXPECT_FALSE(messages.contains(QStringLiteral("not reported"))) << "a row was held back: " << messages.toStdString();
}

TEST_F(PartnerKillTest, ThePartnerServiceGetsNoRowTwiceUnlessTheUserSaysSo) {
    QRandomGenerator random(e2e::testSeed());
    setUpPartner();
    const auto check = [&](const Run& r) { checkPartner(r); };

    // Killed after the peer's answer to the third row, before its appointment got the date:
    // the next start puts the row to the user.
    peer->setAnswerRule([](int, const QVariantMap&) { return hltest::PartnerPeer::Answer::Success; });
    Run first = run(-1, QStringLiteral("stored:3"), random.generate());
    ASSERT_TRUE(first.killed) << first.errors.toStdString();
    check(first);
    EXPECT_EQ(atPeer().size(), 3u);
    EXPECT_EQ(unknownFate.size(), 1u);

    // Each run the peer holds its answer to one of the first uploads.
    killAtRandom(
        [&](int delay) {
            const int holdAt = int(random.bounded(12));
            peer->setAnswerRule([holdAt](int index, const QVariantMap&) {
                return index == holdAt ? hltest::PartnerPeer::Answer::Hold : hltest::PartnerPeer::Answer::Success;
            });
            return run(delay, {}, random.generate());
        },
        check, random);

    // To the end: the peer answers every row; each row of unknown fate is decided first.
    peer->setAnswerRule([](int, const QVariantMap&) { return hltest::PartnerPeer::Answer::Success; });
    for (int i = 0; i < 3; ++i) {
        const Run last = run(-1, {}, random.generate());
        ASSERT_TRUE(last.errors.isEmpty()) << last.errors.toStdString();
        check(last);
        if (last.listed == 0) break;
    }
    EXPECT_EQ(unstamped(), 0);
    EXPECT_TRUE(unknownFate.empty());
    EXPECT_EQ(journalFiles(), 0);
    std::printf("%d rows of unknown fate decided by the user\n", decided());
    EXPECT_GE(decided(), 1);
}

TEST_F(PartnerKillTest, ThePartnerServiceKilledAtEachStepInTurnGetsNoRowTwiceUnlessTheUserSaysSo) {
    QRandomGenerator random(e2e::testSeed());
    setUpPartner();
    peer->setAnswerRule([](int, const QVariantMap&) { return hltest::PartnerPeer::Answer::Success; });
    std::set<QString> endedAt;
    QString messages;
    killAtEachStep(true, random, [&](const Run& r) { checkPartner(r); }, endedAt, messages);
    for (int i = 0; i < 3; ++i) {
        const Run last = run(-1, {}, random.generate());
        ASSERT_TRUE(last.errors.isEmpty()) << last.errors.toStdString();
        checkPartner(last);
        messages += last.messages;
        if (last.listed == 0) break;
    }
    EXPECT_EQ(unstamped(), 0);
    EXPECT_TRUE(unknownFate.empty());
    EXPECT_EQ(journalFiles(), 0);
    for (const char* step : {"locked", "taken", "cleared", "begun", "stored", "asked", "accepted", "finished"})
        EXPECT_EQ(endedAt.count(QString::fromLatin1(step)), 1u) << "never ended at " << step;
    EXPECT_GE(decided(), 1);
    EXPECT_FALSE(messages.contains(QStringLiteral("not reported"))) << "a row was held back: " << messages.toStdString();
}

}  // namespace
