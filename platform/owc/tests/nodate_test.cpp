// Entries without a date, without hours or cost, in the pivot table: every cell, subtotal and
// grand total is what SQL says over the entries, the blank date being one member of its own.
#include "pivotcube.h"
#include "platform/owc/pivotmodel.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace owc;
using namespace pivottest;

TEST(PivotWithoutDates, EveryCellAndTotalEqualsSql)
{
    // The temporary directory holds both the source database and the built cubes.
    QTemporaryDir dir;
    Source source = makeSource(dir.path());
    // Three of these entries have neither date nor year, and they vary which of hours and cost is
    // NULL; entry 104 has a date and cost but no hours.
    const char* extra[] = {
        "(101, 'Europe', 'North', 'Acme', 'Sales', 'Ann', NULL, NULL, 2, 200)",
        "(102, 'America', 'West', 'Cobalt', 'Support', 'Zoe', NULL, NULL, NULL, NULL)",
        "(103, 'Europe', 'North', 'Birch', 'Sales', 'Bob', NULL, NULL, 1.5, NULL)",
        "(104, 'America', 'East', 'Dune', 'Sales', 'Ann', #2021-07-02#, 2021, NULL, 90)",
    };
    for (const char* values : extra)
        exec(source.connection, QStringLiteral("INSERT INTO tblWork (intID, strRegion, strArea, strCustomer, strDepartment, strPerson, "
                                               "dtmDate, intYear, numHours, curCost) VALUES ") + QLatin1String(values));
    // The cube is built after the inserts so that it contains the extra entries.
    const QString cube = buildCube(dir.filePath(QStringLiteral("cubes")), source);
    // the SQL of a level's caption
    const QMap<QString, QString> sqlOf = {{"Year", "COALESCE(substr(dtmDate, 1, 4), '')"}, {"Month", "COALESCE(substr(dtmDate, 1, 7), '')"},
                                          {"Region", "strRegion"}, {"Customer", "strCustomer"}, {"Person", "strPerson"}};
    struct Layout {
        QList<QPair<const char*, const char*>> rows, columns;  // dimension, level
    };
    // Each layout places a date level on rows or on columns, so the blank date is met both as a
    // row member and as a column member.
    const Layout layouts[] = {
        {{{"Date", "Year"}}, {{"Region", "Customer"}}},
        {{{"Region", "Customer"}}, {{"Date", "Month"}}},
        {{{"Date", "Year"}, {"Department", "Person"}}, {{"Region", "Region"}}},
    };
    for (const Layout& l : layouts) {
        PivotModel m;
        m.setConnectionString(QStringLiteral("Provider=MSOLAP.3;Data Source=") + cube);
        m.setDataMember(QStringLiteral("WorkCube"));
        QStringList fields;
        for (const auto& [d, lv] : l.rows) m.addField(PivotArea::Row, QLatin1String(d), QLatin1String(lv)), fields << QLatin1String(lv);
        for (const auto& [d, lv] : l.columns) m.addField(PivotArea::Column, QLatin1String(d), QLatin1String(lv)), fields << QLatin1String(lv);
        // Totals are added in this order, so value index 0 is Entries, 1 is Hours and 2 is Cost,
        // as the checks below use.
        m.addTotal(QStringLiteral("Entries"));
        m.addTotal(QStringLiteral("Hours"));
        m.addTotal(QStringLiteral("Cost"));
        const int nr = int(m.rowPositions().size());
        QStringList levels;  // of each position, rows then columns
        // levels holds the level name of each position, row positions first, so key p of a column
        // item maps to levels[nr + p].
        for (const auto& [d, lv] : m.rowPositions() + m.columnPositions()) levels << m.cube()->dimensions()[d].levels[lv].name;
        SCOPED_TRACE(fields.join(QLatin1Char(' ')).toStdString());
        bool blankDate = false;
        for (int r = 0; r < m.rowItems().size(); ++r)
            for (int c = 0; c < m.columnItems().size(); ++c) {
                const PivotItem& row = m.rowItems()[r];
                const PivotItem& column = m.columnItems()[c];
                // "1 = 1" keeps the WHERE clause valid when no level restricts the cell, as for
                // the grand total.
                QStringList where{QStringLiteral("1 = 1")};
                auto restrict = [&](const PivotItem& item, int first) {
                    for (int p = 0; p < item.keys.size(); ++p) {
                        // An empty key leaves that level without a condition, so a total is
                        // compared against the wider SQL sum.
                        if (item.keys[p].isEmpty()) continue;
                        const QString& level = levels[first + p];
                        // An empty Year or Month caption is the no-date member; COALESCE in sqlOf
                        // turns a NULL date into the same empty text, so SQL selects exactly those
                        // entries.
                        if ((level == QLatin1String("Year") || level == QLatin1String("Month")) && item.captions[p].isEmpty()) blankDate = true;
                        where << sqlOf[level] + QStringLiteral(" = '") + item.captions[p] + QLatin1Char('\'');
                    }
                };
                restrict(row, 0);
                restrict(column, nr);
                auto rs = source.connection->Execute(QStringLiteral("SELECT COUNT(intID), SUM(numHours), SUM(curCost) FROM tblWork WHERE ") +
                                                     where.join(QStringLiteral(" AND ")));
                const std::string at = row.text().toStdString() + " / " + column.text().toStdString();
                // Entries is compared as an integer count.
                EXPECT_EQ(m.value(r, c, 0).toLongLong(), rs->Fields(0).Value().toLongLong()) << at;
                for (int t = 1; t <= 2; ++t) {
                    const QVariant want = rs->Fields(t).Value(), got = m.value(r, c, t);
                    // SUM over only NULLs is NULL, so a cell whose entries all lack hours or cost
                    // must be empty, not 0; entry 102 alone is such a case for both.
                    EXPECT_EQ(got.isNull(), want.isNull()) << at << " total " << t;
                    if (!want.isNull()) {
                        EXPECT_NEAR(got.toDouble(), want.toDouble(), 1e-9) << at << " total " << t;
                    }
                }
            }
        // Each layout must meet at least one empty date caption, or the blank-date member went
        // untested.
        EXPECT_TRUE(blankDate) << "the entries without a date are a member";
    }
}
