/*
 * Parses one HTTP/1.x answer step by step from the bytes passed to feed, as a state machine over
 * m_part that runs through the status line, the headers and then a body. The body is framed by
 * Transfer-Encoding, by Content-Length or by the connection closing, and a chunked body passes
 * through chunk sizes, chunk data, chunk ends and trailers. Bytes wait in m_buffer until a whole
 * line or the next piece of body has arrived, so pieces of any size may be fed. settle completes
 * an answer whose announced length has been fully read, and closed decides how a closed connection
 * ends the answer. Every error goes through fail, which records the Failure kind and its text.
 */
#include "platform/http/answerreader.h"

namespace http {

namespace {

// The status line, the headers and any trailers of one answer together; a server that
// sends more is not answering HTTP.
constexpr qsizetype kMaxHeaderBytes = 256 * 1024;
// A chunk-size line with its extensions.
constexpr qsizetype kMaxChunkLine = 4096;

// Only bare decimal digits are accepted, with no sign, and at most 18 of them, so the value always
// fits in a qint64.
bool parseLength(const QByteArray& text, qint64& length) {
    const QByteArray t = text.trimmed();
    if (t.isEmpty() || t.size() > 18) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    length = t.toLongLong();
    return true;
}

}  // namespace

// A limit of zero or less means the body has no size limit.
AnswerReader::AnswerReader(qint64 maxBodyBytes, bool headRequest) : m_limit(maxBodyBytes), m_head(headRequest) {}

// Names are compared without regard to case, and the first matching header wins.
QByteArray AnswerReader::header(const QByteArray& name) const {
    for (const auto& h : m_headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return {};
}

// The buffer is emptied, and any feed after this returns Failed without reading.
AnswerReader::State AnswerReader::fail(Failure failure, const QString& text) {
    m_state = State::Failed;
    m_failure = failure;
    m_failureText = text;
    m_buffer.clear();
    return m_state;
}

AnswerReader::State AnswerReader::complete() {
    m_state = State::Complete;
    m_part = Part::Done;
    m_buffer.clear();  // whatever follows the answer is no part of it
    return m_state;
}

// Returns false to wait for more bytes, unless the line already runs past maxLength, in which case
// it fails; with maxLength 2, "\r\n" passes and "xx\r\n" fails.
bool AnswerReader::takeLine(QByteArray& line, qsizetype maxLength) {
    const qsizetype eol = m_buffer.indexOf('\n');
    if (eol < 0 || eol > maxLength) {
        if (eol > maxLength || m_buffer.size() > maxLength) fail(Failure::Malformed, QStringLiteral("the answer is no HTTP answer (a line is too long)"));
        return false;
    }
    line = m_buffer.left(eol);
    m_buffer.remove(0, eol + 1);
    // Dropping the carriage return means a line ending in a bare LF is accepted as well.
    if (line.endsWith('\r')) line.chop(1);
    return true;
}

bool AnswerReader::headerLine(const QByteArray& line) {
    // A line that starts with a space or tab continues the previous header, but only if there is
    // one; otherwise it must have a name before its colon.
    if ((line.startsWith(' ') || line.startsWith('\t')) && !m_headers.isEmpty()) {
        m_headers.last().second += ' ' + line.trimmed();  // a folded continuation
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) {
        fail(Failure::Malformed, QStringLiteral("the answer is no HTTP answer (a header line without name)"));
        return false;
    }
    m_headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    return true;
}

bool AnswerReader::startBody() {
    // HEAD answers and 204, 304 and 1xx answers have no body, whatever the headers say.
    if (m_head || m_status == 204 || m_status == 304 || (m_status >= 100 && m_status < 200)) {
        complete();
        return false;
    }
    QByteArray coding;
    for (const auto& h : m_headers)
        if (h.first.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) coding = h.second.toLower();
    if (!coding.isEmpty()) {
        // Chunks when chunked is the last coding; any other coding runs to the end of the
        // connection.
        m_part = coding.split(',').last().trimmed() == "chunked" ? Part::ChunkSize : Part::UntilClose;
        return true;
    }
    bool announced = false;
    for (const auto& h : m_headers) {
        if (h.first.compare("Content-Length", Qt::CaseInsensitive) != 0) continue;
        // A repeated length, "10, 10" or as two headers, is accepted, while lengths that differ
        // fail.
        for (const QByteArray& part : h.second.split(',')) {
            qint64 length = -1;
            if (!parseLength(part, length) || (announced && length != m_expected)) {
                fail(Failure::Malformed, QStringLiteral("the answer is no HTTP answer (its length \"%1\" is no length)")
                                             .arg(QString::fromLatin1(h.second)));
                return false;
            }
            announced = true;
            m_expected = length;
        }
    }
    if (!announced) {
        m_part = Part::UntilClose;
        return true;
    }
    // A too-large announced length fails before any of the body has been read.
    if (m_limit > 0 && m_expected > m_limit) {
        fail(Failure::TooLarge, QStringLiteral("the answer is larger than %1 bytes (it announced %2 bytes); the transfer was stopped")
                                    .arg(m_limit)
                                    .arg(m_expected));
        return false;
    }
    // m_chunkLeft also counts the bytes still due in a fixed-length body.
    m_chunkLeft = m_expected;
    // A zero length moves straight to AfterLength, where settle or closed completes the answer.
    m_part = m_expected == 0 ? Part::AfterLength : Part::Fixed;
    return true;
}

bool AnswerReader::appendBody(qsizetype n) {
    // The limit is checked before any bytes are appended, so m_body never grows past it.
    if (m_limit > 0 && m_body.size() + n > m_limit) {
        fail(Failure::TooLarge, QStringLiteral("the answer is larger than %1 bytes; the transfer was stopped").arg(m_limit));
        return false;
    }
    m_body.append(m_buffer.constData(), n);
    m_buffer.remove(0, n);
    return true;
}

AnswerReader::State AnswerReader::feed(const QByteArray& bytes) {
    // Once the answer is complete or has failed, more bytes are ignored and the same state is
    // returned.
    if (m_state != State::Reading) return m_state;
    m_buffer += bytes;
    QByteArray line;
    while (m_state == State::Reading) {
        switch (m_part) {
        case Part::StatusLine:
        case Part::Headers:
        case Part::Trailers: {
            const qsizetype before = m_buffer.size();
            // The status line, the headers and the trailers share one allowance, and it shrinks by
            // the bytes each line took, line end included.
            if (!takeLine(line, kMaxHeaderBytes - m_headerBytes)) return m_state;
            m_headerBytes += before - m_buffer.size();
            if (m_part == Part::StatusLine) {
                // HTTP/1.x NNN reason
                const QList<QByteArray> parts = line.split(' ');
                bool numeric = false;
                const int status = parts.value(1).toInt(&numeric);
                if (!line.startsWith("HTTP/1.") || !numeric || parts.value(1).size() != 3 || status < 100)
                    return fail(Failure::Malformed, QStringLiteral("the answer is no HTTP answer"));
                m_status = status;
                // For "HTTP/1.1 200 OK", the reason begins after the two words and the two spaces
                // that follow them.
                m_reason = line.mid(parts[0].size() + parts[1].size() + 2).trimmed();
                m_part = Part::Headers;
            } else if (m_part == Part::Headers) {
                if (!line.isEmpty()) {
                    if (!headerLine(line)) return m_state;
                } else if (m_status >= 100 && m_status < 200 && m_status != 101) {
                    // An interim answer (100 Continue): the real one follows.
                    m_status = 0;
                    // Headers from the interim answer are dropped, so that header() reports only
                    // the final answer's headers.
                    m_reason.clear();
                    m_headers.clear();
                    m_part = Part::StatusLine;
                } else if (!startBody()) {
                    return m_state;
                }
            } else if (line.isEmpty()) {
                // Trailer lines that are not empty are consumed but not kept.
                return complete();  // the empty line after the trailers
            }
            break;
        }
        case Part::Fixed:
        case Part::ChunkData: {
            // Takes whatever is buffered, up to what the body or chunk still needs.
            const qsizetype n = qsizetype(qMin<qint64>(m_chunkLeft, m_buffer.size()));
            if (n == 0) return m_state;
            if (!appendBody(n)) return m_state;
            m_chunkLeft -= n;
            // A fixed body waits in AfterLength, while a chunk must be followed by its empty line
            // end.
            if (m_chunkLeft == 0) m_part = m_part == Part::Fixed ? Part::AfterLength : Part::ChunkEnd;
            break;
        }
        case Part::AfterLength:
            if (m_buffer.isEmpty()) return m_state;
            // Any byte after the announced length fails the answer, since the body's end can no
            // longer be trusted.
            return fail(Failure::Broken, QStringLiteral("the server sent more than the %1 bytes its length announced (the length is wrong, "
                                                        "so the body's end is not known)")
                                             .arg(m_expected));
        case Part::UntilClose:
            // appendBody may fail on the size limit, and returning m_state passes that failure on.
            if (!m_buffer.isEmpty()) appendBody(m_buffer.size());
            return m_state;
        case Part::ChunkSize: {
            if (!takeLine(line, kMaxChunkLine)) return m_state;
            const qsizetype extensions = line.indexOf(';');
            const QByteArray hex = (extensions < 0 ? line : line.left(extensions)).trimmed();
            // At most 15 hex digits are allowed, so the size fits in a qint64; extensions after
            // ';' are ignored.
            bool ok = !hex.isEmpty() && hex.size() <= 15;
            const qint64 size = ok ? hex.toLongLong(&ok, 16) : -1;
            if (!ok || size < 0) return fail(Failure::Malformed, QStringLiteral("the answer is no HTTP answer (a chunk without size)"));
            if (size == 0) {
                m_part = Part::Trailers;
            } else if (m_limit > 0 && m_body.size() + size > m_limit) {
                return fail(Failure::TooLarge, QStringLiteral("the answer is larger than %1 bytes; the transfer was stopped").arg(m_limit));
            } else {
                m_chunkLeft = size;
                m_part = Part::ChunkData;
            }
            break;
        }
        case Part::ChunkEnd:
            // The line after a chunk's data may hold only CR LF or LF, which gives a maximum of
            // two bytes before the newline.
            if (!takeLine(line, 2)) return m_state;
            if (!line.isEmpty()) return fail(Failure::Malformed, QStringLiteral("the answer is no HTTP answer (a chunk longer than its size)"));
            m_part = Part::ChunkSize;
            break;
        case Part::Done:
            return m_state;
        }
    }
    return m_state;
}

AnswerReader::State AnswerReader::settle() {
    // A fixed-length body read in full completes here without waiting for the connection to close.
    if (m_state == State::Reading && m_part == Part::AfterLength) return complete();
    return m_state;
}

AnswerReader::State AnswerReader::closed() {
    if (m_state != State::Reading) return m_state;
    switch (m_part) {
    case Part::UntilClose:
        // Records that the end came from the close itself and not from the framing.
        m_endedAtClose = true;
        return complete();
    case Part::StatusLine:
        // Nothing received at all gets its own message, while a partial status line falls through
        // to the headers case.
        if (m_headerBytes == 0 && m_buffer.isEmpty())
            return fail(Failure::Broken, QStringLiteral("the server closed the connection without answering"));
        [[fallthrough]];
    case Part::Headers:
        return fail(Failure::Broken, QStringLiteral("the answer broke off in its headers"));
    case Part::Fixed:
        return fail(Failure::Broken, QStringLiteral("the answer broke off after %1 of %2 bytes").arg(m_body.size()).arg(m_expected));
    case Part::AfterLength:
        // All the announced bytes had arrived, so a close at this point completes the answer.
        return complete();
    case Part::ChunkSize:
    case Part::ChunkData:
    case Part::ChunkEnd:
    case Part::Trailers:
        return fail(Failure::Broken, QStringLiteral("the answer broke off after %1 bytes, before its last chunk").arg(m_body.size()));
    case Part::Done:
        break;
    }
    return m_state;
}

}  // namespace http
