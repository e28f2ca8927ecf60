/*
 * Reads one statement that a user typed for a download and rebuilds it as a narrow statement in
 * which each literal becomes a "?" parameter. tokenize splits the text and refuses comments, a
 * second statement and any character it cannot place. A Reader then walks the tokens with one
 * cursor. It reads either a query of tblMeta1 or tblMeta2 or an INSERT or UPDATE of them. It
 * resolves each column against the columns given for that list and checks that each value fits its
 * column. The first reason for refusing is the one reported, and fncReadDownloadStatement ties
 * these steps together.
 */
#include "reporting/partner/downloadreader.h"

#include "platform/vb/variant.h"

#include <QList>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace hl {

// Returns a clause naming the first character that would be invisible or misleading in a list, or
// empty when there is none. Tab, CR and LF pass. For a bell character the code point 7 is printed
// in hex, upper case and padded to four digits, giving "holds the control character U+0007".
QString fncHiddenCharacter(QStringView text) {
    // Decoding to UCS-4 treats a surrogate pair as one code point, so noncharacters and format
    // characters above U+FFFF are found too.
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        const auto name = [&](const char* what) {
            return QStringLiteral("holds the %1 U+%2").arg(QLatin1String(what), QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        };
        if (category == QChar::Other_Control && c != U'\t' && c != U'\r' && c != U'\n') return name("control character");
        // Characters that turn text around (U+202E), hide in it (U+200B, U+FEFF) or break it
        // into lines (U+2028, U+2029) where a list shows one name.
        if (category == QChar::Other_Format) return name("format character");
        if (category == QChar::Separator_Line || category == QChar::Separator_Paragraph) return name("separator");
        if (QChar::isNonCharacter(c)) return name("noncharacter");
    }
    return {};
}

