#pragma once
// The reader of the statements of a download answer. The service sends each record as SQL
// text; none of that text runs. The reader takes from it the list (the customer:projects
// tblMeta1 or the service items tblMeta2), the row's key (a condition on the list's own
// columns) and the values, and writes the program's own statement for them: the list and
// its columns named as the database spells them, keywords and operators of its own, every
// value a bound parameter. Whatever it cannot read in this way is refused.
//
// What it reads:
//   query:  SELECT <literal>
//           SELECT <literal | COUNT(*) | COUNT(column) | column> FROM list
//                  [WHERE condition] [ORDER BY column [ASC|DESC], ...]
//   change: INSERT INTO list (column, ...) VALUES (literal, ...)
//           UPDATE list SET column = literal, ... [WHERE condition]
//   condition: comparisons (=, <>, !=, <, >, <=, >=, [NOT] LIKE, [NOT] BETWEEN ... AND ...)
//           of columns and literals, IS [NOT] NULL, joined by AND, OR, NOT and parentheses,
//           NOTs and parentheses nested at most 16 deep.
//   literal: 'text' ('' for an apostrophe), a number with its sign, NULL, TRUE, FALSE.
//   names: plain, or in [brackets] or "double quotes" as a whole; one final ";" may follow.
// No comments, no second statement, no other table, function, subquery or character.
// A change names its row: an UPDATE's condition holds "key = literal" beside its other
// parts joined by AND (not under OR or NOT), the key being the list's own id, the service's
// id or the name. Every value a change stores fits its column: a text no longer than the
// column, without NUL or other control characters but the tab, and without the characters that
// reorder or hide text (format characters such as U+202E, U+200B and U+FEFF, the line and
// paragraph separators, noncharacters such as U+FFFF); a whole number within the
// range of an integer column; a number within the range of a currency column; no text in
// a number column. A statement is at most kMaxDownloadStatementChars characters and
// kMaxDownloadStatementTerms terms long, so that reading it costs little whatever it holds.
#include "platform/ado/constants.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <map>
#include <optional>

namespace hl {

struct DownloadStatement {
    // The program's statement; empty for a query of a literal alone, which needs none.
    QString sql;
    QVariantList values;  // its parameters, in order
    // A query whose column is a literal: that value (the query only says whether a row is there).
    std::optional<QVariant> literal;
};

// A column of a list: its name as the database spells it, and its type and size as the
// database reports them (adEmpty: not known, only texts are looked at).
struct DownloadColumn {
    DownloadColumn(const QString& n, ado::DataTypeEnum t = ado::adEmpty, qint32 s = 0) : name(n), type(t), size(s) {}
    QString name;
    ado::DataTypeEnum type;
    qint32 size;
};
// The columns of each list (1: tblMeta1, 2: tblMeta2).
using DownloadListColumns = std::map<int, QList<DownloadColumn>>;

// The longest statement read, in characters, and in terms (names, literals, operators). The
// longest change the lists can take (every column given, every text at its longest with
// each character an apostrophe written twice) is about 2,000 characters and 40 terms.
constexpr qsizetype kMaxDownloadStatementChars = 8192;
constexpr qsizetype kMaxDownloadStatementTerms = 512;

// Why a text from a download is not stored as it stands: it holds a control character (but
// tab, CR and LF), a format character, a line or paragraph separator or a noncharacter, named
// with its number; empty when it holds none.
QString fncHiddenCharacter(QStringView text);

// Reads a statement of a download answer: a query (line 1 of a record) or a change (lines
// 2 and 3). Nothing, with why in *why, when it cannot be read.
std::optional<DownloadStatement> fncReadDownloadStatement(QStringView text, bool query, const DownloadListColumns& columns,
                                                          QString* why);
inline std::optional<DownloadStatement> fncReadDownloadStatement(const QString& text, bool query, const DownloadListColumns& columns,
                                                                 QString* why) {
    return fncReadDownloadStatement(QStringView(text), query, columns, why);
}

}  // namespace hl
