// The viewer's start-up against cubes the cube builder made and olap-server published into a
// database of the throw-away PostgreSQL server: the dialog answered on an empty folder, the
// file it writes, the cubes in the server's order and the first one shown; a second start;
// a cube republished while the viewer shows it, or in another letter case; a folder with a
// cube file; a report saved against the server by its name and opened from a folder that
// names it by its address.
#include "olapviewer/tests/fixture.h"
#include "olapviewer/tests/servercubes.h"

#include "olapviewer/analysisservices.h"
#include "olapviewer/savereport.h"
#include "platform/olap/connection.h"
#include "platform/owc/pivottable.h"
#include "tests/support/testserver.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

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

    // Starts the viewer with the given chart components on a folder whose ServerName.txt names
    // the server as given, and shows its window; the window, or null when the start-up ended the program.
    frmStats* openOnServer(const QString& relative, const QString& server, const char* versions = "11") {
        box.writeFile(relative + "/ServerName.txt", (server + "," + database).toUtf8());
        return openOnFolder(box.root() + "/" + relative, versions);
    }
    // Saves the view on screen through the save dialog, typing the name and category; false
    // when the dialog stayed open.
    bool saveThroughDialog(const QString& name, const QString& category = {}) {
        return !withSaveDialog([&](frmSaveReport* d) {
            QTest::keyClicks(d->cmbReportName->lineEdit(), name);
            if (!category.isEmpty()) QTest::keyClicks(d->cmbSuperCategory->lineEdit(), category);
            QTest::mouseClick(d->OKButton, Qt::LeftButton);
        });
    }
    QTreeWidgetItem* treeItem(const QString& text) {
        const auto found = window()->treReports->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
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

TEST_F(ViewerOnServer, AReportSavedByServerNameOpensFromAFolderNamingTheServerByAddress) {
    const QString port = hltest::testServerKeywords().value("port");
    const QString byName = port.isEmpty() ? QStringLiteral("localhost") : "localhost:" + port;
    const QString byAddress = port.isEmpty() ? QStringLiteral("127.0.0.1") : "127.0.0.1:" + port;

    // both window variants: each keeps its reports in its own folder and layout
    struct Case {
        const char* versions;
        const char* reports;
    };
    for (const Case& c : {Case{"11", "ReportsXP"}, Case{"9", "Reports2K"}}) {
        SCOPED_TRACE(c.reports);
        const QString a = QStringLiteral("a") + c.versions;
        const QString b = QStringLiteral("b") + c.versions;
        frmStats* f = openOnServer(a, byName, c.versions);
        ASSERT_TRUE(f) << prompts().join("\n").toStdString();
        ASSERT_TRUE(blnServerMode);
        ASSERT_EQ(strServerName, byName);
        const QString cube = strCurrentCubeName;
        ASSERT_FALSE(cube.isEmpty());
        dragField("Customer", owc::PivotArea::Row);
        dragField("Task", owc::PivotArea::Column);
        dragField("Hours", owc::PivotArea::Data);
        const QStringList arranged = cells();
        ASSERT_TRUE(arranged.contains("Acme") && arranged.contains("Build")) << arranged.join(",").toStdString();

        ASSERT_TRUE(saveThroughDialog("Shared", "Team")) << prompts().join("\n").toStdString();
        EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();

        // the server stands as XXX in each place of the connection string, and its name nowhere
        const QString fileA = box.root() + "/" + a + "/" + c.reports + "/" + cube + "/Shared.txt";
        QFile file(fileA);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << fileA.toStdString();
        const QByteArray bytes = file.readAll();
        file.close();
        EXPECT_TRUE(bytes.contains("Data Source=XXX;")) << bytes.toStdString();
        EXPECT_TRUE(bytes.contains("Location=XXX;")) << bytes.toStdString();
        EXPECT_TRUE(bytes.contains(QByteArray("Initial Catalog=" + database.toUtf8() + ";"))) << bytes.toStdString();
        EXPECT_FALSE(bytes.contains("localhost")) << bytes.toStdString();

        // folder B names the same server by its address and carries a copy of A's reports
        QDir().mkpath(box.root() + "/" + b + "/" + c.reports + "/" + cube);
        ASSERT_TRUE(QFile::copy(fileA, box.root() + "/" + b + "/" + c.reports + "/" + cube + "/Shared.txt"));
        frmStats* g = openOnServer(b, byAddress, c.versions);
        ASSERT_TRUE(g) << prompts().join("\n").toStdString();
        EXPECT_EQ(strServerName, byAddress);
        QStringList listed;
        for (QTreeWidgetItemIterator it(g->treReports); *it; ++it) {
            QStringList path;
            for (QTreeWidgetItem* i = *it; i; i = i->parent()) path.prepend(i->text(0));
            listed << path.join("|");
        }
        EXPECT_TRUE(listed.contains(cube + "|Team|Shared")) << listed.join(", ").toStdString();
        QTreeWidgetItem* report = treeItem("Shared");
        ASSERT_TRUE(report);
        g->optBoth->click();
        g->treReports->scrollToItem(report);
        QTest::mouseClick(g->treReports->viewport(), Qt::LeftButton, {}, g->treReports->visualItemRect(report).center());
        EXPECT_EQ(cells(), arranged);
        const QString opened = g->pivReports->ConnectionString();
        EXPECT_TRUE(opened.contains("Data Source=" + byAddress + ";")) << opened.toStdString();
        EXPECT_TRUE(opened.contains("Location=" + byAddress)) << opened.toStdString();
        EXPECT_FALSE(opened.contains("XXX")) << opened.toStdString();
        EXPECT_EQ(g->pivReports->DataMember(), cube);
        EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
    }
}

TEST_F(ViewerOnServer, ACubeRepublishedInAnotherLetterCaseKeepsItsReports) {
    QString out;
    ASSERT_TRUE(cvtest::publishCube(cubeFile, database, "Team Stunden", &out)) << out.toStdString();
    frmStats* f = openOnServer("team", cvtest::serverAddress());
    ASSERT_TRUE(f) << prompts().join("\n").toStdString();
    QTreeWidgetItem* cubeNode = treeItem("Team Stunden");
    ASSERT_TRUE(cubeNode);
    QTest::mouseClick(f->treReports->viewport(), Qt::LeftButton, {}, f->treReports->visualItemRect(cubeNode).center());
    ASSERT_EQ(strCurrentCubeName, "Team Stunden");
    dragField("Customer", owc::PivotArea::Row);
    dragField("Hours", owc::PivotArea::Data);
    const QStringList arranged = cells();
    ASSERT_TRUE(arranged.contains("Acme")) << arranged.join(",").toStdString();
    ASSERT_TRUE(saveThroughDialog("Weekly")) << prompts().join("\n").toStdString();
    const QString reports = box.root() + "/team/ReportsXP";
    ASSERT_TRUE(QFileInfo::exists(reports + "/Team Stunden/Weekly.txt"));

    // republished over it as "team stunden": the next start lists and opens the report
    ASSERT_TRUE(cvtest::publishCube(cubeFile, database, "team stunden", &out)) << out.toStdString();
    frmStats* g = openOnServer("team", cvtest::serverAddress());
    ASSERT_TRUE(g) << prompts().join("\n").toStdString();
    EXPECT_TRUE(dicCubes.Exists("team stunden") && dicCubes.Keys().contains("team stunden"));
    QTreeWidgetItem* report = treeItem("Weekly");
    ASSERT_TRUE(report) << "the report is listed";
    EXPECT_EQ(report->parent() ? report->parent()->text(0) : QString(), "team stunden");
    g->treReports->scrollToItem(report);
    QTest::mouseClick(g->treReports->viewport(), Qt::LeftButton, {}, g->treReports->visualItemRect(report).center());
    EXPECT_EQ(cells(), arranged);
    EXPECT_EQ(g->pivReports->DataMember(), "team stunden");
    EXPECT_FALSE(QFileInfo::exists(reports + "/team stunden")) << "no empty folder of the new spelling";
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
}

}  // namespace