namespace {

// A piece of the statement's text; a text with '' in it holds the text it stands for.
struct Token {
    // The text is a view into the statement, so the statement must outlive its tokens. unescaped
    // is set only for a text that held '' and is a null string otherwise.
    enum Kind { Word, Name, Text, Number, Symbol, End } kind = End;
    QStringView text;
    QString unescaped;
    // The match ignores case, so "select" reads as SELECT. Only Word tokens match, so a bracketed
    // [SELECT] is always a name and never a keyword.
    bool is(const char* word) const { return kind == Word && text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0; }
    bool isSymbol(const char* symbol) const { return kind == Symbol && text == QLatin1String(symbol); }
};

// The tokens of a statement; most statements have few.
using Tokens = QVarLengthArray<Token, 32>;

bool isAsciiLetter(QChar c) { return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')); }
bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// The tokens of one statement; false with why when a character or a piece of it cannot be
// read. A final ";" is dropped.
bool tokenize(QStringView sql, Tokens& out, QString& why) {
    const qsizetype n = sql.size();
    // The capacity guess never exceeds the term limit plus one, since one token more than that is
    // already refused.
    out.reserve(std::min<qsizetype>(n / 4 + 4, kMaxDownloadStatementTerms + 1));
    for (qsizetype i = 0; i < n; ++i) {
        // The check runs before each character. A token added at the last character is caught by
        // the same test after the loop.
        if (out.size() > kMaxDownloadStatementTerms)
            return why = QStringLiteral("it has more than %1 terms").arg(kMaxDownloadStatementTerms), false;
        const QChar c = sql[i];
        const QChar next = i + 1 < n ? sql[i + 1] : QChar();
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) continue;
        if (c == QLatin1Char('\'')) {
            // A text; '' stands for one apostrophe.
            bool closed = false, escaped = false;
            const qsizetype start = i + 1;
            for (qsizetype k = start; k < n;) {
                const qsizetype quote = sql.indexOf(QLatin1Char('\''), k);
                if (quote < 0) break;
                // A doubled quote stays inside the text. For 'it''s' the piece is it''s and its
                // unescaped form is it's. A lone '' is an empty text, because the quote after the
                // opening one is read as the closing quote.
                if (quote + 1 < n && sql[quote + 1] == QLatin1Char('\'')) {
                    escaped = true;
                    k = quote + 2;
                    continue;
                }
                i = quote;
                closed = true;
                break;
            }
            if (!closed) return why = QStringLiteral("a text in it is not closed"), false;
            // most texts are one piece of the statement, taken as they stand
            const QStringView piece = sql.mid(start, i - start);
            if (escaped) out.append({Token::Text, piece, piece.toString().replace(QLatin1String("''"), QLatin1String("'"))});
            else out.append({Token::Text, piece, QString()});
        } else if (c == QLatin1Char('[') || c == QLatin1Char('"')) {
            // A name as a whole; no escapes inside, no quote or bracket of another kind.
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : QLatin1Char('"');
            const qsizetype end = sql.indexOf(close, i + 1);
            if (end < 0) return why = QStringLiteral("a name in it is not closed"), false;
            const QStringView name = sql.mid(i + 1, end - i - 1);
            // A doubled closing character right after the name is refused rather than read as an
            // escape. Otherwise [a]]b] would end at the first ] and leave b] behind.
            if (end + 1 < n && sql[end + 1] == close) return why = QStringLiteral("a name in it holds an escaped ") + close, false;
            // Only ASCII letters, digits and underscores may appear in a name, so [my col] is
            // refused for its space.
            for (const QChar x : name)
                if (!isAsciiLetter(x) && !isAsciiDigit(x) && x != QLatin1Char('_'))
                    return why = QStringLiteral("a name in it holds the character ") + x, false;
            if (name.isEmpty()) return why = QStringLiteral("it holds an empty name"), false;
            out.append({Token::Name, name, QString()});
            i = end;
        } else if ((c == QLatin1Char('-') && next == QLatin1Char('-')) || (c == QLatin1Char('/') && next == QLatin1Char('*'))) {
            return why = QStringLiteral("it holds a comment"), false;
        } else if (c == QLatin1Char(';')) {
            // Only white space may follow a semicolon. The break ends the statement there, so the
            // semicolon itself never becomes a token.
            if (!sql.mid(i + 1).trimmed().isEmpty()) return why = QStringLiteral("it holds more than one statement"), false;
            break;
        } else if (isAsciiDigit(c) || (c == QLatin1Char('.') && isAsciiDigit(next))) {
            qsizetype end = i;
            bool point = false;
            while (end < n && (isAsciiDigit(sql[end]) || (sql[end] == QLatin1Char('.') && !point))) {
                point |= sql[end] == QLatin1Char('.');
                ++end;
            }
            if (end < n && (isAsciiLetter(sql[end]) || sql[end] == QLatin1Char('_') || sql[end] == QLatin1Char('.')))
                return why = QStringLiteral("it holds a number it cannot read: ") + sql.mid(i, end - i + 1), false;
            out.append({Token::Number, sql.mid(i, end - i), QString()});
            // i is set one short of end because the loop adds one.
            i = end - 1;
        } else if (isAsciiLetter(c) || c == QLatin1Char('_')) {
            qsizetype end = i;
            while (end < n && (isAsciiLetter(sql[end]) || isAsciiDigit(sql[end]) || sql[end] == QLatin1Char('_'))) ++end;
            out.append({Token::Word, sql.mid(i, end - i), QString()});
            i = end - 1;
        } else {
            const QStringView two = sql.mid(i, 2);
            // Two-character operators are tried first, so "<=" is never read as "<" followed by
            // "=".
            if (two == QLatin1String("<=") || two == QLatin1String(">=") || two == QLatin1String("<>") || two == QLatin1String("!=")) {
                out.append({Token::Symbol, two, QString()});
                ++i;
            } else if (QLatin1String("(),=<>*+-").contains(c)) {
                out.append({Token::Symbol, sql.mid(i, 1), QString()});
            } else {
                return why = QStringLiteral("it holds the character ") + c, false;
            }
        }
    }
    // A statement of only spaces or only ";" has no tokens.
    if (out.isEmpty()) return why = QStringLiteral("it is empty"), false;
    if (out.size() > kMaxDownloadStatementTerms)
        return why = QStringLiteral("it has more than %1 terms").arg(kMaxDownloadStatementTerms), false;
    return true;
}

// Parses one token list. m_k is the cursor, m_list and m_listName hold the list chosen by list(),
// and m_why holds the first reason for refusing. Each Reader is meant for one call of query() or
// change().
class Reader {
public:
    Reader(const Tokens& tokens, const DownloadListColumns& columns) : m_t(tokens), m_columns(columns) {}

