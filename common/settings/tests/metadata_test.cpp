/*
 * Tests for the meta value dictionary cMetaDictionary and for cMarking. The dictionary is filled
 * by AddMeta or read from an in-memory record set, and it can fill a combo box. cMarking turns a
 * category text into one marking per meta list of a cPersonalSettings, and turns the markings back
 * into text. The helpers rows and metaRows build a record set and leave it on its first row.
 * ReadFromRecordset reads from the current row to the end, so where a record set is positioned
 * decides what gets read.
 */
#include "settings_fixture.h"

#include "common/settings/marking.h"
#include "common/settings/metadata.h"
#include "common/settings/personalsettings.h"
#include "platform/ado/recordset.h"
#include "platform/vb/variant.h"

#include <QComboBox>

using namespace hl;

namespace {
// A record set made in memory with the given columns and rows.
ado::RecordsetPtr rows(const std::vector<std::pair<QString, ado::DataTypeEnum>>& columns, const std::vector<QVariantList>& values) {
    auto rs = ado::Recordset::create();
    // Text columns get a length of 255 and other types get 0. Every column is nullable, so rows
    // can hold vb::Null() in any field.
    for (const auto& [name, type] : columns) rs->Fields().Append(name, type, type == ado::adVarWChar ? 255 : 0, ado::adFldIsNullable);
    rs->Open();
    for (const QVariantList& row : values) {
        rs->AddNew();
        // Values are assigned by position, so each row list must follow the column order. A
        // shorter row leaves its last fields unset.
        for (int i = 0; i < row.size(); ++i) rs->Fields(i).setValue(row[i]);
        rs->Update();
    }
    // Only a non-empty set is moved back to its first row. An empty set is left at its end, where
    // the reader finds nothing to add.
    if (!values.empty()) rs->MoveFirst();
    return rs;
}

// The six columns are ID, name, category, super category, rate and enabled flag, in the order the
// full reader takes them.
ado::RecordsetPtr metaRows(const std::vector<QVariantList>& values) {
    return rows({{QStringLiteral("intMeta1ID"), ado::adInteger}, {QStringLiteral("strName"), ado::adVarWChar},
                 {QStringLiteral("strCategory"), ado::adVarWChar}, {QStringLiteral("strSuperCategory"), ado::adVarWChar},
                 {QStringLiteral("curRate"), ado::adCurrency}, {QStringLiteral("blnEnabled"), ado::adBoolean}},
                values);
}
}  // namespace

class MetaLists : public SettingsTest {};

// Names are keys compared without regard to case: "ACME" counts as a duplicate of "Acme", and
// "acme" finds it. The first entry keeps its data (category "Big", and ID 7 from the fourth
// argument). An empty name adds nothing.
TEST_F(MetaLists, AddMetaKeepsTheFirstOfANameAndSkipsEmptyNames) {
    cMetaDictionary d;
    d.AddMeta(QString(), QStringLiteral("c"), 1, 1, QString(), true);
    d.AddMeta(QStringLiteral("Acme"), QStringLiteral("Big"), 100, 7, QStringLiteral("Sup"), true);
    d.AddMeta(QStringLiteral("ACME"), QStringLiteral("Small"), 50, 8, QString(), false);
    ASSERT_EQ(d.MetaDic.Count(), 1);
    const cMetaData& m = d.MetaDic.Item(QStringLiteral("acme"));
    EXPECT_EQ(m.MetaName, QStringLiteral("Acme"));
    EXPECT_EQ(m.Category, QStringLiteral("Big"));
    EXPECT_EQ(m.ID, 7);
}

