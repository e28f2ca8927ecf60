// Ranges of the sheet and their Font, Interior and Borders handles; the HTML of a block.
#include "platform/owc/sheetstore.h"
#include "platform/vb/error.h"

#include <QColor>
#include <QLocale>

namespace owc {
namespace {

// The product is taken in long long, so that a block of whole rows or whole columns is counted
// without int overflow.
long long cellCount(const Area& a) { return (long long)a.rows() * a.columns(); }

// The xl line style of an xl or version 9 constant.
int xlLineStyle(int style) {
    // Only 0 and the version 9 dot constant are translated. Any other number, xl constants
    // included, is stored unchanged.
    switch (style) {
    case 0: return xl::LineStyleNone;
    case ss9::LineStyleDot: return xl::LineStyleDot;
    default: return style;
    }
}

// The xl weight of an xl or owcLineWeight constant.
int xlWeight(int weight) {
    // Only the owcLineWeight medium constant is translated. Every other weight, xl constants
    // included, passes through as given.
    switch (weight) {
    case owcLineWeight::Medium: return xl::WeightMedium;
    default: return weight;
    }
}

// The four sides after xl and version 9 edge constants have been folded together, so the helpers
// below switch over one set of values.
enum class Edge { Top, Bottom, Left, Right };

// Both xl and version 9 constants are accepted for top and right, but only xl constants for bottom
// and left. Any other number throws error 1004, and the RangeBorder constructor and setters rely
// on that to reject an edge.
Edge edgeOf(int edge) {
    switch (edge) {
    case xl::EdgeTop:
    case ss9::EdgeTop: return Edge::Top;
    case xl::EdgeBottom: return Edge::Bottom;
    case xl::EdgeLeft: return Edge::Left;
    case xl::EdgeRight:
    case ss9::EdgeRight: return Edge::Right;
    default: throw vb::Error(1004, QStringLiteral("%1 is no border edge").arg(edge));
    }
}

// The cells that carry an edge of the block: its top row for the top edge, and so on.
Area edgeStrip(const Area& a, Edge e) {
    // For example, rows 2 to 5 and columns 3 to 4 with the right edge give rows 2 to 5 of column
    // 4. Only that strip is formatted, so inner cells keep their own borders.
    switch (e) {
    case Edge::Top: return Area{a.row1, a.col1, a.row1, a.col2};
    case Edge::Bottom: return Area{a.row2, a.col1, a.row2, a.col2};
    case Edge::Left: return Area{a.row1, a.col1, a.row2, a.col1};
    case Edge::Right: return Area{a.row1, a.col2, a.row2, a.col2};
    }
    // Only reached for an Edge value outside the four named ones.
    return a;
}

// Returns a reference, so the formatCells lambdas change the cell's border in place.
CellFormat::Border& borderOf(CellFormat& f, Edge e) {
    switch (e) {
    case Edge::Top: return f.top;
    case Edge::Bottom: return f.bottom;
    case Edge::Left: return f.left;
    case Edge::Right: return f.right;
    }
    return f.top;
}

// Setting a colour or a weight on an edge without a line draws it as a continuous line.
void showLine(CellFormat::Border& b) {
    // Only a missing line is replaced. An existing dotted or dashed style is kept.
    if (b.lineStyle == xl::LineStyleNone) b.lineStyle = xl::LineStyleContinuous;
}

// The low byte is red, the next is green and the third is blue. For example, 255 gives "#FF0000"
// and 0xFF0000 gives "#0000FF", upper-cased after QColor's "#rrggbb".
QString htmlColor(long color) {
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF)).name(QColor::HexRgb).toUpper();
}

// Text for an HTML page whatever encoding it is saved in: markup characters and everything
// beyond ASCII as references; quotes stay as they are.
QString htmlText(const QString& s) {
    QString out;
    out.reserve(s.size());
    // Characters below 128, other than & < > and newline, are copied as they are. Carriage returns
    // are dropped, so a CRLF pair yields a single <br>.
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'&') out += QStringLiteral("&amp;");
        else if (c == u'<') out += QStringLiteral("&lt;");
        else if (c == u'>') out += QStringLiteral("&gt;");
        else if (c == u'\n') out += QStringLiteral("<br>");
        else if (c == u'\r') continue;
        else if (c.unicode() < 128) out += c;
        else if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            // A surrogate pair becomes one reference to the full code point, for example U+1F600
            // gives "&#128512;", and the ++i skips the low half.
            out += QStringLiteral("&#%1;").arg(QChar::surrogateToUcs4(c, s[i + 1]));
            ++i;
        } else {
            // Other characters, and lone surrogates, are written as their UTF-16 value, for
            // example é gives "&#233;".
            out += QStringLiteral("&#%1;").arg(c.unicode());
        }
    }
    return out;
}

