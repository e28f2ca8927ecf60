// The analysis server dialog as the user meets it, and the viewer's start in server mode:
// the dialog's captions, tab order, enabling and warnings; the connection strings it and the
// start-up build; the ways it ends the program; ServerName.txt read, written and asked again.
// The databases and cubes come from the throw-away PostgreSQL server (HORALIND_TEST_PG).
#include "olapviewer/tests/fixture.h"
#include "tests/support/cuttexts.h"
#include "olapviewer/tests/servercubes.h"

#include "common/runtime/phrasevariables.h"
#include "olapviewer/analysisservices.h"
#include "olapviewer/phrases.h"
#include "platform/ado/connectionstring.h"
#include "platform/olap/connection.h"
#include "platform/owc/pivottable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <memory>

using namespace hl::cv;
using cvtest::ViewerTest;

namespace {

// Clears HORALIND_OLAP_PROVIDERS so each test starts from the default provider list, and loads
// phrase column 4, whose captions the expectations below spell out. TearDown puts back the saved
// value, or unsets the variable when none was saved.
class ServerDialog : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        savedProviders = qgetenv("HORALIND_OLAP_PROVIDERS");
        qunsetenv("HORALIND_OLAP_PROVIDERS");
        strAppTitle = QStringLiteral("Cubrano for Excel");
        LoadLanguages(4);
    }
    void TearDown() override {
        if (savedProviders.isNull()) qunsetenv("HORALIND_OLAP_PROVIDERS");
        else qputenv("HORALIND_OLAP_PROVIDERS", savedProviders);
        ViewerTest::TearDown();
    }
    QByteArray savedProviders;
};

// A snapshot of the five controls whose enabling the dialog switches. operator== compares it field
// by field, and describe prints it in failure messages.
struct Enabled {
    bool getDatabases, userName, password, databases, ok;
};

Enabled enabledOf(const frmAnalysisServices& d) {
    return {d.cmdGetDatabases->isEnabled(), d.txtUserName->isEnabled(), d.txtPassword->isEnabled(),
            d.cmbDatabase->isEnabled(), d.cmdOK->isEnabled()};
}

std::string describe(const Enabled& e) {
    // Each flag is printed as a number, so a snapshot reads like "get 1 user 0 password 0 list 0
    // ok 0".
    return QStringLiteral("get %1 user %2 password %3 list %4 ok %5")
        .arg(e.getDatabases)
        .arg(e.userName)
        .arg(e.password)
        .arg(e.databases)
        .arg(e.ok)
        .toStdString();
}

bool operator==(const Enabled& a, const Enabled& b) {
    return a.getDatabases == b.getDatabases && a.userName == b.userName && a.password == b.password &&
           a.databases == b.databases && a.ok == b.ok;
}

