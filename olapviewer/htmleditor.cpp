/*
 * Builds the report-description editor: a command bar of buttons, built from a table of tags,
 * places and glyphs, over two editors of the same size that are shown one at a time, a rich-text
 * view and a plain-text HTML source box. Each click is routed by the button's Tag property to a
 * view switch, to a formatting command on the rich editor, or to a clipboard command on the source
 * box. The blnHTMLView flag decides which editor HTML() reads and setHTML() writes, so each view
 * switch reads the text before it flips the flag and writes it after. m_loaded and m_source hold
 * the text as last set, so text that was set and not edited reads back unchanged.
 */
#include "olapviewer/htmleditor.h"

#include "common/runtime/errorhandling.h"
#include "olapviewer/phrases.h"
#include "platform/win/dialogs.h"
#include "platform/win/textedit.h"
#include "platform/win/windows.h"

#include <QApplication>
#include <QFileInfo>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QToolButton>
#include <QUrl>
#include <algorithm>

namespace hl::cv {

namespace {

// Command-bar places, in twips.
constexpr int kBarHeight = 330;
constexpr int kButtonWidth = 375;

// left is the button's x position in twips; every button sits at y 0 with the bar's height.
struct ButtonSpec {
    const char* tag;
    int left;
    const char* glyph;  // the button's picture
};

// The table order gives each button its Index property and its place in m_buttons. cmdHTML and
// cmdWYSIWYG share left 4920 because only one of them is visible at a time.
const ButtonSpec kButtons[ctlHTLMEditor::kButtonCount] = {
    {"cmdCut", 0, "\u2702"},       {"cmdCopy", 360, "\u2750"},      {"cmdPaste", 720, "\u2398"},
    {"cmdUndo", 1200, "\u21B6"},   {"cmdRedo", 1560, "\u21B7"},     {"cmdBold", 2040, "B"},
    {"cmdItalic", 2400, "I"},      {"cmdUnderline", 2760, "U"},     {"cmdNumbers", 3240, "1."},
    {"cmdBullets", 3600, "\u2022"}, {"cmdInsertImage", 4080, "\u25A3"}, {"cmdHyperlink", 4440, "@"},
    {"cmdHTML", 4920, "</>"},      {"cmdWYSIWYG", 4920, "Aa"},
};

// The tool tip of a button by its Tag; empty for those without one.
QString toolTipFor(const QString& tag) {
    // cmdNumbers, cmdBullets and cmdWYSIWYG fall through to the empty string and get no tool tip.
    if (tag == QLatin1String("cmdCut")) return LNGCUT;
    if (tag == QLatin1String("cmdCopy")) return LNGCOPY;
    if (tag == QLatin1String("cmdPaste")) return LNGPASTE;
    if (tag == QLatin1String("cmdUndo")) return LNGUNDO;
    if (tag == QLatin1String("cmdRedo")) return LNGREDO;
    if (tag == QLatin1String("cmdBold")) return LNGBOLD;
    if (tag == QLatin1String("cmdItalic")) return LNGITALIC;
    if (tag == QLatin1String("cmdUnderline")) return LNGUNDERLINE;
    if (tag == QLatin1String("cmdInsertImage")) return LNGINSERTIMAGE;
    if (tag == QLatin1String("cmdHyperlink")) return LNGHYPERLINK;
    if (tag == QLatin1String("cmdHTML")) return QStringLiteral("HTML");
    return QString();
}

QIcon glyphIcon(const ButtonSpec& spec) {
    QPixmap p(18, 18);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::TextAntialiasing);
    QFont font = QApplication::font();
    const QString glyph = QString::fromUtf8(spec.glyph);
    // Glyphs of more than one UTF-16 unit, such as "1." and "</>", are drawn at 10 pixels so they
    // fit the 18-pixel square; single glyphs are drawn at 13.
    font.setPixelSize(glyph.size() > 1 ? 10 : 13);
    const QString tag = QString::fromLatin1(spec.tag);
    // The Bold, Italic and Underline buttons show their letter in the style they apply.
    font.setBold(tag == QLatin1String("cmdBold"));
    font.setItalic(tag == QLatin1String("cmdItalic"));
    font.setUnderline(tag == QLatin1String("cmdUnderline"));
    g.setFont(font);
    g.setPen(QColor(40, 40, 40));
    g.drawText(p.rect(), Qt::AlignCenter, glyph);
    return QIcon(p);
}

}  // namespace

