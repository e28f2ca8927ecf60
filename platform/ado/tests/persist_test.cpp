// Record sets saved to and read from the XML rowset format: files, text, streams and web
// addresses; a record set as the old data components wrote it; texts that are no record set.
#include "dbtest.h"

#include "platform/ado/errors.h"
#include "platform/ado/recordset.h"
#include "platform/ado/stream.h"
#include "platform/http/http.h"
#include "platform/vb/variant.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <functional>

using namespace ado;

namespace {

using adotest::errorOf;

QString fixture(const char* name) { return QStringLiteral(ADO_TEST_DATA "/") + QLatin1String(name); }

RecordsetPtr madeRecordset() {
    RecordsetPtr rs = Recordset::create();
    rs->Fields().Append(QStringLiteral("intRowCounter"), adBigInt);
    rs->Fields().Append(QStringLiteral("dteStartDate"), adDBDate);
    rs->Fields().Append(QStringLiteral("dtmWhen"), adDate);
    rs->Fields().Append(QStringLiteral("strSubject"), adVarWChar, 255);
    rs->Fields().Append(QStringLiteral("intHours"), adSingle);
    rs->Fields().Append(QStringLiteral("dblValue"), adDouble);
    rs->Fields().Append(QStringLiteral("curRate"), adCurrency);
    rs->Fields().Append(QStringLiteral("blnOK"), adBoolean);
    rs->Fields().Append(QStringLiteral("intSmall"), adSmallInt);
    rs->Fields().Append(QStringLiteral("strBody"), adBSTR);
    rs->Fields().Append(QStringLiteral("memo"), adLongVarWChar);
    rs->Fields().Append(QStringLiteral("bytes"), adLongVarBinary);
    rs->Fields().Append(QStringLiteral("Long Name"), adVarWChar, 20);
    rs->Open();
    return rs;
}

}  // namespace

