// Every file the suite writes, written once more on a full disk (a small tmpfs that is filled
// to its last byte): the old file stays byte for byte, the failure is said, nothing reports
// success; with the space given back the same writers write again.
#include "settings_fixture.h"

#include "common/runtime/filehandling.h"
#include "common/runtime/registryentry.h"
#include "common/settings/dbcode.h"
#include "common/settings/outlookcode.h"
#include "common/settings/personalsettings.h"
#include "common/settings/settingsappointment.h"
#include "platform/ado/recordset.h"
#include "platform/ado/stream.h"
#include "platform/olap/cube.h"
#include "platform/outlook/application.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/constants.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/outlook/mailbox.h"
#include "platform/outlook/mailitem.h"
#include "platform/outlook/namespace.h"
#include "platform/owc/gifwriter.h"
#include "platform/quickbooks/settings.h"
#include "platform/win/filewrite.h"
#include "platform/win/folders.h"
#include "tests/support/fulldisk.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <functional>

using namespace hl;

namespace {

// The files under a folder with their bytes (the disk's filler left out).
QMap<QString, QByteArray> filesUnder(const QString& folder) {
    // Keys are full paths, so comparing two results finds a file added, a file removed and a file
    // whose bytes changed. Hidden and system files are included so that a leftover dot file from a
    // failed write also shows up. The filler is skipped because fill() creates it and free()
    // removes it. A file that cannot be opened is still listed, with a marker in place of its
    // bytes, so it is not mistaken for a missing one.
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String("/.filler"))) continue;
        QFile f(path);
        out.insert(path, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
    }
    return out;
}

// An unopenable or missing file gives an empty array; content() is never empty (its text repeated
// 40 times), so a holds check on a missing file fails.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A text of some length that says which round wrote it.
QString content(int round) { return QStringLiteral("round %1 O'Neil & Co. Zürich ").arg(round).repeated(40); }

// The width and the hue both depend on the round, so each round encodes to different bytes. Round
// 1 is 61 pixels wide with hue 40; round 3 is 63 pixels wide with hue 120 (3 × 40 mod 360).
QImage picture(int round) {
    QImage image(60 + round, 40, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(round * 40 % 360, 200, 200));
    return image;
}

// What a writer told its caller: whether it reported success, and what it said of a failure
// (a thrown error, or the boxes it showed).
struct Outcome {
    // Stays false unless the write returns true; attempt() sets it false again on each caught
    // failure.
    bool success = false;
    // The thrown error's description, followed by the prompt of every box shown during this write,
    // joined without separators; empty when the write neither threw nor showed a box.
    QString said;
};

// One writer of the suite: the folder it writes in, and a write of one round that gives
// whether the writer reported success (throwing is a failure too).
struct Writer {
    // Goes into SCOPED_TRACE, so a failing expectation names the writer.
    const char* name;
    // Every file under this folder is compared byte for byte before and after the full-disk round.
    // Several writers share one folder: the calendar, the mail and the mailbox name all write
    // under the mailbox folder, and both record-set writers write under the records folder.
    QString folder;
    // Writers that return true unconditionally can report a failure only by throwing or by showing
    // a box; attempt() records both.
    std::function<bool(int round)> write;
    // After a write that succeeded: whether the round's content is what is stored.
    std::function<bool(int round)> holds;
};

// One dimension with an all level and a customer level, and a summed hours measure; kCubeInsert
// fills it from the tblHours table that cubeSource() creates.
const char* kCube =
    "CREATE CUBE [Hours] ( DIMENSION [Customer], LEVEL [All] TYPE ALL, LEVEL [Customer], "
    "MEASURE [Hours] FUNCTION SUM )";
const char* kCubeInsert = "INSERT INTO Hours([Customer], [Hours]) SELECT strCustomer, numHours FROM tblHours";

}  // namespace

