// The partner password through every failure of an upload and a download: no piece of it
// in any message, error text or log line, whatever characters it holds and whatever the
// service answers - its answer pages included.
#include "common/runtime/assistant.h"
#include "common/runtime/errorhandling.h"
#include "platform/http/http.h"
#include "platform/win/folders.h"
#include "reporting/partner/qdclient.h"
#include "reporting/partner/qdwindows.h"
#include "reporting/tests/delivery_fixture.h"
#include "reporting/tests/escapeforms.h"
#include "tests/support/partnerpeer.h"
#include "tests/support/secretleak.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <set>
#include <unistd.h>

using namespace hl;

namespace {

class PartnerSecretTest : public dtest::DeliveryTest {
protected:
    void SetUp() override {
        DeliveryTest::SetUp();
        ASSERT_TRUE(openDatabase(dtest::Db::File));
        blnLogToFile = true;
        http::setDefaultSilenceLimit(400);
    }
    void TearDown() override {
        http::setDefaultSilenceLimit(-1);
        blnLogToFile = false;
        DeliveryTest::TearDown();
    }

    // One upload of a row of the given meta values, or one download; its result.
    static qint32 attempt(cOHLQDUploadUtility& client, bool upload, qint32 metaId, qint32 itemId) {
        if (!upload) return client.DownloadFromQZ();
        client.SetNewStream();
        client.Meta1ID = metaId;
        client.Meta2ID = itemId;
        client.Hours = 1.5;
        client.Subject = QStringLiteral("O'Neil & Co");
        EXPECT_TRUE(client.AddToStream());
        return client.UploadNow();
    }

    // The service ids of the lists' first values, so that their row can be uploaded.
    struct RowIds {
        qint32 meta, item;
    };
    RowIds prepareRow(cOHLQDUploadUtility& client) {
        client.GetQZParameters();  // adds the partner schema
        execute(QStringLiteral("UPDATE tblMeta1 SET lngProjId = 5"));
        execute(QStringLiteral("UPDATE tblMeta2 SET lngItemId = 6"));
        const auto first = [&](const char* sql) {
            return dtest::selectRows(connectionString(), QLatin1String(sql))[0].value(QStringLiteral("id")).toInt();
        };
        return {first("SELECT MIN(intMeta1ID) AS id FROM tblMeta1"), first("SELECT MIN(intMeta2ID) AS id FROM tblMeta2")};
    }
    static QString logPath() { return win::programFolder() + QStringLiteral("/VeltraniLog.txt"); }
    // One upload or download by anna with the password, nothing shown or logged before it.
    qint32 attemptAs(cOHLQDUploadUtility& client, bool upload, const QString& location, const QString& password, const RowIds& ids) {
        box.dialogs().shown.clear();
        QFile::remove(logPath());
        client.QZLocation = location;
        client.UserID = QStringLiteral("anna");
        client.PassWord = password;
        client.QZErrorMessage.clear();
        return attempt(client, upload, ids.meta, ids.item);
    }

