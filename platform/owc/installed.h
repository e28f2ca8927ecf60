#pragma once
// Which versions of the spreadsheet, chart and pivot components count as installed. Our
// widgets implement every version; which of them a program may find is a setting
// (HORALIND_OWC_VERSIONS, a comma-separated list such as "9,11"; default all three), so
// each variant of the windows that depend on the version can be chosen and tested.
#include <QList>
#include <QString>
#include <optional>

namespace owc {

QList<int> installedVersions();
void setInstalledVersions(std::optional<QList<int>> versions);

// Whether a component can be created by its program identifier ("OWC10.Chartspace",
// "OWC.Chart", "OWC11.ChartSpace", "OWC10.Spreadsheet", ...).
bool canCreate(const QString& progId);
// The version a program identifier names (9 for the unversioned "OWC." ones), 0 if none.
int versionOfProgId(const QString& progId);

}  // namespace owc
