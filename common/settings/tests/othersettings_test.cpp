/*
 * Tests of cOtherSettings and cSimpleList. cOtherSettings is a name/value store that reads values
 * as a requested type and loads from and saves to a settings table. cSimpleList is a
 * case-insensitive unique string list that converts to and from CRLF text, arrays, combo boxes and
 * a table. Each test gets a new database file in the test box, holding tblOtherSettings and
 * tblList. The helper open returns either an updatable dynamic record set or a read-only static
 * one, and column collects the first field of each row of a query.
 */
#include "settings_fixture.h"

#include "common/settings/othersettings.h"
#include "platform/ado/connection.h"
#include "platform/ado/dao.h"
#include "platform/ado/recordset.h"

#include <QComboBox>

using namespace hl;

class OtherSettings : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // The database lives under the box root, so every test starts from empty tables.
        const QString path = box.root() + QStringLiteral("/Horalind3.mdb");
        ado::dao::CreateDatabase(path);
        db = ado::Connection::create();
        db->Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path);
        db->Execute(QStringLiteral("CREATE TABLE tblOtherSettings (intSettingID COUNTER PRIMARY KEY, strPropName TEXT(255), strPropValue MEMO)"));
        db->Execute(QStringLiteral("CREATE TABLE tblList (intID COUNTER PRIMARY KEY, strItem TEXT(255))"));
    }
    ado::RecordsetPtr open(const QString& source, bool readOnly = false) {
        auto rs = ado::Recordset::create();
        // Writers need a dynamic cursor with optimistic locking so that ToRS can add, change and
        // delete rows. Readers use a static cursor with a read-only lock.
        rs->Open(source, db, readOnly ? ado::adOpenStatic : ado::adOpenDynamic, readOnly ? ado::adLockReadOnly : ado::adLockOptimistic);
        return rs;
    }
    QStringList column(const QString& sql) {
        auto rs = open(sql, true);
        QStringList out;
        while (!rs->Eof()) {
            out << rs->Fields(0).Value().toString();
            rs->MoveNext();
        }
        return out;
    }
    ado::ConnectionPtr db;
};

TEST_F(OtherSettings, ValuesByType) {
    cOtherSettings o;
    o.SetValue(QStringLiteral("ADDepartment"), QStringLiteral("1"));
    o.SetValue(QStringLiteral("Blank"), QStringLiteral(" "));
    o.SetValue(QStringLiteral("Word"), QStringLiteral("x"));
    o.SetValue(QStringLiteral("When"), QStringLiteral("2026-12-24"));
    struct Case { const char* name; qint16 type; QVariant expected; };
    // The type code picks the result. 2 gives qint16, 11 gives bool, 8 gives a string and 7 gives
    // a date, matching the VB variant type numbers; any other code gives an invalid QVariant. Name
    // lookup ignores case. A missing or blank value reads as 0, false or an empty string, and a
    // non-numeric "x" read as a bool gives false.
    const Case cases[] = {
        {"addepartment", 2, qint16(1)}, {"Missing", 2, qint16(0)}, {"Blank", 2, qint16(0)},
        {"ADDepartment", 11, true},     {"Word", 11, false},       {"Missing", 11, false},
        {"Word", 8, QStringLiteral("x")}, {"Missing", 8, QString()}, {"Word", 99, QVariant()},
    };
    for (const Case& c : cases) EXPECT_EQ(o.GetValue(QString::fromLatin1(c.name), c.type), c.expected) << c.name << " " << c.type;
    EXPECT_EQ(o.GetValue(QStringLiteral("When"), 7).toDateTime().date(), QDate(2026, 12, 24));
}

