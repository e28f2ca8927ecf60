// The colour under a control: the window's own drawing, whatever control covers the spot.
#include "platform/win/windows.h"

#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

class Painted : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(0, 0, width() / 2, height()), QColor(10, 120, 200));
        p.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), QColor(240, 200, 20));
    }
};

TEST(PixelColor, TakesTheWindowsOwnDrawingUnderAControl) {
    Painted window;
    window.resize(200, 100);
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
    for (const Case& c : {Case{50, 50, QColor(10, 120, 200)}, Case{150, 50, QColor(240, 200, 20)}, Case{5, 5, QColor(10, 120, 200)},
                          Case{200, 50, std::nullopt}, Case{-1, 0, std::nullopt}}) {
        EXPECT_EQ(win::pixelColor(&window, c.x, c.y), c.colour) << c.x << "," << c.y;
    }
}

}  // namespace
