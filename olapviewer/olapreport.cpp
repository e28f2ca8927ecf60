#include "olapviewer/olapreport.h"

#include "common/runtime/errorhandling.h"
#include "olapviewer/viewer.h"
#include "platform/vb/error.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextDocument>
#include <limits>

namespace hl::cv {

namespace {

const QString kSeparator = QStringLiteral("***");
const QString kHeaderSeparator = QStringLiteral("XYZ");
const QString kPlaceholder = QStringLiteral("XXX");
const QString kEscapedMark = QStringLiteral("%");

// The keys of a connection string whose value begins with the folder or server.
const QRegularExpression& sourceKey() {
    static const QRegularExpression re(QStringLiteral("(data source|location)\\s*=\\s*"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

bool endsValue(const QString& text, qsizetype at) {
    if (at >= text.size()) return true;
    const QChar c = text.at(at);
    return c == QLatin1Char(';') || c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('"') ||
           c == QLatin1Char('\'') || c == QLatin1Char(']') || c == QLatin1Char('<');
}

// Replaces `from` by `to` where it stands as the value (or the folder part of the value) of a
// connection string's data source or location; a member, title or caption holding the same
// text is left as it is.
QString replaceSource(const QString& text, const QString& from, const QString& to) {
    if (from.isEmpty() || text.isEmpty()) return text;
    QString out;
    qsizetype done = 0;
    auto it = sourceKey().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype value = m.capturedEnd();
        if (value < done) continue;
        if (QStringView(text).mid(value).startsWith(from, Qt::CaseSensitive) && endsValue(text, value + from.size())) {
            out += QStringView(text).mid(done, value - done);
            out += to;
            done = value + from.size();
        }
    }
    out += QStringView(text).mid(done);
    return out;
}

QString escaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('%')) out += QStringLiteral("%25");
        else if (c == QLatin1Char('*')) out += QStringLiteral("%2A");
        else if (c == QLatin1Char('Z')) out += QStringLiteral("%5A");
        else out += c;
    }
    return out;
}

QString unescaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QStringView next = QStringView(text).mid(i, 3);
        if (next == QLatin1String("%25")) out += QLatin1Char('%');
        else if (next == QLatin1String("%2A")) out += QLatin1Char('*');
        else if (next == QLatin1String("%5A")) out += QLatin1Char('Z');
        else {
            out += text.at(i);
            continue;
        }
        i += 2;
    }
    return out;
}

bool breaksFields(const QString& text) { return text.contains(kSeparator) || text.endsWith(QLatin1Char('*')); }

template <typename Int>
Int wholeNumber(const QString& field) {
    bool ok = false;
    const qlonglong value = field.trimmed().toLongLong(&ok);
    if (!ok) throw vb::Error(vb::err::TypeMismatch, QStringLiteral("Type mismatch"));
    if (value < std::numeric_limits<Int>::min() || value > std::numeric_limits<Int>::max())
        throw vb::Error(vb::err::Overflow, QStringLiteral("Overflow"));
    return static_cast<Int>(value);
}

}  // namespace

QString fncReportFolder() {
    return strCubeFolder + (blnXPLayout ? QStringLiteral("/ReportsXP") : QStringLiteral("/Reports2K"));
}

QString fncReportDataSource() { return blnServerMode ? strServerName : strCubeFolder; }

QString fncDecodeReportText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    // Windows-1252: Latin-1 but for the printable characters in 0x80 to 0x9F.
    static const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString out;
    out.reserve(bytes.size());
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        out += (u >= 0x80 && u < 0xA0) ? QChar(high[u - 0x80]) : QChar(u);
    }
    return out;
}

QString fncReportNameProblem(const QString& name) {
    if (name.isEmpty()) return QStringLiteral("The report has no name.");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("\"%1\" is no file name.").arg(name);
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return QStringLiteral("A report name cannot hold \"/\" or \"\\\".");
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return QStringLiteral("A report name cannot hold control characters.");
    }
    if ((name + QStringLiteral(".txt")).toUtf8().size() > 255) return QStringLiteral("The report name is too long.");
    return {};
}

bool fncHasDescriptionToShow(const QString& description) {
    if (description.trimmed().isEmpty()) return false;
    QTextDocument document;
    if (Qt::mightBeRichText(description)) document.setHtml(description);
    else document.setPlainText(description);
    // A picture stands as U+FFFC in the plain text and counts as something to show.
    for (const QChar c : document.toPlainText())
        if (!c.isSpace()) return true;
    return false;
}

QString cOLAPReport::Key() const { return CubeName + QLatin1Char('-') + ViewName; }

