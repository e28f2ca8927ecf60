// A test add-in: records every event it hears (one line each, into the file named by
// HL_TEST_ADDIN_LOG), puts a bar into calendar explorers and a pane into appointment windows.
#include "platform/outlook/addins.h"
#include "platform/outlook/application.h"
#include "platform/outlook/commandbars.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/taskpanes.h"

#include <QComboBox>
#include <QFile>
#include <QObject>
#include <QVBoxLayout>

namespace {

// progId() returns this id, and DllRegisterServer and DllUnregisterServer both pass it, so
// registering and unregistering act on the same entry.
const QString kProgId = QStringLiteral("HoralindTest.Addin");
// registerTaskPaneControl in OnConnection, CreateCTP in hookInspector and
// unregisterTaskPaneControl in OnDisconnection all use this id, so all three must name the same
// string.
const QString kPaneId = QStringLiteral("HoralindTest.Pane");
// addBar looks for a bar with this name before it makes a new one, and removeBar deletes every bar
// with this name.
const QString kBarName = QStringLiteral("Horalind Test Bar");

// The file is opened, appended to and closed for each line, so each line reaches the disk when it
// is logged. If HL_TEST_ADDIN_LOG is unset or empty, or the file cannot be opened, the line is
// dropped without any report.
void logLine(const QString& line) {
    QFile f(qEnvironmentVariable("HL_TEST_ADDIN_LOG"));
    if (f.fileName().isEmpty() || !f.open(QIODevice::Append)) return;
    f.write(line.toUtf8() + '\n');
}

// The host loads this class through AddinPlugin. OnConnection has to come first, because it stores
// the application that startup and the hooks reach through m_app.
class TestAddin : public QObject, public outlook::AddinPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID HoralindAddinPlugin_iid)
    Q_INTERFACES(outlook::AddinPlugin)
public:
    QString progId() const override { return kProgId; }
    long DllRegisterServer(const QString& file) override {
        return outlook::registerAddin(kProgId, QStringLiteral("Horalind test add-in"), QStringLiteral("Records events"), 3, file);
    }
    long DllUnregisterServer() override { return outlook::unregisterAddin(kProgId); }

    // Only Startup and Quit are connected here. The explorer and inspector hooks wait for startup,
    // which reads the collections through m_app.
    void OnConnection(std::shared_ptr<outlook::Application> app, int mode) override {
        logLine(QStringLiteral("OnConnection %1").arg(mode));
        m_app = app;
        // The factory lambda captures this, so every pane built for kPaneId gets its content from
        // this instance's makePane.
        outlook::registerTaskPaneControl(kPaneId, [this] { return makePane(); });
        connect(app.get(), &outlook::Application::Startup, this, &TestAddin::startup);
        connect(app.get(), &outlook::Application::Quit, this, [] { logLine(QStringLiteral("Quit")); });
    }
    // The add-in does not own the factory. hookInspector skips pane creation while the factory is
    // null, so an inspector hooked before this call never gets a pane.
    void CTPFactoryAvailable(outlook::CTPFactory* factory) override {
        logLine(QStringLiteral("CTPFactoryAvailable"));
        m_factory = factory;
    }
    void OnBeginShutdown() override { logLine(QStringLiteral("OnBeginShutdown")); }
    // The pane factory is unregistered first, so no pane can be built from this instance any more.
    // The panes, item, factory and application are released after that.
    void OnDisconnection(int mode) override {
        logLine(QStringLiteral("OnDisconnection %1").arg(mode));
        outlook::unregisterTaskPaneControl(kPaneId);
        disconnect();
        m_panes.clear();
        m_item.reset();
        m_factory = nullptr;
        m_app.reset();
    }

