#pragma once
// Every saved report of every cube the viewer shows, in the order read, under the key cube
// name "-" report name (letter case ignored).
#include "common/runtime/dictionary.h"
#include "olapviewer/olapreport.h"

namespace hl::cv {

class cReportsDic {
public:
    cReportsDic();

    Dictionary<ReportPtr> dicViews;

    // Reads the reports of all cubes (dicCubes) of the window that runs, creating the report
    // folder and the cube folders on the way. With a single cube the files lying directly in
    // the report folder count as that cube's too. A file that cannot be read, or whose key is
    // already taken, is left out with a warning naming it. strCurrentCubeName is the same
    // afterwards as before.
    void GetReports();
    // Takes the report out of the collection and deletes its file (the one it was read from);
    // a file that cannot be deleted gives a message.
    void RemoveReport(const QString& strCubeName, const QString& strViewName);
};

}  // namespace hl::cv
