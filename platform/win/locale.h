#pragma once
// System and user locale, as the old platform numbered them (locale identifiers), mapped
// from the POSIX locale of the process.
//
// The system locale decides the language of the user interface; it is taken from LC_ALL,
// then LC_MESSAGES, then LANG. The user locale decides number, date and list formats; it is
// taken from LC_ALL, then LC_TIME, then LC_NUMERIC, then LANG. Tests and programs can set
// either by name.
#include <QLocale>
#include <QString>
#include <optional>

namespace win {

using LCID = quint32;

constexpr LCID LOCALE_USER_DEFAULT = 0x400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x800;

// Locale information items that the system's code asks for.
enum LocaleItem {
    LOCALE_SLIST = 0x0C,        // list separator
    LOCALE_SDECIMAL = 0x0E,     // decimal separator
    LOCALE_STHOUSAND = 0x0F,    // digit grouping symbol
    LOCALE_SSHORTDATE = 0x1F,   // short date format
    LOCALE_SLONGDATE = 0x20,    // long date format
    LOCALE_STIMEFORMAT = 0x1003,
    LOCALE_SNAME = 0x5C,        // "de-AT"
};

// "de_AT.UTF-8" -> 3079; unknown or C/POSIX locales give 1033 (English, United States).
LCID lcidFromPosixName(const QString& posixName);
// 3079 -> "de_AT"; unknown identifiers give "en_US".
QString posixNameFromLcid(LCID lcid);

LCID GetSystemDefaultLCID();
LCID GetUserDefaultLCID();

// The POSIX names in effect (after overrides), e.g. "de_AT.UTF-8".
QString systemLocaleName();
QString userLocaleName();

// Overrides for tests and for programs that are told their locale; an empty optional
// returns to the environment.
void setSystemLocaleName(std::optional<QString> name);
void setUserLocaleName(std::optional<QString> name);

// The Qt locale of a locale identifier. LOCALE_USER_DEFAULT and LOCALE_SYSTEM_DEFAULT give
// the locale of the POSIX name itself, its language, script and country, whether or not the
// table holds an identifier of it (an identifier stands for the language choice alone there).
QLocale qlocaleFor(LCID lcid);
inline QLocale userLocale() { return qlocaleFor(LOCALE_USER_DEFAULT); }

// The desktop's short date format of a locale: Qt's short format with four-digit years.
QString shortDateFormat(const QLocale& locale);

// GetLocaleInfo: the text of one item, or std::nullopt when the locale has no such item.
std::optional<QString> GetLocaleInfo(LCID lcid, LocaleItem item);

}  // namespace win
