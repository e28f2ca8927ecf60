// Cubes built from a small reports database on the file database and on the test server,
// read back and compared with the same rows grouped by SQL.
#include "dbtest.h"
#include "platform/ado/command.h"
#include "platform/ado/recordset.h"
#include "platform/olap/connection.h"
#include "platform/olap/errors.h"
#include "platform/olap/server.h"
#include "platform/ado/connectionstring.h"
#include "platform/olap/tests/damagedcubes.h"
#include "platform/olap/tests/servertest.h"
#include "platform/win/filelock.h"
#include "tests/e2e/eventwait.h"
#include "tests/support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

using namespace olap;
using adotest::Db;

namespace {

// Six dimensions and three measures. In cube order Subject is dimension 3, Date dimension 4 and
// Date - Week dimension 5. The measures are Appointments (a count), Hours and Rate (sums), which
// the tests address as measures 0, 1 and 2.
const char* createCube =
    "CREATE CUBE [OutlookHoralindCube] ( "
    "DIMENSION [Region], LEVEL [All] TYPE ALL, LEVEL [Region],LEVEL [Area], LEVEL [Customer],"
    "DIMENSION [Task], LEVEL [All] TYPE ALL, LEVEL [Task],"
    "DIMENSION [Department], LEVEL [All] TYPE ALL, LEVEL [Department],LEVEL [Person],"
    "DIMENSION [Subject], LEVEL [All] TYPE ALL, LEVEL [Subject],"
    "DIMENSION [Date] TYPE TIME, LEVEL [All] TYPE ALL, LEVEL [Year] TYPE YEAR, LEVEL [Quarter] TYPE QUARTER, "
    "LEVEL [Month] TYPE MONTH, LEVEL [Day] TYPE DAY, "
    "DIMENSION [Date - Week] TYPE TIME, LEVEL [All] TYPE ALL, LEVEL [Year] TYPE YEAR, LEVEL [Quarter] TYPE QUARTER, "
    "LEVEL [Week] TYPE WEEK, LEVEL [Day] TYPE DAY, "
    "MEASURE [Appointments] FUNCTION COUNT,MEASURE [Hours] FUNCTION SUM,MEASURE [Rate] FUNCTION SUM )";

// The twelve targets take the twelve select columns in order. Date and Date - Week both read
// tblReports.dtmDate, the second under the alias WeekDate. The text ends with the WHERE so that a
// caller's "AND ..." condition is appended to it.
QString insertInto(const QString& where = {}) {
    return QStringLiteral(
               "INSERT INTO OutlookHoralindCube([Customer], [Area], [Region].[Region],[Task].[Task],"
               "[Person], [Department].[Department],[Subject].[Subject], [Date], [Date - Week], [Appointments], [Hours] , [Rate] )  "
               "OPTIONS ATTEMPT_ANALYSIS SELECT tblMeta1.strName , tblMeta1.strCategory, tblMeta1.strSuperCategory, "
               "tblMeta2.strName ,tblPersons.strPersonName, tblPersons.strPersonCategory, tblReports.strSubject, "
               "tblReports.dtmDate, tblReports.dtmDate as 'WeekDate', tblReports.intReportID,tblReports.numHours,tblReports.curCost  "
               "FROM  tblMeta1 tblMeta1, tblMeta2 tblMeta2, tblPersons tblPersons, tblReports tblReports WHERE "
               "tblMeta1.intMeta1ID = tblReports.intMeta1ID AND tblPersons.intPersonID = tblReports.intPersonID "
               "AND tblMeta2.intMeta2ID = tblReports.intMeta2ID") +
           where;
}

// Wraps a value in double quotes with its own quotes doubled, as the provider string reads it: a"b
// becomes "a""b".
QString quoted(const QString& v) { return QLatin1Char('"') + QString(v).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"'); }

// The insert and source texts hold ";" and "=", so they are quoted. The cube path is not quoted
// and must therefore hold no ";".
QString creation(const QString& cubePath, const QString& source, const QString& insert = insertInto()) {
    return QStringLiteral("Provider=MSOLAP; Initial Catalog=[OutlookHoralindCube]; Data Source=") + cubePath +
           QStringLiteral("; CreateCube=") + QString::fromUtf8(createCube) + QStringLiteral("; InsertInto=") + quoted(insert) +
           QStringLiteral(";Source_DSN=") + quoted(source);
}

// Runs a statement only for its effect; any result is dropped.
void exec(const ado::ConnectionPtr& c, const QString& sql) { c->Execute(sql); }

// A report row: its date, the ids of its person, customer and task, hours, cost ("NULL" for
// none) and subject.
struct ReportRow {
    const char* date;
    int person, customer, task;
    double hours;
    // Spliced into the statement as text, so "NULL" inserts a SQL null rather than a string.
    const char* cost;
    const char* subject;
};
// The array's size is a template parameter, so callers pass plain arrays. Each row is spliced into
// one INSERT with its date between # signs and the apostrophes of its subject doubled.
template <size_t N>
void insertReports(const ado::ConnectionPtr& c, const ReportRow (&rows)[N]) {
    for (const ReportRow& r : rows)
        exec(c, QStringLiteral("INSERT INTO tblReports (dtmDate, intPersonID, intMeta1ID, intMeta2ID, numHours, curCost, strSubject) "
                               "VALUES (#%1#, %2, %3, %4, %5, %6, '%7')")
                    .arg(QLatin1String(r.date)).arg(r.person).arg(r.customer).arg(r.task).arg(r.hours)
                    .arg(QLatin1String(r.cost), QString::fromUtf8(r.subject).replace(QLatin1String("'"), QLatin1String("''"))));
}

// Persons in two departments, customers under regions and areas, tasks, reports around New
// Year and in every quarter, some without costs.
void fill(const ado::ConnectionPtr& c) {
    // Persons, customers and tasks are taken to get ids 1, 2, 3 in the order of these inserts; the
    // report rows below refer to them by those numbers.
    exec(c, QStringLiteral("INSERT INTO tblPersons (strPersonName, strPersonCategory) VALUES ('Ann', 'Sales')"));
    exec(c, QStringLiteral("INSERT INTO tblPersons (strPersonName, strPersonCategory) VALUES ('O''Brien', 'Sales')"));
    exec(c, QStringLiteral("INSERT INTO tblPersons (strPersonName, strPersonCategory) VALUES ('Zoe', 'Support')"));
    exec(c, QStringLiteral("INSERT INTO tblMeta1 (strName, strCategory, strSuperCategory) VALUES ('Acme', 'North', 'Europe')"));
    exec(c, QStringLiteral("INSERT INTO tblMeta1 (strName, strCategory, strSuperCategory) VALUES ('Birch', 'North', 'Europe')"));
    exec(c, QStringLiteral("INSERT INTO tblMeta1 (strName, strCategory, strSuperCategory) VALUES ('Cobalt', 'West', 'America')"));
    exec(c, QStringLiteral("INSERT INTO tblMeta2 (strName) VALUES ('Build')"));
    exec(c, QStringLiteral("INSERT INTO tblMeta2 (strName) VALUES ('Test')"));
    // Ten rows. Hours: 2.5+1+3+4.25+0.75+8+6+5+7.5+1.5 = 39.5. Costs: 250+300+425+800+600+500+750
    // = 3625, with three nulls. These are the grand totals checked later. 2020-12-28 to 2021-01-03
    // and 2024-12-30 to 2025-01-01 lie in ISO weeks of the neighbouring year. The two rows of
    // 2021-01-04 share every member.
    const ReportRow rows[] = {
        {"2020-12-28", 1, 1, 1, 2.5, "250", "Plan"},   {"2020-12-31", 2, 1, 2, 1, "NULL", "Plan"},
        {"2021-01-03", 2, 2, 1, 3, "300", "Fix"},      {"2021-01-04", 3, 3, 2, 4.25, "425", "Fix"},
        {"2021-01-04", 3, 3, 2, 0.75, "NULL", "Fix"},  {"2021-04-01", 1, 2, 1, 8, "800", "Plan"},
        {"2021-07-15", 2, 3, 1, 6, "600", "Meet"},     {"2021-10-30", 1, 1, 2, 5, "500", "Meet"},
        {"2024-12-30", 3, 2, 2, 7.5, "750", "Plan"},   {"2025-01-01", 2, 1, 1, 1.5, "NULL", "Fix"},
    };
    insertReports(c, rows);
}

// A cube file of the rows of fill, built from a file database.
void makeSmallCube(const QString& path) {
    // ASSERT_TRUE here returns only from this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    adotest::TestDatabase db(Db::File);
    ASSERT_TRUE(db.problem().isEmpty()) << db.problem().toStdString();
    auto conn = db.open();
    adotest::createReportsSchema(conn);
    fill(conn);
    Connection maker;
    // Opening a string that holds CreateCube and InsertInto builds the file at path from the
    // source.
    maker.Open(creation(path, db.connectionString()));
    maker.Close();
}

// Each test runs once on the file database and once on the server. SetUp gives a fresh database
// the reports tables and fill's rows.
class CubeRoundTrip : public testing::TestWithParam<Db> {
protected:
    void SetUp() override {
        db = std::make_unique<adotest::TestDatabase>(GetParam());
        ADOTEST_REQUIRE(*db);
        conn = db->open();
        adotest::createReportsSchema(conn);
        fill(conn);
        // The cube file exists only once build has run.
        cubePath = dir.filePath(QStringLiteral("OutlookHoralind.cub"));
    }
    // The parameters must be set before Open, which binds them to the "?" marks of the insert's
    // select. The returned shared_ptr keeps the cube alive after the connection c ends.
    std::shared_ptr<const Cube> build(const QString& insert = insertInto(), const QVariantList& params = {}) {
        Connection c;
        c.setSourceParameters(params);
        c.Open(creation(cubePath, db->connectionString(), insert));
        return c.cube();
    }
    std::unique_ptr<adotest::TestDatabase> db;
    ado::ConnectionPtr conn;
    QTemporaryDir dir;
    QString cubePath;
};

// The SQL grouping that a cross-tab must equal: key columns -> (count, hours, cost or Null).
struct Agg {
    qint64 count = 0;
    double hours = 0;
    QVariant cost;
};
// The columns are both selected and grouped by. The three aggregates follow them at indexes n, n+1
// and n+2. The inner joins keep the same rows as the insert's WHERE. Each key is the group's
// column values as text.
QMap<QStringList, Agg> groupBy(const ado::ConnectionPtr& c, const QStringList& columns) {
    const QString cols = columns.join(QStringLiteral(", "));
    const QString sql = QStringLiteral("SELECT %1, COUNT(tblReports.intReportID), SUM(tblReports.numHours), SUM(tblReports.curCost) "
                                       "FROM tblReports INNER JOIN tblPersons ON tblPersons.intPersonID = tblReports.intPersonID "
                                       "INNER JOIN tblMeta1 ON tblMeta1.intMeta1ID = tblReports.intMeta1ID "
                                       "INNER JOIN tblMeta2 ON tblMeta2.intMeta2ID = tblReports.intMeta2ID GROUP BY %1")
                            .arg(cols);
    QMap<QStringList, Agg> out;
    auto rs = c->Execute(sql);
    while (!rs->Eof()) {
        QStringList key;
        for (int i = 0; i < columns.size(); ++i) key << rs->Fields(i).Value().toString();
        Agg a;
        a.count = rs->Fields(columns.size()).Value().toLongLong();
        a.hours = rs->Fields(columns.size() + 1).Value().toDouble();
        a.cost = rs->Fields(columns.size() + 2).Value();
        out.insert(key, a);
        rs->MoveNext();
    }
    return out;
}

// For single-level fields, whose captions are the SQL values: a cell's key is its row caption
// followed by its column caption. A cell SQL has no group for must count 0; otherwise all three
// measures must match, including a null cost. cells must reach expected.size(), so no SQL group is
// missing from the cross-tab.
void expectSame(const CrossTab& t, const QMap<QStringList, Agg>& expected, const char* what) {
    int cells = 0;
    for (int r = 0; r < t.rows.size(); ++r)
        for (int c = 0; c < t.columns.size(); ++c) {
            const QStringList key = t.rows[r].captions + t.columns[c].captions;
            const qint64 count = t.cell(r, c, 0).toLongLong();
            if (!expected.contains(key)) {
                EXPECT_EQ(count, 0) << what << " " << key.join(QLatin1Char('|')).toStdString();
                continue;
            }
            ++cells;
            const Agg& a = expected[key];
            EXPECT_EQ(count, a.count) << what << " " << key.join(QLatin1Char('|')).toStdString();
            EXPECT_NEAR(t.cell(r, c, 1).toDouble(), a.hours, 1e-6) << what;
            EXPECT_EQ(t.cell(r, c, 2).isNull(), a.cost.isNull()) << what << " " << key.join(QLatin1Char('|')).toStdString();
            if (!a.cost.isNull()) {
                EXPECT_NEAR(t.cell(r, c, 2).toDouble(), a.cost.toDouble(), 1e-6) << what;
            }
        }
    EXPECT_EQ(cells, expected.size()) << what;
}


// A field of a cross-tab and the SQL expression over the joined rows that it groups by.
struct SqlField {
    FieldRef ref;
    QString sql;
};
// Fields of the row and column axes, outermost first.
struct SqlCase {
    QList<SqlField> rows, columns;
};

// Every cell, subtotal and grand total of the cube's cross-tab for the fields equals SQL's
// GROUP BY over the rows, and SQL has no group the cross-tab misses. Captions are matched as
// `fold` makes them, as the database compares them; texts that it takes for one value are one
// member.
void expectTotalsAsSql(const ado::ConnectionPtr& conn, const Cube& cube, const SqlCase& c, const std::string& where,
                       const std::function<QString(const QString&)>& fold) {
    // fold is applied to every caption on both sides before they are compared.
    auto folded = [&](const QStringList& captions) {
        QStringList out;
        for (const QString& s : captions) out << fold(s);
        return out;
    };
    // SQL over the rows, grouped by some expressions: captions -> (count, hours, cost)
    auto sql = [&](const QStringList& exprs) {
        QMap<QStringList, QList<QVariant>> out;
        QString select = QStringLiteral("SELECT COUNT(tblReports.intReportID), SUM(tblReports.numHours), SUM(tblReports.curCost)");
        for (const QString& e : exprs) select += QStringLiteral(", ") + e;
        select += QStringLiteral(" FROM tblReports INNER JOIN tblPersons ON tblPersons.intPersonID = tblReports.intPersonID "
                                 "INNER JOIN tblMeta1 ON tblMeta1.intMeta1ID = tblReports.intMeta1ID "
                                 "INNER JOIN tblMeta2 ON tblMeta2.intMeta2ID = tblReports.intMeta2ID");
        if (!exprs.isEmpty()) select += QStringLiteral(" GROUP BY ") + exprs.join(QStringLiteral(", "));
        auto rs = conn->Execute(select);
        for (; !rs->Eof(); rs->MoveNext()) {
            QStringList captions;
            for (int i = 0; i < exprs.size(); ++i) captions << rs->Fields(3 + i).Value().toString();
            EXPECT_FALSE(out.contains(folded(captions))) << "SQL groups apart what the comparison joins: " << captions.join(QLatin1Char('|')).toStdString();
            out.insert(folded(captions), {rs->Fields(0).Value(), rs->Fields(1).Value(), rs->Fields(2).Value()});
        }
        return out;
    };
    Query q;
    QStringList rowSql, columnSql, names;
    // The comma operator adds the field to the query, its expression to the SQL list and its level
    // name to the trace, one statement per field.
    for (const SqlField& f : c.rows) q.rows << f.ref, rowSql << f.sql, names << f.ref.level;
    names << QStringLiteral("by");
    for (const SqlField& f : c.columns) q.columns << f.ref, columnSql << f.sql, names << f.ref.level;
    SCOPED_TRACE(where + " cube, " + names.join(QLatin1Char(' ')).toStdString());
    const CrossTab t = cube.query(q);
    // the keys of each prefix of captions on an axis; one value shown as two members is a fault
    auto prefixes = [&](const QList<AxisTuple>& tuples, int n) {
        QMap<QStringList, QStringList> keys;
        for (const AxisTuple& a : tuples) {
            const QStringList captions = folded(a.captions.mid(0, n)), k = a.keys.mid(0, n);
            EXPECT_TRUE(!keys.contains(captions) || keys.value(captions) == k)
                << "one value, two members: " << a.captions.join(QLatin1Char('|')).toStdString();
            keys.insert(captions, k);
        }
        return keys;
    };
    // Every pair of prefix lengths is compared: i = 0 and j = 0 is the grand total, the full
    // lengths are the leaf cells, and the rest are subtotals. Two row fields and one column field
    // give 3 × 2 = 6 groupings.
    for (int i = 0; i <= q.rows.size(); ++i)
        for (int j = 0; j <= q.columns.size(); ++j) {
            const auto expected = sql(rowSql.mid(0, i) + columnSql.mid(0, j));
            const auto rowKeys = prefixes(t.rows, i), columnKeys = prefixes(t.columns, j);
            // every prefix of the cross-tab against SQL; one that SQL has not, is empty
            for (auto r = rowKeys.cbegin(); r != rowKeys.cend(); ++r)
                for (auto k = columnKeys.cbegin(); k != columnKeys.cend(); ++k) {
                    const QStringList captions = r.key() + k.key();
                    const std::string cell = "[" + captions.join(QLatin1Char('|')).toStdString() + "] " + std::to_string(i) + "x" + std::to_string(j);
                    // A combination SQL has no group for must count 0, with null hours and cost.
                    const QList<QVariant> want = expected.value(captions, {qint64(0), QVariant(), QVariant()});
                    // value takes prefixes of member keys. Measure 0 is the count; measures 1 and
                    // 2 are compared within 1e-6 when not null.
                    EXPECT_EQ(t.value(r.value(), k.value(), 0).toLongLong(), want[0].toLongLong()) << cell;
                    for (int m = 1; m <= 2; ++m) {
                        const QVariant got = t.value(r.value(), k.value(), m);
                        EXPECT_EQ(got.isNull(), want[m].isNull()) << cell << " measure " << m;
                        if (!want[m].isNull()) {
                            EXPECT_NEAR(got.toDouble(), want[m].toDouble(), 1e-6) << cell << " measure " << m;
                        }
                    }
                }
            // and SQL has no group that the cross-tab misses
            for (auto e = expected.cbegin(); e != expected.cend(); ++e)
                EXPECT_TRUE(rowKeys.contains(e.key().mid(0, i)) && columnKeys.contains(e.key().mid(i)))
                    << e.key().join(QLatin1Char('|')).toStdString();
        }
}

// The cube of the file and, where the test server is configured, the same file published to a
// database of the server under `name`.
std::vector<std::pair<std::string, std::shared_ptr<const Cube>>> fileAndServerCubes(const std::shared_ptr<const Cube>& fileCube, const QString& cubePath,
                                                                                    const QString& name, olaptest::ServerScratch& scratch,
                                                                                    olap::Connection& server) {
    // The file's cube always comes first. The server copy is added only when a test server is
    // configured, so two lists built in one run have equal lengths and match by index.
    std::vector<std::pair<std::string, std::shared_ptr<const Cube>>> cubes{{"file", fileCube}};
    if (!hltest::testServerConfigured()) return cubes;
    // A unique, lower-cased database name for each call; scratch.database answers an empty string
    // when it has made the database.
    const QString database = olaptest::uniqueName(QStringLiteral("hl_olap_") + name.toLower());
    EXPECT_EQ(scratch.database(database), QString());
    const QString cs = QStringLiteral("Provider=MSOLAP.3;User ID=%1;Data Source=%2;Initial Catalog=%3")
                           .arg(olaptest::adminUser(), olaptest::serverName(), ado::ConnectionString::quoteValue(database));
    olap::publishCube(cubePath, cs, name);
    // The caller owns server, so the session stays open while the server cube is in use.
    server.Open(cs);
    cubes.emplace_back("server", server.cube(name));
    return cubes;
}

}  // namespace

TEST_P(CubeRoundTrip, CrossTabsEqualSqlGrouping) {
    const auto cube = build();
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->name(), QStringLiteral("OutlookHoralindCube"));
    struct Case {
        FieldRef rows, columns;
        QStringList sql;
    };
    const Case cases[] = {
        {{"Region", "Customer"}, {"Task", "Task"}, {"tblMeta1.strName", "tblMeta2.strName"}},
        {{"Region", "Region"}, {"Department", "Person"}, {"tblMeta1.strSuperCategory", "tblPersons.strPersonName"}},
        {{"Department", "Department"}, {"Region", "Area"}, {"tblPersons.strPersonCategory", "tblMeta1.strCategory"}},
        {{"Subject", "Subject"}, {"Department", "Department"}, {"tblReports.strSubject", "tblPersons.strPersonCategory"}},
    };
    for (const Case& c : cases) {
        Query q;
        q.rows << c.rows;
        q.columns << c.columns;
        expectSame(cube->query(q), groupBy(conn, c.sql), qPrintable(c.rows.level + QLatin1Char('x') + c.columns.level));
    }
    // totals
    Query q;
    q.rows << FieldRef{QStringLiteral("Task"), QStringLiteral("Task")};
    q.columns << FieldRef{QStringLiteral("Department"), QStringLiteral("Department")};
    const CrossTab t = cube->query(q);
    EXPECT_EQ(t.grandTotal(0).toLongLong(), 10);
    EXPECT_NEAR(t.grandTotal(1).toDouble(), 39.5, 1e-6);
    EXPECT_NEAR(t.grandTotal(2).toDouble(), 3625, 1e-6);
}

