// The hands at a real X server (run under Xvfb on the xcb platform with HL_RANDOM_X set, as
// the random runs on the X display are; skipped elsewhere): what they type, paste, click and
// drop reaches the widgets as a person's keyboard, mouse and other programs give it.
#include "tests/support/typing.h"
#include "tests/support/xhands.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Takes text drops and says what it got.
class DropTarget : public QLabel {
public:
    DropTarget() : QLabel(QStringLiteral("drop here")) {
        setAcceptDrops(true);
        setMinimumSize(200, 80);
    }
    QStringList got;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (e->mimeData()->hasText() || e->mimeData()->hasUrls()) e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* e) override { e->acceptProposedAction(); }
    void dropEvent(QDropEvent* e) override {
        const QMimeData* m = e->mimeData();
        got << (m->hasUrls() ? QStringLiteral("file ") + m->urls().value(0).fileName() : QStringLiteral("text ") + m->text());
        e->acceptProposedAction();
    }
};

struct Window {
    QWidget top;
    QLineEdit* edit = new QLineEdit;
    QPushButton* button = new QPushButton(QStringLiteral("Press"));
    DropTarget* target = new DropTarget;
    int clicks = 0;
    Window() {
        auto* layout = new QVBoxLayout(&top);
        layout->addWidget(edit);
        layout->addWidget(button);
        layout->addWidget(target);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        top.resize(320, 240);
        hltest::activate(&top);
    }
    static QPoint centre(QWidget* w) { return w->mapToGlobal(w->rect().center()); }
};

TEST(XHands, TypingPastingClickingAndDroppingReachTheWidgets) {
    const QString typed = QStringLiteral("O'Neil & Co Müller ÆØÅ Ωμέγα 日本 😀 =1+2");
    hltest::XHands* x = hltest::XHands::get({typed});
    if (!x) GTEST_SKIP() << "not on an X server with HL_RANDOM_X set";
    // The dropped file is written where the run works.
    QTemporaryDir work;
    const QString started = QDir::currentPath();
    QDir::setCurrent(work.path());
    Window w;
    x->focus(&w.top);
    x->click(Window::centre(w.edit), Qt::LeftButton, Qt::NoModifier);
    x->settle();

    x->type(typed);
    x->settle();
    EXPECT_EQ(w.edit->text(), typed);

    x->key(Qt::Key_A, Qt::ControlModifier);
    x->offer(hltest::XHands::Offer::Text, QStringLiteral("from another program"));
    x->key(Qt::Key_V, Qt::ControlModifier);
    x->settle();
    EXPECT_EQ(w.edit->text(), QStringLiteral("from another program"));

    // Pasting what nobody owns or an empty text changes nothing.
    for (const auto offer : {hltest::XHands::Offer::Nothing, hltest::XHands::Offer::Empty}) {
        x->offer(offer);
        x->key(Qt::Key_Insert, Qt::ShiftModifier);
        x->settle();
        EXPECT_EQ(w.edit->text(), QStringLiteral("from another program"));
    }

    x->click(Window::centre(w.button), Qt::LeftButton, Qt::NoModifier);
    x->settle();
    EXPECT_EQ(w.clicks, 1);

    const struct {
        hltest::XHands::Payload payload;
        QString got;
    } drops[] = {{hltest::XHands::Payload::Text, QStringLiteral("text Berg & Sons")},
                 {hltest::XHands::Payload::UriList, QStringLiteral("file dropped.txt")},
                 {hltest::XHands::Payload::Unknown, QString()}};
    for (const auto& d : drops) {
        w.target->got.clear();
        x->drop(w.target, Window::centre(w.target), d.payload, QStringLiteral("Berg & Sons"));
        x->settle();
        EXPECT_EQ(w.target->got.join(u'|'), d.got);
    }
    QDir::setCurrent(started);
}

}  // namespace
