// Report target 4 against the partner service's peer, below the report window: what each
// row sends, how each answer shows in the sheet and the calendar, and what a failure
// half-way leaves behind.
#include "common/runtime/errorhandling.h"
#include "common/runtime/registryentry.h"
#include "platform/win/folders.h"
#include "platform/win/locale.h"
#include "common/settings/dbcode.h"
#include "common/settings/personalsettings.h"
#include "platform/http/http.h"
#include "reporting/globals.h"
#include "reporting/partner/qdclient.h"
#include "reporting/partner/qdwindows.h"
#include "reporting/reportops.h"
#include "reporting/tests/delivery_fixture.h"
#include "tests/support/partnerpeer.h"

#include <QApplication>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QPushButton>
#include <QTimer>

using namespace hl;
using dtest::Row;
using Answer = hltest::PartnerPeer::Answer;

namespace {

// Fixture for delivery through report target 4. Each test starts on the file database, with
// settings pointing at the fixture's peer and service ids written into both meta tables.
class PartnerDeliveryTest : public dtest::DeliveryTest {
protected:
    void SetUp() override {
        DeliveryTest::SetUp();
        ASSERT_TRUE(openDatabase(dtest::Db::File));
        gPersonal->ReportChoice = 4;
        setUpPartner(peer.location());
    }
    void TearDown() override {
        // Restores the silence limit, which the time-out case lowers, before the base teardown.
        http::setDefaultSilenceLimit(-1);
        DeliveryTest::TearDown();
    }
    // The settings row and the service ids: 100 + the row id for customer:projects, 200 +
    // the row id for service items.
    void setUpPartner(const QString& location, const QString& serverName = QString()) {
        // A fresh client loads whatever row is stored first, so only the fields set here change;
        // if SetQZParameters fails, the test stops.
        cOHLQDUploadUtility client;
        client.GetQZParameters();
        client.QZLocation = location;
        client.UserID = QStringLiteral("anna");
        client.PassWord = QStringLiteral("secret");
        client.ServerName = serverName;
        ASSERT_TRUE(client.SetQZParameters());
        // The ids come from the row ids. A customer:project with intMeta1ID 1 gets lngProjId 101,
        // and a service item with intMeta2ID 1 gets lngItemId 201, which are the ids the tests
        // expect at the peer.
        execute(QStringLiteral("UPDATE tblMeta1 SET lngProjId = 100 + intMeta1ID"));
        execute(QStringLiteral("UPDATE tblMeta2 SET lngItemId = 200 + intMeta2ID"));
    }
    // Sends the listed rows through target 4.
    void report() { subReportListedRows(listedRange(), 4); }
    // Three rows: Row 1 with the defaults, Row 2 with customer:project Beta, Row 3 with service
    // item Build. The looped cases change the service ids of Beta and Build to steer single rows.
    void listThree() {
        listRows({{.subject = QStringLiteral("Row 1")}, {.subject = QStringLiteral("Row 2"), .meta1 = QStringLiteral("Beta")},
                  {.subject = QStringLiteral("Row 3"), .meta2 = QStringLiteral("Build")}});
    }
    QStringList peerSubjects() const {
        QStringList s;
        for (const auto& r : peer.rows()) s << r.value(QStringLiteral("Description")).toString();
        return s;
    }
    // Counts only requests to the upload page, so a test can compare counts before and after a
    // report without other pages mixing in.
    int uploads() const {
        int n = 0;
        for (const auto& r : peer.requests()) n += r.page == "ohlqdupload.asp";
        return n;
    }
    // Prompt texts of every dialog shown since the list was last cleared, in the order shown.
    QStringList prompts() {
        QStringList p;
        for (const auto& s : box.dialogs().shown) p << s.prompt;
        return p;
    }

