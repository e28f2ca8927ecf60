// HLAddin: the add-in library the calendar host loads at every start. Its connection object
// hands the host's events to the add-in's classes; its own folder is the folder of this file,
// where it looks for the programs its buttons start.
#include "addin/appointments.h"
#include "addin/calendarreactions.h"
#include "addin/globals.h"
#include "addin/pane.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/program.h"
#include "common/settings/outlookcode.h"
#include "common/settings/settingsappointment.h"
#include "platform/outlook/addins.h"
#include "platform/outlook/taskpanes.h"
#include "platform/win/folders.h"

#include <QFileInfo>
#include <QObject>

#include <dlfcn.h>

namespace {

const QString kProgId = QStringLiteral("HLAddin.OHLAddinDesigner");
const QString kFriendlyName = QStringLiteral("Horalind for Outlook v4");
const QString kWebAddress = QStringLiteral("https://horalind.org");

// The folder of this library's file.
QString ownFolder() {
    Dl_info info{};
    static const int anchor = 0;
    if (::dladdr(&anchor, &info) == 0 || !info.dli_fname) return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

class OHLAddinDesigner : public QObject, public outlook::AddinPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID HoralindAddinPlugin_iid)
    Q_INTERFACES(outlook::AddinPlugin)
public:
    QString progId() const override { return kProgId; }
    long DllRegisterServer(const QString& file) override {
        return outlook::registerAddin(kProgId, kFriendlyName,
                                      kFriendlyName + QStringLiteral("\r\nFor more information please see \r\n") + kWebAddress, 3, file);
    }
    long DllUnregisterServer() override { return outlook::unregisterAddin(kProgId); }

    void OnConnection(std::shared_ptr<outlook::Application> app, int) override {
        // Each connection is a new run of the add-in.
        hl::resetAddinState();
        hl::resetErrorState();
        hl::setProgram(hl::profileFor(hl::Deliverable::Addin));
        if (const QString folder = ownFolder(); !folder.isEmpty()) win::setProgramFolder(folder);
        hl::gOutlookApp = app;
        hl::installOutlookErrorMail();
        hl::setSettingsAppointmentFinder([] { return hl::fncFindSettingsAppointment(); });
        outlook::registerTaskPaneControl(hl::kPaneProgId, [] { return new hl::Pane; });
        hl::AddinInstance_OnConnection(app);
    }
    void CTPFactoryAvailable(outlook::CTPFactory* factory) override { hl::gCTPFactory = factory; }
    void OnBeginShutdown() override { hl::subCloseDown(); }
    void OnDisconnection(int) override {
        hl::resetAddinState();
        outlook::unregisterTaskPaneControl(hl::kPaneProgId);
        hl::setSettingsAppointmentFinder(nullptr);
        hl::setErrorMailHost(nullptr);
    }
};

}  // namespace

#include "hladdin.moc"
