/*
 * Tests that the reports database is created and then upgraded to the current layout, on a file
 * database and, through the parameterised suites, on a server database. The first two tests create
 * a file with subCreateHLDatabase and run subCheckUpgrade. They then compare each table's columns
 * with dbtest::currentLayout(), along with field types and captions, the single PrimaryKey index,
 * the four relations and the refusal to delete referenced rows. UpgradeTest keeps the connection
 * string of the database that makeDatabase made, and open() and upgrade() both depend on it, so
 * makeDatabase must run first. The last test starts eight driver processes at once on one older
 * file and checks that each goes on with a current layout and unchanged rows.
 */
#include "dbfixture.h"

#include "platform/ado/command.h"
#include "platform/ado/errors.h"

#include <QProcess>
#include <memory>
#include <vector>

using namespace hl;
using namespace ado::dao;
using adotest::Db;
using dbtest::Layout;

namespace {

// Each call opens its own connection, apart from gConnection, so a check reads the file as it
// stands and not through the connection the upgrade left open.
ado::ConnectionPtr openFile(const QString& path) {
    auto c = ado::Connection::create();
    c->Open(fncAccessConnectionString(path));
    return c;
}

}  // namespace

TEST_F(DbTest, NewFileDatabaseHasEveryTableFieldCaptionKeyAndRelation) {
    const QString path = folder(QStringLiteral("db")) + QStringLiteral("/Horalind3.mdb");
    ASSERT_TRUE(subCreateHLDatabase(path));
    {
        // the created layout: the upgrade adds the rest
        auto c = openFile(path);
        // Right after creation the file is not current. tblOtherSettings is missing, and tblMeta2
        // has 5 columns, one fewer than the six tblMeta fields checked below.
        EXPECT_FALSE(fncIsCurrentLayout(c));
        EXPECT_FALSE(dbtest::tablesOf(c).contains(QStringLiteral("tblOtherSettings")));
        EXPECT_EQ(dbtest::columnsOf(c, QStringLiteral("tblMeta2")).size(), 5);
    }
    // subCheckUpgrade leaves its open connection in gConnection, which the rest of this test reads
    // through.
    subCheckUpgrade(path);
    ASSERT_TRUE(gConnection);
    EXPECT_EQ(gConnection->State(), ado::adStateOpen);
    EXPECT_TRUE(fncIsCurrentLayout(gConnection));
    // Every message box shown during the upgrade is recorded in prompts(), so an empty list means
    // the upgrade reported nothing.
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join(QStringLiteral("\n")).toStdString();

    // Every table of the current layout must have exactly its listed columns, in order.
    QStringList expectedTables;
    for (const auto& [table, columns] : dbtest::currentLayout()) {
        EXPECT_EQ(dbtest::columnsOf(gConnection, table), columns) << table.toStdString();
        expectedTables << table;
    }
    // After sorting, expectedTables matches tablesOf as a whole list, so an extra table fails the
    // test as surely as a missing one.
    expectedTables.sort();
    EXPECT_EQ(dbtest::tablesOf(gConnection), expectedTables);

    struct FieldCase {
        QString table;
        QString field;
        int type;
        QString caption;
    };
    // Key fields take the phrase of the table they point at plus this suffix, for example
    // LNGREPORT + " ID" for intReportID.
    const QString id = QStringLiteral(" ID");
    std::vector<FieldCase> cases = {
        {"tblReports", "intReportID", dbLong, LNGREPORT + id},
        {"tblReports", "numHours", dbSingle, LNGHOURS},
        {"tblReports", "strSubject", dbText, LNGSUBJECT},
        {"tblReports", "strMonthName", dbText, LNGMONTH},
        {"tblReports", "strWeekdayName", dbText, LNGDAY},
        {"tblReports", "dtmDate", dbDate, LNGDATE},
        {"tblReports", "curCost", dbCurrency, LNGRATE},
        {"tblReports", "dteReported", dbDate, LNGREPORTDATE},
        {"tblReports", "intPersonID", dbLong, LNGNAME + id},
        {"tblReports", "strBody", dbMemo, QStringLiteral("Body")},
        {"tblPersons", "intPersonID", dbLong, LNGNAME + id},
        {"tblPersons", "strPersonName", dbText, LNGNAME},
        {"tblPersons", "strPersonCategory", dbText, LNGCATEGORY},
        {"tblSettings", "intSettingsID", dbLong, QStringLiteral("Settings ID")},
        {"tblSettings", "intCostCarrier", dbInteger, LNGCOSTCARRIER},
        {"tblSettings", "intReportTo", dbInteger, LNGREPORT},
        {"tblSettings", "strReportToValue", dbText, QStringLiteral("Value")},
        {"tblMetaLists", "intMetaListID", dbLong, QStringLiteral("Meta List ID")},
        {"tblMetaLists", "strMetaListCaption", dbText, QStringLiteral("Meta List Caption")},
        {"tblMetaLists", "strMetaListCategoryCaption", dbText, QStringLiteral("Meta List Category Caption")},
        {"tblMetaLists", "strMetaListSuperCategoryCaption", dbText, QStringLiteral("Meta List SuperCategory Caption")},
        {"tblOtherSettings", "intSettingID", dbLong, LNGSETTINGS + id},
        {"tblOtherSettings", "strPropName", dbText, LNGNAME},
        {"tblOtherSettings", "strPropValue", dbMemo, QStringLiteral("Value")},
    };
    // Adds seven cases for each of tblMeta1 to tblMeta3: the key both in tblReports and in its own
    // table, and the five data fields, 21 cases in all.
    for (int n = 1; n <= 3; ++n) {
        const QString t = QStringLiteral("tblMeta%1").arg(n), key = QStringLiteral("intMeta%1ID").arg(n);
        const QString metaCaption = QStringLiteral("Meta %1 ID").arg(n);
        cases.push_back({"tblReports", key, dbLong, metaCaption});
        cases.push_back({t, key, dbLong, metaCaption});
        cases.push_back({t, "strName", dbText, LNGNAME});
        cases.push_back({t, "strCategory", dbText, LNGCATEGORY});
        cases.push_back({t, "strSuperCategory", dbText, LNGSUPERCATEGORY});
        cases.push_back({t, "curRate", dbCurrency, LNGRATE});
        cases.push_back({t, "blnEnabled", dbBoolean, LNGENABLE});
    }
    DatabasePtr db = OpenDatabase(gConnection);
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(QString(c.table + QLatin1Char('.') + c.field).toStdString());
        // A blank caption means the phrase variables were not loaded; the caption check would then
        // compare empty with empty and prove nothing, so the test stops.
        ASSERT_FALSE(c.caption.trimmed().isEmpty());  // the phrase table was read
        const TableDefPtr table = db->TableDef(c.table);
        const FieldPtr f = table->Field(c.field);
        EXPECT_EQ(f->Type(), c.type);
        // Every text field is created with the full length of 255.
        if (c.type == dbText) {
            EXPECT_EQ(f->Size(), 255);
        }
        EXPECT_EQ(f->Property(QStringLiteral("Caption")).toString(), c.caption);
    }
    // every table: the first field is the autoincrement key under the index PrimaryKey
    for (const auto& [name, columns] : dbtest::currentLayout()) {
        const TableDefPtr table = db->TableDef(name);
        // Attributes is a bit set, so only the autoincrement flag is tested, with & rather than
        // ==.
        EXPECT_TRUE(table->Fields().front()->Attributes() & dbAutoIncrField) << name.toStdString();
        ASSERT_EQ(table->Indexes().size(), 1u) << name.toStdString();
        EXPECT_EQ(table->Indexes().front()->Name(), QStringLiteral("PrimaryKey"));
        // The one index must cover exactly the first column of the layout, which is the key field.
        EXPECT_EQ(table->Indexes().front()->fieldNames(), QStringList{columns.front()});
    }

    // the relations, enforced without cascades
    QStringList relations;
    for (const RelationPtr& r : db->Relations()) {
        // Each relation is written as Name:Table->ForeignTable.ForeignName of its first field,
        // e.g. "Meta1Reports:tblMeta1->tblReports.intMeta1ID", so the sorted list compares all
        // four relations in one check.
        relations << QStringLiteral("%1:%2->%3.%4").arg(r->Name(), r->Table(), r->ForeignTable(), r->Fields().front()->ForeignName());
        EXPECT_EQ(r->Attributes(), 0) << r->Name().toStdString();
    }
    relations.sort();
    EXPECT_EQ(relations, (QStringList{"Meta1Reports:tblMeta1->tblReports.intMeta1ID",
                                      "Meta2Reports:tblMeta2->tblReports.intMeta2ID",
                                      "Meta3Reports:tblMeta3->tblReports.intMeta3ID",
                                      "PersonReports:tblPersons->tblReports.intPersonID"}));

    // a row that a report refers to cannot be deleted; one without reports can
    gConnection->Execute(QStringLiteral("INSERT INTO tblPersons (strPersonName) VALUES ('Ann')"));
    // In each fresh table the 'used' row is the first autoincrement row and gets ID 1, the ID the
    // report below refers to.
    for (int n = 1; n <= 3; ++n) gConnection->Execute(QStringLiteral("INSERT INTO tblMeta%1 (strName) VALUES ('used')").arg(n));
    // 'free' becomes ID 2 in tblMeta1, and no report refers to it.
    gConnection->Execute(QStringLiteral("INSERT INTO tblMeta1 (strName) VALUES ('free')"));
    gConnection->Execute(
        QStringLiteral("INSERT INTO tblReports (numHours, intPersonID, intMeta1ID, intMeta2ID, intMeta3ID) VALUES (1, 1, 1, 1, 1)"));
    for (const char* table : {"tblPersons", "tblMeta1", "tblMeta2", "tblMeta3"}) {
        try {
            // A DELETE with no WHERE reaches the row with a report, and the engine must refuse it
            // with IntegrityViolation. Getting past this call means the row was deleted.
            gConnection->Execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
            ADD_FAILURE() << table << ": a row with reports was deleted";
        } catch (const vb::Error& e) {
            EXPECT_EQ(e.number(), ado::err::IntegrityViolation) << table << " " << e.description().toStdString();
        }
    }
    long affected = 0;
    // The unreferenced row deletes normally with one row affected, so the relations block only
    // rows that reports use.
    gConnection->Execute(QStringLiteral("DELETE FROM tblMeta1 WHERE strName = 'free'"), &affected);
    EXPECT_EQ(affected, 1);
}

