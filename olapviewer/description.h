#pragma once
// The report description window: a saved report's description, written to a file, shown in
// a text browser. No script runs and nothing is fetched from the network; pictures in local
// files are shown.
#include <QString>
#include <QTextBrowser>
#include <QWidget>

class QPushButton;

namespace hl::cv {

// The text browser of the window: it loads only local files.
class DescriptionBrowser : public QTextBrowser {
    Q_OBJECT
public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int type, const QUrl& name) override;
};

class frmReportDescription : public QWidget {
    Q_OBJECT
public:
    explicit frmReportDescription(QWidget* parent = nullptr);

    DescriptionBrowser* brwWebBrowser;
    QPushButton* cmdCancel;
    // The file to show; set before the window is shown.
    QString strDescriptionFile;

    // Shows the window (not modal) with the file of strDescriptionFile; an empty name
    // leaves it blank.
    void Form_Load();

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// Writes a description into a new folder of its own in the temporary folder (as
// "OLReportDesc.htm" when it is a whole HTML page, else under a fresh temporary name) and shows it in a new description window,
// without waiting. A description without text to show does nothing. Failures go to the
// central error report under "subHandleInfoClick".
void subShowReportDescription(const QString& descriptionHtml);

}  // namespace hl::cv
