#pragma once
// A statement with bound parameters: the "?" marks of CommandText take the parameters'
// values in order. Values never become part of the statement text.
#include "platform/ado/connection.h"
#include "platform/ado/constants.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <vector>

namespace ado {

class Parameter;
using ParameterPtr = std::shared_ptr<Parameter>;

class Parameter {
public:
    QString Name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    DataTypeEnum Type() const { return m_type; }
    void setType(DataTypeEnum type) { m_type = type; }
    ParameterDirectionEnum Direction() const { return m_direction; }
    void setDirection(ParameterDirectionEnum d) { m_direction = d; }
    qint32 Size() const { return m_size; }
    void setSize(qint32 size) { m_size = size; }
    QVariant Value() const { return m_value; }
    // Converted to the parameter's type (DataConversion when it cannot be).
    void setValue(const QVariant& value);

private:
    QString m_name;
    DataTypeEnum m_type = adVariant;
    ParameterDirectionEnum m_direction = adParamInput;
    qint32 m_size = 0;
    QVariant m_value;
};

class Parameters {
public:
    int Count() const { return static_cast<int>(m_items.size()); }
    ParameterPtr Item(int index) const;
    ParameterPtr Item(const QString& name) const;  // ItemNotFound when absent
    void Append(ParameterPtr parameter);
    void Delete(int index);
    void clear() { m_items.clear(); }

private:
    std::vector<ParameterPtr> m_items;
};

class Command {
public:
    static CommandPtr create();

    ConnectionPtr ActiveConnection() const { return m_connection; }
    void setActiveConnection(ConnectionPtr connection) { m_connection = std::move(connection); }
    QString CommandText() const { return m_text; }
    void setCommandText(const QString& text) { m_text = text; }
    CommandTypeEnum CommandType() const { return m_type; }
    void setCommandType(CommandTypeEnum type) { m_type = type; }
    int CommandTimeout() const { return m_timeout; }
    void setCommandTimeout(int seconds) { m_timeout = seconds; }
    bool Prepared() const { return m_prepared; }
    void setPrepared(bool prepared) { m_prepared = prepared; }

    ado::Parameters& Parameters() { return m_parameters; }
    ParameterPtr CreateParameter(const QString& name = {}, DataTypeEnum type = adVariant,
                                 ParameterDirectionEnum direction = adParamInput, qint32 size = 0,
                                 const QVariant& value = QVariant());

    // Runs the statement. Values given here take the place of the Parameters collection.
    // Statements that give rows return an open read-only record set, others a closed one.
    // Throws InvalidConnection without open connection, ParamNotOptional when values and "?"
    // marks do not match in number.
    RecordsetPtr Execute(long* recordsAffected = nullptr, const QVariantList& parameters = {},
                         long options = adOptionUnspecified);

private:
    Command() = default;
    ConnectionPtr m_connection;
    QString m_text;
    CommandTypeEnum m_type = adCmdText;
    int m_timeout = 30;
    bool m_prepared = false;
    ado::Parameters m_parameters;
    // The parameter marks of the text last run, counted once for a command run again and again.
    QString m_countedText;
    int m_marks = 0;
};

}  // namespace ado
