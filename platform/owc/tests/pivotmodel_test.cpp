// The pivot table without a window, on a small cube built in the test: every cell of a table of
// layouts against the same rows grouped by SQL, expanding and collapsing, the totals, the layout
// as XML and the failures of the binding.
#include "pivotcube.h"
#include "platform/olap/errors.h"
#include "platform/owc/pivotmodel.h"
#include "platform/vb/error.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace owc;
using namespace pivottest;

namespace {

// The source column of each level used below.
QString columnOf(const QString& dimension, const QString& level)
{
    // The keys are "dimension/level". Any other level, such as Date/Quarter, gives an empty
    // string, which the layout test stops on.
    static const QMap<QString, QString> columns = {
        {"Region/Region", "strRegion"},       {"Region/Area", "strArea"},       {"Region/Customer", "strCustomer"},
        {"Department/Department", "strDepartment"}, {"Department/Person", "strPerson"}, {"Date/Year", "intYear"},
    };
    return columns.value(dimension + QLatin1Char('/') + level);
}

// One row of a GROUP BY over tblWork: the grouped columns' values as text and the three
// aggregates.
struct Group {
    QStringList values;  // per position, rows then columns
    qint64 count = 0;
    double hours = 0;
    // A QVariant keeps SQL's NULL sum apart from 0. For example, Bob's 2020 entry in North has
    // only a NULL cost, so its group's cost is null.
    QVariant cost;
};

class PivotModelTest : public CubeTest {
protected:
    // The fixture's cube file with a versioned provider name; bind and the binding test compare
    // against this exact text.
    QString connection() const { return QStringLiteral("Provider=MSOLAP.3;Data Source=") + cubePath; }
    void bind(PivotModel& m) const
    {
        m.setConnectionString(connection());
        m.setDataMember(QStringLiteral("WorkCube"));
    }
    // For example, groupBy({"strRegion"}, "intYear = 2021") runs SELECT strRegion, COUNT(intID),
    // SUM(numHours), SUM(curCost) FROM tblWork WHERE intYear = 2021 GROUP BY strRegion. That gives
    // America 3 entries, 11 hours and cost 425 + 600 = 1025, and Europe 1 entry, 3 hours and cost
    // 300.
    QList<Group> groupBy(const QStringList& columns, const QString& where) const
    {
        QString sql = QStringLiteral("SELECT %1, COUNT(intID), SUM(numHours), SUM(curCost) FROM tblWork").arg(columns.join(", "));
        if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
        sql += QStringLiteral(" GROUP BY ") + columns.join(", ");
        QList<Group> out;
        auto rs = source.connection->Execute(sql);
        while (!rs->Eof()) {
            Group g;
            // The aggregates follow the grouped columns, so they sit at columns.size() and the two
            // indexes after it.
            for (int i = 0; i < columns.size(); ++i) g.values << rs->Fields(i).Value().toString();
            g.count = rs->Fields(columns.size()).Value().toLongLong();
            g.hours = rs->Fields(columns.size() + 1).Value().toDouble();
            g.cost = rs->Fields(columns.size() + 2).Value();
            out << g;
            rs->MoveNext();
        }
        return out;
    }
};

// Maps each (dimension index, level index) position of an axis to its source column, in axis
// order.
QStringList positionColumns(const PivotModel& m, const QList<QPair<int, int>>& positions)
{
    QStringList out;
    const auto& dims = m.cube()->dimensions();
    for (const auto& [d, l] : positions) out << columnOf(dims[d].name, dims[d].levels[l].name);
    return out;
}

// Every cell of the view (members, subtotals and grand totals, every total) against the
// grouped rows: the sum of the groups whose values match the captions the two items fill.
void expectCellsMatch(const PivotModel& m, const QList<Group>& groups, const std::string& what)
{
    // The number of row positions; a group's column values begin at this index.
    const int nr = int(m.rowPositions().size());
    // An empty key at a position means the item spans every member there, as a subtotal or grand
    // total does. So only positions with a key are compared, by caption against the group's text.
    auto matches = [&](const Group& g, const PivotItem& r, const PivotItem& c) {
        for (int p = 0; p < r.keys.size(); ++p)
            if (!r.keys[p].isEmpty() && g.values[p] != r.captions[p]) return false;
        for (int p = 0; p < c.keys.size(); ++p)
            if (!c.keys[p].isEmpty() && g.values[nr + p] != c.captions[p]) return false;
        return true;
    };
    int cells = 0;
    for (int r = 0; r < m.rowItems().size(); ++r)
        for (int c = 0; c < m.columnItems().size(); ++c) {
            qint64 count = 0;
            double hours = 0, cost = 0;
            bool hasHours = false, hasCost = false;
            for (const Group& g : groups)
                if (matches(g, m.rowItems()[r], m.columnItems()[c])) {
                    count += g.count;
                    hours += g.hours;
                    hasHours = true;
                    // Cost sums only non-null group costs, so a cell whose matching costs are all
                    // NULL must be null.
                    if (!g.cost.isNull()) cost += g.cost.toDouble(), hasCost = true;
                }
            const std::string at = what + " row " + m.rowItems()[r].text().toStdString() + " column " +
                                   m.columnItems()[c].text().toStdString();
            for (int t = 0; t < m.totalCount(); ++t) {
                // by the measure's source column, in whichever language the cube names it
                const auto& measures = m.cube()->measures();
                // The total's measure is resolved through the cube's measure list to its key, the
                // source column, which stays the same whatever language the cube's names are in.
                const QString key = measures.value(m.cube()->measureIndex({}, m.total(t)->measure())).key;
                const QString measure = key == QLatin1String("intID")      ? QStringLiteral("Entries")
                                        : key == QLatin1String("numHours") ? QStringLiteral("Hours")
                                        : key == QLatin1String("curCost")  ? QStringLiteral("Cost")
                                                                           : QString();
                EXPECT_FALSE(measure.isEmpty()) << key.toStdString();
                const QVariant v = m.value(r, c, t);
                if (measure == QLatin1String("Entries")) {
                    EXPECT_EQ(v.toLongLong(), count) << at;
                }
                if (measure == QLatin1String("Hours")) {
                    // The Hours cell is null exactly when no group matched the row and column.
                    EXPECT_EQ(v.isNull(), !hasHours) << at;
                    EXPECT_NEAR(v.toDouble(), hours, 1e-9) << at;
                }
                if (measure == QLatin1String("Cost")) {
                    EXPECT_EQ(v.isNull(), !hasCost) << at;
                    EXPECT_NEAR(v.toDouble(), cost, 1e-9) << at;
                }
                ++cells;
            }
        }
    // Guards against a view with no cells passing with nothing checked.
    EXPECT_GT(cells, 0) << what;
}

// The member items' caption tuples of an axis.
QSet<QStringList> memberTuples(const QList<PivotItem>& items)
{
    QSet<QStringList> out;
    for (const PivotItem& i : items)
        if (i.kind == PivotItem::Member) out.insert(i.captions);
    return out;
}

struct LayoutCase {
    const char* name;
    // Builds the case's layout on a freshly bound model.
    std::function<void(PivotModel&)> apply;
    const char* where;       // the same filter in SQL
    bool emptyRows = false;  // rows list every member, also without entries
};

TEST_F(PivotModelTest, EveryCellOfATableOfLayoutsEqualsTheGroupedRows)
{
    const LayoutCase cases[] = {
        {"one level on rows",
         [](PivotModel& m) {
             m.addField(PivotArea::Row, "Region", "Area");
             m.addTotal("Hours");
         },
         ""},
        {"two levels nested, two dimensions",
         [](PivotModel& m) {
             m.addField(PivotArea::Row, "Department");
             m.addField(PivotArea::Row, "Region", "Area");
             m.addTotal("Entries");
             m.addTotal("Cost");
         },
         ""},
        {"two levels of one dimension, all expanded",
         [](PivotModel& m) {
             m.addField(PivotArea::Row, "Region");
             m.expandAll("Region", true);
             m.addTotal("Hours");
         },
         ""},
        {"a time level on columns",
         [](PivotModel& m) {
             m.addField(PivotArea::Row, "Department", "Person");
             m.addField(PivotArea::Column, "Date", "Year");
             m.addTotal("Hours");
             m.addTotal("Cost");
         },
         ""},
        {"a filter on a member of a higher level",
         [](PivotModel& m) {
             m.addField(PivotArea::Row, "Department", "Person");
             m.addField(PivotArea::Column, "Date", "Year");
             m.addField(PivotArea::Filter, "Region");
             // Filter keys are bracketed member names from the top level down, such as
             // "[America].[West]" for an area.
             m.setFilter("Region", "Region", {"[Europe]"});
             m.addTotal("Entries");
         },
         "strRegion = 'Europe'"},
        {"a filter on a row field's member",
         [](PivotModel& m) {
             m.addField(PivotArea::Row, "Region", "Customer");
             m.setFilter("Region", "Area", {"[America].[West]", "[Europe].[Far]"});
             m.addTotal("Hours");
         },
         "strArea IN ('West', 'Far')"},
        {"two totals",
         [](PivotModel& m) {
             m.addField(PivotArea::Row, "Region");
             m.addField(PivotArea::Column, "Department");
             m.addTotal("Hours");
             m.addTotal("Entries");
         },
         ""},
        {"empty members off",
         [](PivotModel& m) {
             m.addField(PivotArea::Row, "Region", "Area");
             m.addField(PivotArea::Filter, "Date");
             m.setFilter("Date", "Year", {"2021"});
             m.addTotal("Entries");
             m.addTotal("Hours");
         },
         "intYear = 2021"},
        {"empty members on",
         [](PivotModel& m) {
             m.addField(PivotArea::Row, "Region", "Area");
             m.addField(PivotArea::Filter, "Date");
             m.setFilter("Date", "Year", {"2021"});
             m.addTotal("Entries");
             m.addTotal("Hours");
             // Only this case turns on empty members; the SQL filter is the same as in the case
             // before it.
             m.ActiveView()->RowAxis()->setDisplayEmptyMembers(true);
         },
         "intYear = 2021", true},
    };
    for (const LayoutCase& c : cases) {
        // Each case gets a fresh model, so no layout carries over.
        PivotModel m;
        bind(m);
        c.apply(m);
        const QStringList rowCols = positionColumns(m, m.rowPositions());
        const QStringList cols = rowCols + positionColumns(m, m.columnPositions());
        // A level without a source column would put an empty name into the SQL, so the case stops
        // here.
        ASSERT_FALSE(cols.contains(QString())) << c.name;
        const QList<Group> groups = groupBy(cols, QString::fromLatin1(c.where));
        expectCellsMatch(m, groups, c.name);

        // the row members are the grouped rows' (or, with empty members, every member)
        QSet<QStringList> expected;
        // With empty members, the expected rows come from the unfiltered grouping. For example,
        // "empty members on" with 2021 expects all four areas even though Far had no 2021 entry.
        for (const Group& g : (c.emptyRows ? groupBy(rowCols, {}) : groups)) expected.insert(g.values.mid(0, rowCols.size()));
        EXPECT_EQ(memberTuples(m.rowItems()), expected) << c.name;
    }
}

TEST_F(PivotModelTest, EmptyMembersShowWithoutValuesOnlyWhenAsked)
{
    PivotModel m;
    bind(m);
    m.addField(PivotArea::Row, "Region", "Area");
    // The Date filter is set without adding Date as a field.
    m.setFilter("Date", "Year", {"2020"});
    m.addTotal("Hours");
    QStringList shown;
    for (const PivotItem& i : m.rowItems()) shown << i.text();
    // The 2020 entries are only in North and Far, and Far is listed before North under Europe.
    EXPECT_EQ(shown, QStringList({"Far", "North", "Grand Total"}));
    m.ActiveView()->RowAxis()->setDisplayEmptyMembers(true);
    shown.clear();
    for (int r = 0; r < m.rowItems().size(); ++r) {
        shown << m.rowItems()[r].text();
        if (m.rowItems()[r].text() == QLatin1String("West")) {
            // West has no 2020 hours, so its cell is null rather than 0.
            EXPECT_TRUE(m.value(r, 0, 0).isNull());
        }
    }
    EXPECT_EQ(shown, QStringList({"East", "West", "Far", "North", "Grand Total"}))
        << "every area, under its own region only";
}

TEST_F(PivotModelTest, EmptyMembersNeverBringBackFilteredOnes)
{
    // Customers across, departments down, a filter on the customers at one of their levels:
    // with empty members on, only members the filter keeps come back.
    struct Case {
        const char* name;
        const char* level;
        QStringList keys;
        QStringList columns;  // the customers shown, without the grand total
    };
    // Each case lists which customers must remain. A region or area key keeps every customer below
    // it: "[America]" keeps Dune and Cobalt, and "[Europe].[Far]" keeps only Fjord.
    const Case cases[] = {
        {"one customer", "Customer", {"[Europe].[North].[Acme]"}, {"Acme"}},
        {"two customers", "Customer", {"[Europe].[North].[Acme]", "[America].[East].[Dune]"}, {"Dune", "Acme"}},
        {"a region above", "Region", {"[America]"}, {"Dune", "Cobalt"}},
        {"an area above", "Area", {"[Europe].[Far]"}, {"Fjord"}},
    };
    for (const Case& c : cases) {
        PivotModel m;
        bind(m);
        m.addField(PivotArea::Row, "Department");
        m.addField(PivotArea::Column, "Region", "Customer");
        m.addTotal("Hours");
        m.setFilter("Region", QString::fromLatin1(c.level), c.keys);
        m.ActiveView()->ColumnAxis()->setDisplayEmptyMembers(true);
        m.ActiveView()->RowAxis()->setDisplayEmptyMembers(true);
        QStringList shown;
        for (const PivotItem& i : m.columnItems())
            if (i.kind == PivotItem::Member) shown << i.text();
        // Compared as sets, so the order the customers are listed in does not matter.
        EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()), QSet<QString>(c.columns.begin(), c.columns.end())) << c.name;
    }
    // a filter on a level below the axis' keeps the members above that hold a kept one
    PivotModel m;
    bind(m);
    m.addField(PivotArea::Column, "Region", "Region");
    m.addTotal("Hours");
    m.setFilter("Region", "Customer", {"[Europe].[Far].[Fjord]"});
    m.ActiveView()->ColumnAxis()->setDisplayEmptyMembers(true);
    QStringList shown;
    for (const PivotItem& i : m.columnItems()) shown << i.text();
    // Fjord is a Europe customer, so Europe stays and America is dropped even with empty members
    // on.
    EXPECT_EQ(shown, QStringList({"Europe", "Grand Total"}));
}