// The first file holds plain text, so creation has to replace it rather than open it.
TEST_F(DbTest, CreatingReplacesAFileAndLeavesNoFileWhenItFails) {
    const QString dir = folder(QStringLiteral("db"));
    const QString path = dir + QStringLiteral("/Horalind3.mdb");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a database");
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner);  // read-only files are replaced too
    ASSERT_TRUE(subCreateHLDatabase(path));
    EXPECT_TRUE(dbtest::tablesOf(openFile(path)).contains(QStringLiteral("tblReports")));

    // a folder that does not exist: reported, and nothing is left
    box.dialogs().answers.push_back(win::vbNo);
    const QString missing = box.root() + QStringLiteral("/nowhere/Horalind3.mdb");
    EXPECT_THROW(subCreateHLDatabase(missing), hltest::ProgramEnded);
    EXPECT_FALSE(QFileInfo::exists(missing));
    // The procedure name may appear in the last dialog or in the recorded prompts, and either one
    // passes.
    EXPECT_TRUE(box.dialogs().lastPrompt().contains(QStringLiteral("subCreateHLDatabase")) ||
                prompts().join(QString()).contains(QStringLiteral("subCreateHLDatabase")));
}

// ---- upgrades of the older layouts, on the file database and on the server

// One database of either kind, upgraded the way the programs upgrade it.
class UpgradeTest : public DbTest {
protected:
    // Makes the empty database; a server that is configured but cannot be used fails the test.
    void makeDatabase(Db kind) {
        // The kind decides which path upgrade() and procedure() take later.
        m_kind = kind;
        if (kind == Db::File) {
            path = folder(QStringLiteral("db")) + QStringLiteral("/Horalind3.mdb");
            // CreateDatabase gives an empty file, and closing it at once leaves the file free for
            // the connections opened later.
            CreateDatabase(path)->Close();
            connectionString = fncAccessConnectionString(path);
        } else {
            server = std::make_unique<adotest::TestDatabase>(Db::Server);
            ADOTEST_REQUIRE(*server);
            connectionString = server->connectionString();
        }
    }
    // Opens a new connection on whichever database makeDatabase set up, independent of
    // gConnection.
    ado::ConnectionPtr open() const {
        auto c = ado::Connection::create();
        c->Open(connectionString);
        return c;
    }
    void upgrade() {
        if (m_kind == Db::File) {
            subCheckUpgrade(path);
        } else {
            // subCheckSQLUpgrade takes no argument, so the server to upgrade is put into gGlobal's
            // ReportTo and ReportToValue before it runs.
            gGlobal->ReportTo = 3;
            gGlobal->ReportToValue = connectionString;
            subCheckSQLUpgrade();
        }
    }
    // The procedure name that a failed upgrade's prompt is expected to contain.
    QString procedure() const { return m_kind == Db::File ? QStringLiteral("subCheckUpgrade") : QStringLiteral("subCheckSQLUpgrade"); }

