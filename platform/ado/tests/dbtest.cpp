/*
 * Builds the throwaway databases the data-layer tests run against and fills them with the reports
 * tables. The TestDatabase constructor either creates an empty file database in its own temporary
 * folder or creates a uniquely named database on the test server through an administrative
 * connection. It never throws: a failure is kept as a problem text, which ADOTEST_REQUIRE turns
 * into a skip or a failure. The destructor drops the server database again, and open() hands out
 * new connections to whichever database was made. createReportsSchema is then run on such a
 * connection to lay out tables, keys, captions and relations through the DAO builder.
 */
#include "dbtest.h"

#include "platform/ado/dao.h"
#include "platform/vb/error.h"
#include "tests/support/testserver.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QHash>
#include <QProcessEnvironment>

namespace adotest {

bool serverConfigured() { return hltest::testServerConfigured(); }

QString serverConnectionString(const QString& database) { return hltest::testServerConnectionString(database); }

TestDatabase::TestDatabase(Db kind) : m_kind(kind) {
    if (kind == Db::File) {
        // m_dir is constructed before this body runs, so the file lands in the temporary folder
        // and disappears with it.
        m_filePath = m_dir.filePath(QStringLiteral("Horalind3.mdb"));
        try {
            // A failed creation only records the description; the connection string is still set,
            // and ADOTEST_REQUIRE fails the test on the non-empty problem.
            ado::dao::CreateDatabase(m_filePath)->Close();
        } catch (const vb::Error& e) {
            m_problem = e.description();
        }
        m_connectionString = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + m_filePath;
        return;
    }
    // An unconfigured server marks the test as skipped, while a configured but unusable one
    // (below) leaves m_skipped false so the test fails.
    if (!serverConfigured()) {
        m_skipped = true;
        m_problem = QStringLiteral("HORALIND_TEST_PG is not set: the server database tests are skipped");
        return;
    }
    static QAtomicInt counter;
    // The name joins the process id and a per-process counter, e.g. pid 4242 making its third
    // database gives hl_ado_test_4242_2, so parallel test processes and several objects in one
    // process never share a database; the atomic counter keeps this true across threads.
    m_serverDatabase = QStringLiteral("hl_ado_test_%1_%2").arg(QCoreApplication::applicationPid()).arg(counter.fetchAndAddRelaxed(1));
    // The administrative connection goes to the configured dbname, or "postgres" when none is
    // given, since the test database itself does not exist yet.
    const QString admin = serverConnectionString(hltest::testServerKeywords().value(QStringLiteral("dbname"), QStringLiteral("postgres")));
    try {
        auto c = ado::Connection::create();
        c->Open(admin);
        // Dropping first clears a leftover database with the same name from an earlier run of a
        // process that got the same id.
        c->Execute(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_serverDatabase));
        c->Execute(QStringLiteral("CREATE DATABASE %1").arg(m_serverDatabase));
        c->Close();
    } catch (const vb::Error& e) {
        m_problem = QStringLiteral("HORALIND_TEST_PG is set but the test server cannot be used: ") + e.description();
        // Clearing the name keeps the destructor from dropping anything, and the connection string
        // stays empty.
        m_serverDatabase.clear();
        return;
    }
    m_connectionString = serverConnectionString(m_serverDatabase);
}

TestDatabase::~TestDatabase() {
    // Only server databases need dropping; a file database goes with the temporary folder.
    if (m_serverDatabase.isEmpty()) return;
    try {
        auto c = ado::Connection::create();
        c->Open(serverConnectionString(hltest::testServerKeywords().value(QStringLiteral("dbname"), QStringLiteral("postgres"))));
        // WITH (FORCE) also ends connections the test left open, which would otherwise block the
        // drop; any error is swallowed because a destructor must not throw.
        c->Execute(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_serverDatabase));
        c->Close();
    } catch (const vb::Error&) {
    }
}

// Each call opens a fresh connection on the stored string, so tests can hold several independent
// connections to one database.
ado::ConnectionPtr TestDatabase::open() const {
    auto c = ado::Connection::create();
    c->Open(m_connectionString);
    return c;
}

