#include "olapviewer/htmleditor.h"

#include <QTextEdit>
#include <QVBoxLayout>

namespace hl::cv {

QString ctlHTLMEditor::defaultHTML() {
    return QStringLiteral(
        "<html><head><style>p {  line-height: 0;font-family: Arial;font-size: 9pt;}</style></head>"
        "<body><p></p></body></html>");
}

ctlHTLMEditor::ctlHTLMEditor(QWidget* parent) : QWidget(parent), m_edit(new QTextEdit(this)) {
    m_edit->setObjectName(QStringLiteral("ieeEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_edit);
    setHTML(defaultHTML());
}

QString ctlHTLMEditor::HTML() const {
    if (!m_edit->document()->isModified()) return m_loaded;
    return m_edit->toHtml();
}

void ctlHTLMEditor::setHTML(const QString& text) {
    m_loaded = text;
    m_edit->setHtml(text);
    m_edit->document()->setModified(false);
}

}  // namespace hl::cv
