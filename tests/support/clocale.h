#pragma once
#include <clocale>
#include <string>

namespace hltest {

// The C library's locale set for a scope (LC_ALL, as a user's LANG sets it for a Qt program),
// the one before put back at its end. ok() is false when the locale is not installed.
class CLocaleScope {
public:
    explicit CLocaleScope(const char* name) : m_old(std::setlocale(LC_ALL, nullptr)), m_ok(std::setlocale(LC_ALL, name) != nullptr) {}
    ~CLocaleScope() { std::setlocale(LC_ALL, m_old.c_str()); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;
    bool ok() const { return m_ok; }

private:
    std::string m_old;
    bool m_ok;
};

}  // namespace hltest
