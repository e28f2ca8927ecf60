// The description editor as the save-report dialog holds it: the command bar by its Tags,
// the formatted view and the HTML source view, and the HTML property that reads back what
// was set until the user edits.
#include "olapviewer/htmleditor.h"
#include "olapviewer/savereport.h"
#include "olapviewer/phrases.h"
#include "olapviewer/tests/fixture.h"

#include "common/runtime/program.h"
#include "platform/win/windows.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <QToolButton>

using namespace hl::cv;
using cvtest::ViewerTest;

namespace {

// Each test gets a fresh editor shown at 500 by 300, so the geometry and visibility checks see a
// laid-out widget.
class Editor : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        // The languages are loaded before the editor is made.
        LoadLanguages(4);
        editor = std::make_unique<ctlHTLMEditor>();
        editor->resize(500, 300);
        editor->show();
    }
    void TearDown() override {
        // The editor is destroyed before the base teardown resets the viewer.
        editor.reset();
        ViewerTest::TearDown();
    }
    // Buttons are found by their Tag, not by index.
    void click(const char* tag) { QTest::mouseClick(editor->fncFindButtonByTag(tag), Qt::LeftButton); }
    // Selects the formatted view's text from..to.
    void select(int from, int to) {
        // The selection is built on the document and then handed to the editor, e.g. select(0, 5)
        // on "alpha beta" covers "alpha".
        QTextCursor c(editor->ieeEditor->document());
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        editor->ieeEditor->setTextCursor(c);
    }
    std::unique_ptr<ctlHTLMEditor> editor;
};

TEST_F(Editor, TheCommandBarButtonsByIndex) {
    struct Case {
        const char* tag;
        int left;  // twips
        QString toolTip;
        bool visible;
    };
    // The entries follow the cmdCommandBar indices; lefts step by 360 twips within a group and by
    // 480 between groups, and cmdWYSIWYG shares cmdHTML's place and is hidden.
    const Case cases[ctlHTLMEditor::kButtonCount] = {
        {"cmdCut", 0, "Cut", true},          {"cmdCopy", 360, "Copy", true},
        {"cmdPaste", 720, "Paste", true},    {"cmdUndo", 1200, "Undo", true},
        {"cmdRedo", 1560, "Redo", true},     {"cmdBold", 2040, "Bold", true},
        {"cmdItalic", 2400, "Italic", true}, {"cmdUnderline", 2760, "Underline", true},
        {"cmdNumbers", 3240, "", true},      {"cmdBullets", 3600, "", true},
        {"cmdInsertImage", 4080, "Insert image", true}, {"cmdHyperlink", 4440, "Hyperlink", true},
        {"cmdHTML", 4920, "HTML", true},     {"cmdWYSIWYG", 4920, "", false},
    };
    for (int i = 0; i < ctlHTLMEditor::kButtonCount; ++i) {
        QToolButton* b = editor->cmdCommandBar(i);
        ASSERT_TRUE(b) << i;
        EXPECT_EQ(ctlHTLMEditor::Tag(b), cases[i].tag) << i;
        EXPECT_EQ(b->toolTip(), cases[i].toolTip) << i;
        EXPECT_EQ(b->isVisible(), cases[i].visible) << i;
        EXPECT_TRUE(b->isEnabled()) << i;
        // Every button is 375 by 330 twips at the top of the bar.
        EXPECT_EQ(b->geometry(), QRect(win::twipsToPixelsX(cases[i].left), 0, win::twipsToPixelsX(375), win::twipsToPixelsY(330))) << i;
        EXPECT_EQ(editor->fncFindButtonByTag(cases[i].tag), b) << i;
    }
    // an unknown Tag gives the last button
    EXPECT_EQ(editor->fncFindButtonByTag("cmdNothing"), editor->cmdCommandBar(13));
    EXPECT_EQ(editor->fncFindButtonByTag(""), editor->cmdCommandBar(13));
    // the views lie under the bar, over the control's width
    EXPECT_EQ(editor->ieeEditor->geometry(), QRect(0, win::twipsToPixelsY(330), 500, 300 - win::twipsToPixelsY(330)));
    EXPECT_FALSE(editor->txtHTML->isVisible());
}