    // Everything the user or the log got to see of one operation.
    QString seen(const cOHLQDUploadUtility& client, qint32 code) {
        QString all = client.GetErrorMessage(code) + QLatin1Char('\n') + client.QZErrorMessage + QLatin1Char('\n');
        for (const auto& shown : box.dialogs().shown) all += shown.prompt + QLatin1Char('\n');
        QFile log(win::programFolder() + QStringLiteral("/VeltraniLog.txt"));
        if (log.open(QIODevice::ReadOnly)) all += QString::fromUtf8(log.readAll());
        return all;
    }
};

TEST_F(PartnerSecretTest, NoPieceOfThePasswordInAnyMessageOrLog) {
    QString certificate, key;
    ASSERT_TRUE(hltest::PartnerPeer::makeCertificate(box.root(), &certificate, &key));
    hltest::PartnerPeer peer;
    hltest::PartnerPeer securePeer(certificate, key);
    QString refusedLocation;
    {
        hltest::PartnerPeer gone;
        refusedLocation = gone.location();
    }
    struct Failure {
        const char* name;
        hltest::PartnerPeer::Failure how;
        QString location;
    };
    const std::vector<Failure> failures = {
        {"time-out", hltest::PartnerPeer::Failure::Hold, peer.location()},
        {"garbage", hltest::PartnerPeer::Failure::Garbage, peer.location()},
        {"500 page echoing the request", hltest::PartnerPeer::Failure::EchoServerError, peer.location()},
        {"closed", hltest::PartnerPeer::Failure::Close, peer.location()},
        {"refused", hltest::PartnerPeer::Failure::None, refusedLocation},
        {"bad certificate", hltest::PartnerPeer::Failure::None, securePeer.location()},
    };

    cOHLQDUploadUtility client;
    const RowIds ids = prepareRow(client);

    for (const QString& password : hltest::secretTable()) {
        for (const Failure& f : failures) {
            SCOPED_TRACE(QStringLiteral("%1 with %2").arg(QLatin1String(f.name), password).toStdString());
            peer.setFailure(f.how);
            for (const bool upload : {true, false}) {
                SCOPED_TRACE(upload ? "upload" : "download");
                const qint32 code = attemptAs(client, upload, f.location, password, ids);
                EXPECT_NE(code, qd::Done);
                const QString text = seen(client, code);
                EXPECT_FALSE(text.trimmed().isEmpty());
                const QString leak = hltest::secretLeak(text, password);
                EXPECT_TRUE(leak.isEmpty()) << "shows \"" << leak.toStdString() << "\" in: " << text.toStdString();
            }
        }
    }
}

TEST(PartnerRedaction, EveryFormOfAKeptSecretIsHidden) {
    const QString secret = QStringLiteral("Qz&x J=k%w+\"<>");
    fncKeepSecret(secret);
    const QUrl url = fncUploadAddress(QStringLiteral("http://127.0.0.1:1/qz/ohlqdlogin.asp?sitecode=S1"), QStringLiteral("anna"), secret);
    const QStringList texts = {url.toString(), url.toDisplayString(), QString::fromLatin1(url.toEncoded()),
                               secret.toHtmlEscaped(), QStringLiteral("password = ") + secret + QStringLiteral(" (echoed)"),
                               QString::fromLatin1(url.toEncoded()).toLower()};
    for (const QString& t : texts) {
        SCOPED_TRACE(t.toStdString());
        const QString shown = fncRedactAddress(t);
        EXPECT_TRUE(hltest::secretLeak(shown, secret).isEmpty()) << shown.toStdString();
    }
    // Every password of the table in base64, alone, after a user name as a basic
    // authorisation carries it, and in the URL alphabet.
    for (const QString& password : hltest::secretTable()) {
        SCOPED_TRACE(password.toStdString());
        fncKeepSecret(password);
        const QByteArray bytes = password.toUtf8();
        for (const QByteArray& plain : QList<QByteArray>{bytes, "anna:" + bytes, "o'neil:" + bytes, "ab:" + bytes}) {
            for (const auto options : {QByteArray::Base64Options(QByteArray::Base64Encoding),
                                       QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals}) {
                const QString shown = fncRedactAddress(QStringLiteral("Authorization: Basic ") + QString::fromLatin1(plain.toBase64(options)) +
                                                       QStringLiteral(" was refused"));
                EXPECT_TRUE(hltest::secretLeak(shown, password).isEmpty()) << shown.toStdString();
                EXPECT_TRUE(shown.startsWith(QStringLiteral("Authorization: Basic ")) && shown.endsWith(QStringLiteral(" was refused")))
                    << shown.toStdString();
            }
        }
    }

    // Unknown passwords in an address are hidden up to the next "&".
    EXPECT_EQ(fncRedactAddress(QStringLiteral("GET /x?userid=anna&password=Kw%20Jx&lastsyncdate=1")),
              QStringLiteral("GET /x?userid=anna&password=****&lastsyncdate=1"));
}

}  // namespace