QString ctlHTLMEditor::defaultHTML() {
    return QStringLiteral(
        "<html><head><style>p {  line-height: 0;font-family: Arial;font-size: 9pt;}</style></head>"
        "<body><p></p></body></html>");
}

ctlHTLMEditor::ctlHTLMEditor(QWidget* parent) : QWidget(parent), ieeEditor(new win::TextEdit(this)), txtHTML(new win::PlainTextEdit(this)) {
    setObjectName(QStringLiteral("ctlHTLMEditor"));
    for (int i = 0; i < kButtonCount; ++i) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("cmdCommandBar"));
        // The dynamic Tag property is what Tag(), fncFindButtonByTag and the click dispatch
        // compare; Index records the table position.
        button->setProperty("Tag", QString::fromLatin1(kButtons[i].tag));
        button->setProperty("Index", i);
        button->setIcon(glyphIcon(kButtons[i]));
        button->setAutoRaise(true);
        // With no focus, a click leaves the editor's focus and selection in place, so Cut or Bold
        // act on what is selected.
        button->setFocusPolicy(Qt::NoFocus);
        button->setGeometry(win::twipsToPixelsX(kButtons[i].left), 0, win::twipsToPixelsX(kButtonWidth),
                            win::twipsToPixelsY(kBarHeight));
        // Capturing the button lets one handler serve every button and read that button's Tag.
        connect(button, &QToolButton::clicked, this, [this, button] { cmdCommandBar_Click(button); });
        m_buttons << button;
    }
    // The editor starts in the formatted view, so only the switch to source is shown.
    fncFindButtonByTag(QStringLiteral("cmdWYSIWYG"))->setVisible(false);
    // Never smaller than the bar and a few lines under it, so every button stays reachable.
    int barWidth = 0;
    // right() + 1 is the first pixel past a button. The largest value over all buttons is the
    // bar's width, which includes the buttons that are hidden.
    for (QToolButton* button : std::as_const(m_buttons)) barWidth = std::max(barWidth, button->geometry().right() + 1);
    setMinimumSize(barWidth, win::twipsToPixelsY(kBarHeight) + 4 * fontMetrics().height());

    ieeEditor->setObjectName(QStringLiteral("ieeEditor"));
    ieeEditor->setAcceptRichText(true);
    txtHTML->setObjectName(QStringLiteral("txtHTML"));
    txtHTML->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    txtHTML->setVisible(false);
    // Focusing the control focuses the visible editor; each view switch moves this proxy.
    setFocusProxy(ieeEditor);

    subSetLangCaptions();
    // blnHTMLView is still false here, so the default text goes into the rich editor and into
    // m_loaded.
    setHTML(defaultHTML());
    resize(win::twipsToPixelsX(5400), win::twipsToPixelsY(2400));
}

QString ctlHTLMEditor::Tag(const QToolButton* button) { return button ? button->property("Tag").toString() : QString(); }

QToolButton* ctlHTLMEditor::fncFindButtonByTag(const QString& tag) const {
    for (QToolButton* button : m_buttons)
        if (Tag(button) == tag) return button;
    // A tag that no button has gives the last button (cmdWYSIWYG), not a null pointer.
    return m_buttons.constLast();
}

void ctlHTLMEditor::subSetLangCaptions() {
    try {
        subLogStep(QStringLiteral("Setting captions to buttons in commandbar"));
        // If setting a tip throws, the buttons after it keep their earlier tips.
        for (QToolButton* button : m_buttons) button->setToolTip(toolTipFor(Tag(button)));
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subSetLangCaptions"));
    }
}

void ctlHTLMEditor::subToggleFormattingButtons(bool enabled) {
    try {
        subLogStep(QStringLiteral("Toggling enabled state of toolbar formatting buttons to ") +
                   (enabled ? QStringLiteral("True") : QStringLiteral("False")));
        // These five stay enabled in both views: sourceCommand handles Cut, Copy and Paste, and
        // the two switches must stay usable. All the other commands only act in the formatted
        // view.
        static const QStringList always = {QStringLiteral("cmdHTML"), QStringLiteral("cmdWYSIWYG"), QStringLiteral("cmdCut"),
                                           QStringLiteral("cmdCopy"), QStringLiteral("cmdPaste")};
        for (QToolButton* button : m_buttons)
            if (!always.contains(Tag(button))) button->setEnabled(enabled);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subToggleFormattingButtons"));
    }
}

