#include "common/settings/globalsettings.h"
#include "common/runtime/languages.h"

#include "common/runtime/databasefolder.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/filehandling.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/resolveremoved.h"
#include "common/settings/xmlcode.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/ado/connectionstring.h"
#include "platform/ado/errors.h"
#include "platform/ado/recordset.h"
#include "platform/vb/conversions.h"
#include "platform/vb/error.h"
#include "platform/vb/variant.h"
#include "platform/win/dialogs.h"
#include "platform/win/folders.h"

#include <QComboBox>
#include <QHash>
#include <QLabel>

#include <vector>

namespace hl {

namespace {

// A save that stops because a value being removed got a report after the question about its
// reports (or, without a question, after no report used it).
struct ValueUsedMeanwhile {
    QString name;
};

// A field of a stored value is written only when the value differs from what the row holds,
// so that the rows of unchanged values are not written again. An empty field (Null) is
// always written.
void writeWhenChanged(ado::Field field, const QVariant& wanted) {
    const QVariant stored = field.Value();
    bool same = false;
    if (!vb::IsNull(stored) && !vb::IsEmpty(stored)) {
        switch (wanted.typeId()) {
        case QMetaType::QString: same = stored.typeId() == QMetaType::QString && stored.toString() == wanted.toString(); break;
        case QMetaType::Double: {
            bool ok = false;
            const double d = stored.toDouble(&ok);
            same = ok && d == wanted.toDouble();
            break;
        }
        case QMetaType::Bool: {
            bool ok = false;
            const int n = stored.toInt(&ok);
            same = ok && (n != 0) == wanted.toBool();
            break;
        }
        default: break;
        }
    }
    if (!same) field.setValue(wanted);
}

const QString kCrLf = QStringLiteral("\r\n");

// Runs one step whose failure the read passes over (a missing field, a Null where a
// number belongs). The program's end and everything that is no platform error pass through.
template <typename F>
void skipErrors(F&& step) {
    try {
        step();
    } catch (const vb::Error&) {
    }
}

QString idColumnOf(int n) { return QStringLiteral("intMeta%1ID").arg(n); }

QString defaultCaption(int n) {
    if (n == 1) return LNGCUSTOMER;
    if (n == 2) return LNGTASK;
    return QString();
}

// A caption field: an empty field gives "" (the cube builder marks a leading sign).
QString captionOf(ado::Recordset& rs, const QString& field) {
    return cMetaDictionary::fncSafeValue(rs.Fields(field).Value(), false).toString();
}

// A field as a whole number, as an assignment to a Long converts it; Null is an error.
qint32 longOf(const QVariant& v) {
    if (vb::IsNull(v) || vb::IsEmpty(v)) throw vb::Error(94, QStringLiteral("Invalid use of Null"));
    bool ok = false;
    const double d = v.toDouble(&ok);
    return static_cast<qint32>(vb::RoundHalfEven(ok ? d : vb::CDbl(v.toString())));
}

QString textOf(const QVariant& v) { return vb::IsNull(v) ? QString() : v.toString(); }

QString metaRowsSql(int n) { return QStringLiteral("select * from tblMeta%1 order by %2").arg(n).arg(idColumnOf(n)); }
QString metaListsSql() { return QStringLiteral("select * from tblMetaLists order by intMetaListID"); }

// The fields of a row as one text (a field the table lacks is left out); a table that cannot
// be read counts as missing. The record set is left on its first row.
template <typename PerRow>
void eachRow(ado::Recordset* rs, const QStringList& names, PerRow&& perRow) {
    std::vector<ado::Field> fields;
    if (!rs) return;
    for (const QString& name : names) {
        try {
            fields.push_back(rs->Fields(name));
        } catch (const vb::Error&) {
        }
    }
    if (rs->RecordCount() > 0) rs->MoveFirst();
    int row = 0;
    while (!rs->Eof()) {
        QString text;
        for (const ado::Field& field : fields) {
            text += field.Value().toString();
            text += QChar(0x1f);
        }
        perRow(*rs, ++row, text);
        rs->MoveNext();
    }
    if (rs->RecordCount() > 0) rs->MoveFirst();
}

// The number of characters a text column holds; 0 for a column of any length or no text.
int textLimit(const ado::Field& f) {
    switch (f.Type()) {
    case ado::adVarWChar:
    case ado::adVarChar:
    case ado::adWChar:
    case ado::adChar: return f.DefinedSize();
    default: return 0;
    }
}

// The refusal of a text longer than its column holds; empty when it fits.
QString tooLong(const ado::Field& f, const QString& text, const QString& what) {
    const int limit = textLimit(f);
    const auto length = text.toUcs4().size();
    if (limit <= 0 || length <= limit) return QString();
    const QString shown = text.size() > 40 ? text.left(40) + QStringLiteral("...") : text;
    return LNGFAILEDSAVESETTINGS + QStringLiteral("\r\nThe %1 \"%2\" has %3 characters; the database holds at most %4 there. "
                                                  "Nothing was saved, and what you typed stays in this window: shorten it "
                                                  "and press OK again.")
                                       .arg(what, shown)
                                       .arg(length)
                                       .arg(limit);
}

[[noreturn]] void noDatabase(const QString& what) {
    throw vb::Error(vb::err::ObjectVariableNotSet,
                    QStringLiteral("The common settings cannot be saved: %1 cannot be opened (no reports database is reachable)").arg(what));
}

}  // namespace

// What the save does with one list: the stored row each value is written to (or a new
// row), and the answer for each stored row that is no longer a value of the list.
struct cGlobalSettings::ListPlan {
    int n = 0;
    QString key;
    std::shared_ptr<ado::Recordset> rows;
    struct Stored {
        qint32 id = 0;
        QString name;
    };
    std::vector<Stored> stored;       // the table's rows in record set order
    std::vector<long> rowOfValue;     // per value of the list: index into stored, or -1 for a new row
    struct Removal {
        // No report used the value when the save looked: only its row goes. A report that
        // arrives meanwhile makes the database refuse the deletion, and nothing is saved.
        static constexpr qint16 Unused = 0;
        qint32 id = 0;
        QString name;
        qint16 answer = frmResolveRemovedItem::Cancel;
        QString moveTo;
    };
    std::vector<Removal> removals;
};

QString fncSomeNames(const QStringList& names) {
    constexpr int kShown = 5;
    QStringList shown = names.mid(0, kShown);
    for (QString& n : shown) n = QLatin1Char('"') + n + QLatin1Char('"');
    QString text = shown.join(QStringLiteral(", "));
    if (names.size() > kShown) text += QStringLiteral(" and %1 more").arg(names.size() - kShown);
    return text;
}

cGlobalSettings::cGlobalSettings() { ReportToValue = fncDatabaseFolder(); }

bool cGlobalSettings::fncCheckFilledOut() const {
    if (MetaDataLists.Count() == 0 || MetaDataLists.ItemAt(0).MetaDic.Count() == 0) return false;
    return ReportTo != 0 && CostCarrier != 0 && !ReportToValue.isEmpty();
}

// ---- reading

bool cGlobalSettings::ReadGlobalSettings(qint32 reportOption, const QString& path) {
    bool success = false;
    try {
        ReportTo = reportOption;
        subSetupDBObjects(true, reportOption == 1, path);
        success = MetaDataLists.Count() > 0;
    } catch (...) {
        subCloseDBObjects();
        HL_HANDLE_ERROR(QStringLiteral("fncReadGlobalSettings"));
        return false;
    }
    subCloseDBObjects();
    return success;
}

void cGlobalSettings::subReadFailed(const QString& why) {
    MetaDataLists.RemoveAll();
    subLogStep(QStringLiteral("The common settings cannot be read: ") + why);
    win::MsgBox(phrase("LNGCOMMONSETTINGSUNREADABLE") + kCrLf + why, win::vbExclamation, program().title);
}

void cGlobalSettings::subSetupDBObjects(bool blnReadOnly, bool blnWeb, const QString& path) {
    QString folder = path;
    if (folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/'))) folder.chop(1);

    // every read starts afresh: nothing of an earlier read stays
    MetaDataLists.RemoveAll();
    OtherSettings.FromRS(nullptr);

    // the settings row
    std::shared_ptr<ado::Recordset> values;
    try {
        if (blnWeb) {
            if (folder.isEmpty()) {
                subReadFailed(QStringLiteral("no web address or folder of the published settings is set"));
                return;
            }
            QString why;
            m_settings = fncRecordsetFromURL(folder + QStringLiteral("/HLSettings.xml"), &why);
            if (!m_settings || m_settings->State() != ado::adStateOpen) {
                m_settings.reset();
                subReadFailed(why);
                return;
            }
        } else {
            m_settings = fncReturnRecordset(QStringLiteral("select * from tblSettings order by intSettingsID"), blnReadOnly, true, false);
            if (!m_settings) return;  // no database: no lists
        }
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subSetupDBObjects"));
        return;
    }

    if (!m_settings->Eof()) {
        ado::Recordset& s = *m_settings;
        skipErrors([&] { CostCarrier = longOf(s.Fields(1).Value()); });
        skipErrors([&] { ReportTo = longOf(s.Fields(2).Value()); });
        skipErrors([&] {
            const QVariant v = s.Fields(3).Value();
            if (vb::IsNull(v)) throw vb::Error(94, QStringLiteral("Invalid use of Null"));
            ReportToValue = v.toString();
        });
    } else {
        CostCarrier = 0;
    }

    // the lists' captions, one row per list in row order
    if (blnWeb) {
        QString why;
        m_metaLists = fncRecordsetFromURL(folder + QStringLiteral("/HLMetaLists.xml"), &why);
        if (!m_metaLists || m_metaLists->State() != ado::adStateOpen) {
            m_metaLists.reset();
            subReadFailed(why);
            return;
        }
    } else {
        m_metaLists = fncReturnRecordset(QStringLiteral("select * from tblMetaLists order by intMetaListID"), false, true, false);
    }

    for (int n = 1; n <= 3; ++n) {
        if (blnWeb) {
            QString why;
            values = fncRecordsetFromURL(folder + QStringLiteral("/HLMeta%1.xml").arg(n), &why);
            if (!values || values->State() != ado::adStateOpen) {
                subReadFailed(why);
                return;
            }
        } else {
            values = fncReturnRecordset(QStringLiteral("select * from tblMeta%1 order by strName").arg(n), blnReadOnly, true, false);
        }
        cMetaDictionary list;
        if (values) {
            // A list that cannot be read whole fails the read: a list missing some of its
            // values is never passed on as read.
            try {
                list.ReadFromRecordset(*values);
            } catch (const vb::Error& e) {
                try {
                    if (values->State() == ado::adStateOpen) values->Close();
                } catch (const vb::Error&) {
                }
                const QString source = blnWeb ? QStringLiteral("HLMeta%1.xml").arg(n) : QStringLiteral("tblMeta%1").arg(n);
                subReadFailed(QStringLiteral("the values of list %1 (%2) cannot be read: ").arg(n).arg(source) + e.description());
                return;
            }
        }
        list.Index = static_cast<qint16>(n);
        const QString caption = defaultCaption(n);
        if (!m_metaLists || m_metaLists->Eof()) {
            list.Caption = caption;
            if (m_metaLists) {
                // a missing row is added with the default caption (on the web road it
                // stays in memory)
                skipErrors([&] {
                    m_metaLists->AddNew();
                    m_metaLists->Fields(QStringLiteral("strMetaListCaption")).setValue(caption);
                    m_metaLists->Update();
                });
            }
        } else {
            skipErrors([&] { list.Caption = captionOf(*m_metaLists, QStringLiteral("strMetaListCaption")); });
            skipErrors([&] { list.CategoryCaption = captionOf(*m_metaLists, QStringLiteral("strMetaListCategoryCaption")); });
            skipErrors([&] { list.SuperCategoryCaption = captionOf(*m_metaLists, QStringLiteral("strMetaListSuperCategoryCaption")); });
        }
        MetaDataLists.Add(QStringLiteral("Meta%1").arg(n), std::move(list));
        if (m_metaLists && !m_metaLists->Eof()) skipErrors([&] { m_metaLists->MoveNext(); });
        if (values && values->State() == ado::adStateOpen) values->Close();
    }

    // the other settings: on the web road only from a database that lies in the database folder
    const auto others = fncReturnRecordset(QStringLiteral("tblOtherSettings"), true, true, false);
    OtherSettings.FromRS(others.get());
    if (others && others->State() == ado::adStateOpen) others->Close();
}

void cGlobalSettings::subCloseDBObjects() {
    for (auto* rs : {&m_settings, &m_metaLists}) {
        if (*rs) {
            try {
                if ((*rs)->State() == ado::adStateOpen) (*rs)->Close();
            } catch (const vb::Error&) {
            }
        }
        rs->reset();
    }
    subCloseConnection();
}

// ---- saving

void cGlobalSettings::subPlanList(ListPlan& plan, ado::Command& command) {
    const cMetaDictionary& list = MetaDataLists.Item(plan.key);
    const QString idColumn = idColumnOf(plan.n);
    ado::Recordset& rs = *plan.rows;
    const ado::Field idField = rs.Fields(idColumn);
    const ado::Field nameField = rs.Fields(QStringLiteral("strName"));
    if (rs.RecordCount() > 0) rs.MoveFirst();
    while (!rs.Eof()) {
        ListPlan::Stored s;
        s.id = idField.Value().toInt();
        s.name = textOf(nameField.Value());
        plan.stored.push_back(s);
        rs.MoveNext();
    }

    // a value takes the first free row of its exact name, else of its name in other letter
    // case (a value renamed only in letter case keeps its row and its reports)
    QHash<QString, std::vector<long>> exact, folded;
    exact.reserve(static_cast<qsizetype>(plan.stored.size()));
    for (long i = static_cast<long>(plan.stored.size()) - 1; i >= 0; --i) exact[plan.stored[i].name].push_back(i);
    std::vector<bool> taken(plan.stored.size(), false);
    auto takeFrom = [&](std::vector<long>& candidates) -> long {
        while (!candidates.empty()) {
            const long i = candidates.back();
            candidates.pop_back();
            if (!taken[i]) {
                taken[i] = true;
                return i;
            }
        }
        return -1;
    };
    plan.rowOfValue.assign(list.MetaDic.Count(), -1);
    for (int v = 0; v < list.MetaDic.Count(); ++v) {
        const QString& name = list.MetaDic.ItemAt(v).MetaName;
        auto e = exact.find(name);
        if (e != exact.end()) plan.rowOfValue[v] = takeFrom(*e);
    }
    // only rows no exact name took are left for the names in other letter case
    bool foldedMade = false;
    for (int v = 0; v < list.MetaDic.Count(); ++v) {
        if (plan.rowOfValue[v] >= 0) continue;
        if (!foldedMade) {
            foldedMade = true;
            for (long i = static_cast<long>(plan.stored.size()) - 1; i >= 0; --i)
                if (!taken[i]) folded[plan.stored[i].name.toUpper()].push_back(i);
        }
        auto f = folded.find(list.MetaDic.ItemAt(v).MetaName.toUpper());
        if (f != folded.end()) plan.rowOfValue[v] = takeFrom(*f);
    }

    // every row no value took is a removed value: a value no report uses goes without a
    // question; for the others ask what becomes of their reports
    for (size_t i = 0; i < plan.stored.size(); ++i) {
        if (taken[i]) continue;
        ListPlan::Removal r;
        r.id = plan.stored[i].id;
        r.name = plan.stored[i].name;
        command.setCommandText(QStringLiteral("select count(*) from tblReports where %1 = ?").arg(idColumn));
        const auto count = command.Execute(nullptr, {r.id});
        if (count->Fields(0).Value().toLongLong() == 0) {
            r.answer = ListPlan::Removal::Unused;
            subLogStep(QStringLiteral("Removed value %1 of list %2: no report uses it").arg(r.name).arg(plan.n));
            plan.removals.push_back(r);
            continue;
        }
        frmResolveRemovedItem& dialog = resolveRemovedItemDialog();
        dialog.lblValueToBeResolved->setText(r.name);
        dialog.lblConflict->setText(LNGCONFLICTVALUE);
        dialog.subFillDropDown(list);
        r.answer = dialog.fncAsk();
        if (r.answer == frmResolveRemovedItem::MoveReports) r.moveTo = dialog.cmbMoveChoice->currentText();
        subLogStep(QStringLiteral("Removed value %1 of list %2: answer %3").arg(r.name).arg(plan.n).arg(r.answer));
        plan.removals.push_back(r);
    }
}

void cGlobalSettings::subWriteList(ListPlan& plan, ado::Command& command) {
    cMetaDictionary& list = MetaDataLists.Item(plan.key);
    const QString idColumn = idColumnOf(plan.n);
    ado::Recordset& rs = *plan.rows;
    // the fields, looked up once: each reads and writes the record the record set stands on
    ado::Field name = rs.Fields(QStringLiteral("strName"));
    const ado::Field category = rs.Fields(QStringLiteral("strCategory"));
    const ado::Field superCategory = rs.Fields(QStringLiteral("strSuperCategory"));
    const ado::Field rate = rs.Fields(QStringLiteral("curRate"));
    const ado::Field enabled = rs.Fields(QStringLiteral("blnEnabled"));
    const ado::Field id = rs.Fields(idColumn);
    long at = -1;  // the stored row the record set stands on; -1: another one
    for (int v = 0; v < list.MetaDic.Count(); ++v) {
        cMetaData& value = list.MetaDic.ItemAt(v);
        const long row = plan.rowOfValue[v];
        if (row < 0) {
            rs.AddNew();
            name.setValue(value.MetaName);
            at = -1;
        } else {
            // values mostly keep the order of their rows: the next row is one step on
            if (at >= 0 && row == at + 1) rs.MoveNext();
            else rs.setAbsolutePosition(row + 1);
            at = row;
            if (plan.stored[row].name != value.MetaName) name.setValue(value.MetaName);
        }
        writeWhenChanged(category, value.Category);
        writeWhenChanged(superCategory, value.SuperCategory);
        writeWhenChanged(rate, value.HourlyRate);
        writeWhenChanged(enabled, value.Enabled);
        rs.Update();  // nothing when nothing changed
        value.ID = id.Value().toInt();
    }

    for (const ListPlan::Removal& r : plan.removals) {
        if (r.answer == frmResolveRemovedItem::Cancel) continue;  // the value and its reports stay
        long affected = 0;
        // The value's row first: a report storing the value waits from here to the commit (on
        // the server; the file database's transaction holds its write lock already), so the
        // move or delete below takes every report stored before.
        if (gConnection && gConnection->backendKind() == ado::BackendKind::PostgreSql) {
            command.setCommandText(QStringLiteral("select %1 from tblMeta%2 where %1 = ? for update").arg(idColumn).arg(plan.n));
            command.Execute(nullptr, {r.id});
        }
        if (r.answer == ListPlan::Removal::Unused) {
            // no report used it at the question; one may have been stored since
            command.setCommandText(QStringLiteral("select count(*) from tblReports where %1 = ?").arg(idColumn));
            const auto count = command.Execute(nullptr, {r.id});
            if (count->Fields(0).Value().toLongLong() != 0) throw ValueUsedMeanwhile{r.name};
            subLogStep(QStringLiteral("Deleting the unused value ") + r.name);
        } else if (r.answer == frmResolveRemovedItem::DeleteReports) {
            subLogStep(QStringLiteral("Deleting the reports of the removed value ") + r.name);
            command.setCommandText(QStringLiteral("Delete from tblReports where %1 = ?").arg(idColumn));
            command.Execute(&affected, {r.id});
        } else {
            const qint32 target = list.MetaDic.Item(r.moveTo).ID;
            subLogStep(QStringLiteral("Moving the reports of the removed value %1 to %2").arg(r.name, r.moveTo));
            command.setCommandText(QStringLiteral("Update tblReports set %1 = ? where %1 = ?").arg(idColumn));
            command.Execute(&affected, {target, r.id});
        }
        command.setCommandText(QStringLiteral("Delete from tblMeta%1 where %2 = ?").arg(plan.n).arg(idColumn));
        try {
            command.Execute(&affected, {r.id});
        } catch (const vb::Error& e) {
            if (e.number() != ado::err::IntegrityViolation) throw;
            subLogStep(e.description());
            throw ValueUsedMeanwhile{r.name};
        }
    }
}

cStoredSettings cStoredSettings::fncFrom(ado::Recordset* const (&values)[3], ado::Recordset* settings, ado::Recordset* captions,
                                         ado::Recordset* others) {
    cStoredSettings s;
    auto missing = [&](ado::Recordset* rs, const QString& table, Part part) {
        if (!rs) s.subAdd(table + QStringLiteral("/missing"), part, table, QString());
    };
    missing(settings, QStringLiteral("tblSettings"), Cost);
    eachRow(settings, {QStringLiteral("intCostCarrier")}, [&](ado::Recordset&, int row, const QString& text) {
        if (row == 1) s.subAdd(QStringLiteral("cost"), Cost, QString(), text);
    });
    eachRow(settings, {QStringLiteral("intReportTo"), QStringLiteral("strReportToValue")},
            [&](ado::Recordset&, int row, const QString& text) {
                if (row == 1) s.subAdd(QStringLiteral("target"), Target, QString(), text);
            });
    for (int n = 1; n <= 3; ++n) {
        const Part part = static_cast<Part>(List1 + n - 1);
        missing(values[n - 1], QStringLiteral("tblMeta%1").arg(n), part);
        eachRow(values[n - 1],
                {idColumnOf(n), QStringLiteral("strName"), QStringLiteral("strCategory"), QStringLiteral("strSuperCategory"),
                 QStringLiteral("curRate"), QStringLiteral("blnEnabled")},
                [&](ado::Recordset& rs, int, const QString& text) {
                    s.subAdd(QStringLiteral("list%1/%2").arg(n).arg(rs.Fields(idColumnOf(n)).Value().toString()), part,
                             textOf(rs.Fields(QStringLiteral("strName")).Value()), text);
                });
    }
    missing(captions, QStringLiteral("tblMetaLists"), Captions);
    eachRow(captions,
            {QStringLiteral("strMetaListCaption"), QStringLiteral("strMetaListCategoryCaption"),
             QStringLiteral("strMetaListSuperCategoryCaption")},
            [&](ado::Recordset& rs, int row, const QString& text) {
                s.subAdd(QStringLiteral("caption/%1").arg(row), Captions, textOf(rs.Fields(QStringLiteral("strMetaListCaption")).Value()),
                         text);
            });
    missing(others, QStringLiteral("tblOtherSettings"), Others);
    eachRow(others, {}, [&](ado::Recordset& rs, int, const QString&) {
        const QString name = textOf(rs.Fields(1).Value());
        s.subAdd(QStringLiteral("other/") + name, Others, name, textOf(rs.Fields(2).Value()));
    });
    return s;
}

cStoredSettings cStoredSettings::fncRead() {
    std::vector<std::shared_ptr<ado::Recordset>> open;
    auto read = [&](const QString& sql) {
        open.push_back(fncReturnRecordset(sql, true, false, false));
        return open.back().get();
    };
    ado::Recordset* const values[3] = {read(metaRowsSql(1)), read(metaRowsSql(2)), read(metaRowsSql(3))};
    ado::Recordset* settings = read(QStringLiteral("select * from tblSettings order by intSettingsID"));
    ado::Recordset* captions = read(metaListsSql());
    ado::Recordset* others = read(QStringLiteral("select * from tblOtherSettings order by intSettingID"));
    const cStoredSettings s = fncFrom(values, settings, captions, others);
    for (const auto& rs : open)
        if (rs && rs->State() == ado::adStateOpen) rs->Close();
    return s;
}

QStringList cStoredSettings::fncChangesSince(const cStoredSettings& before) const {
    struct Change {
        QStringList added, removed, changed;
    };
    QMap<int, Change> changes;
    QStringList keys = m_rows.keys();
    for (const QString& k : before.m_rows.keys())
        if (!m_rows.contains(k)) keys << k;
    for (const QString& key : keys) {
        const auto now = m_rows.constFind(key);
        const auto was = before.m_rows.constFind(key);
        const bool isNow = now != m_rows.constEnd(), wasThere = was != before.m_rows.constEnd();
        if (isNow && wasThere && *now == *was) continue;
        Change& c = changes[isNow ? now->part : was->part];
        if (!wasThere) c.added << now->name;
        else if (!isNow) c.removed << was->name;
        else if (now->name != was->name) c.changed << was->name + QStringLiteral("\" now \"") + now->name;
        else c.changed << now->name;
    }
    auto captionOf = [&](int n) {
        const auto row = m_rows.constFind(QStringLiteral("caption/%1").arg(n));
        return row != m_rows.constEnd() && !row->name.isEmpty() ? QStringLiteral(" (%1)").arg(row->name) : QString();
    };
    QStringList lines;
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
        const Change& c = it.value();
        switch (it.key()) {
        case Cost: lines << QStringLiteral("the cost carrier"); break;
        case Target: lines << QStringLiteral("the report target"); break;
        case List1:
        case List2:
        case List3: {
            const int n = it.key() - List1 + 1;
            QStringList parts;
            if (!c.added.isEmpty()) parts << QStringLiteral("added ") + fncSomeNames(c.added);
            if (!c.removed.isEmpty()) parts << QStringLiteral("removed ") + fncSomeNames(c.removed);
            if (!c.changed.isEmpty()) parts << QStringLiteral("changed ") + fncSomeNames(c.changed);
            lines << QStringLiteral("the values of list %1%2: ").arg(n).arg(captionOf(n)) + parts.join(QStringLiteral("; "));
            break;
        }
        case Captions: lines << QStringLiteral("the captions of the lists"); break;
        case Others: lines << QStringLiteral("the other settings ") + fncSomeNames(c.added + c.removed + c.changed); break;
        }
    }
    return lines;
}

QString cGlobalSettings::fncReadOnlyText(const QString& why) {
    return phrase("LNGSETTINGSDATABASEREADONLY") + QStringLiteral("\r\n") + why;
}

QString cGlobalSettings::fncTooLongValue(const std::vector<ListPlan>& plans, ado::Recordset& others) {
    QString refusal;
    auto check = [&](const ado::Field& f, const QString& text, const QString& what) {
        if (refusal.isEmpty()) refusal = tooLong(f, text, what);
    };
    for (const ListPlan& plan : plans) {
        const cMetaDictionary& list = MetaDataLists.Item(plan.key);
        const QString listName = list.Caption.isEmpty() ? QStringLiteral("list %1").arg(plan.n) : QStringLiteral("list \"%1\"").arg(list.Caption);
        const ado::Field name = plan.rows->Fields(QStringLiteral("strName"));
        const ado::Field category = plan.rows->Fields(QStringLiteral("strCategory"));
        const ado::Field superCategory = plan.rows->Fields(QStringLiteral("strSuperCategory"));
        for (const cMetaData& v : list.MetaDic.Items()) {
            check(name, v.MetaName, QStringLiteral("value of the ") + listName);
            const QString of = QStringLiteral(" of the value \"%1\" in the ").arg(v.MetaName.left(40)) + listName;
            check(category, v.Category, QStringLiteral("category") + of);
            check(superCategory, v.SuperCategory, QStringLiteral("super category") + of);
        }
        if (!refusal.isEmpty()) return refusal;
    }
    for (int i = 0; i < MetaDataLists.Count(); ++i) {
        const cMetaDictionary& list = MetaDataLists.ItemAt(i);
        check(m_metaLists->Fields(QStringLiteral("strMetaListCaption")), list.Caption, QStringLiteral("caption of list %1").arg(i + 1));
        check(m_metaLists->Fields(QStringLiteral("strMetaListCategoryCaption")), list.CategoryCaption,
              QStringLiteral("category caption of list %1").arg(i + 1));
        check(m_metaLists->Fields(QStringLiteral("strMetaListSuperCategoryCaption")), list.SuperCategoryCaption,
              QStringLiteral("super category caption of list %1").arg(i + 1));
    }
    check(m_settings->Fields(QStringLiteral("strReportToValue")), ReportToValue, QStringLiteral("report target's value"));
    for (int i = 0; i < OtherSettings.DicList.Count(); ++i) {
        const QString name = OtherSettings.DicList.KeyAt(i);
        check(others.Fields(1), name, QStringLiteral("name of an other setting"));
        check(others.Fields(2), OtherSettings.DicList.ItemAt(i), QStringLiteral("other setting ") + name);
    }
    return refusal;
}

QString cGlobalSettings::SaveGlobalSettings() {
    // Stored settings to expect are checked before anything else, the completeness of the
    // settings right after them; without them the completeness comes first.
    const bool checkStored = !ExpectedStored.isEmpty();
    if (!checkStored && !fncCheckFilledOut()) return LNGFAILEDSAVESETTINGS + kCrLf + LNGALLVALUESNOTFILLEDOUT;

    std::shared_ptr<ado::Connection> transaction;
    bool writing = false;
    try {
        subLogStep(QStringLiteral("Saving the common settings"));
        // Finding the database may set the target to the database it found; the save
        // writes the target the administrator chose.
        const qint32 target = ReportTo;
        const QString targetValue = ReportToValue;
        const auto command = fncCreateCommand();
        if (!command) noDatabase(QStringLiteral("the database connection"));
        ReportTo = target;
        ReportToValue = targetValue;

        // every stored row the save works on
        std::vector<ListPlan> plans;
        for (int i = 0; i < MetaDataLists.Count(); ++i) {
            ListPlan plan;
            plan.n = i + 1;
            plan.key = MetaDataLists.KeyAt(i);
            plan.rows = fncOpenRecordset(metaRowsSql(plan.n), false, false);
            if (!plan.rows) noDatabase(QStringLiteral("tblMeta%1").arg(plan.n));
            plans.push_back(std::move(plan));
        }
        m_settings = fncOpenRecordset(QStringLiteral("select * from tblSettings order by intSettingsID"), false, false);
        if (!m_settings) noDatabase(QStringLiteral("tblSettings"));
        m_metaLists = fncOpenRecordset(metaListsSql(), false, false);
        if (!m_metaLists) noDatabase(QStringLiteral("tblMetaLists"));
        const auto others = fncOpenRecordset(QStringLiteral("select * from tblOtherSettings order by intSettingID"), false, false);
        if (!others) noDatabase(QStringLiteral("tblOtherSettings"));

        QString refusal;
        if (checkStored) {
            // the rows just read, against those the window was read with
            std::shared_ptr<ado::Recordset> extra[3];
            ado::Recordset* values[3] = {};
            for (int n = 1; n <= 3; ++n) {
                if (n <= static_cast<int>(plans.size())) values[n - 1] = plans[n - 1].rows.get();
                else values[n - 1] = (extra[n - 1] = fncOpenRecordset(metaRowsSql(n), true, false)).get();
            }
            const cStoredSettings now = cStoredSettings::fncFrom(values, m_settings.get(), m_metaLists.get(), others.get());
            if (!(now == ExpectedStored)) {
                StoredAtRefusal = now;
                refusal = LNGFAILEDSAVESETTINGS +
                          QStringLiteral("\r\nSomeone else saved the common settings since this window read them:\r\n- ") +
                          now.fncChangesSince(ExpectedStored).join(QStringLiteral("\r\n- ")) +
                          QStringLiteral("\r\nNothing was saved, and what you typed stays in this window. Press OK again to "
                                         "save it over those changes, or Cancel and start the program again to edit the "
                                         "settings as they are now.");
            } else if (!fncCheckFilledOut()) {
                refusal = LNGFAILEDSAVESETTINGS + kCrLf + LNGALLVALUESNOTFILLEDOUT;
            }
        }
        // a database that cannot be written, or a text longer than its column, is refused
        // before anything is asked or written
        QString why;
        if (refusal.isEmpty() && !fncDatabaseWritable(&why))
            refusal = LNGFAILEDSAVESETTINGS + kCrLf + fncReadOnlyText(why) +
                      QStringLiteral("\r\nNothing was saved, and what you typed stays in this window.");
        if (refusal.isEmpty()) refusal = fncTooLongValue(plans, *others);
        if (!refusal.isEmpty()) {
            subCloseDBObjects();
            return refusal;
        }

        // then every question, so that no transaction waits for the administrator
        for (ListPlan& plan : plans) subPlanList(plan, *command);

        // then every change in one transaction: all of it is written, or nothing
        if (!gConnection) noDatabase(QStringLiteral("the database connection"));
        transaction = gConnection;
        transaction->BeginTrans();
        writing = true;

        for (ListPlan& plan : plans) subWriteList(plan, *command);

        subLogStep(QStringLiteral("Saving the settings row"));
        if (m_settings->Eof()) m_settings->AddNew();
        else m_settings->MoveFirst();
        m_settings->Fields(QStringLiteral("intCostCarrier")).setValue(CostCarrier);
        m_settings->Fields(QStringLiteral("intReportTo")).setValue(ReportTo);
        m_settings->Fields(QStringLiteral("strReportToValue")).setValue(ReportToValue);
        m_settings->Update();

        // list n keeps row n: a list without caption (not in use) keeps its row with empty
        // captions, so the lists after it stay on their own rows
        subLogStep(QStringLiteral("Saving the captions of the meta lists"));
        if (!m_metaLists->Eof()) m_metaLists->MoveFirst();
        for (int i = 0; i < MetaDataLists.Count(); ++i) {
            const cMetaDictionary& list = MetaDataLists.ItemAt(i);
            if (m_metaLists->Eof()) m_metaLists->AddNew();
            m_metaLists->Fields(QStringLiteral("strMetaListCaption")).setValue(list.Caption);
            m_metaLists->Fields(QStringLiteral("strMetaListCategoryCaption")).setValue(list.CategoryCaption);
            m_metaLists->Fields(QStringLiteral("strMetaListSuperCategoryCaption")).setValue(list.SuperCategoryCaption);
            m_metaLists->Update();
            m_metaLists->MoveNext();
        }

        OtherSettings.ToRS(*others);

        transaction->CommitTrans();
        transaction.reset();

        if (ReportTo == 1) subGSToXML();
    } catch (...) {
        if (transaction) {
            try {
                transaction->RollbackTrans();
            } catch (...) {
            }
        }
        subCloseDBObjects();
        // A database that fails the save (damaged, gone, a full disk, a lost connection, a
        // constraint) leaves nothing written; the window keeps what was typed and says why.
        try {
            throw;
        } catch (const ValueUsedMeanwhile& v) {
            // the window keeps what was typed; the next OK asks again about the value's reports
            subLogStep(QStringLiteral("The removed value %1 was used by a report stored meanwhile; nothing was saved").arg(v.name));
            return LNGFAILEDSAVESETTINGS + kCrLf + QString(LNGVALUEUSEDMEANWHILE).replace(QStringLiteral("%1"), v.name);
        } catch (const vb::Error& e) {
            // the statement and the server's own words go to the step log only
            subLogStep(ado::ConnectionString::redact(e.description()));
            const QString what = writing ? phrase("LNGCHANGEREFUSED") + QStringLiteral(" ") + fncDatabaseFault(e)
                                         : phrase("LNGDATABASEUNUSABLE") + QStringLiteral("\r\n") + fncDatabaseFault(e);
            return LNGFAILEDSAVESETTINGS + kCrLf + what + QStringLiteral("\r\n") + phrase("LNGTYPEDSTAYS");
        } catch (...) {
        }
        HL_HANDLE_ERROR(QStringLiteral("fncSaveGlobalSettings"));
        return LNGFAILEDSAVESETTINGS;
    }
    subCloseDBObjects();
    return QString();
}

void cGlobalSettings::subGSToXML() {
    try {
        const QString folder = fncDatabaseFolder() + QLatin1Char('/');
        subLogStep(QStringLiteral("Saving the current Common Settings to xml in the path ") + folder);
        for (int n = 1; n <= 3; ++n) {
            const auto names = fncReturnRecordset(QStringLiteral("Select strName from tblMeta%1 order by strName").arg(n), true, true, false);
            if (!names) noDatabase(QStringLiteral("tblMeta%1").arg(n));
            subSaveADRToXML(*names, folder + QStringLiteral("HLMeta%1.xml").arg(n));
        }
        if (m_settings) subSaveADRToXML(*m_settings, folder + QStringLiteral("HLSettings.xml"));
        if (m_metaLists) subSaveADRToXML(*m_metaLists, folder + QStringLiteral("HLMetaLists.xml"));
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subGSToXML"));
    }
}

}  // namespace hl
