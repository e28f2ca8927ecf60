// The download of customer:projects and service items from the partner service's peer:
// the records of its answer, what runs and what is refused, all or nothing, and the time of
// the last download.
#include "common/settings/dbcode.h"
#include "common/settings/schema.h"
#include "platform/http/http.h"
#include "reporting/partner/qdclient.h"
#include "reporting/partner/qdwindows.h"
#include "reporting/tests/delivery_fixture.h"
#include "tests/support/partnerpeer.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>

#include <algorithm>

using namespace hl;

namespace {

const QString CRLF = QStringLiteral("\r\n");

// Fixture for every download test: each test gets a file database opened through DeliveryTest, a
// local peer that plays the partner service, and a client whose stored location points at that
// peer. Tests shape the peer's answer, call DownloadFromQZ, and compare the database, the client's
// LastSyncDate and GetErrorMessage text before and after.
class PartnerDownloadTest : public dtest::DeliveryTest {
protected:
    // The base SetUp runs first, so the database folder and connection exist before the client
    // reads or writes its parameters in them.
    void SetUp() override {
        DeliveryTest::SetUp();
        // A failed open stops the test here, so no download runs against a missing database.
        ASSERT_TRUE(openDatabase(dtest::Db::File));
        client = std::make_unique<cOHLQDUploadUtility>();
        // The stored parameters are read into the client first. Only the location and the two
        // credentials are then replaced, and SetQZParameters stores the set back.
        client->GetQZParameters();
        // Every request of the client goes to the local peer, whose answers the tests set.
        client->QZLocation = peer.location();
        client->UserID = QStringLiteral("anna");
        client->PassWord = QStringLiteral("secret");
        // If the parameters cannot be stored, the test stops before any download runs with
        // settings that were never saved.
        ASSERT_TRUE(client->SetQZParameters());
    }
    // The client is destroyed before the base tears the database down. The silence limit is set
    // back to -1 because two tests change that process-wide default, and it must not carry over
    // into the next test.
    void TearDown() override {
        client.reset();
        http::setDefaultSilenceLimit(-1);
        DeliveryTest::TearDown();
    }
    // Stores the answer as UTF-8 bytes in the peer, then runs one whole download. The returned
    // code is what GetErrorMessage turns into text. Tests that need raw bytes, a status line or
    // their own framing use setRawAnswer or setDownloadAnswer directly instead.
    qint32 download(const QString& answer) {
        peer.setDownloadAnswer(answer.toUtf8());
        return client->DownloadFromQZ();
    }
    // The names of tblMeta1 with their service ids, and of tblMeta3, and the stored time
    // of the last download: what a download may change.
    QString state() {
        QStringList out;
        // Rows are read in key order, so two calls give equal strings only when no row changed.
        // The result column keys are lower case here, as in every selectRows use in this file. An
        // id that is NULL shows as nothing after the '='.
        for (const auto& r : dtest::selectRows(connectionString(), QStringLiteral("SELECT strName, lngProjId FROM tblMeta1 ORDER BY intMeta1ID")))
            out << r["strname"].toString() + QLatin1Char('=') + r["lngprojid"].toString();
        for (const auto& r : dtest::selectRows(connectionString(), QStringLiteral("SELECT strName FROM tblMeta3 ORDER BY intMeta3ID")))
            out << r["strname"].toString();
        // Each value carries the prefix "sync ", so tests can cut the time off with section(";sync
        // "). The lists come before it, and the report count comes after it.
        for (const auto& r : dtest::selectRows(connectionString(), QStringLiteral("SELECT LastSyncDate FROM tblQDData")))
            out << QStringLiteral("sync ") + r["lastsyncdate"].toString();
        // The count of tblReports rows is the last field. A DROP or DELETE of that table therefore
        // changes the string even though its rows are not listed.
        out << QString::number(dtest::selectRows(connectionString(), QStringLiteral("SELECT * FROM tblReports")).size());
        return out.join(QLatin1Char(';'));
    }
    // Builds one record: its kind, a query, the statement to run when the query's first value is
    // 0, and the statement otherwise. There is no line break at the end, so n records joined by
    // CRLF make 4n lines. For example, 10000 records make 40000 lines, as ALargeAnswerAppliesWhole
    // asserts.
    static QString record(const QString& kind, const QString& query, const QString& ifZero, const QString& otherwise) {
        return kind + CRLF + query + CRLF + ifZero + CRLF + otherwise;
    }
    // Records of as many new customer:projects, service ids from 1000 on.
    static QStringList newProjects(int count) {
        QStringList records;
        // Record i looks for service id 1000+i. It inserts 'Project i' when the count is 0 and
        // renames that row otherwise. For i = 0 that is id 1000 and the name 'Project 0', so
        // applying the same records twice leaves one row per id.
        for (int i = 0; i < count; ++i)
            records << record(QStringLiteral("CP"), QStringLiteral("SELECT COUNT(*) FROM tblMeta1 WHERE lngProjId = %1").arg(1000 + i),
                              QStringLiteral("INSERT INTO tblMeta1 (strName, lngProjId) VALUES ('Project %1', %2)").arg(i).arg(1000 + i),
                              QStringLiteral("UPDATE tblMeta1 SET strName = 'Project %1' WHERE lngProjId = %2").arg(i).arg(1000 + i));
        return records;
    }
    // The peer lives as long as the fixture. The client is held by pointer so TearDown can destroy
    // it before the base fixture closes the database.
    hltest::PartnerPeer peer;
    std::unique_ptr<cOHLQDUploadUtility> client;
};

// Each case starts from all service ids and the stored time set to NULL. It then checks the result
// code, the ids of Acme and Beta, whether a time was stored, and on success the exact counts in
// the completion message.
TEST_F(PartnerDownloadTest, RecordsRunTheirStatementByTheQuerysFirstValue) {
    // %1 is the id and %2 the name. For example, setId.arg(11).arg("Acme") gives "UPDATE tblMeta1
    // SET lngProjId = 11 WHERE strName = 'Acme'".
    const QString setId = QStringLiteral("UPDATE tblMeta1 SET lngProjId = %1 WHERE strName = '%2'");
    struct Case {
        const char* name;
        QString answer;
        qint32 result;
        // The expected lngProjId of each row as text. An empty value means the column stayed NULL
        // after the case.
        QString acme, beta;  // lngProjId afterwards
        // The counts the completion message must name. They count records of kind CP and SI,
        // whether or not a statement ran: the empty-query case still counts one project.
        int projects, items;
    };
    // In "first value not 0" the kind is written in lower case and still counts as a project.
    // COUNT(*) over tblMeta1 is above 0, so the last line runs and Acme gets 12. A query that
    // gives no row at all is expected to fail with 4 and run nothing.
    const std::vector<Case> cases = {
        {"empty answer", QString(), 0, "", "", 0, 0},
        {"four lines: one record",
         record("CP", "SELECT 0", setId.arg(11).arg("Acme"), setId.arg(12).arg("Acme")), 0, "11", "", 1, 0},
        {"first value not 0 runs the last line",
         record("cp", "SELECT COUNT(*) FROM tblMeta1", setId.arg(11).arg("Acme"), setId.arg(12).arg("Acme")), 0, "12", "", 1, 0},
        {"eight lines and a final line break: two records",
         record("CP", "SELECT 0", setId.arg(21).arg("Acme"), "") + CRLF + record("SI", "SELECT 1", "", setId.arg(22).arg("Beta")) + CRLF,
         0, "21", "22", 1, 1},
        {"an empty query runs nothing", record("CP", "", setId.arg(31).arg("Acme"), setId.arg(31).arg("Acme")), 0, "", "", 1, 0},
        {"no statement runs nothing", record("SI", "SELECT 0", "", ""), 0, "", "", 0, 1},
        {"a query without a row", record("CP", "SELECT 1 FROM tblMeta1 WHERE 1 = 0", setId.arg(41).arg("Acme"), ""), 4, "", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        execute(QStringLiteral("UPDATE tblMeta1 SET lngProjId = NULL"));
        execute(QStringLiteral("UPDATE tblQDData SET LastSyncDate = NULL"));
        // On a mismatch the client's text for the returned code is printed, which shows why the
        // download ended as it did.
        EXPECT_EQ(download(c.answer), c.result) << client->GetErrorMessage(c.result).toStdString();
        const auto rows = dtest::selectRows(connectionString(), QStringLiteral("SELECT strName, lngProjId FROM tblMeta1"));
        for (const auto& r : rows) {
            // Only Acme and Beta are checked. Rows with other names may hold anything.
            if (r["strname"] == "Acme") { EXPECT_EQ(r["lngprojid"].toString(), c.acme); }
            if (r["strname"] == "Beta") { EXPECT_EQ(r["lngprojid"].toString(), c.beta); }
        }
        const auto sync = dtest::selectRows(connectionString(), QStringLiteral("SELECT LastSyncDate FROM tblQDData"));
        // tblQDData holds exactly one row, the client's settings, so index 0 is the only row.
        ASSERT_EQ(sync.size(), 1);
        // A successful download stores a time; a failed one leaves it NULL.
        if (c.result == 0) {
            EXPECT_FALSE(sync[0]["lastsyncdate"].isNull());
            // The message is built from the counts. For the eight-line case it reads "Download
            // Completed." then two CRLFs, "1 Customer:Projects added/updated from QZ." CRLF, and
            // "1 Service Items added/updated from QZ." CRLF.
            EXPECT_EQ(client->GetErrorMessage(0),
                      QStringLiteral("Download Completed.") + CRLF + CRLF + QString::number(c.projects) +
                          QStringLiteral(" Customer:Projects added/updated from QZ.") + CRLF + QString::number(c.items) +
                          QStringLiteral(" Service Items added/updated from QZ.") + CRLF);
        } else {
            EXPECT_TRUE(sync[0]["lastsyncdate"].isNull());
        }
    }
    // The address carried the last download's time, escaped.
    const auto last = peer.requests().last();
    EXPECT_EQ(last.method, "GET");
    // The time travels as a query item of a GET and must decode back to exactly the client's text.
    // Spaces, slashes and colons therefore come through the escaping intact.
    EXPECT_EQ(last.query.queryItemValue(QStringLiteral("lastsyncdate"), QUrl::FullyDecoded), client->LastSyncDate);
}

TEST_F(PartnerDownloadTest, TheBillableListIsFilledOnlyWhenEmpty) {
    // Three CRLFs make four lines, with kind "BC" and only the first line carrying data.
    EXPECT_EQ(download(QStringLiteral("BC True\r\n\r\n\r\n")), 0);  // "BC" and the rest " True"
    // The names come from tblMeta3 and sit between the tblMeta1 entries and the sync entry, hence
    // the semicolons on both sides.
    EXPECT_TRUE(state().contains(QStringLiteral(";Billable;Non-Billable;")));
    // The lists whose caption was empty now read "Billable".
    EXPECT_EQ(dtest::selectRows(connectionString(), QStringLiteral("SELECT * FROM tblMetaLists WHERE strMetaListCaption = ''")).size(), 0);
    // Sections 0 to -3 drop the last two fields, the sync time and the report count, so the
    // comparison ignores the time the second download stores.
    const QString before = state();
    // The list is no longer empty, so this second download is expected to add nothing to tblMeta3
    // and succeed.
    EXPECT_EQ(download(QStringLiteral("BCTrue\r\n\r\n\r\n")), 0);
    EXPECT_EQ(state().section(QLatin1Char(';'), 0, -3), before.section(QLatin1Char(';'), 0, -3));  // all but the time
    // A value other than the two accepted spellings of True is expected to end with code 4.
    EXPECT_EQ(download(QStringLiteral("BCmaybe\r\n\r\n\r\n")), 4);
}

TEST_F(PartnerDownloadTest, ServiceErrorsAreHandedOnWithTheirText) {
    // An answer beginning with "ERROR:" gives code 1. Its message starts with the fixed connection
    // text.
    EXPECT_EQ(download(QStringLiteral("ERROR:Invalid site code or site key. Kindly try again.")), 1);
    EXPECT_TRUE(client->GetErrorMessage(1).startsWith(QStringLiteral("Could not connect to the Quendrazone with your QZLocation")));
    // With "ERROR::" the message ends with everything after the first colon, including the second
    // colon. So the service's text is passed on as it came, not trimmed.
    EXPECT_EQ(download(QStringLiteral("ERROR::Invalid site code or site key. Kindly try again.")), 1);
    EXPECT_TRUE(client->GetErrorMessage(1).endsWith(QStringLiteral(":Invalid site code or site key. Kindly try again.")));
    // A web page instead of records is refused with code 1.
    EXPECT_EQ(download(QStringLiteral("<html>Welcome</html>")), 1);
    // The peer now expects the password "other" while the client sends "secret". The download is
    // refused before any answer is read, so the empty answer does not matter.
    peer.setCredentials(QStringLiteral("S1"), QStringLiteral("anna"), QStringLiteral("other"));
    EXPECT_EQ(download(QString()), 1);
    EXPECT_EQ(client->GetErrorMessage(1), QStringLiteral("Authorisation failed"));
}

// Each bad record follows a valid first record that would set Acme's id to 7. Expecting an
// unchanged state shows that even the valid record did not run. named is the fragment of the bad
// line the message must quote back.
TEST_F(PartnerDownloadTest, AnswersThatWouldRunOtherStatementsAreRefusedBeforeAnythingRuns) {
    const QString good = record("CP", "SELECT 0", "UPDATE tblMeta1 SET lngProjId = 7 WHERE strName = 'Acme'", "");
    struct Case {
        const char* name;
        QString bad;
        const char* named;
    };
    const std::vector<Case> cases = {
        {"drop", record("CP", "SELECT 0", "DROP TABLE tblReports", ""), "DROP TABLE tblReports"},
        {"delete", record("CP", "SELECT 0", "DELETE FROM tblMeta1", ""), "DELETE FROM tblMeta1"},
        {"attach", record("CP", "SELECT 0", "ATTACH DATABASE 'x.db' AS x", ""), "ATTACH"},
        {"two statements", record("CP", "SELECT 0", "UPDATE tblMeta1 SET lngProjId = 1; DROP TABLE tblReports", ""), "DROP TABLE"},
        {"a query that makes a table", record("CP", "SELECT * INTO tblCopy FROM tblReports", "UPDATE tblMeta1 SET lngProjId = 1", ""), "INTO tblCopy"},
        {"another table", record("CP", "SELECT 0", "UPDATE tblSettings SET CostCarrier = 2", ""), "tblSettings"},
        {"a comment", record("CP", "SELECT 0", "UPDATE tblMeta1 SET lngProjId = 1 -- x", ""), "-- x"},
        {"a block comment", record("CP", "SELECT 0", "UPDATE tblMeta1 SET lngProjId = 1 /* x */", ""), "/* x */"},
        {"a subquery copying the settings", record("CP", "SELECT 0", "UPDATE tblMeta1 SET strName=(SELECT UserId||'@'||QZLocation FROM tblQDData)", ""),
         "FROM tblQDData"},
        {"a value read from a column", record("CP", "SELECT 0", "UPDATE tblMeta1 SET strName = strName || 'x'", ""), "strName || 'x'"},
        {"a function as value", record("CP", "SELECT 0", "UPDATE tblMeta1 SET strName = Chr(65)", ""), "Chr(65)"},
        {"a subquery in the condition", record("CP", "SELECT 0", "UPDATE tblMeta1 SET lngProjId = 1 WHERE strName IN (SELECT UserId FROM tblQDData)", ""),
         "IN (SELECT"},
        {"a join", record("CP", "SELECT 0", "UPDATE tblMeta1 INNER JOIN tblQDData ON 1 = 1 SET tblMeta1.strName = 'x'", ""), "INNER JOIN"},
        {"an insert from a query", record("CP", "SELECT 0", "INSERT INTO tblMeta1 (strName) SELECT UserId FROM tblQDData", ""), "SELECT UserId"},
        {"a query of another table", record("CP", "SELECT COUNT(*) FROM tblQDData WHERE Password <> ''", "UPDATE tblMeta1 SET lngProjId = 1", ""),
         "FROM tblQDData"},
        {"a query with a subquery", record("CP", "SELECT COUNT(*) FROM tblMeta1 WHERE strName = (SELECT UserId FROM tblQDData)", "UPDATE tblMeta1 SET lngProjId = 1", ""),
         "(SELECT UserId"},
        {"a union query", record("CP", "SELECT 0 UNION SELECT 1 FROM tblReports", "UPDATE tblMeta1 SET lngProjId = 1", ""), "UNION"},
        {"a column the list does not have", record("SI", "SELECT 0", "UPDATE tblMeta2 SET noSuchColumn = 1", ""), "noSuchColumn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // State is taken anew each round, so a case that changed anything fails in its own round,
        // not in a later one.
        const QString before = state();
        // Code 1 marks a refusal found before anything runs, unlike the 4 of a failure while
        // applying.
        EXPECT_EQ(download(good + CRLF + c.bad), 1);
        EXPECT_EQ(state(), before);
        EXPECT_TRUE(client->GetErrorMessage(1).contains(QString::fromLatin1(c.named))) << client->GetErrorMessage(1).toStdString();
        EXPECT_TRUE(client->GetErrorMessage(1).contains(QStringLiteral("Nothing of the download was applied.")));
    }
    // Names in quotes or brackets are no statements of their own; texts, numbers and NULL are values.
    EXPECT_EQ(download(record("CP", "SELECT COUNT(*) FROM [tblMeta1] WHERE strName = 'a;b -- c'",
                              "INSERT INTO [tblMeta1] ([strName], [lngProjId], [txtListId]) VALUES ('It''s; new', 9, NULL);", "")), 0);
    // A negative number and a text that contains "(SELECT)" are values, not a subquery, so this SI
    // record is accepted.
    EXPECT_EQ(download(record("SI", "SELECT 1", "", "UPDATE tblMeta2 SET lngItemId = -3, txtListId = 'L (SELECT)' WHERE strName = 'x'")), 0);
    EXPECT_TRUE(state().contains(QStringLiteral("It's; new=9")));
    // Conditions of patterns, ranges, NULL tests, NOT and parentheses; a sorted query.
    EXPECT_EQ(download(record("CP", "SELECT strName FROM tblMeta1 WHERE strName LIKE 'Ac%' ORDER BY strName DESC, lngProjId", "",
                              "UPDATE tblMeta1 SET lngProjId = 8 WHERE strName = 'Acme' AND strName LIKE 'Ac%' AND (lngProjId IS NULL OR NOT lngProjId "
                              "BETWEEN 100 AND 200) AND strName NOT LIKE 'x%' AND NOT (strName <> 'Acme')")),
              0)
        << client->GetErrorMessage(4).toStdString();
    EXPECT_TRUE(state().contains(QStringLiteral("Acme=8"))) << state().toStdString();
}

// The whole reports database as text: its schema and every row of every table.
QString databaseDump() {
    // A connection of its own name keeps the dump apart from the program's connection. It is
    // removed again before returning.
    const QString name = QStringLiteral("dump");
    QString out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(gDBFolder + QStringLiteral("/Horalind3.mdb"));
        // Opening read-only keeps the dump from changing the file it compares.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        // The error text can never equal a real dump, so a failed open shows up as a mismatch with
        // the text in the failure message.
        if (!db.open()) return QStringLiteral("cannot open: ") + db.lastError().text();
        QSqlQuery schema(db);
        // Ordering by type and name makes two dumps of an unchanged database equal. The schema
        // lines also carry each index's SQL, which the index test looks for.
        schema.exec(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY type, name"));
        QStringList tables;
        while (schema.next()) {
            out += schema.value(0).toString() + QLatin1Char(' ') + schema.value(1).toString() + QLatin1Char(' ') + schema.value(2).toString() + QLatin1Char('\n');
            // Only tables are read for rows; indexes, views and triggers appear only in their
            // schema line.
            if (schema.value(0).toString() == QLatin1String("table")) tables << schema.value(1).toString();
        }
        for (const QString& table : tables) {
            QSqlQuery rows(db);
            // The name is put in double quotes, and rows are read in rowid order so the row order
            // is stable between dumps.
            rows.exec(QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table));
            while (rows.next()) {
                out += table + QLatin1Char(':');
                // Values are joined by '|'. A NULL and an empty text both print as nothing between
                // bars.
                for (int i = 0; i < rows.record().count(); ++i) out += QLatin1Char('|') + rows.value(i).toString();
                out += QLatin1Char('\n');
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

TEST_F(PartnerDownloadTest, HostileLinesRefuseTheWholeAnswerAndLeaveTheDatabaseAsItWas) {
    const QString good = record("CP", "SELECT COUNT(*) FROM tblMeta1 WHERE strName = 'Acme'", "", "UPDATE tblMeta1 SET lngProjId = 7 WHERE strName = 'Acme'");
    struct Case {
        const char* name;
        QString line;   // line 2 of a record whose query gives 0
        bool query;     // the line stands as the record's query instead
    };
    const std::vector<Case> cases = {
        {"a name in backticks ending a text", "UPDATE tblMeta1 SET lngProjId = 7 WHERE strName = 'Internal' AND CAST(1 AS `x'`) = 1; DROP TABLE tblReports; --'", false},
        {"a query with a name in backticks", "SELECT CAST(0 AS `x'`); DROP TABLE tblPersons; --'", true},
        {"an escaped bracket", "UPDATE tblMeta1 SET lngProjId = 7 WHERE strName = 'Internal' AND CAST(1 AS [x]]']) = 1; DROP TABLE tblReports; --'", false},
        {"an escaped bracket in a column", "UPDATE tblMeta1 SET [lngProjId]]; DROP TABLE tblReports; --] = 1", false},
        {"a list in backticks", "UPDATE `tblMeta1` SET lngProjId = 1", false},
        {"an escaped double quote", "UPDATE tblMeta1 SET \"strName\"\"; DROP TABLE tblReports; --\" = 'x'", false},
        {"nested quotes that close the text", "UPDATE tblMeta1 SET strName = 'x''' ; DROP TABLE tblReports; --'", false},
        {"a text left open", "UPDATE tblMeta1 SET strName = 'It''s", false},
        {"a line comment", "UPDATE tblMeta1 SET lngProjId = 1 -- x", false},
        {"a block comment", "UPDATE tblMeta1 SET lngProjId = 1 /* x */", false},
        {"a hash comment", "UPDATE tblMeta1 SET lngProjId = 1 # x", false},
        {"a second statement", "UPDATE tblMeta1 SET lngProjId = 1; DELETE FROM tblReports", false},
        {"ATTACH", "ATTACH DATABASE 'x.db' AS x", false},
        {"PRAGMA", "PRAGMA writable_schema = 1", false},
        {"a PRAGMA as query", "PRAGMA table_info(tblReports)", true},
        {"a function in the condition", "UPDATE tblMeta1 SET lngProjId = 1 WHERE length(strName) > 0", false},
        {"a qualified column", "UPDATE tblMeta1 SET tblMeta1.lngProjId = 1", false},
        {"a hexadecimal number", "UPDATE tblMeta1 SET lngProjId = 0x10", false},
        {"a letter that is no ASCII", "UPDATE tblMeta1 SET lngProjId = 1 WHERE strNäme = 'x'", false},
        {"a parameter mark", "UPDATE tblMeta1 SET lngProjId = ?", false},
    };
    // One dump taken before all cases. Any case that left a lasting change makes every later
    // comparison fail too.
    const QString before = databaseDump();
    // Checks the dump really lists tblReports, so a dropped table would show as a difference.
    ASSERT_TRUE(before.contains(QStringLiteral("tblReports"))) << before.toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With query false the line is the statement for a zero first value after "SELECT 0". With
        // query true the line stands as the query itself, followed by a plain UPDATE.
        const QString bad = c.query ? record("CP", c.line, "UPDATE tblMeta1 SET lngProjId = 1", "") : record("CP", "SELECT 0", c.line, "");
        // The valid record comes first, so a refusal here must also keep that record from running.
        EXPECT_EQ(download(good + CRLF + bad), 1);
        EXPECT_TRUE(client->GetErrorMessage(1).contains(QStringLiteral("Nothing of the download was applied."))) << client->GetErrorMessage(1).toStdString();
        EXPECT_EQ(databaseDump(), before);
    }

    // The answer's bytes must be what its character set says: Latin-1 labelled UTF-8 is refused.
    peer.setDownloadAnswer(QByteArray("CP\r\nSELECT 0\r\nINSERT INTO tblMeta1 (strName, lngProjId) VALUES ('M\xfcller', 3)\r\n"));
    EXPECT_EQ(client->DownloadFromQZ(), 1);
    EXPECT_TRUE(client->GetErrorMessage(1).contains(QStringLiteral("not valid utf-8 text"))) << client->GetErrorMessage(1).toStdString();
    EXPECT_EQ(databaseDump(), before);

    // Values are values, whatever they hold: a name with quotes and a statement in it is
    // stored as it stands, and nothing else changes.
    const QString hostileName = QStringLiteral("O'Neil & Co'; DROP TABLE tblReports; --");
    // The doubled quotes make the whole hostile text one value. The record renames Acme, and the
    // statement inside the name is stored, not run.
    EXPECT_EQ(download(record("CP", "SELECT COUNT(*) FROM tblMeta1 WHERE strName = 'Acme'", "",
                              "UPDATE tblMeta1 SET strName = 'O''Neil & Co''; DROP TABLE tblReports; --' WHERE strName = 'Acme'")),
              0)
        << client->GetErrorMessage(4).toStdString();
    // The lookup doubles the quotes again to find the row by its exact stored name. Exactly one
    // row must match.
    EXPECT_EQ(dtest::selectRows(connectionString(), QStringLiteral("SELECT strName FROM tblMeta1 WHERE strName = '%1'").arg(QString(hostileName).replace(QLatin1Char('\''), QStringLiteral("''")))).size(), 1);
    // Either form of the schema line shows tblReports still exists after the hostile name was
    // stored.
    EXPECT_TRUE(databaseDump().contains(QStringLiteral("CREATE TABLE \"tblReports\"")) || databaseDump().contains(QStringLiteral("table tblReports")));
}

TEST_F(PartnerDownloadTest, AFailureHalfWayLeavesTheDatabaseAsItWas) {
    // The first record would set Acme's id to 5. The tail makes the download end with code 4
    // later, so the expected unchanged state shows that change is rolled back or never made.
    const QString first = record("CP", "SELECT 0", "UPDATE tblMeta1 SET lngProjId = 5 WHERE strName = 'Acme'", "");
    struct Case {
        const char* name;
        QString tail;
    };
    const std::vector<Case> cases = {
        {"a statement the database refuses", record("SI", "SELECT 0", "INSERT INTO tblMeta2 (intMeta2ID, strName) VALUES (1, 'Twin')", "")},
        {"a last record of fewer than four lines", QStringLiteral("SI\r\nSELECT 0\r\nUPDATE tblMeta2 SET lngItemId = 1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = state();
        EXPECT_EQ(download(first + CRLF + c.tail), 4);
        EXPECT_EQ(state(), before);
    }
}

TEST_F(PartnerDownloadTest, CancelWhileWaitingChangesNothing) {
    // The peer keeps the request waiting, so the client's window stays open in its waiting state
    // until the button is clicked.
    peer.setDownloadHeld(true);
    const QString before = state();
    // The timer is owned by the application so it outlives this scope. It fires while
    // DownloadFromQZ runs its event loop and deletes itself after clicking once.
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // The window is found by object name and only while visible, so the click reaches the
            // download window and not some other widget.
            if (w->objectName() != QLatin1String("frmOHLQDDownload") || !w->isVisible()) continue;
            w->findChild<QPushButton*>(QStringLiteral("cmdClose"))->click();
            poll->deleteLater();
        }
    });
    poll->start(100);
    // Code 3 is expected for a cancel. The record would have set every id to 5, so an unchanged
    // state shows it never ran.
    EXPECT_EQ(download(record("CP", "SELECT 0", "UPDATE tblMeta1 SET lngProjId = 5", "")), 3);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(client->GetErrorMessage(3), QStringLiteral("Download Cancelled."));
}

TEST_F(PartnerDownloadTest, ALargeAnswerAppliesWhole) {
    // 10000 records of four lines each, joined without a final line end.
    const QStringList records = newProjects(10000);
    ASSERT_EQ(records.join(CRLF).split(CRLF).size(), 40000);
    // All 10000 inserts must go through in one download, and the message must count every one.
    EXPECT_EQ(download(records.join(CRLF)), 0) << client->GetErrorMessage(4).toStdString();
    EXPECT_EQ(dtest::selectRows(connectionString(), QStringLiteral("SELECT * FROM tblMeta1 WHERE lngProjId >= 1000")).size(), 10000u);
    EXPECT_TRUE(client->GetErrorMessage(0).contains(QStringLiteral("10000 Customer:Projects")));
}

}  // namespace

namespace {

// Runs a statement on the file database directly, past the program's data layer.
void sqliteExec(const QString& sql) {
    // A connection of its own name, removed after use, so the statement bypasses the program's own
    // data layer.
    const QString name = QStringLiteral("direct");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(gDBFolder + QStringLiteral("/Horalind3.mdb"));
        // ASSERT_TRUE in a void function returns from this function only. The test goes on, and
        // its next checks then fail.
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase(name);
}

}  // namespace

TEST_F(PartnerDownloadTest, AnAnswerIsAppliedOnlyWhenItReadsWholeAsRecords) {
    // Two records: a CP that inserts or renames Delta with id 77, and an SI for Design. Each bad
    // case wraps or frames this text so the records themselves are valid.
    const QString good = record("CP", "SELECT COUNT(*) FROM tblMeta1 WHERE lngProjId = 77",
                                "INSERT INTO tblMeta1 (strName, lngProjId) VALUES ('Delta', 77)",
                                "UPDATE tblMeta1 SET strName = 'Delta' WHERE lngProjId = 77") +
                         CRLF + record("SI", "SELECT 0", "UPDATE tblMeta2 SET lngItemId = 5 WHERE strName = 'Design'", "");
    const QString lastRecordLf = record("CP", "SELECT 0", "UPDATE tblMeta1 SET lngProjId = 3 WHERE strName = 'Acme'", "") + CRLF +
                                 QStringLiteral("SI\nSELECT 0\nUPDATE tblMeta2 SET lngItemId = 5\n\n");
    struct Case {
        const char* name;
        QString body;
        QByteArray type;
        qint32 result;
        const char* says;
    };
    // The content type goes with each answer; the web-page cases send text/html.
    const QByteArray plain = "text/plain; charset=utf-8", html = "text/html; charset=utf-8";
    // Line ends other than CRLF and a web page give code 1. A last record that is short, or a lone
    // line or empty line after the records, gives code 4 with "fewer than four lines". Each must
    // name its cause and change nothing.
    const std::vector<Case> bad = {
        {"lines ending in LF", QString(good + CRLF).replace(CRLF, QStringLiteral("\n")), plain, 1, "line 1 ends in LF alone"},
        {"lines ending in CR", QString(good + CRLF).replace(CRLF, QStringLiteral("\r")), plain, 1, "line 1 ends in CR alone"},
        {"the last record's lines ending in LF", lastRecordLf, plain, 1, "line 5 ends in LF alone"},
        {"a list of records as a web page", QStringLiteral("<html><body><pre>") + good + QStringLiteral("</pre></body></html>"), html, 1,
         "came as a web page"},
        {"an empty web page", QStringLiteral("<html><body></body></html>"), html, 1, "came as a web page"},
        {"a last record of three lines", good + CRLF + QStringLiteral("SI\r\nSELECT 0\r\nUPDATE tblMeta2 SET lngItemId = 6"), plain, 4,
         "fewer than four lines"},
        {"a kind line after the last record", good + CRLF + QStringLiteral("CP"), plain, 4, "fewer than four lines"},
        {"an empty line after the final line end", good + CRLF + CRLF, plain, 4, "fewer than four lines"},
    };
    // A fixed, stored time lets every case check that a refused download does not move it.
    client->LastSyncDate = QStringLiteral("01/02/2020 3:04:05 AM");
    ASSERT_TRUE(client->SetQZParameters());
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        const QString before = databaseDump();
        ASSERT_TRUE(before.contains(QStringLiteral("tblQDData:"), Qt::CaseInsensitive));
        // The lambda holds c by reference. It runs only inside DownloadFromQZ on the next line,
        // while c is still alive.
        peer.setRawAnswer([&](const hltest::PartnerPeer::Request&) { return hltest::HttpTestServer::answer(200, "OK", c.type, c.body.toUtf8()); });
        EXPECT_EQ(client->DownloadFromQZ(), c.result);
        const QString message = client->GetErrorMessage(c.result);
        EXPECT_TRUE(message.contains(QLatin1String(c.says))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("Nothing of the download was applied."))) << message.toStdString();
        EXPECT_EQ(databaseDump(), before);
        EXPECT_EQ(client->LastSyncDate, QStringLiteral("01/02/2020 3:04:05 AM"));
    }
    // The good answer, with and without its final line end: applied whole, and the time of
    // the download moves on.
    for (const QString& answer : QStringList{good + CRLF, good}) {
        peer.setRawAnswer([&](const hltest::PartnerPeer::Request&) { return hltest::HttpTestServer::answer(200, "OK", plain, answer.toUtf8()); });
        // Deleting Delta first makes the query count 0, so the INSERT runs each round and the
        // message counts one project.
        execute(QStringLiteral("DELETE FROM tblMeta1 WHERE lngProjId = 77"));
        const QString before = databaseDump();
        EXPECT_EQ(client->DownloadFromQZ(), 0) << client->GetErrorMessage(4).toStdString();
        EXPECT_TRUE(client->GetErrorMessage(0).contains(QStringLiteral("1 Customer:Projects added/updated")));
        EXPECT_TRUE(client->GetErrorMessage(0).contains(QStringLiteral("1 Service Items added/updated")));
        EXPECT_NE(client->LastSyncDate, QStringLiteral("01/02/2020 3:04:05 AM"));
        EXPECT_TRUE(state().contains(QStringLiteral("Delta=77"))) << state().toStdString();
        EXPECT_NE(databaseDump(), before);
        // Putting the kept time back gives the second round the same starting point as the first.
        client->LastSyncDate = QStringLiteral("01/02/2020 3:04:05 AM");
        ASSERT_TRUE(client->SetQZParameters());
    }
    // Clears the raw answer so the peer goes back to the answer set with setDownloadAnswer.
    peer.setRawAnswer(nullptr);
}

TEST_F(PartnerDownloadTest, CancelWhileTheRecordsAreAppliedLeavesEverythingAsItWas) {
    // 30000 records make the apply phase long enough for the 5 ms timer to catch the window while
    // blnApplying is set.
    const QStringList records = newProjects(30000);
    client->LastSyncDate = QStringLiteral("01/02/2020 3:04:05 AM");
    ASSERT_TRUE(client->SetQZParameters());
    const QString before = databaseDump();
    bool clickedWhileApplying = false;
    auto* poll = new QTimer(qApp);
    // The lambda looks for the download window while it applies records. It clicks cmdClose once,
    // marks that it did, and stops by deleting the timer.
    QObject::connect(poll, &QTimer::timeout, poll, [&clickedWhileApplying, poll] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* form = qobject_cast<frmOHLQDDownload*>(w);
            if (!form || !form->blnApplying) continue;
            clickedWhileApplying = true;
            form->cmdClose->click();
            poll->deleteLater();
            return;
        }
    });
    poll->start(5);
    // Cancelling during the apply is expected to end with code 3 and undo every record already
    // applied. The dump equal to before confirms that, and the stored time must not move.
    EXPECT_EQ(download(records.join(CRLF)), 3) << client->GetErrorMessage(4).toStdString();
    EXPECT_TRUE(clickedWhileApplying);
    EXPECT_EQ(client->GetErrorMessage(3), QStringLiteral("Download Cancelled."));
    EXPECT_EQ(client->LastSyncDate, QStringLiteral("01/02/2020 3:04:05 AM"));
    EXPECT_EQ(databaseDump(), before);
    // The connection is usable afterwards: the next download applies.
    EXPECT_EQ(download(records.mid(0, 2).join(CRLF)), 0) << client->GetErrorMessage(4).toStdString();
    EXPECT_EQ(dtest::selectRows(connectionString(), QStringLiteral("SELECT * FROM tblMeta1 WHERE lngProjId >= 1000")).size(), 2u);
}

