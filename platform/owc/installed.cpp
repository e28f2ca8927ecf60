/*
 * Decides which component versions count as installed, taking an override set in the process
 * first, then the HORALIND_OWC_VERSIONS variable, then 9, 10 and 11, and maps program identifiers
 * to a version.
 */
#include "platform/owc/installed.h"

#include <QRegularExpression>

namespace owc {
namespace {
std::optional<QList<int>>& override_() {
    static std::optional<QList<int>> o;
    return o;
}
}  // namespace

QList<int> installedVersions() {
    if (override_()) return *override_();
    const QByteArray env = qgetenv("HORALIND_OWC_VERSIONS");
    if (env.isNull()) return {9, 10, 11};
    QList<int> out;
    for (const QByteArray& p : env.split(','))
        if (const int v = p.trimmed().toInt(); v == 9 || v == 10 || v == 11) out << v;
    return out;
}

void setInstalledVersions(std::optional<QList<int>> versions) { override_() = std::move(versions); }

int versionOfProgId(const QString& progId) {
    const auto m = QRegularExpression(QStringLiteral("^OWC(\\d*)\\.(\\w+)$"), QRegularExpression::CaseInsensitiveOption)
                       .match(progId.trimmed());
    if (!m.hasMatch()) return 0;
    // "OWC.Chart" gives 9 and "OWC10.Spreadsheet" 10; a non-matching text gives 0, which canCreate
    // rejects.
    return m.captured(1).isEmpty() ? 9 : m.captured(1).toInt();
}

bool canCreate(const QString& progId) {
    const int v = versionOfProgId(progId);
    return v != 0 && installedVersions().contains(v);
}

}  // namespace owc
