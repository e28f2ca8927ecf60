#include "commonsettings/phrases.h"


namespace hl::cs {

QString LNGCORRUPTEDFORM;
QString LNGMVCLIENTTOOLS;
QString LNGSENDMEEMAIL;

const PhraseKeyList& phraseKeys() {
    // Keys this program shares with the others fill the shared variables (the dialogs and
    // the settings code read those); its own three fill the variables above.
    static const PhraseKeyList keys = {
#define HL_PHRASE(key) {#key, &key},
#include "commonsettings/phrasekeys.inc"
#undef HL_PHRASE
    };
    return keys;
}

void LoadLanguages(qint16 column) { loadPhraseTable(column, phraseKeys()); }

}  // namespace hl::cs
