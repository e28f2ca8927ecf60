// HLToolbar beside the calendar host: the host runs in this test with its real windows
// (offscreen), the program as a process of its own (hl_toolbar_driver: the program with its
// program starts and message boxes written out). Mailbox, registry and settings are made in
// the test; the stand-ins of the other programs lie in the program's folder.
#include "platform/outlook/application.h"
#include "platform/outlook/commandbars.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/host/calendarhost.h"
#include "platform/outlook/host/hostserver.h"
#include "platform/outlook/items.h"
#include "platform/outlook/namespace.h"
#include "platform/win/registry.h"

#include "tests/support/calendarhome.h"
#include "tests/support/commandbarprobe.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

#include <optional>

using namespace outlook;

namespace {

const QString kBarName = QStringLiteral("Horalind for Outlook Toolbar");
const QString kSettingsKey = QStringLiteral("Software\\Veltrani\\Horalind for Outlook\\Settings");
const int kReport = 790;

struct MetaList {
    QString caption;
    QStringList values;
};
const QList<MetaList> kLists = {{"Customer", {"Acme", "Beta"}}, {"Task", {"Design", "Meeting", "Build"}}};

class ToolbarProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        const QString w = m_tmp.path();
        m_home.emplace(w);
        qputenv("HORALIND_PROGRAM_DIR", programFolder().toUtf8());
        QDir().mkpath(programFolder());
        QDir().mkpath(dbFolder());
        for (const char* name : {"HLReporting", "HLPersonalSettings"}) addProgram(programFolder(), QString::fromLatin1(name));