TEST_F(MetaLists, ReadFromRowsFullAndOneColumn) {
    // The second row's "alpha" duplicates "Alpha" when case is ignored, so only rows one and three
    // are kept, which gives a count of 2.
    const std::vector<QVariantList> values = {
        {4, QStringLiteral("Alpha"), vb::Null(), QStringLiteral("S"), vb::Null(), true},
        {5, QStringLiteral("alpha"), QStringLiteral("x"), QStringLiteral("x"), 3, false},
        {9, QStringLiteral("-Minus"), QStringLiteral("-Cat"), QString(), 12.5, false},
    };
    auto full = metaRows(values);
    cMetaDictionary d;
    d.ReadFromRecordset(*full);
    ASSERT_EQ(d.MetaDic.Count(), 2);
    const cMetaData& a = d.MetaDic.Item(QStringLiteral("ALPHA"));
    EXPECT_EQ(a.ID, 4);
    // A null category reads as an empty text and a null rate reads as 0.0. The super category and
    // the enabled flag come straight from the row.
    EXPECT_EQ(a.Category, QString());
    EXPECT_EQ(a.SuperCategory, QStringLiteral("S"));
    EXPECT_EQ(a.HourlyRate, 0.0);
    EXPECT_TRUE(a.Enabled);
    // A name and a category that begin with a minus sign are stored unchanged.
    EXPECT_EQ(d.MetaDic.Item(QStringLiteral("-Minus")).Category, QStringLiteral("-Cat"));
    EXPECT_DOUBLE_EQ(d.MetaDic.Item(QStringLiteral("-Minus")).HourlyRate, 12.5);

    // From the third row on; in the cube builder too a leading sign stays as it is.
    setProgram(profileFor(Deliverable::Cube));
    auto third = metaRows(values);
    // Move(2) leaves the set on its third row, so the cube-profile reader sees only "-Minus".
    third->Move(2);
    cMetaDictionary cube;
    cube.ReadFromRecordset(*third);
    ASSERT_EQ(cube.MetaDic.Count(), 1);
    EXPECT_EQ(cube.MetaDic.ItemAt(0).Category, QStringLiteral("-Cat"));
    EXPECT_EQ(cube.MetaDic.KeyAt(0), QStringLiteral("-Minus"));
    // The profile is set back so that the rest of the test runs as the reporting program.
    setProgram(profileFor(Deliverable::Reporting));

    // With only a name column, the reader numbers IDs 1, 2, 3 in read order, marks each value
    // enabled and gives a rate of 0.
    auto one = rows({{QStringLiteral("strName"), ado::adVarWChar}},
                    {{QStringLiteral("A")}, {QStringLiteral("B")}, {QStringLiteral("C")}});
    cMetaDictionary o;
    o.ReadFromRecordset(*one);
    ASSERT_EQ(o.MetaDic.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(o.MetaDic.ItemAt(i).ID, i + 1);
        EXPECT_TRUE(o.MetaDic.ItemAt(i).Enabled);
        EXPECT_EQ(o.MetaDic.ItemAt(i).HourlyRate, 0.0);
    }
    cMetaDictionary none;
    // o has already read `one` to its end, and the reader does not rewind a shared record set, so
    // a second reader gets nothing.
    none.ReadFromRecordset(*one);
    EXPECT_EQ(none.MetaDic.Count(), 0) << "a record set at its end adds nothing";

    // A value without an enabled mark may be chosen; a row without its identifier is the
    // caller's error.
    auto unmarked = metaRows({{1, QStringLiteral("X"), QString(), QString(), 0, vb::Null()},
                              {2, QStringLiteral("Y"), QString(), QString(), 0, false}});
    cMetaDictionary u;
    u.ReadFromRecordset(*unmarked);
    // Keys() keeps insertion order. A null enabled field reads as enabled, and only an explicit
    // false disables a value.
    ASSERT_EQ(u.MetaDic.Keys(), (QStringList{"X", "Y"}));
    EXPECT_TRUE(u.MetaDic.Item(QStringLiteral("X")).Enabled);
    EXPECT_FALSE(u.MetaDic.Item(QStringLiteral("Y")).Enabled);
    auto bad = metaRows({{vb::Null(), QStringLiteral("X"), QString(), QString(), 0, true}});
    cMetaDictionary b;
    // A null identifier cannot be converted, so the read fails with vb::Error instead of storing a
    // value.
    EXPECT_THROW(b.ReadFromRecordset(*bad), vb::Error);
}

// FillCombo first removes the items already in the combo ("old" disappears). It then adds names in
// insertion order, not sorted. An empty dictionary leaves the combo empty.
TEST_F(MetaLists, FillComboInInsertionOrder) {
    cMetaDictionary d;
    for (const char* n : {"Zeta", "Alpha", "Mu"}) d.AddMeta(QString::fromLatin1(n), {}, 0, 0, {}, false);
    QComboBox combo;
    combo.addItem(QStringLiteral("old"));
    d.FillCombo(&combo);
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("Zeta"));
    EXPECT_EQ(combo.itemText(2), QStringLiteral("Mu"));
    cMetaDictionary().FillCombo(&combo);
    EXPECT_EQ(combo.count(), 0);
}

class Markings : public SettingsTest {
protected:
    cPersonalSettings personal;
    void SetUp() override {
        SettingsTest::SetUp();
        // The list text holds one "Caption:value;value;" line per list, each ending in CRLF. That
        // gives Customer (A1, A2) as list 0 and Task (B1) as list 1.
        personal.subPopulateMetadataList(QStringLiteral("Customer:A1;A2;\r\nTask:B1;\r\n"));
    }
};