// Each store a writer uses is pointed into the one small disk before anything is written: the
// registry and temp folders, and through environment variables the mailbox folder and the settings
// configuration. Filling that disk therefore affects every writer at once.
class FullDisk : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        disk = std::make_unique<hltest::FullDisk>(box.root() + QStringLiteral("/disk"));
        // Where the small disk cannot be made, whyNot() gives the reason and the test is skipped
        // instead of failed; GTEST_SKIP also returns from SetUp.
        if (!disk->whyNot().isEmpty()) GTEST_SKIP() << disk->whyNot().toStdString();
        root = disk->folder();
        win::setRegistryFolder(root + QStringLiteral("/registry"));
        win::setTempFolder(root + QStringLiteral("/temp"));
        QDir().mkpath(root + QStringLiteral("/temp"));
        // The variables are set before the session is released and started again below, so the new
        // session is started with them in place.
        qputenv("HORALIND_MAILBOX_DIR", (root + QStringLiteral("/mailbox")).toUtf8());
        qputenv("HL_QUICKBOOKS_CONFIG", (root + QStringLiteral("/quickbooks/quickbooks.conf")).toUtf8());
        // Any session left from earlier is released first, so the start below begins with none.
        releaseOutlook();
        subStartOutlook(outlook::olFolderCalendar);
        ASSERT_TRUE(gOutlookApp);
        calendar = gMAPINameSpace->GetDefaultFolder(outlook::olFolderCalendar);
        // The settings appointment is looked up in the fixture's own calendar; TearDown clears
        // this finder before it drops the calendar the lambda reads.
        setSettingsAppointmentFinder([this] { return findSettingsAppointmentIn(calendar); });
        // An appointment with the settings subject is saved while the disk still has room, so
        // writeSettingsAppointment finds an item to write into. Its start lies far ahead and its
        // duration is 1.
        auto settings = std::dynamic_pointer_cast<outlook::AppointmentItem>(calendar->Items()->Add());
        settings->setSubject(kSettingsSubject);
        settings->setStart(QDateTime(QDate(2050, 1, 1), QTime(0, 1)));
        settings->setDuration(1);
        settings->Save();
        // Fixed texts make the messages predictable. PersonalSettingsStayInStep expects its prompt
        // to begin with the second text followed by CR LF.
        LNGCHECKPERM = QStringLiteral("Check that you have the appropriate permissions!");
        LNGFAILEDSAVESETTINGS = QStringLiteral("Failed to save settings");
    }
    void TearDown() override {
        // Undoes SetUp in reverse order. The finder goes before the calendar, and the session goes
        // before the disk, so nothing still holds a file on the disk when it is removed.
        setSettingsAppointmentFinder(nullptr);
        calendar.reset();
        releaseOutlook();
        qunsetenv("HORALIND_MAILBOX_DIR");
        qunsetenv("HL_QUICKBOOKS_CONFIG");
        disk.reset();
        SettingsTest::TearDown();
    }

    // Runs a write the way its caller meets it.
    Outcome attempt(const std::function<bool()>& write) {
        // Counted before the write, so only the prompts shown during this write are added to said.
        // With 2 boxes before and 3 after, only the third prompt is added.
        const size_t boxes = box.dialogs().shown.size();
        Outcome o;
        // Only these two exception types are caught; any other exception leaves attempt() and
        // fails the test.
        try {
            o.success = write();
        } catch (const vb::Error& e) {
            o.success = false;
            o.said = e.description();
        } catch (const hltest::ProgramEnded&) {
            // The central error handler ends the program after its report.
            o.success = false;
        }
        for (size_t i = boxes; i < box.dialogs().shown.size(); ++i) o.said += box.dialogs().shown[i].prompt;
        // Clears the error state a failure leaves behind, so the next attempt starts from nothing.
        resetErrorState();
        return o;
    }

    // A small reports database (not on the full disk) for the cube.
    QString cubeSource(int round) {
        // A new file for each round, with hours round + i. Round 1 stores 1 to 300 and round 3
        // stores 3 to 302, so each round builds the cube from other data.
        const QString path = box.root() + QStringLiteral("/source%1.db").arg(round);
        {
            // The inner block destroys db and q before removeDatabase below; removing a Qt
            // connection that is still in use makes Qt warn.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fulldisk-source"));
            db.setDatabaseName(path);
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            q.exec(QStringLiteral("CREATE TABLE tblHours (strCustomer TEXT, numHours REAL)"));
            // One transaction around the 300 inserts, so the file is not committed row by row.
            db.transaction();
            for (int i = 0; i < 300; ++i)
                q.exec(QStringLiteral("INSERT INTO tblHours VALUES ('Customer %1 O''Neil', %2)").arg(i).arg(round + i));
            db.commit();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fulldisk-source"));
        // A connection text with an empty DSN and the file path as DBQ, in the form buildCubeFile
        // receives.
        return QStringLiteral("DSN=;DBQ=") + path + QLatin1Char(';');
    }

    // Creates the writers' folders while the disk still has room. Writers that write no file
    // before the full round would have nothing to compare, but the test asserts each folder holds
    // a file after round 1.
    std::vector<Writer> writers() {
        const QString settingsKey = root + QStringLiteral("/registry");
        const QString texts = root + QStringLiteral("/texts");
        const QString records = root + QStringLiteral("/records");
        const QString pictures = root + QStringLiteral("/pictures");
        const QString cubes = root + QStringLiteral("/cubes");
        const QString connection = root + QStringLiteral("/database");
        for (const QString& f : {texts, records, pictures, cubes, connection}) QDir().mkpath(f);
        // A shared holder, so every round's copy of the lambda works on the same mail item. Round
        // 1 creates the item; rounds 2 and 3 save it again instead of creating new ones.
        auto mail = std::make_shared<std::shared_ptr<outlook::MailItem>>();
        return {
            {"registry key", settingsKey,
             [](int r) {
                 // Returns true whatever happens, so a failure shows only through a thrown error
                 // or a box.
                 subSaveRegistryValue(QStringLiteral("Settings"), QStringLiteral("ReportValue"), content(r));
                 return true;
             },
             [](int r) { return fncReadRegistryValue(QStringLiteral("Settings"), QStringLiteral("ReportValue"), {}) == content(r); }},
            {"settings appointment", root + QStringLiteral("/mailbox"),
             [](int r) { return writeSettingsAppointment(content(r), QStringLiteral("Customer:A;\r\n")); },
             [this](int r) { return fncGetLongProperty(findSettingsAppointmentIn(calendar), QStringLiteral("Settings")) == content(r); }},
            {"connection file", connection,
             [connection](int r) {
                 writeConnectionFile(connection, content(r));
                 return true;
             },
             [connection](int r) { return readFile(connection + QStringLiteral("/HoralindConnection.txt")) == content(r).toUtf8(); }},
            {"text and page file", texts,
             [texts](int r) {
                 QString name = texts + QStringLiteral("/OLReportDesc.htm");
                 // fncSaveTextFile gives an empty text on failure; the last argument is passed as
                 // false.
                 return !fncSaveTextFile(name, content(r), false).isEmpty();
             },
             [texts](int r) { return readFile(texts + QStringLiteral("/OLReportDesc.htm")) == content(r).toUtf8(); }},
            {"record-set stream", records,
             [records](int r) {
                 ado::Stream s;
                 s.Open();
                 s.setCharset(QStringLiteral("utf-8"));
                 s.WriteText(content(r));
                 // adSaveCreateOverWrite replaces round 1's file, so in round 2 that same file
                 // must survive unchanged.
                 s.SaveToFile(records + QStringLiteral("/HLSettings.xml"), ado::adSaveCreateOverWrite);
                 return true;
             },
             [records](int r) { return readFile(records + QStringLiteral("/HLSettings.xml")).contains(content(r).toUtf8()); }},
            {"record-set file", records,
             [records](int r) {
                 auto rs = ado::Recordset::create();
                 rs->Fields().Append(QStringLiteral("strName"), ado::adVarWChar, 4000);
                 rs->Open();
                 rs->AddNew();
                 rs->Fields(0).setValue(content(r));
                 rs->Update();
                 // A record set is saved to a new file only.
                 rs->Save(records + QStringLiteral("/HLReport%1.xml").arg(r));
                 return true;
             },
             [records](int r) {
                 auto back = ado::Recordset::create();
                 back->Open(records + QStringLiteral("/HLReport%1.xml").arg(r));
                 return back->Fields(0).Value().toString() == content(r);
             }},
            {"QuickBooks settings", root + QStringLiteral("/quickbooks"),
             [](int r) {
                 // The round number appears twice in the server text, so rounds 1 and 3 store
                 // different values.
                 qb::setRemoteServer(QStringLiteral("host=qb%1.example port=%1").arg(r));
                 return true;
             },
             [](int r) { return qb::remoteServer() == QStringLiteral("host=qb%1.example port=%1").arg(r); }},
            {"mail", root + QStringLiteral("/mailbox"),
             [mail](int r) {
                 // The item is created only on the first call; afterwards the holder keeps it.
                 if (!*mail) *mail = std::dynamic_pointer_cast<outlook::MailItem>(gOutlookApp->CreateItem(outlook::olMailItem));
                 (*mail)->setSubject(QStringLiteral("Error report %1").arg(r));
                 (*mail)->setBody(content(r));
                 (*mail)->Save();
                 return true;
             },
             [this](int r) {
                 const QByteArray subject = QStringLiteral("Error report %1").arg(r).toUtf8();
                 // The saved mail is looked for by its subject bytes in any file under the mailbox
                 // folder, since the item's file name is not known here.
                 const auto files = filesUnder(root + QStringLiteral("/mailbox"));
                 return std::any_of(files.begin(), files.end(), [&](const QByteArray& b) { return b.contains(subject); });
             }},
            {"mailbox settings", root + QStringLiteral("/mailbox"),
             [](int r) {
                 gOutlookApp->mailbox()->setDisplayName(QStringLiteral("Mailbox - O'Neil & Co. %1").arg(r));
                 return true;
             },
             [](int r) { return gOutlookApp->mailbox()->displayName() == QStringLiteral("Mailbox - O'Neil & Co. %1").arg(r); }},
            {"picture", pictures,
             [pictures](int r) {
                 QString failure;
                 // gif::write reports its failure through the out parameter. It is turned into a
                 // vb::Error so that attempt() records the reason in said.
                 if (!owc::gif::write(picture(r), pictures + QStringLiteral("/chart.gif"), &failure))
                     throw vb::Error(vb::err::PathFileAccess, failure);
                 return true;
             },
             [pictures](int r) { return readFile(pictures + QStringLiteral("/chart.gif")) == owc::gif::encode(picture(r)); }},
            {"cube", cubes,
             [this, cubes](int r) {
                 // Each round builds from a new source file on the sandbox root, so only the cube
                 // file itself lands on the small disk.
                 olap::buildCubeFile(cubes + QStringLiteral("/Hours.cub"), QString::fromLatin1(kCube), QString::fromLatin1(kCubeInsert),
                                     cubeSource(r));
                 return true;
             },
             [cubes](int) { return olap::Cube::open(cubes + QStringLiteral("/Hours.cub")) != nullptr; }},
        };
    }

    // Owned here, so resetting it in TearDown removes the disk after everything on it has been
    // released.
    std::unique_ptr<hltest::FullDisk> disk;
    QString root;
    // Kept for the finder and for the appointment holds check; reset in TearDown before the
    // session goes.
    std::shared_ptr<outlook::Folder> calendar;
};

