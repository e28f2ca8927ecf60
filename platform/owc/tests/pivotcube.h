#pragma once
// A small cube for the pivot table tests, built through the cube provider from a file
// database made in the test: work entries by customer (region, area, customer), person
// (department, person) and date (year, quarter, month), counted and summed (hours, cost).
#include "platform/ado/connection.h"
#include "platform/ado/dao.h"
#include "platform/ado/recordset.h"
#include "platform/olap/connection.h"
#include "platform/vb/error.h"
#include "platform/win/locale.h"

#include <QDir>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>

#include <functional>

namespace pivottest {

inline const char* kCreateCube =
    "CREATE CUBE [WorkCube] ( "
    "DIMENSION [Region], LEVEL [All] TYPE ALL, LEVEL [Region], LEVEL [Area], LEVEL [Customer],"
    "DIMENSION [Department], LEVEL [All] TYPE ALL, LEVEL [Department], LEVEL [Person],"
    "DIMENSION [Date] TYPE TIME, LEVEL [All] TYPE ALL, LEVEL [Year] TYPE YEAR, LEVEL [Quarter] TYPE QUARTER, "
    "LEVEL [Month] TYPE MONTH, LEVEL [Day] TYPE DAY, "
    "MEASURE [Entries] FUNCTION COUNT, MEASURE [Hours] FUNCTION SUM, MEASURE [Cost] FUNCTION SUM )";

inline const char* kInsert =
    "INSERT INTO WorkCube([Customer], [Area], [Region].[Region], [Person], [Department].[Department], [Date], "
    "[Entries], [Hours], [Cost]) SELECT strCustomer, strArea, strRegion, strPerson, strDepartment, dtmDate, "
    "intID, numHours, curCost FROM tblWork";

struct Entry {
    const char* region;
    const char* area;
    const char* customer;
    const char* department;
    const char* person;
    const char* date;  // yyyy-mm-dd
    double hours;
    const char* cost;  // "NULL" for none
};

// Three years, two regions with two areas each (one area, "Far", only ever appears in 2020),
// two departments; one customer ("Idle") of a third region is only in the source of the
// empty-member cases.
inline const Entry kEntries[] = {
    {"Europe", "North", "Acme", "Sales", "Ann", "2020-02-10", 2.5, "250"},
    {"Europe", "North", "Birch", "Sales", "Bob", "2020-05-11", 1, "NULL"},
    {"Europe", "Far", "Fjord", "Support", "Zoe", "2020-11-30", 4, "400"},
    {"Europe", "North", "Acme", "Support", "Zoe", "2021-01-04", 3, "300"},
    {"America", "West", "Cobalt", "Sales", "Ann", "2021-03-15", 4.25, "425"},
    {"America", "West", "Cobalt", "Sales", "Ann", "2021-03-16", 0.75, "NULL"},
    {"America", "East", "Dune", "Support", "Yves", "2021-07-01", 6, "600"},
    {"Europe", "North", "Birch", "Sales", "Bob", "2022-04-01", 8, "800"},
    {"America", "East", "Dune", "Sales", "Ann", "2022-10-30", 5, "500"},
    {"America", "West", "Cobalt", "Support", "Yves", "2022-12-31", 7.5, "750"},
};

inline void exec(const ado::ConnectionPtr& c, const QString& sql) { c->Execute(sql); }

struct Source {
    QString dbPath;
    ado::ConnectionPtr connection;
};

// The source database in the folder, filled with the entries.
inline Source makeSource(const QString& folder)
{
    Source s;
    s.dbPath = QDir(folder).filePath(QStringLiteral("Source.mdb"));
    ado::dao::CreateDatabase(s.dbPath)->Close();
    s.connection = ado::Connection::create();
    s.connection->Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + s.dbPath);
    exec(s.connection, QStringLiteral("CREATE TABLE tblWork (intID INTEGER PRIMARY KEY, strRegion TEXT(50), strArea TEXT(50), "
                                      "strCustomer TEXT(50), strDepartment TEXT(50), strPerson TEXT(50), dtmDate DATETIME, "
                                      "intYear INTEGER, numHours DOUBLE, curCost CURRENCY)"));
    int id = 0;
    for (const Entry& e : kEntries)
        exec(s.connection,
             QStringLiteral("INSERT INTO tblWork (intID, strRegion, strArea, strCustomer, strDepartment, strPerson, dtmDate, "
                            "intYear, numHours, curCost) VALUES (%1, '%2', '%3', '%4', '%5', '%6', #%7#, %8, %9, %10)")
                 .arg(++id)
                 .arg(QLatin1String(e.region), QLatin1String(e.area), QLatin1String(e.customer), QLatin1String(e.department),
                      QLatin1String(e.person), QLatin1String(e.date))
                 .arg(QString::fromLatin1(e.date).left(4).toInt())
                 .arg(e.hours)
                 .arg(QLatin1String(e.cost)));
    return s;
}

inline QString quoted(const QString& v)
{
    return QLatin1Char('"') + QString(v).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
}

// Builds the cube file in the folder from the source; returns its path.
inline QString buildCube(const QString& folder, const Source& source, const QString& fileName = QStringLiteral("Work.cub"))
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(fileName);
    olap::Connection c;
    c.Open(QStringLiteral("Provider=MSOLAP; Initial Catalog=[WorkCube]; Data Source=") + path + QStringLiteral("; CreateCube=") +
           QString::fromLatin1(kCreateCube) + QStringLiteral("; InsertInto=") + quoted(QString::fromLatin1(kInsert)) +
           QStringLiteral(";Source_DSN=") + quoted(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + source.dbPath));
    return path;
}

// The error number an action fails with, 0 when it succeeds.
inline qint32 errorOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const vb::Error& e) {
        return e.number();
    }
    return 0;
}

// A test on the small cube, built anew in a temporary folder for each test.
class CubeTest : public testing::Test {
protected:
    void SetUp() override
    {
        // the numbers as a user of en_US reads them, whatever the test run's environment
        win::setUserLocaleName(QStringLiteral("en_US.UTF-8"));
        ASSERT_TRUE(dir.isValid());
        source = makeSource(dir.path());
        cubePath = buildCube(dir.filePath(QStringLiteral("cubes")), source);
    }
    void TearDown() override { win::setUserLocaleName(std::nullopt); }
    QTemporaryDir dir;
    Source source;
    QString cubePath;
};

}  // namespace pivottest
