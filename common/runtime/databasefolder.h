#pragma once
// Where the reports database and the common settings' copies live: the folder named by
// HORALIND_DATABASE_DIR, else "My Horalinds" in the user's documents folder. The programs
// themselves and CreateDBHL.sql stay in the program folder.
#include <QString>

namespace hl {

// The database folder without a trailing separator; made when it is missing (a folder that
// cannot be made is returned all the same, and the search for the database then finds
// nothing there).
QString fncDatabaseFolder();

}  // namespace hl
