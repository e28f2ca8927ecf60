#pragma once
// A saved report ("report" in the viewer's words): one view of one cube kept as a text file
// below the cube folder, in ReportsXP (version 11 and 10 windows) or Reports2K (version 9).
//
// The file is one UTF-8 text of fields joined by "***":
//   XP layout:   GraphXML *** PivotXML *** ViewType *** (empty) *** header
//   2000 layout: PivotXML *** ViewType *** GraphType *** GraphListIndex *** header
// and the header is description "XYZ" type "XYZ" category "XYZ". The folder or server the
// report was saved with is written as "XXX" where it stands in a connection string, so a
// report still opens after the cube folder has moved.
//
// A text that would break this layout (a "***" anywhere, a text field ending in "*", an
// "XYZ" in the description, type or category) is written escaped: "%", "*" and "Z" become
// "%25", "%2A" and "%5A" in every text field, and the header carries a fourth part "%" that
// tells the reader so. Files of plain texts keep the layout exactly.
#include <QByteArray>
#include <QString>
#include <memory>

class QFileInfo;

namespace hl::cv {

// Report files are a few kilobytes (the layouts and a description whose pictures are links);
// a larger file is none and is not read.
constexpr qint64 kMostReportBytes = 8 * 1024 * 1024;

class cOLAPReport {
public:
    QString PivotXML;
    QString ViewName;
    QString CubeName;  // never stored in the file
    qint32 ViewType = 0;  // 1 pivot table and chart, 2 pivot table only, 3 chart only
    QString ReportType;
    QString ReportCategory;
    QString ReportDescription;
    QString GraphXML;         // XP layout only
    qint16 GraphListIndex = 0;  // 2000 layout only
    qint16 GraphType = 0;       // 2000 layout only
    // The file the definition was read from or last saved to; empty for a new one.
    QString FilePath;

    // Writes the file of the current cube (strCurrentCubeName) in the layout of the window
    // that runs, replacing a file of that name. The text goes to a new file beside it that
    // then takes the old one's place, so a save that fails part-way (a full disk, a quota)
    // leaves the old report as it was. Throws vb::Error, saying why, when it cannot.
    void SaveReport();
    // Fills the members from a ".txt" file; the cube is strCurrentCubeName. Throws vb::Error,
    // saying why in a person's words, for a file that cannot be read, is empty, is larger than
    // kMostReportBytes (not read then) or holds no report (its layouts declaring XML entities
    // among them).
    void ReadReport(const QFileInfo& textFile);
    // Cube name, "-", report name: the definition's key among the saved reports.
    QString Key() const;

    // The file's text for a layout and data source (the folder or server to write as "XXX").
    QString fileText(bool xpLayout, const QString& dataSource) const;
    // Fills the members from a file's text; provider is the "Provider=..." of the current
    // binding, put into the XP layout's pivot connection.
    void readText(const QString& text, bool xpLayout, const QString& dataSource, const QString& provider);
};

using ReportPtr = std::shared_ptr<cOLAPReport>;

// The report folder of the window that runs: the cube folder and "/ReportsXP" or "/Reports2K".
QString fncReportFolder();
// The name of the folder that holds a cube's reports. A cube's name comes from the server
// and may hold anything: the folder name is the cube's name where that is a plain folder
// name, else one that holds no separator, control character, "." or "..", is at most 160
// bytes long and is no other cube's: names that differ in any way (letter case, a character
// the server keeps apart from its folded form, a character past the cut of a long name) get
// different folders. Every folder and file the viewer makes for a cube is named through this.
QString fncCubeFolderName(const QString& cube);
// The folders in the report folder that hold a cube's reports: its own (fncCubeFolderName)
// first, then a folder an earlier version made for it that no other cube listed can claim:
// one whose name is the cube's folder name (or the earlier form of a long name's) in another
// letter case ("Team Stunden" when the cube was republished as "team stunden"), unless it
// is another listed cube's own folder or matches another listed cube as well. Empty when
// there is none.
QStringList fncCubeReportFolders(const QString& cube);
// The folder a report of the cube is saved to: the first of those, else the report folder
// and the cube's folder name.
QString fncCubeReportFolder(const QString& cube);
// Makes the report folder and, unless one of another letter case is there, the cube's folder
// in it. Returns why a folder cannot be made ("" when they stand), e.g. for a read-only cube
// folder, where the cubes are still shown and only saving is refused.
QString fncMakeCubeReportFolder(const QString& cube);
// Makes a folder and the folders above it; returns why it cannot ("" when it stands).
QString fncMakeFolder(const QString& path);
// The data source of the current run: the server in server mode, else the cube folder.
QString fncReportDataSource();
// A report file's bytes as text: UTF-8 when they are valid UTF-8, else Windows-1252.
QString fncDecodeReportText(const QByteArray& bytes);
// Why a report name cannot name a report file (empty when it can).
QString fncReportNameProblem(const QString& name);
// Whether a description shows anything to read (text or a picture) once rendered.
bool fncHasDescriptionToShow(const QString& description);

}  // namespace hl::cv
