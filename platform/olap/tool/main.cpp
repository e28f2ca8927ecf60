// olap-cube: looks into a cube file.
//
//   olap-cube info FILE
//       the cube's name, its dimensions with their levels and member counts, its measures
//   olap-cube query FILE --rows D.L --columns D.L [--filter D.L=KEY ...] --measure M
//       the cross-tab of one measure, TAB-separated: a header line with the column members'
//       captions and "Total", one line per row member with its caption first, and a "Total"
//       line. D.L names a dimension and one of its levels ("Customer.Customer", or
//       "[Date - Week].[Week]" for names with dots); KEY is a member key (see cube.h).
#include "platform/olap/connection.h"
#include "platform/olap/errors.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

namespace {

int usage(QTextStream& err) {
    err << "usage: olap-cube info FILE\n"
           "       olap-cube query FILE --rows D.L --columns D.L [--filter D.L=KEY ...] --measure M\n";
    return 2;
}

// Splits a D.L field into dimension and level. The bracketed form "[Date - Week].[Week]" finds
// "].[" at 12, so the dimension is the 11 characters from 1 ("Date - Week") and the level is the 4
// characters from 15, before the closing bracket ("Week").
bool splitField(const QString& text, QString& dim, QString& level) {
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype mid = text.indexOf(QLatin1String("].["));
        if (mid < 0 || !text.endsWith(QLatin1Char(']'))) return false;
        dim = text.mid(1, mid - 1);
        level = text.mid(mid + 3, text.size() - mid - 4);
        return true;
    }
    // The plain form splits at the last dot, so "A.B.C" gives dimension "A.B" and level "C". A
    // leading dot, a trailing dot or no dot at all is refused.
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == text.size() - 1) return false;
    dim = text.left(dot);
    level = text.mid(dot + 1);
    return true;
}

// A null or invalid cell prints as an empty field. Doubles print with up to 15 significant digits,
// so sums show no float noise beyond that.
QString cellText(const QVariant& v) {
    if (v.isNull() || !v.isValid()) return QString();
    if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

// Tabs and line breaks in a caption become spaces, so a caption can't break the TAB-separated
// layout.
QString oneLine(QString s) {
    for (QChar& c : s)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) c = QLatin1Char(' ');
    return s;
}

// Any level type not listed prints as REGULAR.
const char* typeText(olap::LevelType t) {
    switch (t) {
    case olap::LevelType::Year: return "YEAR";
    case olap::LevelType::Quarter: return "QUARTER";
    case olap::LevelType::Month: return "MONTH";
    case olap::LevelType::Week: return "WEEK";
    case olap::LevelType::Day: return "DAY";
    default: return "REGULAR";
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments();
    // The program name is args[0], so a command and a FILE make at least three arguments.
    if (args.size() < 3) return usage(err);
    const QString command = args[1];
    const QString file = args[2];
    try {
        if (command == QLatin1String("info")) {
            if (args.size() != 3) return usage(err);
            const auto cube = olap::Cube::open(file);
            out << "Cube\t" << cube->name() << "\n";
            for (const olap::Dimension& d : cube->dimensions()) {
                out << "Dimension\t" << d.name << (d.type == olap::DimensionType::Time ? "\tTIME" : "") << "\n";
                // Each dimension is listed with its ALL level first, which always counts one
                // member, then its own levels with their member counts.
                out << "  Level\t" << d.allName << "\tALL\t1\n";
                for (const olap::Level& l : d.levels)
                    out << "  Level\t" << l.name << "\t" << typeText(l.type) << "\t" << l.members.size() << "\n";
            }
            for (const olap::MeasureDef& m : cube->measures())
                out << "Measure\t" << m.name << "\t" << (m.function == olap::MeasureFunction::Count ? "COUNT" : "SUM") << "\n";
            return 0;
        }
        if (command != QLatin1String("query")) return usage(err);
        olap::Query q;
        QString measure;
        // Every option takes the next argument as its value, and a trailing option without one
        // prints the usage. A repeated --rows or --columns adds one more field to that axis. A
        // repeated --measure keeps the last value.
        for (int i = 3; i < args.size(); ++i) {
            const QString& opt = args[i];
            if (i + 1 >= args.size()) return usage(err);
            const QString value = args[++i];
            if (opt == QLatin1String("--rows") || opt == QLatin1String("--columns")) {
                olap::FieldRef f;
                if (!splitField(value, f.dimension, f.level)) return usage(err);
                (opt == QLatin1String("--rows") ? q.rows : q.columns).append(f);
            } else if (opt == QLatin1String("--filter")) {
                // The split is at the first '=', so a key may itself contain '='.
                const qsizetype eq = value.indexOf(QLatin1Char('='));
                olap::FilterRef f;
                if (eq < 0 || !splitField(value.left(eq), f.dimension, f.level)) return usage(err);
                f.keys << value.mid(eq + 1);
                q.filters.append(f);
            } else if (opt == QLatin1String("--measure")) {
                measure = value;
            } else {
                return usage(err);
            }
        }
        if (q.rows.isEmpty() || q.columns.isEmpty() || measure.isEmpty()) return usage(err);
        q.measures << measure;
        const auto cube = olap::Cube::open(file);
        const olap::CrossTab t = cube->query(q);
        out << "";
        // A tuple of several fields shows its captions joined by " / ".
        for (const olap::AxisTuple& c : t.columns) out << "\t" << oneLine(c.captions.join(QLatin1String(" / ")));
        out << "\tTotal\n";
        for (int r = 0; r < t.rows.size(); ++r) {
            out << oneLine(t.rows[r].captions.join(QLatin1String(" / ")));
            // Measure index 0 is the only measure the query asks for.
            for (int c = 0; c < t.columns.size(); ++c) out << "\t" << cellText(t.cell(r, c, 0));
            out << "\t" << cellText(t.rowTotal(r, 0)) << "\n";
        }
        out << "Total";
        for (int c = 0; c < t.columns.size(); ++c) out << "\t" << cellText(t.columnTotal(c, 0));
        out << "\t" << cellText(t.grandTotal(0)) << "\n";
        return 0;
    } catch (const vb::Error& e) {
        out.flush();
        err << "olap-cube: " << e.description() << "\n";
        return 1;
    }
}