    // Answers either a lone literal, with no SQL, or a rebuilt SQL text. For example, select
    // count(*) from tblmeta1 where strName = 'x' becomes SELECT COUNT(*) FROM tblMeta1 WHERE
    // [strName] = ? with values ['x'].
    std::optional<DownloadStatement> query() {
        // SELECT item [FROM list [WHERE condition] [ORDER BY ...]]
        if (!take("SELECT")) return refuse(QStringLiteral("it is no query"));
        DownloadStatement s;
        s.values.reserve(2);
        enum { Literal, CountAll, CountColumn, Column } item;
        // With a FROM, a literal item is written as 1 in the SQL, and its value is still kept in
        // s.literal.
        if (std::optional<QVariant> v = literal()) {
            s.literal = *v;
            item = Literal;
        } else if (take("COUNT")) {
            if (!takeSymbol("(")) return refuse(kOnlyLists);
            if (takeSymbol("*")) item = CountAll;
            else {
                // The list comes after FROM: the column is resolved once it is known.
                m_pendingColumn = at();
                ++m_k;
                item = CountColumn;
            }
            if (!takeSymbol(")")) return refuse(kOnlyLists);
        } else if (at().kind == Token::Word || at().kind == Token::Name) {
            m_pendingColumn = at();
            ++m_k;
            item = Column;
        } else {
            return refuse(kOnlyLists);
        }
        // Without FROM, only a literal item can be answered, for example SELECT 'abc'.
        if (atEnd()) {
            if (!s.literal) return refuse(kOnlyLists);
            return s;
        }
        if (!take("FROM") || !list()) return refuse(kOnlyLists);
        s.sql.reserve(64);
        s.sql += QLatin1String("SELECT ");
        if (item == Literal) {
            s.sql += QLatin1Char('1');
        } else if (item == CountAll) {
            s.sql += QLatin1String("COUNT(*)");
        } else {
            const DownloadColumn* column = resolve(m_pendingColumn);
            // resolve has already set m_why, and refuse keeps the first reason, so that reason is
            // the one passed on.
            if (!column) return refuse(m_why);
            if (item == CountColumn) s.sql += QLatin1String("COUNT(");
            appendColumn(s.sql, *column);
            if (item == CountColumn) s.sql += QLatin1Char(')');
        }
        s.sql += QLatin1String(" FROM ");
        s.sql += m_listName;
        if (take("WHERE")) {
            s.sql += QLatin1String(" WHERE ");
            if (!condition(s.sql, s.values, 0)) return refuse(m_why);
        }
        if (take("ORDER")) {
            if (!take("BY")) return refuse(kOnlyLists);
            s.sql += QLatin1String(" ORDER BY ");
            // Columns follow one another, separated by commas. ASC is accepted but not written,
            // because it is the default order.
            for (bool first = true;; first = false) {
                const DownloadColumn* column = column_();
                if (!column) return refuse(m_why);
                if (!first) s.sql += QLatin1String(", ");
                appendColumn(s.sql, *column);
                if (take("DESC")) s.sql += QLatin1String(" DESC");
                else take("ASC");
                if (!takeSymbol(",")) break;
            }
        }
        // Any token left over, such as a second FROM, refuses the whole query.
        if (!atEnd()) return refuse(kOnlyLists);
        return s;
    }