TEST_F(Markings, CategoriesToMarkings) {
    struct Case {
        const char* categories;
        const char* sep;
        QStringList expected;
        bool complete;
    };
    // BillingToMarkings splits on gListSeparator and trims each piece. A piece marks the list
    // whose value it equals with the same case ("a1" matches nothing). Pieces that match no list
    // are ignored. When two pieces match the same list, the later one wins ("A2;A1" gives A1).
    // IsComplete is true only when every list has a marking.
    const Case cases[] = {
        {" A1 ; B1 ", ";", {"A1", "B1"}, true},
        {"A2;A1", ";", {"A1", ""}, false},
        {"a1;b1", ";", {"", ""}, false},
        {"X;B1", ";", {"", "B1"}, false},
        {"A1, B1", ",", {"A1", "B1"}, true},
        {"A1;B1", ",", {"", ""}, false},
        {"Common;A2", ";", {"A2", ""}, false},
    };
    for (const Case& c : cases) {
        // gListSeparator is global state, so each case sets it. With "," the text "A1;B1" stays a
        // single piece that matches nothing.
        gListSeparator = QString::fromLatin1(c.sep);
        cMarking m(personal);
        m.BillingToMarkings(QString::fromLatin1(c.categories));
        ASSERT_EQ(m.colMarkings.size(), 2);
        EXPECT_EQ(m.colMarkings[0].MetaName, c.expected[0]) << c.categories;
        EXPECT_EQ(m.colMarkings[1].MetaName, c.expected[1]) << c.categories;
        EXPECT_EQ(m.IsComplete(), c.complete) << c.categories;
    }
}

// Both lists contain "Both". Empty text leaves the earlier marking A1 in place. A value found in
// both lists sets the marking of each.
TEST_F(Markings, EmptyTextKeepsMarkingsAndValueInTwoLists) {
    personal.subPopulateMetadataList(QStringLiteral("Customer:A1;Both;\r\nTask:B1;Both;\r\n"));
    cMarking m(personal);
    m.BillingToMarkings(QStringLiteral("A1"));
    m.BillingToMarkings(QString());
    EXPECT_EQ(m.colMarkings[0].MetaName, QStringLiteral("A1"));
    m.BillingToMarkings(QStringLiteral("Both"));
    EXPECT_EQ(m.colMarkings[0].MetaName, QStringLiteral("Both"));
    EXPECT_EQ(m.colMarkings[1].MetaName, QStringLiteral("Both"));
}

// MarkingCategories joins the non-empty markings in list order with a semicolon. With no lists at
// all, IsComplete is true, because there is nothing to mark, and the text is empty.
TEST_F(Markings, MarkingsToCategories) {
    cMarking m(personal);
    EXPECT_EQ(m.MarkingCategories(), QString());
    m.colMarkings[1].MetaName = QStringLiteral("B1");
    EXPECT_EQ(m.MarkingCategories(), QStringLiteral("B1"));
    m.colMarkings[0].MetaName = QStringLiteral("A1");
    EXPECT_EQ(m.MarkingCategories(), QStringLiteral("A1;B1"));
    cPersonalSettings noLists;
    noLists.MetaDataLists.clear();
    cMarking empty(noLists);
    EXPECT_TRUE(empty.IsComplete());
    EXPECT_EQ(empty.MarkingCategories(), QString());
}

TEST_F(Markings, NewMetaValuesKeepTheUsersOtherCategories) {
    struct Case {
        const char* current;
        QStringList chosen;
        const char* expected;
    };
    // categoriesWith drops every piece of the current text that is a value of a meta list. It
    // writes the chosen markings first, in list order and in the list's own spelling, and follows
    // them with the user's other categories, trimmed and each kept once. A chosen text that is not
    // a list value is not written.
    const Case cases[] = {
        {"Holiday,A1,B1", {"A2", "B1"}, "A2,B1,Holiday"},
        {"A1,Holiday, Travel ", {"A2", ""}, "A2,Holiday,Travel"},
        {"", {"a1", ""}, "A1"},                      // the list's own spelling
        {"Holiday", {"", ""}, "Holiday"},            // nothing chosen: only the meta values go
        {"A1,B1", {"", ""}, ""},
        {"Holiday,Holiday,A1", {"", "X"}, "Holiday"},  // a chosen text that is no value is left out
    };
    // The same separator is used to split the current text and to join the result.
    gListSeparator = QStringLiteral(",");
    for (const Case& c : cases) {
        cMarking m(personal);
        m.colMarkings[0].MetaName = c.chosen[0];
        m.colMarkings[1].MetaName = c.chosen[1];
        EXPECT_EQ(categoriesWith(QString::fromLatin1(c.current), m), QString::fromLatin1(c.expected)) << c.current;
    }
}
