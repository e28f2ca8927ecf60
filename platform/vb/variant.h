#pragma once
// Variant values as the system's code sees them: Empty (an unset value), Null (a database
// field without a value) and everything else. QVariant carries them: an invalid QVariant is
// Empty, a valid one whose isNull() is true is Null.
#include <QVariant>

namespace vb {

inline QVariant Empty() { return QVariant(); }
inline QVariant Null() { return QVariant::fromValue(nullptr); }
inline bool IsEmpty(const QVariant& v) { return !v.isValid(); }
inline bool IsNull(const QVariant& v) { return v.isValid() && v.isNull(); }

}  // namespace vb
