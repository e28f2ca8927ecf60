/*
 * Keeps a stream's content as one byte array with a read/write position, and converts text to and
 * from those bytes in the chosen character set. Open and Close both empty the bytes and reset the
 * position. Every data operation first calls requireOpen, so on a closed stream it raises
 * ObjectClosed. WriteText and ReadText go through encode and decode and move the same position
 * that Write and Read use on raw bytes, so text and byte calls can be mixed on one stream.
 * SaveToFile and LoadFromFile move the whole byte array to and from disk.
 */
#include "platform/ado/stream.h"

#include "platform/ado/errors.h"
#include "platform/win/filewrite.h"

#include <QFile>
#include <QFileInfo>
#include <QStringConverter>

#include <optional>

namespace ado {

namespace {

// The character sets that encode and decode handle; a charset name reaches one of these only
// through charsetOf.
enum class Charset { Unicode, Utf8, Latin1, Ascii };

// Matches the name after trimming and lowering its case, so " UTF-8 " gives Utf8; any name not
// listed gives nullopt, which setCharset turns into InvalidArgument.
std::optional<Charset> charsetOf(const QString& name) {
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("unicode") || n == QLatin1String("utf-16") || n == QLatin1String("utf-16le")) return Charset::Unicode;
    if (n == QLatin1String("utf-8") || n == QLatin1String("utf8")) return Charset::Utf8;
    if (n == QLatin1String("iso-8859-1") || n == QLatin1String("latin1") || n == QLatin1String("iso8859-1")) return Charset::Latin1;
    if (n == QLatin1String("us-ascii") || n == QLatin1String("ascii")) return Charset::Ascii;
    return std::nullopt;
}

}  // namespace

// The message names the operation, e.g. "Read", so the caller sees which call needed an open
// stream.
void Stream::requireOpen(const char* operation) const {
    if (!m_open) raise(err::ObjectClosed, QStringLiteral("Operation is not allowed when the object is closed: %1 needs an open stream").arg(QLatin1String(operation)));
}

// A second Open raises ObjectOpen instead of silently discarding the content; a fresh Open always
// starts empty at position 0.
void Stream::Open() {
    if (m_open) raise(err::ObjectOpen, QStringLiteral("The stream is open already"));
    m_open = true;
    m_bytes.clear();
    m_position = 0;
}

// Closing discards all bytes, so content not saved with SaveToFile before Close is lost.
void Stream::Close() {
    requireOpen("Close");
    m_open = false;
    m_bytes.clear();
    m_position = 0;
}

// The type may change freely while closed, or while open at position 0; an open stream positioned
// elsewhere raises IllegalOperation.
void Stream::setType(StreamTypeEnum type) {
    if (m_open && m_position != 0) raise(err::IllegalOperation, QStringLiteral("The type of a stream changes only at position 0"));
    m_type = type;
}

// The name is checked before the position, so an unknown set raises InvalidArgument even at a
// nonzero position. Together with the "Unicode" default, this keeps m_charset a name that
// charsetOf knows, which encode and decode dereference without checking.
void Stream::setCharset(const QString& charset) {
    if (!charsetOf(charset)) raise(err::InvalidArgument, QStringLiteral("The character set \"%1\" is not known here").arg(charset));
    if (m_open && m_position != 0) raise(err::IllegalOperation, QStringLiteral("The character set of a stream changes only at position 0"));
    m_charset = charset;
}

void Stream::setPosition(qint64 position) {
    requireOpen("Position");
    // The position may equal the size, which is the append point, but may not exceed it: for 10
    // bytes, 0 to 10 are accepted and 11 raises InvalidArgument.
    if (position < 0 || position > m_bytes.size())
        raise(err::InvalidArgument, QStringLiteral("The position %1 lies outside the stream (size %2)").arg(position).arg(m_bytes.size()));
    m_position = position;
}

// Drops every byte from the position onward; the position stays where it was and now equals the
// size.
void Stream::SetEOS() {
    requireOpen("SetEOS");
    m_bytes.truncate(m_position);
}

// Unicode gives UTF-16LE without a byte order mark, because WriteText adds that mark itself.
// Latin1 and Ascii turn each UTF-16 unit below 256, or below 128, into one byte and any other unit
// into '?', so U+00E9 becomes one byte under Latin1 but '?' under Ascii.
QByteArray Stream::encode(const QString& text) const {
    switch (*charsetOf(m_charset)) {
    case Charset::Unicode: {
        QStringEncoder enc(QStringConverter::Utf16LE);
        return enc.encode(text);
    }
    case Charset::Utf8: return text.toUtf8();
    case Charset::Latin1: {
        QByteArray out;
        out.reserve(text.size());
        for (QChar c : text) out.append(c.unicode() < 256 ? static_cast<char>(c.unicode()) : '?');
        return out;
    }
    case Charset::Ascii: {
        QByteArray out;
        out.reserve(text.size());
        for (QChar c : text) out.append(c.unicode() < 128 ? static_cast<char>(c.unicode()) : '?');
        return out;
    }
    }
    return {};
}

