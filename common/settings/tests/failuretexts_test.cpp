// The messages of a reports database that cannot be opened or fails during the work, for every
// condition, speak the language the program was started in, in every column of the table: no
// sentence of the English column where the language has its own.
#include "common/runtime/languages.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "platform/ado/errors.h"
#include "tests/support/seams.h"

#include <gtest/gtest.h>

using namespace hl;

TEST(FailureTexts, EveryConditionInEveryLanguage) {
    hltest::Sandbox box;
    setProgram(profileFor(Deliverable::Reporting));
    using F = ado::OpenFailure;
    const F conditions[] = {F::ServerFull, F::ServerStarting, F::LoginRefused, F::ServerUnreachable, F::FileLocked, F::FileDamaged,
                            F::FileReadOnly, F::DiskFull, F::FileGone, F::ConnectionLost, F::LockTimeout, F::StatementTimeout,
                            F::ServerReadOnly};
    // the English sentences the messages are made of
    QStringList english;
    for (const QString& key : messagePhraseKeys()) {
        const QString text = phraseIn(key.toLatin1().constData(), 4);
        for (const QString& sentence : text.split(QLatin1String(". "), Qt::SkipEmptyParts))
            if (!sentence.contains(QLatin1Char('%')) && sentence.size() > 12) english << sentence;
    }
    ASSERT_GT(english.size(), 30);
    for (qint16 column = 1; column <= 16; ++column) {
        LoadLanguages(column);
        for (const F condition : conditions) {
            const ado::OpenError e(condition, 3704, QStringLiteral("the driver's own words"));
            const QString open = fncOpenFailureText(e);
            const QString work = fncWorkFailureCondition(condition);
            SCOPED_TRACE("column " + std::to_string(column) + ", condition " + std::to_string(int(condition)));
            EXPECT_TRUE(open.startsWith(phraseIn("LNGDATABASECANNOTOPEN", column))) << open.toStdString();
            EXPECT_TRUE(open.contains(QLatin1String("the driver's own words")));
            EXPECT_FALSE(work.isEmpty());
            if (column == 4) continue;
            for (const QString& sentence : english) {
                EXPECT_FALSE(open.contains(sentence)) << "English in " << open.toStdString();
                EXPECT_FALSE(work.contains(sentence)) << "English in " << work.toStdString();
            }
        }
    }
    LoadLanguages(4);
}
