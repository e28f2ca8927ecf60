/*
 * Tests how the language column is picked and how the phrase table is read. The column comes from
 * the system locale, or, when no system locale name is set, from the POSIX variables LANGUAGE,
 * LC_ALL, LC_MESSAGES and LANG, with column 4 (English) as the fallback. subReadPhrasesFrom fills
 * colPhrases from a UTF-16 table by taking the chosen column with fallbacks, and
 * fillPhraseVariables copies entries into the phrase globals. How a broken table or a missing key
 * is handled depends on the active program profile: in these tests the add-in carries on after the
 * report, while the reporting program ends.
 */
#include "runtime_fixture.h"

#include "platform/win/locale.h"

using namespace hl;

class Phrases : public RuntimeTest {};

TEST_F(Phrases, LanguageColumnFollowsTheSystemLocaleOnly) {
    struct Case {
        const char* posix;
        Deliverable program;
        qint16 column;
    };
    // Region matters as well as language: sv_FI gives 4 but sv_SE gives 14, and pt_BR gives 4 but
    // pt_PT gives 11. The program can matter too: es_ES is 13 for Reporting but 4 for Cube, while
    // es_MX is 13 for Cube. Unlisted locales and C fall to 4.
    const Case cases[] = {
        {"de_AT.UTF-8", Deliverable::Reporting, 7}, {"de_DE.UTF-8", Deliverable::Reporting, 7},
        {"pt_BR.UTF-8", Deliverable::Reporting, 4}, {"pt_PT.UTF-8", Deliverable::Reporting, 11},
        {"en_US.UTF-8", Deliverable::Reporting, 4}, {"nn_NO.UTF-8", Deliverable::Reporting, 4},
        {"nb_NO.UTF-8", Deliverable::Reporting, 10}, {"sv_FI.UTF-8", Deliverable::Reporting, 4},
        {"sv_SE.UTF-8", Deliverable::Reporting, 14}, {"ru_RU.UTF-8", Deliverable::Reporting, 4},
        {"es_ES.UTF-8", Deliverable::Reporting, 13}, {"es_ES.UTF-8", Deliverable::Cube, 4},
        {"es_MX.UTF-8", Deliverable::Cube, 13}, {"fr_CA.UTF-8", Deliverable::Addin, 6},
        {"tr_TR.UTF-8", Deliverable::Toolbar, 15}, {"C", Deliverable::Reporting, 4},
    };
    win::setUserLocaleName(QStringLiteral("fr_FR.UTF-8"));  // the user locale plays no part
    for (const Case& c : cases) {
        // The profile is set for each case because the same locale can map to different columns in
        // different programs.
        setProgram(profileFor(c.program));
        // Only the system locale name changes between cases, so any difference in the result comes
        // from it and the profile.
        win::setSystemLocaleName(QString::fromLatin1(c.posix));
        EXPECT_EQ(fncGetlocalLanguage(), c.column) << c.posix;
    }
}

TEST_F(Phrases, LanguageColumnFollowsTheLanguageListThenTheMessagesLocale) {
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        const char* language;
        qint16 column;
    };
    const Case cases[] = {
        {"", "", "de_DE.UTF-8", "", 7},
        {"", "sv_SE.UTF-8", "de_DE.UTF-8", "", 14},          // LC_MESSAGES over LANG
        {"fr_FR.UTF-8", "sv_SE.UTF-8", "de_DE.UTF-8", "", 6},  // LC_ALL over both
        {"", "en_US.UTF-8", "", "sv:de", 14},                 // LANGUAGE first
        {"", "de_DE.UTF-8", "", "pl:it", 9},                  // no Polish column: the next language
        {"", "de_DE.UTF-8", "", "pl", 7},                     // then the messages locale
        {"", "de_DE.UTF-8", "", "en_GB:de", 4},               // English asked for first
        {"", "C", "", "sv", 4},                               // LANGUAGE has no say under C
    };
    // Saves the four variables, noting whether each was set at all. Afterwards each one can be
    // restored, or unset again, so the environment this test writes does not leak into other
    // tests.
    const QByteArray names[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
    QByteArray saved[4];
    bool had[4];
    for (int i = 0; i < 4; ++i) {
        had[i] = qEnvironmentVariableIsSet(names[i].constData());
        saved[i] = qgetenv(names[i].constData());
    }
    setProgram(profileFor(Deliverable::Reporting));
    // With no system locale name, the environment variables decide the column.
    win::setSystemLocaleName(std::nullopt);
    for (const Case& c : cases) {
        const char* values[] = {c.all, c.messages, c.lang, c.language};
        for (int i = 0; i < 4; ++i)
            *values[i] ? qputenv(names[i].constData(), values[i]) : qunsetenv(names[i].constData());
        EXPECT_EQ(fncGetlocalLanguage(), c.column) << c.all << "|" << c.messages << "|" << c.lang << "|" << c.language;
    }
    // Restores each variable to its saved value, or unsets it if it was not set before. EXPECT
    // failures do not abort the test, so this always runs.
    for (int i = 0; i < 4; ++i) had[i] ? qputenv(names[i].constData(), saved[i]) : qunsetenv(names[i].constData());
}

