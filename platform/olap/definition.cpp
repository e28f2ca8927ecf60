/*
 * Reads the provider's CREATE CUBE and INSERT INTO texts into a CubeDef and an InsertDef. A small
 * Lexer splits a text into bracketed names, bare words and single punctuation characters, and both
 * parsers walk its tokens with next() and peek(). parseCreateCube builds dimensions, levels and
 * measures and rejects repeated names and malformed time dimensions. parseInsertInto needs the
 * CubeDef already parsed: resolveTarget matches each bracketed target against it, the SELECT is
 * kept verbatim from its first word, and selectColumnSources pairs the SELECT's columns with the
 * targets. Every failure is thrown as vb::Error with BadDefinition, or BadConnectionString for the
 * connection string.
 */
#include "platform/olap/definition.h"

#include "platform/olap/errors.h"

#include <QSet>

namespace olap {

namespace {

// Every error of this file carries the source "MSOLAP"; being [[noreturn]] lets callers such as
// levelType end without a return.
[[noreturn]] void fail(qint32 number, const QString& text) { throw vb::Error(number, text, QStringLiteral("MSOLAP")); }

// A default Token is End, so next() at the end of the text returns an End token whose pos is the
// text's size.
struct Token {
    enum Kind { Name, Word, Punct, End } kind = End;
    QString text;
    // parseInsertInto cuts the SELECT statement out of the original text from this position.
    qsizetype pos = 0;  // where it begins in the text
};

// Keeps only a reference to the text, so the text must outlive the lexer; both parsers pass their
// own parameter.
class Lexer {
public:
    explicit Lexer(const QString& text) : m_text(text) {}

    Token next() {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace()) ++m_pos;
        Token t;
        t.pos = m_pos;
        if (m_pos >= m_text.size()) return t;
        const QChar c = m_text[m_pos];
        // A bracketed name ends at the first single "]"; a doubled "]]" stands for one "]", the
        // reverse of bracketed(). For example, "[a]]b]" gives the name a]b. A bracket left open
        // fails with BadDefinition.
        if (c == QLatin1Char('[')) {
            ++m_pos;
            QString name;
            for (;;) {
                if (m_pos >= m_text.size())
                    fail(err::BadDefinition, QStringLiteral("A name in square brackets is not closed: [") + name);
                if (m_text[m_pos] == QLatin1Char(']')) {
                    if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == QLatin1Char(']')) {
                        name += QLatin1Char(']');
                        m_pos += 2;
                        continue;
                    }
                    ++m_pos;
                    break;
                }
                name += m_text[m_pos++];
            }
            t.kind = Token::Name;
            t.text = name;
            return t;
        }
        // Letters, digits and "_" make one Word, so keywords, bare names and numbers such as 2025
        // all come out as Words and are told apart only by the parser.
        if (c.isLetterOrNumber() || c == QLatin1Char('_')) {
            const qsizetype start = m_pos;
            while (m_pos < m_text.size() && (m_text[m_pos].isLetterOrNumber() || m_text[m_pos] == QLatin1Char('_'))) ++m_pos;
            t.kind = Token::Word;
            t.text = m_text.mid(start, m_pos - start);
            return t;
        }
        // Any other character, such as "(", "," or ".", or a quote, is one Punct token of a single
        // character.
        ++m_pos;
        t.kind = Token::Punct;
        t.text = c;
        return t;
    }

    // Rewinds after reading, so a lexing failure such as an unclosed bracket is thrown by peek()
    // as well.
    Token peek() {
        const qsizetype saved = m_pos;
        Token t = next();
        m_pos = saved;
        return t;
    }

private:
    const QString& m_text;
    qsizetype m_pos = 0;
};

// Keywords match without regard to case and only as bare Words: a bracketed [CREATE] is a name,
// never the keyword.
bool isWord(const Token& t, const char* word) {
    return t.kind == Token::Word && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}
bool isPunct(const Token& t, char c) { return t.kind == Token::Punct && t.text == QLatin1Char(c); }

QString describe(const Token& t) {
    switch (t.kind) {
    case Token::End: return QStringLiteral("the end of the text");
    case Token::Name: return QLatin1Char('[') + t.text + QLatin1Char(']');
    default: return QLatin1Char('"') + t.text + QLatin1Char('"');
    }
}

