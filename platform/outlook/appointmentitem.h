#pragma once
// An appointment of a calendar folder: a single appointment or a series (one .ics file),
// an occurrence of a series, or a changed occurrence (an exception, whose Parent is the
// series). Reading maps the standard properties (SUMMARY, DTSTART/DTEND, DESCRIPTION,
// CATEGORIES, CLASS, VALARM, RRULE...) and X- properties for what iCalendar lacks (billing
// information, message class, user properties). Saving changes only the properties (and
// user properties) that were set, on the file as it is at the moment of the save; every
// other line stays as it was, also one another program or a sync tool changed meanwhile. Saving an occurrence makes it an
// exception of its series; deleting one excludes it from the series.
#include "platform/outlook/calendarfile.h"
#include "platform/outlook/outlookobject.h"
#include "platform/outlook/userproperties.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace outlook {

class CalendarStore;
class Folder;

class AppointmentItem : public OutlookItem {
public:
    enum Kind { Single, Occurrence, Exception };

    OlObjectClass Class() const override;
    QString MessageClass() const override;
    void setMessageClass(const QString& messageClass) override;
    QString Subject() const override { return m_values.subject; }
    void setSubject(const QString& subject) override;
    QString Body() const override { return m_values.body; }
    void setBody(const QString& body) override;
    QString EntryID() const override;
    std::shared_ptr<OutlookObject> Parent() const override;
    outlook::UserProperties& UserProperties() override { return m_userProperties; }
    void Save() override;
    void Close(int saveMode) override;
    void Delete() override;
    QString Categories() const override;
    void setCategories(const QString& categories) override;
    QString BillingInformation() const override { return m_values.billing; }
    // A date is stored as its text in the general date format of the user locale.
    void setBillingInformation(const QVariant& value) override;
    int Sensitivity() const override { return m_values.sensitivity; }
    void setSensitivity(int sensitivity) override;
    bool Saved() const override;

    QDateTime Start() const override { return m_values.start; }
    // Moves the appointment, keeping its duration.
    void setStart(const QDateTime& start) override;
    QDateTime End() const override { return m_values.end; }
    void setEnd(const QDateTime& end) override;
    int Duration() const override;
    void setDuration(int minutes) override;
    bool AllDayEvent() const override { return m_values.allDay; }
    void setAllDayEvent(bool allDay) override;
    bool IsRecurring() const override;
    bool ReminderSet() const override { return m_values.reminderSet; }
    void setReminderSet(bool set) override;
    // For a meeting request: the appointment it stands for (the same UID's appointment in the
    // folder, else a new one made from the request, saved when addToCalendar is true).
    std::shared_ptr<AppointmentItem> GetAssociatedAppointment(bool addToCalendar) override;

    QVariant filterValue(const QString& property) const override;

    // Follows the item's file: when another program changed it since it was read, the item
    // takes what the file holds now, except the fields set on the item and not saved yet;
    // those of them the file changed too are named by changedBothWays() until saved. A file
    // deleted (or an occurrence taken out of its series) leaves the item gone. Gives whether
    // what the item holds changed. An item with unsaved user properties stays as it is.
    bool followFile();
    // The item's file (or its occurrence) was deleted by another program since it was read.
    // Saving writes a deleted file back; an occurrence taken out of a series that is still
    // there (cutFromSeries) cannot go back into it and is saved as an appointment of its own.
    bool gone() const { return m_gone; }
    bool cutFromSeries() const;
    // The fields set on the item and not saved that another program changed in the file
    // meanwhile, by property name (Subject, Body, Start, Categories, ...).
    QStringList changedBothWays() const;
    // What the item's file holds for a property (as filterValue gives it).
    QVariant fileValue(const QString& property) const;
    // Drops what was set on that property: the item holds the file's value again.
    void takeFileValue(const QString& property);

    // The change notice of the item: changed is called when what the item holds may have
    // changed, because its file changed (the item has followed it then, or is gone; it
    // follows it once at the start of the notice too), a field was set on it, or it was
    // saved or closed. It is called from the event loop, never within the call that set
    // the field, once for several changes in a row; what the item holds is to be compared by
    // the caller. The notice lasts as long as the handle given.
    using Notice = std::shared_ptr<void>;
    [[nodiscard]] Notice onChange(std::function<void()> changed);

