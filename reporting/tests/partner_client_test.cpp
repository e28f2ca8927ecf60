// The partner-service client on its own: result messages, the addresses it makes, the
// statement it writes for a row, the settings row and the schema it adds.
#include "common/runtime/registryentry.h"
#include "common/settings/dbcode.h"
#include "common/settings/schema.h"
#include "platform/ado/connection.h"
#include "platform/ado/dao.h"
#include "platform/ado/recordset.h"
#include "platform/vb/error.h"
#include "platform/win/locale.h"
#include "reporting/partner/qdclient.h"
#include "reporting/partner/qdwindows.h"
#include "reporting/tests/delivery_fixture.h"
#include "tests/support/partnerpeer.h"

#include <QDir>
#include <QUrlQuery>

using namespace hl;

namespace {

// Line break used by the client's messages; the expected texts below join their lines with it.
const QString CRLF = QStringLiteral("\r\n");

// A client whose last failure text is set through a download answered by the peer.
class PartnerClientTest : public dtest::DeliveryTest {
protected:
    // Every fixture test works on the file database; ASSERT_TRUE here stops the test before its
    // body when the file cannot be opened.
    void SetUp() override {
        DeliveryTest::SetUp();
        ASSERT_TRUE(openDatabase(dtest::Db::File));
    }
    void TearDown() override {
        // Clears any user locale a test set, before the base teardown, so a locale chosen in one
        // test does not carry into the next.
        win::setUserLocaleName(std::nullopt);
        DeliveryTest::TearDown();
    }
    // Lists the fields of a table by opening the database file through DAO, apart from the
    // fixture's connection. The name match ignores letter case, since the schema tests write both
    // tblQDData and tblQDdata.
    QStringList columnsOf(const QString& table) {
        auto db = ado::dao::OpenDatabase(hl::gDBFolder + QStringLiteral("/Horalind3.mdb"));
        QStringList names;
        for (const auto& t : db->TableDefs())
            if (t->Name().compare(table, Qt::CaseInsensitive) == 0)
                for (const auto& f : t->Fields()) names << f->Name();
        // The DAO handle is closed before returning, so the file is not held while the next check
        // opens it again.
        db->Close();
        return names;
    }
    // Tells whether a table of that name exists in any letter case, scanning every table
    // definition the same way columnsOf does.
    bool hasTable(const QString& table) {
        auto db = ado::dao::OpenDatabase(hl::gDBFolder + QStringLiteral("/Horalind3.mdb"));
        bool found = false;
        for (const auto& t : db->TableDefs()) found |= t->Name().compare(table, Qt::CaseInsensitive) == 0;
        db->Close();
        return found;
    }
};

// Each location either gives a base address and a site code, or fncQZSite must throw vb::Error.
TEST(PartnerAddress, BaseAndSiteCodeComeFromTheLocation) {
    struct Case {
        const char* location;
        const char* base;     // nullptr: no address can be made
        const char* siteCode;
    };
    const Case cases[] = {
        // A page name of 14 characters: exactly the base address.
        {"https://qz.example/app/ohlqdlogin.asp?sitecode=S1", "https://qz.example/app/", "S1"},
        // Another length: the base is cut elsewhere, as the service's addresses are made.
        {"https://qz.example/app/login.asp?sitecode=S1", "https://qz.example", "S1"},
        {"https://qz.example/app/ohlqdlogin.asp?sitecode=", "https://qz.example/app/", ""},
        {"https://qz.example/app/ohlqdlogin.asp?SITECODE=S1", nullptr, nullptr},  // letter case counts
        {"https://qz.example/app/", nullptr, nullptr},
        {"x?sitecode=S1", nullptr, nullptr},  // "sitecode" among the first 15 characters
        {"", nullptr, nullptr},
    };
    // SCOPED_TRACE puts the location in any failure message, so the failing case can be found
    // among the seven.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        // A null base marks a location that gives no address: the call must throw, and nothing
        // more is compared.
        if (!c.base) {
            EXPECT_THROW(fncQZSite(QString::fromUtf8(c.location)), vb::Error);
            continue;
        }
        const QZSite site = fncQZSite(QString::fromUtf8(c.location));
        EXPECT_EQ(site.base, c.base);
        EXPECT_EQ(site.siteCode, c.siteCode);
    }
}

