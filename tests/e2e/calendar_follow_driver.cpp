// The calendar host with the registered add-in, under Xvfb on xcb, driven with real X events
// (xdotool) while other programs write the calendar's files. What the user sees is checked
// in the host's own windows; what is stored is checked in the files.
//
//   hl_e2e_calendar_follow window  SHOT_DIR   an open appointment window follows its file
//   hl_e2e_calendar_follow deleted SHOT_DIR   its file deleted by another program
//   hl_e2e_calendar_follow bars    SHOT_DIR TOOLBAR   the two bars and the pane on one item
//   hl_e2e_calendar_follow periods SHOT_DIR   long items in every day and week they touch
//   hl_e2e_calendar_follow cancelled SHOT_DIR an open occurrence cancelled by another program
//   hl_e2e_calendar_follow title SHOT_DIR     the title follows the Subject field; a pane pick of
//                                             the value shown is no change
//   hl_e2e_calendar_follow sync SHOT_DIR      a marked appointment and the settings appointment
//                                             written for a sync tool (calendar_caldav.sh)
//   hl_e2e_calendar_follow closepick SHOT_DIR a pick in the add-in's bar at once after an
//                                             appointment window was saved and closed
//
// The calendar folder is the mailbox's default calendar; the script has put the first
// settings and the add-in's registration in place. Exit status 0 when every check held; each
// failed check is printed.
#include "platform/outlook/application.h"
#include "platform/outlook/commandbars.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/host/appointmentwindow.h"
#include "platform/outlook/host/calendarhost.h"
#include "platform/outlook/host/explorerwindow.h"
#include "platform/outlook/host/hostserver.h"
#include "platform/outlook/namespace.h"
#include "tests/e2e/eventwait.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <cstdio>
#include <functional>

using namespace outlook;

namespace {

// Bars are matched by exact name against CommandBar::Name(). The add-in's bar and the bar of the
// separately started toolbar program differ only in this name, and combo() and the Report search
// use it to tell them apart.
const QString kAddinBar = QStringLiteral("Horalind for Outlook Addin v4");
const QString kToolbarBar = QStringLiteral("Horalind for Outlook Toolbar");

// Shared by every check() in the process. main runs one scenario per process, so the count belongs
// to that scenario alone, and each scenario returns 1 when it is above zero.
int failures = 0;
// Set once in main from SHOT_DIR before any scenario runs. An empty value turns shot() into a
// no-op, so screenshots are optional.
QString shots;

// A failed check does not stop the scenario: it is counted and printed, and the steps go on, so
// one run reports every check that did not hold.
void check(bool ok, const QString& what) {
    if (ok) return;
    ++failures;
    fprintf(stderr, "FAILED: %s\n", qPrintable(what));
}

// QTest::qWaitFor keeps processing events while it polls, so the host's windows, timers and file
// watchers go on working during the wait. It returns false when the time runs out with the
// condition still false.
bool waitFor(const std::function<bool()>& condition, int ms = kEventWaitMs) { return QTest::qWaitFor(condition, ms); }

// Waits for the condition; the message is made after the wait, with what is there then.
void expectSoon(const std::function<bool()>& condition, const std::function<QString()>& message, int ms = kEventWaitMs) {
    // The message is built only after a failed wait, so it can report the state at timeout rather
    // than the state at the call, for example the notes text the window showed last.
    const bool ok = waitFor(condition, ms);
    check(ok, ok ? QString() : message());
}

// Does nothing without a shot directory or a widget. The name is joined to the directory with '/',
// so it must be a plain file name.
void shot(QWidget* w, const QString& name) {
    if (!shots.isEmpty() && w) w->grab().save(shots + QLatin1Char('/') + name);
}

// ---- real X events

void xdo(const QStringList& args) {
    // QProcess::execute blocks until xdotool ends, and its exit status is ignored. The 150 ms wait
    // afterwards lets Qt receive and handle the X events the tool produced before the next step
    // runs.
    QProcess::execute(QStringLiteral("xdotool"), args);
    QTest::qWait(150);
}

// xdotool moves the real pointer, so widget coordinates are first mapped to global screen
// coordinates. Button 1 is clicked `clicks` times through --repeat, so 2 gives a double click.
void clickAt(QWidget* w, QPoint p, int clicks = 1) {
    const QPoint g = w->mapToGlobal(p);
    xdo({QStringLiteral("mousemove"), QString::number(g.x()), QString::number(g.y()), QStringLiteral("click"), QStringLiteral("--repeat"),
         QString::number(clicks), QStringLiteral("1")});
}
// Clicks the centre of the widget's own rectangle.
void click(QWidget* w, int clicks = 1) { clickAt(w, w->rect().center(), clicks); }
// Keys are typed with 30 ms between them, as a person types, rather than all at once.
void typeText(const QString& text) { xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text}); }
void key(const QString& k) { xdo({QStringLiteral("key"), k}); }

// Picks an entry of a combo box as the user does: a click opens its list, a click takes the entry.
bool pick(QComboBox* combo, const QString& entry) {
    // A null combo or an entry it does not list gives -1, and the function returns false without
    // clicking anything.
    const int index = combo ? combo->findText(entry) : -1;
    if (index < 0) return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        clickAt(combo, QPoint(combo->width() - 8, combo->height() / 2));  // its arrow: the bar's lists take typing too
        QAbstractItemView* view = combo->view();
        // If the drop-down is not visible within a quarter of the usual wait, the arrow is clicked
        // again on the next attempt. There are at most three attempts.
        if (!waitFor([&] { return view->isVisible(); }, kEventWaitMs / 4)) continue;
        const QModelIndex mi = view->model()->index(index, combo->modelColumn(), view->rootIndex());
        view->scrollTo(mi);
        // Short pause after scrolling, so the entry's rectangle is read only after the view has
        // moved.
        QTest::qWait(100);
        clickAt(view->viewport(), view->visualRect(mi).center());
        // The list hides once an entry is clicked. Success then depends only on the combo's
        // current text matching the entry. A list that stays open leads to another attempt.
        if (waitFor([&] { return !view->isVisible(); }, kEventWaitMs / 4)) return combo->currentText() == entry;
    }
    // All three attempts failed to open the list or to close it with a click.
    return false;
}

// Answers the next message box with the button given, by a click; its text goes to *text.
// The click is made again while the box stays: on a loaded machine the first may come before
// the box takes clicks.
void answerNextBox(QMessageBox::StandardButton button, QString* text) {
    // The helper must be armed before the action that raises the box, as each caller does with
    // Ctrl+S. It polls every 100 ms from the event loop. The timer lives on the heap and deletes
    // itself with deleteLater once the box has gone. The text pointer must stay valid until then.
    auto* timer = new QTimer;
    timer->setInterval(100);
    // Kept in a shared_ptr so that every timeout of the same timer sees the same state. The
    // QPointer becomes null if the box is deleted, which also ends the polling.
    struct State {
        QPointer<QMessageBox> box;
        bool found = false;
        QElapsedTimer sinceClick;
    };
    auto state = std::make_shared<State>();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, button, text, state] {
        // Until a box has been found, only a visible QMessageBox that is the active modal widget
        // and has the wanted button is taken. Any other modal widget is ignored and polling
        // continues.
        if (!state->found) {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !box->button(button)) return;
            state->box = box;
            state->found = true;
            // The text is stored once, when the box is found. Callers clear their string
            // beforehand and wait for it to become non-empty, which tells them the question was
            // asked.
            if (text) *text = box->text();
            // The screenshot is named by the numeric value of the button answered.
            shot(box, QStringLiteral("box-%1.png").arg(int(button)));
        }
        // A box that has closed or been deleted means the click was answered, so the timer stops
        // and removes itself.
        if (!state->box || !state->box->isVisible()) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        // The first pass after finding the box clicks at once, because sinceClick has not been
        // started. After that, clicks repeat at most every 3 s while the box stays open.
        if (state->sinceClick.isValid() && state->sinceClick.elapsed() < 3000) return;
        state->sinceClick.start();
        QAbstractButton* b = state->box->button(button);
        const QPoint g = b->mapToGlobal(b->rect().center());
        // xdotool is called directly here, without xdo's extra wait, so the timer callback returns
        // quickly.
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(g.x()), QString::number(g.y()),
                                                      QStringLiteral("click"), QStringLiteral("1")});
    });
    timer->start();
}

