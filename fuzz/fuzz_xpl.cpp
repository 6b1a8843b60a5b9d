// The playlist flattener and the title reader over any bytes. Besides the sanitizers' findings
// it stops on:
//  - tag lines or codec tables that change with the place where the input is cut into blocks,
//  - a control byte in a tag line,
//  - a tag-line view that no longer mirrors the lines,
//  - a tree or entry state that a finished read cannot leave.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/io/errors.h"
#include "jobs/selection.h"
#include "engine/stream/source.h"
#include "fuzz/fuzz_host.h"
#include "tests/support/quiet_host.h"
#include "jobs/read_xpl.h"
#include "xpl/flattener.h"
#include "xpl/playlist_tables.h"
#include "xpl/tag_lines.h"
#include "xpl/title_reader.h"
#include "xpl/title_tree.h"

namespace {

using namespace korvald;

struct Flattened {
    std::vector<std::string> lines;
    std::array<std::string, kCodecEntries + 1> video;
    std::array<std::string, kCodecEntries + 1> audio;
    std::array<std::string, kCodecEntries + 1> sub;
    std::string error;

    bool operator==(const Flattened&) const = default;
};

// Feeds the input in two pieces, cut at `cut`, to a fresh flattener; a cut equal to size leaves
// the second piece empty. Lines and tables gathered before an error are still collected, so
// failing inputs are compared too.
Flattened flatten(const std::uint8_t* data, std::size_t size, std::size_t cut)
{
    PlaylistTables state;
    MemoryTagLineView view;
    TagLines lines(view);
    Flattener flattener(state, lines);
    Flattened out;
    try {
        flattener.feed(data, cut);
        flattener.feed(data + cut, size - cut);
    } catch (const Error& e) {
        // The message is part of the result, so both ways of cutting must fail with the same text.
        out.error = e.what();
    }
    out.lines = lines.lines();
    out.video = state.VideoCodecs;
    out.audio = state.AudioCodecs;
    out.sub = state.SubCodecs;
    if (view.lines != out.lines)
        std::abort();
    return out;
}

// Runs the playlist read and then the title read on one input, and checks what they leave behind
// after success and after an error.
void readWhole(const std::uint8_t* data, std::size_t size)
{
    // Static, so all inputs share one descriptor and path instead of opening a new memory file
    // each time.
    static fuzz::InputFile input;
    input.fill(data, size);

    Selection selection;
    selection.XPLfile = input.path();
    selection.XPLname = "VPLST000.XPL";
    selection.EVObase = "FEATURE_1";
    Source source;
    PlaylistTables tables;
    test::QuietReporter reporter;
    EntryRecord listed;
    MemoryTagLineView view;
    TagLines lines(view);
    TreeModel tree;

    try {
        flattenPlaylist(selection, source, tables, reporter, lines);
        readTitle(tables, selection.EVObase, reporter, lines, tree, listed);
    } catch (const Error&) {
        // A refused playlist must still release the source stream and leave the view equal to the
        // lines.
        if (source.SrcStream || view.lines != lines.lines())
            std::abort();
        return;
    }
    if (source.SrcStream || view.lines != lines.lines())
        std::abort();
    // The tree is either untouched or complete with five roots; any other count is a half-built
    // state.
    if (!tree.roots().empty() && tree.roots().size() != 5)
        std::abort();
    for (int entry = 0; entry < kEntryCount; ++entry) {
        // Only the first video entry, audio slots 0 to 7 and subpicture slots 0 to 7 may be
        // switched on by a title.
        const bool mayBeListed = entry == videoEntry(0) ||
                                 (entry >= audioEntry(0) && entry < audioEntry(8)) ||
                                 (entry >= subEntry(0) && entry < subEntry(8));
        if (listed.entries[entry].on && !mayBeListed)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t selector = data[0] | (std::size_t{data[1]} << 8);
    data += 2;
    size -= 2;

    const Flattened whole = flatten(data, size, size);
    // The modulus is size + 1, so the cut can fall anywhere from 0 to size and an empty payload
    // does not divide by zero. With size 10 and selector 25 the cut is 3, giving pieces of 3 and 7
    // bytes.
    const Flattened split = flatten(data, size, selector % (size + 1));
    if (!(whole == split))
        std::abort();
    for (const std::string& line : whole.lines) {
        for (const char c : line) {
            // Where char is signed, bytes from 0x80 up would be negative and pass for control
            // bytes without the cast.
            if (static_cast<unsigned char>(c) < 32)
                std::abort();
        }
    }

    readWhole(data, size);
    return 0;
}
