/*
 * Builds and reads the schema of a database reached through an open Connection, for the file
 * database (SQLite) and the server database (PostgreSQL). Callers make TableDef, Field, Index and
 * Relation objects with the Create calls, fill them, then hand them to the append calls, which
 * check names against the database and run the DDL. TableDefs and Relations read the schema back
 * from the backend on each call instead of keeping it. Fields and table defs hold only a weak
 * pointer to their Database, so once it is gone their database work fails or finds nothing. Field
 * properties other than Name, Type and Size live in the hl_properties table. CompactDatabase
 * rewrites a file database into a checked copy that replaces it by rename.
 */
#include "platform/ado/dao.h"
#include "platform/ado/connectionstring.h"

#include "platform/ado/backend.h"
#include "platform/ado/command.h"
#include "platform/ado/errors.h"
#include "platform/ado/filelock.h"
#include "platform/ado/recordset.h"
#include "platform/ado/sqldialect.h"
#include "platform/ado/values.h"
#include "platform/vb/variant.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ado::dao {

namespace {

// The table that holds field properties; TableDefs and Relations skip it, so it never shows up as
// a user table.
const QString kPropertyTable = QStringLiteral("hl_properties");

// Every error leaves this layer as a vb::Error with the source "dao"; [[noreturn]] lets functions
// such as ddlType and Property end in a call to fail without a return.
[[noreturn]] void fail(qint32 number, const QString& description) { throw vb::Error(number, description, QStringLiteral("dao")); }

// Quotes a name in bracket form, doubling each "]" inside: a]b becomes [a]]b].
QString bracket(const QString& name) {
    QString n = name;
    n.replace(QLatin1Char(']'), QLatin1String("]]"));
    return QLatin1Char('[') + n + QLatin1Char(']');
}

// The field's type in the old engine's DDL, which the dialect carries over to the database.
QString ddlType(const Field& f) {
    // Only a dbLong field turns into COUNTER when it carries dbAutoIncrField; the flag on any
    // other type has no effect on the DDL.
    const bool counter = f.Attributes() & dbAutoIncrField;
    switch (f.Type()) {
    case dbBoolean: return QStringLiteral("YESNO");
    case dbByte: return QStringLiteral("BYTE");
    case dbInteger: return QStringLiteral("SHORT");
    case dbLong: return counter ? QStringLiteral("COUNTER") : QStringLiteral("LONG");
    case dbCurrency: return QStringLiteral("CURRENCY");
    case dbSingle: return QStringLiteral("SINGLE");
    case dbDouble: return QStringLiteral("DOUBLE");
    case dbDate: return QStringLiteral("DATETIME");
    // A size of 0 or less falls back to 255: a text field of size 0 becomes TEXT(255), one of size
    // 50 becomes TEXT(50).
    case dbBinary: return QStringLiteral("BINARY(%1)").arg(f.Size() > 0 ? f.Size() : 255);
    case dbText: return QStringLiteral("TEXT(%1)").arg(f.Size() > 0 ? f.Size() : 255);
    case dbLongBinary: return QStringLiteral("LONGBINARY");
    case dbMemo: return QStringLiteral("MEMO");
    case dbGUID: return QStringLiteral("GUID");
    case dbBigInt: return QStringLiteral("BIGINT");
    case dbDecimal: return QStringLiteral("DECIMAL(18,0)");
    // A type outside this list produces no DDL and raises InvalidOperation, which aborts the whole
    // CREATE or ALTER.
    default: fail(err::InvalidOperation, QStringLiteral("The field %1 has the unknown type %2").arg(f.Name()).arg(f.Type()));
    }
}

// A required field gets NOT NULL unless it is an autoincrement field; TableDefs mirrors this by
// never reporting such a field as required.
QString columnDefinition(const Field& f) {
    QString s = bracket(f.Name()) + QLatin1Char(' ') + ddlType(f);
    if (f.Required() && !(f.Attributes() & dbAutoIncrField)) s += QStringLiteral(" NOT NULL");
    return s;
}

// Maps a backend column back to a field type and writes the field's attributes through the
// pointer: autoincrement gives dbAutoIncrField | dbFixedField, other fixed types dbFixedField, the
// rest dbVariableField. A type not listed, such as adVarWChar, becomes dbText.
int daoType(const detail::ColumnInfo& c, int* attributes) {
    *attributes = c.autoIncrement ? dbAutoIncrField | dbFixedField : (detail::isFixedType(c.type) ? dbFixedField : dbVariableField);
    switch (c.type) {
    case adBoolean: return dbBoolean;
    case adUnsignedTinyInt: case adTinyInt: return dbByte;
    case adSmallInt: return dbInteger;
    case adInteger: return dbLong;
    case adBigInt: return dbBigInt;
    case adSingle: return dbSingle;
    case adDouble: return dbDouble;
    case adCurrency: return dbCurrency;
    case adNumeric: case adDecimal: return dbDecimal;
    case adDate: case adDBTimeStamp: case adDBDate: case adDBTime: return dbDate;
    case adGUID: return dbGUID;
    case adBinary: case adVarBinary: return dbBinary;
    case adLongVarBinary: return dbLongBinary;
    case adLongVarWChar: case adLongVarChar: return dbMemo;
    default: return dbText;
    }
}

// Asks the connection for its backend on each use, naming the schema builder for the connection's
// messages; no backend reference is kept across calls.
detail::Backend& backendOf(const ConnectionPtr& c) { return c->openBackend("The schema builder"); }

bool isFile(const ConnectionPtr& c) { return c->backendKind() == BackendKind::FileDatabase; }

// The CREATE TABLE text of a file database table, split into its column and constraint parts.
struct TableSql {
    // One entry per top-level column or constraint definition, in the order of the CREATE TABLE
    // text, so a rebuild can append a part and join them again with ", ".
    QStringList parts;
};

// Finds the table without regard to letter case and fails with ItemNotFound when no row matches.
// It tokenizes the text between the first "(" and the last ")", restores each token's brackets or
// double quotes (doubling quotes inside), and cuts at commas at depth 0: "a INT, b DECIMAL(18,0),
// PRIMARY KEY (a)" gives three parts, because the comma in (18,0) lies at depth 1.
TableSql tableSql(detail::Backend& b, const QString& table) {
    QSqlQuery q(b.database());
    q.prepare(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"));
    q.addBindValue(table);
    if (!q.exec() || !q.next()) fail(err::ItemNotFound, QStringLiteral("Item not found in this collection: there is no table %1").arg(table));
    const QString sql = q.value(0).toString();
    TableSql out;
    int depth = 0;
    // split the text between the outer parentheses at top-level commas, keeping the original text
    const int from = sql.indexOf(QLatin1Char('('));
    const int to = sql.lastIndexOf(QLatin1Char(')'));
    const QList<SqlToken> inner = tokenizeSql(sql.mid(from + 1, to - from - 1));
    QString cur;
    depth = 0;
    for (const SqlToken& tok : inner) {
        QString text = tok.text;
        if (tok.kind == SqlToken::Bracketed) text = QLatin1Char('[') + tok.text + QLatin1Char(']');
        if (tok.kind == SqlToken::Quoted) text = QLatin1Char('"') + QString(tok.text).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
        if (tok.kind == SqlToken::Punct && tok.text == QLatin1String("(")) ++depth;
        if (tok.kind == SqlToken::Punct && tok.text == QLatin1String(")")) --depth;
        if (depth == 0 && tok.kind == SqlToken::Punct && tok.text == QLatin1String(",")) {
            out.parts << cur.trimmed();
            cur.clear();
            continue;
        }
        cur += text;
    }
    // The last part has no comma after it, so it is added after the loop; trailing blank text adds
    // no part.
    if (!cur.trimmed().isEmpty()) out.parts << cur.trimmed();
    return out;
}

// Rebuilds a file database table with changed parts (the documented way to add a key or a
// foreign key to an SQLite table): all in one transaction, the relations checked at the end.
void rebuildTable(const ConnectionPtr& c, const QString& table, const std::function<void(TableSql&)>& change) {
    // Rebuilds by copy: new table under a temporary name with the changed parts, rows copied, old
    // table dropped, new one renamed, indexes and the autoincrement counter restored, then the
    // foreign keys checked.
    detail::Backend& b = backendOf(c);
    if (b.inTransaction())
        fail(err::InvalidOperation, QStringLiteral("The table %1 cannot be changed inside a transaction").arg(table));
    TableSql def = tableSql(b, table);
    // The change is applied to the parts before any statement runs, so an exception from it leaves
    // the table untouched.
    change(def);
    // The stored letter case of the table, used for the index lookup, sqlite_sequence and the
    // final rename.
    const QString name = b.tableInfo(table)->name;
    // "hl_rebuild_" plus 12 characters of a fresh UUID; TableDefs skips names with this prefix, so
    // a leftover copy is not listed as a user table.
    const QString temp = QStringLiteral("hl_rebuild_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    QStringList indexes;
    {
        // Index definitions are saved before the old table is dropped, since dropping it drops
        // them too; automatic indexes have no sql and come back from the new definition's own
        // constraints.
        QSqlQuery q(b.database());
        q.prepare(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? COLLATE NOCASE AND sql IS NOT NULL"));
        q.addBindValue(name);
        if (q.exec())
            while (q.next()) indexes << q.value(0).toString();
    }
    const QString quoted = SqlDialect::identifier(name, SqlTarget::Sqlite);
    const QString what = QStringLiteral("The table %1 cannot be rebuilt in %2").arg(name, b.describe());
    // Foreign keys go off outside the transaction so that dropping the old table neither fails on
    // nor cascades to rows of other tables that refer to it.
    b.runText(QStringLiteral("PRAGMA foreign_keys = OFF"), what);
    try {
        b.begin();
        try {
            // -1 means the table has no row in sqlite_sequence, so there is no counter to restore.
            qint64 sequence = -1;
            {
                QSqlQuery q(b.database());
                q.prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"));
                q.addBindValue(name);
                if (q.exec() && q.next()) sequence = q.value(0).toLongLong();
            }
            b.runText(QStringLiteral("CREATE TABLE %1 (%2)").arg(temp, def.parts.join(QStringLiteral(", "))), what);
            // SELECT * relies on the new table having the same columns in the same order; the
            // callers here only append constraint parts.
            b.runText(QStringLiteral("INSERT INTO %1 SELECT * FROM %2").arg(temp, quoted), what);
            b.runText(QStringLiteral("DROP TABLE %1").arg(quoted), what);
            // After the rename the new table carries the old name, so references from other tables
            // by that name point at it again.
            b.runText(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(temp, quoted), what);
            // The saved index statements run only after the rename, so their ON clause names an
            // existing table.
            for (const QString& sql : indexes) b.runText(sql, what);
            // max(seq, ?) keeps the counter from going back: if the copy leaves seq at 40 but the
            // old table had reached 57 after deleting rows, 57 is restored and new records do not
            // reuse ids 41 to 57.
            if (sequence >= 0) {
                QSqlQuery q(b.database());
                q.prepare(QStringLiteral("UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ?"));
                q.addBindValue(sequence);
                q.addBindValue(name);
                if (!q.exec()) throw b.translate(q.lastError(), what);
            }
            // A row from foreign_key_check is a record whose related record is missing; its third
            // column names the referenced table, and the throw rolls the whole rebuild back.
            QSqlQuery check = b.runText(QStringLiteral("PRAGMA foreign_key_check(%1)").arg(quoted), what);
            if (check.next())
                fail(err::RelatedRecords, QStringLiteral("The relation cannot be enforced: the table %1 holds records without a related record in %2")
                                              .arg(name, check.value(2).toString()));
            // The check statement is released before the commit, so no statement of this rebuild
            // is left open when the transaction ends.
            check.finish();
            b.commit();
        } catch (...) {
            try {
                b.rollback();
            } catch (...) {
            }
            throw;
        }
    } catch (...) {
        // On failure, as on success, foreign keys go back on and the backend is told the schema
        // changed before the error leaves.
        b.runText(QStringLiteral("PRAGMA foreign_keys = ON"), what);
        b.schemaChanged();
        throw;
    }
    b.runText(QStringLiteral("PRAGMA foreign_keys = ON"), what);
    b.schemaChanged();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Opening and creating

DatabasePtr OpenDatabase(ConnectionPtr connection) {
    // The Database shares a connection that is already open; only the path overload marks the
    // connection as owned, so Close leaves a passed connection open.
    if (!connection || connection->State() != adStateOpen)
        fail(err::InvalidOperation, QStringLiteral("The schema builder needs an open connection"));
    auto db = DatabasePtr(new Database());
    db->m_connection = std::move(connection);
    return db;
}

DatabasePtr OpenDatabase(const QString& path) {
    // A missing file is reported as CouldNotFindFile before any open is tried.
    if (!QFileInfo::exists(path)) fail(err::CouldNotFindFile, QStringLiteral("Could not find file '%1'").arg(path));
    auto c = Connection::create();
    try {
        // quoteValue keeps a path that holds ";" or "=" from splitting the connection string.
        c->Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + ConnectionString::quoteValue(path));
    } catch (const vb::Error& e) {
        // The opening error is sorted by its text: a message saying "not a database" becomes
        // NotADatabase, anything else CannotOpen with the original description.
        if (e.description().contains(QLatin1String("not a database")))
            fail(err::NotADatabase, QStringLiteral("Unrecognized database format '%1'").arg(path));
        fail(err::CannotOpen, e.description());
    }
    auto db = OpenDatabase(c);
    // This Database opened the connection, so its Close also closes it.
    db->m_ownsConnection = true;
    return db;
}

// The second and third parameters are not used. The file must not exist yet and its folder must
// exist.
DatabasePtr CreateDatabase(const QString& path, const QString&, int) {
    if (QFileInfo::exists(path)) fail(err::DatabaseExists, QStringLiteral("Database already exists: %1").arg(path));
    const QFileInfo fi(path);
    if (!fi.dir().exists()) fail(err::CouldNotFindFile, QStringLiteral("The folder of '%1' does not exist").arg(path));
    {
        // The atomic counter gives each call its own Qt connection name, so concurrent calls do
        // not replace one another's registered connection.
        static QAtomicInt counter;
        const QString name = QStringLiteral("hl_dao_create_%1").arg(counter.fetchAndAddRelaxed(1));
        bool ok = false;
        QString why;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            if (db.open()) {
                QSqlQuery q(db);
                // writes the header, so that the file is a database from now on
                ok = q.exec(QStringLiteral("PRAGMA user_version = 1"));
                if (!ok) why = q.lastError().text();
            } else {
                why = db.lastError().text();
            }
            // The database handle is closed and goes out of scope before removeDatabase, which
            // expects no live handle for that name.
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        if (!ok) {
            // A file left by a failed open or write is removed, so a second attempt does not fail
            // with DatabaseExists.
            QFile::remove(path);
            fail(err::CannotOpen, QStringLiteral("The database '%1' cannot be created: %2").arg(path, why));
        }
    }
    // The new file is reopened through the path overload, so the caller gets a Database that owns
    // its connection.
    return OpenDatabase(path);
}

// ---------------------------------------------------------------------------------------------
// Fields, indexes, relations

void Field::appendProperty(const QString& name, int type, const QVariant& value) {
    // The type is not stored; the value is kept as text through toString.
    Q_UNUSED(type);
    auto db = m_database.lock();
    // A property can be stored only for a field that belongs to an appended table whose database
    // is still open.
    if (!db || m_table.isEmpty())
        fail(err::InvalidOperation, QStringLiteral("The property %1 of the field %2 can be appended once the field belongs to a table").arg(name, m_name));
    if (hasProperty(name))
        fail(err::AlreadyInCollection, QStringLiteral("Cannot append: the field %1.%2 has the property %3 already").arg(m_table, m_name, name));
    // The property table is created on the first property appended.
    db->ensurePropertyTable();
    auto cmd = Command::create();
    cmd->setActiveConnection(db->m_connection);
    cmd->setCommandText(QStringLiteral("INSERT INTO hl_properties (table_name, field_name, name, value) VALUES (?, ?, ?, ?)"));
    // Table, field and property names are stored lower-cased, so every lookup ignores letter case.
    cmd->Execute(nullptr, {m_table.toLower(), m_name.toLower(), name.toLower(), value.toString()});
}

bool Field::hasProperty(const QString& name) const {
    auto db = m_database.lock();
    // Without a database, a table or the property table the answer is false rather than an error.
    if (!db || m_table.isEmpty() || !db->tableExists(kPropertyTable)) return false;
    auto cmd = Command::create();
    cmd->setActiveConnection(db->m_connection);
    cmd->setCommandText(QStringLiteral("SELECT value FROM hl_properties WHERE table_name = ? AND field_name = ? AND name = ?"));
    RecordsetPtr rs = cmd->Execute(nullptr, {m_table.toLower(), m_name.toLower(), name.toLower()});
    return !rs->Eof();
}

QVariant Field::Property(const QString& name) const {
    // Name, Type and Size come from the field itself without a query; any other name is read from
    // the property table and returned as stored, or fails with PropertyNotFound.
    if (name.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0) return m_name;
    if (name.compare(QLatin1String("Type"), Qt::CaseInsensitive) == 0) return m_type;
    if (name.compare(QLatin1String("Size"), Qt::CaseInsensitive) == 0) return m_size;
    auto db = m_database.lock();
    if (db && !m_table.isEmpty() && db->tableExists(kPropertyTable)) {
        auto cmd = Command::create();
        cmd->setActiveConnection(db->m_connection);
        cmd->setCommandText(QStringLiteral("SELECT value FROM hl_properties WHERE table_name = ? AND field_name = ? AND name = ?"));
        RecordsetPtr rs = cmd->Execute(nullptr, {m_table.toLower(), m_name.toLower(), name.toLower()});
        if (!rs->Eof()) return rs->Fields(0).Value();
    }
    fail(err::PropertyNotFound, QStringLiteral("Property not found: the field %1.%2 has no property %3").arg(m_table, m_name, name));
}

// The field belongs to no table and no database; only its name matters to the index.
FieldPtr Index::CreateField(const QString& name) {
    auto f = std::make_shared<ado::dao::Field>();
    f->setName(name);
    return f;
}

// Only the name is kept, so later changes to the field object do not change the index.
void Index::appendField(FieldPtr field) { m_fields << field->Name(); }

// The foreign name starts out equal to the name; a caller can set another before appending, for a
// column named differently in the foreign table.
FieldPtr Relation::CreateField(const QString& name) {
    auto f = std::make_shared<ado::dao::Field>();
    f->setName(name);
    f->setForeignName(name);
    return f;
}

void Relation::appendField(FieldPtr field) { m_fields.push_back(std::move(field)); }

// ---------------------------------------------------------------------------------------------
// TableDef

FieldPtr TableDef::CreateField(const QString& name, int type, qint32 size) {
    // The field gets the table's database but no table name; appendField or appendTableDef sets
    // that once the table exists.
    auto f = std::make_shared<ado::dao::Field>();
    f->setName(name);
    f->setType(type);
    f->setSize(size);
    f->m_database = m_database;
    return f;
}

void TableDef::appendField(FieldPtr field) {
    if (!field) fail(err::InvalidOperation, QStringLiteral("No field to append to %1").arg(m_name));
    // Names compare without regard to letter case, against the fields held by this TableDef only.
    for (const FieldPtr& f : m_fields)
        if (f->Name().compare(field->Name(), Qt::CaseInsensitive) == 0)
            fail(err::FieldExists, QStringLiteral("Cannot define field more than once: %1 has a field %2 already").arg(m_name, field->Name()));
    // For an appended table the column is added to the database first, so a failing ALTER TABLE
    // leaves m_fields unchanged.
    if (m_appended) {
        auto db = m_database.lock();
        if (!db) fail(err::InvalidOperation, QStringLiteral("The database of %1 is closed").arg(m_name));
        db->addColumn(m_name, field);
    }
    field->m_database = m_database;
    // The table name is set only for an appended table; appendTableDef sets it for the fields of a
    // new one.
    if (m_appended) field->m_table = m_name;
    m_fields.push_back(std::move(field));
}

// Searches only the fields this object holds, ignoring letter case; columns added to the table
// through other objects are not seen.
FieldPtr TableDef::Field(const QString& name) const {
    for (const FieldPtr& f : m_fields)
        if (f->Name().compare(name, Qt::CaseInsensitive) == 0) return f;
    fail(err::ItemNotFound, QStringLiteral("Item not found in this collection: the table %1 has no field %2").arg(m_name, name));
}

IndexPtr TableDef::CreateIndex(const QString& name) {
    auto i = std::make_shared<Index>();
    i->m_name = name;
    return i;
}

void TableDef::appendIndex(IndexPtr index) {
    // An index needs at least one field; a null index also fails here, with an empty name in the
    // message.
    if (!index || index->m_fields.isEmpty())
        fail(err::NoFields, QStringLiteral("No field defined--cannot append the index %1 to %2").arg(index ? index->Name() : QString(), m_name));
    for (const IndexPtr& i : m_indexes)
        if (i->Name().compare(index->Name(), Qt::CaseInsensitive) == 0)
            fail(err::AlreadyInCollection, QStringLiteral("Cannot append: %1 has an index %2 already").arg(m_name, index->Name()));
    // The checks on fields and names come first, then the table must exist in the database; the
    // index is kept in m_indexes only after addIndex succeeds.
    if (!m_appended) fail(err::InvalidOperation, QStringLiteral("The index %1 can be appended once the table %2 exists").arg(index->Name(), m_name));
    auto db = m_database.lock();
    if (!db) fail(err::InvalidOperation, QStringLiteral("The database of %1 is closed").arg(m_name));
    db->addIndex(m_name, index);
    m_indexes.push_back(std::move(index));
}

// ---------------------------------------------------------------------------------------------
// Database

QString Database::Name() const { return m_connection ? m_connection->DefaultDatabase() : QString(); }

// Asks the backend on each call, so tables created through other objects or by SQL are seen.
bool Database::tableExists(const QString& name) { return backendOf(m_connection).tableInfo(name).has_value(); }

TableDefPtr Database::CreateTableDef(const QString& name) {
    auto t = std::make_shared<ado::dao::TableDef>();
    t->m_name = name;
    // weak_from_this is empty unless this Database is held by a shared_ptr, which OpenDatabase
    // arranges.
    t->m_database = weak_from_this();
    return t;
}

// Checks run in order: not appended yet, at least one field, no table of that name in the
// database. The CREATE TABLE lists the columns in field order; indexes held by the TableDef are
// not created here.
void Database::appendTableDef(TableDefPtr table) {
    if (!table) fail(err::InvalidOperation, QStringLiteral("No table to append"));
    if (table->m_appended) fail(err::AlreadyInCollection, QStringLiteral("The table %1 is appended already").arg(table->Name()));
    if (table->m_fields.empty()) fail(err::NoFields, QStringLiteral("No field defined--cannot append the table %1").arg(table->Name()));
    if (tableExists(table->Name())) fail(err::TableExists, QStringLiteral("Table '%1' already exists").arg(table->Name()));
    QStringList defs;
    for (const FieldPtr& f : table->m_fields) defs << columnDefinition(*f);
    m_connection->Execute(QStringLiteral("CREATE TABLE %1 (%2)").arg(bracket(table->Name()), defs.join(QStringLiteral(", "))));
    // Only after the table exists are its fields tied to it, so the property calls on them can
    // find it.
    table->m_appended = true;
    for (const FieldPtr& f : table->m_fields) {
        f->m_table = table->Name();
        f->m_database = weak_from_this();
    }
}

void Database::addColumn(const QString& table, const FieldPtr& field) {
    // On the file database an autoincrement field can only come with a new table; appendTableDef
    // creates one.
    if (field->Attributes() & dbAutoIncrField && isFile(m_connection))
        fail(err::InvalidOperation, QStringLiteral("The autoincrement field %1 cannot be added to the existing table %2 of the file database").arg(field->Name(), table));
    const auto info = backendOf(m_connection).tableInfo(table);
    if (!info) fail(err::ItemNotFound, QStringLiteral("Item not found in this collection: there is no table %1").arg(table));
    // The duplicate check here asks the database, so it also catches columns that the TableDef
    // does not hold.
    if (info->indexOf(field->Name()) >= 0)
        fail(err::FieldExists, QStringLiteral("Cannot define field more than once: %1 has a field %2 already").arg(table, field->Name()));
    // The stored letter case of the table name is used in the ALTER TABLE.
    m_connection->Execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(bracket(info->name), columnDefinition(*field)));
}

void Database::addIndex(const QString& table, const IndexPtr& index) {
    detail::Backend& b = backendOf(m_connection);
    const auto info = b.tableInfo(table);
    if (!info) fail(err::ItemNotFound, QStringLiteral("Item not found in this collection: there is no table %1").arg(table));
    // Every index field must be a column of the table; the columns are then named in their stored
    // letter case.
    for (const QString& f : index->fieldNames())
        if (info->indexOf(f) < 0) fail(err::ItemNotFound, QStringLiteral("Item not found in this collection: the table %1 has no field %2").arg(table, f));
    const SqlTarget target = b.sqlTarget();
    QStringList cols;
    for (const QString& f : index->fieldNames()) cols << SqlDialect::identifier(info->columns[info->indexOf(f)].name, target);
    // For a primary key the current key columns, lower-cased in table order, are compared with the
    // wanted ones in index order: an autoincrement ID that is the key already and an index on (id)
    // match, so nothing is done; any other existing key fails with PrimaryKeyExists.
    if (index->Primary()) {
        QStringList current;
        for (const auto& c : info->columns)
            if (c.primaryKey) current << c.name.toLower();
        QStringList wanted;
        for (const QString& f : index->fieldNames()) wanted << f.toLower();
        if (!current.isEmpty()) {
            if (current == wanted) return;  // the key exists (the autoincrement field is the key already)
            fail(err::PrimaryKeyExists, QStringLiteral("Primary key already exists on %1").arg(table));
        }
        // The file database can only gain a key by a rebuild that appends a PRIMARY KEY part; the
        // server adds a constraint named table_index in lower case.
        if (isFile(m_connection)) {
            rebuildTable(m_connection, table, [&](TableSql& def) { def.parts << QStringLiteral("PRIMARY KEY (%1)").arg(cols.join(QStringLiteral(", "))); });
        } else {
            const QString name = SqlDialect::identifier((info->name + QLatin1Char('_') + index->Name()).toLower(), target);
            b.runText(QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT %2 PRIMARY KEY (%3)").arg(SqlDialect::identifier(info->name, target), name, cols.join(QStringLiteral(", "))),
                      QStringLiteral("The primary key of %1 cannot be made").arg(table));
            b.schemaChanged();
        }
        return;
    }
    // Other indexes are named table_index in the case given and run through the connection's
    // Execute.
    const QString name = SqlDialect::identifier(info->name + QLatin1Char('_') + index->Name(), target);
    m_connection->Execute(QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                              .arg(index->Unique() ? QStringLiteral("UNIQUE ") : QString(), name,
                                   SqlDialect::identifier(info->name, target), cols.join(QStringLiteral(", "))));
}

// The list is built fresh from the backend on each call, skipping the property table and leftover
// rebuild copies; each TableDef is marked appended, since its table exists.
std::vector<TableDefPtr> Database::TableDefs() {
    detail::Backend& b = backendOf(m_connection);
    std::vector<TableDefPtr> out;
    for (const QString& name : b.tableNames()) {
        if (name.compare(kPropertyTable, Qt::CaseInsensitive) == 0 || name.startsWith(QLatin1String("hl_rebuild_"))) continue;
        const auto info = b.tableInfo(name);
        if (!info) continue;
        auto t = CreateTableDef(info->name);
        t->m_appended = true;
        for (const auto& c : info->columns) {
            int attributes = 0;
            const int type = daoType(c, &attributes);
            // A size is given only to text fields; every other type gets 0.
            auto f = t->CreateField(c.name, type, type == dbText ? c.definedSize : 0);
            f->setAttributes(attributes);
            // A field counts as required when its column rejects nulls and is not autoincrement,
            // the reverse of columnDefinition.
            f->setRequired(!c.nullable && !c.autoIncrement);
            f->m_table = info->name;
            t->m_fields.push_back(f);
        }
        // Columns flagged as key become one index named PrimaryKey; no other index is read back.
        QStringList key;
        for (const auto& c : info->columns)
            if (c.key) key << c.name;
        if (!key.isEmpty()) {
            auto pk = t->CreateIndex(QStringLiteral("PrimaryKey"));
            pk->setPrimary(true);
            pk->m_fields = key;
            t->m_indexes.push_back(pk);
        }
        out.push_back(t);
    }
    return out;
}

// Builds every table def to find one, so the cost grows with the number of tables.
TableDefPtr Database::TableDef(const QString& name) {
    for (const TableDefPtr& t : TableDefs())
        if (t->Name().compare(name, Qt::CaseInsensitive) == 0) return t;
    fail(err::ItemNotFound, QStringLiteral("Item not found in this collection: there is no table %1 in %2").arg(name, Name()));
}

// Nothing is checked here; the tables and fields are checked by appendRelation.
RelationPtr Database::CreateRelation(const QString& name, const QString& table, const QString& foreignTable, int attributes) {
    auto r = std::make_shared<Relation>();
    r->m_name = name;
    r->m_table = table;
    r->m_foreignTable = foreignTable;
    r->m_attributes = attributes;
    return r;
}

void Database::appendRelation(RelationPtr relation) {
    if (!relation) fail(err::InvalidOperation, QStringLiteral("No relation to append"));
    // Checks in order: at least one field, the relation enforced, no relation of that name in the
    // database (read through Relations), and both tables present.
    if (relation->m_fields.empty())
        fail(err::RelationWithoutFields, QStringLiteral("Cannot append the relation %1: it has no fields").arg(relation->Name()));
    if (relation->m_attributes & dbRelationDontEnforce)
        fail(err::InvalidOperation, QStringLiteral("The relation %1 is not enforced; only enforced relations are kept here").arg(relation->Name()));
    for (const RelationPtr& r : Relations())
        if (r->Name().compare(relation->Name(), Qt::CaseInsensitive) == 0)
            fail(err::ObjectExists, QStringLiteral("Object '%1' already exists").arg(relation->Name()));
    detail::Backend& b = backendOf(m_connection);
    const auto primary = b.tableInfo(relation->Table());
    const auto foreign = b.tableInfo(relation->ForeignTable());
    if (!primary) fail(err::ItemNotFound, QStringLiteral("Item not found in this collection: there is no table %1").arg(relation->Table()));
    if (!foreign) fail(err::ItemNotFound, QStringLiteral("Item not found in this collection: there is no table %1").arg(relation->ForeignTable()));
    const SqlTarget target = b.sqlTarget();
    QStringList from, to, keyCols;
    // Each field's Name is a column of the primary table and its ForeignName, or Name when empty,
    // a column of the foreign table; "to" collects the referenced columns, "from" the referencing
    // ones.
    for (const FieldPtr& f : relation->m_fields) {
        const int p = primary->indexOf(f->Name());
        const int fo = foreign->indexOf(f->ForeignName().isEmpty() ? f->Name() : f->ForeignName());
        if (p < 0) fail(err::ItemNotFound, QStringLiteral("Item not found in this collection: the table %1 has no field %2").arg(primary->name, f->Name()));
        if (fo < 0) fail(err::ItemNotFound, QStringLiteral("Item not found in this collection: the table %1 has no field %2").arg(foreign->name, f->ForeignName()));
        to << SqlDialect::identifier(primary->columns[p].name, target);
        from << SqlDialect::identifier(foreign->columns[fo].name, target);
        keyCols << primary->columns[p].name.toLower();
    }
    // the referenced fields must be the primary table's key
    QStringList primaryKey;
    for (const auto& c : primary->columns)
        if (c.primaryKey) primaryKey << c.name.toLower();
    // Both lists are sorted so that order does not matter: a key (a, b) with relation fields (b,
    // a) passes, while fields (a) alone, or a table without key, fail with NoUniqueIndex.
    QStringList sortedKey = primaryKey, sortedRef = keyCols;
    sortedKey.sort();
    sortedRef.sort();
    if (sortedKey != sortedRef)
        fail(err::NoUniqueIndex, QStringLiteral("No unique index found for the referenced field of the primary table %1").arg(primary->name));
    // the relation's name as given (the server keeps it in letter case only when quoted)
    const QString constraintName = target == SqlTarget::PostgreSql
        ? QLatin1Char('"') + QString(relation->Name()).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"')
        : SqlDialect::identifier(relation->Name(), target);
    QString clause = QStringLiteral("CONSTRAINT %1 FOREIGN KEY (%2) REFERENCES %3 (%4)")
                         .arg(constraintName, from.join(QStringLiteral(", ")),
                              SqlDialect::identifier(primary->name, target), to.join(QStringLiteral(", ")));
    // Only the two cascade attributes add clauses; without them the database's default action
    // applies.
    if (relation->m_attributes & dbRelationUpdateCascade) clause += QStringLiteral(" ON UPDATE CASCADE");
    if (relation->m_attributes & dbRelationDeleteCascade) clause += QStringLiteral(" ON DELETE CASCADE");
    // The file database takes the constraint through a rebuild of the foreign table, whose foreign
    // key check rejects existing records without a related record.
    if (isFile(m_connection)) {
        rebuildTable(m_connection, foreign->name, [&](TableSql& def) { def.parts << clause; });
    } else {
        try {
            b.runText(QStringLiteral("ALTER TABLE %1 ADD %2").arg(SqlDialect::identifier(foreign->name, target), clause),
                      QStringLiteral("The relation %1 cannot be made").arg(relation->Name()));
        } catch (const vb::Error& e) {
            // The server's integrity error becomes RelatedRecords, the number the file database
            // path raises for the same case.
            if (e.number() == ado::err::IntegrityViolation) fail(err::RelatedRecords, e.description());
            throw;
        }
        b.schemaChanged();
    }
}

std::vector<RelationPtr> Database::Relations() {
    detail::Backend& b = backendOf(m_connection);
    std::vector<RelationPtr> out;
    if (isFile(m_connection)) {
        static const QRegularExpression named(
            QStringLiteral(R"(CONSTRAINT\s+("(?:[^"]|"")+"|\[[^\]]+\]|\w+)\s+FOREIGN\s+KEY\s*\(([^)]*)\))"), QRegularExpression::CaseInsensitiveOption);
        for (const QString& table : b.tableNames()) {
            if (table.compare(kPropertyTable, Qt::CaseInsensitive) == 0) continue;
            QSqlQuery sqlq(b.database());
            sqlq.prepare(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?"));
            sqlq.addBindValue(table);
            QString createSql;
            if (sqlq.exec() && sqlq.next()) createSql = sqlq.value(0).toString();
            QHash<QString, QString> nameByColumns;
            auto it = named.globalMatch(createSql);
            while (it.hasNext()) {
                const auto m = it.next();
                QString n = m.captured(1);
                // A quoted or bracketed name is unwrapped and doubled quotes inside are undone.
                if (n.startsWith(QLatin1Char('"')) || n.startsWith(QLatin1Char('['))) n = n.mid(1, n.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
                QString cols = m.captured(2);
                // Quotes, brackets and blanks are removed from the column list, so "[CustID],
                // [OrderID]" becomes the key custid,orderid after lower-casing.
                cols.remove(QLatin1Char('"')).remove(QLatin1Char('[')).remove(QLatin1Char(']')).remove(QLatin1Char(' '));
                nameByColumns.insert(cols.toLower(), n);
            }
            QSqlQuery fk(b.database());
            if (!fk.exec(QStringLiteral("PRAGMA foreign_key_list(%1)").arg(SqlDialect::identifier(table, SqlTarget::Sqlite)))) continue;
            QMap<int, RelationPtr> byId;
            QMap<int, QStringList> colsById;
            // foreign_key_list gives one row per column: 0 the constraint id, 2 the referenced
            // table, 3 the local column, 4 the referenced column, 5 and 6 the update and delete
            // actions.
            while (fk.next()) {
                const int id = fk.value(0).toInt();
                // operator[] inserts an empty pointer for a new id, so the first row of each
                // constraint creates its relation and later rows only add fields.
                RelationPtr& r = byId[id];
                if (!r) {
                    r = std::make_shared<Relation>();
                    r->m_table = fk.value(2).toString();
                    r->m_foreignTable = table;
                    if (fk.value(5).toString() == QLatin1String("CASCADE")) r->m_attributes |= dbRelationUpdateCascade;
                    if (fk.value(6).toString() == QLatin1String("CASCADE")) r->m_attributes |= dbRelationDeleteCascade;
                }
                auto f = std::make_shared<ado::dao::Field>();
                // Name holds the referenced column and ForeignName the local one, the same roles
                // appendRelation gives them.
                f->setName(fk.value(4).toString());
                f->setForeignName(fk.value(3).toString());
                r->m_fields.push_back(f);
                colsById[id] << fk.value(3).toString().toLower();
            }
            for (auto i = byId.begin(); i != byId.end(); ++i) {
                // The name is found by the local columns in constraint order; an unnamed
                // constraint is named after both tables, so Customers referenced by Orders gives
                // CustomersOrders.
                i.value()->m_name = nameByColumns.value(colsById[i.key()].join(QLatin1Char(',')),
                                                        QStringLiteral("%1%2").arg(i.value()->m_table, table));
                out.push_back(i.value());
            }
        }
        return out;
    }
    if (b.kind() == BackendKind::PostgreSql) {
        // Reads the foreign key constraints in the schemas of the search path, oldest first, with
        // both column lists in key order as text arrays.
        QSqlQuery q = b.runText(QStringLiteral(
                                    "SELECT c.conname, pt.relname, ft.relname, c.confupdtype, c.confdeltype, "
                                    "ARRAY(SELECT a.attname FROM unnest(c.confkey) WITH ORDINALITY k(n, o) JOIN pg_attribute a ON a.attrelid = c.confrelid AND a.attnum = k.n ORDER BY k.o)::text, "
                                    "ARRAY(SELECT a.attname FROM unnest(c.conkey) WITH ORDINALITY k(n, o) JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = k.n ORDER BY k.o)::text "
                                    "FROM pg_constraint c JOIN pg_class pt ON pt.oid = c.confrelid JOIN pg_class ft ON ft.oid = c.conrelid "
                                    "JOIN pg_namespace n ON n.oid = c.connamespace WHERE c.contype = 'f' AND n.nspname = ANY (current_schemas(false)) ORDER BY c.oid"),
                                QStringLiteral("The relations of %1 cannot be listed").arg(b.describe()));
        while (q.next()) {
            auto r = std::make_shared<Relation>();
            r->m_name = q.value(0).toString();
            // Table names take their stored letter case when tableInfo finds them, and stay as
            // read otherwise.
            r->m_table = b.tableInfo(q.value(1).toString()) ? b.tableInfo(q.value(1).toString())->name : q.value(1).toString();
            r->m_foreignTable = b.tableInfo(q.value(2).toString()) ? b.tableInfo(q.value(2).toString())->name : q.value(2).toString();
            // 'c' is PostgreSQL's code for a cascading action.
            if (q.value(3).toString() == QLatin1String("c")) r->m_attributes |= dbRelationUpdateCascade;
            if (q.value(4).toString() == QLatin1String("c")) r->m_attributes |= dbRelationDeleteCascade;
            // An array read as text looks like {a,b}; dropping the braces and splitting at commas
            // gives the column names.
            auto strip = [](QString s) { return s.mid(1, s.size() - 2).split(QLatin1Char(','), Qt::SkipEmptyParts); };
            const QStringList pcols = strip(q.value(5).toString()), fcols = strip(q.value(6).toString());
            for (int i = 0; i < pcols.size(); ++i) {
                auto f = std::make_shared<ado::dao::Field>();
                f->setName(pcols[i]);
                f->setForeignName(fcols.value(i));
                r->m_fields.push_back(f);
            }
            out.push_back(r);
        }
    }
    return out;
}

void Database::Execute(const QString& sql) { m_connection->Execute(sql); }

void Database::Close() {
    // The connection is closed only when this Database opened it; the reference is dropped either
    // way.
    if (m_ownsConnection && m_connection && m_connection->State() == adStateOpen) m_connection->Close();
    m_connection.reset();
}

// The property table is made on first use, in the old engine's DDL; its key allows one value per
// table, field and property name.
void Database::ensurePropertyTable() {
    if (tableExists(kPropertyTable)) return;
    m_connection->Execute(QStringLiteral(
        "CREATE TABLE hl_properties (table_name TEXT(255) NOT NULL, field_name TEXT(255) NOT NULL, name TEXT(255) NOT NULL, "
        "value MEMO, PRIMARY KEY (table_name, field_name, name))"));
}

// ---------------------------------------------------------------------------------------------
// Compaction

namespace {

// Opens the path read-only (a folder with O_DIRECTORY) and flushes it to disk; false when either
// the open or the flush fails.
bool fsyncPath(const QString& path, bool directory) {
    const int fd = ::open(QFile::encodeName(path).constData(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// A plain SQLite connection for the compaction (it holds the lock file itself).
class RawDatabase {
public:
    // Each instance registers its own Qt connection name from the counter; the busy timeout lets
    // an open wait up to 5000 ms for a file that is briefly locked instead of failing at once.
    explicit RawDatabase(const QString& path) {
        static QAtomicInt counter;
        m_name = QStringLiteral("hl_compact_%1").arg(counter.fetchAndAddRelaxed(1));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        m_ok = db.open();
        if (!m_ok) m_error = db.lastError().text();
    }
    // The handle is closed and released in its own scope before removeDatabase, which expects no
    // live handle for the name.
    ~RawDatabase() {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name, m_error;
    bool m_ok = false;
};

// Counts the records of every table, the internal ones such as sqlite_sequence included. On a
// failing query the error text is set and the counts gathered so far are returned, so callers must
// check the error.
QHash<QString, qint64> tableCounts(const QSqlDatabase& db, QString* error) {
    QHash<QString, qint64> counts;
    QSqlQuery names(db);
    if (!names.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
        *error = names.lastError().databaseText();
        return counts;
    }
    // The names are all read before counting, so the names query is finished before the count
    // queries run.
    QStringList list;
    while (names.next()) list << names.value(0).toString();
    for (const QString& t : list) {
        QSqlQuery c(db);
        if (!c.exec(QStringLiteral("SELECT count(*) FROM %1").arg(SqlDialect::identifier(t, SqlTarget::Sqlite))) || !c.next()) {
            *error = c.lastError().databaseText();
            return counts;
        }
        counts.insert(t, c.value(0).toLongLong());
    }
    return counts;
}

}  // namespace

// Takes an exclusive use lock, writes a VACUUM copy beside the file, checks the copy's integrity
// and per-table record counts against the source, then moves it over the file by rename. Any
// failure removes the copy and leaves the database as it was.
void CompactDatabase(const QString& path) {
    const QFileInfo fi(path);
    if (!fi.exists()) fail(err::CouldNotFindFile, QStringLiteral("Could not find file '%1'").arg(path));
    detail::FileUseLock lock;
    QString why;
    if (!lock.acquireExclusive(path, &why))
        fail(err::FileInUse, QStringLiteral("Could not use '%1'; file already in use: %2. The database was not compacted").arg(path, why));

    const QString dir = fi.absolutePath();
    // A hidden name in the same folder, such as ".data.db.compact-" plus 12 characters of a UUID,
    // so the rename stays within one file system and replaces the file in one step.
    const QString temp = QDir(dir).filePath(QStringLiteral(".%1.compact-%2").arg(fi.fileName(), QUuid::createUuid().toString(QUuid::Id128).left(12)));
    auto cleanup = [&] {
        QFile::remove(temp);
        QFile::remove(temp + QStringLiteral("-journal"));
    };
    QHash<QString, qint64> before;
    try {
        {
            RawDatabase source(path);
            if (!source.ok()) fail(err::CannotOpen, QStringLiteral("The database '%1' cannot be opened for compaction: %2").arg(path, source.error()));
            QString error;
            // An error while counting means the file cannot be read as a database, reported as
            // NotADatabase.
            before = tableCounts(source.db(), &error);  // the first read also rolls back a journal left by a crash
            if (!error.isEmpty()) fail(err::NotADatabase, QStringLiteral("Unrecognized database format '%1' (%2); it was not compacted").arg(path, error));
            QSqlQuery vacuum(source.db());
            vacuum.prepare(QStringLiteral("VACUUM INTO ?"));
            vacuum.addBindValue(temp);
            if (!vacuum.exec())
                fail(err::CannotOpen, QStringLiteral("The compact copy of '%1' cannot be written: %2").arg(path, vacuum.lastError().databaseText()));
        }
        // Checked once the source connection is closed: a journal still beside the file means
        // unfinished changes, so the copy is not used.
        if (QFileInfo::exists(path + QStringLiteral("-journal")) || QFileInfo::exists(path + QStringLiteral("-wal")))
            fail(err::FileInUse, QStringLiteral("Could not use '%1': a journal of unfinished changes lies beside it. The database was not compacted").arg(path));
        {
            RawDatabase copy(temp);
            if (!copy.ok()) fail(err::CannotOpen, QStringLiteral("The compact copy of '%1' cannot be opened: %2").arg(path, copy.error()));
            QSqlQuery check(copy.db());
            if (!check.exec(QStringLiteral("PRAGMA integrity_check")) || !check.next() || check.value(0).toString() != QLatin1String("ok"))
                fail(err::CannotOpen, QStringLiteral("The compact copy of '%1' failed its integrity check; the database was not compacted").arg(path));
            check.finish();
            QString error;
            const QHash<QString, qint64> after = tableCounts(copy.db(), &error);
            // The copy must give the same count for each table name, with no error while counting;
            // any difference refuses the replacement.
            if (!error.isEmpty() || after != before)
                fail(err::CannotOpen, QStringLiteral("The compact copy of '%1' does not hold the same records; the database was not compacted").arg(path));
        }
        // The copy takes the original's permissions, so the replaced file keeps them.
        QFile::setPermissions(temp, QFile::permissions(path));
        if (!fsyncPath(temp, false))
            fail(err::CannotOpen, QStringLiteral("The compact copy of '%1' cannot be written to disk; the database was not compacted").arg(path));
        // rename replaces the original in one step; errno's text goes into the message when it
        // fails.
        if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0)
            fail(err::CannotOpen, QStringLiteral("The compact copy cannot replace '%1' (%2); the database was not compacted").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        // The folder is flushed so the rename itself reaches the disk; its result is not checked,
        // since the file has already been replaced.
        fsyncPath(dir, true);
    } catch (...) {
        // Cleanup runs for any exception and removes the copy and its journal, then the error is
        // rethrown.
        cleanup();
        throw;
    }
}

}  // namespace ado::dao
