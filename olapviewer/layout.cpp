/*
 * Computes the main window's control places in twips from its inner and outer sizes and the view
 * choice, without touching a window. The area below and right of the pivot must be more than 2500
 * twips high and 400 twips wide; otherwise only the web link is moved. The view choice splits that
 * area: Both stacks the pivot over the chart, Pivot gives everything to the pivot, and Graph gives
 * everything to the chart. The tree, remove, save-graph, logo and graph-type places then follow
 * from the tree's top and the outer height.
 */
#include "olapviewer/layout.h"

#include <algorithm>
#include <cmath>

namespace hl::cv {

LayoutResult subResizeForm(const LayoutInput& in) {
    LayoutResult r;
    r.webLinkLeft = in.innerWidth - in.webLinkWidth - 120;
    const int h = in.innerHeight - in.pivotTop - 20;
    const int w = in.innerWidth - in.pivotLeft - 80;
    // Example: innerHeight 6000 and pivotTop 500 give h = 5480. With Both, the pivot height is
    // 2680, the chart height 2140 and the chart top 500 + 2680 + 80 = 3260.
    if (h <= 2500 || w <= 400) return r;
    r.laidOut = true;

    int pivotHeight = in.pivotHeight;
    int pivotWidth = in.pivotWidth;
    switch (in.view) {
    case ViewChoice::Both:
        pivotHeight = h / 2 - 60;
        pivotWidth = w - 80;
        break;
    case ViewChoice::Pivot:
        pivotHeight = h - 10;
        pivotWidth = w;
        break;
    case ViewChoice::Graph:
        r.pivotVisible = false;
        break;
    }
    // In the Graph view the pivot sizes stay unset, so the pivot keeps its size, and its largest
    // size comes from the size passed in.
    if (in.view != ViewChoice::Graph) {
        r.pivotHeight = pivotHeight;
        r.pivotWidth = pivotWidth;
    }
    // Divided and rounded to whole pixels as the sizes themselves are, so that the largest
    // size never cuts a pixel off the size just set.
    r.pivotMaxHeight = int(std::lround(double(pivotHeight) / std::max(1, in.twipsPerPixelY)));
    r.pivotMaxWidth = int(std::lround(double(pivotWidth) / std::max(1, in.twipsPerPixelX)));

    switch (in.view) {
    case ViewChoice::Both:
        r.chartHeight = h / 2 - 600;
        r.chartWidth = w;
        r.chartTop = in.pivotTop + pivotHeight + 80;
        break;
    case ViewChoice::Graph:
        r.chartTop = in.pivotTop;
        r.chartHeight = h - 600;
        r.chartWidth = w;
        break;
    case ViewChoice::Pivot:
        r.chartVisible = false;
        break;
    }

    r.treeHeight = in.innerHeight - 2 * in.treeTop - 2000;
    r.removeTop = in.treeTop + r.treeHeight + 50;
    r.saveGraphTop = in.outerHeight - 950;
    r.logoTop = in.outerHeight - in.logoHeight - 550;
    // In the XP layout the graph type's place and visibility stay unset.
    if (!in.xpLayout) {
        r.graphTypeTop = r.saveGraphTop;
        r.graphTypeVisible = r.chartVisible;
    }
    r.saveGraphVisible = r.chartVisible;
    return r;
}

}  // namespace hl::cv
