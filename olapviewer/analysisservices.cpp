/*
 * Builds the modal dialog in which the user names a server, chooses integrated security or a typed
 * login, lists the server's databases and picks one, with OK enabled only once a database name is
 * chosen. Typing a server name clears any listed databases and disables OK. The database button
 * tries connection strings for three provider names in turn and fills the combo box from the first
 * one that opens. exec runs Form_Load first, which sets the captions and shows the red component
 * warnings, and gRunAnalysisServices may replace the modal loop. Cancel and reject clear the
 * password and, unless blnAccepted is set, end the program through subEndProgram.
 */
#include "olapviewer/analysisservices.h"
#include "common/runtime/languages.h"

#include "common/runtime/api.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "olapviewer/phrases.h"
#include "olapviewer/viewer.h"
#include "platform/ado/connectionstring.h"
#include "platform/olap/connection.h"
#include "platform/olap/errors.h"
#include "platform/win/dialogs.h"
#include "platform/win/process.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace hl::cv {

// Empty by default, so exec falls back to QDialog::exec; when set, it receives the already loaded
// dialog and its return value becomes exec's result.
std::function<int(QDialog&)> gRunAnalysisServices;

QString fncAnalysisServerDownloadAddress() {
    return QStringLiteral("https://www.microsoft.com/download/details.aspx?id=11988");
}

namespace {

// Every typed value in databaseListStrings passes through here before it is joined into a
// connection string.
QString q(const QString& value) { return ado::ConnectionString::quoteValue(value); }

// Whether a component the connection to the newer analysis server needs is at hand: the XML
// parser is part of the program itself; the provider version is one the cube provider may use.
bool componentPresent(const QString& name) {
    if (name == QLatin1String("Msxml2.DOMDocument.6.0")) return true;
    return olap::usableProviders().contains(name, Qt::CaseInsensitive);
}

// Three bars, each 13 pixels wide, start 18 pixels apart and stand on y 36 of a 60 by 38
// transparent pixmap; for example the second bar, 30 high, covers x 24 to 36 and rows 6 to 35.
QPixmap logoPicture() {
    QPixmap p(60, 38);
    p.fill(Qt::transparent);
    QPainter g(&p);
    const QColor colours[] = {QColor(0x2e, 0x6d, 0xb4), QColor(0x4f, 0x9d, 0x3a), QColor(0xe0, 0x8a, 0x1e)};
    const int heights[] = {18, 30, 24};
    for (int i = 0; i < 3; ++i) g.fillRect(6 + i * 18, 36 - heights[i], 13, heights[i], colours[i]);
    return p;
}

// Form_Load shows the label only when its component is absent, and eventFilter turns a left click
// on it into opening the download page.
QLabel* warningLabel(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: #ff0000;"));
    l->setCursor(Qt::PointingHandCursor);
    l->hide();
    return l;
}

}  // namespace

