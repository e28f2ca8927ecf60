// The viewer's start-up against cubes the cube builder made and olap-server published into a
// database of the throw-away PostgreSQL server: the dialog answered on an empty folder, the
// file it writes, the cubes in the server's order and the first one shown; a second start;
// a cube republished while the viewer shows it; a folder with a cube file.
#include "olapviewer/tests/fixture.h"
#include "olapviewer/tests/servercubes.h"

#include "olapviewer/analysisservices.h"
#include "platform/olap/connection.h"
#include "platform/owc/pivottable.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

using namespace hl::cv;
using cvtest::ViewerTest;

namespace {

class ViewerOnServer : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        if (!cvtest::serverConfigured()) GTEST_SKIP() << "HORALIND_TEST_PG is not set: the server tests are skipped";
        savedProviders = qgetenv("HORALIND_OLAP_PROVIDERS");
        qunsetenv("HORALIND_OLAP_PROVIDERS");
        database = QStringLiteral("hl_viewer_e2e_%1").arg(QCoreApplication::applicationPid());
        ASSERT_TRUE(cvtest::makeDatabase(database));
        ASSERT_TRUE(cvtest::ensureOsUserRole());
        // two cubes of different bookings
        buildCube({{QDate(2025, 1, 6), "Acme", "Build", 2}, {QDate(2025, 1, 7), "Birch", "Build", 3}});
        weekCube = box.root() + "/week.cub";
        ASSERT_TRUE(QFile::copy(cubeFile, weekCube));
        buildCube();
        QString out;
        ASSERT_TRUE(cvtest::publishCube(weekCube, database, "Week", &out)) << out.toStdString();
        ASSERT_TRUE(cvtest::publishCube(cubeFile, database, "Hours", &out)) << out.toStdString();
        ASSERT_TRUE(cvtest::grantReading(database, cvtest::osUserName()));
        olap::Connection c;
        c.Open(serverCubeStrings());
        serverOrder = c.CubeDefs();
        c.Close();
    }
    void TearDown() override {
        if (cvtest::serverConfigured()) {
            resetViewer();
            cvtest::runOnServer("postgres", {QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(database)});
        }
        if (savedProviders.isNull()) qunsetenv("HORALIND_OLAP_PROVIDERS");
        else qputenv("HORALIND_OLAP_PROVIDERS", savedProviders);
        ViewerTest::TearDown();
    }
    QString serverCubeStrings() const {
        return "Provider=MSOLAP;Data Source=" + cvtest::serverAddress() + ";Initial Catalog=" + database;
    }
    // The user types the server, gets the databases, picks ours and presses OK.
    void answerWithGetDatabases(int* asked) {
        gRunAnalysisServices = [this, asked](QDialog& dialog) {
            ++*asked;
            auto& d = static_cast<frmAnalysisServices&>(dialog);
            d.txtServer->setText(cvtest::serverAddress());
            d.cmdGetDatabases->click();
            const int ours = d.cmbDatabase->findText(database);
            EXPECT_GE(ours, 0) << "the database is listed";
            d.cmbDatabase->setCurrentIndex(ours);
            Q_EMIT d.cmbDatabase->activated(ours);
            d.cmdOK->click();
            return dialog.result();
        };
    }

    QByteArray savedProviders;
    QString database;
    QString weekCube;
    QStringList serverOrder;
};

