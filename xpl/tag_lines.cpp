/*
 * Keeps the stored tag lines and their view in step: an edit goes to the vector first, then to the
 * view with the same index.
 */
#include "xpl/tag_lines.h"

namespace korvald {

namespace {

void eraseRun(std::vector<std::string>& lines, std::size_t first, std::size_t count)
{
    const auto begin = lines.begin() + static_cast<std::ptrdiff_t>(first);
    lines.erase(begin, begin + static_cast<std::ptrdiff_t>(count));
}

} // namespace

void TagLineView::deleteLines(std::size_t first, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        // Each deletion moves the later lines up, so the next line of the run is at first again.
        deleteLine(first);
    }
}

void TagLines::clear()
{
    lines_.clear();
    view_.clear();
}

void TagLines::append(const std::string& line)
{
    lines_.push_back(line);
    view_.append(line);
}

void TagLines::deleteLine(std::size_t index)
{
    eraseRun(lines_, index, 1);
    view_.deleteLine(index);
}

void TagLines::deleteLines(std::size_t first, std::size_t last)
{
    // An empty or reversed range does nothing; without this, last - first would wrap round to a
    // huge count.
    if (first >= last) {
        return;
    }
    eraseRun(lines_, first, last - first);
    view_.deleteLines(first, last - first);
}

void MemoryTagLineView::deleteLine(std::size_t index)
{
    eraseRun(lines, index, 1);
}

void MemoryTagLineView::deleteLines(std::size_t first, std::size_t count)
{
    eraseRun(lines, first, count);
}

} // namespace korvald
