#pragma once
// What the local cube provider reads from its connection string: the key=value pairs, the
// CREATE CUBE statement (dimensions, levels, measures) and the INSERT INTO statement (which
// column of the source SELECT fills which level or measure).
#include "platform/ado/connectionstring.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace olap {

// The provider's connection string, read strictly by the one connection-string reader
// (ado::ConnectionString): a value may be quoted, an unquoted one runs to the next ";" outside
// square brackets, so CREATE CUBE texts with bracketed names need no quotes. Throws vb::Error
// (olap::err::BadConnectionString) for an unclosed quote or bracket, a part without "=", a
// value without key or text after a quoted value.
ado::ConnectionString parseProviderString(const QString& text);

enum class DimensionType { Regular, Time };
enum class LevelType { Regular, Year, Quarter, Month, Week, Day };
enum class MeasureFunction { Count, Sum };

struct LevelDef {
    QString name;
    LevelType type = LevelType::Regular;
};

struct DimensionDef {
    QString name;
    DimensionType type = DimensionType::Regular;
    QString allName;           // the name of its All level
    QList<LevelDef> levels;    // below the All level, from the top to the leaves
};

struct MeasureDef {
    QString name;
    MeasureFunction function = MeasureFunction::Sum;
    QString key;  // in a built cube: see Cube (empty in files of earlier builds)
};

struct CubeDef {
    QString name;
    QList<DimensionDef> dimensions;
    QList<MeasureDef> measures;
};

// Parses "CREATE CUBE [name] ( DIMENSION [d] [TYPE TIME], LEVEL [l] [TYPE t], ..., MEASURE [m]
// FUNCTION COUNT|SUM, ... )". Throws vb::Error (olap::err::BadDefinition) naming what it could
// not read, also for two dimensions or two levels of one dimension with one name.
CubeDef parseCreateCube(const QString& text);

// One column of the source statement: which level of which dimension it fills (for a time
// dimension taken whole: the date of its leaf level), or which measure.
struct Target {
    enum Kind { Level, TimeDimension, Measure } kind = Level;
    int dimension = -1;
    int level = -1;  // index into DimensionDef::levels
    int measure = -1;
};

struct InsertDef {
    QString cube;
    QList<Target> targets;  // in the order of the SELECT's columns
    QString select;         // from SELECT to the end, as written
    // What each column of the SELECT takes: its alias where it has one, else its expression
    // with its spaces made single ("tblReports.numHours"). These do not change with the
    // language of the cube's names, so they key the cube's dimensions, levels and measures.
    // Empty when the column list cannot be read or does not match the targets.
    QStringList sources;
};

// Parses "INSERT INTO cube( [l], [d].[l], [timedim], [measure], ... ) [OPTIONS ...] SELECT ...".
// Throws vb::Error (olap::err::BadDefinition) naming a target that names nothing in the cube,
// that names more than one thing, or that is given twice.
InsertDef parseInsertInto(const QString& text, const CubeDef& cube);

// The columns of a SELECT statement, as InsertDef::sources describes them; empty when the
// text is no SELECT with a FROM whose columns can be told apart.
QStringList selectColumnSources(const QString& select);

// A name as it stands between square brackets ("]" doubled).
QString bracketed(const QString& name);

}  // namespace olap
