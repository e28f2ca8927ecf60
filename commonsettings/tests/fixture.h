#pragma once
// The common settings program's test fixture: a sandbox (folders, pre-answered message
// boxes, the program end as hltest::ProgramEnded), the database folder named through
// HORALIND_DATABASE_DIR, a reports database made in the test (a file database, or a fresh
// one on the test server), the dialogs of the database set-up answered in order, and the
// program started through hl::cs::Main() the way main.cpp starts it.
#include "common/settings/tests/dialoganswers.h"
#include "tests/support/commonrows.h"
#include "tests/support/seams.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace adotest {
class TestDatabase;
}

namespace hl {
class frmSettingsXP;
}

namespace cstest {

// A value of a common list: name, category, super category, rate, enabled.
using Value = hltest::CommonRowValue;

struct MetaList {
    QString caption;
    QList<Value> values{};
    QString categoryCaption{};
    QString superCategoryCaption{};
};

struct CommonSetup {
    QList<MetaList> lists = {{QStringLiteral("Customer"), {{QStringLiteral("Acme")}, {QStringLiteral("Beta")}}},
                             {QStringLiteral("Task"), {{QStringLiteral("Design")}, {QStringLiteral("Build")}}}};
    int costCarrier = 2;
    int reportTo = 2;
    QString reportToValue{};  // empty: the database folder
    QList<QPair<QString, QString>> other{};
};

using dbtest::Answer;
using dbtest::choose;
// The logon's server box for the test server: host, then ",port" when one is set.
QString serverSource();
// The server logon filled in for the test server's database name and closed with OK.
Answer logonTestServer(const QString& database);

class CommonSettingsTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    hltest::Sandbox box;

    QString dbFolder() const { return box.root() + QStringLiteral("/db"); }
    QString databasePath() const { return dbFolder() + QStringLiteral("/Horalind3.mdb"); }
    // Makes the file database in dbFolder() with these settings.
    void writeFileDatabase(const CommonSetup& c = CommonSetup());
    // Makes a fresh database on the test server, fills it and names it in the connection
    // file; false (with the test skipped or failed) when the server cannot be used.
    bool writeServerDatabase(const CommonSetup& c = CommonSetup());
    // Writes the settings into the database of a connection string.
    void fill(const QString& connection, const CommonSetup& c);

    // The set-up dialogs answered in order; one more dialog fails the test.
    void answer(std::deque<Answer> answers);
    int dialogsShown = 0;

    // Runs hl::cs::Main() as main.cpp does: the window, or nullptr.
    hl::frmSettingsXP* startProgram();
    // Starts and runs the start-up step (values on screen).
    hl::frmSettingsXP* startAndShow();
    bool programEnded() const { return m_ended; }
    QStringList prompts() const;
    QStringList filesIn(const QString& folder) const;

    std::unique_ptr<adotest::TestDatabase> server;

private:
    void resetProgramState();
    std::deque<Answer> m_answers;
    bool m_ended = false;
};

}  // namespace cstest