    std::optional<DownloadStatement> change() {
        DownloadStatement s;
        s.values.reserve(4);
        // The columns named so far, none twice.
        QVarLengthArray<const DownloadColumn*, 8> names;
        // Columns are compared by pointer. Since resolve ignores case, strName and STRNAME resolve
        // to the same entry and count as the same column.
        const auto named = [&](const DownloadColumn* column) {
            if (std::find(names.begin(), names.end(), column) != names.end()) {
                refuse(QStringLiteral("it names the column [") + column->name + QStringLiteral("] twice"));
                return false;
            }
            names.append(column);
            return true;
        };
        if (take("INSERT")) {
            // INSERT INTO list (columns) VALUES (literals)
            if (!take("INTO") || !list() || !takeSymbol("(")) return refuse(kOnlyValues);
            s.sql.reserve(96);
            s.sql += QLatin1String("INSERT INTO ");
            s.sql += m_listName;
            s.sql += QLatin1String(" (");
            do {
                const DownloadColumn* column = column_();
                if (!column) return refuse(m_why);
                // named has already recorded its reason, so only nullopt is returned here.
                if (!named(column)) return std::nullopt;
                if (names.size() > 1) s.sql += QLatin1String(", ");
                appendColumn(s.sql, *column);
            } while (takeSymbol(","));
            if (!takeSymbol(")") || !take("VALUES") || !takeSymbol("(")) return refuse(kOnlyValues);
            do {
                std::optional<QVariant> v = literal();
                if (!v) return refuse(kOnlyValues);
                if (s.values.size() < names.size() && !fits(*names[s.values.size()], *v)) return std::nullopt;
                s.values << *v;
            } while (takeSymbol(","));
            if (!takeSymbol(")") || !atEnd() || s.values.size() != names.size()) return refuse(kOnlyValues);
            s.sql += QLatin1String(") VALUES (");
            // One placeholder per column, so two columns give (?, ?). The values stay in s.values
            // in the same order.
            for (qsizetype i = 0; i < names.size(); ++i) s.sql += i == 0 ? QLatin1String("?") : QLatin1String(", ?");
            s.sql += QLatin1Char(')');
            return s;
        }
        if (take("UPDATE")) {
            // UPDATE list SET column = literal, ... [WHERE condition]
            if (!list() || !take("SET")) return refuse(kOnlyValues);
            s.sql.reserve(96);
            s.sql += QLatin1String("UPDATE ");
            s.sql += m_listName;
            s.sql += QLatin1String(" SET ");
            do {
                const DownloadColumn* column = column_();
                if (!column) return refuse(m_why);
                if (!takeSymbol("=")) return refuse(kOnlyValues);
                std::optional<QVariant> v = literal();
                if (!v) return refuse(kOnlyValues);
                if (!named(column) || !fits(*column, *v)) return std::nullopt;
                if (names.size() > 1) s.sql += QLatin1String(", ");
                appendColumn(s.sql, *column);
                s.sql += QLatin1String(" = ?");
                s.values << *v;
            } while (takeSymbol(","));
            // A change of every row, or of rows found otherwise than by their key, is no
            // change of one customer:project or service item.
            if (!take("WHERE")) return refuse(kOneRow);
            s.sql += QLatin1String(" WHERE ");
            // The flags are cleared here and set only by comparisons and ORs found at depth 0 of
            // the condition.
            m_keyed = m_topOr = false;
            if (!condition(s.sql, s.values, 0)) return refuse(m_why);
            if (!atEnd()) return refuse(kOnlyValues);
            // WHERE strName = 'a' OR intMeta1ID = 3 is refused because of its top-level OR. WHERE
            // (strName = 'a') and WHERE NOT strName = 'a' are refused too, because their
            // comparison sits at depth 1.
            if (!m_keyed || m_topOr) return refuse(kOneRow);
            return s;
        }
        return refuse(kOnlyValues);
    }
    QString why() const { return m_why; }

private:
    const QString kOnlyLists = QStringLiteral("a query may read nothing but the customer:projects or the service items");
    const QString kOnlyValues =
        QStringLiteral("only additions and changes of the customer:projects and service items with plain values are taken");
    const QString kOneRow = QStringLiteral("a change must name its row by its key (its id, its service id or its name)");

    // Reading past the end yields a shared End token, so every take or check there simply fails.
    const Token& at(qsizetype ahead = 0) const {
        static const Token end;
        return m_k + ahead < m_t.size() ? m_t[m_k + ahead] : end;
    }
    bool atEnd() const { return m_k >= m_t.size(); }
    bool take(const char* word) {
        if (!at().is(word)) return false;
        ++m_k;
        return true;
    }
    bool takeSymbol(const char* symbol) {
        if (!at().isSymbol(symbol)) return false;
        ++m_k;
        return true;
    }
    // Returns nullopt so callers can write return refuse(...). Functions that return bool use
    // refuse(...), false instead.
    std::nullopt_t refuse(const QString& why) {
        if (m_why.isEmpty()) m_why = why;
        return std::nullopt;
    }