TEST_F(PartnerDownloadTest, TheServiceIdsAreIndexedBySetupAndByTheUpgrade) {
    // The settings reading of the fixture added the columns and their indexes.
    const auto indexed = [] {
        const QString dump = databaseDump();
        return dump.contains(QStringLiteral("index tblMeta1_lngProjId CREATE INDEX")) &&
               dump.contains(QStringLiteral("index tblMeta2_lngItemId CREATE INDEX"));
    };
    EXPECT_TRUE(indexed()) << databaseDump().toStdString();
    // A database that has the columns and the current layout, but no index yet.
    sqliteExec(QStringLiteral("DROP INDEX tblMeta1_lngProjId"));
    sqliteExec(QStringLiteral("DROP INDEX tblMeta2_lngItemId"));
    ASSERT_FALSE(indexed());
    // The upgrade check on the file must create both indexes again.
    subCheckUpgrade(gDBFolder + QStringLiteral("/Horalind3.mdb"));
    EXPECT_TRUE(indexed()) << databaseDump().toStdString();
    // Once there, a second upgrade leaves the database as it is.
    const QString before = databaseDump();
    // A second upgrade finds the indexes in place and must change nothing at all in the dump.
    subCheckUpgrade(gDBFolder + QStringLiteral("/Horalind3.mdb"));
    EXPECT_EQ(databaseDump(), before);
}

