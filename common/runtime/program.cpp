#include "common/runtime/program.h"

#include "common/runtime/errorhandling.h"

#include "platform/win/process.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

namespace hl {
namespace {
ProgramProfile& current() {
    static ProgramProfile p = profileFor(Deliverable::Reporting);
    return p;
}
std::function<void()>& cleanUp() {
    static std::function<void()> f;
    return f;
}

// exit() while the application object still lives comes from inside the event loop: Qt ends a
// program so when its display goes away. The program then ends as its own end does
// (win::endProcess), with the status asked for and without the destructors of its globals:
// the C++ runtime would run them in an order of its own, after parts of Qt and of the
// platform are gone (a window held by a global taking down its widgets, a folder reaching
// into its store's registry). After main returned the globals go as usual.
void endLikeTheProgramsOwnEnd(int status, void*) {
    if (!QCoreApplication::instance()) return;
    std::fflush(nullptr);
    std::_Exit(status);
}
}  // namespace

ProgramProfile profileFor(Deliverable d) {
    ProgramProfile p;
    p.deliverable = d;
    p.phraseResource = QStringLiteral(":/phrases/main");
    switch (d) {
    case Deliverable::Reporting: p.title = QStringLiteral("Horalind for Outlook Reporting"); break;
    case Deliverable::PersonalSettings: p.title = QStringLiteral("Horalind for Outlook Personal Settings"); break;
    case Deliverable::CommonSettings:
        p.title = QStringLiteral("Horalind for Outlook Common Settings");
        p.phraseResource = QStringLiteral(":/phrases/commonsettings");
        break;
    case Deliverable::Addin:
        p.title = QStringLiteral("Horalind for Outlook Addin v4");
        p.endReturns = true;
        break;
    case Deliverable::Toolbar: p.title = QStringLiteral("Horalind for Outlook Toolbar"); break;
    case Deliverable::Cube:
        p.title = QStringLiteral("Horalind for Outlook Create Cube");
        p.phraseResource = QStringLiteral(":/phrases/cube");
        p.fallbackColumn = 7;
        p.spanishModernSort = false;
        p.hasLogWriter = false;
        break;
    case Deliverable::CubeViewer:
        // The viewer sets its product title itself.
        p.phraseResource = QStringLiteral(":/phrases/cubeviewer");
        break;
    }
    return p;
}

void setProgram(const ProgramProfile& profile) {
    current() = profile;
    static const bool endsLikeItsOwnEnd = ::on_exit(endLikeTheProgramsOwnEnd, nullptr) == 0;
    (void)endsLikeItsOwnEnd;
}
const ProgramProfile& program() { return current(); }

void setEndProcedure(std::function<void()> f) { cleanUp() = std::move(f); }

void subEndProgram() {
    if (program().endReturns) return;
    if (cleanUp()) {
        try {
            cleanUp()();
        } catch (const win::ProcessEnding&) {
            throw;
        } catch (...) {
            // Ending anyway: nothing left to report to.
        }
    }
    win::endProcess(fncRunFailed() ? kErrorExitStatus : 0);
}

}  // namespace hl
