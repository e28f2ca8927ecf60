#pragma once
// The phrase table: every program carries its user-interface texts in 16 languages in one
// embedded table (UTF-16LE with byte-order mark, rows of 17 TAB-separated cells ended by
// CRLF: the key, then the columns Czech, Danish, Dutch, English, Finnish, French, German,
// Greek, Italian, Norwegian, Portuguese, Slovenian, Spanish, Swedish, Turkish, Russian).
// At start-up one column is chosen from the system locale and read into colPhrases.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace hl {

// One row of the table in the chosen language.
struct cPhrase {
    QString LangConstant;
    QString LangPhrase;
};

// Phrases keyed by their key, compared without regard to case. Asking for a missing key
// throws vb::Error 5.
class PhraseCollection {
public:
    void Add(const cPhrase& phrase);  // throws vb::Error 457 for a duplicate key
    const cPhrase& Item(const QString& key) const;
    bool Exists(const QString& key) const;
    int Count() const { return static_cast<int>(m_order.size()); }
    void clear();

private:
    QHash<QString, cPhrase> m_items;  // by upper-case key
    QStringList m_order;
};

extern PhraseCollection colPhrases;

// The table column for the system locale (4, English, for any locale not listed).
qint16 fncGetlocalLanguage();
// The column of a locale identifier, for the running program's variant.
qint16 columnForLocale(quint32 lcid);
// The column of the first language of LANGUAGE and the messages locale that the table has.
qint16 languageColumn();

// Reads the running program's embedded table into a new colPhrases, and has Qt's own texts
// (the buttons of message boxes, the print dialog) speak the column's language.
void subReadPhrases(qint16 column, bool ansi);
// Loads Qt's translations for the language of a column in place of any loaded before;
// English, and a language Qt has no translations for, leave Qt's texts in English.
void installQtTranslations(qint16 column);
// Reads a table given as bytes (the embedded resource, or a test's table).
void subReadPhrasesFrom(const QByteArray& table, qint16 column, bool ansi);

// A text of the messages table, which every program embeds beside its own table (resource
// ":/phrases/messages", same form): the messages, labels and headers of the code the programs
// share and of what the windows gained later. In the column the program's own table was read
// in, before that the system locale's; English where the cell is empty. A key the table lacks
// gives the key itself (the table's test finds every key the code uses).
QString phrase(const char* key);
// The same in a given column (1 to 16).
QString phraseIn(const char* key, qint16 column);
// The keys of the messages table, in its order.
QStringList messagePhraseKeys();

// The text without straight apostrophes (U+0027); typographic ones stay.
QString fncRemoveApostrophes(const QString& text);

// The table of a program as embedded (empty when the program embeds none).
QByteArray embeddedPhraseTable(const QString& resourcePath);

}  // namespace hl
