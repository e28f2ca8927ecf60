// The report window of each component version: its controls, their places and what the
// buttons do before a report is handed on.
#include "reporting/tests/fixture.h"

#include "common/runtime/phrasevariables.h"
#include "platform/owc/chartspace.h"
#include "platform/owc/spreadsheet.h"
#include "platform/win/dialogs.h"
#include "platform/win/windows.h"
#include "reporting/globals.h"
#include "reporting/reportform.h"
#include "reporting/reportops.h"
#include "reporting/reportrows.h"
#include "tests/support/cuttexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTest>
#include <QTimer>

using namespace hl;
using rtest::Appt;
using rtest::at;

namespace {

// Each test starts the program through this fixture: settings are written first, then the form of
// the one component version given, 10 if none is named.
class Window : public rtest::ReportingTest {
public:
    ReportForm* start(int version = 10) {
        writeSettings();
        return startProgram(QList<int>{version});
    }
};

// Object names that the form of every version must have among its children; they are looked up
// with findChild, so a renamed control fails here.
const char* const kControls[] = {
    "fraPeriod", "cmbYear", "cmbMonth", "cmbDay", "txtDays", "vDaysBefore", "lblYear", "lblMonth", "lblDay", "lblDaysBefore",
    "lblStart", "lblEnd", "lnTo", "lblWeek", "cmbWeek", "lblFilterCalendar", "cmbFilterCalendar", "cmdAddNew", "cmdGetValues",
    "chkGrid", "exsThisWeek", "cmbMeta1", "cmbMeta2", "cmbMeta3", "cmdSaveChanges", "tbsViews", "lblTotalHours", "lblHours",
    "excThisWeek", "cmdPrint", "cmdCancel", "cmdOK", "dtpStartDate", "dtpEndDate"};

}  // namespace

// Versions 9, 10 and 11, each with its form's object name and its design size in twips.
TEST_F(Window, EachVersionHasItsControlsInTheirPlaces) {
    struct Case {
        int version;
        const char* name;
        int width, height;  // twips
    };
    const Case cases[] = {{9, "frm2KReport", 11640, 8340}, {10, "frmXPReport", 11580, 8280}, {11, "frm2003Report", 11715, 8295}};
    // Design places in twips are divided by twips per pixel with integer division; at 15 twips per
    // pixel, 120 twips becomes 8 pixels and 3375 becomes 225.
    const int tx = win::twipsPerPixelX(), ty = win::twipsPerPixelY();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportForm* f = start(c.version);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->objectName(), QLatin1String(c.name));
        EXPECT_EQ(f->width(), win::twipsToPixelsX(c.width));
        EXPECT_EQ(f->height(), win::twipsToPixelsY(c.height));
        for (const char* name : kControls) EXPECT_TRUE(f->findChild<QWidget*>(QLatin1String(name))) << name;
        EXPECT_TRUE(f->findChild<QTimer*>("timCheckDateChange"));
        // Only version 9 has the chart type box.
        EXPECT_EQ(bool(f->findChild<QComboBox*>("cmbChartType")), c.version == 9);
        // places of the design (twips to pixels)
        EXPECT_EQ(f->exsThisWeek->geometry(), QRect(120 / tx, 600 / ty, 11355 / tx, 3375 / ty));
        EXPECT_EQ(f->excThisWeek->geometry(), QRect(120 / tx, 4440 / ty, 9615 / tx, 3375 / ty));
        EXPECT_EQ(f->cmdOK->geometry(), QRect(9960 / tx, 6240 / ty, 1455 / tx, 495 / ty));
        EXPECT_EQ(f->dtpEndDate->x(), win::twipsToPixelsX(1900));
        // what the window opens with
        for (QWidget* hidden : std::initializer_list<QWidget*>{f->cmdAddNew, f->cmdSaveChanges, f->lblWeek, f->cmbWeek,
                                                               f->cmbMeta1, f->cmbMeta2, f->cmbMeta3})
            EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
        // The week box offers 53 weeks.
        EXPECT_EQ(f->cmbWeek->count(), 53);
        EXPECT_EQ(f->exsThisWeek->frozenRows(), 1);
        EXPECT_FALSE(f->exsThisWeek->DisplayColumnHeadings());
        EXPECT_FALSE(f->exsThisWeek->DisplayRowHeadings());
        EXPECT_FALSE(f->exsThisWeek->DisplayHorizontalScrollBar());
        // Version 9 is the only version without the sheet's title bar; only that version's cell C5
        // is checked for a Text number format.
        EXPECT_EQ(f->exsThisWeek->DisplayTitleBar(), c.version != 9);
        if (c.version == 9) {
            EXPECT_EQ(f->exsThisWeek->Range("C5").NumberFormat(), "Text");
        }
        if (c.version == 11) {
            // Only version 11 colours the tab strip's background.
            EXPECT_EQ(f->tbsViews->palette().color(QPalette::Window), QColor(239, 231, 214));
        }
    }
}

