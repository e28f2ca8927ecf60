// Forward-only record sets (a connection with a server cursor) on both databases: the same
// fields and values as the record set that holds every row, movements that need more than the
// current row refused, other statements on the connection meanwhile, a connection closed
// before the end. And the dates of one read, handed out again, against the plain reading.
#include "dbtest.h"

#include "platform/ado/command.h"
#include "platform/ado/errors.h"
#include "platform/ado/recordset.h"
#include "platform/ado/values.h"
#include "platform/vb/variant.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <ctime>
#include <functional>

using namespace ado;
using adotest::Db;
using adotest::errorOf;

namespace {

class ForwardOnlyTest : public testing::TestWithParam<Db> {
protected:
    // When ADOTEST_REQUIRE skips or fails, SetUp returns early and googletest does not run the
    // test body.
    void SetUp() override {
        m_db = std::make_unique<adotest::TestDatabase>(GetParam());
        ADOTEST_REQUIRE(*m_db);
        c = m_db->open();
        adotest::createReportsSchema(c);
        CommandPtr person = Command::create();
        person->setActiveConnection(c);
        person->setCommandText(QStringLiteral("INSERT INTO tblPersons (strPersonName, strPersonCategory) VALUES (?, ?)"));
        // The name with an apostrophe goes in as a parameter, so the quote never has to be escaped
        // in the SQL text.
        person->Execute(nullptr, {QStringLiteral("O'Brien"), QStringLiteral("Sales")});
        // The key is auto-increment, so its value is read back; with a single person row, the
        // first row is that person.
        personId = c->Execute(QStringLiteral("SELECT intPersonID FROM tblPersons"))->Fields(0).Value().toInt();
    }

    // Every report is tied to the one person, so the join in the first test matches all reports.
    void addReport(const QVariant& date, const QVariant& hours, const QVariant& cost, const QVariant& subject) {
        CommandPtr cmd = Command::create();
        cmd->setActiveConnection(c);
        cmd->setCommandText(QStringLiteral("INSERT INTO tblReports (dtmDate, numHours, curCost, strSubject, intPersonID) VALUES (?, ?, ?, ?, ?)"));
        cmd->Execute(nullptr, {date, hours, cost, subject, personId});
    }

    // A connection of its own whose Execute gives forward-only record sets.
    ConnectionPtr serverCursor() const {
        // The cursor location must be set before Open for Execute on this connection to give
        // forward-only sets, whereas c keeps the client cursor checked at the adUseClient
        // expectation.
        ConnectionPtr s = Connection::create();
        s->setCursorLocation(adUseServer);
        s->Open(m_db->connectionString());
        return s;
    }

    // Makes five rows on 1 to 5 January 2025, with hours 1.5·i, cost 10·i and subject "Subject i",
    // so kFive reads Subject 1 through Subject 5 in order.
    void addFiveReports() {
        for (int i = 1; i <= 5; ++i)
            addReport(QDateTime(QDate(2025, 1, i), QTime(0, 0)), 1.5 * i, 10.0 * i, QStringLiteral("Subject %1").arg(i));
    }

    static constexpr const char* kFive = "SELECT strSubject FROM tblReports ORDER BY intReportID";

    std::unique_ptr<adotest::TestDatabase> m_db;
    ConnectionPtr c;
    int personId = 0;
};

}  // namespace

