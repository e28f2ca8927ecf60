// hl-partner-setup as a process: the settings row, the password in the user's store, the
// personal report choice 4 and the first download from the partner service's peer.
#include "common/runtime/program.h"
#include "common/runtime/registryentry.h"
#include "common/settings/dbcode.h"
#include "common/settings/schema.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/ado/recordset.h"
#include "platform/quickbooks/company.h"
#include "reporting/partner/qdclient.h"
#include "tests/support/partnerpeer.h"
#include "tests/support/seams.h"
#include "tests/support/secretleak.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// exitCode stays -1 when the program did not end within the wait, and out and err are then empty,
// so every exit code check of the tests fails on a hung run.
struct SetupRun {
    int exitCode = -1;
    QString out, err;
};

// Starts the set-up program with the sandbox's registry, program, temp and documents folders and
// its QuickBooks settings file, writes input to the program's standard input, then waits for its
// end. The names in extraEnv are inserted before the sandbox's own, so a same-named sandbox entry
// wins over them.
SetupRun runSetup(const hltest::Sandbox& box, const QStringList& args, const QByteArray& input,
                  const QList<QPair<QString, QString>>& extraEnv = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both certificate variables are dropped from the inherited environment, so only extraEnv can
    // name an authority; the trust test depends on a run without them seeing the system's
    // authorities alone.
    env.remove(QStringLiteral("SSL_CERT_FILE"));
    env.remove(QStringLiteral("SSL_CERT_DIR"));
    for (const auto& [name, value] : extraEnv) env.insert(name, value);
    env.insert(QStringLiteral("HORALIND_REGISTRY_DIR"), const_cast<hltest::Sandbox&>(box).registryFolder());
    env.insert(QStringLiteral("HORALIND_PROGRAM_DIR"), const_cast<hltest::Sandbox&>(box).programFolder());
    env.insert(QStringLiteral("HORALIND_TEMP_DIR"), const_cast<hltest::Sandbox&>(box).tempFolder());
    env.insert(QStringLiteral("HORALIND_DOCUMENTS_DIR"), const_cast<hltest::Sandbox&>(box).documentsFolder());
    env.insert(QStringLiteral("HL_QUICKBOOKS_CONFIG"), const_cast<hltest::Sandbox&>(box).root() + QStringLiteral("/quickbooks.conf"));
    // With no display the Qt offscreen platform is chosen, so a program that needs a GUI platform
    // can still start on a headless machine.
    if (!env.contains(QStringLiteral("DISPLAY"))) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PARTNER_SETUP_PROGRAM), args);
    p.write(input);
    // Closing the channel gives the program end of input after the one line, so input "\n" reaches
    // it as an empty password rather than leaving it waiting.
    p.closeWriteChannel();
    SetupRun r;
    // On timeout the process is killed and the result is returned with exitCode -1 and no output
    // read.
    if (!p.waitForFinished(60000)) {
        p.kill();
        return r;
    }
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Each row comes back as its field values in the order of the SELECT, so callers index columns by
// their position in the query; the connection is opened and closed on every call.
QList<QVariantList> select(const QString& path, const QString& sql) {
    auto c = ado::Connection::create();
    c->Open(hl::fncAccessConnectionString(path));
    auto rs = c->Execute(sql);
    QList<QVariantList> rows;
    while (!rs->Eof()) {
        QVariantList row;
        for (int i = 0; i < rs->Fields().Count(); ++i) row << rs->Fields(i).Value();
        rows << row;
        rs->MoveNext();
    }
    c->Close();
    return rows;
}

