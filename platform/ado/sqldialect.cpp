/*
 * Translates statements written in an older SQL dialect (bracketed names, #date# literals, TOP n,
 * dbo. prefixes, the old DDL types and storage options) into text that the PostgreSQL target or
 * the file database target accepts, or only tidies them for the passthrough target. tokenizeSql
 * turns the text into typed tokens, and every later step works on those token lists, skipping
 * blanks and comments through nextSig and prevSig. rewrite splits the input at top-level
 * semicolons and runs a fixed series of token rewrites on each statement. For CREATE TABLE and
 * ALTER TABLE, parseColumnDef reads each column and renderColumn writes it for the target.
 * joinTokens turns the result back into text. isBareTableName, singleTableOf and parameterCount
 * answer smaller questions about a source text, and malformed input is reported by raising
 * ErrorsInCommand.
 */
#include "platform/ado/sqldialect.h"

#include "platform/ado/errors.h"
#include "platform/ado/values.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

namespace ado {

// ---------------------------------------------------------------------------------------------
// Tokens

namespace {

// A word may begin with '@', so a name such as @name is one Word token. A digit never starts a
// word, because the number branch is tested before the word branch.
bool isWordStart(QChar c) { return c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('@'); }
// Inside a word '$' and digits are allowed as well, but neither may start one.
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c == QLatin1Char('@'); }

// "#...#" is a date literal when its inside looks like a date or time.
bool looksLikeDate(const QString& inner) {
    // The text must start with a digit and hold only digits, '/', '-', '.', ':' and blanks, with
    // an optional AM/PM at the end. For example "1/2/2020 3:00 PM" matches and "abc" does not.
    static const QRegularExpression re(QStringLiteral(R"(^\s*[0-9][0-9/\-.: ]*(\s*[AaPp][Mm])?\s*$)"));
    return re.match(inner).hasMatch();
}

}  // namespace