TEST_F(ServerDialog, CaptionsTabOrderAndTheFieldsAtOpening) {
    frmAnalysisServices d;
    d.Form_Load();
    EXPECT_EQ(d.windowTitle(), "MS Analysis Server");
    EXPECT_TRUE(d.lblIntro->text().startsWith("Cubrano for Excel can be used to either connect to .cub files"));
    EXPECT_EQ(d.lblServerName->text(), "Please give the name of the MS Analysis Services server you wish to connect to");
    EXPECT_EQ(d.chkIntegratedSecurity->text(), "Use trusted connection  - recommended");
    EXPECT_EQ(d.lblUserName->text(), "User name");
    EXPECT_EQ(d.lblPassword->text(), "Password");
    EXPECT_EQ(d.cmdGetDatabases->text(), "Get databases");
    EXPECT_EQ(d.lblDatabase->text(), "Databases");
    EXPECT_EQ(d.cmdOK->text(), "OK");
    EXPECT_EQ(d.cmdCancel->text(), "Cancel");
    // The trusted-connection box has its own window colour, and the dialog opens with it ticked.
    EXPECT_EQ(d.chkIntegratedSecurity->palette().color(QPalette::Window), QColor(239, 239, 222));
    EXPECT_TRUE(d.chkIntegratedSecurity->isChecked());
    EXPECT_EQ(d.txtPassword->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(d.cmbDatabase->isEditable());
    EXPECT_TRUE(d.txtServer->isEnabled());
    EXPECT_FALSE(d.imgLogo->pixmap().isNull());

    // The dialog must be shown for the focus chain to be checked as the user meets it.
    d.show();
    QWidget* expected[] = {d.txtServer, d.chkIntegratedSecurity, d.txtUserName, d.txtPassword,
                           d.cmdGetDatabases, d.cmbDatabase, d.cmdOK, d.cmdCancel};
    // Walks the focus chain from each listed widget. It skips widgets that take no focus and the
    // widget's own children, then expects the next listed widget.
    for (size_t i = 0; i + 1 < std::size(expected); ++i) {
        QWidget* next = expected[i]->nextInFocusChain();
        while (next && (next->focusPolicy() == Qt::NoFocus || expected[i]->isAncestorOf(next))) next = next->nextInFocusChain();
        // an editable combo box takes focus through its line edit
        if (next && next->parentWidget() == expected[i + 1]) next = next->parentWidget();
        EXPECT_EQ(next, expected[i + 1]) << expected[i]->objectName().toStdString();
    }
}

// The steps act one after another on the same dialog, so each expected state depends on all
// earlier steps, and reordering them changes what is right.
TEST_F(ServerDialog, WhatIsEnabledAsTheUserTypesTicksAndChooses) {
    frmAnalysisServices d;
    d.Form_Load();
    struct Step {
        const char* what;
        std::function<void()> act;
        Enabled expected;
    };
    const Step steps[] = {
        {"opened", [] {}, {false, false, false, false, false}},
        {"server typed", [&] { QTest::keyClicks(d.txtServer, "srv"); }, {true, false, false, false, false}},
        {"server deleted", [&] { d.txtServer->clear(); }, {false, false, false, false, false}},
        {"trusted box cleared", [&] { d.chkIntegratedSecurity->click(); }, {false, true, true, false, false}},
        {"server typed again", [&] { QTest::keyClicks(d.txtServer, "srv"); }, {true, true, true, false, false}},
        {"trusted box ticked", [&] { d.chkIntegratedSecurity->click(); }, {true, false, false, false, false}},
        {"a database chosen from a list",
         [&] {
             // Fills the list by hand, as Get databases would. activated is emitted explicitly
             // because setCurrentIndex alone does not emit it, and the dialog enables OK only on a
             // choice.
             d.cmbDatabase->addItems({"sales", "hours"});
             d.cmbDatabase->setEnabled(true);
             d.cmbDatabase->setCurrentIndex(1);
             Q_EMIT d.cmbDatabase->activated(1);
         },
         {true, false, false, true, true}},
        {"server changed", [&] { QTest::keyClicks(d.txtServer, "2"); }, {true, false, false, false, false}},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(enabledOf(d), s.expected) << s.what << ": " << describe(enabledOf(d));
    }
    // After the "server changed" step, the list filled earlier must be gone, not just disabled.
    EXPECT_EQ(d.cmbDatabase->count(), 0) << "a changed server clears the databases of the one before";
    EXPECT_TRUE(d.cmbDatabase->currentText().isEmpty());
}

// Values holding ";", "=" and quotes must parse back unchanged, so a typed value can neither add
// nor override a key. The dialog gives three strings, one per provider, in the order MSOLAP.3,
// MSOLAP.2, MSOLAP.
TEST_F(ServerDialog, TypedValuesStayValuesInTheConnectionStrings) {
    struct Case {
        QString server, user, password;
        bool trusted;
    };
    const Case cases[] = {
        {"db.example.org", "", "", true},
        {"db.example.org:5433", "ann", "s3cret", false},
        {"srv;Initial Catalog=other", "ann;Integrated Security=SSPI", "pw;Data Source=evil", false},
        {"srv", "a=b", "\"quoted\" 'x'", false},
    };
    for (const Case& c : cases) {
        frmAnalysisServices d;
        d.Form_Load();
        d.txtServer->setText(c.server);
        d.chkIntegratedSecurity->setChecked(c.trusted);
        d.txtUserName->setText(c.user);
        d.txtPassword->setText(c.password);
        const QStringList strings = d.databaseListStrings();
        ASSERT_EQ(strings.size(), 3);
        const char* providers[] = {"MSOLAP.3", "MSOLAP.2", "MSOLAP"};
        for (int i = 0; i < 3; ++i) {
            const auto parsed = ado::ConnectionString::parse(strings[i]);
            EXPECT_EQ(parsed.value("Provider"), providers[i]);
            EXPECT_EQ(parsed.value("Persist Security Info"), "True");
            EXPECT_EQ(parsed.value("Data Source"), c.server) << strings[i].toStdString();
            // No catalog is named, because these strings only ask the server for its list of
            // databases.
            EXPECT_FALSE(parsed.contains("Initial Catalog")) << strings[i].toStdString();
            EXPECT_FALSE(parsed.contains("Integrated Security")) << strings[i].toStdString();
            // every step asks with the same identity
            EXPECT_EQ(parsed.contains("User ID"), !c.trusted) << strings[i].toStdString();
            EXPECT_EQ(parsed.contains("Password"), !c.trusted) << strings[i].toStdString();
            if (!c.trusted) {
                EXPECT_EQ(parsed.value("User ID"), c.user);
                EXPECT_EQ(parsed.value("Password"), c.password);
            }
        }
        // The trusted case with a plain server name must come out in this exact form, with no
        // credential keys.
        if (c.server == "db.example.org") {
            EXPECT_EQ(strings[0], "Provider=MSOLAP.3;Persist Security Info=True;Data Source=db.example.org");
        }
    }
}

TEST_F(ServerDialog, TheWarningsFollowTheProvidersAndOpenTheDownloadPage) {
    struct Case {
        const char* providers;  // nullptr: the default setting
        bool oledbMissing;
    };
    // From these cases, the OLE DB warning shows when the provider list lacks MSOLAP.3, including
    // when the list is empty. The default setting counts as having it.
    for (const Case& c : {Case{nullptr, false}, Case{"MSOLAP.3", false}, Case{"MSOLAP.2,MSOLAP", true}, Case{"", true}}) {
        if (c.providers) qputenv("HORALIND_OLAP_PROVIDERS", c.providers);
        else qunsetenv("HORALIND_OLAP_PROVIDERS");
        frmAnalysisServices d;
        d.Form_Load();
        EXPECT_TRUE(d.lblXML6Missing->isHidden()) << "the XML parser is part of the program";
        EXPECT_EQ(d.lblOLEDBMissing->isHidden(), !c.oledbMissing) << (c.providers ? c.providers : "default");
    }
    frmAnalysisServices d;
    d.Form_Load();
    d.show();
    // Each label is forced visible so it can be clicked. Two clicks give two openings of the same
    // download address, with no message box.
    for (QLabel* label : {d.lblOLEDBMissing, d.lblXML6Missing}) {
        label->show();
        EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 0, 0)) << label->objectName().toStdString();
        QTest::mouseClick(label, Qt::LeftButton);
    }
    EXPECT_EQ(box.shell().opened, (QStringList{fncAnalysisServerDownloadAddress(), fncAnalysisServerDownloadAddress()}));
    EXPECT_TRUE(prompts().isEmpty());
}

