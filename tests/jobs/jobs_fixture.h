#pragma once

#include <csignal>
#include <string>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <gtest/gtest.h>

#include "engine/stream/catalogue.h"
#include "jobs/entries.h"
#include "jobs/job_context.h"
#include "tests/support/fake_host.h"
#include "tests/support/stream_builder.h"
#include "tests/support/temp_dir.h"

namespace korvald::test {

// A program stream of 2048-byte packs with what each output must receive from it.
struct Feature {
    Bytes file;
    Bytes video;  // payload of the MPEG-2 video packets (stream 0xE0)
    Bytes audio0; // payload of the DD substream 0x80 (slot 0)
};

// `packs` packs: even ones MPEG-2 video, odd ones DD audio in slot 0; with `ddPlus12`, every
// 16th pack carries DD+ substream 0xCC (slot 12) instead. `seed` varies the payload bytes.
Feature feature(int packs, bool ddPlus12 = false, std::uint8_t seed = 0);
// As feature(packs): every odd pack (each audio pack) has PES_scrambling_control 01, as AACS
// marks an encrypted pack; the first pack is clear.
Feature scrambledFeature(int packs);
// The same for an arbitrary list of video stream ids, one pack each, no audio.
Bytes videoPacks(const std::vector<std::uint8_t>& streamIds);

constexpr int kPacksPerMiB = 512;

#ifndef _WIN32
// Lets this process write files of at most `bytes` while it lives; a larger write fails with
// EFBIG instead of raising SIGXFSZ. (Windows has no such limit: the tests of a failing write
// run on POSIX.)
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};
#endif

// The jobs run over the in-memory host: a fresh shared state and entries per test.
class JobsTest : public testing::Test {
protected:
    JobContext context()
    {
        return JobContext{state, reporter, entries, options, controls, clock, question};
    }

    // Sets the selection as input selection does for a file in the test's folder.
    void choose(const std::string& name)
    {
        state.selection.EVOfile = dir.file(name);
        state.selection.EVOname = name;
        state.selection.EVObase = name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
        state.selection.EVOdir = dir.path().string() + "/";
    }

    // What a playlist title lists for `entry`, as Read XPL keeps it.
    void listInPlaylist(int entry, const std::string& label, const std::string& codec)
    {
        EntryRecord& listed = state.selection.Listed;
        listed.valid = true;
        listed.titleFound = true;
        listed.entries[entry].on = true;
        listed.entries[entry].label = label;
        listed.entries[entry].codec = codec;
    }

    TempDir dir;
    SharedState state;
    EntryModel entries;
    RecordingReporter reporter;
    MemoryOptions options;
    RecordingControls controls;
    FakeClock clock;
    ScriptedQuestion question;
};

} // namespace korvald::test