void expectWord(Lexer& lx, const char* word, const QString& where) {
    const Token t = lx.next();
    if (!isWord(t, word))
        fail(err::BadDefinition, QStringLiteral("%1: %2 expected, found %3").arg(where, QLatin1String(word), describe(t)));
}

// Accepts a bare word as well as a bracketed name, so CREATE CUBE Sales ( ... ) parses; INSERT
// INTO targets accept bracketed names only.
QString expectName(Lexer& lx, const QString& where) {
    const Token t = lx.next();
    if (t.kind != Token::Name && t.kind != Token::Word)
        fail(err::BadDefinition, QStringLiteral("%1: a name expected, found %2").arg(where, describe(t)));
    return t.text;
}

// ALL is handled by the caller before this is reached; any word other than these five fails.
LevelType levelType(const QString& word) {
    static const QList<QPair<const char*, LevelType>> types = {
        {"YEAR", LevelType::Year}, {"QUARTER", LevelType::Quarter}, {"MONTH", LevelType::Month},
        {"WEEK", LevelType::Week}, {"DAY", LevelType::Day}};
    for (const auto& [name, type] : types)
        if (word.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return type;
    fail(err::BadDefinition, QStringLiteral("Unknown level type %1").arg(word));
}

}  // namespace

// For example, a]b gives "[a]]b]", which the Lexer reads back as a]b.
QString bracketed(const QString& name) {
    QString inner = name;
    inner.replace(QLatin1String("]"), QLatin1String("]]"));
    return QLatin1Char('[') + inner + QLatin1Char(']');
}

QStringList selectColumnSources(const QString& select) {
    // Walks the text once: quotes and brackets are skipped whole, commas and FROM count only
    // outside parentheses.
    QStringList items;
    QString current;
    int depth = 0;
    qsizetype i = 0;
    const qsizetype n = select.size();
    // Matches a keyword only as a whole word: the characters on both sides must be neither
    // letters, digits nor "_", so "FROMX" or "X_FROM" do not end the column list.
    auto wordAt = [&](qsizetype at, QLatin1String word) {
        if (at + word.size() > n || select.mid(at, word.size()).compare(word, Qt::CaseInsensitive) != 0) return false;
        const auto boundary = [&](qsizetype p) { return p < 0 || p >= n || !(select[p].isLetterOrNumber() || select[p] == QLatin1Char('_')); };
        return boundary(at - 1) && boundary(at + word.size());
    };
    while (i < n && select[i].isSpace()) ++i;
    if (!wordAt(i, QLatin1String("SELECT"))) return {};
    // Steps past the six letters of SELECT.
    i += 6;
    bool ended = false;
    while (i < n) {
        const QChar c = select[i];
        // A quoted or bracketed piece is copied whole up to its first closing character, so commas
        // and FROM inside it do not count; an unclosed one makes the list empty.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[') || c == QLatin1Char('`')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            const qsizetype start = i++;
            while (i < n && select[i] != close) ++i;
            if (i >= n) return {};
            ++i;
            current += select.mid(start, i - start);
            continue;
        }
        if (c == QLatin1Char('(')) ++depth;
        // A ")" with no "(" before it makes the list empty.
        if (c == QLatin1Char(')') && --depth < 0) return {};
        if (depth == 0 && c == QLatin1Char(',')) {
            items << current;
            current.clear();
            ++i;
            continue;
        }
        // Only a FROM outside parentheses ends the list, so the FROM of a subquery in a column
        // stays part of that column.
        if (depth == 0 && wordAt(i, QLatin1String("FROM"))) {
            ended = true;
            break;
        }
        current += c;
        ++i;
    }
    // A statement without a FROM at the outer level gives no sources at all.
    if (!ended) return {};
    items << current;
    QStringList sources;
    for (QString item : std::as_const(items)) {
        item = item.simplified();
        // DISTINCT or ALL can only follow SELECT, so they are taken off the first item only.
        if (sources.isEmpty()) {
            for (const char* word : {"DISTINCT ", "ALL "})
                if (item.startsWith(QLatin1String(word), Qt::CaseInsensitive)) item = item.mid(qstrlen(word));
        }
        // "expression AS alias": the alias names the column
        const qsizetype as = item.lastIndexOf(QLatin1String(" as "), -1, Qt::CaseInsensitive);
        // The item has been simplified, so " as " finds the last alias with single spaces around
        // it. For example, "SUM(h) AS [Total Hours]" gives Total Hours.
        if (as > 0) {
            QString alias = item.mid(as + 4).trimmed();
            const bool quoted = alias.size() > 1 && QStringLiteral("'\"[`").contains(alias.front()) &&
                                QStringLiteral("'\"]`").contains(alias.back());
            if (quoted) alias = alias.mid(1, alias.size() - 2);
            // An unquoted alias containing a space is no alias, so the whole item stays, as in "a
            // AS b c".
            if (!alias.isEmpty() && (quoted || !alias.contains(QLatin1Char(' ')))) item = alias;
        }
        // An empty column, as in "SELECT a,, b FROM t", makes the whole list empty.
        if (item.isEmpty()) return {};
        sources << item;
    }
    return sources;
}

