// What follows a delivery besides the sheet and the appointments: the cube builder after a
// report to the file database or (with local cubes) the server database, and the targets
// that deliver nothing.
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/personalsettings.h"
#include "platform/win/folders.h"
#include "reporting/globals.h"
#include "reporting/reportops.h"
#include "reporting/reportrows.h"
#include "reporting/tests/delivery_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace hl;
using dtest::Db;

namespace {

// Fixture for the steps that follow a delivery. It adds two helpers: one places a cube builder
// program, and one finds the folder of the file database.
class AfterReportTest : public dtest::DeliveryTest {
protected:
    // Creates the folder if it is missing and writes an HLCube file there, so that the delivery
    // finds a cube builder to start. The tests then read the started command lines from
    // box.shell().runs.
    void makeProgram(const QString& folder) {
        QDir().mkpath(folder);
        box.writeFile(folder + QStringLiteral("/HLCube"), "#!/bin/sh\n");
    }
    // The folder that holds the file database. It is derived from gGlobal->ReportToValue, taken as
    // a file path, so a builder placed here sits beside the database.
    QString dbFolder() const { return QFileInfo(gGlobal->ReportToValue).absolutePath(); }
};

// Target 2 on the file database with HLCube beside it. There is exactly one run. Its command line
// is the quoted path, then a space and no argument, and it is started without waiting.
TEST_F(AfterReportTest, AFileDatabaseReportCompactsAndStartsTheCubeBuilderBesideTheDatabase) {
    ASSERT_TRUE(openDatabase(Db::File));
    // The builder goes into the database folder, so this case checks the builder found there
    // before the program folder is considered.
    makeProgram(dbFolder());
    box.writeFile(dbFolder() + QStringLiteral("/OutlookHoralind.cub"), "old cube");
    listRows({{.subject = QStringLiteral("Row 1")}});
    subReportListedRows(listedRange(), 2);
    EXPECT_EQ(resultTexts(), QStringList({"OK"}));
    // the old cube stays until the cube builder replaces it
    EXPECT_TRUE(QFileInfo::exists(dbFolder() + QStringLiteral("/OutlookHoralind.cub")));
    ASSERT_EQ(box.shell().runs.size(), 1u);
    // The trailing space after the closing quote is where an argument would go; on the file
    // database none follows.
    EXPECT_EQ(box.shell().runs[0].commandLine, QLatin1Char('"') + dbFolder() + QStringLiteral("/HLCube\" "));
    EXPECT_FALSE(box.shell().runs[0].wait);
    EXPECT_FALSE(gConnection);  // released, so the file could be compacted
}

// The file removal must succeed, so the fixture is expected to have put an HLCube in the program
// folder. With it gone, nothing is started and a message names the missing path.
TEST_F(AfterReportTest, WithoutTheCubeBuilderTheReportSaysTheCubeWasNotMade) {
    ASSERT_TRUE(QFile::remove(win::programFolder() + QStringLiteral("/HLCube")));
    ASSERT_TRUE(openDatabase(Db::File));
    listRows({{.subject = QStringLiteral("Row 1")}});
    // Answers are consumed in the order the dialogs appear: first the message that the cube was
    // not made, then the question about another period.
    box.dialogs().answers.push_back(1);  // OK
    box.dialogs().answers.push_back(6);  // Yes: another period
    subReportListedRows(listedRange(), 2);
    EXPECT_EQ(resultTexts(), QStringList({"OK"}));
    EXPECT_TRUE(box.shell().runs.empty());
    ASSERT_EQ(box.dialogs().shown.size(), 2u);
    EXPECT_TRUE(box.dialogs().shown[0].prompt.contains(QStringLiteral("the OLAP cube was not made again")));
    EXPECT_TRUE(box.dialogs().shown[0].prompt.contains(win::programFolder() + QStringLiteral("/HLCube")));
    EXPECT_TRUE(box.dialogs().shown[1].prompt.contains(QStringLiteral("another period")));
}

// The database folder gets no builder here, so the one in the program folder is the one started,
// with its own path quoted on the command line.
TEST_F(AfterReportTest, TheCubeBuilderInTheProgramFolderServesWhenTheDatabaseFolderHasNone) {
    ASSERT_TRUE(openDatabase(Db::File));
    makeProgram(win::programFolder());
    listRows({{.subject = QStringLiteral("Row 1")}});
    subReportListedRows(listedRange(), 2);
    ASSERT_EQ(box.shell().runs.size(), 1u);
    EXPECT_EQ(box.shell().runs[0].commandLine, QLatin1Char('"') + win::programFolder() + QStringLiteral("/HLCube\" "));
}

// Runs only when a test server is configured. With CreateLocalCube false, a server report starts
// nothing. With it true, one run starts and the person's name follows the quoted path.
TEST_F(AfterReportTest, AServerReportWithLocalCubesStartsAPersonalCube) {
    if (!openDatabase(Db::Server)) GTEST_SKIP() << "the test server is not configured (HORALIND_TEST_PG)";
    makeProgram(win::programFolder());
    listRows({{.subject = QStringLiteral("Row 1")}, {.subject = QStringLiteral("Row 2")}});
    gPersonal->CreateLocalCube = false;
    subReportListedRows(listedRange(), 3);
    EXPECT_TRUE(box.shell().runs.empty());
    // A fresh row is listed because rows already reported would make no second report.
    listRows({{.subject = QStringLiteral("Row 3")}});
    gPersonal->CreateLocalCube = true;
    subReportListedRows(listedRange(), 3);
    ASSERT_EQ(box.shell().runs.size(), 1u);
    EXPECT_EQ(box.shell().runs[0].commandLine, QLatin1Char('"') + win::programFolder() + QStringLiteral("/HLCube\" Anna Berg"));
}

// Target 4 without its database. One message is shown, both rows stay "Not Posted", and no
// appointment is stamped.
TEST_F(AfterReportTest, ThePartnerTargetWithoutItsDatabaseSaysSoAndReportsNothing) {
    listRows({{.subject = QStringLiteral("Row 1")}, {.subject = QStringLiteral("Row 2")}});
    subReportListedRows(listedRange(), 4);
    ASSERT_EQ(box.dialogs().shown.size(), 1u);
    EXPECT_EQ(box.dialogs().shown[0].prompt, QStringLiteral("Could not connect or read Horalind3 database."));
    EXPECT_EQ(resultTexts(), QStringList({"Not Posted", "Not Posted"}));
    EXPECT_TRUE(stampedSubjects().isEmpty());
}

// Target 7 lies outside the handled targets. No message is shown, the row keeps "Not Posted",
// nothing is stamped, and blnLoading is left false.
TEST_F(AfterReportTest, ATargetOutsideOneToFourChangesNothing) {
    listRows({{.subject = QStringLiteral("Row 1")}});
    subReportListedRows(listedRange(), 7);
    EXPECT_TRUE(box.dialogs().shown.empty());
    EXPECT_EQ(resultTexts(), QStringList({"Not Posted"}));
    EXPECT_TRUE(stampedSubjects().isEmpty());
    EXPECT_FALSE(blnLoading);
}

// A row with a posted date counts as already reported. gReportRows is still created but holds zero
// reports, and no dialog appears.
TEST_F(AfterReportTest, ListedRowsThatAreAllReportedMakeNoReport) {
    listRows({{.subject = QStringLiteral("Row 1"), .posted = QStringLiteral("2024-01-08")}});
    subReportListedRows(listedRange(), 2);
    ASSERT_TRUE(gReportRows);
    EXPECT_EQ(gReportRows->Reports.Count(), 0);
    EXPECT_TRUE(box.dialogs().shown.empty());
}

}  // namespace
