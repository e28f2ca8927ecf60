// The reader of a download answer's statements against conditions nested beyond measure:
// every way of nesting is refused past its limit, without running out of stack (this test
// runs in the sanitizer build too, where frames are large).
#include "reporting/partner/downloadreader.h"

#include <gtest/gtest.h>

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

}  // namespace
