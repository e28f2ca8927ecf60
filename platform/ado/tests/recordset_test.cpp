// Record sets on both databases: reading, moving, finding, writing at once and in batches,
// the errors the programs branch on, and connections that fail.
#include "dbtest.h"

#include "platform/ado/command.h"
#include "platform/ado/errors.h"
#include "platform/ado/recordset.h"
#include "platform/vb/variant.h"
#include "platform/win/locale.h"
#include "tests/support/clocale.h"
#include "tests/support/misbehavingserver.h"

#include <QFile>
#include <gtest/gtest.h>

#include <functional>

using namespace ado;
using adotest::Db;

namespace {

using adotest::errorOf;

// Opens a table name or a query on c; a read-only lock gets a static cursor, any other lock a
// dynamic one, and with the default optimistic lock each Update writes at once.
RecordsetPtr openTable(const ConnectionPtr& c, const QString& source, LockTypeEnum lock = adLockOptimistic) {
    RecordsetPtr rs = Recordset::create();
    rs->Open(source, c, lock == adLockReadOnly ? adOpenStatic : adOpenDynamic, lock);
    return rs;
}

// Adds one record with only the name set; under a batch lock Update keeps it pending, otherwise it
// is written at once, and the record set stays on the new record so its key can be read next.
void addPerson(const RecordsetPtr& rs, const QString& name) {
    rs->AddNew();
    rs->Fields(QStringLiteral("strPersonName")).setValue(name);
    rs->Update();
}

// Runs each test on each database kind; each gets a fresh database with the reports schema.
class RecordsetTest : public testing::TestWithParam<Db> {
protected:
    void SetUp() override {
        m_db = std::make_unique<adotest::TestDatabase>(GetParam());
        ADOTEST_REQUIRE(*m_db);
        c = m_db->open();
        adotest::createReportsSchema(c);
    }
    // Kept for the whole test so that a test can open further connections to the same database
    // with m_db->open().
    std::unique_ptr<adotest::TestDatabase> m_db;
    ConnectionPtr c;
};

}  // namespace

TEST_P(RecordsetTest, AddNewGivesTheNewKeyAndFieldsReadByNameOrPosition) {
    RecordsetPtr persons = openTable(c, QStringLiteral("tblPersons"));
    // An empty table: Bof and Eof are both true, and moving or reading a field gives
    // NoCurrentRecord.
    EXPECT_TRUE(persons->Bof());
    EXPECT_TRUE(persons->Eof());
    EXPECT_EQ(persons->RecordCount(), 0);
    EXPECT_EQ(errorOf([&] { persons->MoveFirst(); }), err::NoCurrentRecord);
    EXPECT_EQ(errorOf([&] { persons->Fields(QStringLiteral("strPersonName")).Value(); }), err::NoCurrentRecord);

    addPerson(persons, QStringLiteral("Anna"));
    // Keys count from 1 in an empty table.
    EXPECT_EQ(persons->Fields(QStringLiteral("intPersonID")).Value().toInt(), 1);
    addPerson(persons, QStringLiteral("Bert"));
    // Field names match without letter case.
    EXPECT_EQ(persons->Fields(QStringLiteral("INTPERSONID")).Value().toInt(), 2);
    addPerson(persons, QStringLiteral("Cleo"));
    EXPECT_EQ(persons->RecordCount(), 3);

    // The ORDER BY fixes the order: Anna, Bert, Cleo.
    RecordsetPtr rs = openTable(c, QStringLiteral("select * from tblPersons order by intPersonID"), adLockReadOnly);
    ASSERT_EQ(rs->Fields().Count(), 3);
    EXPECT_EQ(rs->Fields(0).Name(), QStringLiteral("intPersonID"));
    EXPECT_EQ(rs->Fields(1).Type(), adVarWChar);
    EXPECT_EQ(rs->Fields(1).DefinedSize(), 255);
    EXPECT_EQ(rs->Fields(0).Type(), adInteger);
    EXPECT_TRUE(rs->Fields(0).Attributes() & adFldKeyColumn);
    // AbsolutePosition counts from 1.
    EXPECT_EQ(rs->AbsolutePosition(), 1);
    EXPECT_EQ(rs->Fields(1).Value().toString(), QStringLiteral("Anna"));
    // The lower-case name still finds strPersonCategory, which addPerson left Null.
    EXPECT_TRUE(vb::IsNull(rs->Fields(QStringLiteral("strpersoncategory")).Value()));
    rs->MoveLast();
    EXPECT_EQ(rs->Fields(QStringLiteral("strPersonName")).Value().toString(), QStringLiteral("Cleo"));
    EXPECT_EQ(rs->AbsolutePosition(), 3);
    rs->MovePrevious();
    EXPECT_EQ(rs->Fields(1).Value().toString(), QStringLiteral("Bert"));
    rs->MoveNext();
    rs->MoveNext();
    EXPECT_TRUE(rs->Eof());
    // Past the last of the three records the position is adPosEOF, not 4.
    EXPECT_EQ(rs->AbsolutePosition(), adPosEOF);
    EXPECT_EQ(errorOf([&] { rs->MoveNext(); }), err::NoCurrentRecord);
    EXPECT_EQ(errorOf([&] { rs->Fields(0).Value(); }), err::NoCurrentRecord);
    rs->MoveFirst();
    // From the first record one MovePrevious reaches Bof without error; only the next one fails.
    rs->MovePrevious();
    EXPECT_TRUE(rs->Bof());
    EXPECT_EQ(errorOf([&] { rs->MovePrevious(); }), err::NoCurrentRecord);
    EXPECT_EQ(errorOf([&] { rs->Fields(QStringLiteral("strNoSuchField")); }), err::ItemNotFound);
    // Position 7 is past the last of the three fields, like an unknown name.
    EXPECT_EQ(errorOf([&] { rs->Fields(7); }), err::ItemNotFound);
}

