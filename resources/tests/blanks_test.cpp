// Every phrase of every table, in every language, as its text is meant: no blank before or
// after it. The cube builder puts its phrases between brackets as cube names, where a blank
// at the end would stay a part of the name.
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

bool blank(QChar c) { return c.isSpace() || c == QChar(0x00A0); }

}  // namespace

TEST(PhraseTables, NoPhraseBeginsOrEndsWithABlank) {
    for (const char* table : {"main", "commonsettings", "cube", "cubeviewer", "messages"}) {
        QFile f(QStringLiteral(HL_RESOURCES_DIR "/%1-phrases.tsv").arg(QLatin1String(table)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << table;
        const QStringList rows = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_GT(rows.size(), 10) << table;
        for (const QString& row : rows) {
            const QStringList cells = row.split(QLatin1Char('\t'));
            ASSERT_EQ(cells.size(), 17) << table << " " << cells[0].toStdString();
            for (qsizetype c = 0; c < cells.size(); ++c) {
                const QString& text = cells[c];
                EXPECT_FALSE(!text.isEmpty() && (blank(text.front()) || blank(text.back())))
                    << table << " " << cells[0].toStdString() << " column " << c << ": \"" << text.toStdString() << "\"";
            }
        }
    }
}

// The reader takes every straight apostrophe out of a phrase, so a phrase that needs one
// ("Enregistrer l’image", "Hide ‘More’") is written with the typographic sign. The messages
// table is read as it stands.
TEST(PhraseTables, NoPhraseHoldsAStraightApostrophe) {
    for (const char* table : {"main", "commonsettings", "cube", "cubeviewer"}) {
        QFile f(QStringLiteral(HL_RESOURCES_DIR "/%1-phrases.tsv").arg(QLatin1String(table)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << table;
        for (const QString& row : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            EXPECT_FALSE(row.contains(QLatin1Char('\''))) << table << ": " << row.toStdString();
    }
}