// Thick is 3px, medium 2px and any other weight 1px. Dot gives dotted, dash gives dashed, -4119
// gives double, and every other style is solid.
QString cssBorder(const CellFormat::Border& b) {
    if (b.lineStyle == xl::LineStyleNone) return QStringLiteral("none");
    const int px = b.weight == xl::WeightThick ? 3 : (b.weight == xl::WeightMedium ? 2 : 1);
    const char* style = "solid";
    if (b.lineStyle == xl::LineStyleDot) style = "dotted";
    else if (b.lineStyle == xl::LineStyleDash) style = "dashed";
    else if (b.lineStyle == -4119) style = "double";
    // For example, a medium dotted red border gives "2px dotted #FF0000".
    return QStringLiteral("%1px %2 %3").arg(px).arg(QLatin1String(style), htmlColor(b.color));
}

}  // namespace

// ------------------------------------------------------------------ handles

RangeFont::RangeFont(const class Range& range) : m_sheet(range.sheet()), m_area(range.area()) {}
// Each getter reads only the block's top-left cell, while each setter writes every cell of the
// stored area through formatCells.
QString RangeFont::Name() const { return m_sheet->format(m_area.row1, m_area.col1).fontName; }
void RangeFont::setName(const QString& name) {
    m_sheet->formatCells(m_area, [&](CellFormat& f) { f.fontName = name; });
}
double RangeFont::Size() const { return m_sheet->format(m_area.row1, m_area.col1).fontSize; }
void RangeFont::setSize(double size) {
    // Sizes above 0 and up to 409 are accepted. A size of 0, a negative size or 410 throws error
    // 1004 before any cell changes.
    if (size <= 0 || size > 409) throw vb::Error(1004, QStringLiteral("%1 is no font size").arg(size));
    m_sheet->formatCells(m_area, [&](CellFormat& f) { f.fontSize = size; });
}
bool RangeFont::Bold() const { return m_sheet->format(m_area.row1, m_area.col1).bold; }
void RangeFont::setBold(bool bold) {
    m_sheet->formatCells(m_area, [&](CellFormat& f) { f.bold = bold; });
}
long RangeFont::Color() const { return m_sheet->format(m_area.row1, m_area.col1).fontColor; }
void RangeFont::setColor(long color) {
    // Masked to 24 bits, so only the three colour bytes are kept. For example, 0x1FF0000 is stored
    // as 0xFF0000.
    m_sheet->formatCells(m_area, [&](CellFormat& f) { f.fontColor = color & 0xFFFFFF; });
}

RangeInterior::RangeInterior(const class Range& range) : m_sheet(range.sheet()), m_area(range.area()) {}
long RangeInterior::Color() const {
    // A cell with no interior colour reads as 16777215, the value htmlColor turns into "#FFFFFF".
    return m_sheet->format(m_area.row1, m_area.col1).interiorColor.value_or(16777215);
}
void RangeInterior::setColor(long color) {
    // Storing a value gives the optional a value, so HTMLData now writes a background-color for
    // these cells.
    m_sheet->formatCells(m_area, [&](CellFormat& f) { f.interiorColor = color & 0xFFFFFF; });
}

RangeBorder::RangeBorder(const class Range& range, int edge)
    : m_sheet(range.sheet()), m_area(range.area()), m_edge(edge) {
    // The result is discarded and only the throw matters. The setters call edgeOf again, because
    // only the int edge is kept.
    edgeOf(edge);  // a bad edge fails here, as the component's Item does
}
void RangeBorder::setLineStyle(int style) {
    const Edge e = edgeOf(m_edge);
    const int s = xlLineStyle(style);
    // Only the strip along that side is changed. For example, the bottom edge of A1:B3 formats row
    // 3, columns 1 to 2.
    m_sheet->formatCells(edgeStrip(m_area, e), [&](CellFormat& f) { borderOf(f, e).lineStyle = s; });
}
void RangeBorder::setColor(long color) {
    const Edge e = edgeOf(m_edge);
    // Besides the colour, showLine turns a missing line into a continuous one, so the colour
    // becomes visible.
    m_sheet->formatCells(edgeStrip(m_area, e), [&](CellFormat& f) {
        auto& b = borderOf(f, e);
        b.color = color & 0xFFFFFF;
        showLine(b);
    });
}
void RangeBorder::setWeight(int weight) {
    const Edge e = edgeOf(m_edge);
    const int w = xlWeight(weight);
    // Like setColor, this also turns a missing line into a continuous one.
    m_sheet->formatCells(edgeStrip(m_area, e), [&](CellFormat& f) {
        auto& b = borderOf(f, e);
        b.weight = w;
        showLine(b);
    });
}

