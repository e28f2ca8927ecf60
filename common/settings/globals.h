#pragma once
// Program-wide values that the settings library shares with the programs.
#include <QString>

namespace hl {

// The list separator of the user locale, read once at start-up; it joins and splits the
// meta values in an appointment's categories.
extern QString gListSeparator;

}  // namespace hl
