// Reading the provider's connection string and its CREATE CUBE and INSERT INTO texts.
#include "platform/olap/definition.h"
#include "platform/olap/errors.h"

#include <gtest/gtest.h>

using namespace olap;

namespace {

// Runs fn and answers the number of the vb::Error it throws, or 0 when it returns normally. With
// text given, the description is stored there and left untouched on success. Exceptions of other
// types are not caught.
qint32 errorOf(const std::function<void()>& fn, QString* text = nullptr) {
    try {
        fn();
    } catch (const vb::Error& e) {
        if (text) *text = e.description();
        return e.number();
    }
    return 0;
}

}  // namespace

// Keys are found without regard to case, and spaces around "=" and the value are dropped
// ("PROVIDER = MSOLAP.2 " gives "MSOLAP.2"). A value in double or single quotes may hold ";" and
// "=", and its own quote when doubled.
TEST(ProviderString, ReadsKeysValuesQuotesAndBrackets) {
    struct Case {
        const char* text;
        const char* key;
        const char* expected;
    };
    // Each case names one key to look up in one string; a string listed twice has two of its keys
    // checked. For example "Source_DSN=\"PWD=a\"\"b;c\"" gives PWD=a"b;c, keeping the inner ";".
    const Case cases[] = {
        {"Provider=MSOLAP; Initial Catalog=[Cube]; Data Source=/tmp/a b/x.cub; ", "data source", "/tmp/a b/x.cub"},
        {"provider=msolap;data source=/c.cub", "Data Source", "/c.cub"},
        {"PROVIDER = MSOLAP.2 ;DATA SOURCE=/c.cub", "Provider", "MSOLAP.2"},
        {"InsertInto=\"SELECT a; b = 'x'\";Source_DSN=\"DSN=;DBQ=/d.mdb;\"", "InsertInto", "SELECT a; b = 'x'"},
        {"InsertInto=\"SELECT a; b = 'x'\";Source_DSN=\"DSN=;DBQ=/d.mdb;\"", "Source_DSN", "DSN=;DBQ=/d.mdb;"},
        {"Source_DSN=\"PWD=a\"\"b;c\"", "Source_DSN", "PWD=a\"b;c"},
        // a bracketed name may hold a ";" in an unquoted value
        {"CreateCube=CREATE CUBE [C] ( DIMENSION [A;B], LEVEL [x]]y] ); Data Source=/z", "CreateCube",
         "CREATE CUBE [C] ( DIMENSION [A;B], LEVEL [x]]y] )"},
        {"CreateCube=CREATE CUBE [C] ( DIMENSION [A;B], LEVEL [x]]y] ); Data Source=/z", "Data Source", "/z"},
        // a quoted folder may hold ";", quotes and any letter; single quotes too
        {"provider=msolap;data source=\"/tmp/a;b \xc3\xa4/O'Neil \"\"& Co\"\"/Work.cub\"", "data source",
         "/tmp/a;b \xc3\xa4/O'Neil \"& Co\"/Work.cub"},
        {"provider=msolap;data source='/tmp/x;y/Work.cub' ", "data source", "/tmp/x;y/Work.cub"},
    };
    // The input is added to a failure's message so that the failing case can be told apart.
    for (const Case& c : cases) {
        const ado::ConnectionString ps = parseProviderString(QString::fromUtf8(c.text));
        EXPECT_EQ(ps.value(QString::fromUtf8(c.key)), QString::fromUtf8(c.expected)) << c.text;
    }
}

// Each string breaks one rule: an unclosed quote, an unclosed bracket, a key without "=", an empty
// key, text after a closing quote, and an unquoted path whose ";" leaves "b/Work.cub" as an entry
// without "=".
TEST(ProviderString, RefusesUnclosedQuotesAndBrackets) {
    for (const char* text : {"Source_DSN=\"abc", "CreateCube=CREATE CUBE [C", "Data Source", "=x", "Data Source=\"/a\"b",
                             "provider=msolap;data source=/tmp/a;b/Work.cub"})
        EXPECT_EQ(errorOf([&] { parseProviderString(QString::fromUtf8(text)); }), err::BadConnectionString) << text;
}

