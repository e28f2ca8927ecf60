// A program that fails for the end-to-end tests: it works on the calendar host as the
// suite's programs do (useCalendarHost, the error report's mail), then meets an error in its
// first procedure. The error report's question is the real message box; its Yes prepares the
// error mail, and the program ends as the reporting program does.
#include "common/runtime/errorhandling.h"
#include "common/runtime/program.h"
#include "common/settings/outlookcode.h"
#include "platform/vb/error.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("HLReporting"));
    hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
    hl::useCalendarHost();
    hl::installOutlookErrorMail();
    try {
        hl::subLogStep(QStringLiteral("Reading the report period"));
        throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("Invalid procedure call or argument"));
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("modTest.subFail"));
    }
    return 3;  // the report's end ends the program before this
}
