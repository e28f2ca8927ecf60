// The cube's dimensions, INSERT INTO and connection texts for sets of list captions.
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "cube/cubebuilder.h"
#include "tests/support/seams.h"

#include <gtest/gtest.h>

using namespace hl;

namespace {

// List caption, category caption and super-category caption, in the order lists() stores them.
struct Captions {
    const char* n;
    const char* c;
    const char* s;
};

class CubeStatements : public testing::Test {
protected:
    // English phrases (column 4), new global settings and a cleared run state, so each test starts
    // from the same names and flags.
    void SetUp() override {
        setProgram(profileFor(Deliverable::Cube));
        LoadCubeLanguages(4);
        gGlobal = std::make_shared<cGlobalSettings>();
        gCubeRun = CubeRun();
    }
    void TearDown() override { gGlobal.reset(); }
    // Replaces all lists. They are stored as Meta1, Meta2, … in the order given, which decides
    // their tblMeta table.
    void lists(std::initializer_list<Captions> captions) {
        gGlobal->MetaDataLists.RemoveAll();
        int n = 0;
        for (const Captions& c : captions) {
            cMetaDictionary list;
            list.Caption = QString::fromUtf8(c.n);
            list.CategoryCaption = QString::fromUtf8(c.c);
            list.SuperCategoryCaption = QString::fromUtf8(c.s);
            gGlobal->MetaDataLists.Add(QStringLiteral("Meta%1").arg(++n), list);
        }
    }
    hltest::Sandbox box;
};

// The fixed end of every dimension text: subject, month and weekday dimensions, two time
// dimensions, then the three measures, all named by the English phrases.
const QString kTail = QStringLiteral(
    "DIMENSION [Subject], LEVEL [All] TYPE ALL, LEVEL [Subject],DIMENSION [Month], LEVEL [All] TYPE ALL, LEVEL [Month],"
    "DIMENSION [Weekday], LEVEL [All] TYPE ALL, LEVEL [Weekday],DIMENSION [Date] TYPE TIME, LEVEL [All] TYPE ALL, "
    "LEVEL [Year] TYPE YEAR, LEVEL [Quarter] TYPE QUARTER, LEVEL [Month] TYPE MONTH, LEVEL [Day] TYPE DAY, "
    "DIMENSION [Date - Week] TYPE TIME, LEVEL [All] TYPE ALL, LEVEL [Year] TYPE YEAR, LEVEL [Quarter] TYPE QUARTER, "
    "LEVEL [Week] TYPE WEEK, LEVEL [Day] TYPE DAY, MEASURE [Appointments] FUNCTION COUNT,MEASURE [Hours] FUNCTION SUM,"
    "MEASURE [Rate] FUNCTION SUM");
// The fixed insert targets after the list and person ones. They line up with kReportColumns, where
// the date is selected twice, once for each time dimension.
const QString kCommonColumns = QStringLiteral(
    "[Subject].[Subject], [Month].[Month], [Weekday].[Weekday], [Date], [Date - Week], [Appointments], [Hours] , [Rate] )  "
    "OPTIONS ATTEMPT_ANALYSIS SELECT ");
const QString kReportColumns = QStringLiteral(
    "tblReports.strSubject, tblReports.strMonthName, tblReports.strWeekdayName, tblReports.dtmDate, tblReports.dtmDate as 'WeekDate', "
    "tblReports.intReportID,tblReports.numHours,tblReports.curCost  FROM ");

}  // namespace