class PartnerServerIndexTest : public dtest::DeliveryTest {};

TEST_F(PartnerServerIndexTest, TheServerDatabaseIndexesTheServiceIdsByTheUpgrade) {
    // The test is skipped when no server database can be opened for it.
    if (!openDatabase(dtest::Db::Server)) GTEST_SKIP() << "no test server (HORALIND_TEST_PG)";
    // The names are compared in lower case because PostgreSQL folds unquoted names to lower case.
    // pg_indexes lists them that way.
    const QString indexes = QStringLiteral("SELECT indexname FROM pg_indexes WHERE tablename IN ('tblmeta1', 'tblmeta2') ORDER BY indexname");
    const auto names = [&] {
        QStringList out;
        for (const auto& r : dtest::selectRows(connectionString(), indexes)) out << r.value(QStringLiteral("indexname")).toString();
        return out.join(QLatin1Char(','));
    };
    // Without the partner service's columns there is nothing to index.
    subCheckSQLUpgrade();
    EXPECT_FALSE(names().contains(QStringLiteral("lngprojid"))) << names().toStdString();
    execute(QStringLiteral("ALTER TABLE tblMeta1 ADD lngProjId int NULL"));
    execute(QStringLiteral("ALTER TABLE tblMeta2 ADD lngItemId int NULL"));
    // With both columns added, the upgrade must create both indexes.
    subCheckSQLUpgrade();
    EXPECT_TRUE(names().contains(QStringLiteral("tblmeta1_lngprojid"))) << names().toStdString();
    EXPECT_TRUE(names().contains(QStringLiteral("tblmeta2_lngitemid"))) << names().toStdString();
    // A third upgrade runs with the indexes present. Nothing is checked after it beyond the test
    // not failing.
    subCheckSQLUpgrade();
}