// Each writer runs three rounds: 1 with room, 2 on the full disk, and 3 after the space is freed.
// The writers run in turn on the same disk.
TEST_F(FullDisk, EveryWriterKeepsTheOldFileAndSaysSo) {
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        const Outcome first = attempt([&] { return w.write(1); });
        ASSERT_TRUE(first.success) << first.said.toStdString();
        // Without a stored first round, an unchanged file in round 2 would prove nothing.
        ASSERT_TRUE(w.holds(1));
        const auto before = filesUnder(w.folder);
        // An empty folder would make the before/after comparison pass trivially.
        ASSERT_FALSE(before.isEmpty());

        disk->fill();
        const Outcome full = attempt([&] { return w.write(2); });
        EXPECT_FALSE(full.success) << "a write on a full disk reported success";
        // Either the system's error text or the program's own wording counts as saying the reason.
        EXPECT_TRUE(full.said.contains(QLatin1String("No space left on device")) ||
                    full.said.contains(QLatin1String("disk is full")))
            << "the failure and its reason are said: " << full.said.toStdString();
        const auto after = filesUnder(w.folder);
        // Comparing the key lists catches both a deleted old file and a partial or temporary file
        // left by the failed write.
        EXPECT_EQ(after.keys(), before.keys()) << "no file is gone and none is left behind";
        for (auto it = before.begin(); it != before.end(); ++it)
            EXPECT_TRUE(after.value(it.key()) == it.value()) << it.key().toStdString() << " changed";

        // The filler is removed, so round 3 has the same room round 1 had.
        disk->free();
        const Outcome again = attempt([&] { return w.write(3); });
        EXPECT_TRUE(again.success) << again.said.toStdString();
        // A successful write shows no box and throws nothing.
        EXPECT_TRUE(again.said.isEmpty()) << again.said.toStdString();
        EXPECT_TRUE(w.holds(3)) << "with the space back the writer writes";
    }
}

