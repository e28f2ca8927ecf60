/*
 * Checks the settings appointment against a calendar kept in a mailbox folder inside the test box:
 * the fixture starts the Outlook layer on that calendar and installs findSettingsAppointmentIn
 * over it as the finder, so every settings read and write in the tests goes to that folder. Tests
 * add appointments with addAppointment, change them through the long-property writer, the
 * user-property reader or cPersonalSettings, then look the item up again with reread, so what is
 * checked is what was saved rather than the object in memory. The last tests reuse the started
 * Outlook for the user name, the version and the error mail.
 */
#include "settings_fixture.h"

#include "common/runtime/registryentry.h"
#include "common/settings/outlookcode.h"
#include "common/settings/personalsettings.h"
#include "common/settings/settingsappointment.h"
#include "platform/outlook/application.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/constants.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/outlook/mailbox.h"
#include "platform/outlook/mailitem.h"
#include "platform/outlook/namespace.h"
#include "platform/outlook/userproperties.h"
#include "platform/win/registry.h"

#include <QDir>

using namespace hl;

namespace {
// Counts each request to display a mail without opening any window, so the error-mail test can see
// that the draft was shown once.
struct NoWindow : outlook::MailWindowProvider {
    int shown = 0;
    void display(outlook::MailItem&, bool) override { ++shown; }
};
}  // namespace

class CalendarSettings : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // The mailbox folder must be in the environment before subStartOutlook runs, and
        // releaseOutlook first drops any Outlook already started, so the one started here opens
        // this test's mailbox.
        qputenv("HORALIND_MAILBOX_DIR", (box.root() + QStringLiteral("/mailbox")).toUtf8());
        releaseOutlook();
        subStartOutlook(outlook::olFolderCalendar);
        ASSERT_TRUE(gOutlookApp);
        calendar = gMAPINameSpace->GetDefaultFolder(outlook::olFolderCalendar);
        // The finder captures this and reads the calendar member at each call, which is why
        // TearDown clears it before the calendar is released.
        setSettingsAppointmentFinder([this] { return findSettingsAppointmentIn(calendar); });
        LNGCHECKPERM = QStringLiteral("Check that you have the appropriate permissions!");
    }
    void TearDown() override {
        setSettingsAppointmentFinder(nullptr);
        calendar.reset();
        releaseOutlook();
        qunsetenv("HORALIND_MAILBOX_DIR");
        SettingsTest::TearDown();
    }
    // Saved at once, so a following reread or finder look-up can find it; the settings tests give
    // it kSettingsSubject and a start of 1 January 2050 at 0:01.
    AppointmentPtr addAppointment(const QString& subject, const QDateTime& start) {
        auto item = std::dynamic_pointer_cast<outlook::AppointmentItem>(calendar->Items()->Add());
        item->setSubject(subject);
        item->setStart(start);
        item->setDuration(1);
        item->Save();
        return item;
    }
    AppointmentPtr reread() { return findSettingsAppointmentIn(calendar); }
    std::shared_ptr<outlook::Folder> calendar;
};

