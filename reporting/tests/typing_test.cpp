// The suite's table of typed inputs, typed with the keyboard (a click into the cell, keys
// through the window system) into the report window's sheet in the component versions 9, 10
// and 11, and into the week grid: the program keeps running; a subject typed into the sheet
// is the appointment's subject at once (Escape leaves it as it was); the grid keeps each
// typed text or refuses it with a message and keeps its value.
#include "reporting/tests/fixture.h"

#include "common/settings/listhandler.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/owc/spreadsheet.h"
#include "reporting/globals.h"
#include "reporting/gridview.h"
#include "reporting/reportform.h"
#include "tests/support/typing.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QLocale>
#include <QTest>

using namespace hl;
using rtest::at;

namespace {

class TypedInput : public rtest::ReportingTest {
protected:
    // Clicks the cell with the mouse and types the case; what is left open is ended with Enter.
    void typeCase(owc::Spreadsheet* sheet, int row, int column, const hltest::TypedCase& c) {
        auto click = [&] {
            const auto point = sheet->cellCenter(row, column);
            ASSERT_TRUE(point);
            QTest::mouseClick(sheet->cellView(), Qt::LeftButton, {}, *point);
        };
        click();
        c.keys(click);
        if (sheet->cellView()->findChild<QLineEdit*>()->isVisible()) hltest::press(Qt::Key_Return);
    }
    QString subjectAt(int minuteOfDay) const {
        for (const auto& item : itemsBetween(QDate(2024, 1, 8), QDate(2024, 1, 8)))
            if (item->Start().time() == QTime(0, 0).addSecs(minuteOfDay * 60)) return item->Subject();
        return QStringLiteral("(none)");
    }
};

TEST_F(TypedInput, TheSheetWritesEachTypedSubjectInEveryVersion) {
    for (int version : {9, 10, 11}) {
        SCOPED_TRACE(version);
        clearCalendar();
        addAppointments({{.subject = "First", .start = at(2024, 1, 8, 9), .minutes = 60, .categories = {"Acme", "Design"}},
                         {.subject = "Second", .start = at(2024, 1, 8, 11), .minutes = 60, .categories = {"Acme", "Design"}}});
        writeSettings();
        ReportForm* f = startProgram(QList<int>{version});
        ASSERT_TRUE(f);
        showPeriod(QDate(2024, 1, 8), QDate(2024, 1, 14));
        hltest::activate(f);
        owc::Spreadsheet* sheet = f->exsThisWeek;
        ASSERT_EQ(cell("A2"), QStringLiteral("First"));
        QString first = QStringLiteral("First");
        for (const hltest::TypedCase& c : hltest::typedCases()) {
            SCOPED_TRACE(c.name);
            typeCase(sheet, 2, 1, c);
            ASSERT_TRUE(f->isVisible());
            if (c.expected) first = *c.expected;
            EXPECT_EQ(cell("A2"), first);
            EXPECT_EQ(subjectAt(9 * 60), first);
            if (!c.below.isEmpty()) {
                EXPECT_EQ(cell("A3"), c.below);
                EXPECT_EQ(subjectAt(11 * 60), c.below);
            }
        }
        EXPECT_TRUE(box.dialogs().shown.empty()) << prompts().join(QStringLiteral("\n")).toStdString();
        delete f;
    }
}

// A subject pasted longer than a cell holds is not taken, into the selected cell or into an
// open edit: the window says so, naming the cell, and the appointment keeps its subject.
TEST_F(TypedInput, ASubjectPastedLongerThanACellHoldsIsRefusedWithAMessage) {
    addAppointments({{.subject = "First", .start = at(2024, 1, 8, 9), .minutes = 60, .categories = {"Acme", "Design"}}});
    writeSettings();
    ReportForm* f = startProgram();
    ASSERT_TRUE(f);
    showPeriod(QDate(2024, 1, 8), QDate(2024, 1, 14));
    hltest::activate(f);
    owc::Spreadsheet* sheet = f->exsThisWeek;
    const QString tooLong = QString(32767, QChar(u'é')) + QStringLiteral(" O'Neil");
    for (const bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "into an open edit" : "into the selected cell");
        box.dialogs().shown.clear();
        const auto point = sheet->cellCenter(2, 1);
        ASSERT_TRUE(point);
        QTest::mouseClick(sheet->cellView(), Qt::LeftButton, {}, *point);
        if (editing) hltest::press(Qt::Key_F2);
        hltest::pasteText(tooLong);
        if (sheet->cellView()->findChild<QLineEdit*>()->isVisible()) hltest::press(Qt::Key_Escape);
        ASSERT_EQ(prompts().size(), 1) << prompts().join(QStringLiteral("\n")).toStdString();
        EXPECT_TRUE(prompts().front().contains(QStringLiteral("cell A2"))) << prompts().front().toStdString();
        // An open edit counts what it holds besides the paste.
        const qsizetype length = tooLong.size() + (editing ? 5 : 0);
        EXPECT_TRUE(prompts().front().contains(QLocale().toString(length) + QStringLiteral(" characters"))) << prompts().front().toStdString();
        EXPECT_EQ(cell("A2"), QStringLiteral("First"));
        EXPECT_EQ(subjectAt(9 * 60), QStringLiteral("First"));
    }
}

TEST_F(TypedInput, TheWeekGridKeepsOrRefusesEachTypedText) {
    addAppointments({{.subject = "First", .start = at(2024, 1, 8, 9), .minutes = 60, .categories = {"Acme", "Design"}}});
    writeSettings();
    ReportForm* f = startProgram();
    ASSERT_TRUE(f);
    showPeriod(QDate(2024, 1, 8), QDate(2024, 1, 14));
    f->chkGrid->setChecked(true);
    ASSERT_TRUE(gGridView && gGridView->objGrid);
    hltest::activate(f);
    owc::Spreadsheet* sheet = gGridView->objGrid->ObjectList;
    owc::SheetModel* grid = gGridView->objGrid->CurrSheet;
    // A day's hours of the first row, and the same typed into a cell for notes would be.
    for (const hltest::TypedCase& c : hltest::typedCases()) {
        SCOPED_TRACE(c.name);
        const QString before = grid->Range(QStringLiteral("E2")).Text();
        const auto shown = box.dialogs().shown.size();
        typeCase(sheet, 2, 5, c);
        ASSERT_TRUE(f->isVisible());
        EXPECT_FALSE(sheet->cellView()->findChild<QLineEdit*>()->isVisible());
        const QString now = grid->Range(QStringLiteral("E2")).Text();
        if (!c.expected) {
            EXPECT_EQ(now, before);
        } else if (now != *c.expected && now != c.calculated) {
            EXPECT_GT(box.dialogs().shown.size(), shown) << "no message for a refused text: " << now.toStdString();
        }
    }
}

}  // namespace
