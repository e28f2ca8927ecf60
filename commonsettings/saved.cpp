/*
 * Decides whether the common settings were ever saved by opening the database of the database
 * folder and counting rows. The settings table must hold a row, and each of the first three meta
 * lists that has a caption must hold values. It sets up gGlobal and gDBFolder when absent so that
 * the connection helper works without the editor. The connection is closed on every path before
 * returning.
 */
#include "commonsettings/saved.h"

#include "common/runtime/databasefolder.h"
#include "common/runtime/filehandling.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "platform/ado/connection.h"
#include "platform/ado/recordset.h"

namespace hl::cs {

bool fncCommonSettingsSaved(QString* why) {
    QString reason;
    bool saved = false;
    if (!gGlobal) gGlobal = std::make_shared<cGlobalSettings>();
    // Target 2 is the file database in the database folder, as the editor's report choice numbers
    // it.
    gGlobal->ReportTo = 2;
    if (gDBFolder.isEmpty()) gDBFolder = fncRemoveTrailingSlash(fncDatabaseFolder());
    if (fncTryConnection(&reason)) {
        try {
            auto count = [](const QString& table) {
                const auto rs = gConnection->Execute(QStringLiteral("select count(*) from ") + table);
                return rs->Eof() ? 0 : rs->Fields(0).Value().toInt();
            };
            if (count(QStringLiteral("tblSettings")) == 0) {
                reason = QStringLiteral("the settings were never saved (no settings row)");
            } else {
                const auto captions = gConnection->Execute(QStringLiteral("select strMetaListCaption from tblMetaLists order by intMetaListID"));
                int n = 0, captioned = 0;
                // Lists are read in ID order, and the n-th row is checked against tblMeta<n>, at
                // most three of them; the first empty list gives the reason.
                for (; !captions->Eof() && n < 3; captions->MoveNext()) {
                    ++n;
                    if (captions->Fields(0).Value().toString().trimmed().isEmpty()) continue;
                    ++captioned;
                    if (count(QStringLiteral("tblMeta%1").arg(n)) == 0 && reason.isEmpty())
                        reason = QStringLiteral("list %1 has no values").arg(n);
                }
                // All captions blank also counts as never saved.
                if (captioned == 0 && reason.isEmpty()) reason = QStringLiteral("no list has a caption");
                saved = reason.isEmpty();
            }
        } catch (const vb::Error& e) {
            // A query failure becomes the reason, and saved stays false.
            reason = e.description();
        }
    }
    subCloseConnection();
    if (why) *why = reason;
    return saved;
}

}  // namespace hl::cs
