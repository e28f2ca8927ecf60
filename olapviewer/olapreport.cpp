#include "olapviewer/olapreport.h"

#include "common/runtime/errorhandling.h"
#include "olapviewer/viewer.h"
#include "platform/ado/connectionstring.h"
#include "platform/vb/error.h"
#include "platform/win/filewrite.h"

#include <QCryptographicHash>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTextDocument>
#include <QXmlStreamReader>
#include <algorithm>
#include <cerrno>
#include <limits>
#include <sys/stat.h>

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

bool isQuote(QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); }

// Where a connection-string value that begins at `at` ends (after its closing quote), and the
// value itself without quotes.
qsizetype valueEnd(const QString& text, qsizetype at, QString* value) {
    const qsizetype n = text.size();
    if (at < n && isQuote(text.at(at))) {
        const QChar q = text.at(at);
        qsizetype i = at + 1;
        while (i < n) {
            if (text.at(i) == q) {
                if (i + 1 < n && text.at(i + 1) == q) {
                    *value += q;
                    i += 2;
                    continue;
                }
                return i + 1;
            }
            *value += text.at(i++);
        }
        return n;
    }
    qsizetype i = at;
    while (i < n && text.at(i) != QLatin1Char(';') && text.at(i) != QLatin1Char('<') && text.at(i) != QLatin1Char('\n')) ++i;
    *value = text.mid(at, i - at);
    return i;
}

// Replaces the folder or server `from` by the placeholder where it stands as the value (or
// the folder part of the value) of a connection string's data source or location, quoted or
// not; a member, title or caption holding the same text is left as it is.
QString sourceToPlaceholder(const QString& text, const QString& from) {
    if (from.isEmpty() || text.isEmpty()) return text;
    QString out;
    qsizetype done = 0;
    auto it = sourceKey().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        qsizetype value = m.capturedEnd();
        if (value < done) continue;
        QString needle = from;
        if (value < text.size() && isQuote(text.at(value))) {
            // inside quotes the quote character stands doubled
            const QChar q = text.at(value++);
            needle.replace(q, QString(2, q));
        }
        if (QStringView(text).mid(value).startsWith(needle, Qt::CaseSensitive) && endsValue(text, value + needle.size())) {
            out += QStringView(text).mid(done, value - done);
            out += kPlaceholder;
            done = value + needle.size();
        }
    }
    out += QStringView(text).mid(done);
    return out;
}

// Puts the folder or server `to` back where the placeholder begins a data source or location
// value; the whole value is then written again, quoted as the folder needs (a folder holding
// ";" or quotes), whether it was saved quoted or not.
QString placeholderToSource(const QString& text, const QString& to) {
    if (text.isEmpty()) return text;
    QString out;
    qsizetype done = 0;
    auto it = sourceKey().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype value = m.capturedEnd();
        if (value < done) continue;
        const qsizetype content = value < text.size() && isQuote(text.at(value)) ? value + 1 : value;
        if (!QStringView(text).mid(content).startsWith(kPlaceholder) || !endsValue(text, content + kPlaceholder.size()))
            continue;
        QString whole;
        const qsizetype end = valueEnd(text, value, &whole);
        out += QStringView(text).mid(done, value - done);
        out += ado::ConnectionString::quoteValue(to + whole.mid(kPlaceholder.size()));
        done = end;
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

// Whether an XML text declares a document type before its first element: a layout the
// windows write never does, and its entities could be made to grow without end when read.
bool declaresDocumentType(const QString& xml) {
    if (!xml.contains(QLatin1String("<!"))) return false;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::DTD: return true;
        case QXmlStreamReader::StartElement:
        case QXmlStreamReader::Invalid: return false;
        default: break;
        }
    }
    return false;
}

[[noreturn]] void noReport(qint32 number, const QString& why) {
    throw vb::Error(number, QStringLiteral("It is no report: ") + why);
}