// ---- the calendar's files

QString calendarPath(const std::shared_ptr<Application>& app) {
    // Scenarios write and read files under this folder's path. These are the files the host shows
    // in its calendar and writes back on save.
    return app->GetNamespace(QStringLiteral("MAPI"))->GetDefaultFolder(olFolderCalendar)->path();
}

// Wraps the body in a minimal VCALENDAR holding a single VEVENT. Each line of the body must
// already end in CRLF, because END:VEVENT is appended right after it.
QByteArray ics(const QByteArray& uid, const QByteArray& body) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//e2e//EN\r\nBEGIN:VEVENT\r\nUID:" + uid + "\r\n" + body +
           "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// As sync tools write: the new content beside the file, renamed over it.
void replaceByRename(const QString& path, const QByteArray& content) {
    // The temporary file sits in the same directory with a dot-prefixed name, so the rename stays
    // on one file system. A watcher then sees either the old file or the whole new one, never a
    // half-written file.
    const QString temporary = QFileInfo(path).path() + QStringLiteral("/.sync-") + QFileInfo(path).fileName() + QStringLiteral(".tmp");
    QFile f(temporary);
    // A failed write is recorded, but the rename is still tried, so later checks show what the
    // host did with the file as it stands.
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) check(false, QStringLiteral("cannot write ") + temporary);
    f.close();
    // POSIX rename replaces an existing target in one step. QFile::rename does not overwrite an
    // existing file, which is why it is not used here.
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
        check(false, QStringLiteral("cannot rename over ") + path);
}

// A file that is missing or unreadable gives an empty array, so lineOf() on it returns an empty
// string.
QByteArray fileOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The last content line of a property, unfolded: a changed occurrence's follows its series'.
QString lineOf(const QString& path, const QByteArray& property) {
    QByteArray data = fileOf(path);
    // Undoes iCalendar line folding: CRLF followed by a space or tab is a continuation, so
    // removing both joins the long line back before matching.
    data.replace("\r\n ", "").replace("\r\n\t", "");
    QString found;
    // Matches "NAME:" or "NAME;" so that parameters are allowed but longer property names sharing
    // the prefix are not. Later matches replace earlier ones. trimmed() drops the '\r' left by
    // splitting on '\n': "SUMMARY:Order one\r" becomes "SUMMARY:Order one".
    for (const QByteArray& line : data.split('\n'))
        if (line.startsWith(QByteArray(property + ':')) || line.startsWith(QByteArray(property + ';'))) found = QString::fromUtf8(line.trimmed());
    // Empty when the property does not appear in the file, which callers use to check that a
    // property is absent.
    return found;
}

// ---- the host

struct Host {
    // Members are destroyed in reverse order of declaration, so the server, which is built on a
    // reference to the calendar host, goes before the calendar host. The destructor body, which
    // ends the host, runs before either.
    std::shared_ptr<Application> app;
    std::unique_ptr<host::CalendarHost> calendar;
    std::unique_ptr<host::HostServer> server;
    std::shared_ptr<Explorer> explorer;
    host::ExplorerWindow* window = nullptr;

    // Follows the order of the road driver: the server listens first, then the explorer window
    // opens on the default folder and is shown for the given week, and only then is the host
    // started. Problems reported by start() are printed but are not counted as failures.
    bool open(const QDate& day) {
        app = Application::attachOrStart();
        calendar = std::make_unique<host::CalendarHost>(app);
        server = std::make_unique<host::HostServer>(*calendar);
        QString error;
        if (!server->listen(&error)) {
            check(false, error);
            return false;
        }
        explorer = calendar->openExplorer(calendar->folderOf({}));
        window = qobject_cast<host::ExplorerWindow*>(explorer->window());
        // Returns false without a check. The scenario then returns 1 and main prints FAILED with
        // no FAILED line from check().
        if (!window || !QTest::qWaitForWindowExposed(window, kEventWaitMs)) return false;
        window->resize(1150, 640);
        window->showPeriod(host::ExplorerWindow::Week, day);
        for (const QString& problem : calendar->start()) fprintf(stderr, "%s\n", qPrintable(problem));
        QTest::qWait(300);
        return true;
    }
    // Runs on every return path of a scenario. Open appointment windows are closed with olDiscard
    // so unsaved edits are not written into the calendar files; then the host is ended.
    ~Host() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* a = qobject_cast<host::AppointmentWindow*>(w)) a->inspector()->Close(olDiscard);
        if (calendar) calendar->end();
    }
    // The list is looked up by object name on each call instead of being held in a member.
    QTreeWidget* list() const { return window->findChild<QTreeWidget*>(QStringLiteral("itemList")); }
    // Exact match on column 2, top-level rows only, first match. nullptr when no row has that
    // subject yet.
    QTreeWidgetItem* row(const QString& subject) const {
        const auto rows = list()->findItems(subject, Qt::MatchExactly, 2);
        return rows.isEmpty() ? nullptr : rows.first();
    }
    // The appointment's window, opened with a double click on its row.
    host::AppointmentWindow* openRow(const QString& subject) {
        // Files are written just before this is called and the host picks them up on its own, so
        // the row is waited for rather than expected at once.
        if (!waitFor([&] { return row(subject) != nullptr; })) return nullptr;
        QTreeWidgetItem* r = row(subject);
        list()->scrollToItem(r);
        clickAt(list()->viewport(), list()->visualItemRect(r).center(), 2);
        host::AppointmentWindow* found = nullptr;
        // Takes any visible appointment window, and the last one found in topLevelWidgets wins.
        // Scenarios therefore close each window before opening the next one.
        waitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* a = qobject_cast<host::AppointmentWindow*>(w); a && a->isVisible()) found = a;
            return found != nullptr;
        });
        // A fixed size keeps the screenshots comparable and the click positions the same between
        // runs.
        if (found) found->resize(800, 520);
        return found;
    }
    void selectRow(const QString& subject) {
        // check() returns void, so `return check(...)` records the failure and leaves without
        // clicking.
        if (!waitFor([&] { return row(subject) != nullptr; })) return check(false, subject + QStringLiteral(" is not listed"));
        QTreeWidgetItem* r = row(subject);
        list()->scrollToItem(r);
        clickAt(list()->viewport(), list()->visualItemRect(r).center());
    }
};

// Safe to call on a null widget; it then gives nullptr, so later null checks catch a window that
// did not open.
template <typename T>
T* child(QWidget* w, const char* name) {
    return w ? w->findChild<T*>(QLatin1String(name)) : nullptr;
}

// Builds a local date-time with no zone suffix from today's date and the hour given. For example,
// hour 9 gives today's yyyyMMdd followed by "T090000".
QString today(int hour) { return QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("T%1").arg(hour, 2, 10, QLatin1Char('0')) + QStringLiteral("0000"); }

// ---- an open window follows its file

