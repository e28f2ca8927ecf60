// The schema builder on both databases, and the compaction of the file database.
#include "dbtest.h"

#include "platform/ado/dao.h"
#include "platform/ado/errors.h"
#include "platform/ado/recordset.h"
#include "platform/vb/variant.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>

using namespace ado;
using namespace ado::dao;
namespace daoerr = ado::dao::err;
using adotest::Db;

namespace {

using adotest::errorOf;

// Each test runs once for every database kind in GetParam, with a fresh test database opened into
// c. The test goes on only when ADOTEST_REQUIRE accepts that database, and m_db keeps it alive for
// the test's lifetime.
class SchemaBuilder : public testing::TestWithParam<Db> {
protected:
    void SetUp() override {
        m_db = std::make_unique<adotest::TestDatabase>(GetParam());
        ADOTEST_REQUIRE(*m_db);
        c = m_db->open();
    }
    std::unique_ptr<adotest::TestDatabase> m_db;
    ConnectionPtr c;
};

}  // namespace

// After createReportsSchema, the listed table names must keep the case they were created with, and
// hl_properties must not be among them.
TEST_P(SchemaBuilder, BuildsTheReportsDatabaseAndListsIt) {
    adotest::createReportsSchema(c);
    DatabasePtr db = OpenDatabase(c);
    QStringList names;
    for (const TableDefPtr& t : db->TableDefs()) names << t->Name();
    for (const char* t : {"tblReports", "tblMeta1", "tblMeta2", "tblMeta3", "tblPersons", "tblSettings", "tblMetaLists", "tblOtherSettings"})
        EXPECT_TRUE(names.contains(QString::fromUtf8(t))) << t;  // spelled as made, on both databases
    EXPECT_FALSE(names.contains(QStringLiteral("hl_properties")));

    const struct {
        const char* table;
        int fields;
    } counts[] = {{"tblReports", 13}, {"tblMeta1", 6}, {"tblPersons", 3}, {"tblSettings", 4}, {"tblMetaLists", 4}, {"tblOtherSettings", 3}};
    for (const auto& k : counts) EXPECT_EQ(static_cast<int>(db->TableDef(QString::fromUtf8(k.table))->Fields().size()), k.fields) << k.table;

    // Lookup by name ignores case, so TBLREPORTS finds tblReports, while the field names read back
    // below keep the case they were created with.
    TableDefPtr reports = db->TableDef(QStringLiteral("TBLREPORTS"));
    const struct {
        const char* field;
        int type;
        int size;
    } fields[] = {{"intReportID", dbLong, 0}, {"numHours", dbSingle, 0}, {"strSubject", dbText, 255}, {"dtmDate", dbDate, 0},
                  {"curCost", dbCurrency, 0}, {"intPersonID", dbLong, 0}, {"strBody", dbMemo, 0}};
    for (const auto& f : fields) {
        FieldPtr field = reports->Field(QString::fromUtf8(f.field));
        EXPECT_EQ(field->Name(), QString::fromUtf8(f.field));
        EXPECT_EQ(field->Type(), f.type) << f.field;
        if (f.size) {
            EXPECT_EQ(field->Size(), f.size) << f.field;
        }
    }
    // Only the report key carries the auto-increment attribute; the person key in reports is a
    // plain long.
    EXPECT_TRUE(reports->Field(QStringLiteral("intReportID"))->Attributes() & dbAutoIncrField);
    EXPECT_FALSE(reports->Field(QStringLiteral("intPersonID"))->Attributes() & dbAutoIncrField);
    EXPECT_EQ(reports->Fields().back()->Name(), QStringLiteral("strBody"));  // the column order is kept
    EXPECT_EQ(db->TableDef(QStringLiteral("tblMeta2"))->Field(QStringLiteral("blnEnabled"))->Type(), dbBoolean);
    // The first index of tblReports must be its primary key.
    ASSERT_FALSE(reports->Indexes().empty());
    EXPECT_TRUE(reports->Indexes().front()->Primary());

    // captions
    EXPECT_EQ(reports->Field(QStringLiteral("strBody"))->Property(QStringLiteral("Caption")).toString(), QStringLiteral("Body"));
    EXPECT_EQ(db->TableDef(QStringLiteral("tblSettings"))->Field(QStringLiteral("intCostCarrier"))->Property(QStringLiteral("caption")).toString(),
              QStringLiteral("Count costs by"));
    // Reading a property that was never set raises PropertyNotFound, and appending one that
    // already exists raises AlreadyInCollection. Captions are looked up regardless of case, so
    // "Caption" and "caption" both work.
    EXPECT_EQ(errorOf([&] { reports->Field(QStringLiteral("numHours"))->Property(QStringLiteral("Description")); }), daoerr::PropertyNotFound);
    EXPECT_EQ(errorOf([&] { reports->Field(QStringLiteral("strBody"))->appendProperty(QStringLiteral("Caption"), dbMemo, QStringLiteral("x")); }),
              daoerr::AlreadyInCollection);

    // relations
    QStringList relations;
    // Every relation points from a lookup table into tblReports on exactly one field. The names
    // are sorted before comparing, so the order of the collection is not checked.
    for (const RelationPtr& r : db->Relations()) {
        relations << r->Name();
        EXPECT_EQ(r->ForeignTable().toLower(), QStringLiteral("tblreports"));
        ASSERT_EQ(r->Fields().size(), 1u);
    }
    relations.sort();
    EXPECT_EQ(relations, (QStringList{QStringLiteral("Meta1Reports"), QStringLiteral("Meta2Reports"), QStringLiteral("Meta3Reports"),
                                      QStringLiteral("PersonReports")}));
}

