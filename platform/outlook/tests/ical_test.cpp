/*
 * Checks the ical reader and writer with worked values. Text parsed by ical::parse must come back
 * byte for byte from ical::serialize, while its Component tree still gives unfolded, unescaped
 * values through property(), param() and text(). Malformed input must be refused with a message.
 * The helpers for text escaping, list splitting, line folding, dates, durations and nesting depth
 * are each checked on their own.
 */
#include "platform/outlook/ical.h"

#include <gtest/gtest.h>

using namespace outlook;

// The input has LF-only line ends and a continuation line that starts with two spaces. An exact
// round trip therefore shows that the tree keeps each line's raw form alongside its decoded value.
TEST(Ical, UnchangedFileSerializesByteForByte) {
    // Folded lines, LF-only line ends, unknown properties and parameters, a task.
    const QByteArray text =
        "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Other//App//EN\nX-WR-CALNAME:Foo\nBEGIN:VEVENT\nUID:abc\n"
        "DTSTART;TZID=Europe/Berlin:20240105T100000\nSUMMARY;LANGUAGE=de;X-FOO=\"a:b\":Hello\\, world and a very long "
        "line\n  that is folded\nFOOBAR;ZZZ=1:some value\nATTENDEE;CN=\"Berg, Anna\";FOO=bar:mailto:a@b.c\nEND:VEVENT\n"
        "BEGIN:VTODO\nUID:t1\nEND:VTODO\nEND:VCALENDAR\n";
    QString error;
    const auto c = ical::parse(text, &error);
    ASSERT_TRUE(c) << error.toStdString();
    EXPECT_EQ(ical::serialize(*c), text);
    // The VEVENT is the calendar's first child; the VTODO is its second.
    const auto& ev = c->children.at(0);
    // Unfolding drops only the first space of the continuation line and keeps the second as the
    // gap between words, and the escaped comma loses its backslash.
    EXPECT_EQ(ev.property("SUMMARY")->text(), QStringLiteral("Hello, world and a very long line that is folded"));
    // A quoted parameter value loses its quotes, and the colon inside it does not end the
    // parameter list.
    EXPECT_EQ(ev.property("SUMMARY")->param("X-FOO"), QStringLiteral("a:b"));
    EXPECT_EQ(ev.property("ATTENDEE")->param("CN"), QStringLiteral("Berg, Anna"));
    // The raw value starts after the first colon that is outside quotes, so the colon inside
    // mailto stays part of the value.
    EXPECT_EQ(ev.property("ATTENDEE")->value, QByteArray("mailto:a@b.c"));
}

// The cases are: no BEGIN at all, an END that does not match the open VEVENT, a calendar never
// ended, a root that is not VCALENDAR, a line with no colon, and empty input.
TEST(Ical, MalformedTextIsRefused) {
    const char* cases[] = {
        "garbage\n",
        "BEGIN:VCALENDAR\nBEGIN:VEVENT\nEND:VCALENDAR\n",
        "BEGIN:VCALENDAR\nVERSION:2.0\n",
        "BEGIN:VEVENT\nUID:x\nEND:VEVENT\n",
        "BEGIN:VCALENDAR\nno colon here\nEND:VCALENDAR\n",
        "",
    };
    for (const char* text : cases) {
        QString error;
        EXPECT_FALSE(ical::parse(QByteArray(text), &error)) << text;
        // Every refusal must also leave a message in error.
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}

// Comma, semicolon and backslash each gain a backslash, a newline becomes \n, and non-ASCII text
// passes through as UTF-8.
TEST(Ical, TextValuesEscapeAndSplit) {
    struct Case { QString text; QByteArray escaped; };
    const Case cases[] = {
        {QStringLiteral("a,b;c\\d"), "a\\,b\\;c\\\\d"},
        {QStringLiteral("line1\nline2"), "line1\\nline2"},
        {QStringLiteral("Grüße"), "Grüße"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ical::escapeText(c.text), c.escaped);
        EXPECT_EQ(ical::unescapeText(c.escaped), c.text);
    }
    // Only unescaped commas split the list, and each part is unescaped, so B\,C stays one entry.
    EXPECT_EQ(ical::splitTextList("A,B\\,C,D"), (QStringList{"A", "B,C", "D"}));
    EXPECT_EQ(ical::joinTextList({"A", "B,C"}), QByteArray("A,B\\,C"));
}

// Sixty U+00FC characters take 120 bytes in UTF-8, plus 8 for SUMMARY:, so the line must be
// folded. Reading back the same text shows that no two-byte sequence was cut at a fold.
TEST(Ical, LongNewLinesAreFoldedWithinUtf8) {
    ical::Component c;
    c.name = "VCALENDAR";
    c.properties.push_back(ical::Property::make("SUMMARY", {}, ical::escapeText(QString(60, QChar(0x00FC)))));
    const QByteArray out = ical::serialize(c);
    // Lines are split on LF only, so a CR before the LF still counts toward the 76.
    for (const QByteArray& line : out.split('\n')) EXPECT_LE(line.size(), 76);
    const auto back = ical::parse(out, nullptr);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->property("SUMMARY")->text(), QString(60, QChar(0x00FC)));
}

