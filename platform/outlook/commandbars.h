#pragma once
// Command bars of a window, shown as Qt tool bars (and the menu bar as the window's menu bar).
//
// A bar holds controls: buttons (type 1, a tool bar action), combo boxes (type 4, editable;
// type 3, a drop-down list) and, on the menu bar, pop-ups (type 10, a menu). Indexes are
// 1-based throughout; a combo box's ListIndex is the picked entry counted from 1, and 0 while
// its text was typed or set to a text that is no entry.
//
// Change and Click come from the user only: setting Text, ListIndex or the entries from code
// raises nothing, and a disabled control raises nothing.
//
// A deleted bar or control throws vb::Error on every member.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QMainWindow;
class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;

namespace outlook {

enum MsoControlType { msoControlButton = 1, msoControlEdit = 2, msoControlDropdown = 3, msoControlComboBox = 4, msoControlPopup = 10 };
enum MsoBarPosition { msoBarLeft = 0, msoBarTop = 1, msoBarRight = 2, msoBarBottom = 3, msoBarFloating = 4 };
enum MsoButtonStyle { msoButtonAutomatic = 0, msoButtonIcon = 1, msoButtonCaption = 2, msoButtonIconAndCaption = 3 };
// A combo box's style: 0 the box alone, 1 the caption as a label before it.
enum MsoComboStyle { msoComboNormal = 0, msoComboLabel = 1 };

// The picture of a face id; our own drawings of 790 (report), 1556 (settings) and
// 1957 (statistics), a null icon for others.
QIcon faceIcon(int faceId);

class CommandBar;
class CommandBarControls;

class CommandBarControl : public QObject, public std::enable_shared_from_this<CommandBarControl> {
    Q_OBJECT
public:
    ~CommandBarControl() override;
    int Type() const { return m_type; }
    int Id() const { return m_id; }
    bool Temporary() const { return m_temporary; }
    QString Caption() const;
    virtual void setCaption(const QString& caption);
    QString TooltipText() const;
    void setTooltipText(const QString& text);
    int Width() const;
    virtual void setWidth(int width);
    int Style() const;
    virtual void setStyle(int style);
    bool BeginGroup() const;
    void setBeginGroup(bool begin);
    bool Enabled() const;
    virtual void setEnabled(bool enabled);
    bool Visible() const;
    void setVisible(bool visible);
    // Takes the control off its bar.
    void Delete();
    bool isDeleted() const { return m_deleted; }

    QAction* action() const { return m_action; }

protected:
    CommandBarControl(int type, int id, bool temporary, QWidget* container, QAction* before);
    void check() const;
    // Puts the action onto the container (after the constructor of the kind made it).
    void place(QAction* action);

    int m_type;
    int m_id;
    bool m_temporary;
    QPointer<QWidget> m_container;
    QPointer<QAction> m_before;
    QPointer<QAction> m_action;
    QPointer<QAction> m_separator;
    QString m_caption;
    int m_width = 0;
    int m_style = 0;
    bool m_deleted = false;
    friend class CommandBarControls;
    friend class CommandBar;
};

class CommandBarButton : public CommandBarControl {
    Q_OBJECT
public:
    int FaceId() const { return m_faceId; }
    void setFaceId(int faceId);
    void setStyle(int style) override;
    void setCaption(const QString& caption) override;

Q_SIGNALS:
    // The user clicked the button; cancelDefault is never looked at.
    void Click(std::shared_ptr<outlook::CommandBarButton> ctrl, bool& cancelDefault);

private:
    CommandBarButton(int id, bool temporary, QWidget* container, QAction* before);
    void applyStyle();
    int m_faceId = 0;
    friend class CommandBarControls;
};

class CommandBarComboBox : public CommandBarControl {
    Q_OBJECT
public:
    ~CommandBarComboBox() override;
    void AddItem(const QString& text, int index = 0);
    void RemoveItem(int index);
    void Clear();
    int ListCount() const;
    // 1-based; throws vb::Error when out of range.
    QString List(int index) const;
    int ListIndex() const;
    // 0 empties the text; throws vb::Error when out of range.
    void setListIndex(int index);
    QString Text() const;
    // The entry of that text is picked when there is one, else the text stands as typed.
    void setText(const QString& text);
    void setCaption(const QString& caption) override;
    void setWidth(int width) override;
    void setStyle(int style) override;
    void setEnabled(bool enabled) override;