// Makes a single pass over the text, and each branch consumes at least one character. Bracketed
// and Quoted tokens keep only the inner name with doubled closers collapsed. DateLiteral keeps the
// text between the #s. String, Comment, Space, Number, Word and Punct keep the text exactly as
// written, so joinTokens can rebuild the statement.
QList<SqlToken> tokenizeSql(const QString& s) {
    QList<SqlToken> out;
    const int n = s.size();
    int i = 0;
    // Reports an unclosed construct with at most the first 200 characters of the statement in the
    // message.
    auto unterminated = [&](const char* what) {
        raise(err::ErrorsInCommand, QStringLiteral("Syntax error in the statement: %1 not closed in \"%2\"")
                                        .arg(QLatin1String(what), s.left(200)));
    };
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            int j = i;
            while (j < n && s[j].isSpace()) ++j;
            out.append({SqlToken::Space, s.mid(i, j - i)});
            i = j;
        } else if (c == QLatin1Char('-') && i + 1 < n && s[i + 1] == QLatin1Char('-')) {
            // A -- comment ends before the line break; the break itself starts the next Space
            // token. Without a line break the comment runs to the end of the text.
            int j = s.indexOf(QLatin1Char('\n'), i);
            if (j < 0) j = n;
            out.append({SqlToken::Comment, s.mid(i, j - i)});
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && s[i + 1] == QLatin1Char('*')) {
            const int j = s.indexOf(QLatin1String("*/"), i + 2);
            if (j < 0) unterminated("a comment");
            out.append({SqlToken::Comment, s.mid(i, j + 2 - i)});
            i = j + 2;
        } else if (c == QLatin1Char('[')) {
            QString inner;
            int j = i + 1;
            bool closed = false;
            while (j < n) {
                if (s[j] == QLatin1Char(']')) {
                    // Inside brackets "]]" stands for one ']', so "[a]]b]" gives the name "a]b".
                    if (j + 1 < n && s[j + 1] == QLatin1Char(']')) { inner += QLatin1Char(']'); j += 2; continue; }
                    closed = true;
                    ++j;
                    break;
                }
                inner += s[j++];
            }
            if (!closed) unterminated("a bracketed name");
            out.append({SqlToken::Bracketed, inner});
            i = j;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('`')) {
            QString inner;
            int j = i + 1;
            bool closed = false;
            while (j < n) {
                // Only the same quote character closes the name, and doubling it escapes it. The
                // other quote kind is plain content, so "a`b" gives the name a`b.
                if (s[j] == c) {
                    if (j + 1 < n && s[j + 1] == c) { inner += c; j += 2; continue; }
                    closed = true;
                    ++j;
                    break;
                }
                inner += s[j++];
            }
            if (!closed) unterminated("a quoted name");
            out.append({SqlToken::Quoted, inner});
            i = j;
        } else if (c == QLatin1Char('\'')) {
            int j = i + 1;
            bool closed = false;
            while (j < n) {
                if (s[j] == QLatin1Char('\'')) {
                    // A doubled '' is skipped as part of the text. The token keeps the quotes and
                    // the doubling, so strings reach the output unchanged.
                    if (j + 1 < n && s[j + 1] == QLatin1Char('\'')) { j += 2; continue; }
                    closed = true;
                    ++j;
                    break;
                }
                ++j;
            }
            if (!closed) unterminated("a text in single quotes");
            out.append({SqlToken::String, s.mid(i, j - i)});
            i = j;
        } else if (c == QLatin1Char('#')) {
            // A date between # and # on the same line, as long as a date is written at most:
            // the search for its end goes no further, so a statement of many # costs no more
            // than one of other signs.
            constexpr int kLongestDate = 64;
            int j = -1;
            // The end '#' must lie on the same line and at most 64 characters further on.
            for (int k = i + 1; k < n && k <= i + kLongestDate && s[k] != QLatin1Char('\n'); ++k)
                if (s[k] == QLatin1Char('#')) {
                    j = k;
                    break;
                }
            // j > i only when an end '#' was found. If the inside does not look like a date, only
            // the first '#' becomes a Punct and scanning resumes right after it, so the text
            // between is tokenized normally.
            if (j > i && looksLikeDate(s.mid(i + 1, j - i - 1))) {
                out.append({SqlToken::DateLiteral, s.mid(i + 1, j - i - 1)});
                i = j + 1;
            } else {
                out.append({SqlToken::Punct, QString(c)});
                ++i;
            }
        } else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && s[i + 1].isDigit())) {
            // Digits and dots run together, so "1.2.3" is a single Number token.
            int j = i;
            while (j < n && (s[j].isDigit() || s[j] == QLatin1Char('.'))) ++j;
            // An exponent is taken only when a digit follows the e and its optional sign. "1e5" is
            // one number, while "1e" gives the number "1" followed by the word "e".
            if (j < n && (s[j] == QLatin1Char('e') || s[j] == QLatin1Char('E'))) {
                int k = j + 1;
                if (k < n && (s[k] == QLatin1Char('+') || s[k] == QLatin1Char('-'))) ++k;
                if (k < n && s[k].isDigit()) {
                    while (k < n && s[k].isDigit()) ++k;
                    j = k;
                }
            }
            out.append({SqlToken::Number, s.mid(i, j - i)});
            i = j;
        } else if (isWordStart(c)) {
            int j = i + 1;
            while (j < n && isWordChar(s[j])) ++j;
            out.append({SqlToken::Word, s.mid(i, j - i)});
            i = j;
        } else if (c == QLatin1Char('?')) {
            out.append({SqlToken::Param, QStringLiteral("?")});
            ++i;
        } else {
            // Two-character operators are tried before falling back to a single character, so "<="
            // becomes one token and not '<' then '='. At the last character mid(i, 2) yields one
            // character, which matches none of them.
            static const char* twoChar[] = {"<=", ">=", "<>", "!=", "||", "::"};
            bool matched = false;
            for (const char* op : twoChar) {
                if (s.mid(i, 2) == QLatin1String(op)) {
                    out.append({SqlToken::Punct, QLatin1String(op)});
                    i += 2;
                    matched = true;
                    break;
                }
            }
            if (!matched) {
                out.append({SqlToken::Punct, QString(c)});
                ++i;
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Helpers over a token list

namespace {

using Tokens = QList<SqlToken>;

// Blanks and comments are skipped by every navigation helper below.
bool significant(const SqlToken& t) { return t.kind != SqlToken::Space && t.kind != SqlToken::Comment; }

// Returns the index of the next significant token after i, or -1 if there is none. Called with -1
// it returns the first significant token, which is how firstSig works.
int nextSig(const Tokens& t, int i) {
    for (int j = i + 1; j < t.size(); ++j)
        if (significant(t[j])) return j;
    return -1;
}
// Returns the index of the significant token before i, or -1 at the start of the list.
int prevSig(const Tokens& t, int i) {
    for (int j = i - 1; j >= 0; --j)
        if (significant(t[j])) return j;
    return -1;
}
int firstSig(const Tokens& t) { return nextSig(t, -1); }

// Compares case-insensitively. An index of -1 or one past the end gives false, so results of
// nextSig and prevSig can be passed in without a check.
bool isWord(const Tokens& t, int i, const char* w) {
    return i >= 0 && i < t.size() && t[i].kind == SqlToken::Word && t[i].text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
}
// Unlike isWord, the punctuation must match exactly, and an out-of-range index likewise gives
// false.
bool isPunct(const Tokens& t, int i, const char* p) {
    return i >= 0 && i < t.size() && t[i].kind == SqlToken::Punct && t[i].text == QLatin1String(p);
}

// Holds lower-case words that need quoting before they can be used as a name. The set is built
// once on the first call, and callers look words up after lowering them.
const QSet<QString>& reservedWords() {
    static const QSet<QString> words = [] {
        QSet<QString> s;
        for (const char* w :
             {"all", "analyse", "analyze", "and", "any", "array", "as", "asc", "asymmetric", "authorization", "between",
              "binary", "both", "by", "case", "cast", "check", "collate", "column", "constraint", "create", "cross",
              "current_date", "current_time", "current_timestamp", "current_user", "default", "deferrable", "delete",
              "desc", "distinct", "do", "drop", "else", "end", "except", "false", "fetch", "for", "foreign", "freeze",
              "from", "full", "grant", "group", "having", "ilike", "in", "index", "initially", "inner", "insert",
              "intersect", "into", "is", "isnull", "join", "key", "lateral", "leading", "left", "like", "limit",
              "localtime", "localtimestamp", "natural", "not", "notnull", "null", "offset", "on", "only", "or",
              "order", "outer", "overlaps", "placing", "primary", "references", "returning", "right", "select",
              "session_user", "set", "similar", "some", "symmetric", "table", "tablesample", "then", "to",
              "trailing", "true", "union", "unique", "update", "user", "using", "values", "variadic", "verbose",
              "when", "where", "window", "with"})
            s.insert(QLatin1String(w));
        return s;
    }();
    return words;
}

// Accepts only ASCII letters and '_', plus digits after the first character. For example "a1" and
// "_x" pass, while "1a", "a b", a non-ASCII letter and the empty name fail.
bool isPlainIdentifier(const QString& name) {
    if (name.isEmpty()) return false;
    for (int i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        if (!letter && (i == 0 || c < u'0' || c > u'9')) return false;
    }
    return true;
}

// Doubles every embedded double quote, so a"b becomes "a""b".
QString quoteName(const QString& name) {
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// Doubles every embedded single quote, so O'Neil becomes 'O''Neil'.
QString sqlString(const QString& text) {
    QString q = text;
    q.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// Joins tokens from `from` up to but not including `to`, where a negative `to` means the end of
// the list. Bracketed, quoted and date tokens get their delimiters and escapes back here.
QString joinTokens(const Tokens& t, int from = 0, int to = -1) {
    if (to < 0) to = t.size();
    QString s;
    for (int i = from; i < to; ++i) {
        // runs of blanks become one blank (one line break when they held one); comments go
        if (t[i].kind == SqlToken::Space || t[i].kind == SqlToken::Comment) {
            bool newline = false;
            int j = i;
            for (; j < to && (t[j].kind == SqlToken::Space || t[j].kind == SqlToken::Comment); ++j)
                newline |= t[j].kind == SqlToken::Comment ? t[j].text.startsWith(QLatin1String("--")) : t[j].text.contains(QLatin1Char('\n'));
            s += newline ? QStringLiteral("\n") : QStringLiteral(" ");
            i = j - 1;
            continue;
        }
        switch (t[i].kind) {
        // A ']' inside the name is doubled again, so the name a]b is written as [a]]b].
        case SqlToken::Bracketed: s += QLatin1Char('[') + QString(t[i].text).replace(QLatin1Char(']'), QLatin1String("]]")) + QLatin1Char(']'); break;
        case SqlToken::Quoted: s += quoteName(t[i].text); break;
        case SqlToken::DateLiteral: s += QLatin1Char('#') + t[i].text + QLatin1Char('#'); break;
        default: s += t[i].text;
        }
    }
    return s;
}

// The name a token stands for when it is an identifier (word, [bracketed] or "quoted").
bool identifierName(const SqlToken& t, QString* name) {
    // Gives the name without its brackets or quotes. Returns false for any other kind of token and
    // leaves *name as it was.
    if (t.kind == SqlToken::Word || t.kind == SqlToken::Bracketed || t.kind == SqlToken::Quoted) {
        *name = t.text;
        return true;
    }
    return false;
}

// Raises ErrorsInCommand with the statement cut to at most 300 characters.
[[noreturn]] void unsupported(const QString& what, const QString& sql) {
    raise(err::ErrorsInCommand, QStringLiteral("%1 in the statement \"%2\"").arg(what, sql.left(300)));
}

// Parses the inside of a #...# literal: M/d/yyyy (the old engine's order, whatever the locale),
// yyyy-MM-dd, yyyy/MM/dd, each optionally followed by a time; or a time alone.
bool parseDateLiteral(const QString& inner, QDateTime* out) {
    // Groups 1 to 3 capture the date parts and groups 4 to 7 the hour, minute, optional second and
    // AM/PM.
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(?:(\d{1,4})[/\-.](\d{1,2})[/\-.](\d{1,4}))?\s*(?:(\d{1,2}):(\d{2})(?::(\d{2}))?\s*([AaPp][Mm])?)?\s*$)"));
    const auto m = re.match(inner);
    // Rejects an inside that has neither a date nor a time, such as "#  #".
    if (!m.hasMatch() || (m.captured(1).isEmpty() && m.captured(4).isEmpty())) return false;
    // A time written alone is placed on 1899-12-30.
    QDate date(1899, 12, 30);
    if (!m.captured(1).isEmpty()) {
        int a = m.captured(1).toInt(), b = m.captured(2).toInt(), c = m.captured(3).toInt();
        int y, mo, d;
        // A four-digit first part means year-month-day. Otherwise the order is month/day/year, and
        // a year of one or two digits below 30 goes to the 2000s, the rest to the 1900s. For
        // example 1/2/29 gives 2029-01-02 and 12/31/99 gives 1999-12-31.
        if (m.captured(1).size() == 4) { y = a; mo = b; d = c; }
        else { mo = a; d = b; y = c; if (m.captured(3).size() <= 2) y += (y < 30 ? 2000 : 1900); }
        date = QDate(y, mo, d);
        // An impossible day such as 2/30/2020 makes QDate invalid, and rewrite then reports the
        // date as unreadable.
        if (!date.isValid()) return false;
    }
    QTime time(0, 0);
    if (!m.captured(4).isEmpty()) {
        int h = m.captured(4).toInt();
        const int mi = m.captured(5).toInt();
        const int se = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
        const QString ampm = m.captured(7).toUpper();
        if (!ampm.isEmpty()) {
            // With AM/PM the hour must be 1 to 12. 12 AM becomes 0, 12 PM stays 12 and 1 PM
            // becomes 13.
            if (h < 1 || h > 12) return false;
            if (ampm == QLatin1String("AM") && h == 12) h = 0;
            if (ampm == QLatin1String("PM") && h != 12) h += 12;
        }
        // QTime rejects values such as 25:00 or 10:61.
        time = QTime(h, mi, se);
        if (!time.isValid()) return false;
    }
    *out = QDateTime(date, time);
    return true;
}

// ---- column types of the old DDL

enum class TypeKind { Unknown, Text, Memo, Long, Short, Byte, BigInt, Single, Double, Currency, Decimal, DateTime, Boolean, Binary, Guid };

// size applies only to Text, and precision and scale only to Decimal. raw holds the written type
// when it is not recognized.
struct ColumnType {
    TypeKind kind = TypeKind::Unknown;
    int size = 0;
    int precision = 0, scale = 0;
    // When set, parseColumnDef marks the column as an identity column.
    bool counter = false;   // COUNTER / AUTOINCREMENT as the type itself
    QString raw;            // the type as written, for unknown types
};

// Maps upper-cased type words to a kind. a1 and a2 are the first two parenthesized arguments, and
// argIsMax means the first one was MAX. Returns false for an unknown name and leaves *t untouched,
// so the caller records the raw text instead.
bool typeFromWords(const QString& words, bool hasArgs, bool argIsMax, int a1, int a2, ColumnType* t) {
    const QString w = words.toUpper();
    // VARCHAR(MAX) and its kin become Memo. Without arguments the size defaults to 255, so VARCHAR
    // gives Text of 255.
    auto text = [&](int defaultSize) {
        if (argIsMax) { t->kind = TypeKind::Memo; return; }
        t->kind = TypeKind::Text;
        t->size = hasArgs ? a1 : defaultSize;
    };
    // TEXT differs from VARCHAR: TEXT without a size is Memo, while TEXT(50) is Text of size 50.
    if (w == QLatin1String("TEXT")) {
        if (hasArgs && !argIsMax) { t->kind = TypeKind::Text; t->size = a1; } else t->kind = TypeKind::Memo;
    } else if (w == QLatin1String("VARCHAR") || w == QLatin1String("NVARCHAR") || w == QLatin1String("CHAR")
               || w == QLatin1String("NCHAR") || w == QLatin1String("STRING") || w == QLatin1String("CHARACTER VARYING")
               || w == QLatin1String("CHARACTER") || w == QLatin1String("VARCHAR2") || w == QLatin1String("ALPHANUMERIC")) {
        text(255);
    } else if (w == QLatin1String("MEMO") || w == QLatin1String("NTEXT") || w == QLatin1String("LONGTEXT")
               || w == QLatin1String("LONGCHAR") || w == QLatin1String("NOTE") || w == QLatin1String("CLOB")) {
        t->kind = TypeKind::Memo;
    } else if (w == QLatin1String("LONG") || w == QLatin1String("INT") || w == QLatin1String("INTEGER")
               || w == QLatin1String("INT4") || w == QLatin1String("INTEGER4")) {
        t->kind = TypeKind::Long;
    } else if (w == QLatin1String("SHORT") || w == QLatin1String("SMALLINT") || w == QLatin1String("INT2")
               || w == QLatin1String("INTEGER2")) {
        t->kind = TypeKind::Short;
    } else if (w == QLatin1String("BYTE") || w == QLatin1String("TINYINT") || w == QLatin1String("INTEGER1")) {
        t->kind = TypeKind::Byte;
    } else if (w == QLatin1String("BIGINT") || w == QLatin1String("INT8")) {
        t->kind = TypeKind::BigInt;
    } else if (w == QLatin1String("SINGLE") || w == QLatin1String("REAL") || w == QLatin1String("FLOAT4")
               || w == QLatin1String("IEEESINGLE")) {
        t->kind = TypeKind::Single;
    } else if (w == QLatin1String("DOUBLE") || w == QLatin1String("FLOAT") || w == QLatin1String("FLOAT8")
               || w == QLatin1String("DOUBLE PRECISION") || w == QLatin1String("NUMBER") || w == QLatin1String("IEEEDOUBLE")) {
        t->kind = TypeKind::Double;
    } else if (w == QLatin1String("CURRENCY") || w == QLatin1String("MONEY") || w == QLatin1String("SMALLMONEY")) {
        t->kind = TypeKind::Currency;
    } else if (w == QLatin1String("DECIMAL") || w == QLatin1String("NUMERIC") || w == QLatin1String("DEC")) {
        t->kind = TypeKind::Decimal;
        // Defaults to precision 18 and scale 0. DECIMAL(10) gives 10 and 0, because a2 stays 0
        // without a second argument.
        t->precision = hasArgs ? a1 : 18;
        t->scale = hasArgs ? a2 : 0;
    } else if (w == QLatin1String("DATETIME") || w == QLatin1String("DATE") || w == QLatin1String("TIME")
               || w == QLatin1String("SMALLDATETIME") || w == QLatin1String("DATETIME2") || w == QLatin1String("TIMESTAMP")) {
        t->kind = TypeKind::DateTime;
    } else if (w == QLatin1String("YESNO") || w == QLatin1String("BIT") || w == QLatin1String("LOGICAL")
               || w == QLatin1String("LOGICAL1") || w == QLatin1String("BOOLEAN") || w == QLatin1String("BOOL")) {
        t->kind = TypeKind::Boolean;
    } else if (w == QLatin1String("COUNTER") || w == QLatin1String("AUTOINCREMENT") || w == QLatin1String("IDENTITY")
               || w == QLatin1String("SERIAL")) {
        // Counter types count as Long with counter set, so the column is treated as identity.
        t->kind = TypeKind::Long;
        t->counter = true;
    } else if (w == QLatin1String("BINARY") || w == QLatin1String("VARBINARY") || w == QLatin1String("IMAGE")
               || w == QLatin1String("LONGBINARY") || w == QLatin1String("OLEOBJECT") || w == QLatin1String("GENERAL")
               || w == QLatin1String("BLOB") || w == QLatin1String("BYTEA")) {
        t->kind = TypeKind::Binary;
    } else if (w == QLatin1String("GUID") || w == QLatin1String("UNIQUEIDENTIFIER") || w == QLatin1String("UUID")) {
        t->kind = TypeKind::Guid;
    } else {
        return false;
    }
    return true;
}

bool isTextKind(TypeKind k) { return k == TypeKind::Text || k == TypeKind::Memo; }

// Words that end a type name and begin the constraints of a column.
bool isConstraintWord(const QString& w) {
    // Because IDENTITY and AUTOINCREMENT are in this set, "id AUTOINCREMENT" reads no type word.
    // The later scan of the constraints then marks the column as identity.
    static const QSet<QString> words = {
        QStringLiteral("NOT"), QStringLiteral("NULL"), QStringLiteral("DEFAULT"), QStringLiteral("PRIMARY"),
        QStringLiteral("UNIQUE"), QStringLiteral("REFERENCES"), QStringLiteral("CONSTRAINT"), QStringLiteral("CHECK"),
        QStringLiteral("IDENTITY"), QStringLiteral("COLLATE"), QStringLiteral("GENERATED"), QStringLiteral("ROWGUIDCOL"),
        QStringLiteral("WITH"), QStringLiteral("ON"), QStringLiteral("AUTOINCREMENT")};
    return words.contains(w.toUpper());
}

// Removes the old server's storage and replication options from a token range.
void stripServerOptions(Tokens& t, bool startsAfterParen = false) {
    // Edits the list in place. After each removal i is moved back, so the token that slid into
    // position i is examined too.
    for (int i = 0; i < t.size(); ++i) {
        if (t[i].kind != SqlToken::Word) continue;
        const QString w = t[i].text.toUpper();
        if (w == QLatin1String("CLUSTERED") || w == QLatin1String("NONCLUSTERED") || w == QLatin1String("ROWGUIDCOL")) {
            // Only the word itself goes; the blanks around it stay for joinTokens to merge.
            t.removeAt(i--);
        } else if (w == QLatin1String("NOT") && isWord(t, nextSig(t, i), "FOR")
                   && isWord(t, nextSig(t, nextSig(t, i)), "REPLICATION")) {
            // Erases from NOT through REPLICATION.
            const int end = nextSig(t, nextSig(t, i));
            t.erase(t.begin() + i, t.begin() + end + 1);
            --i;
        } else if (w == QLatin1String("ON") || w == QLatin1String("TEXTIMAGE_ON")) {
            // "ON [PRIMARY]" after a closing parenthesis names a file group, not a join condition
            const int group = nextSig(t, i);
            // A file group is recognized only as a bracketed name, a quoted name or PRIMARY
            // directly after ON.
            const bool named = group >= 0
                && (t[group].kind == SqlToken::Bracketed || t[group].kind == SqlToken::Quoted || isWord(t, group, "PRIMARY"));
            const int after = named ? nextSig(t, group) : -1;
            // After the group there must be nothing or a word. This keeps "ON [x] = y" in a join
            // intact, because '=' is punctuation.
            const bool alone = after < 0 || t[after].kind == SqlToken::Word;
            const int before = prevSig(t, i);
            // Only TEXTIMAGE_ON, an ON right after ')', or an ON at the start of a range that
            // follows a parenthesis counts. For example ") ON [PRIMARY]" is removed, while "JOIN b
            // ON [x]" keeps its ON.
            const bool placed = w == QLatin1String("TEXTIMAGE_ON") || isPunct(t, before, ")") || (before < 0 && startsAfterParen);
            if (named && alone && placed) {
                t.erase(t.begin() + i, t.begin() + group + 1);
                --i;
            }
        } else if (w == QLatin1String("WITH") && (isWord(t, nextSig(t, i), "NOCHECK") || isWord(t, nextSig(t, i), "CHECK"))) {
            const int end = nextSig(t, i);
            t.erase(t.begin() + i, t.begin() + end + 1);
            --i;
        } else if (w == QLatin1String("WITH") && isWord(t, nextSig(t, i), "FILLFACTOR")) {
            // For WITH FILLFACTOR = 90 the erase runs through the number. Without '=' it runs
            // through the token right after FILLFACTOR.
            int end = nextSig(t, nextSig(t, i));                  // "="
            if (isPunct(t, end, "=")) end = nextSig(t, end);      // the number
            t.erase(t.begin() + i, t.begin() + end + 1);
            --i;
        }
    }
}

// Splits [from, to) at top-level commas.
QList<QPair<int, int>> splitTopLevel(const Tokens& t, int from, int to) {
    // Returns [start, end) index pairs that include blank tokens. There is always at least one
    // pair, even for an empty range. For example "a, f(b, c)" gives two parts, because the inner
    // comma lies at depth 1.
    QList<QPair<int, int>> parts;
    int depth = 0, start = from;
    for (int i = from; i < to; ++i) {
        if (isPunct(t, i, "(")) ++depth;
        else if (isPunct(t, i, ")")) --depth;
        else if (depth == 0 && isPunct(t, i, ",")) {
            parts.append({start, i});
            start = i + 1;
        }
    }
    parts.append({start, to});
    return parts;
}

// open must index a '('. Returns the index of the ')' that brings the depth back to zero, or -1
// when the text ends first.
int matchingParen(const Tokens& t, int open) {
    int depth = 0;
    for (int i = open; i < t.size(); ++i) {
        if (isPunct(t, i, "(")) ++depth;
        else if (isPunct(t, i, ")") && --depth == 0) return i;
    }
    return -1;
}

// Holds one parsed column. seed and increment default to 1 when IDENTITY has no arguments, and
// rest holds the constraint tokens that renderColumn appends after the type.
struct ColumnDef {
    QString name;
    // True when the name was written as a bare word or is a plain ASCII name inside brackets or
    // quotes.
    bool plainName = true;
    ColumnType type;
    bool identity = false;
    qint64 seed = 1, increment = 1;
    bool hasCollate = false;
    bool inlinePrimaryKey = false;
    Tokens rest;   // constraints after the type
};

// name type[(args)] [constraints...]
ColumnDef parseColumnDef(const Tokens& all, int from, int to, const QString& sql) {
    // Works on a copy of the slice, so all indexes below are relative to `from`.
    Tokens t = all.mid(from, to - from);
    ColumnDef c;
    int i = firstSig(t);
    if (i < 0 || !identifierName(t[i], &c.name)) unsupported(QStringLiteral("A column definition without a name"), sql);
    c.plainName = t[i].kind == SqlToken::Word || isPlainIdentifier(c.name);
    // the type: one or two words
    int j = nextSig(t, i);
    QString typeWords;
    int typeEnd = j;
    if (j >= 0 && (t[j].kind == SqlToken::Word || t[j].kind == SqlToken::Bracketed || t[j].kind == SqlToken::Quoted)
        && !isConstraintWord(t[j].text)) {
        typeWords = t[j].text;
        typeEnd = nextSig(t, j);
        if (typeEnd >= 0 && t[typeEnd].kind == SqlToken::Word && !isConstraintWord(t[typeEnd].text)) {
            const QString two = typeWords + QLatin1Char(' ') + t[typeEnd].text;
            const QString u = two.toUpper();
            if (u == QLatin1String("DOUBLE PRECISION") || u == QLatin1String("CHARACTER VARYING")) {
                typeWords = two;
                typeEnd = nextSig(t, typeEnd);
            }
        }
    }
    bool hasArgs = false, argIsMax = false;
    int a1 = 0, a2 = 0;
    // The first argument is MAX or read with toInt, which gives 0 for text that is not a number. A
    // second argument gives a2, the scale.
    if (typeEnd >= 0 && isPunct(t, typeEnd, "(")) {
        const int close = matchingParen(t, typeEnd);
        if (close < 0) unsupported(QStringLiteral("A type without its closing parenthesis"), sql);
        const auto args = splitTopLevel(t, typeEnd + 1, close);
        hasArgs = true;
        const QString first = joinTokens(t, args[0].first, args[0].second).trimmed();
        argIsMax = first.compare(QLatin1String("MAX"), Qt::CaseInsensitive) == 0;
        a1 = first.toInt();
        if (args.size() > 1) a2 = joinTokens(t, args[1].first, args[1].second).trimmed().toInt();
        // When nothing follows the ')', typeEnd moves to the end of the slice, so rest is empty.
        typeEnd = nextSig(t, close);
        if (typeEnd < 0) typeEnd = t.size();
    }
    if (typeEnd < 0) typeEnd = t.size();
    // An unknown type keeps its words and arguments as written. If there was no type word at all,
    // kind stays Unknown with an empty raw text.
    if (!typeWords.isEmpty() && !typeFromWords(typeWords, hasArgs, argIsMax, a1, a2, &c.type)) {
        c.type.kind = TypeKind::Unknown;
        c.type.raw = joinTokens(t, j, typeEnd).trimmed();
    }
    if (c.type.counter) c.identity = true;
    // constraints: IDENTITY(seed, inc) and AUTOINCREMENT(seed, inc) mark the column; the rest stays
    Tokens rest = t.mid(typeEnd);
    for (int k = 0; k < rest.size(); ++k) {
        if (rest[k].kind != SqlToken::Word) continue;
        const QString w = rest[k].text.toUpper();
        // IDENTITY(100, 5) gives seed 100 and increment 5, while a bare IDENTITY keeps 1 and 1.
        // The words are removed from rest because renderColumn writes the target's own form.
        if (w == QLatin1String("IDENTITY") || w == QLatin1String("AUTOINCREMENT")) {
            c.identity = true;
            int end = k;
            const int open = nextSig(rest, k);
            if (open >= 0 && isPunct(rest, open, "(")) {
                const int close = matchingParen(rest, open);
                if (close < 0) unsupported(QStringLiteral("IDENTITY without its closing parenthesis"), sql);
                const auto args = splitTopLevel(rest, open + 1, close);
                c.seed = joinTokens(rest, args[0].first, args[0].second).trimmed().toLongLong();
                if (args.size() > 1) c.increment = joinTokens(rest, args[1].first, args[1].second).trimmed().toLongLong();
                end = close;
            }
            rest.erase(rest.begin() + k, rest.begin() + end + 1);
            --k;
        } else if (w == QLatin1String("COLLATE")) {
            c.hasCollate = true;
        } else if (w == QLatin1String("PRIMARY") && isWord(rest, nextSig(rest, k), "KEY")) {
            c.inlinePrimaryKey = true;
        }
    }
    // Tokens such as NOT FOR REPLICATION or ROWGUIDCOL inside the column constraints are dropped.
    stripServerOptions(rest);
    c.rest = rest;
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// SqlDialect

QString SqlDialect::identifier(const QString& name, SqlTarget target) {
    // Passthrough leaves a plain name bare and brackets any other name. The other targets leave a
    // plain, non-reserved name bare. PostgreSQL quotes a plain reserved name in lower case, so
    // "Order" becomes "order" in double quotes. Every remaining name is double-quoted as written,
    // for example "My Name".
    if (target == SqlTarget::Passthrough) return isPlainIdentifier(name) ? name : QLatin1Char('[') + name + QLatin1Char(']');
    if (isPlainIdentifier(name) && !reservedWords().contains(name.toLower())) return name;
    if (target == SqlTarget::PostgreSql && isPlainIdentifier(name)) return quoteName(name.toLower());
    return quoteName(name);
}

// An invalid value goes through QDateTime's own formatting. A valid one joins its date with
// detail::storedTime of the value, written as yyyy-MM-dd HH:mm:ss.
QString SqlDialect::sqliteDateText(const QDateTime& dt) {
    if (!dt.isValid()) return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return dt.date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + detail::storedTime(dt).toString(QStringLiteral("HH:mm:ss"));
}

// True when the source is exactly one significant token: any bracketed or quoted name, or a word
// that is not a statement verb. For example "Customers" gives true, while "select" and "a b" give
// false. Tokenizer errors are not caught here.
bool SqlDialect::isBareTableName(const QString& source) {
    const Tokens t = tokenizeSql(source);
    const int i = firstSig(t);
    if (i < 0 || nextSig(t, i) >= 0) return false;
    if (t[i].kind == SqlToken::Bracketed || t[i].kind == SqlToken::Quoted) return true;
    if (t[i].kind != SqlToken::Word) return false;
    static const QSet<QString> verbs = {QStringLiteral("select"), QStringLiteral("insert"), QStringLiteral("update"),
                                        QStringLiteral("delete"), QStringLiteral("create"), QStringLiteral("drop"),
                                        QStringLiteral("alter"), QStringLiteral("with"), QStringLiteral("values"),
                                        QStringLiteral("exec"), QStringLiteral("execute")};
    return !verbs.contains(t[i].text.toLower());
}

// Returns the one table a source reads from, or an empty string when there is none or more than
// one. A source the tokenizer rejects also gives an empty string.
QString SqlDialect::singleTableOf(const QString& source) {
    Tokens t;
    try {
        t = tokenizeSql(source);
    } catch (const vb::Error&) {
        return {};
    }
    int i = firstSig(t);
    if (i < 0) return {};
    QString name;
    if (isBareTableName(source)) {
        identifierName(t[i], &name);
        return name;
    }
    if (!isWord(t, i, "SELECT")) return {};
    // find FROM at depth 0
    int depth = 0, from = -1;
    // Only a FROM at depth 0 counts, so a sub-select in the column list is passed over.
    for (int k = i; k < t.size(); ++k) {
        if (isPunct(t, k, "(")) ++depth;
        else if (isPunct(t, k, ")")) --depth;
        else if (depth == 0 && isWord(t, k, "FROM")) { from = k; break; }
    }
    if (from < 0) return {};
    int k = nextSig(t, from);
    // The token after FROM must be a name and not a reserved word, so "FROM (SELECT ...)" gives an
    // empty result.
    if (k < 0 || !identifierName(t[k], &name) || (t[k].kind == SqlToken::Word && reservedWords().contains(name.toLower()))) return {};
    int after = nextSig(t, k);
    // For schema.table the table part replaces the schema in name.
    if (isPunct(t, after, ".")) {  // schema.table
        const int tbl = nextSig(t, after);
        if (tbl < 0 || !identifierName(t[tbl], &name)) return {};
        after = nextSig(t, tbl);
    }
    // an optional alias
    if (after >= 0 && (isWord(t, after, "AS"))) after = nextSig(t, nextSig(t, after));
    else if (after >= 0 && t[after].kind == SqlToken::Word && !reservedWords().contains(t[after].text.toLower()))
        after = nextSig(t, after);
    // The end of the text or a ';' right after the table or alias means a single table. For
    // example "SELECT * FROM T x" gives "T".
    if (after < 0 || isPunct(t, after, ";")) return name;
    // After one of these clauses any later FROM, JOIN or UNION rejects the source. Anything else,
    // such as a comma or a JOIN right after the table, also gives an empty result.
    for (const char* w : {"WHERE", "ORDER", "GROUP", "HAVING", "LIMIT", "OFFSET"})
        if (isWord(t, after, w)) {
            // a sub-select or a second table anywhere after makes it more than one table
            for (int m = after; m < t.size(); ++m)
                if (isWord(t, m, "FROM") || isWord(t, m, "JOIN") || isWord(t, m, "UNION")) return {};
            return name;
        }
    return {};
}

// Counts only Param tokens. A '?' inside a string, comment or quoted name belongs to that token
// and is not counted, so "a = ? AND b = '?'" gives 1.
int SqlDialect::parameterCount(const QString& sql) {
    int n = 0;
    for (const SqlToken& t : tokenizeSql(sql))
        if (t.kind == SqlToken::Param) ++n;
    return n;
}

// Each statement passes through the steps below in order, and later steps rely on earlier ones.
// For example, the TOP step looks for words that the bracket step may have produced, and the final
// render quotes only what is still Quoted.
SqlDialect::Result SqlDialect::rewrite(const QString& sql) const {
    Result result;
    const Tokens all = tokenizeSql(sql);

    // one statement per ";" at the top level
    QList<Tokens> statements;
    {
        Tokens cur;
        int depth = 0;
        for (const SqlToken& tok : all) {
            if (tok.kind == SqlToken::Punct && tok.text == QLatin1String("(")) ++depth;
            if (tok.kind == SqlToken::Punct && tok.text == QLatin1String(")")) --depth;
            // A ';' inside parentheses stays with its statement, and a ';' in a string never
            // reaches this check because it is part of the String token. A trailing ';' leaves an
            // empty last statement, which is skipped below.
            if (depth == 0 && tok.kind == SqlToken::Punct && tok.text == QLatin1String(";")) {
                statements.append(cur);
                cur.clear();
                continue;
            }
            cur.append(tok);
        }
        statements.append(cur);
    }

    // Each statement is a copy that the steps below edit in place.
    for (Tokens t : statements) {
        const int first = firstSig(t);
        if (first < 0) continue;
        // Passthrough only merges blanks and drops comments.
        if (m_target == SqlTarget::Passthrough) {
            result.statements << joinTokens(t).trimmed();
            continue;
        }
        const QString verb = t[first].kind == SqlToken::Word ? t[first].text.toUpper() : QString();

        // USE db
        if (verb == QLatin1String("USE")) {
            const int n = nextSig(t, first);
            QString db;
            if (n < 0 || !identifierName(t[n], &db)) unsupported(QStringLiteral("USE without a database name"), sql);
            result.useDatabase = db;
            continue;
        }
        // A GO standing alone is dropped as a batch separator. A GO followed by other text falls
        // through unchanged.
        if (verb == QLatin1String("GO") && nextSig(t, first) < 0) continue;
        // session switches of the old server
        if (verb == QLatin1String("SET")) {
            const int opt = nextSig(t, first);
            const int val = nextSig(t, opt);
            static const QSet<QString> switches = {
                QStringLiteral("ANSI_NULLS"), QStringLiteral("QUOTED_IDENTIFIER"), QStringLiteral("ANSI_PADDING"),
                QStringLiteral("ANSI_WARNINGS"), QStringLiteral("NOCOUNT"), QStringLiteral("ARITHABORT"),
                QStringLiteral("CONCAT_NULL_YIELDS_NULL"), QStringLiteral("NUMERIC_ROUNDABORT"), QStringLiteral("XACT_ABORT")};
            // Only the exact form SET switch ON or SET switch OFF is dropped. Any other SET goes
            // through the normal steps.
            if (opt >= 0 && t[opt].kind == SqlToken::Word && switches.contains(t[opt].text.toUpper())
                && (isWord(t, val, "ON") || isWord(t, val, "OFF")) && nextSig(t, val) < 0)
                continue;
        }
        if (verb == QLatin1String("CREATE") || verb == QLatin1String("ALTER") || verb == QLatin1String("DROP"))
            result.schemaChange = true;

        // dbo.name -> name
        for (int i = 0; i < t.size(); ++i) {
            const bool dbo = (t[i].kind == SqlToken::Word || t[i].kind == SqlToken::Bracketed)
                && t[i].text.compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0;
            if (dbo && isPunct(t, i + 1, ".")) {
                t.erase(t.begin() + i, t.begin() + i + 2);
                --i;
            }
        }

        // [name] -> name or "name"
        for (SqlToken& tok : t) {
            if (tok.kind != SqlToken::Bracketed) continue;
            // A plain, non-reserved bracketed name becomes a bare word. Any other becomes a quoted
            // name, lower-cased for PostgreSQL when plain, to match identifier(). For example
            // [Order Details] stays quoted as written, and [Select] becomes "select" on
            // PostgreSQL.
            if (isPlainIdentifier(tok.text) && !reservedWords().contains(tok.text.toLower())) {
                tok.kind = SqlToken::Word;
            } else {
                tok.kind = SqlToken::Quoted;
                if (m_target == SqlTarget::PostgreSql && isPlainIdentifier(tok.text)) tok.text = tok.text.toLower();
            }
        }

        // #date# -> timestamp literal
        for (SqlToken& tok : t) {
            if (tok.kind != SqlToken::DateLiteral) continue;
            QDateTime dt;
            // A # literal that looked like a date but cannot be parsed, such as #2/30/2020#, stops
            // the rewrite with an error.
            if (!parseDateLiteral(tok.text, &dt)) unsupported(QStringLiteral("The date #%1# cannot be read").arg(tok.text), sql);
            const QString text = sqlString(sqliteDateText(dt));
            // It becomes a Word holding a quoted yyyy-MM-dd HH:mm:ss text, with TIMESTAMP in front
            // for PostgreSQL. Later steps therefore no longer see a date literal.
            tok.kind = SqlToken::Word;
            tok.text = m_target == SqlTarget::PostgreSql ? QStringLiteral("TIMESTAMP ") + text : text;
        }

        // SELECT [DISTINCT] TOP n ... -> SELECT [DISTINCT] ... LIMIT n
        for (;;) {
            // Each pass rewrites the first SELECT that still has a TOP, outer selects before inner
            // ones. The loop ends because each pass removes one TOP or raises.
            int topAt = -1, selectAt = -1;
            for (int i = 0; i < t.size() && topAt < 0; ++i) {
                if (!isWord(t, i, "SELECT")) continue;
                int k = nextSig(t, i);
                if (isWord(t, k, "DISTINCT") || isWord(t, k, "ALL") || isWord(t, k, "DISTINCTROW")) k = nextSig(t, k);
                if (isWord(t, k, "TOP")) { topAt = k; selectAt = i; }
            }
            if (topAt < 0) break;
            int numAt = nextSig(t, topAt);
            int lastTop = numAt;
            QString count;
            // Only TOP n or TOP (n) with a number token is accepted; anything else raises.
            if (isPunct(t, numAt, "(")) {
                const int inner = nextSig(t, numAt);
                lastTop = nextSig(t, inner);
                if (inner < 0 || t[inner].kind != SqlToken::Number || !isPunct(t, lastTop, ")"))
                    unsupported(QStringLiteral("TOP needs a number"), sql);
                count = t[inner].text;
            } else if (numAt >= 0 && t[numAt].kind == SqlToken::Number) {
                count = t[numAt].text;
            } else {
                unsupported(QStringLiteral("TOP needs a number"), sql);
            }
            if (isWord(t, nextSig(t, lastTop), "PERCENT")) unsupported(QStringLiteral("TOP ... PERCENT is not supported"), sql);
            // the end of this SELECT: a closing parenthesis of an enclosing group, a UNION, or the end
            int depth = 0, end = t.size();
            for (int i = selectAt + 1; i < t.size(); ++i) {
                if (isPunct(t, i, "(")) ++depth;
                else if (isPunct(t, i, ")")) { if (depth == 0) { end = i; break; } --depth; }
                else if (depth == 0 && (isWord(t, i, "UNION") || isWord(t, i, "EXCEPT") || isWord(t, i, "INTERSECT"))) { end = i; break; }
            }
            while (end > 0 && t[end - 1].kind == SqlToken::Space) --end;
            // The LIMIT token carries its own leading blank.
            t.insert(end, {SqlToken::Word, QStringLiteral(" LIMIT ") + QString::number(count.toLongLong())});
            // The insert comes before the erase and lies after lastTop, so topAt and lastTop are
            // still valid. One blank after the count is erased with it. For example "SELECT TOP 5
            // name FROM t ORDER BY name" becomes "SELECT name FROM t ORDER BY name LIMIT 5".
            const int eraseTo = (lastTop + 1 < t.size() && t[lastTop + 1].kind == SqlToken::Space) ? lastTop + 2 : lastTop + 1;
            t.erase(t.begin() + topAt, t.begin() + eraseTo);
        }

        // True / False
        for (int i = 0; i < t.size(); ++i) {
            if (t[i].kind != SqlToken::Word) continue;
            const bool tr = t[i].text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            const bool fa = t[i].text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0;
            if (!tr && !fa) continue;
            // A qualified name such as t.True and a call such as True() are left alone. Quoted
            // names are never Word tokens, so they are untouched too.
            if (isPunct(t, prevSig(t, i), ".") || isPunct(t, nextSig(t, i), "(")) continue;
            t[i].text = m_target == SqlTarget::PostgreSql ? (tr ? QStringLiteral("TRUE") : QStringLiteral("FALSE"))
                                                          : (tr ? QStringLiteral("1") : QStringLiteral("0"));
        }

        // yes/no columns compared with or set to a number
        auto truth = [&](bool v) {
            return m_target == SqlTarget::PostgreSql ? (v ? QStringLiteral("TRUE") : QStringLiteral("FALSE"))
                                                     : (v ? QStringLiteral("1") : QStringLiteral("0"));
        };
        // replaces a (signed) integer literal at i; returns false when there is none
        auto replaceNumber = [&](int i) -> bool {
            // A leading sign is accepted, so "-1" counts as an integer literal.
            int num = i;
            if (isPunct(t, i, "-") || isPunct(t, i, "+")) num = nextSig(t, i);
            if (num < 0 || t[num].kind != SqlToken::Number) return false;
            bool ok = false;
            const qint64 v = t[num].text.toLongLong(&ok);
            // A number that does not fit qint64 or is not an integer, such as 1.5, is left as it
            // was.
            if (!ok) return false;
            // Any nonzero value counts as true, so -1 becomes TRUE on PostgreSQL and 1 on the file
            // database.
            t[num].text = truth(v != 0);
            // The sign token and any blanks before the number are erased, so the index of the
            // literal becomes i.
            if (num != i) t.erase(t.begin() + i, t.begin() + num);  // drop the sign
            return true;
        };
        // isBooleanColumn is called with lower-cased column names, and this step is skipped when
        // it is empty. For example "Active = -1" becomes "Active = TRUE" on PostgreSQL.
        if (isBooleanColumn) {
            for (int i = 0; i < t.size(); ++i) {
                if (t[i].kind != SqlToken::Word && t[i].kind != SqlToken::Quoted) continue;
                const int op = nextSig(t, i);
                if (!(isPunct(t, op, "=") || isPunct(t, op, "<>") || isPunct(t, op, "!="))) continue;
                const int v = nextSig(t, op);
                if (v < 0) continue;
                const bool looksNumeric = t[v].kind == SqlToken::Number || isPunct(t, v, "-") || isPunct(t, v, "+");
                if (!looksNumeric) continue;
                // The cheaper token checks come first, so the callback runs only for a name
                // followed by a comparison and a number.
                if (!isBooleanColumn(t[i].text.toLower())) continue;
                replaceNumber(v);
            }
            // INSERT INTO t (c1, c2, ...) VALUES (v1, v2, ...), (...)
            const int ins = firstSig(t);
            if (isWord(t, ins, "INSERT")) {
                int k = nextSig(t, ins);
                if (isWord(t, k, "INTO")) k = nextSig(t, k);
                int open = nextSig(t, k);
                if (isPunct(t, open, ".")) open = nextSig(t, nextSig(t, open));
                if (isPunct(t, open, "(")) {
                    const int close = matchingParen(t, open);
                    QStringList columns;
                    if (close > 0)
                        for (const auto& part : splitTopLevel(t, open + 1, close)) {
                            QString name;
                            const int c = nextSig(t, part.first - 1);
                            columns << (c >= 0 && c < part.second && identifierName(t[c], &name) ? name.toLower() : QString());
                        }
                    int vals = close > 0 ? nextSig(t, close) : -1;
                    if (isWord(t, vals, "VALUES")) {
                        int tuple = nextSig(t, vals);
                        while (isPunct(t, tuple, "(")) {
                            const int tclose = matchingParen(t, tuple);
                            if (tclose < 0) break;
                            const auto parts = splitTopLevel(t, tuple + 1, tclose);
                            // from the last value back, so that a removed sign keeps earlier indexes valid
                            for (int p = std::min<int>(parts.size(), columns.size()) - 1; p >= 0; --p) {
                                if (columns[p].isEmpty() || !isBooleanColumn(columns[p])) continue;
                                const int v = nextSig(t, parts[p].first - 1);
                                if (v < 0 || v >= parts[p].second) continue;
                                // only a lone literal
                                int last = v;
                                if (isPunct(t, v, "-") || isPunct(t, v, "+")) last = nextSig(t, v);
                                const int after = last < 0 ? -1 : nextSig(t, last);
                                if (last < 0 || (after >= 0 && after < parts[p].second)) continue;
                                replaceNumber(v);
                            }
                            // The close of the tuple is looked up again, because an erased sign
                            // shifted the indexes after it.
                            const int newClose = matchingParen(t, tuple);
                            const int comma = nextSig(t, newClose);
                            if (!isPunct(t, comma, ",")) break;
                            tuple = nextSig(t, comma);
                        }
                    }
                }
            }
        }

        // AS 'alias' -> AS "alias"
        for (int i = 0; i < t.size(); ++i) {
            if (!isWord(t, i, "AS")) continue;
            const int a = nextSig(t, i);
            // The String token keeps its quotes and doubled quotes, so they are stripped and
            // undone here. For example 'It''s' becomes the quoted name It's.
            if (a < 0 || t[a].kind != SqlToken::String) continue;
            QString inner = t[a].text.mid(1, t[a].text.size() - 2);
            inner.replace(QLatin1String("''"), QLatin1String("'"));
            t[a] = {SqlToken::Quoted, inner};
        }

        // LIKE on case-insensitive text (PostgreSQL cannot match patterns under that collation)
        if (m_target == SqlTarget::PostgreSql && nocaseCollation) {
            for (int i = 0; i < t.size(); ++i) {
                // Only a simple left operand is handled: a quoted name or a non-reserved word,
                // with NOT stepped over. For example "name NOT LIKE 'a%'" becomes name COLLATE
                // "default" NOT ILIKE 'a%'.
                if (!isWord(t, i, "LIKE")) continue;
                int left = prevSig(t, i);
                if (isWord(t, left, "NOT")) left = prevSig(t, left);
                if (left < 0 || !(t[left].kind == SqlToken::Quoted
                                  || (t[left].kind == SqlToken::Word && !reservedWords().contains(t[left].text.toLower()))))
                    continue;
                t[i].text = QStringLiteral("ILIKE");
                t.insert(left + 1, {SqlToken::Word, QStringLiteral(" COLLATE \"default\"")});
                // The inserted token lies before LIKE, so LIKE moved to i+1. This step moves onto
                // it, and the loop's own increment then passes it.
                ++i;
            }
        }

        // DDL
        QStringList extra;  // statements after the main one
        auto renderName = [&](const QString& name) { return identifier(name, m_target); };
        // Writes "name type constraints" for one column. forAlter is set for ALTER TABLE ... ADD
        // COLUMN. Every target other than PostgreSQL gets the file database spelling.
        auto renderColumn = [&](const ColumnDef& c, bool forAlter) -> QString {
            QString type;
            const bool pg = m_target == SqlTarget::PostgreSql;
            switch (c.type.kind) {
            // A size of 0, from VARCHAR(0) or an argument that is not a number, falls back to 255.
            case TypeKind::Text: type = (pg ? QStringLiteral("varchar(%1)") : QStringLiteral("VARCHAR(%1)")).arg(c.type.size > 0 ? c.type.size : 255); break;
            case TypeKind::Memo: type = pg ? QStringLiteral("text") : QStringLiteral("LONGTEXT"); break;
            case TypeKind::Long: type = pg ? QStringLiteral("integer") : QStringLiteral("INTEGER"); break;
            case TypeKind::Short: type = pg ? QStringLiteral("smallint") : QStringLiteral("SMALLINT"); break;
            case TypeKind::Byte: type = pg ? QStringLiteral("smallint") : QStringLiteral("TINYINT"); break;
            case TypeKind::BigInt: type = pg ? QStringLiteral("bigint") : QStringLiteral("BIGINT"); break;
            case TypeKind::Single: type = pg ? QStringLiteral("real") : QStringLiteral("REAL"); break;
            case TypeKind::Double: type = pg ? QStringLiteral("double precision") : QStringLiteral("DOUBLE"); break;
            case TypeKind::Currency: type = pg ? QStringLiteral("numeric(19,4)") : QStringLiteral("CURRENCY"); break;
            case TypeKind::Decimal: type = (pg ? QStringLiteral("numeric(%1,%2)") : QStringLiteral("DECIMAL(%1,%2)")).arg(c.type.precision).arg(c.type.scale); break;
            case TypeKind::DateTime: type = pg ? QStringLiteral("timestamp") : QStringLiteral("DATETIME"); break;
            case TypeKind::Boolean: type = pg ? QStringLiteral("boolean") : QStringLiteral("BOOLEAN"); break;
            case TypeKind::Binary: type = pg ? QStringLiteral("bytea") : QStringLiteral("BLOB"); break;
            case TypeKind::Guid: type = pg ? QStringLiteral("uuid") : QStringLiteral("GUID"); break;
            // An unknown type is written as it was read, which may be empty when the column had no
            // type word.
            case TypeKind::Unknown: type = c.type.raw; break;
            }
            Tokens rest = c.rest;
            QString s = renderName(c.name) + QLatin1Char(' ');
            // On the file database an identity column is always written as INTEGER PRIMARY KEY
            // AUTOINCREMENT, whatever its declared type. A PRIMARY KEY in rest would repeat the
            // key, and a bare NULL is dropped with it.
            if (c.identity) {
                if (!pg) {
                    if (forAlter) unsupported(QStringLiteral("The file database cannot add an autoincrement column to an existing table"), sql);
                    s += QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
                    // the key is declared here already
                    for (int k = 0; k < rest.size(); ++k) {
                        if (isWord(rest, k, "PRIMARY") && isWord(rest, nextSig(rest, k), "KEY")) {
                            const int end = nextSig(rest, k);
                            rest.erase(rest.begin() + k, rest.begin() + end + 1);
                            --k;
                        } else if (isWord(rest, k, "NULL") && !isWord(rest, prevSig(rest, k), "NOT")) {
                            rest.removeAt(k--);
                        }
                    }
                } else {
                    // On PostgreSQL bigint and smallint keep their size, and every other kind
                    // becomes integer. For example IDENTITY(100, 5) gives " GENERATED BY DEFAULT
                    // AS IDENTITY (START WITH 100 INCREMENT BY 5)".
                    s += (c.type.kind == TypeKind::BigInt ? QStringLiteral("bigint") : c.type.kind == TypeKind::Short ? QStringLiteral("smallint") : QStringLiteral("integer"))
                        + QStringLiteral(" GENERATED BY DEFAULT AS IDENTITY");
                    if (c.seed != 1 || c.increment != 1)
                        s += QStringLiteral(" (START WITH %1 INCREMENT BY %2)").arg(c.seed).arg(c.increment);
                    // Removes a bare NULL, leaving NOT NULL in place.
                    for (int k = 0; k < rest.size(); ++k)
                        if (isWord(rest, k, "NULL") && !isWord(rest, prevSig(rest, k), "NOT")) rest.removeAt(k--);
                }
            } else {
                s += type;
                // Text columns get NOCASE on the file database, and hl_nocase on PostgreSQL only
                // when nocaseCollation is set. An explicit COLLATE keeps the one written.
                if (isTextKind(c.type.kind) && !c.hasCollate) {
                    if (!pg) s += QStringLiteral(" COLLATE NOCASE");
                    else if (nocaseCollation) s += QStringLiteral(" COLLATE hl_nocase");
                }
            }
            const QString tail = joinTokens(rest).trimmed();
            if (!tail.isEmpty()) s += QLatin1Char(' ') + tail;
            return s;
        };
        // On PostgreSQL this stores the mixed-case spelling of plain names that differ from their
        // lower-case form. For example a column CustomerID of table Customers gives COMMENT ON
        // COLUMN Customers.CustomerID IS 'CustomerID'. The table comment is written only when
        // withTable is set, as it is for CREATE TABLE.
        auto spellingComments = [&](const QString& table, const QList<ColumnDef>& cols, bool withTable) {
            if (m_target != SqlTarget::PostgreSql) return;
            if (!isPlainIdentifier(table)) return;
            if (withTable && table != table.toLower())
                extra << QStringLiteral("COMMENT ON TABLE %1 IS %2").arg(renderName(table), sqlString(table));
            for (const ColumnDef& c : cols)
                if (c.plainName && isPlainIdentifier(c.name) && c.name != c.name.toLower() && !reservedWords().contains(c.name.toLower()))
                    extra << QStringLiteral("COMMENT ON COLUMN %1.%2 IS %3").arg(renderName(table), renderName(c.name), sqlString(c.name));
        };

        if (verb == QLatin1String("CREATE")) {
            int k = nextSig(t, first);
            // Only CREATE TABLE is handled here. CREATE INDEX, CREATE VIEW and the like go through
            // the general path below.
            if (isWord(t, k, "TABLE")) {
                int nameAt = nextSig(t, k);
                // IF NOT EXISTS: three steps move from IF past NOT and EXISTS to the name.
                if (isWord(t, nameAt, "IF")) nameAt = nextSig(t, nextSig(t, nextSig(t, nameAt)));  // IF NOT EXISTS
                QString table;
                if (nameAt < 0 || !identifierName(t[nameAt], &table)) unsupported(QStringLiteral("CREATE TABLE without a table name"), sql);
                const int open = nextSig(t, nameAt);
                if (!isPunct(t, open, "(")) unsupported(QStringLiteral("CREATE TABLE without its column list"), sql);
                const int close = matchingParen(t, open);
                if (close < 0) unsupported(QStringLiteral("CREATE TABLE without its closing parenthesis"), sql);
                QList<ColumnDef> cols;
                QList<Tokens> constraints;
                // A part that starts with a constraint keyword is kept as a table constraint with
                // its server options removed. Any other non-empty part is parsed as a column, and
                // an empty part, such as after a trailing comma, is skipped.
                for (const auto& part : splitTopLevel(t, open + 1, close)) {
                    const int f = nextSig(t, part.first - 1);
                    if (f < 0 || f >= part.second) continue;
                    if (isWord(t, f, "CONSTRAINT") || isWord(t, f, "PRIMARY") || isWord(t, f, "FOREIGN")
                        || isWord(t, f, "UNIQUE") || isWord(t, f, "CHECK")) {
                        Tokens c = t.mid(part.first, part.second - part.first);
                        stripServerOptions(c);
                        constraints.append(c);
                    } else {
                        cols.append(parseColumnDef(t, part.first, part.second, sql));
                    }
                }
                QStringList defs;
                QString identityColumn;
                for (const ColumnDef& c : cols) {
                    // When several columns are identity columns, the last one decides.
                    if (c.identity) identityColumn = c.name;
                }
                for (const ColumnDef& c : cols) defs << renderColumn(c, false);
                for (const Tokens& c : constraints) {
                    // on the file database the autoincrement column is the key already
                    if (m_target == SqlTarget::Sqlite && !identityColumn.isEmpty()) {
                        int p = firstSig(c);
                        if (isWord(c, p, "CONSTRAINT")) p = nextSig(c, nextSig(c, p));
                        if (isWord(c, p, "PRIMARY")) {
                            // Steps from PRIMARY over KEY to the '(' of the key column list.
                            const int open2 = nextSig(c, nextSig(c, p));
                            const int close2 = matchingParen(c, open2);
                            const auto keyCols = close2 > 0 ? splitTopLevel(c, open2 + 1, close2) : QList<QPair<int, int>>();
                            QString only;
                            if (keyCols.size() == 1) {
                                const int kc = nextSig(c, keyCols[0].first - 1);
                                if (kc >= 0 && kc < keyCols[0].second) identifierName(c[kc], &only);
                            }
                            if (only.compare(identityColumn, Qt::CaseInsensitive) == 0) continue;
                            unsupported(QStringLiteral("The file database needs the autoincrement column to be the whole primary key"), sql);
                        }
                    }
                    defs << joinTokens(c).trimmed();
                }
                // Options after the column list are stripped with startsAfterParen set, so a
                // leading "ON [PRIMARY]" is removed.
                Tokens tail = t.mid(close + 1);
                stripServerOptions(tail, true);
                // the table name as the target reads it
                Tokens headTokens = t.mid(0, open);
                // nameAt lies before open, so it indexes the same token in headTokens. That token
                // is replaced by the name as identifier() renders it.
                headTokens[nameAt] = {SqlToken::Word, renderName(table)};
                const QString head = joinTokens(headTokens).trimmed();
                // The head (CREATE TABLE, an optional IF NOT EXISTS and the name), the column and
                // constraint definitions, then any remaining tail text.
                result.statements << head + QStringLiteral(" (") + defs.join(QStringLiteral(", ")) + QLatin1Char(')')
                                         + (joinTokens(tail).trimmed().isEmpty() ? QString() : QLatin1Char(' ') + joinTokens(tail).trimmed());
                spellingComments(table, cols, true);
                // The COMMENT statements follow the CREATE, so they run once the table exists.
                result.statements << extra;
                continue;
            }
        }
        if (verb == QLatin1String("ALTER") && isWord(t, nextSig(t, first), "TABLE")) {
            stripServerOptions(t);
            // By this point the dbo. prefix has already been removed, so the name is the second
            // significant token after ALTER.
            const int nameAt = nextSig(t, nextSig(t, first));
            QString table;
            if (nameAt < 0 || !identifierName(t[nameAt], &table)) unsupported(QStringLiteral("ALTER TABLE without a table name"), sql);
            const int action = nextSig(t, nameAt);
            if (isWord(t, action, "ADD")) {
                int defAt = nextSig(t, action);
                const bool constraint = isWord(t, defAt, "CONSTRAINT") || isWord(t, defAt, "PRIMARY")
                    || isWord(t, defAt, "FOREIGN") || isWord(t, defAt, "UNIQUE") || isWord(t, defAt, "CHECK");
                // Constraints added to an existing table are passed on as written on PostgreSQL,
                // and raise on the file database.
                if (constraint) {
                    if (m_target == SqlTarget::Sqlite)
                        unsupported(QStringLiteral("The file database cannot add a constraint to the existing table %1").arg(table), sql);
                    result.statements << joinTokens(t).trimmed();
                    continue;
                }
                if (isWord(t, defAt, "COLUMN")) defAt = nextSig(t, defAt);
                QList<ColumnDef> cols;
                // With ADD, each column, even in a comma list such as "ADD a INT, b TEXT", becomes
                // its own ALTER TABLE ... ADD COLUMN statement.
                for (const auto& part : splitTopLevel(t, defAt, t.size())) cols.append(parseColumnDef(t, part.first, part.second, sql));
                for (const ColumnDef& c : cols)
                    result.statements << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(renderName(table), renderColumn(c, true));
                spellingComments(table, cols, false);
                result.statements << extra;
                continue;
            }
            // On PostgreSQL, ALTER COLUMN becomes a TYPE change and, depending on what follows the
            // type, a nullability change. Other ALTER TABLE actions, such as DROP COLUMN, go
            // through the general path.
            if (isWord(t, action, "ALTER") && isWord(t, nextSig(t, action), "COLUMN")) {
                if (m_target == SqlTarget::Sqlite)
                    unsupported(QStringLiteral("The file database cannot change the type of a column of %1").arg(table), sql);
                const int defAt = nextSig(t, nextSig(t, action));
                const ColumnDef c = parseColumnDef(t, defAt, t.size(), sql);
                ColumnDef typeDef = c;
                // The type is rendered without identity or constraints, and then the "name "
                // prefix is cut off. For example "Price MONEY NOT NULL" gives TYPE numeric(19,4),
                // followed by a separate SET NOT NULL statement.
                typeDef.identity = false;
                typeDef.rest.clear();
                QString typeOnly = renderColumn(typeDef, true);
                typeOnly = typeOnly.mid(renderName(c.name).size() + 1);
                result.statements << QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE %3").arg(renderName(table), renderName(c.name), typeOnly);
                // NOT NULL gives SET NOT NULL, and any other NULL in the text gives DROP NOT NULL.
                // Without either, nullability is left as it is.
                const QString rest = joinTokens(c.rest).trimmed().toUpper();
                if (rest.contains(QLatin1String("NOT NULL")))
                    result.statements << QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 SET NOT NULL").arg(renderName(table), renderName(c.name));
                else if (rest.contains(QLatin1String("NULL")))
                    result.statements << QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 DROP NOT NULL").arg(renderName(table), renderName(c.name));
                continue;
            }
        }

        // render: identifiers as the target reads them
        for (SqlToken& tok : t) {
            // Names still marked Quoted are written with double quotes. They become Word tokens
            // carrying their quotes, and joinTokens writes Word tokens exactly as stored.
            if (tok.kind == SqlToken::Quoted) {
                tok.kind = SqlToken::Word;
                tok.text = quoteName(tok.text);
            }
        }
        result.statements << joinTokens(t).trimmed();
    }
    return result;
}

}  // namespace ado
