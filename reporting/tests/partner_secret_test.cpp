// The partner password through every failure of an upload and a download: no piece of it
// in any message, error text or log line, whatever characters it holds and whatever the
// service answers - its answer pages included.
#include "common/runtime/errorhandling.h"
#include "platform/http/http.h"
#include "platform/win/folders.h"
#include "reporting/partner/qdclient.h"
#include "reporting/partner/qdwindows.h"
#include "reporting/tests/delivery_fixture.h"
#include "tests/support/partnerpeer.h"
#include "tests/support/secretleak.h"

#include <QFile>

using namespace hl;

namespace {

class PartnerSecretTest : public dtest::DeliveryTest {
protected:
    void SetUp() override {
        DeliveryTest::SetUp();
        ASSERT_TRUE(openDatabase(dtest::Db::File));
        blnLogToFile = true;
        http::setDefaultTimeout(400);
    }
    void TearDown() override {
        http::setDefaultTimeout(-1);
        blnLogToFile = false;
        DeliveryTest::TearDown();
    }

    // Everything the user or the log got to see of one operation.
    QString seen(const cOHLQDUploadUtility& client, qint32 code) {
        QString all = client.GetErrorMessage(code) + QLatin1Char('\n') + client.QZErrorMessage + QLatin1Char('\n');
        for (const auto& shown : box.dialogs().shown) all += shown.prompt + QLatin1Char('\n');
        QFile log(win::programFolder() + QStringLiteral("/VeltraniLog.txt"));
        if (log.open(QIODevice::ReadOnly)) all += QString::fromUtf8(log.readAll());
        return all;
    }
};

TEST_F(PartnerSecretTest, NoPieceOfThePasswordInAnyMessageOrLog) {
    QString certificate, key;
    ASSERT_TRUE(hltest::PartnerPeer::makeCertificate(box.root(), &certificate, &key));
    hltest::PartnerPeer peer;
    hltest::PartnerPeer securePeer(certificate, key);
    QString refusedLocation;
    {
        hltest::PartnerPeer gone;
        refusedLocation = gone.location();
    }
    struct Failure {
        const char* name;
        hltest::PartnerPeer::Failure how;
        QString location;
    };
    const std::vector<Failure> failures = {
        {"time-out", hltest::PartnerPeer::Failure::Hold, peer.location()},
        {"garbage", hltest::PartnerPeer::Failure::Garbage, peer.location()},
        {"500 page echoing the request", hltest::PartnerPeer::Failure::EchoServerError, peer.location()},
        {"closed", hltest::PartnerPeer::Failure::Close, peer.location()},
        {"refused", hltest::PartnerPeer::Failure::None, refusedLocation},
        {"bad certificate", hltest::PartnerPeer::Failure::None, securePeer.location()},
    };

    cOHLQDUploadUtility client;
    client.GetQZParameters();  // adds the partner schema
    execute(QStringLiteral("UPDATE tblMeta1 SET lngProjId = 5"));
    execute(QStringLiteral("UPDATE tblMeta2 SET lngItemId = 6"));
    const qint32 metaId = dtest::selectRows(connectionString(), QStringLiteral("SELECT MIN(intMeta1ID) AS id FROM tblMeta1"))[0].value(QStringLiteral("id")).toInt();
    const qint32 itemId = dtest::selectRows(connectionString(), QStringLiteral("SELECT MIN(intMeta2ID) AS id FROM tblMeta2"))[0].value(QStringLiteral("id")).toInt();

    for (const QString& password : hltest::secretTable()) {
        for (const Failure& f : failures) {
            SCOPED_TRACE(QStringLiteral("%1 with %2").arg(QLatin1String(f.name), password).toStdString());
            peer.setFailure(f.how);
            for (const bool upload : {true, false}) {
                SCOPED_TRACE(upload ? "upload" : "download");
                box.dialogs().shown.clear();
                QFile::remove(win::programFolder() + QStringLiteral("/VeltraniLog.txt"));
                client.QZLocation = f.location;
                client.UserID = QStringLiteral("anna");
                client.PassWord = password;
                client.QZErrorMessage.clear();
                qint32 code;
                if (upload) {
                    client.SetNewStream();
                    client.Meta1ID = metaId;
                    client.Meta2ID = itemId;
                    client.Hours = 1.5;
                    client.Subject = QStringLiteral("O'Neil & Co");
                    ASSERT_TRUE(client.AddToStream());
                    code = client.UploadNow();
                } else {
                    code = client.DownloadFromQZ();
                }
                EXPECT_NE(code, qd::Done);
                const QString text = seen(client, code);
                EXPECT_FALSE(text.trimmed().isEmpty());
                const QString leak = hltest::secretLeak(text, password);
                EXPECT_TRUE(leak.isEmpty()) << "shows \"" << leak.toStdString() << "\" in: " << text.toStdString();
            }
        }
    }
}

TEST(PartnerRedaction, EveryFormOfAKeptSecretIsHidden) {
    const QString secret = QStringLiteral("Qz&x J=k%w+\"<>");
    fncKeepSecret(secret);
    const QUrl url = fncUploadAddress(QStringLiteral("http://127.0.0.1:1/qz/ohlqdlogin.asp?sitecode=S1"), QStringLiteral("anna"), secret);
    const QStringList texts = {url.toString(), url.toDisplayString(), QString::fromLatin1(url.toEncoded()),
                               secret.toHtmlEscaped(), QStringLiteral("password = ") + secret + QStringLiteral(" (echoed)"),
                               QString::fromLatin1(url.toEncoded()).toLower()};
    for (const QString& t : texts) {
        SCOPED_TRACE(t.toStdString());
        const QString shown = fncRedactAddress(t);
        EXPECT_TRUE(hltest::secretLeak(shown, secret).isEmpty()) << shown.toStdString();
    }
    // Every password of the table in base64, alone, after a user name as a basic
    // authorisation carries it, and in the URL alphabet.
    for (const QString& password : hltest::secretTable()) {
        SCOPED_TRACE(password.toStdString());
        fncKeepSecret(password);
        const QByteArray bytes = password.toUtf8();
        for (const QByteArray& plain : QList<QByteArray>{bytes, "anna:" + bytes, "o'neil:" + bytes, "ab:" + bytes}) {
            for (const auto options : {QByteArray::Base64Options(QByteArray::Base64Encoding),
                                       QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals}) {
                const QString shown = fncRedactAddress(QStringLiteral("Authorization: Basic ") + QString::fromLatin1(plain.toBase64(options)) +
                                                       QStringLiteral(" was refused"));
                EXPECT_TRUE(hltest::secretLeak(shown, password).isEmpty()) << shown.toStdString();
                EXPECT_TRUE(shown.startsWith(QStringLiteral("Authorization: Basic ")) && shown.endsWith(QStringLiteral(" was refused")))
                    << shown.toStdString();
            }
        }
    }

    // Unknown passwords in an address are hidden up to the next "&".
    EXPECT_EQ(fncRedactAddress(QStringLiteral("GET /x?userid=anna&password=Kw%20Jx&lastsyncdate=1")),
              QStringLiteral("GET /x?userid=anna&password=****&lastsyncdate=1"));
}

}  // namespace