TEST_F(PivotModelTest, ExpandingAMemberShowsTheLevelBelowItAndCollapsingHidesIt)
{
    PivotModel m;
    bind(m);
    m.addField(PivotArea::Row, "Region");
    m.addField(PivotArea::Column, "Date", "Year");
    m.addTotal("Hours");
    auto texts = [&] {
        QStringList out;
        for (const PivotItem& i : m.rowItems()) out << i.text();
        return out;
    };
    EXPECT_EQ(texts(), QStringList({"America", "Europe", "Grand Total"}));
    // A collapsed member with a level below it is marked expandable.
    EXPECT_TRUE(m.rowItems()[0].expandable);

    m.setExpanded("Region", "Region", "[Europe]", true);
    // Expanding inserts Europe's areas before a "Europe Total" subtotal; collapsed America gets no
    // subtotal line.
    EXPECT_EQ(texts(), QStringList({"America", "Far", "North", "Europe Total", "Grand Total"}));
    const QList<Group> groups = groupBy({"strRegion", "strArea", "intYear"}, {});
    expectCellsMatch(m, groups, "Europe expanded");

    // a nested field under a collapsed member still adds up over the hidden level
    m.addField(PivotArea::Row, "Department");
    // With Department nested under Region, the test expects every cell to match a grouping that
    // also includes strArea, although Europe's areas are the only expanded ones.
    expectCellsMatch(m, groupBy({"strRegion", "strArea", "strDepartment", "intYear"}, {}), "nested under a collapsed member");

    m.setExpanded("Region", "Region", "[Europe]", false);
    // Collapsing and removing the nested field brings back the first view exactly.
    m.removeField("Department");
    EXPECT_EQ(texts(), QStringList({"America", "Europe", "Grand Total"}));
    EXPECT_FALSE(m.isExpanded("Region", "Region", "[Europe]"));
}