// Runs the set-up three ways against one peer: with no personal settings, with report choice 2 in
// the registry, and then with bad input that must leave the first run's settings row in place.
TEST(PartnerSetup, WritesTheSettingsMakesTarget4AndDownloads) {
    hltest::Sandbox box;
    hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
    const QString folder = box.root() + QStringLiteral("/reports");
    QDir().mkpath(folder);
    const QString db = folder + QStringLiteral("/Horalind3.mdb");
    ASSERT_TRUE(hl::subCreateHLDatabase(db));
    {
        auto c = ado::Connection::create();
        c->Open(hl::fncAccessConnectionString(db));
        c->Execute(QStringLiteral("INSERT INTO tblMeta1 (strName) VALUES ('Acme')"));
        c->Close();
    }
    hltest::PartnerPeer peer;
    peer.setCredentials(QStringLiteral("S1"), QStringLiteral("anna"), QStringLiteral("Pw&7 x"));
    // The answer holds a customer:project block that adds Acme:Web with project id 501 and a
    // service item block; the check on tblMeta1 below finds that row after the successful run.
    peer.setDownloadAnswer("CP\r\nSELECT COUNT(*) FROM tblMeta1 WHERE lngProjId = 501\r\n"
                           "INSERT INTO tblMeta1 (strName, lngProjId) VALUES ('Acme:Web', 501)\r\n\r\n"
                           "SI\r\nSELECT 1\r\n\r\nUPDATE tblMeta2 SET lngItemId = 7 WHERE lngItemId = -1");
    // No --kind is given; the settings row checked below then holds ServerName "0".
    const QStringList args = {QStringLiteral("--folder"), folder, QStringLiteral("--location"), peer.location(),
                              QStringLiteral("--user"), QStringLiteral("anna")};

    // Without personal settings nothing is written.
    SetupRun r = runSetup(box, args, "Pw&7 x\n");
    // The refusal comes before any contact with the peer, so the peer has no request.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("no personal settings"))) << r.err.toStdString();
    EXPECT_TRUE(peer.requests().isEmpty());

    hl::subSaveRegistryValue(QStringLiteral("Settings"), QStringLiteral("ReportChoice"), QStringLiteral("2"));
    r = runSetup(box, args, "Pw&7 x\n");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Download Completed.\n\n1 Customer:Projects added/updated from QZ.\n1 Service Items"))) << r.out.toStdString();
    // The peer's location is not https, so the run goes on with a warning rather than a refusal.
    EXPECT_TRUE(r.err.contains(QStringLiteral("warning: the address is not https"))) << r.err.toStdString();
    EXPECT_FALSE(QString(r.out + r.err).contains(QStringLiteral("Pw&7")));

    EXPECT_EQ(hl::fncReadRegistryValue(QStringLiteral("Settings"), QStringLiteral("ReportChoice"), QString()), "4");
    EXPECT_EQ(hl::fncReadRegistryValue(QStringLiteral("Settings"), QStringLiteral("ReportValue"), QString()), folder + QLatin1Char('/'));
    const auto settings = select(db, QStringLiteral("SELECT QZLocation, UserId, Password, ServerName, LastSyncDate FROM tblQDData"));
    ASSERT_EQ(settings.size(), 1);
    EXPECT_EQ(settings[0][0].toString(), peer.location());
    EXPECT_EQ(settings[0][1].toString(), "anna");
    // The Password column of the row stays empty.
    EXPECT_EQ(settings[0][2].toString(), "");
    EXPECT_EQ(settings[0][3].toString(), "0");
    EXPECT_FALSE(settings[0][4].isNull());
    EXPECT_EQ(select(db, QStringLiteral("SELECT strName FROM tblMeta1 WHERE lngProjId = 501")).size(), 1);
    ASSERT_EQ(peer.requests().size(), 1);
    // FullyDecoded turns the percent-encoding back, so the ampersand and space of "Pw&7 x" must
    // arrive exactly as typed; a raw & would otherwise split the query into another item.
    EXPECT_EQ(peer.requests()[0].query.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded), "Pw&7 x");

    // A wrong password: the service's refusal, and the download changed nothing.
    r = runSetup(box, args, "wrong\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Authorisation failed"))) << r.err.toStdString();
    // No password, and an address without a site code: nothing is written.
    r = runSetup(box, args, "\n");
    EXPECT_EQ(r.exitCode, 1);
    // The same folder and user with an https address that carries no site code; exit 1, and the
    // row still names the peer from the successful run.
    r = runSetup(box, {QStringLiteral("--folder"), folder, QStringLiteral("--location"), QStringLiteral("https://qz.example/"),
                       QStringLiteral("--user"), QStringLiteral("anna")}, "x\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(select(db, QStringLiteral("SELECT QZLocation FROM tblQDData"))[0][0].toString(), peer.location());
}