    // Built with the fixture, before SetUp runs, so peer.location() is ready when setUpPartner
    // stores it. It outlives the TearDown/SetUp pairs the looped tests call, so its request and
    // row lists keep growing from case to case.
    hltest::PartnerPeer peer;
};

// Two rows reach the peer with one request each. The row whose customer:project 'Zeta' matches
// nothing is not sent.
TEST_F(PartnerDeliveryTest, EachRowIsOneRequestWithItsServiceIdsAndIsStampedWhenAccepted) {
    listRows({{.subject = QStringLiteral("Row 1"), .hours = 1.5, .body = QStringLiteral("Anna's notes\r\nfor Müller")},
              {.subject = QStringLiteral("Row 2"), .meta1 = QStringLiteral("Beta"), .meta2 = QStringLiteral("Build"), .hours = 7.25},
              {.subject = QStringLiteral("Row 3"), .meta1 = QStringLiteral("Zeta")}});
    // The second request gets the success answer in its HTML form, which must count as accepted
    // just like the plain one.
    peer.setAnswerRule([](int index, const QVariantMap&) { return index == 1 ? Answer::SuccessHtml : Answer::Success; });
    report();

    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2);  // the row with a missing value is not sent
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.page, "ohlqdupload.asp");
        EXPECT_EQ(r.contentType, "text/plain");
        EXPECT_EQ(r.query.queryItemValue(QStringLiteral("sitecode")), "S1");
    }
    const auto rows = peer.rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]["Description"].toString(), "Anna's notes\r\nfor Müller");
    EXPECT_EQ(rows[0]["ProjAssignID"].toInt(), 101);  // Acme, the first common value
    EXPECT_EQ(rows[0]["TaskID"].toInt(), 201);        // Design
    EXPECT_DOUBLE_EQ(rows[0]["BillableHours"].toDouble(), 1.5);
    EXPECT_EQ(rows[0]["ActivityDate"].toString(), "01-08-2024");
    EXPECT_EQ(rows[0]["CreatedBy"].toString(), "Anna Berg");
    EXPECT_EQ(rows[0]["BillCustomer"].toInt(), -1);  // no third list: billable
    EXPECT_EQ(rows[1]["Description"].toString(), "Row 2");  // no body: the subject
    EXPECT_EQ(rows[1]["ProjAssignID"].toInt(), 102);
    EXPECT_EQ(rows[1]["TaskID"].toInt(), 202);
    EXPECT_DOUBLE_EQ(rows[1]["ActualHours"].toDouble(), 7.25);

    // Only the accepted rows are stamped in the calendar; the unsent row keeps its 'Missing value'
    // text, and no dialog appears.
    EXPECT_EQ(resultTexts(), QStringList({"OK", "OK", "Missing value"}));
    EXPECT_EQ(stampedSubjects(), QStringList({"Row 1", "Row 2"}));
    EXPECT_TRUE(box.dialogs().shown.empty());

    report();  // a second OK sends nothing again
    EXPECT_EQ(peer.requests().size(), 2);
}