    // tblMeta1 or tblMeta2, plain or as a name.
    bool list() {
        const Token& t = at();
        if (t.kind != Token::Word && t.kind != Token::Name) return false;
        static const QString names[] = {QStringLiteral("tblMeta1"), QStringLiteral("tblMeta2")};
        for (const int n : {1, 2}) {
            const QString& name = names[n - 1];
            if (t.text.compare(name, Qt::CaseInsensitive) != 0) continue;
            m_list = n;
            m_listName = name;
            ++m_k;
            return true;
        }
        return false;
    }
    // A column of the list, in the database's spelling; nothing (with why) when the list has
    // no such column.
    const DownloadColumn* resolve(const Token& t) {
        // A token that is neither a word nor a name, such as a number or a symbol, cannot be a
        // column.
        if (t.kind != Token::Word && t.kind != Token::Name) {
            m_why = kOnlyValues;
            return nullptr;
        }
        const auto it = m_columns.find(m_list);
        if (it != m_columns.end())
            for (const DownloadColumn& c : it->second)
                if (c.name.compare(t.text, Qt::CaseInsensitive) == 0) return &c;
        m_why = QStringLiteral("the list %1 has no column %2").arg(m_listName, t.text);
        return nullptr;
    }
    // The cursor moves only when the column resolves, so a failed lookup leaves the token to be
    // read by other rules.
    const DownloadColumn* column_() {
        const DownloadColumn* c = resolve(at());
        if (c) ++m_k;
        return c;
    }
    // A column between brackets.
    static void appendColumn(QString& sql, const DownloadColumn& column) {
        sql += QLatin1Char('[');
        sql += column.name;
        sql += QLatin1Char(']');
    }
    // The columns that name one row of a list: its own id, the service's id and the name.
    bool isKey(const DownloadColumn& c) const {
        const QString& n = c.name;
        return n.compare(QStringLiteral("intMeta%1ID").arg(m_list), Qt::CaseInsensitive) == 0 ||
               n.compare(QLatin1String(m_list == 1 ? "lngProjId" : "lngItemId"), Qt::CaseInsensitive) == 0 ||
               n.compare(QLatin1String("strName"), Qt::CaseInsensitive) == 0;
    }
    // Whether a value can be stored in the column as it is: false with why otherwise.
    bool fits(const DownloadColumn& c, const QVariant& v) {
        using namespace ado;
        // A NULL fits any column.
        if (vb::IsNull(v)) return true;
        const auto refused = [&](const QString& what) {
            refuse(QStringLiteral("the value for [%1] %2").arg(c.name, what));
            return false;
        };
        const DataTypeEnum t = c.type;
        const bool text = t == adBSTR || t == adChar || t == adWChar || t == adVarChar || t == adLongVarChar || t == adVarWChar ||
                          t == adLongVarWChar;
        // A sized text column limits the length of a stored text. Long text types and columns of
        // size 0 have no limit.
        const bool sized = text && t != adLongVarChar && t != adLongVarWChar && c.size > 0;
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString();
            if (const QString why = fncHiddenCharacter(s); !why.isEmpty()) return refused(why);
            if (sized && s.size() > c.size) return refused(QStringLiteral("is %1 characters long; the column takes %2").arg(s.size()).arg(c.size));
            // Apart from text columns, a text is taken only by columns of empty, variant or date
            // and time types.
            if (text || t == adEmpty || t == adVariant || t == adDate || t == adDBDate || t == adDBTime || t == adDBTimeStamp) return true;
            return refused(QStringLiteral("is a text; the column takes no text"));
        }
        // a number or a Boolean
        if (text) return !sized || v.toString().size() <= c.size || refused(QStringLiteral("is longer than the column takes"));
        // Only long long and Boolean values count as whole from the start. Doubles are tested
        // below.
        bool whole = v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Bool;
        const double d = v.toDouble();
        qlonglong low = 0, high = 0;
        switch (t) {
        case adTinyInt: low = -128, high = 127; break;
        case adUnsignedTinyInt: low = 0, high = 255; break;
        case adSmallInt: low = -32768, high = 32767; break;
        case adInteger: low = std::numeric_limits<qint32>::min(), high = std::numeric_limits<qint32>::max(); break;
        case adBigInt: low = std::numeric_limits<qlonglong>::min(), high = std::numeric_limits<qlonglong>::max(); break;
        case adCurrency:
            // eight bytes of ten-thousandths
            if (!std::isfinite(d) || std::abs(d) > 922337203685477.5807)
                return refused(QStringLiteral("%1 lies outside the range of a currency").arg(v.toString()));
            return true;
        case adSingle:
            if (!std::isfinite(d) || std::abs(d) > double(std::numeric_limits<float>::max()))
                return refused(QStringLiteral("%1 lies outside the range of the column").arg(v.toString()));
            return true;
        case adBoolean:
            if (v.typeId() == QMetaType::Bool || (v.typeId() == QMetaType::LongLong && (d == 0 || d == 1 || d == -1))) return true;
            return refused(QStringLiteral("%1 is no Boolean").arg(v.toString()));
        default:
            // Any other column type takes a number as it is.
            return true;
        }
        // A double with no fraction passes as whole. 2.0 fits a small integer column, and 2.5 is
        // refused.
        if (!whole && (!std::isfinite(d) || d != std::trunc(d))) return refused(QStringLiteral("%1 is no whole number").arg(v.toString()));
        // a whole number written with a point, or beyond the range of the long integers
        if (!whole && (d < -9223372036854775808.0 || d >= 9223372036854775808.0))
            return refused(QStringLiteral("%1 lies outside the range of the column").arg(v.toString()));
        // The range was checked first, so this conversion stays within what a long long holds. 300
        // is then refused for a tiny integer column, whose range is -128 to 127.
        const qlonglong n = whole ? v.toLongLong() : qlonglong(d);
        if (n < low || n > high) return refused(QStringLiteral("%1 lies outside the range of the column").arg(v.toString()));
        return true;
    }
    std::optional<QVariant> literal() {
        const Token& t = at();
        if (t.kind == Token::Text) {
            ++m_k;
            if (t.text.isEmpty()) return QVariant(QString());  // '' is the null text
            return QVariant(t.unescaped.isNull() ? t.text.toString() : t.unescaped);
        }
        if (t.is("NULL")) {
            ++m_k;
            return vb::Null();
        }
        if (t.is("TRUE") || t.is("FALSE")) {
            ++m_k;
            return QVariant(t.is("TRUE"));
        }
        // The sign is its own token, so "- 5" with a space also reads as -5.
        bool negative = false;
        qsizetype k = 0;
        if (t.isSymbol("-") || t.isSymbol("+")) {
            negative = t.isSymbol("-");
            k = 1;
        }
        const Token& number = at(k);
        if (number.kind != Token::Number) return std::nullopt;
        QString signedText;
        QStringView text = number.text;
        // The minus is joined to the digits before conversion, so -9223372036854775808 parses as a
        // long long even though its digits alone would overflow.
        if (negative) text = signedText = QLatin1Char('-') + number.text;
        bool ok = false;
        QVariant v;
        if (!text.contains(QLatin1Char('.'))) {
            const qlonglong whole = text.toLongLong(&ok);
            if (ok) v = whole;
        }
        // Digits too large for a long long fall back to a double, so 99999999999999999999 becomes
        // 1e20.
        if (!ok) {
            const double d = text.toDouble(&ok);
            if (!ok) return std::nullopt;
            v = d;
        }
        // The cursor passes the sign and the number only when both were read.
        m_k += k + 1;
        return v;
    }
    // What an operand of a comparison was.
    struct Operand {
        const DownloadColumn* column = nullptr;
        bool value = false;  // a literal other than NULL
    };
    // A column or a literal of a condition.
    bool operand(QString& sql, QVariantList& values, Operand* what = nullptr) {
        // Literals are tried before columns, so the words NULL, TRUE and FALSE are always values.
        // Values are appended in the order their placeholders are written.
        if (std::optional<QVariant> v = literal()) {
            sql += QLatin1Char('?');
            // A NULL is not counted as a value, so intMeta1ID = NULL never names a row.
            if (what) what->value = !vb::IsNull(*v);
            values << *v;
            return true;
        }
        const DownloadColumn* c = column_();
        if (!c) return false;
        if (what) what->column = c;
        appendColumn(sql, *c);
        return true;
    }
    // condition := and {OR and}; and := not {AND not}; not := [NOT] not | primary;
    // primary := ( condition ) | operand comparison operand | operand IS [NOT] NULL
    //          | operand [NOT] LIKE operand | operand [NOT] BETWEEN operand AND operand
    // Every rule that can come back to itself counts its depth, so that no answer can
    // nest deeper than this.
    static constexpr int kMaxDepth = 16;
    // Depth grows only at NOT and at an opening parenthesis. Depths 0 to 16 are allowed, so
    // seventeen nested parentheses are refused.
    bool tooDeep(int depth) {
        if (depth <= kMaxDepth) return false;
        refuse(QStringLiteral("its condition is nested too deep"));
        return true;
    }
    bool condition(QString& sql, QVariantList& values, int depth) {
        if (tooDeep(depth)) return false;
        if (!conjunction(sql, values, depth)) return false;
        while (take("OR")) {
            // An OR at depth 0 means the condition as a whole no longer rests on one key.
            if (depth == 0) m_topOr = true;
            sql += QStringLiteral(" OR ");
            if (!conjunction(sql, values, depth)) return false;
        }
        return true;
    }
    bool conjunction(QString& sql, QVariantList& values, int depth) {
        if (tooDeep(depth)) return false;
        if (!negation(sql, values, depth)) return false;
        while (take("AND")) {
            sql += QStringLiteral(" AND ");
            if (!negation(sql, values, depth)) return false;
        }
        return true;
    }
    bool negation(QString& sql, QVariantList& values, int depth) {
        if (tooDeep(depth)) return false;
        if (take("NOT")) {
            sql += QStringLiteral("NOT ");
            return negation(sql, values, depth + 1);
        }
        if (takeSymbol("(")) {
            sql += QLatin1Char('(');
            if (!condition(sql, values, depth + 1)) return false;
            if (!takeSymbol(")")) return refuse(kOnlyValues), false;
            sql += QLatin1Char(')');
            return true;
        }
        Operand left;
        if (!operand(sql, values, &left)) return refuse(kOnlyValues), false;
        if (take("IS")) {
            sql += take("NOT") ? QStringLiteral(" IS NOT NULL") : QStringLiteral(" IS NULL");
            if (!take("NULL")) return refuse(kOnlyValues), false;
            return true;
        }
        // A NOT after the left operand is allowed only before LIKE or BETWEEN.
        const bool negated = take("NOT");
        if (take("LIKE")) {
            sql += negated ? QStringLiteral(" NOT LIKE ") : QStringLiteral(" LIKE ");
            if (!operand(sql, values)) return refuse(kOnlyValues), false;
            return true;
        }
        if (take("BETWEEN")) {
            sql += negated ? QStringLiteral(" NOT BETWEEN ") : QStringLiteral(" BETWEEN ");
            if (!operand(sql, values) || !take("AND")) return refuse(kOnlyValues), false;
            sql += QStringLiteral(" AND ");
            if (!operand(sql, values)) return refuse(kOnlyValues), false;
            return true;
        }
        if (negated) return refuse(kOnlyValues), false;
        static const char* const comparisons[] = {"=", "<>", "!=", "<", ">", "<=", ">="};
        for (const char* op : comparisons) {
            if (!takeSymbol(op)) continue;
            sql += QLatin1Char(' ');
            // Each operator is compared as a whole token, so the order of this list does not
            // matter. != is written as <>.
            sql += QLatin1String(qstrcmp(op, "!=") == 0 ? "<>" : op);
            sql += QLatin1Char(' ');
            Operand right;
            if (!operand(sql, values, &right)) return refuse(kOnlyValues), false;
            // key = value among the parts of the condition that all hold
            if (depth == 0 && qstrcmp(op, "=") == 0 &&
                ((left.column && isKey(*left.column) && right.value) || (right.column && isKey(*right.column) && left.value)))
                m_keyed = true;
            return true;
        }
        return refuse(kOnlyValues), false;
    }

