#pragma once
// Text values of the current user's registry under Software\Veltrani\<application>\<section>.
// Failures reach the caller as vb::Error with the numbers below; nothing is shown here.
#include <QString>

namespace hl {

constexpr qint32 kErrAppNameEmpty = static_cast<qint32>(0x800403E8u);
constexpr qint32 kErrSectionEmpty = static_cast<qint32>(0x800403E9u);
constexpr qint32 kErrKeyEmpty = static_cast<qint32>(0x800403EAu);
constexpr qint32 kErrRegistryBase = static_cast<qint32>(0x800407D0u);  // + system error code or value type

void subSaveRegistryValue(const QString& section, const QString& key, const QString& value);
// Removes a value (nothing happens when it is missing); failures as above.
void subDeleteRegistryValue(const QString& section, const QString& key);
QString fncReadRegistryValue(const QString& section, const QString& key, const QString& defaultValue);

}  // namespace hl