// The personal settings' save writes the registry and the settings appointment or neither:
// with the registry's disk full, or the calendar's, nothing changes, the failure is said and
// the save says so; with the space back both hold the new values.
TEST_F(FullDisk, PersonalSettingsStayInStep) {
    // A second small disk holds only the registry, so the registry and the calendar can each be
    // filled on its own.
    hltest::FullDisk registryDisk(box.root() + QStringLiteral("/registrydisk"));
    ASSERT_TRUE(registryDisk.whyNot().isEmpty()) << registryDisk.whyNot().toStdString();
    win::setRegistryFolder(registryDisk.folder());
    // Reads the settings property afresh on each call, so it shows what is stored, not a copy.
    auto settingsText = [this] { return fncGetLongProperty(findSettingsAppointmentIn(calendar), QStringLiteral("Settings")); };

    cPersonalSettings p;
    p.ReportChoice = 1;
    p.ReportValue = QStringLiteral("http://intranet/old/");
    p.PersonalRate = 10;
    // The first save, with room on both disks, must succeed; it gives the state both cases compare
    // against.
    ASSERT_TRUE(p.SaveSettings());
    const QString appointmentBefore = settingsText();
    const auto registryBefore = filesUnder(registryDisk.folder());
    ASSERT_TRUE(appointmentBefore.contains(QLatin1String("http://intranet/old/")));

    struct Case {
        const char* full;
        hltest::FullDisk* disk;
        const char* named;  // what the message names
    };
    // named is what the message must mention: the registry's file name, or the calendar's folder
    // under the mailbox.
    for (const Case& c : {Case{"registry", &registryDisk, "values.json"}, Case{"calendar", disk.get(), "/mailbox/Calendar"}}) {
        SCOPED_TRACE(c.full);
        p.ReportValue = QStringLiteral("http://intranet/new/");
        p.PersonalRate = 12.5;
        c.disk->fill();
        const size_t boxes = box.dialogs().shown.size();
        EXPECT_FALSE(p.SaveSettings());
        // Exactly one box for the failed save, counted from just before it.
        ASSERT_EQ(box.dialogs().shown.size(), boxes + 1);
        const QString said = box.dialogs().lastPrompt();
        EXPECT_TRUE(said.startsWith(QLatin1String("Failed to save settings\r\n"))) << said.toStdString();
        EXPECT_TRUE(said.contains(QLatin1String(c.named))) << said.toStdString();
        EXPECT_TRUE(said.contains(QLatin1String("No space left on device"))) << said.toStdString();
        EXPECT_FALSE(errorReported()) << "the program goes on: the window keeps what was typed";
        // Both stores are compared whichever disk is full, so neither store may be written without
        // the other.
        EXPECT_EQ(filesUnder(registryDisk.folder()), registryBefore);
        EXPECT_EQ(settingsText(), appointmentBefore);
        // Freed before the next case, so only one store is full at a time.
        c.disk->free();
    }

    // The values changed in the loop are still in p and are saved now, so both stores must hold
    // the new address.
    EXPECT_TRUE(p.SaveSettings());
    EXPECT_EQ(fncReadRegistryValue(QStringLiteral("Settings"), QStringLiteral("ReportValue"), {}), QStringLiteral("http://intranet/new/"));
    EXPECT_TRUE(settingsText().contains(QLatin1String("http://intranet/new/")));
}
