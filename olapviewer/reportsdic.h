#pragma once
// Every saved report of every cube the viewer shows, in the order read, under the key cube
// name "-" report name (the report name's letter case ignored; the cube's name compared
// exactly, as the cube list compares it).
#include "common/runtime/dictionary.h"
#include "olapviewer/olapreport.h"

namespace hl::cv {

class cReportsDic {
public:
    cReportsDic();

    Dictionary<ReportPtr> dicViews;

    // Reads the reports of all cubes (dicCubes) of the window that runs, creating the report
    // folder and the cube folders on the way where the cube folder lets it. A cube's folders
    // are those of fncCubeReportFolders. With a single cube the files lying
    // directly in the report folder count as that cube's too. A file that cannot be read,
    // whose key is already taken or whose name is no UTF-8 is left out with a warning naming
    // it, once per run: the warnings new to a fill come in one message. strCurrentCubeName is
    // the same afterwards as before.
    void GetReports();
    // Takes the report out of the collection and deletes its file (the one it was read from);
    // a file that cannot be deleted gives a message.
    void RemoveReport(const QString& strCubeName, const QString& strViewName);
};

// Forgets which report files were warned about (a new run).
void resetReportWarnings();

}  // namespace hl::cv
