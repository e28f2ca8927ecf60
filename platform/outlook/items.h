#pragma once
// The items of a folder.
//
// Item(i) and Count work on the stored items (a series counts once) in the collection's
// order: the sort order when Sort was called, else the order in which the items became
// known. Item("text") gives the first item whose subject equals the text without regard to
// case and raises vb::Error err::ServerFault when there is none. Find/FindNext and Restrict
// take the filter syntax of outlook::Filter; with IncludeRecurrences every occurrence of a
// series within the filter's [Start] bounds is an item of its own (at most 5000 per series
// when the filter sets no upper bound). ItemAdd is raised for items saved into the folder in
// this process and, at the next look at the folder, for files that appeared from outside.
#include "platform/outlook/filter.h"
#include "platform/outlook/outlookobject.h"

#include <QObject>
#include <QStringList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace outlook {

class Folder;

class Items : public QObject, public std::enable_shared_from_this<Items> {
    Q_OBJECT
public:
    explicit Items(std::shared_ptr<Folder> folder);
    ~Items() override;

    int Count();
    ItemPtr Item(int index);
    ItemPtr Item(const QString& subject);
    // The first item that matches, or nullptr.
    ItemPtr Find(const QString& filter);
    // The next match of the last Find, or nullptr.
    ItemPtr FindNext();
    std::shared_ptr<Items> Restrict(const QString& filter);
    // property is written as "[Start]" (brackets optional).
    void Sort(const QString& property, bool descending = false);
    bool IncludeRecurrences() const { return m_includeRecurrences; }
    void setIncludeRecurrences(bool include) { m_includeRecurrences = include; }
    ItemPtr GetFirst();
    ItemPtr GetNext();
    // A new item of the folder (not saved yet): no type or "IPM.Appointment" (or another
    // appointment class) in a calendar, a mail item in a mail folder.
    ItemPtr Add(const QVariant& type = QVariant());
    std::shared_ptr<Folder> Parent() const { return m_folder; }
    // The items the last Find, Restrict or Count met in files of the folder but could not
    // read, each as "file: the item UID cannot be read: why", for the user to be told.
    QStringList unreadItems() const { return m_unread; }

    // Tests: a look-up by subject that fails in a way no folder on this disk does (a server
    // store that cannot be reached, say). While a hook is set, Item("text") calls it with the
    // folder and the subject before it looks; what the hook throws is what the look-up raises.
    using SubjectLookupHook = std::function<void(const Folder& folder, const QString& subject)>;
    static void setSubjectLookupHook(SubjectLookupHook hook);

Q_SIGNALS:
    void ItemAdd(outlook::ItemPtr item);

protected:
    // Someone listens to ItemAdd: the folder is watched from now on, so that files that
    // appear are announced without anyone looking at the folder.
    void connectNotify(const QMetaMethod& signal) override;

private:
    QStringList m_unread;
    std::vector<ItemPtr> query(const Filter* extra, bool expand, const QString* exactSubject = nullptr);
    void connectEvents();
    ItemPtr itemForFile(const QString& name);

    std::shared_ptr<Folder> m_folder;
    bool m_following = false;  // the folder's store announces its new files
    std::vector<std::shared_ptr<const Filter>> m_restrictions;
    QString m_sortProperty;
    bool m_descending = false;
    bool m_includeRecurrences = false;
    std::vector<ItemPtr> m_found;
    size_t m_foundPos = 0;
    std::vector<ItemPtr> m_walk;
    size_t m_walkPos = 0;
    int m_listenerId = 0;
};

}  // namespace outlook

Q_DECLARE_METATYPE(outlook::ItemPtr)
