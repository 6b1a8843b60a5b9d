#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace korvald {

// The title tree (tvXPL). Nodes are handles the tree hands out; they stay valid until clear().
class TitleTree {
public:
    using Node = std::size_t;

    virtual ~TitleTree() = default;
    virtual void clear() = 0;
    // Adds a root after the last root.
    virtual Node addRoot(const std::string& text) = 0;
    // Adds a child after the last child of `parent`.
    virtual Node addChild(Node parent, const std::string& text) = 0;
};

// A tree kept in memory, for the command line and the tests.
class TreeModel : public TitleTree {
public:
    void clear() override;
    Node addRoot(const std::string& text) override;
    Node addChild(Node parent, const std::string& text) override;

    const std::vector<Node>& roots() const { return roots_; }
    const std::string& text(Node node) const { return nodes_[node].text; }
    const std::vector<Node>& children(Node node) const { return nodes_[node].children; }
    // The texts of `node`'s children, in order.
    std::vector<std::string> childTexts(Node node) const;

    // One line per node in tree order, indented by two spaces per level below the roots.
    std::vector<std::string> render() const;

private:
    struct Item {
        std::string text;
        std::vector<Node> children;
    };
    void renderNode(Node node, std::size_t level, std::vector<std::string>& out) const;

    std::vector<Item> nodes_;
    std::vector<Node> roots_;
};

} // namespace korvald