RangeBorders::RangeBorders(const class Range& range) : m_sheet(range.sheet()), m_area(range.area()) {}
void RangeBorders::setColor(long color) {
    m_sheet->formatCells(m_area, [&](CellFormat& f) {
        // All four sides of every cell in the block are set, so edges between inner cells change
        // too, unlike RangeBorder, which touches only the outer strip.
        for (auto* b : {&f.top, &f.left, &f.bottom, &f.right}) {
            b->color = color & 0xFFFFFF;
            showLine(*b);
        }
    });
}
void RangeBorders::setWeight(int weight) {
    const int w = xlWeight(weight);
    m_sheet->formatCells(m_area, [&](CellFormat& f) {
        for (auto* b : {&f.top, &f.left, &f.bottom, &f.right}) {
            b->weight = w;
            showLine(*b);
        }
    });
}
void RangeBorders::setLineStyle(int style) {
    const int s = xlLineStyle(style);
    m_sheet->formatCells(m_area, [&](CellFormat& f) {
        // No showLine here: the given style is stored as is, so a style of 0 removes all four
        // sides from every cell.
        for (auto* b : {&f.top, &f.left, &f.bottom, &f.right}) b->lineStyle = s;
    });
}
// Builds a Range from the stored sheet and area, so RangeBorder's constructor checks the edge and
// a bad edge throws here.
RangeBorder RangeBorders::Item(int edge) const { return RangeBorder(owc::Range(m_sheet, m_area), edge); }

// ------------------------------------------------------------------ range

Range::Range(SheetModel* sheet, const Area& area) : m_sheet(sheet), m_area(area) {}

QString Range::Address() const { return absoluteAddress(m_area); }

// Counts from 1 at the block's top-left. For example, on a block starting at row 5, column 3,
// Cells(2, 1) is row 6, column 3. The result may lie outside the block, but anything outside the
// sheet, such as Cells(0, 1) on row 1, throws error 1004.
Range Range::Cells(int row, int column) const {
    const int r = m_area.row1 + row - 1, c = m_area.col1 + column - 1;
    if (r < 1 || r > kMaxRows || c < 1 || c > kMaxColumns)
        throw vb::Error(1004, QStringLiteral("Cells(%1, %2) lies outside the sheet").arg(row).arg(column));
    return Range(m_sheet, Area{r, c, r, c});
}

// Whole columns, from row 1 to kMaxRows across the block's columns. EntireRow does the same with
// rows, across columns 1 to kMaxColumns.
Range Range::EntireColumn() const { return Range(m_sheet, Area{1, m_area.col1, kMaxRows, m_area.col2}); }
Range Range::EntireRow() const { return Range(m_sheet, Area{m_area.row1, 1, m_area.row2, kMaxColumns}); }

// Value and Text read the top-left cell, while setValue hands the whole area to writeValue.
QVariant Range::Value() const { return m_sheet->value(m_area.row1, m_area.col1); }
void Range::setValue(const QVariant& value) { m_sheet->writeValue(m_area, value); }
QString Range::Text() const { return m_sheet->text(m_area.row1, m_area.col1); }

// A stored formula wins. Otherwise the constant is rendered: an empty cell gives an empty string,
// a double its shortest round-trip form (0.1 gives "0.1"), a bool TRUE or FALSE, and anything else
// the cell's Text.
QString Range::Formula() const {
    const QString f = m_sheet->formula(m_area.row1, m_area.col1);
    if (!f.isEmpty()) return f;
    const QVariant v = Value();
    switch (v.typeId()) {
    case QMetaType::UnknownType: return {};
    case QMetaType::Double: return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    default: return Text();
    }
}
void Range::setFormula(const QString& formula) { m_sheet->writeFormula(m_area, formula); }

// Formats are cleared first, then contents.
void Range::Clear() {
    m_sheet->clearFormats(m_area);
    m_sheet->clearContents(m_area);
}
void Range::ClearContents() { m_sheet->clearContents(m_area); }
void Range::ClearFormats() { m_sheet->clearFormats(m_area); }

