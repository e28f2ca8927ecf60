#pragma once
// Crafted and broken calendar files, for the tests of every program that reads a calendar
// folder: each is put into a folder beside good items, and the reading must skip it (or
// read what it can) with a warning naming the file, list the good items, and never write it.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace outlooktest {

struct CraftedFile {
    const char* name;   // what the case shows
    QString fileName;   // the file (or folder, FIFO, link) placed in the calendar folder
    QByteArray content;  // of a regular file; empty when make is set
    // Makes something other than a regular file; returns false when it cannot be made here.
    std::function<bool(const QString& folder)> make;
    QString warning;     // a text of the warning besides the file's name
    int error = 0;       // the error number whose system text the warning also holds, in the reader's locale
    bool regularFile() const { return !make; }
};

inline QByteArray craftedEvent(const QByteArray& uid, const QByteArray& body, const QByteArray& before = {}) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//crafted//EN\r\n" + before + "BEGIN:VEVENT\r\nUID:" + uid +
           "\r\nDTSTAMP:20240101T000000Z\r\n" + body + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// The system's text of an error number in a locale ("de_DE.UTF-8"), or in this process's.
inline QString systemText(int error, const char* locale = nullptr) {
    if (!locale) return QString::fromLocal8Bit(std::strerror(error));
    const locale_t l = ::newlocale(LC_ALL_MASK, locale, locale_t(0));
    if (!l) return QStringLiteral("(the locale %1 is not installed)").arg(QLatin1String(locale));
    const QString text = QString::fromUtf8(::strerror_l(error, l));
    ::freelocale(l);
    return text;
}

