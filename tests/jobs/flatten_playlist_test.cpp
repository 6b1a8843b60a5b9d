/*
 * Runs flattenPlaylist over small files in a temporary folder and checks the lines, table entries,
 * log and progress that come out. The harness holds the selection, source, tables, reporter and
 * lines the call works on, and usePlaylist must come first, as it says which file is read. The
 * cases cover a tag cut by a block boundary, the order of the view calls, an empty file and the
 * size limit.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "engine/io/errors.h"
#include "engine/stream/catalogue.h"
#include "engine/stream/source.h"
#include "jobs/read_xpl.h"
#include "jobs/selection.h"
#include "tests/support/temp_dir.h"
#include "tests/xpl/xpl_test_host.h"
#include "xpl/playlist_tables.h"
#include "xpl/tag_lines.h"

namespace korvald {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST(FlattenPlaylist, TagAcrossTheBlockBoundaryGivesTheSameLine)
{
    test::TempDir dir;
    const std::string item = "<AudioAttributeItem index=\"3\"\r\n\t\tcodec=\"MLP\"/>";
    // `before` is how much of the item lies in the first block. With 19 the cut falls right after
    // "<AudioAttributeItem"; with size - 1 only the closing ">" is left for the second block.
    for (const std::size_t before :
         {std::size_t{1}, std::size_t{2}, std::size_t{19}, item.size() - 1}) {
        // Text outside the tags fills the first block up to `before` bytes of the item.
        const std::string bytes = "<P>" + std::string(kBlockSize - 3 - before, 'x') + item + "</P>";
        test::XplHarness h;
        h.usePlaylist(dir.write("VPLST000.XPL", bytes), "");
        flattenPlaylist(h.selection, h.source, h.tables, h.reporter, h.lines);

        EXPECT_THAT(h.lines.lines(),
                    ElementsAre("<P>", "  <AudioAttributeItem index=\"3\" codec=\"MLP\"/>", "</P>"))
            << before << " bytes before the boundary";
        EXPECT_EQ(h.tables.AudioCodecs[3], "MLP");
        const std::string size = std::to_string(bytes.size());
        // Progress comes once per block: the file is a little longer than 65536 bytes, so there
        // are two reports, the second at the full size.
        EXPECT_THAT(h.reporter.slogs(1),
                    ElementsAre("65536/" + size + " bytes", size + "/" + size + " bytes"));
        EXPECT_THAT(h.reporter.slogs(0), IsEmpty());
        EXPECT_EQ(h.source.SrcStream, nullptr);
    }
}

TEST(FlattenPlaylist, LogsNameAndSizeThenEmptiesAndHidesTheViewBeforeTheFirstLine)
{
    test::TempDir dir;
    test::XplHarness h;
    h.lines.append("from the last reading");
    // Drops the calls made so far, so that only those of flattenPlaylist are compared.
    h.view.calls.clear();
    h.usePlaylist(dir.write("VPLST000.XPL", "<a>\n<b/>\n"), "");

    flattenPlaylist(h.selection, h.source, h.tables, h.reporter, h.lines);

    EXPECT_THAT(h.reporter.lines, ElementsAre("Open VPLST000.XPL", "Filesize: 9 bytes"));
    EXPECT_THAT(h.view.calls, ElementsAre("clear", "hide", "append", "append"));
    EXPECT_THAT(h.lines.lines(), ElementsAre("<a>", "  <b/>"));
    EXPECT_FALSE(h.view.visible);
}

TEST(FlattenPlaylist, EmptyFileGivesNoLinesAndNoProgress)
{
    test::TempDir dir;
    test::XplHarness h;
    h.usePlaylist(dir.write("VPLST000.XPL", ""), "");
    flattenPlaylist(h.selection, h.source, h.tables, h.reporter, h.lines);
    EXPECT_THAT(h.reporter.lines, ElementsAre("Open VPLST000.XPL", "Filesize: 0 bytes"));
    EXPECT_EQ(h.reporter.count(test::ReporterCall::Slog), 0);
    EXPECT_EQ(h.lines.count(), 0u);
}

TEST(FlattenPlaylist, FileOverFourMebibytesIsRefusedBeforeItIsRead)
{
    test::TempDir dir;
    test::XplHarness h;
    h.usePlaylist(dir.write("VPLST000.XPL", std::string(4 * 1024 * 1024 + 1, ' ')), "");
    try {
        flattenPlaylist(h.selection, h.source, h.tables, h.reporter, h.lines);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "The playlist is larger than 4 MiB.");
    }
    // No progress report shows that no block was read before the refusal.
    EXPECT_EQ(h.reporter.count(test::ReporterCall::Slog), 0);
    EXPECT_EQ(h.source.SrcStream, nullptr);

    // The limit itself is allowed: exactly 4 MiB passes. The same harness is used again, so the
    // refusal must leave it fit for another reading.
    h.usePlaylist(dir.write("VPLST000.XPL", std::string(4 * 1024 * 1024, ' ')), "");
    EXPECT_NO_THROW(flattenPlaylist(h.selection, h.source, h.tables, h.reporter, h.lines));
}

} // namespace
} // namespace korvald