// The site code holds a blank and '&'. The user names and passwords hold '&', '#', '+', '%' and a
// non-ASCII letter, and each of these would change the query if written raw.
TEST(PartnerAddress, QueryValuesTravelEscapedAndComeBackWhole) {
    const QString location = QStringLiteral("https://qz.example/app/ohlqdlogin.asp?sitecode=S 1&x");
    struct Case {
        const char* user;
        const char* password;
    };
    // The second case tries to add extra userid and password items through the values.
    // allQueryItemValues must then find exactly one item of each, equal to the value given.
    const Case cases[] = {{"anna", "plain"}, {"anna&userid=eve", "a&password=forged"}, {"an na", "p#w"},
                          {"a+b", "x+y z"}, {"müller", "%41%"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        const QString user = QString::fromUtf8(c.user), password = QString::fromUtf8(c.password);
        const QUrl upload = fncUploadAddress(location, user, password);
        EXPECT_TRUE(upload.isValid());
        EXPECT_EQ(upload.path(), "/app/ohlqdupload.asp");
        // The query is taken fully encoded and decoded item by item, so a value only comes back
        // whole if the client percent-encoded it.
        const QUrlQuery q(upload.query(QUrl::FullyEncoded));
        EXPECT_EQ(q.queryItemValue(QStringLiteral("sitecode"), QUrl::FullyDecoded), "S 1&x");
        EXPECT_EQ(q.allQueryItemValues(QStringLiteral("userid"), QUrl::FullyDecoded), QStringList({user}));
        EXPECT_EQ(q.allQueryItemValues(QStringLiteral("password"), QUrl::FullyDecoded), QStringList({password}));
        // Besides the given values, the upload address carries fixed items: reset=0, a client
        // version item whose value is left unchecked, and the kQDServerName constant.
        EXPECT_EQ(q.queryItemValue(QStringLiteral("reset")), "0");
        EXPECT_TRUE(q.hasQueryItem(QStringLiteral("qdclntver")));
        EXPECT_EQ(q.queryItemValue(QStringLiteral("servername")), kQDServerName);

        // The download address is built from the same location and credentials plus the last sync
        // date, whose blanks, slashes and colons must also come back intact.
        const QUrl download = fncDownloadAddress(location, user, password, QStringLiteral("1/8/2024 2:30:00 PM"));
        EXPECT_EQ(download.path(), "/app/ohlqddownload.asp");
        const QUrlQuery d(download.query(QUrl::FullyEncoded));
        EXPECT_EQ(d.allQueryItemValues(QStringLiteral("password"), QUrl::FullyDecoded), QStringList({password}));
        EXPECT_EQ(d.queryItemValue(QStringLiteral("lastsyncdate"), QUrl::FullyDecoded), "1/8/2024 2:30:00 PM");
        EXPECT_EQ(d.queryItemValue(QStringLiteral("qddbtype")), "1");
    }
}

// The address holds the password 's3&cr#t' in escaped form. The redacted text must hold no part of
// it, not even its first two characters, and must keep the neighbouring items.
TEST(PartnerAddress, ShownAddressesHaveThePasswordReplaced) {
    const QUrl url = fncUploadAddress(QStringLiteral("http://127.0.0.1:1/qz/ohlqdlogin.asp?sitecode=S1"),
                                      QStringLiteral("anna"), QStringLiteral("s3&cr#t"));
    // The redaction works on free text around the address, as in a log line, not on a QUrl.
    const QString shown = fncRedactAddress(QStringLiteral("POST ") + url.toString() + QStringLiteral(" failed"));
    EXPECT_FALSE(shown.contains(QStringLiteral("s3"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("password=****&reset=0"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("userid=anna")));
}

// GetErrorMessage maps a result code to the text shown. For code 1, and after a download, the text
// depends on the service's last answer, so cases with an answer run a download against the peer
// first.
TEST_F(PartnerClientTest, ErrorMessagesForEveryResult) {
    hltest::PartnerPeer peer;
    cOHLQDUploadUtility client;
    // Called for its side effect of adding the settings table; its result goes unchecked because
    // no settings row exists yet.
    client.GetQZParameters();  // adds the settings table
    // The download's error text comes from the service's answer.
    const auto afterDownload = [&](const QByteArray& answer) {
        peer.setDownloadAnswer(answer);
        client.QZLocation = peer.location();
        client.UserID = QStringLiteral("anna");
        client.PassWord = QStringLiteral("secret");
        return client.DownloadFromQZ();
    };
    struct Case {
        const char* name;
        QByteArray answer;  // empty: no download first
        qint32 code;
        QString message;
    };
    const QString connectText = QStringLiteral("Could not connect to the Quendrazone. ") + CRLF +
                                QStringLiteral("Please check if you have an internet connection and it is properly setup and the parameters entered are correct.");
    // The cases run in order on one client, and the order matters. Code 3 gives 'Upload
    // Cancelled.' before any download but 'Download Cancelled.' in the last case, after downloads
    // have run, so the text for codes 0 and 3 follows the last operation. Codes 6 and -1 give no
    // text.
    const std::vector<Case> cases = {
        {"upload done", {}, 0, QStringLiteral("Upload Completed.")},
        {"nothing to upload", {}, 2, QStringLiteral("You have not selected any time data to be uploaded.")},
        {"upload cancelled", {}, 3, QStringLiteral("Upload Cancelled.")},
        {"unknown", {}, 5, QStringLiteral("An unknown error has occured. Kindly contact the system administrator.")},
        {"six", {}, 6, QString()},
        {"negative", {}, -1, QString()},
        {"site key", "ERROR:Invalid site code or site key. Kindly try again.", 1,
         QStringLiteral("Could not connect to the Quendrazone with your QZLocation information.") + CRLF +
             QStringLiteral("Please contact your system administrator for the valid QZLocation string.")},
        {"two separators keep one", "ERROR::Invalid site code or site key. Kindly try again.", 1,
         QStringLiteral("The following error occured while executing ASP.") + CRLF + CRLF +
             QStringLiteral(":Invalid site code or site key. Kindly try again.")},
        {"action canceled", "ERROR:Action canceled", 1, connectText},
        {"authorisation", "ERROR: Authorisation failed ", 1, QStringLiteral(" Authorisation failed")},
        {"other service error", "Error:Database busy", 1,
         QStringLiteral("The following error occured while executing ASP.") + CRLF + CRLF + QStringLiteral("Database busy")},
        {"download done", "CP\r\nSELECT 1\r\n\r\nUPDATE tblMeta1 SET strName = 'x' WHERE lngProjId = -1\r\nSI\r\n\r\n\r\n\r\nCP\r\n\r\n\r\nSELECT 1", 0,
         QStringLiteral("Download Completed.") + CRLF + CRLF + QStringLiteral("2 Customer:Projects added/updated from QZ.") + CRLF +
             QStringLiteral("1 Service Items added/updated from QZ.") + CRLF},
        {"download cancelled", "", 3, QStringLiteral("Download Cancelled.")},
    };
    // A case with an answer first runs a download. Every failing service answer must give result 1
    // and a completed download 0; then the message for the case's code is read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty answer means no download. The last case relies on this: it reads code 3 while
        // the state of the previous download still stands.
        if (!c.answer.isEmpty()) {
            const qint32 result = afterDownload(c.answer);
            EXPECT_EQ(result, c.code == 0 ? 0 : 1);
        }
        EXPECT_EQ(client.GetErrorMessage(c.code), c.message);
    }
    // A run-time error: its text follows the heading; one of number 0 is a lost connection.
    client.QZLocation = QStringLiteral("no site code here");
    EXPECT_EQ(client.DownloadFromQZ(), qd::RunTimeError);
    // Only the start is compared: the heading, then 'Number : 5', then the label of the
    // description, whose text is not fixed here.
    EXPECT_TRUE(client.GetErrorMessage(4).startsWith(QStringLiteral("The following system error occured while processing.") + CRLF + CRLF +
                                                     QStringLiteral("Number : 5") + CRLF + QStringLiteral("Description : ")));
}

// ReplaceSingleQuotes turns free text into the body of a SQL string literal written only in
// US-ASCII. Straight and curly single quotes become two straight quotes. Any line break (CR LF, LF
// or CR) becomes a CHAR(13) + CHAR(10) concatenation. Other non-ASCII characters become NCHAR of
// their code point, so 'ü' gives NCHAR(252) and '€' gives NCHAR(8364).
TEST(PartnerStatement, TextsAreWrittenAsSafeLiteralsInUsAscii) {
    struct Case {
        QString text;
        QString written;
    };
    // Two line breaks in a row leave an empty literal '' between the two concatenations, and an
    // empty text stays empty.
    const std::vector<Case> cases = {
        {QStringLiteral("Anna's review"), QStringLiteral("Anna''s review")},
        {QStringLiteral("A\r\nB"), QStringLiteral("A' + CHAR(13) + CHAR(10) + 'B")},
        {QStringLiteral("A\nB"), QStringLiteral("A' + CHAR(13) + CHAR(10) + 'B")},
        {QStringLiteral("A\rB"), QStringLiteral("A' + CHAR(13) + CHAR(10) + 'B")},
        {QStringLiteral("A\r\n\r\nB"), QStringLiteral("A' + CHAR(13) + CHAR(10) + '' + CHAR(13) + CHAR(10) + 'B")},
        {QStringLiteral("\u2018quoted\u2019"), QStringLiteral("''quoted''")},
        {QStringLiteral("Müller"), QStringLiteral("M' + NCHAR(252) + 'ller")},
        {QStringLiteral("€"), QStringLiteral("' + NCHAR(8364) + '")},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(cOHLQDUploadUtility::ReplaceSingleQuotes(c.text), c.written);
    }
    // No length limit.
    EXPECT_EQ(cOHLQDUploadUtility::ReplaceSingleQuotes(QString(40000, QLatin1Char('x'))).size(), 40000);
}

// fncHoursText must write '.' as the decimal point, whatever the locale's separator, and use the
// shortest digits, so 2.0 gives '2' and de_DE gives no comma.
TEST(PartnerStatement, HoursAreTheRowsNumberInEveryLocale) {
    for (const char* locale : {"en_US", "de_DE"}) {
        SCOPED_TRACE(locale);
        // The user locale is switched for each pass of the loop. This test has no fixture, so it
        // resets the locale itself after the loop.
        win::setUserLocaleName(QString::fromLatin1(locale));
        struct Case {
            float hours;
            const char* written;
        };
        for (const Case& c : {Case{0.1f, "0.1"}, Case{1.5f, "1.5"}, Case{2.0f, "2"}, Case{7.25f, "7.25"}}) {
            SCOPED_TRACE(c.written);
            // The driver takes the row's single-precision number to its seven digits.
            const double hours = QString::number(c.hours, 'g', 7).toDouble();
            EXPECT_EQ(cOHLQDUploadUtility::fncHoursText(hours), c.written);
        }
    }
    win::setUserLocaleName(std::nullopt);
}

// The statement fncStatement writes for one row is parsed back by the peer's SQL reader, and each
// column is compared with the client's fields, once billable and once not.
TEST_F(PartnerClientTest, TheStatementReadsBackAsTheRow) {
    cOHLQDUploadUtility client;
    // The subject carries an apostrophe, a non-ASCII letter and CR LF, and the user name an
    // apostrophe, so ReplaceSingleQuotes is exercised inside a real statement.
    client.StartTime = QStringLiteral("01:12:33 AM");
    client.EndTime = QStringLiteral("03:12:33 AM");
    client.ActivityDate = QStringLiteral("01-08-2024");
    client.Hours = 1.5;
    client.OutlookUser = QStringLiteral("Anna O'Berg");
    client.Subject = QStringLiteral("Müller's\r\nreview");
    for (bool billable : {true, false}) {
        client.BillCustomer = billable;
        QString error;
        // toLatin1 loses nothing because the statement is pure ASCII. 101 and 202 come back as
        // ProjAssignID and TaskID.
        const QVariantMap row = hltest::PartnerPeer::parseStatement(client.fncStatement(101, 202).toLatin1(), &error);
        ASSERT_FALSE(row.isEmpty()) << error.toStdString();
        EXPECT_EQ(row["SourceRef"].toInt(), 4);
        EXPECT_EQ(row["ProjAssignID"].toInt(), 101);
        EXPECT_EQ(row["TaskID"].toInt(), 202);
        EXPECT_EQ(row["ActivityDate"].toString(), "01-08-2024");
        // The one Hours value fills both BillableHours and ActualHours.
        EXPECT_DOUBLE_EQ(row["BillableHours"].toDouble(), 1.5);
        EXPECT_DOUBLE_EQ(row["ActualHours"].toDouble(), 1.5);
        // A billable row writes -1, the Visual Basic value of True; a non-billable row writes 0.
        EXPECT_EQ(row["BillCustomer"].toInt(), billable ? -1 : 0);
        EXPECT_EQ(row["Description"].toString(), "Müller's\r\nreview");
        EXPECT_EQ(row["CreatedBy"].toString(), "Anna O'Berg");
        EXPECT_EQ(row["StartTime"].toString(), "01:12:33 AM");
    }
}

// Three starting databases each lack some of the partner schema. Constructing the client and
// calling GetQZParameters must leave all of it in place, with no dialog shown.
TEST_F(PartnerClientTest, DatabasesWithoutThePartnerSchemaAreUpgraded) {
    const QString path = hl::gDBFolder + QStringLiteral("/Horalind3.mdb");
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"without table and columns", [] {}},
        {"with the columns but no table",
         [&] {
             // subAddQDFields is followed by dropping the table, which leaves only the columns it
             // added.
             subAddQDFields(path);
             execute(QStringLiteral("DROP TABLE tblQDdata"));
         }},
        {"with the table but no columns",
         [&] {
             // Creates tblQDData with only a QZLocation field through DAO, so the table exists
             // while the other settings columns and the meta columns do not.
             auto db = ado::dao::OpenDatabase(path);
             auto t = subDAOCreateTable(db, QStringLiteral("tblQDData"), QStringLiteral("ReportTo"), QString());
             subDAOAddField(t, QStringLiteral("QZLocation"), QString(), ado::dao::dbText, 100);
             db->Close();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case closes the connection and opens the file database again before arranging its
        // starting state.
        hl::subCloseConnection();
        ASSERT_TRUE(openDatabase(dtest::Db::File));
        c.arrange();
        {
            cOHLQDUploadUtility client;
            // After the upgrade there is still no settings row, so GetQZParameters reports false
            // and LastSyncDate holds its default '01/01/2000'.
            EXPECT_FALSE(client.GetQZParameters());  // no settings row yet
            EXPECT_EQ(client.LastSyncDate, "01/01/2000");
        }
        EXPECT_TRUE(hasTable(QStringLiteral("tblQDData")));
        for (const char* col : {"lngProjId", "txtEditSequence", "txtListId"})
            EXPECT_TRUE(columnsOf(QStringLiteral("tblMeta1")).contains(QString::fromLatin1(col)));
        for (const char* col : {"lngItemId", "txtEditSequence", "txtListId"})
            EXPECT_TRUE(columnsOf(QStringLiteral("tblMeta2")).contains(QString::fromLatin1(col)));
        for (const char* col : {"QZLocation", "ServerName", "UserId", "Password", "LastSyncDate", "PaymentLink"})
            EXPECT_TRUE(columnsOf(QStringLiteral("tblQDData")).contains(QString::fromLatin1(col)));
        // The upgrade must run silently: no dialog is recorded.
        EXPECT_TRUE(box.dialogs().shown.empty());
    }
}

// One client writes the settings and a fresh client reads them back. The password must go to the
// registry value, not the tblQDData column.
TEST_F(PartnerClientTest, SettingsRoundTripWithThePasswordOutOfTheDatabase) {
    {
        cOHLQDUploadUtility client;
        client.GetQZParameters();
        // The blanks around the location must be trimmed on save, and an unparseable LastSyncDate
        // stores Null instead of text.
        client.QZLocation = QStringLiteral("  https://qz.example/app/ohlqdlogin.asp?sitecode=S1 ");
        client.UserID = QStringLiteral("anna");
        client.PassWord = QStringLiteral("s3cret&x");
        client.ServerName = QString();
        client.LastSyncDate = QStringLiteral("no date at all");  // stores none
        EXPECT_TRUE(client.SetQZParameters());
    }
    const auto stored = dtest::selectRows(connectionString(), QStringLiteral("SELECT * FROM tblQDData"));
    ASSERT_EQ(stored.size(), 1);
    // The column holds an empty string, while the registry value holds the password itself.
    EXPECT_EQ(stored[0]["password"].toString(), QString());
    EXPECT_TRUE(stored[0]["lastsyncdate"].isNull());
    EXPECT_EQ(fncReadRegistryValue(kQDRegistrySection, kQDPasswordValue, QString()), "s3cret&x");
    {
        cOHLQDUploadUtility client;
        ASSERT_TRUE(client.GetQZParameters());
        EXPECT_EQ(client.QZLocation, "https://qz.example/app/ohlqdlogin.asp?sitecode=S1");  // trimmed
        EXPECT_EQ(client.UserID, "anna");
        EXPECT_EQ(client.PassWord, "s3cret&x");
        // A Null date reads back as the default '01/01/2000'.
        EXPECT_EQ(client.LastSyncDate, "01/01/2000");  // none stored
    }
    // An older row with the password in the column is still read when the store has none.
    subSaveRegistryValue(kQDRegistrySection, kQDPasswordValue, QString());
    execute(QStringLiteral("UPDATE tblQDData SET Password = 'old'"));
    cOHLQDUploadUtility client;
    ASSERT_TRUE(client.GetQZParameters());
    EXPECT_EQ(client.PassWord, "old");
}

// With two clients alive, each must open its own connection instead of sharing one. The instance
// counters are checked for the values reported with two instances.
TEST_F(PartnerClientTest, TwoObjectsEachHaveTheirOwnConnection) {
    cOHLQDUploadUtility a, b;
    EXPECT_EQ(a.InstanceCount(), 1);
    EXPECT_EQ(b.InstanceNumber(), 1);
    EXPECT_TRUE(a.Connected());
    EXPECT_TRUE(b.Connected());
    EXPECT_NE(a.connection(), b.connection());
    for (const auto& [in, out] : std::vector<std::pair<QString, QString>>{{"https://x/a", "https://x/a/"}, {"https://x/a/", "https://x/a/"}, {"", "/"}}) {
        a.setQZSecureServerURL(in);
        EXPECT_EQ(a.QZSecureServerURL(), out);
    }
}

TEST_F(PartnerClientTest, AMissingDatabaseLeavesTheClientUnconnected) {
    // The fixture's connection is closed first and gDBFolder is pointed at a folder that does not
    // exist, so the client cannot reuse an open connection and must fail to open the file.
    hl::subCloseConnection();
    hl::gDBFolder = box.root() + QStringLiteral("/nowhere");
    cOHLQDUploadUtility client;
    EXPECT_FALSE(client.Connected());
    EXPECT_FALSE(client.GetQZParameters());
    // The failure stays silent: it shows only through Connected and GetQZParameters, with no
    // dialog.
    EXPECT_TRUE(box.dialogs().shown.empty());
}

}  // namespace