int windowFollowsItsFile() {
    Host h;
    // Each scenario builds and opens its own Host. A failed open returns 1 at once, because none
    // of the later steps can run.
    if (!h.open(QDate::currentDate())) return 1;
    const QString path = calendarPath(h.app) + QStringLiteral("/order-one.ics");
    // Every write uses the same UID, so the host sees each file as the same appointment changing.
    // The extra part is appended last and must end in CRLF itself.
    auto body = [&](const QByteArray& subject, const QByteArray& categories, const QByteArray& extra) {
        return ics("order-one", "DTSTART:" + today(9).toUtf8() + "\r\nDTEND:" + today(10).toUtf8() + "\r\nSUMMARY:" + subject +
                                    "\r\nCATEGORIES:" + categories + "\r\n" + extra);
    };
    // A file left over from an earlier run is removed, so the first write always creates the
    // appointment afresh.
    QFile::remove(path);
    replaceByRename(path, body("Order one", "Private", ""));
    auto* w = h.openRow(QStringLiteral("Order one"));
    // Comma expression: the failure is recorded, then 1 is returned.
    if (!w) return check(false, QStringLiteral("the appointment window did not open")), 1;
    auto* subject = child<QLineEdit>(w, "subject");
    auto* categories = child<QLineEdit>(w, "categories");
    auto* notes = child<QPlainTextEdit>(w, "notes");

    // Another field changed outside: shown at once, kept at the save.
    click(subject);
    key(QStringLiteral("End"));
    typeText(QStringLiteral(" & O'Neil"));
    check(subject->text() == QStringLiteral("Order one & O'Neil"), QStringLiteral("typed subject: ") + subject->text());
    // The other program's write keeps the stored subject but changes the categories and adds a
    // note. No field is then changed on both sides, so the save further down must not ask
    // anything.
    replaceByRename(path, body("Order one", "Private,Internal,Meeting", "DESCRIPTION:External note\r\n"));
    expectSoon([&] { return notes->toPlainText() == QStringLiteral("External note"); },
               [&]() -> QString { return QStringLiteral("the external note is not shown while the window is open: ") + notes->toPlainText(); });
    check(categories->text().contains(QStringLiteral("Meeting")), QStringLiteral("the external categories are not shown: ") + categories->text());
    check(subject->text() == QStringLiteral("Order one & O'Neil"), QStringLiteral("the typed subject was overwritten: ") + subject->text());
    shot(w, QStringLiteral("window-follows-file.png"));
    key(QStringLiteral("ctrl+s"));
    // Either the save went through or some modal box came up. A box is treated as a failure just
    // below.
    expectSoon([&] { return !w->isModified() || QApplication::activeModalWidget(); }, [&] { return QStringLiteral("the window was not saved"); });
    QTest::qWait(300);
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        check(false, QStringLiteral("a question where nothing was changed on both sides: ") + box->text());
        // The box is rejected so that the scenario can go on to its file checks.
        box->reject();
    }
    QString asked;
    // The typed subject and the outside note and categories must all be in the same saved file.
    check(lineOf(path, "SUMMARY") == QStringLiteral("SUMMARY:Order one & O'Neil"), QStringLiteral("saved: ") + lineOf(path, "SUMMARY"));
    check(lineOf(path, "DESCRIPTION") == QStringLiteral("DESCRIPTION:External note"), QStringLiteral("the external note was lost: ") + lineOf(path, "DESCRIPTION"));
    check(lineOf(path, "CATEGORIES").contains(QStringLiteral("Meeting")), QStringLiteral("the external categories were lost: ") + lineOf(path, "CATEGORIES"));
    check(!w->isModified(), QStringLiteral("the window holds changes after its save"));

    // The user's note typed after the external one replaces the note the user saw.
    click(notes);
    key(QStringLiteral("ctrl+End"));
    // Typed at the end of the note received from outside. The stored description is expected to be
    // the two texts joined.
    typeText(QStringLiteral(" - My note"));
    key(QStringLiteral("ctrl+s"));
    expectSoon([&] { return lineOf(path, "DESCRIPTION") == QStringLiteral("DESCRIPTION:External note - My note"); },
               [&]() -> QString { return QStringLiteral("notes saved: ") + lineOf(path, "DESCRIPTION"); });

    // The same field changed on both sides: asked at the save, naming it; both answers.
    struct Case {
        // Text appended to the subject by the user.
        const char* typed;
        // Subject written by the other program meanwhile.
        const char* theirs;
        // Answer to the save's question. Yes keeps the typed subject; No takes the other
        // program's.
        QMessageBox::StandardButton answer;
        // The SUMMARY value expected in the file, and in the field, after the answer.
        const char* stored;
    };
    const Case cases[] = {
        {" (mine)", "Order one by sync", QMessageBox::Yes, "Order one & O'Neil (mine)"},
        {" (mine again)", "Order one by sync again", QMessageBox::No, "Order one by sync again"},
    };
    for (const Case& c : cases) {
        const QString before = subject->text();
        click(subject);
        key(QStringLiteral("End"));
        typeText(QString::fromUtf8(c.typed));
        // Only SUMMARY differs from the last saved state; categories and description are written
        // as they were saved. Subject is thus the one field changed on both sides.
        replaceByRename(path, body(c.theirs, "Private,Internal,Meeting", "DESCRIPTION:External note - My note\r\n"));
        // Gives the host time to notice the file before checking that the text being typed was
        // left alone.
        QTest::qWait(800);
        check(subject->text() == before + QString::fromUtf8(c.typed), QStringLiteral("the subject being typed was overwritten: ") + subject->text());
        asked.clear();
        // Armed before Ctrl+S, so the timer is already polling when the question comes up.
        answerNextBox(c.answer, &asked);
        // Ctrl+S goes where the keys go: the subject field just typed into. Where it is not
        // (a loaded machine has once lost the save's key here), the log says where they went
        // and the field is clicked again, as the user would.
        if (!waitFor([&] { return subject->hasFocus() && w->isActiveWindow(); }, 2000)) {
            QString where = QStringLiteral("no widget of this program");
            // Names the widget that has the keys by its object name and class, to show in the log
            // where they went.
            if (QWidget* focus = QApplication::focusWidget())
                where = focus->objectName() + QLatin1Char(' ') + QLatin1String(focus->metaObject()->className());
            std::fprintf(stderr, "the keys went to %s, not to the subject field; it is clicked again\n", where.toUtf8().constData());
            click(subject);
        }
        key(QStringLiteral("ctrl+s"));
        // asked stays empty when no box with the wanted button came up within the wait.
        check(waitFor([&] { return !asked.isEmpty(); }), QStringLiteral("no question about the subject changed on both sides"));
        check(asked.contains(QStringLiteral("Subject")) && asked.contains(QString::fromUtf8(c.theirs)),
              QStringLiteral("the question does not name the field and the other value: ") + asked);
        // First the stored file must hold the expected value, then the field is expected to show
        // it too.
        expectSoon([&] { return lineOf(path, "SUMMARY") == QStringLiteral("SUMMARY:") + QString::fromUtf8(c.stored); },
                   [&]() -> QString { return QStringLiteral("stored after the answer: ") + lineOf(path, "SUMMARY"); });
        // The field may be updated only after the save has finished. The result is checked on the
        // next line, not here.
        waitFor([&] { return subject->text() == QString::fromUtf8(c.stored); });
        check(subject->text() == QString::fromUtf8(c.stored), QStringLiteral("shown after the save: ") + subject->text());
        // The categories written earlier must survive each of the two answers.
        check(lineOf(path, "CATEGORIES").contains(QStringLiteral("Meeting")), QStringLiteral("categories lost: ") + lineOf(path, "CATEGORIES"));
    }
    shot(w, QStringLiteral("window-after-answers.png"));
    return failures ? 1 : 0;
}

