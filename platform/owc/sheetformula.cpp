/*
 * Parses cell formulas into trees and evaluates them against a Context that supplies cell values.
 * The Lexer cuts the text after "=" into numbers, strings, error values, A1-style references,
 * names, function names and operators. The Parser descends by precedence, from comparison through
 * &, + and -, * and /, ^, and prefix signs down to postfix %. Expression::parse keeps the
 * resulting tree, and evaluate walks it, with errors travelling as one of four error strings.
 * normalized and shifted reprint a formula token by token through rewrite, keeping the spacing as
 * written.
 */
#include "platform/owc/sheetformula.h"

#include "platform/vb/conversions.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

namespace owc::formula {
namespace {

// Errors are plain QString values, and isError recognises exactly these four. A cell whose text is
// one of them therefore counts as an error too.
const QString kValueError = QStringLiteral("#VALUE!");
const QString kNameError = QStringLiteral("#NAME?");
const QString kRefError = QStringLiteral("#REF!");
const QString kDivError = QStringLiteral("#DIV/0!");

// ---------------------------------------------------------------- lexer

struct Ref {
    // A Cell uses only row1 and col1. Columns ("A:B") leaves the rows at 0, and Rows ("1:2")
    // leaves the columns at 0. The abs flags record the '$' signs.
    enum Kind { Cell, Block, Columns, Rows } kind = Cell;
    int row1 = 0, col1 = 0, row2 = 0, col2 = 0;
    bool absRow1 = false, absCol1 = false, absRow2 = false, absCol2 = false;

    // Whole columns span rows 1 to kMaxRows, and whole rows span columns 1 to kMaxColumns.
    // Reversed corners are put in order, so B3:A1 becomes rows 1–3 and columns 1–2.
    Area area() const {
        Area a;
        switch (kind) {
        case Cell: a = Area{row1, col1, row1, col1}; break;
        case Block: a = Area{row1, col1, row2, col2}; break;
        case Columns: a = Area{1, col1, kMaxRows, col2}; break;
        case Rows: a = Area{row1, 1, row2, kMaxColumns}; break;
        }
        if (a.row1 > a.row2) std::swap(a.row1, a.row2);
        if (a.col1 > a.col2) std::swap(a.col1, a.col2);
        return a;
    }

    // False when a part leaves the sheet.
    bool shift(int rows, int columns) {
        // Absolute parts stay put, and so do parts left at 0 because the kind does not use them.
        // A1 shifted by -1 row reaches row 0, which makes shift fail.
        auto move = [](int& v, bool abs, int by, int max) {
            if (abs || v == 0) return true;
            v += by;
            return v >= 1 && v <= max;
        };
        bool ok = true;
        if (kind != Columns) {
            ok = ok && move(row1, absRow1, rows, kMaxRows);
            if (kind != Cell) ok = ok && move(row2, absRow2, rows, kMaxRows);
        }
        if (kind != Rows) {
            ok = ok && move(col1, absCol1, columns, kMaxColumns);
            if (kind != Cell) ok = ok && move(col2, absCol2, columns, kMaxColumns);
        }
        return ok;
    }

    // Prints the corners in the order they were written, not sorted as area() returns them, with a
    // '$' before each absolute part.
    QString text() const {
        auto d = [](bool abs) { return abs ? QStringLiteral("$") : QString(); };
        auto cell = [&](int r, int c, bool ar, bool ac) -> QString {
            return d(ac) + columnLetters(c) + d(ar) + QString::number(r);
        };
        switch (kind) {
        case Cell: return cell(row1, col1, absRow1, absCol1);
        case Block: return cell(row1, col1, absRow1, absCol1) + u':' + cell(row2, col2, absRow2, absCol2);
        case Columns: return d(absCol1) + columnLetters(col1) + u':' + d(absCol2) + columnLetters(col2);
        case Rows: return d(absRow1) + QString::number(row1) + u':' + d(absRow2) + QString::number(row2);
        }
        return {};
    }
};

// pos and len locate the token in the text after "=". rewrite relies on them to copy whatever lies
// between tokens.
struct Token {
    enum Kind { End, Number, String, Reference, Function, Name, Op, Bad } kind = End;
    int pos = 0;
    int len = 0;
    double number = 0;
    QString text;  // string literal contents, name, or operator
    Ref ref;
};

// Names may hold digits, dots and underscores ("LOG10"). The same test stops a reference from
// being cut out of a longer name.
bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'.'; }

class Lexer {
public:
    explicit Lexer(const QString& text) : m_text(text) {}

