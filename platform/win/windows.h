#pragma once
// Window helpers: activating a window by its title, the top-most band, a task-bar button,
// the pixel colour under a point of a window, and the Office application that can host
// the animated Assistant.
#include <QColor>
#include <QList>
#include <QString>
#include <optional>

class QWidget;

namespace win {

// Activates (raises and focuses) this program's top-level window whose title equals
// title; false when there is none.
bool activateWindowByTitle(const QString& title);

// Puts a window into, or takes it out of, the band of windows that stay on top.
void setTopMost(QWidget* window, bool topMost);

// Gives a dialog its own task-bar entry (a top-level window, not a tool window).
void ensureTaskBarEntry(QWidget* window);

// The colour of the pixel at (x, y) of a window's own drawing (the controls on it left out),
// or nothing outside it.
std::optional<QColor> pixelColor(QWidget* window, int x, int y);

// Twips per pixel of the screen, horizontally and vertically (15 at 96 dots per inch).
int twipsPerPixelX();
int twipsPerPixelY();
// A length in twips as whole pixels of the screen, rounded to the nearest.
int twipsToPixelsX(double twips);
int twipsToPixelsY(double twips);

// Controls placed at their design places whose captions change with the language: a group
// of controls (a column of buttons, a row of check boxes) widens together as far as its
// widest caption needs beyond its design width (the size hint of each label and button: its
// caption whole as the style draws it; labels that wrap their text, combos and text boxes
// only widen with their group).
class CaptionGroups {
public:
    // A group; the controls' geometries now are their design places.
    void add(const QList<QWidget*>& group);
    // Each group back at its design places, then widened; the most any group grew, in pixels.
    int fit();

private:
    struct Group {
        QList<QWidget*> controls;
        QList<int> designWidths;
    };
    QList<Group> m_groups;
};

// An Office application as the message helpers see it: the caption of its active window,
// and its Assistant. The Assistant's alert throws win::Error when the application has none,
// which is the case for every application of this platform.
class OfficeApplication {
public:
    virtual ~OfficeApplication() = default;
    virtual QString activeWindowCaption() const = 0;
    virtual int assistantAlert(const QString& title, const QString& text, int buttons, int icon, int defaultButton,
                               int cancelButton, bool systemAlert);
};

}  // namespace win
