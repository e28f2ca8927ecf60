/*
 * Tests the read and save of the common settings against a reports database, once on a file
 * database and once on a test server, and the read of the published XML copies from a web server
 * or a folder. The CommonSettings fixture builds the schema and, on the server, writes the
 * connection file beside an empty folder. It also clears the program's connection, settings object
 * and database folder, so each test starts with nothing open. seed() stores known rows and keeps
 * their generated keys in fields; snapshot() prints every table so a refused or failed save can be
 * compared with the state before it. Answering stands in for the user in the removed-value dialog:
 * it records what each dialog showed and plays queued answers in order. CommonSettingsWeb
 * publishes five copies into a folder and reads them over HTTP or from disk.
 */
#include "common/runtime/databasefolder.h"
#include "settings_fixture.h"

#include "common/runtime/languages.h"
#include "common/runtime/phrasevariables.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/resolveremoved.h"
#include "common/settings/xmlcode.h"
#include "gs_webserver.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/ado/recordset.h"
#include "platform/vb/variant.h"
#include "platform/win/folders.h"

#include "platform/ado/tests/dbtest.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QPushButton>

#include <QThread>
#include <atomic>
#include <thread>

using namespace hl;
using adotest::Db;

namespace {

// The value names in the order the dictionary keeps them; the expectations below list them sorted
// by name.
QStringList namesOf(const cMetaDictionary& list) { return list.MetaDic.Keys(); }

// One caption per list, in the order of MetaDataLists, so Meta1's caption comes first.
QStringList captionsOf(const cGlobalSettings& g) {
    QStringList out;
    for (const cMetaDictionary& l : g.MetaDataLists.Items()) out << l.Caption;
    return out;
}

// What a user does in the removed-value dialog, and what the dialog showed.
struct Answering {
    // Filled before the answer runs, so it shows the dialog as it opened, including the option
    // preselected from an earlier question.
    struct Shown {
        QString value, conflict;
        QStringList choices;
        bool removeChosen = false;
    };
    std::vector<Shown> shown;
    std::vector<std::function<void(frmResolveRemovedItem&)>> answers;

    // The responder captures this, so the Answering object must outlive every save that can open
    // the dialog; tests clear the responder before it goes out of scope. The nth dialog gets
    // answers[n], and every dialog beyond the queued answers is cancelled. With one answer and two
    // dialogs, for example, the second dialog is cancelled.
    void install() {
        setResolveRemovedResponder([this](frmResolveRemovedItem& d) {
            Shown s;
            s.value = d.lblValueToBeResolved->text();
            s.conflict = d.lblConflict->text();
            for (int i = 0; i < d.cmbMoveChoice->count(); ++i) s.choices << d.cmbMoveChoice->itemText(i);
            s.removeChosen = d.optRemoveReports->isChecked();
            const size_t at = shown.size();
            shown.push_back(s);
            if (at < answers.size()) answers[at](d);
            else d.cmdCancel->click();
        });
    }
};

// Chooses deleting the removed value's reports and confirms.
std::function<void(frmResolveRemovedItem&)> deleteReports() {
    return [](frmResolveRemovedItem& d) {
        d.optRemoveReports->setChecked(true);
        d.cmdOK->click();
    };
}
// findText returns -1 for a name that is not offered, which leaves no item current before OK is
// clicked.
std::function<void(frmResolveRemovedItem&)> moveReportsTo(const QString& name) {
    return [name](frmResolveRemovedItem& d) {
        d.optMoveReportsTo->setChecked(true);
        d.cmbMoveChoice->setCurrentIndex(d.cmbMoveChoice->findText(name));
        d.cmdOK->click();
    };
}
std::function<void(frmResolveRemovedItem&)> cancel() {
    return [](frmResolveRemovedItem& d) { d.cmdCancel->click(); };
}

}  // namespace

// ---- the database roads, on the file database and on the test server

