#pragma once
// The main window's layout for its size and view choice, in twips, without a window: the
// window hands in its sizes and applies what comes back.
#include <optional>

namespace hl::cv {

enum class ViewChoice { Both, Pivot, Graph };

struct LayoutInput {
    int innerWidth = 0;   // W
    int innerHeight = 0;  // H
    int outerHeight = 0;  // FH
    int webLinkWidth = 0;
    int pivotTop = 0, pivotLeft = 0;
    int pivotWidth = 0, pivotHeight = 0;  // the pivot table's current size
    int treeTop = 0;
    int logoHeight = 0;
    ViewChoice view = ViewChoice::Both;
    bool xpLayout = true;
    int twipsPerPixelX = 15, twipsPerPixelY = 15;
};

// A control's new place; an unset field stays as it is.
struct LayoutResult {
    int webLinkLeft = 0;
    bool laidOut = false;  // false: the window is too small and nothing else moves
    std::optional<int> pivotWidth, pivotHeight;
    bool pivotVisible = true;
    int pivotMaxWidth = 0, pivotMaxHeight = 0;  // pixels
    std::optional<int> chartTop, chartWidth, chartHeight;
    bool chartVisible = true;
    int treeHeight = 0;
    int removeTop = 0;
    int saveGraphTop = 0;
    bool saveGraphVisible = true;
    int logoTop = 0;
    std::optional<int> graphTypeTop;
    std::optional<bool> graphTypeVisible;
};

LayoutResult subResizeForm(const LayoutInput& in);

}  // namespace hl::cv