// Each case is one run with its own arguments and no input; a case with serverName nullptr must
// leave the settings rows exactly as they were, and any other case must leave one row with the
// given server name, location and user and report choice 4.
TEST(PartnerSetup, QuickBooksKindsNameTheCompanyFileOrTheServerAndTheUser) {
    hltest::Sandbox box;
    hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
    const QString folder = box.root() + QStringLiteral("/reports");
    QDir().mkpath(folder);
    const QString db = folder + QStringLiteral("/Horalind3.mdb");
    ASSERT_TRUE(hl::subCreateHLDatabase(db));
    hl::subAddQDFields(db);
    hl::subSaveRegistryValue(QStringLiteral("Settings"), QStringLiteral("ReportChoice"), QStringLiteral("2"));
    const QString company = box.root() + QStringLiteral("/Berg.qbw");
    qb::Company::file(company, true);
    const QString notCompany = box.writeFile(QStringLiteral("plain.txt"), "text");
    const QString settingsQuery = QStringLiteral("SELECT ServerName, QZLocation, UserId FROM tblQDData");

    struct Case {
        const char* name;
        QStringList args;
        int exitCode;
        const char* serverName;  // after the run; nullptr: no settings row changed
        QString location;
    };
    const QStringList base = {QStringLiteral("--folder"), folder, QStringLiteral("--user"), QStringLiteral("Anna O'Neil")};
    const std::vector<Case> cases = {
        {"no company file", base + QStringList{"--kind", "1", "--company", notCompany}, 1, nullptr, {}},
        {"kind 7", base + QStringList{"--kind", "7"}, 2, nullptr, {}},
        {"kind 1", base + QStringList{"--kind", "1", "--company", company}, 0, "1", company},
        {"kind 2", base + QStringList{"--kind", "2"}, 0, "2", QString()},
    };
    // The cases share one database and registry, so their order matters: the two failing cases run
    // before any settings row exists, and kind 2 runs over the row that kind 1 wrote.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = select(db, settingsQuery);
        const SetupRun r = runSetup(box, c.args, "");
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        const auto after = select(db, settingsQuery);
        if (!c.serverName) {
            // Compares whole lists of rows, so a failing case that added, removed or changed any
            // row fails here.
            EXPECT_EQ(after, before);
            continue;
        }
        ASSERT_EQ(after.size(), 1);
        EXPECT_EQ(after[0][0].toString(), QString::fromLatin1(c.serverName));
        EXPECT_EQ(after[0][1].toString(), c.location);
        EXPECT_EQ(after[0][2].toString(), QStringLiteral("Anna O'Neil"));
        EXPECT_EQ(hl::fncReadRegistryValue(QStringLiteral("Settings"), QStringLiteral("ReportChoice"), QString()), "4");
    }
}

// The report folder with its database and personal settings (report choice 2), for a set-up.
struct SetupFolder {
    // ok records whether the database was made, for the test to assert on; the QD fields are added
    // and report choice 2 is saved with a ReportValue that is not this folder.
    explicit SetupFolder(hltest::Sandbox& box) {
        hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
        folder = box.root() + QStringLiteral("/reports");
        QDir().mkpath(folder);
        db = folder + QStringLiteral("/Horalind3.mdb");
        ok = hl::subCreateHLDatabase(db);
        hl::subAddQDFields(db);
        hl::subSaveRegistryValue(QStringLiteral("Settings"), QStringLiteral("ReportChoice"), QStringLiteral("2"));
        hl::subSaveRegistryValue(QStringLiteral("Settings"), QStringLiteral("ReportValue"), QStringLiteral("/srv/reports/"));
    }
    // Every set-up of these tests uses user anna; only the peer's location changes.
    QStringList args(const QString& location) const {
        return {QStringLiteral("--folder"), folder, QStringLiteral("--location"), location, QStringLiteral("--user"), QStringLiteral("anna")};
    }
    QString folder, db;
    bool ok = false;
};

// The settings as stored: the settings row and every file of the user's registry store.
QString settingsSnapshot(hltest::Sandbox& box, const QString& db) {
    // Every field of every settings row is joined with '|', then each registry file is appended as
    // path=hex content; the paths are sorted so two snapshots of the same state give equal
    // strings, and hex keeps binary bytes exact.
    QString out;
    for (const auto& row : select(db, QStringLiteral("SELECT * FROM tblQDData")))
        for (const QVariant& v : row) out += v.toString() + QLatin1Char('|');
    QDirIterator it(box.registryFolder(), QDir::Files, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext()) files << it.next();
    files.sort();
    for (const QString& f : files) {
        QFile file(f);
        file.open(QIODevice::ReadOnly);
        out += QLatin1Char('\n') + f + QLatin1Char('=') + QString::fromLatin1(file.readAll().toHex());
    }
    return out;
}

