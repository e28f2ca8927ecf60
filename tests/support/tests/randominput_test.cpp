// The random input's guard against the platform's file dialog: a window that opens one gets
// it closed before any random event reaches it (random keys there would browse and change
// the real file system), and the run fails naming it.
#include "tests/support/randominput.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

// Counts the input events that reach a file dialog or anything in it.
class DialogInput : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->isInputEvent() || event->type() == QEvent::InputMethod)
            if (auto* w = qobject_cast<QWidget*>(watched); w && qobject_cast<QFileDialog*>(w->window())) ++count;
        return false;
    }
};

// A button that opens a file dialog once: waiting for it when clicked, or without waiting on
// the first key pressed on it, so that the rest of that key's event (its release, the next
// characters of a typed text) would go to the dialog.
class Opener : public QPushButton {
public:
    Opener(const QString& folder, bool onKey) : QPushButton(QStringLiteral("Open…")), m_folder(folder), m_onKey(onKey) {
        if (!onKey) connect(this, &QPushButton::clicked, this, [this] { open(); });
    }
    QPointer<QFileDialog> dialog;
    int opened = 0;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (m_onKey) open();
        QPushButton::keyPressEvent(e);
    }

private:
    void open() {
        if (dialog) return;
        ++opened;
        dialog = new QFileDialog(this, QStringLiteral("Open"), m_folder);
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        if (m_onKey) dialog->open();
        else dialog->exec();
    }
    QString m_folder;
    bool m_onKey;
};

TEST(RandomInputGuard, APlatformFileDialogIsClosedUntouchedAndFailsTheRun) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const bool onKey : {false, true}) {
        SCOPED_TRACE(onKey ? "opened on a key, not waited for" : "opened by a click and waited for");
        Opener window(folder.path(), onKey);
        window.resize(200, 80);
        window.show();
        DialogInput input;
        qApp->installEventFilter(&input);
        hltest::RandomInput random(300);
        hltest::RandomRun run;
        EXPECT_NONFATAL_FAILURE(run = random.run(&window, 300), "QFileDialog opened outside the dialog seams");
        qApp->removeEventFilter(&input);

        EXPECT_EQ(window.opened, 1);
        ASSERT_TRUE(window.dialog);
        EXPECT_FALSE(window.dialog->isVisible());
        EXPECT_EQ(window.dialog->result(), QDialog::Rejected);
        EXPECT_EQ(input.count, 0) << "input reached the file dialog";
        EXPECT_TRUE(run.log.join(u'\n').contains(QStringLiteral("QFileDialog opened outside the dialog seams: closed unanswered")))
            << run.report().toStdString();
        EXPECT_EQ(run.events, 300);
    }
}

}  // namespace
