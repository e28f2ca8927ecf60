#include "settings_fixture.h"

#include "common/settings/marking.h"
#include "common/settings/metadata.h"
#include "common/settings/personalsettings.h"
#include "platform/vb/variant.h"

#include <QComboBox>

using namespace hl;

namespace {
// Rows as a meta table or its one-column copy gives them.
struct Rows : MetaRowSource {
    QStringList names;
    std::vector<QVariantMap> rows;
    size_t pos = 0;
    bool atEnd() const override { return pos >= rows.size(); }
    int fieldCount() const override { return static_cast<int>(names.size()); }
    QVariant field(int i) const override { return rows[pos].value(names[i]); }
    QVariant field(const QString& n) const override {
        for (const QString& k : names)
            if (k.compare(n, Qt::CaseInsensitive) == 0) return rows[pos].value(k);
        throw vb::Error(3265, QStringLiteral("Item cannot be found in the collection: ") + n);
    }
    void moveNext() override { ++pos; }
};
}  // namespace

class MetaLists : public SettingsTest {};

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
    Rows full;
    full.names = {QStringLiteral("intMeta1ID"), QStringLiteral("strName"), QStringLiteral("strCategory"),
                  QStringLiteral("strSuperCategory"), QStringLiteral("curRate"), QStringLiteral("blnEnabled")};
    full.rows = {
        {{"intMeta1ID", 4}, {"strName", "Alpha"}, {"strCategory", vb::Null()}, {"strSuperCategory", "S"}, {"curRate", vb::Null()}, {"blnEnabled", -1}},
        {{"intMeta1ID", 5}, {"strName", "alpha"}, {"strCategory", "x"}, {"strSuperCategory", "x"}, {"curRate", 3}, {"blnEnabled", 0}},
        {{"intMeta1ID", 9}, {"strName", "-Minus"}, {"strCategory", "-Cat"}, {"strSuperCategory", ""}, {"curRate", 12.5}, {"blnEnabled", false}},
    };
    full.pos = 0;
    cMetaDictionary d;
    d.ReadFromRecordset(full);
    ASSERT_EQ(d.MetaDic.Count(), 2);
    const cMetaData& a = d.MetaDic.Item(QStringLiteral("ALPHA"));
    EXPECT_EQ(a.ID, 4);
    EXPECT_EQ(a.Category, QString());
    EXPECT_EQ(a.HourlyRate, 0.0);
    EXPECT_TRUE(a.Enabled);
    EXPECT_EQ(d.MetaDic.Item(QStringLiteral("-Minus")).Category, QStringLiteral("-Cat"));

    // The cube builder marks a leading sign.
    setProgram(profileFor(Deliverable::Cube));
    full.pos = 2;
    cMetaDictionary cube;
    cube.ReadFromRecordset(full);
    EXPECT_EQ(cube.MetaDic.ItemAt(0).Category, QStringLiteral("'-Cat"));
    EXPECT_EQ(cube.MetaDic.KeyAt(0), QStringLiteral("'-Minus"));

    Rows one;
    one.names = {QStringLiteral("strName")};
    one.rows = {{{"strName", "A"}}, {{"strName", "B"}}, {{"strName", "C"}}};
    cMetaDictionary o;
    o.ReadFromRecordset(one);
    ASSERT_EQ(o.MetaDic.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(o.MetaDic.ItemAt(i).ID, i + 1);
        EXPECT_TRUE(o.MetaDic.ItemAt(i).Enabled);
    }
    one.pos = 3;
    cMetaDictionary none;
    none.ReadFromRecordset(one);
    EXPECT_EQ(none.MetaDic.Count(), 0) << "a source at its end adds nothing";

    // A null where a Boolean must be is the caller's error.
    Rows bad = full;
    bad.pos = 0;
    bad.rows[0]["blnEnabled"] = vb::Null();
    cMetaDictionary b;
    EXPECT_THROW(b.ReadFromRecordset(bad), vb::Error);
}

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
        gListSeparator = QString::fromLatin1(c.sep);
        cMarking m(personal);
        m.BillingToMarkings(QString::fromLatin1(c.categories));
        ASSERT_EQ(m.colMarkings.size(), 2);
        EXPECT_EQ(m.colMarkings[0].MetaName, c.expected[0]) << c.categories;
        EXPECT_EQ(m.colMarkings[1].MetaName, c.expected[1]) << c.categories;
        EXPECT_EQ(m.IsComplete(), c.complete) << c.categories;
    }
}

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