TEST_F(PartnerDownloadTest, AHugeOrNestedLineIsRefusedWithAShortQuoteOfIt) {
    // 100,000 copies of "NOT " make a line of 400,000 characters, nested far past any sensible
    // depth.
    const QString nots = QString(QStringLiteral("NOT ")).repeated(100000);
    // A NUL inside a text, followed by 20 MiB of 'x' in the condition.
    const QString nul = QStringLiteral("UPDATE tblMeta1 SET strName = 'a") + QChar(0) + QStringLiteral("b' WHERE ") + QString(20 * 1024 * 1024, QLatin1Char('x'));
    struct Case {
        const char* name;
        QString line;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"100,000 NOTs", QStringLiteral("UPDATE tblMeta1 SET strName = 'x' WHERE ") + nots + QStringLiteral("lngProjId = 1"),
         "longer than 8192 characters"},
        {"20 MB with a NUL", nul, "\\u0000b"},
    };
    const QString before = databaseDump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(download(record("CP", "SELECT 0", c.line, "")), 1);
        const QString message = client->GetErrorMessage(1);
        EXPECT_TRUE(message.contains(QLatin1String(c.says))) << message.left(600).toStdString();
        EXPECT_LT(message.size(), 2001);
        EXPECT_FALSE(message.contains(QChar(0)));
        EXPECT_TRUE(message.contains(QStringLiteral("Nothing of the download was applied.")));
        EXPECT_EQ(databaseDump(), before);
    }
}

