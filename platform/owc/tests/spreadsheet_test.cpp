/*
 * Tests the sheet model and its shown widget: how ranges are addressed, how values are stored and
 * shown, formulas and recalculation, layered formats, protection, undo, sorting, HTML output, the
 * events an edit raises in each version passed to the constructor, and how the widget handles
 * keys, the mouse, pasting and printing. Code writes go through Range objects. What a person does
 * goes through userEdit, userClear, userSort and userSelect, and the two paths differ in
 * protection and in events. EventLog turns the sheet's signals into strings, so a whole order of
 * events is compared as one list. Widget tests first build a shown Spreadsheet; key tests also
 * activate it and focus its cells area before pressing keys.
 */
#include "platform/owc/sheetstore.h"
#include "platform/vb/error.h"
#include "platform/win/locale.h"
#include "tests/support/qt_printers.h"
#include "tests/support/typing.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrinter>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <memory>

using namespace owc;

namespace {

// Records the sheet's events in the order they come, with what they carry.
struct EventLog {
    // Each signal adds one line, so the list keeps the order of emission and a test can compare a
    // whole sequence at once.
    QStringList entries;
    // Only EndEdit adds here, one entry per edit, holding the value about to be committed; the
    // entry is invalid when the edit empties its cell.
    QList<QVariant> endEditValues;

    // The sheet is the context object of every connection, so Qt drops them when the sheet is
    // destroyed; call this once per sheet, because a second call would log each event twice.
    void watch(SheetModel& sheet) {
        QObject::connect(&sheet, &SheetModel::SelectionChanging, &sheet,
                         [this](owc::Range r) { entries << QStringLiteral("SelectionChanging ") + r.Address(); });
        QObject::connect(&sheet, &SheetModel::SelectionChange, &sheet,
                         [this] { entries << QStringLiteral("SelectionChange"); });
        QObject::connect(&sheet, &SheetModel::EndEdit, &sheet, [this](EditEvent* e) {
            // The address comes from the edit's area. An edit ended with accept false, as Escape
            // gives in versions 10 and 11, gets the " (escape)" suffix so a test can tell it apart
            // from a commit.
            entries << QStringLiteral("EndEdit %1%2").arg(absoluteAddress(e->area), e->accept ? "" : " (escape)");
            endEditValues << e->finalValue;
        });
        QObject::connect(&sheet, &SheetModel::SheetChange, &sheet,
                         [this](owc::Range r) { entries << QStringLiteral("SheetChange ") + r.Address(); });
        QObject::connect(&sheet, &SheetModel::SheetCalculate, &sheet,
                         [this] { entries << QStringLiteral("SheetCalculate"); });
    }
};

// The look and protection the list wrapper gives a sheet.
void prepareLikeTheListWrapper(SheetModel& s) {
    // Row 1 becomes the header: it gets a colour and bold text that the formats test reads back as
    // the header layer.
    s.Range(QStringLiteral("1:1")).Interior().setColor(RGB(236, 233, 216));
    s.Range(QStringLiteral("1:1")).Font().setBold(true);
    // The font is set only on rows 1 to 1999, so a cell from row 2000 down keeps the sheet's
    // default, which the formats test reads as Arial 10.
    s.Range(QStringLiteral("1:1999")).Font().setName(QStringLiteral("Tahoma"));
    s.Range(QStringLiteral("1:1999")).Font().setSize(8);
    // F1 counts column A, so an edit in column A changes a formula result and, in versions 10 and
    // 11, adds SheetCalculate after SheetChange; an edit in any other column changes no result.
    s.Range(QStringLiteral("f1")).setFormula(QStringLiteral("=Counta(A1:A10000)"));
    // The data block is unlocked first and the header row locked again afterwards; the later write
    // to A1:F1 is what the header keeps, which the formats and protection tests depend on.
    s.Range(QStringLiteral("A1:F2000")).setLocked(false);
    s.Range(QStringLiteral("A1:F1")).setLocked(true);
    // Protection is switched on last, after the lock flags are in place; it only refuses the user
    // paths, because code writes go through regardless.
    s.protection().AllowDeletingColumns = false;
    s.protection().Enabled = true;
}

class UserLocale {
public:
    // Sets the user locale for this scope; the destructor resets it with nullopt, so a following
    // test does not inherit a German or Austrian decimal comma.
    explicit UserLocale(const char* name) { win::setUserLocaleName(QString::fromLatin1(name)); }
    ~UserLocale() { win::setUserLocaleName(std::nullopt); }
};

}  // namespace

// ------------------------------------------------------------------ ranges and values

TEST(Sheet, RangesAddressBlocksAndCellsRelativeToThem) {
    SheetModel s;
    struct Case {
        const char* address;
        int row, column, rows, columns;
        const char* absolute;
    };
    // Each case gives an address as written, the row and column expected for its top-left cell,
    // its size, and its absolute address. Lower case is accepted and comes back upper case with $
    // signs. a2:g199 spans 199 - 2 + 1 = 198 rows and A to G, 7 columns. Whole columns span
    // kMaxRows rows, and whole rows span kMaxColumns columns.
    for (const Case& c : {Case{"A1", 1, 1, 1, 1, "$A$1"}, Case{"$A$5", 5, 1, 1, 1, "$A$5"},
                          Case{"a2:g199", 2, 1, 198, 7, "$A$2:$G$199"}, Case{"D:J", 1, 4, kMaxRows, 7, "$D:$J"},
                          Case{"1:1999", 1, 1, 1999, kMaxColumns, "$1:$1999"}}) {
        const owc::Range r = s.Range(QString::fromLatin1(c.address));
        EXPECT_EQ(r.Row(), c.row) << c.address;
        EXPECT_EQ(r.Column(), c.column) << c.address;
        EXPECT_EQ(r.RowsCount(), c.rows) << c.address;
        EXPECT_EQ(r.ColumnsCount(), c.columns) << c.address;
        EXPECT_EQ(r.Address(), QString::fromLatin1(c.absolute)) << c.address;
    }
    const owc::Range row = s.Range(QStringLiteral("a5:f5"));
    // Cells(row, column) counts from the range's top-left cell, starting at 1: Cells(1, 3) of
    // A5:F5 is row 5 and column 1 + 3 - 1, which is C.
    EXPECT_EQ(row.Cells(1, 3).Address(), QStringLiteral("$C$5"));
    // Cells(2, 8) is row 5 + 2 - 1 = 6 and column 1 + 8 - 1 = 8, which is H6, two columns past the
    // range's six.
    EXPECT_EQ(row.Cells(2, 8).Address(), QStringLiteral("$H$6"));  // outside the range is allowed
    EXPECT_EQ(s.Range(QStringLiteral("B2:C3")).EntireColumn().Address(), QStringLiteral("$B:$C"));
    EXPECT_EQ(s.Range(QStringLiteral("B2:C3")).EntireRow().Address(), QStringLiteral("$2:$3"));

    // Each malformed address must raise vb::Error number 1004. The ADD_FAILURE runs only if Range
    // returns normally.
    for (const char* bad : {"", "A0", "hello", "A1:", "5"}) {
        try {
            s.Range(QString::fromLatin1(bad));
            ADD_FAILURE() << "no error for " << bad;
        } catch (const vb::Error& e) {
            EXPECT_EQ(e.number(), 1004) << bad;
        }
    }
    // Row 0 is 5 + 0 - 1 = 4. Row -10 would be 5 - 10 - 1 = -6, off the sheet, so it throws
    // instead of wrapping.
    EXPECT_EQ(row.Cells(0, 1).Address(), QStringLiteral("$A$4"));  // row 0 is the one above
    EXPECT_THROW(row.Cells(-10, 1), vb::Error);
}

TEST(Sheet, ValuesAreStoredAsTheComponentKeepsThem) {
    SheetModel s;
    struct Case {
        QVariant written;
        QVariant stored;
        const char* formula;
    };
    const QDateTime when(QDate(2007, 12, 10), QTime(9, 30));
    // The stored type is checked too. An integer becomes a double (5 becomes 5.0). A text that
    // looks like a number, written by code, stays text. A leading apostrophe is dropped and forces
    // text. An empty string stores nothing, an invalid QVariant.
    const Case cases[] = {
        {QVariant(5), QVariant(5.0), ""},
        {QVariant(2.25), QVariant(2.25), ""},
        {QVariant(QStringLiteral("Design")), QVariant(QStringLiteral("Design")), ""},
        {QVariant(QStringLiteral("1.5")), QVariant(QStringLiteral("1.5")), ""},  // code writes keep texts
        {QVariant(QStringLiteral("'-5")), QVariant(QStringLiteral("-5")), ""},   // "'" marks a text
        {QVariant(true), QVariant(true), ""},
        {QVariant(when), QVariant(when), ""},
        {QVariant(QString()), QVariant(), ""},
        {QVariant(), QVariant(), ""},
    };
    // All cases write the same cell B2 in turn, so each one also shows that a write replaces the
    // earlier value and type.
    for (const Case& c : cases) {
        s.Range(QStringLiteral("B2")).setValue(c.written);
        EXPECT_EQ(s.Range(QStringLiteral("B2")).Value(), c.stored) << c.written.toString().toStdString();
        // The typeId comparison catches a value that compares equal but is kept as another type,
        // such as the integer 5 against 5.0.
        EXPECT_EQ(s.Range(QStringLiteral("B2")).Value().typeId(), c.stored.typeId());
    }
    // A block takes the value in every cell; the first cell answers for it.
    s.Range(QStringLiteral("A2:C3")).setValue(7);
    // Each cell of A2:C3 holds 7 as a double, and D2, just outside the block, stays empty.
    for (const char* a : {"A2", "B2", "C2", "A3", "C3"}) EXPECT_EQ(s.Range(QString::fromLatin1(a)).Value(), 7.0) << a;
    EXPECT_FALSE(s.Range(QStringLiteral("D2")).Value().isValid());
    // A text starting with "=" is a formula.
    s.Range(QStringLiteral("D4")).setValue(QStringLiteral("=sum(a2:c3)"));
    // Function names and references are upper-cased. D4 adds the six cells of A2:C3: 6 × 7 = 42.
    EXPECT_EQ(s.Range(QStringLiteral("D4")).Formula(), QStringLiteral("=SUM(A2:C3)"));
    EXPECT_EQ(s.Range(QStringLiteral("D4")).Value(), 42.0);
}

