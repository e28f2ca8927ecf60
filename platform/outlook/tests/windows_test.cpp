// The application's windows, their events and order, command bars and task panes.
#include "platform/outlook/application.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/commandbars.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/mailbox.h"
#include "platform/outlook/namespace.h"
#include "platform/outlook/taskpanes.h"
#include "platform/vb/error.h"

#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace outlook;

namespace {

// Each test opens an application on a new mailbox inside its own temporary folder, so no mailbox
// state carries over from one test to the next.
class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        m_app = Application::open(m_tmp.path() + QStringLiteral("/mailbox"));
        m_ns = m_app->GetNamespace(QStringLiteral("MAPI"));
    }
    std::shared_ptr<Folder> folder(int which) { return m_ns->GetDefaultFolder(which); }

    // Records the events of the application, its collections and every window they get.
    void record() {
        auto* app = m_app.get();
        QObject::connect(app, &Application::Startup, app, [this] { m_events << "Startup"; });
        QObject::connect(app, &Application::Quit, app, [this] { m_events << "Quit"; });
        // Explorers are named e1, e2 and so on in the order they are created, so the expected
        // lists depend on the order in which a test adds windows.
        QObject::connect(app->Explorers().get(), &Explorers::NewExplorer, app, [this](std::shared_ptr<Explorer> e) {
            const QString name = QStringLiteral("e%1").arg(++m_explorerCount);
            m_events << "NewExplorer " + name;
            hookWindow(e.get(), name);
            // Setting cancel refuses the switch. A test names the folder to refuse in m_refuse.
            QObject::connect(e.get(), &Explorer::BeforeFolderSwitch, e.get(), [this, name](std::shared_ptr<Folder> f, bool& cancel) {
                m_events << name + ".BeforeFolderSwitch " + f->Name();
                cancel = f->Name() == m_refuse;
            });
            QObject::connect(e.get(), &Explorer::FolderSwitch, e.get(), [this, name] { m_events << name + ".FolderSwitch"; });
            // The lambda captures the raw explorer, so the recorder holds no ownership of it.
            QObject::connect(e.get(), &Explorer::SelectionChange, e.get(), [this, name, e = e.get()] {
                m_events << name + QStringLiteral(".SelectionChange %1").arg(e->Selection().Count());
            });
        });
        QObject::connect(app->Inspectors().get(), &Inspectors::NewInspector, app, [this](std::shared_ptr<Inspector> i) {
            const QString name = QStringLiteral("i%1").arg(++m_inspectorCount);
            m_events << "NewInspector " + name;
            hookWindow(i.get(), name);
        });
    }
    void hookWindow(Window* w, const QString& name) {
        QObject::connect(w, &Window::ActivateEvent, w, [this, name] { m_events << name + ".Activate"; });
        QObject::connect(w, &Window::Deactivate, w, [this, name] { m_events << name + ".Deactivate"; });
        QObject::connect(w, &Window::CloseEvent, w, [this, name] { m_events << name + ".Close"; });
    }
    // Returns the events recorded so far and empties the list, so each check sees only the events
    // caused since the last take.
    QStringList take() { return std::exchange(m_events, {}); }

    QTemporaryDir m_tmp;
    std::shared_ptr<Application> m_app;
    std::shared_ptr<NameSpace> m_ns;
    QStringList m_events;
    QString m_refuse;
    int m_explorerCount = 0;
    int m_inspectorCount = 0;
};

