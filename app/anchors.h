#pragma once

#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace korvald::app {

// Window edges a control keeps its design distance to. Left and top is the default; a control
// with neither left nor right keeps its horizontal centre at the same proportion of the
// parent's width (likewise vertically).
enum Anchor : unsigned {
    kAnchorLeft = 1,
    kAnchorTop = 2,
    kAnchorRight = 4,
    kAnchorBottom = 8,
    kAnchorAll = kAnchorLeft | kAnchorTop | kAnchorRight | kAnchorBottom,
};

struct AnchoredControl {
    QWidget* widget;
    unsigned anchors;
    QRect design;
};

// The controls placed directly on one parent, with their design rectangles in the parent's
// design client size. apply() is the one place where a resize moves them.
class AnchorTable {
public:
    explicit AnchorTable(QSize designClient) : design_(designClient) {}

    void add(QWidget* widget, unsigned anchors, QRect design);
    void apply(QSize client) const;
    static QRect place(unsigned anchors, QRect design, QSize designClient, QSize client);

private:
    QSize design_;
    std::vector<AnchoredControl> controls_;
};

} // namespace korvald::app
