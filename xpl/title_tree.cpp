/*
 * Keeps all nodes in one vector and uses their indexes as handles; roots and children are lists of
 * such indexes, which render follows depth first.
 */
#include "xpl/title_tree.h"

namespace korvald {

void TreeModel::clear()
{
    // Numbering starts again at 0, so an old handle may then name a new node.
    nodes_.clear();
    roots_.clear();
}

TitleTree::Node TreeModel::addRoot(const std::string& text)
{
    nodes_.push_back(Item{text, {}});
    roots_.push_back(nodes_.size() - 1);
    return roots_.back();
}

TitleTree::Node TreeModel::addChild(Node parent, const std::string& text)
{
    nodes_.push_back(Item{text, {}});
    const Node child = nodes_.size() - 1;
    // The parent is looked up after the push, which may have moved the items in memory.
    nodes_[parent].children.push_back(child);
    return child;
}

std::vector<std::string> TreeModel::childTexts(Node node) const
{
    std::vector<std::string> texts;
    for (const Node child : nodes_[node].children) {
        texts.push_back(nodes_[child].text);
    }
    return texts;
}

std::vector<std::string> TreeModel::render() const
{
    std::vector<std::string> out;
    for (const Node root : roots_) {
        renderNode(root, 0, out);
    }
    return out;
}

void TreeModel::renderNode(Node node, std::size_t level, std::vector<std::string>& out) const
{
    // A node comes before its children: a child of a root has level 1 and gets two spaces.
    out.push_back(std::string(2 * level, ' ') + nodes_[node].text);
    for (const Node child : nodes_[node].children) {
        renderNode(child, level + 1, out);
    }
}

} // namespace korvald