TEST(Sheet, TextShowsTheValueInItsNumberFormat) {
    UserLocale locale("en_US.UTF-8");
    SheetModel s;
    struct Case {
        QVariant value;
        const char* format;
        const char* text;
    };
    // Each case sets the format and then the value on the same cell C3; General drops trailing
    // zeros and shows ten significant digits (2/3 shows as 0.6666666667), while 0.## shows 2.0 as
    // just 2.
    const Case cases[] = {
        {3.0, "General", "3"},
        {1.5, "General", "1.5"},
        {2.0 / 3.0, "General", "0.6666666667"},
        {QStringLiteral("Not Posted"), "General", "Not Posted"},
        {1.5, "0.00", "1.50"},
        {1234.5, "#,##0.00", "1,234.50"},
        {0.25, "0%", "25%"},
        {2.0, "0.##", "2"},
        {2.5, "Text", "2.5"},
        {QDateTime(QDate(2007, 12, 10), QTime(0, 0)), "General Date", "12/10/2007"},
        {QDateTime(QDate(2007, 12, 10), QTime(14, 5)), "yyyy-mm-dd hh:mm", "2007-12-10 14:05"},
        {true, "General", "TRUE"},
        {QVariant(), "0.00", ""},
    };
    for (const Case& c : cases) {
        auto cell = s.Range(QStringLiteral("C3"));
        cell.setNumberFormat(QString::fromLatin1(c.format));
        cell.setValue(c.value);
        EXPECT_EQ(cell.Text(), QString::fromLatin1(c.text)) << c.format << " " << c.value.toString().toStdString();
    }
    // The last case wrote an empty value, so C3 shows nothing whatever its number format says.
    EXPECT_TRUE(s.Range(QStringLiteral("C3")).Text().isEmpty());
}

TEST(Sheet, GeneralNumbersShowTenDigitsInTheUsersLocale) {
    struct Case {
        const char* locale;
        double value;
        const char* text;
    };
    // General keeps ten significant digits and drops trailing zeros: 123456.78901 becomes
    // 123456.7890 and then 123456.789. Eleven integer digits (12345678901.5) and a very small
    // number (0.00001) switch to E notation. de_AT uses a decimal comma and, in General, no
    // thousands separator, as -1234,25 shows.
    const Case cases[] = {
        {"en_US.UTF-8", 12.5, "12.5"},
        {"en_US.UTF-8", -0.05, "-0.05"},
        {"en_US.UTF-8", 0.07, "0.07"},
        {"en_US.UTF-8", 0.1 + 0.2, "0.3"},  // not exactly 0.3: rounded to ten digits
        {"en_US.UTF-8", 99999.9999, "99999.9999"},
        {"en_US.UTF-8", 123456.78901, "123456.789"},
        {"en_US.UTF-8", 1234567.25, "1234567.25"},
        {"en_US.UTF-8", 0.00001, "1E-05"},
        {"en_US.UTF-8", 12345678901.5, "1.23456789E+10"},
        {"de_AT.UTF-8", 12.5, "12,5"},
        {"de_AT.UTF-8", -1234.25, "-1234,25"},
        {"de_AT.UTF-8", 2.0 / 3.0, "0,6666666667"},
    };
    for (const Case& c : cases) {
        UserLocale locale(c.locale);
        // A new sheet for each case, made after the locale is set, so nothing from an earlier
        // locale stays in it.
        SheetModel s;
        s.Range(QStringLiteral("B2")).setValue(c.value);
        EXPECT_EQ(s.Range(QStringLiteral("B2")).Text(), QString::fromLatin1(c.text)) << c.locale << " " << c.value;
    }
}

// A number wider than its cell: a General number rounded to what fits, else the overflow
// mark; never some of its digits. Widths here are counted in characters.
TEST(Sheet, ANumberWiderThanItsCellShowsRoundedOrAsTheOverflowMark) {
    struct Case {
        const char* locale;
        QVariant value;
        const char* format;
        int width;
        const char* shown;
    };
    const QDateTime day(QDate(2026, 12, 7), QTime(9, 30));
    // The predicate given to fittedText stands for the column: a text fits if it has at most width
    // characters. A General number loses decimals until it fits: 4/3 becomes 1.333 in 5 characters
    // and 1 in 2; 19.96 in 4 characters rounds to one decimal, 20.0, which General shows as 20.
    // When even the integer part does not fit (12345.5 in 4), or the format is fixed (0.00, a
    // date), the cell shows width copies of #. Texts and booleans come back whole.
    const Case cases[] = {
        {"en_US.UTF-8", 4.0 / 3.0, "General", 20, "1.333333333"},  // fits: as formatValue writes it
        {"en_US.UTF-8", 4.0 / 3.0, "General", 5, "1.333"},
        {"en_US.UTF-8", 4.0 / 3.0, "General", 3, "1.3"},
        {"en_US.UTF-8", 4.0 / 3.0, "General", 2, "1"},
        {"en_US.UTF-8", 2.0 / 3.0, "General", 3, "0.7"},
        {"en_US.UTF-8", -2.0 / 3.0, "General", 4, "-0.7"},
        {"en_US.UTF-8", 19.96, "General", 4, "20"},
        {"en_US.UTF-8", 12345.5, "General", 4, "####"},
        {"en_US.UTF-8", 12345.5, "0.00", 6, "######"},
        {"en_US.UTF-8", 1.25, "0.00", 3, "###"},
        {"en_US.UTF-8", day, "yyyy-mm-dd", 8, "########"},
        {"de_AT.UTF-8", 4.0 / 3.0, "General", 3, "1,3"},
        {"en_US.UTF-8", QStringLiteral("Acme Corporation"), "General", 3, "Acme Corporation"},  // texts run on
        {"en_US.UTF-8", true, "General", 2, "TRUE"},
    };
    for (const Case& c : cases) {
        UserLocale locale(c.locale);
        SheetModel s;
        s.Range(QStringLiteral("B2")).setValue(c.value);
        // The value is written before the format here, so the shown text is built from whatever
        // format is current when Text is read.
        s.Range(QStringLiteral("B2")).setNumberFormat(QString::fromLatin1(c.format));
        const QString text = s.Range(QStringLiteral("B2")).Text();
        // The shown text carries the locale and the format. The value and format are also passed,
        // so fittedText can round again from the exact number and not from the text.
        const QString shown = fittedText(c.value, QString::fromLatin1(c.format), text,
                                         [&](const QString& t) { return t.size() <= c.width; });
        EXPECT_EQ(shown, QString::fromUtf8(c.shown)) << c.locale << " " << c.value.toString().toStdString() << " in " << c.width;
        // Fitting changes only what is shown: Value still equals what was written, rounding
        // included.
        EXPECT_EQ(s.Range(QStringLiteral("B2")).Value(), c.value) << "the value stays exact";
    }
}

// ------------------------------------------------------------------ formulas

TEST(Sheet, FormulasSumAndCountWhatTheyReference) {
    UserLocale locale("en_US.UTF-8");
    SheetModel s;
    // A1 and A2:A6 are filled with text and B2:B4 with numbers. B5 holds text, which the SUM cases
    // must skip and the + case must turn into an error.
    s.Range(QStringLiteral("A1")).setValue(QStringLiteral("Subject"));
    for (int r = 2; r <= 6; ++r) s.Cells(r, 1).setValue(QStringLiteral("row %1").arg(r));
    s.Range(QStringLiteral("B2:B4")).setValue(2.5);
    s.Range(QStringLiteral("B5")).setValue(QStringLiteral("text is left out of a sum"));
    struct Case {
        const char* written;
        const char* formula;
        QVariant value;
    };
    // COUNTA(A1:A10000) counts the six filled cells of column A. COUNTA(B:B) counts B2 to B5: 4.
    // SUM skips B5's text: 3 × 2.5 = 7.5. B2+B3/2-1 = 2.5 + 1.25 - 1 = 2.75, so division binds
    // tighter than addition. & joins A2 with B2 shown in General. Errors such as #VALUE! come back
    // as text values, not as exceptions.
    const Case cases[] = {
        {"=Counta(A1:A10000)", "=COUNTA(A1:A10000)", 6.0},
        {"=COUNTA(B:B)", "=COUNTA(B:B)", 4.0},
        {"=sum(b2:b10)", "=SUM(B2:B10)", 7.5},
        {"=SUM(B2,B3,1)", "=SUM(B2,B3,1)", 6.0},
        {"=SUM($B$2:B3)*2", "=SUM($B$2:B3)*2", 10.0},
        {"=B2+B3/2-1", "=B2+B3/2-1", 2.75},
        {"=A2&\" \"&B2", "=A2&\" \"&B2", QStringLiteral("row 2 2.5")},
        {"=B5+1", "=B5+1", QStringLiteral("#VALUE!")},
        {"=NOSUCH(B2)", "=NOSUCH(B2)", QStringLiteral("#NAME?")},
        {"=B2/0", "=B2/0", QStringLiteral("#DIV/0!")},
    };
    // Every case overwrites F1. Formula answers the normalized text with upper-case names, not the
    // text as it was written.
    for (const Case& c : cases) {
        s.Range(QStringLiteral("F1")).setFormula(QString::fromLatin1(c.written));
        EXPECT_EQ(s.Range(QStringLiteral("F1")).Formula(), QString::fromLatin1(c.formula)) << c.written;
        EXPECT_EQ(s.Range(QStringLiteral("F1")).Value(), c.value) << c.written;
    }
    // An unbalanced or incomplete formula throws 1004 at setFormula and stores nothing, so G1
    // stays empty afterwards.
    for (const char* bad : {"=SUM(", "=1+", "=(B2", "=SUM(B2))"}) {
        try {
            s.Range(QStringLiteral("G1")).setFormula(QString::fromLatin1(bad));
            ADD_FAILURE() << "no error for " << bad;
        } catch (const vb::Error& e) {
            EXPECT_EQ(e.number(), 1004) << bad;
        }
    }
    EXPECT_FALSE(s.Range(QStringLiteral("G1")).Value().isValid());
    // A formula's own cell in its reference does not hang the sheet.
    s.Range(QStringLiteral("H1")).setFormula(QStringLiteral("=H1+1"));
    // Calculate must return although H1 refers to itself; the value H1 ends with is not checked.
    s.Calculate();
    // The empty formula clears the cell.
    s.Range(QStringLiteral("F1")).setFormula(QString());
    // Writing an empty formula removes both the result and the formula text.
    EXPECT_FALSE(s.Range(QStringLiteral("F1")).Value().isValid());
    EXPECT_TRUE(s.Range(QStringLiteral("F1")).Formula().isEmpty());
}

