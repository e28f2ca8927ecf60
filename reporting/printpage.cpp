/*
 * Builds an HTML page of the report window's period and prints it. The page holds either the
 * sheet's listed rows or the week grid, then the total hours and the chart picture.
 * fncBuildReportPage reads the period through fncGetEndDate and fncGetStartDate, then picks
 * listTable or gridTable by the grid check box. subPrintReport saves that page through
 * fncSaveTextFile and exports the chart as a GIF beside it. It then lays the page out in a
 * QTextDocument, where the rendered chart is registered under the name the img tag uses. Both
 * tables escape cell text and throw vb::Error when their sheet is not there, which the print
 * handler catches.
 */
#include "reporting/printpage.h"

#include "common/runtime/errorhandling.h"
#include "common/runtime/filehandling.h"
#include "common/runtime/phrasevariables.h"
#include "common/settings/listhandler.h"
#include "common/settings/personalsettings.h"
#include "platform/owc/chartspace.h"
#include "platform/owc/spreadsheet.h"
#include "platform/vb/conversions.h"
#include "platform/vb/error.h"
#include "platform/win/locale.h"
#include "platform/win/printing.h"
#include "reporting/globals.h"
#include "reporting/gridview.h"
#include "reporting/reportform.h"
#include "reporting/reportops.h"
#include "reporting/rowinfo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QTextDocument>
#include <QUrl>

