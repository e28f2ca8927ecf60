// Printing the current view and saving the chart as a picture, through the real main window
// on a cube made by the cube builder: the print page and its pictures in the temporary
// folder, the printout to a PDF file, the picture-size dialog answered as a user would.
#include "olapviewer/tests/fixture.h"

#include "common/runtime/assistant.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/printtarget.h"
#include "olapviewer/hooks.h"
#include "olapviewer/phrases.h"
#include "olapviewer/picture.h"
#include "platform/owc/chartdraw.h"
#include "platform/owc/chartspace.h"
#include "platform/owc/pivotmodel.h"
#include "platform/owc/pivottable.h"
#include "platform/win/shell.h"
#include "tests/support/cuttexts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QRegularExpression>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <functional>

#include <sqlite3.h>

using namespace hl::cv;
using cvtest::ViewerTest;

namespace {

// Fixture for printing and picture tests. TearDown undoes the two process-wide settings that the
// tests change: forced failure of the pivot picture export, and the print target chooser.
class Picture : public ViewerTest {
protected:
    void TearDown() override {
        // If these were left set, a later test would still find the pivot export failing or would
        // print to an earlier test's PDF.
        owc::PivotTable::setPictureExportUnavailable(false);
        hl::setPrintTargetChooser(nullptr);
        ViewerTest::TearDown();
    }

    // Starts the viewer on one cube with the given components, lets the first fill run and
    // lays the customers on the rows and the tasks on the columns with the hours.
    frmStats* open(const char* versions) {
        // Returns null when the viewer cannot open on the cubes, and each test asserts on that
        // before going on.
        if (!openOnCubes(versions)) return nullptr;
        owc::PivotModel* m = window()->pivReports->model();
        m->addField(owc::PivotArea::Row, QStringLiteral("Customer"));
        m->addField(owc::PivotArea::Column, QStringLiteral("Task"));
        m->addTotal(QStringLiteral("Hours"));
        // settle() lets the view refresh after the fields are laid out, so the returned window
        // already shows the customers by tasks grid with the hours.
        settle();
        return window();
    }

    // const_cast is used because tempFolder() is called on a non-const box from a const helper.
    QString temp(const QString& name) const { return const_cast<Picture*>(this)->box.tempFolder() + "/" + name; }
    // A file of the last printout: each printout has a new folder of its own in the temporary
    // folder, and the earlier ones are gone.
    QString printed(const QString& name) const {
        // Only folders named OLAPReport-* count. At most one may exist, and if none does, the path
        // points into "no printout", so the following file checks fail rather than crash.
        const QStringList folders = QDir(temp(QString())).entryList({"OLAPReport-*"}, QDir::Dirs);
        EXPECT_LE(folders.size(), 1) << folders.join(' ').toStdString();
        return temp(folders.value(0, "no printout") + "/" + name);
    }

    // Prints to a PDF file through the desktop's print verb; returns the PDF's path.
    QString printToPdf(frmStats* f, const QString& name) {
        // The PDF is written under the box root, outside the temporary folder, so it survives the
        // printout folder's replacement.
        const QString pdf = box.root() + "/" + name + ".pdf";
        // The desktop shell carries out the print verb for real while cmdPrint runs. Afterwards
        // the box's recording shell is put back, wrapped in a deleter that does nothing, because
        // the box owns it.
        win::setShellProvider(std::make_shared<win::DesktopShell>());
        // The chooser stands in for the print dialog. It sends the printout to the PDF file and
        // returns true to go on printing.
        hl::setPrintTargetChooser([pdf](QPrinter& printer, QWidget*) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            return true;
        });
        QTest::mouseClick(f->cmdPrint, Qt::LeftButton);
        win::setShellProvider(std::shared_ptr<win::ShellProvider>(&box.shell(), [](win::ShellProvider*) {}));
        return pdf;
    }

    // The pages of a PDF as pictures (pdftoppm), kept under HL_KEEP_VIEWER_PDF when set.
    QList<QImage> pages(const QString& pdf) {
        QList<QImage> out;
        const QString prefix = box.root() + "/page-" + QFileInfo(pdf).baseName();
        QProcess p;
        // pdftoppm renders each page at 40 dots per inch as PNG files named after the prefix. A
        // 60-second timeout or a nonzero exit is reported as a missing tool, and an empty list is
        // returned.
        p.start("pdftoppm", {"-r", "40", "-png", pdf, prefix});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            ADD_FAILURE() << "pdftoppm (poppler-utils) is needed: scripts/install-deps.sh installs it";
            return out;
        }
        QDir dir(box.root());
        // Sorting by name keeps the pages in order, for example page-x-1.png before page-x-2.png.
        for (const QString& file : dir.entryList({"page-" + QFileInfo(pdf).baseName() + "*.png"}, QDir::Files, QDir::Name)) {
            out << QImage(dir.filePath(file));
            if (qEnvironmentVariableIsSet("HL_KEEP_VIEWER_PDF"))
                QFile::copy(dir.filePath(file), qEnvironmentVariable("HL_KEEP_VIEWER_PDF") + "/" + file);
        }
        return out;
    }

    // Answers the next picture-size dialog: fn receives it while it is shown.
    void whenPictureDialog(std::function<void(frmSaveSize*)> fn) {
        // A zero timer is used because cmdSaveGraph opens the dialog modally and the click blocks
        // until it closes. The timer fires inside the dialog's own event loop, while the dialog is
        // the active modal widget.
        QTimer::singleShot(0, [fn] {
            auto* d = qobject_cast<frmSaveSize*>(QApplication::activeModalWidget());
            // If some other modal window is up, it is closed so that the blocked click returns and
            // the test ends with a failure instead of hanging.
            if (!d) {
                ADD_FAILURE() << "no picture-size dialog";
                if (QWidget* w = QApplication::activeModalWidget()) w->close();
                return;
            }
            fn(d);
            // a dialog the answer left open is cancelled, so the test goes on
            if (d->isVisible()) QTest::mouseClick(d->CancelButton, Qt::LeftButton);
        });
    }
    // Text1 holds the width and txtHeight the height.
    static void typeSize(frmSaveSize* d, const QString& width, const QString& height) {
        d->Text1->setText(width);
        d->txtHeight->setText(height);
    }
};

