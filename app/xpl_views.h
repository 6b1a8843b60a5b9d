#pragma once

#include <QList>
#include <vector>

#include "xpl/tag_lines.h"
#include "xpl/title_tree.h"

class QPlainTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace korvald::app {

// mXPL as the playlist reader's tag-line view: one memo line per tag line, by index.
class MemoTagLineView : public TagLineView {
public:
    explicit MemoTagLineView(QPlainTextEdit* memo) : memo_(memo) {}
    void clear() override;
    void hide() override;
    void show() override;
    void append(const std::string& line) override;
    void deleteLine(std::size_t index) override { deleteLines(index, 1); }
    void deleteLines(std::size_t first, std::size_t count) override;

private:
    QPlainTextEdit* memo_;
};

// tvXPL as the title tree; a node handle is the item's place in the order of creation.
class TreeWidgetTitleTree : public TitleTree {
public:
    explicit TreeWidgetTitleTree(QTreeWidget* tree) : tree_(tree) {}
    void clear() override;
    Node addRoot(const std::string& text) override;
    Node addChild(Node parent, const std::string& text) override;

private:
    QTreeWidget* tree_;
    std::vector<QTreeWidgetItem*> items_;
};

} // namespace korvald::app
