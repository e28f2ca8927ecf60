#pragma once
// HLCube, the cube builder: reads the common settings and has the local cube provider build
// OutlookHoralind.cub (cube OutlookHoralindCube) from the reports database - the common cube
// of all persons beside the database, or with a person's name the personal cube in the
// user's "OLAP Cubes" folder. It shows no window, only its failure messages.
#include "common/runtime/phrasevariables.h"

#include <QString>
#include <QVariantList>

namespace hl {

extern const QString kCubeName;      // "OutlookHoralindCube"
extern const QString kCubeFileName;  // "OutlookHoralind.cub"

// The cube builder's own phrase variables (the other keys of its table are the shared ones).
extern QString LNGMVCLIENTTOOLS;
extern QString LNGSENDMEEMAIL;

// The 144 keys of the cube builder's phrase table, in table order.
const PhraseKeyList& cubePhraseKeys();
// Fills the cube builder's phrase variables from its table in the given language column
// (an empty cell gives the German text) and releases the phrase collection.
void LoadCubeLanguages(qint16 column);

// The program's run state.
struct CubeRun {
    QString commandLine;          // the person's name, empty for the common cube
    bool personFlag = false;
    bool departmentFlag = false;
    QString cubeFolder;           // where the cube file is written
    QString databaseFolder;       // where Horalind3.mdb is looked for
    QString dataSourceName;       // the ODBC data source of fncGetAccessDriver
};
extern CubeRun gCubeRun;

// The CREATE CUBE body (dimensions and measures) for the common settings' meta lists.
QString fncGetCubeDimensions();
// The INSERT INTO statement; a personal cube's person is the SELECT's one "?" parameter.
QString fncGetCubeInsertInto();
// The values for the statement's "?" marks.
QVariantList fncGetCubeParameters();

// The provider's connection string for making the cube.
QString fncCubeConnectionString(const QString& insertInto, const QString& dimensions, const QString& cubeFile,
                                const QString& folder, const QString& sourceDSN);
// Makes the cube; on failure shows the provider's message and returns false.
bool SubCreateCube(const QString& insertInto, const QString& dimensions, const QString& cubeFile, const QString& folder,
                   const QString& sourceDSN, const QVariantList& parameters = {});

// A server database's connection string in the ODBC form the provider reads.
QString fncConvertToODBC(const QString& connection);
// The first ODBC data source whose name contains "Access", or "".
QString fncGetAccessDriver();

// The start-up: builds the cube; the process's exit status (0 only when a cube was written).
int CubeMain(const QString& commandLine);

}  // namespace hl
