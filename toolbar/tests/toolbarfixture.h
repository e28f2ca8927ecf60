#pragma once
// HLToolbar beside the calendar host: the host runs in the test with its real windows
// (offscreen), the program as a process of its own (hl_toolbar_driver: the program with its
// program starts and message boxes written out). Mailbox, registry and settings are made in
// the test; the stand-ins of the other programs lie in the program's folder. The host's own
// questions are answered through the dialog seam (m_dialogs), and its windows close at the end
// of a test discarding what was changed in them.
#include "platform/outlook/application.h"
#include "platform/outlook/commandbars.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/host/calendarhost.h"
#include "platform/outlook/host/hostserver.h"
#include "platform/outlook/items.h"
#include "platform/outlook/namespace.h"
#include "platform/win/registry.h"

#include "tests/e2e/eventwait.h"
#include "tests/support/calendarhome.h"
#include "tests/support/commandbarprobe.h"
#include "tests/support/hostwindows.h"
#include "tests/support/seams.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace ttest {

using namespace outlook;

inline const QString kBarName = QStringLiteral("Horalind for Outlook Toolbar");
inline const QString kSettingsKey = QStringLiteral("Software\\Veltrani\\Horalind for Outlook\\Settings");
inline constexpr int kReport = 790;

struct MetaList {
    QString caption;
    QStringList values;
};
inline const QList<MetaList> kLists = {{"Customer", {"Acme", "Beta"}}, {"Task", {"Design", "Meeting", "Build"}}};

class ToolbarProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        win::setDialogProvider(m_dialogs);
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
        win::setDialogProvider(nullptr);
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
        if (m_app) hltest::closeHostWindows(*m_app);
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
            ASSERT_TRUE(QTest::qWaitForWindowExposed(m_app->Explorers()->Item(i)->window(), kEventWaitMs));
        QTest::qWait(50);
        e->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(e->window(), kEventWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_app->ActiveExplorer() == e; }, kEventWaitMs));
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

    std::shared_ptr<hltest::ScriptedDialogs> m_dialogs = std::make_shared<hltest::ScriptedDialogs>();
    QTemporaryDir m_tmp;
    std::optional<hltest::CalendarHome> m_home;
    std::shared_ptr<Application> m_app;
    std::shared_ptr<Folder> m_calendar, m_inbox, m_project;
    std::unique_ptr<host::CalendarHost> m_host;
    std::unique_ptr<host::HostServer> m_server;
    std::vector<std::unique_ptr<QProcess>> m_programs;
    QStringList m_lines;
};

}  // namespace ttest