private:
    // Runs on Startup. The active explorer already exists before NewExplorer is connected, so it
    // is hooked by hand here. Activate then raises its ActivateEvent through that new hook, which
    // adds the bar when the current folder holds appointments.
    void startup() {
        logLine(QStringLiteral("Startup"));
        connect(m_app->Explorers().get(), &outlook::Explorers::NewExplorer, this, [this](std::shared_ptr<outlook::Explorer> e) {
            logLine(QStringLiteral("NewExplorer ") + e->CurrentFolder()->Name());
            hookExplorer(e);
        });
        connect(m_app->Inspectors().get(), &outlook::Inspectors::NewInspector, this, [this](std::shared_ptr<outlook::Inspector> i) {
            logLine(QStringLiteral("NewInspector ") + i->CurrentItem()->Subject());
            hookInspector(i);
        });
        if (auto active = m_app->ActiveExplorer()) {
            hookExplorer(active);
            active->Activate();
        }
    }

    // The lambdas capture the raw pointer instead of the shared pointer, so they take no share in
    // owning the explorer. Qt ends the connections when the explorer, as sender, is destroyed.
    void hookExplorer(const std::shared_ptr<outlook::Explorer>& e) {
        auto* raw = e.get();
        connect(raw, &outlook::Window::ActivateEvent, this, [this, raw] {
            logLine(QStringLiteral("Explorer.Activate ") + raw->CurrentFolder()->Name());
            // The bar is added only when the current folder's default item type is appointments.
            // Activating any other folder leaves an existing bar as it is.
            if (raw->CurrentFolder()->DefaultItemType() == outlook::olAppointmentItem) addBar(*raw);
        });
        connect(raw, &outlook::Window::Deactivate, this, [] { logLine(QStringLiteral("Explorer.Deactivate")); });
        // Removal is decided on the target folder, before the switch happens. The cancel flag is
        // never set, so the add-in never refuses a switch. The lambda captures only raw because
        // removeBar is static.
        connect(raw, &outlook::Explorer::BeforeFolderSwitch, this, [raw](std::shared_ptr<outlook::Folder> f, bool&) {
            logLine(QStringLiteral("Explorer.BeforeFolderSwitch ") + f->Name());
            if (f->DefaultItemType() != outlook::olAppointmentItem) removeBar(*raw);
        });
        // After a switch into a calendar folder, addBar runs again. It only shows a bar that
        // already exists, so switching from one calendar to another does not stack bars.
        connect(raw, &outlook::Explorer::FolderSwitch, this, [this, raw] {
            logLine(QStringLiteral("Explorer.FolderSwitch ") + raw->CurrentFolder()->Name());
            if (raw->CurrentFolder()->DefaultItemType() == outlook::olAppointmentItem) addBar(*raw);
        });
        connect(raw, &outlook::Explorer::SelectionChange, this,
                [raw] { logLine(QStringLiteral("Explorer.SelectionChange %1").arg(raw->Selection().Count())); });
        connect(raw, &outlook::Window::CloseEvent, this, [] { logLine(QStringLiteral("Explorer.Close")); });
    }

    // The three logging hooks are set on every inspector. The pane is added only once
    // CTPFactoryAvailable has supplied a factory.
    void hookInspector(const std::shared_ptr<outlook::Inspector>& i) {
        auto* raw = i.get();
        connect(raw, &outlook::Window::ActivateEvent, this, [] { logLine(QStringLiteral("Inspector.Activate")); });
        connect(raw, &outlook::Window::Deactivate, this, [] { logLine(QStringLiteral("Inspector.Deactivate")); });
        connect(raw, &outlook::Window::CloseEvent, this, [] { logLine(QStringLiteral("Inspector.Close")); });
        if (!m_factory) return;
        try {
            // makePane copies m_item at the moment it runs. m_item is therefore set to this
            // inspector's item before the pane is created, so the pane's combo box writes to this
            // item.
            m_item = i->CurrentItem();
            auto pane = m_factory->CreateCTP(kPaneId, QStringLiteral("Horalind test pane"), i);
            pane->setDockPosition(outlook::msoCTPDockPositionRight);
            pane->setWidth(185);
            pane->setVisible(true);
            connect(pane.get(), &outlook::CustomTaskPane::DockPositionStateChange, this, [](std::shared_ptr<outlook::CustomTaskPane> p) {
                logLine(QStringLiteral("Pane.DockPositionStateChange %1").arg(p->DockPosition()));
            });
            // The shared pointers kept here hold the panes until OnDisconnection clears the
            // vector.
            m_panes.push_back(pane);
        } catch (const std::exception&) {
            logLine(QStringLiteral("Pane failed"));
        }
    }

    // Builds the pane content for kPaneId. The combo box starts at index -1, with nothing
    // selected, so the categories change only on an activation.
    QWidget* makePane() {
        auto* w = new QWidget;
        auto* layout = new QVBoxLayout(w);
        auto* combo = new QComboBox(w);
        combo->setObjectName(QStringLiteral("testPaneCombo"));
        combo->addItems({QStringLiteral("Acme"), QStringLiteral("Beta")});
        combo->setCurrentIndex(-1);
        layout->addWidget(combo);
        layout->addStretch();
        // The item is captured by value. The pane keeps writing to the item that was current when
        // it was built, even after m_item moves on to a later inspector.
        auto item = m_item;
        // The widget w is the context object, so the connection ends when the widget is destroyed.
        connect(combo, &QComboBox::activated, w, [item, combo] {
            if (item) item->setCategories(combo->currentText());
        });
        return w;
    }

    // The indexes of the command bars run from 1 to Count() inclusive.
    void addBar(outlook::Explorer& e) {
        auto bars = e.CommandBars();
        for (int i = 1; i <= bars->Count(); ++i)
            if (bars->Item(i)->Name() == kBarName) {
                bars->Item(i)->setVisible(true);
                return;
            }
        auto bar = bars->Add(kBarName, outlook::msoBarTop, false, true);
        bar->setVisible(true);
        // Controls().Add returns the base control type. The static cast depends on the type
        // argument msoControlComboBox, which the bar tests show yields a CommandBarComboBox.
        auto combo = std::static_pointer_cast<outlook::CommandBarComboBox>(bar->Controls().Add(outlook::msoControlComboBox, 1, {}, 0, true));
        combo->setCaption(QStringLiteral("Company"));
        combo->setStyle(outlook::msoComboLabel);
        combo->setWidth(200);
        combo->AddItem(QStringLiteral("Acme"));
        combo->AddItem(QStringLiteral("Beta"));
        connect(combo.get(), &outlook::CommandBarComboBox::Change, this, [](std::shared_ptr<outlook::CommandBarComboBox> c) {
            logLine(QStringLiteral("Bar.Change %1 %2").arg(c->Text()).arg(c->ListIndex()));
        });
        // Each button captures its own face value, so each click logs the face of the button that
        // was clicked.
        for (int face : {790, 1556, 1957}) {
            auto button = std::static_pointer_cast<outlook::CommandBarButton>(bar->Controls().Add(outlook::msoControlButton, 1, {}, 0, true));
            button->setFaceId(face);
            button->setStyle(outlook::msoButtonIcon);
            button->setCaption(QStringLiteral("Face %1").arg(face));
            connect(button.get(), &outlook::CommandBarButton::Click, this,
                    [face](std::shared_ptr<outlook::CommandBarButton>, bool&) { logLine(QStringLiteral("Bar.Click %1").arg(face)); });
        }
    }

    // The loop runs from Count down to 1, so deleting a bar does not shift the indexes still left
    // to visit. Every bar with the name is removed, not only the first.
    static void removeBar(outlook::Explorer& e) {
        auto bars = e.CommandBars();
        for (int i = bars->Count(); i >= 1; --i)
            if (bars->Item(i)->Name() == kBarName) bars->Item(i)->Delete();
    }

    std::shared_ptr<outlook::Application> m_app;
    // The factory is not owned. CTPFactoryAvailable sets it and OnDisconnection clears it.
    outlook::CTPFactory* m_factory = nullptr;
    // Holds the item of the last inspector that reached pane creation. makePane reads it.
    outlook::ItemPtr m_item;
    std::vector<std::shared_ptr<outlook::CustomTaskPane>> m_panes;
};

}  // namespace

#include "testaddin.moc"