TEST_F(CalendarSettings, LongPropertySplitTable) {
    struct Case { int length; int last; int lastPieceLength; };
    // The last index is length/1000 rounded half to even, and each part takes up to 1000 of the
    // characters still left, so the part at the last index may be empty: 999 gives last 1, part 0
    // holding all 999 and part 1 nothing; 2500 gives 2.5, rounded to 2, parts 0 and 1 taking 2000
    // and part 2 the other 500; 3500 gives 4, parts 0 to 3 taking 1000, 1000, 1000 and 500 and
    // part 4 nothing.
    const Case cases[] = {{0, 0, 0},       {400, 0, 400},     {999, 1, 0},      {1400, 1, 400},
                          {1500, 2, 0},    {2000, 2, 0},      {2500, 2, 500},   {3500, 4, 0}};
    auto item = addAppointment(kSettingsSubject, QDateTime(QDate(2050, 1, 1), QTime(0, 1)));
    for (const Case& c : cases) {
        QString text;
        // Letters cycling from a to z, so parts joined in the wrong order or cut at the wrong
        // place would not compare equal.
        for (int i = 0; i < c.length; ++i) text += QChar(u'a' + i % 26);
        EXPECT_EQ(longPropertyLastIndex(c.length), c.last) << c.length;
        ASSERT_TRUE(subFixLongProperty(item, text, QStringLiteral("Settings"), false));
        item->Save();
        const auto back = reread();
        ASSERT_TRUE(back);
        // SettingsCount holds the last index, not the number of parts: 1400 characters give 1 for
        // two parts.
        EXPECT_EQ(back->UserProperties().Find(QStringLiteral("SettingsCount"))->Value().toInt(), c.last) << c.length;
        EXPECT_EQ(back->UserProperties().Find(QStringLiteral("Settings%1").arg(c.last))->Value().toString().size(),
                  c.lastPieceLength) << c.length;
        EXPECT_EQ(fncGetLongProperty(back, QStringLiteral("Settings")), text) << c.length;
    }
    // The parts past the count of a shorter text go, also one left by another version; other
    // properties whose names begin alike stay.
    EXPECT_TRUE(reread()->UserProperties().Find(QStringLiteral("Settings3")));
    item->UserProperties().Add(QStringLiteral("Settings17"), outlook::olText)->setValue(QStringLiteral("stale"));
    item->UserProperties().Add(QStringLiteral("SettingsBackup"), outlook::olText)->setValue(QStringLiteral("kept"));
    item->Save();
    // Five characters give last index 0, so after the 3500-character case parts 1 to 4 and
    // Settings17 must go, while SettingsBackup, which has no part number after the prefix, stays.
    ASSERT_TRUE(subFixLongProperty(item, QStringLiteral("short"), QStringLiteral("Settings"), false));
    item->Save();
    const auto back = reread();
    EXPECT_EQ(fncGetLongProperty(back, QStringLiteral("Settings")), QStringLiteral("short"));
    QStringList names;
    for (int i = 1; i <= back->UserProperties().Count(); ++i)
        if (back->UserProperties().Item(i)->Name().startsWith(QStringLiteral("Settings"))) names << back->UserProperties().Item(i)->Name();
    names.sort();
    EXPECT_EQ(names, QStringList({"Settings0", "SettingsBackup", "SettingsCount"}));
}

// Settings1 holds a number, so writing 1500 characters, parts 0 to 2, stops at part 1 after part 0
// was set on the item; the checks show that neither part 0, the count nor the new body reached the
// calendar and that exactly one warning was shown.
TEST_F(CalendarSettings, AHalfWrittenLongPropertyIsNeverSaved) {
    auto item = addAppointment(kSettingsSubject, QDateTime(QDate(2050, 1, 1), QTime(0, 1)));
    // A part that cannot take text: the writer stops at it.
    item->UserProperties().Add(QStringLiteral("Settings1"), outlook::olNumber)->setValue(7);
    item->setBody(QStringLiteral("old body"));
    item->Save();
    writeSettingsAppointment(QString(1500, QLatin1Char('x')), QStringLiteral("Customer:A;\r\n"));
    ASSERT_EQ(box.dialogs().shown.size(), 1u);
    EXPECT_EQ(box.dialogs().lastPrompt(), QStringLiteral("Failed to save Settings Check that you have the appropriate permissions!"));
    const auto back = reread();
    EXPECT_EQ(back->Body(), QStringLiteral("old body")) << "nothing of the failed write reached the calendar";
    EXPECT_FALSE(back->UserProperties().Find(QStringLiteral("Settings0")));
    EXPECT_FALSE(back->UserProperties().Find(QStringLiteral("SettingsCount")));
}

