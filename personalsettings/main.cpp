// HLPersonalSettings: one user's editor of their personal settings (the values offered per
// meta list, where reports go, rate, filters, hour conversions). Its callers pass "False",
// which it ignores.
#include "common/runtime/program.h"
#include "common/settings/outlookcode.h"
#include "personalsettings/settingsform.h"
#include "personalsettings/startup.h"
#include "platform/outlook/application.h"
#include "platform/win/folders.h"
#include "platform/win/textedit.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("HLPersonalSettings"));
    win::guardLinePastes();
    hl::setProgram(hl::profileFor(hl::Deliverable::PersonalSettings));
    hl::installOutlookErrorMail();
    hl::setEndProcedure(hl::ps::subReleaseProgram);
    // The calendar host to attach to, started when none runs: the one beside this program,
    // else the one of the build.
    const QString beside = win::programFolder() + QStringLiteral("/hl-calendar");
    outlook::Application::setHostProgram(QFileInfo(beside).isExecutable() ? beside : QStringLiteral(HL_CALENDAR_BUILT));
    hl::ps::Main();
    // Without the calendar application no window was loaded and the program ends here.
    const int code = hl::ps::gPersForm ? app.exec() : 0;
    // The calendar objects go before the libraries' own program-wide objects do.
    hl::ps::subReleaseProgram();
    return code;
}
