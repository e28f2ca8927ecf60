#pragma once
// What differs between the deliverables in the shared runtime: the program title, the
// version, the end procedure, the phrase table and the language variants. Each program's
// main chooses its profile once with setProgram; everything else asks program().
#include <QString>
#include <functional>

namespace hl {

enum class Deliverable { Reporting, PersonalSettings, CommonSettings, Addin, Toolbar, Cube, CubeViewer };

struct ProgramProfile {
    Deliverable deliverable = Deliverable::Reporting;
    QString title;
    int versionMajor = 4;
    int versionMinor = 1;
    int versionRevision = 9;
    // The phrase table embedded in the program (a Qt resource path).
    QString phraseResource;
    // The column an empty phrase cell falls back to (4 English; the cube builder 7 German).
    int fallbackColumn = 4;
    // Whether the Spanish (Spain, modern sort) locale 3082 counts as Spanish.
    bool spanishModernSort = true;
    // Whether the step log can write its file (the cube builder's cannot).
    bool hasLogWriter = true;
    // Whether the end procedure returns instead of ending the process (the add-in's).
    bool endReturns = false;
};

// The profile of a deliverable, with its fixed title and variants.
ProgramProfile profileFor(Deliverable d);

void setProgram(const ProgramProfile& profile);
const ProgramProfile& program();

// The program's own clean-up, run by subEndProgram before the process ends (release of
// windows, objects and connections). Programs register theirs at start-up.
void setEndProcedure(std::function<void()> cleanUp);

// The deliverable's end procedure: runs the clean-up and ends the process; in the add-in it
// does nothing and returns.
void subEndProgram();

}  // namespace hl