TEST_F(WindowsTest, EventsComeInTheOrderAddinsRelyOn) {
    record();
    auto calendar = folder(olFolderCalendar);
    auto appointment = AppointmentItem::createNew(calendar, QString::fromLatin1(kClassAppointment));
    appointment->setSubject(QStringLiteral("Review"));
    appointment->Save();

    std::shared_ptr<Explorer> e1, e2;
    std::shared_ptr<Inspector> i1;
    // Startup is raised by hand, before any step runs, and its event is checked before the first
    // step.
    m_app->raiseStartup();
    struct Step {
        const char* what;
        std::function<void()> run;
        QStringList expected;
    };
    // Each step runs one action and must produce exactly the events it lists, in that order.
    // Showing an inspector deactivates the explorer before the inspector is activated. Activating
    // the window that is already active raises Activate again, with no Deactivate. A folder switch
    // ends with SelectionChange 0. Closing the active second explorer reactivates the first.
    const std::vector<Step> steps = {
        {"a first explorer", [&] { e1 = m_app->Explorers()->Add(calendar); }, {"NewExplorer e1"}},
        {"it is activated", [&] { e1->Activate(); }, {"e1.Activate"}},
        {"one selected", [&] { e1->setSelection({appointment}); }, {"e1.SelectionChange 1"}},
        {"two selected", [&] { e1->setSelection({appointment, appointment}); }, {"e1.SelectionChange 2"}},
        {"an appointment opened", [&] { i1 = m_app->Inspectors()->Add(appointment); }, {"NewInspector i1"}},
        {"its window shown", [&] { i1->Display(); }, {"e1.Deactivate", "i1.Activate"}},
        {"the explorer again", [&] { e1->Activate(); }, {"i1.Deactivate", "e1.Activate"}},
        {"activating the active window", [&] { e1->Activate(); }, {"e1.Activate"}},
        {"to the inbox", [&] { e1->setCurrentFolder(folder(olFolderInbox)); },
         {"e1.BeforeFolderSwitch Inbox", "e1.FolderSwitch", "e1.SelectionChange 0"}},
        {"a refused switch", [&] {
             // m_refuse stays set to Drafts for the rest of the steps, which switch only to
             // Calendar.
             m_refuse = QStringLiteral("Drafts");
             // setCurrentFolder returns false when a handler refuses the switch, and only
             // BeforeFolderSwitch is raised.
             EXPECT_FALSE(e1->setCurrentFolder(folder(olFolderDrafts)));
         },
         {"e1.BeforeFolderSwitch Drafts"}},
        {"back to the calendar", [&] { e1->setCurrentFolder(calendar); },
         {"e1.BeforeFolderSwitch Calendar", "e1.FolderSwitch", "e1.SelectionChange 0"}},
        {"a second explorer", [&] {
             e2 = m_app->Explorers()->Add(calendar);
             e2->Activate();
         },
         {"NewExplorer e2", "e1.Deactivate", "e2.Activate"}},
        {"the appointment closed", [&] { i1->Close(olDiscard); }, {"i1.Close"}},
        {"the second explorer closed", [&] { e2->Close(); }, {"e2.Close", "e1.Activate"}},
        {"the last explorer closed", [&] { e1->Close(); }, {"e1.Close"}},
        {"the end", [&] { m_app->raiseQuit(); }, {"Quit"}},
    };
    EXPECT_EQ(take(), QStringList{"Startup"});
    for (const auto& step : steps) {
        step.run();
        EXPECT_EQ(take(), step.expected) << step.what;
        // After the refused switch the explorer still shows the inbox it had switched to before.
        if (step.what == std::string("a refused switch")) {
            EXPECT_EQ(e1->CurrentFolder()->Name(), QStringLiteral("Inbox"));
        }
    }
}

TEST_F(WindowsTest, ActiveExplorerAndWindowFollowActivation) {
    EXPECT_EQ(m_app->ActiveExplorer(), nullptr) << "no explorer added";
    EXPECT_EQ(m_app->ActiveWindow(), nullptr);

    auto e1 = m_app->Explorers()->Add(folder(olFolderCalendar));
    auto e2 = m_app->Explorers()->Add(folder(olFolderInbox));
    // While no explorer has been activated, ActiveExplorer is the first one added.
    EXPECT_EQ(m_app->ActiveExplorer(), e1) << "none activated yet: the first one";
    e2->Activate();
    EXPECT_EQ(m_app->ActiveExplorer(), e2);
    EXPECT_EQ(m_app->ActiveWindow(), e2);

    auto item = m_app->CreateItem(olAppointmentItem);
    auto inspector = m_app->Inspectors()->Add(item);
    // Adding an inspector for an item that already has one returns the existing inspector.
    EXPECT_EQ(m_app->Inspectors()->Add(item), inspector) << "an open item keeps its window";
    inspector->Activate();
    // An active inspector becomes ActiveWindow, but ActiveExplorer stays on the last explorer that
    // was activated.
    EXPECT_EQ(m_app->ActiveExplorer(), e2);
    EXPECT_EQ(m_app->ActiveWindow(), inspector);
    EXPECT_EQ(m_app->ActiveWindow()->Class(), olInspector);

    e1->Activate();
    // Closing e2 while e1 is active leaves e1 as ActiveExplorer and lowers Count to 1.
    e2->Close();
    EXPECT_EQ(m_app->ActiveExplorer(), e1);
    EXPECT_EQ(m_app->Explorers()->Count(), 1);
    EXPECT_THROW(e2->Activate(), vb::Error) << "a closed window";
    e1->Close();
    inspector->Close(olDiscard);
    EXPECT_EQ(m_app->ActiveExplorer(), nullptr) << "the host's windows are all closed";
    EXPECT_EQ(m_app->ActiveWindow(), nullptr);
    // Item indexes start at 1, and with no explorer left Item(1) throws vb::Error.
    EXPECT_THROW(m_app->Explorers()->Item(1), vb::Error);
}

