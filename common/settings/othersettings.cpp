/*
 * Two key-value stores kept in database record sets. cOtherSettings holds named settings as texts,
 * with the name in field 1 and the value in field 2, and converts them on read by a type code.
 * cSimpleList holds unique items keyed by their own text, with the item in field 1. It copies them
 * to and from that record set field, combo boxes, list widgets, string lists and CRLF-joined text.
 * Both writers first read the record set's rows to choose between inserting, updating and
 * deleting. They trap their errors, except in the cube builder, where exceptions reach the caller.
 */
#include "common/settings/othersettings.h"

#include "common/runtime/assistant.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/program.h"
#include "platform/ado/recordset.h"
#include "platform/vb/conversions.h"
#include "platform/vb/variant.h"
#include "platform/win/process.h"

#include <QComboBox>
#include <QListWidget>
#include <QRandomGenerator>

namespace hl {
namespace {
// The value GetValue returns for a missing type-7 setting; it is the zero point of OLE automation
// dates.
const QDateTime kZeroDate(QDate(1899, 12, 30), QTime(0, 0));

QString fieldText(const ado::Recordset& rs, int position) {
    QVariant v = rs.Fields(position).Value();
    return fncNullSafeValue(v, false).toString();
}

// The cube builder lets the errors of the writers reach its own error path.
bool trapsWriterErrors() { return program().deliverable != Deliverable::Cube; }
}  // namespace

// Quotes a value for a Find criterion by doubling single quotes: a'b becomes 'a''b'.
QString criterionText(const QString& value) {
    QString v = value;
    v.replace(QStringLiteral("'"), QStringLiteral("''"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

// The dictionary is emptied before the null check, so a null record set leaves no settings. Rows
// are read from the current position, without rewinding.
void cOtherSettings::FromRS(ado::Recordset* adrRS) {
    try {
        DicList.RemoveAll();
        if (!adrRS) return;
        while (!adrRS->Eof()) {
            DicList.Set(fieldText(*adrRS, 1), fieldText(*adrRS, 2));
            adrRS->MoveNext();
        }
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cOtherSettings.FromRS"));
    }
}

void cOtherSettings::SetValue(const QString& propName, const QString& value) { DicList.Set(propName, value); }

// Type codes: 2 parses a number and rounds it half to even into qint16 (2.5 gives 2, 3.5 gives 4),
// 7 gives a date, 8 the stored text and 11 a boolean, with unconvertible text read as false. A
// missing setting gives 0, the zero date, "" or false. Any other code gives an invalid QVariant.
QVariant cOtherSettings::GetValue(const QString& propName, qint16 intDataType) {
    try {
        const bool stored = DicList.Exists(propName);
        const QString text = stored ? DicList.Item(propName) : QString();
        switch (intDataType) {
        case 2: {
            if (!stored) return qint16(0);
            const auto d = vb::ParseNumber(text);
            return d ? QVariant(static_cast<qint16>(vb::RoundHalfEven(*d))) : QVariant(qint16(0));
        }
        case 7: return stored ? QVariant(vb::CDate(text)) : QVariant(kZeroDate);
        case 8: return text;
        case 11:
            if (!stored) return false;
            try {
                return vb::CBool(text);
            } catch (const vb::Error&) {
                return false;
            }
        default: return QVariant();
        }
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cOtherSettings.GetValue"));
        return QVariant();
    }
}

void cOtherSettings::ToRS(ado::Recordset& adrRS) {
    auto write = [&] {
        subLogStep(QStringLiteral("Saving other settings to database"));
        cSimpleList existing;
        // existing.FromRS walks adrRS to its end, so each setting must move the cursor again:
        // AddNew for a new name, MoveFirst then Find for a stored one.
        existing.FromRS(adrRS);
        for (int i = 0; i < DicList.Count(); ++i) {
            const QString name = DicList.KeyAt(i);
            if (!existing.DicList.Exists(name)) {
                adrRS.AddNew();
                adrRS.Fields(1).setValue(name);
            } else {
                if (adrRS.RecordCount() > 0) adrRS.MoveFirst();
                adrRS.Find(adrRS.Fields(1).Name() + QStringLiteral(" = ") + criterionText(name));
            }
            QString value = DicList.ItemAt(i);
            // An empty value is stored as a single space.
            if (value.isEmpty()) value = QStringLiteral(" ");
            subLogStep(QStringLiteral("Setting field ") + name + QStringLiteral(" to the value ") + value);
            adrRS.Fields(2).setValue(value);
            adrRS.Update();
        }
    };
    // In the cube builder the writer runs unguarded, so its errors escape to the caller.
    if (!trapsWriterErrors()) return write();
    try {
        write();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cOtherSettings.ToRS"));
    }
}

// An item already present is not added again, so the first occurrence is kept.
void cSimpleList::addUnique(const QString& item) {
    if (!DicList.Exists(item)) DicList.Add(item, item);
}

// The trim applies to the joined text, so only the outer ends of the first and last items can
// change.
QString cSimpleList::ToString() const { return vb::Trim(DicList.Keys().join(QStringLiteral("\r\n"))); }

void cSimpleList::FromString(const QString& joinedList) {
    try {
        DicList.RemoveAll();
        // Empty pieces from doubled separators are dropped; pieces of only blanks are kept.
        for (const QString& piece : joinedList.split(QStringLiteral("\r\n")))
            if (!piece.isEmpty()) addUnique(piece);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cSimpleList.FromString"));
    }
}

// The combo's current text, if any, overrides strDefaultValue and is written back through the
// reference. An editable combo takes that text even when no item has it. A fixed combo selects
// only an exact, case-sensitive match. Items that are blank after trimming are not shown.
void cSimpleList::AddToComboOrList(QComboBox* combo, QString& strDefaultValue) const {
    const QString current = combo->currentText();
    combo->clear();
    for (const QString& item : DicList.Keys())
        if (!vb::Trim(item).isEmpty()) combo->addItem(item);
    if (!current.isEmpty()) strDefaultValue = current;
    if (strDefaultValue.isEmpty()) return;
    if (combo->isEditable()) {
        combo->setCurrentText(strDefaultValue);
        return;
    }
    const int i = combo->findText(strDefaultValue, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i >= 0) combo->setCurrentIndex(i);
}

// Same rule for a list widget: the current item's text wins, and only an item with exactly that
// text is selected.
void cSimpleList::AddToComboOrList(QListWidget* list, QString& strDefaultValue) const {
    const QString current = list->currentItem() ? list->currentItem()->text() : QString();
    list->clear();
    for (const QString& item : DicList.Keys())
        if (!vb::Trim(item).isEmpty()) list->addItem(item);
    if (!current.isEmpty()) strDefaultValue = current;
    if (strDefaultValue.isEmpty()) return;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == strDefaultValue) {
            list->setCurrentRow(i);
            break;
        }
}

// r lies in [0,1) and is scaled to 0..Count-1, then rounded half to even, so the end items come up
// half as often as inner ones: with 3 items, r up to 0.25 gives 0, below 0.75 gives 1, otherwise
// 2.
QString cSimpleList::RandomItem() const {
    if (DicList.Count() == 0) throw vb::Error(vb::err::SubscriptOutOfRange, QStringLiteral("Subscript out of range: the list is empty"));
    const double r = QRandomGenerator::global()->generateDouble();
    return DicList.KeyAt(static_cast<int>(vb::RoundHalfEven(r * (DicList.Count() - 1))));
}

// Adds to the current items without clearing them, reading field 1 from the current position to
// the end.
void cSimpleList::FromRS(ado::Recordset& adrRS) {
    while (!adrRS.Eof()) {
        addUnique(fieldText(adrRS, 1));
        adrRS.MoveNext();
    }
}

void cSimpleList::FromArray(const QStringList& items) {
    DicList.RemoveAll();
    for (const QString& i : items) addUnique(i);
}

void cSimpleList::FromComboOrList(const QComboBox* combo) {
    DicList.RemoveAll();
    for (int i = 0; i < combo->count(); ++i) addUnique(combo->itemText(i));
}

void cSimpleList::FromComboOrList(const QListWidget* list) {
    DicList.RemoveAll();
    for (int i = 0; i < list->count(); ++i) addUnique(list->item(i)->text());
}

QStringList cSimpleList::ToArray() const { return DicList.Keys(); }

// Inserts the items missing from the table. Then, only if the table has more rows than the list
// has items, it deletes rows whose text is no longer listed. For example, table a,b,c and list
// a,d: d is added, 4 rows exceed 2, so b and c are found and deleted.
void cSimpleList::ToRS(ado::Recordset& adrRS) {
    auto write = [&] {
        cSimpleList existing;
        existing.FromRS(adrRS);
        for (const QString& item : DicList.Keys()) {
            if (existing.DicList.Exists(item)) continue;
            adrRS.AddNew();
            adrRS.Fields(1).setValue(item);
            adrRS.Update();
        }
        if (adrRS.RecordCount() > DicList.Count()) {
            const QString fieldName = adrRS.Fields(1).Name();
            for (const QString& item : existing.DicList.Keys()) {
                if (DicList.Exists(item)) continue;
                adrRS.MoveFirst();
                adrRS.Find(fieldName + QStringLiteral(" = ") + criterionText(item));
                if (!adrRS.Eof()) adrRS.Delete();
            }
        }
    };
    if (!trapsWriterErrors()) return write();
    try {
        write();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cSimpleList.ToRS"));
    }
}

}  // namespace hl
