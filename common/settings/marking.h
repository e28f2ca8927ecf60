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
    // The personal settings whose lists the markings belong to.
    const cPersonalSettings& personal() const { return m_personal; }

private:
    const cPersonalSettings& m_personal;
};

// The categories of an appointment with its meta values replaced: the chosen values first
// (in their list's spelling), then every category that is no value of a personal meta list,
// so the user's own categories stay.
QString categoriesWith(const QString& current, const cMarking& marking);

}  // namespace hl