TEST_F(Window, OkAsksOnlyWhenRowsAreListedAndNoChangesNothing) {
    ReportForm* f = start();
    ASSERT_TRUE(f);
    showPeriod(QDate(2024, 1, 8), QDate(2024, 1, 14));
    // An intLastRow of 1 here goes with "nothing left to report": no appointment rows are listed.
    ASSERT_EQ(intLastRow, 1);
    QTest::mouseClick(f->cmdOK, Qt::LeftButton);
    ASSERT_EQ(box.dialogs().shown.size(), 1u) << "nothing to report: it says so";
    EXPECT_TRUE(box.dialogs().shown[0].prompt.startsWith("There is nothing left to report")) << "and asks nothing";
    box.dialogs().shown.clear();

    addAppointments({{.subject = "marked", .start = at(2024, 1, 8, 9), .categories = {"Acme", "Build"}},
                     {.subject = "unmarked", .start = at(2024, 1, 9, 9)}});
    // The third filter choice lists both appointments, so the last row moves to 3.
    f->cmbFilterCalendar->setCurrentIndex(2);
    ASSERT_EQ(intLastRow, 3);
    // The queued answer is taken by the confirmation box that OK raises once rows are listed.
    box.dialogs().answers.push_back(win::vbNo);
    QTest::mouseClick(f->cmdOK, Qt::LeftButton);
    EXPECT_EQ(f->cmbFilterCalendar->currentIndex(), 0) << "a report lists the marked appointments only";
    EXPECT_EQ(column("A"), QStringList{"marked"});
    ASSERT_EQ(box.dialogs().shown.size(), 1u);
    EXPECT_EQ(box.dialogs().shown[0].prompt,
              "You will not be able to change your reported time once you submit them to the database!\r\nAre you sure you "
              "want to do this?");
    // Masking with 0xF0 keeps only the icon bits of the message box style, which must be the
    // question icon.
    EXPECT_EQ(box.dialogs().shown[0].style & 0xF0, int(win::vbQuestion));
    EXPECT_EQ(box.dialogs().shown[0].title, "Horalind for Outlook Reporting");
    // After No, no report rows exist and the marked appointment's BillingInformation stays empty.
    EXPECT_FALSE(gReportRows) << "answered No: no report";
    EXPECT_EQ(findItem("marked")->BillingInformation(), QString());
}

// Cancel and closing the form both end the program by throwing ProgramEnded; the program is
// started again between the two checks.
TEST_F(Window, CancelAndClosingEndTheProgram) {
    ReportForm* f = start();
    ASSERT_TRUE(f);
    EXPECT_THROW(QTest::mouseClick(f->cmdCancel, Qt::LeftButton), hltest::ProgramEnded);
    ASSERT_TRUE(start());
    EXPECT_THROW(form()->close(), hltest::ProgramEnded);
}

// With the sheet hidden, changing the filter does not list again; once the sheet is shown, Get
// values lists with the first choice, which keeps the unmarked appointment out and leaves the last
// row at 1.
TEST_F(Window, TheFilterReadsOnlyInTheRowView) {
    addAppointments({{.subject = "unmarked", .start = at(2024, 1, 9, 9)}});
    ReportForm* f = start();
    ASSERT_TRUE(f);
    showPeriod(QDate(2024, 1, 8), QDate(2024, 1, 14));
    f->cmbFilterCalendar->setCurrentIndex(1);
    EXPECT_EQ(column("A"), QStringList{"unmarked"});
    f->exsThisWeek->hide();  // as in the week grid
    f->cmbFilterCalendar->setCurrentIndex(0);
    EXPECT_EQ(column("A"), QStringList{"unmarked"}) << "not read again";
    f->exsThisWeek->show();
    f->cmdGetValues->click();
    EXPECT_EQ(intLastRow, 1);
}

// For each language column, the phrases are loaded and the captions set; then each of the three
// choices must fit the edit field that the style reserves inside the combo box.
TEST_F(Window, TheShowBoxFitsItsLongestChoiceInEveryLanguage) {
    ReportForm* f = start();
    ASSERT_TRUE(f);
    QComboBox* show = f->cmbFilterCalendar;
    // The phrase table's sixteen languages, Czech to Russian.
    for (qint16 column = 1; column <= 16; ++column) {
        SCOPED_TRACE(column);
        LoadLanguages(column);
        subSetLangCaptions();
        ASSERT_EQ(show->count(), 3);
        QStyleOptionComboBox option;
        option.initFrom(show);
        option.frame = show->hasFrame();
        const QRect field = show->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, show);
        for (int i = 0; i < show->count(); ++i)
            EXPECT_LE(show->fontMetrics().horizontalAdvance(show->itemText(i)), field.width()) << show->itemText(i).toStdString();
        // Between the period controls and "Get values", with its caption above it.
        EXPECT_LE(show->geometry().right(), f->cmdGetValues->geometry().left());
        EXPECT_GE(show->geometry().left(), f->dtpEndDate->geometry().right());
        EXPECT_GE(show->geometry().left(), f->fraPeriod->geometry().right());
        EXPECT_EQ(f->lblFilterCalendar->x(), show->x());
        EXPECT_EQ(f->lblFilterCalendar->text(), LNGSHOW);
    }
    // Language column 4 is loaded again so that tests run afterwards see those captions.
    LoadLanguages(4);
    subSetLangCaptions();
}