namespace {
// A name that ends in a no-break space shows whether names are trimmed of Unicode spaces.
const QString nbsp = QString(QChar(0x00A0));
// Names end in spaces, hold an apostrophe or non-ASCII letters, and some commas have no space
// after them, so the parser must take every bracketed name exactly as written.
QString weirdCreate() {
    return QStringLiteral("CREATE CUBE [C] ( DIMENSION [Region ], LEVEL [Alle] TYPE ALL, LEVEL [Region ],LEVEL [O'Area], "
                          "LEVEL [Kunde") + nbsp + QStringLiteral("],DIMENSION [Person") + nbsp +
           QStringLiteral("], LEVEL [Alle] TYPE ALL, LEVEL [Person") + nbsp +
           QStringLiteral("],DIMENSION [Datum] TYPE TIME, LEVEL [Alle] TYPE ALL, LEVEL [Jahr] TYPE YEAR, "
                          "LEVEL [Vierteljählich ] TYPE QUARTER, LEVEL [Woche] TYPE WEEK, LEVEL [Tag] TYPE DAY, "
                          "MEASURE [Termine] FUNCTION COUNT,MEASURE [Stunden] FUNCTION SUM )");
}
}  // namespace

// The TYPE ALL level is held apart as allName and is not among the levels. So "Region " has three
// levels, and the time dimension's levels start at its year level: index 1 is the quarter level
// and index 2 the week level.
TEST(CreateCube, KeepsNamesAsWritten) {
    const CubeDef c = parseCreateCube(weirdCreate());
    ASSERT_EQ(c.dimensions.size(), 3);
    EXPECT_EQ(c.dimensions[0].name, QStringLiteral("Region "));
    ASSERT_EQ(c.dimensions[0].levels.size(), 3);
    EXPECT_EQ(c.dimensions[0].levels[1].name, QStringLiteral("O'Area"));
    EXPECT_EQ(c.dimensions[0].levels[2].name, QStringLiteral("Kunde") + nbsp);
    EXPECT_EQ(c.dimensions[0].allName, QStringLiteral("Alle"));
    EXPECT_EQ(c.dimensions[1].name, QStringLiteral("Person") + nbsp);
    EXPECT_EQ(c.dimensions[2].type, DimensionType::Time);
    EXPECT_EQ(c.dimensions[2].levels[1].name, QStringLiteral("Vierteljählich "));
    EXPECT_EQ(c.dimensions[2].levels[2].type, LevelType::Week);
    ASSERT_EQ(c.measures.size(), 2);
    EXPECT_EQ(c.measures[0].function, MeasureFunction::Count);
}

// Refused with BadDefinition and a text naming the cause: a dimension twice, a level twice in one
// dimension, the function AVG, and a time dimension with only a year level, whose refusal names
// DAY.
TEST(CreateCube, RefusesDuplicateNamesNamingThem) {
    struct Case {
        QString text;
        QString named;
    };
    const Case cases[] = {
        {QStringLiteral("CREATE CUBE [C] ( DIMENSION [Task], LEVEL [All] TYPE ALL, LEVEL [Task],"
                        "DIMENSION [Task], LEVEL [All] TYPE ALL, LEVEL [Task], MEASURE [H] FUNCTION SUM )"),
         QStringLiteral("[Task]")},
        {QStringLiteral("CREATE CUBE [C] ( DIMENSION [Cust], LEVEL [All] TYPE ALL, LEVEL [Cust],LEVEL [Cust],"
                        " MEASURE [H] FUNCTION SUM )"),
         QStringLiteral("[Cust]")},
        {QStringLiteral("CREATE CUBE [C] ( DIMENSION [D], LEVEL [All] TYPE ALL, LEVEL [X], MEASURE [H] FUNCTION AVG )"),
         QStringLiteral("AVG")},
        {QStringLiteral("CREATE CUBE [C] ( DIMENSION [D] TYPE TIME, LEVEL [All] TYPE ALL, LEVEL [Y] TYPE YEAR, MEASURE [H] FUNCTION SUM )"),
         QStringLiteral("DAY")},
    };
    // Both the number and the named part are checked, so a refusal for another reason still fails
    // the case.
    for (const Case& c : cases) {
        QString text;
        EXPECT_EQ(errorOf([&] { parseCreateCube(c.text); }, &text), err::BadDefinition) << c.text.toStdString();
        EXPECT_TRUE(text.contains(c.named)) << text.toStdString();
    }
}