TEST_P(RecordsetTest, ValuesKeepTheirTypesAndNulls) {
    RecordsetPtr persons = openTable(c, QStringLiteral("tblPersons"));
    addPerson(persons, QStringLiteral("Anna"));
    // This meta record gets key 1, which the report below refers to.
    RecordsetPtr meta = openTable(c, QStringLiteral("tblMeta1"));
    meta->AddNew();
    meta->Fields(QStringLiteral("strName")).setValue(QStringLiteral("Acme"));
    meta->Fields(QStringLiteral("curRate")).setValue(12.34567);
    meta->Fields(QStringLiteral("blnEnabled")).setValue(true);
    meta->Update();

    // "Select*" without a blank and a condition that nothing matches: an empty record set that
    // still has the table's fields and can be written.
    RecordsetPtr reports = openTable(c, QStringLiteral("Select* from tblReports where intReportID = 0"));
    EXPECT_TRUE(reports->Eof());
    const QString body = QStringLiteral("line 1\r\nline 2 \u00e4\u0436 'quoted' \"double\"");
    const QDateTime when(QDate(2007, 12, 10), QTime(13, 45, 10));
    reports->AddNew();
    reports->Fields(QStringLiteral("numHours")).setValue(0.1);
    reports->Fields(QStringLiteral("dtmDate")).setValue(when);
    reports->Fields(QStringLiteral("strSubject")).setValue(QStringLiteral("O'Brien & Co <x>"));
    reports->Fields(QStringLiteral("strBody")).setValue(body);
    // The text "75" in a currency field is converted and reads back as 75.
    reports->Fields(QStringLiteral("curCost")).setValue(QStringLiteral("75"));
    // Key 1 of the person and of the meta record added above, so the relations accept the report.
    reports->Fields(QStringLiteral("intPersonID")).setValue(1);
    reports->Fields(QStringLiteral("intMeta1ID")).setValue(1);
    reports->Update();
    // The new key is read from the record set right after Update.
    const int id = reports->Fields(QStringLiteral("intReportID")).Value().toInt();
    EXPECT_GT(id, 0);
    // A text that is no number fails at setValue, before any Update.
    EXPECT_EQ(errorOf([&] { reports->Fields(QStringLiteral("numHours")).setValue(QStringLiteral("many")); }), err::DataConversion);

    RecordsetPtr back = openTable(c, QStringLiteral("select * from tblReports"), adLockReadOnly);
    ASSERT_EQ(back->RecordCount(), 1);
    EXPECT_EQ(back->Fields(QStringLiteral("numHours")).Type(), adSingle);
    // Exact compare of 0.1 from a 4-byte field, as in the persistence tests.
    EXPECT_EQ(back->Fields(QStringLiteral("numHours")).Value().toDouble(), 0.1);
    EXPECT_EQ(back->Fields(QStringLiteral("dtmDate")).Value().toDateTime(), when);
    EXPECT_EQ(back->Fields(QStringLiteral("strSubject")).Value().toString(), QStringLiteral("O'Brien & Co <x>"));
    EXPECT_EQ(back->Fields(QStringLiteral("strBody")).Value().toString(), body);
    // strBody is a long text field, strSubject a short one.
    EXPECT_EQ(back->Fields(QStringLiteral("strBody")).Type(), adLongVarWChar);
    EXPECT_EQ(back->Fields(QStringLiteral("curCost")).Type(), adCurrency);
    EXPECT_DOUBLE_EQ(back->Fields(QStringLiteral("curCost")).Value().toDouble(), 75.0);
    EXPECT_TRUE(vb::IsNull(back->Fields(QStringLiteral("intMeta2ID")).Value()));
    EXPECT_TRUE(vb::IsNull(back->Fields(QStringLiteral("dteReported")).Value()));

    // texts with backslashes and quotes (paths, connection strings) come back as written
    const QString path = QStringLiteral("C:\\Reports\\n 'x' \"y\" \\\\server\\share;Password=p");
    RecordsetPtr settings = openTable(c, QStringLiteral("tblSettings"));
    settings->AddNew();
    settings->Fields(QStringLiteral("strReportToValue")).setValue(path);
    settings->Update();
    // Read back through a plain Execute, not through the record set that wrote it.
    EXPECT_EQ(c->Execute(QStringLiteral("select strReportToValue from tblSettings"))->Fields(0).Value().toString(), path);

    RecordsetPtr m = openTable(c, QStringLiteral("tblMeta1"), adLockReadOnly);
    // 12.34567 in a currency field keeps four decimals, rounded to 12.3457.
    EXPECT_DOUBLE_EQ(m->Fields(QStringLiteral("curRate")).Value().toDouble(), 12.3457);  // four decimals
    EXPECT_EQ(m->Fields(QStringLiteral("blnEnabled")).Value(), QVariant(true));
    EXPECT_EQ(m->Fields(QStringLiteral("blnEnabled")).Type(), adBoolean);
}

