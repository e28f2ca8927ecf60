/*
 * Tests the record set XML code: saving with subSaveADRToXML and reading back with
 * fncXMLToRecordset, and reading an older ISO 8859-1 file from a path, a file URL and a local web
 * server. It also covers turning file bytes into text by their encoding, building a DOM with
 * fncADRToXMLDom, and how fncRecordsetFromURL reports addresses that fail. sampleRecordset gives
 * one full row and one row with only its key, and rowsOf flattens any record set into values for
 * comparison. Each test runs in the SettingsTest sandbox.
 */
#include "settings_fixture.h"

#include "common/settings/xmlcode.h"
#include "gs_webserver.h"
#include "platform/ado/recordset.h"
#include "platform/vb/variant.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QUrl>

using namespace hl;

namespace {

// Mixes scripts and symbols outside ISO 8859-1, so any lossy encoding on writing or reading
// changes the text.
const QString kForeign = QString::fromUtf8("Жанна Мюллер – 東京 € é ß");

// One field of each kind the XML code must keep: integer, wide text, currency, date, boolean,
// single and memo.
ado::RecordsetPtr sampleRecordset() {
    auto rs = ado::Recordset::create();
    auto& f = rs->Fields();
    f.Append(QStringLiteral("intID"), ado::adInteger);
    f.Append(QStringLiteral("strName"), ado::adVarWChar, 255);
    f.Append(QStringLiteral("curRate"), ado::adCurrency);
    f.Append(QStringLiteral("dtmDate"), ado::adDate);
    f.Append(QStringLiteral("blnEnabled"), ado::adBoolean);
    f.Append(QStringLiteral("numHours"), ado::adSingle);
    f.Append(QStringLiteral("strBody"), ado::adLongVarWChar);
    rs->Open();
    rs->AddNew();
    rs->Fields(0).setValue(1);
    rs->Fields(1).setValue(kForeign);
    rs->Fields(2).setValue(1234.5678);
    rs->Fields(3).setValue(QDateTime(QDate(2026, 2, 28), QTime(13, 45, 10)));
    rs->Fields(4).setValue(true);
    rs->Fields(5).setValue(7.25);
    // The CR LF, quotes, markup characters and tab must all survive escaping unchanged.
    rs->Fields(6).setValue(QStringLiteral("line one\r\nline \"two\" <&> 'three'\ttab"));
    rs->Update();
    rs->AddNew();
    rs->Fields(0).setValue(2);  // every other field without value
    rs->Update();
    // Leaves the cursor on the first row, where the tests expect it.
    rs->MoveFirst();
    return rs;
}

// Moves to the first row only when there is one, then reads every field of every row in order. The
// cursor is left at Eof.
QVector<QVector<QVariant>> rowsOf(ado::Recordset& rs) {
    QVector<QVector<QVariant>> out;
    if (rs.RecordCount() > 0) rs.MoveFirst();
    while (!rs.Eof()) {
        QVector<QVariant> row;
        for (int i = 0; i < rs.Fields().Count(); ++i) row << rs.Fields(i).Value();
        out << row;
        rs.MoveNext();
    }
    return out;
}

// A record set as the older writer left it: the rowset format in ISO 8859-1 bytes without an
// XML declaration, single-quoted attributes, tab indents and CR LF line ends.
QByteArray oldWriterFile() {
    const QString text = QStringLiteral(
        "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'\r\n"
        "\txmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'\r\n"
        "\txmlns:rs='urn:schemas-microsoft-com:rowset'\r\n"
        "\txmlns:z='#RowsetSchema'>\r\n"
        "<s:Schema id='RowsetSchema'>\r\n"
        "\t<s:ElementType name='row' content='eltOnly' rs:updatable='true'>\r\n"
        "\t\t<s:AttributeType name='intMeta1ID' rs:number='1' rs:basetable='tblMeta1' rs:basecolumn='intMeta1ID'\r\n"
        "\t\t\t rs:keycolumn='true' rs:autoincrement='true'>\r\n"
        "\t\t\t<s:datatype dt:type='int' dt:maxLength='4' rs:precision='10' rs:fixedlength='true' rs:maybenull='false'/>\r\n"
        "\t\t</s:AttributeType>\r\n"
        "\t\t<s:AttributeType name='strName' rs:number='2' rs:nullable='true' rs:maydefer='true' rs:write='true'\r\n"
        "\t\t\t rs:basetable='tblMeta1' rs:basecolumn='strName'>\r\n"
        "\t\t\t<s:datatype dt:type='string' dt:maxLength='255'/>\r\n"
        "\t\t</s:AttributeType>\r\n"
        "\t\t<s:AttributeType name='strCategory' rs:number='3' rs:nullable='true' rs:write='true'\r\n"
        "\t\t\t rs:basetable='tblMeta1' rs:basecolumn='strCategory'>\r\n"
        "\t\t\t<s:datatype dt:type='string' dt:maxLength='255'/>\r\n"
        "\t\t</s:AttributeType>\r\n"
        "\t\t<s:AttributeType name='curRate' rs:number='4' rs:nullable='true' rs:write='true'\r\n"
        "\t\t\t rs:basetable='tblMeta1' rs:basecolumn='curRate'>\r\n"
        "\t\t\t<s:datatype dt:type='number' rs:dbtype='currency' dt:maxLength='8' rs:precision='19' rs:fixedlength='true'/>\r\n"
        "\t\t</s:AttributeType>\r\n"
        "\t\t<s:AttributeType name='blnEnabled' rs:number='5' rs:nullable='true' rs:write='true'\r\n"
        "\t\t\t rs:basetable='tblMeta1' rs:basecolumn='blnEnabled'>\r\n"
        "\t\t\t<s:datatype dt:type='boolean' dt:maxLength='2' rs:fixedlength='true'/>\r\n"
        "\t\t</s:AttributeType>\r\n"
        "\t\t<s:AttributeType name='dteChanged' rs:number='6' rs:nullable='true' rs:write='true'>\r\n"
        "\t\t\t<s:datatype dt:type='dateTime' rs:dbtype='variantdate' dt:maxLength='16' rs:fixedlength='true'/>\r\n"
        "\t\t</s:AttributeType>\r\n"
        "\t\t<s:extends type='rs:rowbase'/>\r\n"
        "\t</s:ElementType>\r\n"
        "</s:Schema>\r\n"
        "<rs:data>\r\n"
        "\t<z:row intMeta1ID='3' strName='M\u00fcller &#x26; S\u00f6hne' strCategory='Caf\u00e9' curRate='12.5' blnEnabled='True'\r\n"
        "\t\t dteChanged='2003-11-07T08:30:00'/>\r\n"
        "\t<z:row intMeta1ID='7' strName='Stra\u00dfe' blnEnabled='False'/>\r\n"
        "</rs:data>\r\n"
        "</xml>");
    // toLatin1 stores each character as one byte, ü included, the way the older writer's files
    // hold them.
    return text.toLatin1();
}

}  // namespace