// The reader's own error keeps its description but is thrown again with BadConnectionString.
ado::ConnectionString parseProviderString(const QString& text) {
    try {
        return ado::ConnectionString::parse(text, ado::ConnectionString::Reading::Strict);
    } catch (const vb::Error& e) {
        fail(err::BadConnectionString, e.description());
    }
}

// The cube name may be bare or bracketed. Each pass of the main loop reads one DIMENSION or one
// MEASURE, and then the "," or ")" that follows it. A cube with no dimensions passes, but one with
// no measure fails.
CubeDef parseCreateCube(const QString& text) {
    Lexer lx(text);
    const QString where = QStringLiteral("CREATE CUBE");
    expectWord(lx, "CREATE", where);
    expectWord(lx, "CUBE", where);
    CubeDef cube;
    cube.name = expectName(lx, where);
    if (!isPunct(lx.next(), '(')) fail(err::BadDefinition, QStringLiteral("CREATE CUBE: \"(\" expected after the cube name"));
    QSet<QString> dimensionNames;
    QSet<QString> measureNames;
    for (;;) {
        Token t = lx.next();
        if (isWord(t, "DIMENSION")) {
            DimensionDef d;
            d.name = expectName(lx, where);
            if (dimensionNames.contains(d.name))
                fail(err::BadDefinition, QStringLiteral("Two dimensions are named [%1]").arg(d.name));
            dimensionNames.insert(d.name);
            // TYPE after a dimension name accepts only TIME; any other word there fails.
            if (isWord(lx.peek(), "TYPE")) {
                lx.next();
                expectWord(lx, "TIME", QStringLiteral("DIMENSION [%1]").arg(d.name));
                d.type = DimensionType::Time;
            }
            bool haveAll = false;
            QSet<QString> levelNames;
            // Levels follow their dimension after commas. A comma followed by something other than
            // LEVEL is consumed all the same, and the loop stops. For ", MEASURE" this leaves the
            // Word MEASURE for the check below.
            while (isPunct(lx.peek(), ',')) {
                lx.next();
                if (!isWord(lx.peek(), "LEVEL")) break;
                lx.next();
                LevelDef level;
                level.name = expectName(lx, QStringLiteral("DIMENSION [%1]").arg(d.name));
                // An ALL level is allowed only once and only before every other level. Its name
                // goes to allName, never into levels, but it still takes part in the check for
                // repeated level names.
                bool isAll = false;
                if (isWord(lx.peek(), "TYPE")) {
                    lx.next();
                    const QString type = expectName(lx, QStringLiteral("LEVEL [%1]").arg(level.name));
                    // Types are read with expectName, so [YEAR] and YEAR both work.
                    if (type.compare(QLatin1String("ALL"), Qt::CaseInsensitive) == 0) isAll = true;
                    else level.type = levelType(type);
                }
                if (levelNames.contains(level.name))
                    fail(err::BadDefinition,
                         QStringLiteral("Two levels of dimension [%1] are named [%2]").arg(d.name, level.name));
                levelNames.insert(level.name);
                if (isAll) {
                    if (haveAll || !d.levels.isEmpty())
                        fail(err::BadDefinition, QStringLiteral("The ALL level of dimension [%1] must be its first").arg(d.name));
                    haveAll = true;
                    d.allName = level.name;
                } else {
                    d.levels.append(level);
                }
            }
            // A dimension must have at least one level below its ALL level.
            if (d.levels.isEmpty()) fail(err::BadDefinition, QStringLiteral("Dimension [%1] has no level").arg(d.name));
            // In a time dimension, every level needs a time type and the last level must be DAY.
            // The order of the levels above DAY is not checked here.
            if (d.type == DimensionType::Time) {
                for (const LevelDef& l : d.levels)
                    if (l.type == LevelType::Regular)
                        fail(err::BadDefinition,
                             QStringLiteral("Level [%1] of time dimension [%2] has no time type").arg(l.name, d.name));
                if (d.levels.last().type != LevelType::Day)
                    fail(err::BadDefinition, QStringLiteral("The last level of time dimension [%1] must be a DAY level").arg(d.name));
            }
            cube.dimensions.append(d);
            // After a comma consumed by the level loop, a Word (DIMENSION or MEASURE) starts the
            // next pass. Anything else is read as the separator, so ")" ends the cube and a name
            // fails below.
            t = lx.peek();
            if (t.kind == Token::Word) continue;  // DIMENSION or MEASURE after a comma
            t = lx.next();
        } else if (isWord(t, "MEASURE")) {
            MeasureDef m;
            m.name = expectName(lx, where);
            if (measureNames.contains(m.name)) fail(err::BadDefinition, QStringLiteral("Two measures are named [%1]").arg(m.name));
            measureNames.insert(m.name);
            // A measure needs FUNCTION COUNT or FUNCTION SUM. The token after the function must be
            // "," or ")".
            expectWord(lx, "FUNCTION", QStringLiteral("MEASURE [%1]").arg(m.name));
            const Token f = lx.next();
            if (isWord(f, "COUNT")) m.function = MeasureFunction::Count;
            else if (isWord(f, "SUM")) m.function = MeasureFunction::Sum;
            else fail(err::BadDefinition, QStringLiteral("MEASURE [%1]: COUNT or SUM expected, found %2").arg(m.name, describe(f)));
            cube.measures.append(m);
            t = lx.next();
        } else {
            fail(err::BadDefinition, QStringLiteral("CREATE CUBE: DIMENSION or MEASURE expected, found %1").arg(describe(t)));
        }
        if (isPunct(t, ',')) continue;
        if (isPunct(t, ')')) break;
        fail(err::BadDefinition, QStringLiteral("CREATE CUBE: \",\" or \")\" expected, found %1").arg(describe(t)));
    }
    // Nothing may follow the closing parenthesis.
    if (lx.next().kind != Token::End) fail(err::BadDefinition, QStringLiteral("CREATE CUBE: text after the closing parenthesis"));
    if (cube.measures.isEmpty()) fail(err::BadDefinition, QStringLiteral("CREATE CUBE: the cube has no measure"));
    return cube;
}

