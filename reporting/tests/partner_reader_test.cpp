// The reader of a download answer's statements against conditions nested beyond measure:
// every way of nesting is refused past its limit, without running out of stack (this test
// runs in the sanitizer build too, where frames are large).
#include "reporting/partner/downloadreader.h"
#include "platform/vb/variant.h"

#include <gtest/gtest.h>

#include <limits>

using namespace hl;

namespace {

const DownloadListColumns kColumns = {{1, {QStringLiteral("intMeta1ID"), QStringLiteral("strName"), QStringLiteral("lngProjId")}},
                                      {2, {QStringLiteral("intMeta2ID"), QStringLiteral("strName"), QStringLiteral("lngItemId")}}};

QString repeated(const QString& piece, int times) {
    QString out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The condition "lngProjId = 1" inside `depth` levels of a nesting.
struct Nesting {
    const char* name;
    QString open, close;
};
const std::vector<Nesting> kNestings = {
    {"NOT", QStringLiteral("NOT "), QString()},
    {"parentheses", QStringLiteral("("), QStringLiteral(")")},
    {"NOT and parentheses", QStringLiteral("NOT ("), QStringLiteral(")")},
    {"conditions within conditions", QStringLiteral("(lngProjId = 2 OR "), QStringLiteral(")")},
    {"parentheses left open", QStringLiteral("("), QString()},
};

QString nested(const Nesting& n, int depth) {
    return repeated(n.open, depth) + QStringLiteral("lngProjId = 1") + repeated(n.close, depth);
}

TEST(PartnerReader, NestingWithinTheLimitIsRead) {
    for (const Nesting& n : kNestings) {
        if (n.close.isEmpty() && n.open.startsWith(QLatin1Char('('))) continue;  // never readable
        SCOPED_TRACE(n.name);
        QString why;
        const auto query = fncReadDownloadStatement(QStringLiteral("SELECT COUNT(*) FROM tblMeta1 WHERE ") + nested(n, 8), true, kColumns, &why);
        ASSERT_TRUE(query) << why.toStdString();
        const QVariantList values = QVariantList(n.open.contains(QLatin1Char('2')) ? 8 : 0, qlonglong(2)) + QVariantList{qlonglong(1)};
        EXPECT_EQ(query->values, values) << query->sql.toStdString();
        const auto change = fncReadDownloadStatement(QStringLiteral("UPDATE tblMeta2 SET strName = 'x' WHERE ") +
                                                         QString(nested(n, 8)).replace(QStringLiteral("lngProjId"), QStringLiteral("lngItemId")),
                                                     false, kColumns, &why);
        EXPECT_TRUE(change) << why.toStdString();
    }
}

TEST(PartnerReader, NestingBeyondTheLimitIsRefusedWithoutExhaustingTheStack) {
    for (const Nesting& n : kNestings) {
        for (const int depth : {17, 1000, 100000}) {
            SCOPED_TRACE(QStringLiteral("%1 x %2").arg(QLatin1String(n.name)).arg(depth).toStdString());
            QString why;
            EXPECT_FALSE(fncReadDownloadStatement(QStringLiteral("SELECT COUNT(*) FROM tblMeta1 WHERE ") + nested(n, depth), true, kColumns, &why));
            EXPECT_EQ(why, QStringLiteral("its condition is nested too deep"));
            why.clear();
            EXPECT_FALSE(fncReadDownloadStatement(QStringLiteral("UPDATE tblMeta1 SET strName = 'x' WHERE ") + nested(n, depth), false, kColumns, &why));
            EXPECT_EQ(why, QStringLiteral("its condition is nested too deep"));
        }
    }
}

TEST(PartnerReader, ALongFlatConditionIsNoNesting) {
    // Conditions side by side are read in a loop, however many there are.
    const QString flat = QStringLiteral("lngProjId = 1") + repeated(QStringLiteral(" AND lngProjId = 1 OR lngProjId = 2"), 20000);
    QString why;
    const auto query = fncReadDownloadStatement(QStringLiteral("SELECT COUNT(*) FROM tblMeta1 WHERE ") + flat, true, kColumns, &why);
    ASSERT_TRUE(query) << why.toStdString();
    EXPECT_EQ(query->values.size(), 40001);
}

TEST(PartnerReader, StatementsAreWrittenAgainWithTheirValuesBound) {
    struct Case {
        const char* text;
        bool query;
        const char* sql;  // nullptr: refused
        QVariantList values;
    };
    const Case cases[] = {
        {"select count(*) from TBLMETA1 where LNGPROJID = 17;", true, "SELECT COUNT(*) FROM tblMeta1 WHERE [lngProjId] = ?", {qlonglong(17)}},
        {"SELECT count(strname) FROM [tblMeta2] WHERE \"lngItemId\" >= -4 ORDER BY strName DESC, intMeta2ID", true,
         "SELECT COUNT([strName]) FROM tblMeta2 WHERE [lngItemId] >= ? ORDER BY [strName] DESC, [intMeta2ID]", {qlonglong(-4)}},
        {"SELECT strName FROM tblMeta1 WHERE strName LIKE 'O''Neil%' AND lngProjId != +2.5", true,
         "SELECT [strName] FROM tblMeta1 WHERE [strName] LIKE ? AND [lngProjId] <> ?", {QStringLiteral("O'Neil%"), 2.5}},
        {"SELECT 1", true, "", {}},
        {"SELECT COUNT(nothing) FROM tblMeta1", true, nullptr, {}},
        {"INSERT INTO tblMeta1 (strName, lngProjId) VALUES ('Ängel & Co', -9223372036854775808)", false,
         "INSERT INTO tblMeta1 ([strName], [lngProjId]) VALUES (?, ?)", {QStringLiteral("Ängel & Co"), std::numeric_limits<qlonglong>::min()}},
        {"INSERT INTO tblMeta2 (strName) VALUES ('''')", false, "INSERT INTO tblMeta2 ([strName]) VALUES (?)", {QStringLiteral("'")}},
        {"INSERT INTO tblMeta1 (strName, STRNAME) VALUES ('a', 'b')", false, nullptr, {}},
        {"INSERT INTO tblMeta1 (strName, lngProjId) VALUES ('a')", false, nullptr, {}},
        {"UPDATE tblMeta1 SET strName = '', lngProjId = NULL WHERE NOT (intMeta1ID BETWEEN 1 AND 3) OR strName IS NOT NULL", false,
         "UPDATE tblMeta1 SET [strName] = ?, [lngProjId] = ? WHERE NOT ([intMeta1ID] BETWEEN ? AND ?) OR [strName] IS NOT NULL",
         {QString(), vb::Null(), qlonglong(1), qlonglong(3)}},
        {"UPDATE tblMeta1 SET strName = 'a', strname = 'b'", false, nullptr, {}},
        {"UPDATE tblMeta3 SET strName = 'a'", false, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString why;
        const auto s = fncReadDownloadStatement(QString::fromUtf8(c.text), c.query, kColumns, &why);
        if (!c.sql) {
            EXPECT_FALSE(s);
            EXPECT_FALSE(why.isEmpty());
            continue;
        }
        ASSERT_TRUE(s) << why.toStdString();
        EXPECT_EQ(s->sql, QString::fromUtf8(c.sql));
        ASSERT_EQ(s->values.size(), c.values.size());
        for (qsizetype i = 0; i < c.values.size(); ++i) {
            EXPECT_EQ(s->values[i].typeId(), c.values[i].typeId()) << i;
            EXPECT_EQ(s->values[i], c.values[i]) << i;
            EXPECT_EQ(s->values[i].isNull(), c.values[i].isNull()) << i;
        }
    }
}

}  // namespace