TEST(Ical, DatesAndDurations) {
    // The trailing Z sets utc, and formatting writes it back.
    const auto d = ical::parseDateTime("20240105T100000Z", std::nullopt, false);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->utc);
    EXPECT_EQ(ical::formatDateTime(*d), QByteArray("20240105T100000Z"));
    // With the third argument true, eight digits alone parse as a date.
    EXPECT_TRUE(ical::parseDateTime("20240105", std::nullopt, true)->isDate);
    EXPECT_FALSE(ical::parseDateTime("2024010", std::nullopt, false));
    EXPECT_FALSE(ical::parseDateTime("20241305T100000", std::nullopt, false));
    struct Case { const char* text; qint64 seconds; };
    // PT1H30M is 3600 + 1800 = 5400; P1D is 86400; P1W is 7 × 86400 = 604800; P1DT2H is 86400 +
    // 7200 = 93600.
    for (const Case& c : {Case{"PT1H30M", 5400}, Case{"P1D", 86400}, Case{"-PT15M", -900}, Case{"P1W", 604800},
                          Case{"P1DT2H", 93600}})
        EXPECT_EQ(ical::parseDuration(c.text), c.seconds) << c.text;
    // Without the leading P the text is not a duration.
    EXPECT_FALSE(ical::parseDuration("1H"));
    EXPECT_EQ(ical::parseDuration(ical::formatDuration(93600)), 93600);
    // Values that are no date, or a duration no event can have: refused, not wrapped around.
    for (const char* text : {"-0010105T100000Z", "+0240105T100000Z", " 2024010T100000", "20240105T1O0000", "20240100T000000Z"})
        EXPECT_FALSE(ical::parseDateTime(text, std::nullopt, false)) << text;
    // 1000000 days is refused while 52000 weeks (364000 days) is accepted, so the bound lies
    // between the two. A week count repeated many times is refused too.
    for (const char* text : {"P99999999W", "PT99999999999999999999999S", "P1000000D", "P1W1W1W1W1W1W1W1W1W1W1W1W1W1W1W9999999999W"})
        EXPECT_FALSE(ical::parseDuration(text)) << text;
    // 52000 × 604800 = 31449600000 seconds, beyond 32 bits, hence the 64-bit product.
    EXPECT_EQ(ical::parseDuration("P52000W"), 52000LL * 604800);
}

TEST(Ical, NestingIsBounded) {
    // Builds a calendar nested depth levels deep: VCALENDAR counts as one level and each X adds
    // one.
    auto nested = [](int depth) {
        QByteArray text = "BEGIN:VCALENDAR\r\n";
        for (int i = 1; i < depth; ++i) text += "BEGIN:X\r\n";
        for (int i = 1; i < depth; ++i) text += "END:X\r\n";
        text += "END:VCALENDAR\r\n";
        return text;
    };
    QString error;
    // Exactly kMaxNesting levels still parse.
    const auto deepest = ical::parse(nested(ical::kMaxNesting), &error);
    ASSERT_TRUE(deepest) << error.toStdString();
    const ical::Component copy = *deepest;  // copies and frees as deep as a file may nest
    EXPECT_EQ(ical::serialize(copy), nested(ical::kMaxNesting));
    // One level more is refused, and the message says why.
    EXPECT_FALSE(ical::parse(nested(ical::kMaxNesting + 1), &error));
    EXPECT_TRUE(error.contains(QLatin1String("nested more than"))) << error.toStdString();
}