TEST_F(PartnerDownloadTest, OnlyA2xxAnswerIsAppliedAndAnyOtherStatusChangesNothing) {
    // One CP record that inserts Echo with id 88 when missing, followed by a final line end.
    const QString records = record("CP", "SELECT COUNT(*) FROM tblMeta1 WHERE lngProjId = 88",
                                   "INSERT INTO tblMeta1 (strName, lngProjId) VALUES ('Echo', 88)",
                                   "UPDATE tblMeta1 SET strName = 'Echo' WHERE lngProjId = 88") +
                            CRLF;
    struct Status {
        int code;
        QByteArray reason, headers;
    };
    // Only a 2xx status other than 206 counts as success. The headers show why a status might look
    // usable: a redirect target, an authentication challenge, a Content-Range, a Retry-After.
    const std::vector<Status> statuses = {
        {200, "OK", {}},
        {204, "No Content", {}},
        {301, "Moved Permanently", "Location: http://elsewhere.invalid/qz/ohlqddownload.asp\r\n"},  // not followed
        {302, "Found", {}},
        {401, "Unauthorized", "WWW-Authenticate: Basic realm=\"qz\"\r\n"},
        {403, "Forbidden", {}},
        {404, "Not Found", {}},
        {206, "Partial Content", "Content-Range: bytes 0-9/100\r\n"},  // never asked for: no answer
        {500, "Internal Server Error", {}},
        {502, "Bad Gateway", {}},
        {503, "Service Unavailable", "Retry-After: 120\r\n"},
    };
    const QString kept = QStringLiteral("01/02/2020 3:04:05 AM");
    for (const Status& st : statuses)
        for (const QString& body : {QString(), records}) {
            SCOPED_TRACE(testing::Message() << st.code << (body.isEmpty() ? " empty" : " with records"));
            execute(QStringLiteral("DELETE FROM tblMeta1 WHERE lngProjId = 88"));
            client->LastSyncDate = kept;
            ASSERT_TRUE(client->SetQZParameters());
            const QString before = databaseDump();
            peer.setRawAnswer([&](const hltest::PartnerPeer::Request&) -> QByteArray {
                const QByteArray bytes = body.toUtf8();
                QByteArray answer = "HTTP/1.1 " + QByteArray::number(st.code) + ' ' + st.reason + "\r\nContent-Type: text/plain; charset=utf-8\r\n";
                answer += st.headers;
                // A 204 carries neither a Content-Length nor body bytes. Every other status
                // announces the exact length of the bytes that follow.
                if (st.code != 204) answer += "Content-Length: " + QByteArray::number(bytes.size()) + "\r\n";
                answer += "Connection: close\r\n\r\n";
                if (st.code != 204) answer += bytes;
                return answer;
            });
            const qint32 result = client->DownloadFromQZ();
            const QString message = client->GetErrorMessage(result);
            // Success means code 0 and a new time. Only a 200 with the record adds Echo, and the
            // message counts one project exactly then.
            if (st.code / 100 == 2 && st.code != 206) {
                EXPECT_EQ(result, 0) << message.toStdString();
                EXPECT_NE(client->LastSyncDate, kept);
                const bool applied = st.code == 200 && !body.isEmpty();
                EXPECT_EQ(state().contains(QStringLiteral("Echo=88")), applied) << state().toStdString();
                EXPECT_TRUE(message.contains(QStringLiteral("%1 Customer:Projects").arg(applied ? 1 : 0))) << message.toStdString();
                if (!applied) {
                    // Nothing but the time of the download changed.
                    QStringList a = before.split(QLatin1Char('\n')), b = databaseDump().split(QLatin1Char('\n'));
                    // The tblQDData rows are removed from both dumps because the stored time
                    // changed. Every other row must be the same.
                    a.removeIf([](const QString& l) { return l.startsWith(QLatin1String("tblQDData:"), Qt::CaseInsensitive); });
                    b.removeIf([](const QString& l) { return l.startsWith(QLatin1String("tblQDData:"), Qt::CaseInsensitive); });
                    EXPECT_EQ(a, b);
                }
            } else {
                // Any other status gives a nonzero code, an unchanged dump and the kept time. The
                // message names the status, or for 301 that the redirect led to another server.
                EXPECT_NE(result, 0);
                EXPECT_EQ(databaseDump(), before);
                EXPECT_EQ(client->LastSyncDate, kept);
                // The status is named, or, for the redirection elsewhere, why it was not followed.
                EXPECT_TRUE(message.contains(st.code == 301 ? QStringLiteral("redirected to another server")
                                                            : QStringLiteral("HTTP status %1 %2").arg(st.code).arg(QString::fromLatin1(st.reason))))
                    << message.toStdString();
            }
        }
    peer.setRawAnswer(nullptr);
}

