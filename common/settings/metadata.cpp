/*
 * Fills a meta list from database rows and shows its names in combo boxes or list widgets. Values
 * enter MetaDic only through AddMeta. ReadFromRecordset first passes each field through
 * fncSafeValue, so Null fields become "" or 0 before they are added.
 */
#include "common/settings/metadata.h"

#include "common/runtime/errorhandling.h"
#include "common/runtime/program.h"
#include "platform/ado/recordset.h"
#include "platform/vb/conversions.h"
#include "platform/vb/variant.h"

#include <QComboBox>
#include <QListWidget>

namespace hl {

bool cMetaDictionary::AddMeta(const QString& metaName, const QString& metaCategory, double hourlyRate, qint32 id,
                              const QString& superCategory, bool enabled) {
    if (metaName.isEmpty()) return false;
    if (MetaDic.Exists(metaName)) return false;
    cMetaData m;
    m.MetaName = metaName;
    m.Category = metaCategory;
    m.HourlyRate = hourlyRate;
    m.ID = id;
    m.SuperCategory = superCategory;
    m.Enabled = enabled;
    MetaDic.Add(metaName, std::move(m));
    return true;
}

void cMetaDictionary::ReadFromRecordset(ado::Recordset& rows) {
    // id lives across rows. With only a name field, each row gets the previous id plus one, so the
    // rows are numbered 1, 2, 3. With more fields, the id is read from field 0.
    qint32 id = 0;
    while (!rows.Eof()) {
        QString category, superCategory;
        double rate = 0.0;
        bool enabled = true;
        if (rows.Fields().Count() > 1) {
            const QVariant first = rows.Fields(0).Value();
            // A Null id ends the read with error 94 and no local handler; rows added before it
            // stay in MetaDic.
            if (vb::IsNull(first)) throw vb::Error(94, QStringLiteral("Invalid use of Null"));
            id = first.toInt();
            rate = vb::CCur(fncSafeValue(rows.Fields(QStringLiteral("curRate")).Value(), true).toDouble());
            category = fncSafeValue(rows.Fields(QStringLiteral("strCategory")).Value(), false).toString();
            superCategory = fncSafeValue(rows.Fields(QStringLiteral("strSuperCategory")).Value(), false).toString();
            // A value that was never marked (an empty field) may be chosen.
            const QVariant mark = rows.Fields(QStringLiteral("blnEnabled")).Value();
            enabled = vb::IsNull(mark) || vb::IsEmpty(mark) || vb::CBool(mark);
        } else {
            ++id;
        }
        const QString name = fncSafeValue(rows.Fields(QStringLiteral("strName")).Value(), false).toString();
        // AddMeta's result is ignored. A row with an empty name or an already present name is
        // skipped without notice, yet in the one-field case its id is still used up.
        AddMeta(name, category, rate, id, superCategory, enabled);
        rows.MoveNext();
    }
}

void cMetaDictionary::FillCombo(QComboBox* combo) const {
    try {
        // The control is cleared first, so repeated calls replace the entries instead of adding to
        // them.
        combo->clear();
        combo->addItems(MetaDic.Keys());
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cMetaDictionary.subFillcombo"));
    }
}

void cMetaDictionary::FillCombo(QListWidget* list) const {
    try {
        list->clear();
        list->addItems(MetaDic.Keys());
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cMetaDictionary.subFillcombo"));
    }
}

QVariant cMetaDictionary::fncSafeValue(const QVariant& value, bool numeric) {
    // Numeric: Null and Empty become 0, and any other value is returned unconverted. Text: only
    // Null is tested and becomes ""; everything else goes through toString.
    if (numeric) return vb::IsNull(value) || vb::IsEmpty(value) ? QVariant(0) : value;
    // Every program takes a text with a leading sign as it stands (the cube builder too, so
    // its dimension and member names are the lists' own).
    return vb::IsNull(value) ? QString() : value.toString();
}

}  // namespace hl
