/*
 * Checks the sheet-address helpers. parseAddress turns cell, block, whole-column and whole-row
 * text into an Area, and absoluteAddress and relativeAddress write an Area back as text.
 * columnLetters and columnNumber convert between column numbers and letters. As the cases show, an
 * Area lists top row, left column, bottom row, right column: "a2:g199" gives {2, 1, 199, 7}.
 * Column-only text spans rows 1 to kMaxRows, and row-only text spans columns 1 to kMaxColumns.
 */
#include "platform/owc/address.h"

#include <gtest/gtest.h>

using namespace owc;

TEST(Address, ParsesCellsBlocksWholeColumnsAndRows) {
    struct Case {
        const char* text;
        Area area;
    };
    // Dollar signs and letter case do not change the result, surrounding spaces are ignored, and
    // "ZZ65536" is the largest cell that still parses.
    const Case cases[] = {
        {"A1", {1, 1, 1, 1}},
        {"$A$1", {1, 1, 1, 1}},
        {"f1", {1, 6, 1, 6}},
        {"$B3", {3, 2, 3, 2}},
        {"B$3", {3, 2, 3, 2}},
        {"a2:g199", {2, 1, 199, 7}},
        {"A1:G199", {1, 1, 199, 7}},
        {"$A$2:$H$7", {2, 1, 7, 8}},
        {"G2:A1", {1, 1, 2, 7}},  // corners in any order
        {"D:J", {1, 4, kMaxRows, 10}},
        {"C", {1, 3, kMaxRows, 3}},
        {"C:C", {1, 3, kMaxRows, 3}},
        {"$D:$J", {1, 4, kMaxRows, 10}},
        {"1:1", {1, 1, 1, kMaxColumns}},
        {"1:1999", {1, 1, 1999, kMaxColumns}},
        {"$1:$1", {1, 1, 1, kMaxColumns}},
        {"ZZ65536", {kMaxRows, kMaxColumns, kMaxRows, kMaxColumns}},
        {" A1 ", {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        const auto a = parseAddress(QString::fromLatin1(c.text));
        ASSERT_TRUE(a.has_value()) << c.text;
        EXPECT_EQ(*a, c.area) << c.text;
    }
}

TEST(Address, RefusesTextThatIsNoAddress) {
    // Each text is refused, not clamped: row 0, a row one past the largest accepted, three-letter
    // columns, an empty half, three parts, a column half mixed with a row half, and inner spaces
    // or signs.
    for (const char* text : {"", "1", "5", "A0", "A65537", "AAA1", "A1:", ":A1", "A1:B2:C3", "A1:B", "1:A",
                             "$", "$$A1", "A$", "A-1", "A 1", "1A", "Hello", "A1B2", "=A1", "A1;B2"}) {
        EXPECT_FALSE(parseAddress(QString::fromLatin1(text)).has_value()) << text;
    }
}

TEST(Address, ColumnLettersAndNumbersRoundTrip) {
    struct Case {
        int number;
        const char* letters;
    };
    // Letters count in base 26 with no zero digit: "Z" is 26, so 27 is "AA", and 26 more gives 53
    // as "BA".
    for (const Case& c : {Case{1, "A"}, Case{26, "Z"}, Case{27, "AA"}, Case{52, "AZ"}, Case{53, "BA"},
                          Case{702, "ZZ"}}) {
        EXPECT_EQ(columnLetters(c.number), QString::fromLatin1(c.letters));
        EXPECT_EQ(columnNumber(QString::fromLatin1(c.letters)), c.number);
        EXPECT_EQ(columnNumber(QString::fromLatin1(c.letters).toLower()), c.number);
    }
    // Zero has no letters, and columnNumber answers 0 for text it cannot read, so 0 serves as its
    // failure value.
    EXPECT_EQ(columnLetters(0), QString());
    EXPECT_EQ(columnNumber(QStringLiteral("AAA")), 0);  // beyond the sheet
    EXPECT_EQ(columnNumber(QStringLiteral("A1")), 0);
}

TEST(Address, WritesAbsoluteAndRelativeForms) {
    struct Case {
        Area area;
        const char* absolute;
        const char* relative;
    };
    const Case cases[] = {
        {{5, 1, 5, 1}, "$A$5", "A5"},
        {{2, 1, 7, 8}, "$A$2:$H$7", "A2:H7"},
        {{1, 4, kMaxRows, 10}, "$D:$J", "D:J"},
        {{1, 1, 1, kMaxColumns}, "$1:$1", "1:1"},
    };
    // Parsing the absolute form must give the same Area back, which ties writing and reading
    // together.
    for (const Case& c : cases) {
        EXPECT_EQ(absoluteAddress(c.area), QString::fromLatin1(c.absolute));
        EXPECT_EQ(relativeAddress(c.area), QString::fromLatin1(c.relative));
        EXPECT_EQ(parseAddress(absoluteAddress(c.area)), c.area);
    }
}