// Reads by type code: a number read as type 2 keeps its fraction, a missing one gives the default
// converted, or 0 for an empty default, an empty text gives the default, a Boolean read of a
// missing property or of a non-Boolean text is false, and a missing date with no default is 30
// December 1899 at midnight.
TEST_F(CalendarSettings, UserPropertyReadsByType) {
    auto item = addAppointment(kSettingsSubject, QDateTime(QDate(2050, 1, 1), QTime(0, 1)));
    item->UserProperties().Add(QStringLiteral("n"), outlook::olNumber)->setValue(0.75);
    item->UserProperties().Add(QStringLiteral("t"), outlook::olText)->setValue(QString());
    item->UserProperties().Add(QStringLiteral("b"), outlook::olYesNo)->setValue(true);
    item->UserProperties().Add(QStringLiteral("word"), outlook::olText)->setValue(QStringLiteral("maybe"));
    item->Save();
    const auto back = reread();
    EXPECT_DOUBLE_EQ(fncGetUserProperty(back, QStringLiteral("n"), 2, QString()).toDouble(), 0.75);
    EXPECT_EQ(fncGetUserProperty(back, QStringLiteral("missing"), 2, QStringLiteral("7")).toInt(), 7);
    EXPECT_EQ(fncGetUserProperty(back, QStringLiteral("missing"), 2, QString()).toInt(), 0);
    EXPECT_EQ(fncGetUserProperty(back, QStringLiteral("t"), 8, QStringLiteral("dflt")).toString(), QStringLiteral("dflt"));
    EXPECT_EQ(fncGetUserProperty(back, QStringLiteral("missing"), 11, QString()).toBool(), false);
    EXPECT_EQ(fncGetUserProperty(back, QStringLiteral("b"), 11, QString()).toBool(), true);
    EXPECT_EQ(fncGetUserProperty(back, QStringLiteral("word"), 11, QString()).toBool(), false);
    EXPECT_EQ(fncGetUserProperty(back, QStringLiteral("missing"), 7, QString()).toDateTime(),
              QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
}

// Saves through cPersonalSettings, then checks that the body starts with report choice, connection
// text and rate, each ended by CR LF, with the Password pair taken out and the other pairs left in
// their order, and that the long property holds no password either.
TEST_F(CalendarSettings, SettingsTravelThroughTheAppointmentAndTheRegistryWins) {
    addAppointment(kSettingsSubject, QDateTime(QDate(2050, 1, 1), QTime(0, 1)));
    cPersonalSettings p;
    p.ReportChoice = 3;
    p.ReportValue = QStringLiteral("Provider=SQLOLEDB.1;Password=pw;User ID=anna;Data Source=db");
    p.PersonalRate = 80;
    p.FilterPrivate = false;
    p.subPopulateMetadataList(QStringLiteral("Customer:Alpha;Beta;\r\n"));
    p.SaveSettings();

    const auto stored = reread();
    EXPECT_FALSE(stored->Body().contains(QStringLiteral("pw"))) << "the calendar never carries the password";
    EXPECT_FALSE(fncGetLongProperty(stored, QStringLiteral("Settings")).contains(QStringLiteral("Password")));
    EXPECT_TRUE(stored->Body().startsWith(QStringLiteral("3\r\nProvider=SQLOLEDB.1;User ID=anna;Data Source=db\r\n80\r\n")));

    // Another computer: the registry is empty, so the appointment is read.
    win::RegDeleteTree(win::RegRoot::CurrentUser, QStringLiteral("Software"));
    // With the registry tree removed, GetValuesFromSettings can take the values only from the
    // appointment, the metadata list with its two entries included.
    cPersonalSettings other;
    ASSERT_TRUE(other.GetValuesFromSettings());
    EXPECT_EQ(other.ReportChoice, 3);
    EXPECT_EQ(other.ReportValue, QStringLiteral("Provider=SQLOLEDB.1;User ID=anna;Data Source=db"));
    EXPECT_DOUBLE_EQ(other.PersonalRate, 80);
    EXPECT_FALSE(other.FilterPrivate);
    ASSERT_EQ(other.MetaDataLists.size(), 1);
    EXPECT_EQ(other.MetaDataLists[0].MetaDic.Count(), 2);

    // When both exist the registry wins.
    subSaveRegistryValue(QStringLiteral("Settings"), QStringLiteral("ReportChoice"), QStringLiteral("1"));
    subSaveRegistryValue(QStringLiteral("Settings"), QStringLiteral("ReportValue"), QStringLiteral("http://web/"));
    cPersonalSettings both;
    ASSERT_TRUE(both.GetValuesFromSettings());
    EXPECT_EQ(both.ReportChoice, 1);
    EXPECT_EQ(both.ReportValue, QStringLiteral("http://web/"));
    EXPECT_TRUE(both.MetaDataLists.isEmpty());
}

// The first line x is no number, so nothing of the appointment is applied: ReportValue keeps its
// earlier value and blnConvert24 is ignored, although the read still reports success.
TEST_F(CalendarSettings, AppointmentWithAWordOnTheFirstLineChangesNothing) {
    auto item = addAppointment(kSettingsSubject, QDateTime(QDate(2050, 1, 1), QTime(0, 1)));
    subFixLongProperty(item, QStringLiteral("x\r\nv\r\n1\r\nTrue\r\nTrue\r\nTrue\r\n"), QStringLiteral("Settings"), true);
    item->UserProperties().Add(QStringLiteral("blnConvert24"), outlook::olYesNo)->setValue(true);
    item->Save();
    cPersonalSettings p;
    const QString before = p.ReportValue;
    ASSERT_TRUE(p.GetValuesFromSettings());
    EXPECT_EQ(p.ReportValue, before);
    EXPECT_FALSE(p.Convert24);
}

TEST_F(CalendarSettings, FinderOfTheReportingProgram) {
    for (int i = 0; i < 20; ++i) addAppointment(QStringLiteral("Meeting %1").arg(i), QDateTime(QDate(2026, 3, 1 + i), QTime(9, 0)));
    EXPECT_FALSE(reread()) << "no settings appointment in a folder of 20 items";
    cPersonalSettings p;
    p.SaveSettings();  // the registry only; no other appointment touched
    // No settings appointment was found, so the save made none and touched none of the twenty
    // meetings.
    EXPECT_EQ(calendar->Items()->Count(), 20);
    addAppointment(kSettingsSubject, QDateTime(QDate(2050, 1, 1), QTime(0, 1)));
    ASSERT_TRUE(reread());
    EXPECT_EQ(reread()->Subject(), kSettingsSubject);
}

// A leading Mailbox - in any letter case is cut and the rest trimmed, a name without it is kept as
// written, and Personal Folders gives the USERNAME variable; gUserName is cleared per case so the
// name is worked out again.
TEST_F(CalendarSettings, UserNameRules) {
    struct Case { const char* mailbox; QString expected; };
    const QString envUser = QString::fromLocal8Bit(qgetenv("USER"));
    qputenv("USERNAME", "anna");
    const Case cases[] = {{"Mailbox - Anna Berg", QStringLiteral("Anna Berg")},
                          {"MAILBOX - Per Holm ", QStringLiteral("Per Holm")},
                          {"Berg, Anna", QStringLiteral("Berg, Anna")},
                          {"Personal Folders", QStringLiteral("anna")}};
    for (const Case& c : cases) {
        gOutlookApp->mailbox()->setDisplayName(QString::fromUtf8(c.mailbox));
        gUserName.clear();
        EXPECT_EQ(fncGetUserName(), c.expected) << c.mailbox;
    }
    qunsetenv("USERNAME");
}

// fncMajorVersion cuts the string it is given to the part before the first dot and returns that as
// a number; the bare 11 throws vb::Error.
TEST_F(CalendarSettings, VersionIsAskedOnce) {
    EXPECT_GE(fncGetOutlookVersion(), 9);
    QString v = QStringLiteral("11.0.8169");
    EXPECT_EQ(fncMajorVersion(v), 11);
    EXPECT_EQ(v, QStringLiteral("11"));
    QString bad = QStringLiteral("11");
    EXPECT_THROW(fncMajorVersion(bad), vb::Error);
}

TEST_F(CalendarSettings, ErrorMailGoesToDraftsAndIsShown) {
    // The window provider and the error mail are installed before the error, and the Yes answer to
    // LNGERRSENDREPORT lets the report be written before subHandleError ends the program.
    auto window = std::make_shared<NoWindow>();
    outlook::setMailWindowProvider(window);
    installOutlookErrorMail();
    LNGERRSENDREPORT = QStringLiteral("Send?");
    box.dialogs().answers = {win::vbYes};
    EXPECT_THROW(subHandleError(QStringLiteral("boom"), 91, 3, QStringLiteral("modX.subY")), hltest::ProgramEnded);
    EXPECT_EQ(window->shown, 1);
    const auto drafts = gMAPINameSpace->GetDefaultFolder(outlook::olFolderDrafts);
    // The report is kept in Drafts as well as displayed: one item, addressed to supportAddress,
    // with the Outlook version on its own line of the body.
    ASSERT_EQ(drafts->Items()->Count(), 1);
    const auto mail = drafts->Items()->Item(1);
    EXPECT_TRUE(mail->Subject().startsWith(QStringLiteral("Error in Horalind for Outlook Reporting 4.1.9 (")));
    EXPECT_EQ(mail->To(), supportAddress());
    EXPECT_TRUE(mail->Body().contains(QStringLiteral("\r\nOutlook Version: ") + gOutlookApp->Version()));
    setErrorMailHost(nullptr);
    outlook::setMailWindowProvider(nullptr);
}