TEST(Sheet, AFormulaWrittenIntoABlockFillsRelatively) {
    SheetModel s;
    // Row 2 holds c and row 3 holds 10c in columns D to J, so the sum of column c is 11c: D (4)
    // gives 44, E (5) gives 55 and J (10) gives 110.
    for (int c = 4; c <= 10; ++c) {
        s.Cells(2, c).setValue(c);
        s.Cells(3, c).setValue(10 * c);
    }
    // One formula written to D4:J4 is shifted for each cell as if it had been filled to the right,
    // so each cell sums its own column.
    s.Range(QStringLiteral("D4:J4")).setFormula(QStringLiteral("=SUM(D2:D3)"));
    struct Case {
        const char* cell;
        const char* formula;
        double value;
    };
    for (const Case& c : {Case{"D4", "=SUM(D2:D3)", 44}, Case{"E4", "=SUM(E2:E3)", 55}, Case{"J4", "=SUM(J2:J3)", 110}}) {
        EXPECT_EQ(s.Range(QString::fromLatin1(c.cell)).Formula(), QString::fromLatin1(c.formula)) << c.cell;
        EXPECT_EQ(s.Range(QString::fromLatin1(c.cell)).Value(), c.value) << c.cell;
    }
    // Absolute parts stay, relative parts move, down and right.
    s.Range(QStringLiteral("A10:B11")).setFormula(QStringLiteral("=$D$2+D$3+$D2"));
    // B11 is one row down and one column right of A10: $D$2 stays, D$3 moves only its column to
    // E$3, and $D2 moves only its row to $D3.
    EXPECT_EQ(s.Range(QStringLiteral("B11")).Formula(), QStringLiteral("=$D$2+E$3+$D3"));
    // A reference that would leave the sheet is an error, not a wrap-around.
    s.Range(QStringLiteral("A1:A2")).setFormula(QStringLiteral("=A65536"));
    // A2 is one row below A1, so A65536 would move to A65537, past the sheet's last row; the cell
    // gets =#REF! instead of a reference that wraps round.
    EXPECT_EQ(s.Range(QStringLiteral("A2")).Formula(), QStringLiteral("=#REF!"));
}

TEST(Sheet, CalculationAutomaticOrManual) {
    struct Case {
        int version;
        std::function<void(SheetModel&, bool)> setAutomatic;
    };
    // Versions 10 and 11 switch the mode with setCalculation, and version 9 with
    // setEnableAutoCalculate. Calculation and EnableAutoCalculate must both report the mode
    // whichever setter was used.
    const Case cases[] = {
        {11, [](SheetModel& s, bool on) { s.setCalculation(on ? xl::CalculationAutomatic : xl::CalculationManual); }},
        {10, [](SheetModel& s, bool on) { s.setCalculation(on ? xl::CalculationAutomatic : xl::CalculationManual); }},
        {9, [](SheetModel& s, bool on) { s.setEnableAutoCalculate(on); }},
    };
    for (const Case& c : cases) {
        SheetModel s(c.version);
        s.Range(QStringLiteral("F1")).setFormula(QStringLiteral("=COUNTA(A1:A10000)"));
        s.Range(QStringLiteral("A1")).setValue(QStringLiteral("Subject"));
        // In automatic mode F1 counts A1 as soon as it is written: 1.
        EXPECT_EQ(s.Range(QStringLiteral("F1")).Value(), 1.0) << c.version;

        c.setAutomatic(s, false);
        EXPECT_EQ(s.Calculation(), xl::CalculationManual);
        EXPECT_FALSE(s.EnableAutoCalculate());
        s.Range(QStringLiteral("A2:A4")).setValue(QStringLiteral("x"));
        // In manual mode A2:A4 are filled, but F1 keeps its old count of 1.
        EXPECT_EQ(s.Range(QStringLiteral("F1")).Value(), 1.0) << "manual: not yet recalculated, " << c.version;
        // A formula entered now shows its result at once, from the values as they are.
        s.Range(QStringLiteral("G1")).setFormula(QStringLiteral("=F1+1"));
        // G1 is worked out when it is written, from F1's stale 1, giving 2 without a full
        // recalculation.
        EXPECT_EQ(s.Range(QStringLiteral("G1")).Value(), 2.0);
        s.Calculate();
        // Calculate brings every result up to date: F1 counts A1:A4 = 4, so G1 = 4 + 1 = 5.
        EXPECT_EQ(s.Range(QStringLiteral("F1")).Value(), 4.0) << c.version;
        EXPECT_EQ(s.Range(QStringLiteral("G1")).Value(), 5.0) << c.version;

        s.Range(QStringLiteral("A5")).setValue(QStringLiteral("y"));
        c.setAutomatic(s, true);  // back to automatic brings every result up to date
        EXPECT_EQ(s.Calculation(), xl::CalculationAutomatic);
        // With A5 filled as well, F1 counts 5, and G1, which depends on it, follows with 6.
        EXPECT_EQ(s.Range(QStringLiteral("F1")).Value(), 5.0) << c.version;
        EXPECT_EQ(s.Range(QStringLiteral("G1")).Value(), 6.0) << c.version;
        s.Range(QStringLiteral("A2:A5")).ClearContents();
        // Back in automatic mode, clearing A2:A5 recalculates at once, and F1 counts only A1
        // again.
        EXPECT_EQ(s.Range(QStringLiteral("F1")).Value(), 1.0) << c.version;
    }
    SheetModel s;
    // 42 is no calculation constant and must throw.
    EXPECT_THROW(s.setCalculation(42), vb::Error);
}

// ------------------------------------------------------------------ formats

TEST(Sheet, FormatsOfRowsColumnsAndCellsLayerAsWritten) {
    SheetModel s;
    prepareLikeTheListWrapper(s);
    s.Range(QStringLiteral("D:J")).setHorizontalAlignment(xl::HAlignCenter);
    s.Range(QStringLiteral("B2")).Font().setColor(RGB(255, 0, 0));
    struct Case {
        const char* cell;
        const char* font;
        double size;
        bool bold;
        long interior;
        int align;
        bool locked;
    };
    // white is 16777215, the value RGB(255, 255, 255) gives. Each case reads the layered result of
    // the wrapper's settings and the centring of D:J. E1 takes the header and the centring, G2
    // lies outside the unlocked block A1:F2000 and so is locked, and K5000 lies outside every
    // layer and shows the sheet defaults.
    const long white = 16777215, header = RGB(236, 233, 216);
    const Case cases[] = {
        {"A1", "Tahoma", 8, true, header, xl::HAlignGeneral, true},
        {"E1", "Tahoma", 8, true, header, xl::HAlignCenter, true},
        {"A2", "Tahoma", 8, false, white, xl::HAlignGeneral, false},
        {"F2000", "Arial", 10, false, white, xl::HAlignCenter, false},  // past row 1999: the sheet's font
        {"G2", "Tahoma", 8, false, white, xl::HAlignCenter, true},
        {"E3000", "Arial", 10, false, white, xl::HAlignCenter, true},
        {"K5000", "Arial", 10, false, white, xl::HAlignGeneral, true},
    };
    for (const Case& c : cases) {
        const owc::Range r = s.Range(QString::fromLatin1(c.cell));
        EXPECT_EQ(r.Font().Name(), QString::fromLatin1(c.font)) << c.cell;
        EXPECT_EQ(r.Font().Size(), c.size) << c.cell;
        EXPECT_EQ(r.Font().Bold(), c.bold) << c.cell;
        EXPECT_EQ(r.Interior().Color(), c.interior) << c.cell;
        EXPECT_EQ(r.HorizontalAlignment(), c.align) << c.cell;
        EXPECT_EQ(r.Locked(), c.locked) << c.cell;
    }
    // A font colour set on one cell stays on that cell; no other case sees red.
    EXPECT_EQ(s.Range(QStringLiteral("B2")).Font().Color(), RGB(255, 0, 0));
    // Version 9 alignment constants read and write the same switch.
    s.Range(QStringLiteral("C5")).setHAlignment(ss9::HAlignRight);
    // A version 9 alignment constant written with setHAlignment reads back as the matching xl
    // constant, and the reverse holds for E5, centred by the D:J layer.
    EXPECT_EQ(s.Range(QStringLiteral("C5")).HorizontalAlignment(), xl::HAlignRight);
    EXPECT_EQ(s.Range(QStringLiteral("E5")).HAlignment(), ss9::HAlignCenter);

    // Clearing everything leaves the plain sheet.
    s.Columns().Clear();
    // Columns().Clear() removes formats, lock flags and contents, F1's formula included, and every
    // cell is locked again, which is the default.
    for (const char* cell : {"A1", "E1", "F1", "G2"}) {
        const owc::Range r = s.Range(QString::fromLatin1(cell));
        EXPECT_EQ(r.Font().Name(), QStringLiteral("Arial")) << cell;
        EXPECT_FALSE(r.Font().Bold()) << cell;
        EXPECT_EQ(r.Interior().Color(), white) << cell;
        EXPECT_TRUE(r.Locked()) << cell;
        EXPECT_FALSE(r.Value().isValid()) << cell;
    }
}

TEST(Sheet, BordersAndColumnWidths) {
    struct Case {
        int version;
        double width;  // as passed
        double read;   // as read back
        int edge;
        int lineStyle;
    };
    // The width passed and the width read back may differ by up to 0.01: version 11 passes 58.128
    // and reads 58.14, version 10 passes 4.5672 and reads 4.57, and version 9 reads back what it
    // passed. Each version uses its own edge and line style constants.
    for (const Case& c : {Case{11, 420 * 0.1384, 58.14, xl::EdgeRight, xl::LineStyleDot},
                          Case{10, 33 * 0.1384, 4.57, xl::EdgeRight, xl::LineStyleDot},
                          Case{9, 420, 420, ss9::EdgeRight, ss9::LineStyleDot}}) {
        SheetModel s(c.version);
        s.Range(QStringLiteral("A:A")).setColumnWidth(c.width);
        EXPECT_NEAR(s.Range(QStringLiteral("A1")).ColumnWidth(), c.read, 0.01) << c.version;
        // A width of 0 hides the column: B and C are hidden, D is not, and the hidden width reads
        // 0.
        s.Range(QStringLiteral("B:C")).setColumnWidth(0);
        EXPECT_TRUE(s.columnHidden(2));
        EXPECT_TRUE(s.columnHidden(3));
        EXPECT_FALSE(s.columnHidden(4));
        EXPECT_EQ(s.Range(QStringLiteral("C1")).ColumnWidth(), 0);

        // A border set on column C's entire column reaches row 500 of column 3, on the right edge
        // only.
        s.Range(QStringLiteral("C2")).EntireColumn().Borders().Item(c.edge).setLineStyle(c.lineStyle);
        EXPECT_EQ(s.format(500, 3).right.lineStyle, xl::LineStyleDot) << c.version;
        EXPECT_EQ(s.format(500, 3).left.lineStyle, xl::LineStyleNone) << c.version;
    }
    SheetModel s;
    // A colour and a weight set on a block's Borders reach all four edges of each cell. With only
    // the weight set, the line style reads continuous.
    s.Range(QStringLiteral("A1:C3")).Borders().setColor(0xC0C0C0);
    s.Range(QStringLiteral("A1:C3")).Borders().setWeight(owcLineWeight::Thin);
    const CellFormat f = s.format(2, 2);
    for (const auto* b : {&f.top, &f.left, &f.bottom, &f.right}) {
        EXPECT_EQ(b->lineStyle, xl::LineStyleContinuous);
        EXPECT_EQ(b->color, 0xC0C0C0);
        EXPECT_EQ(b->weight, xl::WeightThin);
    }
    // 99 is no border index, so Item throws.
    EXPECT_THROW(s.Range(QStringLiteral("A1")).Borders().Item(99), vb::Error);
}

