// Every locale installed on the machine (`locale -a`), as its users meet the program: the
// numbers it shows and the forms people type there read back as the same number, the date
// field reads back what it shows, a period's filter finds the period's appointments, a
// sheet row's day cell reads back as its day, and the locale's formats are its own country's.
// The sweep prints the failing locales of each kind, so that a fault shows as a kind.
#include "common/runtime/errorhandling.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "platform/outlook/filter.h"
#include "platform/owc/sheetstore.h"
#include "platform/vb/conversions.h"
#include "platform/vb/datefield.h"
#include "platform/vb/error.h"
#include "platform/vb/localtime.h"
#include "platform/win/locale.h"
#include "reporting/reportops.h"
#include "tests/support/seams.h"

#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

// The locales `locale -a` lists, each language, territory and modifier once ("de_DE.utf8"
// and "de_DE" are one), without C and POSIX.
QStringList installedLocales() {
    QProcess p;
    p.start(QStringLiteral("locale"), {QStringLiteral("-a")});
    p.waitForFinished(60000);
    QStringList names;
    QStringList seen;
    for (const QString& line : QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QString name = line.trimmed();
        if (!name.contains(QLatin1Char('_'))) continue;
        QString bare = name.section(QLatin1Char('.'), 0, 0);
        if (const qsizetype at = name.indexOf(QLatin1Char('@')); at >= 0 && !bare.contains(QLatin1Char('@')))
            bare += name.mid(at);
        if (seen.contains(bare)) continue;
        seen << bare;
        names << name;
    }
    return names;
}

// The Qt locale of a POSIX name as Qt itself reads it ("sr_RS@latin" in its Latin script).
QLocale ownLocale(const QString& posixName) {
    QString bare = posixName.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    if (posixName.contains(QLatin1String("@latin"))) bare.replace(QLatin1Char('_'), QLatin1String("_Latn_"));
    if (posixName.contains(QLatin1String("@cyrillic"))) bare.replace(QLatin1Char('_'), QLatin1String("_Cyrl_"));
    return QLocale(bare);
}

class UserLocale {
public:
    explicit UserLocale(const QString& name) { win::setUserLocaleName(name); }
    ~UserLocale() { win::setUserLocaleName(std::nullopt); }
};

// An ASCII number text ("1234.50") with its whole digits grouped by threes with a separator
// and the given decimal separator.
QString grouped(const QString& plain, const QString& separator, const QString& decimal) {
    const qsizetype point = plain.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? plain : plain.left(point);
    const QString rest = point < 0 ? QString() : plain.mid(point + 1);
    for (qsizetype at = whole.size() - 3; at > 0; at -= 3) whole.insert(at, separator);
    return rest.isEmpty() ? whole : whole + decimal + rest;
}

