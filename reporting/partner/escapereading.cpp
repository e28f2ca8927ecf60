/*
 * Turns the escapes and character references of a text into the characters they stand for, and
 * records for each output UTF-16 unit the span of the source it came from. fncReadEscapes walks
 * the text; at "&", "\" or "%" it tries readReference, readBackslash or readPercent, and anything
 * none of them takes goes through unchanged. All of these write through a Reader, which holds byte
 * escapes back until some other output, or the end, needs them. Each time that happens, flushBytes
 * joins the held bytes into UTF-8 characters, or writes each as a Latin-1 character, before
 * anything later is written, so the output stays in source order. fncUnreadEscapeRuns works apart
 * from the reading and finds runs of adjacent escape-like forms with one pattern.
 */
#include "reporting/partner/escapereading.h"

#include <QByteArray>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>

namespace hl {

namespace {

// findName searches this table with std::lower_bound under strcmp, so its entries must stay sorted
// by that order; a name that HTML reads only with ";" is stored with it.
const HtmlNamedReference kNamedReferences[] = {
#include "htmlentities.inc"
};

// The characters of Windows-1252 at 0x80 to 0x9F, which HTML reads for numeric references to
// those numbers (the five that Windows-1252 leaves out stay as they are).
constexpr char16_t kWindows1252[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                       0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                       0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// The longest name of the table with its ";".
constexpr qsizetype kLongestName = 32;

// The value 0 to 15 of one hexadecimal digit, or -1 for any other character.
int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// ASCII only, so a letter outside ASCII ends the run of a reference name.
bool isAsciiAlnum(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// Binary search by strcmp, then an exact comparison, because lower_bound only yields the first
// name not below the one sought. "amp;" and "amp" are different keys, so a caller seeking the form
// with ";" must append it.
const HtmlNamedReference* findName(const QByteArray& name) {
    const auto* begin = std::begin(kNamedReferences);
    const auto* end = std::end(kNamedReferences);
    const auto* it = std::lower_bound(begin, end, name, [](const HtmlNamedReference& r, const QByteArray& n) {
        return std::strcmp(r.name, n.constData()) < 0;
    });
    return it != end && name == it->name ? it : nullptr;
}

// Reads exactly count hexadecimal digits at s[at]; -1 when they are not there.
qint64 hexRun(QStringView s, qsizetype at, qsizetype count) {
    // The bounds test comes first, so a short tail gives -1 without reading past the end.
    if (at + count > s.size()) return -1;
    qint64 v = 0;
    for (qsizetype k = 0; k < count; ++k) {
        const int d = hexDigit(s[at + k]);
        if (d < 0) return -1;
        // For example, "00dc" gives 0xDC, which is 220.
        v = v * 16 + d;
    }
    return v;
}

// Reads "{X...}" at s[at] (one to six digits): the value, and *end after the "}"; -1 when
// it is not there or names no character.
qint64 bracedHex(QStringView s, qsizetype at, qsizetype* end) {
    // Without "{" this is not the braced form, and the caller then tries the unbraced one.
    if (at >= s.size() || s[at] != QLatin1Char('{')) return -1;
    qsizetype k = at + 1;
    qint64 v = 0;
    while (k < s.size() && k - at <= 7 && hexDigit(s[k]) >= 0) v = v * 16 + hexDigit(s[k++]);
    // No digits, no closing "}" or a value above 0x10FFFF all give -1. For example, "{1F600}"
    // gives 0x1F600, and *end falls after the "}".
    if (k == at + 1 || k >= s.size() || s[k] != QLatin1Char('}') || v > 0x10FFFF) return -1;
    *end = k + 1;
    return v;
}

// Gathers the characters read into an EscapeReading. Byte escapes are held in m_bytes, so that a
// run of them can be decoded together.
class Reader {
public:
    // Holds out by reference, so out must outlive the reader.
    Reader(bool bytesAsUtf8, EscapeReading& out) : m_utf8(bytesAsUtf8), m_out(out) {}

    // Writes out the held bytes first, so that bytes read before this character also come before
    // it in the text.
    void character(char32_t c, qsizetype from, qsizetype to) {
        flushBytes();
        add(c, from, to);
    }
    // A UTF-16 unit as it stands (half of a pair from \uXXXX escapes included).
    void unit(char16_t u, qsizetype from, qsizetype to) {
        flushBytes();
        m_out.text += QChar(u);
        m_out.from.push_back(from);
        m_out.to.push_back(to);
    }
    // The byte is only queued, with its own span, until the next flushBytes.
    void byte(uchar b, qsizetype from, qsizetype to) { m_bytes.push_back({b, from, to}); }

    // For example, %C3%9C gives the bytes C3 and 9C, and sequenceAt(0) is 2. Masking C3 with 0x1F
    // gives 3, and (3 << 6) | 0x1C is 0xDC, whose span runs from the first byte's start to the
    // second byte's end. When m_utf8 is false, or no sequence is formed, each byte goes out as the
    // character of the same number, as in Latin-1.
    void flushBytes() {
        size_t j = 0;
        while (j < m_bytes.size()) {
            const size_t n = m_utf8 ? sequenceAt(j) : 0;
            if (n == 0) {
                add(m_bytes[j].value, m_bytes[j].from, m_bytes[j].to);
                ++j;
                continue;
            }
            // 0x7F >> n keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
            // three, 0x07 for four.
            char32_t c = m_bytes[j].value & (0x7F >> n);
            for (size_t k = 1; k < n; ++k) c = (c << 6) | (m_bytes[j + k].value & 0x3F);
            add(c, m_bytes[j].from, m_bytes[j + n - 1].to);
            j += n;
        }
        m_bytes.clear();
    }

private:
    struct Byte {
        uchar value;
        qsizetype from, to;
    };

    // fromUcs4 gives two units for a character above U+FFFF, and both units get the same span.
    void add(char32_t c, qsizetype from, qsizetype to) {
        for (const QChar u : QChar::fromUcs4(c)) {
            m_out.text += u;
            m_out.from.push_back(from);
            m_out.to.push_back(to);
        }
    }

    // The length of the well-formed UTF-8 sequence of more than one byte at j; 0 when none.
    size_t sequenceAt(size_t j) const {
        const uchar lead = m_bytes[j].value;
        const size_t n = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        if (n == 0 || j + n > m_bytes.size()) return 0;
        char32_t c = lead & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const uchar b = m_bytes[j + k].value;
            if ((b & 0xC0) != 0x80) return 0;
            c = (c << 6) | (b & 0x3F);
        }
        // A two-byte form is always shortest here, because its lead byte is at least C2.
        const bool shortest = (n == 3 && c >= 0x800) || (n == 4 && c >= 0x10000) || n == 2;
        if (!shortest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
        return n;
    }

    bool m_utf8;
    EscapeReading& m_out;
    // The byte escapes read since the last character or unit, in order.
    std::vector<Byte> m_bytes;
};

// An HTML reference at s[i] ("&..."): read into the reader, the end through *end.
bool readReference(QStringView s, qsizetype i, Reader& reader, qsizetype* end) {
    if (i + 1 >= s.size()) return false;
    if (s[i + 1] == QLatin1Char('#')) {
        const bool hex = i + 2 < s.size() && (s[i + 2] == QLatin1Char('x') || s[i + 2] == QLatin1Char('X'));
        qsizetype k = i + (hex ? 3 : 2);
        const qsizetype first = k;
        qint64 v = 0;
        while (k < s.size()) {
            const int d = hex ? hexDigit(s[k]) : (s[k].unicode() >= '0' && s[k].unicode() <= '9' ? s[k].unicode() - '0' : -1);
            if (d < 0) break;
            // The value is clamped at 0x110000, so a long run of digits cannot overflow. All the
            // digits are still consumed, and the value then counts as out of range.
            v = std::min<qint64>(v * (hex ? 16 : 10) + d, 0x110000);
            ++k;
        }
        // "&#;" or "&#x" without digits is not a reference, and the "&" then goes through as an
        // ordinary character.
        if (k == first) return false;
        if (k < s.size() && s[k] == QLatin1Char(';')) ++k;
        char32_t c = char32_t(v);
        // Zero, values above 0x10FFFF and surrogates become U+FFFD. 0x80 to 0x9F are read through
        // kWindows1252 at index v - 0x80.
        if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) c = 0xFFFD;
        else if (v >= 0x80 && v <= 0x9F) c = kWindows1252[v - 0x80];
        reader.character(c, i, k);
        *end = k;
        return true;
    }
    // The name is the run of ASCII letters and digits after "&", capped at kLongestName
    // characters.
    qsizetype k = i + 1;
    while (k < s.size() && k - i - 1 < kLongestName && isAsciiAlnum(s[k])) ++k;
    const qsizetype run = k - i - 1;
    if (run == 0) return false;
    // toLatin1 loses nothing here, because the run holds only ASCII.
    const QByteArray name = s.mid(i + 1, run).toLatin1();
    // The name followed by ";" is tried first. If it is not found, the loop below still tries the
    // names the table holds without ";".
    if (k < s.size() && s[k] == QLatin1Char(';')) {
        if (const HtmlNamedReference* r = findName(name + ';')) {
            reader.character(r->first, i, k + 1);
            if (r->second) reader.character(r->second, i, k + 1);
            *end = k + 1;
            return true;
        }
    }
    // The names read without ";": the longest that begins the run.
    for (qsizetype n = run; n > 0; --n) {
        // The loop goes from the longest prefix down, so the longest match wins. With "&ampx",
        // "amp" is read if the table holds it without ";", and "x" stays as text.
        if (const HtmlNamedReference* r = findName(name.left(n))) {
            reader.character(r->first, i, i + 1 + n);
            if (r->second) reader.character(r->second, i, i + 1 + n);
            *end = i + 1 + n;
            return true;
        }
    }
    return false;
}

// A backslash escape at s[i].
bool readBackslash(QStringView s, qsizetype i, Reader& reader, qsizetype* end) {
    if (i + 1 >= s.size()) return false;
    const char16_t n = s[i + 1].unicode();
    qsizetype e = 0;
    switch (n) {
    case 'u':
        if (const qint64 v = bracedHex(s, i + 2, &e); v >= 0) {
            reader.character(char32_t(v), i, e);
        } else if (const qint64 w = hexRun(s, i + 2, 4); w >= 0) {
            e = i + 6;
            reader.unit(char16_t(w), i, e);
        } else {
            return false;
        }
        break;
    case 'U': {
        // Needs exactly eight digits.
        const qint64 v = hexRun(s, i + 2, 8);
        if (v < 0 || v > 0x10FFFF) return false;
        e = i + 10;
        reader.character(char32_t(v), i, e);
        break;
    }
    case 'x':
        // The braced form gives a character; \xHH gives a byte, which flushBytes may join with its
        // neighbours into UTF-8.
        if (const qint64 v = bracedHex(s, i + 2, &e); v >= 0) {
            reader.character(char32_t(v), i, e);
        } else if (const qint64 w = hexRun(s, i + 2, 2); w >= 0) {
            e = i + 4;
            reader.byte(uchar(w), i, e);
        } else {
            return false;
        }
        break;
    case '"': case '\\': case '/': case '\'':
        e = i + 2;
        reader.character(n, i, e);
        break;
    case 'n': e = i + 2; reader.character('\n', i, e); break;
    case 'r': e = i + 2; reader.character('\r', i, e); break;
    case 't': e = i + 2; reader.character('\t', i, e); break;
    case 'b': e = i + 2; reader.character('\b', i, e); break;
    case 'f': e = i + 2; reader.character('\f', i, e); break;
    default: {
        // three octal digits: a byte
        if (i + 4 > s.size()) return false;
        int v = 0;
        for (qsizetype k = i + 1; k < i + 4; ++k) {
            const char16_t d = s[k].unicode();
            if (d < '0' || d > '7') return false;
            v = v * 8 + (d - '0');
        }
        if (v > 0xFF) return false;
        e = i + 4;
        reader.byte(uchar(v), i, e);
    }
    }
    *end = e;
    return true;
}

// A percent escape at s[i].
bool readPercent(QStringView s, qsizetype i, Reader& reader, qsizetype* end) {
    // %uXXXX gives a UTF-16 unit. If four hex digits do not follow, the 'u' is not a hex digit, so
    // the %XX test below fails as well.
    if (i + 1 < s.size() && (s[i + 1] == QLatin1Char('u') || s[i + 1] == QLatin1Char('U'))) {
        if (const qint64 w = hexRun(s, i + 2, 4); w >= 0) {
            reader.unit(char16_t(w), i, i + 6);
            *end = i + 6;
            return true;
        }
    }
    // For example, "%41" queues the byte 0x41.
    const qint64 b = hexRun(s, i + 1, 2);
    if (b < 0) return false;
    reader.byte(uchar(b), i, i + 3);
    *end = i + 3;
    return true;
}

}  // namespace

bool fncReadEscapes(QStringView s, bool bytesAsUtf8, EscapeReading& out) {
    // The reading is built in a local object, so out stays untouched when no escape is found.
    EscapeReading read;
    read.text.reserve(s.size());
    read.from.reserve(size_t(s.size()));
    read.to.reserve(size_t(s.size()));
    Reader reader(bytesAsUtf8, read);
    bool any = false;
    for (qsizetype i = 0; i < s.size();) {
        qsizetype end = i;
        const QChar c = s[i];
        // Only the reader that matches the leading character is tried; the || operators stop at
        // the first one that takes it.
        const bool taken = (c == QLatin1Char('&') && readReference(s, i, reader, &end)) ||
                           (c == QLatin1Char('\\') && readBackslash(s, i, reader, &end)) ||
                           (c == QLatin1Char('%') && readPercent(s, i, reader, &end));
        if (taken) {
            any = true;
            i = end;
            continue;
        }
        // A plain character also writes out the held bytes, through unit.
        reader.unit(c.unicode(), i, i + 1);
        ++i;
    }
    // Without this final flush, bytes at the end of the text, as in "...%C3%9C", would be lost.
    reader.flushBytes();
    if (!any) return false;
    out = std::move(read);
    return true;
}

// Finds runs in which each match begins exactly where the one before it ends, counting the matches
// in each run. For example, with minRun 3, "=41=42=43x" gives one run, [0, 9); a space between the
// matches would break it.
std::vector<std::pair<qsizetype, qsizetype>> fncUnreadEscapeRuns(QStringView s, qsizetype minRun) {
    // What looks like an escape or a reference of some language.
    static const QRegularExpression escape(QStringLiteral(
        "&#[xX]?[0-9A-Za-z]{0,12};?"            // a numeric reference that does not read
        "|&[A-Za-z][A-Za-z0-9]{0,31};"          // a name HTML does not know
        "|\\\\N\\{[^}\\\\]{1,64}\\}"            // a character by its name
        "|\\\\[uUxX]\\{?[0-9A-Za-z]{0,8}\\}?"   // a malformed \\u or \\x
        "|\\\\[0-7]{1,3}"                       // an octal escape
        "|%[uU]?[0-9A-Za-z]{1,4}"               // a percent escape that does not read
        "|=[0-9A-F]{2}"));                      // quoted-printable
    std::vector<std::pair<qsizetype, qsizetype>> runs;
    qsizetype runStart = -1, runEnd = -1, count = 0;
    // Records the current run if it has at least minRun matches, then starts the count again from
    // zero.
    const auto close = [&] {
        if (count >= minRun) runs.emplace_back(runStart, runEnd);
        count = 0;
    };
    auto it = escape.globalMatch(s);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // A match that touches the end of the run extends it; any gap closes the run.
        if (count > 0 && m.capturedStart() == runEnd) {
            runEnd = m.capturedEnd();
            ++count;
            continue;
        }
        close();
        runStart = m.capturedStart();
        runEnd = m.capturedEnd();
        count = 1;
    }
    // The last run is recorded here, because the loop ends without closing it.
    close();
    return runs;
}

// The whole table, in its sorted order.
std::span<const HtmlNamedReference> fncHtmlNamedReferences() { return kNamedReferences; }

}  // namespace hl
