#include "commonsettings/phrases.h"

#include "common/runtime/errorhandling.h"
#include "common/runtime/languages.h"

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

void LoadLanguages(qint16 column) {
    subReadPhrases(column, false);
    subLogStep(QStringLiteral("Reading phrases from collection into variables"));
    fillPhraseVariables(phraseKeys(), QStringLiteral("LoadLanguages"));
}

}  // namespace hl::cs
