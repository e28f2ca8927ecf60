// A program that follows the calendar host's windows the way the toolbar program does, for
// the tests of the remote windows: it prints every event it receives, one line each, puts a
// bar "Probe" (a combo box of argv[1] values and a button) into every window it sees
// activated, and on a pick in an appointment window writes the pick into the open item.
#include "platform/outlook/application.h"
#include "platform/outlook/commandbars.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/remote.h"
#include "platform/vb/error.h"

#include <QApplication>
#include <cstdio>

using namespace outlook;

namespace {

// Number of entries each Probe combo box gets; main replaces it with the number given in argv[1].
int gValues = 3;

// Each event is printed as one line and flushed at once, because C stdio fully buffers stdout to a
// pipe and the test reads the lines as they arrive.
void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// A missing folder prints as -, so every line keeps the same number of words.
QString folderName(const std::shared_ptr<Folder>& folder) { return folder ? folder->Name() : QStringLiteral("-"); }

// Adds the Probe bar once per window: a window that is activated again already has the bar, and
// the function returns early. inspector is null for explorers, so only a pick in an appointment
// window writes into an item.
void addBar(const std::shared_ptr<Window>& window, std::shared_ptr<Inspector> inspector) {
    auto bars = window->CommandBars();
    for (int i = 1; i <= bars->Count(); ++i)
        if (bars->Item(i)->Name() == QLatin1String("Probe")) return;
    auto bar = bars->Add(QStringLiteral("Probe"), msoBarTop, false, true);
    // The combo box is added first and the button second; the test finds them as controls 1 and 2.
    auto combo = std::dynamic_pointer_cast<CommandBarComboBox>(bar->Controls().Add(msoControlComboBox, 1, {}, 0, true));
    combo->setCaption(QStringLiteral("Values"));
    for (int v = 1; v <= gValues; ++v) combo->AddItem(QStringLiteral("Value %1").arg(v));
    auto button = std::dynamic_pointer_cast<CommandBarButton>(bar->Controls().Add(msoControlButton, 1, {}, 0, true));
    button->setCaption(QStringLiteral("Go"));
    bar->setVisible(true);
    QObject::connect(combo.get(), &CommandBarComboBox::Change, [inspector](std::shared_ptr<CommandBarComboBox> ctrl) {
        say(QStringLiteral("change %1 %2").arg(ctrl->ListIndex()).arg(ctrl->Text()));
        if (inspector && inspector->CurrentItem()) {
            auto item = inspector->CurrentItem();
            // The pick is put in front of the categories already on the item; the test reads the
            // result back as Value 2,Acme.
            item->setCategories(ctrl->Text() + QStringLiteral(", ") + item->Categories());
            say(QStringLiteral("categories %1").arg(item->Categories()));
        }
    });
    QObject::connect(button.get(), &CommandBarButton::Click, [](std::shared_ptr<CommandBarButton>, bool&) { say(QStringLiteral("click")); });
}

// Every window event is printed. e is kept as a raw pointer for printing, while the bar is added
// through a weak pointer so that a connection owned by the explorer does not keep the explorer
// alive.
void hookExplorer(const std::shared_ptr<Explorer>& explorer) {
    Explorer* e = explorer.get();
    std::weak_ptr<Explorer> weak = explorer;
    QObject::connect(e, &Window::ActivateEvent, [e, weak] {
        say(QStringLiteral("activate %1").arg(folderName(e->CurrentFolder())));
        if (auto self = weak.lock()) addBar(self, nullptr);
    });
    QObject::connect(e, &Window::Deactivate, [e] { say(QStringLiteral("deactivate %1").arg(folderName(e->CurrentFolder()))); });
    QObject::connect(e, &Window::CloseEvent, [] { say(QStringLiteral("close")); });
    QObject::connect(e, &Explorer::BeforeFolderSwitch, [](std::shared_ptr<Folder> folder, bool&) {
        say(QStringLiteral("beforeFolderSwitch %1").arg(folderName(folder)));
    });
    QObject::connect(e, &Explorer::FolderSwitch, [e] { say(QStringLiteral("folderSwitch %1").arg(folderName(e->CurrentFolder()))); });
    QObject::connect(e, &Explorer::SelectionChange, [e] {
        // With nothing selected the subject is empty, and the test's trimming turns the line into
        // selection 0.
        const outlook::Selection selection = e->Selection();
        say(QStringLiteral("selection %1 %2").arg(selection.Count()).arg(selection.Count() ? selection.Item(1)->Subject() : QString()));
    });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    // An argument that is not a number gives 0, and so an empty combo box.
    if (argc > 1) gValues = QString::fromLocal8Bit(argv[1]).toInt();
    Application::setHostProgram(QStringLiteral("hl-calendar"));
    Application::setFollowHostWindows(true);
    std::shared_ptr<Application> app;
    // If attaching fails, the error is printed and the program ends with exit code 1.
    try {
        app = Application::attachOrStart();
    } catch (const vb::Error& e) {
        say(QStringLiteral("error %1").arg(e.description()));
        return 1;
    }
    // When the host quits, the event loop ends with 0, the exit code the test expects.
    QObject::connect(app.get(), &Application::Quit, [] {
        say(QStringLiteral("quit"));
        QCoreApplication::exit(0);
    });
    auto explorers = app->Explorers();
    // Explorers that were open before attaching are hooked here; later ones are hooked through
    // NewExplorer.
    for (int i = 1; i <= explorers->Count(); ++i) hookExplorer(explorers->Item(i));
    QObject::connect(explorers.get(), &Explorers::NewExplorer, [](std::shared_ptr<Explorer> explorer) {
        say(QStringLiteral("newExplorer %1").arg(folderName(explorer->CurrentFolder())));
        hookExplorer(explorer);
    });
    QObject::connect(app->Inspectors().get(), &Inspectors::NewInspector, [](std::shared_ptr<Inspector> inspector) {
        say(QStringLiteral("newInspector %1").arg(inspector->CurrentItem() ? inspector->CurrentItem()->Subject() : QString()));
        // An inspector gets its bar as soon as it appears, bound to the inspector itself so that a
        // pick changes its current item.
        addBar(inspector, inspector);
        QObject::connect(inspector.get(), &Window::CloseEvent, [] { say(QStringLiteral("close")); });
    });
    // Printed last, once every hook is in place; the test waits for this line before it acts, so
    // no event it causes goes unseen.
    say(QStringLiteral("attached %1 %2").arg(explorers->Count()).arg(folderName(app->ActiveExplorer() ? app->ActiveExplorer()->CurrentFolder() : nullptr)));
    return qapp.exec();
}