// Date follows the calendar and Date - Week the ISO week year. 2021-01-03 is a Sunday in week 53
// of 2020, so Date counts 2 rows in 2020 and Date - Week counts 3, and 2021's first quarter drops
// from 3 to 2. Keys are the year, "YYYY-Qn", "YYYY-MM" or "YYYY-Wnn", in time order.
TEST_P(CubeRoundTrip, TimeLevelsFollowQuartersAndIsoWeeks) {
    const auto cube = build();
    struct Case {
        const char* dim;
        const char* level;
        QList<QPair<QString, qint64>> counts;  // member key -> appointments
    };
    const Case cases[] = {
        {"Date", "Year", {{"2020", 2}, {"2021", 6}, {"2024", 1}, {"2025", 1}}},
        {"Date", "Quarter", {{"2020-Q4", 2}, {"2021-Q1", 3}, {"2021-Q2", 1}, {"2021-Q3", 1}, {"2021-Q4", 1}, {"2024-Q4", 1}, {"2025-Q1", 1}}},
        {"Date", "Month", {{"2020-12", 2}, {"2021-01", 3}, {"2021-04", 1}, {"2021-07", 1}, {"2021-10", 1}, {"2024-12", 1}, {"2025-01", 1}}},
        // 2020-12-28 .. 2021-01-03 is week 53 of 2020; 2024-12-30 and 2025-01-01 are week 1 of 2025
        {"Date - Week", "Year", {{"2020", 3}, {"2021", 5}, {"2025", 2}}},
        {"Date - Week", "Quarter", {{"2020-Q4", 3}, {"2021-Q1", 2}, {"2021-Q2", 1}, {"2021-Q3", 1}, {"2021-Q4", 1}, {"2025-Q1", 2}}},
        {"Date - Week", "Week", {{"2020-W53", 3}, {"2021-W01", 2}, {"2021-W13", 1}, {"2021-W28", 1}, {"2021-W43", 1}, {"2025-W01", 2}}},
    };
    for (const Case& c : cases) {
        Query q;
        q.rows << FieldRef{QString::fromUtf8(c.dim), QString::fromUtf8(c.level)};
        q.measures << QStringLiteral("Appointments");
        const CrossTab t = cube->query(q);
        QList<QPair<QString, qint64>> got;
        // With only Appointments asked for, measure 0 of each row total is the count.
        for (int r = 0; r < t.rows.size(); ++r) got.append({t.rows[r].keys[0], t.rowTotal(r, 0).toLongLong()});
        EXPECT_EQ(got, c.counts) << c.dim << "." << c.level;
    }
}

