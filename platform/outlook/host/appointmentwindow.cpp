/*
 * A main window that edits one appointment of an Inspector: it copies the item into widgets, keeps
 * what it loaded in m_loaded, and on save writes back only the fields that differ from m_loaded.
 * When an add-in or another program changes the item, refreshFromItem updates the fields the user
 * has not touched. Where the user has changed a field, it leaves m_loaded at the old value, so
 * that settleBothWays can find the fields changed on both sides at the save and ask which side
 * wins. Closing asks about unsaved changes, then closes the Inspector with olDiscard.
 */
#include "platform/outlook/host/appointmentwindow.h"

#include "platform/outlook/application.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/outlookobject.h"
#include "platform/vb/datefield.h"
#include "platform/vb/error.h"
#include "platform/vb/localtime.h"
#include "platform/win/dialogs.h"
#include "platform/win/locale.h"
#include "platform/win/textedit.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolBar>

#include <functional>
#include <vector>

namespace outlook::host {
namespace {

// Categories as the item keeps them: the parts between the list separators, trimmed,
// without empty ones.
QString normalCategories(const QString& text) {
    // The user locale's list separator, or "," when it cannot be read; with ",", " a ,, b" becomes
    // "a,b".
    const QString separator = win::GetLocaleInfo(win::LOCALE_USER_DEFAULT, win::LOCALE_SLIST).value_or(QStringLiteral(","));
    QStringList parts;
    for (const QString& part : text.split(separator)) {
        const QString t = part.trimmed();
        if (!t.isEmpty()) parts << t;
    }
    return parts.join(separator);
}

}  // namespace

AppointmentWindow::AppointmentWindow(std::shared_ptr<Inspector> inspector)
    : m_inspector(std::move(inspector)), m_item(m_inspector->CurrentItem()) {
    // Qt deletes the window once it is closed, so nothing may use it after closeEvent accepts.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("appointmentWindow"));
    resize(720, 480);  // room for an add-in's bar of lists and buttons on a row of its own

    auto* bar = addToolBar(tr("Standard"));
    bar->setObjectName(QStringLiteral("standardBar"));
    // A lambda, because save returns whether it worked and the action only needs to call it.
    auto* saveAction = bar->addAction(tr("Save"), this, [this] { save(); });
    saveAction->setObjectName(QStringLiteral("save"));
    saveAction->setShortcut(QKeySequence::Save);
    auto* closeAction = bar->addAction(tr("Close"), this, &QWidget::close);
    closeAction->setObjectName(QStringLiteral("close"));

    auto* form = new QWidget(this);
    auto* layout = new QFormLayout(form);
    m_subject = new win::LineEdit(form);
    m_subject->setObjectName(QStringLiteral("subject"));
    m_start = new vb::DateField(form, true);
    m_start->setObjectName(QStringLiteral("start"));
    m_end = new vb::DateField(form, true);
    m_end->setObjectName(QStringLiteral("end"));
    m_allDay = new QCheckBox(tr("All day"), form);
    m_allDay->setObjectName(QStringLiteral("allDay"));
    m_private = new QCheckBox(tr("Private"), form);
    m_private->setObjectName(QStringLiteral("private"));
    m_categories = new win::LineEdit(form);
    m_categories->setObjectName(QStringLiteral("categories"));
    m_notes = new win::PlainTextEdit(form);
    m_notes->setObjectName(QStringLiteral("notes"));
    auto* flags = new QHBoxLayout;
    flags->addWidget(m_allDay);
    flags->addWidget(m_private);
    flags->addStretch();
    m_notice = new QLabel(form);
    m_notice->setObjectName(QStringLiteral("notice"));
    m_notice->setWordWrap(true);
    m_notice->hide();
    layout->addRow(m_notice);
    layout->addRow(tr("Subject:"), m_subject);
    layout->addRow(tr("Start:"), m_start);
    layout->addRow(tr("End:"), m_end);
    layout->addRow(QString(), flags);
    layout->addRow(tr("Categories:"), m_categories);
    layout->addRow(tr("Notes:"), m_notes);
    setCentralWidget(form);

    // Filled before any signal is connected; show calls showTitle itself, so the title is right
    // from the start.
    m_loaded = fromItem();
    show(m_loaded, nullptr);
    // The title names what the Subject field holds, also while it is typed.
    connect(m_subject, &QLineEdit::textChanged, this, &AppointmentWindow::showTitle);
    connect(m_allDay, &QCheckBox::toggled, this, &AppointmentWindow::allDayToggled);
    connect(m_start, &vb::DateField::dateTimeChanged, this, &AppointmentWindow::startMoved);
    // textEdited, unlike textChanged, fires only on the user's own edits, so setText in show does
    // not write into the item.
    connect(m_categories, &QLineEdit::textEdited, this, &AppointmentWindow::categoriesTyped);

    // What an add-in sets on the open item, and what another program writes into its file,
    // shows in the window.
    if (auto item = std::dynamic_pointer_cast<AppointmentItem>(m_item)) m_itemNotice = item->onChange([this] { refreshFromItem(); });

    m_inspector->setWindow(this);
}

AppointmentWindow::~AppointmentWindow() = default;

AppointmentWindow::Values AppointmentWindow::fromItem() const {
    Values v;
    v.subject = m_item->Subject();
    v.start = m_item->Start();
    v.end = m_item->End();
    v.allDay = m_item->AllDayEvent();
    v.isPrivate = m_item->Sensitivity() == olPrivate;
    v.categories = m_item->Categories();
    // The notes as the editor holds them: the item's CR LF line ends read back as LF are no
    // change, before or after a save.
    v.notes = m_item->Body();
    v.notes.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return v;
}

AppointmentWindow::Values AppointmentWindow::fromFields() const {
    Values v;
    v.subject = m_subject->text();
    v.allDay = m_allDay->isChecked();
    if (v.allDay) {
        // The window shows the last day; the item ends at the midnight after it.
        v.start = vb::LocalDateTime(m_start->date());
        // All-day days 3 to 4 shown in the window give an end at the midnight that starts day 5.
        v.end = vb::LocalDateTime(m_end->date().addDays(1));
    } else {
        v.start = m_start->dateTime();
        v.end = m_end->dateTime();
    }
    v.isPrivate = m_private->isChecked();
    v.categories = normalCategories(m_categories->text());
    v.notes = m_notes->toPlainText();
    return v;
}

// With onlyWhereUnchanged null every field is set; otherwise a field is set only where the window
// still shows the value from onlyWhereUnchanged, so the user's edits stay.
void AppointmentWindow::show(const Values& v, const Values* onlyWhereUnchanged) {
    const Values shown = fromFields();
    auto take = [&](auto member) { return !onlyWhereUnchanged || shown.*member == onlyWhereUnchanged->*member; };
    if (take(&Values::subject)) m_subject->setText(v.subject);
    if (take(&Values::allDay)) {
        // Blocked so that allDayToggled does not reset the times to 0:00 or 9:00 while the item's
        // own values are being shown.
        QSignalBlocker block(m_allDay);
        m_allDay->setChecked(v.allDay);
        m_start->setTimeShown(!v.allDay);
        m_end->setTimeShown(!v.allDay);
    }
    if (take(&Values::start)) {
        // Blocked so that startMoved does not shift the end; the end is set on its own just below.
        QSignalBlocker block(m_start);
        m_start->setDateTime(v.start);
    }
    // Follows the start now shown, also when the start was kept, so that the next startMoved
    // shifts the end from there.
    m_shownStart = m_start->dateTime();
    // An all-day item ending at 00:00 on day 5 shows day 4 as its end.
    if (take(&Values::end)) m_end->setDateTime(v.allDay ? vb::LocalDateTime(v.end.date().addDays(-1)) : v.end);
    if (take(&Values::isPrivate)) m_private->setChecked(v.isPrivate);
    if (take(&Values::categories)) m_categories->setText(v.categories);
    // The text is set only when it differs, since setPlainText resets the cursor and clears the
    // undo history.
    if (take(&Values::notes) && m_notes->toPlainText() != v.notes) m_notes->setPlainText(v.notes);
    showTitle();
}

void AppointmentWindow::showTitle() {
    const QString subject = m_subject->text();
    setWindowTitle((subject.isEmpty() ? tr("Untitled") : subject) + QStringLiteral(" - ") + tr("Appointment"));
}

void AppointmentWindow::allDayToggled(bool allDay) {
    m_start->setTimeShown(!allDay);
    m_end->setTimeShown(!allDay);
    // Turning all day on puts both times at midnight; turning it off gives 9:00 to 10:00 on the
    // dates shown.
    if (allDay) {
        m_start->setTime(QTime(0, 0));
        m_end->setTime(QTime(0, 0));
    } else {
        m_start->setTime(QTime(9, 0));
        m_end->setDateTime(vb::LocalDateTime(m_end->date(), QTime(10, 0)));
    }
}

void AppointmentWindow::startMoved(const QDateTime& start) {
    // The end keeps the duration, as the user set it or as the item had it.
    const qint64 shift = m_shownStart.isValid() ? m_shownStart.secsTo(start) : 0;
    m_shownStart = start;
    if (shift != 0) m_end->setDateTime(m_end->dateTime().addSecs(shift));
}

void AppointmentWindow::categoriesTyped(const QString& text) {
    if (!m_item) return;
    // The item holds what the user typed, so an add-in's pick adds to it; the field is not
    // rewritten while the user types.
    try {
        m_item->setCategories(text);
        // m_loaded follows what the item now holds, so a later refresh does not count the typed
        // value as a change made elsewhere.
        m_loaded.categories = m_item->Categories();
    } catch (const vb::Error&) {
        // Taken at the save, which says what is wrong.
    }
}

namespace {

// Calls f(member, name) for each field of the window's values.
template <typename V, typename F>
void forEachField(F f) {
    // The order here is the order in which clashes are asked about.
    f(&V::subject, AppointmentWindow::tr("Subject"));
    f(&V::start, AppointmentWindow::tr("Start"));
    f(&V::end, AppointmentWindow::tr("End"));
    f(&V::allDay, AppointmentWindow::tr("All day"));
    f(&V::isPrivate, AppointmentWindow::tr("Private"));
    f(&V::categories, AppointmentWindow::tr("Categories"));
    f(&V::notes, AppointmentWindow::tr("Notes"));
}

QString shownValue(const QString& text) {
    if (text.isEmpty()) return AppointmentWindow::tr("(empty)");
    // Longer texts are cut to 200 characters and an ellipsis, to keep the message box readable.
    return text.size() > 200 ? text.left(200) + QChar(0x2026) : text;
}
QString shownValue(const QDateTime& time) { return win::timeLocale().toString(time, QLocale::ShortFormat); }
QString shownValue(bool on) { return on ? AppointmentWindow::tr("Yes") : AppointmentWindow::tr("No"); }

}  // namespace

void AppointmentWindow::refreshFromItem() {
    // After closeEvent has begun closing, or without an item, changes are ignored.
    if (m_closing || !m_item) return;
    if (auto item = std::dynamic_pointer_cast<AppointmentItem>(m_item)) {
        try {
            item->followFile();
        } catch (const vb::Error&) {
            // A folder that cannot be read now is looked at again at its next change.
        }
        if (item->gone()) {
            const QString text =
                item->cutFromSeries()
                    ? tr("This occurrence was removed from its series by another program. Save keeps it as an appointment of its own.")
                    : tr("This appointment was deleted by another program. Save writes it back to the calendar.");
            if (m_notice->text() != text) m_notice->setText(text);
        }
        // The notice is shown exactly while the item is gone, and hidden again if it comes back.
        if (item->gone() != m_notice->isVisible()) m_notice->setVisible(item->gone());
    }
    const Values now = fromItem();
    // Nothing has changed since the load, so the fields stay as they are.
    if (now == m_loaded) return;
    // The fields the user has not changed take the item's values. Where the user changed a
    // field the window keeps what it was loaded with, so that the save sees that the field
    // was changed on both sides, unless both now agree.
    const Values before = m_loaded;
    const Values shown = fromFields();
    show(now, &before);
    forEachField<Values>([&](auto member, const QString&) {
        // Where the user had not changed a field, or the new value agrees with the field, m_loaded
        // takes the new value. Otherwise it keeps the old one: loaded "A", typed "B", file now "C"
        // leaves m_loaded at "A", so the save asks about it.
        if (shown.*member == before.*member || shown.*member == now.*member) m_loaded.*member = now.*member;
    });
}

QString AppointmentWindow::subjectShown() const { return m_subject->text(); }

bool AppointmentWindow::settleBothWays(Values& mine) {
    const Values theirs = fromItem();
    struct Clash {
        QString name, theirs, mine;
        std::function<void()> takeTheirs;
    };
    std::vector<Clash> clashes;
    forEachField<Values>([&](auto member, const QString& name) {
        // A field clashes only when the window's value, the item's value and the loaded value all
        // differ from one another.
        if (mine.*member == m_loaded.*member || theirs.*member == m_loaded.*member || theirs.*member == mine.*member) return;
        // takeTheirs writes through the reference to mine, which lives in save for the whole loop,
        // and updates m_loaded so that the taken value is no change.
        clashes.push_back({name, shownValue(theirs.*member), shownValue(mine.*member), [this, &mine, theirs, member] {
                               mine.*member = theirs.*member;
                               m_loaded.*member = theirs.*member;
                           }});
    });
    // Values set on the open item (typed categories, an add-in's pick) that the file changed too.
    if (auto item = std::dynamic_pointer_cast<AppointmentItem>(m_item)) {
        // Property names turn into the window's labels, so a property already asked about under
        // the same label is not asked twice.
        static const std::pair<const char*, const char*> names[] = {{"Subject", "Subject"}, {"Categories", "Categories"},
                                                                    {"Body", "Notes"}, {"Start", "Start"}, {"Sensitivity", "Private"}};
        for (const QString& property : item->changedBothWays()) {
            QString name = property;
            for (const auto& [p, shownName] : names)
                if (property == QLatin1String(p)) name = tr(shownName);
            bool listed = false;
            for (const Clash& c : clashes) listed = listed || c.name == name;
            if (listed) continue;
            const QVariant mineValue = item->filterValue(property);
            const QVariant theirsValue = item->fileValue(property);
            auto text = [](const QVariant& v) {
                return v.typeId() == QMetaType::QStringList ? shownValue(v.toStringList().join(QStringLiteral(", ")))
                       : v.typeId() == QMetaType::QDateTime ? shownValue(v.toDateTime())
                                                            : shownValue(v.toString());
            };
            // The item's own property clashes are settled on the item: No takes the file's value
            // for that property.
            clashes.push_back({name, text(theirsValue), text(mineValue), [item, property] { item->takeFileValue(property); }});
        }
    }
    for (const Clash& c : clashes) {
        const int answer = win::MsgBox(
            tr("%1 was changed by another program while this window was open.\n\nThe calendar now holds: %2\nThis window holds: "
               "%3\n\nKeep what this window holds? No takes what the calendar holds.")
                .arg(c.name, c.theirs, c.mine),
            win::vbYesNoCancel | win::vbQuestion);
        // Cancel stops the whole save; answers of No given before it have already changed mine and
        // m_loaded.
        if (answer == win::vbCancel) return false;
        if (answer == win::vbNo) c.takeTheirs();
    }
    return true;
}

// Also true when the item itself is unsaved, for example after typed categories were set on it.
bool AppointmentWindow::isModified() const { return fromFields() != m_loaded || !m_item->Saved(); }

bool AppointmentWindow::save() {
    // What is still being typed into Start or End counts; what cannot be read stops the save.
    if (!m_start->commit() || !m_end->commit()) return false;
    // Brings in changes from elsewhere first, so that the checks below see the calendar as it is
    // now.
    refreshFromItem();
    Values v = fromFields();
    // An end equal to the start is allowed; only an end before it is refused.
    if (v.end < v.start) {
        win::MsgBox(tr("The end lies before the start. Please correct the start or the end."), win::vbExclamation);
        return false;
    }
    if (auto item = std::dynamic_pointer_cast<AppointmentItem>(m_item); item && item->cutFromSeries()) {
        // It cannot go back into its series: kept as an appointment of its own, or the window
        // is closed without saving.
        const QString name = v.subject.isEmpty() ? tr("This occurrence") : QStringLiteral("\"%1\"").arg(v.subject);
        const int answer = win::MsgBox(tr("%1 was removed from its series by another program while this window was open and "
                                          "cannot go back into the series.\n\nKeep it as an appointment of its own? No closes "
                                          "the window without saving.")
                                           .arg(name),
                                       win::vbYesNoCancel | win::vbQuestion);
        // The close waits for the event loop, and m_discarding makes closeEvent skip both the
        // commit and the question about saving.
        if (answer == win::vbNo) {
            m_discarding = true;
            QTimer::singleShot(0, this, &QWidget::close);
        }
        // Yes goes on to save; No and Cancel both end the save here.
        if (answer != win::vbYes) return false;
    } else if (item && item->gone()) {
        const QString name = v.subject.isEmpty() ? tr("This appointment") : QStringLiteral("\"%1\"").arg(v.subject);
        if (win::MsgBox(tr("%1 was deleted by another program while this window was open. Write it back to the calendar?").arg(name),
                        win::vbYesNo | win::vbQuestion) != win::vbYes)
            return false;
    } else if (!settleBothWays(v)) {
        return false;
    }
    try {
        // All day is written first, then Start, then End; End is written also when only Start
        // changed, so that the two reach the item together.
        if (v.allDay != m_loaded.allDay) m_item->setAllDayEvent(v.allDay);
        if (v.start != m_loaded.start) m_item->setStart(v.start);
        if (v.end != m_loaded.end || v.start != m_loaded.start) m_item->setEnd(v.end);
        if (v.subject != m_loaded.subject) m_item->setSubject(v.subject);
        if (v.isPrivate != m_loaded.isPrivate) m_item->setSensitivity(v.isPrivate ? olPrivate : olNormal);
        if (v.categories != m_loaded.categories) m_item->setCategories(v.categories);
        if (v.notes != m_loaded.notes) m_item->setBody(v.notes);
        m_item->Save();
    } catch (const vb::Error& e) {
        win::MsgBox(tr("The appointment could not be saved; your changes are still in the window.") + QStringLiteral("\n") +
                        e.description(),
                    win::vbExclamation);
        return false;
    }
    // Loads again from the saved item, so that m_loaded and the fields show what was stored.
    m_loaded = fromItem();
    show(m_loaded, nullptr);
    return true;
}

void AppointmentWindow::closeEvent(QCloseEvent* event) {
    // Accepted at once when closing has begun or the inspector is already closed, which also
    // covers a close that runs again from inside this one.
    if (m_closing || !m_inspector->isOpen()) {
        event->accept();
        return;
    }
    // A date still being typed that cannot be read keeps the window open.
    if (!m_discarding && (!m_start->commit() || !m_end->commit())) {
        event->ignore();
        return;
    }
    if (!m_discarding) refreshFromItem();
    if (!m_discarding && isModified()) {
        const int answer = win::MsgBox(tr("Do you want to save the changes to \"%1\"?").arg(m_subject->text()),
                                       win::vbYesNoCancel | win::vbQuestion);
        // Cancel, or Yes with a save that fails, keeps the window open with the user's changes.
        if (answer == win::vbCancel || (answer == win::vbYes && !save())) {
            event->ignore();
            return;
        }
    }
    // m_closing is set before Close so that refreshes and a close that runs again from inside it
    // are ignored.
    m_closing = true;
    m_itemNotice.reset();
    m_inspector->Close(olDiscard);
    event->accept();
}

void AppointmentWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // When the window becomes active, the inspector is activated too, unless it already is, which
    // avoids calling Activate again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_inspector->isOpen() && !m_inspector->isActive())
        m_inspector->Activate();
}

}  // namespace outlook::host
