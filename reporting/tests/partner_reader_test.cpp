// The reader of a download answer's statements against conditions nested beyond measure:
// every way of nesting is refused past its limit, without running out of stack (this test
// runs in the sanitizer build too, where frames are large).
#include "reporting/partner/downloadreader.h"
#include "platform/vb/variant.h"

#include <gtest/gtest.h>

#include <limits>

using namespace hl;

namespace {

// Each list number maps to the columns a statement may name in that list's table; 1 stands for
// tblMeta1 and 2 for tblMeta2 in the statements below. A name outside these, such as
// COUNT(nothing) or tblMeta3, is refused.
const DownloadListColumns kColumns = {{1, {QStringLiteral("intMeta1ID"), QStringLiteral("strName"), QStringLiteral("lngProjId")}},
                                      {2, {QStringLiteral("intMeta2ID"), QStringLiteral("strName"), QStringLiteral("lngItemId")}}};

QString repeated(const QString& piece, int times) {
    QString out;
    // Reserving once keeps the large repeats, up to 100000 pieces, from reallocating as they grow.
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The condition "lngProjId = 1" inside `depth` levels of a nesting.
struct Nesting {
    const char* name;
    // open is repeated before the condition and close after it. An empty close with a "(" open
    // leaves every opened parenthesis unmatched.
    QString open, close;
};
const std::vector<Nesting> kNestings = {
    {"NOT", QStringLiteral("NOT "), QString()},
    {"parentheses", QStringLiteral("("), QStringLiteral(")")},
    {"NOT and parentheses", QStringLiteral("NOT ("), QStringLiteral(")")},
    {"conditions within conditions", QStringLiteral("(lngProjId = 2 OR "), QStringLiteral(")")},
    {"parentheses left open", QStringLiteral("("), QString()},
};

// For example, parentheses at depth 2 give "((lngProjId = 1))", and conditions within conditions
// at depth 1 give "(lngProjId = 2 OR lngProjId = 1)".
QString nested(const Nesting& n, int depth) {
    return repeated(n.open, depth) + QStringLiteral("lngProjId = 1") + repeated(n.close, depth);
}

TEST(PartnerReader, NestingWithinTheLimitIsRead) {
    for (const Nesting& n : kNestings) {
        if (n.close.isEmpty() && n.open.startsWith(QLatin1Char('('))) continue;  // never readable
        SCOPED_TRACE(n.name);
        QString why;
        // true reads the text as a query; false, in the change below, reads it as a change.
        const auto query = fncReadDownloadStatement(QStringLiteral("SELECT COUNT(*) FROM tblMeta1 WHERE ") + nested(n, 8), true, kColumns, &why);
        ASSERT_TRUE(query) << why.toStdString();
        // Values are bound in reading order. The conditions-within-conditions nesting binds the
        // eight 2s of its outer levels before the innermost 1; the other nestings bind only the 1.
        const QVariantList values = QVariantList(n.open.contains(QLatin1Char('2')) ? 8 : 0, qlonglong(2)) + QVariantList{qlonglong(1)};
        EXPECT_EQ(query->values, values) << query->sql.toStdString();
        // A change on tblMeta2 must name its row, which the leading "lngItemId = 5 AND" does. The
        // nested part is renamed to lngItemId because lngProjId is not among tblMeta2's columns.
        const auto change = fncReadDownloadStatement(QStringLiteral("UPDATE tblMeta2 SET strName = 'x' WHERE lngItemId = 5 AND ") +
                                                         QString(nested(n, 8)).replace(QStringLiteral("lngProjId"), QStringLiteral("lngItemId")),
                                                     false, kColumns, &why);
        EXPECT_TRUE(change) << why.toStdString();
    }
}

TEST(PartnerReader, NestingBeyondTheLimitIsRefusedWithoutExhaustingTheStack) {
    for (const Nesting& n : kNestings) {
        // Nested deeper than the limit within the bounds of a statement's size: refused by
        // its depth; far deeper, by its size before any of it is read.
        for (const int depth : {17, 60, 1000, 100000}) {
            SCOPED_TRACE(QStringLiteral("%1 x %2").arg(QLatin1String(n.name)).arg(depth).toStdString());
            const auto expected = [&](const QString& why) {
                // Depth 8 reads and depth 17 is refused for its depth, so the depth limit lies
                // from 8 to 16. At 1000 and 100000 either the term or the character reason is
                // accepted.
                if (depth <= 60) return why == QStringLiteral("its condition is nested too deep");
                return why == QStringLiteral("it has more than %1 terms").arg(kMaxDownloadStatementTerms) ||
                       why == QStringLiteral("it is longer than %1 characters").arg(kMaxDownloadStatementChars);
            };
            QString why;
            EXPECT_FALSE(fncReadDownloadStatement(QStringLiteral("SELECT COUNT(*) FROM tblMeta1 WHERE ") + nested(n, depth), true, kColumns, &why));
            EXPECT_TRUE(expected(why)) << why.toStdString();
            why.clear();
            // Changes are held to the same limits as queries.
            EXPECT_FALSE(fncReadDownloadStatement(QStringLiteral("UPDATE tblMeta1 SET strName = 'x' WHERE ") + nested(n, depth), false, kColumns, &why));
            EXPECT_TRUE(expected(why)) << why.toStdString();
        }
    }
}

TEST(PartnerReader, ALongFlatConditionIsNoNestingAndAStatementIsBoundedInLengthAndTerms) {
    // Conditions side by side are read in a loop, up to the limit of terms.
    const QString head = QStringLiteral("SELECT COUNT(*) FROM tblMeta1 WHERE lngProjId = 1");
    const QString term = QStringLiteral(" OR lngProjId = 2");  // 4 terms
    // The head counts 11 terms: SELECT, COUNT, (, *, ), FROM, tblMeta1, WHERE, lngProjId, = and 1.
    // With integer division, 11 + 4 × fit is at most the limit while 11 + 4 × (fit + 1) is over
    // it, so fit repeats are read and one more is refused.
    const int fit = int(kMaxDownloadStatementTerms - 11) / 4;      // the head has 11
    QString why;
    const auto query = fncReadDownloadStatement(head + repeated(term, fit), true, kColumns, &why);
    ASSERT_TRUE(query) << why.toStdString();
    // One bound value per equality: the head's 1, then one 2 for each repeated term.
    EXPECT_EQ(query->values.size(), fit + 1);
    EXPECT_FALSE(fncReadDownloadStatement(head + repeated(term, fit + 1), true, kColumns, &why));
    EXPECT_EQ(why, QStringLiteral("it has more than %1 terms").arg(kMaxDownloadStatementTerms));
    // Longer than the limit of characters, it is refused before it is read at all.
    why.clear();
    const QString start = QStringLiteral("SELECT COUNT(*) FROM tblMeta1 WHERE strName = '");
    // Sized to hit the limit exactly: the start, then as many x's as the limit minus the start's
    // length minus one, then the closing quote.
    const QString texts = start + QString(kMaxDownloadStatementChars - start.size() - 1, QLatin1Char('x')) + QLatin1Char('\'');
    ASSERT_EQ(texts.size(), kMaxDownloadStatementChars);
    EXPECT_TRUE(fncReadDownloadStatement(texts, true, kColumns, &why)) << why.toStdString();
    // A trailing blank changes nothing else in the statement, so this refusal can come only from
    // the length.
    EXPECT_FALSE(fncReadDownloadStatement(texts + QLatin1Char(' '), true, kColumns, &why));
    EXPECT_EQ(why, QStringLiteral("it is longer than %1 characters").arg(kMaxDownloadStatementChars));
}

// Each accepted statement is rewritten with upper-case keywords. The table and columns are spelled
// as in their list, whatever case or quoting they came in, and columns are put in brackets. !=
// becomes <>, a trailing ; is dropped, and every literal becomes ? with its value bound in order.
TEST(PartnerReader, StatementsAreWrittenAgainWithTheirValuesBound) {
    struct Case {
        const char* text;
        bool query;
        const char* sql;  // nullptr: refused
        QVariantList values;
    };
    // Traced: 'O''Neil%' binds O'Neil%, +2.5 binds a double, the least qlonglong binds unchanged,
    // and "SELECT 1" reads with empty sql and no values. Refused are an unknown column, one column
    // named twice in differing case, a value count unlike the column count, and a table outside
    // the lists. The refused UPDATE on tblMeta1 differs from the accepted one only in lacking
    // "strName = 'a' AND".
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
        {"UPDATE tblMeta1 SET strName = '', lngProjId = NULL WHERE strName = 'a' AND (NOT (intMeta1ID BETWEEN 1 AND 3) OR strName IS NOT NULL)", false,
         "UPDATE tblMeta1 SET [strName] = ?, [lngProjId] = ? WHERE [strName] = ? AND (NOT ([intMeta1ID] BETWEEN ? AND ?) OR [strName] IS NOT NULL)",
         {QString(), vb::Null(), QStringLiteral("a"), qlonglong(1), qlonglong(3)}},
        {"UPDATE tblMeta1 SET strName = '', lngProjId = NULL WHERE NOT (intMeta1ID BETWEEN 1 AND 3) OR strName IS NOT NULL", false, nullptr, {}},
        {"UPDATE tblMeta1 SET strName = 'a', strname = 'b'", false, nullptr, {}},
        {"UPDATE tblMeta3 SET strName = 'a'", false, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString why;
        const auto s = fncReadDownloadStatement(QString::fromUtf8(c.text), c.query, kColumns, &why);
        // A refusal must always come with a reason.
        if (!c.sql) {
            EXPECT_FALSE(s);
            EXPECT_FALSE(why.isEmpty());
            continue;
        }
        ASSERT_TRUE(s) << why.toStdString();
        EXPECT_EQ(s->sql, QString::fromUtf8(c.sql));
        ASSERT_EQ(s->values.size(), c.values.size());
        for (qsizetype i = 0; i < c.values.size(); ++i) {
            // QVariant equality alone can hold across types, so the type and nullness are compared
            // as well.
            EXPECT_EQ(s->values[i].typeId(), c.values[i].typeId()) << i;
            EXPECT_EQ(s->values[i], c.values[i]) << i;
            EXPECT_EQ(s->values[i].isNull(), c.values[i].isNull()) << i;
        }
    }
}

}  // namespace

namespace {

// The lists as the file database reports them.
const DownloadListColumns kTyped = {
    {1, {{QStringLiteral("intMeta1ID"), ado::adInteger}, {QStringLiteral("strName"), ado::adVarWChar, 255},
         {QStringLiteral("curRate"), ado::adCurrency}, {QStringLiteral("blnEnabled"), ado::adBoolean},
         {QStringLiteral("lngProjId"), ado::adInteger}, {QStringLiteral("txtListId"), ado::adVarWChar, 50}}},
    {2, {{QStringLiteral("intMeta2ID"), ado::adInteger}, {QStringLiteral("strName"), ado::adVarWChar, 255},
         {QStringLiteral("lngItemId"), ado::adInteger}}}};

// For tblMeta1 the cases accept a change once an equality of lngProjId or intMeta1ID with a value,
// on either side, stands in the WHERE, ANDed with anything. They refuse a change with no WHERE,
// with a non-key column, with >, or with = NULL or another column. The key under NOT or under OR
// is refused too, even when both sides of that OR name the key.
TEST(PartnerReader, AChangeNamesItsRowByItsKeyAndEveryValueFitsItsColumn) {
    struct Case {
        QString text;
        const char* refused;  // nullptr: read
    };
    // Built in pieces because a C string literal would end at the NUL.
    const QString nul = QStringLiteral("'a") + QChar(0) + QStringLiteral("b'");
    // Length is counted in characters, so 255 CJK characters fit the 255 column and 256 letters do
    // not. Integers take -2147483648 to 2147483647 and TRUE, but no text and no fraction. A
    // currency takes down to -922337203685477.5807, and a Boolean takes -1 but not 2. NULL fits
    // each of these columns. A tab is kept, while NUL and U+0085 are refused with their numbers.
    const std::vector<Case> cases = {
        {"UPDATE tblMeta1 SET strName = 'x'", "name its row by its key"},
        {"UPDATE tblMeta1 SET strName = 'x' WHERE curRate = 1", "name its row by its key"},
        {"UPDATE tblMeta1 SET strName = 'x' WHERE lngProjId > 1", "name its row by its key"},
        {"UPDATE tblMeta1 SET strName = 'x' WHERE lngProjId = NULL", "name its row by its key"},
        {"UPDATE tblMeta1 SET strName = 'x' WHERE lngProjId = curRate", "name its row by its key"},
        {"UPDATE tblMeta1 SET strName = 'x' WHERE NOT lngProjId = 1", "name its row by its key"},
        {"UPDATE tblMeta1 SET strName = 'x' WHERE lngProjId = 1 OR strName = 'y'", "name its row by its key"},
        {"UPDATE tblMeta1 SET strName = 'x' WHERE (lngProjId = 1 OR lngProjId = 2)", "name its row by its key"},
        {"UPDATE tblMeta1 SET strName = 'x' WHERE 102 = lngProjId AND curRate > 3", nullptr},
        {"UPDATE tblMeta1 SET strName = 'x' WHERE intMeta1ID = 4", nullptr},
        {"UPDATE tblMeta2 SET strName = 'x' WHERE strName = 'y' AND (lngItemId IS NULL OR lngItemId = 3)", nullptr},
        {"UPDATE tblMeta1 SET strName = " + nul + " WHERE lngProjId = 1", "control character U+0000"},
        {"INSERT INTO tblMeta1 (strName) VALUES ('a" + QString(QChar(0x85)) + "')", "control character U+0085"},
        {"INSERT INTO tblMeta1 (strName) VALUES ('a\tb')", nullptr},
        {"INSERT INTO tblMeta1 (strName) VALUES ('" + QString(255, QChar(0x5bc6)) + "')", nullptr},
        {"INSERT INTO tblMeta1 (strName) VALUES ('" + QString(256, QLatin1Char('n')) + "')", "256 characters long; the column takes 255"},
        {"INSERT INTO tblMeta1 (lngProjId) VALUES ('12')", "is a text"},
        {"INSERT INTO tblMeta1 (lngProjId) VALUES (2147483647)", nullptr},
        {"INSERT INTO tblMeta1 (lngProjId) VALUES (-2147483648)", nullptr},
        {"INSERT INTO tblMeta1 (lngProjId) VALUES (2147483648)", "outside the range"},
        {"INSERT INTO tblMeta1 (lngProjId) VALUES (100000000000000000000)", "outside the range"},
        {"INSERT INTO tblMeta1 (lngProjId) VALUES (1.5)", "no whole number"},
        {"INSERT INTO tblMeta1 (lngProjId) VALUES (TRUE)", nullptr},
        {"INSERT INTO tblMeta1 (curRate) VALUES (-922337203685477.5807)", nullptr},
        {"INSERT INTO tblMeta1 (curRate) VALUES (100000000000000000000)", "range of a currency"},
        {"INSERT INTO tblMeta1 (curRate) VALUES ('12.5')", "is a text"},
        {"INSERT INTO tblMeta1 (blnEnabled) VALUES (-1)", nullptr},
        {"INSERT INTO tblMeta1 (blnEnabled) VALUES (2)", "no Boolean"},
        {"INSERT INTO tblMeta1 (strName, lngProjId, curRate) VALUES (NULL, NULL, NULL)", nullptr},
        {"UPDATE tblMeta1 SET lngProjId = 'x' WHERE strName = 'a'", "[lngProjId] is a text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.left(120).toStdString());
        QString why;
        // false reads each text as a change, checked against kTyped's column types and lengths.
        const auto s = fncReadDownloadStatement(c.text, false, kTyped, &why);
        if (c.refused) {
            EXPECT_FALSE(s);
            // Only a fragment of the reason is matched, so the wording around it may change.
            EXPECT_TRUE(why.contains(QLatin1String(c.refused))) << why.toStdString();
        } else {
            EXPECT_TRUE(s) << why.toStdString();
        }
    }
}

// Every character that can turn a name around, hide in it or break it into lines - every
// format character, both separators, every noncharacter - is refused in a downloaded text
// with its number, as the control characters are; letters, marks, symbols and emoji are
// stored as they are.
TEST(PartnerReader, CharactersThatReorderOrHideTextAreRefusedWithTheirNumber) {
    // The character sits between letters inside a quoted name, so only the character itself can
    // cause a refusal.
    const auto insert = [](char32_t c) -> QString {
        // (QString::fromUcs4 would take U+FEFF for a byte order mark and drop it)
        return QStringLiteral("INSERT INTO tblMeta1 (strName) VALUES ('Acme ") + QStringView(QChar::fromUcs4(c)).toString() + QStringLiteral(" Corp')");
    };
    int refused = 0;
    // Every code point from U+0020 up is a candidate. The surrogates are skipped, since none of
    // them is a character on its own.
    for (char32_t c = 0x20; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const QChar::Category category = QChar::category(c);
        const bool hides = category == QChar::Other_Format || category == QChar::Separator_Line || category == QChar::Separator_Paragraph ||
                           QChar::isNonCharacter(c);
        // For example U+301F, which is 97 × 127, is tried while U+3020 is not. Every hiding
        // character is tried, whatever its number.
        if (!hides && c > 0x3000 && c % 97 != 0) continue;  // of the rest, a spread
        // The quote would end the literal, and control characters fall under their own rule.
        // Unassigned and private-use code points are left out of both outcomes.
        if (!hides && (c == U'\'' || category == QChar::Other_Control || category == QChar::Other_NotAssigned || category == QChar::Other_PrivateUse))
            continue;
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << uint(c));
        QString why;
        const auto s = fncReadDownloadStatement(insert(c), false, kTyped, &why);
        if (hides) {
            ++refused;
            EXPECT_FALSE(s);
            // The number is expected in upper-case hex padded to four digits, as U+200B or
            // U+E0001.
            EXPECT_TRUE(why.contains(QStringLiteral("U+%1").arg(QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0'))))) << why.toStdString();
        } else {
            EXPECT_TRUE(s) << why.toStdString();
        }
    }
    EXPECT_GT(refused, 200);  // the format characters and the 66 noncharacters
    // These are checked outright, apart from the loop's category test, so they stay covered
    // whatever category the loop gives them.
    for (const char32_t c : {U'\u202E', U'\u200B', U'\uFEFF', U'\u2028', U'\u2029', U'\uFFFF'}) {
        QString why;
        EXPECT_FALSE(fncReadDownloadStatement(insert(c), false, kTyped, &why));
    }
}

}  // namespace
