/*
 * Builds iCalendar text for the calendar tests, reads and writes their files, and runs the
 * outlook-store tool as a child process with its zone, locale and cache folder set. At static
 * initialisation the process-wide TZ is set once, so code running inside the test process also
 * sees a zone with summer time. Each runTool call gets its own environment and leaves the test
 * process unchanged.
 */
#include "testcalendar.h"

#include "platform/win/locale.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <ctime>

namespace {
// Every test of this program runs in a zone with summer time.
const bool zoneSet = [] {
    // tzset makes the C library's local time functions re-read TZ. The lambda returns true only so
    // that it runs while the namespace-scope constant is initialised.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    return true;
}();
}  // namespace

namespace outlooktest {

QByteArray calendar(const QStringList& events, const QString& extra) {
    // extra is placed after the header and before the events. The tests put their VTIMEZONE blocks
    // there.
    QString text = QStringLiteral("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Test//Hand made//EN\n") + extra;
    for (const QString& e : events) text += QStringLiteral("BEGIN:VEVENT\n") + e.trimmed() + QStringLiteral("\nEND:VEVENT\n");
    text += QStringLiteral("END:VCALENDAR\n");
    // The replacement runs on the assembled text, so every \n turns into CRLF, including those
    // inside the event bodies.
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text.toUtf8();
}

QString writeFile(const QString& folder, const QString& name, const QByteArray& content) {
    const QString path = folder + QLatin1Char('/') + name;
    QFile f(path);
    // A failed open is not reported, and the path is returned in every case.
    if (f.open(QIODevice::WriteOnly)) f.write(content);
    return path;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList lines(const QByteArray& content) {
    QString s = QString::fromUtf8(content);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

LocaleScope::LocaleScope(const char* posixName) { win::setUserLocaleName(QString::fromLatin1(posixName)); }
LocaleScope::~LocaleScope() { win::setUserLocaleName(std::nullopt); }

ToolRun runTool(const QStringList& args, const QString& cacheDir, const char* zone) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TZ", QString::fromLatin1(zone));
    env.insert("LANG", "de_DE.UTF-8");
    // The LC_ variables are removed because a set LC_ALL or LC_TIME would take precedence over
    // LANG.
    env.remove("LC_ALL");
    env.remove("LC_TIME");
    env.remove("LC_NUMERIC");
    env.remove("LC_MESSAGES");
    env.insert("XDG_CACHE_HOME", cacheDir);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(OUTLOOK_STORE_TOOL), args);
    // Waits at most 60000 ms. After a kill the process is waited on again, so its exit code and
    // output can be read.
    const bool finished = p.waitForFinished(60000);
    if (!finished) {
        p.kill();
        p.waitForFinished();
    }
    return {finished, p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace outlooktest