// The files, for a period that holds Wednesday 10 January 2024 (the good items of the
// callers lie on that day). The series that repeat every second or minute start at
// seriesStart (UTC): by default years before the period, so that their expansion must not
// begin at their start; a caller whose list has room for few rows passes a time after its
// good items.
inline std::vector<CraftedFile> craftedFiles(const QByteArray& seriesStart = "20200105T235900Z") {
    std::vector<CraftedFile> out;
    QByteArray nested = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (int i = 0; i < 500000; ++i) nested += "BEGIN:VEVENT\r\n";
    for (int i = 0; i < 500000; ++i) nested += "END:VEVENT\r\n";
    nested += "END:VCALENDAR\r\n";
    out.push_back({"500,000 nested components", "nested.ics", nested, {}, "nested more than"});
    out.push_back({"a TZID that is a path", "tzpath.ics",
                   craftedEvent("tzpath", "DTSTART;TZID=../../../../etc/passwd:20240110T150000\r\nDURATION:PT1H\r\nSUMMARY:tz path\r\n"),
                   {}, "is unknown"});
    out.push_back({"a TZID that is standard input", "tzstdin.ics",
                   craftedEvent("tzstdin", "DTSTART;TZID=../dev/stdin:20240110T160000\r\nDURATION:PT1H\r\nSUMMARY:tz stdin\r\n"),
                   {}, "is unknown"});
    out.push_back({"a time zone whose rule repeats every second", "tzsecondly.ics",
                   craftedEvent("tzsecondly", "DTSTART;TZID=Crafted/Zone:20240110T170000\r\nDURATION:PT1H\r\nSUMMARY:tz secondly\r\n",
                                "BEGIN:VTIMEZONE\r\nTZID:Crafted/Zone\r\nBEGIN:STANDARD\r\nDTSTART:16010101T000000\r\n"
                                "RRULE:FREQ=SECONDLY\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"),
                   {}, "cannot be used"});
    out.push_back({"a duration of 99,999,999 weeks", "weeks.ics",
                   craftedEvent("weeks", "DTSTART:20240110T080000Z\r\nDURATION:P99999999W\r\nSUMMARY:weeks\r\n"), {},
                   "DURATION cannot be read"});
    out.push_back({"a duration beyond 64 bits", "digits.ics",
                   craftedEvent("digits", "DTSTART:20240110T080000Z\r\nDURATION:PT99999999999999999999999S\r\nSUMMARY:digits\r\n"),
                   {}, "DURATION cannot be read"});
    out.push_back({"an end ten thousand years after the start", "longend.ics",
                   craftedEvent("longend", "DTSTART:00010101T000000Z\r\nDTEND:99991231T000000Z\r\nSUMMARY:long\r\n"), {},
                   "more than a thousand years"});
    out.push_back({"an UNTIL that is no date", "until.ics",
                   craftedEvent("until", "DTSTART:20240101T080000Z\r\nDURATION:PT1H\r\nRRULE:FREQ=DAILY;UNTIL=20200100T000000Z\r\n"
                                         "SUMMARY:until\r\n"),
                   {}, "RRULE cannot be read"});
    out.push_back({"a date that is no number", "signed.ics",
                   craftedEvent("signed", "DTSTART:-0010110T080000Z\r\nSUMMARY:signed\r\n"), {}, "DTSTART is no date"});
    out.push_back({"every second since 2020", "secondly.ics",
                   craftedEvent("secondly", "DTSTART:" + seriesStart + "\r\nDURATION:PT1S\r\nRRULE:FREQ=SECONDLY\r\nSUMMARY:secondly\r\n"),
                   {}, "the first 5000 are listed"});
    out.push_back({"every minute, 100,000,000 times, since 2020", "minutely.ics",
                   craftedEvent("minutely", "DTSTART:" + seriesStart + "\r\nDURATION:PT1M\r\nRRULE:FREQ=MINUTELY;COUNT=100000000\r\n"
                                            "SUMMARY:minutely\r\n"),
                   {}, "the first 5000 are listed"});
    out.push_back({"every second of one hour of the day", "byhour.ics",
                   craftedEvent("byhour", "DTSTART:20200105T235900Z\r\nRRULE:FREQ=SECONDLY;BYHOUR=23;BYMONTH=2\r\nSUMMARY:byhour\r\n"),
                   {}, "is not expanded"});
    out.push_back({"a counted daily rule from 1700", "since1700.ics",
                   craftedEvent("since1700", "DTSTART:17000103T235900Z\r\nDURATION:PT1M\r\n"
                                             "RRULE:FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR,SA,SU;COUNT=100000000\r\nSUMMARY:since 1700\r\n"),
                   {}, "later occurrences are not listed"});
    out.push_back({"a truncated file", "truncated.ics",
                   craftedEvent("truncated", "DTSTART:20240110T080000Z\r\nSUMMARY:truncated\r\n").left(90), {}, "is missing"});
    QByteArray binary;
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919 + 13) % 256);
    out.push_back({"binary data", "binary.ics", binary, {}, "no content line"});
    out.push_back({"text that is not UTF-8", "latin1.ics",
                   craftedEvent("latin1", "DTSTART:20240110T180000Z\r\nDURATION:PT1H\r\nSUMMARY:Besprechung M\xfcller\r\n"), {},
                   "not UTF-8"});
    out.push_back({"a symbolic link loop", "loop.ics", {},
                   [](const QString& folder) {
                       return ::symlink("loop2.ics", QFile::encodeName(folder + "/loop.ics").constData()) == 0 &&
                              ::symlink("loop.ics", QFile::encodeName(folder + "/loop2.ics").constData()) == 0;
                   },
                   "is skipped", ELOOP});
    out.push_back({"a FIFO", "fifo.ics", {},
                   [](const QString& folder) { return ::mkfifo(QFile::encodeName(folder + "/fifo.ics").constData(), 0600) == 0; },
                   "no regular file"});
    out.push_back({"a folder", "folder.ics", {}, [](const QString& folder) { return QDir(folder).mkdir("folder.ics"); },
                   "is a folder"});
    out.push_back({"a file without read permission", "secret.ics", {},
                   [](const QString& folder) {
                       if (::geteuid() == 0) return false;  // root reads it anyway
                       QFile f(folder + "/secret.ics");
                       if (!f.open(QIODevice::WriteOnly)) return false;
                       f.write(craftedEvent("secret", "DTSTART:20240110T080000Z\r\nSUMMARY:secret\r\n"));
                       f.close();
                       return f.setPermissions(QFileDevice::Permissions());
                   },
                   "is skipped", EACCES});
    return out;
}

}  // namespace outlooktest