// Close box, Esc and Cancel must each end the run inside the dialog. reachedAfter stays false only
// if c.leave never returns into the hook.
TEST_F(ServerDialog, EveryWayOutButOkEndsTheProgramAndWritesNoFile) {
    // An empty folder with no ServerName.txt, so start has to ask through the dialog.
    QDir().mkpath(box.root() + "/empty");
    struct Case {
        const char* how;
        std::function<void(frmAnalysisServices&)> leave;
    };
    const Case cases[] = {
        {"close box", [](frmAnalysisServices& d) { d.show(); d.close(); }},
        {"Esc", [](frmAnalysisServices& d) { d.show(); QTest::keyClick(&d, Qt::Key_Escape); }},
        {"Cancel", [](frmAnalysisServices& d) { d.show(); d.cmdCancel->click(); }},
    };
    for (const Case& c : cases) {
        // resetViewer clears the globals the previous case set, such as the server mode and the
        // window.
        resetViewer();
        bool reachedAfter = false;
        gRunAnalysisServices = [&](QDialog& dialog) {
            auto& d = static_cast<frmAnalysisServices&>(dialog);
            d.txtServer->setText("srv");
            c.leave(d);
            reachedAfter = true;
            return dialog.result();
        };
        EXPECT_FALSE(start(box.root() + "/empty")) << c.how;
        EXPECT_FALSE(reachedAfter) << c.how << ": the program did not end with the dialog";
        EXPECT_FALSE(window()) << c.how;
        // No ServerName.txt may be left behind, so the next start asks again.
        EXPECT_FALSE(QFileInfo::exists(box.root() + "/empty/ServerName.txt")) << c.how;
        EXPECT_FALSE(blnServerMode) << c.how;
    }
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
}

