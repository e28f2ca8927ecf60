#pragma once
// The personal settings program's test fixture: a sandbox (registry, documents, program and
// temp folders, pre-answered message boxes and open-file dialogs, the program end as
// hltest::ProgramEnded), a mailbox whose calendar application runs in the test's process,
// the common settings in a file database (or on the test server) made in the test, the
// user's personal settings, and the program started through hl::ps::Main() the way main.cpp
// starts it.
#include "tests/support/seams.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>

namespace adotest {
class TestDatabase;
}

namespace outlook {
class AppointmentItem;
class Application;
class Folder;
}  // namespace outlook

namespace hl::ps {
class frmHLPersSettings;
}

namespace pstest {

struct Value {
    QString name;
    bool enabled = true;
};

struct CommonList {
    QString caption;
    QList<Value> values{};
};

struct CommonSetup {
    QList<CommonList> lists = {{QStringLiteral("Customer"), {{QStringLiteral("Acme")}, {QStringLiteral("Beta")}, {QStringLiteral("Gamma"), false}}},
                               {QStringLiteral("Task"), {{QStringLiteral("Design")}, {QStringLiteral("Build")}}}};
    int costCarrier = 1;
    QList<QPair<QString, QString>> other{};
};

struct PersonalList {
    QString caption;
    QStringList values{};
};

struct PersonalSetup {
    QList<PersonalList> lists = {{QStringLiteral("Customer"), {QStringLiteral("Acme")}}, {QStringLiteral("Task"), {QStringLiteral("Build")}}};
    int reportChoice = 2;
    QString reportValue{};  // empty: dbFolder() with a trailing "/"
    double rate = 0;
    bool filterEvents = false;
    bool filterPrivate = false;
    bool filterRecurring = false;
    bool convert24 = false;
    QString convert24Hours = QStringLiteral("8");
    bool removeLunch = false;
    QString removeLunchHours = QStringLiteral("0.75");
    bool createLocalCube = false;
    bool writeSubject = false;
};

// The window's list tabs, left to right.
QStringList tabs(const hl::ps::frmHLPersSettings* f);
// The entries of the window's value list, a ticked one marked with "+".
QStringList entries(const hl::ps::frmHLPersSettings* f);

// The 17 values of the registry section "Settings" by name ("NULL" for a missing one).
using Registry = QMap<QString, QString>;
extern const QStringList kRegistryNames;

class PersonalSettingsTest : public ::testing::Test {
public:
    PersonalSettingsTest();
    ~PersonalSettingsTest() override;
    void SetUp() override;
    void TearDown() override;

    hltest::Sandbox box;

    QString dbFolder() const { return box.root() + QStringLiteral("/db"); }
    QString databasePath() const { return dbFolder() + QStringLiteral("/Horalind3.mdb"); }

    // Makes the file database Horalind3.mdb in folder (dbFolder() when empty).
    void writeFileDatabase(const CommonSetup& c = CommonSetup(), const QString& folder = QString());
    // Makes a fresh database on the test server; false (test skipped or failed) when none.
    bool writeServerDatabase(const CommonSetup& c = CommonSetup());
    std::unique_ptr<adotest::TestDatabase> server;

    // Writes the personal settings into the registry (and nowhere else).
    void writePersonalSettings(const PersonalSetup& p = PersonalSetup());
    Registry registry() const;
    // Every file of the registry store with its content.
    QMap<QString, QByteArray> registryFiles() const;

    // ---- the calendar
    std::shared_ptr<outlook::Application> application() const { return m_app; }
    std::shared_ptr<outlook::Folder> calendar() const;
    std::shared_ptr<outlook::Folder> inbox() const;
    // A window of the calendar application showing folder, activated.
    void showFolder(const std::shared_ptr<outlook::Folder>& folder);
    // The hidden settings appointment in folder, holding this settings text.
    std::shared_ptr<outlook::AppointmentItem> addSettingsAppointment(const std::shared_ptr<outlook::Folder>& folder,
                                                                     const QString& settingsText);
    // Forgets the test's calendar application (the program then opens its own).
    void dropApplication();
    // Opens the calendar application over a fresh mailbox in this folder.
    void useMailbox(const QString& root);

    // ---- the program
    hl::ps::frmHLPersSettings* startProgram();
    bool programEnded() const { return m_ended; }
    QStringList prompts() const;
    // Presses OK: true when the window was unloaded (the settings saved).
    bool pressOK(hl::ps::frmHLPersSettings* f);

private:
    void resetProgramState();
    std::shared_ptr<outlook::Application> m_app;
    bool m_ended = false;
};

}  // namespace pstest