    // The order of tries matters. References come before numbers and names, so "1:2" is a row
    // range and "A1" is not a name, and two-character operators come before one-character ones.
    Token next() {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace()) ++m_pos;
        Token t;
        t.pos = int(m_pos);
        if (m_pos >= m_text.size()) return t;
        const QChar c = m_text[m_pos];
        if (lexReference(t)) return t;
        // The number is read with the C locale, so a formula always uses '.' whatever the sheet's
        // locale. ".5" is accepted as well.
        if (c.isDigit() || (c == u'.' && m_pos + 1 < m_text.size() && m_text[m_pos + 1].isDigit())) {
            static const QRegularExpression number(QStringLiteral("\\d*\\.?\\d*(?:[eE][+-]?\\d+)?"));
            const auto m = number.match(m_text, m_pos, QRegularExpression::NormalMatch,
                                        QRegularExpression::AnchorAtOffsetMatchOption);
            t.kind = Token::Number;
            t.len = int(m.capturedLength());
            t.number = QLocale::c().toDouble(m.captured());
            m_pos += t.len;
            return t;
        }
        // Matches any case but stores the canonical spelling. A '#' that starts none of the four
        // errors ends up as a Bad token.
        if (c == u'#') {
            // An error value written into the formula ("=#REF!").
            for (const QString& e : {kRefError, kValueError, kNameError, kDivError})
                if (QStringView(m_text).mid(m_pos, e.size()).compare(e, Qt::CaseInsensitive) == 0) {
                    t.kind = Token::String;
                    t.text = e;
                    t.len = int(e.size());
                    m_pos += e.size();
                    return t;
                }
        }
        // A doubled quote stands for one quote: "say ""hi""" gives say "hi". A string with no
        // closing quote becomes a Bad token that runs to the end of the text.
        if (c == u'"') {
            QString s;
            qsizetype i = m_pos + 1;
            for (;;) {
                if (i >= m_text.size()) {
                    t.kind = Token::Bad;
                    t.len = int(i - m_pos);
                    m_pos = i;
                    return t;
                }
                if (m_text[i] == u'"') {
                    if (i + 1 < m_text.size() && m_text[i + 1] == u'"') {
                        s += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                s += m_text[i++];
            }
            t.kind = Token::String;
            t.text = s;
            t.len = int(i - m_pos);
            m_pos = i;
            return t;
        }
        // The token counts as a Function if the next non-space character is '(', so "SUM (A1)" is
        // a call. The spaces are left out of the token's length.
        if (c.isLetter() || c == u'_') {
            qsizetype i = m_pos;
            while (i < m_text.size() && isNameChar(m_text[i])) ++i;
            t.text = m_text.mid(m_pos, i - m_pos);
            t.len = int(i - m_pos);
            qsizetype j = i;
            while (j < m_text.size() && m_text[j].isSpace()) ++j;
            t.kind = (j < m_text.size() && m_text[j] == u'(') ? Token::Function : Token::Name;
            m_pos = i;
            return t;
        }
        static const QStringList twoChar = {QStringLiteral("<>"), QStringLiteral("<="), QStringLiteral(">=")};
        for (const QString& op : twoChar)
            if (QStringView(m_text).mid(m_pos, 2) == op) {
                t.kind = Token::Op;
                t.text = op;
                t.len = 2;
                m_pos += 2;
                return t;
            }
        if (QStringLiteral("+-*/&^(),=<>:%").contains(c)) {
            t.kind = Token::Op;
            t.text = c;
            t.len = 1;
            ++m_pos;
            return t;
        }
        // Any other character becomes a one-character Bad token, so each call moves forward and
        // lexing always ends.
        t.kind = Token::Bad;
        t.len = 1;
        ++m_pos;
        return t;
    }

private:
    bool lexReference(Token& t) {
        // A1, $A$1, A1:B2, A:B, 1:2 (each part optionally absolute). A name followed by "("
        // is a function, not a reference ("LOG10(").
        static const QRegularExpression re(
            QStringLiteral("(\\$?)([A-Za-z]{1,3})(\\$?)(\\d{1,7})(?::(\\$?)([A-Za-z]{1,3})(\\$?)(\\d{1,7}))?"
                           "|(\\$?)([A-Za-z]{1,3}):(\\$?)([A-Za-z]{1,3})"
                           "|(\\$?)(\\d{1,7}):(\\$?)(\\d{1,7})"));
        // A reference may not start inside a name or number: "2A1" lexes as the number 2 followed
        // by the name "A1".
        if (m_pos > 0 && isNameChar(m_text[m_pos - 1])) return false;
        const auto m = re.match(m_text, m_pos, QRegularExpression::NormalMatch,
                                QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch()) return false;
        const qsizetype end = m_pos + m.capturedLength();
        // A reference may not run straight into a name or '('. This keeps "LOG10(" a function and
        // "A1B" a name, both lexed further on.
        if (end < m_text.size() && (isNameChar(m_text[end]) || m_text[end] == u'(')) return false;
        Ref r;
        auto col = [](const QString& s) { return columnNumber(s); };
        // A row outside 1 to kMaxRows becomes 0. Any part that is 0 rejects the whole match, and
        // the text is then lexed some other way.
        auto row = [](const QString& s) {
            bool ok = false;
            const int v = s.toInt(&ok);
            return ok && v >= 1 && v <= kMaxRows ? v : 0;
        };
        // The alternative that matched decides the kind: group 2 means a cell or block, group 10
        // whole columns, and otherwise whole rows.
        if (m.capturedLength(2)) {
            r.absCol1 = m.capturedLength(1) > 0;
            r.col1 = col(m.captured(2));
            r.absRow1 = m.capturedLength(3) > 0;
            r.row1 = row(m.captured(4));
            if (m.capturedLength(6)) {
                r.kind = Ref::Block;
                r.absCol2 = m.capturedLength(5) > 0;
                r.col2 = col(m.captured(6));
                r.absRow2 = m.capturedLength(7) > 0;
                r.row2 = row(m.captured(8));
                if (!r.col2 || !r.row2) return false;
            }
            if (!r.col1 || !r.row1) return false;
        } else if (m.capturedLength(10)) {
            r.kind = Ref::Columns;
            r.absCol1 = m.capturedLength(9) > 0;
            r.col1 = col(m.captured(10));
            r.absCol2 = m.capturedLength(11) > 0;
            r.col2 = col(m.captured(12));
            if (!r.col1 || !r.col2) return false;
        } else {
            r.kind = Ref::Rows;
            r.absRow1 = m.capturedLength(13) > 0;
            r.row1 = row(m.captured(14));
            r.absRow2 = m.capturedLength(15) > 0;
            r.row2 = row(m.captured(16));
            if (!r.row1 || !r.row2) return false;
        }
        t.kind = Token::Reference;
        t.ref = r;
        t.len = int(m.capturedLength());
        m_pos = end;
        return true;
    }

    // Only a reference to the text is kept, so the text must outlive the Lexer. parse and rewrite
    // each hold theirs in a local that does.
    const QString& m_text;
    qsizetype m_pos = 0;
};

// Rewrites a formula token by token; the text between tokens is kept as written.
QString rewrite(const QString& formula, const std::function<QString(const Token&, const QString&)>& map) {
    // Text that does not start with "=" gives an empty result. Leading and trailing spaces are
    // dropped, but spaces inside are copied from the gaps between tokens. Bad tokens also go
    // through map, so text that cannot be parsed survives the rewrite.
    const QString body = formula.trimmed();
    if (!body.startsWith(u'=')) return {};
    QString out = QStringLiteral("=");
    const QString text = body.mid(1);
    Lexer lexer(text);
    int copied = 0;
    for (;;) {
        const Token t = lexer.next();
        if (t.kind == Token::End) break;
        out += QStringView(text).mid(copied, t.pos - copied);
        const QString original = text.mid(t.pos, t.len);
        out += map(t, original);
        copied = t.pos + t.len;
    }
    out += QStringView(text).mid(copied);
    return out;
}

// ---------------------------------------------------------------- values

std::optional<double> toNumber(const QVariant& v) {
    // An empty value and a blank text count as 0, and a truth value as 1 or 0. A date becomes its
    // serial number, and any other text goes through vb::ParseNumber, which may give nullopt.
    switch (v.typeId()) {
    case QMetaType::UnknownType: return 0.0;
    case QMetaType::Bool: return v.toBool() ? 1.0 : 0.0;
    case QMetaType::QDateTime: return vb::DateToDouble(v.toDateTime());
    case QMetaType::QString: {
        const QString s = v.toString();
        if (s.trimmed().isEmpty()) return 0.0;
        return vb::ParseNumber(s);
    }
    default: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (ok) return d;
        return std::nullopt;
    }
    }
}

// Only number types and dates count as numeric. A text holding digits does not, which matters for
// comparisons and for the cells a range sums.
bool isNumeric(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::QDateTime:
        return true;
    default:
        return false;
    }
}

