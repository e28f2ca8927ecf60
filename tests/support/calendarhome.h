#pragma once
// A temporary home for tests that run the calendar host and programs against it: the home,
// documents, registry, mailbox, runtime and cache folders of this process (and of the
// programs it starts) point under one root, and the environment is put back when it goes.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QSaveFile>
#include <QString>
#include <utility>

namespace hltest {

class CalendarHome {
public:
    explicit CalendarHome(const QString& root) {
        for (const char* name : {"HOME", "HORALIND_DOCUMENTS_DIR", "HORALIND_REGISTRY_DIR", "HORALIND_MAILBOX_DIR",
                                 "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HORALIND_DATABASE_DIR", "HORALIND_PROGRAM_DIR",
                                 "HORALIND_CURRENT_FOLDER"})
            m_saved.append({name, qgetenv(name)});
        qputenv("HOME", (root + QStringLiteral("/home")).toUtf8());
        qputenv("HORALIND_DOCUMENTS_DIR", (root + QStringLiteral("/home/Documents")).toUtf8());
        qputenv("HORALIND_REGISTRY_DIR", (root + QStringLiteral("/registry")).toUtf8());
        qputenv("HORALIND_MAILBOX_DIR", (root + QStringLiteral("/mailbox")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/run")).toUtf8());
        qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toUtf8());
        for (const char* name : {"HORALIND_DATABASE_DIR", "HORALIND_PROGRAM_DIR", "HORALIND_CURRENT_FOLDER"}) qunsetenv(name);
        QDir().mkpath(root + QStringLiteral("/home/Documents"));
        QDir().mkpath(root + QStringLiteral("/run"));
        QFile::setPermissions(root + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~CalendarHome() {
        for (const auto& [name, value] : m_saved) {
            if (value.isNull()) qunsetenv(name);
            else qputenv(name, value);
        }
    }
    CalendarHome(const CalendarHome&) = delete;
    CalendarHome& operator=(const CalendarHome&) = delete;

private:
    QList<std::pair<const char*, QByteArray>> m_saved;
};

// Writes the one-hour appointment "Booking" of 10 December 2026, 9:00, marked "Private", as
// booking.ics into a calendar folder, as calendar programs write: a new file renamed over the
// old one. Gives its path, or empty when it cannot be written.
inline QString writeBooking(const QString& folderPath) {
    const QString path = folderPath + QStringLiteral("/booking.ics");
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:booking\r\nDTSTART:20261210T090000\r\n"
            "DTEND:20261210T100000\r\nSUMMARY:Booking\r\nCATEGORIES:Private\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    return f.commit() ? path : QString();
}

}  // namespace hltest