TEST_F(PartnerDownloadTest, AnAnswerCutWhereTheConnectionEndedIsRefusedWhole) {
    // Answers without a length: only the connection's end closes them.
    const QString beta = record("CP", "SELECT COUNT(*) FROM tblMeta1 WHERE lngProjId = 102",
                                "INSERT INTO tblMeta1 (strName, lngProjId) VALUES ('Beta renamed', 102)",
                                "UPDATE tblMeta1 SET strName = 'Beta renamed' WHERE lngProjId = 102");
    // The first record ends in CRLF, so every cut falls inside or right after the second record.
    const QString first = record("SI", "SELECT 0", "UPDATE tblMeta2 SET lngItemId = 5 WHERE strName = 'Design'", "") + CRLF;
    // Beta gets id 102 so that, if applied, the record's UPDATE would rename it.
    execute(QStringLiteral("UPDATE tblMeta1 SET lngProjId = 102 WHERE strName = 'Beta'"));
    struct Case {
        const char* name;
        QString body;
        qint32 result;
        const char* says;
    };
    // A cut inside a line, or a missing final line end, gives code 1 "broke off". A cut right
    // after a whole line inside the record gives code 4 "fewer than four lines". With no
    // Content-Length, only the final CRLF marks the last record as complete.
    const std::vector<Case> cases = {
        {"closed within the UPDATE, before its WHERE", first + beta.left(beta.indexOf(QStringLiteral(" WHERE lngProjId"))), 1, "broke off"},
        {"closed within a line", first + beta.left(20), 1, "broke off"},
        {"closed after a record's line, within the record", first + beta.left(beta.indexOf(QStringLiteral("INSERT"))), 4, "fewer than four lines"},
        {"closed between records, the last line end missing", first + beta, 1, "broke off"},
        {"closed before any byte of the body", QString(), 1, "broke off"},
    };
    const QString kept = QStringLiteral("01/02/2020 3:04:05 AM");
    client->LastSyncDate = kept;
    ASSERT_TRUE(client->SetQZParameters());
    const QString before = databaseDump();
    QString body;
    // The lambda holds body by reference, so setting body before each download changes what the
    // peer sends.
    peer.setRawAnswer([&](const hltest::PartnerPeer::Request&) -> QByteArray {
        return "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" + body.toUtf8();
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        body = c.body;
        EXPECT_EQ(client->DownloadFromQZ(), c.result);
        const QString message = client->GetErrorMessage(c.result);
        EXPECT_TRUE(message.contains(QLatin1String(c.says))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("Nothing of the download was applied."))) << message.toStdString();
        EXPECT_EQ(databaseDump(), before);
        EXPECT_EQ(client->LastSyncDate, kept);
    }
    // Whole up to the final line end of its last record, the same answer is applied.
    body = first + beta + CRLF;
    EXPECT_EQ(client->DownloadFromQZ(), 0) << client->GetErrorMessage(4).toStdString();
    EXPECT_TRUE(state().contains(QStringLiteral("Beta renamed=102"))) << state().toStdString();
    EXPECT_EQ(dtest::selectRows(connectionString(), QStringLiteral("SELECT * FROM tblMeta1 WHERE strName = 'Beta renamed'")).size(), 1u);
    peer.setRawAnswer(nullptr);
}

TEST_F(PartnerDownloadTest, EveryRecordIsCheckedBeforeAnyIsApplied) {
    // A valid CP record for Foxtrot with id 61, placed before or after each bad record.
    const QString good = record("CP", "SELECT COUNT(*) FROM tblMeta1 WHERE lngProjId = 61",
                                "INSERT INTO tblMeta1 (strName, lngProjId) VALUES ('Foxtrot', 61)",
                                "UPDATE tblMeta1 SET strName = 'Foxtrot' WHERE lngProjId = 61");
    // Builds an INSERT from texts already in SQL form, so a caller writes "'Golf'" with quotes for
    // a text and "62" without them for a number.
    const auto insert = [](const QString& name, const QString& id, const QString& rate) -> QString {
        return QStringLiteral("INSERT INTO tblMeta1 (strName, lngProjId, curRate) VALUES (") + name + QStringLiteral(", ") + id +
               QStringLiteral(", ") + rate + QLatin1Char(')');
    };
    struct Case {
        const char* name;
        QString bad;
        const char* says;
    };
    // The cases cover an unknown or empty kind, UPDATEs not limited to one key, control characters
    // in texts, a text or out-of-range number in integer and currency columns, and names too long
    // for their column or for any line.
    const std::vector<Case> cases = {
        {"a record of an unknown kind", record("ZZ", "SELECT 0", insert("'Golf'", "62", "1"), ""), "unknown kind \"ZZ\""},
        {"a record without kind", record("", "SELECT 0", insert("'Golf'", "62", "1"), ""), "unknown kind \"\""},
        {"an UPDATE without its WHERE", record("CP", "SELECT 1", "", "UPDATE tblMeta1 SET strName = 'Beta renamed'"), "name its row by its key"},
        {"an UPDATE of rows found otherwise", record("CP", "SELECT 1", "", "UPDATE tblMeta1 SET strName = 'x' WHERE curRate > 0"),
         "name its row by its key"},
        {"an UPDATE of its key or any other row", record("CP", "SELECT 1", "", "UPDATE tblMeta1 SET strName = 'x' WHERE lngProjId = 1 OR 1 = 1"),
         "name its row by its key"},
        {"a NUL in a text", record("CP", "SELECT 0", insert(QStringLiteral("'Be") + QChar(0) + QStringLiteral("ta'"), "62", "1"), ""),
         "control character U+0000"},
        {"an escape character in a text", record("CP", "SELECT 0", insert(QStringLiteral("'Be") + QChar(0x1b) + QStringLiteral("ta'"), "62", "1"), ""),
         "control character U+001B"},
        {"a text in an integer column", record("CP", "SELECT 0", insert("'Golf'", "'62'", "1"), ""), "[lngProjId] is a text"},
        {"a number beyond an integer column", record("CP", "SELECT 0", insert("'Golf'", "2147483648", "1"), ""), "outside the range"},
        {"a fraction in an integer column", record("CP", "SELECT 0", insert("'Golf'", "6.5", "1"), ""), "no whole number"},
        {"a text in a currency column", record("CP", "SELECT 0", insert("'Golf'", "62", "'12.50'"), ""), "[curRate] is a text"},
        {"1e20 in a currency column", record("CP", "SELECT 0", insert("'Golf'", "62", "100000000000000000000"), ""), "range of a currency"},
        {"a name longer than its column", record("SI", "SELECT 0", QStringLiteral("UPDATE tblMeta2 SET strName = '%1' WHERE lngItemId = 3").arg(QString(256, QLatin1Char('n'))), ""),
         "256 characters long; the column takes 255"},
        {"a name of 20 MB", record("SI", "SELECT 0", QStringLiteral("UPDATE tblMeta2 SET strName = '%1' WHERE lngItemId = 3").arg(QString(20 * 1024 * 1024, QLatin1Char('n'))), ""),
         "longer than 8192 characters"},
    };
    const QString before = databaseDump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bad record comes once after and once before the valid one. Both orders are refused,
        // and nothing is applied.
        for (const bool badFirst : {false, true}) {
            EXPECT_EQ(download(badFirst ? c.bad + CRLF + good : good + CRLF + c.bad), 1);
            EXPECT_EQ(databaseDump(), before);
            // An answer that does not begin with a record of a known kind is no list at all.
            if (badFirst && QByteArray(c.says).startsWith("unknown kind")) continue;
            const QString message = client->GetErrorMessage(1);
            EXPECT_TRUE(message.contains(QLatin1String(c.says))) << message.left(600).toStdString();
            EXPECT_TRUE(message.contains(QStringLiteral("The record %1 of the answer (line %2 on)").arg(badFirst ? 1 : 2).arg(badFirst ? 1 : 5)))
                << message.left(600).toStdString();
            EXPECT_TRUE(message.contains(QStringLiteral("Nothing of the download was applied.")));
            EXPECT_EQ(databaseDump(), before);
        }
    }
    // At their limits the values are taken.
    EXPECT_EQ(download(good + CRLF +
                       record("CP", "SELECT 0",
                              insert(QStringLiteral("'%1'").arg(QString(254, QLatin1Char('g')) + QStringLiteral("\t")), "2147483647",
                                         "-922337203685477.5807"),
                              "")),
              0)
        << client->GetErrorMessage(1).toStdString();
    EXPECT_TRUE(state().contains(QStringLiteral("Foxtrot=61")));
    EXPECT_TRUE(state().contains(QStringLiteral("\t=2147483647"))) << state().toStdString();
}

