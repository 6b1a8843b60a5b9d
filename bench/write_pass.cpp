// Runs only the write pass over an EVO file, with an output for video entry 0 and for each
// audio entry, all checked: the write half of korvald-cli demux without its scan.
//
//   korvald_bench_write EVO OUTPUT_FOLDER

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/io/errors.h"
#include "engine/io/files.h"
#include "engine/outputs/stream_output.h"
#include "engine/stream/catalogue.h"
#include "engine/stream/entry_model.h"
#include "engine/stream/pass.h"
#include "engine/stream/router.h"
#include "engine/stream/source.h"
#include "tests/support/quiet_host.h"

using namespace korvald;

namespace {

// A raw file per video and audio entry, "video0.mpv" and "audioNN.mpa", made at its stream's
// first payload as a job makes them.
class BenchOutputs : public OutputSource {
public:
    explicit BenchOutputs(std::string folder) : folder_(std::move(folder)) {}

    StreamOutput* outputFor(int entry, const PacketInfo&) override
    {
        if (entry >= kFirstSubEntry) {
            return nullptr;
        }
        auto& output = outputs_[entry];
        if (!output) {
            char name[32];
            if (entry == videoEntry(0)) {
                std::snprintf(name, sizeof name, "/video0.mpv");
            } else {
                std::snprintf(name, sizeof name, "/audio%02d.mpa", entry - kFirstAudioEntry);
            }
            output = std::make_unique<RawOutput>(OutputFile(folder_ + name));
        }
        return output.get();
    }

    void close()
    {
        for (auto& output : outputs_) {
            if (output) {
                output->close();
            }
        }
    }

private:
    std::string folder_;
    std::array<std::unique_ptr<StreamOutput>, kEntryCount> outputs_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s EVO OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    try {
        Catalogue catalogue;
        Source source;
        JobFlags flags;
        test::QuietReporter reporter;
        EntryModel entries;
        test::DefaultOptions options;
        test::QuietControls controls;
        test::StillClock clock;
        BenchOutputs outputs(argv[2]);
        source.SrcStream = std::make_unique<SourceFile>(argv[1]);
        PassContext context{catalogue, source,   flags, reporter, entries,
                            options,   controls, clock, &outputs};
        runPass(PassMode::Write, context);
        outputs.close();
    } catch (const Error& error) {
        std::fprintf(stderr, "korvald_bench_write: %s\n", error.what());
        return 1;
    }
    return 0;
}