// Reads a rowset file and checks first its schema (name, type, defined size, key and nullability
// of each field), then each of its five records in order, including the pending changes the file
// carries.
TEST(Persistence, ARecordSetWrittenByTheOldComponentsIsRead) {
    RecordsetPtr rs = Recordset::create();
    rs->Open(fixture("meta-rowset.xml"));
    ASSERT_EQ(rs->State(), adStateOpen);
    // The expected schema in file order, with the DefinedSize each field must report: 16 for the
    // date field, 2 for the boolean, 50 for the text with a blank in its name.
    const struct {
        const char* name;
        DataTypeEnum type;
        int size;
    } fields[] = {{"intMeta1ID", adInteger, 4}, {"strName", adVarWChar, 255}, {"strCategory", adVarWChar, 255}, {"curRate", adCurrency, 8},
                  {"blnEnabled", adBoolean, 2}, {"dteChanged", adDate, 16}, {"numHours", adSingle, 4}, {"Long Name", adVarChar, 50}};
    // ASSERT, not EXPECT, so the loop below never reads a field position the record set does not
    // have.
    ASSERT_EQ(rs->Fields().Count(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(rs->Fields(i).Name(), QString::fromUtf8(fields[i].name));
        EXPECT_EQ(rs->Fields(i).Type(), fields[i].type) << fields[i].name;
        EXPECT_EQ(rs->Fields(i).DefinedSize(), fields[i].size) << fields[i].name;
    }
    // The first field is the key, so it must be marked as a key column and as not taking Null.
    EXPECT_TRUE(rs->Fields(0).Attributes() & adFldKeyColumn);
    EXPECT_FALSE(rs->Fields(0).Attributes() & adFldIsNullable);
    EXPECT_EQ(rs->RecordCount(), 5);  // three rows, one changed, one added; the deleted one is gone

    // First record: an ampersand and an umlaut in a text must come back as characters, not as
    // their escaped forms.
    EXPECT_EQ(rs->Fields(QStringLiteral("strName")).Value().toString(), QStringLiteral("Acme & Söhne"));
    EXPECT_DOUBLE_EQ(rs->Fields(QStringLiteral("curRate")).Value().toDouble(), 80.0);
    EXPECT_EQ(rs->Fields(QStringLiteral("blnEnabled")).Value(), QVariant(true));
    // The date and time must come back to the minute, as a QDateTime.
    EXPECT_EQ(rs->Fields(QStringLiteral("dteChanged")).Value().toDateTime(), QDateTime(QDate(2007, 12, 10), QTime(13, 45)));
    EXPECT_DOUBLE_EQ(rs->Fields(QStringLiteral("numHours")).Value().toDouble(), 1.5);
    // A line break inside the text must come back as CR LF, not as a blank.
    EXPECT_EQ(rs->Fields(QStringLiteral("Long Name")).Value().toString(), QStringLiteral("first\r\nsecond"));
    rs->MoveNext();
    EXPECT_EQ(rs->Fields(QStringLiteral("strName")).Value().toString(), QStringLiteral("O'Brien"));
    EXPECT_TRUE(vb::IsNull(rs->Fields(QStringLiteral("strCategory")).Value()));  // an absent attribute is Null
    EXPECT_DOUBLE_EQ(rs->Fields(QStringLiteral("curRate")).Value().toDouble(), 12.3456);
    // Exact comparison, not EXPECT_DOUBLE_EQ: the 4-byte field must read back as the double 0.1,
    // not as the float nearest to it widened (0.10000000149...).
    EXPECT_EQ(rs->Fields(QStringLiteral("numHours")).Value().toDouble(), 0.1);
    EXPECT_EQ(rs->Fields(QStringLiteral("blnEnabled")).Value(), QVariant(false));
    rs->MoveNext();
    EXPECT_FALSE(vb::IsNull(rs->Fields(QStringLiteral("strName")).Value()));  // an empty text is no Null
    EXPECT_EQ(rs->Fields(QStringLiteral("strName")).Value().toString(), QString());
    rs->MoveNext();
    // Fourth record: a changed one, so Status says modified and OriginalValue still gives the
    // value before the change.
    EXPECT_EQ(rs->Status(), adRecModified);
    EXPECT_EQ(rs->Fields(QStringLiteral("strName")).Value().toString(), QStringLiteral("New"));
    EXPECT_EQ(rs->Fields(QStringLiteral("strName")).OriginalValue().toString(), QStringLiteral("Old"));
    EXPECT_EQ(rs->Fields(QStringLiteral("blnEnabled")).Value(), QVariant(true));  // unchanged fields keep their value
    rs->MoveNext();
    // Fifth record: an added one.
    EXPECT_EQ(rs->Status(), adRecNew);
    EXPECT_EQ(rs->Fields(QStringLiteral("strName")).Value().toString(), QStringLiteral("Added"));
}

// The pending changes in the rowset file are written by UpdateBatch once the record set gets a
// connection, and a batch saved as text carries its pending changes to a second record set.
TEST(Persistence, PendingChangesOfASavedRecordSetReachTheDatabase) {
    adotest::TestDatabase db(adotest::Db::File);
    ADOTEST_REQUIRE(db);
    ConnectionPtr c = db.open();
    // Key 4 holds 'Old', the value the file changes to 'New', and key 6 the record the file
    // deletes, as the expected rows below show.
    c->Execute(QStringLiteral("CREATE TABLE tblMeta1 (intMeta1ID COUNTER, strName TEXT(255), strCategory TEXT(255), curRate CURRENCY, "
                              "blnEnabled YESNO, dteChanged DATETIME, numHours SINGLE, [Long Name] TEXT(50))"));
    c->Execute(QStringLiteral("INSERT INTO tblMeta1 (intMeta1ID, strName, blnEnabled) VALUES (4, 'Old', True)"));
    c->Execute(QStringLiteral("INSERT INTO tblMeta1 (intMeta1ID, strName, blnEnabled) VALUES (6, 'Gone', False)"));
    RecordsetPtr rs = Recordset::create();
    rs->Open(fixture("meta-rowset.xml"));
    // The record set comes from a file and has no connection; only once one is attached can
    // UpdateBatch write.
    rs->setActiveConnection(c);
    rs->UpdateBatch();
    RecordsetPtr now = c->Execute(QStringLiteral("select intMeta1ID, strName from tblMeta1 order by intMeta1ID"));
    QStringList rows;
    for (; !now->Eof(); now->MoveNext()) rows << now->Fields(0).Value().toString() + QLatin1Char('=') + now->Fields(1).Value().toString();
    // Key 4 renamed, key 6 gone, and the added record present with key 5.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("4=New"), QStringLiteral("5=Added")}));

    // and back: pending changes saved as text and opened again
    RecordsetPtr batch = Recordset::create();
    // Static cursor with batch-optimistic lock: each Update only keeps its change in the record
    // set until UpdateBatch.
    batch->Open(QStringLiteral("select * from tblMeta1 order by intMeta1ID"), c, adOpenStatic, adLockBatchOptimistic);
    // The first record (key 4) gets a category, the second (key 5) is deleted and a third is
    // added.
    batch->Fields(QStringLiteral("strCategory")).setValue(QStringLiteral("Changed"));
    batch->Update();
    batch->MoveNext();
    batch->Delete();
    batch->AddNew();
    batch->Fields(QStringLiteral("strName")).setValue(QStringLiteral("Third"));
    batch->Update();
    const QString xml = batch->SaveToXml();
    // Only looks for the three kinds of change as text; the replay below proves they carry their
    // data.
    EXPECT_TRUE(xml.contains(QStringLiteral("rs:update")) && xml.contains(QStringLiteral("rs:insert")) && xml.contains(QStringLiteral("rs:delete")));
    RecordsetPtr reopened = Recordset::create();
    reopened->OpenXml(xml);
    reopened->setActiveConnection(c);
    // The reopened record set replays the update, the delete and the insert on the same
    // connection.
    reopened->UpdateBatch();
    RecordsetPtr after = c->Execute(QStringLiteral("select strName, strCategory from tblMeta1 order by intMeta1ID"));
    rows.clear();
    for (; !after->Eof(); after->MoveNext()) rows << after->Fields(0).Value().toString() + QLatin1Char('/') + after->Fields(1).Value().toString();
    // Key 5 is gone; the new record has no category, and its Null reads as an empty text through
    // toString.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("New/Changed"), QStringLiteral("Third/")}));
}

// Each of the thirteen field types goes to a file and back with name, type and value equal, a row
// of Nulls stays Null in every field, and Save refuses an existing file.
TEST(Persistence, SavedAndReadBackAllFieldsKeepTypesAndValues) {
    RecordsetPtr rs = madeRecordset();
    rs->AddNew();
    // 5000000000 does not fit in 32 bits, so a cut to 4 bytes would show.
    rs->Fields(QStringLiteral("intRowCounter")).setValue(qint64(5000000000LL));
    rs->Fields(QStringLiteral("dteStartDate")).setValue(QDateTime(QDate(2007, 12, 10), QTime(9, 0)));
    // A leap day, one second before midnight.
    rs->Fields(QStringLiteral("dtmWhen")).setValue(QDateTime(QDate(2008, 2, 29), QTime(23, 59, 58)));
    // Each character that XML must escape, both quote signs among them.
    rs->Fields(QStringLiteral("strSubject")).setValue(QStringLiteral("Tom & Jerry <\"'>"));
    rs->Fields(QStringLiteral("intHours")).setValue(0.1);
    // One third has no short decimal form; equality after reading needs every digit written.
    rs->Fields(QStringLiteral("dblValue")).setValue(1.0 / 3.0);
    rs->Fields(QStringLiteral("curRate")).setValue(-12.5);
    rs->Fields(QStringLiteral("blnOK")).setValue(false);
    rs->Fields(QStringLiteral("intSmall")).setValue(-7);
    rs->Fields(QStringLiteral("strBody")).setValue(QStringLiteral("line 1\r\nline 2\ttab  two blanks"));
    // 3000 letters plus a character beyond the 16-bit range, held in QString as two code units.
    rs->Fields(QStringLiteral("memo")).setValue(QString(QString(3000, QLatin1Char('m')) + QStringLiteral("\u20ac\U0001F600")));
    // A zero byte and 0xff: the binary field must keep bytes that are no text.
    rs->Fields(QStringLiteral("bytes")).setValue(QByteArray("\x00\x01\xff", 3));
    // An empty text, which must stay distinct from the Null of the second row.
    rs->Fields(QStringLiteral("Long Name")).setValue(QString());
    rs->Update();
    rs->AddNew();  // a row of Nulls
    rs->Update();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("HLReport.xml"));
    rs->Save(path);
    RecordsetPtr back = Recordset::create();
    back->Open(path);
    // ASSERT so the loops below stay within the fields of both record sets.
    ASSERT_EQ(back->Fields().Count(), rs->Fields().Count());
    ASSERT_EQ(back->RecordCount(), 2);
    // rs is moved to its first row so it compares with back, which Open left on its first record.
    rs->MoveFirst();
    for (int i = 0; i < rs->Fields().Count(); ++i) {
        SCOPED_TRACE(rs->Fields(i).Name().toStdString());
        EXPECT_EQ(back->Fields(i).Name(), rs->Fields(i).Name());
        EXPECT_EQ(back->Fields(i).Type(), rs->Fields(i).Type());
        // QVariant equality: value and variant type must both match.
        EXPECT_EQ(back->Fields(i).Value(), rs->Fields(i).Value());
    }
    back->MoveNext();
    // The second row is all Null in every one of the thirteen fields.
    for (int i = 0; i < back->Fields().Count(); ++i) EXPECT_TRUE(vb::IsNull(back->Fields(i).Value())) << i;

    // Save does not overwrite a file
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    // errorOf gives the error number the lambda throws, 0 when it throws none.
    EXPECT_EQ(errorOf([&] { rs->Save(path); }), err::FileExists);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The refused Save left the file's bytes as they were.
    EXPECT_EQ(f.readAll(), before);
}