// A target names a level alone or as dimension.level, a time dimension by its own name, or a
// measure. The customer level, written with its no-break space, resolves to dimension 0, level 2.
// OPTIONS ATTEMPT_ANALYSIS is skipped, and the rest is kept as the select.
TEST(InsertInto, MapsTargetsToColumns) {
    const CubeDef c = parseCreateCube(weirdCreate());
    const QString insert = QStringLiteral("INSERT INTO C([Kunde") + nbsp + QStringLiteral("], [O'Area], [Region ].[Region ],[Person") +
                           nbsp + QStringLiteral("].[Person") + nbsp +
                           QStringLiteral("], [Datum], [Termine], [Stunden] )  OPTIONS ATTEMPT_ANALYSIS SELECT a, b FROM t");
    const InsertDef d = parseInsertInto(insert, c);
    ASSERT_EQ(d.targets.size(), 7);
    EXPECT_EQ(d.targets[0].dimension, 0);
    EXPECT_EQ(d.targets[0].level, 2);
    EXPECT_EQ(d.targets[1].level, 1);
    EXPECT_EQ(d.targets[2].level, 0);
    EXPECT_EQ(d.targets[3].dimension, 1);
    EXPECT_EQ(d.targets[4].kind, Target::TimeDimension);
    EXPECT_EQ(d.targets[5].kind, Target::Measure);
    EXPECT_EQ(d.targets[6].measure, 1);
    EXPECT_EQ(d.select, QStringLiteral("SELECT a, b FROM t"));
}

// What each column of the source statement takes: the keys of the cube's names.
TEST(InsertInto, ColumnSourcesOfTheSelect) {
    // Sources come in column order. An alias after AS wins, with its quotes or brackets dropped
    // ('WeekDate' gives WeekDate). An unaliased expression is kept whole, including quotes and
    // commas inside parentheses. FROM counts only as a word outside quotes. A text without FROM,
    // with an open parenthesis or quote, or that is no SELECT gives an empty list.
    struct Case {
        const char* select;
        QStringList sources;  // empty: cannot be told apart
    };
    const Case cases[] = {
        {"SELECT tblMeta1.strName ,tblMeta2.strName ,tblPersons.strPersonName, tblReports.dtmDate, "
         "tblReports.dtmDate as 'WeekDate', tblReports.intReportID,tblReports.numHours,tblReports.curCost  FROM  tblMeta1 tblMeta1 WHERE a = 1",
         {"tblMeta1.strName", "tblMeta2.strName", "tblPersons.strPersonName", "tblReports.dtmDate", "WeekDate",
          "tblReports.intReportID", "tblReports.numHours", "tblReports.curCost"}},
        {"select DISTINCT a AS [x y], coalesce(b, ',') AS \"B\", \"c, d\", f(g, h)\nfrom t", {"x y", "B", "\"c, d\"", "f(g, h)"}},
        {"SELECT a, 'from', fromage, b_from FROM t", {"a", "'from'", "fromage", "b_from"}},
        {"SELECT a, b", {}},
        {"SELECT a, (b FROM t", {}},
        {"SELECT a, 'open FROM t", {}},
        {"UPDATE t SET a = 1", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(selectColumnSources(QString::fromUtf8(c.select)), c.sources) << c.select;
    // an INSERT INTO whose SELECT gives other columns than it names keeps no sources
    const CubeDef cube = parseCreateCube(QStringLiteral("CREATE CUBE [C] ( DIMENSION [D], LEVEL [All] TYPE ALL, LEVEL [L], "
                                                        "MEASURE [M] FUNCTION SUM )"));
    // Two targets and two select columns give the column texts as sources. With SELECT * the
    // columns cannot be counted against the targets, so no sources are kept.
    EXPECT_EQ(parseInsertInto(QStringLiteral("INSERT INTO C([L], [M]) SELECT t.a, t.b FROM t"), cube).sources,
              QStringList({"t.a", "t.b"}));
    EXPECT_EQ(parseInsertInto(QStringLiteral("INSERT INTO C([L], [M]) SELECT * FROM t"), cube).sources, QStringList());
}

// Each list is refused. One name is found nowhere. "[Kunde]" lacks the no-break space of that
// level in "Region ". One measure appears twice. The time dimension is given both through its year
// level and as a whole.
TEST(InsertInto, RefusesTargetsThatNameNothingOrTwice) {
    const CubeDef c = parseCreateCube(weirdCreate());
    for (const QString& list : {QStringLiteral("[Nowhere]"), QStringLiteral("[Region ].[Kunde]"),
                                QStringLiteral("[Termine], [Termine]"), QStringLiteral("[Datum].[Jahr], [Datum]")}) {
        QString text;
        EXPECT_EQ(errorOf([&] { parseInsertInto(QStringLiteral("INSERT INTO C(") + list + QStringLiteral(") SELECT 1"), c); }, &text),
                  err::BadDefinition)
            << list.toStdString();
    }
}
