/*
 * Tests general helper routines: ISO week numbers are checked against fixed dates and against the
 * calendar library, the component version is chosen from an installed list, assistant messages and
 * questions fall back to plain message boxes, and Null values are replaced. Each test runs in the
 * RuntimeTest sandbox. Its recorded dialogs and scripted answers show what would have appeared on
 * screen and which button was pressed.
 */
#include "runtime_fixture.h"

#include "common/runtime/assistant.h"
#include "platform/owc/installed.h"
#include "platform/vb/variant.h"
#include "platform/win/windows.h"

using namespace hl;

class Tools : public RuntimeTest {
protected:
    // Clears the installed-version list forced by ComponentVersionPreference so later tests do not
    // see it, then lets the base teardown restore the default program and error state.
    void TearDown() override {
        owc::setInstalledVersions(std::nullopt);
        RuntimeTest::TearDown();
    }
};

TEST_F(Tools, IsoWeekNumbers) {
    struct Case { QDate d; int week; };
    // Dates around year ends test the ISO rule that week 1 holds the year's first Thursday. For
    // example, 1 January 2005 is a Saturday and so falls in week 53 of 2004, while Monday 29
    // December 2008 already starts week 1 of 2009.
    const Case cases[] = {
        {QDate(2004, 12, 31), 53}, {QDate(2005, 1, 1), 53}, {QDate(2005, 1, 2), 53}, {QDate(2005, 1, 3), 1},
        {QDate(2008, 12, 29), 1},  {QDate(2010, 1, 3), 53}, {QDate(2010, 1, 4), 1},  {QDate(2026, 12, 12), 50},
        {QDate(2020, 12, 31), 53}, {QDate(2021, 1, 4), 1},  {QDate(2024, 12, 30), 1}, {QDate(2000, 2, 29), 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fncSwWeekNo(c.d), c.week) << c.d.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(fncSwWeekNo(c.d), c.d.weekNumber()) << "agrees with the calendar library";
    }
}

TEST_F(Tools, ComponentVersionPreference) {
    struct Case { QList<int> installed; qint16 chosen; };
    // The cases show the preference order: 10 whenever it is installed, else 9 if present, else
    // 11. So {9, 11} gives 9 and {11} alone gives 11.
    for (const Case& c : {Case{{9, 10, 11}, 10}, Case{{10, 11}, 10}, Case{{9, 11}, 9}, Case{{11}, 11}, Case{{9}, 9}}) {
        owc::setInstalledVersions(c.installed);
        EXPECT_EQ(fncGetOWCVersion(), c.chosen);
    }
    // None: the question, the download page on Yes, and the end either way.
    owc::setInstalledVersions(QList<int>{});
    // With Yes scripted, the download address must be opened before the program ends by throwing
    // ProgramEnded.
    box.dialogs().answers = {win::vbYes};
    EXPECT_THROW(fncGetOWCVersion(), hltest::ProgramEnded);
    EXPECT_EQ(box.shell().opened, QStringList{owcDownloadAddress()});
    EXPECT_EQ(box.dialogs().shown[0].style, win::vbYesNo | win::vbQuestion);
    box.dialogs().shown.clear();
    // With No, the question is followed by a second box, the shut-down notice, so exactly two
    // dialogs are recorded.
    box.dialogs().answers = {win::vbNo};
    EXPECT_THROW(fncGetOWCVersion(), hltest::ProgramEnded);
    ASSERT_EQ(box.dialogs().shown.size(), 2u);
    EXPECT_EQ(box.dialogs().shown[1].prompt, QStringLiteral("Horalind for Outlook Reporting will now shut down!"));
}

TEST_F(Tools, AssistantFallsBackToOneMessageBox) {
    struct App : win::OfficeApplication {
        QString activeWindowCaption() const override { return QStringLiteral("Calendar"); }
    } app;
    // Runs the same checks once with an application object and once with null; both must end in
    // one plain message box with the program title.
    for (win::OfficeApplication* a : {static_cast<win::OfficeApplication*>(&app), static_cast<win::OfficeApplication*>(nullptr)}) {
        box.dialogs().shown.clear();
        subShowAssistantMessage(a, QStringLiteral("Hello"));
        ASSERT_EQ(box.dialogs().shown.size(), 1u);
        EXPECT_EQ(box.dialogs().shown[0].style, win::vbOKOnly | win::vbInformation);
        EXPECT_EQ(box.dialogs().shown[0].title, QStringLiteral("Horalind for Outlook Reporting"));
        box.dialogs().answers = {win::vbNo};
        EXPECT_EQ(fncAssistantQuestion(a, QStringLiteral("Sure?"), win::vbYesNo), win::vbNo);
        EXPECT_EQ(box.dialogs().shown.back().style, win::vbYesNo | win::vbQuestion);
    }
}

TEST_F(Tools, NullSafeValues) {
    // A Null text argument is rewritten in place to empty text. A Null numeric argument returns 0
    // but keeps the caller's Null.
    QVariant text = vb::Null();
    EXPECT_EQ(fncNullSafeValue(text, false), QVariant(QString()));
    EXPECT_EQ(text, QVariant(QString())) << "the argument becomes the empty text";
    QVariant number = vb::Null();
    EXPECT_EQ(fncNullSafeValue(number, true), QVariant(0));
    EXPECT_TRUE(vb::IsNull(number)) << "a numeric argument stays Null";
    QVariant value(12.5);
    EXPECT_EQ(fncNullSafeValue(value, true), QVariant(12.5));
    QVariant name(QStringLiteral("Acme"));
    EXPECT_EQ(fncNullSafeValue(name, false), QVariant(QStringLiteral("Acme")));
}
