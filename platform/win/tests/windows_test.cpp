// The colour under a control (the window's own drawing, whatever control covers the spot),
// and the open-file dialog users see.
#include "platform/win/dialogs.h"
#include "platform/win/windows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Paints the left half in (10, 120, 200) and the right half in (240, 200, 20), so a 200-wide
// window splits at x = 100.
class Painted : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(0, 0, width() / 2, height()), QColor(10, 120, 200));
        // The right half starts at width() / 2 and spans width() - width() / 2, so an odd width
        // such as 201 still covers every column (100 + 101).
        p.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), QColor(240, 200, 20));
    }
};

TEST(PixelColor, TakesTheWindowsOwnDrawingUnderAControl) {
    Painted window;
    window.resize(200, 100);
    // A red child covers 20..179 by 20..79, yet the cases at (50, 50) and (150, 50) expect the
    // window's own halves, not red.
    QWidget cover(&window);
    cover.setGeometry(20, 20, 160, 60);
    cover.setAutoFillBackground(true);
    QPalette p = cover.palette();
    p.setColor(QPalette::Window, Qt::red);
    cover.setPalette(p);
    struct Case {
        int x, y;
        std::optional<QColor> colour;
    };
    // (5, 5) lies outside the cover; x = 200 is one past the last column of a 200-wide window and
    // x = -1 is before the first, so both give no colour.
    for (const Case& c : {Case{50, 50, QColor(10, 120, 200)}, Case{150, 50, QColor(240, 200, 20)}, Case{5, 5, QColor(10, 120, 200)},
                          Case{200, 50, std::nullopt}, Case{-1, 0, std::nullopt}}) {
        EXPECT_EQ(win::pixelColor(&window, c.x, c.y), c.colour) << c.x << "," << c.y;
    }
}

}  // namespace

namespace {

// The Qt dialog that users see: a file chosen in it comes back with its name and the
// chosen filter pair; a cancelled one gives nothing.
TEST(OpenFileDialog, TheQtDialogGivesThePathTheNameAndTheFilter) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/HoralindConnection.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    win::QtDialogProvider qt;
    win::OpenFileRequest request;
    // Description and pattern alternate, so filterIndex 2 selects the second pair, which the
    // dialog shows as "(*.mdb, *.txt) (*.mdb *.txt)".
    request.filter = QStringLiteral("Databases|*.mdb|(*.mdb, *.txt)|*.mdb;*.txt");
    request.filterIndex = 2;
    request.initialDir = dir.path();
    for (const bool choose : {true, false}) {
        SCOPED_TRACE(choose ? "chosen" : "cancelled");
        QString filterShown;
        // openFile blocks in the dialog's modal loop, and this zero-delay timer runs inside that
        // loop, once the dialog is the active modal widget.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d) {
                ADD_FAILURE() << "no file dialog";
                return;
            }
            filterShown = d->selectedNameFilter();
            if (choose) {
                d->selectFile(path);
                static_cast<QDialog*>(d)->accept();
            } else {
                d->reject();
            }
        });
        const auto result = qt.openFile(request);
        EXPECT_EQ(filterShown, QStringLiteral("(*.mdb, *.txt) (*.mdb *.txt)"));
        if (!choose) {
            EXPECT_FALSE(result);
            continue;
        }
        ASSERT_TRUE(result);
        // The expected path is the directory's canonical path, so a temporary directory reached
        // through a symbolic link still matches.
        EXPECT_EQ(result->fileName, QDir(dir.path()).canonicalPath() + QStringLiteral("/HoralindConnection.txt"));
        EXPECT_EQ(result->fileTitle, QStringLiteral("HoralindConnection.txt"));
        EXPECT_EQ(result->filterIndex, 2);
    }
}

}  // namespace
