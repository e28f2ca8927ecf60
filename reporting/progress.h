#pragma once
// uscProgress: a horizontal progress bar made of three labels: the to-do part (the whole
// bar), the done part growing from the left over it, and a caption centred over both.
// Sizes are in twips, colours are 32-bit colour numbers (red in the low byte).
#include <QWidget>

class QLabel;

namespace hl {

class uscProgress : public QWidget {
    Q_OBJECT
public:
    // The control at its design size (5175 x 345 twips), the done part as wide as the bar.
    explicit uscProgress(QWidget* parent = nullptr);

    // The value of a full bar: the bar's width in twips when the control was made.
    qint32 Max = 0;
    // Values at or below it are ignored by setValue.
    qint32 Min = 0;

    // The done part's share of the bar in percent (0 for a bar of no width). A written
    // number is held to the valid range 0..100; a number that is no number raises vb::Error.
    float PercentDone() const;
    void setPercentDone(float percent);
    QString Caption() const;
    void setCaption(const QString& caption);
    qint32 ToDoColor() const;
    void setToDoColor(qint32 color);
    qint32 DoneColor() const;
    void setDoneColor(qint32 color);
    // The control keeps no value: reading gives 0. Writing v with Min < v < Max (Max not 0)
    // sets PercentDone to v / Max * 100, rounded half to even; other values change nothing.
    qint32 Value() const { return 0; }
    void setValue(qint32 value);

    // Design size, in twips.
    static constexpr int DesignWidth = 5175;
    static constexpr int DesignHeight = 345;

    QLabel* lblCaption = nullptr;
    QLabel* lblDone = nullptr;
    QLabel* lblToDo = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void subUpdateDisplay();
};

}  // namespace hl
