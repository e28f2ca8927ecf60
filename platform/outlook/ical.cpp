/*
 * Reads and writes iCalendar text while keeping each line's original bytes. parse unfolds lines
 * with LineReader and splits each into name, parameters and value. It then builds a tree of
 * Components on a stack of open BEGINs, storing each line's raw bytes. serialize writes those raw
 * bytes back where present and folds only lines made in code, so an untouched line comes out as it
 * was read. The remaining functions convert values: TEXT escaping and lists, caret-encoded
 * parameter values, DATE and DATE-TIME values, and durations.
 */
#include "platform/outlook/ical.h"

namespace outlook::ical {
namespace {

bool isNameChar(char c) {
    // Only ASCII letters, digits and hyphen count; any other byte, UTF-8 included, ends a property
    // name.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Folds a content line at 75 octets, never inside a UTF-8 sequence.
QByteArray fold(const QByteArray& line) {
    QByteArray out;
    out.reserve(line.size() + line.size() / 70 * 3 + 2);
    int pos = 0;
    int limit = 75;
    while (line.size() - pos > limit) {
        int cut = pos + limit;
        while (cut > pos + 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        out += line.mid(pos, cut - pos);
        out += "\r\n ";
        pos = cut;
        limit = 74;
    }
    out += line.mid(pos);
    out += "\r\n";
    return out;
}

// unfolded is the logical line, raw the exact bytes it came from with its folds and line breaks,
// and lineNumber the physical line it began on, for error messages.
struct RawLine {
    QByteArray unfolded;
    QByteArray raw;
    int lineNumber;
};

// Reads the content lines one by one, so that a parse that fails early reads no further.
class LineReader {
public:
    explicit LineReader(const QByteArray& data) : m_data(data) {}
    bool next(RawLine& line) {
        const int n = m_data.size();
        while (m_pos < n) {
            const int start = m_pos;
            QByteArray unfolded;
            ++m_lineNo;
            const int firstLine = m_lineNo;
            for (;;) {
                int eol = m_data.indexOf('\n', m_pos);
                int next = eol < 0 ? n : eol + 1;
                int contentEnd = eol < 0 ? n : eol;
                // LF and CRLF endings are both accepted; a CR elsewhere in a line stays in the
                // content.
                if (contentEnd > m_pos && m_data[contentEnd - 1] == '\r') --contentEnd;
                unfolded += QByteArrayView(m_data).sliced(m_pos, contentEnd - m_pos);
                m_pos = next;
                if (m_pos < n && (m_data[m_pos] == ' ' || m_data[m_pos] == '\t')) {
                    ++m_pos;  // a continuation: drop the line break and the one blank
                    // The continuation still counts as a physical line, so later lines keep their
                    // true numbers in messages.
                    ++m_lineNo;
                    continue;
                }
                break;
            }
            // Blank or whitespace-only logical lines are skipped; their bytes go into no line's
            // raw, so serialize does not write them.
            if (unfolded.trimmed().isEmpty()) continue;
            // raw spans from the line's first byte to just past its last line break, folds
            // included.
            line = {unfolded, m_data.mid(start, m_pos - start), firstLine};
            return true;
        }
        return false;
    }

private:
    // The reader keeps a reference, so the array must outlive it, as text does in parse.
    const QByteArray& m_data;
    int m_pos = 0;
    int m_lineNo = 0;
};

// Splits "NAME;P=v;Q=\"x:y\":value" into its three parts.
bool splitContentLine(const QByteArray& line, Property& p) {
    int i = 0;
    const int n = line.size();
    while (i < n && isNameChar(line[i])) ++i;
    // The name is the leading run of name characters and must be followed by ';' or ':';
    // "DTSTART;TZID=X:1" gives DTSTART.
    if (i == 0 || i >= n || (line[i] != ';' && line[i] != ':')) return false;
    p.name = line.left(i).toUpper();
    const int paramStart = i;
    bool quoted = false;
    while (i < n) {
        const char c = line[i];
        // A colon inside double quotes belongs to a parameter value, so the first unquoted colon
        // ends the parameters; for NAME;Q="x:y":v the value is v.
        if (c == '"') quoted = !quoted;
        else if (c == ':' && !quoted) break;
        ++i;
    }
    if (i >= n) return false;
    // params keeps its leading ';' and is empty when the line has none, the form Property::param
    // reads.
    p.params = line.mid(paramStart, i - paramStart);
    p.value = line.mid(i + 1);
    return true;
}

// Undoes the parameter caret encoding: ^n gives a newline, ^' a double quote and ^^ a caret; a
// caret before anything else, or at the end, stays as written, so "a^nb" becomes a, newline, b.
QString decodeCaret(const QString& v) {
    if (!v.contains(QLatin1Char('^'))) return v;
    QString out;
    for (int i = 0; i < v.size(); ++i) {
        if (v[i] == QLatin1Char('^') && i + 1 < v.size()) {
            const QChar c = v[i + 1];
            if (c == QLatin1Char('n')) { out += QLatin1Char('\n'); ++i; continue; }
            if (c == QLatin1Char('\'')) { out += QLatin1Char('"'); ++i; continue; }
            if (c == QLatin1Char('^')) { out += QLatin1Char('^'); ++i; continue; }
        }
        out += v[i];
    }
    return out;
}

}  // namespace

Property Property::make(const QByteArray& name, const QByteArray& params, const QByteArray& value) {
    Property p;
    // Names are stored upper-case, as splitContentLine stores them, so lookups by upper-case name
    // find made and parsed properties alike.
    p.name = name.toUpper();
    p.params = params;
    p.value = value;
    return p;
}

std::optional<QString> Property::param(const QByteArray& wanted) const {
    // params: ;NAME=value[,value];NAME2="quoted"
    int i = 0;
    const int n = params.size();
    while (i < n) {
        // When the next parameter does not start with ';', the search ends with no result.
        if (params[i] != ';') return std::nullopt;
        ++i;
        const int nameStart = i;
        while (i < n && params[i] != '=' && params[i] != ';') ++i;
        const QByteArray pname = params.mid(nameStart, i - nameStart).toUpper();
        QByteArray value;
        // A parameter without '=' has an empty value.
        if (i < n && params[i] == '=') {
            ++i;
            const int valueStart = i;
            bool quoted = false;
            while (i < n) {
                if (params[i] == '"') quoted = !quoted;
                else if (params[i] == ';' && !quoted) break;
                ++i;
            }
            value = params.mid(valueStart, i - valueStart);
        }
        // Names compare case-insensitively and the first match wins; one pair of surrounding
        // quotes is removed before caret decoding, so ;TZID="A;B" gives A;B.
        if (pname == wanted.toUpper()) {
            QByteArray v = value;
            if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"')) v = v.mid(1, v.size() - 2);
            return decodeCaret(QString::fromUtf8(v));
        }
    }
    return std::nullopt;
}

QString Property::text() const { return unescapeText(value); }

// The name must be given upper-case, as stored; the first matching property is returned.
const Property* Component::property(const QByteArray& n) const {
    for (const auto& p : properties)
        if (p.name == n) return &p;
    return nullptr;
}

Property* Component::property(const QByteArray& n) {
    for (auto& p : properties)
        if (p.name == n) return &p;
    return nullptr;
}

// The pointers point into properties and stay valid only until that vector changes.
std::vector<const Property*> Component::all(const QByteArray& n) const {
    std::vector<const Property*> out;
    for (const auto& p : properties)
        if (p.name == n) out.push_back(&p);
    return out;
}

// Replaces the first property of that name in place and erases any later ones, so the order of the
// others is kept; with none it appends. The raw bytes come from p, so one made by Property::make
// is written freshly folded.
void Component::set(Property p) {
    bool placed = false;
    for (auto it = properties.begin(); it != properties.end();) {
        if (it->name == p.name) {
            if (!placed) {
                *it = p;
                placed = true;
                ++it;
            } else {
                it = properties.erase(it);
            }
        } else {
            ++it;
        }
    }
    if (!placed) properties.push_back(std::move(p));
}

void Component::removeAll(const QByteArray& n) {
    std::erase_if(properties, [&](const Property& p) { return p.name == n; });
}

int Component::countChildren(const QByteArray& n) const {
    int count = 0;
    for (const auto& c : children)
        if (c.name == n) ++count;
    return count;
}

void Component::removeChildren(const QByteArray& n) {
    std::erase_if(children, [&](const Component& c) { return c.name == n; });
}

std::optional<Component> parse(const QByteArray& data, QString* error) {
    // Components nest a few levels deep (VCALENDAR, VEVENT, VALARM); deeper text is no
    // calendar, and copying or freeing a component recurses once per level.
    constexpr size_t kMaxDepth = kMaxNesting;
    auto fail = [&](const QString& msg) -> std::optional<Component> {
        if (error) *error = msg;
        return std::nullopt;
    };
    QByteArray text = data;
    // Without removing a UTF-8 byte order mark, the first line would be no content line.
    if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
    LineReader reader(text);
    std::vector<Component> stack;
    std::optional<Component> root;
    RawLine l;
    while (reader.next(l)) {
        Property p;
        if (!splitContentLine(l.unfolded, p))
            return fail(QStringLiteral("line %1 is no content line").arg(l.lineNumber));
        // Nothing may begin after the root component has closed.
        if (p.name == "BEGIN") {
            if (root) return fail(QStringLiteral("line %1: text after the end of the calendar").arg(l.lineNumber));
            Component c;
            c.name = p.value.trimmed().toUpper();
            c.beginRaw = l.raw;
            if (c.name.isEmpty()) return fail(QStringLiteral("line %1: BEGIN without a name").arg(l.lineNumber));
            // The check runs before the push, so at most kMaxDepth components are open at once.
            if (stack.size() >= kMaxDepth)
                return fail(QStringLiteral("line %1: components are nested more than %2 deep").arg(l.lineNumber).arg(kMaxDepth));
            stack.push_back(std::move(c));
        } else if (p.name == "END") {
            // END must name the innermost open component, in any case; an END naming an outer one
            // fails instead of closing several.
            if (stack.empty() || stack.back().name != p.value.trimmed().toUpper())
                return fail(QStringLiteral("line %1: END:%2 does not close the open component")
                                .arg(l.lineNumber)
                                .arg(QString::fromUtf8(p.value)));
            Component c = std::move(stack.back());
            stack.pop_back();
            c.endRaw = l.raw;
            // Closing the last open component makes it the root; a later BEGIN then fails above,
            // and a later property fails as outside any component.
            if (stack.empty()) root = std::move(c);
            else stack.back().children.push_back(std::move(c));
        } else {
            if (stack.empty()) return fail(QStringLiteral("line %1 is outside any component").arg(l.lineNumber));
            p.raw = l.raw;
            stack.back().properties.push_back(std::move(p));
        }
    }
    // The message names the innermost component left open.
    if (!stack.empty()) return fail(QStringLiteral("END:%1 is missing").arg(QString::fromUtf8(stack.back().name)));
    if (!root) return fail(QStringLiteral("no calendar in the file"));
    if (root->name != "VCALENDAR") return fail(QStringLiteral("the file holds a %1, not a VCALENDAR").arg(QString::fromUtf8(root->name)));
    return root;
}

static void serializeInto(const Component& c, QByteArray& out) {
    // Raw bytes keep their original folding and line ends; only parts made in code are folded here
    // and end in CRLF.
    out += c.beginRaw.isEmpty() ? fold("BEGIN:" + c.name) : c.beginRaw;
    for (const auto& p : c.properties) out += p.raw.isEmpty() ? fold(p.name + p.params + ':' + p.value) : p.raw;
    for (const auto& child : c.children) serializeInto(child, out);
    out += c.endRaw.isEmpty() ? fold("END:" + c.name) : c.endRaw;
}

QByteArray serialize(const Component& c) {
    QByteArray out;
    serializeInto(c, out);
    return out;
}

QString unescapeText(const QByteArray& value) {
    // Text without a backslash needs no unescaping and is only decoded from UTF-8.
    if (!value.contains('\\')) return QString::fromUtf8(value);
    QByteArray out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A lone backslash at the very end is kept as a literal backslash.
        if (c == '\\' && i + 1 < value.size()) {
            const char e = value[++i];
            if (e == 'n' || e == 'N') out += '\n';
            else out += e;  // \\ \; \, and anything else taken literally
        } else {
            out += c;
        }
    }
    return QString::fromUtf8(out);
}

namespace {
// Dropped are C0 controls other than tab, CR and LF, plus DEL.
bool isDroppedControl(char16_t c) { return (c < 0x20 && c != u'\t' && c != u'\r' && c != u'\n') || c == 0x7f; }
}  // namespace

QString withoutControls(const QString& text) {
    bool any = false;
    // The first pass spares a copy when nothing would be dropped.
    for (const QChar c : text) any = any || isDroppedControl(c.unicode());
    if (!any) return text;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!isDroppedControl(c.unicode())) out += c;
    return out;
}

QByteArray escapeText(const QString& text) {
    // Works on UTF-8 bytes; multi-byte sequences never hold the ASCII values matched below, so
    // they pass through unchanged.
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size() + 8);
    for (int i = 0; i < in.size(); ++i) {
        const char c = in[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case ';': out += "\\;"; break;
        case ',': out += "\\,"; break;
        case '\n': out += "\\n"; break;
        // CR LF, a lone CR and a lone LF all become \n, so "a\r\nb" gives a\nb and unescapeText
        // later yields LF only.
        case '\r':
            if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
            out += "\\n";
            break;
        default:
            if (!isDroppedControl(static_cast<unsigned char>(c))) out += c;
        }
    }
    return out;
}

