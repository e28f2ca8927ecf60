/*
 * Maps POSIX locale names, taken from overrides or from the LC_ALL, category and LANG variables,
 * to the desktop's numeric locale identifiers and to QLocale objects, and answers locale queries
 * from them. kLocales links names and identifiers both ways. lcidFromPosixName falls back to a
 * language's first entry and then to 1033, and posixNameFromLcid falls back to en_US. Three
 * per-category overrides in a static array come before the environment. GetLocaleInfo uses
 * timeLocale() for the user default's date and time items, and qlocaleFor otherwise.
 */
#include "platform/win/locale.h"

#include <QHash>
#include <QRegularExpression>
#include <cstdlib>

namespace win {
namespace {

struct LcidName {
    LCID lcid;
    const char* name;
};

// Language and territory -> locale identifier. The first entry of a language is its
// default when only the language is given ("de" -> de_DE).
constexpr LcidName kLocales[] = {
    {1033, "en_US"}, {2057, "en_GB"}, {3081, "en_AU"}, {4105, "en_CA"}, {5129, "en_NZ"},
    {6153, "en_IE"}, {7177, "en_ZA"}, {16393, "en_IN"}, {18441, "en_SG"}, {13321, "en_PH"},
    {1031, "de_DE"}, {3079, "de_AT"}, {2055, "de_CH"}, {5127, "de_LI"}, {4103, "de_LU"},
    {1036, "fr_FR"}, {2060, "fr_BE"}, {3084, "fr_CA"}, {4108, "fr_CH"}, {5132, "fr_LU"}, {6156, "fr_MC"},
    {3082, "es_ES"}, {2058, "es_MX"}, {11274, "es_AR"}, {16394, "es_BO"}, {13322, "es_CL"},
    {9226, "es_CO"}, {5130, "es_CR"}, {7178, "es_DO"}, {12298, "es_EC"}, {4106, "es_GT"},
    {18442, "es_HN"}, {19466, "es_NI"}, {6154, "es_PA"}, {10250, "es_PE"}, {20490, "es_PR"},
    {15370, "es_PY"}, {17418, "es_SV"}, {14346, "es_UY"}, {8202, "es_VE"}, {21514, "es_US"},
    {1043, "nl_NL"}, {2067, "nl_BE"},
    {1040, "it_IT"}, {2064, "it_CH"},
    {2070, "pt_PT"}, {1046, "pt_BR"},
    {1030, "da_DK"}, {1029, "cs_CZ"}, {1035, "fi_FI"}, {1032, "el_GR"}, {1032, "el_CY"},
    {1044, "nb_NO"}, {1044, "no_NO"}, {2068, "nn_NO"},
    {1053, "sv_SE"}, {2077, "sv_FI"},
    {1060, "sl_SI"}, {1055, "tr_TR"}, {1049, "ru_RU"}, {1058, "uk_UA"}, {1045, "pl_PL"},
    {1038, "hu_HU"}, {1051, "sk_SK"}, {1050, "hr_HR"}, {1048, "ro_RO"}, {1026, "bg_BG"},
    {1061, "et_EE"}, {1062, "lv_LV"}, {1063, "lt_LT"}, {1039, "is_IS"}, {1037, "he_IL"},
    {1025, "ar_SA"}, {1041, "ja_JP"}, {1042, "ko_KR"}, {2052, "zh_CN"}, {1028, "zh_TW"},
    {3076, "zh_HK"}, {1054, "th_TH"}, {1066, "vi_VN"}, {1057, "id_ID"}, {1086, "ms_MY"},
    {1081, "hi_IN"}, {1065, "fa_IR"}, {1027, "ca_ES"}, {1069, "eu_ES"}, {1110, "gl_ES"},
    {1106, "cy_GB"}, {2108, "ga_IE"}, {1052, "sq_AL"}, {1071, "mk_MK"}, {2074, "sr_RS"},
    {1059, "be_BY"}, {1087, "kk_KZ"}, {1068, "az_AZ"}, {1079, "ka_GE"}, {1067, "hy_AM"},
    {3073, "ar_EG"}, {2049, "ar_IQ"}, {4097, "ar_LY"}, {5121, "ar_DZ"}, {6145, "ar_MA"}, {7169, "ar_TN"},
    {8193, "ar_OM"}, {9217, "ar_YE"}, {10241, "ar_SY"}, {11265, "ar_JO"}, {12289, "ar_LB"}, {13313, "ar_KW"},
    {14337, "ar_AE"}, {15361, "ar_BH"}, {16385, "ar_QA"},
    {8201, "en_JM"}, {10249, "en_BZ"}, {11273, "en_TT"}, {12297, "en_ZW"}, {15369, "en_HK"}, {17417, "en_MY"},
    {4100, "zh_SG"}, {5124, "zh_MO"},
    {1093, "bn_IN"}, {2117, "bn_BD"}, {1095, "gu_IN"}, {1094, "pa_IN"}, {1097, "ta_IN"}, {1098, "te_IN"},
    {1099, "kn_IN"}, {1100, "ml_IN"}, {1102, "mr_IN"}, {1056, "ur_PK"}, {1121, "ne_NP"}, {1115, "si_LK"},
    {1078, "af_ZA"}, {1089, "sw_KE"}, {1104, "mn_MN"}, {1107, "km_KH"}, {1108, "lo_LA"}, {1118, "am_ET"},
    {1123, "ps_AF"}, {1124, "fil_PH"}, {1122, "fy_NL"}, {1134, "lb_LU"}, {1082, "mt_MT"}, {1080, "fo_FO"},
    {1076, "xh_ZA"}, {1077, "zu_ZA"}, {1074, "tn_ZA"}, {1150, "br_FR"}, {1154, "oc_FR"}, {1169, "gd_GB"},
    {1135, "kl_GL"}, {1091, "uz_UZ"}, {1064, "tg_TJ"}, {1088, "ky_KG"}, {1092, "tt_RU"}, {5146, "bs_BA"},
};

// One slot per category, indexed by the category's underlying value, which must stay below 3.
std::optional<QString>& override(LocaleCategory category) {
    static std::optional<QString> names[3];
    return names[static_cast<int>(category)];
}

// "LANG" is reached only for a value outside the three cases.
const char* variableOf(LocaleCategory category) {
    switch (category) {
    case LocaleCategory::Numeric: return "LC_NUMERIC";
    case LocaleCategory::Time: return "LC_TIME";
    case LocaleCategory::Messages: return "LC_MESSAGES";
    }
    return "LANG";
}

// The first variable that is set and not empty wins. When none is, the result is "C", which the
// lookups below treat as en_US.
QString firstEnv(std::initializer_list<const char*> names) {
    for (const char* n : names) {
        const QString v = QString::fromLocal8Bit(qgetenv(n));
        if (!v.isEmpty()) return v;
    }
    return QStringLiteral("C");
}

// "de_AT.UTF-8@euro" -> ("de", "AT")
std::pair<QString, QString> splitPosix(const QString& posixName) {
    // The dot is cut before the '@', so "sr_RS@latin" becomes "sr_RS" and "de-at" becomes ("de",
    // "AT"). A missing part comes back empty, so "de" gives ("de", "").
    QString n = posixName;
    const int dot = n.indexOf(QLatin1Char('.'));
    if (dot >= 0) n.truncate(dot);
    const int at = n.indexOf(QLatin1Char('@'));
    if (at >= 0) n.truncate(at);
    n.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QStringList parts = n.split(QLatin1Char('_'));
    return {parts.value(0).toLower(), parts.value(1).toUpper()};
}

// The Qt locale of a POSIX name: its own language, script and territory ("ar_EG" is
// Egypt's, not Saudi Arabia's; "sr_RS@latin" writes in Latin letters). A language that Qt
// does not know takes the locale of its identifier.
QLocale localeOfName(const QString& posixName) {
    const auto [lang, territory] = splitPosix(posixName);
    // An empty name, C and POSIX all become en_US, the same default that lcidFromPosixName uses.
    if (lang.isEmpty() || lang == QLatin1String("c") || lang == QLatin1String("posix")) return QLocale(QStringLiteral("en_US"));
    QString script;
    if (posixName.contains(QLatin1String("@latin"), Qt::CaseInsensitive)) script = QStringLiteral("_Latn");
    else if (posixName.contains(QLatin1String("@cyrillic"), Qt::CaseInsensitive)) script = QStringLiteral("_Cyrl");
    // Example: "sr_RS@latin" gives lang "sr", script "_Latn" and territory "RS", which is the name
    // "sr_Latn_RS".
    const QLocale own(lang + script + (territory.isEmpty() ? QString() : QLatin1Char('_') + territory));
    // QLocale gives language C for a name it cannot use. The name then goes through the table to
    // an identifier and back to the table's name for it.
    if (own.language() == QLocale::C) return QLocale(posixNameFromLcid(lcidFromPosixName(posixName)));
    return own;
}

}  // namespace

// Example: "de_CH.UTF-8" matches de_CH, which is 2055. "de_BR" has no entry, so the second loop
// takes de_DE, 1031. "de" alone builds "de_", which matches nothing in the first loop.
LCID lcidFromPosixName(const QString& posixName) {
    const auto [lang, territory] = splitPosix(posixName);
    if (lang.isEmpty() || lang == QLatin1String("c") || lang == QLatin1String("posix")) return 1033;
    const QString full = lang + QLatin1Char('_') + territory;
    for (const auto& e : kLocales)
        if (full == QLatin1String(e.name)) return e.lcid;
    // Language only, or a territory we do not list: the language's first entry.
    for (const auto& e : kLocales)
        if (QString::fromLatin1(e.name).startsWith(lang + QStringLiteral("_"))) return e.lcid;
    return 1033;
}

// Returns the first entry with the identifier, so 1044 gives nb_NO, never no_NO, and 1032 gives
// el_GR.
QString posixNameFromLcid(LCID lcid) {
    for (const auto& e : kLocales)
        if (e.lcid == lcid) return QLatin1String(e.name);
    return QStringLiteral("en_US");
}

QString localeName(LocaleCategory category) {
    // A category's override wins even over LC_ALL.
    if (const auto& name = override(category)) return *name;
    // LC_ALL comes before the category's own variable, and LANG comes last.
    return firstEnv({"LC_ALL", variableOf(category), "LANG"});
}

QString systemLocaleName() { return localeName(LocaleCategory::Messages); }

// Example: with LANGUAGE "fr:de:fr" and LANG "de_DE.UTF-8", the result is ["fr", "de",
// "de_DE.UTF-8"]. The bare name drops the encoding and modifier, so "C.UTF-8" returns only itself.
QStringList languageNames() {
    const QString messages = systemLocaleName();
    const QString bare = messages.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    if (bare.isEmpty() || bare == QLatin1String("C") || bare == QLatin1String("POSIX")) return {messages};
    QStringList names;
    // LANGUAGE is read only without a messages override, so an override gives a list of one name.
    if (!override(LocaleCategory::Messages))
        for (const QString& entry : QString::fromLocal8Bit(qgetenv("LANGUAGE")).split(QLatin1Char(':'), Qt::SkipEmptyParts))
            if (!names.contains(entry)) names << entry;
    if (!names.contains(messages)) names << messages;
    return names;
}

void setLocaleName(LocaleCategory category, std::optional<QString> name) { override(category) = std::move(name); }
void setSystemLocaleName(std::optional<QString> name) { setLocaleName(LocaleCategory::Messages, std::move(name)); }
// One name sets both numeric and time; it is copied for the first and moved into the second.
void setUserLocaleName(std::optional<QString> name) {
    setLocaleName(LocaleCategory::Numeric, name);
    setLocaleName(LocaleCategory::Time, std::move(name));
}

// The system identifier follows the messages category, and the user identifier follows the numeric
// one.
LCID GetSystemDefaultLCID() { return lcidFromPosixName(systemLocaleName()); }
LCID GetUserDefaultLCID() { return lcidFromPosixName(localeName(LocaleCategory::Numeric)); }

QLocale localeOf(LocaleCategory category) {
    // Each category's locale is its own, also where the table has no identifier of its
    // country.
    return localeOfName(localeName(category));
}

// The two default identifiers map to categories. Any other identifier goes through the table, so
// one that is not listed gives en_US.
QLocale qlocaleFor(LCID lcid) {
    if (lcid == LOCALE_USER_DEFAULT) return numberLocale();
    if (lcid == LOCALE_SYSTEM_DEFAULT) return localeOf(LocaleCategory::Messages);
    return QLocale(posixNameFromLcid(lcid));
}

QString shortDateFormat(const QLocale& locale) {
    QString f = locale.dateFormat(QLocale::ShortFormat);
    // Example: "dd.MM.yy" becomes "dd.MM.yyyy". A format that already has "yyyy" is left alone,
    // since the replace would turn it into "yyyyyyyy".
    if (!f.contains(QLatin1String("yyyy"))) f.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return f;
}

std::optional<QString> GetLocaleInfo(LCID lcid, LocaleItem item) {
    // Only date and time items of the user default use timeLocale(). For example, LOCALE_SDECIMAL
    // for LOCALE_USER_DEFAULT goes through qlocaleFor and so numberLocale().
    const bool timeItem = item == LOCALE_SSHORTDATE || item == LOCALE_SLONGDATE || item == LOCALE_STIMEFORMAT;
    const QLocale loc = lcid == LOCALE_USER_DEFAULT && timeItem ? timeLocale() : qlocaleFor(lcid);
    switch (item) {
    case LOCALE_SLIST:
        // The desktop's rule: where the decimal separator is a comma, lists are split
        // with a semicolon.
        return loc.decimalPoint() == QLatin1String(",") ? QStringLiteral(";") : QStringLiteral(",");
    case LOCALE_SDECIMAL:
        return loc.decimalPoint();
    case LOCALE_STHOUSAND:
        return loc.groupSeparator();
    case LOCALE_SSHORTDATE:
        return shortDateFormat(loc);
    case LOCALE_SLONGDATE:
        return loc.dateFormat(QLocale::LongFormat);
    case LOCALE_STIMEFORMAT:
        return loc.timeFormat(QLocale::LongFormat);
    case LOCALE_SNAME:
        return loc.bcp47Name();
    }
    // Reached only for an item outside the listed cases.
    return std::nullopt;
}

}  // namespace win