        m_app = Application::open(w + QStringLiteral("/mailbox"));
        auto nameSpace = m_app->GetNamespace(QStringLiteral("MAPI"));
        m_calendar = nameSpace->GetDefaultFolder(olFolderCalendar);
        m_inbox = nameSpace->GetDefaultFolder(olFolderInbox);
        m_project = m_calendar->Folders()->Add(QStringLiteral("Project"), olFolderCalendar);
        for (const auto& folder : {m_calendar, m_project}) ASSERT_FALSE(hltest::writeBooking(folder->path()).isEmpty());
    }
    void TearDown() override {
        for (auto& p : m_programs) {
            p->kill();
            p->waitForFinished(5000);
        }
        m_programs.clear();
        stopHost();
        m_home.reset();
    }

    QString programFolder() const { return m_tmp.path() + QStringLiteral("/program"); }
    QString dbFolder() const { return m_tmp.path() + QStringLiteral("/home/Documents/My Horalinds"); }
    static QString addProgram(const QString& folder, const QString& name) {
        const QString path = folder + QLatin1Char('/') + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\nexit 0\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                         QFile::ReadOther | QFile::ExeOther);
        return path;
    }

    // The host of the mailbox, giving that version of the object model.
    void startHost(const QString& version = QStringLiteral("12.0.0.6423")) {
        m_app->setVersion(version);
        m_host = std::make_unique<host::CalendarHost>(m_app);
        m_server = std::make_unique<host::HostServer>(*m_host);
        QString error;
        ASSERT_TRUE(m_server->listen(&error)) << error.toStdString();
    }
    void stopHost() {
        m_server.reset();
        for (QWidget* widget : QApplication::topLevelWidgets()) widget->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_host.reset();
    }

    // The personal settings in the registry, as the personal settings program saves them.
    static void writeSettings(const QList<MetaList>& lists, int reportChoice, const QString& reportValue) {
        QString text;
        for (const MetaList& l : lists) text += l.caption + QLatin1Char(':') + l.values.join(QLatin1Char(';')) + QStringLiteral(";\r\n");
        const QList<QPair<QString, QString>> values = {
            {"ReportChoice", QString::number(reportChoice)}, {"ReportValue", reportValue}, {"PersonalRate", "0"},
            {"FilterEvents", "False"}, {"FilterPrivate", "False"}, {"FilterRecurring", "False"}, {"MetadataList", text},
            {"Convert24", "False"}, {"Convert24Hours", "8"}, {"StartGrid", "False"}, {"RemoveLunch", "False"},
            {"RemoveLunchHours", "0.75"}, {"CreateLocalCube", "False"}, {"WriteSubject", "False"},
        };
        for (const auto& [name, value] : values) setSetting(name, value);
    }
    void writeSettings(const QList<MetaList>& lists = kLists) { writeSettings(lists, 2, dbFolder() + QLatin1Char('/')); }
    static void setSetting(const QString& name, const QString& value) {
        win::RegKey key;
        ASSERT_EQ(win::RegCreateKey(win::RegRoot::CurrentUser, kSettingsKey, &key), win::ERROR_SUCCESS);
        ASSERT_EQ(win::RegSetValue(key, name, {win::REG_SZ, value}), win::ERROR_SUCCESS);
    }

    // The user brings a window of the host to the front; the host's windows settle first.
    void activate(const std::shared_ptr<Explorer>& e) {
        for (int i = 1; i <= m_app->Explorers()->Count(); ++i)
            ASSERT_TRUE(QTest::qWaitForWindowExposed(m_app->Explorers()->Item(i)->window()));
        QTest::qWait(50);
        e->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(e->window()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_app->ActiveExplorer() == e; }, 2000));
    }

    QProcess* startToolbar() {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->setReadChannel(QProcess::StandardOutput);
        QProcess* raw = p.get();
        QObject::connect(raw, &QProcess::readyReadStandardOutput, raw, [this, raw] {
            while (raw->canReadLine()) m_lines << QString::fromUtf8(raw->readLine()).trimmed();
        });
        QObject::connect(raw, &QProcess::readyReadStandardError, raw, [raw] { fputs(raw->readAllStandardError().constData(), stderr); });
        p->start(QStringLiteral(TOOLBAR_DRIVER), {});
        EXPECT_TRUE(p->waitForStarted(5000));
        m_programs.push_back(std::move(p));
        return raw;
    }
    // What the program said of one kind ("run", "message"), in its order.
    QStringList said(const QString& kind) const {
        QStringList out;
        for (const QString& line : m_lines)
            if (line.startsWith(kind + QLatin1Char(' '))) out << line.mid(kind.size() + 1);
        return out;
    }
    static bool ended(QProcess* p, int ms) { return hltest::endedCleanly(p, ms); }
    static std::shared_ptr<CommandBar> bar(const std::shared_ptr<Window>& window) { return hltest::barNamed(window, kBarName); }
    static std::shared_ptr<CommandBarComboBox> combo(const std::shared_ptr<Window>& window, int n) {
        return hltest::comboOf(window, kBarName, n);
    }
    // The program's bar in a window, with both lists filled from the selected appointment.
    static bool filled(const std::shared_ptr<Window>& window) {
        auto c = combo(window, 2);
        return c && c->Enabled() && c->ListCount() == 3;
    }
    // The user picks an entry of a combo box of the host's window.
    static void pick(const std::shared_ptr<CommandBarComboBox>& c, const QString& text) {
        ASSERT_TRUE(c);
        QComboBox* box = c->comboBox();
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }
    // The user clicks the bar's button of that face in a window of the host.
    static void click(const std::shared_ptr<Window>& window, int faceId) {
        auto b = bar(window);
        ASSERT_TRUE(b);
        for (int k = 1; k <= b->Controls().Count(); ++k) {
            auto button = std::dynamic_pointer_cast<CommandBarButton>(b->Controls().Item(k));
            if (!button || button->FaceId() != faceId) continue;
            QTest::mouseClick(b->toolBar()->widgetForAction(button->action()), Qt::LeftButton);
            return;
        }
        FAIL() << "no button with face " << faceId;
    }
    static QStringList settingsFiles(const std::shared_ptr<Folder>& folder) {
        QStringList out;
        const QDir dir(folder->path());
        for (const QString& name : dir.entryList({QStringLiteral("*.ics")}, QDir::Files)) {
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains("SUMMARY:Outlook Horalind 3 Personal Settings")) out << name;
        }
        return out;
    }

    QTemporaryDir m_tmp;
    std::optional<hltest::CalendarHome> m_home;
    std::shared_ptr<Application> m_app;
    std::shared_ptr<Folder> m_calendar, m_inbox, m_project;
    std::unique_ptr<host::CalendarHost> m_host;
    std::unique_ptr<host::HostServer> m_server;
    std::vector<std::unique_ptr<QProcess>> m_programs;
    QStringList m_lines;
};