    // The categories one by one.
    QStringList categoryList() const { return m_values.categories; }
    Kind kind() const { return m_kind; }
    // The file that holds the item (empty before the first save).
    QString fileName() const { return m_fileName; }
    // The UID that names the item in a file holding several, for any but the file's first
    // item (empty for the first, which the file's name alone names).
    QString itemUid() const { return m_file && m_file->position > 0 ? m_file->uid : QString(); }
    std::shared_ptr<Folder> folder() const { return m_folder; }
    // The original start (seconds since the epoch) of an occurrence or a changed occurrence;
    // none for a single appointment or a whole series. With the folder and the file it names
    // exactly this item (see at()).
    std::optional<qint64> occurrenceStart() const;
    // The date of that original start as the series writes it (none for a single appointment
    // or a whole series): it tells apart the occurrence of a day the zone skipped from the next
    // day's, which starts at the same instant.
    QDate occurrenceDay() const;

    // The item that a file and an original start name: without a start the single appointment
    // or the whole series; with one the occurrence of the series that starts there (on
    // occurrenceDay when given), changed or not. nullptr when the series has no such
    // occurrence (it was deleted or moved).
    static std::shared_ptr<AppointmentItem> at(std::shared_ptr<Folder> folder, const QString& fileName,
                                               std::shared_ptr<const CalendarFile> file, std::optional<qint64> occurrenceStart,
                                               const QDate& occurrenceDay = {});

    // Made by Items.
    static std::shared_ptr<AppointmentItem> fromFile(std::shared_ptr<Folder> folder, const QString& fileName,
                                                     std::shared_ptr<const CalendarFile> file, Kind kind,
                                                     const outlook::Occurrence* occurrence, const CalendarFile::Event* exception);
    static std::shared_ptr<AppointmentItem> createNew(std::shared_ptr<Folder> folder, const QString& messageClass);

    ~AppointmentItem() override;

private:
    AppointmentItem() = default;
    struct Values {
        QString subject, body, billing, messageClass;
        QStringList categories;
        QDateTime start, end;
        bool allDay = false;
        // The days of an all-day item as written, also one the zone skipped (whose start is
        // the next day's); they hold while start and end are those days' starts.
        QDate firstDay, endDay;
        QDate first() const;
        QDate last() const;  // the day after the last
        int sensitivity = olNormal;
        bool reminderSet = false;
    };
    enum Field {
        FSubject = 1, FBody = 2, FTimes = 4, FCategories = 8, FBilling = 16, FClass = 32, FSensitivity = 64, FReminder = 128,
        FAll = 255
    };
    // This item among the items of its file as read now (nullptr: the file holds it no more).
    std::shared_ptr<const CalendarFile> sameItemIn(const CalendarFile& file) const;
    void readFrom(const ical::Component& event, const Zones& zones);
    void reload();
    void apply(ical::Component& event, const Zones& zones, int fields) const;
    // The file's content with the given fields of this item written into its event (an
    // occurrence becomes a changed occurrence of the series).
    QByteArray withChanges(const CalendarFile& file, int fields) const;
    static int fieldOf(const QString& property);
    // Calls f(field, members of Values...) for each field.
    template <typename F>
    static void eachField(F&& f);
    int& dirty() { return m_dirty; }
    std::shared_ptr<CalendarStore> store() const;
    // A field was set, or the file brought something: the notice is told from the event loop.
    void changed();
    void fileChanged();
    void dropNotice(int id);

    std::shared_ptr<Folder> m_folder;
    QString m_fileName;
    std::shared_ptr<const CalendarFile> m_file;
    Kind m_kind = Single;
    outlook::Occurrence m_occurrence;  // the original start of an occurrence or exception
    Values m_values;
    outlook::UserProperties m_userProperties;
    std::unique_ptr<ical::Component> m_template;  // the event a new item starts from
    int m_dirty = 0;
    int m_clashes = 0;  // dirty fields the file changed too
    bool m_deleted = false;
    bool m_gone = false;
    // The change notice: who is told, the store's listener that tells of the file, and
    // whether a telling is on its way.
    std::vector<std::pair<int, std::function<void()>>> m_noticed;
    int m_nextNotice = 1;
    std::shared_ptr<CalendarStore> m_noticeStore;
    int m_storeListener = 0;
    bool m_tellQueued = false;
};

}  // namespace outlook
