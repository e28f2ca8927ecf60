/*
 * Parses a filter text into a tree of And, Or, Not and Compare nodes by recursive descent, then
 * evaluates that tree for one item at a time through a lookup that the caller supplies.
 * Filter::parse runs the Parser over its own copy of the text, then walks the top AND chain once
 * to collect bounds on Start and End and an exact Subject. Callers can use those bounds to narrow
 * the items before calling matches. A comparison is decided by the QVariant type of the item's
 * value: dates to the minute, booleans, numbers, category lists, or text without regard to case.
 * Date literals go through parseFilterDate, and each Compare node keeps its parsed date after the
 * first use.
 */
#include "platform/outlook/filter.h"

#include "platform/outlook/constants.h"
#include "platform/vb/conversions.h"
#include "platform/vb/error.h"
#include "platform/vb/localtime.h"
#include "platform/win/locale.h"

#include <QStringList>
#include <cmath>
#include <vector>

namespace outlook {

// One node of the parsed tree: And and Or always get two children, Not one, and Compare none; only
// Compare nodes use property, op and literal.
struct Filter::Node {
    enum Kind { And, Or, Not, Compare } kind = Compare;
    std::vector<std::unique_ptr<Node>> children;
    QString property;
    QString op;
    QString literal;
    // True when the value was written in quotes or between # signs; the quotes are removed from
    // literal, the # signs are kept.
    bool literalQuoted = false;
    mutable bool dateParsed = false;  // the literal read as a date, once
    // Filled at the first date comparison and read after that; mutable so that the const tree can
    // keep it. After dateParsed, std::nullopt means the literal is no date.
    mutable std::optional<QDateTime> date;
};

Filter::~Filter() = default;

namespace {

// The message quotes up to 20 characters from pos, so it shows where parsing stopped; at the end
// of the text the quoted part is empty.
[[noreturn]] void fault(const QString& text, int pos, const QString& what) {
    throw vb::Error(err::InvalidCondition,
                    QStringLiteral("Cannot parse condition. Error at \"%1\": %2.").arg(text.mid(pos, 20), what));
}

// Recursive descent with one position m_p. From loosest to tightest the levels are OR, AND, NOT,
// then a group in parentheses or a comparison. Both binary levels build left-nested nodes: a OR b
// OR c becomes Or(Or(a, b), c).
class Parser {
public:
    explicit Parser(const QString& t) : m_t(t) {}

