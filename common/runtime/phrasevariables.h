#pragma once
// The phrase variables: one program-wide text per phrase key, named like its key, filled
// once at start-up from the phrase table.
#include <QString>
#include <utility>
#include <vector>

namespace hl {

#define HL_PHRASE(key) extern QString key;
#include "common/runtime/mainphrasekeys.inc"
#undef HL_PHRASE

// A program's key list: each key with the variable that receives its text.
using PhraseKeyList = std::vector<std::pair<const char*, QString*>>;

// The key list shared by the reporting, personal settings, add-in and toolbar programs.
const PhraseKeyList& mainPhraseKeys();

// Fills the variables of a key list from colPhrases, in list order. A key the table lacks
// goes to the central handler under the name of the loader; the loading stops there, so
// that key and the later ones keep their texts.
void fillPhraseVariables(const PhraseKeyList& keys, const QString& loaderName);

// Reads the table in the given column and fills the variables of a key list.
void loadPhraseTable(qint16 column, const PhraseKeyList& keys);

// Reads the table in the given column and fills the main key list.
void LoadLanguages(qint16 column);

// Empties every variable of a key list (tests; a new run).
void clearPhraseVariables(const PhraseKeyList& keys);

}  // namespace hl
