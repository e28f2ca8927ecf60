#pragma once
// The cube file and the cube in memory.
//
// The file is an SQLite database of plain tables (their layout fits a PostgreSQL schema too):
//   cube_header       format version, cube name, the CREATE CUBE text
//   cube_dimensions   number, name, type (REGULAR or TIME), All level name, name key
//   cube_levels       dimension, number (1 = top), name, type, member table, member count, name key
//   cube_measures     number, name, function (COUNT or SUM), name key
//   members_<d>_<l>   one table per level: member_id, member_key (stable across rebuilds),
//                     caption, parent_id (the member of the level above, 0 at the top),
//                     sort_order
//   cube_facts        one row per distinct combination of leaf members: leaf member ids
//                     (d0, d1, ...) and the measures (m0, m1, ...), a SUM without any value Null
//
// Member keys: a regular level's key is its caption path, "[Region].[Area].[Customer]";
// time levels: year "2025", quarter "2025-Q1", month "2025-03", week "2025-W01" (ISO weeks,
// whose year is the ISO year), day "2025-03-05"; a row without a date has the member noDateKey()
// at every time level, as a row without a value has the member "[]" at a regular level. No
// member key is empty: the cross-tab's totals are keyed by the empty prefix.
//
// Name keys: the names of dimensions, levels and measures are what people read, in the language
// of whoever built the cube; beside each stands a key that does not change with the language,
// taken from the source column that fills it: a measure's and a regular level's key is its
// column as InsertDef::sources gives it ("tblReports.numHours"), a regular dimension's the key of
// its lowest level, a time dimension's the key of its date column and a time level's its type
// ("YEAR"). A key given twice among the dimensions or the measures gets "#2", "#3" ... Files of
// earlier builds have no name_key columns; their keys are empty.
#include "platform/olap/definition.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVector>
#include <functional>
#include <memory>

namespace olap {

constexpr int cubeFormatVersion = 1;

// The key of the time members of rows without a date.
QString noDateKey();

// Runs the source statement through the data layer and writes the cube file: first under a
// temporary name in the same folder, renamed over an existing file only when complete, so a
// failure leaves the old file as it was. The source connection string is not stored.
// Throws vb::Error: err::NoData when the statement gives no rows, err::SourceFailed when the
// source cannot be opened or the statement fails, err::BadDefinition when its columns do not
// fit the target list, err::WriteFailed when the file cannot be written.
void buildCubeFile(const QString& path, const QString& createCubeText, const QString& insertIntoText,
                   const QString& sourceConnection, const QVariantList& sourceParameters = {},
                   const QString& cubeName = {});

struct Member {
    QString key;
    QString caption;
    int parent = 0;  // id of the member above, 0 at the top level
    int order = 0;   // position among the level's members
};

struct Level {
    QString name;
    QString key;
    LevelType type = LevelType::Regular;
    QVector<Member> members;  // member id n is members[n - 1]
    QVector<int> leafAncestor; // for each leaf member id (index id - 1): its member id at this level
    QHash<QString, int> byKey;
};

struct Dimension {
    QString name;
    QString key;
    DimensionType type = DimensionType::Regular;
    QString allName;
    QVector<Level> levels;  // top to leaves, without the All level
};

// A field of a cross-tab: one level of one dimension.
struct FieldRef {
    QString dimension;
    QString level;
};

// Members kept by a filter: keys of members of any one level of a dimension; a fact counts
// when its member at that level is one of them.
struct FilterRef {
    QString dimension;
    QString level;
    QStringList keys;
};

struct Query {
    QList<FieldRef> rows;      // outer to inner
    QList<FieldRef> columns;
    QList<FilterRef> filters;  // all must hold
    QStringList measures;      // empty: all measures
    bool includeEmpty = false; // members without facts on the axes too
};

struct AxisTuple {
    QStringList keys;
    QStringList captions;
};

class CrossTab {
public:
    QStringList measures;
    QList<AxisTuple> rows;
    QList<AxisTuple> columns;
    // The value of a measure for the members whose keys begin with these prefixes: a whole
    // tuple of each axis gives a cell, shorter prefixes subtotals, empty prefixes the totals.
    // Null for no facts (COUNT gives 0 there) and for a SUM without any value.
    QVariant value(const QStringList& rowKeys, const QStringList& columnKeys, int measure) const;
    QVariant cell(int row, int column, int measure) const { return value(rows[row].keys, columns[column].keys, measure); }
    QVariant rowTotal(int row, int measure) const { return value(rows[row].keys, {}, measure); }
    QVariant columnTotal(int column, int measure) const { return value({}, columns[column].keys, measure); }
    QVariant grandTotal(int measure) const { return value({}, {}, measure); }

