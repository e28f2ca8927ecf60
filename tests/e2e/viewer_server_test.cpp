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
#include "olapviewer/phrases.h"
#include "platform/olap/connection.h"
#include "platform/olap/server.h"
#include "platform/vb/error.h"
#include "platform/owc/pivottable.h"
#include "tests/support/testserver.h"
#include "tests/support/secretleak.h"
#include "tests/support/typing.h"
#include "olapviewer/olapreport.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QSet>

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
    // A click on a node of the tree, scrolled into view first.
    static void clickNode(frmStats* f, QTreeWidgetItem* node) {
        f->treReports->scrollToItem(node);
        QTest::mouseClick(f->treReports->viewport(), Qt::LeftButton, {}, f->treReports->visualItemRect(node).center());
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

// The tree lists the server's cubes in its order, not by name, and opens the first of them.
TEST_F(ViewerOnServer, TheTreeListsTheServersCubesInItsOrderAndOpensTheFirst) {
    ASSERT_EQ(serverOrder, (QStringList{"Week", "Hours"})) << "published in this order";
    frmStats* f = openOnServer("team", cvtest::serverAddress());
    ASSERT_TRUE(f) << prompts().join("\n").toStdString();
    QStringList roots;
    for (int i = 0; i < f->treReports->topLevelItemCount(); ++i) roots << f->treReports->topLevelItem(i)->text(0);
    EXPECT_EQ(roots, serverOrder);
    EXPECT_EQ(strCurrentCubeName, "Week");
    EXPECT_EQ(f->pivReports->DataMember(), "Week");
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();

    // the next cube read from the server says so on the pivot table meanwhile
    QString note;
    QTimer::singleShot(0, f, [&] {
        if (auto* label = f->pivReports->findChild<QLabel*>("readingNote")) note = label->isVisible() ? label->text() : QString();
    });
    QTreeWidgetItem* hours = treeItem("Hours");
    ASSERT_TRUE(hours);
    QTest::mouseClick(f->treReports->viewport(), Qt::LeftButton, {}, f->treReports->visualItemRect(hours).center());
    EXPECT_EQ(note, "Reading Hours from " + cvtest::serverAddress() + " ...");
    EXPECT_EQ(f->pivReports->DataMember(), "Hours");
    EXPECT_FALSE(f->pivReports->findChild<QLabel*>("readingNote")) << "the note goes once the cube is read";
}

// Rights revoked while a cube is shown: clicking another cube says so in a plain message,
// the cube shown stays and the viewer goes on; with the rights back the next click works.
TEST_F(ViewerOnServer, ACubeTheServerNoLongerGivesIsAMessageAndTheViewerGoesOn) {
    frmStats* f = openOnServer("team", cvtest::serverAddress());
    ASSERT_TRUE(f) << prompts().join("\n").toStdString();
    const QString shown = strCurrentCubeName;
    const QString other = shown == "Week" ? "Hours" : "Week";
    const QMap<QString, double> before = hoursPerCustomer();
    const QString me = cvtest::osUserName();
    ASSERT_TRUE(cvtest::runOnServer(database, {QStringLiteral("REVOKE USAGE ON SCHEMA olap FROM \"%1\"").arg(me)}));

    QTreeWidgetItem* node = treeItem(other);
    ASSERT_TRUE(node);
    QTest::mouseClick(f->treReports->viewport(), Qt::LeftButton, {}, f->treReports->visualItemRect(node).center());
    ASSERT_EQ(prompts().size(), 1) << prompts().join("\n").toStdString();
    const QString message = prompts()[0];
    EXPECT_TRUE(message.startsWith(LNGSERVERCUBEFAILED)) << message.toStdString();
    EXPECT_TRUE(message.contains(other + " (" + cvtest::serverAddress() + ", " + database + ")")) << message.toStdString();
    EXPECT_FALSE(message.contains("subBindPivotTable")) << message.toStdString();
    EXPECT_EQ(box.dialogs().shown[0].title, "Cubrano for Excel");
    ASSERT_TRUE(window()) << "the viewer goes on";
    EXPECT_EQ(strCurrentCubeName, shown);
    EXPECT_EQ(f->pivReports->DataMember(), shown);
    EXPECT_EQ(hoursPerCustomer(), before);

    ASSERT_TRUE(cvtest::runOnServer(database, {QStringLiteral("GRANT USAGE ON SCHEMA olap TO \"%1\"").arg(me)}));
    QTest::mouseClick(f->treReports->viewport(), Qt::LeftButton, {}, f->treReports->visualItemRect(node).center());
    EXPECT_EQ(prompts().size(), 1) << prompts().join("\n").toStdString();
    EXPECT_EQ(strCurrentCubeName, other);
    EXPECT_EQ(f->pivReports->DataMember(), other);
}

// Asked again after the database chosen could not give its cubes, the dialog shows the server
// and database named before instead of empty fields.
TEST_F(ViewerOnServer, AskedAgainTheDialogKeepsWhatWasNamed) {
    const QString empty = database + "_empty";
    ASSERT_TRUE(cvtest::makeDatabase(empty));
    box.writeFile("team/ServerName.txt", (cvtest::serverAddress() + "," + empty).toUtf8());
    QString seenServer, seenDatabase;
    gRunAnalysisServices = [&](QDialog& dialog) {
        auto& d = static_cast<frmAnalysisServices&>(dialog);
        seenServer = d.txtServer->text();
        seenDatabase = d.cmbDatabase->currentText();
        d.cmbDatabase->setEditText(database);  // the user names the right one and lists
        d.cmdGetDatabases->click();
        EXPECT_EQ(d.cmbDatabase->currentText(), database);
        d.cmdOK->click();
        return dialog.result();
    };
    ASSERT_TRUE(start(box.root() + "/team"));
    EXPECT_EQ(seenServer, cvtest::serverAddress());
    EXPECT_EQ(seenDatabase, empty);
    EXPECT_EQ(strDatabaseName, database);
    EXPECT_EQ(dicCubes.Keys(), serverOrder);
    cvtest::runOnServer("postgres", {QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(empty)});
}

// Hostile cube names through publishing, the list, the viewer's folders and Save report: each
// is shown as published, and every file the viewer makes stays in its report folder (the
// viewer starts on a/b/team, so "../../../x" would have led to a/x).
TEST_F(ViewerOnServer, HostileCubeNamesStayNamesThroughPublishListFoldersAndSaveReport) {
    const QString x300(300, QLatin1Char('x'));
    const QStringList hostile{"../../../escaped_by_cube_name", "..", ".", "a/b", "a\\b", "a%2Fb", "a_b", "/etc/cron.d",
                              "tab\tnew\nline", x300, x300 + "y", QString(QChar(0x202E)) + "txt.exe",
                              QString(QChar(0x200F)) + QString::fromUtf8("\xd7\x90 team")};
    ASSERT_TRUE(cvtest::runOnServer(database, {"DELETE FROM olap.cubes"}));
    const QString admin = "Provider=MSOLAP;Data Source=" + cvtest::serverAddress() + ";Initial Catalog=" + database + ";User ID=" +
                          hltest::testServerKeywords().value("user", "postgres");
    for (const QString& name : hostile) ASSERT_EQ(olap::publishCube(weekCube, admin, name), name);
    // the names that cannot be stored are refused before anything is written
    for (const QString& name : QStringList{QString("nul") + QChar(0) + "x", QString(10000, QLatin1Char('y'))})
        EXPECT_THROW(olap::publishCube(weekCube, admin, name), vb::Error);
    QStringList listed;
    for (const olap::PublishedCube& p : olap::listCubes(admin)) listed << p.name;
    ASSERT_EQ(listed, hostile);
    ASSERT_TRUE(cvtest::grantReading(database, cvtest::osUserName()));

    const QString top = box.root() + "/a";
    frmStats* f = openOnServer("a/b/team", cvtest::serverAddress());
    ASSERT_TRUE(f) << prompts().join("\n").toStdString();
    EXPECT_EQ(dicCubes.Keys(), hostile);
    for (const QString& name : hostile) {
        SCOPED_TRACE(name.toStdString());
        QTreeWidgetItem* node = treeItem(name);
        ASSERT_TRUE(node) << "shown as published";
        clickNode(f, node);
        ASSERT_EQ(strCurrentCubeName, name);
        ASSERT_TRUE(saveThroughDialog("planted")) << prompts().join("\n").toStdString();
    }
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
    // every report is listed below its cube, and every file lies in a folder of its own
    // directly in the report folder
    const QString reports = top + "/b/team/ReportsXP";
    int plantedFiles = 0;
    for (QTreeWidgetItemIterator it(f->treReports); *it; ++it)
        if ((*it)->text(0) == "planted") {
            ++plantedFiles;
            EXPECT_TRUE((*it)->parent() && hostile.contains((*it)->parent()->text(0)));
        }
    EXPECT_EQ(plantedFiles, hostile.size());
    EXPECT_EQ(QDir(reports).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).size(), hostile.size());
    QDirIterator all(top, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (all.hasNext()) {
        const QString path = all.next();
        if (path == top + "/b" || path == top + "/b/team" || path == top + "/b/team/ServerName.txt" || path == reports) continue;
        ASSERT_TRUE(path.startsWith(reports + "/")) << path.toStdString();
        const QString rest = path.mid(reports.size() + 1);
        EXPECT_TRUE(rest.count('/') == 0 || (rest.count('/') == 1 && rest.endsWith("/planted.txt"))) << path.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(box.root() + "/escaped_by_cube_name"));
    EXPECT_FALSE(QFileInfo::exists(top + "/escaped_by_cube_name"));
}

// A role that must give its password: the login typed into the dialog is the login of the
// cube list, of every cube read, of every later click, of saving and of opening reports (the
// operating-system user may not even enter the database, so no connection can fall back to
// it), and the password is in no file the viewer leaves.
TEST_F(ViewerOnServer, ThePasswordLoginOfTheDialogIsTheLoginOfEveryConnectionAndIsKeptNowhere) {
    const QString role = QStringLiteral("hl_viewer_pw_%1").arg(QCoreApplication::applicationPid());
    const QString password = QString::fromUtf8("Qzx; '\"=\\ Jkw äöü€ W");
    ASSERT_TRUE(cvtest::makePasswordRole(role, password));
    ASSERT_TRUE(cvtest::grantReading(database, role));
    ASSERT_TRUE(cvtest::runOnServer("postgres", {QStringLiteral("REVOKE CONNECT ON DATABASE \"%1\" FROM PUBLIC").arg(database),
                                                 QStringLiteral("GRANT CONNECT ON DATABASE \"%1\" TO \"%2\"").arg(database, role)}));
    const QString folder = box.root() + "/team";
    QDir().mkpath(folder);
    int asked = 0;
    gRunAnalysisServices = [&](QDialog& dialog) {
        ++asked;
        auto& d = static_cast<frmAnalysisServices&>(dialog);
        hltest::activate(&d);
        hltest::typeWhole(d.txtServer, cvtest::serverAddress());
        d.chkIntegratedSecurity->click();
        hltest::typeWhole(d.txtUserName, role);
        hltest::typeWhole(d.txtPassword, password);
        EXPECT_EQ(d.txtPassword->text(), password) << "typed whole";
        d.cmdGetDatabases->click();
        const int ours = d.cmbDatabase->findText(database);
        EXPECT_GE(ours, 0) << "the database is listed with the password";
        d.cmbDatabase->setCurrentIndex(ours);
        Q_EMIT d.cmbDatabase->activated(ours);
        d.cmdOK->click();
        return dialog.result();
    };
    frmStats* f = openOnFolder(folder);
    ASSERT_TRUE(f) << prompts().join("\n").toStdString();
    EXPECT_EQ(asked, 1) << prompts().join("\n").toStdString();
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
    ASSERT_EQ(dicCubes.Keys(), serverOrder) << "the cube list, read with the password";
    EXPECT_EQ(f->pivReports->DataMember(), serverOrder[0]);

    // the first cube: a view saved, the second cube clicked, the report opened again
    dragField("Customer", owc::PivotArea::Row);
    dragField("Hours", owc::PivotArea::Data);
    const QStringList arranged = cells();
    ASSERT_TRUE(arranged.contains("Acme")) << arranged.join(",").toStdString();
    ASSERT_TRUE(saveThroughDialog("With password")) << prompts().join("\n").toStdString();
    QTreeWidgetItem* second = treeItem(serverOrder[1]);
    ASSERT_TRUE(second);
    clickNode(f, second);
    EXPECT_EQ(strCurrentCubeName, serverOrder[1]);
    EXPECT_EQ(f->pivReports->DataMember(), serverOrder[1]);
    QTreeWidgetItem* report = treeItem("With password");
    ASSERT_TRUE(report);
    clickNode(f, report);
    EXPECT_EQ(f->pivReports->DataMember(), serverOrder[0]);
    EXPECT_EQ(cells(), arranged);
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
    EXPECT_FALSE(f->pivReports->ConnectionString().contains(password));

    // no file under the sandbox (the cube folder, temporary, registry, documents and program
    // folders) holds the password in any form
    QDirIterator all(box.root(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    int files = 0;
    while (all.hasNext()) {
        QFile file(all.next());
        if (!file.open(QIODevice::ReadOnly)) continue;
        ++files;
        const QByteArray bytes = file.readAll();
        // the password whole in its stored forms in every file, and its pieces in any form in
        // the files of text size (the cube copies and the reports database are megabytes)
        for (const QByteArray& form : {password.toUtf8(), password.toLatin1(),
                                       QByteArray(reinterpret_cast<const char*>(password.utf16()), password.size() * 2)})
            EXPECT_FALSE(bytes.contains(form)) << file.fileName().toStdString();
        if (bytes.size() > 256 * 1024) continue;
        for (const QString& text : {QString::fromUtf8(bytes), QString::fromLatin1(bytes)}) {
            const QString leak = hltest::secretLeak(text, password);
            EXPECT_TRUE(leak.isEmpty()) << file.fileName().toStdString() << ": " << leak.toStdString();
        }
    }
    EXPECT_GT(files, 1) << "the report and ServerName.txt at least";
    cvtest::runOnServer("postgres", {QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(database),
                                     QStringLiteral("DROP ROLE IF EXISTS \"%1\"").arg(role)});
}

// Cubes the server keeps apart, however their names fold (letter case beyond ASCII on this
// database of the C collation, ß and ss, long s, final sigma, composed and decomposed accents,
// long names differing past the cut): every one is listed, opened by a click and gets a saved
// report in a folder of its own inside the viewer's report folder.
TEST_F(ViewerOnServer, CubesTheServerKeepsApartAreListedOpenedAndFiledApart) {
    const QString collation = cvtest::runOnServerValue(database, QStringLiteral("SELECT datctype FROM pg_database WHERE datname = current_database()"));
    const QString x200(200, QLatin1Char('x'));
    QStringList names{QString::fromUtf8("Straße"), QStringLiteral("Strasse"), QStringLiteral("Reise"), QString::fromUtf8("Reiſe"),
                      QString::fromUtf8("Kurs σ"), QString::fromUtf8("Kurs ς"), QString::fromUtf8("Caf\u00e9"),
                      QString::fromUtf8("Cafe\u0301"), x200 + QStringLiteral("s"), x200 + QString::fromUtf8("ſ"),
                      QString(140, QLatin1Char('p')) + QString::fromUtf8("%g😀") + x200 + QStringLiteral("1"),
                      QString(140, QLatin1Char('p')) + QString::fromUtf8("%g😀") + x200 + QStringLiteral("2")};
    // letter case beyond ASCII stays apart only where the database folds ASCII alone
    if (collation == QLatin1String("C") || collation == QLatin1String("POSIX"))
        names << QString::fromUtf8("Été") << QString::fromUtf8("été");
    ASSERT_TRUE(cvtest::runOnServer(database, {"DELETE FROM olap.cubes"}));
    for (const QString& name : names) {
        QString out;
        ASSERT_TRUE(cvtest::publishCube(weekCube, database, name, &out)) << out.toStdString();
    }
    olap::Connection c;
    c.Open(serverCubeStrings());
    ASSERT_EQ(c.CubeDefs(), names) << "the server keeps every one";
    c.Close();
    ASSERT_TRUE(cvtest::grantReading(database, cvtest::osUserName()));

    frmStats* f = openOnServer("team", cvtest::serverAddress());
    ASSERT_TRUE(f) << prompts().join("\n").toStdString();
    EXPECT_EQ(dicCubes.Keys(), names);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QTreeWidgetItem* node = treeItem(name);
        ASSERT_TRUE(node) << "listed";
        clickNode(f, node);
        ASSERT_EQ(strCurrentCubeName, name);
        EXPECT_EQ(f->pivReports->DataMember(), name);
        ASSERT_TRUE(saveThroughDialog("Each")) << prompts().join("\n").toStdString();
    }
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
    const QString reports = box.root() + "/team/ReportsXP";
    QSet<QString> folders;
    int saved = 0;
    for (QTreeWidgetItemIterator it(f->treReports); *it; ++it)
        if ((*it)->text(0) == "Each") {
            ++saved;
            EXPECT_TRUE((*it)->parent() && names.contains((*it)->parent()->text(0)));
        }
    EXPECT_EQ(saved, names.size()) << "one report under each cube";
    for (const QString& name : names) {
        const QString folder = fncCubeFolderName(name);
        EXPECT_FALSE(folders.contains(folder)) << name.toStdString();
        folders.insert(folder);
        EXPECT_TRUE(QFileInfo::exists(reports + "/" + folder + "/Each.txt")) << name.toStdString();
    }
    QDirIterator all(box.root() + "/team", QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (all.hasNext()) {
        const QString path = all.next();
        if (path == box.root() + "/team/ServerName.txt" || path == reports) continue;
        EXPECT_TRUE(path.startsWith(reports + "/")) << path.toStdString();
    }
    EXPECT_EQ(QDir(reports).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).size(), names.size());
}

}  // namespace
