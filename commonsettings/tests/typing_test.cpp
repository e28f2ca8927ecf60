// The suite's table of typed inputs, typed with the keyboard into the Customer list of the
// settings window as a new administrator does (a click into the cell, keys through the
// window system): the program keeps running, each cell holds what was typed, and after OK
// the database holds exactly the typed values.
#include "commonsettings/tests/fixture.h"

#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/listhandler.h"
#include "commonsettings/settingsform.h"
#include "platform/ado/tests/dbtest.h"
#include "platform/owc/spreadsheet.h"
#include "tests/support/typing.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace hl;

namespace {

class TypedInput : public cstest::CommonSettingsTest {};

TEST_F(TypedInput, EveryTypedValueIsKeptAndSavedByOK) {
    writeFileDatabase();
    frmSettingsXP* f = startAndShow();
    ASSERT_TRUE(f);
    hltest::activate(f);
    owc::Spreadsheet* sheet = f->exsList->ObjectList;
    owc::SheetModel* cells = f->exsList->CurrSheet;
    auto click = [&](int row) {
        const auto point = sheet->cellCenter(row, 1);
        ASSERT_TRUE(point) << "row " << row << " in sight";
        QTest::mouseClick(sheet->cellView(), Qt::LeftButton, {}, *point);
        ASSERT_EQ(cells->ActiveCell().Row(), row);
    };
    QStringList expected = {QStringLiteral("Acme"), QStringLiteral("Beta")};
    int row = 4;  // below the two stored values
    for (const hltest::TypedCase& c : hltest::typedCases()) {
        SCOPED_TRACE(c.name);
        click(row);
        c.keys([&] { click(row); });
        if (sheet->cellView()->findChild<QLineEdit*>()->isVisible()) hltest::press(Qt::Key_Return);
        ASSERT_TRUE(f->isVisible());
        EXPECT_EQ(cells->Range(owc::Area{row, 1, row, 1}).Text(), c.expected.value_or(QString()));
        if (!c.expected) continue;  // the row stays empty and takes the next case
        expected << *c.expected;
        ++row;
        if (!c.below.isEmpty()) {
            EXPECT_EQ(cells->Range(owc::Area{row, 1, row, 1}).Text(), c.below);
            expected << c.below;
            ++row;
        }
    }
    EXPECT_TRUE(box.dialogs().shown.empty()) << prompts().join(QStringLiteral("\n")).toStdString();
    EXPECT_THROW(QTest::mouseClick(f->cmdOK, Qt::LeftButton), hltest::ProgramEnded)
        << prompts().join(QStringLiteral("\n")).toStdString();

    subCloseConnection();
    gGlobal = std::make_shared<cGlobalSettings>();
    ASSERT_TRUE(gGlobal->ReadGlobalSettings(2, QString()));
    subCloseConnection();
    QStringList saved = gGlobal->MetaDataLists.ItemAt(0).MetaDic.Keys();
    saved.sort();
    expected.sort();
    EXPECT_EQ(saved, expected);
}

}  // namespace
