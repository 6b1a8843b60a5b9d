#pragma once

#include <cstdint>
#include <string>

#include "engine/seams/entries.h"
#include "engine/seams/options.h"
#include "engine/seams/reporter.h"

// The seams through which the core reaches the outside. The window implements each over its
// widgets, the command line and the tests in memory. The seams the playlist reader needs as well
// are in engine/seams/.

namespace korvald {

// The jobs a user starts.
enum class Job : std::uint8_t { ReadEvo, ReadPlaylist, Demux };

// What a job puts before the user while it runs: the message log (reading or writing streams)
// or the playlist it reads.
enum class Focus : std::uint8_t { Log, Playlist };

// What the jobs tell a front end about starting and stopping them.
class JobControls {
public:
    virtual ~JobControls() = default;
    // Whether `job` may be started, as the rules of the chosen input say.
    virtual void setAvailable(Job job, bool available) = 0;
    // Whether the running job can be stopped now: true while a pass reads or mkvmerge runs.
    virtual void setCancellable(bool cancellable) = 0;
    virtual void focus(Focus what) = 0;
    // Called when a job starts and when it has ended (normally or by an error). While a job
    // runs, a front end offers no job at all, whatever each one's own availability.
    virtual void jobRunning(bool running) = 0;
};

// Makes the running job cancellable for as long as it lives, and not on every way out.
class CancellableScope {
public:
    explicit CancellableScope(JobControls& controls) : controls_(controls)
    {
        controls_.setCancellable(true);
    }
    ~CancellableScope() { controls_.setCancellable(false); }
    CancellableScope(const CancellableScope&) = delete;
    CancellableScope& operator=(const CancellableScope&) = delete;

private:
    JobControls& controls_;
};

// Questions a job asks; true means Yes. No is the default answer.
class Question {
public:
    virtual ~Question() = default;
    virtual bool askYesNo(const std::string& text) = 0;
    // Whether files that exist already may be replaced. The window asks the user; the command
    // line answers from its --overwrite option.
    virtual bool confirmReplace(const std::string& text) = 0;
    // Whether a Demux job goes on writing a file whose packets are scrambled. The window asks
    // the user; the command line answers from its --allow-encrypted option.
    virtual bool confirmEncrypted(const std::string& text) = 0;
};

// Date-times are days since 1899-12-30 in local time, the fraction being the time of day.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() = 0;
    // Formats the time-of-day part of `dateTime` in the user's long time format (hours,
    // minutes, seconds and the day-half marker where the locale uses one; no time zone).
    virtual std::string formatLongTime(double dateTime) = 0;
};

} // namespace korvald