TEST_P(ForwardOnlyTest, ReadsTheSameFieldsAndValuesAsTheRecordSetThatHoldsEveryRow) {
    // dates around the changes of summer time, midnight, before 1970 and far ahead; Nulls;
    // texts with quotes; numbers of the single, currency and expression columns
    const QDateTime dates[] = {
        QDateTime(QDate(2026, 3, 29), QTime(2, 30)),   QDateTime(QDate(2026, 10, 25), QTime(2, 30)),
        QDateTime(QDate(2026, 3, 8), QTime(2, 30)),    QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59)),
        QDateTime(QDate(2026, 1, 1), QTime(0, 0)),     QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59)),
        QDateTime(QDate(1899, 12, 30), QTime(0, 0)),   QDateTime(QDate(2100, 6, 30), QTime(12, 0)),
        QDateTime(QDate(2026, 3, 29), QTime(2, 30)),   QDateTime(QDate(2026, 1, 1), QTime(0, 0)),
    };
    // Nulls fall on a fixed pattern: hours for i = 4 and 8, cost for i = 3, 6 and 9, subject for i
    // = 5 and 10.
    int i = 0;
    for (const QDateTime& d : dates) {
        ++i;
        addReport(d, i % 4 == 0 ? vb::Null() : QVariant(0.1 * i), i % 3 == 0 ? vb::Null() : QVariant(12.3456 * i),
                  i % 5 == 0 ? vb::Null() : QVariant(QStringLiteral("O'Brien \"%1\" \u00e4").arg(i)));
    }
    // The extra row with a Null date brings the total to the 11 rows expected at the end.
    addReport(vb::Null(), 1.0, 1.0, QStringLiteral("no date"));

    const QString select = QStringLiteral(
        "SELECT r.intReportID, r.dtmDate, r.numHours, r.curCost, r.strSubject, p.strPersonName, r.intReportID + 1 AS nextId, "
        "r.numHours * 2 AS twice FROM tblReports r, tblPersons p WHERE p.intPersonID = r.intPersonID AND p.strPersonName = ? "
        "ORDER BY r.intReportID");
    // The same text and parameter run on both connections, so any difference comes only from the
    // cursor kind.
    auto run = [&](const ConnectionPtr& on) {
        CommandPtr cmd = Command::create();
        cmd->setActiveConnection(on);
        cmd->setCommandText(select);
        return cmd->Execute(nullptr, {QStringLiteral("O'Brien")});
    };
    RecordsetPtr all = run(c);
    ConnectionPtr server = serverCursor();
    RecordsetPtr once = run(server);

    EXPECT_EQ(once->CursorType(), adOpenForwardOnly);
    EXPECT_EQ(once->LockType(), adLockReadOnly);
    EXPECT_EQ(once->CursorLocation(), adUseServer);
    EXPECT_EQ(all->CursorLocation(), adUseClient);
    // A forward-only set reports -1 because it does not know how many rows follow.
    EXPECT_EQ(once->RecordCount(), -1);
    ASSERT_EQ(once->Fields().Count(), all->Fields().Count());
    for (int f = 0; f < all->Fields().Count(); ++f) {
        SCOPED_TRACE(all->Fields(f).Name().toStdString());
        EXPECT_EQ(once->Fields(f).Name(), all->Fields(f).Name());
        EXPECT_EQ(once->Fields(f).Type(), all->Fields(f).Type());
        EXPECT_EQ(once->Fields(f).DefinedSize(), all->Fields(f).DefinedSize());
    }
    long rows = 0;
    // Both sets advance together; the ASSERT stops the test if the forward-only one ends before
    // the full one.
    for (; !all->Eof(); all->MoveNext(), once->MoveNext()) {
        ASSERT_FALSE(once->Eof()) << "after " << rows << " rows";
        for (int f = 0; f < all->Fields().Count(); ++f) {
            const QVariant a = all->Fields(f).Value(), b = once->Fields(f).Value();
            EXPECT_EQ(b, a) << "row " << rows << ", field " << all->Fields(f).Name().toStdString();
            EXPECT_EQ(b.typeId(), a.typeId()) << "row " << rows << ", field " << all->Fields(f).Name().toStdString();
            // QDateTime equality compares instants only, so the time spec is checked apart from
            // it, and the milliseconds pin the instant itself.
            if (a.typeId() == QMetaType::QDateTime) {
                EXPECT_EQ(b.toDateTime().timeSpec(), a.toDateTime().timeSpec());
                EXPECT_EQ(b.toDateTime().toMSecsSinceEpoch(), a.toDateTime().toMSecsSinceEpoch());
            }
        }
        ++rows;
    }
    EXPECT_EQ(rows, 11);
    EXPECT_TRUE(once->Eof());
    // Once past the end, both moving and reading a field raise NoCurrentRecord.
    EXPECT_EQ(errorOf([&] { once->MoveNext(); }), err::NoCurrentRecord);
    EXPECT_EQ(errorOf([&] { once->Fields(0).Value(); }), err::NoCurrentRecord);
    once->Close();
    server->Close();
}