// An unknown person in a report, deleting a referenced person and changing a referenced key each
// raise IntegrityViolation, and the one valid report remains. So relations are enforced, and
// neither a delete nor an update cascades.
TEST_P(SchemaBuilder, RelationsAreEnforcedWithoutCascading) {
    adotest::createReportsSchema(c);
    c->Execute(QStringLiteral("INSERT INTO tblPersons (strPersonName) VALUES ('Anna')"));
    c->Execute(QStringLiteral("INSERT INTO tblMeta1 (strName) VALUES ('Acme')"));
    c->Execute(QStringLiteral("INSERT INTO tblReports (strSubject, intPersonID, intMeta1ID) VALUES ('ok', 1, 1)"));
    EXPECT_EQ(errorOf([&] { c->Execute(QStringLiteral("INSERT INTO tblReports (strSubject, intPersonID) VALUES ('x', 42)")); }),
              ado::err::IntegrityViolation);
    EXPECT_EQ(errorOf([&] { c->Execute(QStringLiteral("DELETE FROM tblPersons")); }), ado::err::IntegrityViolation);
    EXPECT_EQ(errorOf([&] { c->Execute(QStringLiteral("UPDATE tblMeta1 SET intMeta1ID = 7")); }), ado::err::IntegrityViolation);
    EXPECT_EQ(c->Execute(QStringLiteral("select count(*) from tblReports"))->Fields(0).Value().toInt(), 1);
    // reports without a value for a list are allowed
    c->Execute(QStringLiteral("INSERT INTO tblReports (strSubject, intPersonID) VALUES ('no meta', 1)"));
}

TEST_P(SchemaBuilder, ARelationThatExistingDataBreaksIsRefusedAndChangesNothing) {
    DatabasePtr db = OpenDatabase(c);
    c->Execute(QStringLiteral("CREATE TABLE [tblPersons] ([intPersonID] COUNTER, [strPersonName] TEXT(255))"));
    c->Execute(QStringLiteral("CREATE TABLE [tblReports] ([intReportID] COUNTER, [intPersonID] LONG, [strSubject] TEXT(255))"));
    // The relation needs a unique index on the persons side; on the server the primary key is
    // added by hand here, since the tables come from plain SQL.
    if (GetParam() == Db::Server) c->Execute(QStringLiteral("ALTER TABLE tblPersons ADD CONSTRAINT pk_persons PRIMARY KEY (intPersonID)"));
    c->Execute(QStringLiteral("INSERT INTO tblReports (intPersonID, strSubject) VALUES (5, 'orphan')"));
    RelationPtr r = db->CreateRelation(QStringLiteral("PersonReports"), QStringLiteral("tblPersons"), QStringLiteral("tblReports"));
    r->appendField(r->CreateField(QStringLiteral("intPersonID")));
    // The orphan report makes appendRelation raise RelatedRecords, and both the relation list and
    // the data stay as they were.
    EXPECT_EQ(errorOf([&] { db->appendRelation(r); }), daoerr::RelatedRecords);
    EXPECT_TRUE(db->Relations().empty());
    EXPECT_EQ(c->Execute(QStringLiteral("select strSubject from tblReports"))->Fields(0).Value().toString(), QStringLiteral("orphan"));
    c->Execute(QStringLiteral("INSERT INTO tblPersons (intPersonID, strPersonName) VALUES (5, 'Eve')"));
    // Once the missing person exists, the same relation object appends without change.
    db->appendRelation(r);
    EXPECT_EQ(db->Relations().size(), 1u);
    EXPECT_EQ(c->Execute(QStringLiteral("select count(*) from tblReports"))->Fields(0).Value().toInt(), 1);
    // new reports still get their next number after the table was rebuilt
    c->Execute(QStringLiteral("INSERT INTO tblReports (intPersonID, strSubject) VALUES (5, 'next')"));
    // The orphan had number 1, so a maximum of 2 shows the counter carried on across adding the
    // relation.
    EXPECT_EQ(c->Execute(QStringLiteral("select max(intReportID) from tblReports"))->Fields(0).Value().toInt(), 2);
}

