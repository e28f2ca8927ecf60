// A week reported to the file database by the reporting program's own delivery starts the
// built cube builder beside the database; the new cube's hours per customer, as olap-cube
// prints them, are the week's.
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/schema.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "tests/support/seams.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

TEST(CubeAfterReport, AReportedWeekEndsInAFreshCube) {
    hltest::Sandbox box;
    hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
    const QString driver = QCoreApplication::applicationDirPath() + QStringLiteral("/hl_e2e_report_driver");
    ASSERT_TRUE(QFileInfo(driver).isExecutable());
    const QString root = box.root() + QStringLiteral("/user");
    const QString calendarDir = box.root() + QStringLiteral("/calendar");
    const QString dbFolder = box.root() + QStringLiteral("/reports");
    QDir().mkpath(calendarDir);
    QDir().mkpath(dbFolder);
    const QString dbPath = dbFolder + QStringLiteral("/Horalind3.mdb");
    ASSERT_TRUE(hl::subCreateHLDatabase(dbPath));
    {
        auto c = ado::Connection::create();
        c->Open(hl::fncAccessConnectionString(dbPath));
        for (int n = 1; n <= 2; ++n) {
            auto cmd = ado::Command::create();
            cmd->setActiveConnection(c);
            cmd->setCommandText(QStringLiteral("INSERT INTO tblMeta%1 (strName, curRate) VALUES (?, ?)").arg(n));
            for (const char* name : {"Acme", "Birch"}) cmd->Execute(nullptr, {QString::fromLatin1(name), 50.0});
        }
        c->Close();
    }
    // the built cube builder beside the database, as an installation has it
    ASSERT_TRUE(QFile::link(QStringLiteral(HLCUBE_PROGRAM), dbFolder + QStringLiteral("/HLCube")));

    // one week: Acme 1.5 + 2 + 0.75 hours, Birch 3 + 1 hours
    struct Appointment {
        int day;
        int minutes;
        const char* categories;
    };
    const Appointment week[] = {{0, 90, "Acme,Acme"}, {1, 120, "Acme,Birch"}, {2, 180, "Birch,Acme"}, {3, 45, "Acme,Acme"}, {4, 60, "Birch,Birch"}};
    auto items = outlook::Folder::openCalendar(calendarDir)->Items();
    for (const Appointment& a : week) {
        auto item = items->Add();
        item->setSubject(QStringLiteral("Work"));
        item->setStart(QDateTime(QDate(2025, 3, 3).addDays(a.day), QTime(9, 0)));
        item->setDuration(a.minutes);
        item->setCategories(QString::fromLatin1(a.categories));
        item->Save();
    }

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    // what the cube builder started by the report sees
    env.insert(QStringLiteral("HORALIND_DATABASE_DIR"), dbFolder);
    env.insert(QStringLiteral("HORALIND_DOCUMENTS_DIR"), root + QStringLiteral("/documents"));
    env.insert(QStringLiteral("HORALIND_REGISTRY_DIR"), root + QStringLiteral("/registry"));
    env.insert(QStringLiteral("HORALIND_TEMP_DIR"), root + QStringLiteral("/temp"));
    env.insert(QStringLiteral("ODBCINI"), root + QStringLiteral("/odbc.ini"));
    env.insert(QStringLiteral("ODBCSYSINI"), root);
    p.setProcessEnvironment(env);
    p.start(driver, {QStringLiteral("--root"), root, QStringLiteral("--calendar"), calendarDir, QStringLiteral("--target"),
                     QStringLiteral("2"), QStringLiteral("--db"), dbPath});
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(p.readAllStandardOutput().contains("reported 5"));

    const QString cube = dbFolder + QStringLiteral("/OutlookHoralind.cub");
    QElapsedTimer waited;
    waited.start();
    QByteArray table;
    while (waited.elapsed() < 60000) {
        if (QFileInfo::exists(cube)) {
            QProcess q;
            q.start(QStringLiteral(OLAP_CUBE_TOOL), {QStringLiteral("query"), cube, QStringLiteral("--rows"), QStringLiteral("Customer.Customer"),
                                                      QStringLiteral("--columns"), QStringLiteral("Date.Year"), QStringLiteral("--measure"),
                                                      QStringLiteral("Hours")});
            q.waitForFinished(30000);
            table = q.readAllStandardOutput();
            break;
        }
        QThread::msleep(100);
    }
    EXPECT_EQ(QString::fromUtf8(table), QStringLiteral("\t2025\tTotal\nAcme\t4.25\t4.25\nBirch\t4\t4\nTotal\t8.25\t8.25\n"));
}
