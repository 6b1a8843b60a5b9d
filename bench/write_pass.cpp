// Runs only the write pass over an EVO file, with an output for video entry 0 and for each
// audio entry 00..07, all checked: the write half of korvald-cli demux without its scan.
//
//   korvald_bench_write EVO OUTPUT_FOLDER

#include <cstdio>
#include <memory>
#include <string>

#include "engine/io/errors.h"
#include "engine/io/files.h"
#include "engine/stream/catalogue.h"
#include "engine/stream/pass.h"
#include "jobs/entries.h"
#include "tests/support/quiet_host.h"

using namespace korvald;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s EVO OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    try {
        SharedState state;
        test::QuietReporter reporter;
        EntryModel entries;
        test::DefaultOptions options;
        test::QuietControls controls;
        test::StillClock clock;
        const std::string folder = argv[2];
        state.SrcStream = std::make_unique<SourceFile>(argv[1]);
        state.VideoOut = std::make_unique<OutputFile>(folder + "/video0.mpv");
        for (int slot = 0; slot < kAudioOutputs; ++slot) {
            char name[32];
            std::snprintf(name, sizeof name, "/audio%02d.mpa", slot);
            state.AudioOut[slot] = std::make_unique<OutputFile>(folder + name);
        }
        PassContext context{state, reporter, entries, options, controls, clock};
        demux(PassMode::Write, context);
        state.VideoOut->close();
        for (auto& out : state.AudioOut)
            out->close();
    } catch (const Error& error) {
        std::fprintf(stderr, "korvald_bench_write: %s\n", error.what());
        return 1;
    }
    return 0;
}