// A list with a caption alone gives a one-level dimension. With category and super-category
// captions, the dimension takes the super-category's name and its levels run from there down to
// the caption; the insert targets list them in reverse. Departments make Person a level under
// Department. A personal cube drops the Person column but still joins tblPersons, and binds the
// name through "?". A list with no captions loses its table and join entirely.
TEST_F(CubeStatements, GoldenTexts) {
    struct Case {
        const char* name;
        std::initializer_list<Captions> lists;
        bool person;
        bool department;
        QString dimensions;  // before kTail
        QString targets;     // before kCommonColumns
        QString columns;     // before kReportColumns
        QString from;        // after kReportColumns
    };
    const Case cases[] = {
        {"the usual set-up",
         {{"Customer", "", ""}, {"Task", "", ""}, {"", "", ""}},
         false, false,
         "DIMENSION [Customer], LEVEL [All] TYPE ALL, LEVEL [Customer],DIMENSION [Task], LEVEL [All] TYPE ALL, LEVEL [Task],"
         "DIMENSION [Person], LEVEL [All] TYPE ALL, LEVEL [Person],",
         "INSERT INTO OutlookHoralindCube([Customer].[Customer],[Task].[Task],[Person].[Person],",
         "tblMeta1.strName ,tblMeta2.strName ,tblPersons.strPersonName, ",
         " tblMeta1 tblMeta1, tblMeta2 tblMeta2, tblPersons tblPersons, tblReports tblReports WHERE tblMeta1.intMeta1ID = "
         "tblReports.intMeta1ID AND tblPersons.intPersonID = tblReports.intPersonID AND tblMeta2.intMeta2ID = tblReports.intMeta2ID"},
        {"a super-category list and departments",
         {{"Customer", "Area", "Region"}, {"Task", "", ""}, {"", "", ""}},
         false, true,
         "DIMENSION [Region], LEVEL [All] TYPE ALL, LEVEL [Region],LEVEL [Area], LEVEL [Customer],DIMENSION [Task], LEVEL [All] "
         "TYPE ALL, LEVEL [Task],DIMENSION [Department], LEVEL [All] TYPE ALL, LEVEL [Department],LEVEL [Person],",
         "INSERT INTO OutlookHoralindCube([Customer], [Area], [Region].[Region],[Task].[Task],[Person], [Department].[Department],",
         "tblMeta1.strName , tblMeta1.strCategory, tblMeta1.strSuperCategory, tblMeta2.strName ,tblPersons.strPersonName, "
         "tblPersons.strPersonCategory, ",
         " tblMeta1 tblMeta1, tblMeta2 tblMeta2, tblPersons tblPersons, tblReports tblReports WHERE tblMeta1.intMeta1ID = "
         "tblReports.intMeta1ID AND tblPersons.intPersonID = tblReports.intPersonID AND tblMeta2.intMeta2ID = tblReports.intMeta2ID"},
        {"a personal cube: no person dimension, the person bound",
         {{"Customer", "", ""}, {"Task", "", ""}, {"Project", "", ""}},
         true, true,
         "DIMENSION [Customer], LEVEL [All] TYPE ALL, LEVEL [Customer],DIMENSION [Task], LEVEL [All] TYPE ALL, LEVEL [Task],"
         "DIMENSION [Project], LEVEL [All] TYPE ALL, LEVEL [Project],",
         "INSERT INTO OutlookHoralindCube([Customer].[Customer],[Task].[Task],[Project].[Project],",
         "tblMeta1.strName ,tblMeta2.strName ,tblMeta3.strName ,",
         " tblMeta1 tblMeta1, tblMeta2 tblMeta2, tblMeta3 tblMeta3, tblPersons tblPersons, tblReports tblReports WHERE "
         "(tblMeta1.intMeta1ID = tblReports.intMeta1ID AND tblPersons.intPersonID = tblReports.intPersonID AND "
         "tblMeta2.intMeta2ID = tblReports.intMeta2ID AND tblMeta3.intMeta3ID = tblReports.intMeta3ID) And "
         "(tblPersons.strPersonName = ?)"},
        {"list 1 with only a category caption: its table and join; list 3 empty",
         {{"", "Area", ""}, {"Task", "", ""}, {"", "", ""}},
         false, false,
         "DIMENSION [Area], LEVEL [All] TYPE ALL, LEVEL [Area],LEVEL [],DIMENSION [Task], LEVEL [All] TYPE ALL, LEVEL [Task],"
         "DIMENSION [Person], LEVEL [All] TYPE ALL, LEVEL [Person],",
         "INSERT INTO OutlookHoralindCube([], [Area].[Area],[Task].[Task],[Person].[Person],",
         "tblMeta1.strName , tblMeta1.strCategory, tblMeta2.strName ,tblPersons.strPersonName, ",
         " tblMeta1 tblMeta1, tblMeta2 tblMeta2, tblPersons tblPersons, tblReports tblReports WHERE tblMeta1.intMeta1ID = "
         "tblReports.intMeta1ID AND tblPersons.intPersonID = tblReports.intPersonID AND tblMeta2.intMeta2ID = tblReports.intMeta2ID"},
        {"list 1 without captions: no join on its table",
         {{"", "", ""}, {"Task", "", ""}, {"", "", ""}},
         false, false,
         "DIMENSION [Task], LEVEL [All] TYPE ALL, LEVEL [Task],DIMENSION [Person], LEVEL [All] TYPE ALL, LEVEL [Person],",
         "INSERT INTO OutlookHoralindCube([Task].[Task],[Person].[Person],",
         "tblMeta2.strName ,tblPersons.strPersonName, ",
         " tblMeta2 tblMeta2, tblPersons tblPersons, tblReports tblReports WHERE tblPersons.intPersonID = tblReports.intPersonID "
         "AND tblMeta2.intMeta2ID = tblReports.intMeta2ID"},
        {"captions beginning with + and - stay as they are",
         {{"+49", "-x", ""}, {"", "", ""}, {"", "", ""}},
         false, false,
         "DIMENSION [-x], LEVEL [All] TYPE ALL, LEVEL [-x],LEVEL [+49],DIMENSION [Person], LEVEL [All] TYPE ALL, LEVEL [Person],",
         "INSERT INTO OutlookHoralindCube([+49], [-x].[-x],[Person].[Person],",
         "tblMeta1.strName , tblMeta1.strCategory, tblPersons.strPersonName, ",
         " tblMeta1 tblMeta1, tblPersons tblPersons, tblReports tblReports WHERE tblMeta1.intMeta1ID = tblReports.intMeta1ID AND "
         "tblPersons.intPersonID = tblReports.intPersonID"},
    };
    // The command line counts only in personal mode, where it becomes the single bound parameter.
    // Otherwise no parameters are expected.
    for (const Case& c : cases) {
        lists(c.lists);
        gCubeRun.personFlag = c.person;
        gCubeRun.departmentFlag = c.department;
        gCubeRun.commandLine = c.person ? QStringLiteral("O'Brien") : QString();
        EXPECT_EQ(fncGetCubeDimensions(), c.dimensions + kTail) << c.name;
        EXPECT_EQ(fncGetCubeInsertInto(), c.targets + kCommonColumns + c.columns + kReportColumns + c.from) << c.name;
        EXPECT_EQ(fncGetCubeParameters(), c.person ? QVariantList{QStringLiteral("O'Brien")} : QVariantList()) << c.name;
    }
}

