/*
 * Tests the logon and connection-choice dialogs on their own: subSetCaptions fills the boxes from
 * strConnection and subBuildSQLConnection writes strConnection from the boxes, so a string built
 * and read back must give the same boxes and the same text. exec is driven by replacing gRunModal
 * with a function that clicks the dialog's buttons during the modal run. ado::resolveTarget checks
 * that the data layer reads a built string the way the dialog meant it, and the last test checks
 * every caption in each language.
 */
#include "dbfixture.h"

#include "platform/ado/connectionstring.h"
#include "tests/support/cuttexts.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace hl;

namespace {

class ConnectionDialogs : public DbTest {};

struct Boxes {
    QString server, database, user, password;
};

// Boxes are filled even when integrated security disables them; the build then leaves user and
// password out.
void fill(frmSQLLogon& d, const Boxes& b, bool integrated) {
    d.txtServer->setText(b.server);
    d.txtDatabase->setText(b.database);
    d.chkIntegratedSecurity->setChecked(integrated);
    d.txtUserName->setText(b.user);
    d.txtPassword->setText(b.password);
}

}  // namespace

TEST_F(ConnectionDialogs, ALogonStringItBuiltComesBackUnchanged) {
    // User names and passwords holding semicolons, equals signs, both quote kinds, spaces at the
    // ends and braces, each of which would split or end a pair written bare, and an empty user and
    // password.
    const Boxes cases[] = {
        {"dbhost", "reports", "ann", "secret"},
        {"dbhost,5433", "Reports 2", "ann;admin", "pa;ss=word"},
        {"host", "db", "o'neil", "say \"hi\""},
        {"host", "db", "both'\"", "x'y\"z;"},
        {"host", "db", " padded ", "{braced}"},
        {"host", "db", "", ""},
    };
    for (const Boxes& b : cases) {
        SCOPED_TRACE(QString(b.user + QLatin1Char('|') + b.password).toStdString());
        frmSQLLogon first;
        first.subSetCaptions();
        fill(first, b, false);
        first.subBuildSQLConnection(false);
        const QString s = first.strConnection;
        EXPECT_TRUE(s.startsWith(QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=True;Password=")));

        // A second dialog reads the built string; its boxes and a second build must match the
        // first, so every escape the build adds is undone on reading.
        frmSQLLogon second;
        second.strConnection = s;
        second.subSetCaptions();
        EXPECT_EQ(second.txtServer->text(), b.server);
        EXPECT_EQ(second.txtDatabase->text(), b.database);
        EXPECT_EQ(second.txtUserName->text(), b.user);
        EXPECT_EQ(second.txtPassword->text(), b.password);
        EXPECT_FALSE(second.chkIntegratedSecurity->isChecked());
        EXPECT_TRUE(second.txtUserName->isEnabled());
        second.subBuildSQLConnection(false);
        EXPECT_EQ(second.strConnection, s);

        // and the data layer reads the same logon from it
        const ado::ConnectionTarget t = ado::resolveTarget(s);
        // The data layer reads a blank user as no user at all, so only the empty case expects a
        // null string; spaces around a real name are kept.
        EXPECT_EQ(t.user, b.user.trimmed().isEmpty() ? QString() : b.user);
        EXPECT_EQ(t.password, b.password);
        EXPECT_EQ(t.database, b.database);
        EXPECT_FALSE(t.integratedSecurity);
    }
}

TEST_F(ConnectionDialogs, IntegratedSecurityLeavesUserAndPasswordOut) {
    frmSQLLogon d;
    d.subSetCaptions();
    EXPECT_TRUE(d.chkIntegratedSecurity->isChecked());  // an empty string starts with it
    EXPECT_FALSE(d.txtUserName->isEnabled());
    EXPECT_FALSE(d.txtPassword->isEnabled());
    fill(d, {"srv", "reports", "ann", "secret"}, true);
    d.subBuildSQLConnection(false);
    // With integrated security the string holds no User ID and no Password pair, and its pairs
    // come in this order.
    EXPECT_EQ(d.strConnection,
              QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=True;Integrated Security=SSPI;Data Source=srv;Initial Catalog=reports"));

    frmSQLLogon again;
    again.strConnection = d.strConnection;
    again.subSetCaptions();
    EXPECT_TRUE(again.chkIntegratedSecurity->isChecked());
    EXPECT_FALSE(again.txtPassword->isEnabled());
    EXPECT_EQ(again.txtServer->text(), QStringLiteral("srv"));
    again.chkIntegratedSecurity->click();  // unticked: user name and password can be typed
    EXPECT_TRUE(again.txtUserName->isEnabled());
    EXPECT_TRUE(again.txtPassword->isEnabled());

    // a string with a quote left open shows nothing of it
    frmSQLLogon broken;
    // The quote opened after Password= is never closed, so even the Data Source after it is not
    // shown.
    broken.strConnection = QStringLiteral("Provider=SQLOLEDB.1;Password=\"open;Data Source=srv");
    broken.subSetCaptions();
    EXPECT_TRUE(broken.txtServer->text().isEmpty());
    EXPECT_TRUE(broken.txtPassword->text().isEmpty());
}

TEST_F(ConnectionDialogs, ForANewDatabaseTheStringHasNoCatalogAndCancelEndsTheProgram) {
    int runs = 0;
    // The first exec clicks OK and the second Cancel; both check that the Test button is hidden
    // for a new database.
    gRunModal = [&](QDialog& dialog) {
        auto& d = static_cast<frmSQLLogon&>(dialog);
        EXPECT_TRUE(d.cmdTest->isHidden());
        fill(d, {"srv", "reports", "ann", "pw"}, false);
        (runs++ == 0 ? d.cmdOK : d.cmdCancel)->click();
        return d.result();
    };
    frmSQLLogon d;
    d.blnNewDB = true;
    EXPECT_EQ(d.exec(), QDialog::Accepted);
    EXPECT_TRUE(d.strConnection.endsWith(QStringLiteral(";Data Source=srv"))) << d.strConnection.toStdString();
    EXPECT_FALSE(d.strConnection.contains(QStringLiteral("Initial Catalog")));
    EXPECT_EQ(d.txtDatabase->text(), QStringLiteral("reports"));
    // Cancel on a new database ends the program and empties strConnection.
    EXPECT_THROW(d.exec(), hltest::ProgramEnded);
    EXPECT_TRUE(d.strConnection.isEmpty());

    // without a new database Cancel only empties the string
    gRunModal = [](QDialog& dialog) {
        static_cast<frmSQLLogon&>(dialog).cmdCancel->click();
        return dialog.result();
    };
    frmSQLLogon edit;
    edit.strConnection = QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=SSPI;Data Source=srv;Initial Catalog=db");
    EXPECT_EQ(edit.exec(), QDialog::Rejected);
    EXPECT_TRUE(edit.strConnection.isEmpty());
    // Without a new database the Test button is shown.
    EXPECT_FALSE(edit.cmdTest->isHidden());
}

TEST_F(ConnectionDialogs, TestOpensARealConnectionAndNeverShowsThePassword) {
    frmSQLLogon d;
    d.subSetCaptions();
    // Port 1 of the local host gives a failed test here: one critical message with the program's
    // title, LNGCONNECTIONFAILED, a CR LF and a reason, but not the typed password.
    fill(d, {"127.0.0.1,1", "reports", "ann", "s3cret"}, false);
    d.cmdTest->click();
    ASSERT_EQ(box.dialogs().shown.size(), 1u);
    const auto& failed = box.dialogs().shown.back();
    EXPECT_TRUE(failed.prompt.startsWith(LNGCONNECTIONFAILED + QStringLiteral("\r\n"))) << failed.prompt.toStdString();
    EXPECT_GT(failed.prompt.size(), LNGCONNECTIONFAILED.size() + 2);  // with the reason
    EXPECT_FALSE(failed.prompt.contains(QStringLiteral("s3cret")));
    EXPECT_EQ(failed.style & win::vbCritical, win::vbCritical);
    EXPECT_EQ(failed.title, program().title);

    // The successful test needs a configured server; it shows LNGCONNECTIONSUCCEEDED as an
    // information message.
    if (!adotest::serverConfigured()) return;
    fill(d, {dbtest::serverSource(), QStringLiteral("postgres"), QStringLiteral("postgres"), QString()}, false);
    d.cmdTest->click();
    ASSERT_EQ(box.dialogs().shown.size(), 2u);
    EXPECT_EQ(box.dialogs().shown.back().prompt, LNGCONNECTIONSUCCEEDED);
    EXPECT_EQ(box.dialogs().shown.back().style & win::vbInformation, win::vbInformation);
}

TEST_F(ConnectionDialogs, TheChoiceGivesTheOptionOrZeroWhenClosed) {
    struct Case {
        int option;  // 0: closed by its close box
        qint16 expected;
    };
    frmChooseConnection d;
    d.strSQLScriptFileName = QStringLiteral("Other.sql");
    // The same dialog is shown four times; intConnectionOption is 0 when it is closed by reject,
    // otherwise the number of the option chosen.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 3}}) {
        gRunModal = [&](QDialog& dialog) {
            EXPECT_TRUE(d.optNewAccessDatabase->isChecked());  // the first option is selected at each showing
            if (c.option == 0) {
                dialog.reject();
            } else {
                (c.option == 1 ? d.optNewAccessDatabase : c.option == 2 ? d.optCreateSQLDataBase : d.optSelectExistingSQLDB)->setChecked(true);
                d.cmdOK->click();
            }
            return dialog.result();
        };
        d.exec();
        EXPECT_EQ(d.intConnectionOption, c.expected) << c.option;
    }
    EXPECT_TRUE(d.optSelectExistingSQLDB->text().contains(QStringLiteral("Other.sql")));
    EXPECT_TRUE(d.chkExampleData->isHidden());  // offered at the first showing only
}

TEST(ServerBox, HostColonPortIsWrittenAsTheConnectionStringsHostCommaPort) {
    // Only host:port with a numeric port such as 5433 becomes host,port, after trimming; an empty
    // or non-numeric port, 70000, ::1 and a text already holding a comma stay as typed.
    const std::pair<const char*, const char*> cases[] = {
        {"db1:5433", "db1,5433"},   {" db1:5433 ", "db1,5433"}, {"db1,5433", "db1,5433"},     {"db1", "db1"},
        {"db1:", "db1:"},           {"db1:x", "db1:x"},         {"db1:70000", "db1:70000"},   {"::1", "::1"},
        {"tcp:db1,1433", "tcp:db1,1433"}, {"10.0.0.5:5432", "10.0.0.5,5432"},
    };
    for (const auto& [typed, source] : cases) EXPECT_EQ(fncServerAsDataSource(QString::fromUtf8(typed)), QString::fromUtf8(source)) << typed;
}

// Every caption of the connection choice and of the logon shows its whole text in each of the
// phrase table's sixteen languages.
TEST_F(ConnectionDialogs, EveryTextShowsWholeInEveryLanguage) {
    frmChooseConnection choose;
    frmSQLLogon logon;
    choose.show();
    logon.show();
    hltest::expectWholeTextsInEveryLanguage(&choose, [&](short column) {
        LoadLanguages(column);
        choose.subSetCaptions();
    });
    hltest::expectWholeTextsInEveryLanguage(&logon, [&](short column) {
        LoadLanguages(column);
        logon.subSetCaptions();
    });
    // Column 4 is loaded again afterwards, so later tests do not run in the last language checked.
    LoadLanguages(4);
}
