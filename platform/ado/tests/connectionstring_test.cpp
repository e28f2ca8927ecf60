/*
 * Tests the connection-string parser, its lenient and strict readings, the round trip through
 * quoteValue, the mapping from a string to a database target, the refusals, and password
 * redaction. Each test runs a table of inputs through parse, resolveTarget or redact and compares
 * the results with expected values, tagging any failure with the input text. parse and
 * resolveTarget report problems as vb::Error, and several cases check its number or description.
 */
#include "dbtest.h"
#include "platform/ado/connectionstring.h"
#include "platform/ado/errors.h"

#include <gtest/gtest.h>
#include <vector>

using namespace ado;

TEST(ConnectionString, ParsesQuotesBracesAndCaseInsensitiveKeys) {
    // One string covers each quoting form. Spaces around keys and values are trimmed, and keys
    // match regardless of case. A doubled double quote inside double quotes is one quote, and
    // single quotes keep a comma. Braces stay in the value, and a doubled closing brace inside
    // them neither ends the value nor is collapsed. A doubled "=" in a key stands for one "=".
    const auto cs = ConnectionString::parse(
        QStringLiteral("Provider=SQLOLEDB.1; user id = anna ;PASSWORD=\"a;b\"\"c\";Data Source='srv,1433';Driver={x;y}}z};Key==A=v"));
    EXPECT_EQ(cs.value(QStringLiteral("User ID")), QStringLiteral("anna"));
    EXPECT_EQ(cs.value(QStringLiteral("password")), QStringLiteral("a;b\"c"));
    EXPECT_EQ(cs.value(QStringLiteral("data source")), QStringLiteral("srv,1433"));
    EXPECT_EQ(cs.value(QStringLiteral("driver")), QStringLiteral("{x;y}}z}"));
    EXPECT_EQ(cs.value(QStringLiteral("Key=A")), QStringLiteral("v"));
    EXPECT_FALSE(cs.contains(QStringLiteral("Initial Catalog")));
    // A double quote left open makes parse throw instead of reading on to the end.
    EXPECT_THROW(ConnectionString::parse(QStringLiteral("Password=\"open")), vb::Error);
}

// The database providers pass over what the cube provider refuses; square brackets keep a
// ";" inside for both, and a bracket left open ends nothing in a lenient reading.
TEST(ConnectionString, LenientAndStrictReadings) {
    // Each case names one key to read leniently, and whether the strict reading throws on the
    // whole text.
    const struct {
        const char* text;
        const char* key;
        const char* value;  // as read leniently
        bool strictRefuses;
    } cases[] = {
        {"Initial Catalog=[a;b]]c];User ID=u", "Initial Catalog", "[a;b]]c]", false},
        {"Initial Catalog=[a;b]]c];User ID=u", "User ID", "u", false},
        {"Password=a[b;User ID=u", "User ID", "u", true},
        {"Password=a[b;User ID=u", "Password", "a[b", true},
        {"Data Source=\"/a\"b;User ID=u", "Data Source", "/a", true},
        {"Data Source={x}y;User ID=u", "Data Source", "{x}", true},
        {"Data Source=/x;loose part;User ID=u", "User ID", "u", true},
        {"=orphan;Data Source=/x", "Data Source", "/x", true},
        {"Data Source=\"/a\"  ;User ID=u", "Data Source", "/a", false},
    };
    // The lenient reading has four rules. Text after a closing quote or brace is dropped. A part
    // with no "=" or with an empty key is passed over. An open "[" ends at the next ";". The
    // strict reading throws on each of these. Spaces after a closing quote are accepted by both
    // readings.
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        // Only the lenient value is compared; the strict reading is checked for throwing or not,
        // never for its values.
        EXPECT_EQ(ConnectionString::parse(text).value(QString::fromUtf8(c.key)), QString::fromUtf8(c.value)) << c.text;
        bool refused = false;
        try {
            ConnectionString::parse(text, ConnectionString::Reading::Strict);
        } catch (const vb::Error&) {
            refused = true;
        }
        EXPECT_EQ(refused, c.strictRefuses) << c.text;
    }
    // What quoteValue gives reads back as the value, whatever it holds.
    for (const char* v : {"/a;b \xc3\xa4/c.cub", "[x", "a]b", "it's \"quoted\"", " lead", "{brace}", "plain"}) {
        const QString value = QString::fromUtf8(v);
        const QString text = QStringLiteral("Provider=MSOLAP;Data Source=") + ConnectionString::quoteValue(value) + QStringLiteral(";X=y");
        const ConnectionString cs = ConnectionString::parse(text, ConnectionString::Reading::Strict);
        EXPECT_EQ(cs.value(QStringLiteral("Data Source")), value) << v;
        EXPECT_EQ(cs.value(QStringLiteral("X")), QStringLiteral("y")) << v;
    }
}

