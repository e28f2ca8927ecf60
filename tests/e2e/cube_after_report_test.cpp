// A week reported through the report window to the file database starts the built cube
// builder beside the database; the new cube's hours per customer, as the built olap-cube
// prints them, are the week's.
#include "platform/win/shell.h"
#include "reporting/reportform.h"
#include "reporting/tests/fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Sets environment variables for one scope (the started cube builder inherits them) and puts
// the old values back.
class EnvironmentScope {
public:
    void set(const char* name, const QString& value) {
        remember(name);
        qputenv(name, value.toLocal8Bit());
    }
    void unset(const char* name) {
        remember(name);
        qunsetenv(name);
    }
    ~EnvironmentScope() {
        for (auto it = m_old.rbegin(); it != m_old.rend(); ++it) {
            if (it->second.isNull()) qunsetenv(it->first);
            else qputenv(it->first, it->second);
        }
    }

private:
    void remember(const char* name) { m_old.emplace_back(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray()); }
    std::vector<std::pair<const char*, QByteArray>> m_old;
};

class CubeAfterReport : public rtest::ReportingTest {};

}  // namespace

TEST_F(CubeAfterReport, AWeekReportedThroughTheReportWindowEndsInAFreshCube) {
    writeSettings();  // lists Customer and Task; report choice 2 to the file database in dbFolder()
    // the built cube builder beside the database, as an installation has it
    ASSERT_TRUE(QFile::link(QStringLiteral(HLCUBE_PROGRAM), dbFolder() + QStringLiteral("/HLCube")));
    addAppointments({{.subject = QStringLiteral("Design review"), .start = rtest::at(2024, 1, 8, 9, 0), .minutes = 90,
                      .categories = {"Acme", "Design"}},
                     {.subject = QStringLiteral("Build server"), .start = rtest::at(2024, 1, 10, 8, 0), .minutes = 435,
                      .categories = {"Beta", "Build"}},
                     {.subject = QStringLiteral("Weekend fix"), .start = rtest::at(2024, 1, 14, 10, 0), .minutes = 120,
                      .categories = {"Gamma", "Build"}}});

    // what the cube builder started by the report sees: the sandbox's folders, no display
    EnvironmentScope env;
    env.set("HORALIND_DATABASE_DIR", dbFolder());
    env.set("HORALIND_DOCUMENTS_DIR", box.documentsFolder());
    env.set("HORALIND_REGISTRY_DIR", box.registryFolder());
    env.set("HORALIND_TEMP_DIR", box.tempFolder());
    env.set("ODBCINI", box.root() + QStringLiteral("/odbc.ini"));
    env.set("ODBCSYSINI", box.root());
    env.set("XDG_CACHE_HOME", box.root() + QStringLiteral("/cache"));
    env.set("XDG_DATA_HOME", box.root() + QStringLiteral("/data"));
    env.set("XDG_CONFIG_HOME", box.root() + QStringLiteral("/config"));
    env.set("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
    env.unset("DISPLAY");
    env.unset("WAYLAND_DISPLAY");
    // programs are really started (the sandbox only records them)
    win::setShellProvider(nullptr);

    ASSERT_TRUE(startProgram());
    showPeriod(QDate(2024, 1, 8), QDate(2024, 1, 14));
    ASSERT_EQ(column(QStringLiteral("G")), QStringList({"Not Posted", "Not Posted", "Not Posted"}));
    QTest::mouseClick(form()->cmdOK, Qt::LeftButton);  // "Are you sure": Yes; "another period": Yes
    ASSERT_EQ(column(QStringLiteral("G")), QStringList({"OK", "OK", "OK"}));
    for (const QString& p : prompts()) EXPECT_FALSE(p.contains(QStringLiteral("Unable"))) << p.toStdString();

    const QString cube = dbFolder() + QStringLiteral("/OutlookHoralind.cub");
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(cube) && waited.elapsed() < 60000) QThread::msleep(100);
    ASSERT_TRUE(QFileInfo::exists(cube)) << "no cube after 60 s";
    QProcess q;
    q.start(QStringLiteral(OLAP_CUBE_TOOL), {QStringLiteral("query"), cube, QStringLiteral("--rows"), QStringLiteral("Customer.Customer"),
                                              QStringLiteral("--columns"), QStringLiteral("Date.Year"), QStringLiteral("--measure"),
                                              QStringLiteral("Hours")});
    ASSERT_TRUE(q.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(q.readAllStandardOutput()),
              QStringLiteral("\t2024\tTotal\nAcme\t1.5\t1.5\nBeta\t7.25\t7.25\nGamma\t2\t2\nTotal\t10.75\t10.75\n"))
        << q.readAllStandardError().toStdString();
}
