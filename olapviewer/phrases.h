#pragma once
// The report viewer's phrase variables: the shared ones (phrasevariables.h) and those only
// the viewer carries, filled once at start-up from the viewer's own phrase table.
#include "common/runtime/phrasevariables.h"

namespace hl::cv {

#define HL_VIEWER_OWN(key) extern QString key;
HL_VIEWER_OWN(LNGANALYSISSERVICES)
HL_VIEWER_OWN(LNGBOLD)
HL_VIEWER_OWN(LNGBOTH)
HL_VIEWER_OWN(LNGCOPY)
HL_VIEWER_OWN(LNGCUT)
HL_VIEWER_OWN(LNGDATABASES)
HL_VIEWER_OWN(LNGFAILEDSAVEREPORT)
HL_VIEWER_OWN(LNGFAILEDTOGETREPORT)
HL_VIEWER_OWN(LNGGETDATABASES)
HL_VIEWER_OWN(LNGGRAPH)
HL_VIEWER_OWN(LNGHEIGHT)
HL_VIEWER_OWN(LNGHYPERLINK)
HL_VIEWER_OWN(LNGIMAGESIZE)
HL_VIEWER_OWN(LNGINSERTIMAGE)
HL_VIEWER_OWN(LNGITALIC)
HL_VIEWER_OWN(LNGJUSTIFYCENTER)
HL_VIEWER_OWN(LNGJUSTIFYLEFT)
HL_VIEWER_OWN(LNGJUSTIFYRIGHT)
HL_VIEWER_OWN(LNGPASTE)
HL_VIEWER_OWN(LNGPIVOT)
HL_VIEWER_OWN(LNGREDO)
HL_VIEWER_OWN(LNGREMOVEREPORT)
HL_VIEWER_OWN(LNGREPORTS)
HL_VIEWER_OWN(LNGSAVEPICTURE)
HL_VIEWER_OWN(LNGSAVEREPORT)
HL_VIEWER_OWN(LNGUNDERLINE)
HL_VIEWER_OWN(LNGUNDO)
HL_VIEWER_OWN(LNGWIDTH)
HL_VIEWER_OWN(LNGSERVERCUBEFAILED)
HL_VIEWER_OWN(LNGNODATABASES)
HL_VIEWER_OWN(LNGREPORTFIELDSMISSING)
#undef HL_VIEWER_OWN

// The viewer's keys in the order of its table, each with its variable.
const PhraseKeyList& phraseKeys();

// Reads the viewer's table in the given column into its variables; a key the table lacks
// is reported under "LoadLanguages" and ends the program.
void LoadLanguages(qint16 column);

}  // namespace hl::cv
