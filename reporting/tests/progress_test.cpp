/*
 * Checks uscProgress, a bar built from three stacked labels the size of the control: the to-do
 * part at the back, the done part over it and a centred caption on top. Widths are compared in
 * twips, pixels times twipsPerPixelX. setValue sets the done label's width as a share of Max.
 * PercentDone reads that width back against the to-do label's width, to whole pixels, and resizing
 * the control fills the bar again. The helpers show the bar before resizing it, so that it reacts
 * to its new size at once.
 */
#include "reporting/progress.h"

#include "platform/vb/error.h"
#include "platform/win/windows.h"

#include <QLabel>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using hl::uscProgress;

namespace {

// If twipsPerPixelX is 15, a 200-pixel label gives 3000 twips.
int twips(const QWidget* w) { return w->width() * win::twipsPerPixelX(); }

// Makes the bar `barTwips` wide (rounded to whole pixels). The control is shown, as on its
// window, so that it hears of its new size at once.
void setBarWidth(uscProgress& bar, int barTwips)
{
    bar.show();
    // Integer division rounds down to whole pixels: 3000 twips at 15 per pixel give 200 pixels.
    bar.resize(barTwips / win::twipsPerPixelX(), bar.height());
}

}  // namespace

TEST(uscProgress, StartsAsAFullBarOfTheDesignSize) {
    uscProgress bar;
    const int tpp = win::twipsPerPixelX();
    EXPECT_EQ(bar.width(), uscProgress::DesignWidth / tpp);
    EXPECT_EQ(bar.height(), uscProgress::DesignHeight / win::twipsPerPixelY());
    // At the start Max equals the to-do label's width in twips, so a value is measured against the
    // full design width.
    EXPECT_EQ(bar.Max, twips(bar.lblToDo));
    EXPECT_EQ(bar.Min, 0);
    EXPECT_FLOAT_EQ(bar.PercentDone(), 100.0f);
    // Colours are packed as red | green << 8 | blue << 16, so 153 in every byte is the grey that
    // the palette check expects.
    EXPECT_EQ(bar.DoneColor(), 153 | 153 << 8 | 153 << 16);
    EXPECT_EQ(bar.ToDoColor(), 204 | 204 << 8 | 204 << 16);
    EXPECT_EQ(bar.lblDone->palette().color(QPalette::Window), QColor(153, 153, 153));
    EXPECT_TRUE(bar.Caption().isEmpty());
    EXPECT_EQ(bar.Value(), 0);
    // Back to front: to-do part, done part, caption.
    const QObjectList kids = bar.children();
    EXPECT_LT(kids.indexOf(bar.lblToDo), kids.indexOf(bar.lblDone));
    EXPECT_LT(kids.indexOf(bar.lblDone), kids.indexOf(bar.lblCaption));
    for (QLabel* label : {bar.lblCaption, bar.lblDone, bar.lblToDo})
        EXPECT_EQ(label->geometry(), bar.rect()) << label->objectName().toStdString();
}

