/*
 * Defines one global text per main phrase key and fills such variables from colPhrases.
 * loadPhraseTable reads the table column first, so the collection is full before each variable
 * copies its phrase.
 */
#include "common/runtime/phrasevariables.h"

#include "common/runtime/errorhandling.h"
#include "common/runtime/languages.h"
#include "platform/win/process.h"

namespace hl {

// The same key file expands here to definitions and below to the list, so each listed key has its
// variable.
#define HL_PHRASE(key) QString key;
#include "common/runtime/mainphrasekeys.inc"
#undef HL_PHRASE

const PhraseKeyList& mainPhraseKeys() {
    static const PhraseKeyList keys = {
#define HL_PHRASE(key) {#key, &key},
#include "common/runtime/mainphrasekeys.inc"
#undef HL_PHRASE
    };
    return keys;
}

void fillPhraseVariables(const PhraseKeyList& keys, const QString& loaderName) {
    for (const auto& [key, variable] : keys) {
        try {
            *variable = colPhrases.Item(QString::fromLatin1(key)).LangPhrase;
        } catch (const win::ProcessEnding&) {
            // A process end passes through untouched.
            throw;
        } catch (...) {
            HL_HANDLE_ERROR(loaderName);
            return;
        }
    }
}

void loadPhraseTable(qint16 column, const PhraseKeyList& keys) {
    subReadPhrases(column, false);
    subLogStep(QStringLiteral("Reading phrases from collection into variables"));
    fillPhraseVariables(keys, QStringLiteral("LoadLanguages"));
}

void LoadLanguages(qint16 column) { loadPhraseTable(column, mainPhraseKeys()); }

void clearPhraseVariables(const PhraseKeyList& keys) {
    for (const auto& kv : keys) kv.second->clear();
}

}  // namespace hl