// Runs the whole delivery once per user locale; the hours read at the peer must equal the row's
// number in each.
TEST_F(PartnerDeliveryTest, HoursTravelAsTheRowsNumberInEveryLocale) {
    for (const char* locale : {"en_US.UTF-8", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        // Restarts the fixture so the locale is set before the database and settings are opened
        // for this pass. The peer is kept, so the rows of the earlier pass are skipped through
        // 'before'.
        DeliveryTest::TearDown();
        DeliveryTest::SetUp();
        win::setUserLocaleName(QString::fromLatin1(locale));
        ASSERT_TRUE(openDatabase(dtest::Db::File));
        gPersonal->ReportChoice = 4;
        setUpPartner(peer.location());
        const int before = peer.rows().size();
        std::vector<Row> rows;
        const double hours[] = {0.1, 1.5, 2, 7.25};
        for (double h : hours) rows.push_back({.subject = QString::number(h), .hours = h});
        listRows(rows);
        report();
        // mid(before) keeps only the rows sent in this pass.
        const auto sent = peer.rows().mid(before);
        ASSERT_EQ(sent.size(), 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_DOUBLE_EQ(sent[i]["BillableHours"].toDouble(), hours[i]);
            EXPECT_DOUBLE_EQ(sent[i]["ActualHours"].toDouble(), hours[i]);
        }
    }
    win::setUserLocaleName(std::nullopt);
}

// Each case arranges the service ids or the peer's answers, delivers the three rows, and checks
// the sheet texts, the stamped rows, the number of uploads and the first message. A case marked
// 'ends' expects the program to end, so its texts are not checked.
TEST_F(PartnerDeliveryTest, RowsAndAnswersDecideTextStampAndMessage) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QStringList texts;
        QStringList stamped;
        QString message;  // contained in the one message shown; empty: none
        bool ends = false;
        int uploads = 3;
    };
    const QString connectText = QStringLiteral("Could not connect to the Quendrazone.");
    // With Beta's id 0 and Build's id Null, only Row 1 goes, in one upload. A refusal other than
    // authorisation, or a missing page, on the second row ends the program after two uploads, so
    // Row 3 is never sent. A held or closed answer on the second row also stops the delivery
    // there.
    const std::vector<Case> cases = {
        {"service id 0 and Null",
         [&] {
             // An id of 0 and a Null id both leave a row 'Not Posted' instead of uploading it.
             execute(QStringLiteral("UPDATE tblMeta1 SET lngProjId = 0 WHERE strName = 'Beta'"));
             execute(QStringLiteral("UPDATE tblMeta2 SET lngItemId = NULL WHERE strName = 'Build'"));
         },
         {"OK", "Not Posted", "Not Posted"}, {"Row 1"}, QStringLiteral("You have not selected any time to be uploaded"), false, 1},
        {"authorisation refused",
         [&] {
             // The peer refuses the second request with this text. An authorisation refusal marks
             // only that row 'Error!', the delivery goes on to Row 3, and the message names Row
             // 2's task and project.
             peer.setRefusal(QStringLiteral(" Authorisation failed "));
             peer.setAnswerRule([](int i, const QVariantMap&) { return i == 1 ? Answer::Refuse : Answer::Success; });
         },
         {"OK", "Error!", "OK"}, {"Row 1", "Row 3"},
         QStringLiteral("You are not authorized to work on \r\nTask: 'Design'\r\nProject: 'Beta'\r\nContact your manager for authorization.")},
        {"another refusal",
         [&] {
             // Any other refusal text ends the program after the second upload; Row 1, accepted
             // before it, stays stamped.
             peer.setRefusal(QStringLiteral("Database busy"));
             peer.setAnswerRule([](int i, const QVariantMap&) { return i == 1 ? Answer::Refuse : Answer::Success; });
         },
         {"Not Posted", "Not Posted", "Not Posted"}, {"Row 1"}, QStringLiteral("Database busy"), true, 2},
        {"page not found",
         [&] { peer.setAnswerRule([](int i, const QVariantMap&) { return i == 1 ? Answer::NotFound : Answer::Success; }); },
         {"Not Posted", "Not Posted", "Not Posted"}, {"Row 1"}, QStringLiteral("Invalid QZLocation. Check Personal Settings for Quendra."), true, 2},
        {"no sitecode", [&] { setUpPartner(QStringLiteral("http://127.0.0.1:%1/qz/ohlqdlogin.asp").arg(peer.port())); },
         {"Not Posted", "Not Posted", "Not Posted"}, {}, QStringLiteral("The following system error occured while processing.\r\n\r\nNumber : 5"), false, 0},
        {"peer down", [&] { setUpPartner(QStringLiteral("http://127.0.0.1:1/qz/ohlqdlogin.asp?sitecode=S1")); },
         {"Not Posted", "Not Posted", "Not Posted"}, {}, connectText, false, 0},
        {"answer held past the time-out",
         [&] {
             // Lowers the silence limit so the held answer times out during the test instead of
             // waiting on.
             http::setDefaultSilenceLimit(1500);
             peer.setAnswerRule([](int i, const QVariantMap&) { return i == 1 ? Answer::Hold : Answer::Success; });
         },
         {"OK", "Not Posted", "Not Posted"}, {"Row 1"}, QStringLiteral("The row \"Row 2\" of 1/8/2024 was sent to the Quendrazone, but no answer came back"), false, 2},
        {"connection closed after the request",
         [&] { peer.setAnswerRule([](int i, const QVariantMap&) { return i == 1 ? Answer::CloseAfterRequest : Answer::Success; }); },
         {"OK", "Not Posted", "Not Posted"}, {"Row 1"}, QStringLiteral("The row \"Row 2\" of 1/8/2024 was sent to the Quendrazone, but no answer came back"), false, 2},
        {"cancel on the upload window",
         [&] {
             peer.setAnswerRule([](int i, const QVariantMap&) { return i == 1 ? Answer::Hold : Answer::Success; });
             // A timer owned by the application polls every 50 ms until the peer has seen the
             // second request, which it holds. It then clicks cmdClose on the visible upload
             // window, and deleteLater ends the polling.
             auto* poll = new QTimer(qApp);
             // The peer's request list persists across cases, so its size when the case is
             // arranged is the baseline.
             const qsizetype start = peer.requests().size();
             QObject::connect(poll, &QTimer::timeout, poll, [this, poll, start] {
                 if (peer.requests().size() < start + 2) return;  // the second row is held
                 for (QWidget* w : QApplication::topLevelWidgets()) {
                     if (w->objectName() != QLatin1String("frmOHLQDUpload") || !w->isVisible()) continue;
                     w->findChild<QPushButton*>(QStringLiteral("cmdClose"))->click();
                     poll->deleteLater();
                 }
             });
             poll->start(50);
         },
         {"OK", "Not Posted", "Not Posted"}, {"Row 1"}, QStringLiteral("The row \"Row 2\" of 1/8/2024 was sent to the Quendrazone, but you cancelled it"), false, 2},
    };
    // Each case starts from a fresh fixture. The silence limit is reset between teardown and setup
    // so the time-out case's limit cannot reach later cases, and the shared peer's answer rule and
    // the dialog list are cleared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryTest::TearDown();
        http::setDefaultSilenceLimit(-1);
        DeliveryTest::SetUp();
        ASSERT_TRUE(openDatabase(dtest::Db::File));
        gPersonal->ReportChoice = 4;
        setUpPartner(peer.location());
        peer.setAnswerRule(nullptr);
        box.dialogs().shown.clear();
        // Counted before arranging, so requests from earlier cases on the shared peer are left
        // out.
        const int before = uploads();
        c.arrange();
        listThree();
        if (c.ends) {
            EXPECT_THROW(report(), hltest::ProgramEnded);
        } else {
            EXPECT_NO_THROW(report());
            EXPECT_EQ(resultTexts(), c.texts);
        }
        EXPECT_EQ(stampedSubjects(), c.stamped);
        EXPECT_EQ(uploads() - before, c.uploads);
        // An empty expected message means no dialog at all; otherwise only the first prompt is
        // checked for the text.
        if (c.message.isEmpty()) {
            EXPECT_TRUE(prompts().isEmpty()) << prompts().join(QStringLiteral("\n")).toStdString();
        } else {
            ASSERT_FALSE(prompts().isEmpty());
            EXPECT_TRUE(prompts().front().contains(c.message)) << prompts().front().toStdString();
        }
        // No row goes twice on the program's own: only rows not sent are offered again.
        if (!c.ends) { EXPECT_EQ(c.texts.count(QStringLiteral("Not Posted")), 3 - c.stamped.size() - c.texts.count(QStringLiteral("Error!"))); }
    }
}

