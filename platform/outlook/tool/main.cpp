// outlook-store: looks at a calendar folder through the object model.
//
//   outlook-store find FOLDER FROM TO
//
// prints, one line per item, what Items.Find/FindNext give for the period filter of the
// report window ([Start] from FROM 00:00 to the day after TO, 23:59) after Sort "[Start]"
// and with IncludeRecurrences: the start (YYYY-MM-DDTHH:MM), the duration in minutes, the
// subject, the categories, the billing information, the message class and whether the item
// recurs (True/False), separated by tabs. FROM and TO are ISO dates.
#include "platform/outlook/calendarstore.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/vb/error.h"
#include "platform/win/locale.h"

#include <QCoreApplication>
#include <QDate>
#include <QTextStream>
#include <cstdio>

namespace {

QString oneLine(QString s) {
    for (QChar& c : s)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) c = QLatin1Char(' ');
    return s;
}

int usage(QTextStream& err) {
    err << "usage: outlook-store find FOLDER FROM TO   (FROM and TO as YYYY-MM-DD)\n";
    return 2;
}

}  // namespace

void printMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    const char* kind = type == QtWarningMsg ? "warning: " : (type == QtDebugMsg || type == QtInfoMsg) ? "" : "error: ";
    std::fprintf(stderr, "outlook-store: %s%s\n", kind, qPrintable(text));
}

int main(int argc, char** argv) {
    qInstallMessageHandler(printMessage);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("outlook-store"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5 || args[1] != QLatin1String("find")) return usage(err);
    const QDate from = QDate::fromString(args[3], Qt::ISODate);
    const QDate to = QDate::fromString(args[4], Qt::ISODate);
    if (!from.isValid() || !to.isValid()) return usage(err);
    try {
        auto folder = outlook::Folder::openCalendar(args[2]);
        auto items = folder->Items();
        const QString format = win::shortDateFormat(win::timeLocale());
        const QString filter = QStringLiteral("[Start] >=\"#") + from.toString(format) + QStringLiteral(" 00:00#\"") +
                               QStringLiteral(" and [Start]<= \"#") + to.addDays(1).toString(format) +
                               QStringLiteral(" 23:59#\"");
        items->Sort(QStringLiteral("[Start]"));
        items->setIncludeRecurrences(true);
        for (auto item = items->Find(filter); item; item = items->FindNext()) {
            out << item->Start().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm")) << '\t' << item->Duration() << '\t'
                << oneLine(item->Subject()) << '\t' << oneLine(item->Categories()) << '\t'
                << oneLine(item->BillingInformation()) << '\t' << item->MessageClass() << '\t'
                << (item->IsRecurring() ? "True" : "False") << '\n';
        }
        out.flush();
    } catch (const vb::Error& e) {
        err << "outlook-store: " << e.description() << '\n';
        return 1;
    }
    return 0;
}
