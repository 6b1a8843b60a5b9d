/*
 * A horizontal splitter whose first pane, the tree, changes width only when a drag ends. While the
 * mouse moves, the handle turns its position into a width through treeWidthForDrag() and shows
 * just a line there. The release applies the last such width through setTreeWidth(), which itself
 * does no snapping.
 */
#include "app/xpl_splitter.h"

#include <QMouseEvent>
#include <algorithm>

namespace korvald::app {

XplSplitter::XplSplitter(QWidget* parent) : QSplitter(Qt::Horizontal, parent)
{
    setHandleWidth(kHandleWidth);
    setOpaqueResize(false);
    setChildrenCollapsible(true);
}

QSplitterHandle* XplSplitter::createHandle()
{
    return new XplSplitterHandle(orientation(), this);
}

int XplSplitter::treeWidth() const
{
    const QList<int> current = sizes();
    return current.isEmpty() ? 0 : current.first();
}

void XplSplitter::setTreeWidth(int width)
{
    const int total = std::max(0, this->width() - kHandleWidth);
    width = std::max(0, width);
    // With 500 pixels to share, a width of 120 asks for 120 and 380; a width above 500 asks for 0
    // on the right.
    setSizes({width, std::max(0, total - width)});
}

int XplSplitter::treeWidthForDrag(int position) const
{
    const int widest = width() - kHandleWidth - kMinSize;
    // Capped first, then snapped: a splitter too narrow for both panes gives a small or negative
    // width, which collapses to 0.
    int tree = std::min(position, widest);
    if (tree <= kMinSize)
        tree = 0;
    return tree;
}

XplSplitterHandle::XplSplitterHandle(Qt::Orientation orientation, XplSplitter* parent)
    : QSplitterHandle(orientation, parent), splitter_(parent)
{}

int XplSplitterHandle::dragPosition(QMouseEvent* event) const
{
    const int x = splitter_->mapFromGlobal(event->globalPosition().toPoint()).x();
    return splitter_->treeWidthForDrag(x - grabOffset_);
}

void XplSplitterHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Where in the bar it was grabbed; the handle widget is wider than the bar it draws.
    grabOffset_ =
        splitter_->mapFromGlobal(event->globalPosition().toPoint()).x() - splitter_->treeWidth();
    dragging_ = true;
    splitter_->showDragLine(dragPosition(event));
}

void XplSplitterHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_)
        splitter_->showDragLine(dragPosition(event));
}

void XplSplitterHandle::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragging_ || event->button() != Qt::LeftButton)
        return;
    // Cleared first, so later moves draw no line; grabOffset_ stays valid for the final position.
    dragging_ = false;
    const int tree = dragPosition(event);
    splitter_->hideDragLine();
    splitter_->setTreeWidth(tree);
}

} // namespace korvald::app
