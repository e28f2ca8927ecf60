/*
 * Reads and writes mail items as RFC 5322 files. fromFile splits a file into headers and body with
 * parseMessage, decodes encoded words and takes the plain text through textOf. Save builds the
 * file with toRfc5322, whose body is always quoted-printable UTF-8, writes it through the checked
 * write and then tells the in-process listeners of that folder when the file is new.
 * Function-local statics hold the mail window provider, its factory, the host window hook and the
 * listener list, and all items share them. Display tries the host window first, then the installed
 * provider, then one made by the factory.
 */
#include "platform/outlook/mailitem.h"

#include "platform/outlook/folder.h"
#include "platform/vb/error.h"
#include "platform/win/filewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUuid>

namespace outlook {
namespace {

std::shared_ptr<MailWindowProvider>& provider() {
    static std::shared_ptr<MailWindowProvider> p;
    return p;
}

// A registered ItemAdd callback; folder is compared as an exact string with Folder::path().
struct Listener {
    int id;
    QString folder;
    std::function<void(const QString&)> fn;
};
std::vector<Listener>& listeners() {
    static std::vector<Listener> l;
    return l;
}
// Ids start at 1 and only increase, so none is given out twice in one process.
int& nextListener() {
    static int n = 1;
    return n;
}

std::function<std::shared_ptr<MailWindowProvider>()>& defaultWindow() {
    static std::function<std::shared_ptr<MailWindowProvider>()> make;
    return make;
}

std::function<bool(const std::shared_ptr<Folder>&, const QString&)>& hostWindow() {
    static std::function<bool(const std::shared_ptr<Folder>&, const QString&)> show;
    return show;
}

// RFC 2047 words in header text ("=?UTF-8?B?...?=").
QString decodeWords(const QByteArray& raw) {
    // An encoded word is "=?charset?B-or-Q?text?=". Whitespace that stands only between two
    // encoded words is dropped, so "=?UTF-8?Q?a_b?= =?UTF-8?Q?c?=" gives "a bc". Text outside
    // words is read as UTF-8.
    QString out;
    int pos = 0;
    bool lastWasWord = false;
    while (pos < raw.size()) {
        const int start = raw.indexOf("=?", pos);
        if (start < 0) {
            out += QString::fromUtf8(raw.mid(pos));
            break;
        }
        // q1 ends the charset and q2 ends the encoding letter. When any part is missing, the rest
        // of the input is kept as plain text.
        const int q1 = raw.indexOf('?', start + 2);
        const int q2 = q1 < 0 ? -1 : raw.indexOf('?', q1 + 1);
        const int end = q2 < 0 ? -1 : raw.indexOf("?=", q2 + 1);
        if (end < 0) {
            out += QString::fromUtf8(raw.mid(pos));
            break;
        }
        const QByteArray between = raw.mid(pos, start - pos);
        if (!(lastWasWord && between.trimmed().isEmpty())) out += QString::fromUtf8(between);
        const QByteArray charset = raw.mid(start + 2, q1 - start - 2);
        // Any letter other than B is read as Q.
        const char enc = static_cast<char>(QChar::toUpper(static_cast<uint>(raw[q1 + 1])));
        QByteArray text = raw.mid(q2 + 1, end - q2 - 1);
        QByteArray bytes;
        if (enc == 'B') {
            bytes = QByteArray::fromBase64(text);
        } else {
            text.replace('_', ' ');
            for (int i = 0; i < text.size(); ++i) {
                // "=41" gives the byte 0x41. A '=' with fewer than two characters after it is
                // copied as it is.
                if (text[i] == '=' && i + 2 < text.size()) {
                    bytes += static_cast<char>(text.mid(i + 1, 2).toInt(nullptr, 16));
                    i += 2;
                } else {
                    bytes += text[i];
                }
            }
        }
        // An unknown charset falls back to UTF-8.
        QStringDecoder decoder(charset.constData());
        out += decoder.isValid() ? decoder.decode(bytes) : QString::fromUtf8(bytes);
        lastWasWord = true;
        pos = end + 2;
    }
    return out;
}

// Only characters 32 to 126 stay as they are; anything else turns the whole text into a single
// base64 word of its UTF-8 bytes.
QByteArray encodeWord(const QString& text) {
    bool ascii = true;
    for (const QChar c : text)
        if (c.unicode() > 126 || c.unicode() < 32) ascii = false;
    if (ascii) return text.toLatin1();
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

// Output lines stay within 76 characters: put inserts the soft break "=" CRLF before a piece that
// would pass 75. Both CRLF and a lone LF in the input become CRLF and restart the count. A space
// or tab is escaped when it ends a line or the input, so "a \n" gives "a=20" CRLF. rightJustified
// pads a byte such as 5 to "=05".
QByteArray quotedPrintable(const QByteArray& in) {
    QByteArray out;
    int lineLength = 0;
    auto put = [&](const QByteArray& piece) {
        if (lineLength + piece.size() > 75) {
            out += "=\r\n";
            lineLength = 0;
        }
        out += piece;
        lineLength += piece.size();
    };
    for (int i = 0; i < in.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c == '\r' && i + 1 < in.size() && in[i + 1] == '\n') {
            out += "\r\n";
            lineLength = 0;
            ++i;
        } else if (c == '\n') {
            out += "\r\n";
            lineLength = 0;
        } else if ((c >= 33 && c <= 126 && c != '=') ||
                   ((c == ' ' || c == '\t') && i + 1 < in.size() && in[i + 1] != '\r' && in[i + 1] != '\n')) {
            put(QByteArray(1, static_cast<char>(c)));
        } else {
            put("=" + QByteArray::number(c, 16).toUpper().rightJustified(2, '0'));
        }
    }
    return out;
}

// A '=' before CR, LF or CRLF is a soft break and is dropped along with that break. A '=' not
// followed by two hex digits is kept as it is.
QByteArray fromQuotedPrintable(const QByteArray& in) {
    QByteArray out;
    for (int i = 0; i < in.size(); ++i) {
        if (in[i] == '=') {
            if (i + 1 < in.size() && (in[i + 1] == '\r' || in[i + 1] == '\n')) {
                i += (in[i + 1] == '\r' && i + 2 < in.size() && in[i + 2] == '\n') ? 2 : 1;
                continue;
            }
            bool ok = false;
            const int v = in.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += static_cast<char>(v);
                i += 2;
                continue;
            }
        }
        out += in[i];
    }
    return out;
}

// The headers keep file order; header() gives the first one of a name, or an empty value.
struct Message {
    QList<std::pair<QByteArray, QByteArray>> headers;  // name (lower case), unfolded value
    QByteArray body;
    QByteArray header(const QByteArray& name) const {
        for (const auto& [n, v] : headers)
            if (n == name) return v;
        return {};
    }
};

// Headers end at the first empty line, and the body is everything after it, left untouched. With
// no empty line the body stays empty. Continuation lines are joined with one space. flush drops a
// header line without a colon or with a colon at its start.
Message parseMessage(const QByteArray& data) {
    Message m;
    int pos = 0;
    QByteArray current;
    auto flush = [&]() {
        if (current.isEmpty()) return;
        const int colon = current.indexOf(':');
        if (colon > 0) m.headers.append({current.left(colon).trimmed().toLower(), current.mid(colon + 1).trimmed()});
        current.clear();
    };
    while (pos < data.size()) {
        int eol = data.indexOf('\n', pos);
        if (eol < 0) eol = data.size();
        QByteArray line = data.mid(pos, eol - pos);
        if (line.endsWith('\r')) line.chop(1);
        pos = eol + 1;
        if (line.isEmpty()) {
            flush();
            m.body = data.mid(pos);
            return m;
        }
        if ((line[0] == ' ' || line[0] == '\t') && !current.isEmpty()) current += ' ' + line.trimmed();
        else {
            flush();
            current = line;
        }
    }
    flush();
    return m;
}

// name must be lower case, because only the parameter text is lowered before the comparison.
// Quotes are stripped only when they stand at both ends.
QByteArray parameter(const QByteArray& headerValue, const QByteArray& name) {
    for (const QByteArray& part : headerValue.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith(QByteArray(name + '='))) {
            QByteArray v = p.mid(name.size() + 1).trimmed();
            if (v.startsWith('"') && v.endsWith('"') && v.size() >= 2) v = v.mid(1, v.size() - 2);
            return v;
        }
    }
    return {};
}

