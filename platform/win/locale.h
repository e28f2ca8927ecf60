#pragma once
// System and user locale, as the old platform numbered them (locale identifiers), mapped
// from the POSIX locale of the process.
//
// Each locale category serves its own purpose, as POSIX orders them: numbers (and the list
// separator that goes with their decimal sign) follow LC_NUMERIC, dates and times LC_TIME,
// the language of the user interface LC_MESSAGES and the LANGUAGE list; LC_ALL stands over
// each of them and LANG under it. A desktop sets them apart ("Formats" and "Language"), so a
// value shown or typed of one kind always goes through the locale of its own category.
// Tests and programs can set each by name.
#include <QLocale>
#include <QString>
#include <QStringList>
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

LCID GetSystemDefaultLCID();  // of the messages locale
LCID GetUserDefaultLCID();    // of the number locale

enum class LocaleCategory { Numeric, Time, Messages };

// The POSIX name in effect for a category (after overrides), e.g. "de_AT.UTF-8": LC_ALL, then
// the category's own variable, then LANG; "C" when none is set.
QString localeName(LocaleCategory category);
// The messages locale, which picks the language of the user interface.
QString systemLocaleName();

// The languages the user asked for, in order: the entries of LANGUAGE (a colon-separated
// list, "pt_BR:de") and then the messages locale itself. As gettext does, LANGUAGE is not
// read when the messages locale is C or POSIX, nor while a program or test has set the
// messages locale by name.
QStringList languageNames();

// Overrides for tests and for programs that are told their locale; an empty optional
// returns to the environment. setUserLocaleName sets the formats: numbers and times alike.
void setLocaleName(LocaleCategory category, std::optional<QString> name);
void setSystemLocaleName(std::optional<QString> name);
void setUserLocaleName(std::optional<QString> name);

// The Qt locale of a category: the locale of the POSIX name itself, its language, script and
// country, whether or not the table holds an identifier of it.
QLocale localeOf(LocaleCategory category);
// Numbers as people read and type them (LC_NUMERIC).
inline QLocale numberLocale() { return localeOf(LocaleCategory::Numeric); }
// Dates, times, month and weekday names (LC_TIME).
inline QLocale timeLocale() { return localeOf(LocaleCategory::Time); }

// The Qt locale of a locale identifier. LOCALE_USER_DEFAULT gives the number locale and
// LOCALE_SYSTEM_DEFAULT the messages locale, each of its POSIX name (an identifier stands for
// the language choice alone in the table).
QLocale qlocaleFor(LCID lcid);

// The desktop's short date format of a locale: Qt's short format with four-digit years.
QString shortDateFormat(const QLocale& locale);

// GetLocaleInfo: the text of one item, or std::nullopt when the locale has no such item. For
// LOCALE_USER_DEFAULT each item comes from its own category: the list, decimal and group
// separators from the number locale, the date and time formats from the time locale.
std::optional<QString> GetLocaleInfo(LCID lcid, LocaleItem item);

}  // namespace win
