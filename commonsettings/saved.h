#pragma once
// Whether the common settings were ever saved in the reports database of the database folder:
// its settings row is there and every captioned list holds values. A database made at the
// first start and left by Cancel holds neither.
#include <QString>

namespace hl::cs {

// Reads only; makes, upgrades and reports nothing. False with the reason when not saved (or
// when no database can be opened).
bool fncCommonSettingsSaved(QString* why);

}  // namespace hl::cs