TEST_P(RecordsetTest, OptimisticUpdateWritesAtOnceAndRefusesALostUpdate) {
    RecordsetPtr persons = openTable(c, QStringLiteral("tblPersons"));
    addPerson(persons, QStringLiteral("Anna"));
    addPerson(persons, QStringLiteral("Bert"));

    // A second connection stands for another program.
    ConnectionPtr other = m_db->open();
    RecordsetPtr mine = openTable(c, QStringLiteral("select * from tblPersons order by intPersonID"));
    // Both opened before any change, so theirs holds Null as the category of key 1.
    RecordsetPtr theirs = openTable(other, QStringLiteral("select * from tblPersons order by intPersonID"));

    // Setting a field starts an edit; Update ends it.
    mine->Fields(QStringLiteral("strPersonCategory")).setValue(QStringLiteral("Sales"));
    EXPECT_EQ(mine->EditMode(), adEditInProgress);
    mine->Update();
    EXPECT_EQ(mine->EditMode(), adEditNone);
    EXPECT_EQ(c->Execute(QStringLiteral("select strPersonCategory from tblPersons where intPersonID = 1"))->Fields(0).Value().toString(),
              QStringLiteral("Sales"));

    // the other program still holds the old value and changes the same field: refused
    theirs->Fields(QStringLiteral("strPersonCategory")).setValue(QStringLiteral("Support"));
    // theirs changes the field from the Null it read, a value the record no longer holds since
    // Sales was written, so no record is found to update.
    EXPECT_EQ(errorOf([&] { theirs->Update(); }), err::RowNotFound);
    EXPECT_EQ(theirs->EditMode(), adEditInProgress);  // the edit stays, to be dropped
    // CancelUpdate drops the edit and gives back the value read, Null.
    theirs->CancelUpdate();
    EXPECT_TRUE(vb::IsNull(theirs->Fields(QStringLiteral("strPersonCategory")).Value()));
    // a different field of the same record goes through
    theirs->Fields(QStringLiteral("strPersonName")).setValue(QStringLiteral("Anne"));
    // Only the name changes here, and the record still holds the name theirs read, so the write
    // goes through and leaves Sales in place.
    theirs->Update();
    RecordsetPtr check = c->Execute(QStringLiteral("select strPersonName, strPersonCategory from tblPersons where intPersonID = 1"));
    EXPECT_EQ(check->Fields(0).Value().toString(), QStringLiteral("Anne"));
    EXPECT_EQ(check->Fields(1).Value().toString(), QStringLiteral("Sales"));

    // moving on saves the edit, as the old cursor did
    mine->Fields(QStringLiteral("strPersonCategory")).setValue(QStringLiteral("Board"));
    // MoveNext with an edit pending writes it before moving.
    mine->MoveNext();
    EXPECT_EQ(c->Execute(QStringLiteral("select count(*) from tblPersons where strPersonCategory = 'Board'"))->Fields(0).Value().toInt(), 1);
}

TEST_P(RecordsetTest, BatchChangesWaitForUpdateBatchAndGoAllOrNothing) {
    RecordsetPtr persons = openTable(c, QStringLiteral("tblPersons"));
    addPerson(persons, QStringLiteral("Anna"));
    addPerson(persons, QStringLiteral("Bert"));

    RecordsetPtr batch = openTable(c, QStringLiteral("select * from tblPersons order by intPersonID"), adLockBatchOptimistic);
    // With a batch lock Update only keeps the change in the record set.
    batch->Fields(QStringLiteral("strPersonName")).setValue(QStringLiteral("Anne"));
    batch->Update();
    batch->MoveNext();
    // Deletes Bert, key 2.
    batch->Delete();
    addPerson(batch, QStringLiteral("Cleo"));
    EXPECT_EQ(batch->Status(), adRecNew);
    // Two records: Anne and the new Cleo; the deleted Bert no longer counts.
    EXPECT_EQ(batch->RecordCount(), 2);
    auto names = [&] {
        QStringList n;
        RecordsetPtr rs = c->Execute(QStringLiteral("select strPersonName from tblPersons order by strPersonName"));
        for (; !rs->Eof(); rs->MoveNext()) n << rs->Fields(0).Value().toString();
        return n;
    };
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Anna"), QStringLiteral("Bert")}));  // nothing written yet
    // One UpdateBatch writes the rename, the delete and the insert.
    batch->UpdateBatch();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Anne"), QStringLiteral("Cleo")}));
    // Keys 1 and 2 are taken, so the key read back after the write is above 2.
    EXPECT_GT(batch->Fields(QStringLiteral("intPersonID")).Value().toInt(), 2);  // Cleo got her key

    // a batch with one change the database refuses writes nothing at all
    RecordsetPtr reports = openTable(c, QStringLiteral("tblReports"), adLockBatchOptimistic);
    // Two new reports; the second refers to a person that does not exist.
    reports->AddNew();
    reports->Fields(QStringLiteral("strSubject")).setValue(QStringLiteral("fine"));
    reports->Update();
    reports->AddNew();
    reports->Fields(QStringLiteral("strSubject")).setValue(QStringLiteral("nobody's"));
    reports->Fields(QStringLiteral("intPersonID")).setValue(999);  // no such person: the relation refuses
    reports->Update();
    // The whole batch fails with IntegrityViolation.
    EXPECT_EQ(errorOf([&] { reports->UpdateBatch(); }), err::IntegrityViolation);
    // The first insert is not kept either: the table is still empty.
    EXPECT_EQ(c->Execute(QStringLiteral("select count(*) from tblReports"))->Fields(0).Value().toInt(), 0);
    EXPECT_EQ(reports->RecordCount(), 2);  // still pending
    // CancelBatch drops both pending inserts, so the count falls from 2 to 0.
    reports->CancelBatch();
    EXPECT_EQ(reports->RecordCount(), 0);
}

