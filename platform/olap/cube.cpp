/*
 * Builds cube files from a source database, and loads and queries them. buildCubeFile parses the
 * CREATE CUBE and INSERT INTO texts and maps each result column to a level, a time dimension's
 * date or a measure. It streams the rows once, making the members of each level (LevelBuild,
 * matching texts by each column's TextMatch) and summing the facts found by their leaf ids
 * (FactIndex). It then writes a SQLite file under a locked temporary name and renames it over the
 * target. Cube::open hands out an already loaded, unchanged cube, and Cube::load checks every
 * table through CubeTables (FileTables over SQLite) before filling the members, each leaf's
 * ancestors and the fact arrays. Cube::query filters facts by leaf, sums them into the finest
 * cells, rolls those up into every subtotal of a CrossTab keyed by joined member keys, and lists
 * the row and column tuples in member order.
 */
#include "platform/olap/cube.h"

#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/ado/recordset.h"
#include "platform/olap/errors.h"
#include "platform/win/filelock.h"
#include "platform/win/filewrite.h"

#include <QCollator>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <sqlite3.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <cstdio>
#include <unordered_map>

namespace olap {

// The key of the member for a missing or unreadable date at every time level; load also gives it
// to members that older files keyed with an empty text at non-regular levels.
QString noDateKey() { return QStringLiteral("[]"); }

namespace {

// Every failure in this file leaves through here as a vb::Error with the source "MSOLAP"; being
// noreturn lets callers use it where a value would otherwise be needed.
[[noreturn]] void fail(qint32 number, const QString& text) { throw vb::Error(number, text, QStringLiteral("MSOLAP")); }

// The text stored in cube_levels.level_type and used as a time level's name key; Regular and any
// value not listed come out as "REGULAR".
const char* levelTypeName(LevelType t) {
    switch (t) {
    case LevelType::Year: return "YEAR";
    case LevelType::Quarter: return "QUARTER";
    case LevelType::Month: return "MONTH";
    case LevelType::Week: return "WEEK";
    case LevelType::Day: return "DAY";
    default: return "REGULAR";
    }
}

// The inverse of levelTypeName; any text it does not know reads as Regular instead of failing the
// load.
LevelType levelTypeFromName(const QString& s) {
    if (s == QLatin1String("YEAR")) return LevelType::Year;
    if (s == QLatin1String("QUARTER")) return LevelType::Quarter;
    if (s == QLatin1String("MONTH")) return LevelType::Month;
    if (s == QLatin1String("WEEK")) return LevelType::Week;
    if (s == QLatin1String("DAY")) return LevelType::Day;
    return LevelType::Regular;
}

// The key and caption of a date's member at a time level. In a dimension with a week level,
// years and quarters are those of the ISO week (the quarter of its Thursday), so a week is
// never split across years.
QPair<QString, QString> timeMember(const QDate& date, LevelType type, bool weekBased) {
    // Rows without a valid date land on one chain of noDateKey members, with empty captions, at
    // every level.
    if (!date.isValid()) return {noDateKey(), QString()};
    QDate anchor = date;
    // dayOfWeek runs from 1 (Monday) to 7 (Sunday), so 4 minus it moves to the Thursday of the
    // same week: a Sunday on the first of January moves back 3 days into the previous December, so
    // its year and quarter are those of the year before, as its ISO week is.
    if (weekBased) anchor = date.addDays(4 - date.dayOfWeek());  // the Thursday of its week
    const int year = anchor.year();
    switch (type) {
    case LevelType::Year: return {QString::number(year), QString::number(year)};
    case LevelType::Quarter: {
        // Months 1 to 3 give quarter 1; month 8 gives (7 / 3) + 1 = 3.
        const int q = (anchor.month() - 1) / 3 + 1;
        return {QStringLiteral("%1-Q%2").arg(year).arg(q), QStringLiteral("Q%1").arg(q)};
    }
    case LevelType::Month: {
        // The year is padded to four digits and the month to two, so time members, which
        // sortMembers orders by key as text, come out in calendar order; the month is the date's
        // own, the year that of the anchor.
        const QString k = QStringLiteral("%1-%2").arg(year, 4, 10, QLatin1Char('0')).arg(date.month(), 2, 10, QLatin1Char('0'));
        return {k, k};
    }
    case LevelType::Week: {
        int isoYear = 0;
        // weekNumber writes the ISO year into isoYear, which can differ from date.year() near the
        // turn of the year; the key carries that year, the caption only the week, padded to two
        // digits.
        const int week = date.weekNumber(&isoYear);
        return {QStringLiteral("%1-W%2").arg(isoYear).arg(week, 2, 10, QLatin1Char('0')),
                QStringLiteral("W%1").arg(week, 2, 10, QLatin1Char('0'))};
    }
    default: {
        const QString k = date.toString(Qt::ISODate);
        return {k, k};
    }
    }
}

// The facts by their leaf members: open addressing over the fact numbers, whose leaf ids
// stand in the build's leaves array (width ids a fact).
class FactIndex {
public:
    // The slot count starts at 1024 and only ever doubles, so it stays a power of two and a mask
    // can replace the modulo; -1 marks an empty slot.
    explicit FactIndex(int width) : m_width(width), m_slots(1024, -1) {}
    // The number of facts recorded; buildCubeFile takes it as the number of the next new fact, so
    // facts are numbered 0, 1, 2 in the order they first appear.
    qsizetype size() const { return m_count; }
    // The number of the fact with these leaves; -1 when there is none, with *slot where it goes.
    int find(const qint32* key, const QVector<qint32>& leaves, qsizetype* slot) const {
        // Linear probing from the hash; the loop ends because insert keeps at most half the slots
        // filled, so an empty slot is always reached.
        const qsizetype mask = m_slots.size() - 1;
        for (qsizetype s = hash(key) & mask;; s = (s + 1) & mask) {
            const int f = m_slots[s];
            // Fact f's ids sit at f * width in leaves, so a hit compares the whole key against
            // that row; the first empty slot ends the search as a miss.
            if (f < 0 || std::equal(key, key + m_width, leaves.constData() + qsizetype(f) * m_width)) {
                *slot = s;
                return f;
            }
        }
    }
    // Records fact f (its leaves already appended) in the slot find gave.
    void insert(qsizetype slot, int f, const QVector<qint32>& leaves) {
        // The slot from find is filled before the table may grow, so it must come from a find with
        // no insert in between.
        m_slots[slot] = f;
        // Grows when more than half the slots are taken: the 513th fact in 1024 slots gives 1026 >
        // 1024, so the table is rebuilt with 2048 slots.
        if (++m_count * 2 <= static_cast<qsizetype>(m_slots.size())) return;
        // The slots hold only fact numbers, so each fact's hash is recomputed from its ids in
        // leaves and re-probed into the doubled table; this is why the caller appends a new fact's
        // ids before calling insert.
        std::vector<int> slots(m_slots.size() * 2, -1);
        const qsizetype mask = slots.size() - 1;
        for (const int g : m_slots) {
            if (g < 0) continue;
            qsizetype s = hash(leaves.constData() + qsizetype(g) * m_width) & mask;
            while (slots[s] >= 0) s = (s + 1) & mask;
            slots[s] = g;
        }
        m_slots.swap(slots);
    }

private:
    quint64 hash(const qint32* key) const {
        // Folds the ids in order, mixing after each one by a multiply and a shift, so the position
        // of each id counts as well as its value.
        quint64 h = 0x9E3779B97F4A7C15ull;
        for (int i = 0; i < m_width; ++i) {
            h ^= static_cast<quint32>(key[i]);
            h *= 0xBF58476D1CE4E5B9ull;
            h ^= h >> 31;
        }
        return h;
    }
    int m_width;
    std::vector<int> m_slots;
    qsizetype m_count = 0;
};

// Which texts the source database takes for one value of a column: its text columns compare
// without regard to letter case, as SQLite's NOCASE does (ASCII letters only), or as a
// server's column collation that is not deterministic does (hl_nocase: Unicode letters,
// accents still count), or exactly. A text's key is equal for equal texts.
class TextMatch {
public:
    enum Kind { Exact, AsciiNoCase, UnicodeNoCase };
    // icuLocale: the collation's ICU locale, for UnicodeNoCase
    explicit TextMatch(Kind kind, const QString& icuLocale = QString()) : m_kind(kind) {
        if (kind != UnicodeNoCase) return;
        // the collation as the server declares it (hl_nocase: ICU's root order at level 2)
        UErrorCode status = U_ZERO_ERROR;
        char locale[ULOC_FULLNAME_CAPACITY] = {};
        const QByteArray tag = icuLocale.toLatin1();
        // Turns a BCP 47 language tag into an ICU locale id; a server locale that is already an
        // ICU name fails here or yields nothing, and is then taken as written.
        uloc_forLanguageTag(tag.constData(), locale, sizeof locale, nullptr, &status);
        if (U_FAILURE(status) || !*locale) {
            // not a language tag: an ICU locale name as it is
            status = U_ZERO_ERROR;
            // qstrncpy cuts an overlong name to the buffer and terminates it.
            qstrncpy(locale, tag.constData(), sizeof locale);
        }
        m_collator = ucol_open(locale, &status);
        // A locale ICU cannot open fails the whole build as SourceFailed; there is no fallback to
        // exact matching.
        if (U_FAILURE(status) || !m_collator)
            fail(err::SourceFailed, QStringLiteral("The server's text comparison %1 cannot be followed: %2")
                                        .arg(icuLocale, QString::fromLatin1(u_errorName(status))));
    }
    ~TextMatch() {
        if (m_collator) ucol_close(m_collator);
    }
    // Not copyable because it owns the collator; columns share one instance through shared_ptr
    // instead.
    TextMatch(const TextMatch&) = delete;
    TextMatch& operator=(const TextMatch&) = delete;
    Kind kind() const { return m_kind; }
    // Equal keys mean the source counts the texts as one value. Under AsciiNoCase, "Köln" and
    // "KÖLN" give different keys, since only ASCII A to Z are lowered and the UTF-8 bytes of other
    // letters (0x80 and above) are left alone.
    QByteArray key(const QString& text) const {
        switch (m_kind) {
        case Exact: return text.toUtf8();
        case AsciiNoCase: {
            QByteArray out = text.toUtf8();
            for (char& c : out)
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            return out;
        }
        case UnicodeNoCase: break;
        }
        const auto* chars = reinterpret_cast<const UChar*>(text.utf16());
        const int length = static_cast<int>(text.size());
        // A first guess of 64 bytes plus 4 per UTF-16 unit; ucol_getSortKey returns the size it
        // needs when the buffer is too small, so one retry at that size is enough.
        QByteArray out(64 + length * 4, Qt::Uninitialized);
        int size = ucol_getSortKey(m_collator, chars, length, reinterpret_cast<uint8_t*>(out.data()), static_cast<int>(out.size()));
        if (size > out.size()) {
            out.resize(size);
            size = ucol_getSortKey(m_collator, chars, length, reinterpret_cast<uint8_t*>(out.data()), static_cast<int>(out.size()));
        }
        // Cut to the length the collator reports, so the spare bytes of the guess never enter the
        // key.
        out.truncate(size);
        return out;
    }

private:
    Kind m_kind;
    UCollator* m_collator = nullptr;
};

// How the source compares the text of each column of its rows. A server compares a column
// as the column's own collation says (a database made by other tools and upgraded later has
// columns with and without hl_nocase): the collation of each result column read straight
// from a table is looked up in the catalog, on a connection of its own while the rows are
// being read on the first. A computed column compares exactly.
std::vector<std::shared_ptr<const TextMatch>> sourceTextMatches(const ado::ConnectionPtr& source, const QString& sourceConnection,
                                                                const QVector<ado::Field>& fields) {
    const auto count = static_cast<size_t>(fields.size());
    // A file database compares text as SQLite's NOCASE does, so every column shares one
    // AsciiNoCase match.
    if (source->backendKind() == ado::BackendKind::FileDatabase)
        return std::vector<std::shared_ptr<const TextMatch>>(count, std::make_shared<const TextMatch>(TextMatch::AsciiNoCase));
    const auto exact = std::make_shared<const TextMatch>(TextMatch::Exact);
    std::vector<std::shared_ptr<const TextMatch>> out(count, exact);
    // Any server other than PostgreSQL keeps exact matching for every column.
    if (source->backendKind() != ado::BackendKind::PostgreSql) return out;
    bool any = false;
    // A field's SourceTable is 0 when it is not read straight from a table; when no field has one,
    // nothing is looked up and no second connection is opened.
    for (const ado::Field& f : fields) any = any || f.SourceTable() != 0;
    if (!any) return out;
    // One TextMatch per locale, shared by every column with that collation, so each collator is
    // opened once.
    QHash<QString, std::shared_ptr<const TextMatch>> byLocale;
    try {
        // A connection of its own, because the first one is still holding the open server-side
        // result.
        ado::ConnectionPtr catalog = ado::Connection::create();
        catalog->Open(sourceConnection);
        ado::CommandPtr cmd = ado::Command::create();
        // to_jsonb reads a column that a server version lacks as null instead of failing the
        // statement, and COALESCE takes the first of the two locale names present before falling
        // back to collcollate.
        cmd->setActiveConnection(catalog);
        // the ICU locale under its name of each server version (colllocale from 17 on)
        cmd->setCommandText(QStringLiteral(
            "SELECT co.collisdeterministic, COALESCE(to_jsonb(co) ->> 'colllocale', to_jsonb(co) ->> 'colliculocale', co.collcollate) "
            "FROM pg_attribute a JOIN pg_collation co ON co.oid = a.attcollation WHERE a.attrelid = ? AND a.attnum = ?"));
        for (size_t i = 0; i < count; ++i) {
            const ado::Field& f = fields[static_cast<qsizetype>(i)];
            if (f.SourceTable() == 0) continue;
            // The parameters are the table's oid and the column's number, in the order of the two
            // placeholders.
            ado::RecordsetPtr rs = cmd->Execute(nullptr, {QVariant(qint64(f.SourceTable())), QVariant(f.SourceColumn())});
            // Only a non-deterministic collation switches the column to UnicodeNoCase; a
            // deterministic one, or a column with no catalog row, stays exact.
            if (rs && !rs->Eof() && !rs->Fields(0).Value().toBool()) {
                const QString locale = rs->Fields(1).Value().toString();
                auto& match = byLocale[locale];
                if (!match) match = std::make_shared<const TextMatch>(TextMatch::UnicodeNoCase, locale);
                out[i] = match;
            }
            if (rs) rs->Close();
        }
        catalog->Close();
    } catch (const vb::Error& e) {
        fail(err::SourceFailed, QStringLiteral("The source database cannot be asked how it compares text: %1").arg(e.description()));
    }
    return out;
}

// The members of one level while building: ids are 1-based positions in members, and a parent id
// of 0 means the member is at the top level.
struct LevelBuild {
    QHash<QString, int> byKey;                   // member key -> id
    QHash<QPair<int, QString>, int> byCaption;   // (parent id, caption as spelled) -> id
    QHash<QPair<int, QByteArray>, int> byMatch;  // (parent id, the caption's TextMatch key) -> id
    QVector<Member> members;
    // Looks up by key alone, so the first caption given for a key is the one kept; the new id is
    // members.size() after the append, its index plus one, and its order stays 0 until sortMembers
    // sets it.
    int memberFor(const QString& key, const QString& caption, int parent) {
        auto it = byKey.constFind(key);
        if (it != byKey.constEnd()) return it.value();
        members.append(Member{key, caption, parent, 0});
        const int id = static_cast<int>(members.size());
        byKey.insert(key, id);
        return id;
    }
    // A regular level's member: the texts that the source takes for one value are one member,
    // under the spelling seen first. Its key is the parent's key and that spelling.
    int memberUnder(int parent, const QString& caption, const TextMatch& match, const QString& parentKey) {
        // The exact spelling under the same parent is tried first, so a repeated text costs one
        // hash lookup and no collation key is computed.
        const auto spelled = qMakePair(parent, caption);
        auto it = byCaption.constFind(spelled);
        if (it != byCaption.constEnd()) return it.value();
        int id = 0;
        // With exact matching each spelling is a member of its own, keyed by the parent's key, a
        // dot and bracketed(caption), or by bracketed(caption) alone at the top level.
        if (match.kind() == TextMatch::Exact) {
            id = memberFor(parentKey.isEmpty() ? bracketed(caption) : parentKey + QLatin1Char('.') + bracketed(caption), caption, parent);
        } else {
            // Under AsciiNoCase, "Paris" seen first and "PARIS" later under the same parent give
            // one key, so "PARIS" gets the id of "Paris", and that member keeps the caption and
            // key of "Paris".
            const auto matched = qMakePair(parent, match.key(caption));
            auto m = byMatch.constFind(matched);
            if (m != byMatch.constEnd()) {
                id = m.value();
            } else {
                id = memberFor(parentKey.isEmpty() ? bracketed(caption) : parentKey + QLatin1Char('.') + bracketed(caption), caption, parent);
                byMatch.insert(matched, id);
            }
        }
        // Each spelling met is recorded, so its next row takes the fast path above.
        byCaption.insert(spelled, id);
        return id;
    }
};

struct DimBuild {
    const DimensionDef* def = nullptr;
    QVector<int> columns;  // per level: the source column, -1 when not filled
    int dateColumn = -1;   // time dimension
    // True when any level is a week level, which makes timeMember use ISO-week years and quarters
    // at every level of the dimension.
    bool weekBased = false;
    QVector<LevelBuild> levels;
    QHash<qint64, int> dayLeaf;  // julian day -> leaf id (time dimensions)
};

// Null and invalid values become an empty text, and so a member with an empty caption; dates and
// date-times are written in ISO form.
QString valueText(const QVariant& v) {
    if (v.isNull() || !v.isValid()) return QString();
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(Qt::ISODate);
    if (v.typeId() == QMetaType::QDate) return v.toDate().toString(Qt::ISODate);
    return v.toString();
}

// Tries a full ISO date-time first, then the first ten characters as an ISO date, so a text with a
// time after the date still gives its date; anything else is an invalid date and goes to the
// noDateKey member.
QDate valueDate(const QVariant& v) {
    if (v.isNull() || !v.isValid()) return QDate();
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().date();
    if (v.typeId() == QMetaType::QDate) return v.toDate();
    const QString s = v.toString();
    QDateTime dt = QDateTime::fromString(s, Qt::ISODate);
    if (dt.isValid()) return dt.date();
    return QDate::fromString(s.left(10), Qt::ISODate);
}

// Sorts index positions rather than the members, so ids (positions) stay as they are and only
// order is written, as each member's rank in its level.
void sortMembers(QVector<Member>& members, const QVector<Member>* parents, bool byKey) {
    QVector<int> idx(members.size());
    for (int i = 0; i < idx.size(); ++i) idx[i] = i;
    QCollator collator{QLocale::c()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) {
        const Member& x = members[a];
        const Member& y = members[b];
        // Members are grouped by their parent's rank first, so the level above must be sorted
        // before this one; top-level members (parent 0) rank as -1.
        if (parents && x.parent != y.parent) {
            const int px = x.parent > 0 ? (*parents)[x.parent - 1].order : -1;
            const int py = y.parent > 0 ? (*parents)[y.parent - 1].order : -1;
            return px < py;
        }
        // Time levels order by key, whose padded form runs in time order; regular levels order by
        // caption, case-insensitively in the C locale.
        if (byKey) return x.key < y.key;
        const int c = collator.compare(x.caption, y.caption);
        if (c != 0) return c < 0;
        // Captions equal to the collator still get a fixed order by exact comparison: "Apple"
        // comes before "apple", because uppercase letters have the lower code.
        return x.caption < y.caption;
    });
    for (int pos = 0; pos < idx.size(); ++pos) members[idx[pos]].order = pos;
}

// Owns one SQLite handle and turns every SQLite error into a vb::Error: WriteFailed when opened
// for writing, BadCubeFile when opened for reading.
class Db {
public:
    // `shown` names the file in messages: the cube file that a temporary file becomes.
    explicit Db(const QString& path, bool write, const QString& shown = {}) {
        // m_path is only used in messages, so a build reports the final cube file rather than its
        // temporary name.
        m_path = shown.isEmpty() ? path : shown;
        m_write = write;
        // one handle is used by one thread at a time: no locking for every value read
        const int flags = (write ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
        // SQLite can hand back a handle even when the open fails; its message is read and the
        // handle closed before throwing, while a null handle means SQLite could not allocate one.
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr) != SQLITE_OK) {
            const QString why = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
            sqlite3_close(m_db);
            m_db = nullptr;
            if (write) fail(err::WriteFailed, QStringLiteral("The cube file %1 cannot be written: %2").arg(QDir::toNativeSeparators(m_path), why));
            fail(err::OpenFailed, QStringLiteral("The cube file %1 cannot be opened: %2").arg(QDir::toNativeSeparators(m_path), why));
        }
    }
    // sqlite3_close accepts a null handle, so destroying a Db without one has no effect.
    ~Db() { sqlite3_close(m_db); }
    // sqlite3_exec runs every statement in the text, so one call can carry several statements
    // separated by semicolons; its message is freed before problem throws.
    void exec(const QString& sql) {
        char* msg = nullptr;
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &msg) != SQLITE_OK) {
            const QString why = QString::fromUtf8(msg ? msg : "unknown error");
            sqlite3_free(msg);
            problem(why);
        }
    }
    sqlite3_stmt* prepare(const QString& sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
            problem(QString::fromUtf8(sqlite3_errmsg(m_db)));
        return st;
    }
    // Used for statements that change rows: a returned row also counts as success, and the reset
    // lets the same statement be bound again for the next row; on failure the statement is
    // finalized before the throw.
    void step(sqlite3_stmt* st) {
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
            const QString why = QString::fromUtf8(sqlite3_errmsg(m_db));
            sqlite3_finalize(st);
            problem(why);
        }
        sqlite3_reset(st);
    }
    [[noreturn]] void problem(const QString& why) {
        if (m_write) fail(err::WriteFailed, QStringLiteral("The cube file %1 cannot be written: %2").arg(QDir::toNativeSeparators(m_path), why));
        fail(err::BadCubeFile, QStringLiteral("The file %1 is no cube file: %2").arg(QDir::toNativeSeparators(m_path), why));
    }
    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
    QString m_path;
    bool m_write = false;
};

// SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the UTF-8 buffer is
// destroyed when this function returns.
void bindText(sqlite3_stmt* st, int i, const QString& s) {
    const QByteArray b = s.toUtf8();
    sqlite3_bind_text(st, i, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
}

// Uses the byte count rather than a terminator, so text with embedded zero characters is read
// whole; a NULL value gives a null QString.
QString columnText(sqlite3_stmt* st, int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(st, i)) : QString();
}

}  // namespace

namespace {

// The name keys of the dimensions, levels and measures (see cube.h), all empty when the
// statement's columns could not be read.
struct NameKeys {
    QStringList dimensions;
    QVector<QStringList> levels;
    QStringList measures;
};

// Later names equal to an earlier one case-insensitively get "#n": "Amount", "amount", "Amount"
// become "Amount", "amount#2", "Amount#3". Empty keys are left as they are and never numbered.
void makeUnique(QStringList& keys) {
    QHash<QString, int> seen;
    for (QString& k : keys) {
        if (k.isEmpty()) continue;
        const int n = ++seen[k.toLower()];
        if (n > 1) k += QStringLiteral("#%1").arg(n);
    }
}

// A regular level takes its column's source name and a time level its type name; a time dimension
// takes its date column's name, a regular dimension its last level's key, and a measure its
// column's name.
NameKeys nameKeys(const CubeDef& cube, const InsertDef& insert, const QVector<DimBuild>& dims, const QVector<int>& measureColumn) {
    NameKeys keys;
    const QStringList& src = insert.sources;
    // Columns outside the range of sources, and the -1 of an unfilled slot, give an empty key.
    auto source = [&](int column) { return column >= 0 && column < src.size() ? src[column] : QString(); };
    for (int d = 0; d < cube.dimensions.size(); ++d) {
        const DimensionDef& def = cube.dimensions[d];
        QStringList levels;
        for (int l = 0; l < def.levels.size(); ++l)
            levels << (def.type == DimensionType::Time ? QString::fromLatin1(levelTypeName(def.levels[l].type))
                                                       : source(dims[d].columns[l]));
        keys.dimensions << (def.type == DimensionType::Time ? source(dims[d].dateColumn) : levels.value(levels.size() - 1));
        // Without source names the time levels' type names are dropped too, so every key of the
        // build is empty; the dimension keys were taken before this, but they come from sources
        // and so are empty already.
        if (src.isEmpty()) levels = QStringList(levels.size(), QString());
        keys.levels << levels;
    }
    for (int m = 0; m < cube.measures.size(); ++m) keys.measures << source(measureColumn[m]);
    // Only dimensions and measures are made unique; level keys may repeat, as with two time
    // dimensions that both have a "YEAR" level.
    makeUnique(keys.dimensions);
    makeUnique(keys.measures);
    return keys;
}

}  // namespace

