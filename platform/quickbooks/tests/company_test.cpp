// The accounting program stand-in: sessions with the open company file, requests carried
// out against the company's lists, the journal, and the tool that looks after the files.
#include "platform/quickbooks/company.h"
#include "platform/quickbooks/errors.h"
#include "platform/quickbooks/sessionmanager.h"
#include "platform/quickbooks/settings.h"
#include "platform/vb/error.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each test gets its own temporary folder, and the settings file is pointed into it, so open-file
// and server settings written here never reach the user's own settings file.
class CompanyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The variable must be set before any qb:: call reads or writes the settings;
        // settingsPath() then names this file.
        qputenv("HL_QUICKBOOKS_CONFIG", (dir.path() + QStringLiteral("/qb.conf")).toUtf8());
        // A server named in the environment would take the place of the file's value, so it is
        // cleared for every test.
        qunsetenv("HL_QUICKBOOKS_SERVER");
    }
    void TearDown() override { qunsetenv("HL_QUICKBOOKS_CONFIG"); }
    // Makes a new company file with customer "Acme:Website", item "Design", Anna with the paycheck
    // setting true and Ben with it undefined; the status codes expected later rest on these lists.
    QString make(const QString& name) {
        const QString path = dir.path() + QLatin1Char('/') + name;
        auto c = qb::Company::file(path, true);
        c.addCustomer(QStringLiteral("Acme:Website"));
        c.addItem(QStringLiteral("Design"));
        c.addEmployee(QStringLiteral("Anna O'Neil"), true);
        c.addEmployee(QStringLiteral("Ben"), std::nullopt);
        return path;
    }
    QTemporaryDir dir;
};

// Returns the vb::Error number that BeginSession throws for the given file name, or 0 when the
// session begins; the session is never ended before the manager goes out of scope.
qint32 beginError(const QString& name) {
    qb::QBSessionManager m;
    m.OpenConnection2(QString(), QStringLiteral("test"), qb::ctLocalQBD);
    try {
        m.BeginSession(name, 2);
    } catch (const vb::Error& e) {
        return e.number();
    }
    return 0;
}

