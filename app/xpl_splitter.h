#pragma once

#include <QSplitter>
#include <QSplitterHandle>

namespace korvald::app {

// The tree | memo splitter of the XPL page. Its rule differs from Qt's collapse rule: the tree
// takes any width above kMinSize and collapses to 0 at kMinSize or less, the memo never gets
// below kMinSize, and the sizes change only when the mouse is released (a line is drawn while
// dragging).
class XplSplitter : public QSplitter {
    Q_OBJECT
public:
    static constexpr int kHandleWidth = 3;
    static constexpr int kMinSize = 50;

    explicit XplSplitter(QWidget* parent = nullptr);

    int treeWidth() const;
    void setTreeWidth(int width);
    // The tree width a drag to `position` (the tree's right edge, in splitter pixels) gives.
    int treeWidthForDrag(int position) const;

    void showDragLine(int position) { setRubberBand(position); }
    void hideDragLine() { setRubberBand(-1); }

protected:
    QSplitterHandle* createHandle() override;
};

class XplSplitterHandle : public QSplitterHandle {
    Q_OBJECT
public:
    XplSplitterHandle(Qt::Orientation orientation, XplSplitter* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int dragPosition(QMouseEvent* event) const;
    XplSplitter* splitter_;
    int grabOffset_ = 0;
    bool dragging_ = false;
};

} // namespace korvald::app
