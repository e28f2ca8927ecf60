#pragma once
// The spine of the add-in: the application's event sink that runs the start-up and hooks
// every explorer (folder window) and inspector (item window), the close-down that removes
// the program's bars and lets go of every object of the calendar application, and the start
// of the personal settings program.
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

namespace outlook {
class Application;
class Explorer;
class Explorers;
class Folder;
class Inspector;
class Inspectors;
}  // namespace outlook

namespace hl {

class cExplorerEvents;
class cInspectorEvents;

class cCalendarReactions : public QObject {
    Q_OBJECT
public:
    cCalendarReactions();
    ~cCalendarReactions() override;

    std::vector<std::unique_ptr<cExplorerEvents>> colExplorers;
    std::vector<std::unique_ptr<cInspectorEvents>> colInspectors;

    std::shared_ptr<outlook::Application> ouaMyOutlook() const { return m_outlook; }
    // Hooks the application's Startup and Quit.
    void setOuaMyOutlook(std::shared_ptr<outlook::Application> app);
    std::shared_ptr<outlook::Explorers> ouesMyExplorers() const { return m_explorers; }
    void setOuesMyExplorers(std::shared_ptr<outlook::Explorers> explorers);
    std::shared_ptr<outlook::Inspectors> ouisMyInspectors() const { return m_inspectors; }
    void setOuisMyInspectors(std::shared_ptr<outlook::Inspectors> inspectors);

    void AddExplorer(const std::shared_ptr<outlook::Explorer>& ouNewExplorer);

    // The event handlers.
    void ouaMyOutlook_Startup();
    void ouaMyOutlook_Quit();
    void ouesMyExplorers_NewExplorer(const std::shared_ptr<outlook::Explorer>& explorer);
    void ouisMyInspectors_NewInspector(const std::shared_ptr<outlook::Inspector>& inspector);

private:
    std::shared_ptr<outlook::Application> m_outlook;
    std::shared_ptr<outlook::Explorers> m_explorers;
    std::shared_ptr<outlook::Inspectors> m_inspectors;
    QList<QMetaObject::Connection> m_appHooks;
    QMetaObject::Connection m_explorersHook;
    QMetaObject::Connection m_inspectorsHook;
};

// The hidden window of the program: its timer has no work in the add-in; the toolbar
// program gives it its keep-alive check.
class frmDummy : public QWidget {
    Q_OBJECT
public:
    frmDummy();
    QTimer* timCheckSelected;
};
extern frmDummy* gDummy;
void subLoadDummy();
void subUnloadDummy();

// The add-in's connection: the application's event sink is made and hooked to app.
void AddinInstance_OnConnection(const std::shared_ptr<outlook::Application>& app);

// Whether a folder is one the program works on: the default calendar in the add-in, any
// folder of appointments in the toolbar program. No folder or an error gives false.
bool CheckFolder(const std::shared_ptr<outlook::Folder>& folder);
// Whether a message class is an appointment's (custom appointment forms count).
bool fncIsAppointmentClass(const QString& messageClass);
void subCloseDown();
// Takes the task pane's size and dock position from the stored personal settings.
void subReadPaneGeometry();
void subStartPersonalSettings(bool flag);

// Back to the state before the connection (tests; a new connection in the same process).
void resetAddinState();

}  // namespace hl
