// The pivot table bound to a cube on the analysis server (a database of the test PostgreSQL
// server) shows what it shows bound to the cube's file. Skipped without HORALIND_TEST_PG.
#include "pivotcube.h"
#include "platform/ado/connectionstring.h"
#include "platform/olap/errors.h"
#include "platform/olap/server.h"
#include "platform/olap/tests/servertest.h"
#include "platform/owc/pivottable.h"

#include <gtest/gtest.h>

using namespace olaptest;

namespace {

class ServerPivot : public pivottest::CubeTest {
protected:
    void SetUp() override {
        if (!hltest::testServerConfigured()) GTEST_SKIP() << "HORALIND_TEST_PG is not set";
        pivottest::CubeTest::SetUp();
        db = uniqueName(QStringLiteral("hl_pivot"));
        ASSERT_EQ(scratch.database(db), QString());
        olap::publishCube(cubePath, serverConnection(), QStringLiteral("Work"));
        // the cube once more under a second name, without the support department
        source.connection->Execute(QStringLiteral("DELETE FROM tblWork WHERE strDepartment = 'Support'"));
        salesPath = pivottest::buildCube(dir.filePath(QStringLiteral("sales")), source, QStringLiteral("Sales.cub"));
        olap::publishCube(salesPath, serverConnection(), QStringLiteral("Sales"));
    }
    // The viewer's pivot string of step 1 (the operating-system login: PGUSER below).
    QString serverConnection() const {
        return QStringLiteral("Provider=MSOLAP.3;Persist Security Info=True;User ID=\"\";Safety Options=2;Data Source=%1;Initial Catalog=%2;Location=%1")
            .arg(serverName(), ado::ConnectionString::quoteValue(db));
    }
    static QString fileConnection(const QString& path) { return QStringLiteral("Provider=MSOLAP.3;Data Source=") + path; }

    // Every item text and every cell of two pivot tables agree; answers the number of cells.
    static int expectSameView(const owc::PivotModel& a, const owc::PivotModel& b) {
        EXPECT_EQ(a.rowItems().size(), b.rowItems().size());
        EXPECT_EQ(a.columnItems().size(), b.columnItems().size());
        EXPECT_EQ(a.totalCount(), b.totalCount());
        if (a.rowItems().size() != b.rowItems().size() || a.columnItems().size() != b.columnItems().size()) return 0;
        int cells = 0;
        for (int r = 0; r < a.rowItems().size(); ++r) EXPECT_EQ(a.rowItems()[r].text(), b.rowItems()[r].text());
        for (int c = 0; c < a.columnItems().size(); ++c) EXPECT_EQ(a.columnItems()[c].text(), b.columnItems()[c].text());
        for (int t = 0; t < a.totalCount(); ++t)
            for (int r = 0; r < a.rowItems().size(); ++r)
                for (int c = 0; c < a.columnItems().size(); ++c, ++cells) EXPECT_EQ(a.text(r, c, t), b.text(r, c, t)) << r << "," << c;
        return cells;
    }

    QString db;
    QString salesPath;
    ServerScratch scratch;
    EnvScope os{"PGUSER", adminUser().toUtf8()};
};

TEST_F(ServerPivot, TheServerCubeShowsTheCellsOfItsFile) {
    const struct {
        const char* name;
        std::function<void(owc::PivotModel&)> layout;
    } layouts[] = {
        {"customers by years, hours and cost",
         [](owc::PivotModel& m) {
             m.addField(owc::PivotArea::Row, QStringLiteral("Region"), QStringLiteral("Customer"));
             m.addField(owc::PivotArea::Column, QStringLiteral("Date"), QStringLiteral("Year"));
             m.addTotal(QStringLiteral("Hours"));
             m.addTotal(QStringLiteral("Cost"));
         }},
        {"regions expanded, persons, one year",
         [](owc::PivotModel& m) {
             m.addField(owc::PivotArea::Row, QStringLiteral("Region"));
             m.expandAll(QStringLiteral("Region"), true);
             m.addField(owc::PivotArea::Column, QStringLiteral("Department"), QStringLiteral("Person"));
             m.addField(owc::PivotArea::Filter, QStringLiteral("Date"));
             m.setFilter(QStringLiteral("Date"), QStringLiteral("Year"), {QStringLiteral("2021")});
             m.addTotal(QStringLiteral("Entries"));
         }},
    };
    for (const auto& k : layouts) {
        SCOPED_TRACE(k.name);
        owc::PivotTable onFile(11), onServer(11);
        onFile.setConnectionString(fileConnection(cubePath));
        onFile.setDataMember(QStringLiteral("WorkCube"));
        onServer.setConnectionString(serverConnection());
        EXPECT_FALSE(onServer.model()->isBound());
        onServer.setDataMember(QStringLiteral("Work"));
        EXPECT_EQ(onServer.DataMember(), QStringLiteral("Work"));
        k.layout(*onFile.model());
        k.layout(*onServer.model());
        EXPECT_GT(expectSameView(*onFile.model(), *onServer.model()), 4);

        // the server's other cube, chosen by the data member on the same connection
        owc::PivotTable salesFile(11);
        salesFile.setConnectionString(fileConnection(salesPath));
        salesFile.setDataMember(QStringLiteral("WorkCube"));
        k.layout(*salesFile.model());
        onServer.setConnectionString(serverConnection());
        onServer.setDataMember(QStringLiteral("Sales"));
        k.layout(*onServer.model());
        expectSameView(*salesFile.model(), *onServer.model());

        // a layout saved on the server opens again on a new pivot table
        owc::PivotTable reopened(11);
        reopened.setXMLData(onServer.XMLData());
        EXPECT_EQ(reopened.DataMember(), QStringLiteral("Sales"));
        expectSameView(*salesFile.model(), *reopened.model());
    }
}

TEST_F(ServerPivot, ADataMemberTheDatabaseDoesNotHoldFailsAtOnce) {
    owc::PivotTable p(11);
    p.setConnectionString(serverConnection());
    EXPECT_EQ(pivottest::errorOf([&] { p.setDataMember(QStringLiteral("None")); }), owc::pivot::NoCube);
    p.setDataMember(QStringLiteral("Work"));
    p.model()->addField(owc::PivotArea::Row, QStringLiteral("Region"));
    // a layout naming a cube the server does not have leaves the view as it was
    QString xml = p.XMLData();
    xml.replace(QStringLiteral("name=\"Work\""), QStringLiteral("name=\"None\""));
    EXPECT_EQ(pivottest::errorOf([&] { p.setXMLData(xml); }), owc::pivot::NoCube);
    EXPECT_EQ(p.DataMember(), QStringLiteral("Work"));
    EXPECT_EQ(p.model()->fieldNames(owc::PivotArea::Row), QStringList({"Region"}));
    // a server that refuses the login fails when the connection string is set
    EXPECT_EQ(pivottest::errorOf([&] {
                  p.setConnectionString(QStringLiteral("Provider=MSOLAP;Data Source=%1;Initial Catalog=%2;User ID=hl_nobody_here")
                                            .arg(serverName(), db));
              }),
              olap::err::LoginFailed);
    EXPECT_EQ(p.DataMember(), QStringLiteral("Work"));
}

}  // namespace