class XmlCode : public SettingsTest {};

TEST_F(XmlCode, SavedRecordsetReadsBackWithTypesNullsAndAnyText) {
    auto rs = sampleRecordset();
    const QString path = box.root() + QStringLiteral("/sample.xml");
    subSaveADRToXML(*rs, path);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The writer must put a UTF-8 declaration first, unlike the older files.
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << bytes.left(60).toStdString();
    EXPECT_TRUE(bytes.contains(kForeign.toUtf8())) << "the text is written in UTF-8";

    // fncGetURLText reads a plain file path as well as an address.
    const auto back = fncXMLToRecordset(fncGetURLText(path));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->State(), ado::adStateOpen);
    // Field count, names and types must all come back as they were saved.
    ASSERT_EQ(back->Fields().Count(), rs->Fields().Count());
    for (int i = 0; i < rs->Fields().Count(); ++i) {
        EXPECT_EQ(back->Fields(i).Name(), rs->Fields(i).Name());
        EXPECT_EQ(back->Fields(i).Type(), rs->Fields(i).Type()) << rs->Fields(i).Name().toStdString();
    }
    const auto expected = rowsOf(*rs), actual = rowsOf(*back);
    ASSERT_EQ(actual.size(), 2);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < expected[r].size(); ++c) {
            // Nulls are compared by IsNull alone. Values are compared only where the original is
            // not null, as in row 2, where every field but intID is null.
            EXPECT_EQ(vb::IsNull(actual[r][c]), vb::IsNull(expected[r][c])) << "row " << r << " field " << c;
            if (!vb::IsNull(expected[r][c])) {
                EXPECT_EQ(actual[r][c], expected[r][c]) << "row " << r << " field " << c;
            }
        }

    // a second save replaces the file
    rs->MoveFirst();
    rs->Fields(1).setValue(QStringLiteral("changed"));
    rs->Update();
    // Saving to the same path again must overwrite the file, so the re-read finds the changed
    // name.
    subSaveADRToXML(*rs, path);
    const auto again = fncXMLToRecordset(fncGetURLText(path));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Fields(1).Value().toString(), QStringLiteral("changed"));
}