// Region's three levels hold 2 regions, 2 areas and 3 customers. A member key is the bracketed
// path of captions from the top level down.
TEST_P(CubeRoundTrip, MembersFiltersAndEmptyMembers) {
    const auto cube = build();
    const Dimension& region = cube->dimensions()[0];
    ASSERT_EQ(region.levels.size(), 3);
    EXPECT_EQ(region.levels[0].members.size(), 2);
    EXPECT_EQ(region.levels[1].members.size(), 2);
    EXPECT_EQ(region.levels[2].members.size(), 3);
    EXPECT_TRUE(region.levels[2].byKey.contains(QStringLiteral("[Europe].[North].[Birch]")));

    Query q;
    q.rows << FieldRef{QStringLiteral("Region"), QStringLiteral("Customer")};
    q.columns << FieldRef{QStringLiteral("Date"), QStringLiteral("Year")};
    // The filters on the Build task and the North area leave four rows of customers 1 and 2, with
    // 2.5, 3, 8 and 1.5 hours.
    q.filters << FilterRef{QStringLiteral("Task"), QStringLiteral("Task"), {QStringLiteral("[Build]")}};
    q.filters << FilterRef{QStringLiteral("Region"), QStringLiteral("Area"), {QStringLiteral("[Europe].[North]")}};
    q.measures << QStringLiteral("Hours");
    CrossTab t = cube->query(q);
    ASSERT_EQ(t.rows.size(), 2);  // Acme, Birch
    EXPECT_EQ(t.rows[0].captions, QStringList{QStringLiteral("Acme")});
    EXPECT_NEAR(t.grandTotal(0).toDouble(), 2.5 + 3 + 8 + 1.5, 1e-6);
    // With empty members included, all three customers and all four years appear, and the
    // filtered-out customer's total is null rather than 0.
    q.includeEmpty = true;
    t = cube->query(q);
    EXPECT_EQ(t.rows.size(), 3);
    EXPECT_EQ(t.columns.size(), 4);
    // members in the order of the hierarchy: America's customer first
    EXPECT_EQ(t.rows[0].captions, QStringList{QStringLiteral("Cobalt")});
    EXPECT_TRUE(t.rowTotal(0, 0).isNull());  // filtered away

    // A filter key that names no member is refused with BadQuery.
    q.filters << FilterRef{QStringLiteral("Task"), QStringLiteral("Task"), {QStringLiteral("[Nothing]")}};
    EXPECT_EQ(adotest::errorOf([&] { cube->query(q); }), err::BadQuery);
}