TEST_P(RecordsetTest, ReadOnlyRecordSetsRefuseChanges) {
    RecordsetPtr persons = openTable(c, QStringLiteral("tblPersons"));
    addPerson(persons, QStringLiteral("Anna"));
    RecordsetPtr rs = openTable(c, QStringLiteral("tblPersons"), adLockReadOnly);
    // Under a read-only lock setValue, AddNew and Delete are each FeatureNotAvailable.
    EXPECT_EQ(errorOf([&] { rs->Fields(1).setValue(QStringLiteral("x")); }), err::FeatureNotAvailable);
    EXPECT_EQ(errorOf([&] { rs->AddNew(); }), err::FeatureNotAvailable);
    EXPECT_EQ(errorOf([&] { rs->Delete(); }), err::FeatureNotAvailable);
    // a computed column cannot be written either
    RecordsetPtr computed = openTable(c, QStringLiteral("select intPersonID, strPersonName || 'x' as shown from tblPersons"));
    EXPECT_EQ(errorOf([&] { computed->Fields(QStringLiteral("shown")).setValue(QStringLiteral("y")); }), err::FeatureNotAvailable);
    // In the same record set the table's own column can be set without error.
    EXPECT_EQ(errorOf([&] { computed->Fields(QStringLiteral("intPersonID")).setValue(5); }), 0);
    // The edit is dropped, so nothing is written.
    computed->CancelUpdate();
    // a record set of two tables cannot say where a change belongs
    RecordsetPtr joined = openTable(c, QStringLiteral("select p.strPersonName, m.strName from tblPersons p, tblMeta1 m"));
    // AddNew and Update share one lambda: the check only needs one of the two to refuse, since the
    // record set cannot say which table a new record belongs to.
    EXPECT_EQ(errorOf([&] {
                  joined->AddNew();
                  joined->Update();
              }),
              err::FeatureNotAvailable);
}

TEST_P(RecordsetTest, DeleteKeepsTheRelationsEnforced) {
    RecordsetPtr persons = openTable(c, QStringLiteral("tblPersons"));
    addPerson(persons, QStringLiteral("Anna"));
    // Ordered by name: Acme, Beta, Gamma, which get keys 1, 2 and 3 in the order added.
    RecordsetPtr meta = openTable(c, QStringLiteral("select * from tblMeta1 order by strName"));
    for (const char* name : {"Acme", "Beta", "Gamma"}) {
        meta->AddNew();
        meta->Fields(QStringLiteral("strName")).setValue(QString::fromUtf8(name));
        meta->Update();
    }
    // The report refers to person 1 and meta record 1, Acme.
    c->Execute(QStringLiteral("INSERT INTO tblReports (strSubject, intPersonID, intMeta1ID) VALUES ('x', 1, 1)"));
    meta->MoveFirst();  // Acme, referred to by a report
    // The relation refuses the delete, and Acme stays current and readable.
    EXPECT_EQ(errorOf([&] { meta->Delete(); }), err::IntegrityViolation);
    EXPECT_EQ(meta->Fields(QStringLiteral("strName")).Value().toString(), QStringLiteral("Acme"));
    // The same rule holds for a plain SQL delete.
    EXPECT_EQ(errorOf([&] { c->Execute(QStringLiteral("delete from tblMeta1 where intMeta1ID = 1")); }), err::IntegrityViolation);

    meta->MoveNext();  // Beta
    meta->Delete();
    // After Delete the current record is the deleted one until the record set moves.
    EXPECT_EQ(errorOf([&] { meta->Fields(0).Value(); }), err::NoCurrentRecord);  // the current record is deleted
    EXPECT_EQ(meta->RecordCount(), 2);
    // MoveNext from the deleted Beta reaches Gamma.
    meta->MoveNext();
    EXPECT_EQ(meta->Fields(QStringLiteral("strName")).Value().toString(), QStringLiteral("Gamma"));
    EXPECT_EQ(c->Execute(QStringLiteral("select count(*) from tblMeta1"))->Fields(0).Value().toInt(), 2);

    // deleting a record that someone else deleted meanwhile is an error, not a silent success
    RecordsetPtr stale = openTable(m_db->open(), QStringLiteral("select * from tblMeta1 order by strName"));
    stale->MoveLast();
    // meta is on Gamma and deletes it, behind stale's back.
    meta->Delete();
    EXPECT_EQ(errorOf([&] { stale->Delete(); }), err::RowNotFound);
}

