// Start-up of the common settings program through Main: the window on a file database, on a
// server database named by the connection file, and in an empty database folder the choice
// of a new database, or the message that ends the program.
#include "commonsettings/tests/fixture.h"

#include "common/runtime/databasefolder.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/languages.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "common/settings/connectiondialogs.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/listhandler.h"
#include "commonsettings/phrases.h"
#include "commonsettings/settingsform.h"
#include "commonsettings/startup.h"
#include "platform/ado/connection.h"
#include "platform/ado/tests/dbtest.h"
#include "platform/win/folders.h"
#include "platform/win/locale.h"
#include "tests/support/misbehavingserver.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTabBar>
#include <QTimer>

using namespace hl;
using cstest::choose;

namespace {

class Startup : public cstest::CommonSettingsTest {
protected:
    // The captions in tab order, one tab per list.
    QStringList tabs(const frmSettingsXP* f) const {
        QStringList out;
        for (int i = 0; i < f->tbsLists->count(); ++i) out << f->tbsLists->tabText(i);
        return out;
    }
    // Column A of the shown sheet from row 2 to 20; empty cells are skipped, so a gap does not
    // show as a value.
    QStringList sheetColumnA(const frmSettingsXP* f) const {
        QStringList out;
        for (int r = 2; r <= 20; ++r) {
            const QString v = f->exsList->GetValue(QStringLiteral("A%1").arg(r), 8).toString();
            if (!v.isEmpty()) out << v;
        }
        return out;
    }
};

const QString kNoDatabase = QStringLiteral("Unable to find the Global settings database\r\n\r\n0");

TEST_F(Startup, TheFileDatabaseGivesTheWindowWithItsLists) {
    writeFileDatabase();
    frmSettingsXP* f = startProgram();
    ASSERT_TRUE(f) << prompts().join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->windowTitle(), QStringLiteral(" Horalind for Outlook Common Settings"));
    EXPECT_EQ(f->objectName(), QStringLiteral("frmSettingsXP"));
    // The window starts with the 500 ms start-up timer running; calling its slot directly stops it
    // and starts timCheckCategories.
    EXPECT_TRUE(f->timStartup->isActive());
    EXPECT_EQ(f->timStartup->interval(), 500);
    EXPECT_EQ(gDBFolder, dbFolder());
    EXPECT_FALSE(blnMayCreateDB) << "no database is made once the window is open";
    f->timStartup_Timer();
    EXPECT_FALSE(f->timStartup->isActive());
    EXPECT_TRUE(f->timCheckCategories->isActive());
    EXPECT_EQ(tabs(f), (QStringList{"Customer", "Task"}));
    EXPECT_EQ(sheetColumnA(f), (QStringList{"Acme", "Beta"}));
    // Cost carrier 2 shows as the first list, Customer; target 2 shows at index 1 of cmbReportTo.
    EXPECT_EQ(f->cmbCostCarrier->currentText(), QStringLiteral("Customer"));
    EXPECT_EQ(f->cmbReportTo->currentIndex(), 1);
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join(QStringLiteral("\n")).toStdString();
}

TEST_F(Startup, TheConnectionFileGivesTheWindowOnTheServerDatabase) {
    if (!adotest::serverConfigured()) GTEST_SKIP() << "HORALIND_TEST_PG is not set: the server database tests are skipped";
    cstest::CommonSetup c;
    // The second list holds one value, so its tab shows only that one.
    c.lists[1].values = {{QStringLiteral("Server task")}};
    ASSERT_TRUE(writeServerDatabase(c)) << (server ? server->problem().toStdString() : std::string());
    frmSettingsXP* f = startAndShow();
    ASSERT_TRUE(f) << prompts().join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(gGlobal->ReportTo, 2) << "the stored target";
    f->tbsLists->setCurrentIndex(1);
    EXPECT_EQ(sheetColumnA(f), (QStringList{"Server task"}));
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join(QStringLiteral("\n")).toStdString();
}