// A stream with the Latin-1 character set writes each letter it can encode as one byte and each
// other as a question mark, and the file reads back with those same texts; UTF-8 and the default
// character set keep every letter.
TEST(Persistence, ALatinStreamKeepsWhatItCanHold) {
    RecordsetPtr rs = Recordset::create();
    rs->Fields().Append(QStringLiteral("strName"), adVarWChar, 255);
    rs->Open();
    for (const char* n : {"Müller", "Жук"}) {
        rs->AddNew();
        rs->Fields(0).setValue(QString::fromUtf8(n));
        rs->Update();
    }
    Stream s;
    s.Open();
    // The character set is set before saving, so the text is encoded as it is written.
    s.setCharset(QStringLiteral("iso-8859-1"));
    rs->Save(s, adPersistXML);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("HLSettings.xml"));
    // adSaveCreateOverWrite lets the stream replace a file, which Recordset::Save refuses.
    s.SaveToFile(path, adSaveCreateOverWrite);
    s.Close();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // In ISO-8859-1 the ü is the single byte 0xFC.
    EXPECT_TRUE(bytes.contains("M\xfcller"));  // one byte per letter
    EXPECT_TRUE(bytes.contains("'\?\?\?'") || bytes.contains("\"\?\?\?\""));

    RecordsetPtr back = Recordset::create();
    back->Open(path);
    EXPECT_EQ(back->Fields(0).Value().toString(), QStringLiteral("Müller"));
    back->MoveNext();
    // What the file holds is the question marks, so that is what comes back.
    EXPECT_EQ(back->Fields(0).Value().toString(), QStringLiteral("\?\?\?"));

    // a stream read back the same way
    Stream t;
    t.Open();
    // UTF-8 can encode every letter, so the Cyrillic name survives.
    t.setCharset(QStringLiteral("utf-8"));
    rs->Save(t);
    // Back to the start before Open reads the stream.
    t.setPosition(0);
    RecordsetPtr fromStream = Recordset::create();
    fromStream->Open(t);
    fromStream->MoveLast();
    EXPECT_EQ(fromStream->Fields(0).Value().toString(), QStringLiteral("Жук"));

    // text written into a stream of the default character set and read back from its start
    Stream u;
    u.Open();
    u.WriteText(rs->SaveToXml());
    // The default character set writes FF FE first, the byte order mark of little-endian UTF-16.
    EXPECT_TRUE(u.bytes().startsWith("\xFF\xFE"));
    u.setPosition(0);
    ASSERT_GT(u.Size(), 0);
    RecordsetPtr fromText = Recordset::create();
    fromText->Open(u);
    // Both records come through the UTF-16 bytes.
    EXPECT_EQ(fromText->RecordCount(), 2);
    fromText->MoveLast();
    EXPECT_EQ(fromText->Fields(0).Value().toString(), QStringLiteral("Жук"));
}