    QString path;
    QString connectionString;
    std::unique_ptr<adotest::TestDatabase> server;

private:
    Db m_kind = Db::File;
};

// Parameters are the database kind and the older layout to start from. SetUp only makes the empty
// database; each test builds the layout itself.
class SchemaUpgrade : public UpgradeTest, public testing::WithParamInterface<std::tuple<Db, Layout>> {
protected:
    void SetUp() override {
        UpgradeTest::SetUp();
        makeDatabase(std::get<0>(GetParam()));
    }
    Db kind() const { return std::get<0>(GetParam()); }
};

class SchemaUpgradeFailure : public UpgradeTest, public testing::WithParamInterface<Db> {
protected:
    void SetUp() override {
        UpgradeTest::SetUp();
        makeDatabase(GetParam());
    }
};

TEST_P(SchemaUpgrade, BringsTheLayoutUpToDateOnce) {
    const Layout layout = std::get<1>(GetParam());
    // buildLayout creates the older tables with the rows checked below: strSubject 'x' and the
    // 'first' and 'second' meta rows.
    dbtest::buildLayout(open(), layout);
    upgrade();
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join(QStringLiteral("\n")).toStdString();
    ASSERT_TRUE(gConnection);
    EXPECT_EQ(gConnection->State(), ado::adStateOpen);
    // Closing the upgrade's connection means the next checks see the database only through a fresh
    // connection.
    subCloseConnection();

    auto c = open();
    EXPECT_TRUE(fncIsCurrentLayout(c));
    for (const auto& [table, columns] : dbtest::currentLayout()) {
        QStringList expected = columns;
        if (layout == Layout::MarkedWithoutEnabled && table.startsWith(QLatin1String("tblMeta")))
            expected.removeAll(QStringLiteral("blnEnabled"));  // a database marked current is left alone
        EXPECT_EQ(dbtest::columnsOf(c, table), expected) << table.toStdString();
    }
    EXPECT_EQ(dbtest::column(c, QStringLiteral("SELECT strSubject FROM tblReports")), QStringList{"x"});
    // From these two layouts the upgrade adds blnEnabled, and each row that already existed must
    // come out enabled.
    if (layout == Layout::Created || layout == Layout::Middle) {
        for (int n = 1; n <= 3; ++n)  // every existing value is enabled
            EXPECT_EQ(dbtest::column(c, QStringLiteral("SELECT strName FROM tblMeta%1 WHERE blnEnabled = True ORDER BY strName").arg(n)),
                      (QStringList{"first", "second"}))
                << n;
    }
    if (layout == Layout::Current) {  // the values keep their state
        EXPECT_EQ(dbtest::column(c, QStringLiteral("SELECT strName FROM tblMeta1 WHERE blnEnabled = False")), QStringList{"second"});
    }
    // Captions are checked only on the file database, and only after the longest upgrade, from the
    // created layout.
    if (kind() == Db::File && layout == Layout::Created) {
        DatabasePtr db = OpenDatabase(c);
        const std::tuple<const char*, const char*, QString> captions[] = {
            {"tblReports", "strBody", QStringLiteral("Body")},
            {"tblMeta3", "blnEnabled", LNGENABLE},
            {"tblPersons", "strPersonCategory", LNGCATEGORY},
            {"tblOtherSettings", "intSettingID", LNGSETTINGS + QStringLiteral(" ID")},
            {"tblOtherSettings", "strPropValue", QStringLiteral("Value")},
        };
        for (const auto& [table, field, caption] : captions)
            EXPECT_EQ(db->TableDef(QLatin1String(table))->Field(QLatin1String(field))->Property(QStringLiteral("Caption")).toString(),
                      caption)
                << table << "." << field;
    }
    c->Close();

    // the next connection finds the database current and changes nothing
    const QStringList before = dbtest::columnsOf(open(), QStringLiteral("tblMeta1"));
    upgrade();
    EXPECT_TRUE(prompts().isEmpty());
    EXPECT_EQ(dbtest::columnsOf(open(), QStringLiteral("tblMeta1")), before);
}

