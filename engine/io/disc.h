#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvald {

// One entry of a folder on a disc, named as the disc spells it.
struct DiscEntry {
    std::string name;
    bool folder = false;
    std::int64_t size = 0; // bytes; 0 for a folder
};

// An HD DVD as Korvald reads it: a folder holding ADV_OBJ/ and HVDVD_TS/, or a disc image. Paths
// on the disc are absolute from its root and use '/' ("/HVDVD_TS/FEATURE_1.EVO").
class Disc {
public:
    virtual ~Disc() = default;

    // What output names start with: an image's volume identifier, else the disc folder's name.
    virtual std::string label() const = 0;

    // The entries of the folder `path` ("/" or "/ADV_OBJ"), in the order the disc lists them.
    // Throws Error when the folder is missing or cannot be read.
    virtual std::vector<DiscEntry> list(const std::string& path) const = 0;

    // The name under which the rest of Korvald opens the file `path` of this disc, with
    // SourceFile and every other reader of input files: a plain file path for a folder, the
    // image form "<image>:<path>" for an image.
    virtual std::string sourcePath(const std::string& path) const = 0;
};

// `path` as the disc spells it: the exact name when it exists, else the one entry of each folder
// that matches it without regard to case (`note` then says which name was taken). None when a
// part of the path is missing or two entries match alike.
std::optional<std::string> findOnDisc(const Disc& disc, const std::string& path,
                                      std::string* note = nullptr);

// The disc at `location`: a folder holding ADV_OBJ/ and HVDVD_TS/, such a folder's HVDVD_TS or
// ADV_OBJ folder, or a disc image file. Throws Error with a message naming `location` otherwise.
std::unique_ptr<Disc> openDisc(const std::string& location);

} // namespace korvald
