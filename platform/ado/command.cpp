/*
 * Holds a command's parameters and runs its text on the backend of its connection. Execute takes
 * the values passed to it, or otherwise those of its Parameters, and rewrites the text through the
 * backend. It checks that the number of values matches the parameter marks, then runs each
 * rewritten statement. A statement with parameters is run prepared, and one without is run as
 * plain text. The record set of a row-returning statement is given back, and the affected rows of
 * the other statements are summed.
 */
#include "platform/ado/command.h"

#include "platform/ado/backend.h"
#include "platform/ado/errors.h"
#include "platform/ado/recordset.h"
#include "platform/ado/values.h"

#include <QSqlQuery>

namespace ado {

void Parameter::setValue(const QVariant& value) {
    // The parameter's name appears in a coercion error, or "(parameter)" when it has none. The
    // type must be set before the value because the coercion depends on it.
    m_value = m_type == adVariant ? value : detail::coerce(value, m_type, m_name.isEmpty() ? QStringLiteral("(parameter)") : m_name);
}

ParameterPtr Parameters::Item(int index) const {
    if (index < 0 || index >= Count())
        raise(err::ItemNotFound, QStringLiteral("Item cannot be found in the collection: there is no parameter number %1").arg(index));
    return m_items[static_cast<size_t>(index)];
}

ParameterPtr Parameters::Item(const QString& name) const {
    for (const ParameterPtr& p : m_items)
        if (p->Name().compare(name, Qt::CaseInsensitive) == 0) return p;
    raise(err::ItemNotFound, QStringLiteral("Item cannot be found in the collection: there is no parameter named %1").arg(name));
}

void Parameters::Append(ParameterPtr parameter) {
    if (!parameter) raise(err::InvalidArgument, QStringLiteral("No parameter to append"));
    m_items.push_back(std::move(parameter));
}

void Parameters::Delete(int index) {
    // Item() raises for an index out of range, so erase only ever receives a valid position.
    Item(index);
    m_items.erase(m_items.begin() + index);
}

CommandPtr Command::create() { return CommandPtr(new Command()); }

ParameterPtr Command::CreateParameter(const QString& name, DataTypeEnum type, ParameterDirectionEnum direction, qint32 size,
                                      const QVariant& value) {
    auto p = std::make_shared<Parameter>();
    p->setName(name);
    p->setType(type);
    p->setDirection(direction);
    p->setSize(size);
    // An invalid value leaves the parameter without one, rather than coercing it.
    if (value.isValid()) p->setValue(value);
    return p;
}

RecordsetPtr Command::Execute(long* recordsAffected, const QVariantList& parameters, long) {
    if (!m_connection) raise(err::InvalidConnection, QStringLiteral("The command has no connection to run on"));
    detail::Backend& b = m_connection->openBackend("Execute");
    // Values passed to Execute replace the stored parameters entirely, even when there are fewer
    // of them.
    QVariantList values = parameters;
    if (values.isEmpty())
        for (int i = 0; i < m_parameters.Count(); ++i) values << m_parameters.Item(i)->Value();
    QString text = m_text;
    if (m_type == adCmdTable || m_type == adCmdTableDirect) text = QStringLiteral("SELECT * FROM ") + SqlDialect::identifier(m_text.trimmed(), b.sqlTarget());
    const SqlDialect::Result r = b.rewrite(text);
    if (!r.useDatabase.isEmpty()) b.useDatabase(r.useDatabase);
    // The mark count is recomputed only when the text changes. It counts the text before
    // rewriting, so the marks of the text written by the program are what must match.
    if (m_countedText.isNull() || m_countedText != text) {
        m_marks = SqlDialect::parameterCount(text);
        m_countedText = text;
    }
    const int marks = m_marks;
    if (marks != values.size())
        raise(err::ParamNotOptional, QStringLiteral("The statement \"%1\" has %2 parameter marks but %3 values were given")
                                         .arg(m_text.left(300)).arg(marks).arg(values.size()));
    // Values bound to several statements at once could not be matched to the right marks, so more
    // than one is refused.
    if (marks > 0 && r.statements.size() != 1)
        raise(err::InvalidArgument, QStringLiteral("A statement with parameters must be a single statement: \"%1\"").arg(m_text.left(300)));
    RecordsetPtr result = Recordset::create();
    long affected = 0;
    const QString what = QStringLiteral("The statement \"%1\" failed on %2").arg(m_text.left(300), b.describe());
    for (const QString& statement : r.statements) {
        const bool stream = m_connection->CursorLocation() == adUseServer;
        // With a server cursor, the statement gets a query of its own, because the record set
        // keeps reading it after Execute returns.
        if (marks > 0 && stream) {
            // a statement of its own: the result stays open while the record set reads it
            QSqlQuery q = b.prepareOwn(statement);
            b.run(q, values, what);
            if (q.isSelect()) result->openStream(m_connection, std::move(q), m_text, what);
            else affected += std::max(0, q.numRowsAffected());
        } else if (marks > 0) {
            QSqlQuery& q = b.prepared(statement);
            b.run(q, values, what);
            if (q.isSelect()) result->openFromQuery(m_connection, q, m_text, adOpenStatic, adLockReadOnly);
            else affected += std::max(0, q.numRowsAffected());
            // The cached statement's result is released once it has been read into the static
            // record set, so the cache can run it again.
            q.finish();
        } else {
            QSqlQuery q = b.runText(statement, what);
            if (q.isSelect()) {
                // Each row-returning statement replaces the result, so with several statements the
                // last one's rows are returned.
                result = Recordset::create();
                if (stream) result->openStream(m_connection, std::move(q), m_text, what);
                else result->openFromQuery(m_connection, q, m_text, adOpenStatic, adLockReadOnly);
            } else {
                // A count of -1, meaning unknown, is counted as 0.
                affected += std::max(0, q.numRowsAffected());
            }
        }
    }
    // The caches are cleared only after every statement has run.
    if (r.schemaChange) b.schemaChanged();
    if (recordsAffected) *recordsAffected = affected;
    return result;
}

}  // namespace ado