TEST_P(SchemaUpgradeFailure, AFailedStepLeavesTheDatabaseNotCurrentAndIsReported) {
    // The Created layout without tblMeta3 makes the upgrade step on tblMeta3 fail, after the
    // earlier steps have already been applied.
    dbtest::buildLayout(open(), Layout::Created, /*withMeta3=*/false);
    // The queued vbNo answers the error dialog, after which the program ends.
    box.dialogs().answers.push_back(win::vbNo);
    EXPECT_THROW(upgrade(), hltest::ProgramEnded);
    const QString shown = prompts().join(QStringLiteral("\n"));
    EXPECT_TRUE(shown.contains(procedure())) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("tblMeta3"))) << shown.toStdString();
    subCloseConnection();
    {
        auto c = open();
        EXPECT_FALSE(fncIsCurrentLayout(c));
        EXPECT_TRUE(dbtest::tablesOf(c).contains(QStringLiteral("tblOtherSettings")));  // the steps before it stay
        EXPECT_TRUE(dbtest::columnsOf(c, QStringLiteral("tblMeta1")).contains(QStringLiteral("blnEnabled")));
        // mended, the next connection completes the upgrade
        c->Execute(QStringLiteral("CREATE TABLE tblMeta3 (intMeta3ID COUNTER PRIMARY KEY, strName TEXT(255), "
                                  "strCategory TEXT(255), strSuperCategory TEXT(255), curRate CURRENCY)"));
        c->Execute(QStringLiteral("INSERT INTO tblMeta3 (strName) VALUES ('third')"));
    }
    // Clearing the error state and the shown dialogs drops the first run's error, so the prompts
    // check after this sees only the second run.
    resetErrorState();
    box.dialogs().shown.clear();
    upgrade();
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join(QStringLiteral("\n")).toStdString();
    subCloseConnection();
    auto c = open();
    EXPECT_TRUE(fncIsCurrentLayout(c));
    EXPECT_EQ(dbtest::column(c, QStringLiteral("SELECT strName FROM tblMeta3 WHERE blnEnabled = True")), QStringList{"third"});
    EXPECT_EQ(dbtest::column(c, QStringLiteral("SELECT strName FROM tblMeta1 WHERE blnEnabled = True ORDER BY strName")),
              (QStringList{"first", "second"}));
}