// Each case gives the expected target fields; an empty string or 0 means the field stays empty.
TEST(ConnectionString, LeadsToTheRightDatabase) {
    struct Case {
        const char* text;
        BackendKind kind;
        const char* file;
        const char* host;
        int port;
        const char* database;
        const char* user;
        const char* password;
        bool integrated;
    };
    // File-provider and file-driver strings give a file database, with backslashes in the path
    // turned into slashes. Server strings take host and port from "host,port" and drop an instance
    // name after a backslash. "(local)" leaves the host empty. Integrated security, through SSPI
    // or Trusted_Connection=Yes, clears any user and password given with it. A DSN or any other
    // driver falls to ODBC.
    const Case cases[] = {
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/Horalind3.mdb", BackendKind::FileDatabase, "/data/Horalind3.mdb", "", 0, "", "", "", false},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\Reports\\Horalind3.mdb", BackendKind::FileDatabase, "C:/Reports/Horalind3.mdb", "", 0, "", "", "", false},
        {"Driver={Microsoft Access Driver (*.mdb)};Dbq=/d/Horalind3.mdb;Uid=admin;Pwd=", BackendKind::FileDatabase, "/d/Horalind3.mdb", "", 0, "", "", "", false},
        {"DSN=MS Access Database;DBQ=/d/Horalind3.mdb;", BackendKind::FileDatabase, "/d/Horalind3.mdb", "", 0, "", "", "", false},
        {"Provider=SQLOLEDB.1;Persist Security Info=True;Password=p w;User ID=u;Data Source=db.example,5433;Initial Catalog=Horalind3SQL",
         BackendKind::PostgreSql, "", "db.example", 5433, "Horalind3SQL", "u", "p w", false},
        {"Provider=SQLOLEDB.1;Persist Security Info=True;Integrated Security=SSPI;Data Source=srv\\SQLEXPRESS;Initial Catalog=x",
         BackendKind::PostgreSql, "", "srv", 0, "x", "", "", true},
        {"Provider=SQLOLEDB.1;Integrated Security=SSPI;User ID=ignored;Password=ignored;Data Source=(local)", BackendKind::PostgreSql, "", "", 0, "", "", "", true},
        {"DRIVER=SQL Server;PWD=p;UID=u;SERVER=s;DATABASE=d", BackendKind::PostgreSql, "", "s", 0, "d", "u", "p", false},
        {"DRIVER=SQL Server;Trusted_Connection=Yes;SERVER=s;DATABASE=d", BackendKind::PostgreSql, "", "s", 0, "d", "", "", true},
        {"DSN=Payroll;UID=u;PWD=p", BackendKind::Odbc, "", "", 0, "", "", "", false},
        {"Driver={FreeTDS};Server=x;Database=y", BackendKind::Odbc, "", "", 0, "", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ConnectionTarget t = resolveTarget(QString::fromUtf8(c.text));
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.filePath, QString::fromUtf8(c.file));
        EXPECT_EQ(t.host, QString::fromUtf8(c.host));
        EXPECT_EQ(t.port, c.port);
        EXPECT_EQ(t.database, QString::fromUtf8(c.database));
        EXPECT_EQ(t.user, QString::fromUtf8(c.user));
        EXPECT_EQ(t.password, QString::fromUtf8(c.password));
        EXPECT_EQ(t.integratedSecurity, c.integrated);
        // For ODBC no fields are picked out; the whole original string is carried in odbc
        // unchanged.
        if (c.kind == BackendKind::Odbc) {
            EXPECT_EQ(t.odbc, QString::fromUtf8(c.text));
        }
    }
}

TEST(ConnectionString, RefusesWhatLeadsNowhere) {
    struct Case {
        const char* text;
        qint32 number;
    };
    // Each string must throw with the listed number: empty text, the cube provider, a file
    // provider with no data source, and server and database keys with no provider or driver.
    const Case cases[] = {
        {"", err::Unspecified},
        {"Provider=MSOLAP;Data Source=x.cub", err::ProviderNotFound},
        {"Provider=Microsoft.Jet.OLEDB.4.0", err::InvalidArgument},
        {"Server=x;Database=y", err::ProviderNotFound},
    };
    for (const Case& c : cases) {
        try {
            resolveTarget(QString::fromUtf8(c.text));
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const vb::Error& e) {
            EXPECT_EQ(e.number(), c.number) << c.text;
        }
    }
}

