#pragma once
// Synchronous HTTP on Qt Network, as the old scripting request object was used: open,
// send, wait for the answer, read its status and text. Each call speaks HTTP/1.1 (https
// through TLS) on a connection of its own, which it closes after the answer, and follows
// up to ten redirections to the same scheme, host and port (a redirection to any other
// server fails before anything is sent to it). A server that cannot be reached
// (no such host, connection refused; a secure connection whose certificate is not trusted is
// refused before anything is sent - trusted are the system's authorities and those of
// SSL_CERT_FILE and SSL_CERT_DIR, as for the machine's other programs), that falls silent for
// longer than the limit on silence, whose answer grows past the size limit, breaks off before
// its end or runs on past the length it announced raises a vb::Error; a complete answer with
// any status, 404 and 500 included, is an answer and is returned as such.
//
// The calls run a local event loop until the answer is in, so they need a
// QCoreApplication and must be called from its thread. The loop handles timers, network
// and paint events but no user input, so windows keep repainting while a call waits and
// the user cannot start anything else in between.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>
#include <QUrl>

#include <functional>

namespace http {

// Error numbers of a failed request (the numbers the old request object raised).
namespace err {
constexpr qint32 ResourceNotFound = static_cast<qint32>(0x800C0005u);  // host unknown, refused
constexpr qint32 ConnectionTimeout = static_cast<qint32>(0x800C000Bu);
constexpr qint32 DownloadFailure = static_cast<qint32>(0x800C0008u);   // transfer broke off
constexpr qint32 InvalidUrl = static_cast<qint32>(0x800C0002u);
constexpr qint32 SecureChannel = static_cast<qint32>(0x80072F8Fu);     // the secure connection was refused
constexpr qint32 Aborted = static_cast<qint32>(0x80004004u);           // ended through an Abort
}  // namespace err

// The limit on silence when the options name none: a call fails when neither a byte of the
// answer has come nor a byte of the request gone out for this long (connecting included). A
// transfer that goes on, however slowly, is never cut; Abort ends it. One minute: a server
// under load takes seconds, a network path that stopped forwarding never answers.
constexpr int kDefaultSilenceMs = 60000;
// After a body sent with its length, how long the call waits for the server to close the
// connection (it was asked to), to see whether bytes past the length follow; a server that
// keeps it open and sends nothing more for this long has given its whole answer.
constexpr int kCloseWaitMs = 2000;
// The largest answer taken in. Answers here are settings files, list files and report
// results of a few hundred bytes per row; 64 MiB is far beyond any of them (a report
// result of 100 000 rows with every field of the row echoed stays well below it) and
// keeps a runaway server from filling the memory.
constexpr qint64 kDefaultMaxBodyBytes = qint64(64) * 1024 * 1024;

// The limit on silence used when the options name none: kDefaultSilenceMs, or the
// milliseconds of the environment variable HL_HTTP_SILENCE_MS when the program started with
// one (tests shorten it). 0 waits without limit; a negative value restores the first value.
void setDefaultSilenceLimit(int ms);
int defaultSilenceLimit();

using Headers = QList<QPair<QByteArray, QByteArray>>;

struct Response {
    int status = 0;            // the HTTP status code (200, 404, ...)
    QString statusText;        // the reason phrase
    Headers headers;           // the answer's headers as sent
    QByteArray body;           // the answer's bytes
    // The body came without a length and without chunks and ended where the server closed
    // the connection: whole as far as the transport can tell, which is not at all (a server
    // that fails midway closes the connection the same way).
    bool endedAtClose = false;

    QByteArray header(const QByteArray& name) const;  // case-insensitive, empty when absent
    // The body as text: in the character set the Content-Type names, else by a byte order
    // mark, else UTF-8 (bytes that are not UTF-8 are read as ISO 8859-1).
    QString text() const;
    // The body as text() reads it; nothing when its bytes are not valid in the character set
    // the answer declares (or its byte order mark names), whose name then goes to *charset.
    std::optional<QString> declaredText(QByteArray* charset = nullptr) const;
};

// Ends a request from outside while it waits, as a Cancel button does. A request given one
// lets user input through while it waits (so the button can be pressed); abort() then ends
// it at once with err::Aborted, and a request started after abort() fails at once the same
// way. Whatever the request had sent may have reached the server.
class Abort {
public:
    void abort();
    bool aborted() const { return m_aborted; }

private:
    friend class AbortHook;
    bool m_aborted = false;
    std::function<void()> m_hook;
};

struct Options {
    // The limit on silence (see kDefaultSilenceMs); -1: defaultSilenceLimit(), 0: no limit.
    int silenceMs = -1;
    // The largest answer body taken in (after any content decoding); 0: no limit.
    qint64 maxBodyBytes = kDefaultMaxBodyBytes;
    Headers headers;           // sent with the request
    Abort* abort = nullptr;    // when set, the wait lets user input through (see Abort)
    // Called as the answer's body comes in: the bytes of it so far, and the bytes its length
    // announced (-1 when it came without one).
    std::function<void(qint64 received, qint64 expected)> progress;
};

// Sends a request and waits for its answer. The method is sent as given ("GET" with a body
// is allowed, as the old request object allowed it).
Response request(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
                 const Options& options = {});

Response get(const QUrl& url, const Options& options = {});
// A GET that carries a body (the body goes out as it stands; give a Content-Type in the options
// when the server needs one).
Response get(const QUrl& url, const QByteArray& body, const Options& options = {});
Response post(const QUrl& url, const QByteArray& body, const QByteArray& contentType,
              const Options& options = {});

}  // namespace http
