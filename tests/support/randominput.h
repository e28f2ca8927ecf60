#pragma once
// Seeded random input for a program's window, as restless hands give it: keys (alone and
// with modifiers, capitals, non-ASCII text, dead keys, input method commits), clicks,
// double clicks, drags, wheel turns, resizes and focus changes, sent through the window
// system to the window and to every dialog or menu it opens meanwhile. Message boxes are
// answered with one of their buttons at random. Each event must be handled within the
// watchdog time; a hang or a crash prints the seed and the events sent so far, so that
// HL_RANDOM_SEED replays the run exactly.
//
// HL_RANDOM_SEED: the seed (else one is drawn); HL_RANDOM_EVENTS: events per window (else
// the test's count); HL_RANDOM_WATCHDOG: seconds one event may take (default 30);
// HL_RANDOM_LOG: print the events of a run that passed as well; HL_RANDOM_X: on the xcb
// platform, the keys, clicks, drags, wheel turns, pastes and drops go through the X server
// (xhands.h), another program owning the clipboard or dropping onto the window.
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <random>
#include <string>
#include <vector>

class QWidget;

namespace hltest {

class ScriptedDialogs;
class XHands;

struct RandomRun {
    quint64 seed = 0;
    int events = 0;   // sent
    bool ended = false;  // the program ended (its end seam) during the run
    bool committed = false;  // a widget named as committing (OK, Save) was pressed
    QString shown;  // what the window showed last of what a commit stores (RandomProgram::shown)
    QStringList log;  // one line per event
    QString report() const;  // the seed and the events, for a failure message
};

class RandomInput {
public:
    // The seed and the number of events from the environment, else these.
    explicit RandomInput(int defaultEvents);
    quint64 seed() const { return m_seed; }
    int budget() const { return m_budget; }
    // A choice of the run's own: true or false, from the seed.
    bool coin() { return below(2) == 1; }

    // Widgets never pressed (and their children): closing buttons whose press would end
    // the run early.
    void avoid(QWidget* w) { m_avoid.push_back(w); }
    // Widgets whose press may write what the window shows (OK, Save): pressed rarely.
    void committing(QWidget* w) { m_commit.push_back(w); }
    // Answers the message boxes of the sandbox at random.
    void answerBoxes(ScriptedDialogs& dialogs);
    // Asked after every event and as a committing widget goes down: what the window shows of
    // what a commit stores; the last answer is the run's `shown`.
    void watch(std::function<QString()> shown) { m_shown = std::move(shown); }

    // Sends up to `events` events to the window and what it opens; returns when they are
    // sent, the window is closed or hidden, or the program ended.
    RandomRun run(QWidget* window, int events);

private:
    void step(RandomRun& run);
    void sendOne(QWidget* top, RandomRun& run);
    QWidget* pick(QWidget* top);
    bool avoided(const QWidget* w) const;
    int below(int n) { return int(m_rng() % quint64(n)); }

    quint64 m_seed;
    int m_budget;
    std::mt19937_64 m_rng;
    std::vector<QPointer<QWidget>> m_avoid, m_commit;
    QPointer<QWidget> m_window;
    int m_left = 0;
    bool m_done = false;
    std::function<void()> m_quit;
    std::function<QString()> m_shown;
    QStringList m_history;  // the events of the earlier runs
    std::string fullReport(const RandomRun& r) const;
    std::vector<QWidget*> m_sending;  // the windows events are being sent to, innermost last
    XHands* m_x = nullptr;  // real keys and mouse through the X server, when the run has them
    qint64 m_waitingSince = 0;  // when the next event began to wait for the one being handled
    void endDragOnItsOwn(RandomRun& run);
    void sendThroughX(QWidget* top, QWidget* w, const QString& where, const QPoint& p, int kind, const std::function<void(const QString&)>& line);
};

// A fingerprint of every file under the folders (names, sizes and contents).
QString storedState(const QStringList& folders);

// Spends the input's whole budget on a program's window: start() starts the program and
// gives its window (nullptr fails the test); after each run the stored state (stored()) must
// be as before unless the run pressed a committing widget or ended the program; stop()
// closes the program before the next start. A failure names the seed and the events.
struct RandomProgram {
    std::function<QWidget*()> start;
    std::function<QString()> stored;
    std::function<void()> stop;
    // Called after each start with the window: avoid() and committing() of its widgets.
    std::function<void(RandomInput&, QWidget*)> mark = {};
    // What a commit stores, as the window shows it (asked after every event and as OK goes
    // down) and as it was stored (asked after a run whose commit changed the stored state):
    // the two texts must be equal.
    std::function<QString()> shown = {};
    std::function<QString()> saved = {};
};
void driveRandomly(RandomInput& input, const RandomProgram& program);

}  // namespace hltest