// Three set-up failures, each caught before any row is sent. Every row stays 'Not Posted', none is
// stamped, no upload reaches the peer, and exactly one message says why.
TEST_F(PartnerDeliveryTest, SetUpChecksStopTheDeliveryWithNoRowTouched) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString message;
    };
    const std::vector<Case> cases = {
        {"no database", [&] { hl::gDBFolder = box.root() + QStringLiteral("/nowhere"); },
         QStringLiteral("Could not connect or read Horalind3 database.")},
        {"no password",
         [&] {
             // Both places a password can be kept are emptied; the registry value holds only
             // blanks, which must count as no password.
             execute(QStringLiteral("UPDATE tblQDData SET Password = ''"));
             subSaveRegistryValue(kQDRegistrySection, kQDPasswordValue, QStringLiteral("  "));
         },
         QStringLiteral("Your Quendrazone has not been set up properly. Please download the Customer:Project, Service Items first.")},
        {"QuickBooks with no company file open",
         [&] {
             // Points the QuickBooks configuration at a file in the sandbox and writes a server
             // name, so the report's check for an open company file fails.
             qputenv("HL_QUICKBOOKS_CONFIG", (box.root() + QStringLiteral("/quickbooks.conf")).toUtf8());
             setUpPartner(peer.location(), QStringLiteral("1"));
         },
         QStringLiteral("Your Quickbooks file is not open, please open your Quickbooks file and try again.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryTest::TearDown();
        DeliveryTest::SetUp();
        ASSERT_TRUE(openDatabase(dtest::Db::File));
        setUpPartner(peer.location());
        box.dialogs().shown.clear();
        c.arrange();
        listThree();
        const int before = uploads();
        report();
        EXPECT_EQ(resultTexts(), QStringList({"Not Posted", "Not Posted", "Not Posted"}));
        EXPECT_TRUE(stampedSubjects().isEmpty());
        EXPECT_EQ(uploads(), before);
        ASSERT_EQ(prompts().size(), 1);
        EXPECT_TRUE(prompts().front().contains(c.message)) << prompts().front().toStdString();
    }
    // Removes the variable so later tests do not see the QuickBooks configuration.
    qunsetenv("HL_QUICKBOOKS_CONFIG");
}

// Trusts a certificate for as long as it lives.
struct TrustCertificate {
    // Copies the default TLS configuration, adds the PEM certificate from the file as a trusted
    // authority, and installs the copy as the new default, so connections made afterwards accept a
    // server presenting it.
    explicit TrustCertificate(const QString& file) : saved(QSslConfiguration::defaultConfiguration()) {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        QSslConfiguration c = saved;
        c.addCaCertificate(QSslCertificate(f.readAll(), QSsl::Pem));
        QSslConfiguration::setDefaultConfiguration(c);
    }
    // Restores the configuration saved at construction, which ends the trust when the object goes
    // out of scope.
    ~TrustCertificate() { QSslConfiguration::setDefaultConfiguration(saved); }
    QSslConfiguration saved;
};

// A second peer serves HTTPS with a certificate made for the test. The report runs first without
// trusting that certificate, then within TrustCertificate's lifetime.
TEST_F(PartnerDeliveryTest, HttpsWorksWithATrustedCertificateAndSendsNothingOtherwise) {
    QString cert, key;
    ASSERT_TRUE(hltest::PartnerPeer::makeCertificate(box.root(), &cert, &key));
    hltest::PartnerPeer secure(cert, key);
    setUpPartner(secure.location());
    ASSERT_TRUE(secure.location().startsWith(QStringLiteral("https://")));

    listRows({{.subject = QStringLiteral("Row 1")}});
    // Without trust, the TLS handshake fails before any HTTP request, so the peer records nothing.
    // The message names the refused secure connection and must not reveal the password.
    report();  // not trusted
    EXPECT_TRUE(secure.requests().isEmpty());
    EXPECT_EQ(resultTexts(), QStringList({"Not Posted"}));
    ASSERT_EQ(prompts().size(), 1);
    EXPECT_TRUE(prompts()[0].contains(QStringLiteral("Could not connect to the Quendrazone."))) << prompts()[0].toStdString();
    EXPECT_TRUE(prompts()[0].contains(QStringLiteral("secure connection was refused"))) << prompts()[0].toStdString();
    EXPECT_FALSE(prompts()[0].contains(QStringLiteral("secret")));

    // From here to the end of the test the certificate is trusted, and the same listed row, still
    // unstamped, goes through.
    TrustCertificate trust(cert);
    box.dialogs().shown.clear();
    report();
    EXPECT_EQ(secure.rows().size(), 1);
    EXPECT_EQ(resultTexts(), QStringList({"OK"}));
    EXPECT_EQ(stampedSubjects(), QStringList({"Row 1"}));
}

// Drives two failures with a known password: first an unreachable service, then an accepted row
// whose stamp fails and ends the program with an error report. Afterwards neither the password nor
// its percent-encoded form may appear in any prompt, the log file or the error text, and no part
// of it in tblQDData.
TEST_F(PartnerDeliveryTest, ThePasswordAppearsInNoLogMessageReportOrSharedTable) {
    const QString password = QStringLiteral("Pw-7431&x");
    {
        cOHLQDUploadUtility client;
        client.GetQZParameters();
        client.PassWord = password;
        client.QZLocation = QStringLiteral("http://127.0.0.1:1/qz/ohlqdlogin.asp?sitecode=S1");  // unreachable
        ASSERT_TRUE(client.SetQZParameters());
    }
    // File logging is on for both reports, so the log can be searched afterwards.
    hl::blnLogToFile = true;
    listRows({{.subject = QStringLiteral("Row 1")}});
    report();  // the service cannot be reached: a message with the reason
    // An error report: the accepted row cannot be stamped.
    {
        // Only the location changes. GetQZParameters loads the stored password, so SetQZParameters
        // keeps it.
        cOHLQDUploadUtility client;
        client.GetQZParameters();
        client.QZLocation = peer.location();
        client.SetQZParameters();
    }
    // The peer now accepts only this site code, user and password, so the row being accepted
    // proves the password was sent.
    peer.setCredentials(QStringLiteral("S1"), QStringLiteral("anna"), password);
    // Makes stamping 'Row 1' fail after the service has accepted it, which leads to the error
    // report and the end of the program.
    breakSaving(QStringLiteral("Row 1"));
    EXPECT_THROW(report(), hltest::ProgramEnded);
    hl::blnLogToFile = false;
    ASSERT_EQ(peer.rows().size(), 1);  // it went with the password
    EXPECT_FALSE(hl::strErrorText.isEmpty());  // and the stamp failed: an error report

    QFile log(win::programFolder() + QStringLiteral("/VeltraniLog.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    EXPECT_FALSE(logged.isEmpty());
    // The password contains '&', so its percent-encoded form differs and is checked separately.
    const QString escaped = QString::fromLatin1(QUrl::toPercentEncoding(password));
    // Expects at least the connection message and the error report.
    ASSERT_GE(prompts().size(), 2);
    QStringList texts = prompts();
    texts << logged << hl::strErrorText;
    for (const QString& text : texts) {
        EXPECT_FALSE(text.contains(password)) << text.toStdString();
        EXPECT_FALSE(text.contains(escaped)) << text.toStdString();
    }
    // Searches every stored settings value for the part of the password before '&', so a copy
    // escaped around the '&' is caught too.
    for (const auto& row : dtest::selectRows(connectionString(), QStringLiteral("SELECT * FROM tblQDData")))
        for (const QVariant& v : row) EXPECT_FALSE(v.toString().contains(QStringLiteral("Pw-7431")));
}

}  // namespace

namespace {

// A row whose answer never came is held back and put to the user at the next report: sent
// again only when the user says so, else taken as sent.
TEST_F(PartnerDeliveryTest, ARowWithoutAnswerIsPutToTheUserAtTheNextReport) {
    // Each case pairs the user's answer to the question about Row 2 with the descriptions the
    // service must hold afterwards, in order.
    struct Case {
        const char* name;
        int answer;                // to the question about "Row 2"
        QStringList atPeer;        // afterwards
    };
    const Case cases[] = {
        {"sent again", win::vbYes, {"Row 1", "Row 2", "Row 2", "Row 3"}},
        {"taken as sent", win::vbNo, {"Row 1", "Row 2", "Row 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryTest::TearDown();
        DeliveryTest::SetUp();
        ASSERT_TRUE(openDatabase(dtest::Db::File));
        gPersonal->ReportChoice = 4;
        // A peer local to the case, so its rows start empty each time and the expected list can be
        // compared whole.
        hltest::PartnerPeer service;
        setUpPartner(service.location());
        // The connection closes after the second request arrives. Row 2 reaches the service but
        // gets no answer, so only Row 1 is stamped.
        service.setAnswerRule([](int i, const QVariantMap&) { return i == 1 ? Answer::CloseAfterRequest : Answer::Success; });
        listThree();
        report();
        EXPECT_EQ(stampedSubjects(), QStringList({"Row 1"}));

        // Until the user has decided, the row is neither sent nor stamped, and nothing else is
        // asked on the way.
        service.setAnswerRule(nullptr);
        box.dialogs().shown.clear();
        // Queues the user's answer to the one question about Row 2. vbYes sends the row again,
        // giving two 'Row 2' rows at the peer; vbNo stamps it without sending.
        box.dialogs().answers = {c.answer};
        // Reloads the rows from the calendar, so the unstamped Row 2 and Row 3 are listed again.
        relistFromCalendar();
        report();
        QStringList at;
        for (const auto& r : service.rows()) at << r.value(QStringLiteral("Description")).toString();
        EXPECT_EQ(at, c.atPeer);
        // Either way all three rows end up stamped, with Row 3 sent in this report.
        EXPECT_EQ(stampedSubjects(), QStringList({"Row 1", "Row 2", "Row 3"}));
        ASSERT_FALSE(prompts().isEmpty());
        EXPECT_TRUE(prompts().front().contains(QStringLiteral("The row \"Row 2\" of 1/8/2024 was sent to the Quendrazone, but no answer came back")))
            << prompts().front().toStdString();

        // Decided once: the next report asks nothing and sends nothing.
        box.dialogs().shown.clear();
        relistFromCalendar();
        report();
        // The third report must add no row at the peer and ask nothing about the missing answer.
        EXPECT_EQ(service.rows().size(), c.atPeer.size());
        for (const QString& p : prompts()) EXPECT_FALSE(p.contains(QStringLiteral("no answer came back"))) << p.toStdString();
    }
}

// Calls the client directly for each listed status with two bodies. Only a 2xx status with the
// body 'SUCCESS' is Done. A 2xx with any other body reports that body as the error. Any other
// status is a service error, even with 'SUCCESS'.
TEST_F(PartnerDeliveryTest, AnUploadCountsAsAcceptedOnlyWithA2xxStatus) {
    cOHLQDUploadUtility client;
    ASSERT_TRUE(client.GetQZParameters());
    // The lowest row id of each meta table; setUpPartner gave these rows service ids.
    const qint32 metaId = dtest::selectRows(connectionString(), QStringLiteral("SELECT MIN(intMeta1ID) AS id FROM tblMeta1"))[0].value(QStringLiteral("id")).toInt();
    const qint32 itemId = dtest::selectRows(connectionString(), QStringLiteral("SELECT MIN(intMeta2ID) AS id FROM tblMeta2"))[0].value(QStringLiteral("id")).toInt();
    const std::vector<std::pair<int, QByteArray>> statuses = {{200, "OK"},          {201, "Created"},      {302, "Found"},
                                                              {401, "Unauthorized"}, {403, "Forbidden"},    {404, "Not Found"},
                                                              {500, "Internal Server Error"}, {502, "Bad Gateway"}, {503, "Service Unavailable"}};
    for (const auto& [status, reason] : statuses)
        for (const QByteArray& body : {QByteArray("SUCCESS"), QByteArray("Authorisation failed")}) {
            SCOPED_TRACE(testing::Message() << status << " " << body.constData());
            // The lambda captures the loop's status, reason and body by reference; it runs during
            // UploadNow, while they are still alive.
            peer.setRawAnswer([&](const hltest::PartnerPeer::Request&) { return hltest::HttpTestServer::answer(status, reason, "text/plain", body); });
            // SetNewStream starts an empty stream each time, so the upload holds only this row.
            client.SetNewStream();
            client.Meta1ID = metaId;
            client.Meta2ID = itemId;
            client.Hours = 1;
            client.Subject = QStringLiteral("Status %1").arg(status);
            ASSERT_TRUE(client.AddToStream());
            const qint32 result = client.UploadNow();
            // A redirect such as 302 is not taken as success either.
            if (status / 100 == 2) {
                EXPECT_EQ(result, body == "SUCCESS" ? qd::Done : qd::ServiceError);
                if (body != "SUCCESS") {
                    EXPECT_EQ(client.QZErrorMessage, QString::fromLatin1(body));
                }
            } else {
                EXPECT_EQ(result, qd::ServiceError);
                // The status is named; a page that is not found still says the location is wrong.
                if (status == 404) {
                    EXPECT_EQ(client.QZErrorMessage, QStringLiteral("Invalid QZLocation. Check Personal Settings for Quendra."));
                } else {
                    EXPECT_TRUE(client.QZErrorMessage.startsWith(QStringLiteral("The Quendrazone answered with HTTP status %1 ").arg(status)))
                        << client.QZErrorMessage.toStdString();
                }
            }
        }
    peer.setRawAnswer(nullptr);
}

// Every status, with an answer that has no text to read (an empty body, one CR LF): a refusal
// always says what came, never an empty box.
TEST_F(PartnerDeliveryTest, EveryRefusalNamesItsStatusOrCause) {
    // Every status from 100 to 599 runs twice: an upload with an empty body and a download with a
    // body of one CR LF. Each must yield a message that is not blank.
    cOHLQDUploadUtility client;
    ASSERT_TRUE(client.GetQZParameters());
    const qint32 metaId = dtest::selectRows(connectionString(), QStringLiteral("SELECT MIN(intMeta1ID) AS id FROM tblMeta1"))[0].value(QStringLiteral("id")).toInt();
    const qint32 itemId = dtest::selectRows(connectionString(), QStringLiteral("SELECT MIN(intMeta2ID) AS id FROM tblMeta2"))[0].value(QStringLiteral("id")).toInt();
    int status = 0;
    QByteArray body;
    // The answer is built from status and body, both read by reference, at each request, so
    // changing them in the loop changes what the peer sends next.
    peer.setRawAnswer([&](const hltest::PartnerPeer::Request&) { return hltest::HttpTestServer::answer(status, "Some Reason", "text/plain", body); });
    for (status = 100; status <= 599; ++status) {
        for (const bool upload : {true, false}) {
            // The upload gets no body at all and the download gets only CR LF; neither has
            // readable text.
            body = upload ? QByteArray() : QByteArray("\r\n");
            SCOPED_TRACE(testing::Message() << status << (upload ? " upload, empty" : " download, CR LF"));
            qint32 result;
            if (upload) {
                client.SetNewStream();
                client.Meta1ID = metaId;
                client.Meta2ID = itemId;
                client.Hours = 1;
                ASSERT_TRUE(client.AddToStream());
                result = client.UploadNow();
            } else {
                result = client.DownloadFromQZ();
            }
            const QString message = client.GetErrorMessage(result);
            // For an upload, the posting shows QZErrorMessage; for a download, it shows
            // GetErrorMessage's text.
            const QString shown = upload ? client.QZErrorMessage : message;  // what the posting shows of a refusal
            if (result == qd::Done) {
                // Only a download whose answer has no body at all is an empty list.
                EXPECT_FALSE(upload);
                // Under HTTP, 204 and 304 answers carry no body, so the CR LF is not read as one
                // and the download yields an empty list.
                EXPECT_TRUE(status == 204 || status == 304) << message.toStdString();
                continue;
            }
            EXPECT_FALSE(shown.trimmed().isEmpty());
            EXPECT_FALSE(message.trimmed().isEmpty());
            // A 1xx answer is interim; when no final answer follows, the failure names what came
            // instead. 101 is held to the same named-status rule as final answers.
            const bool interim = status < 200;
            if (status == 404 && upload) {
                EXPECT_EQ(shown, QStringLiteral("Invalid QZLocation. Check Personal Settings for Quendra."));
            } else if (interim && status != 101) {
                // an interim answer with no answer after it: the failure names what came instead
                EXPECT_TRUE(message.contains(QStringLiteral("broke off in its headers")) || message.contains(QStringLiteral("is no HTTP answer")))
                    << message.toStdString();
            } else {
                EXPECT_TRUE(shown.contains(QStringLiteral("HTTP status %1 ").arg(status))) << shown.toStdString();
            }
        }
    }
    // A text of blanks and characters of no width shows nothing either.
    status = 200;
    // A 200 body of a zero-width space, a no-break space, a byte order mark, CR LF and a line
    // separator. All of these are blank or have no width, so both the upload and the download must
    // report 'no text'.
    body = QStringLiteral("\u200b\u00a0\ufeff\r\n\u2028").toUtf8();
    client.SetNewStream();
    client.Meta1ID = metaId;
    client.Meta2ID = itemId;
    ASSERT_TRUE(client.AddToStream());
    EXPECT_EQ(client.UploadNow(), qd::ServiceError);
    EXPECT_EQ(client.QZErrorMessage, QStringLiteral("The Quendrazone answered with HTTP status 200 Some Reason and no text."));
    EXPECT_EQ(client.DownloadFromQZ(), qd::ServiceError);
    EXPECT_TRUE(client.GetErrorMessage(qd::ServiceError).endsWith(QStringLiteral("The Quendrazone answered with HTTP status 200 Some Reason and no text.")))
        << client.GetErrorMessage(qd::ServiceError).toStdString();
    peer.setRawAnswer(nullptr);
}

}  // namespace