TEST_F(WindowsTest, VersionIsAMailboxSetting) {
    EXPECT_EQ(m_app->Version(), QStringLiteral("12.0.0.6423"));
    // Without a setting the version is 12.0.0.6423. Host/Version in the mailbox's settings file
    // overrides it. The value " 14.0.1 " is trimmed to 14.0.1, while "eleven" and an empty text
    // fall back to the default.
    struct Case {
        QString setting;
        QString version;
    } cases[] = {{"11.0.0.8118", "11.0.0.8118"}, {" 14.0.1 ", "14.0.1"}, {"eleven", "12.0.0.6423"}, {"", "12.0.0.6423"}};
    for (const auto& c : cases) {
        // Each case gets its own mailbox folder, named from the hash of its setting, so a value
        // from one case cannot reach the next.
        const QString root = m_tmp.path() + QStringLiteral("/box-") + QString::number(qHash(c.setting));
        auto box = Mailbox::open(root);
        // The QSettings temporary is destroyed at the end of this statement, which writes the
        // value to the file before Application::open reads it.
        QSettings(box->settingsFile(), QSettings::IniFormat).setValue(QStringLiteral("Host/Version"), c.setting);
        EXPECT_EQ(Application::open(root)->Version(), c.version) << c.setting.toStdString();
    }
    // setVersion throws vb::Error for a text with a part that is not a number.
    EXPECT_THROW(m_app->setVersion(QStringLiteral("x.1")), vb::Error);
}

// A window with the explorer's bars, shown offscreen.
class BarsTest : public WindowsTest {
protected:
    // The explorer gets its window before any bar is added, and the test waits for the window to
    // be exposed so that the isVisible checks on tool bars mean something.
    void SetUp() override {
        WindowsTest::SetUp();
        m_explorer = m_app->Explorers()->Add(folder(olFolderCalendar));
        m_window.resize(900, 600);
        m_explorer->setWindow(&m_window);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }
    std::shared_ptr<CommandBar> addinBar() {
        // The bar is made at the top position and set visible in a separate call. The tests that
        // follow build on this bar.
        auto bar = m_explorer->CommandBars()->Add(QStringLiteral("Horalind for Outlook Addin v4"), msoBarTop, false, true);
        bar->setVisible(true);
        return bar;
    }
    QMainWindow m_window;
    std::shared_ptr<Explorer> m_explorer;
};