// The tuples list only leaves. A prefix of one key asks for the department's subtotal, and an
// empty column list asks for the total over all columns. Measures are numbered in the order asked:
// Hours 0, Appointments 1.
TEST_P(CubeRoundTrip, NestedFieldsGiveSubtotals) {
    const auto cube = build();
    Query q;
    q.rows << FieldRef{QStringLiteral("Department"), QStringLiteral("Department")}
           << FieldRef{QStringLiteral("Department"), QStringLiteral("Person")};
    q.columns << FieldRef{QStringLiteral("Date - Week"), QStringLiteral("Year")};
    q.measures << QStringLiteral("Hours") << QStringLiteral("Appointments");
    const CrossTab t = cube->query(q);
    QStringList rows;
    for (const AxisTuple& r : t.rows) rows << r.captions.join(QLatin1Char('/'));
    EXPECT_EQ(rows, (QStringList{"Sales/Ann", "Sales/O'Brien", "Support/Zoe"}));
    const QMap<QStringList, Agg> byDepartment = groupBy(conn, {QStringLiteral("tblPersons.strPersonCategory")});
    for (const QString& department : {QStringLiteral("Sales"), QStringLiteral("Support")}) {
        const QStringList prefix{QLatin1Char('[') + department + QLatin1Char(']')};
        EXPECT_NEAR(t.value(prefix, {}, 0).toDouble(), byDepartment[{department}].hours, 1e-6) << department.toStdString();
        EXPECT_EQ(t.value(prefix, {}, 1).toLongLong(), byDepartment[{department}].count) << department.toStdString();
    }
    // Sales in ISO year 2020: Ann 2.5 (2020-12-28), O'Brien 1 + 3 (2020-12-31, 2021-01-03)
    EXPECT_NEAR(t.value({QStringLiteral("[Sales]")}, {QStringLiteral("2020")}, 0).toDouble(), 6.5, 1e-6);
    // Support has no row in ISO year 2020, so its count is 0 while its hours are null, not 0.
    EXPECT_EQ(t.value({QStringLiteral("[Support]")}, {QStringLiteral("2020")}, 1).toLongLong(), 0);
    EXPECT_TRUE(t.value({QStringLiteral("[Support]")}, {QStringLiteral("2020")}, 0).isNull());
}

TEST_P(CubeRoundTrip, PersonFilterIsBound) {
    // The person's name is bound to "?" rather than spliced, so its apostrophe needs no doubling.
    // Person 2 has four rows, the grand count.
    const auto cube = build(insertInto(QStringLiteral(" AND (tblPersons.strPersonName = ?)")), {QStringLiteral("O'Brien")});
    Query q;
    q.rows << FieldRef{QStringLiteral("Department"), QStringLiteral("Person")};
    const CrossTab t = cube->query(q);
    ASSERT_EQ(t.rows.size(), 1);
    EXPECT_EQ(t.rows[0].captions, QStringList{QStringLiteral("O'Brien")});
    EXPECT_EQ(t.grandTotal(0).toLongLong(), 4);
}

