/*
 * Parses a PGS subtitle file held in memory into display sets and turns those sets into short text
 * lines that tests can compare. readPgs() walks the segments in order, opens a set at a
 * composition segment, fills it from the segments that follow and adds it to the result at the END
 * segment. A wrong field value is reported as a test failure and reading goes on; a broken segment
 * header or size stops the walk, because the next segment can no longer be located. The describe()
 * functions work on the finished sets alone and check nothing.
 */
#include "tests/support/pgs_reader.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace korvald::test {

namespace {

int be16(const Bytes& bytes, std::size_t at)
{
    return bytes[at] << 8 | bytes[at + 1];
}

std::uint32_t be32(const Bytes& bytes, std::size_t at)
{
    // The upper half is widened to unsigned before the shift, since shifting an int of 0x8000 or
    // more by 16 would overflow it.
    return static_cast<std::uint32_t>(be16(bytes, at)) << 16 |
           static_cast<std::uint32_t>(be16(bytes, at + 2));
}

// The code as FFmpeg's decoder reads it: CC; 00 00 end of line; 00 0L / 00 4L LL zeros;
// 00 8L CC / 00 CL LL CC colour CC.
std::vector<std::uint8_t> decodeRle(const Bytes& code, int width, int height)
{
    // For width 4, the code 02 00 03 00 00 gives one pixel of colour 2, a run of three zeros, then
    // an end of line with x at 4.
    std::vector<std::uint8_t> pixels;
    std::size_t at = 0;
    int lines = 0;
    int x = 0;
    while (at < code.size()) {
        std::uint8_t colour = code[at++];
        int run = 1;
        if (colour == 0) {
            if (at >= code.size()) {
                ADD_FAILURE() << "RLE ends inside a code";
                break;
            }
            const std::uint8_t flags = code[at++];
            // The low six bits are the whole run length, or its high part when 0x40 is set. The
            // extra length byte must be read before the colour byte: 00 C1 04 05 is 1 << 8 | 4 =
            // 260 pixels of colour 5.
            run = flags & 0x3F;
            if (flags & 0x40) {
                run = run << 8 | code.at(at++);
            }
            colour = (flags & 0x80) ? code.at(at++) : 0;
            if (run == 0) {
                // Tested for equality, so a line that is too long fails as well. Resetting x lets
                // the next line be judged on its own.
                EXPECT_EQ(x, width) << "line " << lines << " ends early";
                x = 0;
                ++lines;
                continue;
            }
        }
        pixels.insert(pixels.end(), static_cast<std::size_t>(run), colour);
        x += run;
    }
    // Lines are counted by their end-of-line codes, so the last line needs one too.
    EXPECT_EQ(lines, height) << "lines in the object";
    EXPECT_EQ(pixels.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    return pixels;
}

char hexDigit(int value)
{
    // The mask keeps the lookup inside the sixteen digits; an index above 15 shows as its low
    // digit, so 18 gives 2.
    return "0123456789ABCDEF"[value & 15];
}

} // namespace

std::vector<PgsSet> readPgs(const Bytes& file)
{
    std::vector<PgsSet> sets;
    std::optional<PgsSet> open;
    // Lives outside the loop because the run-length data of one object can be spread over several
    // segments.
    Bytes code;
    std::size_t at = 0;
    while (at < file.size()) {
        // The header takes 13 bytes: two letters, four bytes each of PTS and DTS, one of type and
        // two of size. The length is tested first so that the letters are not read past the end.
        if (file.size() - at < 13 || file[at] != 'P' || file[at + 1] != 'G') {
            ADD_FAILURE() << "no segment header at " << at;
            break;
        }
        const std::uint32_t pts = be32(file, at + 2);
        EXPECT_EQ(be32(file, at + 6), 0u) << "DTS at " << at;
        const std::uint8_t type = file[at + 10];
        const std::size_t size = static_cast<std::size_t>(be16(file, at + 11));
        const std::size_t body = at + 13;
        // Written as a subtraction from the file size, which cannot wrap because the header check
        // has shown that `body` is within the file.
        if (file.size() - body < size) {
            ADD_FAILURE() << "segment at " << at << " runs past the end";
            break;
        }
        const Bytes b(file.begin() + static_cast<std::ptrdiff_t>(body),
                      file.begin() + static_cast<std::ptrdiff_t>(body + size));
        if (type == 0x16) {
            EXPECT_FALSE(open) << "PCS at " << at << " inside a set";
            // If a set is still open, its contents are discarded here after the failure is
            // reported.
            open.emplace();
            open->offset = static_cast<std::int64_t>(at);
            open->pts = pts;
            EXPECT_EQ(be16(b, 0), 1920);
            EXPECT_EQ(be16(b, 2), 1080);
            open->frameRate = b[4];
            open->number = be16(b, 5);
            open->state = b[7];
            open->paletteUpdate = b[8] == 0x80;
            EXPECT_EQ(b[9], 0) << "palette id";
            // The composition takes 11 bytes without an object and 8 more for one object. A count
            // above one is held to 19 bytes as well, so a longer segment listing several objects
            // fails here.
            EXPECT_EQ(size, b[10] == 0 ? 11u : 19u) << "PCS size";
            if (b[10] == 1) {
                EXPECT_EQ(be16(b, 11), 0) << "object id";
                EXPECT_EQ(b[13], 0) << "window id";
                open->placement = PgsSet::Placement{be16(b, 15), be16(b, 17), b[14] == 0x40};
            }
        } else if (!open) {
            ADD_FAILURE() << "segment " << int{type} << " at " << at << " outside a set";
        } else {
            EXPECT_EQ(pts, open->pts) << "PTS of segment " << int{type} << " at " << at;
            if (type == 0x17) {
                EXPECT_EQ(b[0], 1) << "window count";
                // Byte 1 is skipped; position and size start at byte 2.
                open->window = PgsSet::Rect{be16(b, 2), be16(b, 4), be16(b, 6), be16(b, 8)};
            } else if (type == 0x14) {
                open->paletteVersion = b[1];
                // Entries of five bytes follow two leading bytes: a body of 12 yields entries at 2
                // and 7. Leftover bytes too few for an entry are ignored.
                for (std::size_t e = 2; e + 5 <= b.size(); e += 5) {
                    open->palette.push_back({b[e], b[e + 1], b[e + 2], b[e + 3], b[e + 4]});
                }
            } else if (type == 0x15) {
                const std::uint8_t sequence = b[3];
                std::size_t data = 4;
                // 0x80 marks the first fragment and 0x40 the last, so C0 is an object in a single
                // segment. The first one carries length and dimensions, which puts its data at
                // byte 11 instead of 4. The length is used just to reserve space.
                if (sequence & 0x80) {
                    code.clear();
                    const std::size_t length =
                        static_cast<std::size_t>(b[4]) << 16 | static_cast<std::size_t>(be16(b, 5));
                    open->objectWidth = be16(b, 7);
                    open->objectHeight = be16(b, 9);
                    data = 11;
                    code.reserve(length);
                }
                code.insert(code.end(), b.begin() + static_cast<std::ptrdiff_t>(data), b.end());
                // Decoding waits for the last fragment, since a run-length code may be split
                // between two segments.
                if (sequence & 0x40) {
                    open->pixels = decodeRle(code, open->objectWidth, open->objectHeight);
                }
            } else if (type == 0x80) {
                // Added before the set is copied, so that the returned list of types includes END.
                open->types.push_back(type);
                sets.push_back(*open);
                open.reset();
                at = body + size;
                continue;
            } else {
                ADD_FAILURE() << "unknown segment type " << int{type} << " at " << at;
            }
        }
        if (open) {
            open->types.push_back(type);
        }
        at = body + size;
    }
    // Such a set is reported but not returned, because sets are stored at END.
    EXPECT_FALSE(open) << "a set without END at the end of the file";
    return sets;
}

std::string describe(const PgsSet& set)
{
    std::string text = std::to_string(set.pts);
    auto rect = [](int x, int y, int w, int h) {
        return " " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
               std::to_string(h);
    };
    auto palette = [&] {
        std::string entries = " [";
        for (const PgsSet::Entry& entry : set.palette) {
            char one[24];
            // The text starts as a space and a bracket, two characters, so the first entry gets no
            // separator.
            std::snprintf(one, sizeof one, "%s%X=%02X%02X%02X/%02X", entries.size() > 2 ? " " : "",
                          entry.index, entry.y, entry.cr, entry.cb, entry.alpha);
            entries += one;
        }
        return entries + "]";
    };
    // Tested before the placement, so a palette update that also places an object is described by
    // its palette alone. A version of -1 means the set had no palette segment.
    if (set.paletteUpdate) {
        text += " palette v" + std::to_string(set.paletteVersion.value_or(-1)) + palette();
    } else if (set.placement) {
        text += set.placement->forced ? " show forced" : " show";
        text += rect(set.placement->x, set.placement->y, set.objectWidth, set.objectHeight);
        if (!set.window || set.window->x != set.placement->x || set.window->y != set.placement->y ||
            set.window->width != set.objectWidth || set.window->height != set.objectHeight) {
            // Without a window segment the word stands alone, with no rectangle after it.
            text += " window";
            if (set.window) {
                text += rect(set.window->x, set.window->y, set.window->width, set.window->height);
            }
        }
        text += palette() + " ";
        for (std::size_t i = 0; i < set.pixels.size(); ++i) {
            // A bar goes before each pixel that starts a new line, except the first: 28 pixels at
            // width 14 get one bar, before pixel 14.
            if (i > 0 && i % static_cast<std::size_t>(set.objectWidth) == 0) {
                text += "|";
            }
            text += hexDigit(set.pixels[i]);
        }
    } else {
        text += " clear";
        if (set.window) {
            text += rect(set.window->x, set.window->y, set.window->width, set.window->height);
        }
    }
    // An epoch starts with a picture; updates and clears are normal compositions.
    const std::uint8_t usual = set.placement && !set.paletteUpdate ? 0x80 : 0x00;
    // A picture in state 80 adds nothing, while a picture in state 40 ends in " state 40" and a
    // clear in state 80 ends in " state 80".
    if (set.state != usual) {
        char state[16];
        std::snprintf(state, sizeof state, " state %02X", set.state);
        text += state;
    }
    return text;
}

std::vector<std::string> describe(const std::vector<PgsSet>& sets)
{
    std::vector<std::string> lines;
    for (const PgsSet& set : sets) {
        lines.push_back(describe(set));
    }
    return lines;
}

} // namespace korvald::test