int deletedOutside() {
    Host h;
    if (!h.open(QDate::currentDate())) return 1;
    const QString path = calendarPath(h.app) + QStringLiteral("/order-two.ics");
    replaceByRename(path, ics("order-two", "DTSTART:" + today(11).toUtf8() + "\r\nDTEND:" + today(12).toUtf8() +
                                               "\r\nSUMMARY:Order two\r\nCATEGORIES:Private\r\n"));
    auto* w = h.openRow(QStringLiteral("Order two"));
    if (!w) return check(false, QStringLiteral("the appointment window did not open")), 1;
    // May be null if the window has no such label; the wait below checks for that.
    auto* notice = child<QLabel>(w, "notice");
    // The file is deleted while its window is still open.
    QFile::remove(path);
    check(waitFor([&] { return notice && notice->isVisible(); }), QStringLiteral("the window does not say that the file was deleted"));
    shot(w, QStringLiteral("window-deleted.png"));
    click(child<QPlainTextEdit>(w, "notes"));
    typeText(QStringLiteral("Still needed"));
    // No: nothing is written, the window keeps the edits.
    QString asked;
    // No is expected to leave the folder without the file and the window still holding the typed
    // note.
    answerNextBox(QMessageBox::No, &asked);
    key(QStringLiteral("ctrl+s"));
    check(waitFor([&] { return !asked.isEmpty(); }), QStringLiteral("the save did not ask about the deleted appointment"));
    // Waits for the box to close and then a moment more, so that any write would already have
    // reached the disk.
    waitFor([&] { return !QApplication::activeModalWidget(); });
    QTest::qWait(300);
    check(asked.contains(QStringLiteral("deleted")), QStringLiteral("the question: ") + asked);
    // Every .ics file in the folder counts as a write-back, so this holds only while this
    // appointment was the only file there.
    check(QDir(calendarPath(h.app)).entryList({QStringLiteral("*.ics")}, QDir::Files).isEmpty(), QStringLiteral("written back though the user said No"));
    check(w->isModified(), QStringLiteral("the window lost its edits"));
    // Yes: written back with the edits.
    click(child<QPlainTextEdit>(w, "notes"));
    asked.clear();
    answerNextBox(QMessageBox::Yes, &asked);
    key(QStringLiteral("ctrl+s"));
    check(waitFor([&] { return !asked.isEmpty(); }), QStringLiteral("the second save did not ask"));
    // Only the number of files and their content are checked; the written-back file may have a
    // different name than the deleted one.
    waitFor([&] { return QDir(calendarPath(h.app)).entryList({QStringLiteral("*.ics")}, QDir::Files).size() == 1 && !w->isModified(); });
    const QStringList files = QDir(calendarPath(h.app)).entryList({QStringLiteral("*.ics")}, QDir::Files);
    check(files.size() == 1, QStringLiteral("written back: %1 files").arg(files.size()));
    if (files.size() == 1) {
        const QString back = calendarPath(h.app) + QLatin1Char('/') + files.first();
        check(lineOf(back, "SUMMARY") == QStringLiteral("SUMMARY:Order two") && lineOf(back, "DESCRIPTION") == QStringLiteral("DESCRIPTION:Still needed"),
              QStringLiteral("written back: ") + QString::fromUtf8(fileOf(back)));
    }
    expectSoon([&] { return !notice->isVisible(); }, [] { return QStringLiteral("the notice stays after the appointment was written back"); });
    check(waitFor([&] { return h.row(QStringLiteral("Order two")) != nullptr; }), QStringLiteral("the written-back appointment is not listed"));
    return failures ? 1 : 0;
}

// ---- the two bars and the pane

std::shared_ptr<CommandBarComboBox> combo(const std::shared_ptr<Window>& window, const QString& bar, int n) {
    // Controls are numbered from 1. The first bar with this name and at least n controls is used,
    // and the cast gives null when control n is not a combo box.
    auto bars = window->CommandBars();
    for (int i = 1; i <= bars->Count(); ++i)
        if (bars->Item(i)->Name() == bar && bars->Item(i)->Controls().Count() >= n)
            return std::dynamic_pointer_cast<CommandBarComboBox>(bars->Item(i)->Controls().Item(n));
    return nullptr;
}

// Both bars of the explorer show these values, enabled.
bool barsShow(Host& h, const QString& customer, const QString& task, QString* seen) {
    // Both bars are always visited, so the text in seen describes each of them, for example "name:
    // /Development enabled". Only the first combo's state is named in that text, but the result
    // needs both combos enabled.
    bool all = true;
    QStringList parts;
    for (const QString& name : {kAddinBar, kToolbarBar}) {
        auto c = combo(h.explorer, name, 1), t = combo(h.explorer, name, 2);
        if (!c || !t) {
            parts << name + QStringLiteral(": none");
            all = false;
            continue;
        }
        parts << QStringLiteral("%1: %2/%3 %4").arg(name, c->comboBox()->currentText(), t->comboBox()->currentText(),
                                                    c->comboBox()->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("grey"));
        all = all && c->comboBox()->isEnabled() && t->comboBox()->isEnabled() && c->comboBox()->currentText() == customer &&
              t->comboBox()->currentText() == task;
    }
    if (seen) *seen = parts.join(QStringLiteral("; "));
    return all;
}

void expectBars(Host& h, const QString& customer, const QString& task, const QString& when) {
    // seen is rewritten on each poll, so a failure reports what the bars showed at the last poll.
    QString seen;
    expectSoon([&] { return barsShow(h, customer, task, &seen); },
               [&] { return QStringLiteral("%1: the bars do not show %2/%3 enabled: %4").arg(when, customer, task, seen); });
}

