// The text editors of the windows take a paste or a drop only when it brings something: a
// payload without any format (what the X clipboard gives when no program owns it) leaves the
// text as it is and the program running, on every road a paste or a drop comes in.
#include "platform/win/textedit.h"

#include "platform/win/dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QDropEvent>
#include <QLocale>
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
    // What was dropped goes in once the drop is done with.
    QCoreApplication::processEvents();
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

namespace {

// Records the messages instead of showing them.
struct Recorder : win::DialogProvider {
    QStringList shown;
    int messageBox(const win::MessageBoxRequest& request) override {
        shown << request.prompt;
        return win::vbOK;
    }
    QString inputBox(const win::InputBoxRequest&) override { return QString(); }
};

// A paste or drop too large to lay out at each key is refused with a message naming its size
// and the limit, on every road, and the text stays as it was; one within the limits comes in.
TEST(TextEditPaste, ATooLargePasteIsRefusedNamingItsSizeAndTheLimit) {
    auto recorder = std::make_shared<Recorder>();
    win::setDialogProvider(recorder);
    const QString word = QStringLiteral("Åsa O'Neil & Co ");
    auto repeated = [](const QString& part, qsizetype size) {
        QString s;
        while (s.size() < size) s += part;
        return s.left(size);
    };
    auto n = [](qsizetype v) { return QLocale().toString(v); };
    const QString shortLines = repeated(QStringLiteral("O'Neil & Co, 12€ a line\n"), 1100000);
    struct Case {
        const char* name;
        QString before;  // the editor's text; the paste goes at its end, a drop into its first line
        QString pasted;
        QStringList said;  // empty: taken
    };
    const Case cases[] = {
        {"5 MB in one line", QStringLiteral("kept"), repeated(word, 5 * 1024 * 1024), {n(5242880) + " characters", n(1048576)}},
        {"a line over the limit", QStringLiteral("kept\n"), repeated(word, win::kPasteLineLimit + 1), {n(32768) + " characters", "at most " + n(32767)}},
        {"a line that the paste makes too long", repeated(word, 20000), repeated(word, 20000), {"line of " + n(40000) + " characters"}},
        {"short lines over the whole limit", QStringLiteral("kept"), shortLines, {n(1100000) + " characters", n(1100004), n(1048576)}},
        {"a line at the limit", QString(), repeated(word, win::kPasteLineLimit), {}},
        {"many short lines", QStringLiteral("kept"), shortLines.left(900000), {}},
    };
    for (const Case& c : cases) {
        for (const Road& road : roads()) {
            SCOPED_TRACE(std::string(c.name) + " by " + road.name);
            win::PlainTextEdit editor;
            editor.setPlainText(c.before);
            editor.show();
            editor.setFocus();
            editor.moveCursor(QTextCursor::End);
            recorder->shown.clear();
            auto* payload = new QMimeData;
            payload->setText(c.pasted);
            road.in(&editor, payload);
            if (QString(road.name) == QLatin1String("drop")) delete payload;
            if (c.said.isEmpty()) {
                EXPECT_TRUE(recorder->shown.isEmpty()) << recorder->shown.join(QLatin1Char('\n')).toStdString();
                EXPECT_EQ(editor.toPlainText().size(), c.before.size() + c.pasted.size());
                continue;
            }
            EXPECT_EQ(editor.toPlainText(), c.before);
            ASSERT_EQ(recorder->shown.size(), 1);
            for (const QString& part : c.said) EXPECT_TRUE(recorder->shown.front().contains(part)) << recorder->shown.front().toStdString();
        }
    }
    win::setDialogProvider(nullptr);
}

}  // namespace

namespace {

// A clipboard owner that answers every request for its text with another text: the first
// answer, then the second for every later request.
class TwoFacedPayload : public QMimeData {
public:
    TwoFacedPayload(QString first, QString later) : m_first(std::move(first)), m_later(std::move(later)) {}
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString& mime) const override { return mime == QLatin1String("text/plain"); }
    mutable int reads = 0;

protected:
    QVariant retrieveData(const QString& mime, QMetaType) const override {
        if (mime != QLatin1String("text/plain")) return {};
        return ++reads == 1 ? m_first : m_later;
    }

private:
    QString m_first, m_later;
};