// Used by &: an empty value joins as "", a truth value as TRUE or FALSE, and numbers through
// vb::CStr.
QString toText(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::UnknownType: return {};
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case QMetaType::QString: return v.toString();
    default: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        return ok ? vb::CStr(d) : v.toString();
    }
    }
}

}  // namespace

bool isError(const QVariant& value) {
    if (value.typeId() != QMetaType::QString) return false;
    const QString s = value.toString();
    return s == kValueError || s == kNameError || s == kRefError || s == kDivError;
}

// ---------------------------------------------------------------- tree

struct Node {
    // eval returns a value or an error string. reference() returns an area only for a plain
    // reference, so that functions can visit every cell of a block rather than take one value.
    virtual ~Node() = default;
    virtual QVariant eval(Context& cx) const = 0;
    virtual const Area* reference() const { return nullptr; }
};

namespace {

struct Literal : Node {
    explicit Literal(QVariant v) : value(std::move(v)) {}
    QVariant eval(Context&) const override { return value; }
    QVariant value;
};

struct Reference : Node {
    explicit Reference(const Area& a) : area(a) {}
    QVariant eval(Context& cx) const override {
        // A block used where one value is needed gives #VALUE!.
        if (!area.isSingleCell()) return kValueError;
        return cx.cellValue(area.row1, area.col1);
    }
    const Area* reference() const override { return &area; }
    Area area;
};

struct Unary : Node {
    Unary(QChar o, std::unique_ptr<Node> a) : op(o), arg(std::move(a)) {}
    // A postfix % divides by 100, so "50%" gives 0.5. An operand that cannot be made a number
    // gives #VALUE!.
    QVariant eval(Context& cx) const override {
        const QVariant v = arg->eval(cx);
        if (isError(v)) return v;
        const auto d = toNumber(v);
        if (!d) return kValueError;
        if (op == u'%') return *d / 100.0;
        return op == u'-' ? -*d : *d;
    }
    QChar op;
    std::unique_ptr<Node> arg;
};

struct Binary : Node {
    Binary(QString o, std::unique_ptr<Node> l, std::unique_ptr<Node> r)
        : op(std::move(o)), left(std::move(l)), right(std::move(r)) {}
    QVariant eval(Context& cx) const override {
        // The left error wins over the right, so "=#REF!+#DIV/0!" gives #REF!.
        const QVariant a = left->eval(cx);
        if (isError(a)) return a;
        const QVariant b = right->eval(cx);
        if (isError(b)) return b;
        if (op == u"&") return QString(toText(a) + toText(b));
        if (op == u"=" || op == u"<>" || op == u"<" || op == u">" || op == u"<=" || op == u">=") {
            int c;
            // Numbers and empty cells compare as numbers, with an empty cell as 0, so an empty
            // cell = 0 is TRUE. A number sorts before any text or truth value. Everything else
            // compares as text, ignoring case, and an empty cell becomes "" when set against a
            // text.
            if ((isNumeric(a) || !a.isValid()) && (isNumeric(b) || !b.isValid())) {
                // toNumber gives a value for every numeric type, for dates and for an empty value,
                // so both optionals are filled here.
                const double x = *toNumber(a), y = *toNumber(b);
                c = x < y ? -1 : (x > y ? 1 : 0);
            } else if (isNumeric(a) != isNumeric(b) && a.isValid() && b.isValid()) {
                c = isNumeric(a) ? -1 : 1;  // numbers sort before texts
            } else {
                c = QString::compare(toText(a), toText(b), Qt::CaseInsensitive);
                c = c < 0 ? -1 : (c > 0 ? 1 : 0);
            }
            if (op == u"=") return c == 0;
            if (op == u"<>") return c != 0;
            if (op == u"<") return c < 0;
            if (op == u">") return c > 0;
            if (op == u"<=") return c <= 0;
            return c >= 0;
        }
        // The operands are converted first: a text becomes a number through vb::ParseNumber or
        // gives #VALUE!. The parser builds only the operators handled above and these, so what
        // remains after ^ is '/', where a zero divisor gives #DIV/0!.
        const auto x = toNumber(a), y = toNumber(b);
        if (!x || !y) return kValueError;
        if (op == u"+") return *x + *y;
        if (op == u"-") return *x - *y;
        if (op == u"*") return *x * *y;
        if (op == u"^") return std::pow(*x, *y);
        if (*y == 0) return kDivError;
        return *x / *y;
    }
    QString op;
    std::unique_ptr<Node> left, right;
};

struct Function : Node {
    QString name;  // in capitals
    std::vector<std::unique_ptr<Node>> args;