    QComboBox* comboBox() const { return m_combo; }

Q_SIGNALS:
    // The user picked an entry or typed a text and confirmed it.
    void Change(std::shared_ptr<outlook::CommandBarComboBox> ctrl);

private:
    CommandBarComboBox(int type, int id, bool temporary, QWidget* container, QAction* before);
    void userChange();
    QPointer<QWidget> m_box;
    QPointer<QLabel> m_label;
    QPointer<QComboBox> m_combo;
    bool m_typed = false;
    friend class CommandBarControls;
};

class CommandBarPopup : public CommandBarControl {
    Q_OBJECT
public:
    ~CommandBarPopup() override;
    void setCaption(const QString& caption) override;
    QMenu* menu() const { return m_menu; }

private:
    CommandBarPopup(int id, bool temporary, QWidget* container, QAction* before);
    QPointer<QMenu> m_menu;
    friend class CommandBarControls;
    friend class CommandBarControl;
};

class CommandBarControls {
public:
    explicit CommandBarControls(CommandBar* bar) : m_bar(bar) {}
    int Count() const;
    // 1-based; throws vb::Error when out of range.
    std::shared_ptr<CommandBarControl> Item(int index) const;
    // Type 1, 3, 4 (10 on the menu bar); before is the 1-based position to insert at
    // (0: at the end). Throws vb::Error for other types.
    std::shared_ptr<CommandBarControl> Add(int type = msoControlButton, int id = 1, const QVariant& parameter = {}, int before = 0,
                                           bool temporary = false);

private:
    void prune() const;
    CommandBar* m_bar;
    mutable QList<std::shared_ptr<CommandBarControl>> m_list;
    friend class CommandBar;
};

class CommandBars;

class CommandBar : public std::enable_shared_from_this<CommandBar> {
public:
    ~CommandBar();
    QString Name() const;
    bool Visible() const;
    void setVisible(bool visible);
    int Position() const;
    void setPosition(int position);
    bool Temporary() const { return m_temporary; }
    bool isMenuBar() const { return m_menuBar; }
    CommandBarControls& Controls();
    // Takes the bar out of its window.
    void Delete();
    bool isDeleted() const { return m_deleted; }

    // The tool bar (or menu bar) that shows it.
    QWidget* widget() const;
    QToolBar* toolBar() const;

private:
    friend class CommandBars;
    friend class CommandBarControls;
    CommandBar(CommandBars* owner, const QString& name, int position, bool menuBar, bool temporary);
    void check() const;
    void attach(QMainWindow* window);
    CommandBars* m_owner;
    QString m_name;
    int m_position;
    bool m_menuBar;
    bool m_temporary;
    bool m_visible = false;
    bool m_deleted = false;
    QPointer<QToolBar> m_toolBar;
    QPointer<QMenuBar> m_menuBarWidget;
    bool m_ownsMenuBar = false;
    CommandBarControls m_controls{this};
};

class CommandBars {
public:
    explicit CommandBars(QMainWindow* window = nullptr);
    ~CommandBars();
    int Count() const { return int(m_bars.size()); }
    // 1-based; throws vb::Error when out of range.
    std::shared_ptr<CommandBar> Item(int index) const;
    // By name, case ignored; throws vb::Error when there is none.
    std::shared_ptr<CommandBar> Item(const QString& name) const;
    // A new bar (not visible yet). The menu bar cannot be added a second time.
    std::shared_ptr<CommandBar> Add(const QString& name = {}, int position = msoBarTop, bool menuBar = false, bool temporary = false);
    // The window's menu bar, made when first asked for.
    std::shared_ptr<CommandBar> ActiveMenuBar();

    QMainWindow* window() const { return m_window; }
    // The window the bars are shown in; bars made before it are put into it.
    void setWindow(QMainWindow* window);

private:
    friend class CommandBar;
    void removeBar(CommandBar* bar);
    QPointer<QMainWindow> m_window;
    QList<std::shared_ptr<CommandBar>> m_bars;
    std::shared_ptr<CommandBar> m_menuBar;
};

}  // namespace outlook
