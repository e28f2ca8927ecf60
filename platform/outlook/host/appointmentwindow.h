#pragma once
// The appointment window: Subject, Start, End, All day, Private, Categories and Notes of one
// appointment, with Save and Close.
//
// Saving sets on the item only the fields the user changed in the window, so what another
// program or an add-in changed meanwhile stays. The window follows the item's file while it
// is open: what another program or an add-in writes is shown in the fields the user has not
// changed; a field changed both here and there is put to the user at the save (keep this
// window's value or take the other), and a file deleted meanwhile is said at once and written
// back only when the user says so at the save; an occurrence taken out of its series
// meanwhile is said so and kept, at the save, as an appointment of its own or the window
// closed without saving. The title follows the Subject field. After a save the window shows what the file
// holds. The categories the user types go into the
// open item as they are typed, so that an add-in's pick adds to what the user typed and the
// field shows the outcome. Moving the start moves the end with it; an end before the start
// is refused at the save. Start and End take whole dates and times as people type them; a
// save or close first takes what is still being typed there. Closing with unsaved changes asks
// whether to save them.
#include <QDateTime>
#include <QMainWindow>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace vb {
class DateField;
}

namespace outlook {

class Inspector;
class OutlookItem;

namespace host {

class AppointmentWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit AppointmentWindow(std::shared_ptr<Inspector> inspector);
    ~AppointmentWindow() override;
    std::shared_ptr<Inspector> inspector() const { return m_inspector; }

    // The fields differ from what the window last loaded or saved.
    bool isModified() const;
    // Saves the changed fields; false (after a message, the edits kept) when the input is
    // wrong or the item cannot be written.
    bool save();
    // Shows in the fields the user has not changed what the item (and its file) holds now.
    void refreshFromItem();
    // What the subject field holds.
    QString subjectShown() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Values {
        QString subject;
        QDateTime start;
        QDateTime end;
        bool allDay = false;
        bool isPrivate = false;
        QString categories;
        QString notes;
        bool operator==(const Values&) const = default;
    };
    Values fromItem() const;
    Values fromFields() const;
    void show(const Values& values, const Values* onlyWhereUnchanged);
    void showTitle();
    void allDayToggled(bool allDay);
    void startMoved(const QDateTime& start);
    void categoriesTyped(const QString& text);
    // Asks about each field changed both here and elsewhere; false when the user cancels.
    bool settleBothWays(Values& mine);

    std::shared_ptr<Inspector> m_inspector;
    std::shared_ptr<OutlookItem> m_item;
    Values m_loaded;
    QDateTime m_shownStart;  // the start the end follows
    QLineEdit* m_subject = nullptr;
    vb::DateField* m_start = nullptr;
    vb::DateField* m_end = nullptr;
    QCheckBox* m_allDay = nullptr;
    QCheckBox* m_private = nullptr;
    QLineEdit* m_categories = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    QLabel* m_notice = nullptr;  // tells that the item was deleted elsewhere
    std::shared_ptr<void> m_itemNotice;  // the item's change notice (AppointmentItem::onChange)
    bool m_closing = false;
    bool m_discarding = false;  // closed without saving, as the user chose at a save
};

}  // namespace host
}  // namespace outlook