// Each failing rebuild must leave the earlier cube unchanged byte for byte and leave no other file
// in the folder, hidden temporary files included.
TEST_P(CubeRoundTrip, FailuresKeepTheOldCube) {
    build();
    const QByteArray before = [&] {
        QFile f(cubePath);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    struct Case {
        QString insert;
        qint32 number;
        QString named;
    };
    // A WHERE that matches no row gives NoData. Dropping tblMeta2 from FROM leaves references to
    // it that the source refuses. A thirteenth select column against twelve targets gives
    // BadDefinition. abs of the smallest bigint, -9223372036854775807 - 1, overflows, and only
    // rows with ids above 5 take that branch, so the failure comes at a later row.
    const Case cases[] = {
        {insertInto(QStringLiteral(" AND tblPersons.strPersonName = 'Nobody'")), err::NoData, QStringLiteral("no rows")},
        {insertInto().replace(QStringLiteral("tblMeta2 tblMeta2,"), QString()), err::SourceFailed, QStringLiteral("source statement")},
        {insertInto().replace(QStringLiteral("tblReports.curCost  FROM"), QStringLiteral("tblReports.curCost, 1 FROM")), err::BadDefinition,
         QStringLiteral("columns")},
        // the statement fails only at a later row: while the rows are read (the file database),
        // or before (the server gives its whole result at once)
        {insertInto().replace(QStringLiteral("tblReports.intReportID,tblReports.numHours"),
                              QStringLiteral("tblReports.intReportID,tblReports.numHours + abs(CASE WHEN tblReports.intReportID > 5 "
                                             "THEN CAST(-9223372036854775807 - 1 AS bigint) ELSE 0 END)")),
         err::SourceFailed, GetParam() == Db::File ? QStringLiteral("source rows cannot be read") : QStringLiteral("source statement failed")},
    };
    for (const Case& c : cases) {
        QString text;
        Connection conn2;
        // number stays 0 when Open succeeds, which fails the case.
        qint32 number = 0;
        try {
            conn2.Open(creation(cubePath, db->connectionString(), c.insert));
        } catch (const vb::Error& e) {
            number = e.number();
            text = e.description();
        }
        EXPECT_EQ(number, c.number) << text.toStdString();
        EXPECT_TRUE(text.contains(c.named)) << text.toStdString();
        QFile f(cubePath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("OutlookHoralind.cub")});
}

// The built file must hold neither the source key nor the DBQ entry that names the file database,
// so a password in the source is not stored. On the server, the whole connection string is looked
// for too.
TEST_P(CubeRoundTrip, NoSourceStringInTheFile) {
    build();
    QFile f(cubePath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_FALSE(bytes.contains("Source_DSN"));
    if (GetParam() == Db::Server) {
        EXPECT_FALSE(bytes.contains(db->connectionString().toUtf8()));
    }
    EXPECT_FALSE(bytes.contains("DBQ="));
}

// Rows without a date, without hours or cost, and with a Null or an empty subject: every cell,
// subtotal and grand total of the file's cube and of the same cube on the analysis server is
// what SQL says over the rows. Subjects Null and '' are one member, the empty one.
TEST_P(CubeRoundTrip, RowsWithoutDatesOrValuesTotalAsSql) {
    // Three undated rows, rows with null hours or cost, and null or empty subjects are added
    // before the cube is built.
    const QString dateNull = QStringLiteral("NULL");
    const QStringList extra = {
        QStringLiteral("(%1, 1, 1, 1, 2, 200, 'Plan')").arg(dateNull),
        QStringLiteral("(%1, 2, 3, 2, NULL, NULL, NULL)").arg(dateNull),
        QStringLiteral("(%1, 3, 1, 2, 0.5, NULL, '')").arg(dateNull),
        QStringLiteral("(#2021-01-04#, 1, 2, 1, NULL, 70, '')"),
        QStringLiteral("(#2021-04-01#, 3, 3, 1, NULL, NULL, NULL)"),
    };
    for (const QString& values : extra)
        exec(conn, QStringLiteral("INSERT INTO tblReports (dtmDate, intPersonID, intMeta1ID, intMeta2ID, numHours, curCost, strSubject) VALUES ") + values);
    olaptest::ServerScratch scratch;
    olap::Connection server;
    // build() runs after the extra rows are inserted, so the cube holds them.
    const auto cubes = fileAndServerCubes(build(), cubePath, QStringLiteral("NoDates"), scratch, server);

    const bool file = GetParam() == Db::File;
    // The date expressions per database: substr of the file database's dates, to_char of the
    // server's. A null date gives null, whose text is empty, matching the no-date member's empty
    // caption.
    const QString year = file ? QStringLiteral("substr(tblReports.dtmDate, 1, 4)") : QStringLiteral("to_char(tblReports.dtmDate, 'YYYY')");
    const QString month = file ? QStringLiteral("substr(tblReports.dtmDate, 1, 7)") : QStringLiteral("to_char(tblReports.dtmDate, 'YYYY-MM')");
    const QString day = file ? QStringLiteral("substr(tblReports.dtmDate, 1, 10)") : QStringLiteral("to_char(tblReports.dtmDate, 'YYYY-MM-DD')");
    // COALESCE makes null and empty subjects one SQL group, as the cube makes them one member.
    const QString subject = QStringLiteral("COALESCE(tblReports.strSubject, '')");
    const SqlField fYear{{"Date", "Year"}, year}, fMonth{{"Date", "Month"}, month}, fDay{{"Date", "Day"}, day},
        fSubject{{"Subject", "Subject"}, subject}, fRegion{{"Region", "Region"}, "tblMeta1.strSuperCategory"},
        fCustomer{{"Region", "Customer"}, "tblMeta1.strName"}, fPerson{{"Department", "Person"}, "tblPersons.strPersonName"};
    const SqlCase cases[] = {
        {{fYear}, {fCustomer}},
        {{fCustomer}, {fYear}},
        {{fYear, fMonth}, {fSubject}},
        {{fRegion, fCustomer}, {fYear, fDay}},
        {{fSubject, fPerson}, {}},
        {{}, {fMonth}},
    };
    for (const auto& [where, cube] : cubes) {
        ASSERT_TRUE(cube);
        // Captions compare as they are, since no values here differ in letter case.
        for (const SqlCase& c : cases) expectTotalsAsSql(conn, *cube, c, where, [](const QString& s) { return s; });
        // the rows without a date are one member of every time level, keyed apart from the totals
        for (const Level& l : cube->dimensions()[4].levels) {
            const int id = l.byKey.value(noDateKey());
            ASSERT_GT(id, 0) << l.name.toStdString();
            EXPECT_EQ(l.members[id - 1].caption, QString());
        }
    }
}

// Values that differ only in letter case (ASCII, umlauts, O'Neil and o'neil) in every
// dimension: the cube takes them for one member where the reports database does, so that every
// cell, subtotal and grand total of the file's cube and of the server's copy is what GROUP BY
// gives with the columns' own comparison. The file database folds ASCII letters only, the
// server's hl_nocase every letter; each member shows one of its spellings.
TEST_P(CubeRoundTrip, ValuesDifferingInCaseAreOneMemberAsInTheDatabase) {
    // The values of each pair differ in letter case only. Persons and customers get ids 4 to 7,
    // tasks 3 to 6.
    const QStringList statements = {
        "INSERT INTO tblPersons (strPersonName, strPersonCategory) VALUES ('O''Neil', 'Vertrieb')",
        "INSERT INTO tblPersons (strPersonName, strPersonCategory) VALUES ('o''neil', 'VERTRIEB')",
        "INSERT INTO tblPersons (strPersonName, strPersonCategory) VALUES ('Über', 'Qualität')",
        "INSERT INTO tblPersons (strPersonName, strPersonCategory) VALUES ('über', 'QUALITÄT')",
        "INSERT INTO tblMeta1 (strName, strCategory, strSuperCategory) VALUES ('Müller', 'Süd', 'Übersee')",
        "INSERT INTO tblMeta1 (strName, strCategory, strSuperCategory) VALUES ('MÜLLER', 'SÜD', 'ÜBERSEE')",
        "INSERT INTO tblMeta1 (strName, strCategory, strSuperCategory) VALUES ('O''Neil & Co', 'west', 'AMERICA')",
        "INSERT INTO tblMeta1 (strName, strCategory, strSuperCategory) VALUES ('o''neil & co', 'WEST', 'america')",
        "INSERT INTO tblMeta2 (strName) VALUES ('Design')",
        "INSERT INTO tblMeta2 (strName) VALUES ('DESIGN')",
        "INSERT INTO tblMeta2 (strName) VALUES ('Ärger')",
        "INSERT INTO tblMeta2 (strName) VALUES ('ärger')",
    };
    for (const QString& sql : statements) exec(conn, sql);
    // persons 4 to 7, customers 4 to 7, tasks 3 to 6
    const ReportRow rows[] = {
        {"1999-03-01", 4, 4, 3, 1, "100", "Design"},  {"1999-03-02", 5, 5, 4, 2, "NULL", "design"},
        {"1999-03-03", 6, 6, 5, 3, "300", "DESIGN"},  {"1999-03-04", 7, 7, 6, 4, "400", "Öl"},
        {"1999-03-05", 4, 5, 6, 5, "NULL", "öl"},     {"1999-03-06", 5, 6, 3, 6, "600", "O'Neil"},
        {"1999-03-07", 6, 7, 4, 7, "700", "o'neil"},  {"1999-03-08", 7, 4, 5, 8, "800", "Plan"},
        {"1999-03-09", 1, 5, 6, 9, "900", "plan"},    {"1999-03-10", 2, 1, 4, 10, "NULL", "ÖL"},
    };
    insertReports(conn, rows);

    // how the database compares its text columns
    std::function<QString(const QString&)> fold = [](const QString& s) {
        QString out = s;
        for (QChar& c : out)
            if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = c.toLower();
        return out;
    };
    // On the server, full case folding where hl_nocase exists; otherwise exact comparison.
    if (GetParam() == Db::Server) {
        auto rs = conn->Execute(QStringLiteral("SELECT collname FROM pg_collation WHERE collname = 'hl_nocase'"));
        if (rs->Eof()) fold = [](const QString& s) { return s; };
        else fold = [](const QString& s) { return s.toCaseFolded(); };
    }
    olaptest::ServerScratch scratch;
    olap::Connection server;
    const auto cubes = fileAndServerCubes(build(), cubePath, QStringLiteral("Cases"), scratch, server);

    const SqlField fRegion{{"Region", "Region"}, "tblMeta1.strSuperCategory"}, fArea{{"Region", "Area"}, "tblMeta1.strCategory"},
        fCustomer{{"Region", "Customer"}, "tblMeta1.strName"}, fTask{{"Task", "Task"}, "tblMeta2.strName"},
        fDepartment{{"Department", "Department"}, "tblPersons.strPersonCategory"}, fPerson{{"Department", "Person"}, "tblPersons.strPersonName"},
        fSubject{{"Subject", "Subject"}, "tblReports.strSubject"};
    const SqlCase cases[] = {
        {{fRegion, fArea, fCustomer}, {fSubject}},
        {{fTask}, {fDepartment, fPerson}},
        {{fSubject, fTask}, {fRegion}},
        {{fDepartment}, {fArea}},
        {{fPerson}, {}},
        {{}, {fCustomer}},
    };
    // the spellings of the rows
    QSet<QString> spellings;
    // Every value of every row of the four tables, as text. Each caption of a non-time member must
    // be one of them, so a member shows a spelling from the data and never a folded form.
    for (const char* table : {"tblPersons", "tblMeta1", "tblMeta2", "tblReports"})
        for (auto rs = conn->Execute(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(table))); !rs->Eof(); rs->MoveNext())
            for (int i = 0; i < rs->Fields().Count(); ++i) spellings << rs->Fields(i).Value().toString();
    for (const auto& [where, cube] : cubes) {
        ASSERT_TRUE(cube);
        for (const SqlCase& c : cases) expectTotalsAsSql(conn, *cube, c, where, fold);
        for (const Dimension& d : cube->dimensions()) {
            if (d.type == DimensionType::Time) continue;
            for (const Level& l : d.levels)
                for (const Member& m : l.members) EXPECT_TRUE(spellings.contains(m.caption)) << m.caption.toStdString();
        }
    }
    // "Design", "design" and "DESIGN" are one subject; the file database takes "Öl" and "ÖL"
    // for one value but "öl" for another, the server all three for one
    QStringList subjects;
    // The file cube's subject level. Each folded spelling must occur once, whichever of its
    // spellings the member shows.
    for (const Member& m : cubes.front().second->dimensions()[3].levels[0].members) subjects << fold(m.caption);
    EXPECT_EQ(subjects.count(fold(QStringLiteral("design"))), 1);
    EXPECT_EQ(subjects.count(fold(QStringLiteral("o'neil"))), 1);
    EXPECT_EQ(subjects.count(fold(QStringLiteral("Öl"))), 1);
    EXPECT_EQ(subjects.count(fold(QStringLiteral("öl"))), 1);
    // On the file database "Öl" and "öl" fold apart, so the two counts above come from two
    // different members.
    if (GetParam() == Db::File) {
        EXPECT_NE(fold(QStringLiteral("Öl")), fold(QStringLiteral("öl")));
    }
}

// The cube's names come from the language of whoever builds it; a cube built in German and
// the same cube built in English key every dimension, level and measure alike, in the file and
// in the server's copy, and a file of an earlier build without keys is still read (by names).
TEST_P(CubeRoundTrip, NameKeysStayWhenTheNamesChangeLanguage) {
    // The brackets in each pair keep a replacement from touching other names. The select has no
    // brackets, so its columns, which are the keys' sources, stay the same in both languages.
    const QList<QPair<QString, QString>> german = {
        {"[Region]", "[Gebiet]"}, {"[Area]", "[Bereich]"}, {"[Customer]", "[Kunde]"}, {"[Task]", "[Aufgabe]"},
        {"[Department]", "[Abteilung]"}, {"[Person]", "[Mitarbeiter]"}, {"[Subject]", "[Betreff]"},
        {"[Date - Week]", "[Datum - Woche]"}, {"[Date]", "[Datum]"}, {"[Year]", "[Jahr]"}, {"[Quarter]", "[Quartal]"},
        {"[Month]", "[Monat]"}, {"[Week]", "[Woche]"}, {"[Day]", "[Tag]"}, {"[All]", "[Alle]"},
        {"[Appointments]", "[Termine]"}, {"[Hours]", "[Stunden]"}, {"[Rate]", "[Kosten]"}};
    auto inGerman = [&](QString text) {
        for (const auto& [en, de] : german) text.replace(en, de);
        return text;
    };
    olaptest::ServerScratch scratch;
    olap::Connection serverDe, serverEn;
    const QString dePath = dir.filePath(QStringLiteral("de.cub"));
    {
        Connection c;
        c.Open(QStringLiteral("Provider=MSOLAP; Initial Catalog=[OutlookHoralindCube]; Data Source=") + dePath +
               QStringLiteral("; CreateCube=") + inGerman(QString::fromUtf8(createCube)) + QStringLiteral("; InsertInto=") +
               quoted(inGerman(insertInto())) + QStringLiteral(";Source_DSN=") + quoted(db->connectionString()));
    }
    const auto de = fileAndServerCubes(Cube::open(dePath), dePath, QStringLiteral("Deutsch"), scratch, serverDe);
    const auto en = fileAndServerCubes(build(), cubePath, QStringLiteral("English"), scratch, serverEn);
    // de and en hold the same number of cubes: both include the server copy or neither does.
    for (size_t i = 0; i < de.size(); ++i) {
        SCOPED_TRACE(de[i].first);
        const Cube& g = *de[i].second;
        const Cube& e = *en[i].second;
        EXPECT_EQ(g.dimensions()[0].name, QStringLiteral("Gebiet"));
        ASSERT_EQ(g.dimensions().size(), e.dimensions().size());
        QSet<QString> keys;
        for (int d = 0; d < e.dimensions().size(); ++d) {
            const Dimension& ed = e.dimensions()[d];
            EXPECT_FALSE(ed.key.isEmpty()) << ed.name.toStdString();
            // Keys must differ without regard to case.
            EXPECT_FALSE(keys.contains(ed.key.toLower())) << ed.key.toStdString();
            keys.insert(ed.key.toLower());
            EXPECT_EQ(g.dimensions()[d].key, ed.key) << ed.name.toStdString();
            // The German cube is asked with the English name, so only the key can find the
            // dimension.
            EXPECT_EQ(g.dimensionIndex(ed.key, ed.name), d) << "found by key, not by its English name";
            for (int l = 0; l < ed.levels.size(); ++l) {
                EXPECT_FALSE(ed.levels[l].key.isEmpty());
                EXPECT_EQ(g.dimensions()[d].levels[l].key, ed.levels[l].key);
                EXPECT_EQ(g.levelIndex(d, ed.levels[l].key, ed.levels[l].name), l);
            }
        }
        ASSERT_EQ(g.measures().size(), 3);
        for (int m = 0; m < e.measures().size(); ++m) {
            EXPECT_EQ(g.measures()[m].key, e.measures()[m].key);
            EXPECT_EQ(g.measureIndex(e.measures()[m].key, e.measures()[m].name), m);
            // A key the cube lacks is not made up for by a matching name: a cube with keys looks
            // up by key alone.
            EXPECT_EQ(g.measureIndex(e.measures()[m].key + QStringLiteral("x"), g.measures()[m].name), -1)
                << "a key the cube does not have is not found by the name beside it";
        }
    }
    // Keys are the select's column sources: the hours measure's is tblReports.numHours, and Date -
    // Week's is the alias WeekDate.
    EXPECT_EQ(en[0].second->measures()[1].key, QStringLiteral("tblReports.numHours"));
    EXPECT_EQ(en[0].second->dimensions()[5].key, QStringLiteral("WeekDate"));

    // a file of an earlier build: no key columns, found by names
    {
        // Dropping the name_key columns makes the German file like one of an earlier build.
        sqlite3* old = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(dePath).constData(), &old), SQLITE_OK);
        const int rc = sqlite3_exec(old, "ALTER TABLE cube_dimensions DROP COLUMN name_key; ALTER TABLE cube_levels DROP COLUMN name_key;"
                                         " ALTER TABLE cube_measures DROP COLUMN name_key", nullptr, nullptr, nullptr);
        sqlite3_close(old);
        ASSERT_EQ(rc, SQLITE_OK);
    }
    const auto oldCube = Cube::open(dePath);
    EXPECT_TRUE(oldCube->dimensions()[0].key.isEmpty());
    // Without keys the name decides: the German name finds measure 1 and the English one finds
    // nothing.
    EXPECT_EQ(oldCube->measureIndex(QStringLiteral("tblReports.numHours"), QStringLiteral("Stunden")), 1);
    EXPECT_EQ(oldCube->measureIndex(QStringLiteral("tblReports.numHours"), QStringLiteral("Hours")), -1);
    Query q;
    q.rows << FieldRef{QStringLiteral("Aufgabe"), QStringLiteral("Aufgabe")};
    // With no measures named, index 1 is Hours, which totals 39.5 as in the English cube.
    EXPECT_NEAR(oldCube->query(q).grandTotal(1).toDouble(), 39.5, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Db, CubeRoundTrip, testing::Values(Db::File, Db::Server), adotest::dbName);

