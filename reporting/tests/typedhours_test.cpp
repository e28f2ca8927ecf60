// Typed hours, emptied cells and meta values that look like a prefix or a formula, through
// the report window as the user meets them: each typed hours text is either written into the
// appointment or refused with a message (the cell set back, nothing written); the Delete key
// is an edit like typing; meta values "'Quote" and "=1+1" are listed, chosen and reported as
// the texts they are.
#include "reporting/tests/fixture.h"
#include "reporting/tests/delivery_fixture.h"

#include "common/settings/dbcode.h"
#include "platform/ado/recordset.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/owc/spreadsheet.h"
#include "platform/vb/conversions.h"
#include "platform/win/locale.h"
#include "reporting/globals.h"
#include "reporting/reportform.h"
#include "reporting/reportops.h"
#include "reporting/reportrows.h"
#include "reporting/rowinfo.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace hl;
using rtest::Appt;
using rtest::at;

namespace {

const QString kRefused = QStringLiteral("Unable to save this value!");

class UserLocale {
public:
    explicit UserLocale(const char* name) { win::setUserLocaleName(QString::fromLatin1(name) + QStringLiteral(".UTF-8")); }
    ~UserLocale() { win::setUserLocaleName(std::nullopt); }
};

class TypedHours : public rtest::ReportingTest {
public:
    ReportForm* start(int version, const rtest::PersonalSetup& p = rtest::PersonalSetup(),
                      const rtest::CommonSetup& c = rtest::CommonSetup()) {
        writePersonalSettings(p);
        writeCommonSettings(c);
        ReportForm* f = startProgram(QList<int>{version});
        if (f) showPeriod(QDate(2024, 1, 8), QDate(2024, 1, 14));
        return f;
    }
    outlook::ItemPtr item(const QString& subject) const { return findItem(subject, QDate(2024, 1, 1), QDate(2024, 12, 31)); }

    // Types into a cell with the keyboard, as the user does: the cell selected, the text
    // typed (an empty text: F2, everything in the editor deleted), Enter.
    void typeKeys(const QString& address, const QString& text) {
        owc::Spreadsheet* sheet = form()->exsThisWeek;
        sheet->ActiveSheet()->userSelect(*owc::parseAddress(address));
        QWidget* cells = sheet->cellView();
        if (text.isEmpty()) {
            QTest::keyClick(cells, Qt::Key_F2);
            auto* editor = cells->findChild<QLineEdit*>();
            ASSERT_TRUE(editor && editor->isVisible());
            editor->selectAll();
            QTest::keyClick(editor, Qt::Key_Backspace);
            QTest::keyClick(editor, Qt::Key_Return);
        } else {
            QTest::keyClicks(cells, text);
            QTest::keyClick(cells->findChild<QLineEdit*>(), Qt::Key_Return);
        }
    }
    // The Delete key on a cell.
    void pressDelete(const QString& address) {
        owc::Spreadsheet* sheet = form()->exsThisWeek;
        sheet->ActiveSheet()->userSelect(*owc::parseAddress(address));
        QTest::keyClick(sheet->cellView(), Qt::Key_Delete);
    }
    // The hours the report rows of the listed range carry for a sheet row.
    std::optional<double> reportedHours(int sheetRow) {
        cReportRows report;
        report.ReportsRange = form()->exsThisWeek->Range(QStringLiteral("a2:h%1").arg(intLastRow));
        report.ReadReportsFromRange();
        auto rs = report.ToRecordset();
        if (!rs || rs->RecordCount() == 0) return std::nullopt;
        rs->MoveFirst();
        while (!rs->Eof()) {
            if (rs->Fields(QStringLiteral("intRowCounter")).Value().toInt() == sheetRow - 1)
                return rs->Fields(QStringLiteral("intHours")).Value().toDouble();
            rs->MoveNext();
        }
        return std::nullopt;
    }
};

const QStringList marked{QStringLiteral("Acme"), QStringLiteral("Design")};

}  // namespace