    // Only SUM, COUNTA and COUNT are known. Any other name parses but gives #NAME? when evaluated.
    QVariant eval(Context& cx) const override {
        if (name == u"SUM") return sum(cx);
        if (name == u"COUNTA") return counta(cx);
        if (name == u"COUNT") return count(cx);
        return kNameError;
    }

    // A reference, even to a single cell, adds only its numeric cells, so a cell holding the text
    // "3" is skipped, while SUM("3") converts the text. The first error met in a range or an
    // argument is returned at once.
    QVariant sum(Context& cx) const {
        double total = 0;
        QVariant error;
        for (const auto& arg : args) {
            if (const Area* a = arg->reference()) {
                // In a block only numbers count; texts and truth values are left out.
                cx.forEachValue(*a, [&](const QVariant& v) {
                    if (error.isValid()) return;
                    if (isError(v)) error = v;
                    else if (isNumeric(v)) total += *toNumber(v);
                });
                if (error.isValid()) return error;
                continue;
            }
            const QVariant v = arg->eval(cx);
            if (isError(v)) return v;
            const auto d = toNumber(v);
            if (!d) return kValueError;
            total += *d;
        }
        return total;
    }

    // References count the cells that are not empty. Every other argument counts once, whatever
    // its value.
    QVariant counta(Context& cx) const {
        double n = 0;
        for (const auto& arg : args) {
            if (const Area* a = arg->reference()) {
                cx.forEachValue(*a, [&](const QVariant& v) {
                    if (v.isValid()) ++n;
                });
                continue;
            }
            ++n;
        }
        return n;
    }

