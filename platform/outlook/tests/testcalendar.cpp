#include "testcalendar.h"

#include "platform/win/locale.h"

#include <QFile>
#include <ctime>

namespace {
// Every test of this program runs in a zone with summer time.
const bool zoneSet = [] {
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    return true;
}();
}  // namespace

namespace outlooktest {

QByteArray calendar(const QStringList& events, const QString& extra) {
    QString text = QStringLiteral("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Test//Hand made//EN\n") + extra;
    for (const QString& e : events) text += QStringLiteral("BEGIN:VEVENT\n") + e.trimmed() + QStringLiteral("\nEND:VEVENT\n");
    text += QStringLiteral("END:VCALENDAR\n");
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text.toUtf8();
}

QString writeFile(const QString& folder, const QString& name, const QByteArray& content) {
    const QString path = folder + QLatin1Char('/') + name;
    QFile f(path);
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

}  // namespace outlooktest
