// Server connection strings in ODBC form, and the ODBC data-source lookup.
#include "cube/cubebuilder.h"
#include "tests/support/seams.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace hl;

// Each case pairs an OLE DB connection text with the ODBC text expected from it. The driver part
// always comes first, even for empty input. Password, User ID, Data Source and Initial Catalog
// become PWD, UID, SERVER and DATABASE, keeping their input order. Integrated Security=SSPI
// becomes Trusted_Connection=Yes. Provider and Persist Security Info are left out. Keys in any
// other case, or already in ODBC form, pass through unchanged.
TEST(ConvertToOdbc, Cases) {
    struct Case {
        const char* oleDb;
        const char* odbc;
    };
    const Case cases[] = {
        {"Provider=SQLOLEDB.1;Persist Security Info=False;Password=p;User ID=u;Data Source=s;Initial Catalog=d",
         "DRIVER=SQL Server;PWD=p;UID=u;SERVER=s;DATABASE=d"},
        {"Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;Data Source=s;Initial Catalog=d",
         "DRIVER=SQL Server;Trusted_Connection=Yes;SERVER=s;DATABASE=d"},
        // Integrated Security=False is no trusted connection
        {"Provider=SQLOLEDB.1;Integrated Security=False;User ID=u;Password=p;Data Source=s", "DRIVER=SQL Server;UID=u;PWD=p;SERVER=s"},
        // a trailing ";" and empty parts are passed over
        {"Provider=SQLOLEDB.1;Data Source=s;;Initial Catalog=d;", "DRIVER=SQL Server;SERVER=s;DATABASE=d"},
        // a password keeps its "=" and its ";" (quoted), and is given in braces
        {"Password=a=b;User ID=u", "DRIVER=SQL Server;PWD=a=b;UID=u"},
        {"Password=\"x;y\";User ID=u", "DRIVER=SQL Server;PWD={x;y};UID=u"},
        // names compare with their exact case
        {"integrated security=SSPI; Data Source=s;Server=h;Database=db;DSN=n;Trusted_Connection=no",
         "DRIVER=SQL Server;Server=h;Database=db;DSN=n;Trusted_Connection=no"},
        {"", "DRIVER=SQL Server"},
    };
    // The OLE DB input is streamed into the failure message, so a failing case can be told apart
    // from the others in the loop.
    for (const Case& c : cases) EXPECT_EQ(fncConvertToODBC(QString::fromUtf8(c.oleDb)), QString::fromUtf8(c.odbc)) << c.oleDb;
}

namespace {

// Points ODBCINI and ODBCSYSINI at files inside the sandbox, so the lookup reads only the sources
// each case writes. Both variables are put back to their earlier values afterwards.
class DataSourceLookup : public testing::Test {
protected:
    void SetUp() override {
        savedIni = qgetenv("ODBCINI");
        savedSys = qgetenv("ODBCSYSINI");
        qputenv("ODBCINI", (box.root() + QStringLiteral("/odbc.ini")).toLocal8Bit());
        qputenv("ODBCSYSINI", (box.root() + QStringLiteral("/sys")).toLocal8Bit());
        QDir().mkpath(box.root() + QStringLiteral("/sys"));
    }
    void TearDown() override {
        restore("ODBCINI", savedIni);
        restore("ODBCSYSINI", savedSys);
    }
    // qgetenv gives a null array for a variable that was not set. Such a variable is unset again,
    // rather than being left set to an empty value.
    static void restore(const char* name, const QByteArray& value) {
        if (value.isNull()) qunsetenv(name);
        else qputenv(name, value);
    }
    // Writes one ini section per source name, each with a Driver and a Description line. An empty
    // list gives an empty file, so that level holds no sources at all.
    void write(const QString& file, const QStringList& sources) {
        QByteArray text;
        for (const QString& s : sources) text += "[" + s.toUtf8() + "]\nDriver = Nowhere\nDescription = a source\n\n";
        box.writeFile(file, text);
    }
    hltest::Sandbox box;
    QByteArray savedIni, savedSys;
};

}  // namespace

// The first case shows the match need not be the first source listed. The second shows the system
// file is searched when the user file holds none. The third shows a lowercase "access" is not
// found. In the last case, the over-long first name stops the scan before it reaches the matching
// source behind it, so the result is empty.
TEST_F(DataSourceLookup, Cases) {
    struct Case {
        QStringList user;
        QStringList system;
        const char* found;
    };
    const Case cases[] = {
        {{"dBASE Files", "MS Access Database", "Excel Files"}, {}, "MS Access Database"},
        {{}, {"Reports", "Access Reports"}, "Access Reports"},
        {{"access files", "Excel Files"}, {}, ""},
        {{}, {}, ""},
        // a name too long for the 32-character buffer ends the lookup
        {{"A data source with a much too long name", "MS Access Database"}, {}, ""},
    };
    for (const Case& c : cases) {
        write(QStringLiteral("odbc.ini"), c.user);
        write(QStringLiteral("sys/odbc.ini"), c.system);
        EXPECT_EQ(fncGetAccessDriver(), QLatin1String(c.found)) << c.user.join(',').toStdString() << c.system.join(',').toStdString();
    }
    // Checks that no marker file turned up in the real home folder, i.e. the lookup left the
    // user's own ODBC files alone.
    EXPECT_FALSE(QFile::exists(QDir::homePath() + QStringLiteral("/.odbc.ini.cube-test-marker")));
}
