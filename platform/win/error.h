#pragma once
// A failed platform call: a number, a description and where it came from. The language
// runtime's error object (vb::Error, platform/vb/error.h) is this type, so the platform's
// calls throw what the system's procedures trap, and the runtime, which uses the platform's
// locale and dialogs, sits above it.
#include <QString>
#include <exception>
#include <string>

namespace win {

class Error : public std::exception {
public:
    Error(qint32 number, QString description, QString source = {})
        : m_number(number), m_description(std::move(description)), m_source(std::move(source)),
          m_what(m_description.toStdString()) {}

    qint32 number() const noexcept { return m_number; }
    const QString& description() const noexcept { return m_description; }
    const QString& source() const noexcept { return m_source; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    qint32 m_number;
    QString m_description;
    QString m_source;
    std::string m_what;
};

}  // namespace win