int barsAndPane(const QString& toolbarProgram) {
    Host h;
    if (!h.open(QDate::currentDate())) return 1;
    const QString folder = calendarPath(h.app);
    // A weekly series whose first occurrence is today, and a plain appointment.
    const QByteArray start = today(13).toUtf8(), end = today(14).toUtf8();
    replaceByRename(folder + QStringLiteral("/series.ics"),
                    ics("series", "DTSTART:" + start + "\r\nDTEND:" + end + "\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\nSUMMARY:Weekly review\r\nCATEGORIES:Development\r\n"));
    replaceByRename(folder + QStringLiteral("/plain.ics"),
                    ics("plain", "DTSTART:" + today(15).toUtf8() + "\r\nDTEND:" + today(16).toUtf8() +
                                     "\r\nSUMMARY:Plain booking\r\nCATEGORIES:Development\r\n"));
    // The toolbar program runs as a child of this driver, and its output goes to this driver's own
    // output. Its bar is expected among the explorer's command bars.
    QProcess toolbar;
    toolbar.setProcessChannelMode(QProcess::ForwardedChannels);
    toolbar.start(toolbarProgram, {});
    // Waits for the toolbar's second list, which the steps below use.
    check(waitFor([&] { return combo(h.explorer, kToolbarBar, 2) != nullptr; }), QStringLiteral("the toolbar program's bar did not come"));

    struct Item {
        QString subject, file;
    };
    for (const Item& item : {Item{QStringLiteral("Weekly review"), folder + QStringLiteral("/series.ics")},
                             Item{QStringLiteral("Plain booking"), folder + QStringLiteral("/plain.ics")}}) {
        const QString name = item.subject;
        h.selectRow(name);
        // The files carry only Development, which both bars are expected to show as Task with an
        // empty Customer.
        expectBars(h, QString(), QStringLiteral("Development"), name + QStringLiteral(" selected"));
        // Task in the toolbar program's bar: written, and the add-in's bar shows it.
        check(pick(combo(h.explorer, kToolbarBar, 2)->comboBox(), QStringLiteral("Meeting")), name + QStringLiteral(": no pick in the toolbar's Task list"));
        // The pick must be written to the file, not just shown in the bar.
        expectSoon([&] { return lineOf(item.file, "CATEGORIES").contains(QStringLiteral("Meeting")); },
                   [&]() -> QString { return name + QStringLiteral(": the toolbar's pick is not stored: ") + lineOf(item.file, "CATEGORIES"); });
        expectBars(h, QString(), QStringLiteral("Meeting"), name + QStringLiteral(", Task picked in the toolbar's bar"));
        // Customer in the add-in's bar: the Task the toolbar wrote stays.
        check(pick(combo(h.explorer, kAddinBar, 1)->comboBox(), QStringLiteral("Internal")), name + QStringLiteral(": no pick in the add-in's Customer list"));
        expectSoon([&] { return lineOf(item.file, "CATEGORIES").contains(QStringLiteral("Internal")); },
                   [&]() -> QString { return name + QStringLiteral(": the add-in's pick is not stored: ") + lineOf(item.file, "CATEGORIES"); });
        // Development must be gone: the Task is replaced, and the Task just written by the toolbar
        // program stays.
        check(lineOf(item.file, "CATEGORIES").contains(QStringLiteral("Meeting")) && !lineOf(item.file, "CATEGORIES").contains(QStringLiteral("Development")),
              name + QStringLiteral(": the add-in's pick wrote a stale Task: ") + lineOf(item.file, "CATEGORIES"));
        expectBars(h, QStringLiteral("Internal"), QStringLiteral("Meeting"), name + QStringLiteral(", Customer picked in the add-in's bar"));
        // The first five letters of the subject tell the two items' screenshots apart.
        shot(h.window, QStringLiteral("bars-%1.png").arg(item.subject.left(5)));

        // The pane of the appointment's window: it shows the values; its pick is saved with the window.
        auto* w = h.openRow(name);
        if (!w) {
            check(false, name + QStringLiteral(": the appointment window did not open"));
            continue;
        }
        auto* pane = w->findChild<QDockWidget*>();
        // The pane's list named cmbMeta1 is treated as the Task list here: it is expected to show
        // the Task picked in the bars.
        QComboBox* paneTask = pane ? pane->findChild<QComboBox*>(QStringLiteral("cmbMeta1")) : nullptr;
        check(paneTask && waitFor([&] { return paneTask->currentText() == QStringLiteral("Meeting"); }),
              name + QStringLiteral(": the pane does not show Meeting"));
        if (paneTask) check(pick(paneTask, QStringLiteral("Administration")), name + QStringLiteral(": no pick in the pane"));
        // A pick in the pane goes into the window's categories field first; the file is written
        // only at the save below.
        check(waitFor([&] { return child<QLineEdit>(w, "categories")->text().contains(QStringLiteral("Administration")); }),
              name + QStringLiteral(": the pane's pick is not in the window"));
        shot(w, QStringLiteral("pane-%1.png").arg(item.subject.left(5)));
        // The subject field is clicked so that the window has the keys when Ctrl+S is pressed.
        click(child<QLineEdit>(w, "subject"));
        key(QStringLiteral("ctrl+s"));
        expectSoon([&] { return lineOf(item.file, "CATEGORIES").contains(QStringLiteral("Administration")); },
                   [&]() -> QString { return name + QStringLiteral(": the pane's pick is not stored: ") + lineOf(item.file, "CATEGORIES"); });
        check(lineOf(item.file, "CATEGORIES").contains(QStringLiteral("Internal")), name + QStringLiteral(": the pane's pick lost Customer: ") + lineOf(item.file, "CATEGORIES"));
        // Closing the window: the calendar's bars are enabled on the selected row, with the pane's values.
        QPointer<QWidget> closing(w);
        // The close action is found in the window's standardBar by object name and clicked with
        // the real pointer, as a user does.
        clickAt(w, QPoint(w->findChild<QToolBar*>(QStringLiteral("standardBar"))->widgetForAction(w->findChild<QAction*>(QStringLiteral("close")))->geometry().center()));
        check(waitFor([&] { return !closing || !closing->isVisible(); }), name + QStringLiteral(": the window did not close"));
        // The bars are expected to show the Task picked in the pane, and still the Customer picked
        // before.
        expectBars(h, QStringLiteral("Internal"), QStringLiteral("Administration"), name + QStringLiteral(", its window closed"));
        shot(h.window, QStringLiteral("bars-after-window-%1.png").arg(item.subject.left(5)));
    }

    // Report in the add-in's bar: the reporting program starts beside the calendar; closed with
    // its Cancel button, it leaves the bars enabled on the selected row.
    h.selectRow(QStringLiteral("Plain booking"));
    expectBars(h, QStringLiteral("Internal"), QStringLiteral("Administration"), QStringLiteral("before Report"));
    {
        auto bars = h.explorer->CommandBars();
        std::shared_ptr<CommandBarButton> report;
        std::shared_ptr<CommandBar> addinBar;
        // Searches every bar with the add-in's name; when several buttons carry that face ID, the
        // last one found is used.
        for (int i = 1; i <= bars->Count(); ++i)
            if (bars->Item(i)->Name() == kAddinBar)
                for (int c = 1; c <= bars->Item(i)->Controls().Count(); ++c)
                    if (auto b = std::dynamic_pointer_cast<CommandBarButton>(bars->Item(i)->Controls().Item(c)); b && b->FaceId() == 790) {
                        report = b;
                        addinBar = bars->Item(i);
                    }
        check(report != nullptr, QStringLiteral("no Report button in the add-in's bar"));
        if (report) click(addinBar->toolBar()->widgetForAction(report->action()));
        QString reporting;
        // Polls the X server for a visible window whose name starts with the pattern (a regular
        // expression anchored by ^). Only the first window id printed is kept.
        waitFor([&] {
            QProcess search;
            search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                    QStringLiteral("^Horalind for Outlook Reporting")});
            search.waitForFinished(2000);
            reporting = QString::fromLatin1(search.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
            return !reporting.isEmpty();
        });
        check(!reporting.isEmpty(), QStringLiteral("the reporting program's window did not come"));
        if (!reporting.isEmpty()) {
            // Gives the form time to be drawn before a click at a fixed position inside its
            // window.
            QTest::qWait(1500);
            // Its Cancel button, at the bottom right of the form.
            xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), reporting, QStringLiteral("712"), QStringLiteral("392"),
                 QStringLiteral("click"), QStringLiteral("1")});
            // getwindowname exits non-zero once the window id no longer exists, that is, once the
            // window has closed.
            check(waitFor([&] {
                      return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), reporting}) != 0;
                  }),
                  QStringLiteral("the reporting program's window did not close"));
            expectBars(h, QStringLiteral("Internal"), QStringLiteral("Administration"), QStringLiteral("after the reporting program closed"));
            shot(h.window, QStringLiteral("bars-after-reporting.png"));
        }
    }

    // A second folder window leaves the first window's bar as it was.
    expectBars(h, QStringLiteral("Internal"), QStringLiteral("Administration"), QStringLiteral("before a second window"));
    // Opens a second folder window through the first window's own toolbar action.
    click(h.window->findChild<QToolBar*>(QStringLiteral("standardBar"))->widgetForAction(h.window->findChild<QAction*>(QStringLiteral("openFolderWindow"))));
    check(waitFor([&] { return h.app->Explorers()->Count() == 2; }), QStringLiteral("no second window"));
    // Leaves time for any change the second window might make to the first window's bar before
    // that bar is checked.
    QTest::qWait(800);
    auto first = combo(h.explorer, kAddinBar, 2);
    check(first && first->comboBox()->isEnabled() && first->comboBox()->currentText() == QStringLiteral("Administration"),
          QStringLiteral("the first window's bar changed when a second window opened"));
    // The second window is closed, so that only the first one remains open while the scenario
    // ends.
    if (h.app->Explorers()->Count() == 2) h.app->Explorers()->Item(2)->Close();

    // The toolbar program is asked to stop, killed if it has not ended within 3 s, and then waited
    // for again.
    toolbar.terminate();
    if (!toolbar.waitForFinished(3000)) toolbar.kill();
    toolbar.waitForFinished(3000);
    return failures ? 1 : 0;
}

// ---- long items in every day and week they touch