TEST_F(CubeStatements, ConnectionText) {
    // "/" is added between folder and file only when the folder lacks one: "/data/cubes/" gives no
    // doubled slash, while "/x;y" gains one. The insert text and the source text are always
    // quoted.
    EXPECT_EQ(fncCubeConnectionString(QStringLiteral("INSERT X"), QStringLiteral("DIMS"), kCubeFileName, QStringLiteral("/data/cubes/"),
                                      QStringLiteral("DSN=;DBQ=/data/Horalind3.mdb;")),
              QStringLiteral("Provider=MSOLAP; Initial Catalog=[OutlookHoralindCube]; Data Source=/data/cubes/OutlookHoralind.cub; "
                             "CreateCube=CREATE CUBE [OutlookHoralindCube] ( DIMS ); InsertInto=\"INSERT X\";"
                             "Source_DSN=\"DSN=;DBQ=/data/Horalind3.mdb;\""));
    // quotes inside the values are doubled, a folder with ";" is quoted
    EXPECT_EQ(fncCubeConnectionString(QStringLiteral("A \"B\""), QStringLiteral("D"), kCubeFileName, QStringLiteral("/x;y"),
                                      QStringLiteral("PWD=a\"b")),
              QStringLiteral("Provider=MSOLAP; Initial Catalog=[OutlookHoralindCube]; Data Source=\"/x;y/OutlookHoralind.cub\"; "
                             "CreateCube=CREATE CUBE [OutlookHoralindCube] ( D ); InsertInto=\"A \"\"B\"\"\";Source_DSN=\"PWD=a\"\"b\""));
}

TEST_F(CubeStatements, GermanPhrasesGiveGermanNames) {
    // Column 7 gives the German names. Level All, the quarter level, both parts of the week
    // dimension's name, the weekday dimension and the measures all follow the language.
    LoadCubeLanguages(7);
    lists({{"Kunde", "", ""}, {"", "", ""}, {"", "", ""}});
    const QString dims = fncGetCubeDimensions();
    EXPECT_TRUE(dims.contains(QStringLiteral("DIMENSION [Person], LEVEL [Alle] TYPE ALL, LEVEL [Person],")));
    EXPECT_TRUE(dims.contains(QStringLiteral("LEVEL [Vierteljährlich] TYPE QUARTER")));
    EXPECT_TRUE(dims.contains(QStringLiteral("DIMENSION [Datum - Woche] TYPE TIME")));
    EXPECT_TRUE(dims.endsWith(QStringLiteral("MEASURE [Termine] FUNCTION COUNT,MEASURE [Stunden] FUNCTION SUM,MEASURE [Kosten] FUNCTION SUM")));
    EXPECT_TRUE(dims.contains(QStringLiteral("DIMENSION [Werktage]")));
}
