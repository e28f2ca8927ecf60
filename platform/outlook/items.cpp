/*
 * Presents a folder's items as one collection: appointments read through the folder's calendar
 * store, or mail files when the folder has none. Every read goes through query: Count with
 * restrictions, both Item overloads, Find and GetFirst. It narrows the store's candidates by the
 * filters' time and subject bounds, expands recurring series into occurrences when asked, then
 * applies every filter in full and sorts. Restrictions, the sort property and order, and the
 * recurrence flag are state that Restrict copies into a new collection. Find/FindNext and
 * GetFirst/GetNext each keep their own result list and position, so each Next only continues the
 * list made by its First. A listener registered at construction turns each newly announced file
 * into an ItemAdd signal.
 */
#include "platform/outlook/items.h"

#include <QMetaMethod>

#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/calendarstore.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/mailitem.h"
#include "platform/vb/error.h"

#include <QDir>
#include <QPointer>
#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace outlook {
namespace {

// Cap on occurrences listed per series in one query; query asks for one more so an overflow can be
// told from an exact fit.
constexpr int kMaxOccurrences = 5000;

// One hook for the whole program, shared by every Items; Item(subject) calls it before it
// searches.
Items::SubjectLookupHook& subjectLookupHook() {
    static Items::SubjectLookupHook hook;
    return hook;
}

// Three-way comparison for sorting: negative, zero or positive. The kind of comparison is chosen
// by a's type alone, and b is converted to that kind.
int compareVariants(const QVariant& a, const QVariant& b) {
    // A missing value sorts before any present one: a missing and b present gives 0 - 1 = -1, and
    // two missing values are equal.
    if (!a.isValid() || !b.isValid()) return a.isValid() - b.isValid();
    switch (a.typeId()) {
    case QMetaType::QDateTime: {
        const qint64 x = a.toDateTime().toSecsSinceEpoch(), y = b.toDateTime().toSecsSinceEpoch();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int: {
        // Integers and doubles are all compared as doubles, so 2 and 2.0 are equal.
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case QMetaType::Bool: return int(a.toBool()) - int(b.toBool());
    case QMetaType::QStringList:
        // Lists compare as their comma-joined text, ignoring case, so {"a","b"} equals {"A","B"}.
        return QString::compare(a.toStringList().join(QLatin1Char(',')), b.toStringList().join(QLatin1Char(',')), Qt::CaseInsensitive);
    default: return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive);
    }
}

}  // namespace

Items::Items(std::shared_ptr<Folder> folder) : m_folder(std::move(folder)) {
    // Registers ItemPtr with the meta-type system, which queued connections need to carry
    // ItemAdd's argument.
    qRegisterMetaType<outlook::ItemPtr>();
    connectEvents();
}

Items::~Items() {
    // A zero id means no listener was registered. Otherwise the listener is removed from wherever
    // connectEvents put it: the store if the folder has one, else MailItem's list.
    if (!m_listenerId) return;
    if (auto store = m_folder->calendarStore()) store->removeListener(m_listenerId);
    else MailItem::removeListener(m_listenerId);
}

void Items::connectNotify(const QMetaMethod& signal) {
    // Only the first connection to ItemAdd starts following; later ones, and connections to other
    // signals, change nothing. When the folder is unreadable or has no store, m_following stays
    // unset, so the next connection tries again.
    if (signal != QMetaMethod::fromSignal(&Items::ItemAdd) || m_following) return;
    try {
        auto store = m_folder->calendarStore();
        if (!store) return;
        store->refresh();
        // The store looks at the folder at each change and announces its new files.
        m_following = store->follow();
    } catch (const vb::Error&) {
        // A folder that cannot be read has nothing to announce.
    }
}

void Items::connectEvents() {
    // The guard makes an announcement that arrives after this collection is gone do nothing. A
    // file that yields no item is not announced.
    QPointer<Items> self(this);
    auto announce = [self](const QString& name) {
        if (!self) return;
        if (ItemPtr item = self->itemForFile(name)) Q_EMIT self->ItemAdd(item);
    };
    if (auto store = m_folder->calendarStore()) m_listenerId = store->addListener(announce);
    else m_listenerId = MailItem::addListener(m_folder->path(), announce);
}

// Reads an announced file as one item, the series or appointment itself and never its occurrences.
// Returns null when the store cannot load the file.
ItemPtr Items::itemForFile(const QString& name) {
    if (auto store = m_folder->calendarStore()) {
        auto file = store->load(name);
        if (!file) return nullptr;
        return AppointmentItem::fromFile(m_folder, name, file, AppointmentItem::Single, nullptr, nullptr);
    }
    return MailItem::fromFile(m_folder, name, nullptr);
}

std::vector<ItemPtr> Items::query(const Filter* extra, bool expand, const QString* exactSubject) {
    std::vector<const Filter*> filters;
    for (const auto& f : m_restrictions) filters.push_back(f.get());
    if (extra) filters.push_back(extra);
    // The tightest bound of each kind wins across all filters: start bounds of 1 March and 5 March
    // give from = 5 March. The last filter naming a subject wins, and an exact subject passed in
    // replaces them all.
    std::optional<QDateTime> from, to, endFrom;
    std::optional<QString> subject;
    for (const Filter* f : filters) {
        if (auto v = f->startFrom(); v && (!from || *v > *from)) from = v;
        if (auto v = f->startTo(); v && (!to || *v < *to)) to = v;
        if (auto v = f->endFrom(); v && (!endFrom || *v > *endFrom)) endFrom = v;
        if (auto v = f->subject()) subject = v;
    }
    if (exactSubject) subject = *exactSubject;

    std::vector<ItemPtr> items;
    if (auto store = m_folder->calendarStore()) {
        // The filter below is applied to what the candidates hold now.
        store->refresh();
        // An item that ends after a moment touches the time from that moment on; one that
        // starts after it too.
        const qint64 startFromUtc = from ? from->toSecsSinceEpoch() : kOpenStart;
        // The lower bound for candidates is the later of the two: a start bound of 10:00 and an
        // end bound of 12:00 give 12:00.
        const qint64 fromUtc = endFrom ? std::max(startFromUtc, endFrom->toSecsSinceEpoch()) : startFromUtc;
        const qint64 toUtc = to ? to->toSecsSinceEpoch() : kOpenEnd;
        const QString subjectLower = subject ? subject->toLower() : QString();
        // Candidates are only a preselection by time and lowercased subject; every item must still
        // pass the full filters below.
        const auto candidates = store->candidates(fromUtc, toUtc, subject ? &subjectLower : nullptr);
        store->preload(candidates);
        // Changed occurrences written in files of their own (their series is in another
        // file): the series leaves those occurrences to them. Such a file is a candidate
        // wherever its occurrence was.
        std::map<QString, std::set<qint64>> detached;
        // m_unread is reset on each calendar query. For each candidate file, it then lists "name:
        // reason" for every part that could not be read.
        m_unread.clear();
        // This first pass covers all candidates because a detached occurrence's file may come
        // after its series in the list. It keys each one by UID and the original start it
        // replaces.
        for (const auto* e : candidates) {
            if (auto first = store->load(e->name)) {
                for (const QString& why : first->unreadItems) m_unread << e->name + QStringLiteral(": ") + why;
                auto note = [&detached](const CalendarFile& item) {
                    if (item.detachedFromUtc && !item.uid.isEmpty()) detached[item.uid].insert(*item.detachedFromUtc);
                };
                note(*first);
                for (const auto& other : first->others()) note(*other);
            }
        }
        for (const auto* e : candidates) {
            auto first = store->load(e->name);
            if (!first) continue;
            // Every item of the file: a file may hold several.
            std::vector<std::shared_ptr<const CalendarFile>> fileItems{first};
            fileItems.insert(fileItems.end(), first->others().begin(), first->others().end());
            for (const auto& file : fileItems) {
                // Without expansion, or for a single event, the file's item is listed once as it
                // is.
                if (!expand || !file->recurring) {
                    items.push_back(AppointmentItem::fromFile(m_folder, e->name, file, AppointmentItem::Single, nullptr, nullptr));
                    continue;
                }
                // The bounds never cut off what the filter below would let through. Occurrences
                // outside them are not asked for: they would use up the cap below.
                // With an end bound, an occurrence that began before it and lasts into it counts:
                // occurrences are asked for from the longest event's length before it.
                // Occurrences a change of this and future ones moves are asked for from as far
                // as it moves them.
                qint64 lo = endFrom && fromUtc != kOpenStart && fromUtc > startFromUtc
                                ? std::max(startFromUtc, fromUtc - file->longestSecs - 3600)
                                : fromUtc;
                // Example: an end bound at 100000 with no start bound and a longest event of 7200
                // s give lo = 100000 - 7200 - 3600 = 89200. A range shift of 1800 s then lowers it
                // to 87400. Open bounds stay open.
                if (lo != kOpenStart) lo -= file->rangeShiftSecs;
                const qint64 hi = toUtc == kOpenEnd ? toUtc : toUtc + file->rangeShiftSecs;
                std::set<int> shown;
                const auto elsewhere = detached.find(file->uid);
                QString stopped;
                // Asks for one more than the cap. A longer result means the series goes on, so it
                // is cut to the cap and a message says so.
                auto occurrences = file->occurrences(lo, hi, kMaxOccurrences + 1, &stopped);
                if (static_cast<int>(occurrences.size()) > kMaxOccurrences) {
                    occurrences.resize(kMaxOccurrences);
                    stopped = QStringLiteral("the series has more than %1 occurrences in the period; the first %1 are listed")
                                  .arg(kMaxOccurrences);
                }
                // Said on every query that meets it: the list the user sees is incomplete.
                if (!stopped.isEmpty())
                    qWarning("%s", qPrintable(QStringLiteral("Calendar file %1 is read in part: %2")
                                                  .arg(QDir::toNativeSeparators(store->path() + QLatin1Char('/') + e->name), stopped)));
                for (const Occurrence& occ : occurrences) {
                    // An occurrence whose start another file took over, for the same UID, is left
                    // to that file, which is listed on its own.
                    if (elsewhere != detached.end() && elsewhere->second.count(occ.startUtc)) continue;
                    // A changed occurrence replaces the generated one and is marked shown, so the
                    // loop after this one does not add it again. A cancelled one hides the
                    // occurrence.
                    if (const auto* ex = file->overrideFor(occ.startUtc, &occ.recurrenceId)) {
                        shown.insert(ex->index);
                        if (ex->cancelled) continue;
                        items.push_back(AppointmentItem::fromFile(m_folder, e->name, file, AppointmentItem::Exception, nullptr, ex));
                    } else {
                        // An occurrence that falls in a range the file marks cancelled is dropped.
                        if (const auto* range = file->rangeFor(occ.startUtc); range && range->cancelled) continue;
                        items.push_back(AppointmentItem::fromFile(m_folder, e->name, file, AppointmentItem::Occurrence, &occ, nullptr));
                    }
                }
                // Changed occurrences moved into the period from outside it.
                for (const auto& ex : file->overrides) {
                    if (ex.cancelled || shown.count(ex.index)) continue;
                    // For changed occurrences not met above, their own DTSTART decides whether
                    // they fall in the period. One without a readable DTSTART is skipped.
                    const auto* ds = file->root.children[ex.index].property("DTSTART");
                    const auto d = ds ? ical::dateTimeOf(*ds) : std::nullopt;
                    if (!d) continue;
                    const qint64 utc = file->zones->toUtcSecs(*d);
                    // Kept from an hour plus the longest event before lo, up to hi, as lo was
                    // widened above; the filters below drop whatever does not match.
                    if ((lo == kOpenStart || utc >= lo - file->longestSecs - 3600) && utc <= hi)
                        items.push_back(AppointmentItem::fromFile(m_folder, e->name, file, AppointmentItem::Exception, nullptr, &ex));
                }
            }
        }
    } else {
        // A mail folder lists every file that reads as an item. No bound narrows them, so only the
        // filters below select.
        for (const QString& name : MailItem::files(m_folder->path()))
            if (auto item = MailItem::fromFile(m_folder, name, nullptr)) items.push_back(item);
    }

    std::vector<ItemPtr> out;
    out.reserve(items.size());
    for (auto& item : items) {
        // Each filter reads properties by name through the item's filterValue.
        const Filter::Lookup lookup = [&item](const QString& p) { return item->filterValue(p); };
        bool ok = true;
        for (const Filter* f : filters)
            if (!f->matches(lookup)) { ok = false; break; }
        // The exact subject of Item(subject) must match in full, ignoring case, whatever the
        // preselection let through.
        if (ok && exactSubject && item->Subject().compare(*exactSubject, Qt::CaseInsensitive) != 0) ok = false;
        if (ok) out.push_back(std::move(item));
    }
    if (!m_sortProperty.isEmpty()) {
        // Times are compared as seconds, each converted once.
        struct Keyed {
            QVariant key;
            std::optional<qint64> secs;
            ItemPtr item;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(out.size());
        for (auto& item : out) {
            // Each key is read once, and dates are turned into seconds here rather than at every
            // comparison.
            QVariant key = item->filterValue(m_sortProperty);
            std::optional<qint64> secs;
            if (key.typeId() == QMetaType::QDateTime) secs = key.toDateTime().toSecsSinceEpoch();
            keyed.push_back({std::move(key), secs, std::move(item)});
        }
        // The sort is stable, so items with equal keys stay in query order. Descending order only
        // flips the test, so equal items keep that order too.
        std::stable_sort(keyed.begin(), keyed.end(), [this](const Keyed& a, const Keyed& b) {
            // Seconds are compared only when both keys are dates; a date against anything else
            // falls back to compareVariants.
            const int c = a.secs && b.secs ? (*a.secs < *b.secs ? -1 : (*a.secs > *b.secs ? 1 : 0))
                                           : compareVariants(a.key, b.key);
            return m_descending ? c > 0 : c < 0;
        });
        out.clear();
        for (auto& k : keyed) out.push_back(std::move(k.item));
    }
    return out;
}

int Items::Count() {
    // Without restrictions, the count is of readable items in the store, or of files, without
    // expanding anything. With restrictions, it counts what query returns, unexpanded.
    if (m_restrictions.empty()) {
        if (auto store = m_folder->calendarStore()) {
            store->refresh();
            return store->readableCount();
        }
        return static_cast<int>(MailItem::files(m_folder->path()).size());
    }
    return static_cast<int>(query(nullptr, false).size());
}

ItemPtr Items::Item(int index) {
    const auto all = query(nullptr, false);
    // The index is one-based: 1 is the first item, and both 0 and one past the count throw.
    if (index < 1 || index > static_cast<int>(all.size()))
        throw vb::Error(err::ArrayIndexOutOfBounds, QStringLiteral("Array index out of bounds: item %1 of %2.").arg(index).arg(all.size()));
    return all[index - 1];
}

void Items::setSubjectLookupHook(SubjectLookupHook hook) { subjectLookupHook() = std::move(hook); }

ItemPtr Items::Item(const QString& subject) {
    // The hook gets the folder and the subject before the query reads the folder.
    if (const auto& hook = subjectLookupHook()) hook(*m_folder, subject);
    const auto matches = query(nullptr, false, &subject);
    if (matches.empty())
        throw vb::Error(err::ServerFault, QStringLiteral("The server threw an exception: no item of the folder \"%1\" has the subject \"%2\".")
                                              .arg(m_folder->Name(), subject));
    // With several matches, the first in query order, after any sort, is returned.
    return matches.front();
}

ItemPtr Items::Find(const QString& filter) {
    const auto f = Filter::parse(filter);
    // Results are collected once here. FindNext walks them and gives null at the end, and a new
    // Find replaces them.
    m_found = query(f.get(), m_includeRecurrences);
    m_foundPos = 0;
    return FindNext();
}

ItemPtr Items::FindNext() {
    if (m_foundPos >= m_found.size()) return nullptr;
    return m_found[m_foundPos++];
}

std::shared_ptr<Items> Items::Restrict(const QString& filter) {
    auto f = Filter::parse(filter);
    // The new collection applies this one's restrictions plus the new filter and leaves this one
    // unchanged. It has its own listener and its own Find and walk state.
    auto restricted = std::make_shared<Items>(m_folder);
    restricted->m_restrictions = m_restrictions;
    restricted->m_restrictions.push_back(f);
    restricted->m_sortProperty = m_sortProperty;
    restricted->m_descending = m_descending;
    restricted->m_includeRecurrences = m_includeRecurrences;
    return restricted;
}

void Items::Sort(const QString& property, bool descending) {
    QString p = property.trimmed();
    // "[Start]" and " Start " both become "Start", while an empty property or "[]" throws. The
    // order applies to later queries; lists already made by Find or GetFirst keep theirs.
    if (p.startsWith(QLatin1Char('[')) && p.endsWith(QLatin1Char(']'))) p = p.mid(1, p.size() - 2).trimmed();
    if (p.isEmpty()) throw vb::Error(err::InvalidCondition, QStringLiteral("Sort needs a property."));
    m_sortProperty = p;
    m_descending = descending;
}

ItemPtr Items::GetFirst() {
    // Recurrences are expanded only when the collection's flag asks for it.
    m_walk = query(nullptr, m_includeRecurrences);
    m_walkPos = 0;
    return GetNext();
}

ItemPtr Items::GetNext() {
    if (m_walkPos >= m_walk.size()) return nullptr;
    return m_walk[m_walkPos++];
}

ItemPtr Items::Add(const QVariant& type) {
    // A folder whose default item type is appointments counts as a calendar folder.
    const bool calendar = m_folder->DefaultItemType() == olAppointmentItem;
    QString messageClass;
    // A string is taken as a message class as given, and the mail and appointment type numbers map
    // to their classes. Any other value throws, while a missing or null type leaves the class
    // empty.
    if (type.isValid() && !type.isNull()) {
        bool isNumber = false;
        const int number = type.toInt(&isNumber);
        if (type.typeId() == QMetaType::QString) messageClass = type.toString();
        else if (isNumber && number == olMailItem) messageClass = QString::fromLatin1(kClassNote);
        else if (isNumber && number == olAppointmentItem) messageClass = QString::fromLatin1(kClassAppointment);
        else throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("Items of type %1 cannot be added.").arg(type.toString()));
    }
    const bool wantsMail = messageClass.startsWith(QLatin1String("IPM.Note"), Qt::CaseInsensitive);
    // Calendar folders take any class except IPM.Note ones, including an empty class. Mail folders
    // take only IPM.Note classes or none, so adding "IPM.Appointment" to a mail folder throws
    // OperationFailed.
    if (calendar && !wantsMail) return AppointmentItem::createNew(m_folder, messageClass);
    if (!calendar && (wantsMail || messageClass.isEmpty())) return MailItem::createNew(m_folder);
    throw vb::Error(err::OperationFailed, QStringLiteral("The folder \"%1\" cannot hold items of the class %2.")
                                              .arg(m_folder->Name(), messageClass));
}

}  // namespace outlook

// Compiled here rather than with the other classes' meta code, so that a program using the
// items without the application (outlook-store) links no window code.
#include "moc_items.cpp"