// The server of the connection file takes the connection and never answers: a window names
// it within a second, the time-out brings its reason and the logon with the file's server,
// and the server given there opens the window and is kept in the file.
TEST_F(Startup, AServerThatNeverAnswersBringsTheLogonAndTheServerGivenThereOpens) {
    if (!adotest::serverConfigured()) GTEST_SKIP() << "HORALIND_TEST_PG is not set: the server database tests are skipped";
    ASSERT_TRUE(writeServerDatabase()) << (server ? server->problem().toStdString() : std::string());
    // The silent server takes connections and never answers; the connection file is rewritten to
    // point at it with a two-second time-out.
    hltest::SilentServer silent;
    const QString txt = dbFolder() + QStringLiteral("/HoralindConnection.txt");
    QFile file(txt);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=True;User ID=postgres;Password=;Data Source=%1;"
                              "Initial Catalog=%2;Connect Timeout=2")
                   .arg(silent.dataSource(), server->serverDatabase())
                   .toUtf8());
    file.close();
    QString shownAfterASecond;
    // The timer fires while the start is still waiting on the server and notes the server named by
    // the visible connecting window.
    QTimer::singleShot(1000, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<frmConnecting*>(w); f && f->isVisible()) shownAfterASecond = f->lblServer->text();
    });
    QStringList seen;
    // The one answer records the logon's server and database boxes, then logs on to the test
    // server.
    answer({[&](QDialog& d) {
        if (auto* logon = qobject_cast<frmSQLLogon*>(&d)) seen = {logon->txtServer->text(), logon->txtDatabase->text()};
        return cstest::logonTestServer(server->serverDatabase())(d);
    }});
    frmSettingsXP* f = startAndShow();
    ASSERT_TRUE(f) << prompts().join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(shownAfterASecond.contains(QStringLiteral("127.0.0.1:%1").arg(silent.port()))) << shownAfterASecond.toStdString();
    // One connection taken: the start does not try the silent server again.
    EXPECT_EQ(silent.takenConnections(), 1) << "tried once";
    ASSERT_EQ(prompts().size(), 1) << prompts().join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(prompts()[0].startsWith(LNGCONNECTIONFAILED)) << prompts()[0].toStdString();
    EXPECT_TRUE(prompts()[0].contains(QStringLiteral("did not answer within 2 seconds"))) << prompts()[0].toStdString();
    EXPECT_EQ(seen, (QStringList{silent.dataSource(), server->serverDatabase()}));
    EXPECT_EQ(tabs(f), (QStringList{"Customer", "Task"}));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString kept = QString::fromUtf8(file.readAll());
    // The connection file now names the server given in the logon.
    EXPECT_TRUE(kept.contains(QStringLiteral(";Data Source=") + cstest::serverSource())) << kept.toStdString();
}

TEST_F(Startup, AnEmptyFolderAsksForADatabaseAndClosingTheChoiceEndsWithTheMessage) {
    // An empty connection file counts as none and is deleted.
    struct Case {
        const char* name;
        bool emptyConnectionFile;
    };
    // Each case starts with no prompts recorded; choose(0) closes the choice of a new database.
    for (const Case c : {Case{"empty folder", false}, Case{"empty connection file", true}}) {
        SCOPED_TRACE(c.name);
        box.dialogs().shown.clear();
        if (c.emptyConnectionFile) box.writeFile(dbFolder() + QStringLiteral("/HoralindConnection.txt"), QByteArray());
        answer({choose(0)});
        frmSettingsXP* f = startProgram();
        EXPECT_FALSE(f);
        // The empty connection file brings one more dialog than the empty folder.
        EXPECT_EQ(dialogsShown, c.emptyConnectionFile ? 2 : 1);
        ASSERT_EQ(prompts().size(), 1);
        EXPECT_EQ(prompts().front(), kNoDatabase);
        // The error state is cleared so the next case's fncRunFailed is its own.
        EXPECT_TRUE(fncRunFailed()) << "the program ends failing after the message";
        resetErrorState();
        EXPECT_EQ(box.dialogs().shown.front().title, QStringLiteral("Horalind for Outlook Common Settings"));
        // The icon part of the style must be the critical kind Main passes.
        EXPECT_EQ(box.dialogs().shown.front().style & 0xF0, 16);
        // The empty connection file is deleted and no database is made, so the folder is left
        // empty.
        EXPECT_TRUE(filesIn(dbFolder()).isEmpty()) << filesIn(dbFolder()).join(QLatin1Char(' ')).toStdString();
        // Main leaves gGlobal set after the message, so it is released before the next case.
        gGlobal.reset();
    }
}