QString shown(const QString& text) {
    QString out;
    for (QChar c : text) {
        if (c.unicode() < 128 && c.isPrint()) out += c;
        else out += QStringLiteral("<%1>").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return text + QStringLiteral(" [") + out + QLatin1Char(']');
}

// Each check gives the failure of one locale as a text, or an empty text.

QString mapFailure(const QString& name) {
    const QLocale own = ownLocale(name);
    const QLocale used = win::numberLocale();
    if (own.language() == QLocale::C) return {};  // a language Qt does not know has no formats of its own
    if (used.language() != own.language() || used.territory() != own.territory() || used.script() != own.script())
        return QStringLiteral("formats of %1, not of %2").arg(used.name(), own.name());
    return {};
}

QString numberFailure() {
    const QLocale locale = win::numberLocale();
    QLocale noGroups = locale;
    noGroups.setNumberOptions(QLocale::OmitGroupSeparator);
    const QString decimal = locale.decimalPoint();
    for (const double v : {0.75, 8.0, 12.5, 1234.5, 1234567.25}) {
        QStringList texts = {vb::CStr(v), locale.toString(v, 'f', 2), noGroups.toString(v, 'f', 2)};
        // What people type there: ASCII digits with the locale's decimal separator, grouped
        // with an apostrophe, a blank, a no-break or a narrow no-break space.
        const QString ascii = QString::number(v, 'f', 2);
        for (const QString& g : {QStringLiteral("'"), QStringLiteral(" "), QStringLiteral("\u00A0"), QStringLiteral("\u202F")})
            texts << grouped(ascii, g, decimal);
        for (const QString& text : texts) {
            const auto read = vb::ParseNumber(text);
            if (!read || std::fabs(*read - v) > 1e-9)
                return QStringLiteral("%1 read as %2").arg(shown(text), read ? QString::number(*read) : QStringLiteral("nothing"));
        }
        // Hours as the sheet shows them and as they are typed into it.
        if (v < 10000)
            for (const QString& text : {hl::fncHoursText(v), noGroups.toString(v, 'f', 2)}) {
                const auto read = hl::fncParseHours(text);
                if (!read || std::fabs(*read - v) > 1e-9)
                    return QStringLiteral("hours %1 read as %2").arg(shown(text), read ? QString::number(*read) : QStringLiteral("nothing"));
            }
    }
    return {};
}

QString dateFailure() {
    const QDateTime values[] = {vb::LocalDateTime(QDate(2026, 11, 3), QTime(14, 45)),
                                vb::LocalDateTime(QDate(2027, 1, 7), QTime(9, 5)),
                                vb::LocalDateTime(QDate(2026, 12, 28), QTime(0, 0))};
    for (const bool withTime : {false, true}) {
        vb::DateField field(nullptr, withTime);
        for (const QDateTime& value : values) {
            field.setDateTime(value);
            const QString text = field.text();
            const auto read = vb::ReadDateTime(text, win::timeLocale());
            const bool same = read && read->date == value.date() && (!withTime || read->time == value.time());
            if (!same)
                return QStringLiteral("%1 read as %2").arg(shown(text), read && read->date ? read->date->toString(Qt::ISODate)
                                                                                           : QStringLiteral("nothing"));
        }
    }
    return {};
}

// The country's own calendar where it is not the Gregorian: the year of 3 November 2026 in it.
int ownCalendarYear(const QLocale& locale) {
    switch (locale.territory()) {
    case QLocale::Thailand: return 2569;
    case QLocale::Iran:
    case QLocale::Afghanistan: return 1405;
    case QLocale::SaudiArabia: return 1448;
    default: return 0;
    }
}

// A date typed with the year of the country's own calendar is read as that day or refused,
// never taken as a day of that year of the Gregorian calendar.
QString calendarFailure() {
    const QLocale locale = win::timeLocale();
    const int year = ownCalendarYear(locale);
    if (!year) return {};
    const QDate day(2026, 11, 3);
    QString text = locale.toString(day, win::shortDateFormat(locale));
    text.replace(locale.toString(day, QStringLiteral("yyyy")), locale.toString(year).remove(locale.groupSeparator()));
    const auto read = vb::ReadDateTime(text, locale, vb::DateForms::Typed, QDate(2026, 11, 1));
    if (read && read->date && *read->date != day)
        return QStringLiteral("%1 read as %2").arg(shown(text), read->date->toString(Qt::ISODate));
    return {};
}

QString filterFailure() {
    const QDate first(2026, 11, 2), last(2026, 11, 8);
    const QString text = hl::fncPeriodFilter(first, last);
    std::shared_ptr<const outlook::Filter> filter;
    try {
        filter = outlook::Filter::parse(text);
    } catch (const std::exception& e) {
        return QStringLiteral("%1 refused: %2").arg(shown(text), QString::fromUtf8(e.what()));
    }
    const std::pair<QDateTime, bool> items[] = {{vb::LocalDateTime(first, QTime(0, 0)), true},
                                                {vb::LocalDateTime(last, QTime(23, 30)), true},
                                                {vb::LocalDateTime(QDate(2026, 11, 5), QTime(14, 45)), true},
                                                {vb::LocalDateTime(first.addDays(-1), QTime(23, 59)), false},
                                                {vb::LocalDateTime(last.addDays(2), QTime(0, 0)), false}};
    for (const auto& [start, inside] : items) {
        bool found = false;
        try {
            found = filter->matches([&](const QString& property) -> QVariant {
                return property.compare(QLatin1String("Start"), Qt::CaseInsensitive) == 0 ? QVariant(start) : QVariant();
            });
        } catch (const std::exception& e) {
            return QStringLiteral("%1: %2").arg(shown(text), QString::fromUtf8(e.what()));
        }
        if (found != inside)
            return QStringLiteral("%1 %2 %3").arg(shown(text), inside ? QStringLiteral("misses") : QStringLiteral("finds"),
                                                  start.toString(Qt::ISODate));
    }
    return {};
}

QString dayCellFailure() {
    for (QDate day(2026, 11, 2); day <= QDate(2026, 11, 8); day = day.addDays(1)) {
        const QString text = hl::fncDayText(day);
        const QDate read = hl::fncDayKeyDate(text);
        if (read != day) return QStringLiteral("%1 read as %2").arg(shown(text), read.toString(Qt::ISODate));
    }
    return {};
}

// The general date-and-time text (a sheet cell in General format holding a date) of fixed
// moments: no leftover of the time zone field, and read back to the moment.
QString generalDateFailure() {
    const QDateTime values[] = {vb::LocalDateTime(QDate(2026, 11, 3), QTime(14, 45)),
                                vb::LocalDateTime(QDate(2027, 1, 7), QTime(9, 5, 7)),
                                vb::LocalDateTime(QDate(2026, 12, 28), QTime(0, 0, 1)),
                                vb::LocalDateTime(QDate(1899, 12, 30), QTime(23, 59, 59))};
    static const QRegularExpression leftover(QStringLiteral("[(\\[]\\s*[)\\]]|^[\\s,;]|[\\s,;]$"));
    for (const QDateTime& value : values) {
        const QString text = owc::formatValue(QVariant(value), QStringLiteral("General"));
        if (text != vb::FormatGeneralDate(value)) return QStringLiteral("the cell shows %1").arg(shown(text));
        if (leftover.match(text).hasMatch()) return QStringLiteral("%1 holds a leftover").arg(shown(text));
        try {
            if (const QDateTime read = vb::CDate(text); read != value)
                return QStringLiteral("%1 read as %2").arg(shown(text), read.toString(Qt::ISODate));
        } catch (const vb::Error&) {
            return QStringLiteral("%1 refused").arg(shown(text));
        }
    }
    return {};
}

TEST(EveryLocale, ReadsBackWhatItShowsAndExchangesNothingInTheLocale) {
    const QStringList locales = installedLocales();
    ASSERT_GT(locales.size(), 1) << "locale -a lists no locale";
    const std::pair<const char*, QString (*)(const QString&)> checks[] = {
        {"locale map", mapFailure},
        {"numbers", [](const QString&) { return numberFailure(); }},
        {"date field", [](const QString&) { return dateFailure(); }},
        {"own calendar", [](const QString&) { return calendarFailure(); }},
        {"period filter", [](const QString&) { return filterFailure(); }},
        {"day cell", [](const QString&) { return dayCellFailure(); }},
        {"general date", [](const QString&) { return generalDateFailure(); }},
    };
    std::map<QString, QStringList> failures;
    for (const QString& name : locales) {
        const UserLocale user(name);
        for (const auto& [kind, check] : checks) {
            const QString failure = check(name);
            if (!failure.isEmpty()) failures[QString::fromLatin1(kind)] << name + QStringLiteral(": ") + failure;
        }
    }
    QString report;
    for (const auto& [kind, list] : failures) {
        report += QStringLiteral("%1: %2 of %3 locales fail\n").arg(kind).arg(list.size()).arg(locales.size());
        for (const QString& line : list) report += QStringLiteral("  ") + line + QLatin1Char('\n');
    }
    std::printf("%d locales swept\n", int(locales.size()));
    EXPECT_TRUE(failures.empty()) << report.toStdString();
}

// Numbers and times set apart, as a desktop's "Formats" and "Language" do: one locale per way
// of writing a number (minus, groups, decimal sign, digits) taken as numbers, one per way of
// writing a date and time (order, separators, marks, digits) taken as times, every pair of
// them: a typed rate and hours are read as the number locale writes them, a typed date and
// time as the time locale writes it, and the general date-and-time text reads back.
namespace {

struct Categories {
    Categories(const QString& numbers, const QString& times) {
        win::setLocaleName(win::LocaleCategory::Numeric, numbers);
        win::setLocaleName(win::LocaleCategory::Time, times);
    }
    ~Categories() { win::setUserLocaleName(std::nullopt); }
};

QString numberStyle(const QLocale& l) { return vb::PlainDigits(l.toString(-1234567.25, 'f', 2)) + l.zeroDigit(); }
QString timeStyle(const QLocale& l) {
    return vb::PlainDigits(l.toString(vb::LocalDateTime(QDate(2026, 12, 7), QTime(14, 45)),
                                      win::shortDateFormat(l) + QLatin1Char(' ') + vb::TimeFormat(l, QLocale::ShortFormat))) +
           l.zeroDigit();
}

// The first installed locale of each style.
QStringList oneOfEachStyle(const QStringList& locales, QString (*style)(const QLocale&)) {
    QStringList chosen, seen;
    for (const QString& name : locales) {
        const UserLocale user(name);
        const QString s = style(win::numberLocale());
        if (seen.contains(s)) continue;
        seen << s;
        chosen << name;
    }
    return chosen;
}

QString rateFailure() {
    const QLocale numbers = win::numberLocale();
    QLocale noGroups = numbers;
    noGroups.setNumberOptions(QLocale::OmitGroupSeparator);
    for (const double v : {12.5, 1234.5, 0.75}) {
        // "12,500" is twelve and a half where the decimal sign is a comma.
        for (const QString& text : {numbers.toString(v, 'f', 3), noGroups.toString(v, 'f', 2), vb::CStr(v)}) {
            const auto read = vb::ParseNumber(text);
            if (!read || std::fabs(*read - v) > 1e-9)
                return QStringLiteral("rate %1 read as %2").arg(shown(text), read ? QString::number(*read) : QStringLiteral("nothing"));
        }
        const QString hours = noGroups.toString(v, 'f', 2);
        const auto read = hl::fncParseHours(hours);
        if (!read || std::fabs(*read - v) > 1e-9)
            return QStringLiteral("hours %1 read as %2").arg(shown(hours), read ? QString::number(*read) : QStringLiteral("nothing"));
    }
    return {};
}

QString typedDateFailure(hltest::ScriptedDialogs& dialogs) {
    const QLocale times = win::timeLocale();
    // The day and month differ, so that an order taken from the wrong locale shows.
    const QDateTime value = vb::LocalDateTime(QDate(2026, 12, 7), QTime(14, 45));
    const QDateTime earlier = vb::LocalDateTime(QDate(2025, 1, 20), QTime(8, 0));
    const QString typed = times.toString(value.date(), win::shortDateFormat(times)) + QLatin1Char(' ') +
                          times.toString(value.time(), vb::TimeFormat(times, QLocale::ShortFormat));
    vb::DateField field(nullptr, true);
    field.setDateTime(earlier);
    field.setText(typed);
    const size_t boxes = dialogs.shown.size();
    if (!field.commit() || field.dateTime() != value || dialogs.shown.size() != boxes)
        return QStringLiteral("typed %1 taken as %2").arg(shown(typed), field.dateTime().toString(Qt::ISODate));
    return {};
}

}  // namespace

TEST(EveryLocalePair, ReadsNumbersAndDatesEachInItsOwnCategory) {
    hltest::Sandbox sandbox;
    const QStringList locales = installedLocales();
    ASSERT_GT(locales.size(), 1) << "locale -a lists no locale";
    const QStringList numberLocales = oneOfEachStyle(locales, numberStyle);
    const QStringList timeLocales = oneOfEachStyle(locales, timeStyle);
    QStringList failures;
    for (const QString& numbers : numberLocales)
        for (const QString& times : timeLocales) {
            const Categories categories(numbers, times);
            for (const QString& failure : {rateFailure(), typedDateFailure(sandbox.dialogs()), generalDateFailure()})
                if (!failure.isEmpty()) failures << QStringLiteral("numbers %1, times %2: %3").arg(numbers, times, failure);
        }
    std::printf("%d number and %d time locales paired\n", int(numberLocales.size()), int(timeLocales.size()));
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " pairs fail\n" << failures.mid(0, 60).join(QLatin1Char('\n')).toStdString();
}

// The sentences about a row whose appointment went from the calendar are the user's
// language's, in every language of the phrase table, and name the row, its subject and the
// day it went to.
TEST(EveryLanguage, SaysWhatBecameOfARowsAppointment) {
    hl::resetErrorState();
    hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
    const UserLocale user(QStringLiteral("en_US.UTF-8"));
    hl::AppointmentFate deleted, moved;
    deleted.deleted = true;
    moved.movedTo = QDate(2024, 1, 17);
    hl::LoadLanguages(4);
    const QString english = hl::fncRowGoneSentence(deleted, 3, QStringLiteral("O'Neil & Co 50%"));
    EXPECT_EQ(english, QStringLiteral("The appointment of row 3 (“O'Neil & Co 50%”) was deleted in the calendar."));
    QStringList seen;
    for (short column = 1; column <= 16; ++column) {
        SCOPED_TRACE(column);
        hl::LoadLanguages(column);
        for (const hl::AppointmentFate& fate : {deleted, moved}) {
            const QString said = hl::fncRowGoneSentence(fate, 3, QStringLiteral("O'Neil & Co 50%"));
            EXPECT_TRUE(said.contains(QLatin1String("3")) && said.contains(QLatin1String("O'Neil & Co 50%"))) << said.toStdString();
            if (fate.movedTo.isValid()) { EXPECT_TRUE(said.contains(QLatin1String("1/17/2024"))) << said.toStdString(); }
            EXPECT_FALSE(said.contains(QLatin1Char('%') + QLatin1String("1"))) << said.toStdString();
            seen << said;
        }
        for (const QString& phrase : {hl::LNGROWNOTWRITTEN, hl::LNGROWGONEDURING, hl::LNGROWREPORTEDNODATE, hl::LNGROWNOTREPORTED,
                                      hl::LNGNOOTHERROWREPORTED, hl::LNGONEOTHERROWREPORTED, hl::LNGREREADROW, hl::LNGREREADROWS})
            EXPECT_FALSE(phrase.isEmpty());
    }
    seen.removeDuplicates();
    EXPECT_EQ(seen.size(), 32) << "each language says it in its own words";
    hl::LoadLanguages(4);
}

}  // namespace