void buildCubeFile(const QString& path, const QString& createCubeText, const QString& insertIntoText,
                   const QString& sourceConnection, const QVariantList& sourceParameters, const QString& cubeName) {
    // Parse errors from either text leave before any database is touched.
    const CubeDef cube = parseCreateCube(createCubeText);
    const InsertDef insert = parseInsertInto(insertIntoText, cube);

    // which column fills what
    QVector<DimBuild> dims(cube.dimensions.size());
    QVector<int> measureColumn(cube.measures.size(), -1);
    for (int d = 0; d < cube.dimensions.size(); ++d) {
        dims[d].def = &cube.dimensions[d];
        dims[d].columns = QVector<int>(cube.dimensions[d].levels.size(), -1);
        dims[d].levels.resize(cube.dimensions[d].levels.size());
        for (const LevelDef& l : cube.dimensions[d].levels)
            if (l.type == LevelType::Week) dims[d].weekBased = true;
    }
    // Target c is the c-th result column of the source statement; a later target for the same slot
    // overwrites an earlier one.
    for (int c = 0; c < insert.targets.size(); ++c) {
        const Target& t = insert.targets[c];
        if (t.kind == Target::Measure) measureColumn[t.measure] = c;
        else if (t.kind == Target::TimeDimension) dims[t.dimension].dateColumn = c;
        else dims[t.dimension].columns[t.level] = c;
    }
    // Every regular level, every time dimension's date and every measure must have a column; this
    // is checked before the source is opened.
    for (const DimBuild& d : dims) {
        if (d.def->type == DimensionType::Time) {
            if (d.dateColumn < 0) fail(err::BadDefinition, QStringLiteral("INSERT INTO fills no date for dimension %1").arg(bracketed(d.def->name)));
            continue;
        }
        for (int l = 0; l < d.columns.size(); ++l)
            if (d.columns[l] < 0)
                fail(err::BadDefinition, QStringLiteral("INSERT INTO fills no column for level %1 of dimension %2")
                                             .arg(bracketed(d.def->levels[l].name), bracketed(d.def->name)));
    }
    for (int m = 0; m < measureColumn.size(); ++m)
        if (measureColumn[m] < 0) fail(err::BadDefinition, QStringLiteral("INSERT INTO fills no column for measure %1").arg(bracketed(cube.measures[m].name)));

    const NameKeys keys = nameKeys(cube, insert, dims, measureColumn);

    // the source rows
    ado::RecordsetPtr rs;
    ado::ConnectionPtr source = ado::Connection::create();
    // read once, front to back: a forward-only record set, one row at a time
    source->setCursorLocation(ado::adUseServer);
    // A failing open and a failing statement are both reported as SourceFailed with the driver's
    // text.
    try {
        source->Open(sourceConnection);
    } catch (const vb::Error& e) {
        fail(err::SourceFailed, QStringLiteral("The source database cannot be opened: %1").arg(e.description()));
    }
    try {
        ado::CommandPtr cmd = ado::Command::create();
        cmd->setActiveConnection(source);
        cmd->setCommandText(insert.select);
        rs = cmd->Execute(nullptr, sourceParameters);
    } catch (const vb::Error& e) {
        fail(err::SourceFailed, QStringLiteral("The source statement failed: %1").arg(e.description()));
    }
    if (!rs || rs->State() != ado::adStateOpen) fail(err::SourceFailed, QStringLiteral("The source statement gave no record set"));
    const int columnCount = rs->Fields().Count();
    // Columns are matched to targets by position only, so any other count is refused.
    if (columnCount != insert.targets.size())
        fail(err::BadDefinition, QStringLiteral("The source statement gives %1 columns, but INSERT INTO names %2").arg(columnCount).arg(insert.targets.size()));
    // No rows fails with NoData, so a build never puts an empty cube in place of a file.
    if (rs->Eof()) fail(err::NoData, QStringLiteral("The source statement returned no rows"));

    const int nd = static_cast<int>(dims.size());
    const int nm = static_cast<int>(cube.measures.size());
    FactIndex factIndex(static_cast<int>(dims.size()));
    QVector<qint32> leaves;
    QVector<double> values;
    QVector<quint8> hasValue;
    QVector<qint32> key(nd);
    QVector<QVariant> row(columnCount);
    ado::Fields& fields = rs->Fields();
    QVector<ado::Field> fieldList;
    for (int c = 0; c < columnCount; ++c) fieldList.append(fields.Item(c));
    // Asked after the statement runs, so the field metadata is there, and the catalog is queried
    // on its own connection while the rows wait.
    const auto textMatches = sourceTextMatches(source, sourceConnection, fieldList);
    while (!rs->Eof()) {
        for (int c = 0; c < columnCount; ++c) row[c] = fieldList[c].Value();
        for (int d = 0; d < nd; ++d) {
            DimBuild& db = dims[d];
            if (db.def->type == DimensionType::Time) {
                const QDate date = valueDate(row[db.dateColumn]);
                // Invalid dates share the smallest qint64 as their cache key, so all undated rows
                // map to one leaf that is found once.
                const qint64 jd = date.isValid() ? date.toJulianDay() : std::numeric_limits<qint64>::min();
                auto it = db.dayLeaf.constFind(jd);
                if (it != db.dayLeaf.constEnd()) {
                    key[d] = it.value();
                    continue;
                }
                int parent = 0;
                // Time members are looked up by key alone, with no case matching, since timeMember
                // makes every key.
                for (int l = 0; l < db.levels.size(); ++l) {
                    const auto [k, caption] = timeMember(date, db.def->levels[l].type, db.weekBased);
                    parent = db.levels[l].memberFor(k, caption, parent);
                }
                // The leaf for this day is cached, so later rows of the same day skip timeMember
                // at every level.
                db.dayLeaf.insert(jd, parent);
                key[d] = parent;
                continue;
            }
            int parent = 0;
            // Each level's member is looked up under the member just found at the level above; the
            // parent's key is read at parent - 1 because ids are 1-based.
            for (int l = 0; l < db.levels.size(); ++l) {
                LevelBuild& level = db.levels[l];
                parent = level.memberUnder(parent, valueText(row[db.columns[l]]), *textMatches[static_cast<size_t>(db.columns[l])],
                                           l == 0 ? QString() : db.levels[l - 1].members[parent - 1].key);
            }
            key[d] = parent;
        }
        qsizetype slot = 0;
        // key holds this row's leaf id for each dimension; f is -1 when no earlier row had the
        // same combination.
        int f = factIndex.find(key.constData(), leaves, &slot);
        if (f < 0) {
            // The next fact number equals the count so far; its ids are appended before insert,
            // because a rehash reads every fact's ids from leaves.
            f = static_cast<int>(factIndex.size());
            leaves.append(key);
            factIndex.insert(slot, f, leaves);
            values.resize(values.size() + nm);
            hasValue.resize(hasValue.size() + nm);
        }
        for (int m = 0; m < nm; ++m) {
            const QVariant& v = row[measureColumn[m]];
            // A null measure value neither counts nor adds, and leaves hasValue unset.
            if (v.isNull() || !v.isValid()) continue;
            const qsizetype at = static_cast<qsizetype>(f) * nm + m;
            // Three rows of one fact with values 2, null and 3 give a Sum of 5 and a Count of 2;
            // hasValue is set once any value is non-null.
            if (cube.measures[m].function == MeasureFunction::Count) values[at] += 1;
            else values[at] += v.toDouble();
            hasValue[at] = 1;
        }
        try {
            rs->MoveNext();  // the next row is read here
        } catch (const vb::Error& e) {
            fail(err::SourceFailed, QStringLiteral("The source rows cannot be read: %1").arg(e.description()));
        }
    }
    rs->Close();
    source->Close();

    // member order
    for (DimBuild& db : dims)
        for (int l = 0; l < db.levels.size(); ++l)
            sortMembers(db.levels[l].members, l > 0 ? &db.levels[l - 1].members : nullptr, db.def->type == DimensionType::Time);

    // the file: written beside the old one, then renamed over it
    const QFileInfo target(path);
    if (!QDir().mkpath(target.absolutePath()))
        fail(err::WriteFailed, QStringLiteral("The folder %1 cannot be made").arg(QDir::toNativeSeparators(target.absolutePath())));
    // The temporary file is locked while it is written. One that no build holds is left from a
    // build that was ended on the way (killed, the machine stopped) and is removed.
    const QString tempPrefix = QStringLiteral(".") + target.fileName() + QLatin1Char('.');
    // Only names of exactly this form count as leftover temporary files: a dot, the cube file's
    // name, a dot, eight lowercase hex digits and ".tmp". The wildcard listing alone would match
    // other names too.
    const QRegularExpression tempName(QLatin1Char('^') + QRegularExpression::escape(tempPrefix) + QStringLiteral("[0-9a-f]{8}\\.tmp$"));
    for (const QString& name : QDir(target.absolutePath()).entryList({tempPrefix + QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden | QDir::System)) {
        if (!tempName.match(name).hasMatch()) continue;
        // A build that is still running holds its file locked, so the exclusive lock fails there
        // and only a file that no build holds is removed.
        const QString stale = target.absolutePath() + QLatin1Char('/') + name;
        // Released at the end of each pass, after the remove.
        win::FileLock held;
        if (held.open(stale, win::FileLock::Existing | win::FileLock::NoSymlink) && held.lock(win::FileLock::Exclusive) == win::FileLock::Locked)
            QFile::remove(stale);
    }
    // A 32-bit random number as eight hex digits, the form the pattern above looks for.
    const QString temp = target.absolutePath() + QLatin1Char('/') + tempPrefix + QStringLiteral("%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    QFile::remove(temp);
    // Removes the temporary file when the build leaves by any throw; keep is set only after the
    // rename, when nothing is left under that name.
    struct TempGuard {
        QString path;
        win::FileLock lock;
        bool keep = false;
        ~TempGuard() {
            if (!keep) QFile::remove(path);
        }
    } guard{temp, {}};
    // CreateNew with permission bits 0644; an error here reports the text of the lock's errno
    // against the cube file's name.
    if (!guard.lock.open(temp, win::FileLock::CreateNew, 0644) || guard.lock.lock(win::FileLock::Exclusive) != win::FileLock::Locked)
        fail(err::WriteFailed, QStringLiteral("The cube file %1 cannot be written: %2")
                                   .arg(QDir::toNativeSeparators(target.absoluteFilePath()), QString::fromLocal8Bit(std::strerror(guard.lock.error()))));
    {
        // Db sits in this block so that its handle is closed before the file is renamed.
        Db db(temp, true, target.absoluteFilePath());
        // No journal (a build that fails leaves only its own temporary file), but the file is
        // written out at the commit: a full disk or a quota that shows only then fails the build
        // instead of putting a short cube in place of a good one.
        db.exec(QStringLiteral("PRAGMA journal_mode=OFF; PRAGMA synchronous=FULL; BEGIN"));
        db.exec(QStringLiteral(
            "CREATE TABLE cube_header (format_version INTEGER NOT NULL, cube_name TEXT NOT NULL, definition TEXT NOT NULL);"
            "CREATE TABLE cube_dimensions (dimension_no INTEGER PRIMARY KEY, name TEXT NOT NULL, dimension_type TEXT NOT NULL, all_name TEXT NOT NULL,"
            " name_key TEXT NOT NULL);"
            "CREATE TABLE cube_levels (dimension_no INTEGER NOT NULL, level_no INTEGER NOT NULL, name TEXT NOT NULL, level_type TEXT NOT NULL,"
            " member_table TEXT NOT NULL, member_count INTEGER NOT NULL, name_key TEXT NOT NULL, PRIMARY KEY (dimension_no, level_no));"
            "CREATE TABLE cube_measures (measure_no INTEGER PRIMARY KEY, name TEXT NOT NULL, function TEXT NOT NULL, name_key TEXT NOT NULL);"));
        sqlite3_stmt* st = db.prepare(QStringLiteral("INSERT INTO cube_header VALUES (?, ?, ?)"));
        sqlite3_bind_int(st, 1, cubeFormatVersion);
        // A non-empty cubeName overrides the name parsed from CREATE CUBE.
        bindText(st, 2, cubeName.isEmpty() ? cube.name : cubeName);
        // The CREATE CUBE text is stored unchanged as the definition.
        bindText(st, 3, createCubeText);
        db.step(st);
        sqlite3_finalize(st);
        sqlite3_stmt* dimSt = db.prepare(QStringLiteral("INSERT INTO cube_dimensions VALUES (?, ?, ?, ?, ?)"));
        sqlite3_stmt* levelSt = db.prepare(QStringLiteral("INSERT INTO cube_levels VALUES (?, ?, ?, ?, ?, ?, ?)"));
        for (int d = 0; d < nd; ++d) {
            const DimensionDef& def = cube.dimensions[d];
            // dimension_no counts from 0 and level_no from 1, so the member table of the first
            // level of the first dimension is members_0_1.
            sqlite3_bind_int(dimSt, 1, d);
            bindText(dimSt, 2, def.name);
            bindText(dimSt, 3, def.type == DimensionType::Time ? QStringLiteral("TIME") : QStringLiteral("REGULAR"));
            bindText(dimSt, 4, def.allName);
            bindText(dimSt, 5, keys.dimensions[d]);
            db.step(dimSt);
            for (int l = 0; l < def.levels.size(); ++l) {
                const QString table = QStringLiteral("members_%1_%2").arg(d).arg(l + 1);
                sqlite3_bind_int(levelSt, 1, d);
                sqlite3_bind_int(levelSt, 2, l + 1);
                bindText(levelSt, 3, def.levels[l].name);
                bindText(levelSt, 4, QLatin1String(levelTypeName(def.levels[l].type)));
                bindText(levelSt, 5, table);
                sqlite3_bind_int(levelSt, 6, static_cast<int>(dims[d].levels[l].members.size()));
                bindText(levelSt, 7, keys.levels[d][l]);
                db.step(levelSt);
                // member_key is UNIQUE, so a repeated key within a level fails the build here.
                db.exec(QStringLiteral("CREATE TABLE %1 (member_id INTEGER PRIMARY KEY, member_key TEXT NOT NULL UNIQUE,"
                                       " caption TEXT NOT NULL, parent_id INTEGER NOT NULL, sort_order INTEGER NOT NULL)").arg(table));
                sqlite3_stmt* ms = db.prepare(QStringLiteral("INSERT INTO %1 VALUES (?, ?, ?, ?, ?)").arg(table));
                const QVector<Member>& members = dims[d].levels[l].members;
                for (int i = 0; i < members.size(); ++i) {
                    sqlite3_bind_int(ms, 1, i + 1);
                    bindText(ms, 2, members[i].key);
                    bindText(ms, 3, members[i].caption);
                    sqlite3_bind_int(ms, 4, members[i].parent);
                    sqlite3_bind_int(ms, 5, members[i].order);
                    db.step(ms);
                }
                sqlite3_finalize(ms);
            }
        }
        sqlite3_finalize(dimSt);
        sqlite3_finalize(levelSt);
        sqlite3_stmt* measureSt = db.prepare(QStringLiteral("INSERT INTO cube_measures VALUES (?, ?, ?, ?)"));
        for (int m = 0; m < nm; ++m) {
            sqlite3_bind_int(measureSt, 1, m);
            bindText(measureSt, 2, cube.measures[m].name);
            bindText(measureSt, 3, cube.measures[m].function == MeasureFunction::Count ? QStringLiteral("COUNT") : QStringLiteral("SUM"));
            bindText(measureSt, 4, keys.measures[m]);
            db.step(measureSt);
        }
        sqlite3_finalize(measureSt);
        QStringList cols, marks;
        for (int d = 0; d < nd; ++d) {
            cols << QStringLiteral("d%1 INTEGER NOT NULL").arg(d);
            marks << QStringLiteral("?");
        }
        for (int m = 0; m < nm; ++m) {
            // Count columns are INTEGER NOT NULL and Sum columns are REAL and nullable; load
            // accepts either type for every measure.
            cols << QStringLiteral("m%1 %2").arg(m).arg(cube.measures[m].function == MeasureFunction::Count ? QStringLiteral("INTEGER NOT NULL") : QStringLiteral("REAL"));
            marks << QStringLiteral("?");
        }
        db.exec(QStringLiteral("CREATE TABLE cube_facts (%1)").arg(cols.join(QStringLiteral(", "))));
        sqlite3_stmt* fs = db.prepare(QStringLiteral("INSERT INTO cube_facts VALUES (%1)").arg(marks.join(QStringLiteral(", "))));
        const qsizetype nf = factIndex.size();
        for (qsizetype f = 0; f < nf; ++f) {
            for (int d = 0; d < nd; ++d) sqlite3_bind_int(fs, d + 1, leaves[f * nd + d]);
            for (int m = 0; m < nm; ++m) {
                const qsizetype at = f * nm + m;
                // A count is a sum of ones and is written as an integer; a sum with no value is
                // written as NULL, which keeps it apart from a total of 0.
                if (cube.measures[m].function == MeasureFunction::Count) sqlite3_bind_int64(fs, nd + m + 1, static_cast<qint64>(values[at]));
                else if (hasValue[at]) sqlite3_bind_double(fs, nd + m + 1, values[at]);
                else sqlite3_bind_null(fs, nd + m + 1);
            }
            db.step(fs);
        }
        sqlite3_finalize(fs);
        // With synchronous FULL the commit syncs the file, so a full disk shows up as an error
        // here, and the guard removes the temporary file.
        db.exec(QStringLiteral("COMMIT"));
    }
    // tryReplaceFile gives back a failure with its reason when the rename does not happen; the
    // guard then deletes the temporary file and the old cube stays in place.
    if (const auto failed = win::tryReplaceFile(temp, target.absoluteFilePath()))
        fail(err::WriteFailed, QStringLiteral("The cube file %1 cannot be replaced: %2")
                                   .arg(QDir::toNativeSeparators(target.absoluteFilePath()), failed->reason));
    guard.keep = true;
}

namespace {

// The tables of a cube file.
class FileTables final : public CubeTables {
public:
    // Opens read-only first, so a missing or unreadable file fails with OpenFailed before the size
    // check.
    explicit FileTables(const QString& path) : m_db(path, false) {
        // A file cut short (a copy or a build that did not end) is shorter than its header says;
        // the pages it lacks might never be read, so the size is looked at first.
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            // In SQLite's 100-byte header, bytes 16-17 hold the page size (1 means 65536) and
            // bytes 28-31 the page count. The count is only trusted when the change counter at
            // bytes 24-27 equals the version-valid-for number at bytes 92-95.
            const QByteArray head = f.read(100);
            if (head.size() == 100 && head.startsWith(QByteArrayLiteral("SQLite format 3"))) {
                const auto byte = [&](int i) { return quint32(quint8(head[i])); };
                quint32 pageSize = byte(16) << 8 | byte(17);
                if (pageSize == 1) pageSize = 65536;
                const quint32 pages = byte(28) << 24 | byte(29) << 16 | byte(30) << 8 | byte(31);
                const bool sizeKept = (byte(24) << 24 | byte(25) << 16 | byte(26) << 8 | byte(27)) ==
                                      (byte(92) << 24 | byte(93) << 16 | byte(94) << 8 | byte(95));
                // With 4096-byte pages and 10 pages, a file under 40960 bytes is refused as cut
                // short.
                if (sizeKept && pages > 0 && f.size() < qint64(pages) * pageSize)
                    m_db.problem(QStringLiteral("it is cut short (%1 of %2 bytes)").arg(f.size()).arg(qint64(pages) * pageSize));
            }
        }
    }
    bool hasColumn(const QString& table, const QString& column) override {
        sqlite3_stmt* st = m_db.prepare(QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE lower(name) = lower(?)"));
        bindText(st, 1, table);
        bindText(st, 2, column);
        const bool found = sqlite3_step(st) == SQLITE_ROW;
        sqlite3_finalize(st);
        return found;
    }
    // Spec entries are "name TYPE" or "name TYPE|TYPE", compared with the first word of the
    // declared type in upper case; with exact, the table may also have no other columns.
    void expectTable(const QString& table, const QStringList& columns, bool exact) override {
        // only the cube's own plain tables: a view or a virtual table runs what the file says
        sqlite3_stmt* st = m_db.prepare(QStringLiteral("SELECT type, sql FROM main.sqlite_schema WHERE lower(name) = lower(?)"));
        bindText(st, 1, table);
        int found = 0;
        QString type, sql;
        // More than one schema row with this name, compared case-insensitively, is refused as
        // well.
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++found;
            type = columnText(st, 0);
            sql = columnText(st, 1);
        }
        sqlite3_finalize(st);
        if (found == 0) m_db.problem(QStringLiteral("it has no table %1").arg(table));
        if (found > 1 || type != QLatin1String("table") || sql.simplified().startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive))
            m_db.problem(QStringLiteral("%1 is no plain table").arg(table));
        // Declared types such as "INTEGER NOT NULL" reduce to "INTEGER"; a column with no declared
        // type reads as empty and is reported as "none".
        QHash<QString, QString> declared;
        st = m_db.prepare(QStringLiteral("SELECT name, type FROM pragma_table_info(?)"));
        bindText(st, 1, table);
        while (sqlite3_step(st) == SQLITE_ROW) declared.insert(columnText(st, 0).toLower(), columnText(st, 1).section(QLatin1Char(' '), 0, 0).toUpper());
        sqlite3_finalize(st);
        for (const QString& c : columns) {
            const QString name = c.section(QLatin1Char(' '), 0, 0);
            const QStringList types = c.section(QLatin1Char(' '), 1).split(QLatin1Char('|'));
            const auto it = declared.constFind(name.toLower());
            if (it == declared.constEnd()) m_db.problem(QStringLiteral("its table %1 has no column %2").arg(table, name));
            if (!types.contains(*it))
                m_db.problem(QStringLiteral("the column %1 of %2 is of type %3, not %4").arg(name, table, it->isEmpty() ? QStringLiteral("none") : *it, types.join(QStringLiteral(" or "))));
        }
        // Counts the declared columns, so a table with the listed columns plus an extra one fails
        // only when exact is set.
        if (exact && declared.size() != columns.size())
            m_db.problem(QStringLiteral("its table %1 has %2 columns, not %3").arg(table).arg(declared.size()).arg(columns.size()));
    }
    // Calls row for each result row; if the callback throws, as problem does, the statement is
    // finalized before the exception goes on. The statement's column count is returned even when
    // no row came.
    int select(const QString& sql, const std::function<void(const Row&)>& row) override {
        sqlite3_stmt* st = m_db.prepare(sql);
        StatementRow r(st);
        int rc = SQLITE_ROW;
        try {
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) row(r);
        } catch (...) {
            sqlite3_finalize(st);
            throw;
        }
        const int columns = sqlite3_column_count(st);
        if (rc != SQLITE_DONE) {
            const QString why = QString::fromUtf8(sqlite3_errmsg(m_db.handle()));
            sqlite3_finalize(st);
            m_db.problem(why);
        }
        sqlite3_finalize(st);
        return columns;
    }
    [[noreturn]] void problem(const QString& why) override { m_db.problem(why); }

private:
    class StatementRow final : public Row {
    public:
        explicit StatementRow(sqlite3_stmt* st) : m_st(st) {}
        int columns() const override { return sqlite3_column_count(m_st); }
        bool isNull(int c) const override { return sqlite3_column_type(m_st, c) == SQLITE_NULL; }
        qint64 integer(int c) const override { return sqlite3_column_int64(m_st, c); }
        double real(int c) const override { return sqlite3_column_double(m_st, c); }
        QString text(int c) const override { return columnText(m_st, c); }
        // Blobs count as text too, so callers that refuse text where a number belongs also refuse
        // blobs.
        bool isText(int c) const override {
            const int t = sqlite3_column_type(m_st, c);
            return t == SQLITE_TEXT || t == SQLITE_BLOB;
        }

    private:
        sqlite3_stmt* m_st;
    };
    Db m_db;
};

}  // namespace

