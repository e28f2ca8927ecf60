/*
 * Forms a progress bar from three labels stacked at the widget's full size. The to-do label is the
 * whole bar, the done label over it is narrowed to show the share done, and a caption without a
 * background sits on top. Percentages and widths convert through twips with win::twipsPerPixelX
 * and win::twipsToPixelsX. setValue maps a value to a percentage of Max, which the constructor
 * sets to the bar's width in twips. Colours are kept as numbers in a label property, so the
 * getters return exactly what was set.
 */
#include "progress.h"

#include "platform/vb/conversions.h"
#include "platform/vb/error.h"
#include "platform/win/windows.h"

#include <QLabel>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace hl {

namespace {

// The colour number a label was given; kept with the label so that it reads back as written.
const char* const kColorNumber = "colorNumber";

// Red goes in the low byte: rgb(1, 2, 3) gives 0x030201, and rgb(153, 153, 153) gives 0x999999.
qint32 rgb(int r, int g, int b) { return r | (g << 8) | (b << 16); }

void setBackColor(QLabel* label, qint32 color)
{
    const quint32 c = quint32(color);
    QPalette palette = label->palette();
    // The number is unpacked the same way rgb packs it, low byte as red.
    palette.setColor(QPalette::Window, QColor(int(c & 0xff), int((c >> 8) & 0xff), int((c >> 16) & 0xff)));
    label->setPalette(palette);
    label->setProperty(kColorNumber, color);
}

qint32 backColor(const QLabel* label) { return label->property(kColorNumber).toInt(); }

int widthInTwips(const QWidget* w) { return w->width() * win::twipsPerPixelX(); }

}  // namespace

uscProgress::uscProgress(QWidget* parent) : QWidget(parent)
{
    // Made back to front: the to-do part, the done part over it, the caption on top.
    lblToDo = new QLabel(this);
    lblToDo->setObjectName(QStringLiteral("lblToDo"));
    lblToDo->setAutoFillBackground(true);
    lblDone = new QLabel(this);
    lblDone->setObjectName(QStringLiteral("lblDone"));
    lblDone->setAutoFillBackground(true);
    lblCaption = new QLabel(this);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    lblCaption->setAlignment(Qt::AlignCenter);
    lblCaption->setAttribute(Qt::WA_TranslucentBackground);
    lblCaption->setAutoFillBackground(false);

    // The design size in twips is turned into pixels, so the bar starts at 5175 x 345 twips.
    resize(DesignWidth / win::twipsPerPixelX(), DesignHeight / win::twipsPerPixelY());
    setDoneColor(rgb(153, 153, 153));
    setToDoColor(rgb(204, 204, 204));
    // The labels are laid out first, so lblToDo already has the full width when Max reads it.
    subUpdateDisplay();
    Max = widthInTwips(lblToDo);
}

void uscProgress::subUpdateDisplay()
{
    // Every label, lblDone too, gets the full size, so a resize shows the done part full until the
    // next setPercentDone.
    for (QLabel* label : {lblCaption, lblDone, lblToDo})
        label->setGeometry(0, 0, width(), height());
}

void uscProgress::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    subUpdateDisplay();
}

float uscProgress::PercentDone() const
{
    const int bar = widthInTwips(lblToDo);
    // A bar of no width reports 0 rather than dividing by zero.
    if (bar <= 0)
        return 0.0f;
    return float(double(widthInTwips(lblDone)) / bar * 100.0);
}

void uscProgress::setPercentDone(float percent)
{
    if (std::isnan(percent))
        throw vb::Error(vb::err::InvalidProcedureCall,
                        QStringLiteral("The percentage done must be a number from 0 to 100."),
                        QStringLiteral("uscProgress"));
    // Out-of-range values are held to 0..100: 150 gives 100 and -5 gives 0. For example, 50 on a
    // bar of 5175 twips gives 2587.5 twips.
    const double p = std::clamp(double(percent), 0.0, 100.0);
    const double twips = p * widthInTwips(lblToDo) / 100.0;
    lblDone->resize(win::twipsToPixelsX(twips), lblDone->height());
}

QString uscProgress::Caption() const { return lblCaption->text(); }

void uscProgress::setCaption(const QString& caption) { lblCaption->setText(caption); }

qint32 uscProgress::ToDoColor() const { return backColor(lblToDo); }

void uscProgress::setToDoColor(qint32 color) { setBackColor(lblToDo, color); }

qint32 uscProgress::DoneColor() const { return backColor(lblDone); }

void uscProgress::setDoneColor(qint32 color) { setBackColor(lblDone, color); }

void uscProgress::setValue(qint32 value)
{
    if (Max == 0 || value <= Min || value >= Max)
        return;
    // Example: with Max 5175, value 2587 gives 49.99..., which rounds to 50 percent.
    setPercentDone(float(vb::RoundHalfEven(double(value) / Max * 100.0)));
}

}  // namespace hl
