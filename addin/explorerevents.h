#pragma once
// The wrappers that receive the events of one hooked explorer or appointment inspector, and
// the helpers that find, add and remove the program's command bar and tidy the wrapper lists.
#include <QObject>
#include <memory>

namespace outlook {
class CommandBar;
class Folder;
class CommandBars;
class Explorer;
class Inspector;
class Window;
}  // namespace outlook

namespace hl {

class cExplorerEvents : public QObject {
    Q_OBJECT
public:
    ~cExplorerEvents() override;
    bool blnClosed = false;
    std::shared_ptr<outlook::Explorer> oueMyExplorer() const { return m_explorer; }
    // Wraps an explorer: its events reach this object from now on.
    void setOueMyExplorer(std::shared_ptr<outlook::Explorer> explorer);

    void oueMyExplorer_Activate();
    void oueMyExplorer_BeforeFolderSwitch(const std::shared_ptr<outlook::Folder>& newFolder, bool& cancel);
    void oueMyExplorer_Close();
    void oueMyExplorer_Deactivate();
    void oueMyExplorer_FolderSwitch();
    void oueMyExplorer_SelectionChange();

private:
    std::shared_ptr<outlook::Explorer> m_explorer;
    bool blnIsCalendar = false;
};

class cInspectorEvents : public QObject {
    Q_OBJECT
public:
    ~cInspectorEvents() override;
    std::shared_ptr<outlook::Inspector> ouiMyInspector() const { return m_inspector; }
    void setOuiMyInspector(std::shared_ptr<outlook::Inspector> inspector);

    void ouiMyInspector_Activate();
    void ouiMyInspector_Close();

private:
    std::shared_ptr<outlook::Inspector> m_inspector;
};

// The window's bar of the program's name, added (at the top, temporary) when missing, and
// shown; nullptr when the window has no bars or an error came first.
std::shared_ptr<outlook::CommandBar> fncAddCommandBar(const std::shared_ptr<outlook::Window>& window);
// Deletes every bar of the program's name among a window's bars.
void subRemoveCommandBar(const std::shared_ptr<outlook::CommandBars>& bars);
// Takes the wrappers of closed explorers out of the list.
void subClearExplorers();
// Empties the list of inspector wrappers (only while no inspector window is open).
void subAddInspector();

}  // namespace hl