namespace {

// Cubes are read-only once loaded, so a file that is open already (and unchanged since) is
// handed out again instead of being read a second time.
struct OpenCube {
    // Weak, so the cache never keeps a cube alive; once no caller holds it, open loads the file
    // again.
    std::weak_ptr<Cube> cube;
    QDateTime modified;
    qint64 size = -1;
};
QMutex openCubesMutex;
QHash<QString, OpenCube>& openCubes() {
    static QHash<QString, OpenCube> cubes;
    return cubes;
}

}  // namespace

std::shared_ptr<Cube> Cube::open(const QString& path) {
    const QFileInfo file(path);
    if (!file.isFile())
        fail(err::OpenFailed, QStringLiteral("The cube file %1 does not exist").arg(QDir::toNativeSeparators(path)));
    const QString key = file.canonicalFilePath();
    {
        QMutexLocker lock(&openCubesMutex);
        const auto it = openCubes().constFind(key);
        // A cube is reused only when the file has the same modification time and size and some
        // caller still holds the cube.
        if (it != openCubes().constEnd() && it->modified == file.lastModified() && it->size == file.size())
            if (auto open = it->cube.lock()) return open;
    }
    // Loaded outside the lock, so a slow file does not hold up other opens; two threads opening
    // one file at once may each load it, and the later insert replaces the earlier entry.
    FileTables tables(path);
    auto cube = load(tables);
    QMutexLocker lock(&openCubesMutex);
    // Entries whose cubes are gone are dropped each time a cube is loaded, so the table does not
    // grow with files opened only once.
    for (auto it = openCubes().begin(); it != openCubes().end();) it = it->cube.expired() ? openCubes().erase(it) : std::next(it);
    openCubes().insert(key, OpenCube{cube, file.lastModified(), file.size()});
    return cube;
}

