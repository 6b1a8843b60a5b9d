#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/stream_builder.h"

namespace korvald::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The full path of `name` inside the folder, as the core takes paths.
    std::string file(const std::string& name) const;
    // Writes `bytes` to `name` (replacing it) and returns its full path.
    std::string write(const std::string& name, const Bytes& bytes) const;
    std::string write(const std::string& name, const std::string& bytes) const;
    // A file of `size` zero bytes, made sparse where the file system allows.
    std::string sparse(const std::string& name, std::int64_t size) const;

private:
    std::filesystem::path path_;
};

// The whole file; readFile throws when it cannot be read, readText gives an empty text.
Bytes readFile(const std::string& path);
std::string readText(const std::filesystem::path& path);

// The names of the entries of `folder`, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder);

// A UTF-8 name as a path, and back: on Windows std::filesystem takes a std::string in the ANSI
// code page, where names outside it are lost.
std::filesystem::path pathFromUtf8(const std::string& name);
std::string utf8FromPath(const std::filesystem::path& path);

// Points XDG_CONFIG_HOME at a folder of this process for as long as the process runs, so no
// test reads or writes a real user's settings.
void useTemporaryConfigHome();

} // namespace korvald::test