TEST_F(BarsTest, BarHoldsTheControlsAsAddedAndShowsThemAsAToolBar) {
    auto bar = addinBar();
    auto& controls = bar->Controls();
    // A fourth argument of 0 appends the control, while 1 inserts it at the front, as the
    // insertion further down shows. The cast is sound because the type asked for is the combo box.
    auto combo = std::static_pointer_cast<CommandBarComboBox>(controls.Add(msoControlComboBox, 1, {}, 0, true));
    combo->setWidth(300);
    combo->setStyle(msoComboLabel);
    combo->setCaption(QStringLiteral("Company"));
    struct Button {
        QString caption, tip;
        int face;
        bool group;
    } buttons[] = {{"Report", "Reports your appointments", 790, true},
                   {"Configure", "Show settings", 1556, false},
                   {"Statistics", "Show statistics", 1957, false}};
    for (const auto& b : buttons) {
        auto button = std::static_pointer_cast<CommandBarButton>(controls.Add(msoControlButton, 1, {}, 0, true));
        button->setWidth(20);
        button->setStyle(msoButtonIcon);
        button->setCaption(b.caption);
        button->setTooltipText(b.tip);
        button->setFaceId(b.face);
        button->setBeginGroup(b.group);
    }

    // Count is 4: the combo box at index 1, then the three buttons at indexes 2 to 4, in the order
    // they were added.
    ASSERT_EQ(controls.Count(), 4);
    EXPECT_EQ(controls.Item(1)->Type(), msoControlComboBox);
    EXPECT_EQ(controls.Item(1)->Caption(), QStringLiteral("Company"));
    EXPECT_EQ(controls.Item(1)->Width(), 300);
    EXPECT_EQ(controls.Item(1)->Style(), msoComboLabel);
    for (int i = 0; i < 3; ++i) {
        auto button = std::static_pointer_cast<CommandBarButton>(controls.Item(i + 2));
        EXPECT_EQ(button->Type(), msoControlButton);
        EXPECT_EQ(button->Caption(), buttons[i].caption);
        EXPECT_EQ(button->TooltipText(), buttons[i].tip);
        EXPECT_EQ(button->FaceId(), buttons[i].face);
        EXPECT_EQ(button->BeginGroup(), buttons[i].group);
        // Each face id used here has a picture of its own, and faceIcon(59) shows that an id
        // without one gives a null icon.
        EXPECT_FALSE(button->action()->icon().isNull()) << "our own picture of face " << buttons[i].face;
    }
    EXPECT_TRUE(faceIcon(59).isNull());
    EXPECT_THROW(controls.Item(5), vb::Error);
    // An edit control cannot be added to this bar and throws vb::Error.
    EXPECT_THROW(controls.Add(msoControlEdit), vb::Error);

    // The bar appears as a QToolBar child of the window, found by using the bar's name as its
    // object name.
    auto* toolBar = m_window.findChild<QToolBar*>(QStringLiteral("Horalind for Outlook Addin v4"));
    ASSERT_TRUE(toolBar);
    EXPECT_TRUE(toolBar->isVisible());
    EXPECT_EQ(m_window.toolBarArea(toolBar), Qt::TopToolBarArea);
    auto* report = qobject_cast<QToolButton*>(toolBar->widgetForAction(controls.Item(2)->action()));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->toolButtonStyle(), Qt::ToolButtonIconOnly);
    // Looking up a bar by name ignores case.
    EXPECT_EQ(m_explorer->CommandBars()->Item(QStringLiteral("horalind for outlook addin v4")), bar);

    // An inserted control takes its place.
    controls.Add(msoControlButton, 1, {}, 1, true)->setCaption(QStringLiteral("First"));
    // Inserting at index 1 moves the combo box to index 2, and the new action also comes first on
    // the tool bar.
    EXPECT_EQ(controls.Item(1)->Caption(), QStringLiteral("First"));
    EXPECT_EQ(toolBar->actions().first(), controls.Item(1)->action());

    // Delete takes the bar out of the window; what is left of it refuses every member.
    auto kept = controls.Item(2);
    // Delete removes the bar from the collection and from the window. The bar object, and any
    // control taken from it earlier, then throw vb::Error on every member.
    const int bars = m_explorer->CommandBars()->Count();
    bar->Delete();
    EXPECT_EQ(m_explorer->CommandBars()->Count(), bars - 1);
    EXPECT_FALSE(m_window.findChild<QToolBar*>(QStringLiteral("Horalind for Outlook Addin v4")));
    EXPECT_THROW(bar->Controls(), vb::Error);
    EXPECT_THROW(bar->setVisible(true), vb::Error);
    EXPECT_THROW(kept->Caption(), vb::Error);
}

