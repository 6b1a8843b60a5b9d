#pragma once

#include <cstdint>
#include <string>

namespace korvald {

// The two things a job's status says: its phase, and how far it has come.
enum class StatusKind : std::uint8_t {
    Phase = 0,    // "Opening", "Reading", "Writing stream(s)", "Ready", "Stopped"
    Progress = 1, // progress lines, hints, the error that ended a job
};

// How the engine and the jobs report. All calls come from the one thread that runs the job.
class Reporter {
public:
    virtual ~Reporter() = default;
    // Appends one line to the message log.
    virtual void log(const std::string& line) = 0;
    // Replaces the status of that kind; an empty text clears it.
    virtual void slog(const std::string& text, StatusKind kind) = 0;
    // Lets every waiting event run; handlers run from here may set CancelReq and toggle entries.
    virtual void ProcessMessages() = 0;
    // Repaints the whole window at once.
    virtual void Refresh() = 0;
};

} // namespace korvald
