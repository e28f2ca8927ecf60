#pragma once
// HLCubeViewer, the OLAP report viewer: its program-wide values and its start-up. The
// viewer shows the cubes of one folder (the cube builder's files) as pivot table and chart
// in one main window whose variant follows the installed chart component.
#include "common/runtime/dictionary.h"

#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;

namespace owc {
class PivotTable;
}

namespace hl::cv {

class frmStats;

extern QString strAppTitle;
// The cube folder, without a trailing separator.
extern QString strCubeFolder;
// The cubes offered: the cube file's name without ".cub" with the file's full path; in
// server mode the server cube's name as key and item, in the server's order.
extern Dictionary<QString> dicCubes;
extern bool blnServerMode;
extern QString strServerName;
extern QString strDatabaseName;
// The cube shown: its file name with ".cub" (server mode: the cube's name).
extern QString strCurrentCube;
// Its key in dicCubes.
extern QString strCurrentCubeName;
// "Provider=" and the provider the cube file's test connection reported; in server mode the
// provider of the connection string the pivot table took.
extern QString strProvider;
// True for the windows of the version 11 and 10 components; chooses "ReportsXP" or
// "Reports2K" for the saved reports.
extern bool blnXPLayout;
extern QPointer<frmStats> objMainForm;

// Puts every program-wide value back to its state at process start (tests; a new run).
void resetViewer();

// The start-up, with the program's whole command line (the cube folder).
void Main(const QString& commandLine);

// The phrase-table column the language file MorvaneSettings in the program folder chooses.
qint16 fncGetMorvaneLanguage();
// The program's folder (the default cube folder).
QString fncGetLongAppPath();
// The cube folder a command line names: trimmed, one pair of enclosing double quotes
// dropped, without a trailing separator.
QString fncCubeFolderFromCommandLine(const QString& commandLine);

// Phrase captions on the main window's controls and the title on the window.
void subSetFormCaptions(QWidget* form);
// Replaces phrase keys in the captions and tool tips of a dialog's controls by their texts.
void subTranslateControls(QWidget* form);

// Cube discovery in the cube folder and the binding of the pivot table to the current cube.
void subGetCubeFileNames();
// Binds the pivot table to the current cube; false (after a plain message naming the file)
// when the cube file cannot be opened: the pivot table keeps the cube it showed.
bool subBindPivotTable(owc::PivotTable* pivot);
// The cube (its key in dicCubes) was found damaged in this run.
bool cubeIsDamaged(const QString& key);

// Server mode. The server and database come from ServerName.txt in the cube folder ("server,
// database", UTF-8, no line end), or from the analysis server dialog, whose answer is written
// to that file. A file that names no server and database is reported and the dialog asked.
void subGetServerName();
// Adds the server database's cubes to dicCubes, in the server's order, and makes their report
// folders. A database without cubes, or whose cubes cannot be read, is reported naming the
// server and database; the result is then false.
bool subGetServerCubes();
// Asks the analysis server dialog again and rewrites ServerName.txt.
void subChooseServerAgain();
// The connection strings tried in turn for the server's cube list and for the pivot table.
QStringList serverCubeListStrings();
QStringList serverPivotStrings();
// A new dictionary with the entries in ascending order of key (column 1) or item (column
// 2), compared without regard to letter case; the given one is emptied.
Dictionary<QString> fncSortDictionary(Dictionary<QString>& dictionary, int sortColumn, bool dateKeys);

// The viewer's clean-up before the process ends: every window closed, the instance lock
// released.
void subReleaseProgram();

// The one-instance-per-user lock; false when another instance holds it.
bool acquireInstanceLock();
void releaseInstanceLock();

// The maker's home page, which the window's web link shows and opens.
extern const QString kMakerHomePage;

}  // namespace hl::cv