// Pixels of a rendered page that are clearly coloured (the chart's bars) and that are not
// white at all (lines and text of the pivot table too).
int colouredPixels(const QImage& image, QRect area = {}) {
    // A null area means the whole image. The bounds are inclusive, since QRect's bottom() and
    // right() are the last row and column.
    if (area.isNull()) area = image.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (QColor(image.pixel(x, y)).hsvSaturation() > 90) ++n;
    return n;
}
// Counts the pixels darker than a grey level of 200, which covers both text and lines, whatever
// their colour.
int inkedPixels(const QImage& image, QRect area = {}) {
    if (area.isNull()) area = image.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 200) ++n;
    return n;
}

// Returns an invalid size unless the file is read as a GIF. This makes a stale text file, or a
// missing one, compare equal to "no picture".
QSize pictureSize(const QString& path) {
    QImageReader reader(path);
    if (reader.format() != "gif") return {};
    return reader.read().size();
}

TEST_F(Picture, PrintingEachViewWritesItsPicturesAndPageAndPrintsThem) {
    struct Case {
        const char* versions;
        const char* option;
        QString page;
        QSize pivot, chart;  // the pictures written (invalid: none)
    };
    // the pivot table stands on the page as its tables (<table>...</table>)
    const QString both = "<html><body><p><table>*</table><br><img border ='0' src='chart.gif' width='600' height='400'></body></html>";
    const QString pivotOnly = "<html><body><p><table>*</table></body></html>";
    const QString chartOnly = "<html><body><p><img border ='0' src='chart.gif' width='600' height='800'></body></html>";
    const Case cases[] = {
        {"11", "optBoth", both, {600, 400}, {600, 400}},
        {"11", "optPivot", pivotOnly, {600, 800}, {}},
        {"11", "optGraph", chartOnly, {}, {600, 800}},
        {"9", "optBoth", both, {600, 400}, {600, 400}},
        {"9", "optGraph", chartOnly, {}, {600, 800}},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.versions) + " " + c.option;
        frmStats* f = open(c.versions);
        ASSERT_TRUE(f) << name;
        // pictures standing in the temporary folder under the page's names are not used
        box.writeFile("temp/piv.gif", "old picture");
        box.writeFile("temp/chart.gif", "old picture");
        QTest::mouseClick(f->findChild<QRadioButton*>(c.option), Qt::LeftButton);
        const QString pdf = printToPdf(f, QString::fromLatin1(c.versions) + c.option);
        // No message box may appear during a normal printout.
        EXPECT_TRUE(box.dialogs().shown.empty()) << name << ": " << box.dialogs().lastPrompt().toStdString();

        QFile page(printed("OLAPReport.htm"));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << name;
        // The pattern is greedy and, since '.' does not match newlines here, it collapses
        // everything from the first "<table" to the last "</table>" on one line into one
        // placeholder.
        static const QRegularExpression tables(QStringLiteral("<table[^>]*>.*</table>"));
        EXPECT_EQ(QString::fromUtf8(page.readAll()).replace(tables, QStringLiteral("<table>*</table>")), c.page) << name;
        EXPECT_EQ(pictureSize(printed("piv.gif")), c.pivot) << name;
        // The existence check pairs with the size check: an invalid expected size means the file
        // must be absent, not merely a non-GIF.
        EXPECT_EQ(QFileInfo::exists(printed("piv.gif")), c.pivot.isValid()) << name;
        EXPECT_EQ(pictureSize(printed("chart.gif")), c.chart) << name;
        EXPECT_EQ(QFileInfo::exists(printed("chart.gif")), c.chart.isValid()) << name;

        // The printout shows the pictures: the chart's coloured bars where the chart is
        // printed, the pivot table's lines and figures where it is.
        const QList<QImage> shown = pages(pdf);
        ASSERT_FALSE(shown.isEmpty()) << name;
        const QImage& first = shown.first();
        // This is the top two fifths of the first page. A page 468 pixels high gives rows 0 to
        // 186.
        const QRect upper(0, 0, first.width(), first.height() * 2 / 5);
        if (c.chart.isValid()) {
            int bars = 0;
            // Coloured pixels are summed over all pages, because the chart may fall on a later
            // page.
            for (const QImage& p : shown) bars += colouredPixels(p);
            EXPECT_GT(bars, 400) << name << ": no chart in the printout";
        } else {
            for (const QImage& p : shown) EXPECT_EQ(colouredPixels(p), 0) << name << ": a chart in the pivot printout";
        }
        if (c.pivot.isValid()) {
            EXPECT_GT(inkedPixels(first, upper), 400) << name << ": no pivot table at the top";
        }
        // With no pivot picture the chart comes first, so its bars must show in the upper band.
        if (!c.pivot.isValid()) {
            EXPECT_GT(colouredPixels(first, upper), 200) << name << ": the chart starts the page";
        }
    }
}

