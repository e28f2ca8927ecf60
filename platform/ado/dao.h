#pragma once
// The schema builder, in the manner of the old data access objects: create a database, its
// tables and fields (with captions), primary keys, indexes and enforced relations; list the
// tables and fields to check for upgrades; compact the file database.
//
// On the file database the tables are SQLite tables (an autoincrement field is the table's
// INTEGER PRIMARY KEY; a relation added to an existing table rebuilds that table with the new
// foreign key, all or nothing). On the server database the same calls emit PostgreSQL DDL.
// Field properties such as "Caption" are kept in the side table hl_properties.
//
// The old engine reported its errors with its own numbers; they are kept (dao::err).
#include "platform/ado/connection.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

namespace ado::dao {

enum DataTypeEnum : int {
    dbBoolean = 1, dbByte = 2, dbInteger = 3, dbLong = 4, dbCurrency = 5, dbSingle = 6, dbDouble = 7, dbDate = 8,
    dbBinary = 9, dbText = 10, dbLongBinary = 11, dbMemo = 12, dbGUID = 15, dbBigInt = 16, dbDecimal = 20,
};
enum FieldAttributeEnum : int { dbFixedField = 1, dbVariableField = 2, dbAutoIncrField = 16, dbUpdatableField = 32 };
enum RelationAttributeEnum : int {
    dbRelationUnique = 1, dbRelationDontEnforce = 2, dbRelationUpdateCascade = 256, dbRelationDeleteCascade = 4096,
};
enum DatabaseTypeEnum : int { dbVersion30 = 32, dbVersion40 = 64 };
// The collation text of the old engine's general sort order (accepted and kept for the callers;
// text fields compare without letter case in every case).
inline const QString dbLangGeneral = QStringLiteral(";LANGID=0x0409;CP=1252;COUNTRY=0");

namespace err {
constexpr qint32 TableExists = 3010;          // "Table 'x' already exists."
constexpr qint32 ObjectExists = 3012;         // "Object 'x' already exists." (relation, index)
constexpr qint32 CouldNotFindFile = 3024;
constexpr qint32 FileInUse = 3045;            // "Could not use 'x'; file already in use."
constexpr qint32 CannotOpen = 3049;           // the database cannot be opened or its copy is damaged
constexpr qint32 NoUniqueIndex = 3173;        // "No unique index found for the referenced field of the primary table."
constexpr qint32 FieldExists = 3191;          // "Cannot define field more than once."
constexpr qint32 RelatedRecords = 3201;       // existing data conflicts with a new relation
constexpr qint32 DatabaseExists = 3204;       // "Database already exists."
constexpr qint32 InvalidOperation = 3219;
constexpr qint32 NoFields = 3264;             // "No field defined--cannot append TableDef or Index."
constexpr qint32 ItemNotFound = 3265;         // "Item not found in this collection."
constexpr qint32 PropertyNotFound = 3270;
constexpr qint32 PrimaryKeyExists = 3283;
constexpr qint32 NotADatabase = 3343;         // "Unrecognized database format"
constexpr qint32 RelationWithoutFields = 3366;
constexpr qint32 AlreadyInCollection = 3367;  // "Cannot append. An object with that name already exists in the collection."
}  // namespace err

class Database;
class TableDef;
class Field;
class Index;
class Relation;
using DatabasePtr = std::shared_ptr<Database>;
using TableDefPtr = std::shared_ptr<TableDef>;
using FieldPtr = std::shared_ptr<Field>;
using IndexPtr = std::shared_ptr<Index>;
using RelationPtr = std::shared_ptr<Relation>;

// A new file database (an SQLite file); DatabaseExists when the file is there already.
DatabasePtr CreateDatabase(const QString& path, const QString& locale = dbLangGeneral, int options = 0);
// An existing file database; CouldNotFindFile, NotADatabase.
DatabasePtr OpenDatabase(const QString& path);
// The schema builder over any open connection (the server database gets PostgreSQL DDL).
DatabasePtr OpenDatabase(ConnectionPtr connection);

// Compacts the file database in place and never loses it: the database is copied compactly
// (VACUUM INTO) to a temporary file beside it, the copy is opened and checked (integrity and the
// number of records of every table), and only then the copy replaces the original in one
// rename. When any step fails the original stays as it was and the copy is removed.
// Throws FileInUse while any connection (of this or another program) has the database open.
void CompactDatabase(const QString& path);

class Field {
public:
    QString Name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    int Type() const { return m_type; }
    void setType(int type) { m_type = type; }
    qint32 Size() const { return m_size; }
    void setSize(qint32 size) { m_size = size; }
    int Attributes() const { return m_attributes; }
    void setAttributes(int attributes) { m_attributes = attributes; }
    bool AllowZeroLength() const { return m_allowZeroLength; }
    void setAllowZeroLength(bool allow) { m_allowZeroLength = allow; }
    bool Required() const { return m_required; }
    void setRequired(bool required) { m_required = required; }
    QString ForeignName() const { return m_foreignName; }       // relation fields
    void setForeignName(const QString& name) { m_foreignName = name; }

