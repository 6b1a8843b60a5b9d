#include "jobs/demux_job.h"

#include <exception>

#include "engine/paths.h"
#include "jobs/read_evo.h"
#include "engine/source_scope.h"

namespace korvald {

namespace {

// The outputs of one Demux job. On the normal path close() closes every output and then
// reports the first failure; on any other exit the destructor closes them quietly.
class JobOutputs {
public:
    explicit JobOutputs(SharedState& state) : state_(state) {}
    ~JobOutputs()
    {
        forEach([](std::unique_ptr<OutputFile>& out) { out->closeQuietly(); });
        release();
    }
    JobOutputs(const JobOutputs&) = delete;
    JobOutputs& operator=(const JobOutputs&) = delete;

    void close()
    {
        std::exception_ptr first;
        forEach([&first](std::unique_ptr<OutputFile>& out) {
            try {
                out->close();
            } catch (...) {
                if (!first) {
                    first = std::current_exception();
                }
            }
        });
        release();
        if (first) {
            std::rethrow_exception(first);
        }
    }

private:
    template <typename F>
    void forEach(F f)
    {
        if (state_.VideoOut) {
            f(state_.VideoOut);
        }
        for (auto& out : state_.AudioOut) {
            if (out) {
                f(out);
            }
        }
    }

    void release()
    {
        state_.VideoOut.reset();
        for (auto& out : state_.AudioOut) {
            out.reset();
        }
    }

    SharedState& state_;
};

void createOutputs(JobContext& context, const std::string& prefix)
{
    SharedState& state = context.state;
    const std::string videoExt = context.options.videoExt();
    const std::string audioExt = context.options.audioExt();
    auto create = [&](int entry, std::unique_ptr<OutputFile>& slot, const std::string& ext) {
        if (!context.entries.checked(entry)) {
            return;
        }
        const std::string name = outputFileName(prefix, context.entries.label(entry), ext);
        slot = std::make_unique<OutputFile>(name);
        context.reporter.log("Creating " + name);
    };
    create(videoEntry(0), state.VideoOut, videoExt);
    for (int slot = 0; slot < kAudioOutputs; ++slot) {
        create(audioEntry(slot), state.AudioOut[slot], audioExt);
    }
}

} // namespace

void demuxSelected(JobContext& context)
{
    SharedState& state = context.state;
    if (state.JobRunning) {
        return;
    }
    RunningJob running(context);
    Reporter& reporter = context.reporter;

    context.controls.setButtonEnabled(JobButton::Demux, false);
    context.controls.showPage(Page::Status);

    // Everything the job needs from the selection is fixed here, before any event can run.
    const std::string evoPath = state.EVOfile;
    const std::string prefix = outputPrefix(context.options.workdir(), state.EVObase);
    const bool firstPart = context.options.continueOnSecond() && isFirstPart(state.EVOname);
    const std::string secondPath = secondPartPath(evoPath);

    reporter.log("Opening file " + state.EVOname);
    reporter.slog("Opening", StatusPanel::State);
    {
        SourceScope source(state);
        JobOutputs outputs(state);
        source.open(evoPath);
        reporter.log(fileSizeLine(state.SrcStream->size()));
        createOutputs(context, prefix);

        reporter.slog("Writing stream(s)", StatusPanel::State);
        PassContext pass = context.pass();
        demux(PassMode::Write, pass);

        if (!state.CancelReq && context.options.continueOnSecond() && firstPart &&
            fileExists(secondPath)) {
            state.SrcStream.reset();
            source.open(secondPath);
            reporter.log("Continue on " + fileNamePart(secondPath));
            demux(PassMode::Write, pass);
        }
        state.SrcStream.reset();
        outputs.close();
    }
    reporter.log("Done.");
    reporter.slog("Ready", StatusPanel::State);
    reporter.slog("", StatusPanel::Progress);
    context.controls.setButtonEnabled(JobButton::Demux, true);
}

void requestCancel(JobContext& context)
{
    SharedState& state = context.state;
    if (state.Demuxing) {
        if (context.question.askYesNo(kStopQuestion)) {
            state.CancelReq = true;
        }
    } else {
        state.CancelReq = true;
    }
}

} // namespace korvald