// Every typed hours text is written or refused, in every window;
// a refused one leaves the cell, the appointment and the totals as they were and says so.
TEST_F(TypedHours, EachTypedHoursTextIsWrittenOrRefused) {
    struct Case {
        const char* locale;
        const char* typed;
        bool written;
        int minutes;        // written: the new duration
        const char* shown;  // written: the cell afterwards
    };
    const Case cases[] = {
        {"en_US", "-1", false, 0, nullptr},          // no duration is negative
        {"en_US", "0", true, 0, "0"},                // an appointment of no minutes
        {"en_US", "0.25", true, 15, "0.25"},
        {"en_US", "7.5", true, 450, "7.5"},
        {"de_DE", "7,5", true, 450, "7.5"},          // the user's decimal comma; shown in the sheet's form
        {"en_US", "24", true, 1440, "24"},           // a whole day fits
        {"en_US", "100000000", false, 0, nullptr},   // 6,000,000,000 minutes: no 32-bit duration holds them
        {"en_US", "1,000", false, 0, nullptr},       // a thousands separator, not one thousand hours
        {"de_DE", "1.234,5", false, 0, nullptr},     // a thousands separator and a decimal comma
        {"en_US", "abc", false, 0, nullptr},
        {"en_US", "", false, 0, nullptr},            // the hours cannot be emptied
    };
    for (int version : {9, 10, 11}) {
        for (const char* localeName : {"en_US", "de_DE"}) {
            const UserLocale locale(localeName);
            clearCalendar();
            // The categories joined by the locale's list separator (";" in de_DE).
            const QString categories = marked.join(QLatin1String(localeName) == "de_DE" ? ";" : ",");
            addAppointments({{.subject = "Plan", .start = at(2024, 1, 8, 9), .minutes = 60, .categories = {categories}},
                             {.subject = "Other", .start = at(2024, 1, 9, 9), .minutes = 120, .categories = {categories}}});
            ReportForm* f = start(version);
            ASSERT_TRUE(f);
            for (const Case& c : cases) {
                if (QLatin1String(c.locale) != localeName) continue;
                SCOPED_TRACE(QStringLiteral("version %1, %2 \"%3\"").arg(version).arg(c.locale, c.typed).toStdString());
                // Each case starts from the one-hour appointment, read afresh.
                auto plan = item("Plan");
                plan->setDuration(60);
                plan->Save();
                showPeriod(QDate(2024, 1, 8), QDate(2024, 1, 14));
                box.dialogs().shown.clear();
                ASSERT_EQ(cell("A2"), "Plan");
                ASSERT_EQ(cell("F2"), "1");
                ASSERT_EQ(f->lblHours->text(), "3");

                typeKeys(QStringLiteral("F2"), QString::fromUtf8(c.typed));
                ASSERT_TRUE(form()) << "typed hours never end the program";
                plan = item("Plan");
                ASSERT_TRUE(plan);
                EXPECT_EQ(plan->Subject(), "Plan");
                EXPECT_EQ(plan->Categories(), categories);
                EXPECT_EQ(item("Other")->Duration(), 120);
                if (c.written) {
                    EXPECT_EQ(plan->Duration(), c.minutes);
                    EXPECT_EQ(cell("F2"), c.shown);
                    EXPECT_TRUE(box.dialogs().shown.empty()) << prompts().join("|").toStdString();
                    // One reading: the totals and the report rows count what was written.
                    const double hours = c.minutes / 60.0;
                    EXPECT_EQ(f->lblHours->text(), vb::CStr(hours + 2));
                    EXPECT_EQ(reportedHours(2), hours);
                    // Read again, the row shows the same.
                    showPeriod(QDate(2024, 1, 8), QDate(2024, 1, 14));
                    EXPECT_EQ(cell("F2"), c.shown);
                } else {
                    EXPECT_EQ(plan->Duration(), 60) << "nothing is written";
                    EXPECT_EQ(cell("F2"), "1") << "the cell is set back";
                    EXPECT_EQ(f->lblHours->text(), "3");
                    EXPECT_EQ(reportedHours(2), 1.0);
                    const QString prompt = QString::fromUtf8(c.typed).isEmpty() ? kRefused : kRefused + "\r\n" + c.typed;
                    EXPECT_EQ(prompts(), QStringList{prompt});
                }
            }
        }
    }
}

