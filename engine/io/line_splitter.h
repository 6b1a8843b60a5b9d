#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace korvald {

// Cuts a byte stream into lines at "\n", "\r\n" and a lone "\r" (what progress displays redraw a
// line with), handing each to `sink` without its end. A line longer than kMaxLine goes out in
// pieces of that size, so a program that never ends a line cannot make the reader hold all of
// its output.
class LineSplitter {
public:
    static constexpr std::size_t kMaxLine = 1024 * 1024;

    explicit LineSplitter(const std::function<void(std::string_view)>& sink) : sink_(sink) {}

    void feed(std::string_view data);
    // The stream ended: a last line without an end goes out now.
    void finish();

private:
    void deliver();

    const std::function<void(std::string_view)>& sink_;
    std::string pending_;
    bool afterReturn_ = false; // a "\n" right after a "\r" ends no second line
};

} // namespace korvald