void createReportsSchema(const ado::ConnectionPtr& connection) {
    using namespace ado::dao;
    DatabasePtr db = OpenDatabase(connection);
    // Each table gets a Long auto-increment key with the given name, a unique index called
    // PrimaryKey on it, and, when a caption is given, a Memo Caption property on the key field;
    // the property is appended only after the table is.
    auto table = [&](const QString& name, const QString& id, const QString& caption) {
        TableDefPtr t = db->CreateTableDef(name);
        FieldPtr f = t->CreateField(id, dbLong);
        f->setAttributes(dbAutoIncrField);
        t->appendField(f);
        db->appendTableDef(t);
        if (!caption.isEmpty()) f->appendProperty(QStringLiteral("Caption"), dbMemo, caption);
        IndexPtr pk = t->CreateIndex(QStringLiteral("PrimaryKey"));
        pk->setPrimary(true);
        pk->appendField(pk->CreateField(id));
        t->appendIndex(pk);
        return t;
    };
    // Text fields are made 255 characters long and accept empty strings; every other type passes
    // size 0.
    auto field = [&](const TableDefPtr& t, const QString& name, int type, const QString& caption) {
        FieldPtr f = t->CreateField(name, type, type == dbText ? 255 : 0);
        if (type == dbText) f->setAllowZeroLength(true);
        t->appendField(f);
        if (!caption.isEmpty()) f->appendProperty(QStringLiteral("Caption"), dbMemo, caption);
    };
    TableDefPtr reports = table(QStringLiteral("tblReports"), QStringLiteral("intReportID"), QStringLiteral("Report ID"));
    field(reports, QStringLiteral("numHours"), dbSingle, QStringLiteral("Hours"));
    field(reports, QStringLiteral("strSubject"), dbText, QStringLiteral("Subject"));
    field(reports, QStringLiteral("strMonthName"), dbText, QStringLiteral("Month"));
    field(reports, QStringLiteral("strWeekdayName"), dbText, QStringLiteral("Day"));
    field(reports, QStringLiteral("dtmDate"), dbDate, QStringLiteral("Date"));
    field(reports, QStringLiteral("curCost"), dbCurrency, QStringLiteral("Rate"));
    field(reports, QStringLiteral("dteReported"), dbDate, QStringLiteral("Report date"));
    field(reports, QStringLiteral("intPersonID"), dbLong, QStringLiteral("Name ID"));
    // The three intMetaNID columns are the targets of the Meta relations built further down.
    for (int n = 1; n <= 3; ++n) field(reports, QStringLiteral("intMeta%1ID").arg(n), dbLong, QStringLiteral("Meta %1 ID").arg(n));
    for (int n = 1; n <= 3; ++n) {
        TableDefPtr m = table(QStringLiteral("tblMeta%1").arg(n), QStringLiteral("intMeta%1ID").arg(n), QStringLiteral("Meta %1 ID").arg(n));
        field(m, QStringLiteral("strName"), dbText, QStringLiteral("Name"));
        field(m, QStringLiteral("strCategory"), dbText, QStringLiteral("Category"));
        field(m, QStringLiteral("strSuperCategory"), dbText, QStringLiteral("Super category"));
        field(m, QStringLiteral("curRate"), dbCurrency, QStringLiteral("Rate"));
    }
    TableDefPtr persons = table(QStringLiteral("tblPersons"), QStringLiteral("intPersonID"), QStringLiteral("Name ID"));
    field(persons, QStringLiteral("strPersonName"), dbText, QStringLiteral("Name"));
    TableDefPtr settings = table(QStringLiteral("tblSettings"), QStringLiteral("intSettingsID"), QStringLiteral("Settings ID"));
    field(settings, QStringLiteral("intCostCarrier"), dbInteger, QStringLiteral("Count costs by"));
    field(settings, QStringLiteral("intReportTo"), dbInteger, QStringLiteral("Report"));
    field(settings, QStringLiteral("strReportToValue"), dbText, QStringLiteral("Value"));
    TableDefPtr lists = table(QStringLiteral("tblMetaLists"), QStringLiteral("intMetaListID"), QStringLiteral("Meta List ID"));
    field(lists, QStringLiteral("strMetaListCaption"), dbText, QStringLiteral("Meta List Caption"));
    field(lists, QStringLiteral("strMetaListCategoryCaption"), dbText, QStringLiteral("Meta List Category Caption"));
    field(lists, QStringLiteral("strMetaListSuperCategoryCaption"), dbText, QStringLiteral("Meta List SuperCategory Caption"));
    // Every relation points from its primary table into tblReports over a column of the same name
    // on both sides.
    auto relation = [&](const QString& name, const QString& primary, const QString& column) {
        RelationPtr r = db->CreateRelation(name, primary, QStringLiteral("tblReports"));
        r->appendField(r->CreateField(column));
        db->appendRelation(r);
    };
    relation(QStringLiteral("PersonReports"), QStringLiteral("tblPersons"), QStringLiteral("intPersonID"));
    for (int n = 1; n <= 3; ++n)
        relation(QStringLiteral("Meta%1Reports").arg(n), QStringLiteral("tblMeta%1").arg(n), QStringLiteral("intMeta%1ID").arg(n));
    // the columns the upgrade adds
    TableDefPtr other = table(QStringLiteral("tblOtherSettings"), QStringLiteral("intSettingID"), QStringLiteral("Settings ID"));
    field(other, QStringLiteral("strPropName"), dbText, QStringLiteral("Name"));
    field(other, QStringLiteral("strPropValue"), dbMemo, QStringLiteral("Value"));
    // TableDef looks up the already appended table so the upgrade's columns are added to it
    // afterwards.
    field(db->TableDef(QStringLiteral("tblPersons")), QStringLiteral("strPersonCategory"), dbText, QStringLiteral("Category"));
    for (int n = 1; n <= 3; ++n)
        field(db->TableDef(QStringLiteral("tblMeta%1").arg(n)), QStringLiteral("blnEnabled"), dbBoolean, QStringLiteral("Enable"));
    field(db->TableDef(QStringLiteral("tblReports")), QStringLiteral("strBody"), dbMemo, QStringLiteral("Body"));
}

}  // namespace adotest
