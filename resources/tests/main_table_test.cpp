/*
 * Tests the embedded main phrase table and its loading: the raw resource's byte layout and row
 * order, that LoadLanguages fills every main phrase variable in each of the 16 language columns,
 * English texts pinned exactly, the column chosen from the system locale, and that Qt's standard
 * message box buttons follow the chosen language. Each test runs in a hltest::Sandbox after
 * resetErrorState and with the Reporting profile set.
 */
#include "common/runtime/errorhandling.h"
#include "common/runtime/languages.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "platform/win/dialogs.h"
#include "platform/win/locale.h"
#include "tests/support/seams.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using namespace hl;

class MainTable : public ::testing::Test {
protected:
    void SetUp() override {
        resetErrorState();
        setProgram(profileFor(Deliverable::Reporting));
    }
    hltest::Sandbox box;
};

TEST_F(MainTable, EmbeddedInTheExactFormat) {
    const QByteArray bytes = embeddedPhraseTable(QStringLiteral(":/phrases/main"));
    ASSERT_FALSE(bytes.isEmpty());
    // FF FE is the UTF-16LE byte-order mark; an even size is required before the rest is read as
    // 16-bit units, skipping the mark's one unit.
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    ASSERT_EQ(bytes.size() % 2, 0);
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()) + 1, bytes.size() / 2 - 1);
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    const QStringList rows = text.split(QStringLiteral("\r\n"));
    // Because the text ends with CRLF, split leaves an empty last element, hence rows.size() - 1
    // equals the key count and the loop stops one short.
    ASSERT_EQ(rows.size() - 1, static_cast<qsizetype>(mainPhraseKeys().size()));
    for (qsizetype i = 0; i + 1 < rows.size(); ++i) {
        const QStringList cells = rows[i].split(QLatin1Char('\t'));
        ASSERT_EQ(cells.size(), 17) << i;
        EXPECT_EQ(cells[0], QString::fromLatin1(mainPhraseKeys()[static_cast<size_t>(i)].first)) << "row order is the key order";
        // A lone LF inside a row would survive the CRLF split, so it is caught here.
        EXPECT_FALSE(rows[i].contains(QLatin1Char('\n')));
    }
}

TEST_F(MainTable, EveryLanguageFillsEveryVariable) {
    for (qint16 column = 1; column <= 16; ++column) {
        // Clearing first means a variable still filled from the previous column cannot hide one
        // that this column fails to set.
        clearPhraseVariables(mainPhraseKeys());
        LoadLanguages(column);
        // Loading a column must not show any dialog through the sandbox.
        EXPECT_TRUE(box.dialogs().shown.empty()) << "column " << column;
        for (const auto& [key, variable] : mainPhraseKeys()) {
            EXPECT_FALSE(variable->isEmpty()) << key << " in column " << column;
            EXPECT_FALSE(variable->contains(QLatin1Char('\''))) << key;
        }
    }
}

TEST_F(MainTable, EnglishTextsAsTheMessagesUseThem) {
    LoadLanguages(4);
    EXPECT_EQ(LNGOK, QStringLiteral("OK"));
    EXPECT_EQ(LNGINTEGRATEDSECURITY, QStringLiteral("Use trusted connection  - recommended"));
    EXPECT_EQ(LNGERRTHISERROR, QStringLiteral("This error has occured:"));
    EXPECT_EQ(LNGERRTOMANYROWS, QStringLiteral("The period you choose has more than 99 appointments\r\n"
                                               "Choose a shorter period to work with all of your appointments!"));
    EXPECT_EQ(LNGFILTERS, QStringLiteral("Marked appointments,Not marked appointments,All appointments"));
    // The three filter names live in one comma-separated text, so exactly two commas.
    EXPECT_EQ(LNGFILTERS.count(QLatin1Char(',')), 2);
}

// de_AT has no column of its own yet must map to German, shown by Cancel no longer reading
// English; pt_BR then falls back to the English column.
TEST_F(MainTable, AustrianSystemLocaleGivesGerman) {
    win::setSystemLocaleName(QStringLiteral("de_AT.UTF-8"));
    LoadLanguages(fncGetlocalLanguage());
    EXPECT_NE(LNGCANCEL, QStringLiteral("Cancel"));
    EXPECT_EQ(LNGFILTERS.count(QLatin1Char(',')), 2);
    win::setSystemLocaleName(QStringLiteral("pt_BR.UTF-8"));
    LoadLanguages(fncGetlocalLanguage());
    EXPECT_EQ(LNGCANCEL, QStringLiteral("Cancel"));
}

