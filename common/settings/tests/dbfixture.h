#pragma once
// Tests of the reports database access: the program-wide data-layer state reset around each
// test, the phrase table loaded (captions), the older database layouts built by statements,
// and fresh databases on the test server.
#include "settings_fixture.h"

#include "common/runtime/languages.h"
#include "common/runtime/phrasevariables.h"
#include "common/settings/connectiondialogs.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/schema.h"
#include "platform/ado/connection.h"
#include "platform/ado/dao.h"
#include "platform/ado/recordset.h"

#include "platform/ado/tests/dbtest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace adotest {
inline void PrintTo(Db kind, std::ostream* os) { *os << (kind == Db::File ? "File" : "Server"); }
}  // namespace adotest

namespace dbtest {

// The layouts a reports database moves through, and one that carries the mark of the current
// layout without an older part.
enum class Layout { Created, Middle, Current, MarkedWithoutEnabled };

inline const char* layoutName(Layout l) {
    switch (l) {
    case Layout::Created: return "Created";
    case Layout::Middle: return "Middle";
    case Layout::Current: return "Current";
    case Layout::MarkedWithoutEnabled: return "MarkedWithoutEnabled";
    }
    return "?";
}

inline void PrintTo(Layout l, std::ostream* os) { *os << layoutName(l); }

// Builds a layout with the statements of the old engine (the data layer carries them over to
// either database) and fills two values into each value table, a person and one report.
inline void buildLayout(const ado::ConnectionPtr& c, Layout layout, bool withMeta3 = true) {
    QStringList sql = {
        "CREATE TABLE tblReports (intReportID COUNTER PRIMARY KEY, numHours SINGLE, strSubject TEXT(255), "
        "strMonthName TEXT(255), strWeekdayName TEXT(255), dtmDate DATETIME, curCost CURRENCY, dteReported DATETIME, "
        "intPersonID LONG, intMeta1ID LONG, intMeta2ID LONG, intMeta3ID LONG)",
        "CREATE TABLE tblPersons (intPersonID COUNTER PRIMARY KEY, strPersonName TEXT(255))",
        "CREATE TABLE tblSettings (intSettingsID COUNTER PRIMARY KEY, intCostCarrier SHORT, intReportTo SHORT, "
        "strReportToValue TEXT(255))",
        "CREATE TABLE tblMetaLists (intMetaListID COUNTER PRIMARY KEY, strMetaListCaption TEXT(255), "
        "strMetaListCategoryCaption TEXT(255), strMetaListSuperCategoryCaption TEXT(255))",
    };
    for (int n = 1; n <= (withMeta3 ? 3 : 2); ++n)
        sql << QStringLiteral("CREATE TABLE tblMeta%1 (intMeta%1ID COUNTER PRIMARY KEY, strName TEXT(255), "
                              "strCategory TEXT(255), strSuperCategory TEXT(255), curRate CURRENCY)")
                   .arg(n);
    if (layout != Layout::Created) {
        sql << "CREATE TABLE tblOtherSettings (intSettingID COUNTER PRIMARY KEY, strPropName TEXT(255), strPropValue MEMO)"
            << "ALTER TABLE tblPersons ADD COLUMN strPersonCategory TEXT(255)";
    }
    if (layout == Layout::Current)
        for (int n = 1; n <= 3; ++n) sql << QStringLiteral("ALTER TABLE tblMeta%1 ADD COLUMN blnEnabled YESNO").arg(n);
    if (layout == Layout::Current || layout == Layout::MarkedWithoutEnabled)
        sql << "ALTER TABLE tblReports ADD COLUMN strBody MEMO";
    for (const QString& s : sql) c->Execute(s);
    for (int n = 1; n <= (withMeta3 ? 3 : 2); ++n) {
        c->Execute(QStringLiteral("INSERT INTO tblMeta%1 (strName) VALUES ('first')").arg(n));
        c->Execute(QStringLiteral("INSERT INTO tblMeta%1 (strName) VALUES ('second')").arg(n));
    }
    if (layout == Layout::Current)  // a value switched off stays so
        c->Execute(QStringLiteral("UPDATE tblMeta1 SET blnEnabled = False WHERE strName = 'second'"));
    c->Execute(QStringLiteral("INSERT INTO tblPersons (strPersonName) VALUES ('Ann')"));
    c->Execute(QStringLiteral("INSERT INTO tblReports (numHours, strSubject, intPersonID, intMeta1ID) VALUES (2, 'x', 1, 1)"));
}

// The names of a table's columns in table order (the side table of properties is no table).
inline QStringList columnsOf(const ado::ConnectionPtr& c, const QString& table) {
    QStringList names;
    for (const auto& f : ado::dao::OpenDatabase(c)->TableDef(table)->Fields()) names << f->Name();
    return names;
}

inline QStringList tablesOf(const ado::ConnectionPtr& c) {
    QStringList names;
    for (const auto& t : ado::dao::OpenDatabase(c)->TableDefs()) names << t->Name();
    names.sort();
    return names;
}

// The tables and columns of the current layout, in order.
inline const std::vector<std::pair<QString, QStringList>>& currentLayout() {
    static const std::vector<std::pair<QString, QStringList>> layout = {
        {"tblReports",
         {"intReportID", "numHours", "strSubject", "strMonthName", "strWeekdayName", "dtmDate", "curCost", "dteReported",
          "intPersonID", "intMeta1ID", "intMeta2ID", "intMeta3ID", "strBody"}},
        {"tblMeta1", {"intMeta1ID", "strName", "strCategory", "strSuperCategory", "curRate", "blnEnabled"}},
        {"tblMeta2", {"intMeta2ID", "strName", "strCategory", "strSuperCategory", "curRate", "blnEnabled"}},
        {"tblMeta3", {"intMeta3ID", "strName", "strCategory", "strSuperCategory", "curRate", "blnEnabled"}},
        {"tblPersons", {"intPersonID", "strPersonName", "strPersonCategory"}},
        {"tblSettings", {"intSettingsID", "intCostCarrier", "intReportTo", "strReportToValue"}},
        {"tblMetaLists", {"intMetaListID", "strMetaListCaption", "strMetaListCategoryCaption", "strMetaListSuperCategoryCaption"}},
        {"tblOtherSettings", {"intSettingID", "strPropName", "strPropValue"}},
    };
    return layout;
}

// The first column of a statement's rows, as text.
inline QStringList column(const ado::ConnectionPtr& c, const QString& sql) {
    QStringList out;
    auto rs = c->Execute(sql);
    while (!rs->Eof()) {
        out << rs->Fields(0).Value().toString();
        rs->MoveNext();
    }
    return out;
}

// The test server's connection string without a database, as the logon dialog builds it.
inline QString serverSource() {
    QString host = QStringLiteral("127.0.0.1"), port;
    for (const QString& part : qEnvironmentVariable("HORALIND_TEST_PG").split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (part.startsWith(QLatin1String("host="))) host = part.mid(5);
        if (part.startsWith(QLatin1String("port="))) port = part.mid(5);
    }
    return port.isEmpty() ? host : host + QLatin1Char(',') + port;
}

// Drops a database of the test server (quoted: the name keeps its letter case).
inline void dropServerDatabase(const QString& name) {
    try {
        auto c = ado::Connection::create();
        c->Open(adotest::serverConnectionString(QStringLiteral("postgres")));
        c->Execute(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(name));
        c->Close();
    } catch (const vb::Error&) {
    }
}

// The creation script as kept in the sources.
inline QString sourceScriptPath() {
    return QStringLiteral(HL_SETTINGS_SQL_DIR "/CreateDBHL.sql");
}

}  // namespace dbtest

// The data layer's program-wide state, reset around each test; English phrases.
class DbTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        hl::LoadLanguages(4);
        hl::gConnection.reset();
        hl::gGlobal = std::make_shared<hl::cGlobalSettings>();
        hl::gDBFolder.clear();
        hl::blnMayCreateDB = false;
        hl::gRunModal = nullptr;
    }
    void TearDown() override {
        hl::gRunModal = nullptr;
        hl::subCloseConnection();
        hl::gGlobal.reset();
        hl::gDBFolder.clear();
        hl::blnMayCreateDB = false;
        SettingsTest::TearDown();
    }
    // A folder in the sandbox, made when missing.
    QString folder(const QString& name) {
        const QString path = box.root() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }
    QStringList prompts() const {
        QStringList out;
        for (const auto& r : const_cast<DbTest*>(this)->box.dialogs().shown) out << r.prompt;
        return out;
    }
};