// Each mistake has its own error number. The cases are: a table without fields, a field or table
// name repeated in another case, a missing table or field, a relation with no fields, and a
// relation on a field with no unique index.
TEST_P(SchemaBuilder, MistakesAreReportedWithTheOldNumbers) {
    DatabasePtr db = OpenDatabase(c);
    TableDefPtr t = db->CreateTableDef(QStringLiteral("tblX"));
    EXPECT_EQ(errorOf([&] { db->appendTableDef(t); }), daoerr::NoFields);
    FieldPtr id = t->CreateField(QStringLiteral("intID"), dbLong);
    id->setAttributes(dbAutoIncrField);
    t->appendField(id);
    EXPECT_EQ(errorOf([&] { t->appendField(t->CreateField(QStringLiteral("INTID"), dbText, 50)); }), daoerr::FieldExists);
    db->appendTableDef(t);
    EXPECT_EQ(errorOf([&] {
                  TableDefPtr again = db->CreateTableDef(QStringLiteral("tblx"));
                  again->appendField(again->CreateField(QStringLiteral("a"), dbLong));
                  db->appendTableDef(again);
              }),
              daoerr::TableExists);
    // A field appended after the table is in the database adds the column at once, keeping its
    // text size of 50.
    t->appendField(t->CreateField(QStringLiteral("strName"), dbText, 50));
    EXPECT_EQ(db->TableDef(QStringLiteral("tblX"))->Field(QStringLiteral("strName"))->Size(), 50);
    EXPECT_EQ(errorOf([&] { db->TableDef(QStringLiteral("tblMissing")); }), daoerr::ItemNotFound);
    EXPECT_EQ(errorOf([&] { db->TableDef(QStringLiteral("tblX"))->Field(QStringLiteral("strMissing")); }), daoerr::ItemNotFound);
    RelationPtr empty = db->CreateRelation(QStringLiteral("r"), QStringLiteral("tblX"), QStringLiteral("tblX"));
    EXPECT_EQ(errorOf([&] { db->appendRelation(empty); }), daoerr::RelationWithoutFields);
    // strName has no unique index, so a relation on it raises NoUniqueIndex.
    RelationPtr toText = db->CreateRelation(QStringLiteral("r2"), QStringLiteral("tblX"), QStringLiteral("tblX"));
    toText->appendField(toText->CreateField(QStringLiteral("strName")));
    EXPECT_EQ(errorOf([&] { db->appendRelation(toText); }), daoerr::NoUniqueIndex);
}

// Runs every SchemaBuilder test on the file database and on the server database, with dbName
// naming each instance.
INSTANTIATE_TEST_SUITE_P(Both, SchemaBuilder, testing::Values(Db::File, Db::Server), adotest::dbName);

