// HLCubeViewer: the OLAP report viewer. Its whole command line is the cube folder (the
// add-in's Statistics button passes it); without one it shows the cubes beside the program.
#include "common/runtime/program.h"
#include "olapviewer/viewer.h"
#include "olapviewer/statsform.h"
#include "platform/win/textedit.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("HLCubeViewer"));
    win::guardLinePastes();
    hl::setProgram(hl::profileFor(hl::Deliverable::CubeViewer));
    hl::setEndProcedure(hl::cv::subReleaseProgram);
    QStringList words = QApplication::arguments();
    words.removeFirst();
    hl::cv::Main(words.join(QLatin1Char(' ')));
    // A second instance, or a start that found nothing to show, ends here.
    if (!hl::cv::objMainForm) return 0;
    return app.exec();
}
