/*
 * Converts between record sets and XML text. Bytes from a file or a web answer become text by
 * their byte order mark, their declared encoding, UTF-8 or ISO 8859-1, and that text opens a
 * record set. A record set can also be saved as a UTF-8 file or parsed into a DOM.
 * fncRecordsetFromURL chains fncGetURLText into fncXMLToRecordset and merges their outcomes into
 * one failure text. The writers send failures to the central error handler, while the readers
 * report only through return values and the failure string.
 */
#include "common/settings/xmlcode.h"

#include "common/runtime/errorhandling.h"
#include "platform/ado/errors.h"
#include "platform/ado/recordset.h"
#include "platform/ado/stream.h"
#include "platform/http/http.h"
#include "platform/vb/error.h"

#include <QFile>
#include <QStringConverter>
#include <QUrl>

namespace hl {

namespace {

// Written ahead of the record set's own output so that the file names its encoding; UTF-8 matches
// the stream charset set before writing.
const QString kDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");

bool isWebAddress(const QString& address) {
    return address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// The encoding named in an XML declaration at the start of the bytes, or empty.
QByteArray declaredEncoding(const QByteArray& bytes) {
    // Only a declaration at the very first byte counts; anything before it means no declared
    // encoding.
    if (!bytes.startsWith("<?xml")) return {};
    const qsizetype end = bytes.indexOf("?>");
    if (end < 0) return {};
    // Searching only up to "?>" keeps an "encoding" word in the document body from being taken.
    // Example: <?xml version="1.0" encoding='UTF-8'?> gives UTF-8 after skipping the blanks after
    // '=' and matching the single quote.
    const QByteArray declaration = bytes.left(end);
    const qsizetype at = declaration.indexOf("encoding");
    if (at < 0) return {};
    qsizetype i = declaration.indexOf('=', at);
    if (i < 0) return {};
    ++i;
    while (i < declaration.size() && declaration.at(i) == ' ') ++i;
    if (i >= declaration.size()) return {};
    const char quote = declaration.at(i);
    // An unquoted value is not taken, and the caller then tries UTF-8.
    if (quote != '"' && quote != '\'') return {};
    const qsizetype close = declaration.indexOf(quote, i + 1);
    // A missing closing quote gives the empty value, which the caller treats as no declaration.
    return close < 0 ? QByteArray() : declaration.mid(i + 1, close - i - 1);
}

}  // namespace

QString fncXMLBytesToText(const QByteArray& bytes) {
    // encodingForData recognises a byte order mark; any U+FEFF left at the start is removed so
    // that the text begins with the markup.
    if (auto bom = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*bom);
        QString text = decoder.decode(bytes);
        if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
        return text;
    }
    const QByteArray named = declaredEncoding(bytes);
    if (!named.isEmpty()) {
        // A name Qt knows decodes directly; an unknown name falls through to the single-byte check
        // and then to UTF-8.
        if (auto enc = QStringConverter::encodingForName(named.constData())) {
            QStringDecoder decoder(*enc);
            return decoder.decode(bytes);
        }
        // windows-1252 and other single-byte sets Qt does not name: their letters
        // are ISO 8859-1's where it matters here
        if (named.toLower().startsWith("windows-125") || named.toLower().startsWith("iso-8859")) return QString::fromLatin1(bytes);
    }
    // Stateless, so hasError reflects just this buffer. Invalid sequences set the error and the
    // bytes are read again as ISO 8859-1, which maps every byte to a character and cannot fail.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(bytes);
}

// Empty text yields a created but unopened record set, which fncRecordsetFromURL reads as an empty
// answer. Only a vb::Error from OpenXml gives nullptr; other exceptions pass out.
std::shared_ptr<ado::Recordset> fncXMLToRecordset(const QString& xml) {
    try {
        auto rs = ado::Recordset::create();
        if (!xml.isEmpty()) rs->OpenXml(xml);
        return rs;
    } catch (const vb::Error&) {
        return nullptr;
    }
}

// The charset must be set before Open, and the declaration must be written before Save so that it
// comes first in the file; adSaveCreateOverWrite replaces an existing file.
void subSaveADRToXML(ado::Recordset& rs, const QString& path) {
    try {
        subLogStep(QStringLiteral("Saving a recordset to xml to path ") + path);
        ado::Stream stream;
        stream.setCharset(QStringLiteral("utf-8"));
        stream.Open();
        stream.WriteText(kDeclaration);
        rs.Save(stream, ado::adPersistXML);
        stream.SaveToFile(path, ado::adSaveCreateOverWrite);
        stream.Close();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subSaveADRToXML"));
    }
}

QDomDocument fncADRToXMLDom(ado::Recordset& rs) {
    // Built from the text directly: no file in the temporary folder that a left-over copy
    // could block.
    try {
        subLogStep(QStringLiteral("Saving an adodb recordset to an xml dom"));
        QDomDocument document;
        QString message;
        int line = 0;
        // Namespace processing is on. A parse failure becomes a vb::Error carrying the parser's
        // message and line, so the handler below reports it like any other failure.
        if (!document.setContent(rs.SaveToXml(), true, &message, &line))
            throw vb::Error(ado::err::BadPersistedData,
                            QStringLiteral("The saved record set is no XML document: %1 (line %2)").arg(message).arg(line));
        return document;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("fncADRToXMLDom"));
        return QDomDocument();
    }
}

QString fncGetURLText(const QString& address, QString* failure) {
    auto fail = [&](const QString& why) {
        if (failure) *failure = why;
    };
    // Cleared first so that a caller reusing one string never sees an old reason.
    if (failure) failure->clear();
    try {
        if (isWebAddress(address)) {
            const http::Response answer = http::get(QUrl(address));
            // When the server names a charset, its decoding is used; otherwise the body is
            // examined like file bytes. Example: Content-Type text/xml without a charset sends the
            // bytes through fncXMLBytesToText.
            const QString text = answer.header("Content-Type").toLower().contains("charset=") ? answer.text() : fncXMLBytesToText(answer.body);
            // A status outside 200 to 299 sets the failure but still returns the body, so an error
            // page reaches fncXMLToRecordset, which gives nullptr for it.
            if (answer.status < 200 || answer.status >= 300)
                fail(QStringLiteral("%1 answered %2 %3").arg(address).arg(answer.status).arg(answer.statusText));
            return text;
        }
        const QUrl url(address);
        // A file: URL becomes its local path; anything else is opened as given.
        const QString path = url.isLocalFile() ? url.toLocalFile() : address;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("%1 cannot be read: %2").arg(address, file.errorString()));
            return {};
        }
        return fncXMLBytesToText(file.readAll());
    } catch (const vb::Error& e) {
        // A vb::Error raised while reading becomes the failure text, with an empty result.
        fail(QStringLiteral("%1 cannot be reached: %2").arg(address, e.description()));
        return {};
    }
}

std::shared_ptr<ado::Recordset> fncRecordsetFromURL(const QString& address, QString* failure) {
    QString why;
    const QString text = fncGetURLText(address, &why);
    auto rs = fncXMLToRecordset(text);
    // The reason from fncGetURLText wins, and only without one do the record set outcomes get
    // their own text. Example: a 404 page keeps "answered 404 ..." and gives nullptr; a readable
    // empty file gives an unopened record set and "gave an empty answer".
    if (!rs && why.isEmpty()) why = QStringLiteral("%1 holds no saved record set").arg(address);
    if (rs && rs->State() != ado::adStateOpen && why.isEmpty()) why = QStringLiteral("%1 gave an empty answer").arg(address);
    if (failure) *failure = why;
    return rs;
}

}  // namespace hl