QString cOLAPReport::fileText(bool xpLayout, const QString& dataSource) const {
    const QString graph = replaceSource(GraphXML, dataSource, kPlaceholder);
    const QString pivot = replaceSource(PivotXML, dataSource, kPlaceholder);
    bool escape = breaksFields(pivot) || (xpLayout && breaksFields(graph));
    for (const QString* member : {&ReportDescription, &ReportType, &ReportCategory})
        escape = escape || breaksFields(*member) || member->contains(kHeaderSeparator);
    auto text = [escape](const QString& s) { return escape ? escaped(s) : s; };

    QString body;
    if (xpLayout) {
        body = text(graph) + kSeparator + text(pivot) + kSeparator + QString::number(ViewType) + kSeparator;
    } else {
        body = text(pivot) + kSeparator + QString::number(ViewType) + kSeparator + QString::number(GraphType) + kSeparator +
               QString::number(GraphListIndex);
    }
    QString header = text(ReportDescription) + kHeaderSeparator + text(ReportType) + kHeaderSeparator +
                     text(ReportCategory) + kHeaderSeparator;
    if (escape) header += kEscapedMark + kHeaderSeparator;
    return body + kSeparator + header;
}

void cOLAPReport::readText(const QString& text, bool xpLayout, const QString& dataSource, const QString& provider) {
    const QStringList fields = text.split(kSeparator);
    const QString header = fields.size() > 4 ? fields.at(4) : QString();
    const QStringList parts = header.split(kHeaderSeparator);
    const bool escape = parts.size() == 5 && parts.at(3) == kEscapedMark && parts.at(4).isEmpty();
    auto field = [&](int i) {
        if (i >= fields.size()) throw vb::Error(vb::err::SubscriptOutOfRange, QStringLiteral("Subscript out of range"));
        return escape ? unescaped(fields.at(i)) : fields.at(i);
    };

    if (xpLayout) {
        GraphXML = field(0);
        PivotXML = field(1);
        // The provider the report was saved with gives way to the one in use now.
        const qsizetype p = PivotXML.toUpper().indexOf(QStringLiteral("PROVIDER=MSOLAP"));
        const qsizetype end = p < 0 ? -1 : PivotXML.indexOf(QLatin1Char(';'), p);
        if (end >= 0 && !provider.isEmpty()) PivotXML.replace(p, end - p, provider);
        ViewType = wholeNumber<qint32>(field(2));
    } else {
        PivotXML = field(0);
        ViewType = wholeNumber<qint32>(field(1));
        GraphType = wholeNumber<qint16>(field(2));
        GraphListIndex = wholeNumber<qint16>(field(3));
    }
    PivotXML = replaceSource(PivotXML, kPlaceholder, dataSource);
    GraphXML = replaceSource(GraphXML, kPlaceholder, dataSource);

    if (escape) {
        ReportDescription = unescaped(parts.at(0));
        ReportType = unescaped(parts.at(1));
        ReportCategory = unescaped(parts.at(2));
    } else if (header.size() > 9 && parts.size() == 4) {
        ReportDescription = parts.at(0);
        ReportType = parts.at(1);
        ReportCategory = parts.at(2);
    }
}

void cOLAPReport::SaveReport() {
    const QString path = fncReportFolder() + QLatin1Char('/') + strCurrentCubeName + QLatin1Char('/') + ViewName +
                         QStringLiteral(".txt");
    subLogStep(QStringLiteral("Writing report to ") + path);
    const QString problem = fncReportNameProblem(ViewName);
    if (!problem.isEmpty()) throw vb::Error(52, problem);
    if (!QFileInfo(path).dir().exists())
        throw vb::Error(vb::err::PathNotFound, QStringLiteral("The folder %1 does not exist.").arg(QFileInfo(path).path()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw vb::Error(vb::err::PathFileAccess, file.errorString());
    const QByteArray bytes = fileText(blnXPLayout, fncReportDataSource()).toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw vb::Error(vb::err::PathFileAccess, file.errorString());
    file.close();
    FilePath = path;
}

void cOLAPReport::ReadReport(const QFileInfo& textFile) {
    subLogStep(QStringLiteral("Reading report from ") + textFile.filePath());
    ViewName = textFile.fileName();
    if (ViewName.endsWith(QStringLiteral(".txt"))) ViewName.chop(4);
    QFile file(textFile.filePath());
    if (!file.open(QIODevice::ReadOnly)) throw vb::Error(vb::err::FileNotFound, file.errorString());
    const QString text = fncDecodeReportText(file.readAll());
    CubeName = strCurrentCubeName;
    readText(text, blnXPLayout, fncReportDataSource(), strProvider);
    FilePath = textFile.filePath();
}

}  // namespace hl::cv