TEST_F(PivotModelTest, SubtotalsAndGrandTotalsCanBeSwitchedOff)
{
    PivotModel m;
    bind(m);
    m.addField(PivotArea::Row, "Region");
    m.expandAll("Region", true);
    m.addTotal("Entries");
    const int all = int(m.rowItems().size());
    const auto subtotals = std::count_if(m.rowItems().begin(), m.rowItems().end(),
                                         [](const PivotItem& i) { return i.kind == PivotItem::Subtotal; });
    // expandAll on Region opens its area and customer levels. Each region and each area gets a
    // subtotal, 2 + 4 = 6, and the customers, at the lowest level, get none.
    EXPECT_EQ(subtotals, 6) << "two regions and four areas";
    m.setDisplaySubtotals(false);
    EXPECT_EQ(int(m.rowItems().size()), all - 6);
    m.setDisplayGrandTotals(false);
    // With both kinds of totals off, only member items are left.
    for (const PivotItem& i : m.rowItems()) EXPECT_EQ(i.kind, PivotItem::Member);
}

TEST_F(PivotModelTest, TotalsOfTheDataAxis)
{
    PivotModel m;
    bind(m);
    PivotTotals* totals = m.ActiveView()->DataAxis()->Totals();
    EXPECT_EQ(totals->Count(), 0);
    // With no row or column fields, these axes are null, while the data axis and its totals
    // already exist.
    EXPECT_EQ(m.ActiveView()->RowAxis(), nullptr);
    EXPECT_EQ(m.ActiveView()->ColumnAxis(), nullptr);
    m.addTotal("Hours");
    m.addTotal("Entries");
    ASSERT_EQ(totals->Count(), 2);
    EXPECT_EQ(totals->Item(0)->Caption(), "Hours");
    EXPECT_EQ(totals->Item(1)->Caption(), "Entries");
    // A new total starts with a non-empty number format.
    EXPECT_FALSE(totals->Item(0)->NumberFormat().isEmpty());
    totals->Item(0)->setNumberFormat("0.0");
    // With no fields, the one cell sums all ten entries' hours: 2.5 + 1 + 4 + 3 + 4.25 + 0.75 + 6
    // + 8 + 5 + 7.5 = 42, shown as "42.0" under "0.0".
    EXPECT_EQ(m.text(0, 0, 0), "42.0");
    // Item past the last index raises SubscriptOutOfRange.
    EXPECT_EQ(errorOf([&] { totals->Item(2); }), vb::err::SubscriptOutOfRange);
    // Adding an existing total at position 0 moves it there instead of adding a second one, so the
    // count stays 2.
    m.addTotal("Entries", 0);
    EXPECT_EQ(totals->Item(0)->Caption(), "Entries") << "a total dropped again moves";
    EXPECT_EQ(totals->Count(), 2);
    // removeField also removes a total by its measure name.
    m.removeField("Entries");
    EXPECT_EQ(totals->Count(), 1);
}

