#pragma once
// Answers for the database choice and the server logon, as a test hands them to the modal
// dialog seam (gRunModal): each fills in its dialog and closes it; another dialog than the
// one expected fails the test and is closed.
#include "common/settings/connectiondialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace dbtest {

using Answer = std::function<int(QDialog&)>;

// The database choice answered with an option (0: closed by its close box, 1: a new file
// database, 2: a new server database, 3: an existing server database).
inline Answer choose(int option) {
    return [option](QDialog& d) {
        auto* f = qobject_cast<hl::frmChooseConnection*>(&d);
        if (!f) {
            ADD_FAILURE() << "expected the database choice, got " << d.objectName().toStdString();
            d.reject();
            return d.result();
        }
        if (option == 0) {
            d.reject();
            return d.result();
        }
        (option == 1 ? f->optNewAccessDatabase : option == 2 ? f->optCreateSQLDataBase : f->optSelectExistingSQLDB)->setChecked(true);
        f->cmdOK->click();
        return d.result();
    };
}

// The server logon filled in with a user name and password and closed with OK or Cancel.
inline Answer logon(const QString& server, const QString& database, const QString& user, const QString& password,
                    bool ok = true) {
    return [=](QDialog& d) {
        auto* f = qobject_cast<hl::frmSQLLogon*>(&d);
        if (!f) {
            ADD_FAILURE() << "expected the logon, got " << d.objectName().toStdString();
            d.reject();
            return d.result();
        }
        f->txtServer->setText(server);
        f->txtDatabase->setText(database);
        if (f->chkIntegratedSecurity->isChecked()) f->chkIntegratedSecurity->click();
        f->txtUserName->setText(user);
        f->txtPassword->setText(password);
        (ok ? f->cmdOK : f->cmdCancel)->click();
        return d.result();
    };
}

// A logon answer whose connection counts as opened when it is tried (no server is needed).
inline Answer opening(Answer logonAnswer) {
    return [logonAnswer](QDialog& d) {
        if (auto* f = qobject_cast<hl::frmSQLLogon*>(&d)) f->testConnection = [](const QString&) { return std::optional<QString>(); };
        return logonAnswer(d);
    };
}

// The logon as it comes back: its boxes (server, database, user name, password) into seen,
// then Cancel.
inline Answer seenAndCancelled(QStringList* seen) {
    return [seen](QDialog& d) {
        auto* f = qobject_cast<hl::frmSQLLogon*>(&d);
        if (!f) {
            ADD_FAILURE() << "expected the logon, got " << d.objectName().toStdString();
            d.reject();
            return d.result();
        }
        *seen = {f->txtServer->text(), f->txtDatabase->text(), f->txtUserName->text(), f->txtPassword->text()};
        f->cmdCancel->click();
        return d.result();
    };
}

}  // namespace dbtest
