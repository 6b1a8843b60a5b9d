#pragma once

#include "engine/stream/catalogue.h"

namespace korvald {

// Closes the shared source when a job leaves, whichever way it leaves.
class SourceScope {
public:
    explicit SourceScope(SharedState& state) : state_(state) {}
    ~SourceScope() { state_.SrcStream.reset(); }
    SourceScope(const SourceScope&) = delete;
    SourceScope& operator=(const SourceScope&) = delete;

    void open(const std::string& path) { state_.SrcStream = std::make_unique<SourceFile>(path); }

private:
    SharedState& state_;
};

} // namespace korvald
