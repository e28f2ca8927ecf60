#pragma once
// The two dialogs of the database set-up: the choice of a database kind when none is
// found, and the logon to a database server that builds a connection string.
#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace hl {

// Runs the modal loop of the dialogs below once their load step has run; the program's
// default is QDialog::exec. Tests put an answering function here.
extern std::function<int(QDialog&)> gRunModal;

// The server box's text as the connection string's Data Source: "host:port", as the viewer's
// dialog takes a server, becomes "host,port"; anything else (a host, "host,port", an address
// with more than one colon) stays as typed.
QString fncServerAsDataSource(const QString& server);

class frmChooseConnection : public QDialog {
    Q_OBJECT
public:
    explicit frmChooseConnection(QWidget* parent = nullptr);

    qint16 intConnectionOption = 0;
    QString strSQLScriptFileName = QStringLiteral("CreateDBHL.sql");
    bool blnLoadExampleData = false;
    bool blnHideExampleDataOption = false;

    // Sets the captions and the state of a fresh showing; exec() calls it.
    void subSetCaptions();
    int exec() override;

    QRadioButton* optNewAccessDatabase;
    QRadioButton* optCreateSQLDataBase;
    QRadioButton* optSelectExistingSQLDB;
    QCheckBox* chkExampleData;
    QPushButton* cmdOK;

private:
    void cmdOK_Click();
    QLabel* lblChooseDB;
    QTimer* timSetFocus;
};

class frmSQLLogon : public QDialog {
    Q_OBJECT
public:
    explicit frmSQLLogon(QWidget* parent = nullptr);

    QString strConnection;
    bool blnNewDB = false;

    // Opens a connection with a connection string; the error text when it fails. Opens a
    // real connection unless replaced.
    std::function<std::optional<QString>(const QString&)> testConnection;

    void subSetCaptions();
    void subBuildSQLConnection(bool blnNoCatalog);
    int exec() override;

    QLineEdit* txtServer;
    QLineEdit* txtDatabase;
    QCheckBox* chkIntegratedSecurity;
    QLineEdit* txtUserName;
    QLineEdit* txtPassword;
    QPushButton* cmdTest;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

private:
    void chkIntegratedSecurity_Click();
    void cmdTest_Click();
    void cmdCancel_Click();
    bool m_loaded = false;
};

// Says that a database server is being tried, its host and port, with Cancel. Shown by
// subWaitForServer when the server has not answered within a moment.
class frmConnecting : public QDialog {
    Q_OBJECT
public:
    explicit frmConnecting(const QString& where, QWidget* parent = nullptr);

    bool blnCancelled = false;
    QLabel* lblServer;
    QPushButton* cmdCancel;

    // Escape and the close box cancel as the button does.
    void reject() override;
};

// How long a server may take to answer before frmConnecting shows (milliseconds).
inline constexpr int kConnectingWindowDelayMs = 300;

// Waits, with frmConnecting on screen once the wait is noticeable, until the server of a
// server connection string answers; throws vb::Error when it does not answer within the
// connection's time-out or the user cancels. Returns at once for a file database, and for a
// server that cannot be reached at all (its opening says why).
void subWaitForServer(const QString& connection);

}  // namespace hl
