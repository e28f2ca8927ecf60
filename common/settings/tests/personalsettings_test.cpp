#include "settings_fixture.h"

#include "common/runtime/registryentry.h"
#include "common/settings/personalsettings.h"
#include "platform/vb/conversions.h"
#include "platform/win/locale.h"
#include "platform/win/registry.h"

#include <QDir>
#include <QFile>

using namespace hl;

namespace {
QString reg(const char* name) { return fncReadRegistryValue(QStringLiteral("Settings"), QString::fromLatin1(name), QStringLiteral("<none>")); }
void setReg(const char* name, const QString& v) { subSaveRegistryValue(QStringLiteral("Settings"), QString::fromLatin1(name), v); }
}  // namespace

class PersonalSettings : public SettingsTest {
protected:
    // This folder is where the constructor looks for ReportPath.txt and takes its default report
    // folder.
    QString horalinds() { return box.documentsFolder() + QStringLiteral("/My Horalinds"); }
};

TEST_F(PersonalSettings, ConstructionFindsTheReportFolder) {
    {
        // With no files, the report target is choice 2 and the value is that folder with a
        // trailing separator. The three filters are on and the other flags are off.
        cPersonalSettings p;
        EXPECT_EQ(p.ReportChoice, 2);
        EXPECT_EQ(p.ReportValue, horalinds() + QLatin1Char('/'));  // the database folder
        EXPECT_TRUE(p.MetaDataLists.isEmpty());
        EXPECT_TRUE(p.FilterEvents && p.FilterPrivate && p.FilterRecurring);
        EXPECT_FALSE(p.Convert24 || p.RemoveLunch || p.CreateLocalCube || p.StartGrid || p.WriteSubject);
    }
    // ReportPath.txt names a shared folder (trailing separator and final CRLF).
    box.writeFile(horalinds() + QStringLiteral("/ReportPath.txt"), (box.root() + QStringLiteral("/shared/\r\n")).toUtf8());
    {
        cPersonalSettings p;
        EXPECT_EQ(p.ReportChoice, 2);
        EXPECT_EQ(p.ReportValue, box.root() + QStringLiteral("/shared/"));
    }
    // A connection file there makes it the server road.
    box.writeFile(box.root() + QStringLiteral("/shared/HoralindConnection.txt"), "Provider=SQLOLEDB;Data Source=db\r\n");
    cPersonalSettings p;
    EXPECT_EQ(p.ReportChoice, 3);
    EXPECT_EQ(p.ReportValue, QStringLiteral("Provider=SQLOLEDB;Data Source=db\r\n"));
}

