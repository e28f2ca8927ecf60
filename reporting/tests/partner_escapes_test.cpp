// The reading of a text's escapes and references that the redaction searches: what each
// form reads as, and that every character read knows the span of the text it came from.
#include "reporting/partner/escapereading.h"

#include <gtest/gtest.h>

#include <vector>

using namespace hl;

namespace {

// The text after as many readings as change it, and the spans of the first reading.
QString readFully(const QString& text, bool bytesAsUtf8 = true) {
    QString current = text;
    // The cap of 8 passes ends the loop even if a reading went on changing the text.
    for (int n = 0; n < 8; ++n) {
        EscapeReading r;
        // A false return ends the loop and keeps the last changed text. A text with nothing to
        // read comes back as given, as the "what reads as nothing stays" case checks.
        if (!fncReadEscapes(current, bytesAsUtf8, r)) break;
        current = r.text;
    }
    return current;
}

TEST(PartnerEscapes, EachFormReadsAsItsReaderReadsIt) {
    struct Case {
        const char* name;
        QString text, read;
    };
    // Traced: in "&notin; &notit; &not" the first name is read whole. "notit" is no name, so its
    // longest known prefix "not" reads as ¬ and "it;" stays. In "%FC%C3%28" neither FC alone nor
    // C3 before 28 makes UTF-8, so each byte reads as its Latin-1 character.
    const std::vector<Case> cases = {
        {"named, with and without ;", QStringLiteral("&Uuml;n&iuml;c&ouml;d&eacute;&euro; &Uumlber &AMP &lt;"), QStringLiteral("Ünïcödé€ Über & <")},
        {"the longest name wins", QStringLiteral("&notin; &notit; &not"), QStringLiteral("∉ ¬it; ¬")},
        {"a long name and one of two characters", QStringLiteral("&CounterClockwiseContourIntegral;&NotEqualTilde;"),
         QStringLiteral("\u2233\u2242\u0338")},
        {"an unknown name stays", QStringLiteral("&qzx; &Qzx"), QStringLiteral("&qzx; &Qzx")},
        {"numeric, both bases, with and without ;", QStringLiteral("&#220;&#xFC&#X00dc;&#252x"), QStringLiteral("ÜüÜüx")},
        {"numeric 128 to 159 as Windows-1252, nonsense as U+FFFD", QStringLiteral("&#128;&#x9F;&#0;&#xD800;&#1114112;"),
         QStringLiteral("€Ÿ\uFFFD\uFFFD\uFFFD")},
        {"\\u, a pair, braces, \\U", QStringLiteral("\\u00dc\\uD83D\\uDD11\\u{1F511}\\U0001F511"), QStringLiteral("Ü🔑🔑🔑")},
        {"\\x bytes as UTF-8, \\x braces, octal", QStringLiteral("\\xc3\\x9c\\x{dc}\\303\\234"), QStringLiteral("ÜÜÜ")},
        {"percent bytes, %u, mixed with \\x", QStringLiteral("%C3%9c%u00DC%c3\\x9c"), QStringLiteral("ÜÜÜ")},
        {"bytes that are no UTF-8 read as Latin-1", QStringLiteral("%FC%C3%28"), QStringLiteral("üÃ(")},
        {"JSON's escapes", QStringLiteral("\\\"a\\\\q\\/c\\n"), QStringLiteral("\"a\\q/c\n")},
        {"nested three deep", QStringLiteral("%5Cu0026amp;#220;"), QStringLiteral("Ü")},
        {"HTML within percent within JSON", QStringLiteral("\\u0025\\u0032\\u0036Uuml;"), QStringLiteral("Ü")},
        {"what reads as nothing stays", QStringLiteral("a & b % c \\ d &# %G1 \\q"), QStringLiteral("a & b % c \\ d &# %G1 \\q")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readFully(c.text), c.read);
    }
    // Read the other way, bytes are Latin-1 characters each.
    EXPECT_EQ(readFully(QStringLiteral("%C3%9C"), false), QStringLiteral("Ã\u009C"));
    // The standard's table, whole.
    EXPECT_EQ(fncHtmlNamedReferences().size(), 2231u);
}

TEST(PartnerEscapes, EveryCharacterReadKnowsWhereItCameFrom) {
    const QString text = QStringLiteral("a&Uuml;b%C3%9Cc\\uD83D\\uDD11d&#xFC;");
    EscapeReading r;
    ASSERT_TRUE(fncReadEscapes(text, true, r));
    ASSERT_EQ(r.text, QStringLiteral("aÜbÜc🔑dü"));
    const std::vector<std::pair<qsizetype, qsizetype>> spans = {{0, 1}, {1, 7}, {7, 8}, {8, 14}, {14, 15}, {15, 21}, {21, 27}, {27, 28}, {28, 34}};
    // Asserted rather than expected, so the loop below never indexes past r.from or r.to.
    ASSERT_EQ(r.from.size(), spans.size());
    for (size_t i = 0; i < spans.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.from[i], spans[i].first);
        EXPECT_EQ(r.to[i], spans[i].second);
    }
}

// minRun counts escapes, not characters. "=C3=9C=51" is nine characters but only three escapes,
// under 4, so it gives no run, while "=C3=9C=51=7A" gives 3 to 15. In the third case "&qa;",
// "&qb;", "\N{U+0051}" and "&#xZZ;" are four adjacent escapes covering 0 to 24. The blank between
// "=41=42" and "=43=44" splits them into two runs of two.
TEST(PartnerEscapes, RunsOfEscapesNoReadingReadsAreFoundByTheirLength) {
    struct Case {
        const char* name;
        QString text;
        qsizetype minRun;
        std::vector<std::pair<qsizetype, qsizetype>> runs;
    };
    const std::vector<Case> cases = {
        {"quoted-printable", QStringLiteral("pw =C3=9C=51=7A x"), 4, {{3, 15}}},
        {"too short a run", QStringLiteral("pw =C3=9C=51 x"), 4, {}},
        {"unknown names and named characters", QStringLiteral("&qa;&qb;\\N{U+0051}&#xZZ; and %s%d"), 4, {{0, 24}}},
        {"runs apart are counted apart", QStringLiteral("=41=42 =43=44"), 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fncUnreadEscapeRuns(c.text, c.minRun), c.runs);
    }
}

}  // namespace
