// HLReporting: lists a period's appointments of the active calendar, lets the user correct
// them and reports them. Takes no command line.
#include "common/runtime/program.h"
#include "common/settings/outlookcode.h"
#include "common/settings/settingsappointment.h"
#include "reporting/globals.h"
#include "reporting/reportops.h"
#include "platform/win/textedit.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("HLReporting"));
    win::guardLinePastes();
    hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
    hl::useCalendarHost();
    hl::installOutlookErrorMail();
    // The reporting program looks for the settings appointment in the calendar it reports.
    hl::setSettingsAppointmentFinder([] { return hl::findSettingsAppointmentIn(hl::gCurrentFolder); });
    hl::Main();
    // A start-up that showed no window (not a calendar, settings missing) ends here.
    if (!hl::gReportForm) return 0;
    return app.exec();
}