TEST_F(PersonalSettings, RegistryRoundTripInADecimalCommaLocale) {
    // A decimal-comma locale is set first to show that stored numbers do not follow it.
    win::setUserLocaleName(QStringLiteral("de_DE.UTF-8"));
    cPersonalSettings p;
    p.ReportChoice = 1;
    p.ReportValue = QStringLiteral("http://intranet/hl/");
    p.PersonalRate = 12.5;
    p.FilterEvents = false;
    p.Convert24 = true;
    // Hours are given in the locale's own form "7,5" and must be stored as "7.5".
    p.Convert24Hours = QStringLiteral("7,5");
    p.RemoveLunch = true;
    p.StartGrid = true;
    p.WriteSubject = true;
    p.subPopulateMetadataList(QStringLiteral("Customer:Alpha;Beta;\r\nTask:\r\n"));
    p.SaveSettings();
    EXPECT_EQ(reg("PersonalRate"), QStringLiteral("12.5")) << "a stored number does not follow the locale";
    EXPECT_EQ(reg("Convert24Hours"), QStringLiteral("7.5"));
    // RemoveLunchHours and PaneWidth are not set here, yet they are stored with the values 0.75
    // and 185.
    EXPECT_EQ(reg("RemoveLunchHours"), QStringLiteral("0.75"));
    // The meta lists are stored as their text form. The empty Task list keeps its own line.
    EXPECT_EQ(reg("MetadataList"), QStringLiteral("Customer:Alpha;Beta;\r\nTask:\r\n"));
    EXPECT_EQ(reg("PaneWidth"), QStringLiteral("185"));

    // A fresh object reads back every saved value. FilterPrivate was never changed, so it stays
    // true.
    cPersonalSettings q;
    ASSERT_TRUE(q.GetValuesFromSettings());
    EXPECT_EQ(q.ReportChoice, 1);
    EXPECT_EQ(q.ReportValue, p.ReportValue);
    EXPECT_DOUBLE_EQ(q.PersonalRate, 12.5);
    EXPECT_FALSE(q.FilterEvents);
    EXPECT_TRUE(q.FilterPrivate);
    EXPECT_TRUE(q.Convert24 && q.RemoveLunch && q.StartGrid && q.WriteSubject);
    EXPECT_FALSE(q.CreateLocalCube);
    EXPECT_EQ(q.Convert24Hours.toString(), QStringLiteral("7.5"));
    EXPECT_EQ(q.RemoveLunchHours.toString(), QStringLiteral("0.75"));
    ASSERT_EQ(q.MetaDataLists.size(), 2);
    EXPECT_EQ(q.MetaDataLists[0].MetaDic.Keys(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    EXPECT_EQ(q.MetaDataLists[1].Caption, QStringLiteral("Task"));
    EXPECT_EQ(q.MetaDataLists[1].MetaDic.Count(), 0);
}

// Settings saved in one locale read the same after the user changed to another, both as
// this version stores them and as earlier versions stored them, in the locale's own form.
TEST_F(PersonalSettings, NumbersReadTheSameAfterALocaleChange) {
    struct Case {
        const char* savedIn;
        const char* readIn;
        // When rate is set, the stored PersonalRate is overwritten in the saving locale's own form
        // ("1,125" or "1.125"). In either locale, both forms must read as 1.125.
        const char* rate;  // as stored; nullptr: saved by this version
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "en_US.UTF-8", nullptr}, {"en_US.UTF-8", "de_DE.UTF-8", nullptr},
        {"sv_SE.UTF-8", "ja_JP.UTF-8", nullptr}, {"de_DE.UTF-8", "en_US.UTF-8", "1,125"},
        {"en_US.UTF-8", "de_DE.UTF-8", "1.125"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.savedIn) + " -> " + c.readIn + (c.rate ? " (earlier version)" : ""));
        win::setUserLocaleName(QString::fromLatin1(c.savedIn));
        cPersonalSettings p;
        p.ReportChoice = 1;
        p.ReportValue = QStringLiteral("http://intranet/hl/");
        p.PersonalRate = 1.125;
        p.Convert24Hours = 7.5;
        p.SaveSettings();
        // The body is built in the saving locale and parsed in the reading locale, so it must
        // carry a locale-independent rate as well.
        const QString body = p.fncBuildBody();
        if (c.rate) setReg("PersonalRate", QString::fromLatin1(c.rate));

        win::setUserLocaleName(QString::fromLatin1(c.readIn));
        cPersonalSettings q;
        ASSERT_TRUE(q.GetValuesFromSettings());
        EXPECT_DOUBLE_EQ(q.PersonalRate, 1.125);
        const auto hours = vb::ReadStoredNumber(q.Convert24Hours.toString());
        ASSERT_TRUE(hours.has_value());
        EXPECT_DOUBLE_EQ(*hours, 7.5);
        cPersonalSettings fromCalendar;
        fromCalendar.FromString(body);
        EXPECT_DOUBLE_EQ(fromCalendar.PersonalRate, 1.125);
    }
    EXPECT_TRUE(box.dialogs().shown.empty()) << "no type mismatch after a locale change";
    // The locale override is cleared so that later tests run in the default locale.
    win::setUserLocaleName(std::nullopt);
}

// Only ReportChoice is stored. Every flag and the report value that are missing keep their
// construction values.
TEST_F(PersonalSettings, MissingFlagsReadAsTheirConstructionValues) {
    setReg("ReportChoice", QStringLiteral("2"));
    cPersonalSettings p;
    ASSERT_TRUE(p.GetValuesFromSettings());
    EXPECT_FALSE(p.Convert24 || p.RemoveLunch || p.CreateLocalCube || p.StartGrid || p.WriteSubject);
    EXPECT_TRUE(p.FilterEvents && p.FilterPrivate && p.FilterRecurring);
    EXPECT_EQ(p.ReportValue, horalinds() + QLatin1Char('/')) << "a missing value keeps the construction value";
}

// The text "NULL" makes GetValuesFromSettings succeed without reading the other values, so the
// stored rate 99 is not taken and the rate stays 0.
TEST_F(PersonalSettings, NullReportChoiceTakesTheAppointmentRoad) {
    setReg("ReportChoice", QStringLiteral("NULL"));
    setReg("PersonalRate", QStringLiteral("99"));
    cPersonalSettings p;
    ASSERT_TRUE(p.GetValuesFromSettings());
    EXPECT_EQ(p.PersonalRate, 0.0) << "the registry values were not read";
}

// In the add-in, an unconvertible flag shows one error dialog naming GetValuesFromSettings. With
// the answer No, the call returns false and the choice read earlier, 1, is not kept.
TEST_F(PersonalSettings, ValuesThatDoNotConvertAreReportedAndChangeNothing) {
    setProgram(profileFor(Deliverable::Addin));
    setReg("ReportChoice", QStringLiteral("1"));
    setReg("ReportValue", QStringLiteral("http://x/"));
    setReg("FilterEvents", QStringLiteral("perhaps"));
    box.dialogs().answers = {win::vbNo};
    cPersonalSettings p;
    EXPECT_FALSE(p.GetValuesFromSettings());
    EXPECT_EQ(p.ReportChoice, 2);
    ASSERT_EQ(box.dialogs().shown.size(), 1u);
    EXPECT_TRUE(box.dialogs().lastPrompt().contains(QStringLiteral("GetValuesFromSettings")));

    // The reporting program ends at the same value.
    resetErrorState();
    setProgram(profileFor(Deliverable::Reporting));
    box.dialogs().answers = {win::vbNo};
    cPersonalSettings r;
    EXPECT_THROW(r.GetValuesFromSettings(), hltest::ProgramEnded);
}

