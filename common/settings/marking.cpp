/*
 * Converts between an appointment's categories text and its per-list meta markings. The
 * constructor adds one empty cMetaData per personal meta list, so colMarkings and MetaDataLists
 * line up by index. BillingToMarkings fills a slot when a trimmed category equals one of that
 * list's values. MarkingCategories joins the filled names back. categoriesWith merges the markings
 * into an existing categories text. Splitting uses gListSeparator, or a comma when it is empty.
 */
#include "common/settings/marking.h"

#include "common/runtime/errorhandling.h"
#include "common/settings/globals.h"
#include "common/settings/personalsettings.h"
#include "platform/vb/conversions.h"

namespace hl {

QString gListSeparator = QStringLiteral(",");

cMarking::cMarking(const cPersonalSettings& personal) : m_personal(personal) {
    for (qsizetype i = 0; i < personal.MetaDataLists.size(); ++i) colMarkings << cMetaData{};
}

void cMarking::BillingToMarkings(const QString& strBillingInformation) {
    try {
        subLogStep(QStringLiteral("Splitting the categories string ") + strBillingInformation);
        // An empty text returns before touching colMarkings, so earlier markings stay as they
        // were; a text with no matching category does not clear them either.
        if (strBillingInformation.isEmpty()) return;
        const QString separator = gListSeparator.isEmpty() ? QStringLiteral(",") : gListSeparator;
        // Only MetaName is set, and a later match in the same list overwrites an earlier one: with
        // categories "A, B", both values of list 0, the marking ends as "B".
        for (const QString& rawPart : strBillingInformation.split(separator)) {
            const QString part = vb::Trim(rawPart);
            for (qsizetype list = 0; list < m_personal.MetaDataLists.size() && list < colMarkings.size(); ++list) {
                for (const cMetaData& value : m_personal.MetaDataLists[list].MetaDic.Items())
                    if (value.MetaName == part) colMarkings[list].MetaName = part;
            }
        }
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("BillingToMarkings"));
    }
}

QString cMarking::MarkingCategories() {
    try {
        subLogStep(QStringLiteral("Building a categories string from the currently selected markings"));
        QStringList parts;
        for (const cMetaData& m : colMarkings)
            if (!m.MetaName.isEmpty()) parts << m.MetaName;
        return parts.join(gListSeparator);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("MarkingCategories"));
        return QString();
    }
}

// True also when there are no markings at all, that is, no personal lists.
bool cMarking::IsComplete() const {
    for (const cMetaData& m : colMarkings)
        if (m.MetaName.isEmpty()) return false;
    return true;
}

QString categoriesWith(const QString& current, const cMarking& marking) {
    const QString separator = gListSeparator.isEmpty() ? QStringLiteral(",") : gListSeparator;
    const QList<cMetaDictionary>& lists = marking.personal().MetaDataLists;
    QStringList out;
    // First pass writes each chosen name in its list's own spelling, looked up through Item.
    for (qsizetype k = 0; k < marking.colMarkings.size() && k < lists.size(); ++k) {
        const QString& name = marking.colMarkings.at(k).MetaName;
        if (!name.isEmpty() && lists.at(k).MetaDic.Exists(name)) out << lists.at(k).MetaDic.Item(name).MetaName;
    }
    // Second pass keeps the user's other categories and drops any trimmed part that is a key of
    // some meta list. For example, current "Red, CustA" with CustA in list 0 and marking "CustB"
    // gives "CustB,Red" with a comma separator.
    for (const QString& raw : current.split(separator)) {
        const QString part = vb::Trim(raw);
        if (part.isEmpty()) continue;
        bool metaValue = false;
        for (const cMetaDictionary& list : lists)
            if (list.MetaDic.Exists(part)) metaValue = true;
        if (!metaValue && !out.contains(part)) out << part;
    }
    return out.join(separator);
}

}  // namespace hl