namespace hl {

namespace {

// The img tag's src and the QTextDocument resource key both use this name, so the printed page can
// find the rendered chart.
const QString kPictureName = QStringLiteral("OHLReport.gif");
const QString kPageName = QStringLiteral("OHLReport.htm");
// These sizes are also written as literals in the img tag of fncBuildReportPage; changing one
// means changing the other.
constexpr int kPictureWidth = 600;
constexpr int kPictureHeight = 326;
const QString kTableStart = QStringLiteral(
    "<table border='1' width='100%' cellspacing=0 cellpadding=1 id='table1' style='border-collapse: collapse'>");
const QString CRLF = QStringLiteral("\r\n");

// Cell texts go into the page as text, never as markup.
QString esc(const QString& text) { return text.toHtmlEscaped(); }

QString cell(const QString& text) { return QStringLiteral("<td>") + esc(text) + QStringLiteral("</td>"); }
// attributes goes into the tag unescaped, so it must already be markup with a leading blank, such
// as " width=5%".
QString boldCell(const QString& text, const QString& attributes = QString()) {
    return QStringLiteral("<td") + attributes + QStringLiteral("><b>") + esc(text) + QStringLiteral("</b></td>");
}

// The check box's current state wins; without the form or the box, the global blnGridMode decides.
bool gridShown() {
    if (gReportForm && gReportForm->chkGrid) return gReportForm->chkGrid->isChecked();
    return blnGridMode;
}

// Walks sheet rows 2 to intLastRow as the reading filled them; a row that fncGetRowInfo does not
// turn into info is left out.
QString listTable() {
    if (!gReportForm || !gReportForm->exsThisWeek)
        throw vb::Error(vb::err::ObjectVariableNotSet, QStringLiteral("The report window is not open."));
    owc::SheetModel* sheet = gReportForm->exsThisWeek->ActiveSheet();
    QString html = kTableStart + QStringLiteral("<tr>");
    html += boldCell(LNGSUBJECT);
    // Every list has a column, so the cells of each row stay under their headers.
    for (const cMetaDictionary& list : gPersonal->MetaDataLists) html += boldCell(list.Caption);
    html += boldCell(LNGWEEKDAY) + boldCell(LNGHOURS) + boldCell(LNGPOSTED) + QStringLiteral("</tr>");
    for (int r = 2; r <= intLastRow; ++r) {
        const QString n = QString::number(r);
        const auto info = fncGetRowInfo(sheet->Range(QStringLiteral("a") + n + QStringLiteral(":g") + n));
        if (!info) continue;
        html += QStringLiteral("<tr>") + CRLF + cell(info->Subject);
        for (const cMetaData& value : info->Marking.colMarkings)
            html += value.MetaName.isEmpty() ? QStringLiteral("<td>&nbsp;</td>") : cell(value.MetaName);
        // Without a valid start time, the day column falls back to the sheet's own text in column
        // 5.
        html += cell(info->StartTime.isValid() ? fncDayText(info->StartTime.date()) : sheet->text(r, 5)) + CRLF;
        html += cell(info->Hours.toString());
        // The report date; a row reported in this window shows its result text instead.
        QString posted;
        if (info->Posted.isValid() && info->Posted.date().year() > 1900) posted = vb::FormatShortDate(info->Posted.date());
        else posted = sheet->text(r, 7).trimmed();
        // A row with neither a report date nor a result text is shown as not posted.
        html += cell(posted.isEmpty() ? LNGNOTPOSTED : posted);
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

// Row 1 is the header, rows 2 to n+1 the visible rows and row n+2 the bold total row. Each row
// takes columns 1 to m (one per meta list) and then columns 4 to 10.
QString gridTable() {
    if (!gGridView || !gGridView->objGrid || !gGridView->objGrid->CurrSheet)
        throw vb::Error(vb::err::ObjectVariableNotSet, QStringLiteral("The week grid is not shown."));
    owc::SheetModel* sheet = gGridView->objGrid->CurrSheet;
    const int n = gGridView->intVisibleRows;
    const int m = gPersonal->MetaDataLists.size();
    const QString week = (gReportForm && gReportForm->cmbWeek) ? gReportForm->cmbWeek->currentText() : QString();
    // The heading shows the week combo's text, or only the word for week when the form or combo is
    // missing.
    QString html = QStringLiteral("<h3>") + esc(LNGWEEK + QLatin1Char(' ') + week) + QStringLiteral("</h3><br>") + kTableStart;
    auto text = [&](int r, int c) { return sheet->text(r, c); };
    html += QStringLiteral("<tr>");
    for (int c = 1; c <= m; ++c) html += boldCell(text(1, c));
    // Each of the seven columns 4 to 10 gets 5% of the table width in the header.
    for (int c = 4; c <= 10; ++c) html += boldCell(text(1, c), QStringLiteral(" width=5%"));
    html += QStringLiteral("</tr>");
    for (int r = 2; r <= n + 1; ++r) {
        html += QStringLiteral("<tr>");
        for (int c = 1; c <= m; ++c) html += cell(text(r, c));
        for (int c = 4; c <= 10; ++c) html += cell(text(r, c));
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("<tr>");
    for (int c = 1; c <= m; ++c) html += boldCell(text(n + 2, c));
    for (int c = 4; c <= 10; ++c) html += boldCell(text(n + 2, c));
    return html + QStringLiteral("</tr></table>");
}

}  // namespace

QString fncBuildReportPage() {
    const QDate end = fncGetEndDate();
    const QDate start = fncGetStartDate(end);
    QString html = QStringLiteral("<html><head></head>") +
                   QStringLiteral("<body style='font-family: Arial, Verdana; font-size: 8pt'>") +
                   QStringLiteral("<h2>Horalind for Outlook</h2><br><h3>") + esc(vb::FormatShortDate(start)) +
                   QStringLiteral(" - ") + esc(vb::FormatShortDate(end)) + QStringLiteral("</h3>");
    html += gridShown() ? gridTable() : listTable();
    // The total line is written only when the hours label exists; its caption falls back to
    // LNGHOURS.
    if (gReportForm && gReportForm->lblHours) {
        const QString caption = gReportForm->lblTotalHours ? gReportForm->lblTotalHours->text() : LNGHOURS;
        html += QStringLiteral("<p><b>") + esc(caption) + QLatin1Char(' ') + esc(gReportForm->lblHours->text()) +
                QStringLiteral("</b></p>");
    }
    html += QStringLiteral("<p align='center'>") + QStringLiteral("<img border='0' src='") + kPictureName +
            QStringLiteral("' width='600' height='326'></p>") + QStringLiteral("</body>") + QStringLiteral("</html>");
    return html;
}

void subPrintReport() {
    try {
        subLogStep(QStringLiteral("Printing the report page"));
        const QString page = fncBuildReportPage();

        // The page goes into a new folder of its own, and the chart's picture beside it, where
        // the page finds it by name; without a picture the page prints without it.
        QString name = kPageName;
        // An empty path stops the print before any picture is made.
        const QString pagePath = fncSaveTextFile(name, page, true);
        if (pagePath.isEmpty()) return;
        QImage picture;
        const QString picturePath = QFileInfo(pagePath).absolutePath() + QLatin1Char('/') + kPictureName;
        // Chart errors of type vb::Error are passed over, so the page still prints, just without
        // the picture, when rendering or export fails.
        if (gReportForm && gReportForm->excThisWeek) {
            try {
                picture = gReportForm->excThisWeek->render(kPictureWidth, kPictureHeight);
                gReportForm->excThisWeek->ExportPicture(picturePath, QStringLiteral("gif"), kPictureWidth, kPictureHeight);
            } catch (const vb::Error&) {
            }
        }

        QTextDocument document;
        // The rendered chart is added under kPictureName, so the img tag resolves to this image in
        // memory; a null picture leaves the src unresolved.
        if (!picture.isNull()) document.addResource(QTextDocument::ImageResource, QUrl(kPictureName), picture);
        document.setHtml(page);
        win::printDocument(document, QStringLiteral("Horalind for Outlook"), gReportForm);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subPrintReport"));
    }
}

}  // namespace hl
