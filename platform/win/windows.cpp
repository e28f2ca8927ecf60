#include "platform/win/windows.h"

#include "platform/win/error.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace win {

bool activateWindowByTitle(const QString& title) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle() == title) {
            w->raise();
            w->activateWindow();
            return true;
        }
    }
    return false;
}

void setTopMost(QWidget* window, bool topMost) {
    if (!window) return;
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
    if (visible) window->show();  // changing flags hides a window
}

void ensureTaskBarEntry(QWidget* window) {
    if (!window) return;
    // A top-level window other than a tool window has its entry already. Its flags stay
    // untouched: changing them hides the window, which also ends a dialog's modal loop.
    if (window->isWindow() && window->windowType() != Qt::Tool) return;
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::Tool, false);
    window->setWindowFlag(Qt::Window, true);
    if (visible) window->show();
}

std::optional<QColor> pixelColor(QWidget* window, int x, int y) {
    if (!window || x < 0 || y < 0 || x >= window->width() || y >= window->height()) return std::nullopt;
    // The window's own drawing (its background and picture), not the controls over it.
    QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    window->render(&img, QPoint(), QRegion(x, y, 1, 1), QWidget::DrawWindowBackground);
    return img.pixelColor(0, 0);
}

namespace {
int twips(bool horizontal) {
    const QScreen* s = QGuiApplication::primaryScreen();
    const double dpi = s ? (horizontal ? s->logicalDotsPerInchX() : s->logicalDotsPerInchY()) : 96.0;
    return dpi > 0 ? static_cast<int>(1440.0 / dpi) : 15;
}
}  // namespace

int twipsPerPixelX() { return twips(true); }
int twipsPerPixelY() { return twips(false); }
int twipsToPixelsX(double length) { return int(std::lround(length / std::max(1, twipsPerPixelX()))); }
int twipsToPixelsY(double length) { return int(std::lround(length / std::max(1, twipsPerPixelY()))); }

void CaptionGroups::add(const QList<QWidget*>& group) {
    Group g{group, {}};
    for (QWidget* w : group) g.designWidths << w->width();
    m_groups << g;
}

int CaptionGroups::fit() {
    int most = 0;
    for (const Group& g : std::as_const(m_groups)) {
        int grow = 0;
        for (qsizetype i = 0; i < g.controls.size(); ++i) {
            QWidget* w = g.controls.at(i);
            // Captions count; a combo or a text box in the group only widens with it.
            const auto* label = qobject_cast<const QLabel*>(w);
            if ((label && label->wordWrap()) || (!label && !qobject_cast<const QAbstractButton*>(w))) continue;
            grow = std::max(grow, w->sizeHint().width() - g.designWidths.at(i));
        }
        for (qsizetype i = 0; i < g.controls.size(); ++i) {
            QWidget* w = g.controls.at(i);
            w->resize(g.designWidths.at(i) + grow, w->height());
        }
        most = std::max(most, grow);
    }
    return most;
}

int OfficeApplication::assistantAlert(const QString&, const QString&, int, int, int, int, bool) {
    throw Error(438, QStringLiteral("Object doesn't support this property or method: Assistant"));
}

}  // namespace win
