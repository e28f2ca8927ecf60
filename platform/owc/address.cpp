/*
 * Parses and writes the sheet's cell addresses. parsePart reads one side of a colon into a column
 * and a row, either of which may be absent. parseAddress joins one or two sides into an Area and
 * puts reversed corners in order. format writes an Area back, with "$" before each part for
 * absolute addresses and without it for relative ones.
 */
#include "platform/owc/address.h"

#include <QStringView>

namespace owc {
namespace {

// One side of an address: "A1", "$A$1", "A" or "1", each part optionally after "$".
struct Part {
    // Zero here and in row marks that part as absent from the text.
    int col = 0;  // 0: none
    int row = 0;  // 0: none
};

// Read by hand rather than by a pattern: ranges are looked up by address for every cell a
// list writes or reads.
std::optional<Part> parsePart(QStringView text) {
    if (text.isEmpty()) return std::nullopt;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto isLetter = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
    auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    Part p;
    // the column: "$"? and one to three letters
    qsizetype start = i < n && text[i] == u'$' ? i + 1 : i;
    qsizetype end = start;
    while (end < n && isLetter(text[end].unicode())) ++end;
    if (end > start) {
        // Four or more letters can never name a column; columnNumber also gives 0 for three
        // letters past "ZZ", e.g. "AAA" is 703.
        if (end - start > 3) return std::nullopt;
        p.col = columnNumber(text.mid(start, end - start).toString());
        if (p.col == 0) return std::nullopt;
        i = end;
    }
    // the row: "$"? and one to six digits
    if (i < n) {
        start = text[i] == u'$' ? i + 1 : i;
        end = start;
        while (end < n && isDigit(text[end].unicode())) ++end;
        // The digits must reach the end of the text, so "A1B" fails; the six-digit cap keeps the
        // sum below int overflow before the kMaxRows check.
        if (end == start || end != n || end - start > 6) return std::nullopt;
        int row = 0;
        for (qsizetype k = start; k < end; ++k) row = row * 10 + (text[k].unicode() - u'0');
        if (row < 1 || row > kMaxRows) return std::nullopt;
        p.row = row;
    }
    if (p.col == 0 && p.row == 0) return std::nullopt;
    return p;
}

}  // namespace

int columnNumber(const QString& letters) {
    if (letters.isEmpty() || letters.size() > 3) return 0;
    int n = 0;
    for (const QChar c : letters) {
        const char16_t u = c.toUpper().unicode();
        if (u < u'A' || u > u'Z') return 0;
        // Bijective base 26 with no zero digit: "AB" gives 1 * 26 + 2 = 28, and "ZZ" gives 702.
        n = n * 26 + (u - u'A' + 1);
    }
    return n <= kMaxColumns ? n : 0;
}

QString columnLetters(int column) {
    QString out;
    while (column > 0) {
        // Subtracting 1 first makes each digit run over 1..26; 28 gives rem 1 ("B"), then column 1
        // gives rem 0 ("A"), so "AB".
        const int rem = (column - 1) % 26;
        out.prepend(QChar(u'A' + rem));
        column = (column - 1) / 26;
    }
    return out;
}

std::optional<Area> parseAddress(const QString& address) {
    const QString text = address.trimmed();
    if (text.isEmpty()) return std::nullopt;
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0) {
        const auto p = parsePart(text);
        if (!p) return std::nullopt;
        if (p->col && p->row) return Area{p->row, p->col, p->row, p->col};
        if (p->col) return Area{1, p->col, kMaxRows, p->col};  // "C": the whole column
        return std::nullopt;  // a lone row number is no address
    }
    // A second colon, as in "A1:B2:C3", makes the text no address.
    if (text.indexOf(u':', colon + 1) >= 0) return std::nullopt;
    const auto a = parsePart(QStringView(text).left(colon));
    const auto b = parsePart(QStringView(text).mid(colon + 1));
    if (!a || !b) return std::nullopt;
    Area area;
    // Both sides must have the same form, two cells, two columns or two rows; "A1:C" fails.
    if (a->col && a->row && b->col && b->row) {
        area = Area{a->row, a->col, b->row, b->col};
    } else if (a->col && !a->row && b->col && !b->row) {
        area = Area{1, a->col, kMaxRows, b->col};
    } else if (!a->col && a->row && !b->col && b->row) {
        area = Area{a->row, 1, b->row, kMaxColumns};
    } else {
        return std::nullopt;
    }
    // Reversed corners are put in order, so "C5:A1" gives rows 1..5 and columns 1..3.
    if (area.row1 > area.row2) std::swap(area.row1, area.row2);
    if (area.col1 > area.col2) std::swap(area.col1, area.col2);
    return area;
}

namespace {
QString format(const Area& area, const QString& d) {
    const bool wholeColumns = area.row1 == 1 && area.row2 == kMaxRows;
    const bool wholeRows = area.col1 == 1 && area.col2 == kMaxColumns;
    // An area over the whole sheet is both whole columns and whole rows, so it falls through to
    // the cell form "$A$1:$ZZ$65536".
    if (wholeColumns && !wholeRows)
        return d + columnLetters(area.col1) + u':' + d + columnLetters(area.col2);
    if (wholeRows && !wholeColumns)
        return d + QString::number(area.row1) + u':' + d + QString::number(area.row2);
    const QString first = d + columnLetters(area.col1) + d + QString::number(area.row1);
    if (area.isSingleCell()) return first;
    return first + u':' + d + columnLetters(area.col2) + d + QString::number(area.row2);
}
}  // namespace

QString absoluteAddress(const Area& area) { return format(area, QStringLiteral("$")); }
QString relativeAddress(const Area& area) { return format(area, QString()); }

}  // namespace owc
