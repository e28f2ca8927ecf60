// HLToolbar: the calendar bar in every calendar window of the calendar host, from a program
// the user starts by hand while a calendar is shown. Takes no command line.
#include "platform/win/textedit.h"
#include "toolbar/toolbar.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    win::guardLinePastes();
    return hl::fncRunToolbar(app);
}