namespace {

// Everything written to the standard error stream while it lives, read back by text().
class StderrCapture {
public:
    explicit StderrCapture(const QString& path) : m_path(path) {
        std::fflush(stderr);
        m_saved = ::dup(2);
        const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    QString text() {
        restore();
        QFile f(m_path);
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }

private:
    void restore() {
        if (m_saved < 0) return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    QString m_path;
    int m_saved = -1;
};

// Every file under a folder, read as bytes both as Latin-1 and as UTF-8.
QString filesUnder(const QString& folder, const QString& except) {
    QString all;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == except) continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = f.readAll();
        all += path + QLatin1Char('\n') + QString::fromLatin1(bytes) + QLatin1Char('\n') + QString::fromUtf8(bytes) + QLatin1Char('\n');
    }
    return all;
}

// The password as an error page of the service may echo it.
QString phpJson(const QString& s) { return hltest::jsonEscapedForTest(s, true); }

QByteArray xxdDump(const QByteArray& bytes) {
    QByteArray out;
    for (qsizetype line = 0; line < bytes.size(); line += 16) {
        out += QByteArray::number(line, 16).rightJustified(8, '0') + ": ";
        QByteArray text;
        for (qsizetype i = line; i < line + 16; ++i) {
            out += i < bytes.size() ? QByteArray(1, bytes[i]).toHex() : QByteArray("  ");
            if (i % 2 == 1) out += ' ';
            if (i < bytes.size()) text += (uchar(bytes[i]) >= 0x20 && uchar(bytes[i]) < 0x7f) ? bytes[i] : '.';
        }
        out += ' ' + text + '\n';
    }
    return out;
}

QByteArray utf16(const QString& s, bool bigEndian) {
    QByteArray out;
    for (const QChar c : s) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xff);
        out += bigEndian ? QByteArray{hi, lo} : QByteArray{lo, hi};
    }
    return out;
}

}  // namespace

TEST_F(PartnerSecretTest, NoSixCharactersOfThePasswordInAnyFormLeaveThroughAnErrorAnswer) {
    using hltest::HttpTestServer;
    hltest::PartnerPeer peer;
    hltest::PartnerPeer elsewhere;
    const QString heading = QStringLiteral("500 Internal Server Error");
    const QByteArray other = QStringLiteral("http://127.0.0.1:%1").arg(elsewhere.port()).toLatin1();
    const QByteArray otherHost = QStringLiteral("http://localhost:%1").arg(peer.port()).toLatin1();
    struct Echo {
        const char* name;
        std::function<QByteArray(const hltest::PartnerPeer::Request&, const QString& password)> answer;
    };
    const auto error = [](const QByteArray& type, const QByteArray& body) { return HttpTestServer::answer(500, "Internal Server Error", type, body); };
    const auto redirect = [](const QByteArray& to) -> QByteArray {
        return QByteArray("HTTP/1.1 302 Found\r\nLocation: ") + to + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    };
    const std::vector<Echo> echoes = {
        {"JSON as PHP writes it", [&](const auto& r, const QString& pw) {
             return error("application/json", "{\"error\":\"Invalid request\",\"password\":\"" + phpJson(pw).toUtf8() + "\",\"url\":\"" +
                                                  phpJson(QString::fromLatin1(r.rawTarget)).toUtf8() + "\"}");
         }},
        {"JSON within JSON", [&](const auto&, const QString& pw) {
             const QString inner = QStringLiteral("{\"password\":\"") + hltest::jsonEscapedForTest(pw, false) + QStringLiteral("\"}");
             return error("application/json; charset=utf-8", "{\"detail\":\"" + hltest::jsonEscapedForTest(inner, false).toUtf8() + "\"}");
         }},
        {"a hex dump", [&](const auto&, const QString& pw) {
             return error("text/plain", "Request dump:\n" + xxdDump("password=" + pw.toUtf8()) + "HEX " + pw.toUtf8().toHex().toUpper() + "\n");
         }},
        {"an HTML page", [&](const auto& r, const QString& pw) {
             return error("text/html; charset=utf-8", "<html><body><h1>" + heading.toUtf8() + "</h1><p>password  =  " + pw.toHtmlEscaped().toUtf8() +
                                                          "</p><pre>" + QString::fromLatin1(r.rawTarget).toHtmlEscaped().toUtf8() + "</pre></body></html>");
         }},
        {"a truncated echo", [&](const auto&, const QString& pw) {
             return error("text/plain", "Logon failed: password = " + pw.left(24).toUtf8() + "... (truncated)");
         }},
        {"UTF-16 little-endian labelled ISO-8859-1", [&](const auto&, const QString& pw) {
             return error("text/plain; charset=iso-8859-1", utf16(QStringLiteral("Error: password=") + pw + QStringLiteral(" was refused"), false));
         }},
        {"UTF-16 big-endian labelled ISO-8859-1", [&](const auto&, const QString& pw) {
             return error("text/html; charset=iso-8859-1", utf16(QStringLiteral("<p>Error: password=") + pw + QStringLiteral("</p>"), true));
         }},
        {"a redirect to another port with a return address", [&](const auto& r, const QString&) {
             return redirect(other + "/login.asp?ReturnUrl=" + QUrl::toPercentEncoding(QString::fromLatin1(r.rawTarget)));
         }},
        {"a redirect to another host name with a return address", [&](const auto& r, const QString&) {
             return redirect(otherHost + "/login.asp?ReturnUrl=" + QUrl::toPercentEncoding(QString::fromLatin1(r.rawTarget)));
         }},
    };
    QStringList passwords = hltest::secretTable();
    passwords << QStringLiteral("p@ss:w\u00f6rd/+=%&\"<>") << QStringLiteral("Qzx  Jkw  wide  gaps  QZX  jkw  and  more");

    cOHLQDUploadUtility client;
    const RowIds ids = prepareRow(client);
    const QString stderrPath = QDir(QDir::tempPath()).filePath(QStringLiteral("partner-secret-stderr-%1.txt").arg(QCoreApplication::applicationPid()));

    for (const QString& password : passwords) {
        for (const Echo& echo : echoes) {
            SCOPED_TRACE(QStringLiteral("%1 with %2").arg(QLatin1String(echo.name), password).toStdString());
            peer.setRawAnswer([&](const hltest::PartnerPeer::Request& r) {
                return echo.answer(r, r.query.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded));
            });
            for (const bool upload : {true, false}) {
                SCOPED_TRACE(upload ? "upload" : "download");
                qint32 code;
                QString text;
                {
                    StderrCapture capture(stderrPath);
                    code = attemptAs(client, upload, peer.location(), password, ids);
                    // What the delivery shows and logs of a failure.
                    const QString message = client.GetErrorMessage(code);
                    subLogStep(message);
                    std::fprintf(stderr, "%s\n", qPrintable(message));
                    text = capture.text();
                }
                EXPECT_NE(code, qd::Done);
                text += client.GetErrorMessage(code) + QLatin1Char('\n') + client.QZErrorMessage + QLatin1Char('\n');
                for (const auto& shown : box.dialogs().shown) text += shown.prompt + QLatin1Char('\n');
                text += filesUnder(box.root(), QString());
                const QString leak = hltest::secretPieceLeak(text, password);
                EXPECT_TRUE(leak.isEmpty()) << "shows \"" << leak.toStdString() << "\" in: " << text.left(4000).toStdString();
                if (QString::fromLatin1(echo.name).startsWith(QLatin1String("a redirect"))) {
                    EXPECT_TRUE(client.GetErrorMessage(code).contains(QStringLiteral("redirected to another server"))) << client.GetErrorMessage(code).toStdString();
                    EXPECT_FALSE(client.GetErrorMessage(code).contains(QStringLiteral("login.asp")));
                }
            }
        }
    }
    // Nothing was sent to the other server, and nothing to the login page by the other name.
    EXPECT_TRUE(elsewhere.requests().isEmpty());
    for (const auto& r : peer.requests()) EXPECT_NE(r.page, "login.asp");
    QFile::remove(stderrPath);
}