    // References count numeric cells. Any other argument counts when it converts to a number, so
    // COUNT(TRUE) adds 1.
    QVariant count(Context& cx) const {
        double n = 0;
        for (const auto& arg : args) {
            if (const Area* a = arg->reference()) {
                cx.forEachValue(*a, [&](const QVariant& v) {
                    if (isNumeric(v)) ++n;
                });
                continue;
            }
            if (toNumber(arg->eval(cx))) ++n;
        }
        return n;
    }
};

// ---------------------------------------------------------------- parser

class Parser {
public:
    // Reads the first token at construction, so m_tok always holds the token being looked at.
    explicit Parser(const QString& text) : m_lexer(text) { advance(); }

    std::unique_ptr<Node> parseAll() {
        auto e = comparison();
        // Positions are one-based and count the leading '=': a token at index 0 of the body is
        // reported as position 2.
        if (e && m_tok.kind != Token::End) fail(QStringLiteral("unexpected text at position %1").arg(m_tok.pos + 2));
        return m_error.isEmpty() ? std::move(e) : nullptr;
    }
    QString error() const { return m_error; }

private:
    void advance() { m_tok = m_lexer.next(); }
    bool isOp(const char16_t* op) const { return m_tok.kind == Token::Op && m_tok.text == QStringView(op); }
    // Only the first message is kept, and the null it returns unwinds every level of the descent.
    std::unique_ptr<Node> fail(const QString& why) {
        if (m_error.isEmpty()) m_error = why;
        return nullptr;
    }

