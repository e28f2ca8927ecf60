// HLCommonSettings: the administrator's editor of the organisation's common settings (meta
// lists, cost carrier, report target) in the reports database. Takes no command line.
#include "common/runtime/errorhandling.h"
#include "common/runtime/program.h"
#include "common/settings/outlookcode.h"
#include "commonsettings/settingsform.h"
#include "commonsettings/startup.h"
#include "platform/win/textedit.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("HLCommonSettings"));
    win::guardLinePastes();
    hl::setProgram(hl::profileFor(hl::Deliverable::CommonSettings));
    hl::useCalendarHost();
    hl::installOutlookErrorMail();
    hl::setEndProcedure(hl::cs::subReleaseProgram);
    hl::cs::Main();
    // Without a database nothing was loaded and the program ends here, failing.
    if (!hl::gSettingsForm) return hl::fncRunFailed() ? hl::kErrorExitStatus : 0;
    const int status = app.exec();
    return hl::fncRunFailed() ? hl::kErrorExitStatus : status;
}