// A reports database made by other tools, whose text columns compare exactly, then upgraded
// by the program, which makes the collation hl_nocase for the column it adds (strBody); one
// column (the task's name) later given hl_nocase by hand. The cube folds letter case in that
// column only, as the database's own GROUP BY does: "Acme" and "ACME" stay two customers,
// "Plan" and "PLAN" two subjects, "Design" and "DESIGN" are one task.
TEST(CubeServerCollation, FoldsOnlyTheColumnsWhoseCollationFolds) {
    // The tables are made directly on the server rather than through the data layer, with no
    // collation given to any column.
    adotest::TestDatabase db(Db::Server);
    ADOTEST_REQUIRE(db);
    const QString made = olaptest::runSql(db.serverDatabase(), {
        "CREATE TABLE tblReports (intReportID serial PRIMARY KEY, numHours real, strSubject varchar(255), strMonthName varchar(255), "
        "strWeekdayName varchar(255), dtmDate timestamp, curCost numeric(19, 4), dteReported timestamp, intPersonID integer, "
        "intMeta1ID integer, intMeta2ID integer, intMeta3ID integer)",
        "CREATE TABLE tblMeta1 (intMeta1ID serial PRIMARY KEY, strName varchar(255), strCategory varchar(255), strSuperCategory varchar(255), curRate numeric(19, 4))",
        "CREATE TABLE tblMeta2 (intMeta2ID serial PRIMARY KEY, strName varchar(255), strCategory varchar(255), strSuperCategory varchar(255), curRate numeric(19, 4))",
        "CREATE TABLE tblPersons (intPersonID serial PRIMARY KEY, strPersonName varchar(255), strPersonCategory varchar(255))",
    });
    ASSERT_EQ(made, QString());
    auto conn = db.open();
    // the program's upgrade: its new column compares without letter case
    exec(conn, QStringLiteral("ALTER TABLE tblReports ADD strBody [text] NULL"));
    ASSERT_EQ(olaptest::sqlValue(db.serverDatabase(), QStringLiteral("SELECT count(*) FROM pg_collation WHERE collname = 'hl_nocase'")),
              QStringLiteral("1"));
    // From here on only the task's name column folds letter case.
    ASSERT_EQ(olaptest::runSql(db.serverDatabase(), {"ALTER TABLE tblMeta2 ALTER COLUMN strName TYPE varchar(255) COLLATE hl_nocase"}), QString());
    const QStringList statements = {
        "INSERT INTO tblPersons (strPersonName, strPersonCategory) VALUES ('O''Neil', 'Sales')",
        "INSERT INTO tblPersons (strPersonName, strPersonCategory) VALUES ('o''neil', 'SALES')",
        "INSERT INTO tblMeta1 (strName, strCategory, strSuperCategory) VALUES ('Acme', 'Nord', 'Europa')",
        "INSERT INTO tblMeta1 (strName, strCategory, strSuperCategory) VALUES ('ACME', 'NORD', 'Europa')",
        "INSERT INTO tblMeta2 (strName) VALUES ('Design')",
        "INSERT INTO tblMeta2 (strName) VALUES ('DESIGN')",
        "INSERT INTO tblMeta2 (strName) VALUES ('Ärger')",
        "INSERT INTO tblMeta2 (strName) VALUES ('ärger')",
    };
    for (const QString& sql : statements) exec(conn, sql);
    // Persons 1 and 2, customers 1 and 2, and tasks 1 to 4 are the pairs inserted above.
    const ReportRow rows[] = {
        {"2021-03-01", 1, 1, 1, 1, "100", "Plan"}, {"2021-03-02", 2, 2, 2, 2, "NULL", "PLAN"},
        {"2021-03-03", 1, 2, 3, 3, "300", "plan"}, {"2021-03-04", 2, 1, 4, 4, "400", "Öl"},
        {"2021-04-05", 1, 1, 2, 5, "500", "ÖL"},   {"2021-04-06", 2, 2, 4, 6, "NULL", "Plan"},
    };
    insertReports(conn, rows);

    QTemporaryDir dir;
    const QString cubePath = dir.filePath(QStringLiteral("OutlookHoralind.cub"));
    Connection c;
    c.Open(creation(cubePath, db.connectionString()));
    const auto cube = c.cube();
    ASSERT_TRUE(cube);
    // the task's names fold as the server folds them; every other text is taken as it is
    const auto fold = [](const QString& s) {
        for (const char* task : {"design", "ärger"})
            if (s.toCaseFolded() == QString::fromUtf8(task)) return QString::fromUtf8(task);
        return s;
    };
    const SqlField fRegion{{"Region", "Region"}, "tblMeta1.strSuperCategory"}, fArea{{"Region", "Area"}, "tblMeta1.strCategory"},
        fCustomer{{"Region", "Customer"}, "tblMeta1.strName"}, fTask{{"Task", "Task"}, "tblMeta2.strName"},
        fDepartment{{"Department", "Department"}, "tblPersons.strPersonCategory"}, fPerson{{"Department", "Person"}, "tblPersons.strPersonName"},
        fSubject{{"Subject", "Subject"}, "tblReports.strSubject"};
    const SqlCase cases[] = {
        {{fRegion, fArea, fCustomer}, {fTask}},
        {{fTask}, {fDepartment, fPerson}},
        {{fSubject}, {fTask}},
        {{fTask, fSubject}, {}},
    };
    for (const SqlCase& sc : cases) expectTotalsAsSql(conn, *cube, sc, "server-made", fold);
    auto captions = [&](int dimension, int level) {
        QStringList out;
        for (const Member& m : cube->dimensions()[dimension].levels[level].members) out << m.caption;
        out.sort();
        return out;
    };
    // The customer pair stays two members. The four task spellings give two members, the five
    // subject spellings five, and the person pair two.
    EXPECT_EQ(captions(0, 2), (QStringList{"ACME", "Acme"}));
    EXPECT_EQ(captions(1, 0).size(), 2) << captions(1, 0).join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(captions(3, 0).size(), 5) << captions(3, 0).join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(captions(2, 1).size(), 2) << captions(2, 1).join(QLatin1Char(',')).toStdString();
}

