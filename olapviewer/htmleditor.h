#pragma once
// The description editor of the save-report dialog: a command bar over a formatted view and
// an HTML source view behind one HTML property. The formatted view is Qt's rich-text
// editor: no script runs in it and nothing is fetched from the network. A text set and not
// edited reads back exactly as set.
#include <QList>
#include <QString>
#include <QWidget>

class QPlainTextEdit;
class QTextEdit;
class QToolButton;

namespace hl::cv {

class ctlHTLMEditor : public QWidget {
    Q_OBJECT
public:
    explicit ctlHTLMEditor(QWidget* parent = nullptr);

    // The text of a new editor; a description equal to it counts as empty.
    static QString defaultHTML();

    // In the source view the text box's text; in the formatted view the text last set while
    // the document is unchanged, else the document as HTML.
    QString HTML() const;
    // Loads the text into the view that is shown.
    void setHTML(const QString& text);

    // The fourteen command-bar buttons, in index order; each is known by its Tag.
    static constexpr int kButtonCount = 14;
    QToolButton* cmdCommandBar(int index) const { return m_buttons.value(index); }
    static QString Tag(const QToolButton* button);
    // The first button whose Tag equals the text; the last button when none does.
    QToolButton* fncFindButtonByTag(const QString& tag) const;

    // The tool tips of the buttons, from the phrase texts.
    void subSetLangCaptions();
    // Enables or disables every button but Cut, Copy, Paste and the two view switches.
    void subToggleFormattingButtons(bool enabled);

    QTextEdit* ieeEditor;
    QPlainTextEdit* txtHTML;
    bool blnHTMLView = false;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void cmdCommandBar_Click(QToolButton* button);
    void editCommand(const QString& tag);
    void sourceCommand(const QString& tag);
    void toggleList(bool ordered);
    void insertImage();
    void createLink();
    void showSourceView(QToolButton* clicked);
    void showEditView(QToolButton* clicked);

    QList<QToolButton*> m_buttons;
    QString m_loaded;  // the text as last set, returned while the document is unchanged
    QString m_source;  // the same for the source view's text box
};

}  // namespace hl::cv
