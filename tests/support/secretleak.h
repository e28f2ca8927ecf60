#pragma once
// Whether a text shows any part of a secret: the passwords that the tests put through every
// failure, and the search for pieces of them in any form a message, an answer page or a log
// may hold (as typed, percent-encoded in either letter case, "+" for a blank, as an address
// shows it decoded, HTML-escaped, UTF-8 read as Latin-1, in base64 alone or after a user
// name and ":" as a basic authorisation carries it).
//
// The passwords are made of letters that are no hexadecimal digits (Q, Z, X, J, K, W in both
// cases) around the characters that break redactions; a piece of 3 characters counts as
// shown when it holds one of those letters, so that the escapes of the blanks and signs
// around them in ordinary addresses ("%20", "%2F") are not taken for the password.
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace hltest {

inline QStringList secretTable() {
    QString longOne;
    const QString pool = QStringLiteral("QZXJKWqzxjkw &=%+\"'<>\u00e4");
    for (int i = 0; longOne.size() < 200; ++i) longOne += pool[(i * 7) % pool.size()];
    return {QStringLiteral("Qzx Jkw"),       QStringLiteral("Qzx&Jkw"), QStringLiteral("Qzx=Jkw"),
            QStringLiteral("Qzx%Jkw"),       QStringLiteral("Qzx+Jkw"), QStringLiteral("Qzx\"Jk'w"),
            QStringLiteral("Qzx<Jk>w"),      QStringLiteral("Qzx\u00e4\u00f6\u20acJkw"), QStringLiteral("Qz&x J=k%w+"),
            longOne};
}

inline QStringList secretForms(const QString& secret) {
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
    QStringList forms = {secret, encoded, encoded.toLower(), QString(encoded).replace(QStringLiteral("%20"), QStringLiteral("+")),
                         secret.toHtmlEscaped(), QString::fromLatin1(secret.toUtf8())};
    const QUrl url(QStringLiteral("http://h/?p=") + encoded);
    for (const auto option : {QUrl::PrettyDecoded, QUrl::FullyDecoded}) forms << url.query(option).mid(2);
    // In base64, only the characters made of the secret's bits alone are its pieces; the
    // secret after 0, 1 and 2 bytes of something else (such as "anna:") covers every place.
    const QByteArray bytes = secret.toUtf8();
    for (int k = 0; k < 3; ++k)
        for (const auto alphabet : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
            const QByteArray b64 = QByteArray(QByteArray(k, 'a') + bytes).toBase64(alphabet);
            const qsizetype first = (8 * k + 5) / 6, end = (8 * (k + bytes.size())) / 6;
            forms << QString::fromLatin1(b64.mid(first, end - first));
        }
    return forms;
}

// The first piece of the secret that the text shows; empty when it shows none.
inline QString secretLeak(const QString& text, const QString& secret) {
    static const QString marks = QStringLiteral("QZXJKWqzxjkw");
    for (const QString& form : secretForms(secret))
        for (qsizetype i = 0; i + 3 <= form.size(); ++i) {
            const QString piece = form.mid(i, 3);
            bool marked = false;
            for (const QChar c : piece) marked |= marks.contains(c);
            if (marked && text.contains(piece)) return piece;
        }
    return {};
}

// The forms of a secret that a service's error answer may echo, for secretPieceLeak: as
// typed and with its runs of blanks collapsed, percent-encoded once and twice, base64 at
// each byte offset in both alphabets, hexadecimal, JSON-escaped (with "\/" and \uXXXX
// escapes or without, and escaped twice), HTML-escaped, and its UTF-16 code units in either
// byte order read as 8-bit characters. Hexadecimal and percent-encoded forms are compared
// without regard to letter case.
struct EchoForms {
    QStringList exact, anyCase;
};

inline QString jsonEscapedForTest(const QString& s, bool phpStyle) {
    QString out;
    for (const QChar c : s) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) out += QLatin1Char('\\') + QString(c);
        else if (c == QLatin1Char('/') && phpStyle) out += QStringLiteral("\\/");
        else if (c.unicode() < 0x20 || (phpStyle && c.unicode() > 0x7e)) out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else out += c;
    }
    return out;
}

inline EchoForms echoForms(const QString& secret) {
    EchoForms f;
    const QByteArray utf8 = secret.toUtf8();
    QString collapsed = secret;
    collapsed.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
    QByteArray little, big;
    for (const QChar c : secret) {
        little += char(c.unicode() & 0xff);
        little += char(c.unicode() >> 8);
        big += char(c.unicode() >> 8);
        big += char(c.unicode() & 0xff);
    }
    f.exact = {secret, collapsed, secret.toHtmlEscaped(), QString::fromLatin1(little), QString::fromLatin1(big)};
    for (const bool php : {false, true}) {
        f.exact << jsonEscapedForTest(secret, php) << jsonEscapedForTest(jsonEscapedForTest(secret, php), false);
    }
    for (int k = 0; k < 3; ++k)
        for (const auto alphabet : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
            const QByteArray b64 = QByteArray(QByteArray(k, 'a') + utf8).toBase64(alphabet);
            const qsizetype first = (8 * k + 5) / 6, end = (8 * (k + utf8.size())) / 6;
            f.exact << QString::fromLatin1(b64.mid(first, end - first));
        }
    const QByteArray once = QUrl::toPercentEncoding(secret);
    f.anyCase = {QString::fromLatin1(once), QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(once))),
                 QString::fromLatin1(utf8.toHex()), QString::fromLatin1(utf8.toHex(' '))};
    return f;
}

// The first piece of 6 characters (a whole form when shorter) of any echo form of the
// secret that the text shows; empty when it shows none.
inline QString secretPieceLeak(const QString& text, const QString& secret) {
    const EchoForms forms = echoForms(secret);
    const QString lower = text.toLower();
    for (const bool anyCase : {false, true})
        for (const QString& form : anyCase ? forms.anyCase : forms.exact) {
            if (form.isEmpty()) continue;
            const qsizetype length = std::min<qsizetype>(6, form.size());
            for (qsizetype i = 0; i + length <= form.size(); ++i) {
                const QString piece = form.mid(i, length);
                if (anyCase ? lower.contains(piece.toLower()) : text.contains(piece)) return piece;
            }
        }
    return {};
}

}  // namespace hltest