    std::unique_ptr<Filter::Node> parseAll() {
        auto n = parseOr();
        skip();
        // Anything other than spaces left after the top expression is an error, so a stray ")" or
        // two comparisons without AND or OR between them fail here.
        if (m_p < m_t.size()) fault(m_t, m_p, QStringLiteral("unexpected text"));
        return n;
    }

private:
    void skip() {
        while (m_p < m_t.size() && m_t[m_p].isSpace()) ++m_p;
    }
    // Matches case-insensitively and only as a whole word; on no match m_p stays just past the
    // skipped spaces, which the next step skips anyway.
    bool keyword(const char* kw) {
        skip();
        const QString k = QLatin1String(kw);
        if (m_t.mid(m_p, k.size()).compare(k, Qt::CaseInsensitive) != 0) return false;
        const int end = m_p + k.size();
        // A letter, digit or underscore right after the word means it is part of a longer word:
        // "orders" is not the keyword "or".
        if (end < m_t.size() && (m_t[end].isLetterOrNumber() || m_t[end] == QLatin1Char('_'))) return false;
        m_p = end;
        return true;
    }
    std::unique_ptr<Filter::Node> parseOr() {
        auto left = parseAnd();
        while (keyword("or")) {
            auto n = std::make_unique<Filter::Node>();
            n->kind = Filter::Node::Or;
            n->children.push_back(std::move(left));
            n->children.push_back(parseAnd());
            left = std::move(n);
        }
        return left;
    }
    std::unique_ptr<Filter::Node> parseAnd() {
        auto left = parseNot();
        while (keyword("and")) {
            auto n = std::make_unique<Filter::Node>();
            n->kind = Filter::Node::And;
            n->children.push_back(std::move(left));
            n->children.push_back(parseNot());
            left = std::move(n);
        }
        return left;
    }
    std::unique_ptr<Filter::Node> parseNot() {
        if (keyword("not")) {
            auto n = std::make_unique<Filter::Node>();
            n->kind = Filter::Node::Not;
            // NOT takes the next NOT-level term only, so NOT a AND b is (NOT a) AND b, and NOT NOT
            // a nests two Not nodes.
            n->children.push_back(parseNot());
            return n;
        }
        skip();
        if (m_p < m_t.size() && m_t[m_p] == QLatin1Char('(')) {
            ++m_p;
            // A group starts again at the loosest level, so any expression may stand inside
            // parentheses.
            auto n = parseOr();
            skip();
            if (m_p >= m_t.size() || m_t[m_p] != QLatin1Char(')')) fault(m_t, m_p, QStringLiteral("\")\" expected"));
            ++m_p;
            return n;
        }
        return parseComparison();
    }
    std::unique_ptr<Filter::Node> parseComparison() {
        skip();
        if (m_p >= m_t.size() || m_t[m_p] != QLatin1Char('['))
            fault(m_t, m_p, QStringLiteral("a property in brackets expected"));
        // The property runs to the first "]" after "[", so a property name cannot hold "]"; spaces
        // around it are trimmed.
        const int close = m_t.indexOf(QLatin1Char(']'), m_p);
        if (close < 0) fault(m_t, m_p, QStringLiteral("\"]\" expected"));
        auto n = std::make_unique<Filter::Node>();
        n->property = m_t.mid(m_p + 1, close - m_p - 1).trimmed();
        if (n->property.isEmpty()) fault(m_t, m_p, QStringLiteral("empty property name"));
        m_p = close + 1;
        skip();
        // Two-character operators are tried first; otherwise "<=" would be read as "<" followed by
        // a value starting with "=".
        static const char* ops[] = {"<>", "<=", ">=", "=", "<", ">"};
        for (const char* op : ops) {
            const QString o = QLatin1String(op);
            if (m_t.mid(m_p, o.size()) == o) {
                n->op = o;
                m_p += o.size();
                break;
            }
        }
        if (n->op.isEmpty()) fault(m_t, m_p, QStringLiteral("a comparison operator expected"));
        skip();
        if (m_p >= m_t.size()) fault(m_t, m_p, QStringLiteral("a value expected"));
        const QChar c = m_t[m_p];
        // Inside quotes, a doubled quote of the same kind stands for one ('it''s' gives it's); the
        // other kind of quote is kept as it is.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            ++m_p;
            QString v;
            for (;;) {
                if (m_p >= m_t.size()) fault(m_t, m_p, QStringLiteral("closing quote missing"));
                if (m_t[m_p] == c) {
                    if (m_p + 1 < m_t.size() && m_t[m_p + 1] == c) {
                        v += c;
                        m_p += 2;
                        continue;
                    }
                    ++m_p;
                    break;
                }
                v += m_t[m_p++];
            }
            n->literal = v;
            n->literalQuoted = true;
        } else if (c == QLatin1Char('#')) {
            // The text between the # signs is not checked here; whether it is a date is found only
            // when the comparison meets a date value.
            const int end = m_t.indexOf(QLatin1Char('#'), m_p + 1);
            if (end < 0) fault(m_t, m_p, QStringLiteral("closing # missing"));
            n->literal = m_t.mid(m_p, end - m_p + 1);
            n->literalQuoted = true;
            m_p = end + 1;
        } else {
            // A bare value ends at a space or ")", so ([N] = 5) parses, and a bare value cannot
            // hold spaces.
            const int start = m_p;
            while (m_p < m_t.size() && !m_t[m_p].isSpace() && m_t[m_p] != QLatin1Char(')')) ++m_p;
            n->literal = m_t.mid(start, m_p - start);
        }
        return n;
    }