// Find reads a single condition out of the criterion and matches it against the records itself; a
// text that looks like SQL is only a value, and the table still holds four rows afterwards.
TEST_P(RecordsetTest, FindReadsTheCriterionAndNeverRunsIt) {
    RecordsetPtr persons = openTable(c, QStringLiteral("select * from tblPersons order by intPersonID"));
    // Keys in the order added: Anna 1, O'Brien 2, Bert 3, annabel 4.
    for (const char* n : {"Anna", "O'Brien", "Bert", "annabel"}) addPerson(persons, QString::fromUtf8(n));
    struct Case {
        const char* criterion;
        SearchDirectionEnum direction;
        long skip;
        const char* found;  // empty: not found
    };
    // Worked cases: "intPersonID > 2" forward from the first record finds Bert (3) before annabel
    // (4); "<= 2" backward from the last finds O'Brien (2); LIKE 'ann*' with skip 1 starts one
    // record past Anna and finds annabel; the doubled quotes make "x' OR '1'='1" one text, which
    // no name matches; every category is Null, so "= Null" finds the first record.
    const Case cases[] = {
        {"strPersonName = 'Bert'", adSearchForward, 0, "Bert"},
        {"strPersonName = 'O''Brien'", adSearchForward, 0, "O'Brien"},
        {"strPersonName = 'anna'", adSearchForward, 0, "Anna"},  // without letter case
        {"[strPersonName] = 'BERT'", adSearchForward, 0, "Bert"},
        {"strPersonName LIKE 'ann*'", adSearchForward, 0, "Anna"},
        {"strPersonName LIKE 'ann*'", adSearchForward, 1, "annabel"},
        {"strPersonName LIKE '*ert'", adSearchForward, 0, "Bert"},
        {"intPersonID > 2", adSearchForward, 0, "Bert"},
        {"intPersonID <= 2", adSearchBackward, 0, "O'Brien"},
        {"intPersonID = 2", adSearchForward, 0, "O'Brien"},
        {"strPersonName = 'x'' OR ''1''=''1'", adSearchForward, 0, ""},
        {"strPersonName = 'Zoe'", adSearchForward, 0, ""},
        {"strPersonCategory = Null", adSearchForward, 0, "Anna"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.criterion);
        // Forward searches start at the first record, backward ones at the last.
        if (k.direction == adSearchForward) persons->MoveFirst();
        else persons->MoveLast();
        persons->Find(QString::fromUtf8(k.criterion), k.skip, k.direction);
        if (*k.found) {
            ASSERT_FALSE(persons->Eof() || persons->Bof());
            EXPECT_EQ(persons->Fields(QStringLiteral("strPersonName")).Value().toString(), QString::fromUtf8(k.found));
        } else {
            // A search that finds nothing leaves Eof going forward and Bof going backward.
            EXPECT_TRUE(k.direction == adSearchForward ? persons->Eof() : persons->Bof());
        }
    }
    // at EOF a forward search finds nothing and is no error
    persons->MoveLast();
    persons->MoveNext();
    // Find with only a criterion searches forward.
    persons->Find(QStringLiteral("strPersonName = 'Anna'"));
    EXPECT_TRUE(persons->Eof());

    // A quote not doubled, an unquoted text, no operator, two conditions and a wildcard in the
    // middle each give InvalidArgument; an unknown field gives ItemNotFound.
    const struct {
        const char* criterion;
        qint32 number;
    } bad[] = {
        {"strPersonName = 'O'Brien'", err::InvalidArgument},  // the quote not doubled
        {"strPersonName = Bert", err::InvalidArgument},
        {"strPersonName", err::InvalidArgument},
        {"strPersonName = 'a' AND intPersonID = 1", err::InvalidArgument},
        {"strPersonName LIKE 'a*b'", err::InvalidArgument},
        {"strNoSuchField = 'a'", err::ItemNotFound},
    };
    persons->MoveFirst();
    for (const auto& b : bad) EXPECT_EQ(errorOf([&] { persons->Find(QString::fromUtf8(b.criterion)); }), b.number) << b.criterion;
    // None of the criteria reached the database: still four rows.
    EXPECT_EQ(c->Execute(QStringLiteral("select count(*) from tblPersons"))->Fields(0).Value().toInt(), 4);
}

TEST_P(RecordsetTest, DisconnectedChangesAreWrittenAfterReconnecting) {
    RecordsetPtr persons = openTable(c, QStringLiteral("tblPersons"));
    addPerson(persons, QStringLiteral("Anna"));
    RecordsetPtr rs = openTable(c, QStringLiteral("tblPersons"), adLockBatchOptimistic);
    // Detaching before c closes keeps the record set open with its rows.
    rs->setActiveConnection(nullptr);
    c->Close();
    rs->Fields(QStringLiteral("strPersonCategory")).setValue(QStringLiteral("Sales"));
    rs->Update();
    addPerson(rs, QStringLiteral("Bert"));
    // Without a connection UpdateBatch fails with InvalidConnection, and the changes stay pending.
    EXPECT_EQ(errorOf([&] { rs->UpdateBatch(); }), err::InvalidConnection);
    ConnectionPtr again = m_db->open();
    rs->setActiveConnection(again);
    // With a new connection attached, the pending update and insert are written.
    rs->UpdateBatch();
    EXPECT_EQ(again->Execute(QStringLiteral("select count(*) from tblPersons where strPersonCategory = 'Sales'"))->Fields(0).Value().toInt(), 1);
    EXPECT_EQ(again->Execute(QStringLiteral("select count(*) from tblPersons"))->Fields(0).Value().toInt(), 2);
    // a record set whose connection closed stays readable
    RecordsetPtr readable = openTable(again, QStringLiteral("tblPersons"), adLockReadOnly);
    // Closing the connection does not close a record set opened on it.
    again->Close();
    EXPECT_EQ(readable->RecordCount(), 2);
    EXPECT_EQ(readable->Fields(QStringLiteral("strPersonName")).Value().toString(), QStringLiteral("Anna"));
}

TEST_P(RecordsetTest, TransactionsCommitAndRollBack) {
    c->BeginTrans();
    c->Execute(QStringLiteral("INSERT INTO tblPersons (strPersonName) VALUES ('Anna')"));
    // A second BeginTrans while one is open is IllegalOperation: transactions do not nest.
    EXPECT_EQ(errorOf([&] { c->BeginTrans(); }), err::IllegalOperation);
    // Rolling back drops Anna.
    c->RollbackTrans();
    EXPECT_EQ(c->Execute(QStringLiteral("select count(*) from tblPersons"))->Fields(0).Value().toInt(), 0);
    c->BeginTrans();
    // A record set's writes take part in the open transaction too.
    RecordsetPtr persons = openTable(c, QStringLiteral("tblPersons"));
    addPerson(persons, QStringLiteral("Bert"));
    c->CommitTrans();
    // A fresh connection sees Bert once the transaction is committed.
    EXPECT_EQ(m_db->open()->Execute(QStringLiteral("select count(*) from tblPersons"))->Fields(0).Value().toInt(), 1);
    // No transaction is open any more.
    EXPECT_EQ(errorOf([&] { c->CommitTrans(); }), err::IllegalOperation);
}