frmAnalysisServices::frmAnalysisServices(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAnalysisServices"));
    setWindowTitle(phrase("LNGANALYSISSERVERTITLE"));
    setModal(true);

    // Sets the object name and returns the same pointer, so each widget is created, named and
    // stored in one assignment.
    auto named = [this](auto* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    lblIntro = named(new QLabel(phrase("LNGANALYSISSERVERINTRO"), this),
                     "lblIntro");
    lblIntro->setWordWrap(true);
    lblServerName = named(new QLabel(this), "lblServerName");
    lblServerName->setWordWrap(true);
    txtServer = named(new QLineEdit(this), "txtServer");
    chkIntegratedSecurity = named(new QCheckBox(this), "chkIntegratedSecurity");
    chkIntegratedSecurity->setChecked(true);
    lblUserName = named(new QLabel(this), "lblUserName");
    txtUserName = named(new QLineEdit(this), "txtUserName");
    lblPassword = named(new QLabel(this), "lblPassword");
    txtPassword = named(new QLineEdit(this), "txtPassword");
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // "*"
    cmdGetDatabases = named(new QPushButton(this), "cmdGetDatabases");
    lblDatabase = named(new QLabel(this), "lblDatabase");
    cmbDatabase = named(new QComboBox(this), "cmbDatabase");
    // The field is editable so a database name can be typed, but NoInsert keeps typed text out of
    // the list, which then holds only names the server returned.
    cmbDatabase->setEditable(true);
    cmbDatabase->setInsertPolicy(QComboBox::NoInsert);
    cmdOK = named(new QPushButton(this), "cmdOK");
    cmdCancel = named(new QPushButton(this), "cmdCancel");
    // None of the buttons becomes the dialog's default when it takes focus, so Enter does not
    // press whichever one was focused last.
    cmdOK->setAutoDefault(false);
    cmdCancel->setAutoDefault(false);
    cmdGetDatabases->setAutoDefault(false);
    lblXML6Missing = warningLabel(
        this, "lblXML6Missing",
        QStringLiteral("* Microsoft XML Parser v 6 missing. You will NOT be able to connect to MS Analysis Server 2005."));
    lblOLEDBMissing = warningLabel(this, "lblOLEDBMissing",
                                   QStringLiteral("* Microsoft OLEDB Provider for MS Analysis Server v9 is missing. You will "
                                                  "NOT be able to connect to MS Analysis Server 2005"));
    imgLogo = named(new QLabel(this), "imgLogo");
    imgLogo->setPixmap(logoPicture());

    // chkIntegratedSecurity was ticked before its toggled signal was connected, so the login
    // fields are disabled here by hand; the database controls and OK wait for txtServer_Change and
    // cmdGetDatabases_Click.
    for (QWidget* w : {static_cast<QWidget*>(lblUserName), static_cast<QWidget*>(txtUserName),
                       static_cast<QWidget*>(lblPassword), static_cast<QWidget*>(txtPassword),
                       static_cast<QWidget*>(cmdGetDatabases), static_cast<QWidget*>(cmbDatabase),
                       static_cast<QWidget*>(cmdOK)})
        w->setEnabled(false);

    auto* top = new QHBoxLayout;
    top->addWidget(lblIntro, 1);
    top->addWidget(imgLogo, 0, Qt::AlignTop);
    auto* grid = new QGridLayout;
    grid->addWidget(lblServerName, 0, 0, 1, 2);
    grid->addWidget(txtServer, 1, 0, 1, 2);
    grid->addWidget(chkIntegratedSecurity, 2, 0, 1, 2);
    grid->addWidget(lblUserName, 3, 0);
    grid->addWidget(txtUserName, 3, 1);
    grid->addWidget(lblPassword, 4, 0);
    grid->addWidget(txtPassword, 4, 1);
    grid->addWidget(cmdGetDatabases, 5, 1, Qt::AlignRight);
    grid->addWidget(lblDatabase, 6, 0);
    grid->addWidget(cmbDatabase, 6, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(grid);
    layout->addWidget(lblXML6Missing);
    layout->addWidget(lblOLEDBMissing);
    layout->addLayout(buttons);
    setMinimumWidth(460);

    // the tab order of the input controls
    QWidget* order[] = {txtServer, chkIntegratedSecurity, txtUserName, txtPassword,
                        cmdGetDatabases, cmbDatabase,        cmdOK,       cmdCancel};
    // Links each control to the next one, so Tab runs from txtServer to cmdCancel in the listed
    // order.
    for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
    // The labels and the logo take no focus and stay out of the tab chain.
    for (QWidget* w : {static_cast<QWidget*>(lblIntro), static_cast<QWidget*>(lblServerName),
                       static_cast<QWidget*>(lblUserName), static_cast<QWidget*>(lblPassword),
                       static_cast<QWidget*>(lblDatabase), static_cast<QWidget*>(imgLogo)})
        w->setFocusPolicy(Qt::NoFocus);

    connect(txtServer, &QLineEdit::textChanged, this, [this] { txtServer_Change(); });
    connect(chkIntegratedSecurity, &QCheckBox::toggled, this, [this] { chkIntegratedSecurity_Click(); });
    connect(cmdGetDatabases, &QPushButton::clicked, this, [this] { cmdGetDatabases_Click(); });
    // activated fires only on a user's choice, not on setCurrentIndex, which is why
    // cmdGetDatabases_Click calls cmbDatabase_Click itself.
    connect(cmbDatabase, &QComboBox::activated, this, [this] { cmbDatabase_Click(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    // QLabel has no click signal, so eventFilter catches mouse releases on the two warnings.
    lblXML6Missing->installEventFilter(this);
    lblOLEDBMissing->installEventFilter(this);
}

// Form_Load runs first, so captions and warnings are set whichever modal loop then runs.
int frmAnalysisServices::exec() {
    Form_Load();
    return gRunAnalysisServices ? gRunAnalysisServices(*this) : QDialog::exec();
}

void frmAnalysisServices::subSetCaptions() {
    setWindowTitle(phrase("LNGANALYSISSERVERTITLE"));
    lblIntro->setText(phrase("LNGANALYSISSERVERINTRO"));
    lblServerName->setText(LNGANALYSISSERVICES);
    cmdGetDatabases->setText(LNGGETDATABASES);
    lblDatabase->setText(LNGDATABASES);
    cmdCancel->setText(hl::LNGCANCEL);
    cmdOK->setText(hl::LNGOK);
    chkIntegratedSecurity->setText(LNGINTEGRATEDSECURITY);
    lblUserName->setText(hl::LNGUSERNAME);
    lblPassword->setText(hl::LNGPASSWORD);
}

void frmAnalysisServices::Form_Load() {
    subSetCaptions();
    chkIntegratedSecurity->setAutoFillBackground(true);
    QPalette palette = chkIntegratedSecurity->palette();
    palette.setColor(QPalette::Window, QColor(239, 239, 222));
    chkIntegratedSecurity->setPalette(palette);
    // Each warning is shown only when componentPresent reports its part absent; the XML parser
    // name is answered true, so that label stays hidden.
    lblXML6Missing->setVisible(!componentPresent(QStringLiteral("Msxml2.DOMDocument.6.0")));
    lblOLEDBMissing->setVisible(!componentPresent(QStringLiteral("MSOLAP.3")));
}

// Each string is "Provider=" plus a provider name, then ";Persist Security Info=True;", then the
// login part, then "Data Source=" with the quoted server; when integrated security is ticked the
// login part is empty and no login keys appear.
QStringList frmAnalysisServices::databaseListStrings() const {
    const QString server = q(txtServer->text());
    const QString prefix = QStringLiteral(";Persist Security Info=True;");
    QString login;
    if (!chkIntegratedSecurity->isChecked())
        login = QStringLiteral("User ID=") + q(txtUserName->text()) + QStringLiteral(";Password=") + q(txtPassword->text()) +
                QLatin1Char(';');
    QStringList out;
    // cmdGetDatabases_Click stops at the first string that opens, so the order here decides which
    // provider name is tried first.
    for (const char* provider : {"MSOLAP.3", "MSOLAP.2", "MSOLAP"})
        out << QStringLiteral("Provider=") + QLatin1String(provider) + prefix + login + QStringLiteral("Data Source=") + server;
    return out;
}

void frmAnalysisServices::txtServer_Change() {
    // Fetching databases needs a server name, so an empty field disables the button.
    cmdGetDatabases->setEnabled(!txtServer->text().isEmpty());
    // The databases listed are those of the server named before: none of them may be
    // accepted for another server.
    cmbDatabase->clear();
    cmbDatabase->setEditText(QString());
    cmbDatabase->setEnabled(false);
    cmdOK->setEnabled(false);
}

void frmAnalysisServices::chkIntegratedSecurity_Click() {
    // own is true when the user supplies a login; typed values stay in the disabled fields, but
    // databaseListStrings leaves them out while the box is ticked.
    const bool own = !chkIntegratedSecurity->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(lblUserName), static_cast<QWidget*>(txtUserName),
                       static_cast<QWidget*>(lblPassword), static_cast<QWidget*>(txtPassword)})
        w->setEnabled(own);
}

void frmAnalysisServices::cmdGetDatabases_Click() {
    // The wait cursor is removed before each message box and again after the list is filled.
    setCursor(Qt::WaitCursor);
    olap::Connection connection;
    // Holds the one error reported if no connection string opens.
    std::optional<vb::Error> failure;
    bool open = false;
    for (const QString& text : databaseListStrings()) {
        try {
            connection.Open(text, QString(), QString());
            open = true;
            break;
        } catch (const win::ProcessEnding&) {
            throw;
        } catch (const vb::Error& e) {
            // A provider version that cannot be used says less than why the server refused.
            if (!failure || failure->number() == olap::err::ProviderNotFound) failure = e;
        } catch (const std::exception& e) {
            // Other exceptions are kept only when nothing has been recorded yet, as a SourceFailed
            // error carrying their message.
            if (!failure) failure = vb::Error(olap::err::SourceFailed, QString::fromLocal8Bit(e.what()));
        }
    }
    if (!open) {
        unsetCursor();
        // The kept error's description passes through ado::ConnectionString::redact before it is
        // shown under the server name.
        win::MsgBox(phrase("LNGNODATABASESONSERVER").arg(txtServer->text()) + QStringLiteral("\r\n") +
                        (failure ? ado::ConnectionString::redact(failure->description()) : QString()),
                    win::vbCritical, strAppTitle);
        return;
    }
    try {
        const QStringList catalogs = connection.Catalogs();
        // A database named before (typed, or chosen at an earlier start) stays chosen when the
        // server lists it; else the first one is.
        const QString named = cmbDatabase->currentText();
        cmbDatabase->clear();
        cmbDatabase->addItems(catalogs);
        if (cmbDatabase->count() > 0) {
            // findText returns -1 for a name not in the list, which max turns into 0; with
            // catalogs Finance and Sales, a typed "Sales" selects index 1 and a typed "Old"
            // selects Finance.
            cmbDatabase->setCurrentIndex(std::max(0, cmbDatabase->findText(named)));
            // Called directly because setCurrentIndex does not emit activated; it enables OK when
            // the chosen name is not empty.
            cmbDatabase_Click();
        } else {
            unsetCursor();
            // With no catalogs the earlier name is put back into the edit field, and OK is left as
            // it was.
            cmbDatabase->setEditText(named);
            win::MsgBox(LNGNODATABASES + QStringLiteral("\r\n") + txtServer->text(), win::vbExclamation, strAppTitle);
        }
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (const vb::Error& e) {
        unsetCursor();
        win::MsgBox(phrase("LNGNODATABASESONSERVER").arg(txtServer->text()) + QStringLiteral("\r\n") +
                        ado::ConnectionString::redact(e.description()),
                    win::vbCritical, strAppTitle);
    }
    // Reached after a filled list and after a catalog error alike, so the combo box becomes usable
    // either way.
    cmbDatabase->setEnabled(true);
    unsetCursor();
    // Errors on closing are dropped: by now the list is shown or the failure has been reported.
    try {
        connection.Close();
    } catch (...) {
    }
}

void frmAnalysisServices::cmbDatabase_Click() {
    // This only ever enables OK; an empty name leaves it as it was.
    if (!cmbDatabase->currentText().isEmpty()) cmdOK->setEnabled(true);
}

void frmAnalysisServices::cmdOK_Click() {
    // blnAccepted is set before accept ends the modal loop, so code that reads it after exec sees
    // the choice.
    blnAccepted = true;
    hide();
    accept();
}

void frmAnalysisServices::cmdCancel_Click() {
    // Cancel does not go through reject: it hides the dialog and runs Form_Unload itself, which
    // ends the program while blnAccepted is false.
    hide();
    Form_Unload();
}

void frmAnalysisServices::reject() {
    hide();
    // QDialog::reject ends the modal loop with Rejected before Form_Unload clears the password and
    // checks blnAccepted.
    QDialog::reject();
    Form_Unload();
}

void frmAnalysisServices::Form_Unload() {
    // The password typed for the list goes with the dialog.
    txtPassword->clear();
    if (!blnAccepted) subEndProgram();
}

bool frmAnalysisServices::eventFilter(QObject* watched, QEvent* event) {
    // Only a left-button release on one of the two warning labels is consumed; every other event
    // goes on to QDialog.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == lblOLEDBMissing) {
            lblOLEDBMissing_Click();
            return true;
        }
        if (watched == lblXML6Missing) {
            lblXML6Missing_Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Both warnings lead to the same page, the one fncAnalysisServerDownloadAddress returns.
void frmAnalysisServices::lblOLEDBMissing_Click() { subOpenURL(fncAnalysisServerDownloadAddress(), false); }
void frmAnalysisServices::lblXML6Missing_Click() { subOpenURL(fncAnalysisServerDownloadAddress(), false); }

}  // namespace hl::cv