TEST_F(ToolbarProgram, StartedOnACalendarBeforeTheInboxItChangesNothing) {
    writeSettings();
    startHost();
    auto calendar = m_host->openExplorer(m_calendar);
    auto inbox = m_host->openExplorer(m_inbox);
    activate(calendar);
    QProcess* program = startToolbar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo(calendar, 2) != nullptr; }, 10000));
    QPointer<QToolBar> shown = bar(calendar)->toolBar();
    // Over two ticks of the keep-alive check: the program runs, the calendar window keeps
    // the same bar and the Inbox gets none.
    EXPECT_FALSE(ended(program, 2500));
    EXPECT_EQ(program->state(), QProcess::Running);
    ASSERT_TRUE(bar(calendar));
    EXPECT_EQ(bar(calendar)->toolBar(), shown.data());
    EXPECT_TRUE(shown);
    EXPECT_FALSE(bar(inbox));
    calendar->setSelection({m_calendar->Items()->Item(QStringLiteral("Booking"))});
    EXPECT_TRUE(QTest::qWaitFor([&] { return filled(calendar); }, 5000));
    EXPECT_TRUE(said(QStringLiteral("message")).isEmpty()) << said(QStringLiteral("message")).join('\n').toStdString();
    inbox->Close();
    calendar->Close();
    EXPECT_TRUE(ended(program, 3000));
}

TEST_F(ToolbarProgram, UnreadableSettingsGiveTheErrorReportAndTheEnd) {
    writeSettings();
    setSetting(QStringLiteral("ReportChoice"), QStringLiteral("two"));
    startHost();
    auto explorer = m_host->openExplorer(m_calendar);
    QProcess* program = startToolbar();
    EXPECT_TRUE(ended(program, 10000));
    // The settings read reports its error; the report (not sent) ends the program before
    // it could say more.
    const QStringList messages = said(QStringLiteral("message"));
    ASSERT_EQ(messages.size(), 1) << messages.join('\n').toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("Horalind for Outlook Toolbar"))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("GetValuesFromSettings"))) << messages[0].toStdString();
    EXPECT_FALSE(bar(explorer));
    EXPECT_EQ(m_server->programBarCount(), 0);
    EXPECT_TRUE(said(QStringLiteral("run")).isEmpty());
}

TEST_F(ToolbarProgram, SettingsWithoutAListSetUpTheBarAndStartThePersonalSettingsOnce) {
    writeSettings({});
    startHost();
    auto calendar = m_host->openExplorer(m_calendar);
    QProcess* program = startToolbar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar(calendar) != nullptr; }, 10000));
    // Over two ticks, with a second calendar window opened and the first activated again.
    EXPECT_FALSE(ended(program, 2500));
    auto project = m_host->openExplorer(m_project);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar(project) != nullptr; }, 5000));
    activate(calendar);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar(calendar) != nullptr; }, 5000));
    QTest::qWait(1500);
    EXPECT_EQ(said(QStringLiteral("run")), QStringList{QLatin1Char('"') + programFolder() + QStringLiteral("/HLPersonalSettings\" False")});
    // The bar holds the buttons alone.
    auto b = bar(calendar);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Controls().Count(), 3);
    EXPECT_FALSE(combo(calendar, 1));
    EXPECT_EQ(program->state(), QProcess::Running);
    EXPECT_TRUE(said(QStringLiteral("message")).isEmpty()) << said(QStringLiteral("message")).join('\n').toStdString();
}

