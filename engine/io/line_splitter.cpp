/*
 * Collects bytes in pending_ until a line end arrives, however the stream is cut into calls;
 * finish must follow the last feed.
 */
#include "engine/io/line_splitter.h"

namespace korvald {

void LineSplitter::feed(std::string_view data)
{
    while (!data.empty()) {
        // The flag outlives the call: "a\r" followed by "\nb" delivers "a" once and keeps "b"
        // pending.
        if (afterReturn_ && data.front() == '\n') {
            data.remove_prefix(1);
        }
        afterReturn_ = false;
        const std::size_t end = data.find_first_of("\r\n");
        if (end == std::string_view::npos) {
            pending_.append(data);
            if (pending_.size() >= kMaxLine) {
                deliver();
            }
            return;
        }
        pending_.append(data.substr(0, end));
        afterReturn_ = data[end] == '\r';
        deliver();
        data.remove_prefix(end + 1);
    }
}

void LineSplitter::finish()
{
    if (!pending_.empty()) {
        deliver();
    }
}

void LineSplitter::deliver()
{
    if (sink_) {
        sink_(pending_);
    }
    pending_.clear();
}

} // namespace korvald