TEST_F(PivotModelTest, EveryChangeOfTheViewIsNotified)
{
    PivotModel m;
    QSignalSpy spy(&m, &PivotModel::changed);
    bind(m);
    // The spy is attached before binding, so signals from the binding itself are counted first and
    // then taken as the baseline.
    const int afterBinding = int(spy.count());
    EXPECT_GE(afterBinding, 1);
    m.addField(PivotArea::Row, "Region");
    m.addTotal("Hours");
    m.setFilter("Region", "Region", {"[Europe]"});
    m.ActiveView()->TitleBar()->setCaption("Hours by region");
    // The four view changes raise four changed signals in total.
    EXPECT_EQ(spy.count(), afterBinding + 4);
}

TEST_F(PivotModelTest, TheBindingFailsAtOnce)
{
    struct Case {
        const char* name;
        QString connection;
        QString member;
        qint32 error;
    };
    const Case cases[] = {
        {"an unusable provider", "Provider=SQLOLEDB;Data Source=" + cubePath, "WorkCube", olap::err::ProviderNotFound},
        {"a missing cube file", "Provider=MSOLAP;Data Source=" + dir.filePath("none/Work.cub"), "WorkCube", olap::err::OpenFailed},
        {"an unknown cube", "OLEDB;Provider=MSOLAP.2;Data Source=" + cubePath, "OtherCube", pivot::NoCube},
    };
    for (const Case& c : cases) {
        PivotModel m;
        bind(m);
        m.addField(PivotArea::Row, "Region");
        // Both setters run inside one errorOf, so whichever throws first gives the error that is
        // compared.
        const qint32 got = errorOf([&] {
            m.setConnectionString(c.connection);
            m.setDataMember(c.member);
        });
        EXPECT_EQ(got, c.error) << c.name;
    }
    // a failed connection keeps the one before
    PivotModel m;
    bind(m);
    m.addField(PivotArea::Row, "Region");
    // The error is dropped here; what matters is that the old connection string and the row field
    // survive.
    errorOf([&] { m.setConnectionString("Provider=Other;Data Source=" + cubePath); });
    EXPECT_EQ(m.ConnectionString(), connection());
    EXPECT_EQ(m.fieldNames(PivotArea::Row), QStringList{"Region"});
}