TEST_F(ToolbarProgram, TheSettingsAppointmentIsMadeOnceInTheSecondCalendarItWorksOn) {
    // No settings in the registry: they are read from the settings appointment of the
    // working folder, made there when it has none.
    startHost();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto explorer = m_host->openExplorer(m_project);
        QProcess* program = startToolbar();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar(explorer) != nullptr; }, 10000));
        EXPECT_EQ(settingsFiles(m_project).size(), 1);
        EXPECT_TRUE(settingsFiles(m_calendar).isEmpty());
        explorer->Close();
        EXPECT_TRUE(ended(program, 3000));
        m_programs.clear();
    }
    ASSERT_EQ(settingsFiles(m_project).size(), 1);
    QFile f(m_project->path() + QLatin1Char('/') + settingsFiles(m_project)[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("DTSTART:20500101T000100")) << text.toStdString();
    EXPECT_TRUE(text.contains("DTEND:20500101T000200")) << text.toStdString();
}

TEST_F(ToolbarProgram, ReportStartsTheReportingProgramOfTheRightFolder) {
    struct Case {
        const char* what;
        int reportChoice;
        bool inDatabase;  // HLReporting also in the database folder
        bool fromDatabase;
    };
    const Case cases[] = {
        {"web server", 1, true, false},
        {"file database, copy there", 2, true, true},
        {"file database, no copy there", 2, false, false},
        {"server database", 3, true, false},
        {"partner service", 4, true, false},
    };
    startHost();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString value = c.reportChoice == 2 ? dbFolder() + QLatin1Char('/')
                              : c.reportChoice == 3 ? QStringLiteral("Data Source=db;Initial Catalog=hl")
                                                    : QStringLiteral("http://reports/");
        writeSettings(kLists, c.reportChoice, value);
        QFile::remove(dbFolder() + QStringLiteral("/HLReporting"));
        if (c.inDatabase) addProgram(dbFolder(), QStringLiteral("HLReporting"));
        auto explorer = m_host->openExplorer(m_project);
        QProcess* program = startToolbar();
        ASSERT_TRUE(QTest::qWaitFor([&] { return combo(explorer, 2) != nullptr; }, 10000));
        m_lines.clear();
        click(explorer, kReport);
        const QString folder = c.fromDatabase ? dbFolder() : programFolder();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !said(QStringLiteral("run")).isEmpty(); }, 5000));
        EXPECT_EQ(said(QStringLiteral("run")), QStringList{QLatin1Char('"') + folder + QStringLiteral("/HLReporting\"")});
        explorer->Close();
        EXPECT_TRUE(ended(program, 3000));
        m_programs.clear();
    }
}

TEST_F(ToolbarProgram, AppointmentWindowsGetTheBarInEveryVersion) {
    struct Case {
        const char* version;
        const char* value;  // picked in the window's bar
    };
    const Case cases[] = {{"11.0.0.8312", "Design"}, {"12.0.0.6423", "Meeting"}};
    writeSettings();
    const QString file = m_project->path() + QStringLiteral("/booking.ics");
    auto stored = [&file] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        startHost(QString::fromLatin1(c.version));
        auto explorer = m_host->openExplorer(m_project);
        QProcess* program = startToolbar();
        ASSERT_TRUE(QTest::qWaitFor([&] { return combo(explorer, 2) != nullptr; }, 10000));
        auto item = m_project->Items()->Item(QStringLiteral("Booking"));
        explorer->setSelection({item});
        auto inspector = m_app->Inspectors()->Add(item);
        inspector->Display();
        ASSERT_TRUE(QTest::qWaitFor([&] { return filled(inspector); }, 10000));
        EXPECT_TRUE(bar(inspector)->toolBar()->isVisible());
        EXPECT_FALSE(inspector->window()->findChild<QDockWidget*>()) << "no task pane";
        const QByteArray before = stored();
        pick(combo(inspector, 2), QString::fromLatin1(c.value));
        ASSERT_TRUE(QTest::qWaitFor([&] { return item->Categories().contains(QString::fromLatin1(c.value)); }, 5000))
            << item->Categories().toStdString();
        EXPECT_TRUE(item->Categories().contains(QStringLiteral("Private")));
        EXPECT_EQ(stored(), before) << "the file changes only when the user saves";
        item->Save();
        EXPECT_TRUE(stored().contains(c.value)) << stored().toStdString();
        inspector->Close(olDiscard);
        explorer->Close();
        EXPECT_TRUE(ended(program, 3000));
        m_programs.clear();
        stopHost();
    }
}

}  // namespace
