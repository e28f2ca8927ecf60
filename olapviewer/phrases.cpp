#include "olapviewer/phrases.h"


namespace hl::cv {

QString LNGANALYSISSERVICES, LNGBOLD, LNGBOTH, LNGCOPY, LNGCUT, LNGDATABASES, LNGFAILEDSAVEREPORT,
    LNGFAILEDTOGETREPORT, LNGGETDATABASES, LNGGRAPH, LNGHEIGHT, LNGHYPERLINK, LNGIMAGESIZE, LNGINSERTIMAGE,
    LNGITALIC, LNGJUSTIFYCENTER, LNGJUSTIFYLEFT, LNGJUSTIFYRIGHT, LNGPASTE, LNGPIVOT, LNGREDO, LNGREMOVEREPORT,
    LNGREPORTS, LNGSAVEPICTURE, LNGSAVEREPORT, LNGUNDERLINE, LNGUNDO, LNGWIDTH, LNGSERVERCUBEFAILED, LNGNODATABASES,
    LNGREPORTFIELDSMISSING;

const PhraseKeyList& phraseKeys() {
    // Keys the viewer shares with the other programs fill the shared variables (the error
    // report and the dialogs read those); its own fill the variables above.
    static const PhraseKeyList keys = {
#define HL_PHRASE(key) {#key, &key},
#include "olapviewer/phrasekeys.inc"
#undef HL_PHRASE
    };
    return keys;
}

void LoadLanguages(qint16 column) { loadPhraseTable(column, phraseKeys()); }

}  // namespace hl::cv
