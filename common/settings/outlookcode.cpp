/*
 * Attaches to or starts the calendar application and keeps it, its "MAPI" namespace, the current
 * user's name and the cached major version in globals shared by the whole program. subStartOutlook
 * is the entry point. When no application can be reached, or its major version is below 9, it
 * tells the user and ends the program, and otherwise makes sure an explorer window is active.
 * fncGetUserName takes the name from the mailbox folder and falls back to environment variables.
 * OutlookMailHost lets the error report build mails through the same application, starting it when
 * needed. releaseOutlook clears all of this shared state, so the next call starts over.
 */
#include "common/settings/outlookcode.h"
#include "common/runtime/languages.h"

#include "common/runtime/errorhandling.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "platform/outlook/application.h"
#include "platform/outlook/constants.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/namespace.h"
#include "platform/outlook/outlookobject.h"
#include "platform/vb/conversions.h"
#include "platform/win/dialogs.h"
#include "platform/win/folders.h"
#include "platform/win/process.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace hl {

// Null until subStartOutlook succeeds; reset again on a version that is too old and by
// releaseOutlook.
std::shared_ptr<outlook::Application> gOutlookApp;
std::shared_ptr<outlook::NameSpace> gMAPINameSpace;
QString gUserName;

namespace {
// 0 means not read yet, so fncGetOutlookVersion asks the application only once per attach.
qint16 outlookVersion = 0;

// Ends the program at once; the add-in's end procedure returns instead.
void endAtOnce() {
    // When endReturns is set, control comes back after subEndProgram, so each caller must return
    // right after endAtOnce.
    if (program().endReturns) {
        subEndProgram();
        return;
    }
    win::endProcess(0);
}

class OutlookMailItem : public ErrorMailItem {
public:
    explicit OutlookMailItem(outlook::ItemPtr item) : m_item(std::move(item)) {}
    void setTo(const QString& to) override { m_item->setTo(to); }
    void setSubject(const QString& subject) override { m_item->setSubject(subject); }
    void setBody(const QString& body) override { m_item->setBody(body); }
    void save() override { m_item->Save(); }
    void display() override { m_item->Display(false); }

private:
    outlook::ItemPtr m_item;
};

class OutlookMailHost : public ErrorMailHost {
public:
    bool hasApplication() const override { return gOutlookApp != nullptr; }
    void startApplication() override {
        subStartOutlook(outlook::olFolderInbox);
        // subStartOutlook can come back without an application when endAtOnce returned after its
        // message, so this checks again.
        if (!gOutlookApp) throw vb::Error(vb::err::CannotCreateObject, QStringLiteral("No calendar application could be reached"));
    }
    QString applicationVersion() const override {
        if (!gOutlookApp) throw vb::Error(vb::err::ObjectVariableNotSet, QStringLiteral("Object variable not set"));
        return gOutlookApp->Version();
    }
    std::unique_ptr<ErrorMailItem> createMailItem() override {
        if (!gOutlookApp) throw vb::Error(vb::err::ObjectVariableNotSet, QStringLiteral("Object variable not set"));
        return std::make_unique<OutlookMailItem>(gOutlookApp->CreateItem(outlook::olMailItem));
    }
};
}  // namespace

void subStartOutlook(qint16 intFolderType) {
    subLogStep(QStringLiteral("Attempting to start MS Outlook 2000 or later"));
    // Already attached: nothing more is done. The log step above still runs on every call.
    if (gOutlookApp) return;
    try {
        gOutlookApp = outlook::Application::attachOrStart();
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        gOutlookApp.reset();
    }
    if (!gOutlookApp) {
        win::MsgBox(phrase("LNGSTARTOUTLOOKFIRST"), win::vbOKOnly);
        endAtOnce();
        return;
    }
    // gOutlookApp is already set here, so fncGetOutlookVersion reads the version without calling
    // back into this function.
    const qint16 version = fncGetOutlookVersion();
    if (version < 9) {
        win::MsgBox(LNGO2KNEEDED + QStringLiteral("\r\n") + QString::number(version), win::vbOKOnly | win::vbCritical,
                    program().title);
        gOutlookApp.reset();
        endAtOnce();
        return;
    }
    try {
        gMAPINameSpace = gOutlookApp->GetNamespace(QStringLiteral("MAPI"));
        // Only when no explorer is active: one is opened on the asked default folder if none
        // exists, then the first (indexes start at 1) is activated.
        if (!gOutlookApp->ActiveExplorer()) {
            auto explorers = gOutlookApp->Explorers();
            if (explorers->Count() == 0) explorers->Add(gMAPINameSpace->GetDefaultFolder(intFolderType), 0);
            if (explorers->Count() > 0) explorers->Item(1)->Activate();
        }
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        // A program without windows goes on without them.
    }
}

