// Every language column of every phrase table holds that language: no cell left empty, none
// that is the English text copied (but for the words the language writes as English does),
// the same placeholders in every language; every key the code asks the messages table for is
// in it, and the programs show its texts in the language they were started in.
#include "common/runtime/languages.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "tests/support/seams.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

using namespace hl;

namespace {

const char* const kLanguages[] = {"", "cs", "da", "nl", "en", "fi", "fr", "de", "el", "it", "nb", "pt", "sl", "es", "sv", "tr", "ru"};

QList<QStringList> tableRows(const QString& table) {
    QFile f(QStringLiteral(HL_RESOURCES_DIR "/%1-phrases.tsv").arg(table));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QList<QStringList> rows;
    for (const QString& row : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        rows << row.split(QLatin1Char('\t'));
    return rows;
}

QSet<QString> placeholders(const QString& text) {
    QSet<QString> out;
    static const QRegularExpression p(QStringLiteral("%\\d"));
    for (auto it = p.globalMatch(text); it.hasNext();) out.insert(it.next().captured());
    return out;
}

}  // namespace

TEST(PhraseLanguages, EveryColumnHoldsItsLanguage) {
    // Words that these languages write as English does: (key, language).
    const QSet<QString> sameAsEnglish = {
        "LNGOK cs", "LNGOK da", "LNGOK nl", "LNGOK fi", "LNGOK fr", "LNGOK de", "LNGOK el", "LNGOK it", "LNGOK nb",
        "LNGOK pt", "LNGOK sv", "LNGDATABASE da", "LNGDATABASE nl", "LNGDATABASE it", "LNGDATABASE nb", "LNGDATE fr",
        "LNGNAME de", "LNGPASSWORD it", "LNGPRIVATE da", "LNGPRIVATE nb", "LNGPERSON da", "LNGPERSON de", "LNGPERSON nb", "LNGPERSON sv", "LNGSERVER cs",
        "LNGSERVER da", "LNGSERVER nl", "LNGSERVER de", "LNGSERVER it", "LNGSERVER nb", "LNGSERVER sv", "LNGSUM da",
        "LNGSUM nb", "LNGTEST cs", "LNGTEST da", "LNGTEST nb", "LNGWEEK nl", "LNGDATABASES nl", "LNGHYPERLINK nl",
        "LNGHYPERLINK de", "LNGPIVOT de", "LNGPIVOT it", "LNGDESCRIPTION fr"};
    int cells = 0;
    for (const char* table : {"main", "commonsettings", "cube", "cubeviewer", "messages"}) {
        const QList<QStringList> rows = tableRows(QLatin1String(table));
        ASSERT_FALSE(rows.isEmpty()) << table;
        for (const QStringList& row : rows) {
            ASSERT_EQ(row.size(), 17) << table << " " << row.value(0).toStdString();
            const QString& english = row[4];
            for (int c = 1; c <= 16; ++c) {
                const std::string where = std::string(table) + " " + row[0].toStdString() + " " + kLanguages[c];
                ++cells;
                EXPECT_FALSE(row[c].trimmed().isEmpty()) << where << ": empty";
                if (c != 4 && !sameAsEnglish.contains(row[0] + QLatin1Char(' ') + QLatin1String(kLanguages[c]))) {
                    EXPECT_NE(row[c], english) << where << ": the English text";
                }
                EXPECT_EQ(placeholders(row[c]), placeholders(english)) << where << ": other placeholders than the English";
            }
        }
    }
    EXPECT_GT(cells, 7000);
}

// A key the messages table lacks would be shown as the key itself: every key the code asks for
// is in the table, and every row of the table is asked for.
TEST(PhraseLanguages, EveryKeyTheCodeAsksForIsInTheMessagesTable) {
    const QStringList keys = messagePhraseKeys();
    ASSERT_FALSE(keys.isEmpty()) << "the messages table is not embedded";
    const QSet<QString> table(keys.begin(), keys.end());
    QSet<QString> used;
    static const QRegularExpression call(QStringLiteral("\\bphrase(?:In)?\\(\"(\\w+)\""));
    static const QRegularExpression quotedKey(QStringLiteral("\"(LNG[A-Z0-9_]+)\""));
    QDirIterator it(QStringLiteral(HL_SOURCE_DIR), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QLatin1String("/build")) || path.contains(QLatin1String("/tests/"))) continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = call.globalMatch(text); m.hasNext();) {
            const QString key = m.next().captured(1);
            EXPECT_TRUE(table.contains(key)) << key.toStdString() << " asked for in " << path.toStdString();
        }
        // keys chosen before they are asked for count as asked for
        for (auto m = quotedKey.globalMatch(text); m.hasNext();) used.insert(m.next().captured(1));
    }
    for (const QString& key : keys) EXPECT_TRUE(used.contains(key)) << key.toStdString() << " is in the table but asked for nowhere";
}

// The messages speak the language the program's own table was read in, in every column; a
// locale the table has no column for (Polish) reads English.
TEST(PhraseLanguages, MessagesFollowTheProgramsColumn) {
    hltest::Sandbox box;
    setProgram(profileFor(Deliverable::Reporting));
    const QList<QStringList> rows = tableRows(QStringLiteral("messages"));
    for (qint16 column = 1; column <= 16; ++column) {
        LoadLanguages(column);
        for (const QStringList& row : rows) {
            const QString shown = phrase(row[0].toLatin1().constData());
            EXPECT_EQ(shown, QString(row[column]).replace(QStringLiteral("\\n"), QStringLiteral("\r\n")))
                << row[0].toStdString() << " " << kLanguages[column];
        }
    }
    EXPECT_EQ(phrase("LNGNOSUCHPHRASE"), QStringLiteral("LNGNOSUCHPHRASE"));
    LoadLanguages(4);
}