bool breaksFields(const QString& text) { return text.contains(kSeparator) || text.endsWith(QLatin1Char('*')); }

// A field holding a whole number; `what` names it for the message.
template <typename Int>
Int wholeNumber(const QString& field, const char* what) {
    bool ok = false;
    const qlonglong value = field.trimmed().toLongLong(&ok);
    const QString shown = field.size() > 40 ? field.left(40) + QStringLiteral("...") : field;
    if (!ok) noReport(vb::err::TypeMismatch, QStringLiteral("its %1 \"%2\" is no whole number.").arg(QLatin1String(what), shown));
    if (value < std::numeric_limits<Int>::min() || value > std::numeric_limits<Int>::max())
        noReport(vb::err::Overflow, QStringLiteral("its %1 %2 is out of range.").arg(QLatin1String(what), shown));
    return static_cast<Int>(value);
}

}  // namespace

QString fncReportFolder() {
    return strCubeFolder + (blnXPLayout ? QStringLiteral("/ReportsXP") : QStringLiteral("/Reports2K"));
}

namespace {

// Longest folder name made from a cube's name, in UTF-8 bytes: well below the 255 bytes a
// name may have on every file system, with room for the hash that keeps long names apart.
constexpr qsizetype kMostFolderNameBytes = 160;
// The hexadecimal digits of the hash that ends a long name's folder name.
constexpr qsizetype kHashDigits = 20;

bool isHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
           || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

QString escaped(char16_t u) {
    if (u < 0x100) return QLatin1Char('%') + QString::number(u, 16).rightJustified(2, QLatin1Char('0')).toUpper();
    return QStringLiteral("%u") + QString::number(u, 16).rightJustified(4, QLatin1Char('0')).toUpper();
}

// The name's folder-name form, one piece per character of the name (a surrogate pair is one
// character): separators, control characters and lone surrogates written as "%XX" or "%uXXXX",
// and "." and ".." as "%2E"; a "%" that could be read as the start of such an escape (before a
// hex digit, "u", "U" or "~") is written "%25". The pieces read back to one name only, so two
// names never share a form; "%~" never stands in a form, which leaves it to mark a cut name.
QStringList escapedPieces(const QString& cube) {
    if (cube.isEmpty()) return {QStringLiteral("%")};
    if (cube == QLatin1String(".") || cube == QLatin1String("..")) return QStringList(cube.size(), QStringLiteral("%2E"));
    QStringList out;
    out.reserve(cube.size());
    for (qsizetype i = 0; i < cube.size(); ++i) {
        const QChar c = cube.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < cube.size() && cube.at(i + 1).isLowSurrogate()) {
            out << cube.mid(i, 2);
            ++i;
        } else if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || c == QLatin1Char('/') || c == QLatin1Char('\\') || c.isSurrogate()) {
            out << escaped(u);
        } else if (c == QLatin1Char('%') && i + 1 < cube.size()
                   && (isHexDigit(cube.at(i + 1)) || cube.at(i + 1).toLower() == QLatin1Char('u') || cube.at(i + 1) == QLatin1Char('~'))) {
            out << escaped(u);
        } else {
            out << QString(c);
        }
    }
    return out;
}

// The folder name that earlier versions gave a name too long to stand as it is (a hash of the
// name's letter-case-free form, so that names differing in case shared it); empty for a name
// that stands as it is. Only for finding the folders they made.
QString olderLongFolderName(const QString& cube) {
    const QString name = escapedPieces(cube).join(QString());
    if (name.toUtf8().size() <= kMostFolderNameBytes) return {};
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(cube.toCaseFolded().toUtf8(), QCryptographicHash::Sha256).toHex().left(16).toUpper());
    const qsizetype room = kMostFolderNameBytes - hash.size() - 2;
    QString start;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < name.size();) {
        const qsizetype n = name.at(i) == QLatin1Char('%') ? (name.mid(i + 1, 1) == QLatin1String("u") ? 6 : 3)
                            : name.at(i).isHighSurrogate()   ? 2
                                                             : 1;
        const QString piece = name.mid(i, n);
        const qsizetype b = piece.toUtf8().size();
        if (bytes + b > room) break;
        start += piece;
        bytes += b;
        i += n;
    }
    return start + QStringLiteral("%~") + hash;
}

