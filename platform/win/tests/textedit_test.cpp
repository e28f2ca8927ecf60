// The text editors of the windows take a paste or a drop only when it brings something: a
// payload without any format (what the X clipboard gives when no program owns it) leaves the
// text as it is and the program running, on every road a paste or a drop comes in.
#include "platform/win/textedit.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The roads into an editor, each handed the payload it brings.
struct Road {
    const char* name;
    std::function<void(QWidget* editor, QMimeData* payload)> in;
};

// The clipboard as a paste finds it: the payload, or, without one, a payload without any
// format, as the X clipboard hands it out when no program owns it.
void putOnClipboard(QMimeData* payload) { QGuiApplication::clipboard()->setMimeData(payload ? payload : new QMimeData); }

void drop(QWidget* editor, QMimeData* payload) {
    QWidget* target = editor;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(editor)) target = area->viewport();
    const QPointF at(10, 10);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, payload, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent dropped(at, Qt::CopyAction, payload, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
}

const std::vector<Road>& roads() {
    static const std::vector<Road> all = {
        {"paste()", [](QWidget* e, QMimeData* m) {
             putOnClipboard(m);
             if (auto* p = qobject_cast<QPlainTextEdit*>(e)) p->paste();
             else qobject_cast<QTextEdit*>(e)->paste();
         }},
        {"Ctrl+V", [](QWidget* e, QMimeData* m) { putOnClipboard(m); QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier); }},
        {"Shift+Insert", [](QWidget* e, QMimeData* m) { putOnClipboard(m); QTest::keyClick(e, Qt::Key_Insert, Qt::ShiftModifier); }},
        {"drop", [](QWidget* e, QMimeData* m) { drop(e, m ? m : new QMimeData); }},
    };
    return all;
}

QString textOf(QWidget* e) {
    if (auto* p = qobject_cast<QPlainTextEdit*>(e)) return p->toPlainText();
    return qobject_cast<QTextEdit*>(e)->toPlainText();
}

template <class Editor>
void checkRoads() {
    for (const Road& road : roads()) {
        SCOPED_TRACE(road.name);
        Editor editor;
        editor.setPlainText(QStringLiteral("kept"));
        editor.show();
        editor.setFocus();
        road.in(&editor, nullptr);
        EXPECT_EQ(textOf(&editor), QStringLiteral("kept"));

        // A real payload still comes in whole, letters beyond ASCII included.
        auto* payload = new QMimeData;
        payload->setText(QStringLiteral("Åsa O'Neil & Co – 12€"));
        road.in(&editor, payload);
        EXPECT_TRUE(textOf(&editor).contains(QStringLiteral("Åsa O'Neil & Co – 12€"))) << textOf(&editor).toStdString();
        if (QString(road.name) == QLatin1String("drop")) delete payload;
    }
}

TEST(TextEditPaste, NothingToPasteLeavesTheTextAndARealPasteComesIn) {
    checkRoads<win::PlainTextEdit>();
    checkRoads<win::TextEdit>();
}

TEST(TextEditPaste, AnEmptyPayloadIsNothingToInsert) {
    QMimeData empty;
    QMimeData text;
    text.setText(QStringLiteral("x"));
    EXPECT_FALSE(win::hasPayload(nullptr));
    EXPECT_FALSE(win::hasPayload(&empty));
    EXPECT_TRUE(win::hasPayload(&text));
}

}  // namespace