QStringList splitTextList(const QByteArray& value) {
    QStringList out;
    QByteArray cur;
    for (int i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // An escaped character, an escaped comma included, stays in the current item with its
        // backslash for unescapeText to undo; only a bare comma splits, so a\,b,c gives "a,b" and
        // "c".
        if (c == '\\' && i + 1 < value.size()) {
            cur += c;
            cur += value[++i];
        } else if (c == ',') {
            out << unescapeText(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last item is always added, so an empty value gives one empty string, not an empty list.
    out << unescapeText(cur);
    return out;
}

QByteArray joinTextList(const QStringList& values) {
    QByteArray out;
    for (int i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        out += escapeText(values[i]);
    }
    return out;
}

QByteArray paramValue(const QString& v) {
    QString s = v;
    // The caret is encoded first, so the carets added for quotes and line ends are not doubled
    // afterwards.
    s.replace(QLatin1Char('^'), QStringLiteral("^^"));
    s.replace(QLatin1Char('"'), QStringLiteral("^'"));
    // CR LF is replaced before lone LF and CR, so it becomes one ^n rather than two.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("^n"));
    s.replace(QLatin1Char('\n'), QStringLiteral("^n"));
    s.replace(QLatin1Char('\r'), QStringLiteral("^n"));
    // Values holding ';', ':' or ',', and empty ones, are quoted; a:b is written as "a:b" with
    // quotes.
    const bool needsQuotes = s.contains(QLatin1Char(';')) || s.contains(QLatin1Char(':')) ||
                             s.contains(QLatin1Char(',')) || s.isEmpty();
    const QByteArray u = s.toUtf8();
    return needsQuotes ? '"' + u + '"' : u;
}

std::optional<DateTime> parseDateTime(const QByteArray& raw, const std::optional<QString>& tzid, bool valueIsDate) {
    const QByteArray v = raw.trimmed();
    DateTime dt;
    auto num = [&](int from, int len, bool& ok) { return v.mid(from, len).toInt(&ok); };
    bool ok1 = false, ok2 = false, ok3 = false;
    // At least YYYYMMDD is needed; the digit check comes first because toInt would also accept a
    // sign.
    if (v.size() < 8) return std::nullopt;
    auto digits = [&](int from, int len) {
        for (int i = from; i < from + len; ++i)
            if (v[i] < '0' || v[i] > '9') return false;
        return true;
    };
    if (!digits(0, 8)) return std::nullopt;
    const int y = num(0, 4, ok1), mo = num(4, 2, ok2), d = num(6, 2, ok3);
    if (!ok1 || !ok2 || !ok3) return std::nullopt;
    // QDate rejects impossible days, so 20230230 gives no value.
    dt.date = QDate(y, mo, d);
    if (!dt.date.isValid()) return std::nullopt;
    if (v.size() == 8) {
        dt.isDate = true;
        return dt;
    }
    // With VALUE=DATE only the 8-digit form is accepted.
    if (valueIsDate) return std::nullopt;
    if (v.size() < 15 || v[8] != 'T' || !digits(9, 6)) return std::nullopt;
    bool ok4 = false, ok5 = false, ok6 = false;
    const int h = num(9, 2, ok4), mi = num(11, 2, ok5), s = num(13, 2, ok6);
    if (!ok4 || !ok5 || !ok6) return std::nullopt;
    // A leap second 60 is read as 59, as QTime has no second 60; 235960 becomes 23:59:59.
    dt.time = QTime(h, mi, s == 60 ? 59 : s);
    if (!dt.time.isValid()) return std::nullopt;
    // Only YYYYMMDDTHHMMSS (15 characters), or the same with a trailing Z (16), passes; anything
    // longer fails.
    if (v.size() == 16 && v[15] == 'Z') dt.utc = true;
    else if (v.size() != 15) return std::nullopt;
    // A TZID is kept only for local times; a UTC value leaves it out, and a date has already
    // returned.
    if (!dt.utc && tzid && !tzid->isEmpty()) dt.tzid = *tzid;
    return dt;
}

std::optional<DateTime> dateTimeOf(const Property& p) {
    const auto value = p.param("VALUE");
    const bool isDate = value && value->compare(QLatin1String("DATE"), Qt::CaseInsensitive) == 0;
    return parseDateTime(p.value, p.param("TZID"), isDate);
}

std::vector<DateTime> dateTimesOf(const Property& p) {
    std::vector<DateTime> out;
    const auto value = p.param("VALUE");
    // For PERIOD values only the start of each start/end or start/duration pair is kept.
    if (value && value->compare(QLatin1String("PERIOD"), Qt::CaseInsensitive) == 0) {
        for (const QByteArray& part : p.value.split(',')) {
            const auto dt = parseDateTime(part.split('/').value(0), p.param("TZID"), false);
            // Parts that do not parse are skipped, so the result may be shorter than the list of
            // parts, or empty.
            if (dt) out.push_back(*dt);
        }
        return out;
    }
    const bool isDate = value && value->compare(QLatin1String("DATE"), Qt::CaseInsensitive) == 0;
    for (const QByteArray& part : p.value.split(',')) {
        const auto dt = parseDateTime(part, p.param("TZID"), isDate);
        if (dt) out.push_back(*dt);
    }
    return out;
}

QByteArray formatDateTime(const DateTime& dt) {
    QByteArray out = dt.date.toString(QStringLiteral("yyyyMMdd")).toLatin1();
    if (dt.isDate) return out;
    out += 'T' + dt.time.toString(QStringLiteral("HHmmss")).toLatin1();
    if (dt.utc) out += 'Z';
    return out;
}

QByteArray dateTimeParams(const DateTime& dt) {
    // A date carries VALUE=DATE and a local time with a zone carries TZID, caret-encoded and
    // quoted as needed; UTC and zoneless times carry no parameter.
    if (dt.isDate) return ";VALUE=DATE";
    if (!dt.utc && !dt.tzid.isEmpty()) return ";TZID=" + paramValue(dt.tzid);
    return {};
}

Property dateTimeProperty(const QByteArray& name, const DateTime& dt) {
    return Property::make(name, dateTimeParams(dt), formatDateTime(dt));
}

std::optional<NominalDuration> parseNominalDuration(const QByteArray& raw) {
    QByteArray v = raw.trimmed().toUpper();
    int sign = 1;
    int i = 0;
    if (v.startsWith('-')) { sign = -1; ++i; }
    else if (v.startsWith('+')) ++i;
    if (i >= v.size() || v[i] != 'P') return std::nullopt;
    ++i;
    NominalDuration out;
    bool inTime = false;
    bool any = false;
    while (i < v.size()) {
        if (v[i] == 'T') { inTime = true; ++i; continue; }
        int start = i;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
        // Each number needs a unit after it and at most 12 digits; P1W2D gives 9 days and PT1H30M
        // gives 5400 seconds.
        if (start == i || i >= v.size() || i - start > 12) return std::nullopt;
        const qint64 n = v.mid(start, i - start).toLongLong();
        const char unit = v[i++];
        any = true;
        // W and D must come before T, and H, M and S after it; a unit in the wrong part fails, so
        // P1M is refused.
        if (unit == 'W' && !inTime) out.days += 7 * n;
        else if (unit == 'D' && !inTime) out.days += n;
        else if (unit == 'H' && inTime) out.secs += 3600 * n;
        else if (unit == 'M' && inTime) out.secs += 60 * n;
        else if (unit == 'S' && inTime) out.secs += n;
        else return std::nullopt;
        // At most 12 digits times a week stays far inside 64 bits; the sum is bounded below.
        if (out.days > kMaxDurationSecs / 86400 || out.seconds() > kMaxDurationSecs) return std::nullopt;
    }
    // P or PT alone, with no number, is no duration.
    if (!any) return std::nullopt;
    // The sign applies to both parts, so -P1DT2H gives -1 day and -7200 seconds.
    out.days *= sign;
    out.secs *= sign;
    return out;
}

std::optional<qint64> parseDuration(const QByteArray& raw) {
    const auto d = parseNominalDuration(raw);
    if (!d) return std::nullopt;
    return d->seconds();
}

QByteArray formatDuration(qint64 seconds) {
    QByteArray out;
    if (seconds < 0) { out += '-'; seconds = -seconds; }
    out += 'P';
    // Splits into whole days and the rest: 90061 seconds gives P1DT1H1M1S, 86400 gives P1D, 0
    // gives PT0S and -60 gives -PT1M.
    const qint64 days = seconds / 86400;
    seconds %= 86400;
    if (days) out += QByteArray::number(days) + 'D';
    if (seconds || !days) {
        out += 'T';
        const qint64 h = seconds / 3600, m = seconds % 3600 / 60, s = seconds % 60;
        if (h) out += QByteArray::number(h) + 'H';
        if (m) out += QByteArray::number(m) + 'M';
        if (s || (!h && !m)) out += QByteArray::number(s) + 'S';
    }
    return out;
}

}  // namespace outlook::ical