    // Properties.Append CreateProperty(name, type, value): kept with the field once its table
    // exists (AlreadyInCollection when the field has that property already).
    void appendProperty(const QString& name, int type, const QVariant& value);
    // PropertyNotFound when the field has no such property.
    QVariant Property(const QString& name) const;
    bool hasProperty(const QString& name) const;

private:
    friend class TableDef;
    friend class Database;
    QString m_name;
    int m_type = dbText;
    qint32 m_size = 0;
    int m_attributes = 0;
    bool m_allowZeroLength = false;
    bool m_required = false;
    QString m_foreignName;
    std::weak_ptr<Database> m_database;
    QString m_table;  // the table it belongs to once appended
};

class Index {
public:
    QString Name() const { return m_name; }
    bool Primary() const { return m_primary; }
    void setPrimary(bool primary) { m_primary = primary; }
    bool Unique() const { return m_unique || m_primary; }
    void setUnique(bool unique) { m_unique = unique; }
    FieldPtr CreateField(const QString& name);
    void appendField(FieldPtr field);
    QStringList fieldNames() const { return m_fields; }

private:
    friend class TableDef;
    friend class Database;
    QString m_name;
    bool m_primary = false;
    bool m_unique = false;
    QStringList m_fields;
};

class TableDef : public std::enable_shared_from_this<TableDef> {
public:
    QString Name() const { return m_name; }
    FieldPtr CreateField(const QString& name, int type = dbText, qint32 size = 0);
    // Fields.Append: part of the definition before the table is appended, else added to the table.
    void appendField(FieldPtr field);
    std::vector<FieldPtr> Fields() const { return m_fields; }
    FieldPtr Field(const QString& name) const;  // ItemNotFound
    IndexPtr CreateIndex(const QString& name);
    void appendIndex(IndexPtr index);
    std::vector<IndexPtr> Indexes() const { return m_indexes; }
    bool appended() const { return m_appended; }

private:
    friend class Database;
    QString m_name;
    bool m_appended = false;
    std::vector<FieldPtr> m_fields;
    std::vector<IndexPtr> m_indexes;
    std::weak_ptr<Database> m_database;
};

class Relation {
public:
    QString Name() const { return m_name; }
    QString Table() const { return m_table; }            // the primary table
    QString ForeignTable() const { return m_foreignTable; }
    int Attributes() const { return m_attributes; }
    FieldPtr CreateField(const QString& name);
    void appendField(FieldPtr field);                    // field Name in Table, ForeignName in ForeignTable
    std::vector<FieldPtr> Fields() const { return m_fields; }

private:
    friend class Database;
    QString m_name, m_table, m_foreignTable;
    int m_attributes = 0;
    std::vector<FieldPtr> m_fields;
};

class Database : public std::enable_shared_from_this<Database> {
public:
    QString Name() const;                 // the file, or the server database
    ConnectionPtr connection() const { return m_connection; }

    TableDefPtr CreateTableDef(const QString& name);
    // TableDefs.Append: creates the table with the fields defined so far (NoFields without any;
    // TableExists when there is one of that name).
    void appendTableDef(TableDefPtr table);
    // The tables as they are now, with their fields (the side table of properties left out).
    std::vector<TableDefPtr> TableDefs();
    TableDefPtr TableDef(const QString& name);  // without regard to letter case; ItemNotFound

    RelationPtr CreateRelation(const QString& name, const QString& table, const QString& foreignTable, int attributes = 0);
    void appendRelation(RelationPtr relation);
    std::vector<RelationPtr> Relations();

    void Execute(const QString& sql);
    void Close();

private:
    friend DatabasePtr OpenDatabase(ConnectionPtr);
    friend DatabasePtr OpenDatabase(const QString&);
    friend class TableDef;
    friend class ado::dao::Field;
    ConnectionPtr m_connection;
    bool m_ownsConnection = false;

    void addColumn(const QString& table, const FieldPtr& field);
    void addIndex(const QString& table, const IndexPtr& index);
    void ensurePropertyTable();
    bool tableExists(const QString& name);
};

}  // namespace ado::dao
