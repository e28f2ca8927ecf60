// hl-calendar [FOLDER]: the calendar window over the user's mailbox. FOLDER is a folder of
// the mailbox ("Calendar", "Inbox", "Calendar/Project"); without it the default calendar.
#include "platform/outlook/application.h"
#include "platform/outlook/host/calendarhost.h"
#include "platform/vb/error.h"
#include "platform/win/dialogs.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Calendar"));
    const QStringList args = QApplication::arguments().mid(1);
    try {
        auto app = outlook::Application::attachOrStart();
        outlook::host::CalendarHost host(app);
        host.openExplorer(host.folderOf(args.value(0)));
        app->raiseStartup();
        QObject::connect(&qapp, &QApplication::lastWindowClosed, app.get(), [app] { app->raiseQuit(); });
        return qapp.exec();
    } catch (const vb::Error& e) {
        win::MsgBox(e.description(), win::vbCritical);
        return 1;
    }
}
