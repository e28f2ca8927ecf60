/*
 * Shows a report description in a separate window that deletes itself when closed.
 * subShowReportDescription writes the text to a file with fncSaveTextFile, creates a window, sets
 * strDescriptionFile and calls Form_Load, which reads the file and passes it to the text browser.
 * The browser follows no links, and relative resources resolve against the file's own folder.
 * resizeEvent keeps the browser filling the area above the Cancel button, which closes the window.
 */
#include "olapviewer/description.h"
#include "common/runtime/languages.h"

#include "common/runtime/errorhandling.h"
#include "common/runtime/filehandling.h"
#include "olapviewer/viewer.h"
#include "platform/vb/error.h"

#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QStringDecoder>
#include <QTextDocument>
#include <QUrl>

namespace hl::cv {

QVariant DescriptionBrowser::loadResource(int type, const QUrl& name) {
    // Local files only: a description never reaches out to the network.
    if (!name.scheme().isEmpty() && !name.isLocalFile()) return QVariant();
    return QTextBrowser::loadResource(type, name);
}

frmReportDescription::frmReportDescription(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmReportDescription"));
    // Because the window frees itself on close, the window created in subShowReportDescription
    // needs no owner.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(strAppTitle);
    brwWebBrowser = new DescriptionBrowser(this);
    brwWebBrowser->setObjectName(QStringLiteral("brwWebBrowser"));
    // Links are not followed: the window shows the one description.
    brwWebBrowser->setOpenLinks(false);
    brwWebBrowser->setOpenExternalLinks(false);
    cmdCancel = new QPushButton(phrase("LNGCANCELBUTTON"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    connect(cmdCancel, &QPushButton::clicked, this, &QWidget::close);
    resize(520, 400);
}

void frmReportDescription::Form_Load() {
    show();
    if (strDescriptionFile.isEmpty()) return;
    QFile file(strDescriptionFile);
    if (!file.open(QIODevice::ReadOnly))
        throw vb::Error(vb::err::PathFileAccess, QStringLiteral("Path/File access error: ") + strDescriptionFile);
    const QByteArray bytes = file.readAll();
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    // Bytes that are not valid UTF-8 are read as Latin-1 instead, which maps every byte to a
    // character.
    if (decoder.hasError()) text = QString::fromLatin1(bytes);
    const QFileInfo info(strDescriptionFile);
    // Relative picture paths resolve in the description file's own folder through the base URL and
    // the search path.
    brwWebBrowser->document()->setBaseUrl(QUrl::fromLocalFile(info.absolutePath() + QLatin1Char('/')));
    brwWebBrowser->setSearchPaths({info.absolutePath()});
    const QString suffix = info.suffix().toLower();
    // A .htm or .html file, or text that looks like markup, is rendered as HTML; anything else is
    // shown as plain text.
    if (suffix == QLatin1String("htm") || suffix == QLatin1String("html") || Qt::mightBeRichText(text)) brwWebBrowser->setHtml(text);
    else brwWebBrowser->setPlainText(text);
}

void frmReportDescription::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int buttonHeight = cmdCancel->sizeHint().height();
    const int buttonWidth = std::max(90, cmdCancel->sizeHint().width());
    // Example: a 520 by 400 window with a button hint of 75 by 24 gives a browser of 520 by 364
    // and a 90 by 24 button at x 422, y 370.
    brwWebBrowser->setGeometry(0, 0, width(), std::max(0, height() - buttonHeight - 12));
    cmdCancel->setGeometry(width() - buttonWidth - 8, height() - buttonHeight - 6, buttonWidth, buttonHeight);
}

void subShowReportDescription(const QString& descriptionHtml) {
    try {
        if (descriptionHtml.trimmed().isEmpty()) return;
        // Text containing "</body>" in any letter case is saved under the fixed name; otherwise
        // the empty name goes to fncSaveTextFile.
        QString name = descriptionHtml.toLower().contains(QLatin1String("</body>")) ? QStringLiteral("OLReportDesc.htm") : QString();
        const QString path = fncSaveTextFile(name, descriptionHtml, true);
        // An empty path means nothing was written, so no window opens.
        if (path.isEmpty()) return;
        auto* window = new frmReportDescription;
        window->strDescriptionFile = path;
        window->Form_Load();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subHandleInfoClick"));
    }
}

}  // namespace hl::cv