QString ctlHTLMEditor::HTML() const {
    try {
        // The text box keeps its own line ends; unchanged, it gives the text as it was put.
        if (blnHTMLView) {
            const QString shown = txtHTML->toPlainText();
            // toPlainText returns "\n" line ends, so the comparison uses a copy of m_source with
            // "\r\n" changed to "\n". Example: after setting "a\r\nb", an unchanged box gives
            // "a\nb", which matches, so "a\r\nb" is returned exactly as set.
            return shown == QString(m_source).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) ? m_source : shown;
        }
        // toHtml rewrites the markup, so an unedited document returns the text as it was set.
        if (!ieeEditor->document()->isModified()) return m_loaded;
        return ieeEditor->toHtml();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("Property_Get_HTML"));
        return QString();
    }
}

void ctlHTLMEditor::setHTML(const QString& text) {
    try {
        if (blnHTMLView) {
            m_source = text;
            txtHTML->setPlainText(text);
            txtHTML->document()->setModified(false);
            return;
        }
        subLogStep(QStringLiteral("Displaying the html content in the editor"));
        m_loaded = text;
        ieeEditor->setHtml(text);
        // Clearing the modified flag right after loading makes HTML() return m_loaded until the
        // user edits.
        ieeEditor->document()->setModified(false);
        // This stops Undo from going back past the loaded text into the content that was there
        // before.
        ieeEditor->document()->clearUndoRedoStacks();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("Property_Let_HTML"));
    }
}

void ctlHTLMEditor::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int top = win::twipsToPixelsY(kBarHeight);
    // Both editors get the area below the bar, so a view switch needs no new layout. max(0, ...)
    // keeps the height non-negative when the widget is shorter than the bar.
    const QRect area(0, top, width(), std::max(0, height() - top));
    ieeEditor->setGeometry(area);
    txtHTML->setGeometry(area);
}

void ctlHTLMEditor::cmdCommandBar_Click(QToolButton* button) {
    // A command the document refuses has no visible effect.
    resumeNext([&] {
        const QString tag = Tag(button);
        // The view switches are checked first because they act in either view; every other tag
        // goes to the source box or to the rich editor according to blnHTMLView.
        if (tag == QLatin1String("cmdHTML")) showSourceView(button);
        else if (tag == QLatin1String("cmdWYSIWYG")) showEditView(button);
        else if (blnHTMLView) sourceCommand(tag);
        else editCommand(tag);
    });
}

void ctlHTLMEditor::editCommand(const QString& tag) {
    QTextEdit* e = ieeEditor;
    if (tag == QLatin1String("cmdCut")) e->cut();
    else if (tag == QLatin1String("cmdCopy")) e->copy();
    else if (tag == QLatin1String("cmdPaste")) e->paste();
    else if (tag == QLatin1String("cmdUndo")) e->undo();
    else if (tag == QLatin1String("cmdRedo")) e->redo();
    else if (tag == QLatin1String("cmdBold")) e->setFontWeight(e->fontWeight() > QFont::Normal ? QFont::Normal : QFont::Bold);
    else if (tag == QLatin1String("cmdItalic")) e->setFontItalic(!e->fontItalic());
    else if (tag == QLatin1String("cmdUnderline")) e->setFontUnderline(!e->fontUnderline());
    else if (tag == QLatin1String("cmdNumbers")) toggleList(true);
    else if (tag == QLatin1String("cmdBullets")) toggleList(false);
    else if (tag == QLatin1String("cmdInsertImage")) insertImage();
    else if (tag == QLatin1String("cmdHyperlink")) createLink();
    // Returns focus to the editor after the image and link commands, whose dialogs take it away.
    e->setFocus();
}

void ctlHTLMEditor::sourceCommand(const QString& tag) {
    // Only the clipboard commands act in the source view; any other tag does nothing here.
    if (tag == QLatin1String("cmdCut")) txtHTML->cut();
    else if (tag == QLatin1String("cmdCopy")) txtHTML->copy();
    else if (tag == QLatin1String("cmdPaste")) txtHTML->paste();
}

