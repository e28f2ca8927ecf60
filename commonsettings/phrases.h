#pragma once
// The common settings program's phrase variables: the shared ones (phrasevariables.h) and
// the few that only this program carries, filled from its own phrase table.
#include "common/runtime/phrasevariables.h"

namespace hl::cs {

extern QString LNGCORRUPTEDFORM;
extern QString LNGMVCLIENTTOOLS;
extern QString LNGSENDMEEMAIL;

// The program's keys in the order of its table, each with its variable.
const PhraseKeyList& phraseKeys();

// Reads the program's table in the given column into its variables; a key the table lacks
// is reported under "LoadLanguages" and ends the program.
void LoadLanguages(qint16 column);

}  // namespace hl::cs