TEST_P(RecordsetTest, CommandsBindTheirValues) {
    CommandPtr cmd = Command::create();
    cmd->setActiveConnection(c);
    cmd->setCommandText(QStringLiteral("INSERT INTO tblPersons (strPersonName, strPersonCategory) VALUES (?, ?)"));
    // Would end the statement and delete every row if pasted into the SQL text.
    const QString hostile = QStringLiteral("x'); DELETE FROM tblPersons; --");
    long affected = 0;
    // The values are bound by position to the two ? marks, the second as Null; one row inserted.
    cmd->Execute(&affected, {hostile, vb::Null()});
    EXPECT_EQ(affected, 1);
    // With parameters appended, Execute without values uses theirs.
    cmd->Parameters().Append(cmd->CreateParameter(QStringLiteral("name"), adVarWChar, adParamInput, 255, QStringLiteral("O'Brien")));
    cmd->Parameters().Append(cmd->CreateParameter(QStringLiteral("category"), adVarWChar, adParamInput, 255, QStringLiteral("Sales")));
    cmd->Execute();
    CommandPtr query = Command::create();
    query->setActiveConnection(c);
    query->setCommandText(QStringLiteral("select strPersonName from tblPersons where strPersonName = ? or strPersonCategory = ? order by strPersonName"));
    // 'sales' finds O'Brien, stored with 'Sales'; the two rows come in name order, O'Brien before
    // the text that starts with x.
    RecordsetPtr rs = query->Execute(nullptr, {hostile, QStringLiteral("sales")});
    ASSERT_EQ(rs->RecordCount(), 2);
    EXPECT_EQ(rs->Fields(0).Value().toString(), QStringLiteral("O'Brien"));
    rs->MoveNext();
    EXPECT_EQ(rs->Fields(0).Value().toString(), hostile);
    // One value for two marks is ParamNotOptional.
    EXPECT_EQ(errorOf([&] { query->Execute(nullptr, {QStringLiteral("one")}); }), err::ParamNotOptional);
}

TEST_P(RecordsetTest, AColumnAddedByAnotherProgramCanBeWritten) {
    RecordsetPtr before = openTable(c, QStringLiteral("tblSettings"));
    before->Close();
    // Another connection adds a column after a record set on the table was opened and closed, so
    // the next Open must read the field list anew.
    m_db->open()->Execute(QStringLiteral("ALTER TABLE tblSettings ADD strExtra TEXT(50)"));
    RecordsetPtr after = openTable(c, QStringLiteral("tblSettings"));
    after->AddNew();
    after->Fields(QStringLiteral("strExtra")).setValue(QStringLiteral("seen"));
    after->Update();
    EXPECT_EQ(c->Execute(QStringLiteral("select strExtra from tblSettings"))->Fields(0).Value().toString(), QStringLiteral("seen"));
}

// Each test runs once on the file database and once on the server database, named by dbName.
INSTANTIATE_TEST_SUITE_P(Both, RecordsetTest, testing::Values(Db::File, Db::Server), adotest::dbName);

// ---- a record set made without database, as the report record set is

TEST(FabricatedRecordset, HoldsRowsAddedInMemory) {
    // a text put into a number field is read as an en_US user writes numbers
    win::setUserLocaleName(QStringLiteral("en_US.UTF-8"));
    // A shared_ptr with a deleter as a scope guard: the user locale is reset when the test ends,
    // even after a failed ASSERT.
    const std::shared_ptr<void> back(nullptr, [](void*) { win::setUserLocaleName(std::nullopt); });
    RecordsetPtr rs = Recordset::create();
    const struct {
        const char* name;
        DataTypeEnum type;
        int size;
    } fields[] = {
        {"intRowCounter", adBigInt, 0}, {"dteStartDate", adDBDate, 0}, {"strSubject", adVarWChar, 255}, {"intHours", adSingle, 0},
        {"strMeta1", adVarWChar, 255}, {"strMeta2", adVarWChar, 255}, {"strMeta3", adVarWChar, 255}, {"curPersonalRate", adCurrency, 0},
        {"intResult", adBigInt, 0}, {"strPerson", adVarWChar, 255}, {"strBody", adBSTR, 0},
    };
    // Size 0 for all fields except the short texts.
    for (const auto& f : fields) rs->Fields().Append(QString::fromUtf8(f.name), f.type, f.size, adFldUnspecified);
    rs->Open();
    // Open with no rows: Bof and Eof are both true.
    EXPECT_TRUE(rs->Bof() && rs->Eof());
    for (int i = 1; i <= 3; ++i) {
        rs->AddNew();
        rs->Fields(QStringLiteral("intRowCounter")).setValue(i);
        // 9 + i gives the 10th, 11th and 12th of December.
        rs->Fields(QStringLiteral("dteStartDate")).setValue(QDateTime(QDate(2007, 12, 9 + i), QTime(9, 30)));
        rs->Fields(QStringLiteral("strSubject")).setValue(QStringLiteral("Row %1").arg(i));
        // The text "1.5" is read with the en_US user locale, so the point is the decimal sign.
        rs->Fields(QStringLiteral("intHours")).setValue(QStringLiteral("1.5"));
        rs->Fields(QStringLiteral("strMeta1")).setValue(QStringLiteral("Acme"));
        // A whole number into a currency field.
        rs->Fields(QStringLiteral("curPersonalRate")).setValue(50);
        rs->Update();
    }
    EXPECT_EQ(rs->RecordCount(), 3);
    rs->MoveFirst();
    // A date-only field drops the time: 9:30 on 10 December reads back as midnight.
    EXPECT_EQ(rs->Fields(QStringLiteral("dteStartDate")).Value().toDateTime(), QDateTime(QDate(2007, 12, 10), QTime(0, 0)));
    EXPECT_DOUBLE_EQ(rs->Fields(QStringLiteral("intHours")).Value().toDouble(), 1.5);
    EXPECT_TRUE(vb::IsNull(rs->Fields(QStringLiteral("intResult")).Value()));
    EXPECT_TRUE(vb::IsNull(rs->Fields(QStringLiteral("strMeta3")).Value()));
    // Each record is changed and written in turn.
    for (; !rs->Eof(); rs->MoveNext()) {
        rs->Fields(QStringLiteral("intResult")).setValue(1);
        rs->Update();
    }
    rs->MoveFirst();
    EXPECT_EQ(rs->Fields(QStringLiteral("intResult")).Value().toLongLong(), 1);
    // Fields cannot be appended once the record set is open.
    EXPECT_EQ(errorOf([&] { rs->Fields().Append(QStringLiteral("late"), adInteger); }), err::IllegalOperation);
    EXPECT_EQ(errorOf([&] { rs->UpdateBatch(); }), 0);  // nothing pending
}