int longItemsInEveryPeriod() {
    // A fixed first day, instead of today, gives the same days and weeks on every run.
    const QDate first(2031, 1, 4);
    Host h;
    if (!h.open(first)) return 1;
    const QString folder = calendarPath(h.app);
    // A day as yyyyMMdd bytes, the form used in DTSTART and DTEND lines.
    auto day = [](const QDate& d) { return d.toString(QStringLiteral("yyyyMMdd")).toUtf8(); };
    struct Long {
        QString subject;
        QDate from, to;  // the first and the last day it touches
    };
    const QDate seriesStart(2031, 2, 6);
    // These entries give the first and last day each item touches. The seventy-day item is all-day
    // with an exclusive DTEND at first+70, so its last day is first+69. The other runs from 08:00
    // on first+10 to 17:00 on first+409.
    const std::vector<Long> items = {
        {QStringLiteral("Seventy days"), first, first.addDays(69)},
        {QStringLiteral("Four hundred days"), first.addDays(10), first.addDays(409)},
    };
    replaceByRename(folder + QStringLiteral("/seventy.ics"),
                    ics("seventy", "DTSTART;VALUE=DATE:" + day(first) + "\r\nDTEND;VALUE=DATE:" + day(first.addDays(70)) + "\r\nSUMMARY:Seventy days\r\n"));
    replaceByRename(folder + QStringLiteral("/fourhundred.ics"),
                    ics("fourhundred", "DTSTART:" + day(first.addDays(10)) + "T080000\r\nDTEND:" + day(first.addDays(409)) +
                                           "T170000\r\nSUMMARY:Four hundred days\r\n"));
    // A series of three-day trips, every four weeks from a Thursday to the Saturday after.
    replaceByRename(folder + QStringLiteral("/trips.ics"),
                    ics("trips", "DTSTART:" + day(seriesStart) + "T090000\r\nDTEND:" + day(seriesStart.addDays(2)) +
                                     "T180000\r\nRRULE:FREQ=WEEKLY;INTERVAL=4;COUNT=3\r\nSUMMARY:Three-day trip\r\n"));
    // Each trip is expected as an item of its own: from seriesStart+28i to seriesStart+28i+2, for
    // i = 0, 1 and 2.
    std::vector<Long> expected = items;
    for (int i = 0; i < 3; ++i)
        expected.push_back({QStringLiteral("Three-day trip"), seriesStart.addDays(28 * i), seriesStart.addDays(28 * i + 2)});

    // Counts the window's rows for the subject whose span overlaps the days periodFirst through
    // periodFirst+days-1. One second is taken off the end, so an all-day item ending at midnight
    // is not counted on the next day: an end at first+70 00:00 counts as first+69.
    auto listed = [&](const QString& subject, const QDate& periodFirst, int days) {
        int n = 0;
        for (const auto& item : h.window->rows()) {
            if (item->Subject() != subject) continue;
            const QDate a = item->Start().date(), b = item->End().addSecs(-1).date();
            if (a < periodFirst.addDays(days) && b >= periodFirst) ++n;
        }
        return n;
    };
    // Every day and every week of each item, and the day before and after it, as the user
    // steps through them; the first weeks by the window's own Next button.
    auto* next = h.window->findChild<QToolBar*>(QStringLiteral("periodSteps"))->widgetForAction(h.window->findChild<QAction*>(QStringLiteral("nextPeriod")));
    h.window->showPeriod(host::ExplorerWindow::Week, first);
    // Twelve weeks from the week of first cover all of the seventy days and weeks after them. A
    // week expects the item exactly when its Monday is not past the last day.
    for (int week = 0; week < 12; ++week) {
        const QDate monday = h.window->firstDay();
        check(listed(QStringLiteral("Seventy days"), monday, 7) == (monday <= expected[0].to ? 1 : 0),
              QStringLiteral("Seventy days in the week of %1 (Next pressed %2 times)").arg(monday.toString(Qt::ISODate)).arg(week));
        click(next);
        // Waits for the period to move on by seven days. If it did not, the check in the next
        // round reports the week actually shown.
        waitFor([&] { return h.window->firstDay() == monday.addDays(7); });
    }
    for (const Long& item : expected) {
        // Goes from the day before the item to the day after it. Each day is shown in Day view and
        // must list the item once inside its span and never outside it.
        for (QDate d = item.from.addDays(-1); d <= item.to.addDays(1); d = d.addDays(1)) {
            const bool inside = d >= item.from && d <= item.to;
            h.window->showPeriod(host::ExplorerWindow::Day, d);
            const int n = listed(item.subject, d, 1);
            if (n != (inside ? 1 : 0))
                check(false, QStringLiteral("%1 (%2 to %3) listed %4 times on %5").arg(item.subject, item.from.toString(Qt::ISODate),
                                                                                      item.to.toString(Qt::ISODate)).arg(n).arg(d.toString(Qt::ISODate)));
            // The week view is checked only on Mondays and on the day before the item. Each week
            // the loop passes through is then checked once, including the week that holds the day
            // before the item.
            if (d.dayOfWeek() != 1 && d != item.from.addDays(-1)) continue;
            h.window->showPeriod(host::ExplorerWindow::Week, d);
            const QDate monday = h.window->firstDay();
            // Overlap of Monday through Sunday with the item's first through last day.
            const bool touches = monday <= item.to && monday.addDays(6) >= item.from;
            const int w = listed(item.subject, monday, 7);
            if (w != (touches ? 1 : 0))
                check(false, QStringLiteral("%1 listed %2 times in the week of %3").arg(item.subject).arg(w).arg(monday.toString(Qt::ISODate)));
        }
    }
    // Shows the week near the seventy-day item's end for the screenshot.
    h.window->showPeriod(host::ExplorerWindow::Week, first.addDays(66));
    QTest::qWait(300);
    shot(h.window, QStringLiteral("long-items-last-week.png"));
    return failures ? 1 : 0;
}

// ---- an occurrence cancelled by another program while its window is open

int cancelledOccurrence() {
    Host h;
    if (!h.open(QDate::currentDate())) return 1;
    const QString folder = calendarPath(h.app);
    const QByteArray start = today(13).toUtf8(), end = today(14).toUtf8();
    // Every call gives today's start at 13, weekly four times. extra adds lines, such as EXDATE,
    // before END:VEVENT.
    auto series = [&](const QByteArray& uid, const QByteArray& subject, const QByteArray& extra) {
        return ics(uid, "DTSTART:" + start + "\r\nDTEND:" + end + "\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\nSUMMARY:" + subject +
                            "\r\nCATEGORIES:Development\r\n" + extra);
    };
    auto filesNow = [&] { return QDir(folder).entryList({QStringLiteral("*.ics")}, QDir::Files); };
    struct Case {
        const char* uid;
        const char* subject;
        QMessageBox::StandardButton answer;  // Yes: kept as an appointment of its own; No: closed
    };
    // Yes keeps the cancelled occurrence as an appointment of its own; No closes the window. Each
    // case has a UID and file of its own.
    for (const Case& c : {Case{"review", "Weekly review O'Neil & Co", QMessageBox::Yes}, Case{"standup", "Stand-up Müller", QMessageBox::No}}) {
        const QString subject = QString::fromUtf8(c.subject);
        const QString path = folder + QStringLiteral("/%1.ics").arg(QLatin1String(c.uid));
        replaceByRename(path, series(c.uid, c.subject, ""));
        // Taken before the window opens, so that any file the save writes shows up as new further
        // down.
        const QStringList before = filesNow();
        auto* w = h.openRow(subject);
        if (!w) return check(false, subject + QStringLiteral(": the window did not open")), 1;
        QPointer<QWidget> window(w);
        auto* notice = child<QLabel>(w, "notice");
        // Another program cancels today's occurrence.
        replaceByRename(path, series(c.uid, c.subject, "EXDATE:" + start + "\r\n"));
        // The series as the other program wrote it. The host's save must leave it byte for byte as
        // it is.
        const QByteArray seriesFile = fileOf(path);
        expectSoon([&] { return notice->isVisible() && notice->text().contains(QStringLiteral("removed from its series")); },
                   [&]() -> QString { return subject + QStringLiteral(": the window does not say that the occurrence was removed: ") + notice->text(); });
        // The notice must not offer to write the occurrence back into its series.
        check(!notice->text().contains(QStringLiteral("writes it back")), subject + QStringLiteral(": the notice promises a write-back: ") + notice->text());
        shot(w, QStringLiteral("cancelled-%1.png").arg(QLatin1String(c.uid)));
        click(child<QPlainTextEdit>(w, "notes"));
        typeText(QStringLiteral("Regards to O'Neil & Co"));
        QString asked;
        answerNextBox(c.answer, &asked);
        key(QStringLiteral("ctrl+s"));
        check(waitFor([&] { return !asked.isEmpty(); }), subject + QStringLiteral(": the save did not ask"));
        // The question must name the removal and the keeping as an appointment of its own, and
        // must not offer a write-back.
        check(asked.contains(QStringLiteral("removed from its series")) && asked.contains(QStringLiteral("of its own")) &&
                  !asked.contains(QStringLiteral("Write it back")),
              subject + QStringLiteral(": the question: ") + asked);
        // Leaves time for a second box to come up; if one does, it is a failure.
        QTest::qWait(600);
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            check(false, subject + QStringLiteral(": a second message after the answer: ") + box->text());
            box->reject();
        }
        check(fileOf(path) == seriesFile, subject + QStringLiteral(": the series was written: ") + QString::fromUtf8(fileOf(path)));
        // Files that existed before are taken out, so only files written by this save remain.
        QStringList others = filesNow();
        for (const QString& name : before) others.removeAll(name);
        if (c.answer == QMessageBox::Yes) {
            // kept: a single appointment of its own at the occurrence's time, with the typed notes
            check(others.size() == 1, subject + QStringLiteral(": files beside the series: ") + others.join(QLatin1Char(' ')));
            if (others.size() == 1) {
                const QString own = folder + QLatin1Char('/') + others.first();
                // The kept appointment holds the typed note and no recurrence or exception
                // properties. It starts at the occurrence's time and has a UID other than the
                // series'.
                check(lineOf(own, "DESCRIPTION") == QStringLiteral("DESCRIPTION:Regards to O'Neil & Co") && lineOf(own, "RRULE").isEmpty() &&
                          lineOf(own, "EXDATE").isEmpty() && lineOf(own, "RECURRENCE-ID").isEmpty() &&
                          lineOf(own, "DTSTART").endsWith(QString::fromUtf8(start)) && lineOf(own, "UID") != QStringLiteral("UID:") + QLatin1String(c.uid),
                      subject + QStringLiteral(": kept as: ") + QString::fromUtf8(fileOf(own)));
            }
            // After Yes the window stays open as the new appointment, and the notice is gone.
            check(window && window->isVisible() && !notice->isVisible(), subject + QStringLiteral(": the window after the save"));
            check(window && !w->isModified(), subject + QStringLiteral(": the window holds changes after its save"));
            if (window) w->close();
        } else {
            // closed without saving: nothing is written
            check(others.isEmpty(), subject + QStringLiteral(": written though the user closed: ") + others.join(QLatin1Char(' ')));
            // After No the window closes and nothing new is written.
            check(waitFor([&] { return !window || !window->isVisible(); }), subject + QStringLiteral(": the window stays open"));
        }
        // The next case's openRow takes any visible appointment window, so this one must be gone
        // first.
        waitFor([&] { return !window || !window->isVisible(); });
    }
    return failures ? 1 : 0;
}