// Cube-list strings carry only provider, security info, source and catalog. Pivot strings differ
// by provider: the first adds an empty User ID, Safety Options and Location, and the third starts
// with "OLEDB;".
TEST_F(ServerDialog, TheStartUpStringsQuoteWhatTheFileNames) {
    strServerName = "db.example.org";
    strDatabaseName = "hours";
    EXPECT_EQ(serverCubeListStrings(),
              (QStringList{"Provider=MSOLAP.3;Persist Security Info=True;Data Source=db.example.org;Initial Catalog=hours",
                           "Provider=MSOLAP.2;Persist Security Info=True;Data Source=db.example.org;Initial Catalog=hours",
                           "Provider=MSOLAP;Persist Security Info=True;Data Source=db.example.org;Initial Catalog=hours"}));
    EXPECT_EQ(serverPivotStrings(),
              (QStringList{"Provider=MSOLAP.3;Persist Security Info=True;User ID=\"\";Safety Options=2;Data "
                           "Source=db.example.org;Initial Catalog=hours;Location=db.example.org",
                           "Provider=MSOLAP.2;Persist Security Info=True;Data Source=db.example.org;Initial Catalog=hours",
                           "OLEDB;Provider=MSOLAP;Persist Security Info=True;Data Source=db.example.org;Initial "
                           "Catalog=hours;Safety Options=2"}));
    strServerName = "srv;Initial Catalog=x";
    strDatabaseName = "a=b";
    for (const QString& s : serverCubeListStrings() + serverPivotStrings()) {
        QString text = s;
        // The "OLEDB;" prefix is not a key=value pair, so it is stripped before parsing.
        if (text.startsWith("OLEDB;")) text = text.mid(6);
        const auto parsed = ado::ConnectionString::parse(text);
        EXPECT_EQ(parsed.value("Data Source"), strServerName) << s.toStdString();
        EXPECT_EQ(parsed.value("Initial Catalog"), strDatabaseName) << s.toStdString();
        // A User ID key may appear only when it is empty, so no login name is carried into the
        // start-up strings.
        EXPECT_FALSE(parsed.contains("User ID") && !parsed.value("User ID").isEmpty()) << s.toStdString();
        EXPECT_FALSE(parsed.contains("Password")) << s.toStdString();
    }
}

}  // namespace

