// appointment-writer: a second program for the tests of saving one appointment from
// several programs at once.
//
//   appointment-writer FOLDER FILE ROLE COUNT
//
// opens the item of the file FILE in the calendar folder FOLDER once and saves it COUNT times from
// that one item object, so every save starts from a copy read long before. ROLE "subject"
// adds the text user property s<i> and sets the subject to "Subject <i>" in save i; ROLE
// "body" adds the number user property b<i>, the category cat<i> and sets the body to
// "Body <i>". Exits with 1 at the first failure.
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/constants.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/vb/error.h"
#include "platform/win/locale.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QThread>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5 || (args[3] != QLatin1String("subject") && args[3] != QLatin1String("body"))) {
        std::fprintf(stderr, "usage: appointment-writer FOLDER FILE subject|body COUNT\n");
        return 2;
    }
    const bool subject = args[3] == QLatin1String("subject");
    const int count = args[4].toInt();
    try {
        auto folder = outlook::Folder::openCalendar(args[1]);
        auto items = folder->Items();
        std::shared_ptr<outlook::AppointmentItem> item;
        for (auto i = items->GetFirst(); i && !item; i = items->GetNext()) {
            auto a = std::dynamic_pointer_cast<outlook::AppointmentItem>(i);
            if (a && a->fileName() == args[2]) item = a;
        }
        if (!item) throw vb::Error(outlook::err::ObjectNotFound, QStringLiteral("the folder holds no item in ") + args[2]);
        const QString separator =
            win::GetLocaleInfo(win::LOCALE_USER_DEFAULT, win::LOCALE_SLIST).value_or(QStringLiteral(","));
        for (int i = 0; i < count; ++i) {
            if (subject) {
                item->UserProperties().Add(QStringLiteral("s%1").arg(i), outlook::olText)->setValue(QStringLiteral("s%1").arg(i));
                item->setSubject(QStringLiteral("Subject %1").arg(i));
            } else {
                item->UserProperties().Add(QStringLiteral("b%1").arg(i), outlook::olNumber)->setValue(i);
                item->setCategories(item->Categories() + separator + QStringLiteral("cat%1").arg(i));
                item->setBody(QStringLiteral("Body %1").arg(i));
            }
            item->Save();
            // The other writers get their turn between the saves at varying moments.
            QThread::usleep(QRandomGenerator::global()->bounded(3000));
        }
    } catch (const vb::Error& e) {
        std::fprintf(stderr, "appointment-writer: %s\n", qPrintable(e.description()));
        return 1;
    }
    return 0;
}