bool sameFolderIgnoringCase(const QString& folder, const QString& own, const QString& older) {
    return folder.compare(own, Qt::CaseInsensitive) == 0 || (!older.isEmpty() && folder.compare(older, Qt::CaseInsensitive) == 0);
}

}  // namespace

QString fncCubeFolderName(const QString& cube) {
    const QStringList pieces = escapedPieces(cube);
    const QString name = pieces.join(QString());
    if (name.toUtf8().size() <= kMostFolderNameBytes) return name;
    // Too long: whole pieces of the start of the name, then "%~" and a hash of the name's exact
    // code units, so that names differing anywhere, also past the cut, keep apart.
    QByteArray units;  // UTF-16LE, the same on every machine that shares the folder
    units.reserve(cube.size() * 2);
    for (const QChar c : cube) units.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(units, QCryptographicHash::Sha256).toHex().left(kHashDigits));
    const qsizetype room = kMostFolderNameBytes - hash.size() - 2;
    QString start;
    qsizetype bytes = 0;
    for (const QString& piece : pieces) {
        const qsizetype b = piece.toUtf8().size();
        if (bytes + b > room) break;
        start += piece;
        bytes += b;
    }
    return start + QStringLiteral("%~") + hash;
}

QStringList fncCubeReportFolders(const QString& cube) {
    const QString root = fncReportFolder();
    const QString own = fncCubeFolderName(cube);
    const QString older = olderLongFolderName(cube);
    // The other cubes listed: a folder that is one's own, or that could be as much theirs as
    // this cube's, is not taken over.
    QList<std::pair<QString, QString>> others;
    QSet<QString> othersOwn;
    for (const QString& other : dicCubes.Keys()) {
        if (other == cube) continue;
        others.append({fncCubeFolderName(other), olderLongFolderName(other)});
        othersOwn.insert(others.last().first);
    }
    QStringList found;
    for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        if (name == own) {
            found.prepend(root + QLatin1Char('/') + name);
            continue;
        }
        if (!sameFolderIgnoringCase(name, own, older) || othersOwn.contains(name)) continue;
        const bool shared = std::any_of(others.cbegin(), others.cend(),
                                        [&](const auto& o) { return sameFolderIgnoringCase(name, o.first, o.second); });
        if (!shared) found.append(root + QLatin1Char('/') + name);
    }
    return found;
}

QString fncCubeReportFolder(const QString& cube) {
    const QStringList found = fncCubeReportFolders(cube);
    return found.isEmpty() ? fncReportFolder() + QLatin1Char('/') + fncCubeFolderName(cube) : found.first();
}

QString fncMakeFolder(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) return {};
    const QString above = info.path();
    if (above != path && !above.isEmpty()) {
        const QString why = fncMakeFolder(above);
        if (!why.isEmpty()) return why;
    }
    if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0) return {};
    const int error = errno;
    if (QFileInfo(path).isDir()) return {};
    return QStringLiteral("The folder %1 cannot be made: %2").arg(QDir::toNativeSeparators(path), qt_error_string(error));
}