    // The Reader keeps references to the tokens and the columns, so both must outlive it.
    const Tokens& m_t;
    const DownloadListColumns& m_columns;
    qsizetype m_k = 0;
    int m_list = 0;
    QString m_listName;
    // A copy of the token, but its text still points into the statement.
    Token m_pendingColumn;
    QString m_why;
    // The condition of an UPDATE: a part "key = value" at its top, and an OR there.
    bool m_keyed = false, m_topOr = false;
};

}  // namespace

// The length check comes before tokenizing. The reason is taken from whichever step refused and is
// written to why only on failure, when why is given.
std::optional<DownloadStatement> fncReadDownloadStatement(QStringView text, bool query, const DownloadListColumns& columns,
                                                          QString* why) {
    Tokens tokens;
    QString reason;
    std::optional<DownloadStatement> s;
    if (text.size() > kMaxDownloadStatementChars)
        reason = QStringLiteral("it is longer than %1 characters").arg(kMaxDownloadStatementChars);
    else if (tokenize(text, tokens, reason)) {
        Reader reader(tokens, columns);
        // The query flag decides which kind of statement is accepted. A query text read as a
        // change is refused.
        s = query ? reader.query() : reader.change();
        if (!s) reason = reader.why();
    }
    if (!s && why) *why = reason;
    return s;
}

}  // namespace hl