int Range::HorizontalAlignment() const { return m_sheet->format(m_area.row1, m_area.col1).hAlign; }
// Only the four xl alignments pass. Anything else throws before any cell changes.
void Range::setHorizontalAlignment(int alignment) {
    switch (alignment) {
    case xl::HAlignGeneral:
    case xl::HAlignLeft:
    case xl::HAlignCenter:
    case xl::HAlignRight: break;
    default: throw vb::Error(1004, QStringLiteral("%1 is no horizontal alignment").arg(alignment));
    }
    m_sheet->formatCells(m_area, [&](CellFormat& f) { f.hAlign = alignment; });
}
// Left, general and any other stored value all read as the version 9 general constant.
int Range::HAlignment() const {
    switch (HorizontalAlignment()) {
    case xl::HAlignRight: return ss9::HAlignRight;
    case xl::HAlignCenter: return ss9::HAlignCenter;
    default: return ss9::HAlignGeneral;
    }
}
// Only general, right and center are accepted, and each goes through setHorizontalAlignment, so
// the stored value is always an xl constant.
void Range::setHAlignment(int alignment) {
    switch (alignment) {
    case ss9::HAlignGeneral: setHorizontalAlignment(xl::HAlignGeneral); break;
    case ss9::HAlignRight: setHorizontalAlignment(xl::HAlignRight); break;
    case ss9::HAlignCenter: setHorizontalAlignment(xl::HAlignCenter); break;
    default: throw vb::Error(1004, QStringLiteral("%1 is no horizontal alignment").arg(alignment));
    }
}

QString Range::NumberFormat() const { return m_sheet->format(m_area.row1, m_area.col1).numberFormat; }
void Range::setNumberFormat(const QString& format) {
    m_sheet->formatCells(m_area, [&](CellFormat& f) { f.numberFormat = format; });
}

bool Range::Locked() const { return m_sheet->format(m_area.row1, m_area.col1).locked; }
void Range::setLocked(bool locked) {
    m_sheet->formatCells(m_area, [&](CellFormat& f) { f.locked = locked; });
}

double Range::ColumnWidth() const { return m_sheet->columnWidth(m_area.col1); }
void Range::setColumnWidth(double width) {
    // Widths from 0 to 10000 inclusive are applied to every column from col1 to col2.
    if (width < 0 || width > 10000) throw vb::Error(1004, QStringLiteral("%1 is no column width").arg(width));
    m_sheet->setColumnWidths(m_area.col1, m_area.col2, width);
}
void Range::AutoFit() { m_sheet->autoFitColumns(m_area.col1, m_area.col2); }
void Range::AutoFitColumns() { m_sheet->autoFitColumns(m_area.col1, m_area.col2); }

void Range::Sort() { m_sheet->sortRows(m_area); }

// The filter buttons are not offered; the sheet's EnableAutoFilter switch is kept.
void Range::AutoFilter() {}

void Range::Select() { m_sheet->select(m_area); }

// The top-row type freezes at the block's first row and column 1. Any other type freezes at the
// block's top-left cell.
void Range::FreezePanes(int type) {
    if (type == ss9::FreezeTopRow) m_sheet->freezeAt(m_area.row1, 1);
    else m_sheet->freezeAt(m_area.row1, m_area.col1);
}

double Range::Top() const { return double(m_sheet->rowPosition(m_area.row1)); }
// Height is the pixel sum of rows row1 to row2, while Top is the pixel position of row1 alone.
double Range::Height() const { return double(m_sheet->store().rowsPixels(m_area.row1, m_area.row2)); }

