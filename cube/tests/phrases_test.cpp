// The cube builder's phrase table and its variables.
#include "common/runtime/languages.h"
#include "common/runtime/program.h"
#include "cube/cubebuilder.h"
#include "platform/win/locale.h"
#include "tests/support/seams.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace hl;

namespace {

// Every test sets the cube program's profile first, so the phrase calls below run as that program.
class CubePhrases : public testing::Test {
protected:
    void SetUp() override { setProgram(profileFor(Deliverable::Cube)); }
    hltest::Sandbox box;
};

// Reads the embedded table as UTF-16, skipping its first code unit (the byte-order mark), and
// splits it at CRLF. The text ends with a CRLF, so the split leaves one empty piece last; it is
// removed. For example, 144 rows give 145 pieces, of which 144 are kept.
QStringList tableRows() {
    const QByteArray bytes = embeddedPhraseTable(QStringLiteral(":/phrases/cube"));
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()) + 1, bytes.size() / 2 - 1);
    QStringList rows = text.split(QStringLiteral("\r\n"));
    rows.removeLast();
    return rows;
}

}  // namespace

TEST_F(CubePhrases, TableHoldsTheKeysInOrder) {
    const QByteArray bytes = embeddedPhraseTable(QStringLiteral(":/phrases/cube"));
    // The table must open with the little-endian byte-order mark, the code unit that tableRows
    // skips.
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    const QStringList rows = tableRows();
    // Table rows and phrase keys must match one to one and in the same order. Each row has 17
    // cells: the key, then the 16 language columns that later tests load as columns 1 to 16.
    ASSERT_EQ(rows.size(), 144);
    ASSERT_EQ(cubePhraseKeys().size(), 144u);
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList cells = rows[i].split(QLatin1Char('\t'));
        ASSERT_EQ(cells.size(), 17);
        EXPECT_EQ(cells[0], QLatin1String(cubePhraseKeys()[size_t(i)].first));
        EXPECT_NE(cubePhraseKeys()[size_t(i)].second, nullptr) << cells[0].toStdString();
    }
}

TEST_F(CubePhrases, GermanNamesExactly) {
    const std::pair<const char*, QString> german[] = {
        {"LNGALL", "Alle"}, {"LNGAPPOINTMENTS", "Termine"}, {"LNGDATE", "Datum"}, {"LNGDAY", "Tag"},
        {"LNGDEPARTMENT", "Abteilung"}, {"LNGHOURS", "Stunden"}, {"LNGMONTH", "Monat"}, {"LNGPERSON", "Person"},
        {"LNGQUARTER", "Vierteljährlich"}, {"LNGRATE", "Kosten"}, {"LNGSUBJECT", "Betreff"}, {"LNGWEEK", "Woche"},
        {"LNGWEEKDAY", "Werktage"}, {"LNGYEAR", "Jahr"}, {"LNGCUSTOMER", "Kunde"}, {"LNGTASK", "Aufgabe"}};
    // Column 7 must fill these variables with exactly the German texts. Each key's variable is
    // found by its name through cubePhraseKeys.
    LoadCubeLanguages(7);
    for (const auto& [key, text] : german)
        for (const auto& [k, variable] : cubePhraseKeys())
            if (QLatin1String(k) == QLatin1String(key)) {
                EXPECT_EQ(*variable, text) << key;
            }
    // Loading column 4 afterwards overwrites the German texts with English ones, so the last load
    // wins.
    LoadCubeLanguages(4);
    EXPECT_EQ(LNGQUARTER, QStringLiteral("Quarter"));
    EXPECT_EQ(LNGERRTHISERROR, QStringLiteral("This error has occured:"));
    EXPECT_EQ(LNGSENDMEEMAIL, QStringLiteral("Send me an e-mail"));
}

TEST_F(CubePhrases, EmptyCellsGiveGermanAndEveryLanguageFillsAll) {
    QStringList rows = tableRows();
    // a table whose Danish time cells are empty
    for (QString& row : rows) {
        // Only cell 2 of the two keys is cleared; every other cell stays as embedded.
        QStringList cells = row.split(QLatin1Char('\t'));
        if (cells[0] == QLatin1String("LNGQUARTER") || cells[0] == QLatin1String("LNGYEAR")) cells[2].clear();
        row = cells.join(QLatin1Char('\t'));
    }
    // The rows are rebuilt in the embedded table's own shape: a byte-order-mark character in front
    // and a CRLF after each row. They are passed as UTF-16 bytes, two per character.
    const QString text = QChar(0xFEFF) + rows.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    subReadPhrasesFrom(QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2), 2, false);
    fillPhraseVariables(cubePhraseKeys(), QStringLiteral("LoadLanguages"));
    // Column 2's cleared cells fall back to the German text, the same text column 7 gives.
    EXPECT_EQ(LNGQUARTER, QStringLiteral("Vierteljährlich"));
    EXPECT_EQ(LNGYEAR, QStringLiteral("Jahr"));
    // The variables are cleared before each column, so an empty result cannot be hidden by text
    // left over from an earlier load.
    for (qint16 column = 1; column <= 16; ++column) {
        clearPhraseVariables(cubePhraseKeys());
        LoadCubeLanguages(column);
        for (const auto& [key, variable] : cubePhraseKeys()) EXPECT_FALSE(variable->isEmpty()) << key << " " << column;
    }
    // None of the loads above may show a message.
    EXPECT_TRUE(box.dialogs().shown.empty());
}

TEST_F(CubePhrases, SpanishModernSortGivesEnglish) {
    // Locale 3082 maps to column 4, the column that gave English above. Locale 1034 has a column
    // of its own.
    EXPECT_EQ(columnForLocale(3082), 4);
    EXPECT_EQ(columnForLocale(1034), 13);
}
