/*
 * Tests how POSIX locale names become locale identifiers, how the system and user locale names are
 * kept apart, and how each locale category, the language list and the locale information items are
 * picked from the process's locale variables. Tests that set a name through setSystemLocaleName or
 * setUserLocaleName pass std::nullopt at their end, so later tests do not inherit it. The
 * Environment helper does the same for the variables: it clears them for one case and puts them
 * back after it.
 */
#include "platform/win/locale.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace win;

// A name's encoding and modifier do not change its identifier. A language alone, or a territory
// the table lacks, falls back to the language's own identifier: "de" and "de_BE.UTF-8" both give
// 1031, like "de_DE.UTF-8". "C", "POSIX", "C.UTF-8", the empty name and an unknown "xx_YY" all
// give 1033, the same as "en_US.UTF-8".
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

// Setting one name leaves the other alone: in one process the system default follows de_AT (3079)
// while the user default follows en_US (1033).
TEST(Locale, SystemAndUserLocalesAreSeparate) {
    setSystemLocaleName(QStringLiteral("de_AT.UTF-8"));
    setUserLocaleName(QStringLiteral("en_US.UTF-8"));
    EXPECT_EQ(GetSystemDefaultLCID(), 3079u);
    EXPECT_EQ(GetUserDefaultLCID(), 1033u);
    // Both names are reset, and the order does not matter, because each reset clears only its own
    // name.
    setSystemLocaleName(std::nullopt);
    setUserLocaleName(std::nullopt);
}

TEST(Locale, ListSeparatorFollowsTheUserLocale) {
    struct Case { const char* posix; const char* sep; };
    for (const Case& c : {Case{"de_DE.UTF-8", ";"}, Case{"en_US.UTF-8", ","}, Case{"fr_FR.UTF-8", ";"},
                          Case{"en_GB.UTF-8", ","}, Case{"sv_SE.UTF-8", ";"}}) {
        // Each pass overwrites the user name, so only the reset after the loop removes the last
        // one.
        setUserLocaleName(QString::fromLatin1(c.posix));
        EXPECT_EQ(GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SLIST).value(), QString::fromLatin1(c.sep)) << c.posix;
    }
    setUserLocaleName(std::nullopt);
}

// Day and month keep the locale's own padding and order ("dd.MM" against "M/d"), while the year is
// four digits in both.
TEST(Locale, ShortDatesHaveFourDigitYears) {
    EXPECT_EQ(shortDateFormat(QLocale(QStringLiteral("de_DE"))), QStringLiteral("dd.MM.yyyy"));
    EXPECT_EQ(shortDateFormat(QLocale(QStringLiteral("en_US"))), QStringLiteral("M/d/yyyy"));
}

// The user's formats are those of the user's own country and script, also where the table
// has no identifier of it: Egypt's are not Saudi Arabia's, Belgium's German not Germany's.
TEST(Locale, TheUserLocaleIsTheUsersOwnCountry) {
    // script is checked apart from qtName because "sr_RS@latin" and "sr_RS.UTF-8" differ only in
    // the modifier, and that must select Latin or Cyrillic script.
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
    // "C.UTF-8" and the unknown "xx_YY" expect en_US, the same fallback as their identifiers.
    for (const Case& c : cases) {
        setUserLocaleName(QString::fromLatin1(c.posix));
        const QLocale own(QString::fromLatin1(c.qtName));
        // With only the user name set, numbers and times both follow it.
        for (const QLocale& used : {numberLocale(), timeLocale()}) {
            EXPECT_EQ(used.territory(), own.territory()) << c.posix;
            EXPECT_EQ(used.language(), own.language()) << c.posix;
            EXPECT_EQ(used.script(), c.script) << c.posix;
        }
    }
    setUserLocaleName(std::nullopt);
}

namespace {

// The locale variables of the process, set for one case and put back as they were after it.
class Environment {
public:
    // The order here matches the values array of each case, which is indexed with these names, so
    // a reorder must change both.
    static constexpr const char* kNames[] = {"LC_ALL", "LC_NUMERIC", "LC_TIME", "LC_MESSAGES", "LANG", "LANGUAGE"};
    Environment() {
        // An unset variable is saved as std::nullopt, so that it can be told apart from one set to
        // an empty value.
        for (const char* n : kNames) m_saved.emplace_back(n, qEnvironmentVariableIsSet(n) ? std::optional(qgetenv(n)) : std::nullopt);
        // All six variables are cleared, so a case sees only the variables it sets.
        for (const char* n : kNames) qunsetenv(n);
    }
    ~Environment() {
        // Set variables get their saved bytes back, and ones that were unset are removed again.
        for (const auto& [n, v] : m_saved) v ? qputenv(n, *v) : qunsetenv(n);
    }
    void set(const char* name, const char* value) const {
        // An empty value leaves the variable unset, so "" in a case table means absent. No
        // variable can be set to the empty string this way.
        if (*value) qputenv(name, value);
    }
private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};

}  // namespace