TEST_F(Editor, ATextSetAndNotEditedReadsBackExactly) {
    // The texts cover mixed quotes, a CRLF line end, plain words, an empty text and non-ASCII
    // characters.
    const QString texts[] = {
        ctlHTLMEditor::defaultHTML(),
        "<html><body><p style=\"color: #ff0000\" align='center'>Quotes \"and\" line\r\nends</p></body></html>",
        "plain words, no markup",
        "",
        "Ünïcödé € <b>bold</b>",
    };
    EXPECT_EQ(editor->HTML(), ctlHTLMEditor::defaultHTML()) << "a new editor";
    for (const QString& text : texts) {
        editor->setHTML(text);
        EXPECT_EQ(editor->HTML(), text);
        // through the source view and back, untouched
        click("cmdHTML");
        // The source view shows the CRLF as a single line feed, while HTML() still returns the
        // text as set.
        EXPECT_EQ(editor->txtHTML->toPlainText(), QString(text).replace("\r\n", "\n"));
        EXPECT_EQ(editor->HTML(), text);
        click("cmdWYSIWYG");
        EXPECT_EQ(editor->HTML(), text);
    }
    // typing changes it; undoing every change gives the text as set again
    editor->setHTML("<p>Hello</p>");
    QTest::keyClicks(editor->ieeEditor, "X");
    EXPECT_NE(editor->HTML(), "<p>Hello</p>");
    EXPECT_TRUE(editor->HTML().contains("XHello") || editor->HTML().contains("HelloX")) << editor->HTML().toStdString();
    click("cmdUndo");
    // Undoing the typing returns the exact text that was set, not a re-serialised document.
    EXPECT_EQ(editor->HTML(), "<p>Hello</p>");
}

TEST_F(Editor, TheSourceViewLeavesOnlyClipboardButtonsAndTheWayBack) {
    editor->setHTML("<p>One</p>");
    click("cmdHTML");
    EXPECT_TRUE(editor->blnHTMLView);
    EXPECT_TRUE(editor->txtHTML->isVisible());
    EXPECT_FALSE(editor->ieeEditor->isVisible());
    for (int i = 0; i < ctlHTLMEditor::kButtonCount; ++i) {
        QToolButton* b = editor->cmdCommandBar(i);
        const QString tag = ctlHTLMEditor::Tag(b);
        const bool enabled = tag == "cmdCut" || tag == "cmdCopy" || tag == "cmdPaste" || tag == "cmdWYSIWYG" || tag == "cmdHTML";
        EXPECT_EQ(b->isEnabled(), enabled) << tag.toStdString();
        // Every button but cmdHTML is shown, as cmdWYSIWYG takes its place.
        EXPECT_EQ(b->isVisible(), tag != "cmdHTML") << tag.toStdString();
    }
    // the text box's own clipboard commands
    editor->txtHTML->setPlainText("<p>abc</p>");
    QTextCursor c = editor->txtHTML->textCursor();
    // Positions 3 to 6 select "abc" in "<p>abc</p>".
    c.setPosition(3);
    c.setPosition(6, QTextCursor::KeepAnchor);
    editor->txtHTML->setTextCursor(c);
    click("cmdCut");
    EXPECT_EQ(QApplication::clipboard()->text(), "abc");
    EXPECT_EQ(editor->txtHTML->toPlainText(), "<p></p>");
    // Each paste inserts at the cursor, so two pastes give "<p>abcabc</p>".
    click("cmdPaste");
    click("cmdPaste");
    EXPECT_EQ(editor->txtHTML->toPlainText(), "<p>abcabc</p>");

    // An edit in the text box reaches the formatted view; the buttons come back.
    editor->txtHTML->setPlainText("<html><body><p>Two <b>bold</b></p></body></html>");
    click("cmdWYSIWYG");
    EXPECT_FALSE(editor->blnHTMLView);
    EXPECT_TRUE(editor->ieeEditor->isVisible());
    EXPECT_FALSE(editor->txtHTML->isVisible());
    EXPECT_EQ(editor->ieeEditor->toPlainText(), "Two bold");
    EXPECT_EQ(editor->HTML(), "<html><body><p>Two <b>bold</b></p></body></html>");
    for (int i = 0; i < ctlHTLMEditor::kButtonCount; ++i) {
        EXPECT_TRUE(editor->cmdCommandBar(i)->isEnabled()) << i;
        // Back in the formatted view, index 13 is hidden again.
        EXPECT_EQ(editor->cmdCommandBar(i)->isVisible(), i != 13) << i;
    }
}