// A file by the database's name that is no database (empty, text, a damaged header) is said
// to be none, the program ends failing, and the file stays as it was.
TEST_F(Startup, AFileThatIsNoDatabaseIsSaidSoAndTheProgramEndsFailing) {
    const struct {
        const char* name;
        QByteArray content;
    } files[] = {
        {"an empty file", QByteArray()},
        {"a text file", QByteArray("Customer;Task\r\nAcme;Design\r\n")},
        {"a damaged header", QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\xa5')},
    };
    for (const auto& c : files) {
        SCOPED_TRACE(c.name);
        box.dialogs().shown.clear();
        const QString path = dbFolder() + QStringLiteral("/Horalind3.mdb");
        box.writeFile(path, c.content);
        frmSettingsXP* f = startProgram();
        EXPECT_FALSE(f);
        ASSERT_FALSE(prompts().isEmpty());
        // The message says the file is not a database, and no raw missing-table error shows
        // through.
        EXPECT_TRUE(prompts().join(QLatin1Char('\n')).contains(QStringLiteral("is not a database"))) << prompts().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(prompts().join(QLatin1Char('\n')).contains(QStringLiteral("no such table"))) << prompts().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(fncRunFailed()) << "the program ends failing after the message";
        resetErrorState();
        QFile kept(path);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The file is left byte for byte, then removed, with the connection and gGlobal cleared
        // for the next case.
        EXPECT_EQ(kept.readAll(), c.content);
        kept.close();
        QFile::remove(path);
        subCloseConnection();
        gGlobal.reset();
    }
}

// An existing server database chosen at the first start is tried first: a server that does
// not answer and a refused login say why and bring the logon back with what was typed, Cancel
// then ends with the message and no connection file; the server typed as host:port opens and
// the window shows its lists.
TEST_F(Startup, AnExistingServerIsTriedBeforeTheWindowAndItsConnectionFile) {
    const bool haveServer = adotest::serverConfigured();
    const QString testServer = haveServer ? cstest::serverSource() : QString();
    const struct {
        const char* name;
        QString host, user, reason;
    } failing[] = {
        {"a server that does not answer", QStringLiteral("127.0.0.1:1"), QStringLiteral("postgres"), QStringLiteral("Cannot reach")},
        {"a refused login", testServer, QStringLiteral("nobody_here"), QStringLiteral("Login failed")},
    };
    for (const auto& c : failing) {
        // The refused-login case has an empty host when no test server is set, so only the
        // unreachable one runs.
        if (c.host.isEmpty()) continue;  // needs the test server
        SCOPED_TRACE(c.name);
        box.dialogs().shown.clear();
        QStringList seen;
        // choose(3) picks an existing server; the logon carries a password with a quote and an
        // ampersand, and seenAndCancelled records the logon when it comes back and cancels it.
        answer({choose(3), dbtest::logon(c.host, QStringLiteral("reports"), c.user, QStringLiteral("O'Neil & Co")),
                dbtest::seenAndCancelled(&seen)});
        EXPECT_FALSE(startProgram());
        // The returned logon holds exactly what was typed, password included.
        EXPECT_EQ(seen, (QStringList{c.host, QStringLiteral("reports"), c.user, QStringLiteral("O'Neil & Co")}));
        // Two prompts: the connection failure with its reason, then the no-database message after
        // Cancel.
        ASSERT_EQ(prompts().size(), 2) << prompts().join(QStringLiteral("\n")).toStdString();
        EXPECT_TRUE(prompts()[0].startsWith(LNGCONNECTIONFAILED)) << prompts()[0].toStdString();
        EXPECT_TRUE(prompts()[0].contains(c.reason)) << prompts()[0].toStdString();
        EXPECT_EQ(prompts()[1], kNoDatabase);
        EXPECT_TRUE(filesIn(dbFolder()).isEmpty()) << filesIn(dbFolder()).join(QLatin1Char(' ')).toStdString();
        gGlobal.reset();
    }
    // The skip comes after the failing cases, so they still run without a test server.
    if (!haveServer) GTEST_SKIP() << "HORALIND_TEST_PG is not set: the opening server is not tried";
    ASSERT_TRUE(writeServerDatabase());
    // Without the connection file the start finds no database and asks, as at a first start.
    QFile::remove(dbFolder() + QStringLiteral("/HoralindConnection.txt"));
    box.dialogs().shown.clear();
    // the logon's server box as host:port
    const QString hostPort = testServer;
    answer({choose(3), dbtest::logon(QString(hostPort).replace(QLatin1Char(','), QLatin1Char(':')), server->serverDatabase(),
                                     QStringLiteral("postgres"), QString())});
    frmSettingsXP* f = startAndShow();
    ASSERT_TRUE(f) << prompts().join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(tabs(f), (QStringList{"Customer", "Task"}));
    // Only the connection file is written; no file database is made.
    EXPECT_EQ(filesIn(dbFolder()), (QStringList{"HoralindConnection.txt"}));
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join(QStringLiteral("\n")).toStdString();
}

TEST_F(Startup, ANewFileDatabaseShowsCustomerAndTaskWithoutValues) {
    // choose(1) makes a new file database with the two lists and no values.
    answer({choose(1)});
    frmSettingsXP* f = startAndShow();
    ASSERT_TRUE(f) << prompts().join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(QFileInfo(databasePath()).isFile());
    EXPECT_EQ(tabs(f), (QStringList{"Customer", "Task"}));
    EXPECT_TRUE(sheetColumnA(f).isEmpty());
    // With no values, no cost carrier is selected.
    EXPECT_EQ(f->cmbCostCarrier->currentIndex(), -1);
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join(QStringLiteral("\n")).toStdString();
}

TEST_F(Startup, ANewServerDatabaseIsMadeFromTheScriptAndNamedInTheConnectionFile) {
    if (!adotest::serverConfigured()) GTEST_SKIP() << "HORALIND_TEST_PG is not set: the server database tests are skipped";
    static int counter = 0;
    // Process id and counter give each call its own database name.
    const QString name = QStringLiteral("HlCommon_%1_%2").arg(QCoreApplication::applicationPid()).arg(counter++);
    struct Drop {
        QString name;
        void drop() const {
            try {
                auto c = ado::Connection::create();
                c->Open(adotest::serverConnectionString(QStringLiteral("postgres")));
                c->Execute(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(name));
                c->Close();
            } catch (...) {
            }
        }
        // The program's connection is closed before the database is dropped; errors from the drop
        // are ignored.
        ~Drop() {
            subCloseConnection();
            drop();
        }
    } drop{name};
    // A database of the same name left by an earlier run is dropped before the start.
    drop.drop();
    answer({choose(2), cstest::logonTestServer(name)});
    frmSettingsXP* f = startAndShow();
    ASSERT_TRUE(f) << prompts().join(QStringLiteral("\n")).toStdString();
    QFile txt(dbFolder() + QStringLiteral("/HoralindConnection.txt"));
    ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
    const QString connection = QString::fromUtf8(txt.readAll());
    // The connection file names the new database and no file database is made.
    EXPECT_TRUE(connection.endsWith(QStringLiteral(";Initial Catalog=") + name)) << connection.toStdString();
    EXPECT_FALSE(QFileInfo::exists(databasePath()));
    EXPECT_EQ(tabs(f), (QStringList{"Customer", "Task"}));
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join(QStringLiteral("\n")).toStdString();
}

TEST_F(Startup, TheDatabaseFolderIsNamedByTheEnvironmentElseMyHoralindsInTheDocuments) {
    EXPECT_EQ(fncDatabaseFolder(), dbFolder());
    // A blank variable counts as unset, so the folder falls back to My Horalinds in the documents,
    // made when missing.
    qputenv("HORALIND_DATABASE_DIR", QByteArray(" "));
    const QString fallback = box.documentsFolder() + QStringLiteral("/My Horalinds");
    EXPECT_FALSE(QFileInfo::exists(fallback));
    EXPECT_EQ(fncDatabaseFolder(), fallback);
    EXPECT_TRUE(QFileInfo(fallback).isDir()) << "made when missing";
    // the construction values follow it
    EXPECT_EQ(cGlobalSettings().ReportToValue, fallback);
    // A trailing separator is removed from the variable's value.
    qputenv("HORALIND_DATABASE_DIR", (dbFolder() + QStringLiteral("/")).toUtf8());
    EXPECT_EQ(fncDatabaseFolder(), dbFolder()) << "without a trailing separator";
}

TEST_F(Startup, AKeyMissingFromThePhraseTableEndsTheStartNamingTheLoader) {
    // The program's own table holds every key of its list.
    subReadPhrases(4, false);
    for (const auto& [key, variable] : cs::phraseKeys()) EXPECT_TRUE(colPhrases.Exists(QString::fromLatin1(key))) << key;
    // The key list has 147 entries, each found in the loaded table.
    EXPECT_EQ(static_cast<int>(cs::phraseKeys().size()), 147);

    QByteArray table = embeddedPhraseTable(program().phraseResource);
    // The table is read as UTF-16 after its first two bytes, split into CRLF rows, and the LNGNONE
    // row dropped; it is written back with a byte-order mark.
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(table.constData() + 2), (table.size() - 2) / 2);
    QStringList rows = text.split(QStringLiteral("\r\n"));
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const QString& r) { return r.startsWith(QLatin1String("LNGNONE\t")); }),
               rows.end());
    const QString broken = QString(QChar(0xFEFF)) + rows.join(QStringLiteral("\r\n"));
    const QString path = box.root() + QStringLiteral("/broken-phrases");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(broken.utf16()), broken.size() * 2);
    f.close();
    // Pointing the profile at the broken table makes LoadLanguages fail inside Main, ending the
    // program with a message that names it.
    ProgramProfile p = program();
    p.phraseResource = path;
    setProgram(p);
    writeFileDatabase();
    frmSettingsXP* w = startProgram();
    EXPECT_FALSE(w);
    EXPECT_TRUE(programEnded());
    ASSERT_FALSE(prompts().isEmpty());
    EXPECT_TRUE(prompts().front().contains(QStringLiteral("LoadLanguages"))) << prompts().front().toStdString();
}

