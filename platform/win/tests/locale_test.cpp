#include "platform/win/locale.h"

#include <gtest/gtest.h>

using namespace win;

TEST(Locale, PosixNamesMapToLocaleIdentifiers) {
    struct Case { const char* posix; LCID lcid; };
    const Case cases[] = {
        {"de_AT.UTF-8", 3079}, {"de_DE.UTF-8", 1031}, {"de_CH", 2055}, {"pt_BR.UTF-8", 1046},
        {"pt_PT.UTF-8", 2070}, {"en_US.UTF-8", 1033}, {"en_GB.UTF-8", 2057}, {"nn_NO.UTF-8", 2068},
        {"nb_NO.UTF-8", 1044}, {"sv_FI.UTF-8", 2077}, {"es_ES.UTF-8", 3082}, {"es_MX", 2058},
        {"fr_CA.UTF-8@euro", 3084}, {"C", 1033}, {"POSIX", 1033}, {"C.UTF-8", 1033}, {"", 1033},
        {"de", 1031}, {"xx_YY", 1033}, {"de_BE.UTF-8", 1031}, {"ar_EG.UTF-8", 3073}, {"ar_SA.UTF-8", 1025},
        {"fa_IR.UTF-8", 1065}, {"hi_IN", 1081},
    };
    for (const auto& c : cases) EXPECT_EQ(lcidFromPosixName(QString::fromLatin1(c.posix)), c.lcid) << c.posix;
}

TEST(Locale, SystemAndUserLocalesAreSeparate) {
    setSystemLocaleName(QStringLiteral("de_AT.UTF-8"));
    setUserLocaleName(QStringLiteral("en_US.UTF-8"));
    EXPECT_EQ(GetSystemDefaultLCID(), 3079u);
    EXPECT_EQ(GetUserDefaultLCID(), 1033u);
    setSystemLocaleName(std::nullopt);
    setUserLocaleName(std::nullopt);
}

TEST(Locale, ListSeparatorFollowsTheUserLocale) {
    struct Case { const char* posix; const char* sep; };
    for (const Case& c : {Case{"de_DE.UTF-8", ";"}, Case{"en_US.UTF-8", ","}, Case{"fr_FR.UTF-8", ";"},
                          Case{"en_GB.UTF-8", ","}, Case{"sv_SE.UTF-8", ";"}}) {
        setUserLocaleName(QString::fromLatin1(c.posix));
        EXPECT_EQ(GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SLIST).value(), QString::fromLatin1(c.sep)) << c.posix;
    }
    setUserLocaleName(std::nullopt);
}

TEST(Locale, ShortDatesHaveFourDigitYears) {
    EXPECT_EQ(shortDateFormat(QLocale(QStringLiteral("de_DE"))), QStringLiteral("dd.MM.yyyy"));
    EXPECT_EQ(shortDateFormat(QLocale(QStringLiteral("en_US"))), QStringLiteral("M/d/yyyy"));
}

// The user's formats are those of the user's own country and script, also where the table
// has no identifier of it: Egypt's are not Saudi Arabia's, Belgium's German not Germany's.
TEST(Locale, TheUserLocaleIsTheUsersOwnCountry) {
    struct Case {
        const char* posix;
        const char* qtName;
        QLocale::Script script;
    };
    const Case cases[] = {
        {"ar_EG.UTF-8", "ar_EG", QLocale::ArabicScript},   {"de_BE.UTF-8", "de_BE", QLocale::LatinScript},
        {"de_CH.UTF-8", "de_CH", QLocale::LatinScript},    {"sr_RS@latin", "sr_Latn_RS", QLocale::LatinScript},
        {"sr_RS.UTF-8", "sr_RS", QLocale::CyrillicScript}, {"C.UTF-8", "en_US", QLocale::LatinScript},
        {"xx_YY", "en_US", QLocale::LatinScript},
    };
    for (const Case& c : cases) {
        setUserLocaleName(QString::fromLatin1(c.posix));
        const QLocale used = userLocale();
        const QLocale own(QString::fromLatin1(c.qtName));
        EXPECT_EQ(used.territory(), own.territory()) << c.posix;
        EXPECT_EQ(used.language(), own.language()) << c.posix;
        EXPECT_EQ(used.script(), c.script) << c.posix;
    }
    setUserLocaleName(std::nullopt);
}