// The plain text of a message (the first text/plain part of a multipart one).
QString textOf(const Message& m) {
    const QByteArray type = m.header("content-type");
    if (type.toLower().startsWith("multipart/")) {
        const QByteArray boundary = "--" + parameter(type, "boundary");
        if (boundary.size() > 2) {
            QByteArray joined = m.body;
            int start = joined.indexOf(boundary);
            while (start >= 0) {
                const int next = joined.indexOf(boundary, start + boundary.size());
                if (next < 0) break;
                // The line break after a boundary is removed, so that parseMessage meets the
                // part's first header line rather than an empty line.
                QByteArray part = joined.mid(start + boundary.size(), next - start - boundary.size());
                if (part.startsWith("\r\n")) part.remove(0, 2);
                else if (part.startsWith('\n')) part.remove(0, 1);
                const Message pm = parseMessage(part);
                const QByteArray ptype = pm.header("content-type").toLower();
                if (ptype.isEmpty() || ptype.startsWith("text/plain") || ptype.startsWith("multipart/")) return textOf(pm);
                start = next;
            }
        }
        return {};
    }
    // Transfer encoding is undone first, then the charset, which is UTF-8 when none is given.
    QByteArray body = m.body;
    const QByteArray cte = m.header("content-transfer-encoding").toLower();
    if (cte == "quoted-printable") body = fromQuotedPrintable(body);
    else if (cte == "base64") body = QByteArray::fromBase64(body);
    QByteArray charset = parameter(type, "charset");
    if (charset.isEmpty()) charset = "UTF-8";
    QStringDecoder decoder(charset.constData());
    QString text = decoder.isValid() ? decoder.decode(body) : QString::fromUtf8(body);
    // CRLF becomes LF first, so that every line break can then become CRLF without giving CR CR
    // LF. The last break is dropped: "a\nb\n" gives "a" CRLF "b".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    if (text.endsWith(QStringLiteral("\r\n"))) text.chop(2);
    return text;
}

}  // namespace