// Minutes that do not fit the appointment's day: with whole days counted as 8 hours, 24
// typed hours of a one-hour appointment would become a day that shows 8; a fraction of a
// minute shows other hours than typed. Such hours are refused; what the conversions can take
// back is written.
TEST_F(TypedHours, HoursThatTheReadingWouldShowOtherwiseAreRefused) {
    rtest::PersonalSetup p;
    p.convert24 = true;
    p.convert24Hours = 8;
    p.removeLunch = true;
    p.removeLunchHours = 0.75;
    addAppointments({{.subject = "Plan", .start = at(2024, 1, 8, 9), .minutes = 60, .categories = marked},
                     {.subject = "Offsite", .start = at(2024, 1, 9, 0), .minutes = 1440, .categories = marked, .allDay = true}});
    ASSERT_TRUE(start(10, p));
    ASSERT_EQ(column("F"), (QStringList{"1", "8"}));
    struct Case {
        const char* address;
        const char* typed;
        const char* subject;
        int minutes;  // afterwards
        const char* shown;
        bool refused;
    };
    const Case cases[] = {
        {"F2", "24", "Plan", 60, "1", true},         // 1440 minutes would show 8
        {"F2", "23.5", "Plan", 60, "1", true},       // with the lunch, more than a day
        {"F2", "0.01", "Plan", 60, "1", true},       // 0.6 minutes
        {"F2", "0.33", "Plan", 20, "0.33", false},   // 20 minutes show 0.33
        {"F2", "6.5", "Plan", 435, "6.5", false},    // after the lunch
        {"F3", "24", "Offsite", 4320, "24", false},  // three days of 8 hours
        {"F3", "0", "Offsite", 0, "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        box.dialogs().shown.clear();
        ASSERT_TRUE(typeInto(c.address, c.typed) || c.refused);
        EXPECT_EQ(item(c.subject)->Duration(), c.minutes);
        EXPECT_EQ(cell(c.address), c.shown);
        EXPECT_EQ(prompts().size(), c.refused ? 1 : 0);
    }
    EXPECT_FALSE(item("Offsite")->AllDayEvent()) << "no minutes are no whole days";
}

// The Delete key is an edit: an emptied meta cell takes its value out of the appointment
// (the other categories kept); an emptied hours cell is refused and set back.
TEST_F(TypedHours, TheDeleteKeyIsAnEditInEveryWindow) {
    for (int version : {9, 10, 11}) {
        SCOPED_TRACE(version);
        clearCalendar();
        box.dialogs().shown.clear();
        addAppointments({{.subject = "Plan", .start = at(2024, 1, 8, 9), .minutes = 120,
                          .categories = {"Acme", "Design", "Holiday"}},
                         {.subject = "Other", .start = at(2024, 1, 9, 9), .minutes = 60, .categories = marked}});
        ReportForm* f = start(version);
        ASSERT_TRUE(f);
        ASSERT_EQ(cell("A2"), "Plan");

        pressDelete(QStringLiteral("B2"));
        EXPECT_EQ(cell("B2"), "");
        EXPECT_EQ(item("Plan")->Categories(), "Design,Holiday");
        EXPECT_EQ(item("Plan")->Duration(), 120);
        EXPECT_TRUE(box.dialogs().shown.empty()) << prompts().join("|").toStdString();

        pressDelete(QStringLiteral("F2"));
        EXPECT_EQ(cell("F2"), "2") << "the hours cell is set back";
        EXPECT_EQ(item("Plan")->Duration(), 120);
        EXPECT_EQ(prompts(), QStringList{kRefused});
        EXPECT_EQ(f->lblHours->text(), "3");

        // A value chosen again after the delete is written as before.
        ASSERT_TRUE(typeInto(QStringLiteral("B2"), QStringLiteral("Gamma")));
        EXPECT_EQ(item("Plan")->Categories(), "Gamma,Design,Holiday");
        EXPECT_EQ(item("Other")->Categories(), "Acme,Design") << "the other row is untouched";
    }
}

// Meta values that begin with "'" or "=" are texts: listed, chosen in the combo and reported
// as they are.
TEST_F(TypedHours, MetaValuesThatLookLikeAPrefixOrAFormulaStayTexts) {
    QList<rtest::MetaList> lists = rtest::defaultLists();
    lists[0].values << QStringLiteral("'Quote") << QStringLiteral("=1+1");
    rtest::PersonalSetup p;
    p.lists = lists;
    rtest::CommonSetup c;
    c.lists = lists;
    for (int version : {9, 10, 11}) {
        SCOPED_TRACE(version);
        clearCalendar();
        box.dialogs().shown.clear();
        addAppointments({{.subject = "Quoted", .start = at(2024, 1, 8, 9), .minutes = 60, .categories = {"'Quote", "Design"}},
                         {.subject = "Formula", .start = at(2024, 1, 9, 9), .minutes = 90, .categories = {"=1+1", "Build"}},
                         {.subject = "Plain", .start = at(2024, 1, 10, 9), .minutes = 30, .categories = marked}});
        ReportForm* f = start(version, p, c);
        ASSERT_TRUE(f);
        EXPECT_EQ(column("A"), (QStringList{"Quoted", "Formula", "Plain"}));
        EXPECT_EQ(column("B"), (QStringList{"'Quote", "=1+1", "Acme"}));
        EXPECT_TRUE(f->exsThisWeek->ActiveSheet()->formula(3, 2).isEmpty()) << "a text, no formula";

        // The combo over the row shows the value and writes a choice as the text it is.
        f->exsThisWeek->ActiveSheet()->userSelect(*owc::parseAddress("A4"));
        ASSERT_TRUE(f->cmbMeta1->isVisible());
        f->cmbMeta1->setCurrentIndex(f->cmbMeta1->findText("=1+1"));
        Q_EMIT f->cmbMeta1->activated(f->cmbMeta1->currentIndex());
        EXPECT_EQ(cell("B4"), "=1+1");
        EXPECT_EQ(item("Plain")->Categories(), "=1+1,Design");
        f->exsThisWeek->ActiveSheet()->userSelect(*owc::parseAddress("A2"));
        EXPECT_EQ(f->cmbMeta1->currentText(), "'Quote");

        // Typed, a value of the list in another letter case is stored in the list's spelling.
        ASSERT_TRUE(typeInto(QStringLiteral("B4"), QStringLiteral("''QUOTE")));
        EXPECT_EQ(cell("B4"), "'Quote");
        EXPECT_EQ(item("Plain")->Categories(), "'Quote,Design");
        ASSERT_TRUE(typeInto(QStringLiteral("B4"), QStringLiteral("'=1+1")));
        EXPECT_EQ(cell("B4"), "=1+1");
        EXPECT_EQ(item("Plain")->Categories(), "=1+1,Design");
        EXPECT_TRUE(box.dialogs().shown.empty()) << prompts().join("|").toStdString();
    }

    // Reported as listed: the report finds both values in the common list.
    QTest::mouseClick(form()->cmdOK, Qt::LeftButton);
    const auto stored = dtest::selectRows(
        fncAccessConnectionString(databasePath()),
        QStringLiteral("SELECT r.strSubject, m1.strName AS strMeta1Name FROM tblReports r LEFT JOIN tblMeta1 m1 "
                       "ON r.intMeta1ID = m1.intMeta1ID ORDER BY r.dtmDate"));
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[0]["strsubject"].toString(), "Quoted");
    EXPECT_EQ(stored[0]["strmeta1name"].toString(), "'Quote");
    EXPECT_EQ(stored[1]["strsubject"].toString(), "Formula");
    EXPECT_EQ(stored[1]["strmeta1name"].toString(), "=1+1");
    EXPECT_EQ(stored[2]["strmeta1name"].toString(), "=1+1");
    EXPECT_EQ(column("G"), (QStringList{"OK", "OK", "OK"}));
}