TEST_F(OtherSettings, TableRoundTrip) {
    // Two rows share a name. FromRS reads them in table order, so the later value '1' replaces
    // '0'.
    db->Execute(QStringLiteral("INSERT INTO tblOtherSettings (strPropName, strPropValue) VALUES ('EnableItems', '0')"));
    db->Execute(QStringLiteral("INSERT INTO tblOtherSettings (strPropName, strPropValue) VALUES ('EnableItems', '1')"));
    cOtherSettings o;
    {
        // The inner scopes release each record set before the table is changed again.
        auto rs = open(QStringLiteral("tblOtherSettings"), true);
        o.FromRS(rs.get());
    }
    EXPECT_EQ(o.GetValue(QStringLiteral("EnableItems"), 2), QVariant(qint16(1))) << "the later row wins";
    // The '0' row is deleted so that only one EnableItems row remains before ToRS writes.
    db->Execute(QStringLiteral("DELETE FROM tblOtherSettings WHERE strPropValue = '0'"));
    // An empty value is written, and it comes back as a single space (checked below).
    o.SetValue(QStringLiteral("HidePersonalMore"), QString());
    o.SetValue(QStringLiteral("O'Brien's switch"), QStringLiteral("1"));
    o.SetValue(QStringLiteral("EnableItems"), QStringLiteral("0"));
    {
        auto rs = open(QStringLiteral("tblOtherSettings"));
        // ToRS updates the row of a name that already exists and adds rows for new names. A name
        // containing apostrophes must not raise the error dialog.
        o.ToRS(*rs);
    }
    EXPECT_TRUE(box.dialogs().shown.empty()) << "an apostrophe in a name is no error";
    cOtherSettings back;
    auto rs = open(QStringLiteral("tblOtherSettings"), true);
    back.FromRS(rs.get());
    EXPECT_EQ(back.GetValue(QStringLiteral("HidePersonalMore")), QVariant(QStringLiteral(" ")));
    EXPECT_EQ(back.GetValue(QStringLiteral("O'Brien's switch"), 2), QVariant(qint16(1)));
    EXPECT_EQ(back.GetValue(QStringLiteral("EnableItems"), 2), QVariant(qint16(0)));
    // HidePersonalMore ends up in exactly one row, not duplicated.
    EXPECT_EQ(column(QStringLiteral("SELECT strPropName FROM tblOtherSettings WHERE strPropName = 'HidePersonalMore'")).size(), 1);
    cOtherSettings none;
    none.SetValue(QStringLiteral("x"), QStringLiteral("y"));
    // A null record set still clears the values already held, so the count drops to 0.
    none.FromRS(nullptr);
    EXPECT_EQ(none.DicList.Count(), 0);
}

TEST_F(OtherSettings, SimpleListConversions) {
    cSimpleList l;
    // FromString splits on CRLF, drops the empty line and drops "ALPHA" as a case-insensitive
    // duplicate of "Alpha". ToString joins with CRLF and adds no final CRLF.
    l.FromString(QStringLiteral("Alpha\r\n\r\nBeta\r\nALPHA\r\n"));
    EXPECT_EQ(l.ToArray(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    EXPECT_EQ(l.ToString(), QStringLiteral("Alpha\r\nBeta"));
    EXPECT_TRUE(l.DicList.Exists(QStringLiteral("beta")));
    const QString r = l.RandomItem();
    EXPECT_TRUE(r == QLatin1String("Alpha") || r == QLatin1String("Beta"));
    // RandomItem on an empty list throws vb::Error rather than returning an empty text.
    EXPECT_THROW(cSimpleList().RandomItem(), vb::Error);

    QComboBox combo;
    combo.addItems({QStringLiteral("Gamma"), QStringLiteral("Beta")});
    combo.setCurrentIndex(1);
    QString dflt = QStringLiteral("Alpha");
    // The combo's items are replaced by the list (Gamma goes, Alpha and Beta stay). The text that
    // was current, "Beta", is selected again because it is in the list, and it is written back
    // into dflt.
    l.AddToComboOrList(&combo, dflt);
    EXPECT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.currentText(), QStringLiteral("Beta")) << "the current text is selected again";
    EXPECT_EQ(dflt, QStringLiteral("Beta"));
    cSimpleList fromCombo;
    // Reading the combo back gives the same array, so the round trip keeps order and content.
    fromCombo.FromComboOrList(&combo);
    EXPECT_EQ(fromCombo.ToArray(), l.ToArray());
}

TEST_F(OtherSettings, SimpleListToTable) {
    db->Execute(QStringLiteral("INSERT INTO tblList (strItem) VALUES ('Alpha')"));
    db->Execute(QStringLiteral("INSERT INTO tblList (strItem) VALUES ('Gamma')"));
    cSimpleList l;
    l.FromArray({QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("It's")});
    auto rs = open(QStringLiteral("tblList"));
    // ToRS leaves the table holding exactly the list: Alpha is kept, Gamma is deleted, and Beta
    // and It's are added. Row order is not relied on, so the result is sorted before the
    // comparison.
    l.ToRS(*rs);
    QStringList stored = column(QStringLiteral("SELECT strItem FROM tblList"));
    stored.sort();
    EXPECT_EQ(stored, (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("It's")}));
}