namespace {

// The two-part form [d].[l] finds only levels. The one-part form finds measures, whole time
// dimensions and levels of regular dimensions, so a time level can never be named alone. Names
// compare with case. A one-part name that matches both a measure and a level fails as ambiguous.
Target resolveTarget(const CubeDef& cube, const QStringList& parts) {
    const QString shown = parts.size() == 2 ? bracketed(parts[0]) + QLatin1Char('.') + bracketed(parts[1]) : bracketed(parts[0]);
    QList<Target> found;
    if (parts.size() == 2) {
        for (int d = 0; d < cube.dimensions.size(); ++d) {
            if (cube.dimensions[d].name != parts[0]) continue;
            for (int l = 0; l < cube.dimensions[d].levels.size(); ++l)
                if (cube.dimensions[d].levels[l].name == parts[1]) {
                    Target t;
                    // Every target inside a time dimension gets kind TimeDimension, whichever of
                    // its levels is named.
                    t.kind = cube.dimensions[d].type == DimensionType::Time ? Target::TimeDimension : Target::Level;
                    t.dimension = d;
                    t.level = l;
                    found.append(t);
                }
        }
    } else {
        const QString& name = parts[0];
        for (int m = 0; m < cube.measures.size(); ++m)
            if (cube.measures[m].name == name) {
                Target t;
                t.kind = Target::Measure;
                t.measure = m;
                found.append(t);
            }
        for (int d = 0; d < cube.dimensions.size(); ++d) {
            const DimensionDef& dim = cube.dimensions[d];
            if (dim.type == DimensionType::Time) {
                if (dim.name == name) {
                    Target t;
                    t.kind = Target::TimeDimension;
                    t.dimension = d;
                    // A time dimension named alone fills its last level, which parseCreateCube
                    // made DAY.
                    t.level = static_cast<int>(dim.levels.size()) - 1;
                    found.append(t);
                }
                continue;
            }
            for (int l = 0; l < dim.levels.size(); ++l)
                if (dim.levels[l].name == name) {
                    Target t;
                    t.dimension = d;
                    t.level = l;
                    found.append(t);
                }
        }
    }
    if (found.isEmpty()) fail(err::BadDefinition, QStringLiteral("INSERT INTO: %1 names nothing in the cube").arg(shown));
    if (found.size() > 1)
        fail(err::BadDefinition, QStringLiteral("INSERT INTO: %1 names more than one level or measure of the cube").arg(shown));
    return found.first();
}

}  // namespace

