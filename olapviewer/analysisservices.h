#pragma once
// The analysis server dialog: the user names the server that shares the team's cubes and
// picks one of its databases. The viewer shows it when the cube folder holds no cube file and
// no usable ServerName.txt; closing it any other way than OK ends the program.
//
// The user name and password serve only for listing the databases: they are never stored,
// logged or shown, and the cubes themselves are read with the user's own login.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace hl::cv {

// Runs the dialog's modal loop once its load step has run; the program's default is
// QDialog::exec. Tests put an answering function here.
extern std::function<int(QDialog&)> gRunAnalysisServices;

// The download page of the analysis server's client components.
QString fncAnalysisServerDownloadAddress();

class frmAnalysisServices : public QDialog {
    Q_OBJECT
public:
    explicit frmAnalysisServices(QWidget* parent = nullptr);

    // True once OK was pressed; a dialog that goes without it ends the program.
    bool blnAccepted = false;

    // Form_Load, then the modal loop.
    int exec() override;
    void Form_Load();

    // The connection strings tried in turn for the list of databases (steps 1 to 3). The
    // typed values are quoted, so a ";" or "=" in them stays part of the value; without the
    // trusted connection every step carries the same user name and password.
    QStringList databaseListStrings() const;

    void txtServer_Change();
    void chkIntegratedSecurity_Click();
    void cmdGetDatabases_Click();
    void cmbDatabase_Click();
    void cmdOK_Click();
    void cmdCancel_Click();
    void lblOLEDBMissing_Click();
    void lblXML6Missing_Click();

    QLabel* lblIntro;
    QLabel* lblServerName;
    QLineEdit* txtServer;
    QCheckBox* chkIntegratedSecurity;
    QLabel* lblUserName;
    QLineEdit* txtUserName;
    QLabel* lblPassword;
    QLineEdit* txtPassword;
    QPushButton* cmdGetDatabases;
    QLabel* lblDatabase;
    QComboBox* cmbDatabase;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
    QLabel* lblXML6Missing;
    QLabel* lblOLEDBMissing;
    QLabel* imgLogo;

protected:
    // Esc and the close box: the dialog goes without OK, which ends the program.
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Unload();
    void subSetCaptions();
};

}  // namespace hl::cv