TEST_P(ForwardOnlyTest, MovesForwardAndRefusesWhatNeedsOtherRows) {
    addFiveReports();
    ConnectionPtr server = serverCursor();
    // An error of 0 means the action must succeed.
    struct Case {
        const char* what;
        std::function<void(Recordset&)> act;
        qint32 error;
    };
    // MoveFirst is allowed only while still on the first row; stepping back raises
    // CantScrollBackwards, and what needs the whole set or writing raises FeatureNotAvailable.
    const Case cases[] = {
        {"MovePrevious", [](Recordset& rs) { rs.MoveNext(); rs.MovePrevious(); }, err::CantScrollBackwards},
        {"Move back", [](Recordset& rs) { rs.MoveNext(); rs.Move(-1); }, err::CantScrollBackwards},
        {"MoveFirst after the first row", [](Recordset& rs) { rs.MoveNext(); rs.MoveFirst(); }, err::CantScrollBackwards},
        {"MoveFirst on the first row", [](Recordset& rs) { rs.MoveFirst(); }, 0},
        {"MoveLast", [](Recordset& rs) { rs.MoveLast(); }, err::FeatureNotAvailable},
        {"AbsolutePosition set", [](Recordset& rs) { rs.setAbsolutePosition(3); }, err::FeatureNotAvailable},
        {"Find backward", [](Recordset& rs) { rs.Find(QStringLiteral("strSubject = 'Subject 1'"), 0, adSearchBackward); }, err::CantScrollBackwards},
        {"Save", [](Recordset& rs) { rs.SaveToXml(); }, err::FeatureNotAvailable},
        {"a field set", [](Recordset& rs) { rs.Fields(0).setValue(QStringLiteral("x")); }, err::FeatureNotAvailable},
        {"AddNew", [](Recordset& rs) { rs.AddNew(); }, err::FeatureNotAvailable},
        {"Delete", [](Recordset& rs) { rs.Delete(); }, err::FeatureNotAvailable},
    };
    for (const Case& k : cases) {
        // Each case gets a new record set, so a refused action cannot leave a moved cursor behind
        // for the next case.
        RecordsetPtr rs = server->Execute(QLatin1String(kFive));
        EXPECT_EQ(errorOf([&] { k.act(*rs); }), k.error) << k.what;
        rs->Close();
    }

    // forward: Move, Find with rows to skip, Find to the end
    RecordsetPtr rs = server->Execute(QLatin1String(kFive));
    EXPECT_FALSE(rs->Bof());
    // A forward-only set cannot say where it is, so the position is unknown.
    EXPECT_EQ(rs->AbsolutePosition(), adPosUnknown);
    // Move(2) from row 1 lands on row 3; Find with a skip of 1 then starts at row 4, where the *
    // pattern matches Subject 4; the forward search for Subject 1 from there finds nothing and
    // ends at EOF.
    rs->Move(2);
    EXPECT_EQ(rs->Fields(0).Value().toString(), QStringLiteral("Subject 3"));
    rs->Find(QStringLiteral("strSubject LIKE 'Subject*'"), 1);
    EXPECT_EQ(rs->Fields(0).Value().toString(), QStringLiteral("Subject 4"));
    rs->Find(QStringLiteral("strSubject = 'Subject 1'"));
    EXPECT_TRUE(rs->Eof());
    rs->Close();

    // no rows: BOF and EOF at once
    RecordsetPtr none = server->Execute(QStringLiteral("SELECT strSubject FROM tblReports WHERE intReportID < 0"));
    // An empty set starts at both BOF and EOF, and MoveFirst reports NoCurrentRecord instead of a
    // scrolling error.
    EXPECT_TRUE(none->Bof());
    EXPECT_TRUE(none->Eof());
    EXPECT_EQ(errorOf([&] { none->MoveFirst(); }), err::NoCurrentRecord);
}

// While the first set is still being read, the same command, another read and an insert run on the
// same server-cursor connection, and the first reading must still yield all five rows in order.
TEST_P(ForwardOnlyTest, OtherStatementsOnTheConnectionLeaveTheReadingWhole) {
    addFiveReports();
    ConnectionPtr server = serverCursor();
    CommandPtr same = Command::create();
    same->setActiveConnection(server);
    same->setCommandText(QStringLiteral("SELECT strSubject FROM tblReports WHERE intReportID > ? ORDER BY intReportID"));
    RecordsetPtr first = same->Execute(nullptr, {0});
    QStringList read;
    for (; !first->Eof(); first->MoveNext()) {
        read << first->Fields(0).Value().toString();
        // the same statement again, another reading, and a write to another table
        RecordsetPtr again = same->Execute(nullptr, {0});
        EXPECT_EQ(again->Fields(0).Value().toString(), QStringLiteral("Subject 1"));
        RecordsetPtr other = server->Execute(QLatin1String(kFive));
        other->MoveNext();
        // One settings row is inserted per row read, so five rows result, counted through c to see
        // that all the writes took effect.
        server->Execute(QStringLiteral("INSERT INTO tblSettings (strReportToValue) VALUES ('%1')").arg(read.size()));
    }
    EXPECT_EQ(read, QStringList({QStringLiteral("Subject 1"), QStringLiteral("Subject 2"), QStringLiteral("Subject 3"),
                                 QStringLiteral("Subject 4"), QStringLiteral("Subject 5")}));
    EXPECT_EQ(c->Execute(QStringLiteral("SELECT COUNT(*) FROM tblSettings"))->Fields(0).Value().toInt(), 5);
}