// Qt's own texts speak the suite's language: a question with Yes, No and Cancel, shown by the
// real message box, in a German and a Swedish suite; where the table has no column for the
// language (Brazilian Portuguese, Polish) and reads English, Qt's own texts still speak the
// user's language; an English user's stay English.
TEST_F(MainTable, QtsOwnButtonsSpeakTheSuitesLanguage) {
    // The real Qt provider replaces the sandbox's so an actual QMessageBox is shown.
    win::setDialogProvider(std::make_shared<win::QtDialogProvider>());
    // Scope guard: on any exit it reinstalls the sandbox's provider, non-owning hence the empty
    // deleter, and reloads English (column 4).
    std::shared_ptr<void> restore(nullptr, [this](void*) {
        win::setDialogProvider(std::shared_ptr<win::DialogProvider>(&box.dialogs(), [](win::DialogProvider*) {}));
        LoadLanguages(4);
    });
    struct Case {
        const char* systemLocale;
        QStringList buttons;  // Yes, No, Cancel as the box shows them
    };
    const Case cases[] = {
        {"de_DE.UTF-8", {"&Ja", "&Nein", "Abbrechen"}},
        {"sv_SE.UTF-8", {"&Ja", "&Nej", "Avbryt"}},
        {"pt_BR.UTF-8", {"&Sim", "&Não", "Cancelar"}},
        {"pl_PL.UTF-8", {"&Tak", "&Nie", "Anuluj"}},
        {"en_GB.UTF-8", {"&Yes", "&No", "Cancel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.systemLocale);
        win::setSystemLocaleName(QString::fromLatin1(c.systemLocale));
        LoadLanguages(fncGetlocalLanguage());
        QStringList shown;
        // The timer fires once the modal box's event loop runs, reads the three button texts and
        // clicks Cancel so MsgBox returns vbCancel.
        QTimer::singleShot(0, [&shown] {
            auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!question) return;
            for (auto button : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel})
                shown << (question->button(button) ? question->button(button)->text() : QString());
            question->button(QMessageBox::Cancel)->click();
        });
        EXPECT_EQ(win::MsgBox(LNGCANCEL, win::vbYesNoCancel | win::vbQuestion), win::vbCancel);
        EXPECT_EQ(shown, c.buttons);
    }
    // LANGUAGE=pl:de under an English messages locale: the table has German, so Qt speaks German;
    // LANGUAGE=pl alone leaves the table in English and Qt in Polish.
    const QByteArray names[] = {"LC_ALL", "LC_MESSAGES", "LANGUAGE"};
    // Each variable's set state and value are saved so the final loop restores or unsets it
    // exactly.
    std::pair<bool, QByteArray> saved[3];
    for (int i = 0; i < 3; ++i) saved[i] = {qEnvironmentVariableIsSet(names[i].constData()), qgetenv(names[i].constData())};
    // Dropping the override lets the environment variables below decide the language.
    win::setSystemLocaleName(std::nullopt);
    // LC_ALL would override LC_MESSAGES, so it is cleared.
    qunsetenv("LC_ALL");
    qputenv("LC_MESSAGES", "en_US.UTF-8");
    for (const auto& [list, cancel] : {std::pair{"pl:de", "Abbrechen"}, std::pair{"pl", "Anuluj"}}) {
        qputenv("LANGUAGE", list);
        LoadLanguages(fncGetlocalLanguage());
        QString shown;
        QTimer::singleShot(0, [&shown] {
            auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!question) return;
            shown = question->button(QMessageBox::Cancel)->text();
            question->button(QMessageBox::Cancel)->click();
        });
        EXPECT_EQ(win::MsgBox(LNGCANCEL, win::vbYesNoCancel | win::vbQuestion), win::vbCancel);
        EXPECT_EQ(shown, QString::fromUtf8(cancel)) << list;
    }
    for (int i = 0; i < 3; ++i) saved[i].first ? qputenv(names[i].constData(), saved[i].second) : qunsetenv(names[i].constData());
}
