#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace korvald {

// The memo that shows the tag lines (mXPL). It is only ever told what changed: TagLines holds
// the lines themselves, so nothing is read back from a widget.
class TagLineView {
public:
    virtual ~TagLineView() = default;
    virtual void clear() = 0;
    virtual void hide() = 0;
    virtual void show() = 0;
    virtual void append(const std::string& line) = 0;
    // Lines after `index` move up by one.
    virtual void deleteLine(std::size_t index) = 0;
    // `count` lines from `first` on; a view that can drop a run at once overrides this.
    virtual void deleteLines(std::size_t first, std::size_t count);
};

// The tag lines of the last playlist read, mirrored to a view as they change.
class TagLines {
public:
    explicit TagLines(TagLineView& view) : view_(view) {}

    std::size_t count() const { return lines_.size(); }
    const std::string& line(std::size_t index) const { return lines_[index]; }
    const std::vector<std::string>& lines() const { return lines_; }

    void clear();
    void hide() { view_.hide(); }
    void show() { view_.show(); }
    void append(const std::string& line);
    void deleteLine(std::size_t index);
    // Deletes the lines first .. last-1.
    void deleteLines(std::size_t first, std::size_t last);

private:
    TagLineView& view_;
    std::vector<std::string> lines_;
};

// A view kept in memory, for the command line and the tests.
class MemoryTagLineView : public TagLineView {
public:
    void clear() override { lines.clear(); }
    void hide() override { visible = false; }
    void show() override { visible = true; }
    void append(const std::string& line) override { lines.push_back(line); }
    void deleteLine(std::size_t index) override;
    void deleteLines(std::size_t first, std::size_t count) override;

    std::vector<std::string> lines;
    bool visible = true;
};

} // namespace korvald