// Every caption, tab, check box and heading of the window of each component version shows its
// whole text in each of the phrase table's sixteen languages, the sheet's headings among them,
// with an appointment listed, marked and not yet reported.
TEST_F(Window, EveryTextShowsWholeInEveryLanguage) {
    // Each version gets a fresh calendar holding one marked 90-minute appointment, so the sheet
    // has a heading row and one value row.
    for (int version : {9, 10, 11}) {
        clearCalendar();
        addAppointment({.subject = "Design review", .start = at(2024, 1, 10, 9, 0), .minutes = 90, .categories = {"Acme", "Design"}});
        ReportForm* f = start(version);
        ASSERT_TRUE(f) << version;
        for (qint16 column = 1; column <= 16; ++column) {
            LoadLanguages(column);
            subSetLangCaptions();
            showPeriod(QDate(2024, 1, 8), QDate(2024, 1, 14));
            QCoreApplication::processEvents();
            // cutTexts yields each text of the form that does not fit its control; each becomes
            // its own failure.
            for (const QString& cut : hltest::cutTexts(f))
                ADD_FAILURE() << "version " << version << ", language " << column << ": " << cut.toStdString();
            // the sheet's headings and the row's values ("Nicht gebucht" among them)
            owc::SheetModel* sheet = f->exsThisWeek->ActiveSheet();
            // Rows 1 and 2 of the first seven columns are checked, skipping a column of zero
            // width; a cell's text plus the cell margin must fit its column.
            for (int c = 1; c <= 7; ++c)
                for (int r = 1; r <= 2 && sheet->columnPixels(c) > 0; ++r)
                    EXPECT_LE(f->exsThisWeek->textPixels(r, c) + owc::Spreadsheet::kCellTextMargin, sheet->columnPixels(c))
                        << "version " << version << ", language " << column << ": \"" << sheet->text(r, c).toStdString() << "\"";
        }
        LoadLanguages(4);
        subSetLangCaptions();
    }
}

// A window made larger gives its room to the sheet: a long subject cut at the design size
// shows whole once the window is wider; the buttons on the right move with the edge.
TEST_F(Window, AWiderWindowShowsLongValuesWhole) {
    const QString subject = QStringLiteral("Quarterly planning with O'Neil & Co: budget, staffing and the road map");
    addAppointment({.subject = subject, .start = at(2024, 1, 10, 9, 0), .minutes = 90, .categories = {"Acme", "Design"}});
    ReportForm* f = start();
    ASSERT_TRUE(f);
    f->show();
    showPeriod(QDate(2024, 1, 8), QDate(2024, 1, 14));
    ASSERT_EQ(cell("A2"), subject);
    owc::SheetModel* sheet = f->exsThisWeek->ActiveSheet();
    // The pixels the subject needs, margin included; the next assertion proves the first column is
    // narrower than that at the design size.
    const int need = f->exsThisWeek->textPixels(2, 1) + owc::Spreadsheet::kCellTextMargin;
    ASSERT_GT(need, sheet->columnPixels(1)) << "cut at the design size";
    const QSize design = f->size();
    const QRect sheetAt = f->exsThisWeek->geometry(), okAt = f->cmdOK->geometry();
    // The window widens by the column's shortfall plus 20 pixels and grows 40 pixels taller.
    f->resize(design.width() + need - sheet->columnPixels(1) + 20, design.height() + 40);
    QCoreApplication::processEvents();
    EXPECT_GE(sheet->columnPixels(1), need) << "the subject shows whole";
    // The sheet takes exactly the added width and height, and OK moves by the same offsets.
    EXPECT_EQ(f->exsThisWeek->width(), sheetAt.width() + f->width() - design.width());
    EXPECT_EQ(f->exsThisWeek->height(), sheetAt.height() + 40);
    EXPECT_EQ(f->cmdOK->geometry(), okAt.translated(f->width() - design.width(), 40));
    for (const QString& cut : hltest::cutTexts(f)) ADD_FAILURE() << cut.toStdString();
    // and back
    f->resize(design);
    QCoreApplication::processEvents();
    EXPECT_EQ(f->exsThisWeek->geometry(), sheetAt);
    EXPECT_EQ(f->cmdOK->geometry(), okAt);
}