TEST_F(CompanyTest, ASessionTakesOnlyTheOpenCompanyFile) {
    const QString a = make(QStringLiteral("a.qbw"));
    const QString b = make(QStringLiteral("b.qbw"));
    QFile junk(dir.path() + QStringLiteral("/junk.qbw"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a company");
    junk.close();

    // No company file is open in the settings yet, so even an empty name is refused.
    EXPECT_EQ(beginError(QString()), qb::err::NoCompanyOpen);
    qb::setOpenCompanyFile(a);
    // An empty name takes whatever file is open, and naming the open file also works; naming any
    // other file is refused.
    EXPECT_EQ(beginError(QString()), 0);
    EXPECT_EQ(beginError(a), 0);
    EXPECT_EQ(beginError(b), qb::err::OtherCompanyOpen);
    // setOpenCompanyFile accepts a file that is no company and, below, one that does not exist;
    // only BeginSession refuses them.
    qb::setOpenCompanyFile(junk.fileName());
    EXPECT_EQ(beginError(QString()), qb::err::CompanyUnusable);
    qb::setOpenCompanyFile(dir.path() + QStringLiteral("/gone.qbw"));
    EXPECT_EQ(beginError(QString()), qb::err::CompanyUnusable);
    // The settings file written above must not be readable by group or others.
    EXPECT_EQ(QFile::permissions(qb::settingsPath()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

TEST_F(CompanyTest, AnEntryTravelsAsTextAndARefusedOneChangesNoEntries) {
    const QString a = make(QStringLiteral("a.qbw"));
    qb::setOpenCompanyFile(a);
    qb::QBSessionManager m;
    m.OpenConnection2(QString(), QStringLiteral("OHL QB Integration"), qb::ctLocalQBD);
    m.BeginSession(QString(), 2);

    struct Case {
        const char* employee;
        const char* customer;
        int code;
    };
    // Only the first case is accepted; an unknown customer ("Nobody") and an unknown employee
    // ("Carl") both give 3140, and Ben, made with the paycheck setting undefined, gives 3310.
    const Case cases[] = {{"Anna O'Neil", "Acme:Website", 0}, {"Anna O'Neil", "Nobody", 3140},
                          {"Ben", "Acme:Website", 3310}, {"Carl", "Acme:Website", 3140}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.customer);
        // The journal check below expects these numbers to appear as qbXML version "5.0".
        auto rq = m.CreateMsgSetRequest(QStringLiteral("US"), 5, 0);
        auto t = rq->AppendTimeTrackingAddRq();
        t.setTxnDate(QDate(2024, 1, 8));
        t.setEntityRefFullName(QString::fromUtf8(c.employee));
        t.setCustomerRefFullName(QString::fromUtf8(c.customer));
        t.setItemServiceRefFullName(QStringLiteral("Design"));
        t.setIsBillable(true);
        // Quote, markup characters, double quotes and CR LF must be escaped in the qbXML and come
        // back unchanged from the file.
        t.setNotes(QStringLiteral("O'Neil <said> & \"wrote\"\r\nline two"));
        // One hour thirty is read back as 1 * 60 + 30 = 90 minutes.
        t.setDuration(1, 30, 0);
        const auto rs = m.DoRequests(*rq);
        ASSERT_EQ(rs.ResponseListCount(), 1);
        EXPECT_EQ(rs.ResponseList(0).StatusCode(), c.code);
        EXPECT_EQ(rs.ResponseList(0).StatusSeverity(), c.code == 0 ? QStringLiteral("Info") : QStringLiteral("Error"));
    }
    m.EndSession();
    m.CloseConnection();

    auto company = qb::Company::file(a);
    const auto entries = company.entries();
    // Refused requests leave no entry behind, so only the first case is stored.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].employee, QStringLiteral("Anna O'Neil"));
    EXPECT_EQ(entries[0].notes, QStringLiteral("O'Neil <said> & \"wrote\"\r\nline two"));
    EXPECT_EQ(entries[0].hours * 60 + entries[0].minutes, 90);
    const auto journal = company.journal();
    ASSERT_EQ(journal.size(), 8);
    EXPECT_EQ(journal[0].application, QStringLiteral("OHL QB Integration"));
    EXPECT_TRUE(journal[0].qbxml.contains(QStringLiteral("<?qbxml version=\"5.0\"?>")));
    EXPECT_TRUE(journal[0].qbxml.contains(QStringLiteral("&lt;said&gt; &amp;")));
    EXPECT_TRUE(journal[1].qbxml.contains(QStringLiteral("statusCode=\"0\"")));
}

TEST_F(CompanyTest, AnEntryIsFoundAgainByItsReference) {
    const QString a = make(QStringLiteral("a.qbw"));
    // A company file made before entries carried references gets the column when opened.
    {
        // The company is opened once so that its tables exist before the column is dropped.
        auto c = qb::Company::file(a);
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        d.setDatabaseName(a);
        ASSERT_TRUE(d.open());
        // After this the file looks like one made before entries carried references.
        QSqlQuery(d).exec(QStringLiteral("ALTER TABLE time_entries DROP COLUMN external_guid"));
        d.close();
    }
    // The connection is removed only after the block has destroyed its QSqlDatabase handle, as Qt
    // requires.
    QSqlDatabase::removeDatabase(QStringLiteral("old"));
    qb::setOpenCompanyFile(a);
    qb::QBSessionManager m;
    m.OpenConnection2(QString(), QStringLiteral("test"), qb::ctLocalQBD);
    m.BeginSession(QString(), 2);
    const QString reference = QStringLiteral("{6B1C0D2E-0000-4000-8000-00000000AB12}");
    // Both entries share a day and an employee; only the second carries the reference.
    for (const char* notes : {"first", "second"}) {
        auto add = m.CreateMsgSetRequest(QStringLiteral("US"), 5, 0);
        auto e = add->AppendTimeTrackingAddRq();
        e.setTxnDate(QDate(2024, 1, 8));
        e.setEntityRefFullName(QStringLiteral("Anna O'Neil"));
        e.setDuration(1, 30, 0);
        e.setNotes(QString::fromLatin1(notes));
        if (QLatin1String(notes) == QLatin1String("second")) e.setExternalGUID(reference);
        ASSERT_EQ(m.DoRequests(*add).ResponseList(0).StatusCode(), 0);
    }
    struct Case {
        QDate day;
        QString person;
        bool found;
    };
    // A query for Anna on that day finds both entries, one of them with the reference; another day
    // or another employee finds none.
    const Case cases[] = {{QDate(2024, 1, 8), QStringLiteral("Anna O'Neil"), true},
                          {QDate(2024, 1, 9), QStringLiteral("Anna O'Neil"), false},
                          {QDate(2024, 1, 8), QStringLiteral("Ben"), false}};
    for (const Case& c : cases) {
        auto query = m.CreateMsgSetRequest(QStringLiteral("US"), 5, 0);
        auto q = query->AppendTimeTrackingQueryRq();
        q.setTxnDateRange(c.day, c.day);
        q.setEntityFilterFullName(c.person);
        const qb::IMsgSetResponse answer = m.DoRequests(*query);
        ASSERT_EQ(answer.ResponseListCount(), 1);
        const qb::IResponse response = answer.ResponseList(0);
        QStringList references;
        for (const auto& t : response.Found()) references << t.ExternalGUID;
        EXPECT_EQ(references.contains(reference), c.found) << references.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(response.Found().size(), c.found ? 2 : 0);
    }
    // The last stored entry kept its reference, so the column was added back when the file was
    // opened.
    EXPECT_EQ(qb::Company::file(a).entries().last().externalGUID, reference);
}

TEST_F(CompanyTest, TheToolMakesOpensAndListsACompanyFile) {
    const QString file = dir.path() + QStringLiteral("/tool.qbw");
    // Runs the tool at the path given by QB_COMPANY_TOOL and waits up to 30 seconds; standard
    // output and error are joined so that a message can be checked wherever it was written.
    auto run = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(QB_COMPANY_TOOL), args);
        p.waitForFinished(30000);
        return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()));
    };
    EXPECT_EQ(run({"create", file}).first, 0);
    // Creating over an existing file fails with exit code 1.
    EXPECT_EQ(run({"create", file}).first, 1);
    EXPECT_EQ(run({"add-customer", file, "Acme:Website"}).first, 0);
    EXPECT_EQ(run({"add-item", file, "Design"}).first, 0);
    EXPECT_EQ(run({"add-employee", file, "Anna", "yes"}).first, 0);
    EXPECT_EQ(run({"versions", file, "1.0", "2.0"}).second.trimmed(), QStringLiteral("1.0 2.0"));
    // open first opens the file as a company, so a missing file fails before the settings are
    // touched.
    EXPECT_EQ(run({"open", dir.path() + "/missing.qbw"}).first, 1);
    EXPECT_EQ(run({"open", file}).first, 0);
    // The tool inherits HL_QUICKBOOKS_CONFIG, so this process reads the same settings file it
    // wrote.
    EXPECT_EQ(qb::openCompanyFile(), file);

    qb::QBSessionManager m;
    m.OpenConnection2(QString(), QStringLiteral("test"), qb::ctLocalQBD);
    m.BeginSession(QString(), 2);
    // The session reports the versions the tool set above.
    EXPECT_EQ(m.QBXMLVersionsForSession(), QStringList({"1.0", "2.0"}));
    auto rq = m.CreateMsgSetRequest(QStringLiteral("US"), 2, 0);
    auto t = rq->AppendTimeTrackingAddRq();
    t.setTxnDate(QDate(2024, 1, 9));
    t.setEntityRefFullName(QStringLiteral("Anna"));
    // The tab in the notes is listed as a space, so the tab-separated columns stay intact.
    t.setNotes(QStringLiteral("a\tb"));
    t.setIsBillable(false);
    t.setDuration(0, 45, 0);
    EXPECT_EQ(m.DoRequests(*rq).ResponseList(0).StatusCode(), 0);
    m.CloseConnection();

    const auto listed = run({"entries", file, "2024-01-01", "2024-01-31"});
    EXPECT_EQ(listed.first, 0);
    // Columns: id 1, date, employee, empty customer and item, 0:45 with minutes padded to two
    // digits, billable state, notes.
    EXPECT_EQ(listed.second.trimmed(), QStringLiteral("1\t2024-01-09\tAnna\t\t\t0:45\tnot billable\ta b"));
    // A range with no entries prints nothing.
    EXPECT_EQ(run({"entries", file, "2024-02-01", "2024-02-28"}).second.trimmed(), QString());
    EXPECT_EQ(run({"close"}).first, 0);
    EXPECT_EQ(qb::openCompanyFile(), QString());

    // Settings the user made read-only stay as they are: the tool fails naming the file and
    // why, as a shell would.
    ASSERT_TRUE(QFile::setPermissions(qb::settingsPath(), QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    QFile settings(qb::settingsPath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray before = settings.readAll();
    settings.close();
    // The refusal must name the file and the reason, and leave both the contents and the mode as
    // they were.
    const auto refused = run({"open", file});
    EXPECT_EQ(refused.first, 1);
    EXPECT_TRUE(refused.second.contains(qb::settingsPath()) && refused.second.contains(QStringLiteral("read-only")))
        << refused.second.toStdString();
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(settings.readAll(), before);
    const auto mode = QFile::permissions(qb::settingsPath());
    // The file must neither become writable nor lose its read bits for others.
    EXPECT_TRUE(!(mode & QFileDevice::WriteOwner) && (mode & QFileDevice::ReadOther)) << "the mode is kept";
}

}  // namespace