namespace {

// An answer as the service frames it: its head with the framing given, then the body.
QByteArray framed(const QByteArray& framing, const QByteArray& body) {
    // The framing bytes must end in CRLF. Passing none leaves the answer without a length, so only
    // the connection's close ends it.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n" + framing + "Connection: close\r\n\r\n" + body;
}

// Splits the body into chunks of 100 bytes, each led by its size in hex. For example, 250 bytes
// give chunks of "64", "64" and "32". With lastChunk the zero-size chunk and its empty line close
// the body; without it the body just stops after the last data chunk.
QByteArray chunked(const QByteArray& body, bool lastChunk) {
    QByteArray out;
    for (qsizetype at = 0; at < body.size(); at += 100) {
        const QByteArray piece = body.mid(at, 100);
        out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    return lastChunk ? out + "0\r\n\r\n" : out;
}

}  // namespace

// Every way an answer's end can be uncertain: a length that is not the body's (by a few bytes
// either way, or counted in characters), an answer that ran to the connection's close cut at
// each kind of place, a part of an answer (206), chunks without their last one. Nothing is
// applied that the service did not send, and the time of the last download never moves past
// a record that may not have come.
TEST_F(PartnerDownloadTest, AnAnswerIsWholeOnlyWhereItsEndIsCertain) {
    // The names hold characters that take two or three bytes in UTF-8, so the body's length in
    // bytes is larger than its length in characters.
    const QString names[] = {QStringLiteral("M\u00fcller & S\u00f6hne \u2013 Z\u00fcrich"), QStringLiteral("\u00c6r\u00f8 B\u00e5dev\u00e6rft"),
                             QStringLiteral("Beta \u2013 \u00e9t\u00e9 \u5bc6")};
    const QString r1 = record("CP", "SELECT COUNT(*) FROM tblMeta1 WHERE lngProjId = 1001",
                              QStringLiteral("INSERT INTO tblMeta1 (strName, lngProjId) VALUES ('%1', 1001)").arg(names[0]),
                              QStringLiteral("UPDATE tblMeta1 SET strName = '%1' WHERE lngProjId = 1001").arg(names[0]));
    // r2 and r3 both rename the row with id 1010, so after all three records Beta carries
    // names[2].
    const QString r2 = record("CP", "SELECT 1", "", QStringLiteral("UPDATE tblMeta1 SET strName = '%1' WHERE lngProjId = 1010").arg(names[1]));
    // Cut three characters short, its last line renames the customer with the id 101 instead.
    const QString r3 = record("CP", "SELECT 1", "", QStringLiteral("UPDATE tblMeta1 SET strName = '%1' WHERE lngProjId = 1010").arg(names[2]));
    // Three records with no final line end; the loop below adds it or leaves it off.
    const QString whole = r1 + CRLF + r2 + CRLF + r3;
    const QString kept = QStringLiteral("01/02/2020 3:04:05 AM");
    // Puts Acme at 101 and Beta at 1010 with their first names, drops row 1001, and stores the
    // kept time before each run.
    const auto reset = [&] {
        execute(QStringLiteral("DELETE FROM tblMeta1 WHERE lngProjId = 1001"));
        execute(QStringLiteral("UPDATE tblMeta1 SET lngProjId = 101, strName = 'Acme' WHERE strName = 'Acme' OR lngProjId = 101"));
        execute(QStringLiteral("UPDATE tblMeta1 SET lngProjId = 1010, strName = 'Beta' WHERE strName = 'Beta' OR lngProjId = 1010"));
        client->LastSyncDate = kept;
        ASSERT_TRUE(client->SetQZParameters());
    };
    // What the lists read after none, the first two or all three records.
    reset();
    const QString none = state();
    ASSERT_TRUE(none.contains(QStringLiteral("Acme=101")) && none.contains(QStringLiteral("Beta=1010"))) << none.toStdString();
    QByteArray answer;
    peer.setRawAnswer([&](const hltest::PartnerPeer::Request&) { return answer; });
    // Each run starts from reset() and sends the given bytes exactly as the peer's whole answer.
    const auto run = [&](const QByteArray& bytes) {
        reset();
        answer = bytes;
        return client->DownloadFromQZ();
    };
    // The exact byte length yields the state after all three records. This becomes the reference
    // named all.
    ASSERT_EQ(run(framed("Content-Length: " + QByteArray::number(whole.toUtf8().size()) + "\r\n", whole.toUtf8())), 0);
    const QString all = state().section(QStringLiteral(";sync "), 0, 0);
    ASSERT_TRUE(all.contains(names[2] + QStringLiteral("=1010")) && all.contains(QStringLiteral("Acme=101"))) << all.toStdString();
    // The first two records with their final CRLF, ended only by the close, give the reference
    // firstTwo. The test expects such an answer to be applied.
    ASSERT_EQ(run(framed({}, (r1 + CRLF + r2 + CRLF).toUtf8())), 0) << client->GetErrorMessage(4).toStdString();
    const QString firstTwo = state().section(QStringLiteral(";sync "), 0, 0);
    ASSERT_NE(firstTwo, all);

    enum class Outcome { None, FirstTwo, All };
    struct Case {
        QString name;
        QByteArray bytes;
        Outcome applied;
        bool dateMoves;
        QString says;  // in the message of a refusal
    };
    std::vector<Case> cases;
    for (const bool finalLineEnd : {true, false}) {
        const QByteArray body = (whole + (finalLineEnd ? CRLF : QString())).toUtf8();
        // The character count of the same body is used below to announce a wrong length.
        const qsizetype characters = QString::fromUtf8(body).size();
        const QString end = finalLineEnd ? QStringLiteral(", final CR LF") : QStringLiteral(", no final CR LF");
        cases.push_back({QStringLiteral("the body's length") + end, framed("Content-Length: " + QByteArray::number(body.size()) + "\r\n", body),
                         Outcome::All, true, {}});
        // Lengths a few bytes off either way are refused. Below the body's size the message says
        // more came than was announced; above it, that the answer broke off. For a body of, say,
        // 300 bytes and 280 characters, the character length plus 3 is 283, still below 300, so it
        // takes the "more than" message.
        for (const int k : {-3, -2, -1, 1, 2, 3}) {
            for (const bool inCharacters : {false, true}) {
                const qsizetype length = (inCharacters ? characters : body.size()) + k;
                cases.push_back({QStringLiteral("a length of %1 %2%3").arg(inCharacters ? "characters" : "bytes").arg(k) + end,
                                 framed("Content-Length: " + QByteArray::number(length) + "\r\n", body), Outcome::None, false,
                                 length < body.size() ? QStringLiteral("more than the %1 bytes its length announced").arg(length)
                                                      : QStringLiteral("broke off after %1 of %2 bytes").arg(body.size()).arg(length)});
            }
        }
        // The length in characters is always less than the byte count here, so the body runs past
        // it.
        cases.push_back({QStringLiteral("the length in characters") + end, framed("Content-Length: " + QByteArray::number(characters) + "\r\n", body),
                         Outcome::None, false, QStringLiteral("more than the %1 bytes its length announced").arg(characters)});
        // With their last chunk the chunks make a certain end, and the download applies all three
        // records and moves the time.
        cases.push_back({QStringLiteral("chunks") + end, framed("Transfer-Encoding: chunked\r\n", chunked(body, true)), Outcome::All, true, {}});
        cases.push_back({QStringLiteral("chunks without the last one") + end, framed("Transfer-Encoding: chunked\r\n", chunked(body, false)),
                         Outcome::None, false, QStringLiteral("before its last chunk")});
        // A 206 is refused by its status, even though the bytes are exactly the body.
        cases.push_back({QStringLiteral("206 Partial Content") + end,
                         "HTTP/1.1 206 Partial Content\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Range: bytes 0-" +
                             QByteArray::number(body.size() - 1) + "/" + QByteArray::number(body.size() + 500) + "\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
                         Outcome::None, false, QStringLiteral("HTTP status 206 Partial Content")});
    }
    // Up to the connection's close: cut mid-line, at a line's end within a record, at a
    // record's end; whole, with its last line end.
    const QByteArray closeWhole = (whole + CRLF).toUtf8();
    // The whole answer without its final CRLF: the last line is complete but its end is not.
    const QByteArray lastLine = closeWhole.left(closeWhole.size() - 2);
    // One byte less turns "= 1010" into "= 101", which would rename Acme instead. The answer must
    // be refused.
    cases.push_back({QStringLiteral("to the close, cut within the last line (\"= 101\")"), framed({}, lastLine.left(lastLine.size() - 1)),
                     Outcome::None, false, QStringLiteral("broke off")});
    cases.push_back({QStringLiteral("to the close, cut before the last line end"), framed({}, lastLine), Outcome::None, false, QStringLiteral("broke off")});
    cases.push_back({QStringLiteral("to the close, cut mid-line in the first record"), framed({}, closeWhole.left(40)), Outcome::None, false,
                     QStringLiteral("broke off")});
    // Only the kind and query lines of r3 came, each ending in CRLF, so its record has fewer than
    // four lines.
    cases.push_back({QStringLiteral("to the close, cut at a line end within the last record"),
                     framed({}, (r1 + CRLF + r2 + CRLF + r3.section(CRLF, 0, 1) + CRLF).toUtf8()), Outcome::None, false,
                     QStringLiteral("fewer than four lines")});
    // Ended at a record's end, the first two records apply, but the time does not move, since a
    // third record may have been sent.
    cases.push_back({QStringLiteral("to the close, cut at a record's end"), framed({}, (r1 + CRLF + r2 + CRLF).toUtf8()), Outcome::FirstTwo, false, {}});
    // Whole up to its final CRLF, yet ended only by the close: all three apply, but the time still
    // does not move.
    cases.push_back({QStringLiteral("to the close, whole"), framed({}, closeWhole), Outcome::All, false, {}});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const qint32 result = run(c.bytes);
        const QString message = client->GetErrorMessage(result);
        const QString lists = state().section(QStringLiteral(";sync "), 0, 0);
        // The lists before the sync entry must equal the state the outcome names.
        EXPECT_EQ(lists, c.applied == Outcome::All ? all : c.applied == Outcome::FirstTwo ? firstTwo : none.section(QStringLiteral(";sync "), 0, 0))
            << message.toStdString();
        const auto sync = dtest::selectRows(connectionString(), QStringLiteral("SELECT LastSyncDate FROM tblQDData"));
        ASSERT_EQ(sync.size(), 1u);
        // The time must move in both the client's field and the stored row exactly when dateMoves
        // says so.
        EXPECT_EQ(client->LastSyncDate != kept, c.dateMoves) << message.toStdString();
        EXPECT_EQ(none.section(QStringLiteral(";sync "), 1) != state().section(QStringLiteral(";sync "), 1), c.dateMoves);
        if (c.applied == Outcome::None) {
            EXPECT_NE(result, 0);
            EXPECT_TRUE(message.contains(c.says)) << message.toStdString();
        } else {
            EXPECT_EQ(result, 0) << message.toStdString();
            // Applied without moving the time of the last download: the message says why.
            EXPECT_EQ(message.contains(QStringLiteral("the time of this download was not stored")), !c.dateMoves) << message.toStdString();
        }
    }
    peer.setRawAnswer(nullptr);
}

