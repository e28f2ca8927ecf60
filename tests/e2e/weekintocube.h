#pragma once
// A week booked in the calendar and reported through the report window to the file database,
// with the built cube builder beside the database (HLCUBE_PROGRAM), as an installation has
// it; the report starts it, and it writes OutlookHoralind.cub.
#include "platform/win/shell.h"
#include "reporting/reportform.h"
#include "reporting/tests/fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace e2e {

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

class WeekIntoCubeTest : public rtest::ReportingTest {
protected:
    // Books the week of 8 January 2024 (Acme 1.5 h, Beta 7.25 h, Gamma 2 h), reports it with
    // OK and waits until the cube file is there and no longer grows. `env` gets what the
    // started cube builder must see: the sandbox's folders and no display. Fails the test
    // when a row is not reported or no cube comes within 60 s.
    void reportWeekIntoCube(EnvironmentScope& env) {
        writeSettings();  // lists Customer and Task; report choice 2 to the file database in dbFolder()
        ASSERT_TRUE(QFile::link(QStringLiteral(HLCUBE_PROGRAM), dbFolder() + QStringLiteral("/HLCube")));
        addAppointments({{.subject = QStringLiteral("Design review"), .start = rtest::at(2024, 1, 8, 9, 0), .minutes = 90,
                          .categories = {"Acme", "Design"}},
                         {.subject = QStringLiteral("Build server"), .start = rtest::at(2024, 1, 10, 8, 0), .minutes = 435,
                          .categories = {"Beta", "Build"}},
                         {.subject = QStringLiteral("Weekend fix"), .start = rtest::at(2024, 1, 14, 10, 0), .minutes = 120,
                          .categories = {"Gamma", "Build"}}});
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
        pressOK();  // "Are you sure": Yes; "another period": Yes
        ASSERT_EQ(column(QStringLiteral("G")), QStringList({"OK", "OK", "OK"}));
        for (const QString& p : prompts()) EXPECT_FALSE(p.contains(QStringLiteral("Unable"))) << p.toStdString();

        const QString cube = cubePath();
        QElapsedTimer waited;
        waited.start();
        qint64 lastSize = -1;
        while (waited.elapsed() < 60000) {
            const qint64 size = QFileInfo(cube).size();
            if (size > 0 && size == lastSize) break;
            lastSize = size;
            QThread::msleep(300);
        }
        ASSERT_TRUE(QFileInfo::exists(cube)) << "no cube after 60 s";
    }
    QString cubePath() { return dbFolder() + QStringLiteral("/OutlookHoralind.cub"); }
};

}  // namespace e2e