    // Each level loops, so operators of equal rank group to the left: 1-2-3 is (1-2)-3.
    std::unique_ptr<Node> comparison() {
        auto left = concat();
        while (left && (isOp(u"=") || isOp(u"<>") || isOp(u"<") || isOp(u">") || isOp(u"<=") || isOp(u">="))) {
            const QString op = m_tok.text;
            advance();
            auto right = concat();
            if (!right) return nullptr;
            left = std::make_unique<Binary>(op, std::move(left), std::move(right));
        }
        return left;
    }
    std::unique_ptr<Node> concat() {
        auto left = additive();
        while (left && isOp(u"&")) {
            advance();
            auto right = additive();
            if (!right) return nullptr;
            left = std::make_unique<Binary>(QStringLiteral("&"), std::move(left), std::move(right));
        }
        return left;
    }
    std::unique_ptr<Node> additive() {
        auto left = term();
        while (left && (isOp(u"+") || isOp(u"-"))) {
            const QString op = m_tok.text;
            advance();
            auto right = term();
            if (!right) return nullptr;
            left = std::make_unique<Binary>(op, std::move(left), std::move(right));
        }
        return left;
    }
    std::unique_ptr<Node> term() {
        auto left = power();
        while (left && (isOp(u"*") || isOp(u"/"))) {
            const QString op = m_tok.text;
            advance();
            auto right = power();
            if (!right) return nullptr;
            left = std::make_unique<Binary>(op, std::move(left), std::move(right));
        }
        return left;
    }
    // ^ also groups to the left and takes its operands from unary(). So 2^3^2 is (2^3)^2 = 64, and
    // -2^2 is (-2)^2 = 4.
    std::unique_ptr<Node> power() {
        auto left = unary();
        while (left && isOp(u"^")) {
            advance();
            auto right = unary();
            if (!right) return nullptr;
            left = std::make_unique<Binary>(QStringLiteral("^"), std::move(left), std::move(right));
        }
        return left;
    }
    // Prefix signs nest ("--3" is 3), and % binds to the primary after them, with repeats allowed:
    // "50%%" gives 0.005.
    std::unique_ptr<Node> unary() {
        if (isOp(u"-") || isOp(u"+")) {
            const QChar op = m_tok.text[0];
            advance();
            auto arg = unary();
            if (!arg) return nullptr;
            return std::make_unique<Unary>(op, std::move(arg));
        }
        auto p = primary();
        while (p && isOp(u"%")) {
            advance();
            p = std::make_unique<Unary>(u'%', std::move(p));
        }
        return p;
    }
    std::unique_ptr<Node> primary() {
        const Token t = m_tok;
        switch (t.kind) {
        case Token::Number: advance(); return std::make_unique<Literal>(t.number);
        case Token::String: advance(); return std::make_unique<Literal>(t.text);
        case Token::Reference: advance(); return std::make_unique<Reference>(t.ref.area());
        // Names other than TRUE and FALSE parse as a #NAME? literal, so the formula parses and
        // shows the error when evaluated.
        case Token::Name: {
            advance();
            const QString n = t.text.toUpper();
            if (n == u"TRUE") return std::make_unique<Literal>(true);
            if (n == u"FALSE") return std::make_unique<Literal>(false);
            return std::make_unique<Literal>(kNameError);
        }
        // The lexer made this a Function only because '(' comes next, so the second advance skips
        // that parenthesis. Arguments are full comparisons separated by ','. An empty list is
        // allowed, but an empty argument such as "SUM(1,)" fails in primary.
        case Token::Function: {
            auto f = std::make_unique<Function>();
            f->name = t.text.toUpper();
            advance();  // name
            advance();  // (
            if (isOp(u")")) {
                advance();
                return f;
            }
            for (;;) {
                auto arg = comparison();
                if (!arg) return nullptr;
                f->args.push_back(std::move(arg));
                if (isOp(u",")) {
                    advance();
                    continue;
                }
                if (isOp(u")")) {
                    advance();
                    return f;
                }
                return fail(QStringLiteral("\")\" expected at position %1").arg(m_tok.pos + 2));
            }
        }
        // Only '(' can start an operand here. Any other operator falls through to the "unexpected
        // text" message.
        case Token::Op:
            if (t.text == u"(") {
                advance();
                auto e = comparison();
                if (!e) return nullptr;
                if (!isOp(u")")) return fail(QStringLiteral("\")\" expected at position %1").arg(m_tok.pos + 2));
                advance();
                return e;
            }
            break;
        case Token::End: return fail(QStringLiteral("the formula ends too early"));
        default: break;
        }
        return fail(QStringLiteral("unexpected text at position %1").arg(t.pos + 2));
    }