// A large answer on a slow line takes longer than any limit on a whole exchange would allow;
// it goes on, the window shows how much has come, and it is applied whole.
TEST_F(PartnerDownloadTest, ASlowLargeAnswerIsAppliedAndItsProgressShown) {
    // The silence limit is set, and reset in TearDown, so only gaps in the data end a download,
    // not its total length.
    http::setDefaultSilenceLimit(5000);
    const QString answer = newProjects(10000).join(CRLF) + CRLF;
    // The answer is over 1.8 MB, so at the trickle rate it takes well over the limit in total
    // while never falling silent for 5000.
    ASSERT_GT(answer.toUtf8().size(), 1800 * 1000);
    peer.setDownloadDelivery(hltest::HttpTestServer::Delivery::Trickle, 2500);  // 25 kB a second: over 70 seconds
    const QString kept = QStringLiteral("01/02/2020 3:04:05 AM");
    client->LastSyncDate = kept;
    ASSERT_TRUE(client->SetQZParameters());
    // What the window shows while the answer comes in.
    QStringList texts;
    QList<float> shares;
    QTimer look;
    // Every 500 ms, while the window waits for data, the status text is kept whenever it changes
    // and the progress share is kept on each tick.
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<frmOHLQDDownload*>(w);
            if (!window || !window->isVisible() || !window->blnWaiting) continue;
            const QString text = window->lblStatMsg1->text();
            if (texts.isEmpty() || texts.last() != text) texts << text;
            shares << window->pbarDownload->PercentDone();
        }
    });
    look.start(500);
    EXPECT_EQ(download(answer), 0) << client->GetErrorMessage(4).toStdString();
    look.stop();
    EXPECT_EQ(dtest::selectRows(connectionString(), QStringLiteral("SELECT * FROM tblMeta1 WHERE lngProjId >= 1000")).size(), 10000u);
    EXPECT_NE(client->LastSyncDate, kept);
    // The kilobytes received, shown anew as they grow, and the share of the announced length.
    texts.removeIf([](const QString& t) { return !t.endsWith(QStringLiteral(" kB received")); });
    EXPECT_GE(texts.size(), 10) << texts.join(QLatin1Char('|')).toStdString();
    ASSERT_GE(shares.size(), 10);
    // The shares never go down, and at least one lies strictly between 10 and 90. So the bar
    // showed a fraction of the announced length and not only its start and end.
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_TRUE(std::any_of(shares.begin(), shares.end(), [](float p) { return p > 10 && p < 90; }));
}

// A service that stops sending in the middle of its answer: the download ends once nothing
// has come for the limit, says so, and changes nothing.
TEST_F(PartnerDownloadTest, AServiceThatFallsSilentEndsTheDownloadAfterTheLimit) {
    // With a limit of 1000, the message counts the silence as 1 seconds.
    http::setDefaultSilenceLimit(1000);
    // The peer sends part of the answer and then keeps the connection open without sending more.
    peer.setDownloadDelivery(hltest::HttpTestServer::Delivery::StopHalfway);
    const QString kept = QStringLiteral("01/02/2020 3:04:05 AM");
    client->LastSyncDate = kept;
    ASSERT_TRUE(client->SetQZParameters());
    const QString before = databaseDump();
    // Code 4 is expected. The message names the silence, and neither the database nor the stored
    // time changes.
    EXPECT_EQ(download(newProjects(50).join(CRLF) + CRLF), 4);
    const QString message = client->GetErrorMessage(4);
    EXPECT_TRUE(message.contains(QStringLiteral("nothing came from the server for 1 seconds, after"))) << message.toStdString();
    EXPECT_EQ(databaseDump(), before);
    EXPECT_EQ(client->LastSyncDate, kept);
}
