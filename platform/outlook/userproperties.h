#pragma once
// Typed user properties of an item. Add gives the item's property of that name when it
// has one (whatever its type) and adds it otherwise; Find gives nullptr for a name the item
// lacks. Values are kept in the property's type: text (olText, olKeywords) as QString,
// numbers (olNumber, olCurrency, olPercent) as double, olInteger and olDuration as qint64,
// olDateTime as a local QDateTime, olYesNo as bool. Assigning a value converts it the way
// the language does (a text to a number in the user locale...) and raises vb::Error 13 when
// it does not convert.
#include "platform/outlook/ical.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

namespace outlook {

class UserProperties;

class UserProperty {
public:
    QString Name() const { return m_name; }
    int Type() const { return m_type; }
    QVariant Value() const { return m_value; }
    void setValue(const QVariant& value);

private:
    friend class UserProperties;
    UserProperty(UserProperties* owner, QString name, int type, QVariant value);
    UserProperties* m_owner;
    QString m_name;
    int m_type;
    QVariant m_value;
};

class UserProperties {
public:
    UserProperties() = default;
    UserProperties(const UserProperties&) = delete;
    UserProperties& operator=(const UserProperties&) = delete;

    int Count() const { return static_cast<int>(m_items.size()); }
    // 1-based, or by name (case ignored); throws vb::Error when there is none.
    std::shared_ptr<UserProperty> Item(int index) const;
    std::shared_ptr<UserProperty> Item(const QString& name) const;
    std::shared_ptr<UserProperty> Find(const QString& name, bool custom = true) const;
    std::shared_ptr<UserProperty> Add(const QString& name, int type, bool addToFolderFields = true,
                                      int displayFormat = 0);
    void Remove(int index);

    // Storage as X- properties of an event.
    void load(const ical::Component& event);
    // Writes every property, replacing those the event had.
    void store(ical::Component& event) const;
    // Writes only the properties added, set or removed since the load (or the last
    // setChanged(false)), each in place of the event's property of that name; the event's
    // other properties stay as they are, also those another program added meanwhile.
    void storeChanges(ical::Component& event) const;
    void copyFrom(const UserProperties& other);
    bool changed() const { return m_changed; }
    void setChanged(bool changed) {
        m_changed = changed;
        if (!changed) m_touched.clear();
    }

    // A value converted to a property type; throws vb::Error 13 when it does not convert.
    static QVariant convert(const QVariant& value, int type);
    static QVariant emptyValue(int type);

private:
    friend class UserProperty;
    void touch(const QString& name);
    std::vector<std::shared_ptr<UserProperty>> m_items;
    bool m_changed = false;
    QStringList m_touched;  // case-folded names of the properties changed
};

}  // namespace outlook