// A leading byte order mark is stripped for Unicode and UTF-8 before decoding. Latin1 and Ascii
// both read each byte as the code point of the same value.
QString Stream::decode(const QByteArray& bytes) const {
    switch (*charsetOf(m_charset)) {
    case Charset::Unicode: {
        QStringDecoder dec(QStringConverter::Utf16LE);
        QByteArray b = bytes;
        if (b.startsWith("\xFF\xFE")) b.remove(0, 2);
        return dec.decode(b);
    }
    case Charset::Utf8: return QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    case Charset::Latin1: return QString::fromLatin1(bytes);
    case Charset::Ascii: return QString::fromLatin1(bytes);
    }
    return {};
}

// Only text streams accept text. With adWriteLine, CR LF is appended before encoding. A Unicode
// stream that is still empty gets the byte order mark in front of its first write, and later
// writes add none. The encoded bytes go through Write, overwriting from the position.
void Stream::WriteText(const QString& text, StreamWriteEnum options) {
    requireOpen("WriteText");
    if (m_type != adTypeText) raise(err::IllegalOperation, QStringLiteral("WriteText needs a text stream"));
    QString t = text;
    if (options == adWriteLine) t += QStringLiteral("\r\n");
    QByteArray bytes = encode(t);
    if (m_position == 0 && m_bytes.isEmpty() && *charsetOf(m_charset) == Charset::Unicode) bytes.prepend("\xFF\xFE");
    Write(bytes);
}

QString Stream::ReadText(long characters) {
    requireOpen("ReadText");
    if (m_type != adTypeText) raise(err::IllegalOperation, QStringLiteral("ReadText needs a text stream"));
    // Decodes everything from the position to the end and then takes a prefix: a negative count
    // keeps all of it, and adReadLine keeps up to and including the first LF, or all of it when
    // there is none.
    const QString all = decode(m_bytes.mid(m_position));
    QString part = characters < 0 ? all : all.left(characters);
    if (characters == adReadLine) {
        const int eol = all.indexOf(QLatin1Char('\n'));
        part = eol < 0 ? all : all.left(eol + 1);
    }
    // The position moves by the byte length of the returned text encoded again, e.g. 3 characters
    // of Unicode move it by 6 bytes. The clamp keeps it from passing the end when the encoded text
    // comes out longer than the bytes it came from.
    m_position += encode(part).size();
    if (m_position > m_bytes.size()) m_position = m_bytes.size();
    return part;
}

// Overwrites from the position and grows the array only when the write runs past the end: 4 bytes
// written at position 8 of a 10-byte stream give size 12 and position 12.
void Stream::Write(const QByteArray& bytes) {
    requireOpen("Write");
    const qint64 end = m_position + bytes.size();
    if (end > m_bytes.size()) m_bytes.resize(end);
    std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + m_position);
    m_position = end;
}

QByteArray Stream::Read(long count) {
    requireOpen("Read");
    // A negative count reads to the end. A count past the end returns only the remaining bytes,
    // and the position moves by what was actually returned, so reading at the end gives an empty
    // array.
    const QByteArray out = count < 0 ? m_bytes.mid(m_position) : m_bytes.mid(m_position, count);
    m_position += out.size();
    return out;
}

void Stream::SaveToFile(const QString& path, SaveOptionsEnum options) {
    requireOpen("SaveToFile");
    // Any option other than adSaveCreateOverWrite refuses an existing path before anything is
    // written.
    if (options != adSaveCreateOverWrite && QFileInfo::exists(path))
        raise(err::FileExists, QStringLiteral("The file %1 already exists; the stream was not saved").arg(path));
    // tryWriteFile returns a failure carrying a reason when the write does not succeed, and that
    // becomes a WriteFile error; the stream's bytes and position are not touched either way.
    if (const auto failed = win::tryWriteFile(path, m_bytes))
        raise(err::WriteFile, QStringLiteral("Write to file failed: %1 (%2)").arg(path, failed->reason));
}

// Replaces the whole content with the file's bytes and rewinds to 0, keeping the type and charset.
// A file that cannot be opened raises OpeningFile before m_bytes is replaced.
void Stream::LoadFromFile(const QString& path) {
    requireOpen("LoadFromFile");
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) raise(err::OpeningFile, QStringLiteral("File could not be opened: %1 (%2)").arg(path, f.errorString()));
    m_bytes = f.readAll();
    m_position = 0;
}

}  // namespace ado
