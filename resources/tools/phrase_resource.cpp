// Turns a phrase table kept as UTF-8 TSV (one row per key, 17 TAB-separated cells) into
// the embedded form the programs read: UTF-16LE with a byte-order mark, CRLF after every
// row. Checks the table on the way and refuses a broken one with the line that is wrong.
// Given a key list (a file of HL_PHRASE(KEY) lines, as the program compiles it), the table
// must hold exactly those keys in that order.
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cstdio>

namespace {
int fail(const QString& message) {
    std::fprintf(stderr, "%s\n", qPrintable(message));
    return 1;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 && args.size() != 4) return fail(QStringLiteral("usage: phrase-resource TABLE.tsv OUTPUT [KEYLIST]"));
    QStringList expectedKeys;
    if (args.size() == 4) {
        QFile keyFile(args[3]);
        if (!keyFile.open(QIODevice::ReadOnly)) return fail(args[3] + QStringLiteral(": cannot read: ") + keyFile.errorString());
        static const QRegularExpression entry(QStringLiteral("^\\s*HL_PHRASE\\((\\w+)\\)"), QRegularExpression::MultilineOption);
        auto it = entry.globalMatch(QString::fromUtf8(keyFile.readAll()));
        while (it.hasNext()) expectedKeys << it.next().captured(1);
        if (expectedKeys.isEmpty()) return fail(args[3] + QStringLiteral(": no keys"));
    }
    QStringList tableKeys;
    QFile in(args[1]);
    if (!in.open(QIODevice::ReadOnly)) return fail(args[1] + QStringLiteral(": cannot read: ") + in.errorString());
    const QByteArray bytes = in.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) return fail(args[1] + QStringLiteral(": remove the byte-order mark"));
    const QString text = QString::fromUtf8(bytes);
    if (text.contains(QLatin1Char('\r'))) return fail(args[1] + QStringLiteral(": rows must end in LF only"));

    static const QRegularExpression keyPattern(QStringLiteral("^LNG[A-Z0-9_]+$"));
    QSet<QString> seen;
    QString out(QChar(0xFEFF));
    const QStringList rows = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString& row = rows[i];
        const QString where = args[1] + QLatin1Char(':') + QString::number(i + 1) + QStringLiteral(": ");
        if (row.isEmpty()) {
            if (i == rows.size() - 1) break;  // the final line end
            return fail(where + QStringLiteral("empty row"));
        }
        const QStringList cells = row.split(QLatin1Char('\t'));
        if (cells.size() != 17) return fail(where + QStringLiteral("%1 cells, 17 expected").arg(cells.size()));
        if (!keyPattern.match(cells[0]).hasMatch()) return fail(where + QStringLiteral("bad key \"%1\"").arg(cells[0]));
        if (seen.contains(cells[0].toUpper())) return fail(where + QStringLiteral("duplicate key %1").arg(cells[0]));
        seen.insert(cells[0].toUpper());
        tableKeys << cells[0];
        if (cells[4].isEmpty()) return fail(where + QStringLiteral("the English text of %1 is empty").arg(cells[0]));
        out += row + QStringLiteral("\r\n");
    }
    if (!expectedKeys.isEmpty()) {
        for (qsizetype i = 0; i < std::max(expectedKeys.size(), tableKeys.size()); ++i) {
            const QString want = i < expectedKeys.size() ? expectedKeys[i] : QStringLiteral("(no more keys)");
            const QString have = i < tableKeys.size() ? tableKeys[i] : QStringLiteral("(no more rows)");
            if (want != have)
                return fail(args[1] + QLatin1Char(':') + QString::number(i + 1) + QStringLiteral(": key %1 expected by %2, the table has %3")
                                                                                      .arg(want, args[3], have));
        }
    }
    QFile o(args[2]);
    if (!o.open(QIODevice::WriteOnly)) return fail(args[2] + QStringLiteral(": cannot write: ") + o.errorString());
    o.write(reinterpret_cast<const char*>(out.utf16()), out.size() * 2);
    return 0;
}