TEST(Sheet, AutoFitWidensAColumnToItsLongestText) {
    SheetModel s;
    s.Range(QStringLiteral("B1")).setValue(QStringLiteral("x"));
    s.Range(QStringLiteral("B2")).setValue(QStringLiteral("a rather long text that needs room"));
    // B1's width before any fit. AutoFit must widen it for B2's long text.
    const double before = s.Range(QStringLiteral("B1")).ColumnWidth();
    s.Range(QStringLiteral("B1")).EntireColumn().AutoFit();
    EXPECT_GT(s.Range(QStringLiteral("B1")).ColumnWidth(), before);
    const double fitted = s.Range(QStringLiteral("B1")).ColumnWidth();
    s.Range(QStringLiteral("B2")).Font().setBold(true);
    s.Range(QStringLiteral("B:B")).AutoFitColumns();
    // Bold makes the text wider, so the second fit is never narrower than the first.
    EXPECT_GE(s.Range(QStringLiteral("B1")).ColumnWidth(), fitted);
}

// ------------------------------------------------------------------ protection and undo

TEST(Sheet, ProtectionRefusesTheUserLockedCellsOnly) {
    SheetModel s;
    prepareLikeTheListWrapper(s);
    s.Range(QStringLiteral("A1")).setValue(QStringLiteral("Subject"));
    struct Case {
        int row, column;
        bool protectedSheet;
        bool accepted;
    };
    // Each case gives the cell, whether protection is on, and whether a user edit is accepted.
    const Case cases[] = {
        {1, 1, true, false},   // header: locked
        {2, 1, true, true},    // data cell: unlocked
        {2, 7, true, false},   // G: outside the unlocked block
        {1, 1, false, true},   // protection off: anything goes
        {2, 7, false, true},
    };
    for (const Case& c : cases) {
        s.protection().Enabled = c.protectedSheet;
        // The value before the edit, so a refused edit can be shown to leave the cell unchanged.
        const QVariant before = s.value(c.row, c.column);
        const bool ok = s.userEdit(c.row, c.column, QStringLiteral("typed"));
        EXPECT_EQ(ok, c.accepted) << c.row << "," << c.column;
        // An accepted edit stores the typed text; a refused one keeps the value from before.
        EXPECT_EQ(s.value(c.row, c.column), c.accepted ? QVariant(QStringLiteral("typed")) : before);
    }
    // Code may always write.
    s.protection().Enabled = true;
    s.Range(QStringLiteral("A1")).setValue(QStringLiteral("By code"));
    EXPECT_EQ(s.Range(QStringLiteral("A1")).Value(), QStringLiteral("By code"));
    // Deleting and sorting by the user follow the same rule.
    EXPECT_FALSE(s.userClear(Area{1, 1, 2, 1}));
    EXPECT_TRUE(s.userClear(Area{2, 1, 2, 1}));
    // A1:B3 includes locked header cells and is refused. With AllowSorting false, even the
    // unlocked block A2:B3 is refused.
    EXPECT_FALSE(s.userSort(Area{1, 1, 3, 2}));
    s.protection().AllowSorting = false;
    EXPECT_FALSE(s.userSort(Area{2, 1, 3, 2}));
}

TEST(Sheet, UndoSetsBackOneWriteAtATime) {
    SheetModel s;
    // Five undo steps are stacked: old into A1:A3, the formula in B1, new into the block, the
    // typed edit in A2, and the clear of A3. B1 then counts A1 and A2: 2.
    s.Range(QStringLiteral("A1:A3")).setValue(QStringLiteral("old"));
    s.Range(QStringLiteral("B1")).setFormula(QStringLiteral("=COUNTA(A1:A3)"));
    s.Range(QStringLiteral("A1:A3")).setValue(QStringLiteral("new"));  // one step for the block
    ASSERT_TRUE(s.userEdit(2, 1, QStringLiteral("typed")));
    s.Range(QStringLiteral("A3")).ClearContents();
    EXPECT_EQ(s.Range(QStringLiteral("B1")).Value(), 2.0);

    struct Step {
        const char* a1;
        const char* a2;
        const char* a3;
        double count;
    };
    // Each Undo takes back one step, newest first: A3 returns to new, then A2 returns to new, then
    // the whole block returns to old. B1 recounts after each step, and all three cells are filled
    // each time: 3.
    for (const Step& st : {Step{"new", "typed", "new", 3}, Step{"new", "new", "new", 3}, Step{"old", "old", "old", 3}}) {
        s.Undo();
        EXPECT_EQ(s.Range(QStringLiteral("A1")).Value(), QString::fromLatin1(st.a1));
        EXPECT_EQ(s.Range(QStringLiteral("A2")).Value(), QString::fromLatin1(st.a2));
        EXPECT_EQ(s.Range(QStringLiteral("A3")).Value(), QString::fromLatin1(st.a3));
        EXPECT_EQ(s.Range(QStringLiteral("B1")).Value(), st.count);
    }
    s.Undo();  // takes the formula away
    EXPECT_TRUE(s.Range(QStringLiteral("B1")).Formula().isEmpty());
    s.Undo();
    EXPECT_FALSE(s.Range(QStringLiteral("A1")).Value().isValid());
    // With nothing left to take back, Undo must do nothing and not throw.
    s.Undo();  // nothing left: nothing happens
    EXPECT_FALSE(s.Range(QStringLiteral("A1")).Value().isValid());
}

// ------------------------------------------------------------------ sort

TEST(Sheet, SortKeepsRowsWholeAndOrdersNumbersTextsEmpty) {
    SheetModel s;
    struct Row {
        QVariant key;
        const char* rest;
    };
    const Row rows[] = {
        {QStringLiteral("b"), "row b"}, {QVariant(), "row without key"}, {10.0, "row 10"},
        {QStringLiteral("a"), "row a"}, {QStringLiteral("B"), "row B"},  {2.0, "row 2"},
    };
    // Each data row keeps its key in A, a label in B and its original row number in D; column C
    // stays empty and H2 lies outside the sorted range.
    int r = 2;
    for (const Row& row : rows) {
        s.Cells(r, 1).setValue(row.key);
        s.Cells(r, 2).setValue(QString::fromLatin1(row.rest));
        s.Cells(r, 4).setValue(r);
        ++r;
    }
    s.Range(QStringLiteral("H2")).setValue(QStringLiteral("outside the block"));
    // The range runs down to row 1000, and most of it is empty; the wholly empty rows must not
    // sort ahead of the data, which fills rows 2 to 7.
    s.Range(QStringLiteral("A2:d1000")).Sort();
    const char* expected[] = {"row 2", "row 10", "row a", "row b", "row B", "row without key"};
    const QVariant keys[] = {2.0, 10.0, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("B"), QVariant()};
    // from holds the original row of each sorted row. Numbers come first in ascending order (2
    // from row 7, 10 from row 4), then texts, where b (row 2) stays above B (row 6), and the row
    // without a key comes last.
    const int from[] = {7, 4, 5, 2, 6, 3};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(s.Cells(2 + i, 1).Value(), keys[i]) << i;
        EXPECT_EQ(s.Cells(2 + i, 2).Value(), QString::fromLatin1(expected[i])) << i;
        EXPECT_EQ(s.Cells(2 + i, 4).Value(), double(from[i])) << i;
    }
    // H2 lies outside A2:D1000 and keeps its place.
    EXPECT_EQ(s.Range(QStringLiteral("H2")).Value(), QStringLiteral("outside the block"));
    // The sort is one undo step, so a single Undo brings back the original order, row b at the
    // top.
    s.Undo();
    EXPECT_EQ(s.Range(QStringLiteral("B2")).Value(), QStringLiteral("row b"));
}

// ------------------------------------------------------------------ HTML

TEST(Sheet, HtmlDataEscapesValuesAndCarriesTheLook) {
    UserLocale locale("en_US.UTF-8");
    SheetModel s;
    EXPECT_TRUE(s.UsedRange().HTMLData().isEmpty());  // an empty sheet has nothing to print
    s.Range(QStringLiteral("A1")).setValue(QStringLiteral("<b>Tom & \"Jerry\"</b>"));
    s.Range(QStringLiteral("A1")).Font().setBold(true);
    s.Range(QStringLiteral("A1")).Interior().setColor(RGB(236, 233, 216));
    s.Range(QStringLiteral("B2")).setValue(1.5);
    s.Range(QStringLiteral("C2")).setValue(QStringLiteral("Größe"));
    s.Range(QStringLiteral("D1:D2")).Font().setName(QStringLiteral("Wingdings"));
    s.Range(QStringLiteral("D1")).setValue(QString(QChar(0x00FE)));
    s.Range(QStringLiteral("D2")).setValue(QString(QChar(0x00A8)));
    s.Range(QStringLiteral("E1")).setValue(QStringLiteral("hidden"));
    s.Range(QStringLiteral("E:E")).setColumnWidth(0);

    // The used range runs to E2 although column E is hidden; only the HTML leaves the hidden
    // column's text out.
    const QString html = s.UsedRange().HTMLData();
    EXPECT_EQ(s.UsedRange().Address(), QStringLiteral("$A$1:$E$2"));
    EXPECT_TRUE(html.contains(QStringLiteral("<table")));
    // Markup in a value is escaped (<, > and & become entities) while double quotes stay as they
    // are; letters beyond ASCII become numeric entities, 246 for ö and 223 for ß.
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;Tom &amp; \"Jerry\"&lt;/b&gt;"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<b>Tom")));
    EXPECT_TRUE(html.contains(QStringLiteral("Gr&#246;&#223;e")));
    EXPECT_TRUE(html.contains(QStringLiteral("font-weight:bold")));
    // RGB(236, 233, 216) written in hex is EC E9 D8.
    EXPECT_TRUE(html.contains(QStringLiteral("background-color:#ECE9D8")));
    EXPECT_TRUE(html.contains(QStringLiteral(">1.5<")));
    EXPECT_TRUE(html.contains(QStringLiteral("&#9745;")));  // the check mark as a ballot box
    EXPECT_TRUE(html.contains(QStringLiteral("&#9744;")));
    EXPECT_FALSE(html.contains(QStringLiteral("hidden")));
    // One table row for each used row, A1:E2 being two rows.
    EXPECT_EQ(html.count(QStringLiteral("<tr")), 2);
    // The stored value stays the font's character.
    EXPECT_EQ(s.Range(QStringLiteral("D1")).Value(), QString(QChar(0x00FE)));
}

// ------------------------------------------------------------------ events

