#pragma once
// The organisation's named switches (table tblOtherSettings: strPropName, strPropValue)
// and a list of distinct texts with its conversions.
#include "common/runtime/dictionary.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class QComboBox;
class QListWidget;

namespace ado {
class Recordset;
}

namespace hl {

class cOtherSettings {
public:
    Dictionary<QString> DicList;

    // Replaces the settings with the rows from the record set's current row on (name in the
    // second field, value in the third); a later row of a name wins. No record set: empty.
    void FromRS(ado::Recordset* adrRS);
    void SetValue(const QString& propName, const QString& value);
    // The stored text as the asked type: 2 integer, 7 date, 8 text, 11 Boolean.
    QVariant GetValue(const QString& propName, qint16 intDataType = 8);
    // Writes every setting into an updatable record set of the table.
    void ToRS(ado::Recordset& adrRS);
};

class cSimpleList {
public:
    Dictionary<QString> DicList;

    QString ToString() const;
    void FromString(const QString& joinedList);
    // Refills a combo box or list and selects the current text or the default again.
    void AddToComboOrList(QComboBox* combo, QString& strDefaultValue) const;
    void AddToComboOrList(QListWidget* list, QString& strDefaultValue) const;
    QString RandomItem() const;
    void FromRS(ado::Recordset& adrRS);
    void FromArray(const QStringList& items);
    void FromComboOrList(const QComboBox* combo);
    void FromComboOrList(const QListWidget* list);
    QStringList ToArray() const;
    // Makes the record set's second column hold exactly the list's items.
    void ToRS(ado::Recordset& adrRS);

private:
    void addUnique(const QString& item);
};

// A text as a quoted value of a Find criterion.
QString criterionText(const QString& value);

}  // namespace hl