// 2 kinds × 4 layouts give 8 instances, named like "File_" followed by the layout name.
INSTANTIATE_TEST_SUITE_P(Layouts, SchemaUpgrade,
                         testing::Combine(testing::Values(Db::File, Db::Server),
                                          testing::Values(Layout::Created, Layout::Middle, Layout::Current,
                                                          Layout::MarkedWithoutEnabled)),
                         [](const testing::TestParamInfo<std::tuple<Db, Layout>>& p) {
                             return std::string(std::get<0>(p.param) == Db::File ? "File" : "Server") + "_" +
                                    dbtest::layoutName(std::get<1>(p.param));
                         });

// One instance for each kind, named by adotest::dbName.
INSTANTIATE_TEST_SUITE_P(Databases, SchemaUpgradeFailure, testing::Values(Db::File, Db::Server), adotest::dbName);

// ---- several programs starting at once on a database of an older layout

namespace {

// Result of one driver process. exitCode stays -1 when the process never finished normally, and
// out and err hold everything it printed.
struct Start {
    int exitCode = -1;
    bool crashed = false;
    QString out, err;
};

// Starts the programs' start on the folder count times at once and waits for every one.
std::vector<Start> startAtOnce(const QString& folder, const QString& home, int count) {
    // Offscreen needs no display. HOME and the XDG folders point under the test's home, so the
    // programs write their settings there and share them.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    std::vector<std::unique_ptr<QProcess>> processes;
    // Every process is started before any is waited for, so they all run at the same time on the
    // same folder.
    for (int i = 0; i < count; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(SETTINGS_START_DRIVER), {folder});
        processes.push_back(std::move(p));
    }
    std::vector<Start> starts;
    for (auto& p : processes) {
        Start s;
        // Waits up to 120000 ms, two minutes. A process still running then is killed and counted
        // as crashed.
        if (p->waitForFinished(120000)) {
            s.crashed = p->exitStatus() != QProcess::NormalExit;
            s.exitCode = p->exitCode();
        } else {
            p->kill();
            // After the kill, the second wait lets the process end before its output is read.
            p->waitForFinished();
            s.crashed = true;
        }
        s.out = QString::fromUtf8(p->readAllStandardOutput());
        s.err = QString::fromUtf8(p->readAllStandardError());
        starts.push_back(s);
    }
    return starts;
}

}  // namespace