// Rows alike in every member become one fact with their measures combined, so the fact count
// equals SQL's count of distinct member combinations.
TEST(CubeFacts, OneFactPerDistinctCombinationOfMembersAmongThousands) {
    adotest::TestDatabase db(Db::File);
    ADOTEST_REQUIRE(db);
    auto conn = db.open();
    adotest::createReportsSchema(conn);
    fill(conn);
    // 3,000 more rows: 1,500 subjects, each twice with the same members, spread over days
    conn->BeginTrans();
    auto cmd = ado::Command::create();
    cmd->setActiveConnection(conn);
    cmd->setCommandText(QStringLiteral("INSERT INTO tblReports (dtmDate, intPersonID, intMeta1ID, intMeta2ID, numHours, curCost, strSubject) "
                                       "VALUES (?, ?, ?, ?, 0.5, 10, ?)"));
    for (int i = 0; i < 3000; ++i) {
        // Subject S<s> goes to rows i and i + 1500. Date, person, customer and task derive from s
        // alone, so both rows share every member.
        const int s = i % 1500;
        cmd->Execute(nullptr, {QDateTime(QDate(2022, 1, 1).addDays(s % 400), QTime(0, 0)), s % 3 + 1, s % 3 + 1, s % 2 + 1,
                               QStringLiteral("S%1").arg(s)});
    }
    conn->CommitTrans();
    // fill's two identical rows of 2021-01-04 also count as one combination here.
    const qint64 distinct =
        conn->Execute(QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT dtmDate, intPersonID, intMeta1ID, intMeta2ID, strSubject "
                                     "FROM tblReports) x"))->Fields(0).Value().toLongLong();
    QTemporaryDir dir;
    Connection c;
    c.Open(creation(dir.filePath(QStringLiteral("x.cub")), db.connectionString()));
    const auto cube = c.cube();
    EXPECT_EQ(cube->factCount(), distinct);
    Query q;
    q.rows << FieldRef{QStringLiteral("Subject"), QStringLiteral("Subject")};
    q.measures << QStringLiteral("Appointments");
    const CrossTab t = cube->query(q);
    // 3010 is fill's 10 rows plus 3000. Each S subject counts 2, and 1500 of them must appear.
    EXPECT_EQ(t.grandTotal(0).toLongLong(), 3010);
    int twice = 0;
    for (int r = 0; r < t.rows.size(); ++r)
        if (t.rows[r].captions.first().startsWith(QLatin1Char('S'))) {
            EXPECT_EQ(t.rowTotal(r, 0).toLongLong(), 2) << t.rows[r].captions.first().toStdString();
            ++twice;
        }
    EXPECT_EQ(twice, 1500);
}

// The source is given in the DSN form, with DBQ naming the file. The setup connection is closed
// first.
TEST(CubeSource, FileDatabaseThroughDsnForm) {
    adotest::TestDatabase db(Db::File);
    ADOTEST_REQUIRE(db);
    auto conn = db.open();
    adotest::createReportsSchema(conn);
    fill(conn);
    conn->Close();
    QTemporaryDir dir;
    Connection c;
    c.Open(creation(dir.filePath(QStringLiteral("x.cub")), QStringLiteral("DSN=;DBQ=") + db.filePath() + QLatin1Char(';')));
    EXPECT_EQ(c.cube()->factCount() > 0, true);
    // A source on port 1 of the local host, which the build cannot reach. The refusal must not
    // quote the password, and no cube file may be left behind.
    const QString passwordSource = QStringLiteral("DRIVER=SQL Server;SERVER=127.0.0.1,1;DATABASE=x;UID=u;PWD=secret-word");
    Connection bad;
    QString text;
    try {
        bad.Open(creation(dir.filePath(QStringLiteral("y.cub")), passwordSource));
    } catch (const vb::Error& e) {
        EXPECT_EQ(e.number(), err::SourceFailed);
        text = e.description();
    }
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(text.contains(QStringLiteral("secret-word"))) << text.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("y.cub"))));
}