// Closing the connection mid-read must raise InvalidConnection on the next move instead of looking
// like EOF.
TEST_P(ForwardOnlyTest, AConnectionClosedBeforeTheLastRowIsAnErrorNotTheEnd) {
    addFiveReports();
    ConnectionPtr server = serverCursor();
    RecordsetPtr rs = server->Execute(QLatin1String(kFive));
    rs->MoveNext();
    server->Close();
    EXPECT_EQ(errorOf([&] { rs->MoveNext(); }), err::InvalidConnection);

    // a record set closed half-way lets its connection go
    ConnectionPtr again = serverCursor();
    RecordsetPtr half = again->Execute(QLatin1String(kFive));
    half->MoveNext();
    half->Close();
    again->Close();
    // The count through c confirms the database still answers after the half-read set and its
    // connection were closed.
    EXPECT_EQ(c->Execute(QStringLiteral("SELECT COUNT(*) FROM tblReports"))->Fields(0).Value().toInt(), 5);
}

// Runs each TEST_P once per database kind, named File and Server through dbName.
INSTANTIATE_TEST_SUITE_P(Both, ForwardOnlyTest, testing::Values(Db::File, Db::Server), adotest::dbName);

namespace {

// Sets the process's time zone for one scope.
class ZoneScope {
public:
    // Remembers whether TZ was set and its value, then tzset makes the C library pick up the new
    // zone.
    explicit ZoneScope(const char* zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    // Restores the old TZ or removes it if there was none, and tzset makes the restored zone take
    // effect.
    ~ZoneScope() {
        if (m_had) qputenv("TZ", m_old);
        else qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

}  // namespace

// Compares StoredValueReader with plain detail::fromStorage across zones with skipped and repeated
// hours, old and far dates, and malformed texts, for four date types.
TEST(StoredValueReader, GivesTheValuesOfThePlainReadingInEveryZone) {
    const char* zones[] = {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "UTC", "Pacific/Apia"};
    const char* texts[] = {
        "2026-03-29 02:30:00",  // Berlin: in the hour skipped in spring
        "2026-10-25 02:30:00",  // Berlin: in the hour that comes twice in autumn
        "2026-03-08 02:30:00",  // New York: skipped
        "2026-11-01 01:30:00",  // New York: twice
        "2026-10-04 02:15:00",  // Lord Howe: half an hour skipped
        "2011-12-30 12:00:00",  // Apia: a day that never was
        "2026-03-29 00:00:00",  // midnight
        "2025-12-31 23:59:59",
        "2024-02-29 00:00:00",
        "1970-01-01 00:00:00",
        "1969-12-31 23:59:59",  // before 1970
        "1899-12-30 00:00:00",  // day 0 of the stored day numbers
        "1600-02-29 12:00:00",
        "2038-01-19 03:14:08",  // past 32-bit seconds
        "2100-06-30 12:00:00",
        "9999-12-31 23:59:59",
        "2026-03-29T02:30:00",
        "2026-02-30 00:00:00",  // no such day: kept as text
        "2026-03-29 24:00:00",  // no such time
        " 2026-03-29 02:30:00",
        "2026-03-29",
    };
    // Each text is read as each of the four date and time types.
    const DataTypeEnum types[] = {adDate, adDBTimeStamp, adDBDate, adDBTime};
    for (const char* zone : zones) {
        ZoneScope scope(zone);
        // A new reader per zone means the second pass only draws on what the reader read earlier
        // in the same zone.
        detail::StoredValueReader reader;
        for (int pass = 0; pass < 2; ++pass) {  // the second pass from the reader's memory
            for (const char* text : texts) {
                for (DataTypeEnum type : types) {
                    const QVariant raw(QString::fromLatin1(text));
                    const QVariant plain = detail::fromStorage(raw, type);
                    const QVariant read = reader.fromStorage(raw, type);
                    const std::string what = std::string(zone) + " \"" + text + "\" type " + std::to_string(type) + " pass " + std::to_string(pass);
                    // Type, value, wall-clock date and time, spec, offset and instant must all
                    // agree, since equal instants alone could hide a different offset.
                    ASSERT_EQ(read.typeId(), plain.typeId()) << what;
                    EXPECT_EQ(read, plain) << what;
                    if (plain.typeId() != QMetaType::QDateTime) continue;
                    const QDateTime a = plain.toDateTime(), b = read.toDateTime();
                    EXPECT_EQ(b.date(), a.date()) << what;
                    EXPECT_EQ(b.time(), a.time()) << what;
                    EXPECT_EQ(b.timeSpec(), a.timeSpec()) << what;
                    EXPECT_EQ(b.offsetFromUtc(), a.offsetFromUtc()) << what;
                    EXPECT_EQ(b.toMSecsSinceEpoch(), a.toMSecsSinceEpoch()) << what;
                }
            }
        }
    }
    // away from the hour shown twice, the values are those Qt makes of the date and time
    for (const char* zone : zones) {
        ZoneScope scope(zone);
        for (const char* text : texts) {
            const QString t = QString::fromLatin1(text);
            // The two texts in an hour that comes twice are left out here; the next test checks
            // which instant they get.
            if (t == QLatin1String("2026-10-25 02:30:00") || t == QLatin1String("2026-11-01 01:30:00")) continue;
            const QDate date = QDate::fromString(t.left(10), Qt::ISODate);
            const QTime time = QTime::fromString(t.mid(11), Qt::ISODate);
            const QVariant plain = detail::fromStorage(QVariant(t), adDate);
            // Texts that are no valid ISO date and time are skipped, e.g. "2026-02-30",
            // "24:00:00", the leading space, or "2026-03-29", whose part after the date is empty,
            // while "2026-03-29T02:30:00" is still checked.
            if (!date.isValid() || !time.isValid() || plain.typeId() != QMetaType::QDateTime) continue;
            EXPECT_EQ(plain.toDateTime().toMSecsSinceEpoch(), QDateTime(date, time).toMSecsSinceEpoch()) << zone << " " << text;
        }
    }
    // values that are no texts go the plain way
    detail::StoredValueReader reader;
    // A day number such as 45000.5 takes the plain path, an empty value stays Null, and a text
    // column type returns the text unchanged.
    EXPECT_EQ(reader.fromStorage(QVariant(45000.5), adDate), detail::fromStorage(QVariant(45000.5), adDate));
    EXPECT_TRUE(vb::IsNull(reader.fromStorage(QVariant(), adDate)));
    EXPECT_EQ(reader.fromStorage(QVariant(QStringLiteral("2026-03-29 02:30:00")), adVarWChar), QVariant(QStringLiteral("2026-03-29 02:30:00")));
}

// In the repeated hour the read must carry the summer offset, e.g. +7200 seconds for Berlin,
// whatever date was read just before.
TEST(StoredValueReader, TheHourShownTwiceGivesItsFirstInstantWhateverWasReadBefore) {
    struct Case {
        const char* zone;
        const char* text;
        int offset;  // seconds east of UTC: still summer time
    };
    const Case cases[] = {
        {"Europe/Berlin", "2026-10-25 02:30:00", 7200},
        {"America/New_York", "2026-11-01 01:30:00", -14400},
        {"Australia/Lord_Howe", "2026-04-05 01:45:00", 39600},
    };
    for (const Case& c : cases) {
        ZoneScope scope(c.zone);
        // Each earlier reading, from summer, from winter or just after the change, is made right
        // before the tested text, so no earlier result can sway its offset.
        for (const char* before : {"2026-07-01 12:00:00", "2026-01-15 12:00:00", "2026-10-25 03:30:00", "2026-11-01 02:30:00"}) {
            detail::fromStorage(QVariant(QString::fromLatin1(before)), adDate);
            const QDateTime read = detail::fromStorage(QVariant(QString::fromLatin1(c.text)), adDate).toDateTime();
            EXPECT_EQ(read.offsetFromUtc(), c.offset) << c.zone << " " << c.text << " after " << before;
            // The ISO form must equal the text with a T, so the wall-clock time is kept exactly.
            EXPECT_EQ(read.toString(Qt::ISODate), QString::fromLatin1(c.text).replace(QLatin1Char(' '), QLatin1Char('T')));
            detail::StoredValueReader reader;
            // A new StoredValueReader must choose the same first instant for the timestamp type.
            EXPECT_EQ(reader.fromStorage(QVariant(QString::fromLatin1(c.text)), adDBTimeStamp).toDateTime().offsetFromUtc(), c.offset);
        }
    }
}