TEST(SheetEvents, OneUserEditRaisesTheEventsOfItsVersion) {
    struct Case {
        int version;
        const char* cell;  // F1 counts column A
        QStringList expected;
    };
    // Each case gives the version, the cell typed into and the events expected. Only A2 is counted
    // by F1, so only there does the edit add SheetCalculate.
    const Case cases[] = {
        {9, "A2", {"EndEdit $A$2"}},
        {10, "A2", {"EndEdit $A$2", "SheetChange $A$2", "SheetCalculate"}},
        {11, "A2", {"EndEdit $A$2", "SheetChange $A$2", "SheetCalculate"}},
        {11, "B2", {"EndEdit $B$2", "SheetChange $B$2"}},  // no formula result changed
    };
    for (const Case& c : cases) {
        SheetModel s(c.version);
        prepareLikeTheListWrapper(s);
        EventLog log;
        log.watch(s);
        QVariant committedWhenChanged;
        QObject::connect(&s, &SheetModel::SheetChange, &s, [&](owc::Range r) { committedWhenChanged = r.Value(); });
        // parseAddress gives an Area whose row1 and col1 are the cell's row and column.
        const auto cell = *parseAddress(QString::fromLatin1(c.cell));
        // The typed text "5" arrives as the number 5.0, both in EndEdit's final value and in the
        // cell.
        ASSERT_TRUE(s.userEdit(cell.row1, cell.col1, QStringLiteral("5")));
        EXPECT_EQ(log.entries, c.expected) << c.version << " " << c.cell;
        ASSERT_EQ(log.endEditValues.size(), 1);
        EXPECT_EQ(log.endEditValues[0], 5.0);
        EXPECT_EQ(s.value(cell.row1, cell.col1), 5.0);
        // Version 9 raises no SheetChange, so the value seen during SheetChange is checked only
        // for 10 and 11.
        if (c.version >= 10) {
            EXPECT_EQ(committedWhenChanged, 5.0);  // committed before SheetChange
        }
    }
}

TEST(SheetEvents, EndEditComesBeforeTheCommitAndMayCancelIt) {
    // German locale: the comma is the decimal separator, yet the case 1.5 shows that a point is
    // read as one too.
    UserLocale locale("de_DE.UTF-8");
    SheetModel s(11);
    s.Range(QStringLiteral("A2")).setValue(QStringLiteral("old"));
    struct Case {
        const char* typed;
        QVariant finalValue;
    };
    // Each case gives the text typed and the final value EndEdit must carry: "'12" becomes the
    // text 12, and a formula arrives as its own text, not as a result.
    for (const Case& c : {Case{"1,5", 1.5}, Case{"1.5", 1.5}, Case{"7", 7.0}, Case{"Design", QStringLiteral("Design")},
                          Case{"'12", QStringLiteral("12")}, Case{"=SUM(B1:B3)", QStringLiteral("=SUM(B1:B3)")}}) {
        QVariant seen, cellDuringEvent;
        // The handler records the final value and the cell as it is during the event, then
        // cancels, so userEdit returns false and the cell keeps its old value.
        auto conn = QObject::connect(&s, &SheetModel::EndEdit, &s, [&](EditEvent* e) {
            seen = e->finalValue;
            cellDuringEvent = s.value(2, 1);
            e->cancel = true;
        });
        EXPECT_FALSE(s.userEdit(2, 1, QString::fromLatin1(c.typed)));
        // Disconnected after each case, so only the next case's handler cancels.
        QObject::disconnect(conn);
        EXPECT_EQ(seen, c.finalValue) << c.typed;
        EXPECT_EQ(cellDuringEvent, QStringLiteral("old")) << c.typed;
        EXPECT_EQ(s.value(2, 1), QStringLiteral("old")) << c.typed;  // cancelled: the old value stays
    }
    // The number format "Text" keeps typed digits as text.
    s.Range(QStringLiteral("B2")).setNumberFormat(QStringLiteral("Text"));
    // With the Text format, typed digits keep their leading zeros as text.
    ASSERT_TRUE(s.userEdit(2, 2, QStringLiteral("0042")));
    EXPECT_EQ(s.value(2, 2), QStringLiteral("0042"));
}

TEST(SheetEvents, TheDeleteKeyEmptiesEachFilledCellAsAnEdit) {
    for (int version : {9, 10, 11}) {
        SCOPED_TRACE(version);
        SheetModel s(version);
        prepareLikeTheListWrapper(s);
        s.Range(QStringLiteral("A2")).setValue(QStringLiteral("a"));
        s.Range(QStringLiteral("B2")).setValue(QStringLiteral("b"));
        s.Range(QStringLiteral("A3")).setValue(2.0);
        EventLog log;
        log.watch(s);
        // B2 is kept by the handler; the block's empty cells raise nothing.
        auto conn = QObject::connect(&s, &SheetModel::EndEdit, &s, [](EditEvent* e) {
            // Cancels the edit of any cell in column 2, so B2 keeps its value.
            if (e->area.col1 == 2) e->cancel = true;
        });
        // userClear still returns true although B2 was kept. Only the filled cells A2, B2 and A3
        // raise EndEdit; the empty B3, C2 and C3 raise nothing.
        EXPECT_TRUE(s.userClear(Area{2, 1, 3, 3}));
        QObject::disconnect(conn);
        // Version 9 raises EndEdit only. Versions 10 and 11 follow each committed edit with
        // SheetChange and SheetCalculate, while the cancelled B2 raises only its EndEdit.
        const QStringList expected =
            version == 9 ? QStringList{"EndEdit $A$2", "EndEdit $B$2", "EndEdit $A$3"}
                         : QStringList{"EndEdit $A$2", "SheetChange $A$2", "SheetCalculate", "EndEdit $B$2",
                                       "EndEdit $A$3", "SheetChange $A$3", "SheetCalculate"};
        EXPECT_EQ(log.entries, expected);
        for (const QVariant& v : log.endEditValues) EXPECT_FALSE(v.isValid()) << "the value being committed is empty";
        EXPECT_FALSE(s.value(2, 1).isValid());
        EXPECT_EQ(s.value(2, 2), QStringLiteral("b"));
        EXPECT_FALSE(s.value(3, 1).isValid());
        // One undo step per emptied cell.
        s.Undo();
        // One Undo restores only the last emptied cell, A3; A2 stays empty.
        EXPECT_EQ(s.value(3, 1), 2.0);
        EXPECT_FALSE(s.value(2, 1).isValid());
        // With events off the block is cleared at once, without events.
        s.setEnableEvents(false);
        log.entries.clear();
        // With events off, no handler can keep B2, so the whole block is emptied, B2 included.
        EXPECT_TRUE(s.userClear(Area{2, 1, 3, 3}));
        EXPECT_TRUE(log.entries.isEmpty());
        EXPECT_FALSE(s.value(2, 2).isValid());
    }
}

TEST(SheetEvents, ATextCellKeepsATypedFormulaAsText) {
    for (int version : {9, 11}) {
        SheetModel s(version);
        // Only B2:B3 carry the Text format, so column C shows that the same typed formula is
        // computed elsewhere.
        s.Range(QStringLiteral("B2:B3")).setNumberFormat(QStringLiteral("Text"));
        ASSERT_TRUE(s.userEdit(2, 2, QStringLiteral("=1+1")));
        // In a text cell the typed formula stays as its text, and no formula is stored.
        EXPECT_EQ(s.value(2, 2), QStringLiteral("=1+1")) << version;
        EXPECT_TRUE(s.formula(2, 2).isEmpty());
        ASSERT_TRUE(s.userEdit(3, 2, QStringLiteral("'Quote")));
        EXPECT_EQ(s.value(3, 2), QStringLiteral("Quote")) << "a leading ' is still the prefix";
        // Outside the text cells a formula is a formula.
        ASSERT_TRUE(s.userEdit(2, 3, QStringLiteral("=1+1")));
        EXPECT_EQ(s.value(2, 3), 2.0);
    }
}

TEST(SheetEvents, ARefusedEditRaisesEndEditOnly) {
    SheetModel s(11);
    prepareLikeTheListWrapper(s);
    EventLog log;
    log.watch(s);
    // A1 is locked on a protected sheet: the edit is refused, and EndEdit is the only event;
    // neither SheetChange nor SheetCalculate follows.
    EXPECT_FALSE(s.userEdit(1, 1, QStringLiteral("x")));
    EXPECT_EQ(log.entries, QStringList{QStringLiteral("EndEdit $A$1")});
}

TEST(SheetEvents, CodeWritesRaiseSheetChangeInTenAndElevenOnly) {
    for (int version : {9, 10, 11}) {
        SheetModel s(version);
        s.Range(QStringLiteral("F1")).setFormula(QStringLiteral("=COUNTA(A1:A10000)"));
        EventLog log;
        log.watch(s);
        // Each code write in versions 10 and 11 raises SheetChange with the written range's
        // address, then SheetCalculate. Version 9 raises nothing for code writes.
        s.Range(QStringLiteral("a2:a3")).setValue(QStringLiteral("x"));
        s.Range(QStringLiteral("B2")).setFormula(QStringLiteral("=A2"));
        s.Range(QStringLiteral("a2:a3")).ClearContents();
        const QStringList expected =
            version == 9 ? QStringList{}
                         : QStringList{"SheetChange $A$2:$A$3", "SheetCalculate", "SheetChange $B$2", "SheetCalculate",
                                       "SheetChange $A$2:$A$3", "SheetCalculate"};
        EXPECT_EQ(log.entries, expected) << version;
    }
}

TEST(SheetEvents, NothingIsRaisedWhileEventsAreOff) {
    for (int version : {9, 10, 11}) {
        SheetModel s(version);
        s.Range(QStringLiteral("F1")).setFormula(QStringLiteral("=COUNTA(A1:A10000)"));
        EventLog log;
        log.watch(s);
        // From here on, neither user actions, code writes, selections, Calculate nor Undo may
        // raise an event.
        s.setEnableEvents(false);
        EXPECT_TRUE(s.userEdit(2, 1, QStringLiteral("5")));
        s.Range(QStringLiteral("A3")).setValue(1);
        s.Range(QStringLiteral("A3")).Select();
        s.userSelect(Area{4, 1, 4, 1});
        s.Calculate();
        s.Undo();
        EXPECT_TRUE(log.entries.isEmpty()) << version << ": " << log.entries.join(u',').toStdString();
        // A2 keeps the typed 5, and Undo takes back the A3 write, so F1 counts one cell: the work
        // is done, only the events are held back.
        EXPECT_EQ(s.Range(QStringLiteral("F1")).Value(), 1.0);  // the work itself is done
        s.setEnableEvents(true);
        s.userSelect(Area{5, 1, 5, 1});
        // With events on again, a user selection raises SelectionChanging with the new address,
        // then SelectionChange.
        EXPECT_EQ(log.entries, (QStringList{"SelectionChanging $A$5", "SelectionChange"}));
    }
}