TEST_F(BarsTest, ComboBoxChangesComeFromTheUserOnly) {
    auto bar = addinBar();
    auto combo = std::static_pointer_cast<CommandBarComboBox>(bar->Controls().Add(msoControlComboBox, 1, {}, 0, true));
    for (const char* entry : {"Acme", "Beta", "Gamma"}) combo->AddItem(QString::fromLatin1(entry));
    QList<std::pair<QString, int>> changes;
    QObject::connect(combo.get(), &CommandBarComboBox::Change, combo.get(),
                     [&](std::shared_ptr<CommandBarComboBox> c) { changes.append({c->Text(), c->ListIndex()}); });

    // Code: no event, ListIndex as the text says.
    struct CodeCase {
        QString text;
        int listIndex;
    } codeCases[] = {{"Beta", 2}, {"Other", 0}, {"", 0}, {"Acme", 1}, {"acme", 0}};
    // ListIndex is the 1-based position of the entry that equals the text exactly, with case
    // counted, and 0 when nothing matches. The second entry's text gives 2, while the first
    // entry's text in lower case gives 0.
    for (const auto& c : codeCases) {
        combo->setText(c.text);
        EXPECT_EQ(combo->Text(), c.text);
        EXPECT_EQ(combo->ListIndex(), c.listIndex) << c.text.toStdString();
    }
    // setListIndex(3) selects the third entry. List is also 1-based, and List(4), past ListCount,
    // throws.
    combo->setListIndex(3);
    EXPECT_EQ(combo->Text(), QStringLiteral("Gamma"));
    EXPECT_EQ(combo->ListCount(), 3);
    EXPECT_EQ(combo->List(2), QStringLiteral("Beta"));
    EXPECT_THROW(combo->List(4), vb::Error);
    // None of the changes made by code above raised Change.
    EXPECT_TRUE(changes.isEmpty());

    // The user: a pick with the keys, a typed entry, a typed text of no entry.
    QComboBox* box = combo->comboBox();
    box->setFocus();
    // setText from code selects the first entry without any event. The Down key then moves to the
    // second entry as a user action, so Change reports it with index 2.
    combo->setText(QStringLiteral("Acme"));
    QTest::keyClick(box, Qt::Key_Down);
    QLineEdit* edit = box->lineEdit();
    edit->selectAll();
    // Typed text that matches the third entry reports index 3. Typed text that matches no entry
    // reports index 0 and is not added to the list.
    QTest::keyClicks(edit, QStringLiteral("Gamma"));
    QTest::keyClick(edit, Qt::Key_Return);
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Delta"));
    QTest::keyClick(edit, Qt::Key_Return);
    const QList<std::pair<QString, int>> expected = {{"Beta", 2}, {"Gamma", 3}, {"Delta", 0}};
    EXPECT_EQ(changes, expected);
    EXPECT_EQ(combo->ListCount(), 3) << "a typed text is not added to the list";

    // Disabled: the user reaches nothing.
    changes.clear();
    // While the combo box is disabled, neither keys nor typing reach it, so no Change is raised.
    combo->setEnabled(false);
    EXPECT_FALSE(combo->Enabled());
    QTest::keyClick(box, Qt::Key_Up);
    QTest::keyClicks(edit, QStringLiteral("X"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(changes.isEmpty());

    // Clear empties both the list and the text, and ListIndex falls back to 0.
    combo->Clear();
    EXPECT_EQ(combo->ListCount(), 0);
    EXPECT_EQ(combo->Text(), QString());
    EXPECT_EQ(combo->ListIndex(), 0);
}

TEST_F(BarsTest, ButtonClicksComeFromTheUserOnEnabledButtons) {
    auto bar = addinBar();
    auto button = std::static_pointer_cast<CommandBarButton>(bar->Controls().Add(msoControlButton, 1, {}, 0, true));
    button->setCaption(QStringLiteral("Report"));
    button->setFaceId(790);
    int clicks = 0;
    // Click passes the button itself as its argument and fires only for a user click on an enabled
    // button.
    QObject::connect(button.get(), &CommandBarButton::Click, button.get(), [&](std::shared_ptr<CommandBarButton> b, bool&) {
        EXPECT_EQ(b, button);
        ++clicks;
    });
    auto* widget = bar->toolBar()->widgetForAction(button->action());
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    button->setEnabled(false);
    QTest::mouseClick(widget, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    button->setEnabled(true);
    // Hiding the control also hides its widget on the tool bar.
    button->setVisible(false);
    EXPECT_FALSE(widget->isVisible());
}

TEST_F(BarsTest, MenuBarControlsAreFoundByCaptionAndDeleted) {
    // ActiveMenuBar returns the same object on every call. The popups added to it appear as titles
    // in the window's QMenuBar, and a combo box cannot be added there.
    auto menuBar = m_explorer->CommandBars()->ActiveMenuBar();
    EXPECT_EQ(m_explorer->CommandBars()->ActiveMenuBar(), menuBar);
    EXPECT_TRUE(menuBar->isMenuBar());
    auto& controls = menuBar->Controls();
    controls.Add(msoControlPopup, 1, {}, 0, true)->setCaption(QStringLiteral("&File"));
    controls.Add(msoControlPopup, 1, {}, 0, true)->setCaption(QStringLiteral("Horalind for Outlook Addin v4"));
    EXPECT_THROW(controls.Add(msoControlComboBox), vb::Error);

    auto titles = [&] {
        QStringList t;
        for (QAction* a : m_window.menuBar()->actions()) t << a->text();
        return t;
    };
    EXPECT_EQ(titles(), (QStringList{"&File", "Horalind for Outlook Addin v4"}));
    // The close-down's walk: delete every control of the add-in's caption.
    for (int i = controls.Count(); i >= 1; --i)
        if (controls.Item(i)->Caption() == QStringLiteral("Horalind for Outlook Addin v4")) controls.Item(i)->Delete();
    // Walking from Count down to 1 means a deletion does not shift the indexes still left to
    // visit, so one control remains.
    EXPECT_EQ(controls.Count(), 1);
    EXPECT_EQ(titles(), QStringList{"&File"});
    // The menu bar itself refuses Delete.
    EXPECT_THROW(menuBar->Delete(), vb::Error);
}

TEST_F(BarsTest, BarsMadeBeforeTheWindowMoveIntoIt) {
    auto inspector = m_app->Inspectors()->Add(m_app->CreateItem(olAppointmentItem));
    // This bar is made on an inspector that has no window yet. setWindow later moves it into the
    // new window, in the area its position names.
    auto bar = inspector->CommandBars()->Add(QStringLiteral("Early"), msoBarBottom, false, true);
    bar->setVisible(true);
    bar->Controls().Add(msoControlButton)->setCaption(QStringLiteral("Go"));
    EXPECT_FALSE(bar->toolBar()->isVisible()) << "no window of its own";
    QMainWindow window;
    inspector->setWindow(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.toolBarArea(bar->toolBar()), Qt::BottomToolBarArea);
    EXPECT_TRUE(bar->toolBar()->isVisible());
    inspector->Close(olDiscard);
}

TEST_F(BarsTest, EachPositionPlacesTheBarAndAFloatingBarIsAToolWindowOverTheWindow) {
    struct Case {
        int position;
        Qt::ToolBarArea area;  // NoToolBarArea: floating
    } cases[] = {{msoBarFloating, Qt::NoToolBarArea}, {msoBarLeft, Qt::LeftToolBarArea},   {msoBarTop, Qt::TopToolBarArea},
                 {msoBarRight, Qt::RightToolBarArea}, {msoBarBottom, Qt::BottomToolBarArea}, {msoBarFloating, Qt::NoToolBarArea}};
    // Made at each position, and moved there from the position before.
    std::shared_ptr<CommandBar> moved;
    // The first case makes the bar that every later case moves. Each round makes a new bar at the
    // round's position and moves that first bar to the same position, then checks both bars.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        // The names end in a or b so the first bar differs from later bars made at the same
        // position. The floating position is made twice.
        auto made = m_explorer->CommandBars()->Add(QStringLiteral("Made %1").arg(c.position) + (moved ? "b" : "a"), c.position, false, true);
        made->setVisible(true);
        made->Controls().Add(msoControlButton)->setCaption(QStringLiteral("Go"));
        if (!moved) moved = made;
        else moved->setPosition(c.position);
        for (const auto& bar : {made, moved}) {
            QToolBar* toolBar = bar->toolBar();
            EXPECT_EQ(bar->Position(), c.position);
            EXPECT_TRUE(toolBar->isVisible());
            // A docked bar belongs to the main window, while a floating bar is a tool window of
            // its own whose parent is still the main window.
            EXPECT_EQ(toolBar->window() == &m_window, c.area != Qt::NoToolBarArea);
            if (c.area == Qt::NoToolBarArea) {
                EXPECT_TRUE(toolBar->isWindow());
                EXPECT_EQ(toolBar->windowType(), Qt::Tool);
                EXPECT_EQ(toolBar->parentWidget(), &m_window) << "it stays with its window";
                // A floating bar opens with its top-left corner inside the window's geometry.
                EXPECT_TRUE(m_window.geometry().contains(toolBar->geometry().topLeft()));
            } else {
                EXPECT_EQ(m_window.toolBarArea(toolBar), c.area);
            }
        }
    }
}

TEST_F(BarsTest, ABarAddedBesideTheWindowsOwnBarTakesARowOfItsOwnAndLeavesItWhenDeleted) {
    // The window's own bar, wide enough that a second bar beside it would not fit.
    auto* own = m_window.addToolBar(QStringLiteral("Standard"));
    for (const char* caption : {"New appointment", "Open", "Delete", "Open in new window"}) own->addAction(QLatin1String(caption));
    auto* central = new QWidget;
    m_window.setCentralWidget(central);
    QTest::qWait(50);
    // This is the content's top with only the window's own bar present, for comparison after each
    // Delete.
    const int contentTop = central->geometry().top();
    // Two rounds check that a bar added again after a Delete behaves the same as the first one.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        auto bar = addinBar();
        // Two combo boxes, 300 and 175 wide, plus three buttons make the bar too wide to share a
        // row with the window's own bar.
        for (int width : {300, 175}) {
            auto combo = std::static_pointer_cast<CommandBarComboBox>(bar->Controls().Add(msoControlComboBox, 1, {}, 0, true));
            combo->setWidth(width);
            combo->setStyle(msoComboLabel);
            combo->setCaption(QStringLiteral("List"));
        }
        for (int face : {790, 1556, 1957}) {
            auto button = std::static_pointer_cast<CommandBarButton>(bar->Controls().Add(msoControlButton, 1, {}, 0, true));
            button->setFaceId(face);
        }
        QTest::qWait(50);
        QToolBar* toolBar = bar->toolBar();
        EXPECT_EQ(m_window.toolBarArea(toolBar), Qt::TopToolBarArea);
        // The added bar begins at or below the bottom of the own bar, so it sits on a row of its
        // own.
        EXPECT_GE(toolBar->geometry().top(), own->geometry().bottom()) << "the bar shares the window's row";
        EXPECT_GE(central->geometry().top(), toolBar->geometry().bottom());
        for (int i = 1; i <= bar->Controls().Count(); ++i) {
            QWidget* shown = toolBar->widgetForAction(bar->Controls().Item(i)->action());
            // Each control's widget is visible, so none was moved into the overflow menu.
            EXPECT_TRUE(shown && shown->isVisible()) << "control " << i << " is hidden behind the overflow button";
        }
        bar->Delete();
        QTest::qWait(50);
        // After Delete the content returns to its earlier top, which shows that the bar's row went
        // with it.
        EXPECT_EQ(central->geometry().top(), contentTop) << "the bar's row stayed";
    }
}

class PanesTest : public WindowsTest {
protected:
    // Registers Test.Pane with a factory of named widgets, each at least 40 by 40, and gives the
    // inspector a shown 1000 by 800 window. TearDown unregisters the id so no later test sees it.
    void SetUp() override {
        WindowsTest::SetUp();
        registerTaskPaneControl(QStringLiteral("Test.Pane"), [] {
            auto* w = new QWidget;
            w->setObjectName(QStringLiteral("testPaneContent"));
            w->setMinimumSize(40, 40);
            return w;
        });
        m_inspector = m_app->Inspectors()->Add(m_app->CreateItem(olAppointmentItem));
        m_window.setCentralWidget(new QWidget);
        m_window.resize(1000, 800);
        m_inspector->setWindow(&m_window);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }
    void TearDown() override { unregisterTaskPaneControl(QStringLiteral("Test.Pane")); }
    QMainWindow m_window;
    std::shared_ptr<Inspector> m_inspector;
    // The test owns this factory directly. CreateCTP needs a registered id, a title and an
    // inspector that has a window.
    CTPFactory m_factory;
};

TEST_F(PanesTest, PaneOpensAtEachDockPositionWithItsSize) {
    const Qt::DockWidgetArea areas[] = {Qt::LeftDockWidgetArea, Qt::TopDockWidgetArea, Qt::RightDockWidgetArea,
                                        Qt::BottomDockWidgetArea, Qt::NoDockWidgetArea};
    // Positions 0 to 4 map through the areas array to left, top, right and bottom. Position 4 is
    // floating and has no dock area.
    for (int position = 0; position <= 4; ++position) {
        // The id is passed in lower case and still finds Test.Pane, so the lookup ignores case.
        auto pane = m_factory.CreateCTP(QStringLiteral("test.pane"), QStringLiteral("Horalind for Outlook (4.1.149)"), m_inspector);
        int moves = 0;
        QObject::connect(pane.get(), &CustomTaskPane::DockPositionStateChange, pane.get(), [&] { ++moves; });
        EXPECT_FALSE(pane->Visible());
        // The order of the add-in: position, then width and height as the position allows.
        pane->setDockPosition(position);
        // Width applies to left, right and floating panes, and height to top, bottom and floating
        // panes.
        if (position == 0 || position == 2 || position == 4) pane->setWidth(185);
        if (position == 1 || position == 3 || position == 4) pane->setHeight(300);
        pane->setVisible(true);
        // Events are processed so the layout applies the sizes before the checks read them back.
        QCoreApplication::processEvents();

        SCOPED_TRACE(position);
        EXPECT_TRUE(pane->Visible());
        EXPECT_EQ(pane->DockPosition(), position);
        EXPECT_EQ(pane->Title(), QStringLiteral("Horalind for Outlook (4.1.149)"));
        EXPECT_EQ(pane->Window(), m_inspector);
        ASSERT_TRUE(pane->ContentControl());
        EXPECT_EQ(pane->ContentControl()->objectName(), QStringLiteral("testPaneContent"));
        if (position == 4) {
            EXPECT_TRUE(pane->dockWidget()->isFloating());
        } else {
            EXPECT_FALSE(pane->dockWidget()->isFloating());
            EXPECT_EQ(m_window.dockWidgetArea(pane->dockWidget()), areas[position]);
        }
        if (position == 0 || position == 2 || position == 4) {
            // Sizes are allowed to be off by up to 2 pixels.
            EXPECT_NEAR(pane->Width(), 185, 2);
        }
        if (position == 1 || position == 3 || position == 4) {
            EXPECT_NEAR(pane->Height(), 300, 2);
        }
        // Changes made by code never raise DockPositionStateChange.
        EXPECT_EQ(moves, 0) << "what code sets is no move of the user";
        pane->Delete();
        // After Delete, every member throws vb::Error.
        EXPECT_THROW(pane->Visible(), vb::Error);
    }
}

TEST_F(PanesTest, UserDockingElsewhereIsReported) {
    auto pane = m_factory.CreateCTP(QStringLiteral("Test.Pane"), QStringLiteral("Pane"), m_inspector);
    pane->setDockPosition(msoCTPDockPositionRight);
    pane->setWidth(185);
    pane->setVisible(true);
    QList<int> reported;
    QObject::connect(pane.get(), &CustomTaskPane::DockPositionStateChange, pane.get(),
                     [&](std::shared_ptr<CustomTaskPane> p) { reported << p->DockPosition(); });
    // What the window does when the user drops the pane at the bottom, then floats it.
    m_window.addDockWidget(Qt::BottomDockWidgetArea, pane->dockWidget());
    pane->dockWidget()->setFloating(true);
    // Each move the window makes reports the new position once and in order: bottom, then
    // floating.
    EXPECT_EQ(reported, (QList<int>{msoCTPDockPositionBottom, msoCTPDockPositionFloating}));
}

TEST_F(PanesTest, PaneNeedsARegisteredControlAndAWindow) {
    // CreateCTP throws for an id that is not registered, for an inspector with no window and for a
    // null window. A pane that was created refuses dock position 5, one past floating.
    EXPECT_THROW(m_factory.CreateCTP(QStringLiteral("Unknown.Pane"), QStringLiteral("x"), m_inspector), vb::Error);
    auto windowless = m_app->Inspectors()->Add(m_app->CreateItem(olAppointmentItem));
    EXPECT_THROW(m_factory.CreateCTP(QStringLiteral("Test.Pane"), QStringLiteral("x"), windowless), vb::Error);
    EXPECT_THROW(m_factory.CreateCTP(QStringLiteral("Test.Pane"), QStringLiteral("x"), nullptr), vb::Error);
    auto pane = m_factory.CreateCTP(QStringLiteral("Test.Pane"), QStringLiteral("x"), m_inspector);
    EXPECT_THROW(pane->setDockPosition(5), vb::Error);
}

}  // namespace