// A field whose datatype says eight-byte integer but whose dbtype says currency opens as a
// currency field, and a value with decimals in it is kept.
TEST(Persistence, CurrencyMarkedOnAnEightByteIntegerIsCurrency) {
    auto rs = Recordset::create();
    rs->OpenXml(QStringLiteral(
        "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
        "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'><s:Schema id='RowsetSchema'>"
        "<s:ElementType name='row' content='eltOnly'><s:AttributeType name='curPersonalRate' rs:number='1'>"
        "<s:datatype dt:type='i8' rs:dbtype='currency' dt:maxLength='8' rs:precision='19' rs:fixedlength='true'/>"
        "</s:AttributeType><s:extends type='rs:rowbase'/></s:ElementType></s:Schema>"
        "<rs:data><z:row curPersonalRate='12.5'/></rs:data></xml>"));
    EXPECT_EQ(rs->Fields(0).Type(), adCurrency);
    // 12.5 is no whole number, so reading the value as an integer would lose the half.
    EXPECT_DOUBLE_EQ(rs->Fields(0).Value().toDouble(), 12.5);
}

TEST(Persistence, TextsThatAreNoRecordSetAreRefusedWithAReason) {
    // Each text goes with a word its error description must hold: an empty text, an HTML page,
    // plain text, data without schema, a schema without fields, the value '12a' for an int field,
    // an unknown datatype, and a document cut off inside a row.
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"", "empty"},
        {"<html><body><h1>500 Internal Server Error</h1></body></html>", "<html>"},
        {"Not Found", "broken"},
        {"<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' xmlns:rs='urn:schemas-microsoft-com:rowset'><rs:data/></xml>", "schema"},
        {"<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' xmlns:rs='urn:schemas-microsoft-com:rowset'><s:Schema id='RowsetSchema'>"
         "<s:ElementType name='row' content='eltOnly'/></s:Schema><rs:data/></xml>",
         "no fields"},
        {"<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
         "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'><s:Schema id='RowsetSchema'><s:ElementType name='row'>"
         "<s:AttributeType name='n'><s:datatype dt:type='int'/></s:AttributeType></s:ElementType></s:Schema>"
         "<rs:data><z:row n='12a'/></rs:data></xml>",
         "whole number"},
        {"<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
         "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'><s:Schema id='RowsetSchema'><s:ElementType name='row'>"
         "<s:AttributeType name='n'><s:datatype dt:type='complex'/></s:AttributeType></s:ElementType></s:Schema><rs:data/></xml>",
         "complex"},
        {"<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>"
         "<s:Schema id='RowsetSchema'><s:ElementType name='row'><s:AttributeType name='n'/></s:ElementType></s:Schema>"
         "<rs:data><z:row n='1'/><z:row n='2'", "broken"},
    };
    // A fresh record set per case, so a failed case cannot leave one open for the next.
    for (const auto& k : cases) {
        RecordsetPtr rs = Recordset::create();
        try {
            rs->OpenXml(QString::fromUtf8(k.text));
            // Reached only when OpenXml threw nothing.
            ADD_FAILURE() << k.text << " was read as a record set";
        } catch (const vb::Error& e) {
            // Every refusal has the same number; only the description tells the reasons apart.
            EXPECT_EQ(e.number(), err::BadPersistedData) << k.text;
            EXPECT_TRUE(e.description().contains(QString::fromUtf8(k.reason))) << e.description().toStdString();
        }
        // After a refusal the record set is closed, whether OpenXml threw or not.
        EXPECT_EQ(rs->State(), adStateClosed);
    }
    // a minimal record set without types: texts
    RecordsetPtr minimal = Recordset::create();
    // A field without a datatype is read as a text field, and a row without the attribute gives
    // Null.
    minimal->OpenXml(QStringLiteral("<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' xmlns:rs='urn:schemas-microsoft-com:rowset' "
                                    "xmlns:z='#RowsetSchema'><s:Schema id='RowsetSchema'><s:ElementType name='row' content='eltOnly'>"
                                    "<s:AttributeType name='strName'/><s:extends type='rs:rowbase'/></s:ElementType></s:Schema>"
                                    "<rs:data><z:row strName='Acme'/><z:row/></rs:data></xml>"));
    // The empty second row, <z:row/>, still counts as a record.
    EXPECT_EQ(minimal->RecordCount(), 2);
    EXPECT_EQ(minimal->Fields(QStringLiteral("strName")).Type(), adVarWChar);
    minimal->MoveLast();
    EXPECT_TRUE(vb::IsNull(minimal->Fields(0).Value()));
}