// A pivot wider than the page (customers by five tasks, with hours and costs) is printed
// whole: every heading, every figure and the grand totals are in the PDF, read back as text.
TEST_F(Picture, AWidePivotIsPrintedWithEveryColumnAndItsTotals) {
    std::vector<hltest::Booking> bookings;
    const QStringList tasks = {"Build", "Design", "Documentation", "Review & Approval", "Testing"};
    // Each task is booked once for each of two customers. The names contain '&' and an apostrophe,
    // and those characters must survive in the printed text.
    for (int i = 0; i < tasks.size(); ++i) {
        bookings.push_back({QDate(2025, 1, 6 + i), QStringLiteral("Acme"), tasks[i], 1.25 + i});
        bookings.push_back({QDate(2025, 2, 3 + i), QStringLiteral("O'Neil & Co"), tasks[i], 2.5 * (i + 1)});
    }
    buildCube(bookings);
    frmStats* f = openOnCubes("11");
    ASSERT_TRUE(f);
    owc::PivotModel* m = f->pivReports->model();
    m->addField(owc::PivotArea::Row, QStringLiteral("Customer"));
    m->addField(owc::PivotArea::Column, QStringLiteral("Task"));
    m->addTotal(QStringLiteral("Hours"));
    m->addTotal(QStringLiteral("Rate"));
    settle();
    const QStringList shownCells = cells();
    ASSERT_TRUE(shownCells.contains(QStringLiteral("Grand Total")));
    ASSERT_TRUE(shownCells.contains(QStringLiteral("Rate")));
    int gridWidth = 0;
    // The on-screen column widths are summed. Over 900 pixels means the grid cannot fit on one
    // printed page width, which is the case under test.
    for (int c = 0; c < f->pivReports->grid()->model()->columnCount(); ++c) gridWidth += f->pivReports->grid()->columnWidth(c);
    ASSERT_GT(gridWidth, 900) << "the pivot is wider than the page";

    // Both options print the pivot table. The pivot's cells must appear in each PDF even when it
    // shares the page with the chart.
    for (const char* option : {"optPivot", "optBoth"}) {
        SCOPED_TRACE(option);
        QTest::mouseClick(f->findChild<QRadioButton*>(option), Qt::LeftButton);
        const QString pdf = printToPdf(f, QStringLiteral("wide-") + option);
        EXPECT_TRUE(box.dialogs().shown.empty()) << box.dialogs().lastPrompt().toStdString();
        QProcess toText;
        toText.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        ASSERT_TRUE(toText.waitForFinished(30000)) << "pdftotext (poppler-utils) is needed: scripts/install-deps.sh installs it";
        ASSERT_EQ(toText.exitCode(), 0) << toText.readAllStandardError().toStdString();
        // The check goes word by word and ignores order. A cell such as "Review & Approval" is
        // split into "Review", "&" and "Approval", and each word must appear somewhere in the
        // extracted text.
        const QStringList words = QString::fromUtf8(toText.readAllStandardOutput()).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
        for (const QString& cell : shownCells)
            for (const QString& word : cell.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                EXPECT_TRUE(words.contains(word)) << "\"" << word.toStdString() << "\" of \"" << cell.toStdString() << "\" is not printed";
    }
}

TEST_F(Picture, AFailedPivotPictureIsToldAndNeverPrintedFromAnEarlierOne) {
    frmStats* f = open("11");
    ASSERT_TRUE(f);
    // This makes the pivot picture export fail until TearDown resets it. The 5000-byte piv.gif is
    // a stale file that must not be printed in its place.
    owc::PivotTable::setPictureExportUnavailable(true);
    box.writeFile("temp/piv.gif", QByteArray(5000, 'x'));

    // Both: the user is told, the chart is printed, no earlier pivot picture stands in.
    QTest::mouseClick(f->optBoth, Qt::LeftButton);
    const QString pdf = printToPdf(f, "failed-both");
    // Exactly one message is expected: the notice about the pivot picture. The printout goes on
    // with the chart alone.
    ASSERT_EQ(box.dialogs().shown.size(), 1u);
    EXPECT_TRUE(box.dialogs().shown[0].prompt.contains("pivot table could not be made into a picture"))
        << box.dialogs().lastPrompt().toStdString();
    EXPECT_FALSE(QFileInfo::exists(printed("piv.gif")));
    EXPECT_EQ(pictureSize(printed("chart.gif")), QSize(600, 400));
    EXPECT_TRUE(QFileInfo::exists(pdf));

    // Pivot only: the download question instead of a printout; No opens nothing, Yes the
    // download page.
    QTest::mouseClick(f->optPivot, Qt::LeftButton);
    // Two passes, first answering No and then Yes from the queued answers. The dialog and shell
    // records are cleared each time, so each pass counts only its own calls.
    for (int answer : {win::vbNo, win::vbYes}) {
        box.dialogs().shown.clear();
        box.shell().verbs.clear();
        box.shell().runs.clear();
        box.dialogs().answers = {answer};
        QTest::mouseClick(f->cmdPrint, Qt::LeftButton);
        ASSERT_EQ(box.dialogs().shown.size(), 1u) << answer;
        EXPECT_EQ(box.dialogs().shown[0].prompt,
                  "The version of Office Web components that you have installed does not support printing!\r\n"
                  "If you download the latest version from MS it will work!\r\n"
                  "Do you want to go to the Microsoft download site now?");
        // The low three bits of a message-box style hold the button set, and the mask keeps only
        // them.
        EXPECT_EQ(box.dialogs().shown[0].style & 0x7, win::vbYesNo);
        EXPECT_TRUE(box.shell().verbs.empty()) << "nothing is printed";
        // Yes opens the download page in the default browser
        ASSERT_EQ(box.shell().runs.size(), answer == win::vbYes ? 1u : 0u);
        if (answer == win::vbYes) {
            EXPECT_TRUE(box.shell().runs[0].commandLine.endsWith(hl::owcDownloadAddress()));
        }
    }
}

TEST_F(Picture, APrintoutCancelledAtThePrinterPrintsNothing) {
    frmStats* f = open("11");
    ASSERT_TRUE(f);
    win::setShellProvider(std::make_shared<win::DesktopShell>());
    bool asked = false;
    // A chooser that returns false acts as a cancelled print dialog. The asked flag shows that
    // printing got as far as choosing a target.
    hl::setPrintTargetChooser([&asked](QPrinter&, QWidget*) {
        asked = true;
        return false;
    });
    QTest::mouseClick(f->cmdPrint, Qt::LeftButton);
    // The recording shell is restored, as in printToPdf.
    win::setShellProvider(std::shared_ptr<win::ShellProvider>(&box.shell(), [](win::ShellProvider*) {}));
    EXPECT_TRUE(asked);
    EXPECT_TRUE(box.dialogs().shown.empty()) << box.dialogs().lastPrompt().toStdString();
}

TEST_F(Picture, SavePictureWritesAGifOfTheTypedSizeInEachWindow) {
    struct Case {
        const char* versions;
        QString chosen;  // what the file dialog returns
        QString written;
    };
    const QString dir = QDir::cleanPath(box.root());
    // The file dialog's answer is turned into a .gif file name. A .gif name is kept, a name
    // without an extension gets .gif, and another extension gets .gif added after it.
    const Case cases[] = {
        {"11", dir + "/pictures/chart.gif", dir + "/pictures/chart.gif"},
        {"10", dir + "/pictures/ten", dir + "/pictures/ten.gif"},
        {"9", dir + "/pictures/nine.png", dir + "/pictures/nine.png.gif"},
    };
    QDir().mkpath(dir + "/pictures");
    for (const Case& c : cases) {
        frmStats* f = open(c.versions);
        ASSERT_TRUE(f) << c.versions;
        QTest::mouseClick(f->optBoth, Qt::LeftButton);
        box.dialogs().saveRequests.clear();
        // The box answers the next file dialog with this path and records the request in
        // saveRequests.
        box.dialogs().savedFiles = {c.chosen};
        QStringList seen;
        whenPictureDialog([&](frmSaveSize* d) {
            seen << d->windowTitle() << d->lblWidht->text() << d->Text1->text() << d->lblHeight->text() << d->txtHeight->text()
                 << d->cmdSave->text() << d->CancelButton->text();
            // The height " 123 " has spaces around it and is still taken as 123.
            typeSize(d, "321", " 123 ");
            QTest::mouseClick(d->cmdSave, Qt::LeftButton);
        });
        QTest::mouseClick(f->cmdSaveGraph, Qt::LeftButton);
        // The dialog's English captions, followed by its default size of 800 by 600.
        EXPECT_EQ(seen, QStringList({"Size of exported image", "Width", "800", "Height", "600", "Save", "Cancel"})) << c.versions;
        ASSERT_EQ(box.dialogs().saveRequests.size(), 1u) << c.versions;
        const win::SaveFileRequest& r = box.dialogs().saveRequests[0];
        EXPECT_EQ(r.filter, "Graphics Interchange Format Image(*.gif)|*.gif");
        EXPECT_EQ(r.title, "Choose where to save the diagram");
        EXPECT_TRUE(r.overwritePrompt);
        EXPECT_EQ(r.defaultExt, "gif");
        EXPECT_EQ(pictureSize(c.written), QSize(321, 123)) << c.versions << " " << c.written.toStdString();
        EXPECT_TRUE(box.dialogs().shown.empty()) << box.dialogs().lastPrompt().toStdString();
    }
}

TEST_F(Picture, AnOlderLongerPictureIsReplacedWholly) {
    for (const char* versions : {"11", "9"}) {
        frmStats* f = open(versions);
        ASSERT_TRUE(f);
        const QString path = box.root() + "/old.gif";
        // The old file is removed and rewritten at 300000 bytes. A small new GIF that is shorter,
        // starts with "GIF8" and ends with the ';' trailer shows the old tail was not left behind.
        QFile::remove(path);
        box.writeFile("old.gif", QByteArray(300000, '\x7f'));
        box.dialogs().savedFiles = {path};
        whenPictureDialog([&](frmSaveSize* d) {
            typeSize(d, "40", "30");
            QTest::mouseClick(d->cmdSave, Qt::LeftButton);
        });
        QTest::mouseClick(f->cmdSaveGraph, Qt::LeftButton);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_LT(bytes.size(), 300000) << versions;
        EXPECT_TRUE(bytes.startsWith("GIF8")) << versions;
        EXPECT_TRUE(bytes.endsWith(';')) << versions << ": the GIF trailer ends the file";
        EXPECT_EQ(pictureSize(path), QSize(40, 30)) << versions;
    }
}

TEST_F(Picture, ThePictureDialogKeepsWhatWasTypedUntilASizeAndFileAreGood) {
    for (const char* versions : {"11", "10"}) {
        frmStats* f = open(versions);
        ASSERT_TRUE(f);
        const QString path = box.root() + "/kept-" + versions + ".gif";
        box.dialogs().saveRequests.clear();
        box.dialogs().shown.clear();
        // The first file dialog returns an empty string, which counts as cancelled. The second
        // returns the path.
        box.dialogs().savedFiles = {QString(), path};  // the first file dialog is cancelled
        QStringList steps;
        whenPictureDialog([&](frmSaveSize* d) {
            // A width of "abc" gives a message and no file dialog, and the dialog stays open with
            // the typed text kept: steps 1, 0, open, abc.
            typeSize(d, "abc", "200");
            QTest::mouseClick(d->cmdSave, Qt::LeftButton);
            steps << QString::number(box.dialogs().shown.size()) << QString::number(box.dialogs().saveRequests.size())
                  << (d->isVisible() ? "open" : "closed") << d->Text1->text();
            // A height of 0 gives a second message, and the dialog stays open.
            typeSize(d, "250", "0");
            QTest::mouseClick(d->cmdSave, Qt::LeftButton);
            steps << QString::number(box.dialogs().shown.size()) << (d->isVisible() ? "open" : "closed");
            // A valid size reaches the file dialog, which is cancelled, and the dialog stays open.
            // The final click then gets the path and writes a 250 by 200 picture.
            typeSize(d, "250", "200");
            QTest::mouseClick(d->cmdSave, Qt::LeftButton);  // the file dialog is cancelled
            steps << QString::number(box.dialogs().saveRequests.size()) << (d->isVisible() ? "open" : "closed");
            QTest::mouseClick(d->cmdSave, Qt::LeftButton);
        });
        QTest::mouseClick(f->cmdSaveGraph, Qt::LeftButton);
        EXPECT_EQ(steps, QStringList({"1", "0", "open", "abc", "2", "open", "1", "open"})) << versions;
        ASSERT_FALSE(box.dialogs().shown.empty());
        EXPECT_TRUE(box.dialogs().shown[0].prompt.contains("whole numbers")) << box.dialogs().shown[0].prompt.toStdString();
        EXPECT_EQ(pictureSize(path), QSize(250, 200)) << versions;
    }
}

TEST_F(Picture, CancelWritesNoPicture) {
    for (const char* versions : {"11", "10", "9"}) {
        frmStats* f = open(versions);
        ASSERT_TRUE(f);
        box.dialogs().saveRequests.clear();
        // Cancel must lead to no file dialog and no message, and must leave no modal window open.
        whenPictureDialog([](frmSaveSize* d) { QTest::mouseClick(d->CancelButton, Qt::LeftButton); });
        QTest::mouseClick(f->cmdSaveGraph, Qt::LeftButton);
        EXPECT_TRUE(box.dialogs().saveRequests.empty()) << versions;
        EXPECT_TRUE(box.dialogs().shown.empty()) << versions;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << versions;
    }
}

TEST_F(Picture, APictureWithAFileNameIsWrittenAtTheSizePassed) {
    for (const char* versions : {"11", "9"}) {
        ASSERT_TRUE(open(versions));
        for (const QSize size : {QSize(600, 400), QSize(600, 800)}) {
            QString file = box.root() + "/passed.gif";
            int height = size.height();
            int width = size.width();
            // subSavePicture takes the height before the width. Both sizes are written to the same
            // file in turn, and each result is checked.
            subSavePicture(file, height, width);
            EXPECT_EQ(pictureSize(file), size) << versions;
        }
    }
}

TEST_F(Picture, AChartPictureThatCannotBeWrittenGoesToTheErrorReport) {
    for (const char* versions : {"11", "9"}) {
        ASSERT_TRUE(open(versions));
        // The error state is reset so that earlier errors do not change the report. The queued No
        // answers the error report, after which the program ends, seen here as ProgramEnded.
        hl::resetErrorState();
        box.dialogs().shown.clear();
        box.dialogs().answers = {win::vbNo};
        QString file = box.root() + "/no such folder/chart.gif";
        int height = 400;
        int width = 600;
        EXPECT_THROW(subSavePicture(file, height, width), hltest::ProgramEnded) << versions;
        ASSERT_FALSE(box.dialogs().shown.empty()) << versions;
        // The report's prompt names the routine that failed.
        EXPECT_TRUE(box.dialogs().shown.front().prompt.contains(": subSavePicture ")) << box.dialogs().shown.front().prompt.toStdString();
        EXPECT_FALSE(QFileInfo::exists(file));
    }
}

TEST(PictureNames, TheChosenPathBecomesAGifFile) {
    // The ".gif" match ignores case, as "/p/Chart.GIF" shows. The path is cut right after the
    // first ".gif" found, even when it is inside a folder name.
    const std::pair<QString, QString> cases[] = {
        {"/p/chart.gif", "/p/chart.gif"},
        {"/p/old.gif/chart.gif", "/p/old.gif"},  // cut after the first ".gif"
        {"/p/chart", "/p/chart.gif"},
        {"/p/chart.jpg", "/p/chart.jpg.gif"},
        {"/p/Chart.GIF", "/p/Chart.GIF"},
        {"/p/a", "/p/a.gif"},
    };
    for (const auto& [chosen, file] : cases) EXPECT_EQ(fncPictureFileName(chosen), file) << chosen.toStdString();
}

TEST(PictureNames, OnlyWholeNumbersOfPixelsAreSizes) {
    // Only whole numbers from 1 to 65535 are accepted, with surrounding spaces trimmed. Empty
    // text, letters, zero, negative numbers, decimals and numbers past 65535, including ones too
    // long for an int, give no size.
    const std::pair<QString, std::optional<int>> cases[] = {
        {"800", 800},   {" 12 ", 12},         {"1", 1},          {"65535", 65535},  {"", std::nullopt},
        {"abc", std::nullopt}, {"0", std::nullopt}, {"-5", std::nullopt}, {"12.5", std::nullopt}, {"65536", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& [text, size] : cases) EXPECT_EQ(fncPictureSize(text), size) << text.toStdString();
}

// A cube file of `customers` customers by `tasks` tasks, each customer booked on one task and
// every task booked; empty when it cannot be written.
QString wideCube(const QString& path, int customers, int tasks) {
    sqlite3* db = nullptr;
    // Returns an empty string when the file cannot be opened.
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) return {};
    QStringList sql = {
        "CREATE TABLE cube_header (format_version INTEGER NOT NULL, cube_name TEXT NOT NULL, definition TEXT NOT NULL)",
        "CREATE TABLE cube_dimensions (dimension_no INTEGER PRIMARY KEY, name TEXT NOT NULL, dimension_type TEXT NOT NULL, all_name TEXT NOT NULL)",
        "CREATE TABLE cube_levels (dimension_no INTEGER NOT NULL, level_no INTEGER NOT NULL, name TEXT NOT NULL, level_type TEXT NOT NULL,"
        " member_table TEXT NOT NULL, member_count INTEGER NOT NULL, PRIMARY KEY (dimension_no, level_no))",
        "CREATE TABLE cube_measures (measure_no INTEGER PRIMARY KEY, name TEXT NOT NULL, function TEXT NOT NULL)",
        "INSERT INTO cube_header VALUES (1, 'OutlookHoralindCube', '')",
        "INSERT INTO cube_measures VALUES (0, 'Appointments', 'COUNT'), (1, 'Hours', 'SUM'), (2, 'Rate', 'SUM')",
        "CREATE TABLE cube_facts (d0 INTEGER NOT NULL, d1 INTEGER NOT NULL, m0 INTEGER NOT NULL, m1 REAL, m2 REAL)",
        "BEGIN",
    };
    // Dimension 0 is Customer and dimension 1 is Task. Each has one level, whose members are
    // stored in members_<d>_1.
    const int counts[2] = {customers, tasks};
    const char* names[2] = {"Customer", "Task"};
    for (int d = 0; d < 2; ++d) {
        sql << QStringLiteral("INSERT INTO cube_dimensions VALUES (%1, '%2', 'REGULAR', 'All')").arg(d).arg(names[d]);
        sql << QStringLiteral("INSERT INTO cube_levels VALUES (%1, 1, '%2', 'REGULAR', 'members_%1_1', %3)").arg(d).arg(names[d]).arg(counts[d]);
        sql << QStringLiteral("CREATE TABLE members_%1_1 (member_id INTEGER PRIMARY KEY, member_key TEXT NOT NULL UNIQUE, caption TEXT NOT NULL,"
                              " parent_id INTEGER NOT NULL, sort_order INTEGER NOT NULL)").arg(d);
        for (int i = 1; i <= counts[d]; ++i)
            sql << QStringLiteral("INSERT INTO members_%1_1 VALUES (%2, '[%3 %2]', '%3 %2', 0, %2)").arg(d).arg(i).arg(names[d]);
    }
    for (int c = 1; c <= customers; ++c)
        sql << QStringLiteral("INSERT INTO cube_facts VALUES (%1, %2, 1, %3, NULL)").arg(c).arg((c - 1) % tasks + 1).arg(1 + c % 7);
    sql << "COMMIT";
    bool ok = true;
    // Because of the && short-circuit, no statement runs after the first one that fails. The
    // inserts run between BEGIN and COMMIT as one transaction.
    for (const QString& s : sql) ok = ok && sqlite3_exec(db, s.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok ? path : QString();
}

}  // namespace

// A view of 3,900 customers by 157 tasks: the chart draws the first 250 and 25 of them and
// says so on screen, on the printed page and in the saved picture; its legend names every
// drawn series or says how many it leaves out, in each of them.
TEST_F(Picture, AChartOfAPartOfTheViewSaysHowMuchItShows) {
    const QString folder = box.root() + "/wide";
    QDir().mkpath(folder);
    ASSERT_FALSE(wideCube(folder + "/Wide.cub", 3900, 157).isEmpty());
    frmStats* f = openOnFolder(folder, "11", QSize(1000, 700));
    ASSERT_TRUE(f);
    owc::PivotModel* m = f->pivReports->model();
    m->addField(owc::PivotArea::Row, QStringLiteral("Customer"));
    m->addField(owc::PivotArea::Column, QStringLiteral("Task"));
    m->addTotal(QStringLiteral("Hours"));
    settle();
    const QLocale locale;
    // The category count is formatted in the default locale, for example "3,900" in an English
    // locale.
    const QString says = QStringLiteral("250 of %1 categories and 25 of 157 series shown").arg(locale.toString(3900));
    owc::Chart* chart = f->excChart->Charts(0);
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->CategoriesInView(), 3900);
    EXPECT_EQ(chart->SeriesInView(), 157);
    // the legend: every drawn series named, or the title says how many of them it names
    auto legendWholeOrTold = [](QChart* qc, const std::string& where) {
        int named = 0;
        for (QLegendMarker* marker : qc->legend()->markers()) named += marker->isVisible() ? 1 : 0;
        EXPECT_GT(named, 0) << where;
        if (named < 25) EXPECT_TRUE(qc->title().contains(QStringLiteral("The legend names %1 of 25 entries").arg(named))) << where << ": " << qc->title().toStdString();
        else EXPECT_EQ(named, 25) << where;
    };
    QChart* onScreen = f->excChart->findChild<QChartView*>()->chart();
    EXPECT_TRUE(onScreen->title().contains(says)) << onScreen->title().toStdString();
    legendWholeOrTold(onScreen, "screen");
    // the chart alone: a smaller window names fewer and says so; made large again, it names
    // them all again
    QTest::mouseClick(f->optGraph, Qt::LeftButton);
    QStringList shownAt;
    // The smaller window must hide some legend entries and say so. The larger one must name all 25
    // again, so the legend is laid out anew on each resize.
    for (const QSize& size : {QSize(800, 420), QSize(1100, 800)}) {
        f->resize(size);
        settle();
        onScreen = f->excChart->findChild<QChartView*>()->chart();
        legendWholeOrTold(onScreen, "screen " + std::to_string(size.height()));
        int named = 0;
        for (QLegendMarker* marker : onScreen->legend()->markers()) named += marker->isVisible() ? 1 : 0;
        shownAt << QString::number(named);
        if (qEnvironmentVariableIsSet("HL_KEEP_VIEWER_PDF"))
            f->grab().save(qEnvironmentVariable("HL_KEEP_VIEWER_PDF") + QStringLiteral("/wide-screen-%1.png").arg(size.height()));
    }
    EXPECT_LT(shownAt[0].toInt(), 25) << "a window too small for the legend";
    EXPECT_EQ(shownAt[1].toInt(), 25);
    // the saved picture's and the printed page's sizes, drawn as for them
    for (const QSize& size : {QSize(600, 400), QSize(600, 800), QSize(300, 200)}) {
        // Each size is drawn as a standalone chart, laid out and fitted the way a saved picture or
        // printed page is.
        std::unique_ptr<QChart> qc(owc::chartdraw::build(*f->excChart, chart));
        QGraphicsScene scene;
        scene.addItem(qc.get());
        qc->setGeometry(QRectF(QPointF(0, 0), size));
        qc->layout()->activate();
        owc::chartdraw::fit(qc.get());
        const std::string where = std::to_string(size.width()) + "x" + std::to_string(size.height());
        EXPECT_TRUE(qc->title().contains(says)) << where;
        legendWholeOrTold(qc.get(), where);
        // The chart is taken back out of the scene before the scene is destroyed. A QGraphicsScene
        // deletes the items it still holds, and the unique_ptr already owns this one.
        scene.removeItem(qc.get());
    }
    // the pictures themselves, to look at (HL_KEEP_VIEWER_PDF)
    const QList<QImage> page = pages(printToPdf(f, "wide"));
    EXPECT_FALSE(page.isEmpty());
    QString file = temp("wide.gif");
    int height = 400, width = 600;
    subSavePicture(file, height, width);
    EXPECT_EQ(QImage(file).size(), QSize(600, 400));
    if (qEnvironmentVariableIsSet("HL_KEEP_VIEWER_PDF")) {
        QImage(file).save(qEnvironmentVariable("HL_KEEP_VIEWER_PDF") + "/wide-saved.png");
        f->grab().save(qEnvironmentVariable("HL_KEEP_VIEWER_PDF") + "/wide-screen.png");
    }
    EXPECT_TRUE(box.dialogs().shown.empty()) << box.dialogs().lastPrompt().toStdString();
}