TEST_F(Phrases, ReaderTakesTheColumnWithFallbacks) {
    // English sits in column 4 of each row. German column 7 has text only for LNGOK and LNGCANCEL,
    // and column 13 only for LNGSAVE, so the fallbacks can be seen.
    const QByteArray table = utf16Table({
        row(QStringLiteral("LNGOK"), QStringLiteral("OK"), {{7, QStringLiteral("OK")}, {16, QStringLiteral("ОК")}}),
        row(QStringLiteral("LNGCANCEL"), QStringLiteral("Cancel"), {{7, QStringLiteral("Abbrechen")}}),
        row(QStringLiteral("LNGSAVE"), QStringLiteral("Save"), {{13, QStringLiteral("Guardar")}}),
        row(QStringLiteral("LNGAPOS"), QStringLiteral("Don't"), {{6, QStringLiteral("Aujourd’hui l'été")}}),
        row(QStringLiteral("LNGTWO"), QStringLiteral("First.\\nSecond."), {}),
        row(QStringLiteral("LNGNBSP"), QStringLiteral("a\u00a0b"), {}),
    });
    // Reading column 7: keys are found regardless of case, empty cells fall back to English,
    // straight apostrophes are dropped while the typographic one stays, a literal backslash-n
    // becomes CRLF, and a non-breaking space is kept.
    subReadPhrasesFrom(table, 7, false);
    EXPECT_EQ(colPhrases.Count(), 6);
    EXPECT_EQ(colPhrases.Item(QStringLiteral("lngcancel")).LangPhrase, QStringLiteral("Abbrechen"));
    EXPECT_EQ(colPhrases.Item(QStringLiteral("LNGSAVE")).LangPhrase, QStringLiteral("Save"));  // empty German cell
    EXPECT_EQ(colPhrases.Item(QStringLiteral("LNGAPOS")).LangPhrase, QStringLiteral("Dont"));
    EXPECT_EQ(colPhrases.Item(QStringLiteral("LNGTWO")).LangPhrase, QStringLiteral("First.\r\nSecond."));
    EXPECT_EQ(colPhrases.Item(QStringLiteral("LNGNBSP")).LangPhrase, QStringLiteral("a\u00a0b"));
    EXPECT_EQ(colPhrases.Item(QStringLiteral("LNGOK")).LangConstant, QStringLiteral("LNGOK")) << "the byte-order mark is gone";
    subReadPhrasesFrom(table, 6, false);
    EXPECT_EQ(colPhrases.Item(QStringLiteral("LNGAPOS")).LangPhrase, QStringLiteral("Aujourd’hui lété"));

    // The cube builder falls back to German.
    setProgram(profileFor(Deliverable::Cube));
    // Under the Cube profile, an empty Spanish cell falls back to German: LNGCANCEL gives the
    // German text, while LNGSAVE keeps its own column-13 text.
    subReadPhrasesFrom(table, 13, false);
    EXPECT_EQ(colPhrases.Item(QStringLiteral("LNGCANCEL")).LangPhrase, QStringLiteral("Abbrechen"));
    EXPECT_EQ(colPhrases.Item(QStringLiteral("LNGSAVE")).LangPhrase, QStringLiteral("Guardar"));
    // An unknown key throws vb::Error instead of returning an empty entry.
    EXPECT_THROW(colPhrases.Item(QStringLiteral("LNGNONE")), vb::Error);
}