std::shared_ptr<Cube> Cube::load(CubeTables& db) {
    auto cube = std::shared_ptr<Cube>(new Cube);
    int version = -1;
    bool header = false;
    // Each table is checked before it is read, so a view or a table with wrong columns is refused
    // before any of its rows are read.
    db.expectTable(QStringLiteral("cube_header"), {QStringLiteral("format_version INTEGER"), QStringLiteral("cube_name TEXT"), QStringLiteral("definition TEXT")});
    // Only the first header row is taken; the flag keeps it that way even though LIMIT 1 already
    // asks for one.
    db.select(QStringLiteral("SELECT format_version, cube_name, definition FROM cube_header LIMIT 1"), [&](const CubeTables::Row& r) {
        if (header) return;
        header = true;
        version = static_cast<int>(r.integer(0));
        cube->m_name = r.text(1);
        cube->m_definition = r.text(2);
    });
    if (!header) db.problem(QStringLiteral("it has no header"));
    if (version != cubeFormatVersion) db.problem(QStringLiteral("its format version %1 is not known").arg(version));
    // the pivot table binds to a cube by this name: without one nothing of the cube is shown
    if (cube->m_name.trimmed().isEmpty()) db.problem(QStringLiteral("its header names no cube"));

    db.expectTable(QStringLiteral("cube_dimensions"), {QStringLiteral("dimension_no INTEGER"), QStringLiteral("name TEXT"),
                                                        QStringLiteral("dimension_type TEXT"), QStringLiteral("all_name TEXT")});
    db.expectTable(QStringLiteral("cube_levels"), {QStringLiteral("dimension_no INTEGER"), QStringLiteral("level_no INTEGER"), QStringLiteral("name TEXT"),
                                                    QStringLiteral("level_type TEXT"), QStringLiteral("member_table TEXT"), QStringLiteral("member_count INTEGER")});
    db.expectTable(QStringLiteral("cube_measures"), {QStringLiteral("measure_no INTEGER"), QStringLiteral("name TEXT"), QStringLiteral("function TEXT")});
    // the name keys, in files of earlier builds none
    auto keyColumn = [&](const QString& table) {
        // Older files lack name_key: the literal '' is selected instead, giving empty keys, and
        // findByKey then falls back to names.
        if (!db.hasColumn(table, QStringLiteral("name_key"))) return QStringLiteral("''");
        db.expectTable(table, {QStringLiteral("name_key TEXT")});
        return QStringLiteral("name_key");
    };
    // Dimensions take positions in dimension_no order, and the fact columns d0, d1 and so on are
    // matched to them by those positions.
    db.select(QStringLiteral("SELECT name, dimension_type, all_name, %1 FROM cube_dimensions ORDER BY dimension_no").arg(keyColumn(QStringLiteral("cube_dimensions"))),
              [&](const CubeTables::Row& r) {
                  Dimension d;
                  d.name = r.text(0);
                  d.type = r.text(1) == QLatin1String("TIME") ? DimensionType::Time : DimensionType::Regular;
                  d.allName = r.text(2);
                  d.key = r.text(3);
                  cube->m_dimensions.append(d);
              });
    QList<QPair<int, QString>> tables;
    db.select(QStringLiteral("SELECT dimension_no, name, level_type, member_table, %1 FROM cube_levels ORDER BY dimension_no, level_no")
                  .arg(keyColumn(QStringLiteral("cube_levels"))),
              [&](const CubeTables::Row& r) {
                  const qint64 d = r.integer(0);
                  if (d < 0 || d >= cube->m_dimensions.size()) return;
                  Level l;
                  l.name = r.text(1);
                  l.type = levelTypeFromName(r.text(2));
                  l.key = r.text(4);
                  cube->m_dimensions[d].levels.append(l);
                  // Kept in the order the levels were appended, so counting per dimension below
                  // pairs each table with its level.
                  tables.append({static_cast<int>(d), r.text(3)});
              });
    QHash<int, int> levelOfDim;
    for (const auto& [d, table] : tables) {
        Level& l = cube->m_dimensions[d].levels[levelOfDim[d]++];
        if (table.isEmpty()) db.problem(QStringLiteral("a member table has an unusable name"));
        // The name is put into SQL text below, so only letters, digits and underscores are
        // allowed.
        for (const QChar c : table)
            if (!(c.isLetterOrNumber() || c == QLatin1Char('_'))) db.problem(QStringLiteral("a member table has an unusable name"));
        bool gap = false;
        QString badKey;
        db.expectTable(table, {QStringLiteral("member_id INTEGER"), QStringLiteral("member_key TEXT"), QStringLiteral("caption TEXT"),
                               QStringLiteral("parent_id INTEGER"), QStringLiteral("sort_order INTEGER")});
        // Rows after the first fault are skipped, and the fault is reported once the select ends.
        db.select(QStringLiteral("SELECT member_id, member_key, caption, parent_id, sort_order FROM %1 ORDER BY member_id").arg(table),
                  [&](const CubeTables::Row& r) {
                      if (gap || !badKey.isEmpty()) return;
                      if (r.isText(0) || r.isText(3) || r.isText(4)) {
                          badKey = QStringLiteral("text where a number belongs");
                          return;
                      }
                      const qint64 id = r.integer(0);
                      // Ids must run 1, 2, 3 in order, because a member's id is taken as its
                      // position plus one everywhere else.
                      if (id != l.members.size() + 1) {
                          gap = true;
                          return;
                      }
                      Member m{r.text(1), r.text(2), static_cast<int>(r.integer(3)), static_cast<int>(r.integer(4))};
                      // files of earlier builds keyed the members of rows without a date ""
                      if (m.key.isEmpty() && l.type != LevelType::Regular) m.key = noDateKey();
                      // Keys must be non-empty and unique in the level, since byKey maps each key
                      // to one id for filters.
                      if (m.key.isEmpty() || l.byKey.contains(m.key)) {
                          badKey = m.key.isEmpty() ? QStringLiteral("an empty member key") : QStringLiteral("the member key %1 twice").arg(m.key);
                          return;
                      }
                      l.byKey.insert(m.key, static_cast<int>(id));
                      l.members.append(m);
                  });
        if (gap) db.problem(QStringLiteral("the member ids of %1 are not consecutive").arg(table));
        if (!badKey.isEmpty()) db.problem(QStringLiteral("%1 holds %2").arg(table, badKey));
    }
    // each leaf's member at every level
    for (Dimension& d : cube->m_dimensions) {
        if (d.levels.isEmpty()) db.problem(QStringLiteral("dimension %1 has no level").arg(bracketed(d.name)));
        const int leafLevel = static_cast<int>(d.levels.size()) - 1;
        const QVector<Member>& leafMembers = d.levels[leafLevel].members;
        // For every leaf, leafAncestor[i] holds the id of its ancestor at each level: for leaf 5
        // with parent 2 and grandparent 1, a three-level dimension gets 5, 2 and 1 at index 4. At
        // the leaf level the array is the identity.
        for (int l = 0; l <= leafLevel; ++l) d.levels[l].leafAncestor.resize(leafMembers.size());
        for (int i = 0; i < leafMembers.size(); ++i) {
            int id = i + 1;
            for (int l = leafLevel; l >= 0; --l) {
                // A parent id outside its level stops the load; the parent values of the top level
                // are never followed.
                if (id < 1 || id > d.levels[l].members.size()) db.problem(QStringLiteral("a member's parent is missing"));
                d.levels[l].leafAncestor[i] = id;
                id = d.levels[l].members[id - 1].parent;
            }
        }
    }
    db.select(QStringLiteral("SELECT name, function, %1 FROM cube_measures ORDER BY measure_no").arg(keyColumn(QStringLiteral("cube_measures"))),
              [&](const CubeTables::Row& r) {
                  // Any function text other than "COUNT" is read as a sum.
                  cube->m_measures.append(MeasureDef{r.text(0), r.text(1) == QLatin1String("COUNT") ? MeasureFunction::Count : MeasureFunction::Sum,
                                                     r.text(2)});
              });

    const int nd = static_cast<int>(cube->m_dimensions.size());
    const int nm = static_cast<int>(cube->m_measures.size());
    QStringList factColumns;
    // Fact columns must be exactly d0 and on, then m0 and on; a measure may be stored as INTEGER
    // or REAL whatever its function.
    for (int d = 0; d < nd; ++d) factColumns << QStringLiteral("d%1 INTEGER").arg(d);
    for (int m = 0; m < nm; ++m) factColumns << QStringLiteral("m%1 INTEGER|REAL").arg(m);
    db.expectTable(QStringLiteral("cube_facts"), factColumns, true);
    enum { Fine, Unfit, Missing } state = Fine;
    std::vector<qint64> leafCount(nd);
    for (int d = 0; d < nd; ++d) leafCount[d] = cube->m_dimensions[d].levels.last().members.size();
    // grown by doubling and written in place: this runs once for each of millions of values
    QVector<qint32>& leaves = cube->m_leaves;
    QVector<double>& values = cube->m_values;
    QVector<quint8>& hasValue = cube->m_hasValue;
    qsizetype facts = 0;
    const int columns = db.select(QStringLiteral("SELECT * FROM cube_facts"), [&](const CubeTables::Row& r) {
        // After an Unfit or Missing row the rest are skipped, and the state is reported when the
        // select ends.
        if (state != Fine) return;
        if (r.columns() != nd + nm) {
            state = Unfit;
            return;
        }
        // refused at the first such value, not after reading the rest of the table
        for (int c = 0; c < nd + nm; ++c)
            if (r.isText(c)) db.problem(QStringLiteral("its fact table holds text where a number belongs"));
        // Room grows to the larger of 1024 facts and twice the facts so far, so the arrays go from
        // 1024 to 2048 facts when the 1025th fact arrives; they are cut to size after the select.
        if ((facts + 1) * nd > leaves.size() || (facts + 1) * nm > values.size()) {
            const qsizetype room = std::max<qsizetype>(1024, 2 * facts);
            leaves.resize(room * nd);
            values.resize(room * nm);
            hasValue.resize(room * nm);
        }
        qint32* leaf = leaves.data() + facts * nd;
        for (int d = 0; d < nd; ++d) {
            const qint64 id = r.integer(d);
            // A leaf id outside 1 to the leaf count of its dimension marks the fact as naming a
            // missing member.
            if (id < 1 || id > leafCount[d]) {
                state = Missing;
                return;
            }
            leaf[d] = static_cast<qint32>(id);
        }
        double* value = values.data() + facts * nm;
        quint8* has = hasValue.data() + facts * nm;
        for (int m = 0; m < nm; ++m) {
            const bool isNull = r.isNull(nd + m);
            // A null is kept as 0.0 with no value, which query and CrossTab::value tell apart from
            // a real 0.
            value[m] = isNull ? 0.0 : r.real(nd + m);
            has[m] = isNull ? 0 : 1;
        }
        ++facts;
    });
    cube->m_factCount = facts;
    leaves.resize(facts * nd);
    values.resize(facts * nm);
    hasValue.resize(facts * nm);
    // The statement's column count is checked too, which covers an empty fact table where no row
    // reached the callback.
    if (state == Unfit || columns != nd + nm) db.problem(QStringLiteral("its fact table does not fit its dimensions and measures"));
    if (state == Missing) db.problem(QStringLiteral("a fact names a member that is missing"));
    return cube;
}