// ---- the title follows the Subject field; a pick of the value shown is no change

int titleAndRepick() {
    Host h;
    if (!h.open(QDate::currentDate())) return 1;
    const QString path = calendarPath(h.app) + QStringLiteral("/order-three.ics");
    auto body = [&](const QByteArray& subject, const QByteArray& categories) {
        return ics("order-three", "DTSTART:" + today(10).toUtf8() + "\r\nDTEND:" + today(11).toUtf8() + "\r\nSUMMARY:" + subject +
                                      "\r\nCATEGORIES:" + categories + "\r\n");
    };
    replaceByRename(path, body("Order three", "Development"));
    auto* w = h.openRow(QStringLiteral("Order three"));
    if (!w) return check(false, QStringLiteral("the appointment window did not open")), 1;
    auto* subject = child<QLineEdit>(w, "subject");
    auto* categories = child<QLineEdit>(w, "categories");
    // The window title is expected to be the subject text followed by this suffix.
    const QString suffix = QStringLiteral(" - Appointment");

    // The title follows what is typed, and keeps it when another program changes the subject.
    click(subject);
    key(QStringLiteral("End"));
    typeText(QStringLiteral(" for O'Neil"));
    // The title must follow the field as keys are typed, before any save.
    check(w->windowTitle() == QStringLiteral("Order three for O'Neil") + suffix, QStringLiteral("title while typing: ") + w->windowTitle());
    replaceByRename(path, body("Order three by sync", "Development"));
    // Leaves time for the host to see the new file before checking that neither the field nor the
    // title took the other program's subject.
    QTest::qWait(1200);
    check(subject->text() == QStringLiteral("Order three for O'Neil"), QStringLiteral("the typed subject was overwritten: ") + subject->text());
    check(w->windowTitle() == subject->text() + suffix, QStringLiteral("title after the other program's subject: ") + w->windowTitle());
    shot(w, QStringLiteral("title-follows-field.png"));
    QString asked;
    // Yes keeps the typed subject in the file and in the title.
    answerNextBox(QMessageBox::Yes, &asked);
    key(QStringLiteral("ctrl+s"));
    check(waitFor([&] { return !asked.isEmpty(); }) && asked.contains(QStringLiteral("Subject")),
          QStringLiteral("no question about the subject changed on both sides: ") + asked);
    QTest::qWait(600);
    check(lineOf(path, "SUMMARY") == QStringLiteral("SUMMARY:Order three for O'Neil"), QStringLiteral("saved: ") + lineOf(path, "SUMMARY"));
    check(w->windowTitle() == QStringLiteral("Order three for O'Neil") + suffix, QStringLiteral("title after the save: ") + w->windowTitle());

    // The pane's Task list shows Development; picked again, nothing changed: a later change by
    // another program shows, and the save asks nothing.
    auto* pane = w->findChild<QDockWidget*>();
    QComboBox* paneTask = pane ? pane->findChild<QComboBox*>(QStringLiteral("cmbMeta1")) : nullptr;
    check(paneTask && waitFor([&] { return paneTask->currentText() == QStringLiteral("Development"); }),
          QStringLiteral("the pane does not show Development"));
    // The value the pane already shows is picked again.
    if (paneTask) check(pick(paneTask, QStringLiteral("Development")), QStringLiteral("no pick in the pane"));
    QTest::qWait(400);
    // Picking the value already shown must not mark the window as changed.
    check(!w->isModified(), QStringLiteral("picking the value shown changed the appointment"));
    // Only the categories change now, and the subject matches what was saved. The new Task must
    // then show with no question at the save.
    replaceByRename(path, body("Order three for O'Neil", "Meeting"));
    expectSoon([&] { return categories->text() == QStringLiteral("Meeting"); },
               [&]() -> QString { return QStringLiteral("the other program's categories are not shown: ") + categories->text(); });
    if (paneTask)
        expectSoon([&] { return paneTask->currentText() == QStringLiteral("Meeting"); },
                   [&]() -> QString { return QStringLiteral("the pane does not show the other program's Task: ") + paneTask->currentText(); });
    shot(w, QStringLiteral("repick-then-outside.png"));
    click(subject);
    // Any box coming up within the wait below is a failure.
    key(QStringLiteral("ctrl+s"));
    QTest::qWait(800);
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        check(false, QStringLiteral("a question after a pick of the value shown: ") + box->text());
        box->reject();
    }
    // Exactly Meeting: the earlier pick of Development must not be written back.
    check(lineOf(path, "CATEGORIES") == QStringLiteral("CATEGORIES:Meeting"), QStringLiteral("stored: ") + lineOf(path, "CATEGORIES"));
    return failures ? 1 : 0;
}

// ---- a pick in the calendar's bar right after an appointment window closed