TEST_F(Phrases, BrokenTables) {
    const QString ok = row(QStringLiteral("LNGOK"), QStringLiteral("OK"));
    const QString cancel = row(QStringLiteral("LNGCANCEL"), QStringLiteral("Cancel"));
    struct Case {
        const char* what;
        QByteArray table;
        bool reported;
        int rowsKept;
        QString boxText;
    };
    // Without the final CRLF the last row is lost with no report, and the byte-order mark is
    // optional. A row with fewer than 17 cells, or a key repeated in other case, is left out and
    // reported in an untitled box that ends with its line number.
    const Case cases[] = {
        {"missing final CRLF loses the last row", utf16Table({ok, cancel}, false), false, 1, {}},
        {"no byte-order mark", utf16Table({ok, cancel}, true, false), false, 2, {}},
        {"byte-order mark on the first key", utf16Table({QChar(0xFEFF) + ok, cancel}, true, false), false, 2, {}},
        {"too few cells", utf16Table({ok, QStringLiteral("LNGSHORT\tx\ty")}), true, 1,
         QStringLiteral("OK\r\nLNGSHORT\r\nLINE - 2")},
        {"duplicate key in other case", utf16Table({ok, cancel, row(QStringLiteral("lngok"), QStringLiteral("Again"))}), true,
         2, QStringLiteral("Again\r\nlngok\r\nLINE - 3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetErrorState();
        box.dialogs().shown.clear();
        setProgram(profileFor(Deliverable::Addin));  // the add-in goes on after the report
        // The first answer closes the report box. No goes to the error handler's second box, whose
        // prompt names subReadPhrases.
        box.dialogs().answers = {win::vbOK, win::vbNo};
        subReadPhrasesFrom(c.table, 4, false);
        EXPECT_EQ(colPhrases.Count(), c.rowsKept);
        if (c.reported) {
            ASSERT_EQ(box.dialogs().shown.size(), 2u);
            EXPECT_EQ(box.dialogs().shown[0].prompt, c.boxText);
            EXPECT_TRUE(box.dialogs().shown[0].title.isEmpty());
            EXPECT_TRUE(box.dialogs().shown[1].prompt.contains(QStringLiteral("subReadPhrases")));
        } else {
            EXPECT_TRUE(box.dialogs().shown.empty());
        }
    }
    // The reporting program ends at a broken table.
    resetErrorState();
    setProgram(profileFor(Deliverable::Reporting));
    box.dialogs().answers = {win::vbOK, win::vbNo};
    // The same short row under the Reporting profile makes the error handling end the program.
    EXPECT_THROW(subReadPhrasesFrom(utf16Table({ok, QStringLiteral("LNGSHORT")}), 4, false), hltest::ProgramEnded);
}

TEST_F(Phrases, MissingKeyStopsLoadingAtThatKey) {
    // A table with every main key but one in the middle.
    QStringList rows;
    // Every main key except LNGDATE is written, with the text "en " followed by the key.
    const auto& keys = mainPhraseKeys();
    const QString dropped = QStringLiteral("LNGDATE");
    for (const auto& [key, var] : keys)
        if (QString::fromLatin1(key) != dropped) rows << row(QString::fromLatin1(key), QStringLiteral("en ") + QString::fromLatin1(key));
    subReadPhrasesFrom(utf16Table(rows), 4, false);

    setProgram(profileFor(Deliverable::Addin));
    box.dialogs().answers = {win::vbNo};
    // Keys are filled in order until the first one absent from colPhrases. Earlier keys get their
    // text, while that key and all later ones stay empty. One box is shown, naming the caller
    // given here.
    fillPhraseVariables(keys, QStringLiteral("LoadLanguages"));
    EXPECT_EQ(LNGCUSTOMER, QStringLiteral("en LNGCUSTOMER"));
    EXPECT_TRUE(LNGDATE.isEmpty());
    EXPECT_TRUE(LNGDATERANGE.isEmpty()) << "later keys stay empty";
    ASSERT_EQ(box.dialogs().shown.size(), 1u);
    EXPECT_TRUE(box.dialogs().lastPrompt().contains(QStringLiteral("LoadLanguages")));

    resetErrorState();
    setProgram(profileFor(Deliverable::Reporting));
    box.dialogs().answers = {win::vbNo};
    EXPECT_THROW(fillPhraseVariables(keys, QStringLiteral("LoadLanguages")), hltest::ProgramEnded);
}
