#pragma once
// Helpers of the calendar tests: calendar folders made by hand in a temporary folder, in
// a fixed time zone with summer time (Europe/Berlin).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace outlooktest {

// A VCALENDAR around the given VEVENT bodies (lines without BEGIN/END, joined with \n;
// written with CRLF line ends).
QByteArray calendar(const QStringList& events, const QString& extra = {});
QString writeFile(const QString& folder, const QString& name, const QByteArray& content);
QByteArray readFile(const QString& path);
// The lines of a file, split at its line ends.
QStringList lines(const QByteArray& content);

// A run of the built outlook-store tool in a zone (Europe/Berlin unless told) and de_DE, its
// index under cacheDir; standard input stays an open pipe. finished is false when it did not
// end within a minute (it is killed then): only a hang fails there, the time is the benchmark's.
struct ToolRun {
    bool finished;
    int exitCode;
    QString out;
    QString err;
};
ToolRun runTool(const QStringList& args, const QString& cacheDir, const char* zone = "Europe/Berlin");

// Sets the user locale for the lifetime of the object.
class LocaleScope {
public:
    explicit LocaleScope(const char* posixName);
    ~LocaleScope();
};

}  // namespace outlooktest