    struct Acc {
        double sum = 0;
        bool has = false;
    };
    QHash<QString, QVector<Acc>> totals;  // by "row prefix" \x1f "column prefix"
    QVector<bool> isCount;
};

// The tables of a cube wherever they lie (the cube file, or the cube's schema in a database
// of the server), for reading a cube into memory.
class CubeTables {
public:
    class Row {
    public:
        virtual ~Row() = default;
        virtual int columns() const = 0;
        virtual bool isNull(int column) const = 0;
        virtual qint64 integer(int column) const = 0;
        virtual double real(int column) const = 0;
        virtual QString text(int column) const = 0;
        // True when the column holds text or bytes where the cube has a number.
        virtual bool isText(int column) const { (void)column; return false; }
    };
    virtual ~CubeTables() = default;
    // Runs a SELECT over the cube's tables (named without schema) and hands over its rows in
    // order; answers the number of columns of the result.
    virtual int select(const QString& sql, const std::function<void(const Row&)>& row) = 0;
    // Fails unless the table is a plain table of the cube with these columns ("name TYPE",
    // TYPE INTEGER, REAL or TEXT; "name INTEGER|REAL" for either), all of them when `exact`.
    // Where the storage keeps its columns' types itself there is nothing to look at.
    virtual void expectTable(const QString& table, const QStringList& columns, bool exact = false) {
        (void)table, (void)columns, (void)exact;
    }
    // True when the table has the column (tables of earlier builds lack some).
    virtual bool hasColumn(const QString& table, const QString& column) = 0;
    // Fails for tables that are no cube (BadCubeFile with a description naming where they lie).
    [[noreturn]] virtual void problem(const QString& why) = 0;
};

class Cube {
public:
    // Throws vb::Error: err::OpenFailed for a missing or unreadable file, err::BadCubeFile for a
    // file that is no cube file of a known version. While a cube of the file is open, and the
    // file has not changed since, the same cube is given again.
    static std::shared_ptr<Cube> open(const QString& path);
    // Reads a cube from its tables; throws what the tables' problem() throws.
    static std::shared_ptr<Cube> load(CubeTables& tables);

    QString name() const { return m_name; }
    QString definition() const { return m_definition; }
    const QVector<Dimension>& dimensions() const { return m_dimensions; }
    const QList<MeasureDef>& measures() const { return m_measures; }
    // The dimension or measure with this name key, or else (a key that is empty, or a cube of
    // an earlier build without keys) this name; -1 for none.
    int dimensionIndex(const QString& key, const QString& name) const;
    int measureIndex(const QString& key, const QString& name) const;
    // The same for a level of a dimension.
    int levelIndex(int dimension, const QString& key, const QString& name) const;
    qsizetype factCount() const { return m_factCount; }

    // Throws vb::Error (err::BadQuery) naming a field, level, member key or measure that the
    // cube does not have.
    CrossTab query(const Query& query) const;

private:
    QString m_name;
    QString m_definition;
    QVector<Dimension> m_dimensions;
    QList<MeasureDef> m_measures;
    qsizetype m_factCount = 0;
    QVector<qint32> m_leaves;    // factCount x dimensions
    QVector<double> m_values;    // factCount x measures
    QVector<quint8> m_hasValue;  // factCount x measures
};

}  // namespace olap