// The key joins the row keys with 0x1e, then 0x1f, then the column keys with 0x1e, as query writes
// them; empty key lists address the totals over that whole axis.
QVariant CrossTab::value(const QStringList& rowKeys, const QStringList& columnKeys, int measure) const {
    const QString k = rowKeys.join(QChar(0x1e)) + QChar(0x1f) + columnKeys.join(QChar(0x1e));
    auto it = totals.constFind(k);
    if (measure < 0 || measure >= isCount.size()) return QVariant();
    // A combination with no facts is 0 for a count and null for a sum; a measure index out of
    // range gives null.
    if (it == totals.constEnd()) return isCount[measure] ? QVariant(qint64(0)) : QVariant();
    const Acc& a = it.value()[measure];
    // A count is a sum of ones, so it is returned as a whole number.
    if (isCount[measure]) return QVariant(static_cast<qint64>(a.sum));
    return a.has ? QVariant(a.sum) : QVariant();
}

CrossTab Cube::query(const Query& q) const {
    // Names compare exactly, and the first dimension with the name decides, so a missing level
    // fails there even if a later dimension of the same name has it.
    auto findLevel = [&](const QString& dim, const QString& level, int& d, int& l) {
        for (d = 0; d < m_dimensions.size(); ++d) {
            if (m_dimensions[d].name != dim) continue;
            for (l = 0; l < m_dimensions[d].levels.size(); ++l)
                if (m_dimensions[d].levels[l].name == level) return;
            fail(err::BadQuery, QStringLiteral("Dimension %1 has no level %2").arg(bracketed(dim), bracketed(level)));
        }
        fail(err::BadQuery, QStringLiteral("The cube has no dimension %1").arg(bracketed(dim)));
    };
    struct Axis {
        QVector<int> dim, level;
    };
    Axis axes[2];
    const QList<FieldRef>* refs[2] = {&q.rows, &q.columns};
    for (int a = 0; a < 2; ++a)
        for (const FieldRef& f : *refs[a]) {
            int d = 0, l = 0;
            findLevel(f.dimension, f.level, d, l);
            axes[a].dim.append(d);
            axes[a].level.append(l);
        }
    // filters: which leaves of a dimension pass
    QVector<QVector<quint8>> pass(m_dimensions.size());
    for (const FilterRef& f : q.filters) {
        int d = 0, l = 0;
        findLevel(f.dimension, f.level, d, l);
        const Level& level = m_dimensions[d].levels[l];
        QVector<quint8> keep(level.members.size() + 1, 0);
        for (const QString& key : f.keys) {
            const int id = level.byKey.value(key, 0);
            // A filter key that is not a member of the level fails the query instead of matching
            // nothing.
            if (id == 0) fail(err::BadQuery, QStringLiteral("Level %1 of dimension %2 has no member %3").arg(bracketed(f.level), bracketed(f.dimension), key));
            keep[id] = 1;
        }
        QVector<quint8>& p = pass[d];
        const qsizetype leaves = level.leafAncestor.size();
        // A dimension's first filter starts with every leaf passing, and each filter only clears
        // leaves. Filters on one dimension must therefore all pass, and a filter with no keys
        // removes every leaf of its dimension.
        if (p.isEmpty()) p = QVector<quint8>(leaves, 1);
        for (qsizetype i = 0; i < leaves; ++i)
            if (!keep[level.leafAncestor[i]]) p[i] = 0;
    }
    QVector<int> measures;
    CrossTab out;
    if (q.measures.isEmpty())
        for (int m = 0; m < m_measures.size(); ++m) measures.append(m);
    for (const QString& name : q.measures) {
        int found = -1;
        // If several measures share a name, the last is taken; a name asked for twice gives two
        // columns of it, and an empty list means every measure in cube order.
        for (int m = 0; m < m_measures.size(); ++m)
            if (m_measures[m].name == name) found = m;
        if (found < 0) fail(err::BadQuery, QStringLiteral("The cube has no measure %1").arg(bracketed(name)));
        measures.append(found);
    }
    for (int m : measures) {
        out.measures.append(m_measures[m].name);
        out.isCount.append(m_measures[m].function == MeasureFunction::Count);
    }
    const int nd = static_cast<int>(m_dimensions.size());
    const int nmAll = static_cast<int>(m_measures.size());
    const int nm = static_cast<int>(measures.size());
    const int nr = static_cast<int>(axes[0].dim.size());
    const int nc = static_cast<int>(axes[1].dim.size());
    const int nf = nr + nc;
    // For each field, the array that maps a leaf's index to the field's member id at its level.
    QVector<const QVector<int>*> ancestor(nf);
    QVector<int> fieldDim(nf);
    for (int i = 0; i < nf; ++i) {
        const Axis& ax = axes[i < nr ? 0 : 1];
        const int j = i < nr ? i : i - nr;
        fieldDim[i] = ax.dim[j];
        ancestor[i] = &m_dimensions[ax.dim[j]].levels[ax.level[j]].leafAncestor;
    }
    // the filters as plain arrays: the scan below runs once per fact
    std::vector<std::pair<int, const quint8*>> filtered;
    for (int d = 0; d < nd; ++d)
        if (!pass[d].isEmpty()) filtered.emplace_back(d, std::as_const(pass[d]).constData());
    std::vector<const int*> ancestorOf(nf);
    for (int i = 0; i < nf; ++i) ancestorOf[i] = ancestor[i]->constData();
    const std::vector<int> measureAt(measures.cbegin(), measures.cend());

    // the finest cells: by the member ids of every field, packed into one number when they fit
    using Accs = std::vector<CrossTab::Acc>;
    std::unordered_map<quint64, Accs> packed;
    std::map<std::vector<int>, Accs> wide;
    QVector<int> bits(nf);
    int totalBits = 0;
    // Each field gets the fewest bits b, at least 1, with 2^b greater than its leaf count plus 1:
    // for 6 leaves, 4 <= 7 but 8 > 7, so 3 bits, which hold ids up to 7 and 0 for "all".
    for (int i = 0; i < nf; ++i) {
        int b = 1;
        while ((qsizetype(1) << b) <= ancestor[i]->size() + 1) ++b;
        bits[i] = b;
        totalBits += b;
    }
    // Up to 64 bits, every cell key packs into one quint64 in a hash map; beyond that, cells go
    // into an ordered map keyed by the id vector.
    const bool usePacked = totalBits <= 64;
    const std::vector<int> dimOf(fieldDim.cbegin(), fieldDim.cend()), bitsOf(bits.cbegin(), bits.cend());
    std::vector<int> ids(nf);
    for (qsizetype f = 0; f < m_factCount; ++f) {
        const qint32* leaf = m_leaves.constData() + f * nd;
        // A fact is dropped as soon as one filtered dimension refuses its leaf.
        bool ok = true;
        for (const auto& [d, keep] : filtered)
            if (!keep[leaf[d] - 1]) {
                ok = false;
                break;
            }
        if (!ok) continue;
        Accs* accs;
        if (usePacked) {
            quint64 k = 0;
            // The first field ends up in the highest bits: with fields of 3 and 2 bits and ids 5
            // and 2, the key is 5 << 2 | 2 = 22.
            for (int i = 0; i < nf; ++i) k = (k << bitsOf[i]) | quint64(ancestorOf[i][leaf[dimOf[i]] - 1]);
            auto [it, fresh] = packed.try_emplace(k);
            accs = &it->second;
            if (fresh) accs->resize(nm);
        } else {
            for (int i = 0; i < nf; ++i) ids[i] = ancestorOf[i][leaf[dimOf[i]] - 1];
            auto [it, fresh] = wide.try_emplace(ids);
            accs = &it->second;
            if (fresh) accs->resize(nm);
        }
        const double* v = m_values.constData() + f * nmAll;
        const quint8* h = m_hasValue.constData() + f * nmAll;
        // measureAt maps each requested measure to the stored one; entries without a value add
        // nothing and leave has unset.
        for (int m = 0; m < nm; ++m)
            if (h[measureAt[m]]) {
                (*accs)[m].sum += v[measureAt[m]];
                (*accs)[m].has = true;
            }
    }
    // the tuples and every subtotal, rolled up from the finest cells
    auto memberOf = [&](int field, int id) -> const Member& {
        const Axis& ax = axes[field < nr ? 0 : 1];
        const int j = field < nr ? field : field - nr;
        return m_dimensions[ax.dim[j]].levels[ax.level[j]].members[id - 1];
    };
    QHash<QString, QVector<int>> rowTuples, columnTuples;  // joined keys -> ids
    // Records the cell's row and column tuples and adds the cell into each of the (nr + 1) * (nc +
    // 1) totals made of a row-key prefix and a column-key prefix; with 2 row fields and 1 column
    // field that is 6 totals, the full cell included.
    auto addCell = [&](const std::vector<int>& cellIds, const Accs& accs) {
        QStringList keys(nf);
        for (int i = 0; i < nf; ++i) keys[i] = memberOf(i, cellIds[i]).key;
        const QStringList rk = keys.mid(0, nr), ck = keys.mid(nr);
        rowTuples.insert(rk.join(QChar(0x1e)), QVector<int>(cellIds.begin(), cellIds.begin() + nr));
        columnTuples.insert(ck.join(QChar(0x1e)), QVector<int>(cellIds.begin() + nr, cellIds.end()));
        for (int i = 0; i <= nr; ++i)
            for (int j = 0; j <= nc; ++j) {
                const QString k = rk.mid(0, i).join(QChar(0x1e)) + QChar(0x1f) + ck.mid(0, j).join(QChar(0x1e));
                QVector<CrossTab::Acc>& t = out.totals[k];
                if (t.isEmpty()) t.resize(nm);
                for (int m = 0; m < nm; ++m) {
                    t[m].sum += accs[m].sum;
                    t[m].has = t[m].has || accs[m].has;
                }
            }
    };
    if (usePacked) {
        // Every subtotal is a cell whose fields after the prefixes are 0 (member ids begin at
        // 1): rolled up by masking the packed keys, then named once per distinct total.
        std::vector<int> shift(nf, 0);
        for (int i = nf - 2; i >= 0; --i) shift[i] = shift[i + 1] + bitsOf[i + 1];
        auto fieldMask = [&](int i) { return ((quint64(1) << bitsOf[i]) - 1) << shift[i]; };
        std::vector<quint64> masks;
        // One mask per pair of prefix lengths, keeping the first i row fields and the first j
        // column fields and zeroing the rest; shift[i] is the bit count of the fields after i.
        for (int i = 0; i <= nr; ++i)
            for (int j = 0; j <= nc; ++j) {
                quint64 mask = 0;
                for (int f = 0; f < i; ++f) mask |= fieldMask(f);
                for (int f = nr; f < nr + j; ++f) mask |= fieldMask(f);
                masks.push_back(mask);
            }
        std::unordered_map<quint64, Accs> rolled;
        rolled.reserve(packed.size() * 2);
        // Each finest cell is added into every masked form of its key, that is, into each subtotal
        // it belongs to: with 3 and 2 bits and one field on each axis, the mask for (1, 0) is
        // 0b11100 and turns key 22 into 20.
        for (const auto& [k, accs] : packed)
            for (const quint64 mask : masks) {
                Accs& t = rolled[k & mask];
                if (t.empty()) t.resize(nm);
                for (int m = 0; m < nm; ++m) {
                    t[m].sum += accs[m].sum;
                    t[m].has = t[m].has || accs[m].has;
                }
            }
        out.totals.reserve(static_cast<qsizetype>(rolled.size()));
        std::vector<int> cellIds(nf);
        for (const auto& [k, accs] : rolled) {
            int i = 0, j = 0;
            // Zero fields mark "all", and the masks zero only the trailing fields of each axis, so
            // counting the non-zero fields gives the prefix lengths i and j.
            for (int f = 0; f < nf; ++f) {
                cellIds[f] = static_cast<int>((k >> shift[f]) & ((quint64(1) << bitsOf[f]) - 1));
                if (cellIds[f] == 0) continue;
                if (f < nr) ++i;
                else ++j;
            }
            QString rk, ck;
            for (int f = 0; f < i; ++f) {
                if (f) rk += QChar(0x1e);
                rk += memberOf(f, cellIds[f]).key;
            }
            for (int f = nr; f < nr + j; ++f) {
                if (f > nr) ck += QChar(0x1e);
                ck += memberOf(f, cellIds[f]).key;
            }
            out.totals.insert(rk + QChar(0x1f) + ck, QVector<CrossTab::Acc>(accs.begin(), accs.end()));
            // Every finest cell reaches the masks for (nr, 0) and (0, nc), so these entries list
            // every row and column tuple that has a fact.
            if (i == nr && j == 0) rowTuples.insert(rk, QVector<int>(cellIds.begin(), cellIds.begin() + nr));
            if (i == 0 && j == nc) columnTuples.insert(ck, QVector<int>(cellIds.begin() + nr, cellIds.end()));
        }
    } else {
        // Without packing, each cell adds itself into its subtotals directly through addCell.
        for (const auto& [k, accs] : wide) addCell(k, accs);
    }
    // members without facts
    auto allTuples = [&](int first, int count, QHash<QString, QVector<int>>& tuples) {
        // Lists every combination of the members of the fields' levels, whatever the facts hold,
        // so their number is the product of the member counts; with no fields it yields one empty
        // tuple.
        QVector<QVector<int>> combos{QVector<int>()};
        for (int i = first; i < first + count; ++i) {
            QVector<QVector<int>> next;
            const Axis& ax = axes[i < nr ? 0 : 1];
            const int j = i < nr ? i : i - nr;
            const int members = static_cast<int>(m_dimensions[ax.dim[j]].levels[ax.level[j]].members.size());
            for (const QVector<int>& c : combos)
                for (int id = 1; id <= members; ++id) next.append(QVector<int>(c) << id);
            combos = next;
        }
        for (const QVector<int>& c : combos) {
            QStringList keys;
            for (int i = 0; i < count; ++i) keys << memberOf(first + i, c[i]).key;
            tuples.insert(keys.join(QChar(0x1e)), c);
        }
    };
    if (q.includeEmpty) {
        allTuples(0, nr, rowTuples);
        allTuples(nr, nc, columnTuples);
    }
    auto toList = [&](const QHash<QString, QVector<int>>& tuples, int first) {
        QList<QVector<int>> list = tuples.values();
        // Tuples are ordered field by field by member order, the first field deciding first.
        std::sort(list.begin(), list.end(), [&](const QVector<int>& a, const QVector<int>& b) {
            for (int i = 0; i < a.size(); ++i) {
                const int oa = memberOf(first + i, a[i]).order, ob = memberOf(first + i, b[i]).order;
                if (oa != ob) return oa < ob;
            }
            return false;
        });
        QList<AxisTuple> result;
        for (const QVector<int>& t : list) {
            AxisTuple at;
            for (int i = 0; i < t.size(); ++i) {
                const Member& m = memberOf(first + i, t[i]);
                at.keys << m.key;
                at.captions << m.caption;
            }
            result.append(at);
        }
        return result;
    };
    out.rows = toList(rowTuples, 0);
    out.columns = toList(columnTuples, nr);
    return out;
}

namespace {

// By key where the item has one and the cube keys its items, else by name.
template <typename List>
int findByKey(const List& items, const QString& key, const QString& name) {
    // If any item has a key, a non-empty key is matched case-insensitively and a miss gives -1
    // with no fallback to the name; otherwise the name is matched case-insensitively. The first
    // match wins.
    const bool keyed = std::any_of(items.begin(), items.end(), [](const auto& x) { return !x.key.isEmpty(); });
    if (keyed && !key.isEmpty()) {
        for (int i = 0; i < items.size(); ++i)
            if (items[i].key.compare(key, Qt::CaseInsensitive) == 0) return i;
        return -1;
    }
    for (int i = 0; i < items.size(); ++i)
        if (items[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

}  // namespace

int Cube::dimensionIndex(const QString& key, const QString& name) const { return findByKey(m_dimensions, key, name); }

int Cube::measureIndex(const QString& key, const QString& name) const { return findByKey(m_measures, key, name); }

int Cube::levelIndex(int dimension, const QString& key, const QString& name) const {
    // A dimension index out of range gives -1 instead of failing.
    if (dimension < 0 || dimension >= m_dimensions.size()) return -1;
    return findByKey(m_dimensions[dimension].levels, key, name);
}

}  // namespace olap