QString fncGetUserName() {
    try {
        subGetSafeMailboxName();
        // The environment is asked only when the mailbox name gave nothing.
        if (gUserName.isEmpty()) fncGetUserNameFromEnvironment();
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
    }
    return gUserName;
}

void subGetSafeMailboxName() {
    try {
        subLogStep(QStringLiteral("Getting current user full name from mailbox name"));
        if (!gOutlookApp) subStartOutlook(outlook::olFolderInbox);
        if (!gOutlookApp) return;
        const auto calendar = gOutlookApp->GetNamespace(QStringLiteral("MAPI"))->GetDefaultFolder(outlook::olFolderCalendar);
        const auto parent = calendar->Parent();
        // The calendar's parent is the mailbox root; a parent that is not a folder leaves
        // gUserName unchanged.
        const auto root = parent ? parent->asFolder() : nullptr;
        if (!root) return;
        const QString name = root->Name();
        // Example: root name "Mailbox - Team" gives "Team". A name with a comma but no " - " is
        // taken whole. Any other name leaves gUserName as it was.
        const qsizetype dash = name.indexOf(QStringLiteral(" - "), 0, Qt::CaseInsensitive);
        if (dash >= 0) gUserName = vb::Trim(name.mid(dash + 3));
        else if (name.contains(QLatin1Char(','))) gUserName = name;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subGetSafeMailboxName"));
    }
}

void fncGetUserNameFromEnvironment() {
    for (const char* var : {"USERNAME", "USER", "LOGNAME"}) {
        const QString v = QString::fromLocal8Bit(qgetenv(var));
        if (!v.isEmpty()) {
            gUserName = v;
            return;
        }
    }
}

qint16 fncGetOutlookVersion() {
    if (outlookVersion == 0) {
        if (!gOutlookApp) subStartOutlook(outlook::olFolderInbox);
        if (!gOutlookApp) return 0;
        QString version = gOutlookApp->Version();
        // fncMajorVersion throws on a malformed version text; the cache then stays 0 and the next
        // call tries again.
        outlookVersion = fncMajorVersion(version);
    }
    return outlookVersion;
}

// Example: "9.0.0.2711" is cut to "9" and gives 9. "16" has no dot and throws
// InvalidProcedureCall. "x.1" throws TypeMismatch.
qint16 fncMajorVersion(QString& strVersion) {
    const qsizetype dot = strVersion.indexOf(QLatin1Char('.'));
    if (dot < 0) throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("Invalid procedure call or argument: no version number in \"%1\"").arg(strVersion));
    strVersion.truncate(dot);
    bool ok = false;
    const int v = strVersion.toInt(&ok);
    if (!ok) throw vb::Error(vb::err::TypeMismatch, QStringLiteral("Type mismatch: \"%1\"").arg(strVersion));
    return static_cast<qint16>(v);
}

void installOutlookErrorMail() { setErrorMailHost(std::make_shared<OutlookMailHost>()); }

void useCalendarHost() {
    const QString name = QStringLiteral("hl-calendar");
    // The program folder is searched before the executable's own folder; the first executable file
    // found wins.
    for (const QString& folder : {win::programFolder(), QCoreApplication::applicationDirPath()}) {
        const QFileInfo beside(folder + QLatin1Char('/') + name);
        if (beside.isFile() && beside.isExecutable()) {
            outlook::Application::setHostProgram(beside.absoluteFilePath());
            return;
        }
    }
    outlook::Application::setHostProgram(name);
}

void releaseOutlook() {
    gMAPINameSpace.reset();
    gOutlookApp.reset();
    gUserName.clear();
    outlookVersion = 0;
}

}  // namespace hl
