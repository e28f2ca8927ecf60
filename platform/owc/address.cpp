#include "platform/owc/address.h"

#include <QRegularExpression>

namespace owc {
namespace {

// One side of an address: "A1", "$A$1", "A" or "1", each part optionally after "$".
struct Part {
    int col = 0;  // 0: none
    int row = 0;  // 0: none
};

std::optional<Part> parsePart(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^(?:\\$?([A-Za-z]{1,3}))?(?:\\$?(\\d{1,6}))?$"));
    const auto m = re.match(text);
    if (!m.hasMatch() || text.isEmpty()) return std::nullopt;
    Part p;
    if (m.capturedLength(1)) {
        p.col = columnNumber(m.captured(1));
        if (p.col == 0) return std::nullopt;
    }
    if (m.capturedLength(2)) {
        p.row = m.captured(2).toInt();
        if (p.row < 1 || p.row > kMaxRows) return std::nullopt;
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
        n = n * 26 + (u - u'A' + 1);
    }
    return n <= kMaxColumns ? n : 0;
}

QString columnLetters(int column) {
    QString out;
    while (column > 0) {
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
    if (text.indexOf(u':', colon + 1) >= 0) return std::nullopt;
    const auto a = parsePart(text.left(colon));
    const auto b = parsePart(text.mid(colon + 1));
    if (!a || !b) return std::nullopt;
    Area area;
    if (a->col && a->row && b->col && b->row) {
        area = Area{a->row, a->col, b->row, b->col};
    } else if (a->col && !a->row && b->col && !b->row) {
        area = Area{1, a->col, kMaxRows, b->col};
    } else if (!a->col && a->row && !b->col && b->row) {
        area = Area{a->row, 1, b->row, kMaxColumns};
    } else {
        return std::nullopt;
    }
    if (area.row1 > area.row2) std::swap(area.row1, area.row2);
    if (area.col1 > area.col2) std::swap(area.col1, area.col2);
    return area;
}

namespace {
QString format(const Area& area, const QString& d) {
    const bool wholeColumns = area.row1 == 1 && area.row2 == kMaxRows;
    const bool wholeRows = area.col1 == 1 && area.col2 == kMaxColumns;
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