namespace {

// Answers the dialog as a user would who picked the database from a list the server gave:
// the server typed, the database chosen, OK pressed.
void answerDialog(const QString& server, const QString& database, int* asked = nullptr) {
    // The lambda captures by value because it is called after answerDialog returns. A password is
    // typed so the tests can check it never reaches ServerName.txt.
    gRunAnalysisServices = [=](QDialog& dialog) {
        if (asked) ++*asked;
        auto& d = static_cast<frmAnalysisServices&>(dialog);
        d.txtServer->setText(server);
        d.chkIntegratedSecurity->setChecked(false);
        d.txtUserName->setText("ann");
        d.txtPassword->setText("pw-typed-once");
        d.cmbDatabase->addItem(database);
        d.cmbDatabase->setEnabled(true);
        // Emitting activated(0) stands in for the user's choice, which is what lets OK accept.
        Q_EMIT d.cmbDatabase->activated(0);
        d.cmdOK->click();
        return dialog.result();
    };
}

// In the cases, "-" means no file. A usable file gives "server,database" from its first line with
// blanks trimmed, and extra pieces are dropped. Any other file gets a message naming it, then the
// dialog, and is rewritten.
TEST_F(ServerDialog, ServerNameTxtIsReadOrAskedForAndWrittenAsUtf8WithoutLineEnd) {
    struct Case {
        const char* what;
        QByteArray content;  // nullptr-like "-": no file
        bool asked;
        QString server, database;
    };
    const Case cases[] = {
        {"no file", "-", true, "dialog-srv", "dialog-db"},
        {"server and database", "srv.example.org,hours", false, "srv.example.org", "hours"},
        {"a third piece is ignored", "srv,hours,extra", false, "srv", "hours"},
        {"a line end and blanks", " srv , hours \r\nsecond line", false, "srv", "hours"},
        {"UTF-8 names", "S\xc3\xa9rveur,Datab\xc3\xa1ze", false, QString::fromUtf8("S\xc3\xa9rveur"), QString::fromUtf8("Datab\xc3\xa1ze")},
        {"empty", "", true, "dialog-srv", "dialog-db"},
        {"no comma", "srv", true, "dialog-srv", "dialog-db"},
        {"no server", ",hours", true, "dialog-srv", "dialog-db"},
        {"no database", "srv,", true, "dialog-srv", "dialog-db"},
    };
    for (const Case& c : cases) {
        resetViewer();
        box.dialogs().shown.clear();
        strAppTitle = "Cubrano for Excel";
        // &c - cases is the case's index, so the cases use folders f0 to f8 and none sees
        // another's file.
        const QString folder = box.root() + "/f" + QString::number(&c - cases);
        QDir().mkpath(folder);
        strCubeFolder = folder;
        const QString file = folder + "/ServerName.txt";
        // writeFile takes a path relative to the box root.
        if (c.content != "-") box.writeFile(QDir(box.root()).relativeFilePath(file), c.content);
        int asked = 0;
        answerDialog("dialog-srv", "dialog-db", &asked);
        subGetServerName();
        EXPECT_EQ(asked, c.asked ? 1 : 0) << c.what;
        EXPECT_EQ(strServerName, c.server) << c.what;
        EXPECT_EQ(strDatabaseName, c.database) << c.what;
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.what;
        const QByteArray written = f.readAll();
        if (c.asked) {
            // The rewritten file holds exactly "server,database", with no line end.
            EXPECT_EQ(written, "dialog-srv,dialog-db") << c.what;
        } else {
            EXPECT_EQ(written, c.content) << c.what << ": a usable file is never changed";
        }
        EXPECT_FALSE(written.contains("pw-typed-once")) << c.what;
        // a file that names no server and database is named in a message before the dialog
        const bool broken = c.asked && c.content != "-";
        ASSERT_EQ(box.dialogs().shown.size(), broken ? 1u : 0u) << c.what << prompts().join("\n").toStdString();
        if (broken) {
            EXPECT_TRUE(prompts()[0].contains(QDir::toNativeSeparators(file))) << prompts()[0].toStdString();
            EXPECT_EQ(box.dialogs().shown[0].title, "Cubrano for Excel");
        }
    }
    // a UTF-8 name typed in the dialog is written as UTF-8
    resetViewer();
    strCubeFolder = box.root() + "/utf8";
    QDir().mkpath(strCubeFolder);
    answerDialog(QString::fromUtf8("S\xc3\xa9rveur"), QString::fromUtf8("Datab\xc3\xa1ze"));
    subGetServerName();
    QFile f(strCubeFolder + "/ServerName.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The expected bytes are the UTF-8 encoding of the names typed, not a local 8-bit form.
    EXPECT_EQ(f.readAll(), QByteArray("S\xc3\xa9rveur,Datab\xc3\xa1ze"));
}

}  // namespace

namespace {

// The dialog against the throw-away server: two databases that share a cube and one that
// shares none; a role that logs in with a password holding ";" and "=".
class ServerDialogOnServer : public ServerDialog {
protected:
    // The names carry the process id so test processes running side by side never share a database
    // or role. Roles come before grants and databases before publishing. Reading is granted only
    // after publishing, because GRANT ON ALL TABLES covers only tables that already exist.
    void SetUp() override {
        ServerDialog::SetUp();
        // Without a configured server there is nothing to connect to, so the test is skipped
        // rather than failed.
        if (!cvtest::serverConfigured()) GTEST_SKIP() << "HORALIND_TEST_PG is not set: the server tests are skipped";
        const QString pid = QString::number(QCoreApplication::applicationPid());
        withCubes = {"hl_dlg_a_" + pid, "hl_dlg_b_" + pid};
        without = "hl_dlg_plain_" + pid;
        kUser = "hl_dlg_ann_" + pid;
        ASSERT_TRUE(cvtest::ensureOsUserRole());
        ASSERT_TRUE(cvtest::makePasswordRole(kUser, kPassword));
        buildCube();
        for (const QString& db : withCubes + QStringList{without}) ASSERT_TRUE(cvtest::makeDatabase(db));
        for (const QString& db : withCubes) {
            QString out;
            ASSERT_TRUE(cvtest::publishCube(cubeFile, db, "Hours", &out)) << out.toStdString();
            ASSERT_TRUE(cvtest::grantReading(db, cvtest::osUserName()));
            ASSERT_TRUE(cvtest::grantReading(db, kUser));
        }
    }
    // Drops only when a server is configured, since a skipped SetUp made nothing. The databases
    // are dropped before kUser, which still holds privileges in them and could not be dropped
    // first. The operating-system user's role is kept.
    void TearDown() override {
        if (cvtest::serverConfigured()) {
            QStringList drops;
            for (const QString& db : withCubes + QStringList{without})
                drops << QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(db);
            drops << QStringLiteral("DROP ROLE IF EXISTS \"%1\"").arg(kUser);
            cvtest::runOnServer("postgres", drops);
        }
        ServerDialog::TearDown();
    }
    QStringList listed(const frmAnalysisServices& d) const {
        QStringList out;
        for (int i = 0; i < d.cmbDatabase->count(); ++i) out << d.cmbDatabase->itemText(i);
        return out;
    }
    // What the server lists for the trusted login, in its order.
    QStringList serverCatalogs() const {
        olap::Connection c;
        c.Open("Provider=MSOLAP;Data Source=" + cvtest::serverAddress());
        const QStringList catalogs = c.Catalogs();
        c.Close();
        return catalogs;
    }