QString fncMakeCubeReportFolder(const QString& cube) {
    if (!fncCubeReportFolders(cube).isEmpty()) return {};
    return fncMakeFolder(fncReportFolder() + QLatin1Char('/') + fncCubeFolderName(cube));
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
    const QString graph = sourceToPlaceholder(GraphXML, dataSource);
    const QString pivot = sourceToPlaceholder(PivotXML, dataSource);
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
        if (i >= fields.size())
            noReport(vb::err::SubscriptOutOfRange, QStringLiteral("a report has its parts separated by \"***\", and this file has %1 of the %2 parts.")
                                                   .arg(fields.size()).arg(xpLayout ? 4 : 5));
        return escape ? unescaped(fields.at(i)) : fields.at(i);
    };

    if (xpLayout) {
        GraphXML = field(0);
        PivotXML = field(1);
        // The provider the report was saved with gives way to the one in use now.
        const qsizetype p = PivotXML.toUpper().indexOf(QStringLiteral("PROVIDER=MSOLAP"));
        const qsizetype end = p < 0 ? -1 : PivotXML.indexOf(QLatin1Char(';'), p);
        if (end >= 0 && !provider.isEmpty()) PivotXML.replace(p, end - p, provider);
        ViewType = wholeNumber<qint32>(field(2), "view type");
    } else {
        PivotXML = field(0);
        ViewType = wholeNumber<qint32>(field(1), "view type");
        GraphType = wholeNumber<qint16>(field(2), "chart type");
        GraphListIndex = wholeNumber<qint16>(field(3), "chart list position");
    }
    if (declaresDocumentType(PivotXML) || declaresDocumentType(GraphXML))
        noReport(vb::err::InvalidProcedureCall, QStringLiteral("its layout declares XML entities (<!DOCTYPE ...>), which no saved "
                                                               "report holds, and they are refused."));
    PivotXML = placeholderToSource(PivotXML, dataSource);
    GraphXML = placeholderToSource(GraphXML, dataSource);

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
    const QString path = fncCubeReportFolder(strCurrentCubeName) + QLatin1Char('/') + ViewName + QStringLiteral(".txt");
    subLogStep(QStringLiteral("Writing report to ") + path);
    const QString problem = fncReportNameProblem(ViewName);
    if (!problem.isEmpty()) throw vb::Error(52, problem);
    // The folders are made when the reports are read; a cube folder that did not let them be
    // made then says here why.
    const QString why = fncMakeCubeReportFolder(strCurrentCubeName);
    if (!why.isEmpty()) throw vb::Error(vb::err::PathNotFound, why);
    const QByteArray bytes = fileText(blnXPLayout, fncReportDataSource()).toUtf8();
    // A new file beside the old one takes its place only once it is whole and on the disk.
    if (const auto failed = win::tryWriteFile(path, bytes))
        throw vb::Error(vb::err::PathFileAccess, QStringLiteral("%1 cannot be written: %2").arg(QDir::toNativeSeparators(path), failed->reason));
    FilePath = path;
}

void cOLAPReport::ReadReport(const QFileInfo& textFile) {
    subLogStep(QStringLiteral("Reading report from ") + textFile.filePath());
    ViewName = textFile.fileName();
    if (ViewName.endsWith(QStringLiteral(".txt"))) ViewName.chop(4);
    QFile file(textFile.filePath());
    if (!file.open(QIODevice::ReadOnly)) throw vb::Error(vb::err::FileNotFound, file.errorString());
    // The size of the open file, not of the name, and the bytes read at most one more than
    // allowed: a file that grows meanwhile is refused as well.
    const qint64 size = file.size();
    const auto tooLarge = [](qint64 bytes) {
        return vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("The file is %1 MB, more than any report holds (at most %2 MB), and is not read.")
                                                   .arg(QString::number(double(bytes) / (1024 * 1024), 'f', 1))
                                                   .arg(kMostReportBytes / (1024 * 1024)));
    };
    if (size > kMostReportBytes) throw tooLarge(size);
    const QByteArray bytes = file.read(kMostReportBytes + 1);
    if (bytes.size() > kMostReportBytes) throw tooLarge(bytes.size());
    if (bytes.isEmpty()) throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("The file is empty."));
    const QString text = fncDecodeReportText(bytes);
    CubeName = strCurrentCubeName;
    readText(text, blnXPLayout, fncReportDataSource(), strProvider);
    FilePath = textFile.filePath();
}

}  // namespace hl::cv