// A set-up that worked is taken as the state to keep; each failing run must end with exit code 1,
// say that nothing was changed, show none of the password and leave the snapshot equal to that
// state.
TEST(PartnerSetup, AFailedSetUpChangesNothingAndNeverShowsThePassword) {
    hltest::Sandbox box;
    SetupFolder setup(box);
    ASSERT_TRUE(setup.ok);
    QString certificate, key;
    ASSERT_TRUE(hltest::PartnerPeer::makeCertificate(box.root(), &certificate, &key));
    hltest::PartnerPeer peer;
    hltest::PartnerPeer selfSigned(certificate, key);
    QString unreachable;
    {
        // The peer is destroyed when this block ends, so its recorded location no longer has this
        // peer answering there.
        hltest::PartnerPeer gone;
        unreachable = gone.location();
    }
    // An earlier set-up that worked.
    peer.setCredentials(QStringLiteral("S1"), QStringLiteral("anna"), QStringLiteral("earlier"));
    SetupRun r = runSetup(box, setup.args(peer.location()), "earlier\n");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString before = settingsSnapshot(box, setup.db);
    ASSERT_TRUE(before.contains(peer.location()));

    struct Failure {
        const char* name;
        hltest::PartnerPeer::Failure how;
        QString location;
    };
    const std::vector<Failure> failures = {
        {"wrong password", hltest::PartnerPeer::Failure::None, peer.location()},
        {"garbage", hltest::PartnerPeer::Failure::Garbage, peer.location()},
        {"500 page echoing the request", hltest::PartnerPeer::Failure::EchoServerError, peer.location()},
        {"closed", hltest::PartnerPeer::Failure::Close, peer.location()},
        {"unreachable", hltest::PartnerPeer::Failure::None, unreachable},
        {"refused certificate", hltest::PartnerPeer::Failure::None, selfSigned.location()},
    };
    const QStringList passwords = hltest::secretTable();
    // Each password runs with failure 2, the page echoing the request, and with failure i % 6:
    // password 0 runs failures 0 and 2, password 3 runs failures 3 and 2, and password 2 runs
    // failure 2 only once, as k == 2 meets both conditions.
    for (qsizetype i = 0; i < passwords.size(); ++i) {
        const QString& password = passwords[i];
        for (qsizetype k = 0; k < qsizetype(failures.size()); ++k) {
            // Every password through the page that echoes the request, and each failure with
            // some of them.
            if (k != 2 && k != i % qsizetype(failures.size())) continue;
            const Failure& f = failures[size_t(k)];
            SCOPED_TRACE(QStringLiteral("%1 with %2").arg(QLatin1String(f.name), password).toStdString());
            // The failure is set only on the peer; the unreachable and self-signed cases go to
            // other locations, where it has no effect.
            peer.setFailure(f.how);
            r = runSetup(box, setup.args(f.location), password.toUtf8() + '\n');
            EXPECT_EQ(r.exitCode, 1) << r.out.toStdString() << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QStringLiteral("nothing was changed"))) << r.err.toStdString();
            // secretLeak returns the part of the password found in the text, or an empty string
            // when none is shown.
            const QString leak = hltest::secretLeak(r.out + r.err, password);
            EXPECT_TRUE(leak.isEmpty()) << "shows \"" << leak.toStdString() << "\" in: " << QString(r.out + r.err).toStdString();
            EXPECT_EQ(settingsSnapshot(box, setup.db), before);
        }
    }
}

