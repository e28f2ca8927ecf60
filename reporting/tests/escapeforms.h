#pragma once
// The written forms of a password that a service's page may show - HTML named and numeric
// references, \u and \x escapes, percent escapes, every mixture and nesting of them, and
// forms no reader here knows - and what a reader of the page reads in a text: the tests'
// own reading, made apart from the program's (regular expressions over the whole text,
// repeated until nothing changes; it also reads the forms the program does not read but
// hides), to find a password that a redaction let through.
#include "reporting/partner/escapereading.h"

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <vector>

namespace rtest {

// The passwords of the generator: ASCII letters, Latin letters with diacritics, CJK, the
// signs that break escapings, and one beyond the first plane.
inline QStringList escapePasswords() {
    return {QStringLiteral("QzxJkwPlmB"), QStringLiteral("\u00dcn\u00efc\u00f6d\u00e9\u20ac\u00c5\u00df\u00f8"),
            QStringLiteral("\u5bc6\u7801\u6d4b\u8bd5\u79d8\u5bc6\u5b89\u5168"), QStringLiteral("Qz&x<J%k+w\"'Q"),
            QStringLiteral("Z\U0001F511x\u00c5q&W<\u00e9")};
}

// The HTML names of a character, as the standard's table lists them (with and without ";").
inline QStringList htmlNamesOf(char32_t c) {
    static const QHash<char32_t, QStringList> names = [] {
        QHash<char32_t, QStringList> out;
        for (const hl::HtmlNamedReference& r : hl::fncHtmlNamedReferences())
            if (r.second == 0) out[r.first] << QString::fromLatin1(r.name);
        return out;
    }();
    return names.value(c);
}

// How one character is written.
using CharForm = std::function<QString(char32_t)>;

inline QString hex(uint v, int width, bool upper) {
    QString s = QString::number(v, 16).rightJustified(width, QLatin1Char('0'));
    return upper ? s.toUpper() : s;
}

inline QString utf8Escaped(char32_t c, const QString& prefix, bool upper) {
    QString out;
    for (const char b : QString::fromUcs4(&c, 1).toUtf8()) out += prefix + hex(uchar(b), 2, upper);
    return out;
}

// Every way of writing one character that the program must read.
inline std::vector<std::pair<QString, CharForm>> charForms() {
    return {
        {QStringLiteral("\\uXXXX"), [](char32_t c) -> QString {
             QString out;
             for (const QChar u : QString::fromUcs4(&c, 1)) out += QStringLiteral("\\u") + hex(u.unicode(), 4, false);
             return out;
         }},
        {QStringLiteral("\\uXXXX upper"), [](char32_t c) -> QString {
             QString out;
             for (const QChar u : QString::fromUcs4(&c, 1)) out += QStringLiteral("\\u") + hex(u.unicode(), 4, true);
             return out;
         }},
        {QStringLiteral("\\u{X}"), [](char32_t c) -> QString { return QStringLiteral("\\u{") + hex(uint(c), 1, false) + QLatin1Char('}'); }},
        {QStringLiteral("\\U00XXXXXX"), [](char32_t c) -> QString { return QStringLiteral("\\U") + hex(uint(c), 8, false); }},
        {QStringLiteral("\\x{X}"), [](char32_t c) -> QString { return QStringLiteral("\\x{") + hex(uint(c), 1, true) + QLatin1Char('}'); }},
        {QStringLiteral("\\xHH of each byte"), [](char32_t c) -> QString { return utf8Escaped(c, QStringLiteral("\\x"), false); }},
        {QStringLiteral("%XX of each byte"), [](char32_t c) -> QString { return utf8Escaped(c, QStringLiteral("%"), true); }},
        {QStringLiteral("%xx of each byte"), [](char32_t c) -> QString { return utf8Escaped(c, QStringLiteral("%"), false); }},
        {QStringLiteral("&#N;"), [](char32_t c) -> QString { return QStringLiteral("&#%1;").arg(uint(c)); }},
        {QStringLiteral("&#N"), [](char32_t c) -> QString { return QStringLiteral("&#%1").arg(uint(c)); }},
        {QStringLiteral("&#xH;"), [](char32_t c) -> QString { return QStringLiteral("&#x") + hex(uint(c), 1, false) + QLatin1Char(';'); }},
        {QStringLiteral("&#XH"), [](char32_t c) -> QString { return QStringLiteral("&#X") + hex(uint(c), 1, true); }},
        {QStringLiteral("&#x000H;"), [](char32_t c) -> QString { return QStringLiteral("&#x") + hex(uint(c), 6, true) + QLatin1Char(';'); }},
    };
}

inline QString written(const QString& password, const std::function<QString(char32_t, qsizetype)>& form) {
    QString out;
    qsizetype i = 0;
    for (const char32_t c : password.toUcs4()) out += form(c, i++);
    return out;
}

// The password in every form: each character form alone; each named reference of each
// character in turn (the others as they are); every mixture of the forms, each character in
// the next one; nested forms; and forms no reader here reads.
inline std::vector<std::pair<QString, QString>> passwordForms(const QString& password) {
    std::vector<std::pair<QString, QString>> out;
    const auto forms = charForms();
    for (const auto& [name, form] : forms) out.emplace_back(name, written(password, [&](char32_t c, qsizetype) -> QString { return form(c); }));
    qsizetype mostNames = 0;
    for (const char32_t c : password.toUcs4()) mostNames = std::max(mostNames, htmlNamesOf(c).size());
    for (qsizetype k = 0; k < mostNames; ++k)
        out.emplace_back(QStringLiteral("named reference %1").arg(k), written(password, [&](char32_t c, qsizetype) -> QString {
                             const QStringList names = htmlNamesOf(c);
                             return names.isEmpty() ? QString::fromUcs4(&c, 1) : QString(QLatin1Char('&') + names[k % names.size()]);
                         }));
    // Mixtures: character i in form i + shift, named references among them.
    std::vector<CharForm> all;
    for (const auto& f : forms) all.push_back(f.second);
    all.push_back([](char32_t c) -> QString {
        const QStringList names = htmlNamesOf(c);
        return names.isEmpty() ? QString::fromUcs4(&c, 1) : QString(QLatin1Char('&') + names.last());
    });
    for (size_t shift = 0; shift < all.size(); ++shift)
        out.emplace_back(QStringLiteral("mixed %1").arg(shift),
                         written(password, [&](char32_t c, qsizetype i) -> QString { return all[(size_t(i) + shift) % all.size()](c); }));
    // Nested: a form within another.
    const QString named = written(password, [](char32_t c, qsizetype) -> QString {
        const QStringList names = htmlNamesOf(c);
        return names.isEmpty() ? QString::fromUcs4(&c, 1) : QString(QLatin1Char('&') + names.first());
    });
    const QString numeric = written(password, [](char32_t c, qsizetype) -> QString { return QStringLiteral("&#%1;").arg(uint(c)); });
    out.emplace_back(QStringLiteral("named references percent-escaped"), QString::fromLatin1(QUrl::toPercentEncoding(named)));
    out.emplace_back(QStringLiteral("numeric references as \\u escapes"), written(numeric, [](char32_t c, qsizetype) -> QString {
                         return QStringLiteral("\\u") + hex(uint(c), 4, false);
                     }));
    out.emplace_back(QStringLiteral("percent escapes HTML-escaped"), QString::fromLatin1(QUrl::toPercentEncoding(password)).replace(QLatin1Char('%'), QStringLiteral("&#37;")));
    out.emplace_back(QStringLiteral("\\u escapes with doubled backslashes"), written(password, [](char32_t c, qsizetype) -> QString {
                         QString o;
                         for (const QChar u : QString::fromUcs4(&c, 1)) o += QStringLiteral("\\\\u") + hex(u.unicode(), 4, false);
                         return o;
                     }));
    out.emplace_back(QStringLiteral("named references written &amp;name;"), QString(named).replace(QLatin1Char('&'), QStringLiteral("&amp;")));
    // Forms no reader here reads: quoted-printable and named characters.
    out.emplace_back(QStringLiteral("quoted-printable"), written(password, [](char32_t c, qsizetype) -> QString { return utf8Escaped(c, QStringLiteral("="), true); }));
    out.emplace_back(QStringLiteral("\\N{U+X}"), written(password, [](char32_t c, qsizetype) -> QString { return QStringLiteral("\\N{U+") + hex(uint(c), 4, true) + QLatin1Char('}'); }));
    return out;
}

// The text as the tests read it: escapes and references read, as often as they are nested.
inline QString readAsAReaderWould(QString text) {
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> out;
        for (const hl::HtmlNamedReference& r : hl::fncHtmlNamedReferences()) {
            QString v = QString::fromUcs4(&r.first, 1);
            if (r.second) v += QString::fromUcs4(&r.second, 1);
            out.insert(QString::fromLatin1(r.name), v);
        }
        return out;
    }();
    static const QRegularExpression bytes(QStringLiteral("(?:(?:%|\\\\x)[0-9A-Fa-f]{2})+|(?:=[0-9A-F]{2})+"));
    static const QRegularExpression units(QStringLiteral("(?:\\\\u[0-9A-Fa-f]{4})+"));
    static const QRegularExpression braced(QStringLiteral("\\\\(?:[ux]|N\\{U\\+)\\{?([0-9A-Fa-f]{1,6})\\}|\\\\U([0-9A-Fa-f]{8})"));
    static const QRegularExpression numeric(QStringLiteral("&#(?:([0-9]+)|[xX]([0-9A-Fa-f]+));?"));
    static const QRegularExpression named(QStringLiteral("&([A-Za-z][A-Za-z0-9]*;?)"));
    static const QRegularExpression simple(QStringLiteral("\\\\([\"\\\\/'])"));
    const auto replaceAll = [](QString& s, const QRegularExpression& re, const std::function<QString(const QRegularExpressionMatch&)>& by) {
        QString out;
        qsizetype at = 0;
        auto it = re.globalMatch(s);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            out += s.mid(at, m.capturedStart() - at) + by(m);
            at = m.capturedEnd();
        }
        s = out + s.mid(at);
    };
    for (int round = 0; round < 6; ++round) {
        const QString before = text;
        replaceAll(text, bytes, [](const QRegularExpressionMatch& m) -> QString {
            QByteArray b;
            for (const QString& e : m.captured().split(QRegularExpression(QStringLiteral("%|=|\\\\x")), Qt::SkipEmptyParts)) b += char(e.toUInt(nullptr, 16));
            QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
            const QString s = utf8.decode(b);
            return utf8.hasError() ? QString::fromLatin1(b) : s;
        });
        replaceAll(text, units, [](const QRegularExpressionMatch& m) -> QString {
            QString s;
            for (const QString& e : m.captured().split(QStringLiteral("\\u"), Qt::SkipEmptyParts)) s += QChar(char16_t(e.toUInt(nullptr, 16)));
            return s;
        });
        replaceAll(text, braced, [](const QRegularExpressionMatch& m) -> QString {
            const char32_t c = (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1)).toUInt(nullptr, 16);
            return QString::fromUcs4(&c, 1);
        });
        replaceAll(text, numeric, [](const QRegularExpressionMatch& m) -> QString {
            const char32_t c = m.captured(1).isEmpty() ? m.captured(2).toUInt(nullptr, 16) : m.captured(1).toUInt();
            return QString::fromUcs4(&c, 1);
        });
        replaceAll(text, named, [](const QRegularExpressionMatch& m) -> QString {
            const QString run = m.captured(1);
            if (names.contains(run)) return names.value(run);
            QString plain = run;
            if (plain.endsWith(QLatin1Char(';'))) plain.chop(1);
            for (qsizetype n = plain.size(); n > 0; --n)
                if (names.contains(plain.left(n))) return names.value(plain.left(n)) + run.mid(n);
            return m.captured();
        });
        replaceAll(text, simple, [](const QRegularExpressionMatch& m) -> QString { return m.captured(1); });
        if (text == before) break;
    }
    return text;
}

// The first run of 6 of the password's characters (all of it when shorter) that the text
// shows as it stands or as it reads, compared by case folding; empty when none.
inline QString readableRun(const QString& text, const QString& password) {
    const auto fold = [](const QString& s) { return s.toCaseFolded(); };
    const QString plain = fold(text), read = fold(readAsAReaderWould(text)), p = fold(password);
    const qsizetype length = std::min<qsizetype>(6, p.size());
    for (qsizetype i = 0; i + length <= p.size(); ++i) {
        const QString piece = p.mid(i, length);
        if (plain.contains(piece) || read.contains(piece)) return piece;
    }
    return {};
}

}  // namespace rtest
