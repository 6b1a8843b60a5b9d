/*
 * Lays out a parent's controls again when its client size changes. add() records a design
 * rectangle for each control, and apply() computes every new rectangle from that record rather
 * than from the current geometry, so rounding does not build up over repeated resizes.
 */
#include "app/anchors.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace korvald::app {

void AnchorTable::add(QWidget* widget, unsigned anchors, QRect design)
{
    controls_.push_back({widget, anchors, design});
    widget->setGeometry(design);
}

void AnchorTable::apply(QSize client) const
{
    for (const AnchoredControl& control : controls_)
        control.widget->setGeometry(place(control.anchors, control.design, design_, client));
}

namespace {

// One axis: the control's start and length for the parent's new length.
void placeAxis(bool nearEdge, bool farEdge, int designStart, int designLength, int designParent,
               int parent, int& start, int& length)
{
    const int grow = parent - designParent;
    if (nearEdge && farEdge) {
        start = designStart;
        // A length of 249 in a parent going from 362 to 400 becomes 287; shrinking further than
        // the length stops at 0.
        length = std::max(0, designLength + grow);
    } else if (farEdge) {
        start = designStart + grow;
        length = designLength;
    } else if (nearEdge) {
        start = designStart;
        length = designLength;
    } else {
        // Neither edge: the centre keeps its proportion of the parent.
        const double centre = (designStart + designLength / 2.0) * parent / designParent;
        // Start 119 and length 125 in a parent doubled from 362 to 724: the centre 181.5 becomes
        // 363, and 300.5 rounds to 301. The division needs a non-zero designParent.
        start = static_cast<int>(std::lround(centre - designLength / 2.0));
        length = designLength;
    }
}

} // namespace

QRect AnchorTable::place(unsigned anchors, QRect design, QSize designClient, QSize client)
{
    int x = 0, width = 0, y = 0, height = 0;
    placeAxis(anchors & kAnchorLeft, anchors & kAnchorRight, design.x(), design.width(),
              designClient.width(), client.width(), x, width);
    placeAxis(anchors & kAnchorTop, anchors & kAnchorBottom, design.y(), design.height(),
              designClient.height(), client.height(), y, height);
    return QRect(x, y, width, height);
}

} // namespace korvald::app