// Eight programs start at once on a file database of an older layout, twenty times over:
// one brings the layout up to date while the others wait for it, and each finds the layout
// current and goes on, with the rows as they were.
TEST_F(UpgradeTest, EightProgramsStartingAtOnceOnAnOlderFileDatabaseAllGoOn) {
    // One home folder is shared by every round.
    const QString home = folder(QStringLiteral("home"));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Odd rounds start from Created and even rounds from Middle, so each layout is tried 10
        // times.
        const Layout layout = round % 2 ? Layout::Created : Layout::Middle;
        const QString dir = folder(QStringLiteral("round%1").arg(round));
        const QString file = dir + QStringLiteral("/Horalind3.mdb");
        // Each round gets its own folder and a new file.
        CreateDatabase(file)->Close();
        {
            auto c = openFile(file);
            dbtest::buildLayout(c, layout);
            c->Execute(QStringLiteral("INSERT INTO tblSettings (intCostCarrier, intReportTo, strReportToValue) VALUES (2, 2, 'x')"));
            c->Execute(QStringLiteral("INSERT INTO tblMetaLists (strMetaListCaption) VALUES ('Customer')"));
            c->Execute(QStringLiteral("INSERT INTO tblMetaLists (strMetaListCaption) VALUES ('Task')"));
            c->Close();
        }
        const std::vector<Start> starts = startAtOnce(dir, home, 8);
        for (size_t i = 0; i < starts.size(); ++i) {
            const Start& s = starts[i];
            EXPECT_FALSE(s.crashed) << i;
            EXPECT_EQ(s.exitCode, 0) << i << ": " << s.err.toStdString();
            // The driver prints "message: " on stderr for each message box, so any such line means
            // a program reported something.
            EXPECT_FALSE(s.err.contains(QStringLiteral("message: "))) << i << ": " << s.err.toStdString();
            EXPECT_TRUE(s.out.contains(QStringLiteral("lists 3"))) << i << ": " << s.out.toStdString();
        }
        auto c = openFile(file);
        EXPECT_TRUE(fncIsCurrentLayout(c));
        for (const auto& [table, columns] : dbtest::currentLayout())
            EXPECT_EQ(dbtest::columnsOf(c, table), columns) << table.toStdString();
        EXPECT_EQ(dbtest::column(c, QStringLiteral("SELECT strSubject FROM tblReports")), QStringList{"x"});
        EXPECT_EQ(dbtest::column(c, QStringLiteral("SELECT strPersonName FROM tblPersons")), QStringList{"Ann"});
        for (int n = 1; n <= 3; ++n)
            EXPECT_EQ(dbtest::column(c, QStringLiteral("SELECT strName FROM tblMeta%1 WHERE blnEnabled = True ORDER BY strName").arg(n)),
                      (QStringList{"first", "second"}))
                << n;
        c->Close();
        // Stops after the first round that failed rather than repeating the same failure.
        if (HasFailure()) break;
    }
}