// The environment variable lists the usable provider names. When it is unset, "msolap" opens as
// MSOLAP.3. Asking without a version gives the first name listed ("MSOLAP.2"). A version not
// listed, or an empty list, is refused with ProviderNotFound.
TEST(CubeProvider, UsableNamesAndOpening) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("OutlookHoralind.cub"));
    ASSERT_NO_FATAL_FAILURE(makeSmallCube(path));
    struct Case {
        const char* usable;
        const char* asked;
        const char* provider;  // empty: refused
    };
    const Case cases[] = {
        {nullptr, "msolap", "MSOLAP.3"},     {"MSOLAP.2,MSOLAP", "MSOLAP", "MSOLAP.2"}, {"MSOLAP", "MSOLAP", "MSOLAP"},
        {"MSOLAP.2,MSOLAP", "MSOLAP.3", ""}, {"MSOLAP.3", "MSOLAP.3", "MSOLAP.3"},      {"", "MSOLAP", ""},
    };
    // The old value is saved and restored after the loop, which has no fatal assertions, so later
    // tests see it unchanged. isNull tells an unset variable from an empty one.
    const QByteArray saved = qgetenv("HORALIND_OLAP_PROVIDERS");
    for (const Case& c : cases) {
        if (c.usable) qputenv("HORALIND_OLAP_PROVIDERS", c.usable);
        else qunsetenv("HORALIND_OLAP_PROVIDERS");
        Connection view;
        const qint32 number = adotest::errorOf([&] { view.Open(QStringLiteral("provider=%1;data source=%2").arg(QLatin1String(c.asked), path)); });
        if (*c.provider) {
            EXPECT_EQ(number, 0) << c.asked;
            EXPECT_EQ(view.Provider(), QLatin1String(c.provider));
            // DefaultDatabase is the cube's name as read from the file.
            EXPECT_EQ(view.DefaultDatabase(), QStringLiteral("OutlookHoralindCube"));
        } else {
            EXPECT_EQ(number, err::ProviderNotFound) << c.asked;
        }
    }
    if (saved.isNull()) qunsetenv("HORALIND_OLAP_PROVIDERS");
    else qputenv("HORALIND_OLAP_PROVIDERS", saved);
    // A path to a file that does not exist is refused with OpenFailed.
    Connection missing;
    EXPECT_EQ(adotest::errorOf([&] { missing.Open(QStringLiteral("provider=msolap;data source=") + dir.filePath(QStringLiteral("none.cub"))); }),
              err::OpenFailed);
}

TEST(CubeTool, InfoAndQuery) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("OutlookHoralind.cub"));
    ASSERT_NO_FATAL_FAILURE(makeSmallCube(path));

    QProcess p;
    // info lists each level as name, type and member count, separated by tabs: 3 customers and 6
    // ISO weeks.
    p.start(QStringLiteral(OLAP_CUBE_TOOL), {QStringLiteral("info"), path});
    ASSERT_TRUE(p.waitForFinished());
    EXPECT_EQ(p.exitCode(), 0);
    const QString info = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(info.contains(QStringLiteral("  Level\tCustomer\tREGULAR\t3\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("  Level\tWeek\tWEEK\t6\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Measure\tHours\tSUM\n")));

    // Hours of the Build task by customer and calendar year. In 2021 customer 3 has 6 and customer
    // 2 has 3 + 8 = 11. Customer 1 has 2.5 in 2020 and 1.5 in 2025. 2024 drops out because its
    // only row belongs to the other task. The total is 2.5 + 17 + 1.5 = 21. Empty cells are empty
    // strings, and customer 3 comes first under the region listed first.
    p.start(QStringLiteral(OLAP_CUBE_TOOL), {QStringLiteral("query"), path, QStringLiteral("--rows"), QStringLiteral("Region.Customer"),
                                             QStringLiteral("--columns"), QStringLiteral("Date.Year"), QStringLiteral("--filter"),
                                             QStringLiteral("Task.Task=[Build]"), QStringLiteral("--measure"), QStringLiteral("Hours")});
    ASSERT_TRUE(p.waitForFinished());
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()),
              QStringLiteral("\t2020\t2021\t2025\tTotal\n"
                             "Cobalt\t\t6\t\t6\n"
                             "Acme\t2.5\t\t1.5\t4\n"
                             "Birch\t\t11\t\t11\n"
                             "Total\t2.5\t17\t1.5\t21\n"));

    // A missing file gives a nonzero exit and "does not exist" on the error stream.
    p.start(QStringLiteral(OLAP_CUBE_TOOL), {QStringLiteral("info"), dir.filePath(QStringLiteral("none.cub"))});
    ASSERT_TRUE(p.waitForFinished());
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardError().contains("does not exist"));
}

// Damaged and crafted cube files: each refused by the cube tool, its message naming the file,
// and by the cube's opening with BadCubeFile. A view (an endless one too) is never read: a read
// without end is a tool that does not end.
TEST(CubeFiles, DamagedFilesAreRefusedNamingThemAtOnce) {
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("Good.cub"));
    ASSERT_NO_FATAL_FAILURE(makeSmallCube(good));
    // The files are named by their kinds with spaces and an apostrophe, so the message must show
    // the path exactly as given.
    const auto damaged = olaptest::makeDamagedCubes(good, dir.path());
    ASSERT_FALSE(damaged.empty());
    for (const olaptest::DamagedCube& c : damaged) {
        SCOPED_TRACE(c.name.toStdString());
        QProcess p;
        p.start(QStringLiteral(OLAP_CUBE_TOOL), {QStringLiteral("info"), c.path});
        // The wait is bounded by kEventWaitMs, so an endless view fails the test instead of
        // hanging it.
        ASSERT_TRUE(p.waitForFinished(kEventWaitMs)) << "a file read without end";
        EXPECT_EQ(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // The message must hold the file's native path and its kind's reason, and Cube::open must
        // throw BadCubeFile for the same file.
        EXPECT_TRUE(err.contains(QDir::toNativeSeparators(c.path))) << err.toStdString();
        EXPECT_TRUE(err.contains(c.why)) << err.toStdString();
        EXPECT_EQ(adotest::errorOf([&] { Cube::open(c.path); }), err::BadCubeFile);
    }
}

// A build that was killed leaves its locked temporary file unlocked: the next build removes it,
// and leaves one that a running build holds and files it did not make.
TEST(CubeFiles, TemporaryFilesOfEndedBuildsAreRemoved) {
    QTemporaryDir dir;
    auto touch = [&](const QString& name) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("half a cube");
    };
    // Of the four dot-named files, the build removes only the one in the builder's form for this
    // cube that nobody locks; "mine" in place of the hex part is not that form.
    touch(QStringLiteral(".OutlookHoralind.cub.0a1b2c3d.tmp"));  // ended on the way
    touch(QStringLiteral(".OutlookHoralind.cub.mine.tmp"));      // not the builder's
    touch(QStringLiteral(".Other.cub.0a1b2c3d.tmp"));            // another cube's
    touch(QStringLiteral(".OutlookHoralind.cub.99999999.tmp"));  // being written
    // The exclusive lock stands for a build still running. It is released only after the build,
    // which must leave that file in place.
    win::FileLock running;
    ASSERT_TRUE(running.open(dir.filePath(QStringLiteral(".OutlookHoralind.cub.99999999.tmp")), win::FileLock::Existing));
    ASSERT_EQ(running.lock(win::FileLock::Exclusive), win::FileLock::Locked);
    ASSERT_NO_FATAL_FAILURE(makeSmallCube(dir.filePath(QStringLiteral("OutlookHoralind.cub"))));
    running.release();
    // QDir::Hidden is needed to list the dot-prefixed names.
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    EXPECT_EQ(left, (QStringList{".Other.cub.0a1b2c3d.tmp", ".OutlookHoralind.cub.99999999.tmp", ".OutlookHoralind.cub.mine.tmp",
                                 "OutlookHoralind.cub"}));
}

// A folder the build may not write to: the message names the cube, not its temporary file.
// The superuser writes into any folder, so as root the test runs again as "nobody".
TEST(CubeFiles, AReadOnlyFolderIsNamedByTheCube) {
    HL_RUN_AS_NOBODY_WHEN_ROOT();
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("read only"));
    QDir().mkpath(folder);
    // The owner may read and enter the folder but not write to it, so the build cannot create its
    // file there.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    adotest::TestDatabase db(Db::File);
    ADOTEST_REQUIRE(db);
    auto conn = db.open();
    adotest::createReportsSchema(conn);
    fill(conn);
    QString text;
    try {
        Connection maker;
        maker.Open(creation(folder + QStringLiteral("/OutlookHoralind.cub"), db.connectionString()));
    } catch (const vb::Error& e) {
        EXPECT_EQ(e.number(), err::WriteFailed);
        text = e.description();
    }
    // Write permission is given back before the checks.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The trailing space requires the cube's own path to end at that point in the message rather
    // than run on into a temporary name; ".tmp" must not appear anywhere.
    EXPECT_TRUE(text.contains(QDir::toNativeSeparators(folder + QStringLiteral("/OutlookHoralind.cub")) + QLatin1Char(' '))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral(".tmp"))) << text.toStdString();
}