    const QString& m_t;
    int m_p = 0;
};

// "# 2007-12-10 #" gives "2007-12-10"; text without # at both ends comes back only trimmed.
QString stripHashes(const QString& s) {
    const QString t = s.trimmed();
    if (t.size() >= 2 && t.startsWith(QLatin1Char('#')) && t.endsWith(QLatin1Char('#'))) return t.mid(1, t.size() - 2).trimmed();
    return t;
}

// Returns a negative, zero or positive result for the item's value against the literal, by the
// value's type; *ok is false when the literal cannot be read as that type.
int compareValues(const QVariant& item, const Filter::Node& n, bool* ok) {
    const QString& literal = n.literal;
    *ok = true;
    switch (item.typeId()) {
    case QMetaType::QDateTime: {
        if (!n.dateParsed) {
            n.date = parseFilterDate(stripHashes(literal));
            n.dateParsed = true;
        }
        const auto& d = n.date;
        if (!d) {
            *ok = false;
            return 0;
        }
        // The object model compares to the minute.
        const qint64 a = item.toDateTime().toSecsSinceEpoch() / 60;
        // Both sides are cut to whole minutes, so 10:15:59 and 10:15:00 compare equal.
        const qint64 b = d->toSecsSinceEpoch() / 60;
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    case QMetaType::Bool: {
        const QString l = literal.trimmed();
        bool value;
        // True is "true", "1" or "-1"; false is "false" or "0"; any other text is no boolean.
        if (l.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || l == QLatin1String("-1") || l == QLatin1String("1")) value = true;
        else if (l.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || l == QLatin1String("0")) value = false;
        else {
            *ok = false;
            return 0;
        }
        // Orders false before true: an item that is true compared with the literal false gives 1 -
        // 0 = 1.
        return static_cast<int>(item.toBool()) - static_cast<int>(value);
    }
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong: {
        bool numOk = false;
        const double v = literal.trimmed().toDouble(&numOk);
        if (!numOk) {
            *ok = false;
            return 0;
        }
        const double a = item.toDouble();
        return a < v ? -1 : (a > v ? 1 : 0);
    }
    default:
        // Any other type, text included, compares as text without regard to case; the literal 5
        // does not equal the text "05".
        return QString::compare(item.toString(), literal, Qt::CaseInsensitive);
    }
}

// Turns a three-way result into the operator's answer; any operator not tested before ">=" is
// treated as ">=", the only one parseComparison can still have produced.
bool apply(const QString& op, int cmp) {
    if (op == QLatin1String("=")) return cmp == 0;
    if (op == QLatin1String("<>")) return cmp != 0;
    if (op == QLatin1String("<")) return cmp < 0;
    if (op == QLatin1String(">")) return cmp > 0;
    if (op == QLatin1String("<=")) return cmp <= 0;
    return cmp >= 0;
}

bool evaluate(const Filter::Node& n, const Filter::Lookup& lookup) {
    switch (n.kind) {
    // And and Or stop early, so the right side's lookup is not made, and its errors are not
    // thrown, when the left side decides.
    case Filter::Node::And: return evaluate(*n.children[0], lookup) && evaluate(*n.children[1], lookup);
    case Filter::Node::Or: return evaluate(*n.children[0], lookup) || evaluate(*n.children[1], lookup);
    case Filter::Node::Not: return !evaluate(*n.children[0], lookup);
    case Filter::Node::Compare: break;
    }
    const QVariant value = lookup(n.property);
    // An item with no value for the property fails every comparison, "<>" included; under NOT that
    // false turns into true.
    if (!value.isValid()) return false;
    // For a list such as categories, "=" and "<>" test membership; other operators compare the
    // list joined with ", " as text, so Red and Blue compare as "Red, Blue".
    if (value.typeId() == QMetaType::QStringList) {
        const QStringList list = value.toStringList();
        bool any = false;
        for (const QString& s : list)
            if (QString::compare(s, n.literal, Qt::CaseInsensitive) == 0) any = true;
        if (n.op == QLatin1String("=")) return any;
        if (n.op == QLatin1String("<>")) return !any;
        return apply(n.op, QString::compare(list.join(QStringLiteral(", ")), n.literal, Qt::CaseInsensitive));
    }
    bool ok = true;
    const int cmp = compareValues(value, n, &ok);
    // A literal that does not fit the property's type is found only here, when an item is matched,
    // not at parse time.
    if (!ok)
        throw vb::Error(err::InvalidCondition,
                        QStringLiteral("Cannot parse condition. The value \"%1\" does not fit the property [%2].")
                            .arg(n.literal, n.property));
    return apply(n.op, cmp);
}

// Collects bounds from the comparisons that every match must pass (the AND chain at the top).
void collectBounds(const Filter::Node& n, std::optional<QDateTime>& from, std::optional<QDateTime>& to,
                   std::optional<QDateTime>& endFrom, std::optional<QString>& subject) {
    // Only And is walked into; comparisons under Or or Not are not required of every match, so
    // they give no bounds.
    if (n.kind == Filter::Node::And) {
        collectBounds(*n.children[0], from, to, endFrom, subject);
        collectBounds(*n.children[1], from, to, endFrom, subject);
        return;
    }
    if (n.kind != Filter::Node::Compare) return;
    if (n.property.compare(QLatin1String("End"), Qt::CaseInsensitive) == 0) {
        // An item that ends after a moment ends at the minute of it at the earliest.
        const auto d = parseFilterDate(stripHashes(n.literal));
        if (!d) return;
        // Dropping the seconds makes the bound the start of the literal's minute, in line with the
        // minute comparison: 10:15:40 gives 10:15:00.
        const QDateTime minute = d->addSecs(-(d->time().second()));
        // End with ">", ">=" or "=" gives a lower bound, and the latest of several is kept, since
        // every one must hold; End with "<" gives none.
        if (n.op == QLatin1String(">=") || n.op == QLatin1String(">") || n.op == QLatin1String("="))
            if (!endFrom || minute > *endFrom) endFrom = minute;
    } else if (n.property.compare(QLatin1String("Start"), Qt::CaseInsensitive) == 0) {
        const auto d = parseFilterDate(stripHashes(n.literal));
        if (!d) return;
        const QDateTime minute = d->addSecs(-(d->time().second()));
        if (n.op == QLatin1String(">=") || n.op == QLatin1String(">") || n.op == QLatin1String("=")) {
            if (!from || minute > *from) from = minute;
        }
        if (n.op == QLatin1String("<=") || n.op == QLatin1String("<") || n.op == QLatin1String("=")) {
            // The upper bound is the last second of the minute, so an item starting at 10:15:30
            // still passes Start <= 10:15; the earliest of several upper bounds is kept.
            const QDateTime end = minute.addSecs(59);
            if (!to || end < *to) to = end;
        }
    } else if (n.property.compare(QLatin1String("Subject"), Qt::CaseInsensitive) == 0 && n.op == QLatin1String("=")) {
        // Only "=" on Subject counts; a later one in the chain replaces an earlier one.
        subject = n.literal;
    }
}

}  // namespace

// Tries each date format alone, then each date format with a time after a space or "T", then an
// ISO date-time, then vb::CDate; the first reading that works wins.
std::optional<QDateTime> parseFilterDate(const QString& input) {
    // A filter may come in the digits of the user's script; its dates are read in ASCII ones.
    const QString text = vb::PlainDigits(input).simplified();
    if (text.isEmpty()) return std::nullopt;
    const QLocale locale = win::timeLocale();
    const QString shortDate = vb::PlainDigits(win::shortDateFormat(locale));
    const QStringList dateFormats = {QStringLiteral("yyyy-MM-dd"), shortDate, vb::PlainDigits(locale.dateFormat(QLocale::ShortFormat))};
    const QStringList timeFormats = {QStringLiteral("H:mm"), QStringLiteral("H:mm:ss"), QStringLiteral("h:mm AP"),
                                     QStringLiteral("h:mm:ss AP"), QStringLiteral("h:mm ap"), QStringLiteral("h:mm:ss ap"),
                                     QStringLiteral("h AP")};
    for (const QString& df : dateFormats) {
        QDate d = QDate::fromString(text, df);
        if (d.isValid()) {
            // A year below 100 is moved: below 30 into the 2000s, otherwise into the 1900s, so
            // year 7 becomes 2007 and year 45 becomes 1945.
            if (d.year() < 100) d = d.addYears(d.year() < 30 ? 2000 : 1900);
            return vb::LocalDateTime(d);
        }
        // The date and the time are read apart: a local time is placed by the one rule, also
        // one that the clocks skip.
        for (const QChar sep : {QLatin1Char(' '), QLatin1Char('T')}) {
            // Each place of the separator is tried as the split point, because a date format may
            // itself contain spaces; the first split whose left part reads as a date and whose
            // right part reads as a time wins.
            for (qsizetype at = text.indexOf(sep); at > 0; at = text.indexOf(sep, at + 1)) {
                const QDate day = QDate::fromString(text.left(at), df);
                if (!day.isValid()) continue;
                for (const QString& tf : timeFormats) {
                    const QTime time = QTime::fromString(text.mid(at + 1), tf);
                    if (time.isValid()) return vb::LocalDateTime(day, time);
                }
            }
        }
    }
    const QDateTime iso = QDateTime::fromString(text, Qt::ISODate);
    // An ISO text with no zone is local and is placed by vb::LocalDateTime like the other forms;
    // one with a zone or offset is turned into local time.
    if (iso.isValid()) return iso.timeSpec() == Qt::LocalTime ? vb::LocalDateTime(iso) : iso.toLocalTime();
    // The VB date conversion comes last; when it throws, the text is no date.
    try {
        return vb::CDate(text).toLocalTime();
    } catch (const vb::Error&) {
        return std::nullopt;
    }
}

std::shared_ptr<const Filter> Filter::parse(const QString& text) {
    std::shared_ptr<Filter> f(new Filter());
    f->m_text = text;
    // The Parser holds a reference to the text, so it reads f->m_text, which lives as long as f
    // does, not the caller's argument.
    Parser p(f->m_text);
    f->m_root = p.parseAll();
    // Bounds are worked out once here, from the whole tree.
    collectBounds(*f->m_root, f->m_startFrom, f->m_startTo, f->m_endFrom, f->m_subject);
    return f;
}

// Throws what the lookup throws, and err::InvalidCondition when a literal does not fit its
// property.
bool Filter::matches(const Lookup& lookup) const { return evaluate(*m_root, lookup); }

}  // namespace outlook
