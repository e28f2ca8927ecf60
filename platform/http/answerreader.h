#pragma once
// Reads an HTTP/1.1 answer as its bytes arrive: the status line, the headers and the body
// in whichever form the server sends it (a length, chunks, or up to the end of the
// connection). It knows at every moment whether the answer is complete, so a connection
// that ends early is told apart from one that ends after a whole answer, and it stops
// taking bytes once the body grows past a limit.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace http {

class AnswerReader {
public:
    enum class State { Reading, Complete, Failed };
    enum class Failure { None, TooLarge, Broken, Malformed };

    // maxBodyBytes 0 takes a body of any size; an answer to HEAD has no body.
    AnswerReader(qint64 maxBodyBytes, bool headRequest);

    // Takes the next bytes of the connection.
    State feed(const QByteArray& bytes);
    // The connection ended: complete when the body runs up to the end of the connection or
    // had all the bytes its length announced, else broken unless the answer was complete before.
    State closed();
    // A body sent with a length has all its bytes; the reader waits for the end of the
    // connection (the request asked for it), since a byte past the length makes the answer
    // broken: the length was wrong (counted in characters, say), and the body cut where it
    // says is not what the server meant to send.
    bool awaitingClose() const { return m_part == Part::AfterLength; }
    // The server kept the connection open after a whole body sent with its length and sent
    // nothing more for a while: the answer is complete.
    State settle();
    // The headers are in: what comes now is the body.
    bool bodyStarted() const { return m_part != Part::StatusLine && m_part != Part::Headers; }
    // The bytes the body announced by its length; -1 for chunks or a body up to the close.
    qint64 expectedLength() const { return m_expected; }

    State state() const { return m_state; }
    Failure failure() const { return m_failure; }
    QString failureText() const { return m_failureText; }

    int status() const { return m_status; }
    QByteArray reason() const { return m_reason; }
    const QList<QPair<QByteArray, QByteArray>>& headers() const { return m_headers; }
    QByteArray header(const QByteArray& name) const;
    const QByteArray& body() const { return m_body; }
    QByteArray takeBody() { return std::move(m_body); }
    // The body had neither a length nor chunks and ran up to the end of the connection: the
    // transport cannot tell whether the server sent all of it.
    bool endedAtClose() const { return m_endedAtClose; }

private:
    enum class Part { StatusLine, Headers, Fixed, AfterLength, UntilClose, ChunkSize, ChunkData, ChunkEnd, Trailers, Done };

    bool takeLine(QByteArray& line, qsizetype maxLength);
    bool headerLine(const QByteArray& line);
    bool startBody();
    bool appendBody(qsizetype n);
    State fail(Failure failure, const QString& text);
    State complete();

    qint64 m_limit;
    bool m_head;
    State m_state = State::Reading;
    Failure m_failure = Failure::None;
    QString m_failureText;
    Part m_part = Part::StatusLine;

    QByteArray m_buffer;     // bytes received and not yet taken apart
    qsizetype m_headerBytes = 0;
    int m_status = 0;
    QByteArray m_reason;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_body;
    qint64 m_expected = -1;  // the announced length of a body sent with one
    qint64 m_chunkLeft = 0;  // bytes of the fixed body or of the current chunk still to come
    bool m_endedAtClose = false;
};

}  // namespace http