TEST_F(ViewerOnServer, AnEmptyFolderAsksOnceWritesTheFileAndShowsTheServersFirstCube) {
    const QString folder = box.root() + "/team";
    QDir().mkpath(folder);
    int asked = 0;
    answerWithGetDatabases(&asked);
    ASSERT_TRUE(start(folder)) << prompts().join("\n").toStdString();
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(window()) << prompts().join("\n").toStdString();
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();

    QFile file(folder + "/ServerName.txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), (cvtest::serverAddress() + "," + database).toUtf8());
    EXPECT_TRUE(blnServerMode);
    EXPECT_EQ(strServerName, cvtest::serverAddress());
    EXPECT_EQ(strDatabaseName, database);
    ASSERT_EQ(serverOrder.size(), 2);
    EXPECT_EQ(dicCubes.Keys(), serverOrder) << "in the server's order, not sorted";
    for (const QString& cube : serverOrder) {
        EXPECT_EQ(dicCubes.Item(cube), cube);
        EXPECT_TRUE(QFileInfo(folder + "/ReportsXP/" + cube).isDir()) << cube.toStdString();
    }
    EXPECT_EQ(strCurrentCube, serverOrder[0]);
    EXPECT_EQ(window()->pivReports->ConnectionString(), serverPivotStrings()[0]);
    EXPECT_EQ(strProvider, "Provider=MSOLAP.3");
    EXPECT_EQ(window()->pivReports->DataMember(), serverOrder[0]);
    EXPECT_EQ(window()->pivReports->ActiveView()->TitleBar()->Caption(), "Cubrano for Excel");
    EXPECT_TRUE(window()->pivReports->DisplayFieldList());
    const QMap<QString, double> expected =
        serverOrder[0] == "Hours" ? QMap<QString, double>{{"Acme", 5.5}, {"Birch", 5}} : QMap<QString, double>{{"Acme", 2}, {"Birch", 3}};
    EXPECT_EQ(hoursPerCustomer(), expected);

    // the second start reads the file and asks nothing (the fixture fails a dialog)
    resetViewer();
    box.dialogs().shown.clear();
    gRunAnalysisServices = [](QDialog& dialog) {
        ADD_FAILURE() << "asked again";
        dialog.reject();
        return dialog.result();
    };
    ASSERT_TRUE(start(folder));
    ASSERT_TRUE(window());
    EXPECT_EQ(dicCubes.Keys(), serverOrder);
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
}

TEST_F(ViewerOnServer, ACubeRepublishedWhileShownLeavesTheViewerWorking) {
    const QString folder = box.root() + "/team";
    box.writeFile("team/ServerName.txt", (cvtest::serverAddress() + "," + database).toUtf8());
    ASSERT_TRUE(start(folder));
    ASSERT_TRUE(window()) << prompts().join("\n").toStdString();
    const QMap<QString, double> before = hoursPerCustomer();
    ASSERT_FALSE(before.isEmpty());

    // the cube shown is replaced by the other cube's data
    const QString shown = strCurrentCubeName.isEmpty() ? dicCubes.KeyAt(0) : strCurrentCubeName;
    const QString other = shown == "Hours" ? weekCube : cubeFile;
    QString out;
    ASSERT_TRUE(cvtest::publishCube(other, database, shown, &out)) << out.toStdString();
    QMap<QString, double> during;
    EXPECT_NO_THROW(during = hoursPerCustomer());
    EXPECT_FALSE(during.isEmpty());
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();

    // opening it again shows the new copy
    subBindPivotTable(window()->pivReports);
    const QMap<QString, double> after = hoursPerCustomer();
    EXPECT_NE(after, before);
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
}

TEST_F(ViewerOnServer, AFolderWithACubeFileIgnoresServerNameTxt) {
    const QString folder = cubeFolder({"Work.cub"}, "mixed");
    const QByteArray named = (cvtest::serverAddress() + "," + database).toUtf8();
    box.writeFile("mixed/ServerName.txt", named);
    ASSERT_TRUE(start(folder));
    ASSERT_TRUE(window());
    EXPECT_FALSE(blnServerMode);
    EXPECT_EQ(dicCubes.Keys(), QStringList{"Work"});
    EXPECT_TRUE(strServerName.isEmpty());
    EXPECT_TRUE(window()->pivReports->ConnectionString().endsWith(folder + "/Work.cub"));
    QFile file(folder + "/ServerName.txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), named);
}

TEST_F(ViewerOnServer, ADatabaseWithoutCubesIsNamedAndAskedAgain) {
    const QString empty = database + "_none";
    ASSERT_TRUE(cvtest::makeDatabase(empty));
    const QString folder = box.root() + "/team";
    box.writeFile("team/ServerName.txt", (cvtest::serverAddress() + "," + empty).toUtf8());
    int asked = 0;
    answerWithGetDatabases(&asked);
    ASSERT_TRUE(start(folder));
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(window());
    ASSERT_EQ(box.dialogs().shown.size(), 1u);
    EXPECT_TRUE(prompts()[0].contains(empty)) << prompts()[0].toStdString();
    EXPECT_TRUE(prompts()[0].contains(cvtest::serverAddress())) << prompts()[0].toStdString();
    QFile file(folder + "/ServerName.txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), (cvtest::serverAddress() + "," + database).toUtf8()) << "OK rewrote the file";
    EXPECT_EQ(dicCubes.Keys(), serverOrder);
    cvtest::runOnServer("postgres", {QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(empty)});
}

}  // namespace
