#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/io/files.h"

namespace korvald {

// The one source a job reads (an EVO or the playlist), open only while a job runs.
struct Source {
    std::unique_ptr<SourceFile> SrcStream;
};

// Closes the source when a job leaves, whichever way it leaves.
class SourceScope {
public:
    explicit SourceScope(Source& source) : source_(source) {}
    ~SourceScope() { source_.SrcStream.reset(); }
    SourceScope(const SourceScope&) = delete;
    SourceScope& operator=(const SourceScope&) = delete;

    void open(const std::string& path) { source_.SrcStream = std::make_unique<SourceFile>(path); }

private:
    Source& source_;
};

// The flags with which the user stops a pass and the window holds off a second job.
struct JobFlags {
    // CancelReq stops a running pass at its next block; Demuxing tells Cancel whether the
    // running (or last) pass writes.
    bool CancelReq = false;
    bool Demuxing = false;
    // Set while any job runs, so that no second job can start from an event the pass pumps.
    bool JobRunning = false;
};

} // namespace korvald
