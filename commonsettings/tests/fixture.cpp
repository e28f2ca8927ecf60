/*
 * Prepares and clears the program's shared state around each common settings test and starts the
 * program the way its own start does. SetUp points the program profile, the end procedure and the
 * database folder at the sandbox and puts the creation script beside the program. TearDown and
 * resetProgramState clear the globals a run leaves behind (the settings window, the modal seam,
 * the removed-value responder, the connection, gGlobal, gDBFolder, blnMayCreateDB, the error
 * state), so one test's leftovers cannot reach the next. fill writes a setup into a database,
 * answer feeds set-up dialogs through hl::gRunModal, and startProgram turns the program's end into
 * m_ended.
 */
#include "commonsettings/tests/fixture.h"

#include "common/runtime/errorhandling.h"
#include "common/runtime/languages.h"
#include "common/runtime/program.h"
#include "common/settings/connectiondialogs.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/resolveremoved.h"
#include "common/settings/schema.h"
#include "commonsettings/phrases.h"
#include "commonsettings/settingsform.h"
#include "commonsettings/startup.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/ado/tests/dbtest.h"
#include "platform/owc/installed.h"
#include "tests/support/settingsdatabase.h"
#include "tests/support/testserver.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace cstest {

// The port is appended after a comma only when the keywords hold one: host "db" with port 5433
// gives "db,5433", with no port just "db"; a missing host falls back to 127.0.0.1.
QString serverSource() {
    const QHash<QString, QString> k = hltest::testServerKeywords();
    const QString host = k.value(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    const QString port = k.value(QStringLiteral("port"));
    return port.isEmpty() ? host : host + QLatin1Char(',') + port;
}

Answer logonTestServer(const QString& database) {
    return dbtest::logon(serverSource(), database, QStringLiteral("postgres"), QString());
}

// State is cleared first, so a window or connection left by an earlier failed test cannot take
// part. The profile is set before anything reads program(), and subReleaseProgram becomes the end
// procedure so an ended run frees gGlobal and the connection as the program does.
void CommonSettingsTest::SetUp() {
    resetProgramState();
    hl::setProgram(hl::profileFor(hl::Deliverable::CommonSettings));
    hl::setEndProcedure(hl::cs::subReleaseProgram);
    owc::setInstalledVersions(QList<int>{9, 10, 11});
    qputenv("HORALIND_DATABASE_DIR", dbFolder().toUtf8());
    QDir().mkpath(dbFolder());
    // The creation script stands beside the program.
    QFile::copy(QStringLiteral(HL_SETTINGS_SQL_DIR "/CreateDBHL.sql"), box.programFolder() + QStringLiteral("/CreateDBHL.sql"));
}

// The server object is released last, after resetProgramState has closed the program's own
// connection.
void CommonSettingsTest::TearDown() {
    resetProgramState();
    owc::setInstalledVersions(std::nullopt);
    qunsetenv("HORALIND_DATABASE_DIR");
    hl::setEndProcedure(nullptr);
    hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
    server.reset();
}

void CommonSettingsTest::resetProgramState() {
    // The global is cleared before the delete, so nothing reached while the window is destroyed
    // finds it through gSettingsForm.
    if (hl::frmSettingsXP* f = hl::gSettingsForm) {
        hl::gSettingsForm = nullptr;
        delete f;
    }
    hl::gRunModal = nullptr;
    hl::setResolveRemovedResponder(nullptr);
    hl::releaseResolveRemovedItemDialog();
    hl::subCloseConnection();
    hl::gGlobal.reset();
    hl::gDBFolder.clear();
    hl::blnMayCreateDB = false;
    hl::resetErrorState();
}

void CommonSettingsTest::fill(const QString& connection, const CommonSetup& c) {
    // An empty reportToValue becomes dbFolder(); each MetaList is reordered into the row list's
    // field order (caption, category caption, super category caption, values).
    hltest::CommonRows rows{c.costCarrier, c.reportTo, c.reportToValue.isEmpty() ? dbFolder() : c.reportToValue, {}, c.other};
    for (const MetaList& list : c.lists) {
        rows.lists << hltest::CommonRowList{list.caption, list.categoryCaption, list.superCategoryCaption, list.values};
    }
    auto conn = ado::Connection::create();
    conn->Open(connection);
    hltest::replaceCommonRows(conn, rows);
    conn->Close();
}

void CommonSettingsTest::writeFileDatabase(const CommonSetup& c) {
    // An ASSERT in this helper returns only from the helper; the calling test goes on unless it
    // checks for the failure itself.
    ASSERT_TRUE(hltest::makeUpgradedFileDatabase(databasePath()));
    fill(hl::fncAccessConnectionString(databasePath()), c);
}

bool CommonSettingsTest::writeServerDatabase(const CommonSetup& c) {
    server = hltest::makeUpgradedServerDatabase();
    if (!server->problem().isEmpty()) return false;
    fill(server->connectionString(), c);
    QFile f(dbFolder() + QStringLiteral("/HoralindConnection.txt"));
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(server->connectionString().toUtf8());
    return true;
}

// Answers are used front to back. Every dialog shown counts in dialogsShown, including one beyond
// the list, which fails the test and is rejected so the program sees a refused dialog. The lambda
// captures this, which is why resetProgramState clears the seam.
void CommonSettingsTest::answer(std::deque<Answer> answers) {
    m_answers = std::move(answers);
    hl::gRunModal = [this](QDialog& d) {
        ++dialogsShown;
        if (m_answers.empty()) {
            ADD_FAILURE() << "an unexpected dialog: " << d.objectName().toStdString();
            d.reject();
            return d.result();
        }
        Answer a = m_answers.front();
        m_answers.pop_front();
        return a(d);
    };
}

// Main may end the program, which the sandbox throws as hltest::ProgramEnded; catching it lets the
// test go on and see gSettingsForm, which stays null when no window was made.
hl::frmSettingsXP* CommonSettingsTest::startProgram() {
    m_ended = false;
    try {
        hl::cs::Main();
    } catch (const hltest::ProgramEnded&) {
        m_ended = true;
    }
    return hl::gSettingsForm;
}

hl::frmSettingsXP* CommonSettingsTest::startAndShow() {
    hl::frmSettingsXP* f = startProgram();
    // The start-up step is called directly instead of waiting for the window's timer, so the
    // values are on screen when this returns.
    if (f) f->timStartup_Timer();
    return f;
}

QStringList CommonSettingsTest::prompts() const {
    QStringList out;
    // The cast lets this const method read the sandbox's record of the message boxes shown, in the
    // order they appeared.
    for (const auto& r : const_cast<hltest::Sandbox&>(box).dialogs().shown) out << r.prompt;
    return out;
}

QStringList CommonSettingsTest::filesIn(const QString& folder) const {
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace cstest