TEST(PartnerRedaction, ShownTextsAreCutAndQuotedLinesEscaped) {
    fncKeepSecret(QStringLiteral("Wq9!Zk"));
    // At most 2,000 characters of any text are shown.
    EXPECT_EQ(fncRedactAddress(QString(20 * 1024 * 1024, QLatin1Char('N'))).size(), 2000);
    // A line is quoted by its first 200 characters, control characters escaped, so no NUL
    // cuts the message short and no line break starts a line of its own.
    const QString line = QStringLiteral("UPDATE tblMeta1 SET strName = 'a") + QChar(0) + QStringLiteral("b\r\nc") + QChar(0x1b) +
                         QStringLiteral("' WHERE ") + QString(30000, QLatin1Char('x'));
    const QString quoted = fncQuotedLine(line);
    EXPECT_LE(quoted.size(), 260);
    EXPECT_TRUE(quoted.startsWith(QStringLiteral("UPDATE tblMeta1 SET strName = 'a\\u0000b\\r\\nc\\u001b' WHERE xxx"))) << quoted.toStdString();
    for (const QChar c : quoted) EXPECT_GE(c.unicode(), 0x20);
    EXPECT_TRUE(quoted.endsWith(QStringLiteral("(%1 characters)").arg(line.size()))) << quoted.toStdString();
}