void ctlHTLMEditor::toggleList(bool ordered) {
    QTextCursor cursor = ieeEditor->textCursor();
    const QTextListFormat::Style style = ordered ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc;
    // The edit block makes the whole list change a single undo step.
    cursor.beginEditBlock();
    // Clicking the same list style again takes the selected paragraphs out of the list.
    if (QTextList* list = cursor.currentList(); list && list->format().style() == style) {
        // The same command again takes the paragraphs out of the list.
        const QTextBlock first = ieeEditor->document()->findBlock(cursor.selectionStart());
        const QTextBlock last = ieeEditor->document()->findBlock(cursor.selectionEnd());
        // Walks from the selection's first paragraph to its last, inclusive. isValid stops the
        // loop at the end of the document.
        for (QTextBlock b = first; b.isValid(); b = b.next()) {
            if (QTextList* l = b.textList()) l->remove(b);
            QTextCursor c(b);
            QTextBlockFormat f = b.blockFormat();
            // The indent is reset so the paragraph goes back to the left margin.
            f.setIndent(0);
            c.setBlockFormat(f);
            if (b == last) break;
        }
    } else if (QTextList* current = cursor.currentList()) {
        // Inside a list of the other style, the whole list is restyled, including items outside
        // the selection.
        QTextListFormat f = current->format();
        f.setStyle(style);
        current->setFormat(f);
    } else {
        // Outside any list, a new list is started at the cursor's paragraph.
        cursor.createList(style);
    }
    cursor.endEditBlock();
}

void ctlHTLMEditor::insertImage() {
    win::OpenFileRequest request;
    request.filter = QStringLiteral("Pictures|*.gif;*.jpg;*.jpeg;*.png;*.bmp");
    request.title = LNGINSERTIMAGE;
    const auto chosen = win::GetOpenFileName(request);
    // A cancelled dialog or an empty file name inserts nothing.
    if (!chosen || chosen->fileName.isEmpty()) return;
    QTextImageFormat image;
    // The picture is referenced by its file URL, so the HTML stores that address, not the
    // picture's bytes.
    image.setName(QUrl::fromLocalFile(chosen->fileName).toString());
    ieeEditor->textCursor().insertImage(image);
}

void ctlHTLMEditor::createLink() {
    const QString address = win::InputBox(QStringLiteral("URL:"), LNGHYPERLINK, QStringLiteral("http://")).trimmed();
    if (address.isEmpty() || address == QLatin1String("http://")) return;
    QTextCursor cursor = ieeEditor->textCursor();
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(address);
    link.setForeground(QColor(0x00, 0x00, 0xee));
    link.setFontUnderline(true);
    cursor.beginEditBlock();
    // With a selection, the selected text becomes the link and keeps its words; without one, the
    // address itself is inserted as the link text.
    if (cursor.hasSelection()) cursor.mergeCharFormat(link);
    else {
        cursor.insertText(address, link);
        // What is typed after the link is plain text again.
        QTextCharFormat plain = ieeEditor->currentCharFormat();
        plain.setAnchor(false);
        plain.setAnchorHref(QString());
        plain.clearForeground();
        plain.setFontUnderline(false);
        // Moving the editor's cursor past the inserted link means the plain format set next
        // applies to what is typed after it.
        ieeEditor->setTextCursor(cursor);
        ieeEditor->setCurrentCharFormat(plain);
    }
    cursor.endEditBlock();
}

void ctlHTLMEditor::showSourceView(QToolButton* clicked) {
    txtHTML->setVisible(true);
    // HTML() is read while blnHTMLView is still false, so it returns the rich view's text. The
    // flag is flipped next, and only then does setHTML write into the source box; reversing these
    // steps would read the stale source box.
    const QString html = HTML();
    ieeEditor->setVisible(false);
    subToggleFormattingButtons(false);
    blnHTMLView = true;
    setHTML(html);
    setFocusProxy(txtHTML);
    // The clicked switch hides and its partner appears in the same spot.
    clicked->setVisible(false);
    fncFindButtonByTag(QStringLiteral("cmdWYSIWYG"))->setVisible(true);
}

void ctlHTLMEditor::showEditView(QToolButton* clicked) {
    txtHTML->setVisible(false);
    // The source text is read while the flag is still true, then loaded into the rich editor.
    // Loading also resets m_loaded and the undo history.
    const QString html = HTML();
    blnHTMLView = false;
    setHTML(html);
    ieeEditor->setVisible(true);
    subToggleFormattingButtons(true);
    setFocusProxy(ieeEditor);
    clicked->setVisible(false);
    fncFindButtonByTag(QStringLiteral("cmdHTML"))->setVisible(true);
}

}  // namespace hl::cv