int pickAfterClose() {
    Host h;
    if (!h.open(QDate::currentDate())) return 1;
    const QString folder = calendarPath(h.app);
    replaceByRename(folder + QStringLiteral("/close-plain.ics"),
                    ics("close-plain", "DTSTART:" + today(9).toUtf8() + "\r\nDTEND:" + today(10).toUtf8() +
                                           "\r\nSUMMARY:Plain order O'Neil & Co\r\n"));
    replaceByRename(folder + QStringLiteral("/close-series.ics"),
                    ics("close-series", "DTSTART:" + today(13).toUtf8() + "\r\nDTEND:" + today(14).toUtf8() +
                                            "\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\nSUMMARY:Weekly Grüße\r\n"));
    struct Item {
        QString subject, file;
        int endHour;
        int list;  // the bar's list picked in, and its value
        QString value;
    };
    // The plain appointment gets an end at 11:30 and Internal in list 1. The series gets an end at
    // 15:30 and Meeting in list 2.
    const Item items[] = {{QStringLiteral("Plain order O'Neil & Co"), folder + QStringLiteral("/close-plain.ics"), 11, 1, QStringLiteral("Internal")},
                          {QStringLiteral("Weekly Grüße"), folder + QStringLiteral("/close-series.ics"), 15, 2, QStringLiteral("Meeting")}};
    int round = 0;
    for (const Item& item : items) {
        const QString name = item.subject;
        // Holds the value to pick even when it goes into list 2, the Task list.
        const QString customer = item.value;
        ++round;
        h.selectRow(name);
        auto* w = h.openRow(name);
        if (!w) {
            check(false, name + QStringLiteral(": the appointment window did not open"));
            continue;
        }
        // End later, saved and closed, as the user does.
        auto* end = child<QWidget>(w, "end");
        // The whole field is replaced with today's ISO date and the new time. Tab leaves the field
        // so the value is taken before Ctrl+S. endHour 11 types " 11:30", and DTEND is then
        // expected to contain "T113000".
        click(end);
        key(QStringLiteral("ctrl+a"));
        typeText(QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(" %1:30").arg(item.endHour));
        key(QStringLiteral("Tab"));
        key(QStringLiteral("ctrl+s"));
        expectSoon([&] { return lineOf(item.file, "DTEND").contains(QStringLiteral("T%1").arg(item.endHour) + QStringLiteral("3000")); },
                   [&]() -> QString { return name + QStringLiteral(": the new end is not stored: ") + lineOf(item.file, "DTEND"); });
        QPointer<QWidget> closing(w);
        clickAt(w, QPoint(w->findChild<QToolBar*>(QStringLiteral("standardBar"))->widgetForAction(w->findChild<QAction*>(QStringLiteral("close")))->geometry().center()));
        check(waitFor([&] { return !closing || !closing->isVisible(); }), name + QStringLiteral(": the window did not close"));
        // At once: a value in the add-in's bar.
        std::shared_ptr<CommandBarComboBox> customers;
        // Waits for the item's list in the add-in's bar to exist and be enabled after the close. A
        // missing list fails in the check on the next line.
        waitFor([&] { return (customers = combo(h.explorer, kAddinBar, item.list)) && customers->comboBox()->isEnabled(); });
        // The pick comes right after the close, with no extra pause.
        check(customers && pick(customers->comboBox(), customer), name + QStringLiteral(": no pick in the add-in's bar"));
        expectSoon([&] { return lineOf(item.file, "CATEGORIES").contains(customer); },
                   [&]() -> QString { return name + QStringLiteral(": the pick after the window closed is not stored: ") + lineOf(item.file, "CATEGORIES"); });
        // The pick must not write back the end the appointment had before its window was saved.
        check(lineOf(item.file, "DTEND").contains(QStringLiteral("T%1").arg(item.endHour) + QStringLiteral("3000")),
              name + QStringLiteral(": the pick lost the new end: ") + lineOf(item.file, "DTEND"));
        // Clicked again, the row shows the value in the bar.
        h.selectRow(items[round % 2].subject);
        h.selectRow(name);
        expectSoon([&] { return combo(h.explorer, kAddinBar, item.list) && combo(h.explorer, kAddinBar, item.list)->comboBox()->currentText() == customer; },
                   [&]() -> QString {
                       auto c = combo(h.explorer, kAddinBar, item.list);
                       return name + QStringLiteral(": the row clicked again shows ") + (c ? c->comboBox()->currentText() : QStringLiteral("no bar"));
                   });
        shot(h.window, QStringLiteral("pick-after-close-%1.png").arg(round));
    }
    return failures ? 1 : 0;
}

// ---- what a sync tool takes to a CalDAV server: a marked appointment and the settings

int itemsForSync() {
    Host h;
    if (!h.open(QDate::currentDate())) return 1;
    const QString folder = calendarPath(h.app);
    // The user property is written base64-encoded as a binary value, with a non-ASCII text that
    // spans two lines.
    replaceByRename(folder + QStringLiteral("/order-sync.ics"),
                    ics("order-sync", "DTSTART:" + today(8).toUtf8() + "\r\nDTEND:" + today(9).toUtf8() +
                                          "\r\nSUMMARY:Order O'Neil & Co\r\nCATEGORIES:Development\r\n"
                                          // a user property as older versions wrote it, which CalDAV servers refuse
                                          "X-HORALIND-USERPROPERTY;X-NAME=Legacy note;X-TYPE=1;ENCODING=BASE64;VALUE=BINARY:" +
                                          QByteArray("Grüße O'Neil\r\nsecond line").toBase64() + "\r\n"));
    // A daily series of five. Its summary holds an escaped semicolon and non-ASCII letters.
    replaceByRename(folder + QStringLiteral("/series-sync.ics"),
                    ics("series-sync", "DTSTART:" + today(16).toUtf8() + "\r\nDTEND:" + today(17).toUtf8() +
                                           "\r\nRRULE:FREQ=DAILY;COUNT=5\r\nSUMMARY:Daily check\\; Grüße\r\n"));
    auto* w = h.openRow(QStringLiteral("Order O'Neil & Co"));
    if (!w) return check(false, QStringLiteral("the appointment window did not open")), 1;
    // The notes take a comma, a line break and a semicolon, the characters iCalendar escapes in
    // text values.
    click(child<QPlainTextEdit>(w, "notes"));
    typeText(QStringLiteral("First line, with a comma"));
    key(QStringLiteral("Return"));
    typeText(QStringLiteral("Second line; done"));
    auto* pane = w->findChild<QDockWidget*>();
    QComboBox* paneTask = pane ? pane->findChild<QComboBox*>(QStringLiteral("cmbMeta1")) : nullptr;
    // The pane's pick is saved together with the notes by the Ctrl+S below.
    if (paneTask) check(pick(paneTask, QStringLiteral("Meeting")), QStringLiteral("no pick in the pane"));
    key(QStringLiteral("ctrl+s"));
    // Leaves time for the save to reach the file before the window is closed.
    QTest::qWait(600);
    // Closed: the pane's size goes into the personal settings and their hidden appointment.
    QPointer<QWidget> closing(w);
    clickAt(w, QPoint(w->findChild<QToolBar*>(QStringLiteral("standardBar"))->widgetForAction(w->findChild<QAction*>(QStringLiteral("close")))->geometry().center()));
    check(waitFor([&] { return !closing || !closing->isVisible(); }), QStringLiteral("the window did not close"));
    QString settings;
    // Every .ics file is searched for the property's name on each poll. The wait ends as soon as
    // some file holds it, and settings keeps the last such file in the listing.
    check(waitFor([&] {
              for (const QString& name : QDir(folder).entryList({QStringLiteral("*.ics")}, QDir::Files))
                  if (fileOf(folder + QLatin1Char('/') + name).contains("X-HORALIND-USERPROPERTY")) settings = folder + QLatin1Char('/') + name;
              return !settings.isEmpty();
          }),
          QStringLiteral("no settings appointment with user properties in the calendar"));
    // The Task picked in the pane must be in the appointment's stored categories.
    check(lineOf(folder + QStringLiteral("/order-sync.ics"), "CATEGORIES").contains(QStringLiteral("Meeting")),
          QStringLiteral("the pick is not stored: ") + lineOf(folder + QStringLiteral("/order-sync.ics"), "CATEGORIES"));
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    // Without this, closing the last visible window could make Qt quit while a scenario is still
    // waiting on events.
    QApplication::setQuitOnLastWindowClosed(false);
    // Exit status 2 marks wrong usage, apart from 1 for a failed check.
    if (argc < 3) {
        fprintf(stderr, "usage: hl_e2e_calendar_follow window|deleted|bars|periods|cancelled|title|sync|closepick SHOT_DIR [TOOLBAR]\n");
        return 2;
    }
    const QString scenario = QString::fromLocal8Bit(argv[1]);
    // Set before any scenario, so that every screenshot taken goes to this directory.
    shots = QString::fromLocal8Bit(argv[2]);
    // Stays 2 for an unknown scenario, and for bars without the TOOLBAR argument.
    int status = 2;
    if (scenario == QLatin1String("window")) status = windowFollowsItsFile();
    else if (scenario == QLatin1String("deleted")) status = deletedOutside();
    else if (scenario == QLatin1String("bars") && argc > 3) status = barsAndPane(QString::fromLocal8Bit(argv[3]));
    else if (scenario == QLatin1String("periods")) status = longItemsInEveryPeriod();
    else if (scenario == QLatin1String("cancelled")) status = cancelledOccurrence();
    else if (scenario == QLatin1String("title")) status = titleAndRepick();
    else if (scenario == QLatin1String("sync")) status = itemsForSync();
    else if (scenario == QLatin1String("closepick")) status = pickAfterClose();
    // One result line per run, named by the scenario, after the FAILED lines of any checks.
    fprintf(stderr, "%s: %s\n", qPrintable(scenario), status == 0 ? "ok" : "FAILED");
    return status;
}
