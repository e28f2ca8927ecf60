// Any other database server, through an ODBC data source or driver. Statements go to the
// server as they are written (it speaks the old dialect itself).
#include "platform/ado/backend.h"
#include "platform/ado/errors.h"
#include "platform/ado/values.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlRecord>

namespace ado::detail {

namespace {

// Opens a QODBC connection on the data source text; each table's description is read once per
// name, in any letter case, and then served from m_tables.
class OdbcBackend final : public Backend {
public:
    BackendKind kind() const override { return BackendKind::Odbc; }
    SqlTarget sqlTarget() const override { return SqlTarget::Passthrough; }

    void open(const ConnectionTarget& target) override {
        m_description = QStringLiteral("the ODBC data source \"%1\"").arg(ConnectionString::redact(target.odbc));
        QSqlDatabase db = addDatabase(QStringLiteral("QODBC"));
        db.setDatabaseName(target.odbc);
        if (target.connectTimeoutSeconds > 0)
            db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(target.connectTimeoutSeconds));
        if (!db.open()) {
            const QSqlError e = db.lastError();
            // Drops this copy of the connection before removeDatabase, so nothing still refers to
            // it when it is removed.
            db = QSqlDatabase();
            removeDatabase();
            // The driver's own message is preferred; Qt's general text is used only when the
            // driver gave none.
            raise(err::Unspecified, QStringLiteral("Cannot open %1: %2").arg(m_description, (e.databaseText().isEmpty() ? e.text() : e.databaseText()).trimmed()));
        }
        m_databaseName = target.odbc;
        m_open = true;
    }

    std::optional<TableInfo> tableInfo(const QString& table) override {
        // Lower-cased so that "Orders" and "ORDERS" share one cache entry.
        const QString key = table.toLower();
        auto it = m_tables.find(key);
        if (it != m_tables.end()) return *it;
        QSqlDatabase db = database();
        QString spelled;
        for (const QString& t : db.tables())
            if (t.compare(table, Qt::CaseInsensitive) == 0) spelled = t;
        // An unknown table is not cached, so each later call lists the tables again.
        if (spelled.isEmpty()) return std::nullopt;
        const QSqlRecord rec = db.record(spelled);
        const QSqlIndex pk = db.primaryIndex(spelled);
        TableInfo info;
        info.name = spelled;
        for (int i = 0; i < rec.count(); ++i) {
            const QSqlField f = rec.field(i);
            ColumnInfo c = columnOf(f);
            // A required status the driver cannot tell counts as nullable.
            c.nullable = f.requiredStatus() != QSqlField::Required;
            c.autoIncrement = f.isAutoValue();
            c.key = pk.contains(f.name());
            c.baseTable = spelled;
            c.baseColumn = c.name;
            info.columns.append(c);
        }
        m_tables.insert(key, info);
        return info;
    }

    QStringList tableNames() override { return database().tables(); }
    bool isBooleanColumn(const QString&) override { return false; }
    bool supportsReturning() const override { return false; }

    OpenError translate(const QSqlError& e, const QString& what) const override {
        const QString msg = (e.databaseText().isEmpty() ? e.text() : e.databaseText()).trimmed();
        // Only statement errors become ErrorsInCommand; every other kind becomes Unspecified,
        // always with OpenFailure::None.
        const qint32 number = e.type() == QSqlError::StatementError ? err::ErrorsInCommand : err::Unspecified;
        return OpenError(OpenFailure::None, number, what + QStringLiteral(": ") + msg);
    }
};

}  // namespace

std::unique_ptr<Backend> makeOdbcBackend() { return std::make_unique<OdbcBackend>(); }

}  // namespace ado::detail