// CreateDatabase refuses an existing file and OpenDatabase a missing one. A text file with the
// database extension raises NotADatabase both when opened and when compacted, and is left at its
// original size.
TEST(FileSchema, CreatingAndOpeningFilesGiveClearErrors) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Horalind3.mdb"));
    CreateDatabase(path)->Close();
    EXPECT_EQ(errorOf([&] { CreateDatabase(path); }), daoerr::DatabaseExists);
    EXPECT_EQ(errorOf([&] { OpenDatabase(dir.filePath(QStringLiteral("none.mdb"))); }), daoerr::CouldNotFindFile);
    const QString text = dir.filePath(QStringLiteral("notes.mdb"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray notes = "These are notes, not a database. These are notes, not a database. These are notes.";
    f.write(notes);
    f.close();
    EXPECT_EQ(errorOf([&] { OpenDatabase(text); }), daoerr::NotADatabase);
    EXPECT_EQ(errorOf([&] { CompactDatabase(text); }), daoerr::NotADatabase);
    EXPECT_EQ(QFileInfo(text).size(), notes.size());  // left as it was

    // Folder names that would split a connection string are no obstacle.
    QDir(dir.path()).mkpath(QStringLiteral("odd;name='x'"));
    // The folder name holds ";", "=" and quotes, so the path must survive being put into a
    // connection string for both create and open.
    const QString odd = dir.filePath(QStringLiteral("odd;name='x'/Horalind3.mdb"));
    EXPECT_NO_THROW(CreateDatabase(odd)->Close());
    EXPECT_NO_THROW(OpenDatabase(odd)->Close());
}

TEST(FileSchema, CompactionShrinksTheFileAndKeepsEveryRecord) {
    adotest::TestDatabase tdb(Db::File);
    ADOTEST_REQUIRE(tdb);
    {
        ConnectionPtr c = tdb.open();
        adotest::createReportsSchema(c);
        c->Execute(QStringLiteral("INSERT INTO tblPersons (strPersonName) VALUES ('Anna')"));
        c->BeginTrans();
        RecordsetPtr rs = Recordset::create();
        rs->Open(QStringLiteral("tblReports"), c, adOpenDynamic, adLockOptimistic);
        // 3000 reports numbered 1 to 3000 are added in one transaction through an optimistic
        // dynamic recordset. The delete then keeps the first 100, leaving much free space in the
        // file.
        for (int i = 0; i < 3000; ++i) {
            rs->AddNew();
            rs->Fields(QStringLiteral("strSubject")).setValue(QString(QStringLiteral("Report %1 ").arg(i) + QString(100, QLatin1Char('x'))));
            rs->Fields(QStringLiteral("intPersonID")).setValue(1);
            rs->Update();
        }
        c->CommitTrans();
        c->Execute(QStringLiteral("DELETE FROM tblReports WHERE intReportID > 100"));
        c->Close();
    }
    // The size is taken after the connection closed, so it includes every write.
    const qint64 before = QFileInfo(tdb.filePath()).size();

    // not while someone has it open
    {
        // While this connection is open, compaction raises FileInUse and leaves the size
        // unchanged; the connection goes out of scope at the end of the block.
        ConnectionPtr open = tdb.open();
        EXPECT_EQ(errorOf([&] { CompactDatabase(tdb.filePath()); }), daoerr::FileInUse);
        EXPECT_EQ(QFileInfo(tdb.filePath()).size(), before);
    }
    CompactDatabase(tdb.filePath());
    // Compaction must at least halve the file and leave no hidden file matching .*compact* in the
    // folder.
    EXPECT_LT(QFileInfo(tdb.filePath()).size(), before / 2);
    EXPECT_EQ(QDir(tdb.folder()).entryList(QStringList{QStringLiteral(".*compact*")}, QDir::Hidden | QDir::Files).size(), 0);

    ConnectionPtr c = tdb.open();
    // The 100 reports, the 4 relations, the caption and the enforcement all come through
    // compaction.
    EXPECT_EQ(c->Execute(QStringLiteral("select count(*) from tblReports"))->Fields(0).Value().toInt(), 100);
    DatabasePtr db = OpenDatabase(c);
    EXPECT_EQ(db->Relations().size(), 4u);
    EXPECT_EQ(db->TableDef(QStringLiteral("tblReports"))->Field(QStringLiteral("strBody"))->Property(QStringLiteral("Caption")).toString(),
              QStringLiteral("Body"));
    EXPECT_EQ(errorOf([&] { c->Execute(QStringLiteral("INSERT INTO tblReports (intPersonID) VALUES (9)")); }), ado::err::IntegrityViolation);
    c->Execute(QStringLiteral("INSERT INTO tblReports (strSubject, intPersonID) VALUES ('after', 1)"));
    // The highest remaining number is 100, yet the next one is above 3000, so compaction keeps the
    // counter's position.
    EXPECT_GT(c->Execute(QStringLiteral("select max(intReportID) from tblReports"))->Fields(0).Value().toInt(), 3000);  // numbers are not reused
}
