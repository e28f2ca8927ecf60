// HLToolbar: the calendar bar in every calendar window of the calendar host, from a program
// the user starts by hand while a calendar is shown. Takes no command line.
#include "addin/calendarreactions.h"
#include "addin/globals.h"
#include "common/runtime/program.h"
#include "common/settings/outlookcode.h"
#include "common/settings/settingsappointment.h"
#include "addin/appointments.h"
#include "toolbar/toolbar.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("HLToolbar"));
    QApplication::setQuitOnLastWindowClosed(false);
    hl::setProgram(hl::profileFor(hl::Deliverable::Toolbar));
    hl::setEndProcedure([] { hl::subCloseDown(); });
    hl::useCalendarHost();
    hl::installOutlookErrorMail();
    // The settings appointment of the working folder, made there only when none is found.
    hl::setSettingsAppointmentFinder([] { return hl::fncFindSettingsAppointment(); });
    hl::Main();
    if (!hl::fncToolbarRunning()) return 0;
    // The program runs while its keep-alive window is loaded; the close-down unloads it.
    QObject::connect(hl::gDummy, &QObject::destroyed, &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    return app.exec();
}