    Lexer m_lexer;
    Token m_tok;
    QString m_error;
};

}  // namespace

Expression::~Expression() = default;

// Needs a '=' with something after it. Failure returns nullptr and, when error is given, a
// message.
std::shared_ptr<const Expression> Expression::parse(const QString& formula, QString* error) {
    const QString body = formula.trimmed();
    if (!body.startsWith(u'=') || body.size() < 2) {
        if (error) *error = QStringLiteral("a formula starts with \"=\" and has a body");
        return nullptr;
    }
    const QString text = body.mid(1);
    Parser parser(text);
    auto root = parser.parseAll();
    if (!root) {
        if (error) *error = parser.error();
        return nullptr;
    }
    auto e = std::shared_ptr<Expression>(new Expression());
    e->m_root = std::move(root);
    return e;
}

// m_root is set only by parse, which returns no Expression without a tree.
QVariant Expression::evaluate(Context& context) const { return m_root->eval(context); }

// Gives references their canonical spelling ("$a$1:b2" becomes "$A$1:B2") and puts function names,
// TRUE and FALSE in capitals. Other names, strings and spacing stay as written.
QString normalized(const QString& formula) {
    return rewrite(formula, [](const Token& t, const QString& original) -> QString {
        if (t.kind == Token::Reference) return t.ref.text();
        if (t.kind == Token::Function) return original.toUpper();
        if (t.kind == Token::Name) {
            const QString u = original.toUpper();
            return (u == u"TRUE" || u == u"FALSE") ? u : original;
        }
        return original;
    });
}

// Moves the relative parts of each reference, as for a formula copied that many rows and columns
// away: "=A1+$B$2" moved by one row and one column gives "=B2+$B$2". A reference with any part
// pushed off the sheet becomes the text #REF!, which the lexer later reads as an error value.
QString shifted(const QString& formula, int rows, int columns) {
    return rewrite(formula, [&](const Token& t, const QString& original) -> QString {
        if (t.kind == Token::Reference) {
            Ref r = t.ref;
            return r.shift(rows, columns) ? r.text() : kRefError;
        }
        if (t.kind == Token::Function) return original.toUpper();
        return original;
    });
}

}  // namespace owc::formula