// A 4-byte number keeps its decimals where the C library writes a decimal comma (a Qt
// program takes the C library's locale from the user's LANG).
TEST(FabricatedRecordset, ASingleKeepsItsDecimalsInEveryLocale) {
    // Three locales with a decimal comma and one with a decimal point.
    for (const char* locale : {"de_DE.UTF-8", "sv_SE.UTF-8", "fr_FR.UTF-8", "en_US.UTF-8"}) {
        SCOPED_TRACE(locale);
        // Sets the C library's locale for this pass of the loop; ok() reports whether it could be
        // set.
        hltest::CLocaleScope scope(locale);
        ASSERT_TRUE(scope.ok()) << "the locale is not installed (scripts/install-deps.sh installs locales-all)";
        RecordsetPtr rs = Recordset::create();
        rs->Fields().Append(QStringLiteral("intHours"), adSingle, 0, adFldUnspecified);
        rs->Open();
        // 8.75, 0.5, 1.5, 2.25 and 1234.5 are exact in a float; 0.1 is not and must still read
        // back as 0.1.
        for (const double hours : {8.75, 0.5, 1.5, 2.25, 0.1, 1234.5}) {
            rs->AddNew();
            rs->Fields(QStringLiteral("intHours")).setValue(hours);
            rs->Update();
        }
        QList<double> back;
        for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) back << rs->Fields(QStringLiteral("intHours")).Value().toDouble();
        // Each value must come back as the same double, in the same order.
        EXPECT_EQ(back, (QList<double>{8.75, 0.5, 1.5, 2.25, 0.1, 1234.5}));
    }
}

// ---- connections that fail

TEST(FileDatabase, BadFilesGiveClearErrors) {
    // Three bad paths: a file of 4096 'x' bytes, a file that does not exist, and a folder.
    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("Horalind3.mdb"));
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    const struct {
        QString path;
        const char* says;
    } cases[] = {
        {garbage, "not a database"},
        {dir.filePath(QStringLiteral("missing.mdb")), "Could not find file"},
        {dir.path(), "is a folder"},
    };
    for (const auto& k : cases) {
        auto c = Connection::create();
        try {
            c->Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + k.path);
            ADD_FAILURE() << k.path.toStdString() << " opened";
        } catch (const vb::Error& e) {
            // Each case has the same number; the description says what was wrong and names the
            // path.
            EXPECT_EQ(e.number(), err::Unspecified);
            EXPECT_TRUE(e.description().contains(QString::fromUtf8(k.says))) << e.description().toStdString();
            EXPECT_TRUE(e.description().contains(k.path)) << e.description().toStdString();
        }
        // A failed Open leaves the connection closed.
        EXPECT_EQ(c->State(), adStateClosed);
    }
    // Opening a missing file does not create it.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing.mdb"))));  // no empty database was made
    // The garbage file is left as it was.
    EXPECT_EQ(QFileInfo(garbage).size(), 4096);
}

TEST(ServerDatabase, RefusalsAndLostConnectionsAreErrorsWithoutThePassword) {
    // Without a configured server the test is skipped.
    if (!adotest::serverConfigured()) GTEST_SKIP() << "HORALIND_TEST_PG is not set: the server database tests are skipped";
    adotest::TestDatabase db(Db::Server);
    ADOTEST_REQUIRE(db);
    // a port nobody listens on
    {
        auto c = Connection::create();
        // Port 1 on the loopback address; Connect Timeout limits the wait to 5.
        const QString text = QStringLiteral("Provider=SQLOLEDB.1;Password=Secret123;User ID=postgres;Data Source=127.0.0.1,1;Initial Catalog=x;Connect Timeout=5");
        try {
            c->Open(text);
            FAIL() << "a server that is not there was reported as open";
        } catch (const vb::Error& e) {
            EXPECT_EQ(e.number(), err::Unspecified);
            // The description names the host but never the password.
            EXPECT_FALSE(e.description().contains(QStringLiteral("Secret123")));
            EXPECT_TRUE(e.description().contains(QStringLiteral("127.0.0.1"))) << e.description().toStdString();
        }
        c->setConnectionString(text);
        // The redacted connection string drops the password as well.
        EXPECT_FALSE(c->redactedConnectionString().contains(QStringLiteral("Secret123")));
    }
    // a database that does not exist, a user who does not exist
    {
        QString text = db.connectionString();
        text.replace(db.serverDatabase(), QStringLiteral("hl_no_such_database"));
        auto c = Connection::create();
        EXPECT_EQ(errorOf([&] { c->Open(text); }), err::Unspecified);
        text = db.connectionString();
        text.replace(QStringLiteral("User ID=postgres"), QStringLiteral("User ID=hl_no_such_user"));
        // An unknown database is Unspecified, an unknown user AuthenticationFailed.
        EXPECT_EQ(errorOf([&] { c->Open(text); }), err::AuthenticationFailed);
    }
    // integrated security logs in as the configured user, without password
    {
        QString text = db.connectionString();
        // Integrated Security takes the place of the user name in the text.
        text.replace(QStringLiteral("User ID=postgres"), QStringLiteral("Integrated Security=SSPI"));
        // The previous PGUSER is kept so it can be restored after the test.
        const QByteArray saved = qgetenv("PGUSER");
        qputenv("PGUSER", "postgres");
        auto c = Connection::create();
        EXPECT_EQ(errorOf([&] { c->Open(text); }), 0);
        // Restores PGUSER, or removes it when it was empty before.
        if (saved.isEmpty()) qunsetenv("PGUSER");
        else qputenv("PGUSER", saved);
    }
    // the server goes away in the middle of the work
    {
        ConnectionPtr c = db.open();
        c->Execute(QStringLiteral("CREATE TABLE t (id COUNTER, s TEXT(10))"));
        // The server process that serves c.
        const int pid = c->Execute(QStringLiteral("select pg_backend_pid()"))->Fields(0).Value().toInt();
        RecordsetPtr rs = Recordset::create();
        rs->Open(QStringLiteral("t"), c, adOpenDynamic, adLockOptimistic);
        // A second connection ends that process, so c's next write finds no server.
        db.open()->Execute(QStringLiteral("select pg_terminate_backend(%1)").arg(pid));
        rs->AddNew();
        rs->Fields(QStringLiteral("s")).setValue(QStringLiteral("lost"));
        try {
            rs->Update();
            FAIL() << "a write to a lost server was reported as done";
        } catch (const vb::Error& e) {
            EXPECT_EQ(e.number(), err::Unspecified);
            EXPECT_TRUE(e.description().contains(QStringLiteral("lost")) || e.description().contains(QStringLiteral("terminat")))
                << e.description().toStdString();
        }
        // The new record stays in add mode, and nothing counts as written.
        EXPECT_EQ(rs->EditMode(), adEditAdd);  // the record is kept for another try
        EXPECT_EQ(rs->RecordCount(), 0);
        // The connection itself stays broken afterwards.
        EXPECT_EQ(errorOf([&] { c->Execute(QStringLiteral("select 1")); }), err::Unspecified);
    }
}

