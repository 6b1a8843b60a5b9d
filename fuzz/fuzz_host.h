#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/stream/host.h"
#include "tests/support/quiet_host.h"

// A file the targets can hand to the jobs; the quiet seams are in tests/support/quiet_host.h.
namespace korvald::fuzz {

// A file in memory (memfd) that holds the current input; path() names it for SourceFile.
class InputFile {
public:
    InputFile();
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    void fill(const std::uint8_t* data, std::size_t size);
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

} // namespace korvald::fuzz