// The cube name compares without regard to case, unlike the target names. Targets must be
// bracketed names separated by commas. Any bare words between ")" and SELECT, such as OPTIONS, are
// skipped, but a name or punctuation there fails.
InsertDef parseInsertInto(const QString& text, const CubeDef& cube) {
    Lexer lx(text);
    const QString where = QStringLiteral("INSERT INTO");
    expectWord(lx, "INSERT", where);
    expectWord(lx, "INTO", where);
    InsertDef def;
    def.cube = expectName(lx, where);
    if (def.cube.compare(cube.name, Qt::CaseInsensitive) != 0)
        fail(err::BadDefinition, QStringLiteral("INSERT INTO names cube %1, but the cube made is %2").arg(bracketed(def.cube), bracketed(cube.name)));
    if (!isPunct(lx.next(), '(')) fail(err::BadDefinition, QStringLiteral("INSERT INTO: \"(\" expected after the cube name"));
    for (;;) {
        QStringList parts;
        Token t = lx.next();
        if (t.kind != Token::Name) fail(err::BadDefinition, QStringLiteral("INSERT INTO: a name in square brackets expected, found %1").arg(describe(t)));
        parts << t.text;
        if (isPunct(lx.peek(), '.')) {
            lx.next();
            t = lx.next();
            if (t.kind != Token::Name) fail(err::BadDefinition, QStringLiteral("INSERT INTO: a level name expected after [%1].").arg(parts[0]));
            parts << t.text;
        }
        def.targets.append(resolveTarget(cube, parts));
        t = lx.next();
        if (isPunct(t, ',')) continue;
        if (isPunct(t, ')')) break;
        fail(err::BadDefinition, QStringLiteral("INSERT INTO: \",\" or \")\" expected, found %1").arg(describe(t)));
    }
    // OPTIONS and its words, up to SELECT
    for (;;) {
        const Token t = lx.next();
        if (t.kind == Token::End) fail(err::BadDefinition, QStringLiteral("INSERT INTO: no SELECT statement follows the target list"));
        if (isWord(t, "SELECT")) {
            // The SELECT is kept as written, from its first letter to the end of the text, with
            // the original spacing.
            def.select = text.mid(t.pos);
            break;
        }
        if (t.kind != Token::Word) fail(err::BadDefinition, QStringLiteral("INSERT INTO: SELECT expected, found %1").arg(describe(t)));
    }
    def.sources = selectColumnSources(def.select);
    // Sources only make sense one per target: with 3 targets and "SELECT * FROM t", the single
    // source "*" does not match and the list is cleared.
    if (def.sources.size() != def.targets.size()) def.sources.clear();
    // every level and measure filled at most once
    for (int a = 0; a < def.targets.size(); ++a)
        for (int b = a + 1; b < def.targets.size(); ++b) {
            const Target &x = def.targets[a], &y = def.targets[b];
            // Two measure targets clash when they name the same measure. Other targets clash when
            // they share a dimension and a level. Because every target in a time dimension has
            // kind TimeDimension, any two targets in one time dimension clash, for example [Date]
            // and [Date].[Day].
            const bool same = x.kind == Target::Measure ? (y.kind == Target::Measure && x.measure == y.measure)
                                                        : (y.kind != Target::Measure && x.dimension == y.dimension &&
                                                           (x.level == y.level || x.kind == Target::TimeDimension));
            if (same) fail(err::BadDefinition, QStringLiteral("INSERT INTO fills the same level or measure twice"));
        }
    return def;
}

}  // namespace olap
