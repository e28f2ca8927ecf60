#pragma once
// The rows of the common settings as the tests and the end-to-end tools write them straight
// into a reports database: tblSettings, the three rows of tblMetaLists, each list's values in
// tblMeta1 to tblMeta3, and tblOtherSettings.
#include "platform/ado/command.h"
#include "platform/ado/connection.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace hltest {

// One statement on the connection, its values bound in order.
inline void execute(const ado::ConnectionPtr& c, const QString& sql, const QVariantList& values) {
    auto cmd = ado::Command::create();
    cmd->setActiveConnection(c);
    cmd->setCommandText(sql);
    cmd->Execute(nullptr, values);
}

struct CommonRowValue {
    QString name;
    QString category{};
    QString superCategory{};
    double rate = 0.0;
    bool enabled = true;
};

struct CommonRowList {
    QString caption;
    QString categoryCaption{};
    QString superCategoryCaption{};
    QList<CommonRowValue> values{};
};

struct CommonRows {
    int costCarrier = 1;
    int reportTo = 2;
    QString reportToValue;
    QList<CommonRowList> lists;  // up to three; the missing ones are written without a caption
    QList<QPair<QString, QString>> other{};
};

// Inserts the rows; the caller chooses the transaction and clears what was there.
inline void insertCommonRows(const ado::ConnectionPtr& conn, const CommonRows& c) {
    execute(conn, QStringLiteral("insert into tblSettings (intCostCarrier, intReportTo, strReportToValue) values (?, ?, ?)"),
            {QVariant(c.costCarrier), QVariant(c.reportTo), QVariant(c.reportToValue)});
    for (int n = 1; n <= 3; ++n) {
        const CommonRowList list = n <= c.lists.size() ? c.lists.at(n - 1) : CommonRowList{};
        execute(conn,
                QStringLiteral("insert into tblMetaLists (strMetaListCaption, strMetaListCategoryCaption, "
                               "strMetaListSuperCategoryCaption) values (?, ?, ?)"),
                {QVariant(list.caption), QVariant(list.categoryCaption), QVariant(list.superCategoryCaption)});
        for (const CommonRowValue& v : list.values)
            execute(conn,
                    QStringLiteral("insert into tblMeta%1 (strName, strCategory, strSuperCategory, curRate, blnEnabled) "
                                   "values (?, ?, ?, ?, ?)")
                        .arg(n),
                    {QVariant(v.name), QVariant(v.category), QVariant(v.superCategory), QVariant(v.rate), QVariant(v.enabled)});
    }
    for (const auto& [name, value] : c.other)
        execute(conn, QStringLiteral("insert into tblOtherSettings (strPropName, strPropValue) values (?, ?)"),
                {QVariant(name), QVariant(value)});
}

// The settings' rows cleared and written anew in one transaction.
inline void replaceCommonRows(const ado::ConnectionPtr& conn, const CommonRows& c) {
    conn->atomically([&] {
        execute(conn, QStringLiteral("delete from tblSettings"), {});
        execute(conn, QStringLiteral("delete from tblMetaLists"), {});
        insertCommonRows(conn, c);
    });
}

}  // namespace hltest