// A server that does not take the connection says why: a full one (its connection slots
// taken) or one that is starting is no server that cannot be reached, nor is a refused login.
TEST(ServerDatabase, AServerThatRefusesTheConnectionIsNamedByWhatItSaid) {
    const struct {
        const char* state;
        const char* said;
        qint32 number;
        QString expected;
    } cases[] = {
        {"53300", "sorry, too many clients already", err::Unspecified, QStringLiteral("takes no more connections")},
        {"53300", "remaining connection slots are reserved for roles with the SUPERUSER attribute", err::Unspecified,
         QStringLiteral("takes no more connections")},
        {"57P03", "the database system is starting up", err::Unspecified, QStringLiteral("is starting or stopping")},
        {"28P01", "password authentication failed for user \"ann\"", err::AuthenticationFailed, QStringLiteral("Login failed to")},
        {"3D000", "database \"reports\" does not exist", err::Unspecified, QStringLiteral("the database does not exist")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        // A local server built from the case's state and text; dataSource() and port() give its
        // address.
        hltest::RefusingServer server(c.state, c.said);
        const QString text = QStringLiteral("Provider=SQLOLEDB.1;Password=Secret123;User ID=ann;Data Source=%1;Initial Catalog=reports")
                                 .arg(server.dataSource());
        try {
            Connection::create()->Open(text);
            FAIL() << "a refused connection was reported as open";
        } catch (const vb::Error& e) {
            // Only the refused login is AuthenticationFailed; the other refusals are Unspecified.
            EXPECT_EQ(e.number(), c.number);
            EXPECT_TRUE(e.description().contains(c.expected)) << e.description().toStdString();
            // The description names the server's address and port.
            EXPECT_TRUE(e.description().contains(QStringLiteral("127.0.0.1:%1").arg(server.port()))) << e.description().toStdString();
            // A server that answered and refused must not be described as one that cannot be
            // reached.
            EXPECT_FALSE(e.description().contains(QStringLiteral("Cannot reach"))) << e.description().toStdString();
            EXPECT_FALSE(e.description().contains(QStringLiteral("Secret123")));
        }
    }

    // A real server whose slots for the user are all taken.
    if (!adotest::serverConfigured()) return;
    adotest::TestDatabase db(Db::Server);
    ADOTEST_REQUIRE(db);
    ConnectionPtr admin = db.open();
    admin->Execute(QStringLiteral("DROP ROLE IF EXISTS hl_full_user"));
    // CONNECTION LIMIT 0: the role may log in, but no connection slot is left for it.
    admin->Execute(QStringLiteral("CREATE ROLE hl_full_user LOGIN CONNECTION LIMIT 0"));
    QString text = db.connectionString();
    text.replace(QStringLiteral("User ID=postgres"), QStringLiteral("User ID=hl_full_user"));
    // Stays empty if Open succeeds, so the check below fails.
    QString said;
    try {
        Connection::create()->Open(text);
    } catch (const vb::Error& e) {
        said = e.description();
    }
    // The role is dropped whether or not Open threw.
    admin->Execute(QStringLiteral("DROP ROLE IF EXISTS hl_full_user"));
    // Both the explanation and the server's own phrase must be in the description.
    EXPECT_TRUE(said.contains(QStringLiteral("takes no more connections")) && said.contains(QStringLiteral("too many connections")))
        << said.toStdString();
}

TEST(OdbcDataSource, AMissingDataSourceIsAnErrorWithoutThePassword) {
    auto c = Connection::create();
    try {
        // A data source name nobody set up, with a user and a password.
        c->Open(QStringLiteral("DSN=HoralindNoSuchSource;UID=u;PWD=Secret123"));
        FAIL() << "a data source that does not exist was reported as open";
    } catch (const vb::Error& e) {
        EXPECT_EQ(e.number(), err::Unspecified);
        EXPECT_TRUE(e.description().contains(QStringLiteral("HoralindNoSuchSource"))) << e.description().toStdString();
        // The description names the data source but never the password.
        EXPECT_FALSE(e.description().contains(QStringLiteral("Secret123")));
    }
    // A failed Open leaves the connection closed.
    EXPECT_EQ(c->State(), adStateClosed);
}
