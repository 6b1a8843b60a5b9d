// Runs only the write pass over an EVO file, with an output for video entry 0 and for each
// audio entry 00..07, all checked: the write half of korvald-cli demux without its scan.
//
//   korvald_bench_write EVO OUTPUT_FOLDER

#include <cstdio>
#include <memory>
#include <string>

#include "engine/catalogue.h"
#include "engine/errors.h"
#include "engine/files.h"
#include "engine/pass.h"
#include "jobs/entries.h"

namespace {

using namespace korvald;

class QuietReporter : public Reporter {
public:
    void log(const std::string&) override {}
    void slog(const std::string&, std::uint8_t) override {}
    void ProcessMessages() override {}
    void Refresh() override {}
};

class FixedOptions : public Options {
public:
    bool fastCheck() const override { return false; }
    bool continueOnSecond() const override { return false; }
    std::string workdir() const override { return {}; }
    std::string videoExt() const override { return "mpv"; }
    std::string audioExt() const override { return "mpa"; }
};

class NoControls : public JobControls {
public:
    void setButtonEnabled(JobButton, bool) override {}
    void showPage(int) override {}
    void jobRunning(bool) override {}
};

class StillClock : public Clock {
public:
    double now() override { return 0.0; }
    std::string formatLongTime(double) override { return "0:00:00"; }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s EVO OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    try {
        SharedState state;
        QuietReporter reporter;
        EntryModel entries;
        FixedOptions options;
        NoControls controls;
        StillClock clock;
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