// The one reading of an hours text: what the totals, the write-back and the report rows take.
TEST(HoursText, OneReadingInEveryLocale) {
    struct Case {
        const char* locale;
        const char* text;
        std::optional<double> hours;
    };
    const Case cases[] = {
        {"en_US", "7.5", 7.5},         {"en_US", " 7.5 ", 7.5},     {"en_US", "7,5", 7.5},
        {"en_US", "1,000", std::nullopt}, {"en_US", "1,000.5", std::nullopt}, {"en_US", "1.000", 1.0},
        {"en_US", "12,345", std::nullopt}, {"en_US", ".5", 0.5},   {"en_US", "5.", 5.0},
        {"en_US", "-1", -1.0},         {"en_US", "1e3", std::nullopt}, {"en_US", "1 000", std::nullopt},
        {"en_US", "abc", std::nullopt}, {"en_US", "", std::nullopt}, {"en_US", ".", std::nullopt},
        {"en_US", "nan", std::nullopt}, {"en_US", "inf", std::nullopt}, {"en_US", "33.33", 33.33},
        {"de_DE", "7,5", 7.5},         {"de_DE", "7.5", 7.5},       {"de_DE", "1.234,5", std::nullopt},
        {"de_DE", "1.234", std::nullopt}, {"de_DE", "1,000", 1.0},  {"de_DE", "33.33", 33.33},
        {"fr_FR", "7,5", 7.5},         {"fr_FR", "1\u202F000", std::nullopt},
    };
    for (const Case& c : cases) {
        const UserLocale locale(c.locale);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(fncParseHours(text), c.hours) << c.locale << " \"" << c.text << "\"";
        EXPECT_EQ(fncHoursValue(text), c.hours) << c.locale << " \"" << c.text << "\"";
    }
}