TEST_F(PivotModelTest, TheLayoutRoundTripsThroughXmlWithTheFolderVerbatim)
{
    // a cube folder holding "&", "<" and a non-ASCII letter
    const QString folder = dir.filePath(QStringLiteral("Mine & <Yours> Stück"));
    // A second cube, built from the same source in the odd folder, so its path must survive the
    // XML unchanged.
    const QString path = buildCube(folder, source);
    const QString cs = QStringLiteral("Provider=MSOLAP.3;Data Source=") + path;
    PivotModel a;
    a.setConnectionString(cs);
    a.setDataMember("WorkCube");
    a.addField(PivotArea::Row, "Region");
    a.setExpanded("Region", "Region", "[Europe]", true);
    a.addField(PivotArea::Column, "Date", "Year");
    a.addField(PivotArea::Filter, "Department");
    a.setFilter("Department", "Person", {"[Sales].[Ann]", "[Support].[Zoe]"});
    a.addTotal("Hours");
    a.addTotal("Entries");
    a.total(0)->setCaption("XXX *** hours");
    a.ActiveView()->TitleBar()->setCaption("Title with XXX and ***");
    a.ActiveView()->ColumnAxis()->setDisplayEmptyMembers(true);

    const QString xml = a.XMLData();
    // The connection string appears verbatim once, followed by ";", which the count of cs plus ";"
    // checks.
    EXPECT_EQ(xml.count(cs + QLatin1Char(';')), 1) << "the connection string once, verbatim, followed by ;";
    EXPECT_EQ(xml.count(folder), 1);
    // Captions holding "XXX" or "***" must be written in another form, so neither text occurs in
    // the XML.
    EXPECT_FALSE(xml.contains(QLatin1String("***")));
    EXPECT_FALSE(xml.contains(QLatin1String("XXX")));

    PivotModel b;
    // b is never bound; setXMLData alone connects it to the cube and rebuilds the view.
    b.setXMLData(xml);
    EXPECT_EQ(b.ConnectionString(), cs);
    EXPECT_EQ(b.DataMember(), "WorkCube");
    EXPECT_EQ(b.ActiveView()->TitleBar()->Caption(), "Title with XXX and ***");
    EXPECT_EQ(b.total(0)->Caption(), "XXX *** hours");
    EXPECT_TRUE(b.ActiveView()->ColumnAxis()->DisplayEmptyMembers());
    ASSERT_EQ(b.rowItems().size(), a.rowItems().size());
    ASSERT_EQ(b.columnItems().size(), a.columnItems().size());
    for (int r = 0; r < a.rowItems().size(); ++r) {
        EXPECT_EQ(b.rowItems()[r].captions, a.rowItems()[r].captions);
        for (int c = 0; c < a.columnItems().size(); ++c)
            for (int t = 0; t < 2; ++t) EXPECT_EQ(b.value(r, c, t), a.value(r, c, t));
    }
    EXPECT_EQ(b.XMLData(), xml);

    // the saved report's substitution of the folder, as its file does it, finds it and gives
    // it back
    QString stored = xml;
    // Swapping the folder for a marker and back restores the XML only because "XXX" occurs nowhere
    // else in it, which the caption checks above ensure.
    stored.replace(folder, QLatin1String("XXX"));
    stored.replace(QLatin1String("XXX"), folder);
    EXPECT_EQ(stored, xml);
}