TEST_F(XmlCode, OldWriterFileInLatin1IsRead) {
    // The same bytes are written to disk and served over HTTP, so all three address forms read
    // identical input.
    const QString path = box.writeFile(QStringLiteral("old/HLMeta1.xml"), oldWriterFile());
    gstest::WebServer server;
    server.set(QStringLiteral("/HLMeta1.xml"), {200, oldWriterFile(), "text/xml"});

    const QStringList addresses{path, QUrl::fromLocalFile(path).toString(), server.base() + QStringLiteral("/HLMeta1.xml")};
    for (const QString& address : addresses) {
        SCOPED_TRACE(address.toStdString());
        QString failure;
        const auto rs = fncRecordsetFromURL(address, &failure);
        ASSERT_TRUE(rs);
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        ASSERT_EQ(rs->State(), ado::adStateOpen);
        ASSERT_EQ(rs->RecordCount(), 2);
        EXPECT_EQ(rs->Fields(QStringLiteral("intMeta1ID")).Value().toInt(), 3);
        // The character reference in the old file must read back as '&'.
        EXPECT_EQ(rs->Fields(QStringLiteral("strName")).Value().toString(), QString::fromUtf8("Müller & Söhne"));
        EXPECT_EQ(rs->Fields(QStringLiteral("strCategory")).Value().toString(), QString::fromUtf8("Café"));
        EXPECT_EQ(rs->Fields(QStringLiteral("curRate")).Type(), ado::adCurrency);
        EXPECT_DOUBLE_EQ(rs->Fields(QStringLiteral("curRate")).Value().toDouble(), 12.5);
        EXPECT_EQ(rs->Fields(QStringLiteral("blnEnabled")).Value(), QVariant(true));
        // dteChanged has no base table but still reads as a date.
        EXPECT_EQ(rs->Fields(QStringLiteral("dteChanged")).Value().toDateTime(), QDateTime(QDate(2003, 11, 7), QTime(8, 30)));
        rs->MoveNext();
        EXPECT_EQ(rs->Fields(QStringLiteral("strName")).Value().toString(), QString::fromUtf8("Straße"));
        // Attributes missing from the second row read as Null.
        EXPECT_TRUE(vb::IsNull(rs->Fields(QStringLiteral("strCategory")).Value()));
        EXPECT_TRUE(vb::IsNull(rs->Fields(QStringLiteral("curRate")).Value()));
        EXPECT_EQ(rs->Fields(QStringLiteral("blnEnabled")).Value(), QVariant(false));
    }
}

TEST_F(XmlCode, TextThatHoldsNoRecordset) {
    const auto empty = fncXMLToRecordset(QString());
    // An empty text gives a closed record set rather than no record set at all.
    ASSERT_TRUE(empty) << "empty text gives a record set that is not open";
    EXPECT_EQ(empty->State(), ado::adStateClosed);

    // An HTML page, a schema cut short, plain text and other XML: none holds a rowset, and each
    // gives no record set.
    const char* others[] = {
        "<html><head><title>404 Not Found</title></head><body>Not Found</body></html>",
        "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'><s:Schema id='RowsetSchema'>",
        "plain text, no markup",
        "<?xml version=\"1.0\"?><rows><row a=\"1\"/></rows>",
    };
    for (const char* text : others) EXPECT_FALSE(fncXMLToRecordset(QString::fromUtf8(text))) << text;
}