// A database without the partner-service schema: the failed first set-up leaves the columns and
// table it added and must name each of them, not claim that nothing was changed.
TEST(PartnerSetup, AFailedFirstSetUpNamesTheEmptySchemaPiecesItLeft) {
    hltest::Sandbox box;
    hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
    const QString folder = box.root() + QStringLiteral("/reports");
    QDir().mkpath(folder);
    const QString db = folder + QStringLiteral("/Horalind3.mdb");
    ASSERT_TRUE(hl::subCreateHLDatabase(db));  // without the partner-service schema
    hl::subSaveRegistryValue(QStringLiteral("Settings"), QStringLiteral("ReportChoice"), QStringLiteral("2"));
    hltest::PartnerPeer peer;
    peer.setCredentials(QStringLiteral("S1"), QStringLiteral("anna"), QStringLiteral("right"));
    const QStringList args = {QStringLiteral("--folder"), folder, QStringLiteral("--location"), peer.location(),
                              QStringLiteral("--user"), QStringLiteral("anna")};

    SetupRun r = runSetup(box, args, "wrong\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.err.contains(QStringLiteral("nothing was changed"))) << r.err.toStdString();
    for (const char* piece : {"tblMeta1.lngProjId", "tblMeta1.txtEditSequence", "tblMeta1.txtListId", "tblMeta2.lngItemId",
                              "tblMeta2.txtEditSequence", "tblMeta2.txtListId", "tblQDdata"})
        EXPECT_TRUE(r.err.contains(QLatin1String(piece))) << piece << " in " << r.err.toStdString();
    // The added table holds no row and report choice 2 is kept, so only the schema pieces remain
    // from the failed run.
    EXPECT_TRUE(select(db, QStringLiteral("SELECT * FROM tblQDData")).isEmpty());
    EXPECT_EQ(hl::fncReadRegistryValue(QStringLiteral("Settings"), QStringLiteral("ReportChoice"), QString()), "2");

    // The next failure finds them and changes nothing.
    r = runSetup(box, args, "wrong\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("nothing was changed"))) << r.err.toStdString();
}

// One peer has a certificate signed by a private authority, another a self-signed one; the
// authority is trusted only when SSL_CERT_FILE names its file or SSL_CERT_DIR lists a folder that
// holds it.
TEST(PartnerSetup, TrustsAPrivateAuthorityNamedInTheSystemsVariables) {
    hltest::Sandbox box;
    SetupFolder setup(box);
    ASSERT_TRUE(setup.ok);
    const QString authorities = box.root() + QStringLiteral("/authorities");
    QDir().mkpath(authorities);
    const QString own = box.root() + QStringLiteral("/selfsigned");
    QDir().mkpath(own);
    QString authority, certificate, key, selfSignedCertificate, selfSignedKey;
    ASSERT_TRUE(hltest::PartnerPeer::makeAuthorityCertificate(box.root(), &authority, &certificate, &key));
    ASSERT_TRUE(hltest::PartnerPeer::makeCertificate(own, &selfSignedCertificate, &selfSignedKey));
    ASSERT_TRUE(QFile::copy(authority, authorities + QStringLiteral("/authority.pem")));
    hltest::PartnerPeer signedPeer(certificate, key);
    hltest::PartnerPeer selfSigned(selfSignedCertificate, selfSignedKey);
    signedPeer.setCredentials(QStringLiteral("S1"), QStringLiteral("anna"), QStringLiteral("Qzx Jkw"));

    // Not trusted by the system: refused before anything is sent.
    SetupRun r = runSetup(box, setup.args(signedPeer.location()), "Qzx Jkw\n");
    EXPECT_EQ(r.exitCode, 1);
    // The refusal happens during the connection, so the peer records no request.
    EXPECT_TRUE(signedPeer.requests().isEmpty());
    // Named by SSL_CERT_FILE, or in a folder of SSL_CERT_DIR: trusted.
    r = runSetup(box, setup.args(signedPeer.location()), "Qzx Jkw\n", {{QStringLiteral("SSL_CERT_FILE"), authority}});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = runSetup(box, setup.args(signedPeer.location()), "Qzx Jkw\n",
                 {{QStringLiteral("SSL_CERT_DIR"), QStringLiteral("/nonexistent:") + authorities}});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Two requests in all, one from each trusted run; the first, refused run added none.
    EXPECT_EQ(signedPeer.requests().size(), 2);
    // A self-signed certificate stays refused.
    r = runSetup(box, setup.args(selfSigned.location()), "Qzx Jkw\n", {{QStringLiteral("SSL_CERT_FILE"), authority}});
    // Naming the authority does not make a certificate it did not sign trusted.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(selfSigned.requests().isEmpty());
}

}  // namespace