TEST_F(Editor, TheFormattingCommandsChangeTheDocument) {
    editor->setHTML("<p>alpha beta</p><p>gamma</p>");
    struct Case {
        const char* tag;
        std::function<bool(const QTextCharFormat&)> applied;
    };
    const Case cases[] = {
        {"cmdBold", [](const QTextCharFormat& f) { return f.fontWeight() == QFont::Bold; }},
        {"cmdItalic", [](const QTextCharFormat& f) { return f.fontItalic(); }},
        {"cmdUnderline", [](const QTextCharFormat& f) { return f.fontUnderline(); }},
    };
    for (const Case& c : cases) {
        select(0, 5);
        click(c.tag);
        QTextCursor at(editor->ieeEditor->document());
        at.setPosition(3);
        EXPECT_TRUE(c.applied(at.charFormat())) << c.tag;
        // Position 8 lies inside "beta", outside the selection "alpha".
        at.setPosition(8);
        EXPECT_FALSE(c.applied(at.charFormat())) << c.tag << ": only the selection";
        select(0, 5);
        click(c.tag);  // the command again takes it off
        at.setPosition(3);
        EXPECT_FALSE(c.applied(at.charFormat())) << c.tag;
    }
    // numbered, then bulleted, then no list
    select(0, 15);
    click("cmdNumbers");
    QTextBlock first = editor->ieeEditor->document()->firstBlock();
    ASSERT_TRUE(first.textList());
    EXPECT_EQ(first.textList()->format().style(), QTextListFormat::ListDecimal);
    EXPECT_EQ(first.next().textList(), first.textList()) << "both paragraphs in one list";
    EXPECT_TRUE(editor->HTML().contains("<ol")) << editor->HTML().toStdString();
    click("cmdBullets");
    first = editor->ieeEditor->document()->firstBlock();
    ASSERT_TRUE(first.textList());
    EXPECT_EQ(first.textList()->format().style(), QTextListFormat::ListDisc);
    EXPECT_TRUE(editor->HTML().contains("<ul")) << editor->HTML().toStdString();
    // A second cmdBullets on a bulleted list removes the list.
    click("cmdBullets");
    EXPECT_FALSE(editor->ieeEditor->document()->firstBlock().textList());
    EXPECT_FALSE(editor->ieeEditor->document()->lastBlock().textList());

    // a hyperlink over the selection, with the address the user types
    box.dialogs().inputs = {"https://example.org/report"};
    select(6, 10);
    click("cmdHyperlink");
    ASSERT_EQ(box.dialogs().asked.size(), 1u);
    EXPECT_EQ(box.dialogs().asked[0].title, "Hyperlink");
    EXPECT_TRUE(editor->HTML().contains("<a href=\"https://example.org/report\"")) << editor->HTML().toStdString();

    // an image the user picks
    const QString picture = box.root() + "/logo.png";
    QImage(8, 8, QImage::Format_RGB32).save(picture);
    // The queued file stands as the user's pick in the picture dialog.
    box.dialogs().chosenFiles = {picture};
    click("cmdInsertImage");
    EXPECT_TRUE(editor->HTML().contains("logo.png")) << editor->HTML().toStdString();
    // Neither command showed a message.
    EXPECT_TRUE(box.dialogs().shown.empty()) << box.dialogs().lastPrompt().toStdString();
}

TEST_F(Editor, RefusedCommandsChangeNothing) {
    editor->setHTML("<p>keep</p>");
    // The clipboard is emptied so the paste has nothing to insert.
    QApplication::clipboard()->clear();
    click("cmdRedo");
    click("cmdUndo");
    click("cmdPaste");
    box.dialogs().inputs = {QString()};  // the hyperlink question cancelled
    click("cmdHyperlink");
    click("cmdInsertImage");                // the picture dialog cancelled
    EXPECT_EQ(editor->HTML(), "<p>keep</p>");
    EXPECT_TRUE(box.dialogs().shown.empty());
}

}  // namespace

namespace {

// At the save dialog's default size, and at the smallest the dialog lets itself be made,
// every button of the bar lies wholly inside the editor, and the last one works.
TEST_F(Editor, EveryButtonOfTheBarShowsInTheSaveDialog) {
    // The application title is set before the dialog is made.
    strAppTitle = "Cubrano for Excel";
    frmSaveReport d;
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    settle();
    ctlHTLMEditor* bar = d.ctlReportDescription;
    // The dialog is laid out at its default size and then at 1 by 1, which it raises to its own
    // minimum.
    for (const QSize& size : {d.size(), QSize(1, 1)}) {
        d.resize(size);
        settle();
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(d.width()).arg(d.height()).toStdString());
        for (int i = 0; i < ctlHTLMEditor::kButtonCount; ++i) {
            QToolButton* b = bar->cmdCommandBar(i);
            // cmdWYSIWYG is skipped because it is hidden in the formatted view.
            if (ctlHTLMEditor::Tag(b) == "cmdWYSIWYG") continue;
            ASSERT_TRUE(b->isVisible()) << i;
            EXPECT_TRUE(bar->rect().contains(b->geometry())) << ctlHTLMEditor::Tag(b).toStdString();
            // The button is mapped into the dialog's coordinates, so a button clipped by any
            // parent fails here.
            EXPECT_TRUE(d.rect().contains(QRect(b->mapTo(&d, QPoint(0, 0)), b->size()))) << ctlHTLMEditor::Tag(b).toStdString();
        }
    }
    // The last shown button is clicked to prove it takes clicks at this size.
    QTest::mouseClick(bar->fncFindButtonByTag("cmdHTML"), Qt::LeftButton);
    EXPECT_TRUE(bar->txtHTML->isVisible());
}

}  // namespace
