#pragma once
// The meta values of one appointment, converted from and to its categories text. A
// category counts only when it equals, after trimming and in exact letter case, one of the
// user's chosen values of a personal meta list.
#include "common/settings/metadata.h"

#include <QList>

namespace hl {

class cPersonalSettings;

class cMarking {
public:
    // One empty marking per personal meta list of the settings object.
    explicit cMarking(const cPersonalSettings& personal);

    QList<cMetaData> colMarkings;

    void BillingToMarkings(const QString& strBillingInformation);
    QString MarkingCategories();
    bool IsComplete() const;

private:
    const cPersonalSettings& m_personal;
};

}  // namespace hl
