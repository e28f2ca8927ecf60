#pragma once
// A week booked in the calendar and reported through the report window to the file database,
// with the built cube builder beside the database (HLCUBE_PROGRAM), as an installation has
// it; the report starts it, and it writes OutlookHoralind.cub.
#include "common/runtime/phrasevariables.h"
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

// The names the cube builder gives the date dimension, its year level and the two sums in
// the language of a locale (its phrase table); de_CH reads German.
struct CubeNames {
    const char* locale;
    const char* date;
    const char* year;
    const char* hours;
    const char* costs;
};
constexpr CubeNames kCubeNames[] = {
    {"en", "Date", "Year", "Hours", "Rate"},
    {"de", "Datum", "Jahr", "Stunden", "Kosten"},
    {"sv", "Datum", "År", "Timmar", "Taxa"},
    // Languages without a column of their own in the phrase table read English.
    {"ar", "Date", "Year", "Hours", "Rate"},
    {"fa", "Date", "Year", "Hours", "Rate"},
    {"th", "Date", "Year", "Hours", "Rate"},
    {"ko", "Date", "Year", "Hours", "Rate"},
    {"he", "Date", "Year", "Hours", "Rate"},
    {"hi", "Date", "Year", "Hours", "Rate"},
};

inline CubeNames cubeNames() {
    for (const CubeNames& n : kCubeNames)
        if (hltest::testLocale().startsWith(QLatin1String(n.locale))) return n;
    ADD_FAILURE() << "no cube names for the locale " << hltest::testLocale().toStdString();
    return kCubeNames[0];
}

class WeekIntoCubeTest : public rtest::ReportingTest {
protected:
    // Books the week of 8 January 2024 (Acme 1.5 h, Beta 7.25 h, Gamma 2 h), reports it with
    // OK and waits until the cube file is there and no longer grows. `env` gets what the
    // started cube builder must see: the sandbox's folders and no display. Fails the test
    // when a row is not reported or no cube comes within 60 s.
    void reportWeekIntoCube(EnvironmentScope& env) {
        writeSettings();  // lists Customer and Task; report choice 2 to the file database in dbFolder()
        addAppointments({{.subject = QStringLiteral("Design review"), .start = rtest::at(2024, 1, 8, 9, 0), .minutes = 90,
                          .categories = {"Acme", "Design"}},
                         {.subject = QStringLiteral("Build server"), .start = rtest::at(2024, 1, 10, 8, 0), .minutes = 435,
                          .categories = {"Beta", "Build"}},
                         {.subject = QStringLiteral("Weekend fix"), .start = rtest::at(2024, 1, 14, 10, 0), .minutes = 120,
                          .categories = {"Gamma", "Build"}}});
        reportIntoCube(env);
    }

    // Books a day of 8:30 to 17:15 and three short ones of 0:30, 1:30 and 2:15 in the week of
    // 8 January 2024, the customers' hourly rates Acme 80 and Beta 92.5, and reports them
    // into a cube as reportWeekIntoCube does. The booked hours: Workshop 8.75 and Review 1.5
    // for Acme, Call 0.5 and Fix 2.25 for Beta.
    void reportBookedHoursIntoCube(EnvironmentScope& env) {
        writePersonalSettings();
        rtest::CommonSetup common;
        common.rates = {{QStringLiteral("Acme"), 80.0}, {QStringLiteral("Beta"), 92.5}};
        common.costCarrier = 2;  // the costs by the rates of list 1
        writeCommonSettings(common);
        addAppointments({{.subject = QStringLiteral("Workshop"), .start = rtest::at(2024, 1, 8, 8, 30), .minutes = 525,
                          .categories = {"Acme", "Design"}},
                         {.subject = QStringLiteral("Call"), .start = rtest::at(2024, 1, 9, 13, 0), .minutes = 30,
                          .categories = {"Beta", "Build"}},
                         {.subject = QStringLiteral("Review"), .start = rtest::at(2024, 1, 10, 9, 0), .minutes = 90,
                          .categories = {"Acme", "Build"}},
                         {.subject = QStringLiteral("Fix"), .start = rtest::at(2024, 1, 11, 14, 0), .minutes = 135,
                          .categories = {"Beta", "Design"}}});
        ASSERT_NO_FATAL_FAILURE(reportIntoCube(env, 4));
        // the sheet shows the hours with a "." in every locale
        EXPECT_EQ(column(QStringLiteral("F")), QStringList({"8.75", "0.5", "1.5", "2.25"}));
    }

    // Reports the listed rows of the week of 8 January 2024 with OK, the built cube builder
    // beside the database, and waits for the cube.
    void reportIntoCube(EnvironmentScope& env, int rows = 3) {
        ASSERT_TRUE(QFile::link(QStringLiteral(HLCUBE_PROGRAM), dbFolder() + QStringLiteral("/HLCube")));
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
        // the cube builder is the test's user's, in the test's locale
        for (const char* n : {"LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LC_TIME", "LC_CTYPE"}) env.unset(n);
        env.set("LANG", hltest::testLocale());
        env.unset("DISPLAY");
        env.unset("WAYLAND_DISPLAY");
        // programs are really started (the sandbox only records them)
        win::setShellProvider(nullptr);

        ASSERT_TRUE(startProgram());
        showPeriod(QDate(2024, 1, 8), QDate(2024, 1, 14));
        ASSERT_EQ(column(QStringLiteral("G")), QStringList(rows, hl::LNGNOTPOSTED)) << cell(QStringLiteral("A2")).toStdString();
        pressOK();  // "Are you sure": Yes; "another period": Yes
        ASSERT_EQ(column(QStringLiteral("G")), QStringList(rows, hl::LNGOK));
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