void setMailWindowProvider(std::shared_ptr<MailWindowProvider> p) { provider() = std::move(p); }

void setDefaultMailWindow(std::function<std::shared_ptr<MailWindowProvider>()> make) { defaultWindow() = std::move(make); }

void setHostMailWindow(std::function<bool(const std::shared_ptr<Folder>&, const QString&)> show) {
    hostWindow() = std::move(show);
}

// m_changed is set, so Saved() is false until Save writes a file.
std::shared_ptr<MailItem> MailItem::createNew(std::shared_ptr<Folder> folder) {
    std::shared_ptr<MailItem> item(new MailItem());
    item->m_folder = std::move(folder);
    item->m_changed = true;
    return item;
}

// The file must have at least one header line with a colon, else the result is nullptr and the
// reason. Message-ID is kept as raw bytes, so Save writes it back unchanged. A missing or
// unreadable Date leaves m_date invalid, and Save then takes the current time.
std::shared_ptr<MailItem> MailItem::fromFile(std::shared_ptr<Folder> folder, const QString& fileName, QString* error) {
    QFile f(folder->path() + QLatin1Char('/') + fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = f.errorString();
        return nullptr;
    }
    const Message m = parseMessage(f.readAll());
    if (m.headers.isEmpty()) {
        if (error) *error = QStringLiteral("the file has no message headers");
        return nullptr;
    }
    std::shared_ptr<MailItem> item(new MailItem());
    item->m_folder = std::move(folder);
    item->m_fileName = fileName;
    item->m_to = decodeWords(m.header("to"));
    item->m_cc = decodeWords(m.header("cc"));
    item->m_subject = decodeWords(m.header("subject"));
    item->m_messageId = m.header("message-id");
    item->m_date = QDateTime::fromString(QString::fromLatin1(m.header("date")), Qt::RFC2822Date);
    item->m_body = textOf(m);
    return item;
}

void MailItem::setSubject(const QString& subject) { m_subject = subject; m_changed = true; }
void MailItem::setBody(const QString& body) { m_body = body; m_changed = true; }
void MailItem::setTo(const QString& to) { m_to = to; m_changed = true; }
void MailItem::setCC(const QString& cc) { m_cc = cc; m_changed = true; }

// Empty until the item is saved. Otherwise the hex of "item:" and the file's full path in UTF-8,
// upper case, so "item:/a" gives "6974656D3A2F61"; the ID changes when the folder's path does.
QString MailItem::EntryID() const {
    if (m_fileName.isEmpty()) return {};
    return QString::fromLatin1(QByteArray("item:" + (m_folder->path() + QLatin1Char('/') + m_fileName).toUtf8()).toHex().toUpper());
}

std::shared_ptr<OutlookObject> MailItem::Parent() const { return m_folder; }