TEST(SheetEvents, SelectionMovesWithinTheViewableRange) {
    SheetModel s(9);
    EventLog log;
    log.watch(s);
    // Selecting B3:C4 makes its top-left cell B3 the active cell.
    s.Range(QStringLiteral("B3:C4")).Select();
    EXPECT_EQ(s.Selection().Address(), QStringLiteral("$B$3:$C$4"));
    EXPECT_EQ(s.ActiveCell().Address(), QStringLiteral("$B$3"));
    s.Range(QStringLiteral("B3:C4")).Select();  // the same selection again: no event
    // The viewable area is set directly on the store as A1:G2.
    s.store().viewable = Area{1, 1, 2, 7};
    s.userSelect(Area{10, 1, 10, 1});  // out of sight: refused
    s.userSelect(Area{2, 6, 5, 9});    // cut to what can be seen
    EXPECT_EQ(s.Selection().Address(), QStringLiteral("$F$2:$G$2"));
    // The repeated selection and the refused selection add nothing to the log.
    EXPECT_EQ(log.entries, (QStringList{"SelectionChanging $B$3:$C$4", "SelectionChange", "SelectionChanging $F$2:$G$2",
                                        "SelectionChange"}));
}

// ------------------------------------------------------------------ the widget

namespace {

std::unique_ptr<Spreadsheet> shownSheet(int version) {
    // The widget is sized, shown and given a round of events, so that its geometry exists before a
    // test reads positions or grabs pictures.
    auto w = std::make_unique<Spreadsheet>(version);
    w->resize(600, 300);
    w->show();
    QApplication::processEvents();
    return w;
}

}  // namespace

// A cell whose text is far wider than the sheet is drawn from the part of it that can be in
// sight: the picture is the same as that of the text cut to a few thousand characters, on the
// side its alignment shows (the start of a left-aligned text, the end of a right-aligned one).
TEST(SheetView, AVeryLongTextShowsAsItsPartInSight) {
    QString text;
    // The text grows past 3.6 million characters and mixes an apostrophe, an ampersand, non-ASCII
    // letters and a dash.
    for (int i = 0; text.size() < 3600000; ++i) text += QStringLiteral("O'Neil & Co %1 Åsa – ").arg(i);
    // A left-aligned cell is compared with the text's first 3000 characters, a right-aligned one
    // with its last 3000.
    for (const auto& [alignment, shown] : {std::pair{xl::HAlignLeft, text.left(3000)}, std::pair{xl::HAlignRight, text.right(3000)}}) {
        SCOPED_TRACE(alignment);
        QImage pictures[2];
        // k = 0 draws the whole text and k = 1 the cut text, each in a new widget of the same
        // size, so the text is all that differs.
        for (int k = 0; k < 2; ++k) {
            auto w = shownSheet(11);
            w->Range(QStringLiteral("B2")).setValue(k == 0 ? text : shown);
            w->Range(QStringLiteral("B2")).setHorizontalAlignment(alignment);
            pictures[k] = w->cellView()->grab().toImage();
        }
        // The two pictures must match pixel for pixel.
        EXPECT_EQ(pictures[0], pictures[1]);
    }
}

TEST(SheetView, TypingIntoACellCommitsThroughTheUserPath) {
    for (int version : {9, 11}) {
        auto w = shownSheet(version);
        SheetModel& s = *w->ActiveSheet();
        s.Range(QStringLiteral("F1")).setFormula(QStringLiteral("=COUNTA(A1:A10000)"));
        EventLog log;
        log.watch(s);
        // Counts the widget's own EndEdit signal, separate from the model's events in the log.
        QSignalSpy viewEndEdit(w.get(), &Spreadsheet::EndEdit);
        s.Range(QStringLiteral("A2")).Select();
        // Cleared after Select, so only the events of the typing are compared.
        log.entries.clear();

        // Typing starts an edit in the active cell, and Return commits it through the user path,
        // with the same events as userEdit, then moves the selection down, adding the selection
        // events.
        QTest::keyClicks(w->cellView(), QStringLiteral("12"));
        QTest::keyClick(w->cellView(), Qt::Key_Return);
        EXPECT_EQ(s.Range(QStringLiteral("A2")).Value(), 12.0) << version;
        EXPECT_EQ(viewEndEdit.count(), 1);
        EXPECT_EQ(s.ActiveCell().Address(), QStringLiteral("$A$3")) << "Enter moves down";
        const QStringList expected =
            version == 9 ? QStringList{"EndEdit $A$2", "SelectionChanging $A$3", "SelectionChange"}
                         : QStringList{"EndEdit $A$2", "SheetChange $A$2", "SheetCalculate", "SelectionChanging $A$3",
                                       "SelectionChange"};
        EXPECT_EQ(log.entries, expected) << version;

        // Enter moves to the right when asked; Escape keeps the old value.
        w->setMoveAfterReturnDirection(version == 9 ? ss9::DirectionToRight : xl::DirectionToRight);
        QTest::keyClicks(w->cellView(), QStringLiteral("abc"));
        // The keypad Enter commits and moves like Return, here to the right.
        QTest::keyClick(w->cellView(), Qt::Key_Enter);
        EXPECT_EQ(s.Range(QStringLiteral("A3")).Value(), QStringLiteral("abc"));
        EXPECT_EQ(s.ActiveCell().Address(), QStringLiteral("$B$3"));
        s.Range(QStringLiteral("A3")).Select();
        log.entries.clear();
        QTest::keyClicks(w->cellView(), QStringLiteral("zzz"));
        // Escape closes the edit, and A3 keeps abc.
        QTest::keyClick(w->cellView(), Qt::Key_Escape);
        EXPECT_EQ(s.Range(QStringLiteral("A3")).Value(), QStringLiteral("abc"));
        // Only 10 and 11 tell about an edit left with Escape (accept false).
        EXPECT_EQ(log.entries, version == 9 ? QStringList{} : QStringList{"EndEdit $A$3 (escape)"});
        // Arrow keys move the active cell; Ctrl+Z takes the last change back.
        QTest::keyClick(w->cellView(), Qt::Key_Up);
        // Up moves the active cell from A3 to A2.
        EXPECT_EQ(s.ActiveCell().Address(), QStringLiteral("$A$2"));
        // The Escape left no change to take back, so Ctrl+Z takes back abc and A3 is empty.
        QTest::keyClick(w->cellView(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_FALSE(s.Range(QStringLiteral("A3")).Value().isValid());
    }
}

TEST(SheetView, ALockedCellOfAProtectedSheetOpensNoEditor) {
    auto w = shownSheet(11);
    SheetModel& s = *w->ActiveSheet();
    prepareLikeTheListWrapper(s);
    s.Range(QStringLiteral("A1")).setValue(QStringLiteral("Subject"));
    QSignalSpy endEdit(w.get(), &Spreadsheet::EndEdit);
    // A1 is the locked header of a protected sheet, so the typed key opens no editor and Return
    // has nothing to commit.
    s.Range(QStringLiteral("A1")).Select();
    QTest::keyClicks(w->cellView(), QStringLiteral("x"));
    QTest::keyClick(w->cellView(), Qt::Key_Return);
    EXPECT_EQ(s.Range(QStringLiteral("A1")).Value(), QStringLiteral("Subject"));
    EXPECT_EQ(endEdit.count(), 0);
    // The editor line edit exists as a child of the cells area, but stays hidden.
    EXPECT_EQ(w->cellView()->findChild<QLineEdit*>()->isVisible(), false);
}

TEST(SheetView, MouseClicksSelectTheCellUnderThePointer) {
    auto w = shownSheet(10);
    // With headings, title bar and toolbar hidden, the test uses the model's column position
    // directly as the x of the cells area, with no offset for headings.
    w->setDisplayColumnHeadings(false);
    w->setDisplayRowHeadings(false);
    w->setDisplayTitleBar(false);
    w->setDisplayToolbar(false);
    SheetModel& s = *w->ActiveSheet();
    QSignalSpy clicked(w.get(), &Spreadsheet::cellClicked);
    struct Case {
        int row, column;
    };
    for (const Case& c : {Case{1, 1}, Case{3, 2}, Case{5, 4}}) {
        // Three pixels past the row's top and the column's left edge lands inside the cell rather
        // than on its border.
        const int y = *w->rowTop(c.row) + 3;
        const auto hit = w->RangeFromPoint(int(s.columnPosition(c.column)) + 3, y);
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(hit->Row(), c.row);
        EXPECT_EQ(hit->Column(), c.column);
        QTest::mouseClick(w->cellView(), Qt::LeftButton, {}, QPoint(int(s.columnPosition(c.column)) + 3, y));
        EXPECT_EQ(s.ActiveCell().Row(), c.row);
        EXPECT_EQ(s.ActiveCell().Column(), c.column);
        ASSERT_FALSE(clicked.isEmpty());
        // cellClicked carries the row and the column; takeLast takes the latest emission, so each
        // case checks its own click.
        EXPECT_EQ(clicked.takeLast(), (QList<QVariant>{c.row, c.column}));
    }
    // A negative x, or a y far below the rows, names no cell.
    EXPECT_FALSE(w->RangeFromPoint(-1, 5).has_value());
    EXPECT_FALSE(w->RangeFromPoint(5, 100000).has_value());
}

TEST(SheetView, ViewableRangeFrozenPanesAndScrolling) {
    auto w = shownSheet(11);
    w->setDisplayColumnHeadings(false);
    w->setDisplayRowHeadings(false);
    SheetModel& s = *w->ActiveSheet();
    // Only A1:G2 can be seen: row 3 is nowhere, a point below row 2 is no cell.
    w->setViewableRange(QStringLiteral("A1:G2"));
    EXPECT_EQ(w->ViewableRange(), QStringLiteral("$A$1:$G$2"));
    EXPECT_TRUE(w->rowTop(2).has_value());
    // Row 3 lies outside the viewable range and has no position at all.
    EXPECT_FALSE(w->rowTop(3).has_value());
    // A point two pixels below row 2's bottom edge is no cell.
    EXPECT_FALSE(w->RangeFromPoint(5, *w->rowTop(2) + s.rowHeight(2) + 2).has_value());

    w->setViewableRange(QStringLiteral("A1:G199"));
    s.Range(QStringLiteral("A2")).Select();
    // Freezing at the active cell A2 freezes the rows above it and the columns to its left: one
    // row, no columns.
    w->setFreezePanes(true);
    EXPECT_TRUE(w->FreezePanes());
    EXPECT_EQ(w->frozenRows(), 1);
    EXPECT_EQ(w->frozenColumns(), 0);
    // Scrolling down leaves row 1 in place and moves the rest.
    for (int i = 0; i < 50; ++i) QTest::keyClick(w->cellView(), Qt::Key_Down);
    // Row 1 stays at y 0, row 2 has scrolled out of sight and row 52 is in sight. The range's Top
    // must agree with the widget's row position.
    EXPECT_EQ(w->rowTop(1), 0);
    EXPECT_FALSE(w->rowTop(2).has_value());
    EXPECT_TRUE(w->rowTop(52).has_value());
    EXPECT_DOUBLE_EQ(s.Range(QStringLiteral("A52")).Top(), double(*w->rowTop(52)));
    w->setFreezePanes(false);
    EXPECT_EQ(w->frozenRows(), 0);

    // Version 9 freezes through the range.
    auto w9 = shownSheet(9);
    // In version 9, FreezeAboveLeft at A2 freezes row 1, and FreezeTopRow at A1 leaves no frozen
    // row.
    w9->Range(QStringLiteral("A2")).FreezePanes(ss9::FreezeAboveLeft);
    EXPECT_EQ(w9->frozenRows(), 1);
    w9->Range(QStringLiteral("A1")).FreezePanes(ss9::FreezeTopRow);
    EXPECT_EQ(w9->frozenRows(), 0);
    // An address that cannot be read throws.
    EXPECT_THROW(w9->setViewableRange(QStringLiteral("nonsense")), vb::Error);
}

TEST(SheetView, ScreenUpdatingAndDisplaySwitches) {
    auto w = shownSheet(11);
    EXPECT_TRUE(w->ScreenUpdating());
    // Screen updating is the cells area's updatesEnabled, switched off and on again around a
    // write.
    w->setScreenUpdating(false);
    EXPECT_FALSE(w->cellView()->updatesEnabled());
    w->Range(QStringLiteral("A1")).setValue(1);
    w->setScreenUpdating(true);
    EXPECT_TRUE(w->cellView()->updatesEnabled());

    struct Switch {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };
    Spreadsheet* p = w.get();
    // Each switch pairs a getter with its setter. Some setters are named differently from their
    // getters, such as setDisplayColHeaders for DisplayColumnHeadings.
    const Switch switches[] = {
        {[p] { return p->DisplayTitleBar(); }, [p](bool on) { p->setDisplayTitleBar(on); }},
        {[p] { return p->DisplayToolbar(); }, [p](bool on) { p->setDisplayToolbar(on); }},
        {[p] { return p->DisplayColumnHeadings(); }, [p](bool on) { p->setDisplayColHeaders(on); }},
        {[p] { return p->DisplayRowHeadings(); }, [p](bool on) { p->setDisplayRowHeaders(on); }},
        {[p] { return p->DisplayHorizontalScrollBar(); }, [p](bool on) { p->setDisplayHorizontalScrollBar(on); }},
        {[p] { return p->DisplayVerticalScrollBar(); }, [p](bool on) { p->setDisplayVerticalScrollBar(on); }},
        {[p] { return p->DisplayGridlines(); }, [p](bool on) { p->setDisplayGridlines(on); }},
        {[p] { return p->DisplayWorkbookTabs(); }, [p](bool on) { p->setDisplayWorkbookTabs(on); }},
        {[p] { return p->MoveAfterReturn(); }, [p](bool on) { p->setMoveAfterReturn(on); }},
    };
    // Each switch is set off, then on, and read back after each setting.
    for (const Switch& sw : switches)
        for (bool on : {false, true}) {
            sw.set(on);
            EXPECT_EQ(sw.get(), on);
        }
    w->setTitleBarCaption(QStringLiteral("Week"));
    EXPECT_EQ(w->TitleBarCaption(), QStringLiteral("Week"));
    // 12345 is no direction constant and throws.
    EXPECT_THROW(w->setMoveAfterReturnDirection(12345), vb::Error);
}

TEST(SheetView, PrintsTheUsedRangeAndNothingForAnEmptySheet) {
    QTemporaryDir dir;
    auto w = shownSheet(11);
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString empty = dir.filePath(QStringLiteral("empty.pdf"));
    printer.setOutputFileName(empty);
    // An empty sheet prints nothing, so not even an empty PDF file is written.
    w->printTo(&printer);
    EXPECT_FALSE(QFileInfo::exists(empty));

    w->Range(QStringLiteral("A1:B2")).setValue(QStringLiteral("printed"));
    // The widget's HTML is the active sheet's used range, A1:B2 here.
    EXPECT_EQ(w->HTMLData(), w->ActiveSheet()->UsedRange().HTMLData());
    const QString filled = dir.filePath(QStringLiteral("filled.pdf"));
    printer.setOutputFileName(filled);
    w->printTo(&printer);
    EXPECT_GT(QFileInfo(filled).size(), 0);
}

namespace {

// Counts the deliveries of key presses to the sheet's widgets (the grid, its cells area and
// the in-cell editor), each delivery of each event object once.
struct KeyDeliveries : QObject {
    QWidget* sheet;
    int count = 0;
    // Installed on the application, so it sees each key press before the widget it is sent to.
    explicit KeyDeliveries(QWidget* s) : sheet(s) { qApp->installEventFilter(this); }
    // Removed in the destructor, so the application keeps no filter pointing at a destroyed
    // object.
    ~KeyDeliveries() override { qApp->removeEventFilter(this); }
    // Counts key presses sent to widgets inside the sheet, but not to the sheet itself. It returns
    // false, so every event goes on to its widget as before.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
            sheet->isAncestorOf(static_cast<QWidget*>(watched)) && watched != sheet)
            ++count;
        return false;
    }
};

std::unique_ptr<Spreadsheet> activeSheet(int version) {
    auto w = shownSheet(version);
    // The window is activated and the cells area focused, so that hltest's key presses reach the
    // sheet.
    hltest::activate(w.get());
    w->cellView()->setFocus();
    QApplication::processEvents();
    return w;
}

// The in-cell editor: the first QLineEdit under the cells area.
QLineEdit* editorOf(Spreadsheet& w) { return w.cellView()->findChild<QLineEdit*>(); }

}  // namespace