namespace {

// Answers every request with a scripted status and body.
class TinyServer {
public:
    // Sent after "HTTP/1.1 " in the status line; tests change it between requests.
    QByteArray status = "200 OK";
    // Sent as is; Content-Length gives its size in bytes.
    QByteArray body;
    TinyServer() {
        // Listens on the loopback address on a port the system chooses; url() reads the port back.
        m_server.listen(QHostAddress::LocalHost);
        // Each accepted socket gets its own readyRead handler; the handlers hold this, so the
        // server must outlive the requests.
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection())
                QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
                    // A read without the blank line that ends the request header gets no answer.
                    if (!s->readAll().contains("\r\n\r\n")) return;
                    // status and body are read when the request arrives, so a change between
                    // requests takes effect on the next one.
                    s->write("HTTP/1.1 " + status + "\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(body.size())
                             + "\r\nConnection: close\r\n\r\n" + body);
                    // Connection: close and a disconnect after each answer, so each request uses a
                    // connection of its own.
                    s->disconnectFromHost();
                });
        });
    }
    QString url(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QLatin1String(path)); }

private:
    QTcpServer m_server;
};

}  // namespace

// A record set saved as XML and served over HTTP opens from its address; a 404, a body that is no
// record set, an address nobody answers and a missing local file each give their own error number.
TEST(Persistence, RecordSetsOpenFromAWebServer) {
    RecordsetPtr source = Recordset::create();
    source->Fields().Append(QStringLiteral("intCostCarrier"), adSmallInt);
    source->Fields().Append(QStringLiteral("strReportToValue"), adVarWChar, 255);
    source->Open();
    source->AddNew();
    source->Fields(0).setValue(2);
    source->Fields(1).setValue(QStringLiteral("http://server/reports"));
    source->Update();

    TinyServer server;
    // The body is the UTF-8 bytes of the saved text.
    server.body = source->SaveToXml().toUtf8();
    RecordsetPtr rs = Recordset::create();
    rs->Open(server.url("/HLSettings.xml"));
    ASSERT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ(rs->Fields(QStringLiteral("intCostCarrier")).Value().toInt(), 2);
    EXPECT_EQ(rs->Fields(1).Value().toString(), QStringLiteral("http://server/reports"));

    server.status = "404 Not Found";
    server.body = "<html>missing</html>";
    // A 404 counts as a file that cannot be opened, though the server sent a body with it.
    EXPECT_EQ(errorOf([&] { Recordset::create()->Open(server.url("/HLMetaLists.xml")); }), err::OpeningFile);
    server.status = "200 OK";
    // Status 200 with the HTML body from before: the body is read and refused as no record set.
    EXPECT_EQ(errorOf([&] { Recordset::create()->Open(server.url("/HLMeta1.xml")); }), err::BadPersistedData);
    // Nothing listens on port 1 of the loopback address, so the error number comes from the http
    // layer.
    EXPECT_EQ(errorOf([&] { Recordset::create()->Open(QStringLiteral("http://127.0.0.1:1/HLMeta1.xml")); }), http::err::ResourceNotFound);
    // A path without http is opened as a local file.
    EXPECT_EQ(errorOf([&] { Recordset::create()->Open(QStringLiteral("/nonexistent/HLMeta1.xml")); }), err::OpeningFile);
}
