/*
 * Provides dialogs for choosing and setting up the database connection, and a wait window shown
 * while a server is tried. frmChooseConnection turns three radio buttons and a check box into
 * intConnectionOption and blnLoadExampleData. frmSQLLogon fills its fields from strConnection,
 * builds a new string from them, and can test it with openTestConnection. That function calls
 * subWaitForServer, which probes the target and shows frmConnecting only when the probe runs past
 * a delay. Each dialog's exec goes through runModal, so a function set in gRunModal can take over
 * the modal loop.
 */
#include "common/settings/connectiondialogs.h"
#include "common/runtime/languages.h"

#include "common/runtime/api.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "platform/ado/connection.h"
#include "platform/ado/connectionstring.h"
#include "platform/ado/errors.h"
#include "platform/ado/serverprobe.h"
#include "platform/win/dialogs.h"
#include "platform/win/process.h"
#include "platform/win/windows.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace hl {


// When set, it runs each dialog in place of QDialog::exec, and its return value becomes the result
// of exec().
std::function<int(QDialog&)> gRunModal;

namespace {

// The qualified call to QDialog::exec keeps the overriding exec() of these classes, which sets
// captions first, from being entered again.
int runModal(QDialog& dialog) { return gRunModal ? gRunModal(dialog) : dialog.QDialog::exec(); }

// Opens and closes a connection; the error's description when that fails.
std::optional<QString> openTestConnection(const QString& connection) {
    // Waits for the server first, so an unreachable or cancelled target comes back as an error
    // text. ProcessEnding is rethrown so that ending the program is never reported as a failed
    // connection.
    try {
        subWaitForServer(connection);
        auto c = ado::Connection::create();
        c->Open(connection);
        c->Close();
        return std::nullopt;
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (const vb::Error& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    }
}

}  // namespace

frmChooseConnection::frmChooseConnection(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmChooseConnection"));
    auto* layout = new QVBoxLayout(this);
    lblChooseDB = new QLabel(this);
    lblChooseDB->setObjectName(QStringLiteral("lblChooseDB"));
    lblChooseDB->setWordWrap(true);
    optNewAccessDatabase = new QRadioButton(this);
    optNewAccessDatabase->setObjectName(QStringLiteral("optNewAccessDatabase"));
    optCreateSQLDataBase = new QRadioButton(this);
    optCreateSQLDataBase->setObjectName(QStringLiteral("optCreateSQLDataBase"));
    optSelectExistingSQLDB = new QRadioButton(this);
    optSelectExistingSQLDB->setObjectName(QStringLiteral("optSelectExistingSQLDB"));
    chkExampleData = new QCheckBox(this);
    chkExampleData->setObjectName(QStringLiteral("chkExampleData"));
    cmdOK = new QPushButton(this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    for (QWidget* w : std::initializer_list<QWidget*>{lblChooseDB, optNewAccessDatabase, optCreateSQLDataBase,
                                                      optSelectExistingSQLDB, chkExampleData, cmdOK})
        layout->addWidget(w);
    // A 200 ms single-shot timer, started at the end of subSetCaptions, brings the shown window to
    // the front. Errors there go to the shared handler under the timer's name.
    timSetFocus = new QTimer(this);
    timSetFocus->setObjectName(QStringLiteral("timSetFocus"));
    timSetFocus->setSingleShot(true);
    timSetFocus->setInterval(200);
    connect(timSetFocus, &QTimer::timeout, this, [this] {
        try {
            subEnsureVisibleTaskBar(this, QString());
            raise();
            activateWindow();
        } catch (...) {
            HL_HANDLE_ERROR(QStringLiteral("timSetFocus_Timer"));
        }
    });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
}

// Captions come from the phrase globals, so those must be filled before exec. The method also
// resets both results and selects the first option each time.
void frmChooseConnection::subSetCaptions() {
    try {
        setWindowTitle(LNGCHOOSECONNECTION);
        lblChooseDB->setText(LNGSELECTDATABASECONNECTION);
        optNewAccessDatabase->setText(LNGCREATENEWACCESSDATABASE);
        optCreateSQLDataBase->setText(LNGCREATESQLDATABASE);
        QString existing = LNGSELECTEXISTINGSQLDB;
        // Swaps the script file name written in the phrase for the one held in
        // strSQLScriptFileName.
        optSelectExistingSQLDB->setText(existing.replace(QStringLiteral("CreateDBHL.sql"), strSQLScriptFileName));
        chkExampleData->setText(LNGLOADEXAMPLEDATA);
        cmdOK->setText(LNGOK);
        blnLoadExampleData = false;
        intConnectionOption = 0;
        // While blnHideExampleDataOption is false, the box stays visible and the flag is only set;
        // from then on, while it is true, each call hides the box.
        if (blnHideExampleDataOption) chkExampleData->hide();
        else blnHideExampleDataOption = true;
        clsAlwaysOnTop().MakeTopMost(this);
        optNewAccessDatabase->setChecked(true);
        timSetFocus->start();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("frmChooseConnection.subSetCaptions"));
    }
}

int frmChooseConnection::exec() {
    subSetCaptions();
    return runModal(*this);
}

void frmChooseConnection::cmdOK_Click() {
    try {
        hide();
        // 1 stands for a new Access database, 2 for a new SQL database, and 3 for the remaining
        // option, an existing SQL database.
        intConnectionOption = optNewAccessDatabase->isChecked() ? 1 : optCreateSQLDataBase->isChecked() ? 2 : 3;
        // Example data counts only if the box was visible when OK was pressed.
        blnLoadExampleData = !chkExampleData->isHidden() && chkExampleData->isChecked();
        accept();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cmdOK_Click"));
    }
}

frmSQLLogon::frmSQLLogon(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmSQLLogon"));
    // cmdTest_Click calls whatever tester is held here, and uses openTestConnection directly if
    // this is cleared.
    testConnection = openTestConnection;
    auto* form = new QFormLayout;
    auto make = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    txtServer = make("txtServer");
    txtDatabase = make("txtDatabase");
    txtUserName = make("txtUserName");
    txtPassword = make("txtPassword");
    txtPassword->setEchoMode(QLineEdit::Password);
    chkIntegratedSecurity = new QCheckBox(this);
    chkIntegratedSecurity->setObjectName(QStringLiteral("chkIntegratedSecurity"));
    auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    form->addRow(label("lblServer"), txtServer);
    form->addRow(label("lblDatabase"), txtDatabase);
    form->addRow(chkIntegratedSecurity);
    form->addRow(label("lblUserName"), txtUserName);
    form->addRow(label("lblPassword"), txtPassword);
    cmdTest = new QPushButton(this);
    cmdTest->setObjectName(QStringLiteral("cmdTest"));
    cmdOK = new QPushButton(this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdTest);
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(form);
    outer->addLayout(buttons);
    connect(chkIntegratedSecurity, &QCheckBox::clicked, this, [this] { chkIntegratedSecurity_Click(); });
    connect(cmdTest, &QPushButton::clicked, this, [this] { cmdTest_Click(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] {
        // The catalog is left out of the string when blnNewDB is set.
        subBuildSQLConnection(blnNewDB);
        accept();
    });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

void frmSQLLogon::subSetCaptions() {
    setWindowTitle(program().title);
    findChild<QLabel*>(QStringLiteral("lblServer"))->setText(LNGSERVER);
    findChild<QLabel*>(QStringLiteral("lblDatabase"))->setText(LNGDATABASE);
    findChild<QLabel*>(QStringLiteral("lblUserName"))->setText(LNGUSERNAME);
    findChild<QLabel*>(QStringLiteral("lblPassword"))->setText(LNGPASSWORD);
    chkIntegratedSecurity->setText(LNGINTEGRATEDSECURITY);
    cmdTest->setText(LNGTEST);
    cmdOK->setText(LNGOK);
    cmdCancel->setText(LNGCANCEL);
    // Fields are refilled from the existing string. Integrated Security is checked only if the
    // string names that key, and other keys are ignored.
    if (!strConnection.isEmpty()) {
        chkIntegratedSecurity->setChecked(false);
        QList<QPair<QString, QString>> pairs;
        try {
            pairs = ado::ConnectionString::parse(strConnection).pairs();
        } catch (const vb::Error&) {
            // a quote left open: nothing of the string is shown
        }
        for (const auto& [key, value] : pairs) {
            if (key == QLatin1String("Integrated Security")) chkIntegratedSecurity->setChecked(true);
            else if (key == QLatin1String("Data Source")) txtServer->setText(value);
            else if (key == QLatin1String("Initial Catalog")) txtDatabase->setText(value);
            else if (key == QLatin1String("Password")) txtPassword->setText(value);
            else if (key == QLatin1String("User ID")) txtUserName->setText(value);
        }
    } else {
        chkIntegratedSecurity->setChecked(true);
    }
    // Applies the check box state to the user and password fields by hand, since setChecked does
    // not emit clicked.
    chkIntegratedSecurity_Click();
    // Test is offered only when blnNewDB is not set.
    cmdTest->setVisible(!blnNewDB);
}

int frmSQLLogon::exec() {
    // Loaded once: shown again (after a try that failed) it keeps what was typed.
    if (!m_loaded) subSetCaptions();
    m_loaded = true;
    return runModal(*this);
}

void frmSQLLogon::chkIntegratedSecurity_Click() {
    const bool enable = !chkIntegratedSecurity->isChecked();
    txtUserName->setEnabled(enable);
    txtPassword->setEnabled(enable);
}

// Turns host:port into SQL Server's host,port form, so " srv:1433 " gives "srv,1433". The input is
// returned unchanged and untrimmed when there is no colon, the colon comes first, there is more
// than one colon, a comma is already present, or the port is not a number from 1 to 65535.
QString fncServerAsDataSource(const QString& server) {
    const QString s = server.trimmed();
    const qsizetype colon = s.indexOf(QLatin1Char(':'));
    if (colon <= 0 || s.lastIndexOf(QLatin1Char(':')) != colon || s.contains(QLatin1Char(','))) return server;
    bool ok = false;
    const int port = s.mid(colon + 1).toInt(&ok);
    if (!ok || port <= 0 || port > 65535) return server;
    return s.left(colon) + QLatin1Char(',') + QString::number(port);
}

void frmSQLLogon::subBuildSQLConnection(bool blnNoCatalog) {
    QString s = QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=True");
    // Integrated security leaves out user and password. Otherwise both values go through
    // quoteValue, as do the server and the catalog below.
    if (chkIntegratedSecurity->isChecked())
        s += QStringLiteral(";Integrated Security=SSPI");
    else
        s += QStringLiteral(";Password=") + ado::ConnectionString::quoteValue(txtPassword->text()) + QStringLiteral(";User ID=") +
             ado::ConnectionString::quoteValue(txtUserName->text());
    s += QStringLiteral(";Data Source=") + ado::ConnectionString::quoteValue(fncServerAsDataSource(txtServer->text()));
    if (!blnNoCatalog) s += QStringLiteral(";Initial Catalog=") + ado::ConnectionString::quoteValue(txtDatabase->text());
    // The finished string replaces strConnection; OK and Test both read the result from there.
    strConnection = s;
}

void frmSQLLogon::cmdTest_Click() {
    subBuildSQLConnection(false);
    // The tester returns nothing on success, or the failure text, which is shown below the failure
    // phrase in a critical box.
    const auto failure = testConnection ? testConnection(strConnection) : openTestConnection(strConnection);
    if (!failure)
        win::MsgBox(LNGCONNECTIONSUCCEEDED, win::vbOKOnly | win::vbInformation, program().title);
    else
        win::MsgBox(LNGCONNECTIONFAILED + QStringLiteral("\r\n") + *failure, win::vbOKOnly | win::vbCritical, program().title);
}

frmConnecting::frmConnecting(const QString& where, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmConnecting"));
    setWindowTitle(program().title);
    setWindowModality(Qt::ApplicationModal);
    lblServer = new QLabel(phrase("LNGTRYINGSERVER").arg(where), this);
    lblServer->setObjectName(QStringLiteral("lblServer"));
    // Falls back to the LNGCANCELBUTTON phrase while LNGCANCEL is empty.
    cmdCancel = new QPushButton(LNGCANCEL.isEmpty() ? phrase("LNGCANCELBUTTON") : LNGCANCEL, this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdCancel);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblServer);
    layout->addLayout(buttons);
    // Cancel only raises the flag; the probe callback in subWaitForServer reads it and stops the
    // probe.
    connect(cmdCancel, &QPushButton::clicked, this, [this] { blnCancelled = true; });
}

// Escape and closing also just raise the flag instead of closing, so the window stays up until
// subWaitForServer destroys it.
void frmConnecting::reject() { blnCancelled = true; }

void subWaitForServer(const QString& connection) {
    ado::ConnectionTarget target;
    try {
        // A string that cannot be resolved is left for the later Open to report.
        target = ado::resolveTarget(connection);
    } catch (const vb::Error&) {
        return;  // the opening says what is wrong with the string
    }
    std::unique_ptr<frmConnecting> window;
    // The probe polls this callback with the elapsed time, and false stops it. The window appears
    // only after kConnectingWindowDelayMs, so quick answers show nothing.
    const ado::ServerProbe probe = ado::probeServer(target, [&](int elapsedMs) {
        if (elapsedMs < kConnectingWindowDelayMs) return true;
        if (!window) {
            window = std::make_unique<frmConnecting>(ado::serverAddress(target));
            window->show();
            window->raise();
            window->activateWindow();
        }
        // The window is application-modal: only it takes input while the server is tried.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return !window->blnCancelled;
    });
    // Destroys the window before any error is raised, so it is gone by the time the error is
    // reported.
    window.reset();
    // Only NoAnswer and Stopped raise errors here; any other outcome returns and lets the
    // connection open proceed.
    if (probe.outcome == ado::ServerProbe::NoAnswer)
        ado::raise(ado::err::Unspecified, QStringLiteral("The database server %1 took the connection but did not answer within %2 "
                                                         "seconds: it may be overloaded, or it is no database server.")
                                              .arg(probe.where)
                                              .arg(probe.timeoutSeconds));
    if (probe.outcome == ado::ServerProbe::Stopped)
        ado::raise(ado::err::Unspecified, QStringLiteral("Trying the database server %1 was cancelled.").arg(probe.where));
}

void frmSQLLogon::cmdCancel_Click() {
    // Clears strConnection before rejecting; with blnNewDB set, the program then ends through
    // subEndProgram.
    strConnection.clear();
    reject();
    if (blnNewDB) subEndProgram();
}

}  // namespace hl