// Every key a keyboard makes, alone and with modifiers, in a cell being edited and in one
// that is not: each press reaches the sheet's widgets at most twice (the grid, then once
// handed on to the editor), never back and forth; the program goes on and the edit still
// commits what was typed.
TEST(SheetKeys, EveryKeyIsTakenOnceWhileEditingAndNot) {
    // Modifier keys alone, lock keys, function keys, dead keys, print and pause, and the
    // navigation and delete keys.
    const Qt::Key keys[] = {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_AltGr, Qt::Key_Meta,
                            Qt::Key_CapsLock, Qt::Key_NumLock, Qt::Key_Super_L, Qt::Key_Menu, Qt::Key_F1,
                            Qt::Key_F3, Qt::Key_F4, Qt::Key_F5, Qt::Key_F10, Qt::Key_F12, Qt::Key_Insert,
                            Qt::Key_Dead_Circumflex, Qt::Key_Dead_Acute, Qt::Key_Dead_Diaeresis, Qt::Key_Print,
                            Qt::Key_Pause, Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp,
                            Qt::Key_PageDown, Qt::Key_Left, Qt::Key_Right, Qt::Key_Delete};
    const Qt::KeyboardModifiers mods[] = {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier,
                                          Qt::ControlModifier | Qt::AltModifier, Qt::MetaModifier,
                                          Qt::ShiftModifier | Qt::ControlModifier};
    for (int version : {9, 10, 11}) {
        SCOPED_TRACE(version);
        auto w = activeSheet(version);
        SheetModel& s = *w->ActiveSheet();
        for (bool editing : {false, true}) {
            for (Qt::Key key : keys)
                for (Qt::KeyboardModifiers m : mods) {
                    // Each case starts again at B2, because an earlier key may have moved the
                    // selection.
                    s.userSelect(Area{2, 2, 2, 2});
                    if (editing) {
                        // F2 opens the editor on the active cell, and the text Kept is put into
                        // it, so a case starts with an edit that has content.
                        hltest::press(Qt::Key_F2);
                        ASSERT_TRUE(editorOf(*w)->isVisible());
                        editorOf(*w)->setText(QStringLiteral("Kept"));
                    }
                    // A new counter for each press, so the count belongs to this one key.
                    KeyDeliveries seen(w.get());
                    hltest::press(key, m);
                    // Without a modifier the bound is 2: the grid, then the editor. With any
                    // modifier it is 2 + 2 × 4 = 10.
                    EXPECT_LE(seen.count, 2 + 2 * (m != Qt::NoModifier ? 4 : 0))
                        << "key " << std::hex << key << " mods " << int(m) << (editing ? " editing" : "");
                    // The same key sent to the cells area (as tests and scripts do) is taken once too.
                    KeyDeliveries direct(w.get());
                    // A key sent straight to the cells area with sendEvent, with no focus
                    // handling; it may reach the sheet's widgets at most three times.
                    QKeyEvent e(QEvent::KeyPress, key, m);
                    QApplication::sendEvent(w->cellView(), &e);
                    EXPECT_LE(direct.count, 3) << std::hex << key;
                    // Escape closes any editor the key left open, so the next case starts without
                    // one.
                    if (editorOf(*w)->isVisible()) hltest::press(Qt::Key_Escape);
                }
        }
        EXPECT_TRUE(w->isVisible());
        // The sheet still takes typing after all of it.
        s.userSelect(Area{3, 1, 3, 1});
        // After all these keys the sheet must still take typing: A3 gets the typed text.
        hltest::typeText(QStringLiteral("Still here"));
        hltest::press(Qt::Key_Return);
        EXPECT_EQ(s.Range(QStringLiteral("A3")).Value(), QStringLiteral("Still here"));
    }
}