TEST_F(PivotModelTest, ALayoutNamingAVanishedMemberOpensWithoutIt)
{
    PivotModel a;
    bind(a);
    a.addField(PivotArea::Row, "Region");
    a.setExpanded("Region", "Region", "[Europe]", true);
    a.setExpanded("Region", "Area", "[Europe].[Far]", true);
    a.addField(PivotArea::Filter, "Department");
    a.setFilter("Department", "Person", {"[Sales].[Ann]", "[Support].[Zoe]"});
    a.addTotal("Hours");
    const QString xml = a.XMLData();

    // the cube rebuilt after Zoe's entries (the only ones of the area Far) were deleted
    exec(source.connection, QStringLiteral("DELETE FROM tblWork WHERE strPerson = 'Zoe'"));
    // Rebuilt at the fixture's path, so XML saved from a reads the new cube.
    buildCube(dir.filePath(QStringLiteral("cubes")), source);
    PivotModel b;
    b.setXMLData(xml);
    // The filter keeps its surviving member, Ann, and drops Zoe.
    EXPECT_EQ(b.filter("Department", "Person"), QStringList{"[Sales].[Ann]"});
    EXPECT_TRUE(b.isExpanded("Region", "Region", "[Europe]"));
    // Far's expansion is dropped with the member, while Europe stays expanded.
    EXPECT_FALSE(b.isExpanded("Region", "Area", "[Europe].[Far]"));
    EXPECT_EQ(b.fieldNames(PivotArea::Row), QStringList{"Region"});
    EXPECT_EQ(b.totalCount(), 1);
    // The numbers must match Ann's rows alone, the filter's surviving member.
    expectCellsMatch(b, groupBy({"strRegion", "strArea"}, "strPerson = 'Ann'"), "opened without the vanished members");

    // a filter all of whose members are gone keeps nothing out
    PivotModel c;
    bind(c);
    c.addField(PivotArea::Row, "Region");
    c.addTotal("Hours");
    QString onlyZoe = a.XMLData();
    // Removing Ann's member line leaves only Zoe, who no longer exists in the rebuilt cube.
    onlyZoe.replace(QLatin1String("<Member key=\"[Sales].[Ann]\"/>\n"), QString());
    c.setXMLData(onlyZoe);
    // With no member left, the filter is dropped entirely rather than hiding everything.
    EXPECT_TRUE(c.filters().isEmpty());

    // a key saved for another spelling of a value (a cube that kept "ANN" apart) finds the member
    PivotModel d;
    bind(d);
    QString otherSpelling = a.XMLData();
    // Two differently cased keys replace Ann's; the assertion checks that the replacement really
    // happened.
    otherSpelling.replace(QLatin1String("<Member key=\"[Sales].[Ann]\"/>"), QLatin1String("<Member key=\"[SALES].[ANN]\"/><Member key=\"[sales].[ann]\"/>"));
    ASSERT_NE(otherSpelling, a.XMLData());
    d.setXMLData(otherSpelling);
    // The differently cased keys resolve to the one member, under the cube's own spelling of it.
    EXPECT_EQ(d.filter("Department", "Person"), QStringList{"[Sales].[Ann]"});
}