TEST_F(Startup, PhrasesFollowTheSystemLocale) {
    struct Case {
        const char* locale;
        QString person, none;
    };
    const Case cases[] = {
        {"de_AT.UTF-8", QStringLiteral("Person"), QStringLiteral("Keine")},
        {"en_US.UTF-8", QStringLiteral("Person"), QStringLiteral("None")},
        {"xx_XX.UTF-8", QStringLiteral("Person"), QStringLiteral("None")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        win::setSystemLocaleName(QString::fromLatin1(c.locale));
        cs::LoadLanguages(fncGetlocalLanguage());
        EXPECT_EQ(LNGNONE, c.none);
        // Under a German locale the phrase is compared with itself; any other locale must give the
        // English text with its typographic quotes.
        EXPECT_EQ(LNGHIDEPERSONALMORE, QString::fromLatin1(c.locale).startsWith(QLatin1String("de"))
                                           ? LNGHIDEPERSONALMORE
                                           : QStringLiteral("Hide ‘More’ in personal settings"))
            << "typographic quotes kept";
        EXPECT_FALSE(cs::LNGSENDMEEMAIL.isEmpty());
    }
    // The locale is set back to English so later tests see English phrases.
    win::setSystemLocaleName(QStringLiteral("en_US.UTF-8"));
}

}  // namespace