// Each category follows its own variable, LC_ALL over it and LANG under it; the language list
// is LANGUAGE and then the messages locale, LANGUAGE not read under a C messages locale.
TEST(Locale, EachCategoryFollowsItsOwnVariable) {
    struct Case {
        const char* all;
        const char* numeric;
        const char* time;
        const char* messages;
        const char* lang;
        const char* language;
        const char* wantNumeric;
        const char* wantTime;
        const char* wantMessages;
        const char* wantLanguages;  // joined with "|"
    };
    // Row one: LC_NUMERIC de_DE and LC_TIME ja_JP win over LANG en_US, which fills only messages.
    // Row five: LANGUAGE "pt_BR:de::pt_BR" becomes "pt_BR|de|de_AT.UTF-8", without the empty entry
    // and the repeated pt_BR, followed by the messages locale. Row eight: with nothing but
    // LANGUAGE set, every category is C and LANGUAGE is not read.
    const Case cases[] = {
        {"", "de_DE.UTF-8", "ja_JP.UTF-8", "", "en_US.UTF-8", "", "de_DE.UTF-8", "ja_JP.UTF-8", "en_US.UTF-8", "en_US.UTF-8"},
        {"", "de_DE.UTF-8", "", "", "en_US.UTF-8", "", "de_DE.UTF-8", "en_US.UTF-8", "en_US.UTF-8", "en_US.UTF-8"},
        {"", "", "en_GB.UTF-8", "fr_FR.UTF-8", "de_CH.UTF-8", "", "de_CH.UTF-8", "en_GB.UTF-8", "fr_FR.UTF-8", "fr_FR.UTF-8"},
        {"sv_SE.UTF-8", "de_DE.UTF-8", "ja_JP.UTF-8", "fr_FR.UTF-8", "en_US.UTF-8", "", "sv_SE.UTF-8", "sv_SE.UTF-8",
         "sv_SE.UTF-8", "sv_SE.UTF-8"},
        {"", "", "", "de_AT.UTF-8", "en_US.UTF-8", "pt_BR:de::pt_BR", "en_US.UTF-8", "en_US.UTF-8", "de_AT.UTF-8",
         "pt_BR|de|de_AT.UTF-8"},
        {"", "", "", "C", "de_DE.UTF-8", "pt_BR:de", "de_DE.UTF-8", "de_DE.UTF-8", "C", "C"},
        {"C.UTF-8", "", "", "", "de_DE.UTF-8", "pt_BR", "C.UTF-8", "C.UTF-8", "C.UTF-8", "C.UTF-8"},
        {"", "", "", "", "", "pt_BR", "C", "C", "C", "C"},
    };
    for (const Case& c : cases) {
        // A fresh Environment for each row keeps one row's variables from leaking into the next;
        // it restores them at the end of the iteration.
        const Environment env;
        const char* values[] = {c.all, c.numeric, c.time, c.messages, c.lang, c.language};
        for (size_t i = 0; i < std::size(values); ++i) env.set(Environment::kNames[i], values[i]);
        const std::string at = std::string("LC_ALL=") + c.all + " LC_NUMERIC=" + c.numeric + " LC_TIME=" + c.time +
                               " LC_MESSAGES=" + c.messages + " LANG=" + c.lang + " LANGUAGE=" + c.language;
        EXPECT_EQ(localeName(LocaleCategory::Numeric), QString::fromLatin1(c.wantNumeric)) << at;
        EXPECT_EQ(localeName(LocaleCategory::Time), QString::fromLatin1(c.wantTime)) << at;
        EXPECT_EQ(systemLocaleName(), QString::fromLatin1(c.wantMessages)) << at;
        EXPECT_EQ(languageNames().join(QLatin1Char('|')), QString::fromLatin1(c.wantLanguages)) << at;
        // Each item of the user's locale information comes from its own category.
        EXPECT_EQ(GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL), numberLocale().decimalPoint()) << at;
        EXPECT_EQ(GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE), shortDateFormat(timeLocale())) << at;
    }
    // A program that sets the messages locale by name is not overruled by LANGUAGE.
    const Environment env;
    env.set("LANGUAGE", "pt_BR");
    env.set("LANG", "en_US.UTF-8");
    // The same variables that gave "pt_BR" first now give only the name the program set.
    setSystemLocaleName(QStringLiteral("de_AT.UTF-8"));
    EXPECT_EQ(languageNames(), QStringList{QStringLiteral("de_AT.UTF-8")});
    setSystemLocaleName(std::nullopt);
    // After the reset, LANGUAGE is read again and the messages locale comes from LANG.
    EXPECT_EQ(languageNames(), (QStringList{QStringLiteral("pt_BR"), QStringLiteral("en_US.UTF-8")}));
}