class CommonSettings : public SettingsTest, public ::testing::WithParamInterface<Db> {
protected:
    // Language column 4 is loaded so the phrase variables have the texts the expectations use; the
    // missing-rows test checks LNGCUSTOMER reads Customer.
    void SetUp() override {
        SettingsTest::SetUp();
        LoadLanguages(4);
        QDir().mkpath(box.programFolder());
        db = std::make_unique<adotest::TestDatabase>(GetParam());
        // A database that cannot be provided, for example no test server, skips the test; any
        // other problem fails it.
        if (db->skipped()) GTEST_SKIP() << db->problem().toStdString();
        ASSERT_TRUE(db->problem().isEmpty()) << db->problem().toStdString();
        conn = db->open();
        adotest::createReportsSchema(conn);
        // The file database lives in its own folder. For the server a separate folder gets
        // HoralindConnection.txt holding the connection text, which is what the reads and saves
        // below are given as the database folder.
        if (GetParam() == Db::File) {
            dbFolder = db->folder();
        } else {
            dbFolder = box.root() + QStringLiteral("/dbfolder");
            QDir().mkpath(dbFolder);
            QFile f(dbFolder + QStringLiteral("/HoralindConnection.txt"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(db->connectionString().toUtf8());
        }
        // No program connection, a fresh settings object and the folder set for every test;
        // blnMayCreateDB is set false before each test.
        gConnection.reset();
        gGlobal = std::make_shared<cGlobalSettings>();
        gDBFolder = dbFolder;
        blnMayCreateDB = false;
    }
    // The responder is cleared before the dialog is released, and the program's connection is
    // closed before the test's own connection and database go.
    void TearDown() override {
        setResolveRemovedResponder(nullptr);
        releaseResolveRemovedItemDialog();
        subCloseConnection();
        gGlobal.reset();
        gDBFolder.clear();
        if (conn && conn->State() == ado::adStateOpen) conn->Close();
        conn.reset();
        db.reset();
        SettingsTest::TearDown();
    }

    // The values are bound to the ? marks in order; the return value is the affected row count
    // from Execute.
    long exec(const QString& sql, const QVariantList& values = {}) {
        auto cmd = ado::Command::create();
        cmd->setActiveConnection(conn);
        cmd->setCommandText(sql);
        long n = 0;
        cmd->Execute(&n, values);
        return n;
    }
    // NULL is shown as <null>, so it stays distinct from an empty text; tests comparing captions
    // turn it back into an empty text.
    QStringList column(const QString& sql) {
        QStringList out;
        auto rs = conn->Execute(sql);
        while (!rs->Eof()) {
            out << (vb::IsNull(rs->Fields(0).Value()) ? QStringLiteral("<null>") : rs->Fields(0).Value().toString());
            rs->MoveNext();
        }
        return out;
    }
    // n selects tblMeta<n> and its key column. A name with no row gives 0, which the tests read as
    // the row being gone.
    qint32 idOf(int n, const QString& name) {
        auto cmd = ado::Command::create();
        cmd->setActiveConnection(conn);
        cmd->setCommandText(QStringLiteral("select intMeta%1ID from tblMeta%1 where strName = ?").arg(n));
        auto rs = cmd->Execute(nullptr, {name});
        return rs->Eof() ? 0 : rs->Fields(0).Value().toInt();
    }
    // The super category is always "Super " followed by the name. The new key is found by name, so
    // names within one list must differ.
    qint32 addValue(int n, const QString& name, const QString& category = {}, double rate = 0, bool enabled = true) {
        exec(QStringLiteral("insert into tblMeta%1 (strName, strCategory, strSuperCategory, curRate, blnEnabled) values (?, ?, ?, ?, ?)").arg(n),
             {name, category, QString(QStringLiteral("Super ") + name), rate, enabled});
        return idOf(n, name);
    }
    // A meta2 of 0 is stored as NULL, so a report without a second value refers to no row.
    void addReport(const QString& subject, qint32 meta1, qint32 meta2 = 0) {
        exec(QStringLiteral("insert into tblReports (numHours, strSubject, intPersonID, intMeta1ID, intMeta2ID) values (?, ?, ?, ?, ?)"),
             {QVariant(1.5), subject, person, meta1, meta2 ? QVariant(meta2) : vb::Null()});
    }
    // Subjects sorted by text, so lists of reports compare regardless of insert order.
    QStringList reportsOf(int n, qint32 id) {
        QStringList out;
        auto cmd = ado::Command::create();
        cmd->setActiveConnection(conn);
        cmd->setCommandText(QStringLiteral("select strSubject from tblReports where intMeta%1ID = ? order by strSubject").arg(n));
        auto rs = cmd->Execute(nullptr, {id});
        while (!rs->Eof()) {
            out << rs->Fields(0).Value().toString();
            rs->MoveNext();
        }
        return out;
    }

    // Every row of the seed gone and the seed written again, for the next case of a table.
    void reseed() {
        for (const char* t : {"tblReports", "tblPersons", "tblMeta1", "tblMeta2", "tblMeta3", "tblSettings", "tblMetaLists", "tblOtherSettings"})
            exec(QStringLiteral("delete from %1").arg(QLatin1String(t)));
        seed();
    }
    // A filled database: settings, three caption rows, values in two lists, reports, other settings.
    void seed(bool withListRows = true) {
        exec(QStringLiteral("insert into tblSettings (intCostCarrier, intReportTo, strReportToValue) values (?, ?, ?)"),
             {2, 2, QStringLiteral("stored value")});
        if (withListRows) {
            const QString sql = QStringLiteral("insert into tblMetaLists (strMetaListCaption, strMetaListCategoryCaption, strMetaListSuperCategoryCaption) values (?, ?, ?)");
            exec(sql, {QStringLiteral("Client"), QStringLiteral("Branch"), QStringLiteral("Region")});
            exec(sql, {QStringLiteral("Activity"), QStringLiteral("-Phase"), vb::Null()});
            exec(sql, {QString(), QString(), QString()});
        }
        acme = addValue(1, QStringLiteral("Acme"), QStringLiteral("Big"), 120.5);
        beta = addValue(1, QStringLiteral("Beta"), QStringLiteral("Small"), 80);
        obrien = addValue(1, QStringLiteral("O'Brien"), QString(), 95.25, false);
        design = addValue(2, QStringLiteral("Design"));
        build = addValue(2, QStringLiteral("Build"));
        exec(QStringLiteral("insert into tblPersons (strPersonName) values (?)"), {QStringLiteral("Ann")});
        // The person's key is generated, so it is read back for addReport.
        person = column(QStringLiteral("select intPersonID from tblPersons")).first().toInt();
        addReport(QStringLiteral("r1 beta"), beta, design);
        addReport(QStringLiteral("r2 beta"), beta);
        addReport(QStringLiteral("r3 acme"), acme, build);
        addReport(QStringLiteral("r4 obrien"), obrien);
        const QString other = QStringLiteral("insert into tblOtherSettings (strPropName, strPropValue) values (?, ?)");
        exec(other, {QStringLiteral("ADDepartment"), QStringLiteral("1")});
        exec(other, {QStringLiteral("EnableItems"), QStringLiteral("0")});
    }

    // Every row of every settings and reports table, in key order.
    QString snapshot() {
        const std::pair<const char*, const char*> tables[] = {
            {"tblSettings", "intSettingsID"}, {"tblMetaLists", "intMetaListID"}, {"tblMeta1", "intMeta1ID"},
            {"tblMeta2", "intMeta2ID"},       {"tblMeta3", "intMeta3ID"},         {"tblOtherSettings", "intSettingID"},
            {"tblReports", "intReportID"},    {"tblPersons", "intPersonID"},
        };
        QString out;
        for (const auto& [table, key] : tables) {
            auto rs = conn->Execute(QStringLiteral("select * from %1 order by %2").arg(QLatin1String(table), QLatin1String(key)));
            out += QLatin1String(table) + QLatin1Char('\n');
            while (!rs->Eof()) {
                QStringList cells;
                for (int i = 0; i < rs->Fields().Count(); ++i) {
                    const QVariant v = rs->Fields(i).Value();
                    cells << (vb::IsNull(v) ? QStringLiteral("<null>") : v.toString());
                }
                out += cells.join(QLatin1Char('|')) + QLatin1Char('\n');
                rs->MoveNext();
            }
        }
        return out;
    }

    // The common settings program's read: option 2, no path, the database in its folder.
    void readAsCommonSettingsProgram() {
        setProgram(profileFor(Deliverable::CommonSettings));
        ASSERT_TRUE(gGlobal->ReadGlobalSettings(2, QString())) << box.dialogs().lastPrompt().toStdString();
    }

    std::unique_ptr<adotest::TestDatabase> db;
    ado::ConnectionPtr conn;
    QString dbFolder;
    qint32 acme = 0, beta = 0, obrien = 0, design = 0, build = 0, person = 0;
};

// Every CommonSettings test runs twice, once per database kind; dbName gives each instance its
// name.
INSTANTIATE_TEST_SUITE_P(Db, CommonSettings, ::testing::Values(Db::File, Db::Server), adotest::dbName);

// Each caller starts with a fresh settings object, its own folder and a preset target. After the
// read the stored target and everything else must match the seed. On the server, reporting and
// personal settings pass option 3 with the connection text; on the file database they pass option
// 2 with the folder.
TEST_P(CommonSettings, ReadContractOfEachCaller) {
    seed();
    const bool server = GetParam() == Db::Server;
    struct Caller {
        const char* name;
        Deliverable program;
        qint32 option;
        QString path;     // what the caller passes
        QString folder;   // gDBFolder
        qint32 presetTarget;
    };
    const QString personalValue = server ? db->connectionString() : dbFolder;
    const Caller callers[] = {
        {"reporting, personal target", Deliverable::Reporting, server ? 3 : 2, personalValue, personalValue, server ? 3 : 2},
        {"personal settings program", Deliverable::PersonalSettings, server ? 3 : 2, personalValue, personalValue, server ? 3 : 2},
        {"common settings program", Deliverable::CommonSettings, 2, QString(), dbFolder, 2},
        {"cube builder", Deliverable::Cube, 2, dbFolder, dbFolder, 2},
    };
    for (const Caller& c : callers) {
        SCOPED_TRACE(c.name);
        setProgram(profileFor(c.program));
        gGlobal = std::make_shared<cGlobalSettings>();
        gDBFolder = c.folder;
        gGlobal->ReportTo = c.presetTarget;
        gGlobal->ReportToValue = c.path;
        ASSERT_TRUE(gGlobal->ReadGlobalSettings(c.option, c.path)) << box.dialogs().lastPrompt().toStdString();
        const cGlobalSettings& g = *gGlobal;

        // One list per caption row, keyed Meta1 to Meta3, with Index 1 to 3.
        EXPECT_EQ(g.MetaDataLists.Keys(), (QStringList{"Meta1", "Meta2", "Meta3"}));
        EXPECT_EQ(g.CostCarrier, 2);
        EXPECT_EQ(g.ReportTo, 2) << "the stored target replaces the caller's";
        EXPECT_EQ(g.ReportToValue, QStringLiteral("stored value"));
        EXPECT_EQ(captionsOf(g), (QStringList{"Client", "Activity", ""}));
        const cMetaDictionary& customers = g.MetaDataLists.Item(QStringLiteral("Meta1"));
        const cMetaDictionary& tasks = g.MetaDataLists.Item(QStringLiteral("Meta2"));
        EXPECT_EQ(customers.Index, 1);
        EXPECT_EQ(tasks.Index, 2);
        EXPECT_EQ(g.MetaDataLists.Item(QStringLiteral("Meta3")).Index, 3);
        EXPECT_EQ(customers.CategoryCaption, QStringLiteral("Branch"));
        EXPECT_EQ(customers.SuperCategoryCaption, QStringLiteral("Region"));
        EXPECT_EQ(tasks.CategoryCaption, QStringLiteral("-Phase"));
        EXPECT_EQ(tasks.SuperCategoryCaption, QString());
        EXPECT_EQ(namesOf(customers), (QStringList{"Acme", "Beta", "O'Brien"}));
        EXPECT_EQ(namesOf(tasks), (QStringList{"Build", "Design"}));
        EXPECT_EQ(g.MetaDataLists.Item(QStringLiteral("Meta3")).MetaDic.Count(), 0);
        // Looked up by the lower-case name, so the dictionary is expected to find the value stored
        // with a capital letter.
        const cMetaData& a = customers.MetaDic.Item(QStringLiteral("acme"));
        EXPECT_EQ(a.ID, acme);
        EXPECT_EQ(a.Category, QStringLiteral("Big"));
        EXPECT_EQ(a.SuperCategory, QStringLiteral("Super Acme"));
        EXPECT_DOUBLE_EQ(a.HourlyRate, 120.5);
        EXPECT_TRUE(a.Enabled);
        EXPECT_FALSE(customers.MetaDic.Item(QStringLiteral("O'Brien")).Enabled);
        // The stored text "1" is expected back as a 16-bit integer.
        EXPECT_EQ(gGlobal->OtherSettings.GetValue(QStringLiteral("ADDepartment"), 2), QVariant(qint16(1)));
        EXPECT_FALSE(gConnection) << "the read closes the program's connection";
    }
    // Counted over all four callers: none of the reads may show a box.
    EXPECT_TRUE(box.dialogs().shown.empty()) << box.dialogs().lastPrompt().toStdString();
}

TEST_P(CommonSettings, MissingListRowsAreAddedWithDefaultCaptions) {
    // Zero rows and one row: the read adds the missing rows, with default captions for the first
    // two lists and an empty one for the third. An existing row keeps its caption.
    for (int existing : {0, 1}) {
        SCOPED_TRACE(existing);
        exec(QStringLiteral("delete from tblMetaLists"));
        if (existing) exec(QStringLiteral("insert into tblMetaLists (strMetaListCaption) values (?)"), {QStringLiteral("Client")});
        gGlobal = std::make_shared<cGlobalSettings>();
        ASSERT_TRUE(gGlobal->ReadGlobalSettings(2, dbFolder));
        const QStringList expected{existing ? QStringLiteral("Client") : LNGCUSTOMER, LNGTASK, QString()};
        EXPECT_EQ(captionsOf(*gGlobal), expected);
        EXPECT_EQ(LNGCUSTOMER, QStringLiteral("Customer")) << "the program's language";
        QStringList stored = column(QStringLiteral("select strMetaListCaption from tblMetaLists order by intMetaListID"));
        stored.replaceInStrings(QStringLiteral("<null>"), QString());
        EXPECT_EQ(stored, expected);
        // a second read adds nothing more
        ASSERT_TRUE(gGlobal->ReadGlobalSettings(2, dbFolder));
        EXPECT_EQ(column(QStringLiteral("select strMetaListCaption from tblMetaLists")).size(), 3);
    }
}

TEST_P(CommonSettings, EveryReadReplacesTheLists) {
    seed();
    ASSERT_TRUE(gGlobal->ReadGlobalSettings(2, dbFolder));
    ASSERT_EQ(namesOf(gGlobal->MetaDataLists.Item(QStringLiteral("Meta2"))), (QStringList{"Build", "Design"}));

    // Reports are cleared of list 2 first, because they refer to Build's row and would stop its
    // delete.
    exec(QStringLiteral("update tblReports set intMeta2ID = null"));
    exec(QStringLiteral("delete from tblMeta2 where strName = ?"), {QStringLiteral("Build")});
    exec(QStringLiteral("update tblMeta1 set curRate = ? where strName = ?"), {99.0, QStringLiteral("Acme")});
    exec(QStringLiteral("update tblMetaLists set strMetaListCaption = ? where strMetaListCaption = ?"), {QStringLiteral("Customer new"), QStringLiteral("Client")});
    exec(QStringLiteral("delete from tblOtherSettings where strPropName = ?"), {QStringLiteral("ADDepartment")});

    // The second read on the same object must show the deleted value gone, the new rate and the
    // new caption, and not keep the first read's lists. The missing ADDepartment reads as 0.
    ASSERT_TRUE(gGlobal->ReadGlobalSettings(2, dbFolder));
    EXPECT_EQ(gGlobal->MetaDataLists.Count(), 3);
    EXPECT_EQ(namesOf(gGlobal->MetaDataLists.Item(QStringLiteral("Meta2"))), (QStringList{"Design"}));
    EXPECT_DOUBLE_EQ(gGlobal->MetaDataLists.Item(QStringLiteral("Meta1")).MetaDic.Item(QStringLiteral("Acme")).HourlyRate, 99.0);
    EXPECT_EQ(gGlobal->MetaDataLists.Item(QStringLiteral("Meta1")).Caption, QStringLiteral("Customer new"));
    EXPECT_EQ(gGlobal->OtherSettings.GetValue(QStringLiteral("ADDepartment"), 2), QVariant(qint16(0)));
}

// A NULL enabled mark is read as enabled, with the values sorted by name among the others, in
// every list including the empty third one.
TEST_P(CommonSettings, ValuesWithoutAnEnabledMarkAreReadAsEnabled) {
    seed();
    // In each list one such value sorts first and one between the others.
    for (int n = 1; n <= 3; ++n)
        for (const QString& name : {QStringLiteral("Aa unmarked"), QStringLiteral("C unmarked")})
            exec(QStringLiteral("insert into tblMeta%1 (strName, curRate, blnEnabled) values (?, ?, ?)").arg(n), {name, 10.0, vb::Null()});

    ASSERT_TRUE(gGlobal->ReadGlobalSettings(2, dbFolder)) << box.dialogs().lastPrompt().toStdString();
    const QStringList expected[] = {
        {"Aa unmarked", "Acme", "Beta", "C unmarked", "O'Brien"},
        {"Aa unmarked", "Build", "C unmarked", "Design"},
        {"Aa unmarked", "C unmarked"},
    };
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const cMetaDictionary& list = gGlobal->MetaDataLists.Item(QStringLiteral("Meta%1").arg(n));
        EXPECT_EQ(namesOf(list), expected[n - 1]);
        for (const QString& name : {QStringLiteral("Aa unmarked"), QStringLiteral("C unmarked")}) {
            ASSERT_TRUE(list.MetaDic.Exists(name)) << name.toStdString();
            EXPECT_TRUE(list.MetaDic.Item(name).Enabled);
            EXPECT_DOUBLE_EQ(list.MetaDic.Item(name).HourlyRate, 10.0);
        }
    }
    const cMetaDictionary& customers = gGlobal->MetaDataLists.Item(QStringLiteral("Meta1"));
    EXPECT_TRUE(customers.MetaDic.Item(QStringLiteral("Acme")).Enabled);
    EXPECT_FALSE(customers.MetaDic.Item(QStringLiteral("O'Brien")).Enabled) << "a value marked disabled stays so";
    EXPECT_TRUE(box.dialogs().shown.empty()) << box.dialogs().lastPrompt().toStdString();
}

TEST_P(CommonSettings, AListThatCannotBeReadFailsTheRead) {
    seed();
    // A list table of another layout: its values cannot be read.
    exec(QStringLiteral("alter table tblMeta2 rename column strCategory to strGroup"));
    gGlobal = std::make_shared<cGlobalSettings>();
    EXPECT_FALSE(gGlobal->ReadGlobalSettings(2, dbFolder));
    // The lists already read before the failure are not kept either.
    EXPECT_EQ(gGlobal->MetaDataLists.Count(), 0) << "no list of a failed read is passed on";
    ASSERT_EQ(box.dialogs().shown.size(), 1u);
    const QString text = box.dialogs().lastPrompt();
    EXPECT_TRUE(text.startsWith(QStringLiteral("The common settings cannot be read:\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("tblMeta2"))) << text.toStdString();
    EXPECT_FALSE(gConnection) << "the read closes the program's connection";
}

// Each case starts from a copy of the read settings with list 2 emptied, which would delete its
// values if the save wrote anything, plus one gap. The save must return the refusal text, and the
// snapshot shows nothing was written.
TEST_P(CommonSettings, SaveRefusesIncompleteSettings) {
    seed();
    readAsCommonSettingsProgram();
    const QString before = snapshot();
    const QString refusal = LNGFAILEDSAVESETTINGS + QStringLiteral("\r\n") + LNGALLVALUESNOTFILLEDOUT;
    struct Case {
        const char* name;
        std::function<void(cGlobalSettings&)> change;
    };
    const Case cases[] = {
        {"first list empty", [](cGlobalSettings& g) { g.MetaDataLists.Item(QStringLiteral("Meta1")).MetaDic.RemoveAll(); }},
        {"no cost carrier", [](cGlobalSettings& g) { g.CostCarrier = 0; }},
        {"no target", [](cGlobalSettings& g) { g.ReportTo = 0; }},
        {"no target value", [](cGlobalSettings& g) { g.ReportToValue.clear(); }},
        {"no lists at all", [](cGlobalSettings& g) { g.MetaDataLists.RemoveAll(); }},
    };
    for (const Case& c : cases) {
        // A copy, so gGlobal stays as read for the next case.
        cGlobalSettings g = *gGlobal;
        g.MetaDataLists.Item(QStringLiteral("Meta2")).MetaDic.RemoveAll();  // would remove values if it saved
        c.change(g);
        EXPECT_EQ(g.SaveGlobalSettings(), refusal) << c.name;
    }
    EXPECT_EQ(snapshot(), before);
}

// Each case reseeds and reads again, so every answer meets the same rows. Beta is removed, Gamma
// added, a category and the cost carrier changed and a setting switched on. The move choices offer
// the remaining values plus Gamma, and never Beta itself.
TEST_P(CommonSettings, SaveWritesValuesAndResolvesARemovedValue) {
    struct Case {
        const char* name;
        std::function<void(frmResolveRemovedItem&)> answer;
        QStringList betaReportsAfter;   // reports of the old Beta row
        QStringList gammaReportsAfter;  // reports of the new value
        bool betaRowStays;
    };
    const Case cases[] = {
        {"delete the reports", deleteReports(), {}, {}, false},
        {"move the reports", moveReportsTo(QStringLiteral("Gamma")), {}, {"r1 beta", "r2 beta"}, false},
        {"cancel", cancel(), {"r1 beta", "r2 beta"}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reseed();
        readAsCommonSettingsProgram();
        cMetaDictionary& customers = gGlobal->MetaDataLists.Item(QStringLiteral("Meta1"));
        customers.MetaDic.Remove(QStringLiteral("Beta"));
        customers.AddMeta(QStringLiteral("Gamma"), QStringLiteral("New"), 50.0, 0, QStringLiteral("Top"), true);
        customers.MetaDic.Item(QStringLiteral("Acme")).Category = QStringLiteral("Bigger");
        gGlobal->CostCarrier = 3;
        gGlobal->OtherSettings.SetValue(QStringLiteral("EnableItems"), QStringLiteral("1"));
        Answering user;
        user.answers = {c.answer};
        user.install();

        EXPECT_EQ(gGlobal->SaveGlobalSettings(), QString());

        ASSERT_EQ(user.shown.size(), 1u);
        EXPECT_EQ(user.shown[0].value, QStringLiteral("Beta"));
        EXPECT_EQ(user.shown[0].conflict, LNGCONFLICTVALUE);
        EXPECT_EQ(user.shown[0].choices, (QStringList{"Acme", "O'Brien", "Gamma"}));
        const qint32 gamma = idOf(1, QStringLiteral("Gamma"));
        ASSERT_NE(gamma, 0);
        // The save writes the generated key of the new row back into the value held in memory.
        EXPECT_EQ(customers.MetaDic.Item(QStringLiteral("Gamma")).ID, gamma) << "the new row's key goes back to the value";
        EXPECT_EQ(column(QStringLiteral("select strCategory from tblMeta1 where strName = 'Gamma'")), QStringList{"New"});
        EXPECT_EQ(column(QStringLiteral("select curRate from tblMeta1 where strName = 'Gamma'")), QStringList{"50"});
        EXPECT_EQ(column(QStringLiteral("select strCategory from tblMeta1 where strName = 'Acme'")), QStringList{"Bigger"});
        EXPECT_EQ(idOf(1, QStringLiteral("Acme")), acme);
        // Only cancelling keeps Beta's row and its reports; the save still returns no refusal and
        // writes the other changes, as the cost carrier check shows for all three answers.
        EXPECT_EQ(idOf(1, QStringLiteral("Beta")) != 0, c.betaRowStays);
        EXPECT_EQ(reportsOf(1, beta), c.betaReportsAfter);
        EXPECT_EQ(reportsOf(1, gamma), c.gammaReportsAfter);
        EXPECT_EQ(reportsOf(1, acme), QStringList{"r3 acme"});
        // Deleting Beta's reports also removes r1 beta, the only report on Design.
        EXPECT_EQ(reportsOf(2, design), c.name == std::string("delete the reports") ? QStringList{} : QStringList{"r1 beta"});
        EXPECT_EQ(column(QStringLiteral("select intCostCarrier from tblSettings")), QStringList{"3"});
        EXPECT_EQ(column(QStringLiteral("select strPropValue from tblOtherSettings where strPropName = 'EnableItems'")), QStringList{"1"});
        EXPECT_FALSE(gConnection);
        // The responder captures user, which ends with this pass of the loop.
        setResolveRemovedResponder(nullptr);
    }
}

// A value removed while no report used it gets one between the question about another value
// and the save: the save stops and names it, without the statement or the server's words;
// what was typed stays, and the next OK asks about its reports and saves. Nothing is lost.
TEST_P(CommonSettings, AValueUsedByAReportStoredMeanwhileIsNamedAndTheNextOKSaves) {
    // Added before seed(), so this extra value has a key but no report when the settings are read.
    const qint32 berg = addValue(1, QStringLiteral("Berg & Sons"));
    seed();
    readAsCommonSettingsProgram();
    cMetaDictionary& customers = gGlobal->MetaDataLists.Item(QStringLiteral("Meta1"));
    customers.MetaDic.Remove(QStringLiteral("Berg & Sons"));
    customers.MetaDic.Remove(QStringLiteral("Beta"));
    customers.AddMeta(QStringLiteral("Gamma"), QStringLiteral("New"), 50.0, 0, QString(), true);
    gGlobal->CostCarrier = 3;
    Answering user;
    // The report on the extra value is stored while the Beta question is open, between the save's
    // first look at the values and its writes.
    user.answers = {[&](frmResolveRemovedItem& d) {
        // another user reports on Berg & Sons while the administrator decides about Beta
        addReport(QStringLiteral("r5 berg"), berg);
        deleteReports()(d);
    }};
    user.install();

    const QString refusal = gGlobal->SaveGlobalSettings();
    ASSERT_EQ(user.shown.size(), 1u);
    EXPECT_EQ(user.shown[0].value, QStringLiteral("Beta"));
    EXPECT_TRUE(refusal.contains(QStringLiteral("Berg & Sons is used by a report stored a moment ago; press OK to decide again what "
                                                "happens to its reports.")))
        << refusal.toStdString();
    // The refusal must not reveal the statement, table, constraint or the server's error code.
    for (const char* inner : {"Delete", "tblMeta", "constraint", "23503", "statement", "foreign"})
        EXPECT_FALSE(refusal.contains(QLatin1String(inner), Qt::CaseInsensitive)) << inner << ": " << refusal.toStdString();
    EXPECT_TRUE(box.dialogs().shown.empty()) << "no error report";
    EXPECT_FALSE(errorReported());
    // nothing written; the report stored meanwhile stays, and so does what was typed
    EXPECT_EQ(reportsOf(1, berg), QStringList{"r5 berg"});
    EXPECT_EQ(idOf(1, QStringLiteral("Beta")), beta);
    EXPECT_EQ(idOf(1, QStringLiteral("Gamma")), 0);
    // The cost carrier is still 2 in the table and still 3 in memory, so the next OK can save what
    // was typed.
    EXPECT_EQ(column(QStringLiteral("select intCostCarrier from tblSettings")), QStringList{"2"});
    EXPECT_FALSE(customers.MetaDic.Exists(QStringLiteral("Berg & Sons")));
    EXPECT_FALSE(customers.MetaDic.Exists(QStringLiteral("Beta")));
    EXPECT_TRUE(customers.MetaDic.Exists(QStringLiteral("Gamma")));
    EXPECT_EQ(gGlobal->CostCarrier, 3);

    // OK again: both values are asked about now, and the save goes through
    Answering again;
    again.answers = {moveReportsTo(QStringLiteral("Acme")), deleteReports()};
    // The first Answering's responder is dropped before the second one is installed.
    setResolveRemovedResponder(nullptr);
    again.install();
    ASSERT_EQ(gGlobal->SaveGlobalSettings(), QString());
    // Both removed values are asked about in the dictionary's name order. The extra value's
    // reports, including r5, move to the first value, and Beta's are deleted.
    ASSERT_EQ(again.shown.size(), 2u);
    EXPECT_EQ(again.shown[0].value, QStringLiteral("Berg & Sons"));
    EXPECT_EQ(again.shown[1].value, QStringLiteral("Beta"));
    EXPECT_EQ(idOf(1, QStringLiteral("Berg & Sons")), 0);
    EXPECT_EQ(idOf(1, QStringLiteral("Beta")), 0);
    EXPECT_EQ(reportsOf(1, acme), (QStringList{"r3 acme", "r5 berg"}));
    EXPECT_EQ(column(QStringLiteral("select strSubject from tblReports order by strSubject")),
              (QStringList{"r3 acme", "r4 obrien", "r5 berg"}));
    EXPECT_EQ(column(QStringLiteral("select intCostCarrier from tblSettings")), QStringList{"3"});
    EXPECT_NE(idOf(1, QStringLiteral("Gamma")), 0);
}

// On the server a report storing a removed value while the save runs (its transaction still
// open when the save comes to the value) is waited for: the save takes the value's row first,
// so the move takes that report too, and nothing fails.
// (The file database's save holds the write lock from its transaction's start.)
class CommonSettingsOnServer : public CommonSettings {};
// Runs only on the server; the file database's save holds the write lock for its whole
// transaction, so no report can be stored meanwhile.
INSTANTIATE_TEST_SUITE_P(Db, CommonSettingsOnServer, ::testing::Values(Db::Server), adotest::dbName);

TEST_P(CommonSettingsOnServer, AReportStoringTheRemovedValueDuringTheSaveIsMovedWithTheOthers) {
    seed();
    readAsCommonSettingsProgram();
    cMetaDictionary& customers = gGlobal->MetaDataLists.Item(QStringLiteral("Meta1"));
    customers.MetaDic.Remove(QStringLiteral("Beta"));
    std::atomic<bool> inserted{false}, waitedFor{false};
    std::thread reporter;
    Answering user;
    user.answers = {[&](frmResolveRemovedItem& d) {
        // The reporter inserts a Beta report in an open transaction on its own connection, then
        // polls the server's activity view on a second connection until some session waits for a
        // lock. It polls at most 600 times at 50 ms, about 30 seconds, and then commits. The
        // caught branch also sets inserted, so the answer below does not wait forever.
        reporter = std::thread([&] {
          try {
            auto c = db->open();
            auto watch = db->open();
            c->BeginTrans();
            auto cmd = ado::Command::create();
            cmd->setActiveConnection(c);
            cmd->setCommandText(QStringLiteral("insert into tblReports (numHours, strSubject, intPersonID, intMeta1ID) values (?, ?, ?, ?)"));
            cmd->Execute(nullptr, {QVariant(2.0), QStringLiteral("r5 beta, stored meanwhile"), person, beta});
            inserted = true;
            // commits once the save waits for it
            for (int i = 0; i < 600 && !waitedFor; ++i) {
                auto rs = watch->Execute(QStringLiteral(
                    "select count(*) from pg_stat_activity where wait_event_type = 'Lock' and datname = current_database()"));
                waitedFor = rs->Fields(0).Value().toLongLong() > 0;
                if (!waitedFor) QThread::msleep(50);
            }
            c->CommitTrans();
            c->Close();
            watch->Close();
          } catch (const vb::Error& e) {
            ADD_FAILURE() << "the reporter failed: " << e.description().toStdString();
            inserted = true;
          }
        });
        while (!inserted) QThread::msleep(10);
        moveReportsTo(QStringLiteral("Acme"))(d);
    }};
    user.install();
    const QString result = gGlobal->SaveGlobalSettings();
    // Joined before the checks, so the commit has happened and waitedFor is final.
    if (reporter.joinable()) reporter.join();
    EXPECT_EQ(result, QString());
    EXPECT_TRUE(waitedFor) << "the save did not wait for the report";
    EXPECT_EQ(idOf(1, QStringLiteral("Beta")), 0);
    EXPECT_EQ(reportsOf(1, acme), (QStringList{"r1 beta", "r2 beta", "r3 acme", "r5 beta, stored meanwhile"}));
}

// A rename done as remove plus add makes a new row with a new key. Moving Beta's reports to Bravo
// keeps them, and Beta's row is deleted.
TEST_P(CommonSettings, RenamedValueTakesTheReportsOfItsOldName) {
    seed();
    readAsCommonSettingsProgram();
    cMetaDictionary& customers = gGlobal->MetaDataLists.Item(QStringLiteral("Meta1"));
    customers.MetaDic.Remove(QStringLiteral("Beta"));
    customers.AddMeta(QStringLiteral("Bravo"), QStringLiteral("Small"), 80, 0, {}, true);
    Answering user;
    user.answers = {moveReportsTo(QStringLiteral("Bravo"))};
    user.install();
    ASSERT_EQ(gGlobal->SaveGlobalSettings(), QString());
    ASSERT_EQ(user.shown.size(), 1u);
    EXPECT_EQ(user.shown[0].value, QStringLiteral("Beta"));
    const qint32 bravo = idOf(1, QStringLiteral("Bravo"));
    EXPECT_NE(bravo, beta);
    EXPECT_EQ(reportsOf(1, bravo), (QStringList{"r1 beta", "r2 beta"}));
    EXPECT_EQ(idOf(1, QStringLiteral("Beta")), 0);
}

// The copy keeps the value's key, so adding it under the new spelling reads as the same value. No
// question is asked, and the row keeps its key and its report.
TEST_P(CommonSettings, ValueRenamedInLetterCaseKeepsItsRow) {
    seed();
    readAsCommonSettingsProgram();
    cMetaDictionary& customers = gGlobal->MetaDataLists.Item(QStringLiteral("Meta1"));
    cMetaData renamed = customers.MetaDic.Item(QStringLiteral("Acme"));
    customers.MetaDic.Remove(QStringLiteral("Acme"));
    renamed.MetaName = QStringLiteral("ACME");
    customers.MetaDic.Add(renamed.MetaName, renamed);
    Answering user;
    user.install();
    ASSERT_EQ(gGlobal->SaveGlobalSettings(), QString());
    EXPECT_TRUE(user.shown.empty()) << "no value was removed";
    EXPECT_EQ(column(QStringLiteral("select strName from tblMeta1 order by intMeta1ID")), (QStringList{"ACME", "Beta", "O'Brien"}));
    EXPECT_EQ(reportsOf(1, acme), QStringList{"r3 acme"});
}

TEST_P(CommonSettings, TwoRemovedValuesAskTwiceAndKeepTheOption) {
    seed();
    readAsCommonSettingsProgram();
    cMetaDictionary& customers = gGlobal->MetaDataLists.Item(QStringLiteral("Meta1"));
    customers.MetaDic.Remove(QStringLiteral("Beta"));
    customers.MetaDic.Remove(QStringLiteral("O'Brien"));
    Answering user;
    // The second answer only clicks OK, so it uses the option preselected from the first answer,
    // and the disabled value's report is deleted as well.
    user.answers = {deleteReports(), [](frmResolveRemovedItem& d) { d.cmdOK->click(); }};
    user.install();
    ASSERT_EQ(gGlobal->SaveGlobalSettings(), QString());
    ASSERT_EQ(user.shown.size(), 2u);
    EXPECT_EQ(user.shown[0].value, QStringLiteral("Beta"));
    EXPECT_EQ(user.shown[1].value, QStringLiteral("O'Brien"));
    EXPECT_TRUE(user.shown[1].removeChosen) << "the second question starts with the first answer's option";
    EXPECT_EQ(column(QStringLiteral("select strName from tblMeta1")), QStringList{"Acme"});
    EXPECT_EQ(column(QStringLiteral("select strSubject from tblReports order by strSubject")), QStringList{"r3 acme"});
}

TEST_P(CommonSettings, FailureInTheMiddleLeavesTheDatabaseAsItWas) {
    seed();
    // a constraint the last step of the save breaks, after values, reports, settings and
    // captions have been written
    exec(QStringLiteral("create unique index uxSettingValue on tblOtherSettings (strPropValue)"));
    readAsCommonSettingsProgram();
    const QString before = snapshot();

    cMetaDictionary& customers = gGlobal->MetaDataLists.Item(QStringLiteral("Meta1"));
    customers.MetaDic.Remove(QStringLiteral("Beta"));
    customers.AddMeta(QStringLiteral("Gamma"), {}, 10, 0, {}, true);
    customers.MetaDic.Item(QStringLiteral("Acme")).Category = QStringLiteral("changed");
    gGlobal->MetaDataLists.Item(QStringLiteral("Meta2")).Caption = QStringLiteral("changed");
    gGlobal->CostCarrier = 4;
    gGlobal->OtherSettings.SetValue(QStringLiteral("HidePersonalMore"), QStringLiteral("1"));  // same value as ADDepartment
    Answering user;
    user.answers = {moveReportsTo(QStringLiteral("Gamma"))};
    user.install();
    // Queued before the save, so the error box's question gets No.
    box.dialogs().answers.push_back(win::vbNo);  // no error mail

    // The central error handler ends the program after its report. The equal snapshot shows that
    // the values, reports, settings and captions written before the failure were all undone.
    EXPECT_THROW(gGlobal->SaveGlobalSettings(), hltest::ProgramEnded);
    EXPECT_EQ(user.shown.size(), 1u);
    ASSERT_FALSE(box.dialogs().shown.empty()) << "the failure is reported";
    EXPECT_FALSE(gConnection);
    EXPECT_EQ(snapshot(), before);
}

// A save that expects the stored settings as they were read writes only while they are: a
// change someone else saved meanwhile (to anything the window saves) refuses it before
// anything is asked or written, and the refusal names what changed.
TEST_P(CommonSettings, ASaveExpectingTheStoredSettingsWritesOnlyWhileTheyAreAsRead) {
    // Each case reseeds, reads, takes the stored state, applies one change as another user, and
    // then saves with that state expected. Only the case with no change goes through. Every other
    // case is refused before the dialog opens, names what changed, and leaves exactly one
    // difference between the read state and the state found at refusal.
    struct Case {
        const char* name;
        QString meanwhile;  // saved by someone else after the read; empty: nothing
        QString named;      // what the refusal names
    };
    const Case cases[] = {
        {"nothing changed", QString(), QString()},
        {"a value renamed", QStringLiteral("update tblMeta1 set strName = 'Acme Ltd' where strName = 'Acme'"),
         QStringLiteral("the values of list 1 (Client): changed \"Acme\" now \"Acme Ltd\"")},
        {"a value added", QStringLiteral("insert into tblMeta3 (strName) values ('New')"), QStringLiteral("the values of list 3: added \"New\"")},
        {"a category changed", QStringLiteral("update tblMeta2 set strCategory = 'Other' where strName = 'Build'"),
         QStringLiteral("changed \"Build\"")},
        {"a rate changed", QStringLiteral("update tblMeta1 set curRate = 1 where strName = 'Acme'"), QStringLiteral("changed \"Acme\"")},
        {"an enabled mark", QStringLiteral("update tblMeta2 set blnEnabled = 0 where strName = 'Build'"), QStringLiteral("changed \"Build\"")},
        {"a caption changed", QStringLiteral("update tblMetaLists set strMetaListCaption = 'Clients' where strMetaListCaption = 'Client'"),
         QStringLiteral("the captions of the lists")},
        {"the cost carrier", QStringLiteral("update tblSettings set intCostCarrier = 1"), QStringLiteral("the cost carrier")},
        {"the report target", QStringLiteral("update tblSettings set strReportToValue = 'http://elsewhere'"), QStringLiteral("the report target")},
        {"an other setting", QStringLiteral("insert into tblOtherSettings (strPropName, strPropValue) values ('HidePersonalMore', '1')"),
         QStringLiteral("the other settings \"HidePersonalMore\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reseed();
        readAsCommonSettingsProgram();
        const cStoredSettings read = cStoredSettings::fncRead();
        // The program's connection is closed before the change made by another user and before the
        // save.
        subCloseConnection();
        ASSERT_FALSE(read.isEmpty());
        if (!c.meanwhile.isEmpty()) exec(c.meanwhile);
        // Taken after that change, so the comparison covers only what the save itself wrote.
        const QString before = snapshot();
        gGlobal->MetaDataLists.Item(QStringLiteral("Meta1")).MetaDic.Remove(QStringLiteral("Beta"));
        gGlobal->CostCarrier = 3;
        Answering user;
        user.answers = {deleteReports()};
        user.install();
        gGlobal->ExpectedStored = read;
        const QString result = gGlobal->SaveGlobalSettings();
        // Cleared right after the save, so later saves in the loop are not compared against this
        // read.
        gGlobal->ExpectedStored = cStoredSettings();
        EXPECT_FALSE(gConnection);
        if (c.named.isEmpty()) {
            EXPECT_EQ(result, QString());
            EXPECT_EQ(user.shown.size(), 1u);
            EXPECT_EQ(idOf(1, QStringLiteral("Beta")), 0);
        } else {
            EXPECT_TRUE(result.contains(QStringLiteral("Someone else saved"))) << result.toStdString();
            EXPECT_TRUE(result.contains(c.named)) << result.toStdString();
            EXPECT_TRUE(user.shown.empty()) << "nothing is asked";
            EXPECT_EQ(snapshot(), before);
            EXPECT_FALSE(gGlobal->StoredAtRefusal.isEmpty());
            EXPECT_EQ(gGlobal->StoredAtRefusal.fncChangesSince(read).size(), 1);
        }
        gGlobal->StoredAtRefusal = cStoredSettings();
        setResolveRemovedResponder(nullptr);
    }
}

// List 2 keeps its row with an empty caption, so list 3's caption stays in the third row. A new
// read does not refill the empty caption with a default, because only missing rows get defaults.
TEST_P(CommonSettings, ListWithoutCaptionKeepsItsRowSoTheNextListKeepsItsOwn) {
    seed();
    readAsCommonSettingsProgram();
    auto& lists = gGlobal->MetaDataLists;
    lists.Item(QStringLiteral("Meta2")).Caption.clear();  // the second list taken out of use
    lists.Item(QStringLiteral("Meta2")).CategoryCaption.clear();
    lists.Item(QStringLiteral("Meta3")).Caption = QStringLiteral("Phase");
    lists.Item(QStringLiteral("Meta3")).CategoryCaption = QStringLiteral("Stage");
    Answering user;
    user.install();
    ASSERT_EQ(gGlobal->SaveGlobalSettings(), QString());

    QStringList stored = column(QStringLiteral("select strMetaListCaption from tblMetaLists order by intMetaListID"));
    stored.replaceInStrings(QStringLiteral("<null>"), QString());
    EXPECT_EQ(stored, (QStringList{"Client", "", "Phase"}));
    gGlobal = std::make_shared<cGlobalSettings>();
    ASSERT_TRUE(gGlobal->ReadGlobalSettings(2, QString()));
    EXPECT_EQ(captionsOf(*gGlobal), (QStringList{"Client", "", "Phase"})) << "the unused list does not come back with a default caption";
    EXPECT_EQ(gGlobal->MetaDataLists.Item(QStringLiteral("Meta3")).CategoryCaption, QStringLiteral("Stage"));
}

// Target 2 runs first, so its check for no XML files beside the database is not confused by files
// that target 1 writes. The foreign-script value added to list 2 checks that text outside ISO
// 8859-1 survives the copies.
TEST_P(CommonSettings, XmlCopiesOnlyForTheWebTargetAndTheyReadBack) {
    seed();
    const QString xmlFolder = fncDatabaseFolder();  // the copies go beside the database
    const QString foreign = QString::fromUtf8("Жанна & Søn");
    for (qint32 target : {2, 1}) {
        SCOPED_TRACE(target);
        gGlobal = std::make_shared<cGlobalSettings>();
        readAsCommonSettingsProgram();
        gGlobal->ReportTo = target;
        gGlobal->ReportToValue = target == 1 ? QStringLiteral("http://intranet.example/hl") : dbFolder;
        gGlobal->MetaDataLists.Item(QStringLiteral("Meta2")).AddMeta(foreign, {}, 0, 0, {}, true);
        Answering user;
        user.install();
        ASSERT_EQ(gGlobal->SaveGlobalSettings(), QString());
        const QStringList files = QDir(xmlFolder).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
        if (target != 1) {
            EXPECT_TRUE(files.isEmpty()) << files.join(QLatin1Char(' ')).toStdString();
            continue;
        }
        EXPECT_EQ(files, (QStringList{"HLMeta1.xml", "HLMeta2.xml", "HLMeta3.xml", "HLMetaLists.xml", "HLSettings.xml"}));
    }

    // a web-target client reads the copies from the web server, and from a folder
    gstest::WebServer server;
    server.serveFolder(QStringLiteral("/hl"), xmlFolder);
    // Closed before the reads of the copies, which start with no connection.
    subCloseConnection();
    const QStringList paths{server.base() + QStringLiteral("/hl/"), xmlFolder};
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        setProgram(profileFor(Deliverable::Reporting));
        gGlobal = std::make_shared<cGlobalSettings>();
        gDBFolder = path;  // the reporting program's database folder is its personal value
        ASSERT_TRUE(gGlobal->ReadGlobalSettings(1, path)) << box.dialogs().lastPrompt().toStdString();
        const cGlobalSettings& g = *gGlobal;
        EXPECT_EQ(g.ReportTo, 1);
        EXPECT_EQ(g.ReportToValue, QStringLiteral("http://intranet.example/hl"));
        EXPECT_EQ(g.CostCarrier, 2);
        EXPECT_EQ(captionsOf(g), (QStringList{"Client", "Activity", ""}));
        const cMetaDictionary& customers = g.MetaDataLists.Item(QStringLiteral("Meta1"));
        EXPECT_EQ(namesOf(customers), (QStringList{"Acme", "Beta", "O'Brien"}));
        // Copies carry names only. Keys are numbered by position from 1, categories are empty,
        // rates are 0 and every value is enabled.
        for (int i = 0; i < customers.MetaDic.Count(); ++i) {  // names only
            const cMetaData& v = customers.MetaDic.ItemAt(i);
            EXPECT_EQ(v.ID, i + 1);
            EXPECT_TRUE(v.Category.isEmpty());
            EXPECT_EQ(v.HourlyRate, 0.0);
            EXPECT_TRUE(v.Enabled);
        }
        EXPECT_TRUE(g.MetaDataLists.Item(QStringLiteral("Meta2")).MetaDic.Exists(foreign)) << "text outside ISO 8859-1 survives";
        EXPECT_EQ(g.OtherSettings.DicList.Count(), 0) << "no database in the database folder";
    }
}

// ---- the web road's failures (no database)

class CommonSettingsWeb : public SettingsTest {
protected:
    // Each test starts with the five copies published in its own folder and with no connection.
    void SetUp() override {
        SettingsTest::SetUp();
        LoadLanguages(4);
        folder = box.root() + QStringLiteral("/published");
        QDir().mkpath(folder);
        publish();
        gGlobal = std::make_shared<cGlobalSettings>();
        gConnection.reset();
    }
    void TearDown() override {
        subCloseConnection();
        gGlobal.reset();
        gDBFolder.clear();
        SettingsTest::TearDown();
    }

    // Field type by name prefix: names beginning with int become integers and every other field a
    // wide text of 255 characters. Each value list fills one row in field order.
    static ado::RecordsetPtr rows(const QStringList& fields, const QList<QVariantList>& values) {
        auto rs = ado::Recordset::create();
        for (const QString& f : fields)
            rs->Fields().Append(f, f.startsWith(QLatin1String("int")) ? ado::adInteger : ado::adVarWChar, f.startsWith(QLatin1String("int")) ? 0 : 255);
        rs->Open();
        for (const QVariantList& r : values) {
            rs->AddNew();
            for (int i = 0; i < r.size(); ++i) rs->Fields(i).setValue(r[i]);
            rs->Update();
        }
        return rs;
    }
    // The five copies as the common settings program publishes them.
    void publish() {
        // Settings target 1, two caption rows, two values in list 1, one in list 2 and none in
        // list 3.
        subSaveADRToXML(*rows({"intSettingsID", "intCostCarrier", "intReportTo", "strReportToValue"}, {{1, 1, 1, QStringLiteral("http://x")}}),
                        folder + QStringLiteral("/HLSettings.xml"));
        subSaveADRToXML(*rows({"intMetaListID", "strMetaListCaption", "strMetaListCategoryCaption", "strMetaListSuperCategoryCaption"},
                              {{1, QStringLiteral("Client"), QString(), QString()}, {2, QStringLiteral("Task"), QString(), QString()}}),
                        folder + QStringLiteral("/HLMetaLists.xml"));
        subSaveADRToXML(*rows({"strName"}, {{QStringLiteral("Acme")}, {QStringLiteral("Beta")}}), folder + QStringLiteral("/HLMeta1.xml"));
        subSaveADRToXML(*rows({"strName"}, {{QStringLiteral("Design")}}), folder + QStringLiteral("/HLMeta2.xml"));
        subSaveADRToXML(*rows({"strName"}, {}), folder + QStringLiteral("/HLMeta3.xml"));
    }
    // The database folder is set to the same path, as the reporting program does for its personal
    // value.
    bool read(const QString& path) {
        gDBFolder = path;
        return gGlobal->ReadGlobalSettings(1, path);
    }
    QString folder;
};

TEST_F(CommonSettingsWeb, PublishedCopiesRead) {
    gstest::WebServer server;
    server.serveFolder(QStringLiteral("/hl"), folder);
    ASSERT_TRUE(read(server.base() + QStringLiteral("/hl")));
    // Only two caption rows are published, yet three lists come back, the third with an empty
    // caption.
    EXPECT_EQ(captionsOf(*gGlobal), (QStringList{"Client", "Task", ""}));
    EXPECT_EQ(namesOf(gGlobal->MetaDataLists.Item(QStringLiteral("Meta1"))), (QStringList{"Acme", "Beta"}));
    // Each of the five files is requested exactly once, in this order.
    EXPECT_EQ(server.requested(), (QStringList{"/hl/HLSettings.xml", "/hl/HLMetaLists.xml", "/hl/HLMeta1.xml", "/hl/HLMeta2.xml", "/hl/HLMeta3.xml"}));
    EXPECT_TRUE(box.dialogs().shown.empty());
}

TEST_F(CommonSettingsWeb, AddressesThatCannotBeReadFailWithAMessageNamingThem) {
    gstest::WebServer server;
    server.serveFolder(QStringLiteral("/hl"), folder);
    // The reply has status 200 but is not a copy, so a success status alone must not count as a
    // read.
    server.set(QStringLiteral("/broken/HLSettings.xml"), {200, "<html>maintenance</html>", "text/html"});
    // A port nothing listens on, so the connection is refused.
    const QString down = QStringLiteral("http://127.0.0.1:%1/hl").arg(gstest::closedPort());
    // With list 2's file gone, both the served folder and the folder itself fail at the fourth
    // file after three successful reads. The message must name that file, not the first one.
    QFile::remove(folder + QStringLiteral("/HLMeta2.xml"));
    struct Case {
        QString path;
        QString named;  // what the message names
    };
    const Case cases[] = {
        {down, down + QStringLiteral("/HLSettings.xml")},
        {server.base() + QStringLiteral("/nothing"), server.base() + QStringLiteral("/nothing/HLSettings.xml")},
        {server.base() + QStringLiteral("/broken"), server.base() + QStringLiteral("/broken/HLSettings.xml")},
        {server.base() + QStringLiteral("/hl"), server.base() + QStringLiteral("/hl/HLMeta2.xml")},
        {folder, folder + QStringLiteral("/HLMeta2.xml")},
        {QString(), QStringLiteral("no web address")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Cleared for each case, so the single box counted below belongs to this case.
        box.dialogs().shown.clear();
        // an earlier successful read must not leave its lists behind
        gGlobal->MetaDataLists.Add(QStringLiteral("Meta1"), cMetaDictionary());
        EXPECT_FALSE(read(c.path));
        EXPECT_EQ(gGlobal->MetaDataLists.Count(), 0);
        ASSERT_EQ(box.dialogs().shown.size(), 1u);
        EXPECT_TRUE(box.dialogs().shown[0].prompt.contains(c.named)) << box.dialogs().shown[0].prompt.toStdString();
    }
}
