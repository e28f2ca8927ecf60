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

// The columns of each list (1: tblMeta1, 2: tblMeta2) as the database spells them.
using DownloadListColumns = std::map<int, QStringList>;

// Reads a statement of a download answer: a query (line 1 of a record) or a change (lines
// 2 and 3). Nothing, with why in *why, when it cannot be read.
std::optional<DownloadStatement> fncReadDownloadStatement(QStringView text, bool query, const DownloadListColumns& columns,
                                                          QString* why);
inline std::optional<DownloadStatement> fncReadDownloadStatement(const QString& text, bool query, const DownloadListColumns& columns,
                                                                 QString* why) {
    return fncReadDownloadStatement(QStringView(text), query, columns, why);
}

}  // namespace hl
