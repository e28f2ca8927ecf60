#pragma once
// The SQL the system's statements were written in (the file database's and the old
// server's dialects) rewritten for the database that runs them here. Only statement text
// written by the program passes through here; values from outside are bound parameters
// ("?") and are never pasted into the text.
//
// Rewrites, for both SQLite and PostgreSQL:
//   [bracketed names]            -> plain names, or "quoted" when they are no plain identifier
//   dbo.name                     -> name
//   SELECT [DISTINCT] TOP n ...  -> SELECT [DISTINCT] ... LIMIT n
//   #12/10/2007#, #2007-12-10 13:45#  -> a timestamp literal
//   True / False                 -> the database's truth values
//   yesno = -1, yesno <> 0, INSERT (.., yesno, ..) VALUES (.., -1, ..)
//                                -> the truth value, for columns that are yes/no columns
//   expr AS 'alias'              -> expr AS "alias"
//   x LIKE 'a%' (PostgreSQL, case-insensitive text) -> x COLLATE "default" ILIKE 'a%'
//   CREATE TABLE / ALTER TABLE ADD [COLUMN] / ALTER COLUMN with the old type names
//       (TEXT(n), VARCHAR(n), NVARCHAR(n), CHAR(n), TEXT, MEMO, NTEXT, LONG, INT, INTEGER, SHORT,
//        SMALLINT, BYTE, TINYINT, BIGINT, SINGLE, REAL, FLOAT, DOUBLE, CURRENCY, MONEY, DECIMAL(p,s),
//        DATETIME, DATE, SMALLDATETIME, YESNO, BIT, COUNTER, AUTOINCREMENT, int IDENTITY(1,1), ...)
//                                -> the database's types; text columns compare without letter case;
//                                   ON [PRIMARY], CLUSTERED, WITH NOCHECK and the like are dropped
//   SET ANSI_NULLS ON and other session switches of the old server -> nothing
//   USE db                       -> reported to the connection, which switches database
// A statement text holding several statements separated by ";" becomes several statements.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace ado {

enum class SqlTarget { Sqlite, PostgreSql, Passthrough };

struct SqlToken {
    enum Kind { Space, Comment, Word, Bracketed, Quoted, String, DateLiteral, Number, Param, Punct };
    Kind kind;
    QString text;  // Bracketed, Quoted, DateLiteral: the inner text; others: the text as written
};

QList<SqlToken> tokenizeSql(const QString& sql);

class SqlDialect {
public:
    explicit SqlDialect(SqlTarget target) : m_target(target) {}

    // Whether a column (name in lower case) is a yes/no column somewhere in the database.
    std::function<bool(const QString&)> isBooleanColumn;
    // PostgreSQL: text columns get the case-insensitive collation "hl_nocase".
    bool nocaseCollation = false;

    struct Result {
        QStringList statements;   // to run in order
        bool schemaChange = false;
        QString useDatabase;      // "USE db"
    };
    // Throws vb::Error (ErrorsInCommand) for a statement that cannot be carried over.
    Result rewrite(const QString& sql) const;

    SqlTarget target() const { return m_target; }

    // A name written by the program, in the form the target reads it as the same name.
    static QString identifier(const QString& name, SqlTarget target);
    // The table of a source that names one table only: a bare table name, or
    // "SELECT ... FROM table [alias] [WHERE|ORDER BY|GROUP BY|...]". Empty otherwise.
    static QString singleTableOf(const QString& source);
    static bool isBareTableName(const QString& source);
    // Number of "?" placeholders outside strings and comments.
    static int parameterCount(const QString& sql);
    // The timestamp text the file database stores ("yyyy-MM-dd HH:mm:ss").
    static QString sqliteDateText(const QDateTime& dt);

private:
    SqlTarget m_target;
};

}  // namespace ado