// For an item not yet saved, the date and Message-ID are made fresh on each call, so two calls
// differ. Save fixes both first, so the file and later calls agree.
QByteArray MailItem::toRfc5322() const {
    QByteArray out;
    const QDateTime date = m_date.isValid() ? m_date : QDateTime::currentDateTime();
    out += "Date: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    out += "Message-ID: " + (m_messageId.isEmpty() ? "<" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@horalind.invalid>" : m_messageId) + "\r\n";
    out += "To: " + encodeWord(m_to) + "\r\n";
    if (!m_cc.isEmpty()) out += "Cc: " + encodeWord(m_cc) + "\r\n";
    out += "Subject: " + encodeWord(m_subject) + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: quoted-printable\r\n";
    out += "X-Unsent: 1\r\n";
    out += "\r\n";
    out += quotedPrintable(m_body.toUtf8());
    out += "\r\n";
    return out;
}

// Date and Message-ID are fixed before the name is chosen. A new file is named after the UTC time
// in milliseconds and eight characters of a UUID, and later saves rewrite the same file. The
// item's state changes only after the write succeeds, so a failed save leaves a new item still
// unsaved.
void MailItem::Save() {
    if (m_deleted) throw vb::Error(err::OperationFailed, QStringLiteral("The item was deleted and cannot be saved."));
    const bool isNew = m_fileName.isEmpty();
    if (!m_date.isValid()) m_date = QDateTime::currentDateTime();
    if (m_messageId.isEmpty())
        m_messageId = "<" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@horalind.invalid>";
    const QString name = isNew ? m_date.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz")) + QLatin1Char('-') +
                                     QUuid::createUuid().toString(QUuid::WithoutBraces).left(8) + QStringLiteral(".eml")
                               : m_fileName;
    const QString full = m_folder->path() + QLatin1Char('/') + name;
    if (const auto failed = win::tryWriteFile(full, toRfc5322()))
        throw vb::Error(err::OperationFailed, QStringLiteral("The message cannot be saved as %1 (%2).")
                                                  .arg(QDir::toNativeSeparators(full), failed->reason));
    m_fileName = name;
    m_changed = false;
    if (isNew) {
        // The listener list is copied, so that a listener may add or remove listeners while it is
        // called.
        const auto copy = listeners();
        for (const auto& l : copy)
            if (l.folder == m_folder->path()) l.fn(name);
    }
}

// Any mode other than olSave leaves the file as it is.
void MailItem::Close(int saveMode) {
    if (saveMode == olSave) Save();
}

// An unsaved item, or one whose file is already gone, is only marked deleted; after that, Save
// throws.
void MailItem::Delete() {
    if (!m_fileName.isEmpty()) {
        QFile f(m_folder->path() + QLatin1Char('/') + m_fileName);
        if (f.exists() && !f.remove())
            throw vb::Error(err::OperationFailed, QStringLiteral("The message cannot be deleted (%1).").arg(f.errorString()));
    }
    m_deleted = true;
}

// The host window is tried only for a saved item with a folder shown non-modally; when the hook
// gives false, the item falls through to the provider. A provider made by the factory is kept for
// all later calls.
void MailItem::Display(bool modal) {
    // A program attached to the calendar host has a saved mail of Drafts shown in the host's
    // mail window, which stays open when the program ends.
    if (m_folder && !modal && Saved() && hostWindow() && hostWindow()(m_folder, m_fileName)) return;
    if (!provider() && defaultWindow()) provider() = defaultWindow()();
    if (!provider())
        throw vb::Error(err::OperationFailed, QStringLiteral("The message cannot be shown: this program has no mail window."));
    provider()->display(*this, modal);
}

// Names are compared without regard to case and surrounding spaces. The three time names all give
// the Date header, and an unknown name gives an invalid QVariant.
QVariant MailItem::filterValue(const QString& property) const {
    const QString p = property.trimmed();
    auto is = [&](const char* n) { return p.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; };
    if (is("Subject")) return m_subject;
    if (is("To")) return m_to;
    if (is("CC")) return m_cc;
    if (is("Body")) return m_body;
    if (is("MessageClass")) return MessageClass();
    if (is("CreationTime") || is("ReceivedTime") || is("SentOn")) return m_date;
    return {};
}

// The names Save gives start with a UTC time stamp, so such files sort by the time of their first
// save.
QStringList MailItem::files(const QString& folderPath) {
    return QDir(folderPath).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
}

int MailItem::addListener(const QString& folderPath, std::function<void(const QString&)> fn) {
    const int id = nextListener()++;
    listeners().push_back({id, folderPath, std::move(fn)});
    return id;
}

// An unknown id removes nothing.
void MailItem::removeListener(int id) {
    std::erase_if(listeners(), [id](const Listener& l) { return l.id == id; });
}

}  // namespace outlook
