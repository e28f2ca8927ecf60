#pragma once
// The description editor of the save-report dialog: a formatted view and an HTML source
// view behind one HTML property. A text set and not edited reads back exactly as set.
#include <QString>
#include <QWidget>

class QTextEdit;

namespace hl::cv {

class ctlHTLMEditor : public QWidget {
    Q_OBJECT
public:
    explicit ctlHTLMEditor(QWidget* parent = nullptr);

    // The text of a new editor; a description equal to it counts as empty.
    static QString defaultHTML();

    QString HTML() const;
    void setHTML(const QString& text);

private:
    QTextEdit* m_edit;
    QString m_loaded;  // the text as last set, returned while the document is unchanged
};

}  // namespace hl::cv
