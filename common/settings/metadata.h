#pragma once
// Meta lists: the (at most three) administrator-defined lists whose values mark an
// appointment, such as customers or tasks, and their values.
#include "common/runtime/dictionary.h"

#include <QString>
#include <QVariant>

class QComboBox;
class QListWidget;

namespace hl {

// One value of a meta list. Its text is MetaName.
struct cMetaData {
    qint32 ID = 0;
    QString Category;
    QString SuperCategory;
    double HourlyRate = 0.0;  // currency
    bool Enabled = false;
    QString MetaName;

    bool operator==(const QString& name) const { return MetaName == name; }
};

// A source of rows for ReadFromRecordset: the record sets of the data layer provide it.
class MetaRowSource {
public:
    virtual ~MetaRowSource() = default;
    virtual bool atEnd() const = 0;
    virtual int fieldCount() const = 0;
    // A field of the current row by position or by name (Null for a database null).
    virtual QVariant field(int position) const = 0;
    virtual QVariant field(const QString& name) const = 0;
    virtual void moveNext() = 0;
};

// One meta list: its captions, its number and its values by name (letter case ignored).
class cMetaDictionary {
public:
    Dictionary<cMetaData> MetaDic;
    QString Caption;
    QString CategoryCaption;
    QString SuperCategoryCaption;
    qint16 Index = 0;

    // Adds a value; an empty name adds nothing, and the first value of a name wins.
    void AddMeta(const QString& metaName, const QString& metaCategory, double hourlyRate, qint32 id,
                 const QString& superCategory, bool enabled);
    // Adds one value per row from the source's current row to its end.
    void ReadFromRecordset(MetaRowSource& rows);
    void FillCombo(QComboBox* combo) const;
    void FillCombo(QListWidget* list) const;
    // A field value with Null replaced ("" or 0); the cube builder marks a leading sign.
    static QVariant fncSafeValue(const QVariant& value, bool numeric);
};

}  // namespace hl