namespace {

// A text with its characters written as numeric references: every one (decimal or
// hexadecimal), or only those past ASCII, as pages of other encoders write them.
QString asReferences(const QString& s, bool hex, bool onlyPastAscii) {
    QString out;
    for (const char32_t c : s.toUcs4()) {
        if (onlyPastAscii && c < 0x80) out += QString::fromUcs4(&c, 1);
        else out += hex ? QStringLiteral("&#x%1;").arg(uint(c), 0, 16).toUpper().replace(QLatin1String("&#X"), QLatin1String("&#x"))
                        : QStringLiteral("&#%1;").arg(uint(c));
    }
    return out;
}

}  // namespace

TEST(PartnerRedaction, NoSixCharactersOfAnyFormShowWhereverTheyStandAndWhateverSurroundsThem) {
    // Passwords whose letters change their number when lower-cased, upper-cased or folded,
    // that lie beyond the first plane, and one of exactly six characters.
    const QStringList passwords = {QStringLiteral("\u0130stanbul-K\u0130z9"), QStringLiteral("Stra\u00dfe-\u00dfQw7"),
                                   QStringLiteral("\u5bc6\u7801\u6d4b\u8bd5\u79d8\u5bc6Qz"), QStringLiteral("Jw3$Kq"),
                                   QStringLiteral("Z\U0001F511x\u00c5\u212bq")};
    // Texts around the form whose letters change their number when case is changed.
    const QStringList surroundings = {QStringLiteral("\u0130\u00c7 SUNUCU HATASI: "), QStringLiteral("\u1e9e Fehler STRASSE \ufb00 "),
                                      QStringLiteral("\u0149\u01f0\u0390 "), QString()};
    for (const QString& password : passwords) {
        fncKeepSecret(password);
        const SecretForms forms = fncSecretForms(password);
        // The forms in letter cases an answer may use, and as numeric references.
        struct Form {
            QString text;
            bool anyCase;
        };
        std::vector<Form> all;
        for (const QString& f : forms.exact) all.push_back({f, false});
        // escapes and hexadecimal digits in either case (the password's own letters as they are)
        const auto asciiCase = [](QString f, bool upper) {
            for (QChar& c : f)
                if (c.unicode() < 0x80) c = upper ? c.toUpper() : c.toLower();
            return f;
        };
        for (const QString& f : forms.anyCase)
            for (const QString& c : {f, asciiCase(f, true), asciiCase(f, false)}) all.push_back({c, true});
        for (const bool hex : {false, true})
            for (const bool onlyPastAscii : {false, true}) all.push_back({asReferences(password, hex, onlyPastAscii), false});
        // What must not show: every 6 characters of every form, as the password reads.
        // (each character in its case folding, as a case-free comparison takes it)
        const auto fold = [](const QString& s) {
            QString out = s;
            for (QChar& c : out) c = QChar(char16_t(QChar::toCaseFolded(c.unicode())));
            return out;
        };
        QSet<QString> pieces;
        std::set<qsizetype> lengths;
        for (const Form& f : all) {
            const QString plain = fold(f.text.contains(QLatin1String("&#")) ? password : f.text);
            const qsizetype length = std::min<qsizetype>(6, plain.size());
            lengths.insert(length);
            for (qsizetype i = 0; i + length <= plain.size(); ++i) pieces.insert(plain.mid(i, length));
        }
        for (const Form& f : all) {
            for (const QString& around : surroundings) {
                // At the start, just before the cut at 2,000 characters, across it.
                for (const qsizetype at : {qsizetype(0), qsizetype(1994), qsizetype(1997), qsizetype(1999)}) {
                    QString page = around.repeated(at / std::max<qsizetype>(around.size(), 1) + 1).left(at);
                    if (page.size() < at) page += QString(at - page.size(), QLatin1Char('.'));
                    page += f.text + QLatin1Char(' ') + around + QString(3000, QLatin1Char('-'));
                    const QString shown = fncRedactAddress(page);
                    ASSERT_LE(shown.size(), 2000);
                    const QString folded = fold(shown);
                    QString leak;
                    for (const qsizetype length : lengths)
                        for (qsizetype i = 0; leak.isEmpty() && i + length <= folded.size(); ++i)
                            if (pieces.contains(folded.mid(i, length))) leak = shown.mid(i, length);
                    // Across the cut, the form's first characters before it do not show either.
                    const qsizetype before = 2000 - at;
                    if (before >= 3 && before < 6) {
                        EXPECT_FALSE(fold(shown.mid(at)).startsWith(fold(f.text.left(before)))) << "shows the start of \"" << f.text.left(80).toStdString() << "\"";
                    }
                    EXPECT_TRUE(leak.isEmpty()) << "\"" << leak.toStdString() << "\" of \"" << f.text.left(80).toStdString() << "\" at " << at
                                                << " after \"" << around.toStdString() << "\" shows: " << shown.mid(std::max<qsizetype>(at - 40, 0), 200).toStdString();
                }
            }
        }
    }
}