// The cube built again by someone of another language: its names differ, its name keys do not.
TEST_F(PivotModelTest, ALayoutFindsItsFieldsInACubeBuiltInAnotherLanguageAndNamesWhatIsGone)
{
    // English names mapped to German ones, applied to the CREATE and INSERT statements alike;
    // member values such as Europe stay the same.
    const QList<QPair<QString, QString>> german = {
        {"[Region]", "[Gebiet]"}, {"[Area]", "[Bereich]"}, {"[Customer]", "[Kunde]"}, {"[Department]", "[Abteilung]"},
        {"[Person]", "[Mitarbeiter]"}, {"[Date]", "[Datum]"}, {"[Year]", "[Jahr]"}, {"[Quarter]", "[Quartal]"},
        {"[Month]", "[Monat]"}, {"[Day]", "[Tag]"}, {"[All]", "[Alle]"}, {"[Entries]", "[Termine]"},
        {"[Hours]", "[Stunden]"}, {"[Cost]", "[Kosten]"}};
    const QString path = dir.filePath(QStringLiteral("cubes/Work.cub"));
    // the cube in German or English, with or without the department level
    auto build = [&](bool inGerman, bool departments) {
        QString create = QString::fromLatin1(pivottest::kCreateCube), insert = QString::fromLatin1(pivottest::kInsert);
        // Without departments, the Department dimension becomes a one-level Person dimension, and
        // the insert drops the strDepartment column to match.
        if (!departments) {
            create.replace(QLatin1String("DIMENSION [Department], LEVEL [All] TYPE ALL, LEVEL [Department], LEVEL [Person],"),
                           QLatin1String("DIMENSION [Person], LEVEL [All] TYPE ALL, LEVEL [Person],"));
            insert.replace(QLatin1String("[Person], [Department].[Department]"), QLatin1String("[Person].[Person]"));
            insert.replace(QLatin1String("strPerson, strDepartment,"), QLatin1String("strPerson,"));
        }
        for (const auto& [en, de] : german)
            if (inGerman) create.replace(en, de), insert.replace(en, de);
        olap::Connection c;
        // Every build writes the same file, so each case replaces the cube that the next model
        // opens.
        c.Open(QStringLiteral("Provider=MSOLAP; Initial Catalog=[WorkCube]; Data Source=") + path + QStringLiteral("; CreateCube=") + create +
               QStringLiteral("; InsertInto=") + pivottest::quoted(insert) + QStringLiteral(";Source_DSN=") +
               pivottest::quoted(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + source.dbPath));
    };
    build(true, true);
    PivotModel a;
    a.setConnectionString(QStringLiteral("Provider=MSOLAP.3;Data Source=") + path);
    a.setDataMember("WorkCube");
    a.addField(PivotArea::Row, "Gebiet");
    a.setExpanded("Gebiet", "Gebiet", "[Europe]", true);
    a.addField(PivotArea::Column, "Datum", "Jahr");
    a.addField(PivotArea::Filter, "Abteilung");
    a.setFilter("Abteilung", "Mitarbeiter", {"[Sales].[Ann]", "[Support].[Zoe]"});
    a.addTotal("Stunden");
    a.addTotal("Kosten");
    // A custom caption on the Cost total, Kosten in the German cube; the other caption stays the
    // default.
    a.total(1)->setCaption("Umsatz");
    const QString xml = a.XMLData();
    // the same layout as a report saved before the cube had keys
    QString unkeyed = xml;
    // Strips the dimensionKey, levelKey and measureKey attributes, giving a layout that can only
    // find fields by name.
    unkeyed.remove(QRegularExpression(QStringLiteral(" (dimension|level|measure)Key=\"[^\"]*\"")));
    ASSERT_NE(unkeyed, xml);

    struct Case {
        const char* what;
        bool german, departments;
        const QString& layout;
        QStringList rows, totals, captions, missing;
    };
    // Keyed layouts find their fields in either language, and only the dropped Abteilung goes
    // missing. An unkeyed layout finds its fields only in a cube with the same names, so on the
    // English cube every field and total is reported missing.
    const Case cases[] = {
        {"built again in German", true, true, xml, {"Gebiet"}, {"Stunden", "Kosten"}, {"Stunden", "Umsatz"}, {}},
        {"built again in English", false, true, xml, {"Region"}, {"Hours", "Cost"}, {"Hours", "Umsatz"}, {}},
        {"in English without departments", false, false, xml, {"Region"}, {"Hours", "Cost"}, {"Hours", "Umsatz"}, {"Abteilung"}},
        {"saved before keys, German cube", true, true, unkeyed, {"Gebiet"}, {"Stunden", "Kosten"}, {"Stunden", "Umsatz"}, {}},
        {"saved before keys, English cube", false, true, unkeyed, {}, {}, {}, {"Gebiet", "Datum", "Abteilung", "Stunden", "Kosten"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(c.german, c.departments);
        PivotModel b;
        b.setXMLData(c.layout);
        EXPECT_EQ(b.fieldNames(PivotArea::Row), c.rows);
        EXPECT_EQ(b.fieldNames(PivotArea::Data), c.totals);
        QStringList captions;
        for (int t = 0; t < b.totalCount(); ++t) captions << b.total(t)->Caption();
        // "Umsatz" survives any rebuild, while the default caption follows the cube's current
        // measure name.
        EXPECT_EQ(captions, c.captions);
        QStringList missing = b.missingFields();
        missing.sort();
        QStringList want = c.missing;
        want.sort();
        EXPECT_EQ(missing, want);
        // When nothing was found on rows, there is no view to check further.
        if (c.rows.isEmpty()) continue;
        EXPECT_TRUE(b.isExpanded(c.rows[0], c.rows[0], "[Europe]"));
        // Three years plus the grand total.
        ASSERT_EQ(b.columnItems().size(), 4) << "three years and the total";
        // the numbers of the saved view: Ann and Zoe's hours where departments stayed
        const char* where = c.departments ? "strPerson IN ('Ann', 'Zoe')" : "";
        expectCellsMatch(b, groupBy({"strRegion", "strArea", "intYear"}, where), c.what);
        // saved again, the layout carries the cube's names now and still finds its fields
        PivotModel again;
        // Once saved again, the layout carries the current cube's names and keys, so nothing is
        // missing on the next load.
        again.setXMLData(b.XMLData());
        EXPECT_EQ(again.missingFields(), QStringList{});
        EXPECT_EQ(again.fieldNames(PivotArea::Data), c.totals);
    }
}

TEST_F(PivotModelTest, UnusableXmlRaisesNoInterfaceAndKeepsTheView)
{
    PivotModel m;
    bind(m);
    m.addField(PivotArea::Row, "Region");
    m.addTotal("Hours");
    const QString before = m.XMLData();
    QSignalSpy spy(&m, &PivotModel::changed);
    // The rejected inputs are an empty string, an unclosed document, text that is not XML, a
    // foreign root element and an empty layout with a version.
    for (const QString& xml : {QString(), QStringLiteral("<PivotLayout><Connection>"), QStringLiteral("not xml"),
                               QStringLiteral("<Other/>"), QStringLiteral("<PivotLayout version=\"1\"></PivotLayout>")})
        EXPECT_EQ(errorOf([&] { m.setXMLData(xml); }), pivot::NoInterface) << xml.toStdString();
    EXPECT_EQ(m.XMLData(), before);
    // Failed loads raise no changed signal.
    EXPECT_EQ(spy.count(), 0);
    // usable XML naming a cube file that is gone fails with the provider's error and keeps it too
    QString moved = before;
    moved.replace(cubePath, dir.filePath("gone/Work.cub"));
    // Well-formed XML that points to a missing cube file fails with the provider's OpenFailed and
    // also leaves the view as it was.
    EXPECT_EQ(errorOf([&] { m.setXMLData(moved); }), olap::err::OpenFailed);
    EXPECT_EQ(m.XMLData(), before);
}

}  // namespace