TEST(uscProgress, ValueSetsTheDonePartAgainstMax) {
    struct Case {
        int barTwips;
        qint32 max, min, value;
        float percent;  // the done part afterwards; 100 when the value changes nothing
    };
    // percent is value / Max * 100, rounded half to even. For example 1500 of 3000 gives 50, 5 of
    // 200 gives 2.5 and rounds to 2, and 7 of 200 gives 3.5 and rounds to 4.
    const Case cases[] = {
        {3000, 3000, 0, 1500, 50},   // half of Max
        {6000, 3000, 0, 1500, 50},   // against Max, whatever the bar's width
        {3000, 3000, 0, 3000, 100},  // Max itself: unchanged
        {3000, 3000, 0, 0, 100},     // at Min: unchanged
        {3000, 3000, 500, 400, 100}, // below Min: unchanged
        {3000, 3000, 0, -5, 100},
        {3000, 3000, 0, 4000, 100},  // beyond Max: unchanged
        {3000, 0, -10, 5, 100},      // no Max: unchanged
        {3000, 3000, 0, 1, 0},       // 0.033 rounds to 0
        {3000, 3000, 0, 2999, 100},  // 99.97 rounds to 100
        {3000, 200, 0, 5, 2},        // 2.5: a half goes to the even number
        {3000, 200, 0, 7, 4},        // 3.5 likewise
        {3000, 3000, 0, 750, 25},
    };
    for (const auto& c : cases) {
        uscProgress bar;
        setBarWidth(bar, c.barTwips);
        bar.Max = c.max;
        bar.Min = c.min;
        bar.setValue(c.value);
        // The tolerance of 0.5 allows for a done width read back in whole pixels.
        EXPECT_NEAR(bar.PercentDone(), c.percent, 0.5) << c.value << " of " << c.max;
        EXPECT_NEAR(twips(bar.lblDone), c.percent * twips(bar.lblToDo) / 100.0, win::twipsPerPixelX())
            << c.value << " of " << c.max;
        // In every case here Value() still reads 0 after setValue.
        EXPECT_EQ(bar.Value(), 0);
    }
}

// Written values are held to 0 through 100, infinities included. NaN throws vb::Error and keeps
// the previous 40.
TEST(uscProgress, PercentDoneIsHeldToItsRange) {
    struct Case { float written; float read; };
    const Case cases[] = {
        {25, 25}, {0, 0}, {100, 100}, {-10, 0}, {150, 100},
        {std::numeric_limits<float>::infinity(), 100}, {-std::numeric_limits<float>::infinity(), 0},
    };
    for (const auto& c : cases) {
        uscProgress bar;
        setBarWidth(bar, 3000);
        bar.setPercentDone(c.written);
        EXPECT_FLOAT_EQ(bar.PercentDone(), c.read) << c.written;
        EXPECT_NEAR(twips(bar.lblDone), c.read * twips(bar.lblToDo) / 100, win::twipsPerPixelX()) << c.written;
    }

    uscProgress bar;
    bar.show();
    bar.setPercentDone(40);
    EXPECT_THROW(bar.setPercentDone(std::nanf("")), vb::Error);
    EXPECT_NEAR(bar.PercentDone(), 40, 0.5);

    // A bar of no width is 0% done.
    bar.resize(0, bar.height());
    // With no width there is nothing to measure the done part against, so 0 is returned.
    EXPECT_FLOAT_EQ(bar.PercentDone(), 0.0f);
}

TEST(uscProgress, ResizeFillsTheBarAndKeepsMax) {
    uscProgress bar;
    bar.show();
    const qint32 max = bar.Max;
    bar.setPercentDone(30);
    // Any resize fills the bar to 100% again but leaves Max as it was; 4695 twips give 313 pixels
    // at 15 per pixel.
    bar.resize(4695 / win::twipsPerPixelX(), 255 / win::twipsPerPixelY());
    EXPECT_EQ(bar.Max, max);
    EXPECT_FLOAT_EQ(bar.PercentDone(), 100.0f);
    for (QLabel* label : {bar.lblCaption, bar.lblDone, bar.lblToDo})
        EXPECT_EQ(label->size(), bar.size());
}

TEST(uscProgress, CaptionAndColoursLiveInTheLabels) {
    uscProgress bar;
    bar.setCaption(QStringLiteral("Uploading 3 of 7"));
    EXPECT_EQ(bar.Caption(), "Uploading 3 of 7");
    EXPECT_EQ(bar.lblCaption->text(), "Uploading 3 of 7");
    EXPECT_TRUE(bar.lblCaption->alignment() & Qt::AlignHCenter);
    // The low byte is red, so 255 gives red and 0xff0000 gives blue.
    bar.setDoneColor(255);
    bar.setToDoColor(0xff0000);
    EXPECT_EQ(bar.DoneColor(), 255);
    EXPECT_EQ(bar.ToDoColor(), 0xff0000);
    EXPECT_EQ(bar.lblDone->palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_EQ(bar.lblToDo->palette().color(QPalette::Window), QColor(0, 0, 255));
}