TEST_F(XmlCode, FileBytesToText) {
    const QString word = QString::fromUtf8("Grüße €");
    struct Case {
        const char* name;
        QByteArray bytes;
        QString expected;
    };
    // WriteBom puts the UTF-16LE byte order mark first, and that mark is all the reader has to go
    // by.
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const QByteArray utf16Bytes = utf16.encode(QStringLiteral("<a>") + word + QStringLiteral("</a>"));
    const Case cases[] = {
        {"UTF-8 with declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>" + word.toUtf8() + "</a>",
         QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>") + word + QStringLiteral("</a>")},
        {"UTF-8 without declaration", "<a>" + word.toUtf8() + "</a>", QStringLiteral("<a>") + word + QStringLiteral("</a>")},
        {"ISO 8859-1 without declaration", QByteArray("<a>Gr\xfc\xdf" "e</a>"), QString::fromUtf8("<a>Grüße</a>")},
        {"ISO 8859-1 declared", QByteArray("<?xml version='1.0' encoding='ISO-8859-1'?><a>\xe9</a>"),
         QString::fromUtf8("<?xml version='1.0' encoding='ISO-8859-1'?><a>é</a>")},
        {"UTF-16 with byte order mark", utf16Bytes, QStringLiteral("<a>") + word + QStringLiteral("</a>")},
    };
    for (const Case& c : cases) EXPECT_EQ(fncXMLBytesToText(c.bytes), c.expected) << c.name;
}

TEST_F(XmlCode, RecordsetAsDocumentNeedsNoTemporaryFile) {
    // a copy left over by an earlier run must not matter
    QDir().mkpath(box.tempFolder());
    // A file named like a temporary copy is left in the temp folder. It must neither be used nor
    // removed.
    const QString stale = box.writeFile(QStringLiteral("temp/HLReport.xml"), "left over");
    const QStringList before = QDir(box.tempFolder()).entryList(QDir::Files);

    auto rs = sampleRecordset();
    QDomDocument doc = fncADRToXMLDom(*rs);
    ASSERT_FALSE(doc.isNull());
    EXPECT_EQ(doc.documentElement().tagName(), QStringLiteral("xml"));
    const QDomNodeList rows = doc.elementsByTagNameNS(QStringLiteral("#RowsetSchema"), QStringLiteral("row"));
    ASSERT_EQ(rows.count(), 2);
    EXPECT_EQ(rows.at(0).toElement().attribute(QStringLiteral("strName")), kForeign);
    EXPECT_TRUE(box.dialogs().shown.empty()) << box.dialogs().lastPrompt().toStdString();
    // The same file list before and after shows that building the document created no temporary
    // file.
    EXPECT_EQ(QDir(box.tempFolder()).entryList(QDir::Files), before);
    EXPECT_TRUE(QFile::exists(stale));
}

TEST_F(XmlCode, AddressesThatAnswerAndThatDoNot) {
    gstest::WebServer server;
    auto rs = sampleRecordset();
    server.set(QStringLiteral("/rows.xml"), {200, rs->SaveToXml().toUtf8(), "text/xml; charset=utf-8"});
    server.set(QStringLiteral("/empty.xml"), {200, QByteArray(), "text/xml"});
    // closedPort gives a port with nothing listening, so this address never answers.
    const QString down = QStringLiteral("http://127.0.0.1:%1/rows.xml").arg(gstest::closedPort());
    const QString missingFile = box.root() + QStringLiteral("/no/such/HLSettings.xml");

    // Open means an open set, NotOpen a closed set, and None no record set.
    enum Result { Open, NotOpen, None };
    struct Case {
        QString address;
        Result result;
        bool failed;
    };
    const Case cases[] = {
        {server.base() + QStringLiteral("/rows.xml"), Open, false},
        {server.base() + QStringLiteral("/missing.xml"), None, true},   // a 404 page
        {server.base() + QStringLiteral("/empty.xml"), NotOpen, true},
        {down, NotOpen, true},
        {missingFile, NotOpen, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        QString failure;
        const auto got = fncRecordsetFromURL(c.address, &failure);
        switch (c.result) {
        case Open:
            ASSERT_TRUE(got);
            EXPECT_EQ(got->State(), ado::adStateOpen);
            EXPECT_EQ(got->Fields(1).Value().toString(), kForeign);
            break;
        case NotOpen:
            ASSERT_TRUE(got);
            EXPECT_EQ(got->State(), ado::adStateClosed);
            break;
        case None:
            EXPECT_FALSE(got);
            break;
        }
        // The failure text is filled exactly for the failing cases, and it always names the
        // address.
        EXPECT_EQ(!failure.isEmpty(), c.failed) << failure.toStdString();
        if (c.failed) {
            EXPECT_TRUE(failure.contains(c.address)) << failure.toStdString();
        }
    }
    QString failure;
    // Besides the failure text, an address that does not answer yields empty text.
    EXPECT_EQ(fncGetURLText(down, &failure), QString());
    EXPECT_TRUE(failure.contains(down));
}
