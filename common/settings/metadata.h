#pragma once
// Meta lists: the (at most three) administrator-defined lists whose values mark an
// appointment, such as customers or tasks, and their values.
#include "common/runtime/dictionary.h"

#include <QString>
#include <QVariant>

class QComboBox;
class QListWidget;

namespace ado {
class Recordset;
}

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

// One meta list: its captions, its number and its values by name (letter case ignored).
class cMetaDictionary {
public:
    Dictionary<cMetaData> MetaDic;
    QString Caption;
    QString CategoryCaption;
    QString SuperCategoryCaption;
    qint16 Index = 0;

    // Adds a value; an empty name adds nothing, and the first value of a name wins: false
    // when the value was not added (MetaDic.EqualKey names the first).
    bool AddMeta(const QString& metaName, const QString& metaCategory, double hourlyRate, qint32 id,
                 const QString& superCategory, bool enabled);
    // Adds one value per row from the record set's current row to its end.
    void ReadFromRecordset(ado::Recordset& rows);
    void FillCombo(QComboBox* combo) const;
    void FillCombo(QListWidget* list) const;
    // A field value with Null replaced ("" or 0); the cube builder marks a leading sign.
    static QVariant fncSafeValue(const QVariant& value, bool numeric);
};

}  // namespace hl
