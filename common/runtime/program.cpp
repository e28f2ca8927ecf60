#include "common/runtime/program.h"

#include "common/runtime/errorhandling.h"

#include "platform/win/process.h"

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

void setProgram(const ProgramProfile& profile) { current() = profile; }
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
    win::endProcess(errorReported() ? kErrorExitStatus : 0);
}

}  // namespace hl