TEST(ConnectionString, RedactionHidesEveryPassword) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Provider=SQLOLEDB.1;Password=secret;User ID=u", "Provider=SQLOLEDB.1;Password=****;User ID=u"},
        {"Provider=SQLOLEDB.1;User ID=u;password = \"se;cr\"\"et\";Data Source=x", "Provider=SQLOLEDB.1;User ID=u;password = ****;Data Source=x"},
        {"DRIVER=SQL Server;PWD={a;b};UID=u", "DRIVER=SQL Server;PWD=****;UID=u"},
        {"Pwd=x", "Pwd=****"},
        {"Data Source=Passwords.mdb", "Data Source=Passwords.mdb"},
    };
    for (const auto& c : cases) EXPECT_EQ(ConnectionString::redact(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Badly quoted strings: whatever the parser reads as the password (and passes over behind
// it) is hidden, and no piece of it shows.
TEST(ConnectionString, RedactionOfBadlyQuotedPasswordsHidesWhatTheParserReads) {
    // in is the text, out the exact redacted result, and hidden the pieces that must not appear
    // anywhere in out. A quote that is never closed hides everything from the password to the end,
    // keys included. Text after a closing quote is hidden along with the quoted part.
    const struct {
        const char* in;
        const char* out;
        std::vector<const char*> hidden;
    } cases[] = {
        {"Password = 'S3cr3t;Pa55'word'", "Password = ****", {"S3cr3t", "Pa55", "word'"}},
        {"Provider=SQLOLEDB.1;Pwd=\"abc\"def;User ID=u", "Provider=SQLOLEDB.1;Pwd=****;User ID=u", {"abc", "def"}},
        {"DRIVER=SQL Server;PWD={a}bc;UID=u", "DRIVER=SQL Server;PWD=****;UID=u", {"a}", "bc"}},
        {"Provider=SQLOLEDB.1;User ID=u;Password='open;Data Source=x", "Provider=SQLOLEDB.1;User ID=u;Password=****",
         {"open", "Data Source"}},
        {"PWD={open;UID=u", "PWD=****", {"open", "UID"}},
        {"Password='it''s;mine';User ID=u", "Password=****;User ID=u", {"it", "mine"}},
        {"pwd =  \"two words\"  ;UID=u", "pwd =  ****;UID=u", {"two", "words"}},
        {"Password=ab'cd;UID=u", "Password=****;UID=u", {"ab", "cd"}},
        {"Password=;UID=u", "Password=****;UID=u", {}},
        {"Password=first;Data Source=x;PWD='second;third", "Password=****;Data Source=x;PWD=****", {"first", "second", "third"}},
        // A password key inside another key's quoted value is no key: the value shows as it is.
        {"Data Source=\"db;Password=x\";Password=real", "Data Source=\"db;Password=x\";Password=****", {"real"}},
        {"User ID=Password;Data Source=x", "User ID=Password;Data Source=x", {}},
    };
    for (const auto& c : cases) {
        const QString in = QString::fromUtf8(c.in);
        const QString out = ConnectionString::redact(in);
        EXPECT_EQ(out, QString::fromUtf8(c.out)) << c.in;
        // Both checks must hold: the exact expected output, and that none of the listed pieces
        // appears in it.
        for (const char* secret : c.hidden) EXPECT_FALSE(out.contains(QString::fromUtf8(secret))) << c.in << " shows " << secret;
        // The parser's own reading of the same text: what it takes as the password is gone.
        try {
            // The lenient parse of the same input is the reference, so redact and parse cannot
            // disagree about where a password ends. Every non-empty value parse assigns to
            // Password or PWD must be absent from the output. When parse throws on an open quote,
            // its message must already contain the redacted text.
            const ConnectionString cs = ConnectionString::parse(in);
            for (const auto& [key, value] : cs.pairs()) {
                if (!value.isEmpty() && (key.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0 ||
                                         key.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0)) {
                    EXPECT_FALSE(out.contains(value)) << c.in;
                }
            }
        } catch (const vb::Error& e) {
            // An open quote: the message of the parser shows the same redacted text.
            EXPECT_TRUE(e.description().contains(out)) << e.description().toStdString();
        }
    }
}