TEST_F(Picture, TheLegendNamesTheSeriesOnScreenOnThePrintedPageAndInTheSavedPicture) {
    for (const char* versions : {"11", "10"}) {
        frmStats* f = open(versions);
        ASSERT_TRUE(f) << versions;
        // on screen: the tasks, the chart's series, in its legend
        QChart* shown = f->excChart->findChild<QChartView*>()->chart();
        ASSERT_TRUE(shown->legend()->isVisible()) << versions;
        QStringList names;
        for (QLegendMarker* m : shown->legend()->markers()) names << m->label();
        EXPECT_EQ(names, QStringList({"Build", "Design"})) << versions;
        if (qEnvironmentVariableIsSet("HL_KEEP_VIEWER_PDF"))
            f->grab().save(qEnvironmentVariable("HL_KEEP_VIEWER_PDF") + "/screen-" + versions + ".png");

        // the printed page and the saved picture: the legend's names stand right of the plot,
        // where nothing stands without a legend
        auto rightStrip = [](const QImage& image) {
            // dark grey text, neither the bars' colours nor the light grid lines
            int n = 0;
            // Only the middle half of the height, between 70% and 95% of the width, is scanned:
            // the place where the legend's names stand.
            for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y)
                for (int x = image.width() * 7 / 10; x < image.width() * 19 / 20; ++x) {
                    const QColor c(image.pixel(x, y));
                    // Only dark, unsaturated pixels count, which picks text and leaves out both
                    // the coloured bars and the light grid lines.
                    if (qGray(c.rgb()) < 170 && c.hsvSaturation() < 60) ++n;
                }
            return n;
        };
        QTest::mouseClick(f->optGraph, Qt::LeftButton);
        int printed[2] = {0, 0}, saved[2] = {0, 0};
        // Legend on first (index 1), then off (index 0). Each result is stored at its legend value
        // so the two can be compared afterwards.
        for (int legend : {1, 0}) {
            f->excChart->Charts(0)->setHasLegend(legend == 1);
            const QList<QImage> page = pages(printToPdf(f, QStringLiteral("legend%1-%2").arg(versions).arg(legend)));
            ASSERT_FALSE(page.isEmpty()) << versions;
            // the chart fills the page's width at the top
            const QImage& first = page.first();
            // The crop drops the page margins: it starts 10% in and 5% down, and takes 80% of the
            // width and 75% of the height.
            printed[legend] = rightStrip(first.copy(first.width() / 10, first.height() / 20, first.width() * 8 / 10,
                                                    first.height() * 3 / 4));
            QString file = temp(QStringLiteral("legend%1.gif").arg(legend));
            int height = 400, width = 600;
            subSavePicture(file, height, width);
            const QImage picture(file);
            ASSERT_EQ(picture.size(), QSize(600, 400)) << versions;
            saved[legend] = rightStrip(picture);
            if (qEnvironmentVariableIsSet("HL_KEEP_VIEWER_PDF"))
                picture.save(qEnvironmentVariable("HL_KEEP_VIEWER_PDF") + QStringLiteral("/saved-%1-%2.png").arg(versions).arg(legend));
        }
        // The printed page is rendered at only 40 dots per inch, so its margin is smaller than
        // that of the 600 by 400 saved picture.
        EXPECT_GT(printed[1], printed[0] + 10) << versions << ": the printed legend " << printed[0];
        EXPECT_GT(saved[1], saved[0] + 50) << versions << ": the saved picture's legend " << saved[0];
        EXPECT_TRUE(box.dialogs().shown.empty()) << box.dialogs().lastPrompt().toStdString();
    }
}

// Every caption of the picture-size dialog shows its whole text in each of the phrase table's
// sixteen languages.
TEST_F(Picture, ThePictureDialogShowsEveryTextWholeInEveryLanguage) {
    frmSaveSize d;
    // The dialog is shown so its captions are laid out at their real sizes. The callback loads
    // each language column and sets the captions again before the texts are checked.
    d.show();
    hltest::expectWholeTextsInEveryLanguage(&d, [&d](short column) {
        LoadLanguages(column);
        d.subSetLangCaptions();
    });
    // English is loaded again so that tests run afterwards see English phrases.
    LoadLanguages(4);
}