TEST_F(PersonalSettings, SettingsText) {
    cPersonalSettings p;
    p.ReportChoice = 3;
    p.ReportValue = QStringLiteral("Provider=SQLOLEDB;Data Source=srv;User ID=anna;Password=s3cret;Initial Catalog=hl");
    p.PersonalRate = 12.5;
    // A line with an empty caption and a blank line are skipped. A value may contain a colon, so
    // only the first colon separates the caption from the values.
    p.subPopulateMetadataList(QStringLiteral("Customer:Alpha;Beta;\r\n:Skipped;\r\n\r\nTask:Run:Fast;\r\n"));
    ASSERT_EQ(p.MetaDataLists.size(), 2);
    EXPECT_EQ(p.MetaDataLists[1].MetaDic.Keys(), QStringList{QStringLiteral("Run:Fast")});
    const QString body = p.fncBuildBody();
    // The body lines are, in order: choice, value, rate, the three filters as True or False, and
    // then the meta list lines.
    EXPECT_EQ(body, QStringLiteral("3\r\nProvider=SQLOLEDB;Data Source=srv;User ID=anna;Password=s3cret;Initial Catalog=hl\r\n"
                                   "12.5\r\nTrue\r\nTrue\r\nTrue\r\nCustomer:Alpha;Beta;\r\nTask:Run:Fast;\r\n"));
    // Passing true removes the password from a connection string value but keeps the rest of it.
    EXPECT_FALSE(p.fncBuildBody(true).contains(QStringLiteral("s3cret"))) << "the calendar never carries the password";
    EXPECT_TRUE(p.fncBuildBody(true).contains(QStringLiteral("User ID=anna")));

    cPersonalSettings q;
    q.FromString(body);
    EXPECT_EQ(q.ReportValue, p.ReportValue);
    EXPECT_EQ(q.fncMetadataList(), p.fncMetadataList());

    // Six value lines and no list: seven pieces, read. Five: ignored.
    cPersonalSettings six;
    // The text is split on CRLF. Six lines ending in CRLF give seven pieces, which is enough to be
    // read. Flags read "false" without regard to case, and "0" also reads as false.
    six.FromString(QStringLiteral("1\r\nhttp://w/\r\n3\r\nFalse\r\nfalse\r\n0\r\n"));
    EXPECT_EQ(six.ReportChoice, 1);
    EXPECT_FALSE(six.FilterEvents || six.FilterPrivate || six.FilterRecurring);
    cPersonalSettings five;
    // Five lines give six pieces, too few to read, so the text is ignored and the choice stays 2.
    five.FromString(QStringLiteral("1\r\nhttp://w/\r\n3\r\nFalse\r\nFalse\r\n"));
    EXPECT_EQ(five.ReportChoice, 2);
    // A first line that is no number keeps target and value but reads the rest.
    cPersonalSettings word;
    // A non-numeric first line leaves the choice at 2, while the rate, the flags and the one meta
    // list are still read.
    word.FromString(QStringLiteral("x\r\nhttp://w/\r\n4\r\nFalse\r\nTrue\r\nTrue\r\nTask:Run;\r\n"));
    EXPECT_EQ(word.ReportChoice, 2);
    EXPECT_EQ(word.PersonalRate, 4.0);
    EXPECT_FALSE(word.FilterEvents);
    ASSERT_EQ(word.MetaDataLists.size(), 1);

    // A single line without CRLF leaves the lists alone.
    word.subPopulateMetadataList(QStringLiteral("Other:x;"));
    EXPECT_EQ(word.MetaDataLists[0].Caption, QStringLiteral("Task"));
    // fncJoinDic writes each key followed by the separator, including the last key.
    EXPECT_EQ(cPersonalSettings::fncJoinDic(p.MetaDataLists[0].MetaDic, QStringLiteral(";")), QStringLiteral("Alpha;Beta;"));
}

TEST_F(PersonalSettings, ConnectionStringsLoseOnlyTheirPassword) {
    struct Case { const char* in; const char* out; };
    // The password, whether given as Password or PWD, is removed together with its separator. This
    // includes a quoted value that contains a semicolon and a password at the start. A string
    // without a password is unchanged.
    const Case cases[] = {
        {"Provider=SQLOLEDB;Password=x;User ID=a", "Provider=SQLOLEDB;User ID=a"},
        {"Provider=SQLOLEDB;User ID=a;PWD=\"x;y\"", "Provider=SQLOLEDB;User ID=a"},
        {"Password=x;Data Source=s", "Data Source=s"},
        {"Provider=SQLOLEDB;Integrated Security=SSPI", "Provider=SQLOLEDB;Integrated Security=SSPI"},
    };
    for (const Case& c : cases) EXPECT_EQ(fncRedactConnectionString(QString::fromLatin1(c.in)), QString::fromLatin1(c.out));
}