QString Range::HTMLData() const {
    const SheetModel::Store& s = m_sheet->store();
    const LocaleScope locale;
    // The part of the block that holds anything; nothing at all gives no page.
    bool any = false;
    // One stored cell inside the area is enough. An area with no stored cells returns an empty
    // string rather than an empty table.
    s.forEach(m_area, [&](int, int, const Cell&) { any = true; });
    if (!any) return {};
    Area a = m_area;
    // Above a million cells, for example 1000 rows by 1001 columns, the block is clipped to its
    // overlap with the used range.
    if (cellCount(a) > 1'000'000) {
        // Whole rows or columns: only as far as the sheet is used.
        const Area used = m_sheet->UsedRange().area();
        a = Area{std::max(a.row1, used.row1), std::max(a.col1, used.col1), std::min(a.row2, used.row2),
                 std::min(a.col2, used.col2)};
    }
    QString html;
    html += QStringLiteral(
        "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n</head>\n<body>\n"
        "<table border=\"0\" cellspacing=\"0\" cellpadding=\"2\" style=\"border-collapse:collapse;table-layout:fixed\">\n");
    html += QStringLiteral("<colgroup>");
    // Hidden columns get no <col> and, below, no <td>, so the widths stay aligned with the cells.
    for (int c = a.col1; c <= a.col2; ++c)
        if (!m_sheet->columnHidden(c)) html += QStringLiteral("<col width=\"%1\">").arg(m_sheet->columnPixels(c));
    html += QStringLiteral("</colgroup>\n");
    for (int r = a.row1; r <= a.row2; ++r) {
        html += QStringLiteral("<tr height=\"%1\">").arg(s.rowPixelsAt(r));
        for (int c = a.col1; c <= a.col2; ++c) {
            if (m_sheet->columnHidden(c)) continue;
            const CellFormat& f = s.formatAt(r, c);
            const QVariant v = m_sheet->value(r, c);
            const bool glyphs = isCheckGlyphFont(f);
            // The value is formatted with the cell's number format, then passed through
            // displayText.
            const QString shown = displayText(formatValue(v, f.numberFormat), f);
            QString align;
            switch (f.hAlign) {
            case xl::HAlignLeft: align = QStringLiteral("left"); break;
            case xl::HAlignCenter: align = QStringLiteral("center"); break;
            case xl::HAlignRight: align = QStringLiteral("right"); break;
            // General alignment follows the value: text and empty cells go left, booleans go
            // center, and numbers and other types go right.
            default:
                align = (v.typeId() == QMetaType::QString || !v.isValid()) ? QStringLiteral("left")
                      : v.typeId() == QMetaType::Bool                      ? QStringLiteral("center")
                                                                           : QStringLiteral("right");
            }
            QString style;
            // The check boxes are drawn from a font that has the ballot box characters.
            QString fontName = f.fontName;
            // htmlText keeps quotes, so removing quotes and semicolons stops the name from closing
            // the quoted family, the style attribute or the declaration.
            fontName.remove(u'\'').remove(u'"').remove(u';');
            const QString family = glyphs ? QStringLiteral("sans-serif") : QStringLiteral("'%1'").arg(htmlText(fontName));
            style += QStringLiteral("font-family:%1;font-size:%2pt;").arg(family).arg(f.fontSize);
            if (f.bold) style += QStringLiteral("font-weight:bold;");
            if (f.italic) style += QStringLiteral("font-style:italic;");
            style += QStringLiteral("color:%1;").arg(htmlColor(f.fontColor));
            // A background is written only when the cell has an interior colour.
            if (f.interiorColor) style += QStringLiteral("background-color:%1;").arg(htmlColor(*f.interiorColor));
            style += QStringLiteral("text-align:%1;").arg(align);
            // An edge is drawn when either cell that shares it has it.
            CellFormat::Border top = f.top, left = f.left, bottom = f.bottom, right = f.right;
            // A missing side takes the neighbour's facing side, which may lie outside the block.
            // For example, B2 with no top under a B1 with a dotted bottom gets a dotted
            // border-top. The r and c limits keep the lookup inside the sheet.
            if (top.lineStyle == xl::LineStyleNone && r > 1) top = s.formatAt(r - 1, c).bottom;
            if (left.lineStyle == xl::LineStyleNone && c > 1) left = s.formatAt(r, c - 1).right;
            if (bottom.lineStyle == xl::LineStyleNone && r < kMaxRows) bottom = s.formatAt(r + 1, c).top;
            if (right.lineStyle == xl::LineStyleNone && c < kMaxColumns) right = s.formatAt(r, c + 1).left;
            if (top.lineStyle != xl::LineStyleNone) style += QStringLiteral("border-top:%1;").arg(cssBorder(top));
            if (left.lineStyle != xl::LineStyleNone) style += QStringLiteral("border-left:%1;").arg(cssBorder(left));
            if (bottom.lineStyle != xl::LineStyleNone) style += QStringLiteral("border-bottom:%1;").arg(cssBorder(bottom));
            if (right.lineStyle != xl::LineStyleNone) style += QStringLiteral("border-right:%1;").arg(cssBorder(right));
            // An empty shown text becomes &nbsp;, so no <td> is left empty.
            html += QStringLiteral("<td style=\"%1\">%2</td>")
                        .arg(style, shown.isEmpty() ? QStringLiteral("&nbsp;") : htmlText(shown));
        }
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</table>\n</body>\n</html>\n");
    return html;
}

}  // namespace owc
