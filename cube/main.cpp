// HLCube: builds the local cube OutlookHoralind.cub from the reports database. The whole
// command line is a person's name for that person's cube: its arguments joined with single
// blanks, as the reporting program's start splits a name with blanks into several. Without
// one it builds the common cube. Shows no window; without a display its messages go to stderr. Exit status 0 only
// when a cube was written.
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "cube/cubebuilder.h"
#include "cube/stderrdialogs.h"
#include "platform/win/process.h"

#include <QApplication>
#include <QCoreApplication>
#include <memory>

int main(int argc, char** argv) {
    std::unique_ptr<QCoreApplication> app;
    if (hl::fncHaveDisplay()) {
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
        win::setDialogProvider(std::make_shared<hl::StderrDialogs>());
    }
    QCoreApplication::setApplicationName(QStringLiteral("HLCube"));
    hl::setProgram(hl::profileFor(hl::Deliverable::Cube));
    // The end after the error report (and any other end of a run on the way): no cube was
    // written, so the exit status says so.
    hl::setEndProcedure([] {
        hl::gGlobal.reset();
        hl::subCloseConnection();
        win::endProcess(1);
    });
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return hl::CubeMain(args.join(QLatin1Char(' ')));
}
