#pragma once
// What a folder holds, to compare before and after: every entry below it, byte for byte.
#include <QString>
#include <QStringList>

namespace hltest {

// Each entry below folder, sorted, as one line: its path below folder, owner, mode, and its
// content (hex) or the text of its link.
QStringList fileTree(const QString& folder);

}  // namespace hltest