    // one role per test process, as the tests run side by side
    QString kUser;
    // The password holds ";", "=" and a blank, so it breaks any connection string that does not
    // quote it.
    const QString kPassword = QStringLiteral("pa;ss=word 1");
    QStringList withCubes;
    QString without;
};

TEST_F(ServerDialogOnServer, TheDatabasesThatShareCubesWithTheOwnLoginAndWithAPassword) {
    struct Case {
        const char* login;
        bool trusted;
    };
    // For both logins, Get databases must list the two cube databases but not the plain one,
    // choose the first entry and enable OK.
    for (const Case& c : {Case{"operating-system user", true}, Case{"user and password", false}}) {
        frmAnalysisServices d;
        d.Form_Load();
        QTest::keyClicks(d.txtServer, cvtest::serverAddress());
        if (!c.trusted) {
            d.chkIntegratedSecurity->click();
            QTest::keyClicks(d.txtUserName, kUser);
            QTest::keyClicks(d.txtPassword, kPassword);
        }
        d.cmdGetDatabases->click();
        EXPECT_TRUE(prompts().isEmpty()) << c.login << ": " << prompts().join("\n").toStdString();
        const QStringList names = listed(d);
        for (const QString& db : withCubes) EXPECT_TRUE(names.contains(db)) << c.login << ": " << db.toStdString();
        EXPECT_FALSE(names.contains(without)) << c.login;
        EXPECT_EQ(d.cmbDatabase->currentIndex(), 0) << c.login;
        EXPECT_EQ(d.cmbDatabase->currentText(), names.value(0)) << c.login;
        EXPECT_EQ(enabledOf(d), (Enabled{true, !c.trusted, !c.trusted, true, true})) << c.login << ": " << describe(enabledOf(d));
        // in the server's order (other tests' databases come and go meanwhile)
        auto ours = [this](const QStringList& all) {
            QStringList out;
            for (const QString& n : all)
                if (withCubes.contains(n)) out << n;
            return out;
        };
        if (c.trusted) {
            EXPECT_EQ(ours(names), ours(serverCatalogs()));
        }

        // another server: the list of this one goes, and OK with it
        QTest::keyClicks(d.txtServer, "x");
        EXPECT_EQ(d.cmbDatabase->count(), 0) << c.login;
        EXPECT_EQ(enabledOf(d), (Enabled{true, !c.trusted, !c.trusted, false, false})) << c.login << ": " << describe(enabledOf(d));
    }
}

// A database named before (at an earlier start, or typed) stays chosen when the server lists
// it; a login that may read no database is told so instead of an empty list without a word.
TEST_F(ServerDialogOnServer, TheNamedDatabaseStaysChosenAndAnEmptyListSaysWhy) {
    {
        // The database name is typed before Get databases, on the default trusted login. The
        // listing must keep it chosen rather than jump to the first entry.
        frmAnalysisServices d;
        d.Form_Load();
        d.txtServer->setText(cvtest::serverAddress());
        d.cmbDatabase->setEditText(withCubes[1]);
        d.cmdGetDatabases->click();
        EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
        EXPECT_EQ(d.cmbDatabase->currentText(), withCubes[1]);
        EXPECT_TRUE(d.cmdOK->isEnabled());
    }
    // This role is granted no database. It is dropped right after listing, before any ASSERT can
    // return early and leave it behind.
    const QString outsider = "hl_dlg_none_" + QString::number(QCoreApplication::applicationPid());
    ASSERT_TRUE(cvtest::makePasswordRole(outsider, kPassword));
    frmAnalysisServices d;
    d.Form_Load();
    d.txtServer->setText(cvtest::serverAddress());
    d.chkIntegratedSecurity->click();
    d.txtUserName->setText(outsider);
    d.txtPassword->setText(kPassword);
    d.cmdGetDatabases->click();
    cvtest::runOnServer("postgres", {QStringLiteral("DROP ROLE IF EXISTS \"%1\"").arg(outsider)});
    // databases of tests running beside this one may be open to everyone
    if (d.cmbDatabase->count() > 0) GTEST_SKIP() << "another test's database is open to every login";
    // Expects exactly one message, starting with LNGNODATABASES and naming the server, and OK must
    // stay off.
    ASSERT_EQ(prompts().size(), 1) << prompts().join("\n").toStdString();
    EXPECT_TRUE(prompts()[0].startsWith(LNGNODATABASES)) << prompts()[0].toStdString();
    EXPECT_TRUE(prompts()[0].contains(cvtest::serverAddress())) << prompts()[0].toStdString();
    EXPECT_FALSE(d.cmdOK->isEnabled());
}

TEST_F(ServerDialogOnServer, AWrongPasswordIsShownAndListsNothing) {
    frmAnalysisServices d;
    d.Form_Load();
    d.txtServer->setText(cvtest::serverAddress());
    d.chkIntegratedSecurity->click();
    d.txtUserName->setText(kUser);
    // A wrong password that holds ";" and "=" as well, so it also tests quoting on the failure
    // path.
    d.txtPassword->setText("Wr0ng;Pw=7");
    d.cmdGetDatabases->click();
    ASSERT_EQ(box.dialogs().shown.size(), 1u);
    const auto& shown = box.dialogs().shown[0];
    // The message starts with fixed text and CRLF, and the server's reason must follow it. The
    // typed password must not appear in it.
    EXPECT_TRUE(shown.prompt.startsWith("Unable to find databases on the server " + cvtest::serverAddress() + "\r\n"))
        << shown.prompt.toStdString();
    EXPECT_GT(shown.prompt.size(), ("Unable to find databases on the server " + cvtest::serverAddress() + "\r\n").size())
        << "with the server's reason";
    EXPECT_FALSE(shown.prompt.contains("Wr0ng")) << shown.prompt.toStdString();
    EXPECT_EQ(shown.style & win::vbCritical, win::vbCritical);
    EXPECT_EQ(shown.title, "Cubrano for Excel");
    // the steps without credentials would have listed the databases as another identity
    EXPECT_EQ(d.cmbDatabase->count(), 0);
    EXPECT_FALSE(d.cmdOK->isEnabled());
}

TEST_F(ServerDialogOnServer, WithOnlyTheOlderProviderItsStringsAreUsedThroughout) {
    // Only the older provider is offered, so the OLE DB warning shows and every string picked must
    // be the MSOLAP.2 form.
    qputenv("HORALIND_OLAP_PROVIDERS", "MSOLAP.2");
    const QString folder = box.root() + "/team";
    QDir().mkpath(folder);
    int asked = 0;
    gRunAnalysisServices = [&](QDialog& dialog) {
        ++asked;
        auto& d = static_cast<frmAnalysisServices&>(dialog);
        EXPECT_FALSE(d.lblOLEDBMissing->isHidden());
        EXPECT_TRUE(d.lblXML6Missing->isHidden());
        d.txtServer->setText(cvtest::serverAddress());
        d.cmdGetDatabases->click();
        // findText is used because other tests' databases may be listed too, in no fixed position.
        const int ours = d.cmbDatabase->findText(withCubes[1]);
        EXPECT_GE(ours, 0);
        d.cmbDatabase->setCurrentIndex(ours);
        Q_EMIT d.cmbDatabase->activated(ours);
        d.cmdOK->click();
        return dialog.result();
    };
    ASSERT_TRUE(start(folder)) << prompts().join("\n").toStdString();
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(window());
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
    EXPECT_EQ(strDatabaseName, withCubes[1]);
    EXPECT_EQ(dicCubes.Keys(), QStringList{"Hours"});
    EXPECT_EQ(strProvider, "Provider=MSOLAP.2");
    // Index 1 of serverPivotStrings is the MSOLAP.2 form, which names no credentials and no safety
    // options.
    EXPECT_EQ(window()->pivReports->ConnectionString(), serverPivotStrings()[1]);
    EXPECT_EQ(window()->pivReports->ConnectionString(),
              "Provider=MSOLAP.2;Persist Security Info=True;Data Source=" + cvtest::serverAddress() + ";Initial Catalog=" + withCubes[1]);
    EXPECT_EQ(window()->pivReports->DataMember(), "Hours");
}

}  // namespace

// Every caption of the server dialog shows its whole text in each of the phrase table's
// sixteen languages.
TEST_F(ServerDialog, EveryTextShowsWholeInEveryLanguage) {
    // The unique_ptr keeps each dialog alive until the next language replaces it, so the widget
    // returned for checking stays valid. Column 4, the one SetUp loads, is restored at the end.
    std::unique_ptr<frmAnalysisServices> d;
    hltest::expectWholeTextsInEveryLanguage([&](short column) -> const QWidget* {
        LoadLanguages(column);
        d = std::make_unique<frmAnalysisServices>();
        d->Form_Load();
        d->show();
        return d.get();
    });
    LoadLanguages(4);
}