// What is measured is what goes in: whichever of its answers an owner gives when, the editor
// holds one whole answer within the limit, or nothing and the refusal, on every road, in both
// editors.
TEST(TextEditPaste, TheTextMeasuredIsTheTextInserted) {
    auto recorder = std::make_shared<Recorder>();
    win::setDialogProvider(recorder);
    const QString small = QStringLiteral("O'Neil & Co – Åsa");
    const QString huge(2 * win::kPasteTextLimit, QLatin1Char('x'));
    for (const bool hugeFirst : {false, true}) {
        for (const Road& road : roads()) {
            SCOPED_TRACE(std::string(road.name) + (hugeFirst ? ", over the limit first" : ", over the limit later"));
            for (const bool rich : {false, true}) {
                std::unique_ptr<QWidget> editor;
                if (rich) editor = std::make_unique<win::TextEdit>();
                else editor = std::make_unique<win::PlainTextEdit>();
                editor->show();
                editor->setFocus();
                recorder->shown.clear();
                auto* payload = hugeFirst ? new TwoFacedPayload(huge, small) : new TwoFacedPayload(small, huge);
                road.in(editor.get(), payload);
                const QString text = textOf(editor.get());
                // A paste or a drop reads the payload once (a drag is taken by the types it
                // offers, unread): its first answer is in, or nothing and the refusal.
                EXPECT_EQ(payload->reads, 1);
                if (hugeFirst) {
                    EXPECT_TRUE(text.isEmpty());
                    EXPECT_EQ(recorder->shown.size(), 1);
                } else {
                    EXPECT_EQ(text, small);
                    EXPECT_TRUE(recorder->shown.isEmpty());
                }
                if (QString(road.name) == QLatin1String("drop")) delete payload;
            }
        }
    }
    win::setDialogProvider(nullptr);
}

}  // namespace

namespace {

// The context menu a field shows, found among the windows, and its Paste triggered: the menu
// is built without asking the program that copied, and its Paste is on while something is
// copied.
void pasteByMenu(QWidget* field) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), field->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(field, &event);
    QMenu* menu = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w); m && m->objectName() == QLatin1String("qt_edit_menu") && m->isVisible()) menu = m;
    ASSERT_NE(menu, nullptr);
    QAction* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"));
    ASSERT_NE(paste, nullptr);
    EXPECT_TRUE(paste->isEnabled());
    paste->trigger();
    menu->close();
}

// A single-line field takes a paste or a drop whole or not at all: one that would make it
// longer than it holds is refused with a message naming the sizes, and the field keeps its
// text; one that fits comes in. So do the plain line fields of the windows, an editable list
// box's among them, once the program guards them, drops included.
TEST(LineEditPaste, APasteOverTheFieldsLimitIsRefusedNotCut) {
    auto recorder = std::make_shared<Recorder>();
    win::setDialogProvider(recorder);
    win::guardLinePastes();
    const std::vector<Road> lineRoads = {
        {"Ctrl+V", [](QWidget* e, QMimeData* m) { putOnClipboard(m); QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier); }},
        {"Shift+Insert", [](QWidget* e, QMimeData* m) { putOnClipboard(m); QTest::keyClick(e, Qt::Key_Insert, Qt::ShiftModifier); }},
        {"the context menu's Paste", [](QWidget* e, QMimeData* m) {
             putOnClipboard(m);
             QWidget* field = e;
             if (auto* box = qobject_cast<QComboBox*>(e)) field = box->lineEdit();
             pasteByMenu(field);
         }},
        {"drop", [](QWidget* e, QMimeData* m) {
             auto* box = qobject_cast<QComboBox*>(e);
             drop(box ? box->lineEdit() : e, m);
         }},
    };
    struct Field {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
    };
    const std::vector<Field> fields = {
        {"LineEdit", [] { return std::make_unique<win::LineEdit>(); }},
        {"a plain line field", [] { return std::make_unique<QLineEdit>(); }},
        {"an editable list box", [] {
             auto box = std::make_unique<QComboBox>();
             box->setEditable(true);
             return std::unique_ptr<QWidget>(std::move(box));
         }},
    };
    struct Case {
        const char* name;
        qsizetype pasted;
        bool taken;
    };
    const QString kept = QStringLiteral("O'Neil & Co ");
    for (const Field& f : fields) {
        for (const Case c : {Case{"over the limit", 32767, false}, Case{"a whole megabyte", 1048576, false}, Case{"at the limit", 32767 - 12, true}}) {
            for (const Road& road : lineRoads) {
                SCOPED_TRACE(std::string(c.name) + " by " + road.name + " into " + f.name);
                const std::unique_ptr<QWidget> widget = f.make();
                QLineEdit* field = qobject_cast<QLineEdit*>(widget.get());
                if (!field) field = qobject_cast<QComboBox*>(widget.get())->lineEdit();
                field->setText(kept);
                widget->show();
                widget->setFocus();
                field->end(false);
                recorder->shown.clear();
                auto* payload = new QMimeData;
                payload->setText(QString(c.pasted, QChar(u'é')));
                road.in(widget.get(), payload);
                if (QString(road.name) == QLatin1String("drop")) delete payload;
                if (c.taken) {
                    EXPECT_EQ(field->text().size(), kept.size() + c.pasted);
                    EXPECT_TRUE(recorder->shown.isEmpty());
                    continue;
                }
                EXPECT_EQ(field->text(), kept);
                ASSERT_EQ(recorder->shown.size(), 1);
                EXPECT_TRUE(recorder->shown.front().contains(QLocale().toString(c.pasted) + QStringLiteral(" characters")))
                    << recorder->shown.front().toStdString();
                EXPECT_TRUE(recorder->shown.front().contains(QLocale().toString(32767))) << recorder->shown.front().toStdString();
            }
        }
    }
    win::setDialogProvider(nullptr);
}

}  // namespace