// The generator: every password of every kind in every form a reader reads (and in forms no
// reader here reads), alone and in every mixture and nesting: no run of 6 of its characters
// reads from what is shown, and the text around it stays.
TEST(PartnerRedaction, NoSixCharactersReadFromAnyEscapedFormOfThePassword) {
    for (const QString& password : rtest::escapePasswords()) {
        fncKeepSecret(password);
        for (const auto& [name, form] : rtest::passwordForms(password)) {
            SCOPED_TRACE(QString(name + QStringLiteral(" of ") + password).toStdString());
            const QString page = QStringLiteral("Logon failed for anna: password ") + form + QStringLiteral(" was refused. Try again.");
            const QString shown = fncRedactAddress(page);
            const QString run = rtest::readableRun(shown, password);
            EXPECT_TRUE(run.isEmpty()) << "reads \"" << run.toStdString() << "\" in: " << shown.toStdString() << "\nfrom: " << form.toStdString();
            // (the blank before the form may go with it: a piece of another kept secret's form may begin with a blank)
            EXPECT_TRUE(shown.startsWith(QStringLiteral("Logon failed for anna: password"))) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(QStringLiteral(" was refused. Try again."))) << shown.toStdString();
        }
    }
    // Text without any secret's forms reads as it stands, escapes and all.
    const QString plain = QStringLiteral("Caf&oacute; &amp; Co: 100%25 at 21\\u00b0C, &#8470;5 &frac12; &notit; %s%d");
    EXPECT_EQ(fncRedactAddress(plain), plain);
}

// The same on the roads a service's text takes: an upload's and a download's refusal, shown,
// logged and stored.
TEST_F(PartnerSecretTest, NoSixCharactersReadFromAnEscapedPasswordOnEitherRoad) {
    hltest::PartnerPeer peer;
    cOHLQDUploadUtility client;
    const RowIds ids = prepareRow(client);
    for (const QString& password : rtest::escapePasswords()) {
        const auto forms = rtest::passwordForms(password);
        for (size_t f = 0; f < forms.size(); ++f) {
            const auto& [name, form] = forms[f];
            SCOPED_TRACE(QString(name + QStringLiteral(" of ") + password).toStdString());
            // As a plain error page, and as the download's ERROR line.
            const bool asError = f % 2 == 0;
            peer.setRawAnswer([&](const hltest::PartnerPeer::Request&) {
                return asError ? hltest::HttpTestServer::answer(500, "Internal Server Error", "text/plain; charset=utf-8",
                                                                 ("Logon failed: password " + form).toUtf8())
                               : hltest::HttpTestServer::answer(200, "OK", "text/plain; charset=utf-8", ("ERROR:Logon failed: " + form).toUtf8());
            });
            for (const bool upload : {true, false}) {
                SCOPED_TRACE(upload ? "upload" : "download");
                const qint32 code = attemptAs(client, upload, peer.location(), password, ids);
                EXPECT_NE(code, qd::Done);
                // What the posting shows and logs of a failure.
                const QString message = client.GetErrorMessage(code);
                subLogStep(message);
                subShowAssistantMessage(nullptr, client.QZErrorMessage);
                QString text = message + QLatin1Char('\n') + client.QZErrorMessage + QLatin1Char('\n');
                for (const auto& shown : box.dialogs().shown) text += shown.prompt + QLatin1Char('\n');
                text += filesUnder(box.root(), QString());
                EXPECT_TRUE(message.contains(QStringLiteral("Logon failed"))) << message.toStdString();
                const QString run = rtest::readableRun(text, password);
                EXPECT_TRUE(run.isEmpty()) << "reads \"" << run.toStdString() << "\" in: " << text.left(3000).toStdString();
            }
        }
    }
    peer.setRawAnswer(nullptr);
}