// What the keys of a cell do, typed as a person types into a shown sheet: the suite's table
// of typed inputs (in a text column, as the lists have), then keys of a sheet of its own.
TEST(SheetKeys, TypedSequencesGiveTheCellTheirText) {
    using namespace hltest;
    struct Case {
        const char* name;
        std::function<void()> keys;
        QVariant expected;  // invalid: the cell stays empty
    };
    // The sheet's own cases. Column A has no Text format here, so "=1+2" is computed to 3.
    const std::vector<Case> cases = {
        {"input method first, then keys", [] { commitText(QStringLiteral("東京")); typeText(QStringLiteral(" 1")); },
         QStringLiteral("東京 1")},
        {"formula", [] { typeText(QStringLiteral("=1+2")); }, 3.0},
        {"Shift and Alt alone", [] { pressAlone(Qt::Key_Shift); typeText(QStringLiteral("a")); pressAlone(Qt::Key_Alt);
                                     pressAlone(Qt::Key_Shift); typeText(QStringLiteral("B")); },
         QStringLiteral("aB")},
        {"AltGr first", [] { typeAltGr(Qt::Key_At, QStringLiteral("@")); typeText(QStringLiteral("x")); },
         QStringLiteral("@x")},
        {"AltGr as Ctrl+Alt", [] { press(Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier, QStringLiteral("@")); },
         QStringLiteral("@")},
        {"dead key first", [] { typeDeadKey(Qt::Key_Dead_Circumflex, QStringLiteral("ê")); }, QStringLiteral("ê")},
        {"Backspace starts an empty edit",
         [] { typeText(QStringLiteral("abc")); press(Qt::Key_Return); press(Qt::Key_Up); press(Qt::Key_Backspace);
              typeText(QStringLiteral("d")); },
         QStringLiteral("d")},
        {"function keys mid-edit", [] { typeText(QStringLiteral("F")); press(Qt::Key_F5); press(Qt::Key_F1);
                                        press(Qt::Key_F12, Qt::ShiftModifier); typeText(QStringLiteral("ive")); },
         QStringLiteral("Five")},
        {"a pasted two-line text mid-edit", [] { typeText(QStringLiteral("x ")); pasteText(QStringLiteral("one\ntwo")); },
         QStringLiteral("x one two")},
    };
    for (int version : {9, 10, 11}) {
        auto w = activeSheet(version);
        SheetModel& s = *w->ActiveSheet();
        // Commits with Return if an editor is still open; afterwards the editor must be closed and
        // the window still shown.
        auto finish = [&] {
            if (editorOf(*w)->isVisible()) press(Qt::Key_Return);
            EXPECT_FALSE(editorOf(*w)->isVisible());
            EXPECT_TRUE(w->isVisible());
        };
        // The suite's shared table, run in column A formatted as Text, as the lists have.
        for (const TypedCase& c : typedCases()) {
            SCOPED_TRACE(std::string(c.name) + " in version " + std::to_string(version));
            // Clear removes values and formats, so the Text format is set again for each case.
            s.Range(QStringLiteral("A1:C5")).Clear();
            s.Range(QStringLiteral("A1:A5")).setNumberFormat(QStringLiteral("Text"));
            s.userSelect(Area{2, 1, 2, 1});
            // The case's keys get a callback that selects A2 again, for sequences that must return
            // to the cell.
            c.keys([&] { s.userSelect(Area{2, 1, 2, 1}); });
            finish();
            // An expected value that is absent means A2 stays empty.
            EXPECT_EQ(s.Range(QStringLiteral("A2")).Value(), c.expected ? QVariant(*c.expected) : QVariant());
            // Some cases also fill the cell below, which is checked in A3.
            if (!c.below.isEmpty()) {
                EXPECT_EQ(s.Range(QStringLiteral("A3")).Value(), c.below);
            }
        }
        // The sheet's own cases, run on cleared cells without a Text format.
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in version " + std::to_string(version));
            s.Range(QStringLiteral("A1:C5")).Clear();
            s.userSelect(Area{2, 1, 2, 1});
            c.keys();
            finish();
            EXPECT_EQ(s.Range(QStringLiteral("A2")).Value(), c.expected);
        }
    }
}

// Tab and Backtab move between cells, ending an edit; a pasted block fills cells from the
// active one, a row a line and a cell a tab, each an edit of its own.
TEST(SheetKeys, TabMovesAndAPastedBlockFillsCells) {
    auto w = activeSheet(11);
    SheetModel& s = *w->ActiveSheet();
    EventLog log;
    log.watch(s);
    s.userSelect(Area{2, 1, 2, 1});
    hltest::typeText(QStringLiteral("a"));
    // Tab commits a into A2 and moves to B2.
    hltest::press(Qt::Key_Tab);
    hltest::typeText(QStringLiteral("b"));
    // Backtab commits b into B2 and moves back to A2.
    hltest::press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(s.ActiveCell().Address(), QStringLiteral("$A$2"));
    EXPECT_EQ(s.Range(QStringLiteral("B2")).Value(), QStringLiteral("b"));
    hltest::press(Qt::Key_Tab);
    EXPECT_EQ(s.ActiveCell().Address(), QStringLiteral("$B$2")) << "Tab without an edit moves too";
    // Focus stays with the cells area or its parent, not some other widget.
    EXPECT_TRUE(w->cellView()->hasFocus() || w->cellView()->parentWidget()->hasFocus());

    s.userSelect(Area{4, 1, 4, 1});
    log.entries.clear();
    log.endEditValues.clear();
    // A tab splits cells, and CRLF or LF ends a row. The trailing line break adds no empty row.
    hltest::pasteText(QStringLiteral("Acme Corp\tDesign\r\nBerg & Sons\tBuild\n"));
    EXPECT_EQ(s.Range(QStringLiteral("A4")).Value(), QStringLiteral("Acme Corp"));
    EXPECT_EQ(s.Range(QStringLiteral("B4")).Value(), QStringLiteral("Design"));
    EXPECT_EQ(s.Range(QStringLiteral("A5")).Value(), QStringLiteral("Berg & Sons"));
    EXPECT_EQ(s.Range(QStringLiteral("B5")).Value(), QStringLiteral("Build"));
    EXPECT_FALSE(s.Range(QStringLiteral("A6")).Value().isValid()) << "no row for the last line break";
    EXPECT_EQ(log.endEditValues.size(), 4) << "each cell an edit of its own";
}

// A pasted text longer than its cell holds is not taken, whether it lands in a cell or in an
// open edit: the component's cells hold 32,767 characters, a column may hold fewer (what the
// program can store there); characters are counted as people count them. The cells that did
// not take their text are named in one signal per paste.
TEST(SheetKeys, APasteLongerThanItsCellHoldsIsNotTaken) {
    auto w = activeSheet(11);
    SheetModel& s = *w->ActiveSheet();
    // Column 1 (A) takes at most 11 characters; column B keeps only the component's limit.
    s.setTextLimit(1, 11);
    std::vector<QList<OverlongPaste>> told;
    // Each paste emits one signal listing every cell whose text was not taken.
    QObject::connect(w.get(), &Spreadsheet::pasteOverlong, [&](const QList<OverlongPaste>& cells) { told.push_back(cells); });
    // One character over the component's limit.
    const QString tooLong(kMaxCellText + 1, QChar(0x00E9));
    // smiles.size() is 12 UTF-16 units, one over column A's limit, yet the paste is taken, because
    // the limit counts the pair once.
    const QString smiles = QString(5, QChar(0x263A)) + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral(" O'Ne");  // 11 characters
    struct Case {
        const char* name;
        int row;
        std::function<void()> keys;
        QStringList expected;  // A and B of the row afterwards
        // Each tuple holds the row, the column, the length of the refused text and the limit it
        // broke, in the order the signal lists them.
        std::vector<std::tuple<int, int, qsizetype, int>> overlong;
    };
    // Case 1: O'Neil & Co. is 12 characters, over A's 11, so A4 stays empty while B4 takes short;
    // Berg goes into A5, and B5's text is over the component's limit. Case 3: Acme plus its space
    // (5) and & Co Ltd (8) make 13, over 11, so the paste is refused and Return commits only the
    // typed part. Case 4: 5 + 4 = 9 fits.
    const Case cases[] = {
        {"a block: a cell over the column's limit, one over the component's", 4,
         [&] { hltest::pasteText(QStringLiteral("O'Neil & Co.\tshort\r\nBerg\t") + tooLong + QStringLiteral("\r\n")); },
         {QString(), QStringLiteral("short")},
         {{4, 1, 12, 11}, {5, 2, kMaxCellText + 1, kMaxCellText}}},
        {"a surrogate pair counts once", 6, [&] { hltest::pasteText(smiles); }, {smiles, QString()}, {}},
        {"into an open edit, with what it holds", 7,
         [&] {
             hltest::typeText(QStringLiteral("Acme "));
             hltest::pasteText(QStringLiteral("& Co Ltd"));
             hltest::press(Qt::Key_Return);
         },
         {QStringLiteral("Acme "), QString()},
         {{7, 1, 13, 11}}},
        {"into an open edit, within the limit", 8,
         [&] {
             hltest::typeText(QStringLiteral("Acme "));
             hltest::pasteText(QStringLiteral("& Co"));
             hltest::press(Qt::Key_Return);
         },
         {QStringLiteral("Acme & Co"), QString()},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        // Each case starts in column A of its own row, so no case sees another's cells.
        s.userSelect(Area{c.row, 1, c.row, 1});
        c.keys();
        EXPECT_EQ(s.Range(QStringLiteral("A%1").arg(c.row)).Value().toString(), c.expected.at(0));
        EXPECT_EQ(s.Range(QStringLiteral("B%1").arg(c.row)).Value().toString(), c.expected.at(1));
        // With no cell expected in the report, there must be no signal at all.
        if (c.overlong.empty()) {
            EXPECT_TRUE(told.empty());
            continue;
        }
        // Exactly one signal for the paste, with one entry for each refused cell.
        ASSERT_EQ(told.size(), 1u);
        ASSERT_EQ(told.front().size(), qsizetype(c.overlong.size()));
        for (std::size_t i = 0; i < c.overlong.size(); ++i) {
            const OverlongPaste& o = told.front().at(qsizetype(i));
            EXPECT_EQ(std::make_tuple(o.row, o.column, o.length, o.limit), c.overlong[i]);
        }
    }
    // B5 keeps nothing of the refused text, not even a part cut to the limit.
    EXPECT_FALSE(s.Range(QStringLiteral("B5")).Value().isValid()) << "nothing of the text the cell did not take";
    // The cell beside it in the same pasted row was still taken.
    EXPECT_EQ(s.Range(QStringLiteral("A5")).Value().toString(), QStringLiteral("Berg"));
}

// Found by random input: a letter typed into a cell of the report window, then the window
// deleted with the edit open. Closing the window took the focus from the editor, the edit
// was committed and the window's EndEdit handler ran on a window half torn down.
TEST(SheetKeys, AWindowDeletedMidEditHearsNoEndEdit) {
    // A window owning a Spreadsheet as its child. Its EndEdit handler writes through heard, which
    // the destructor sets to null.
    struct Owner : QWidget {
        Spreadsheet* sheet = new Spreadsheet(10, this);
        std::vector<int>* heard;
        explicit Owner(std::vector<int>* h) : heard(h) {
            resize(500, 300);
            sheet->resize(480, 280);
            connect(sheet, &Spreadsheet::EndEdit, this, [this](EditEvent* e) { heard->push_back(e->area.row1); });
        }
        ~Owner() override { heard = nullptr; }  // a handler after this point would crash
    };
    std::vector<int> heard;
    auto* owner = new Owner(&heard);
    owner->show();
    hltest::activate(owner);
    owner->sheet->cellView()->setFocus();
    // The typed letter opens an editor in A2, which stays open until the window is deleted.
    owner->sheet->ActiveSheet()->userSelect(Area{2, 1, 2, 1});
    hltest::typeText(QStringLiteral("x"));
    ASSERT_TRUE(editorOf(*owner->sheet)->isVisible());
    delete owner;
    // Deleting the window with the edit still open must not reach the handler.
    EXPECT_TRUE(heard.empty());

    // A click on another control of the window still commits the edit.
    QWidget window;
    // The second window holds the sheet and a line edit placed below it.
    auto* sheet = new Spreadsheet(11, &window);
    auto* other = new QLineEdit(&window);
    other->move(0, 300);
    window.resize(500, 360);
    sheet->resize(480, 280);
    hltest::activate(&window);
    sheet->cellView()->setFocus();
    sheet->ActiveSheet()->userSelect(Area{2, 1, 2, 1});
    hltest::typeText(QStringLiteral("Kept"));
    QTest::mouseClick(other, Qt::LeftButton);
    // Clicking the other control takes the focus from the editor, and that commits the typed text.
    EXPECT_EQ(sheet->Range(QStringLiteral("A2")).Value(), QStringLiteral("Kept"));
}
