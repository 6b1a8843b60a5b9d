/*
 * Gives tests a folder of their own that goes away with its TempDir object, and helpers to write,
 * read and list files. Names and full paths travel as UTF-8 strings and become fs::path just
 * before the filesystem is used. Files are opened in binary mode, so bytes and line ends stay as
 * they are on every platform.
 */
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace korvald::test {

namespace fs = std::filesystem;

// The core takes names as UTF-8; std::filesystem reads a plain std::string in the ANSI code page
// on Windows, so names cross over as char8_t.
fs::path pathFromUtf8(const std::string& name)
{
    return fs::path(std::u8string(name.begin(), name.end()));
}

std::string utf8FromPath(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

TempDir::TempDir()
{
    // Random names, as mkdtemp makes them (which Windows has not); create_directory fails on
    // a name that is taken, so no two tests share a folder.
    static std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate =
            fs::temp_directory_path() / ("korvald-test-" + std::to_string(random() % 1000000000));
        std::error_code error;
        // Returns false without an error when the folder exists already, and then another name is
        // tried. A real error, such as a missing temporary directory, would meet the next name
        // too, so it ends the search at once.
        if (fs::create_directory(candidate, error)) {
            path_ = candidate;
            return;
        }
        if (error) {
            throw std::system_error(error, "create_directory");
        }
    }
    throw std::runtime_error("no free name for a temporary folder");
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const
{
    // Only joins the names and creates nothing. An absolute `name` would replace the folder.
    return utf8FromPath(path_ / pathFromUtf8(name));
}

std::string TempDir::write(const std::string& name, const Bytes& bytes) const
{
    const std::string full = file(name);
    std::ofstream out(pathFromUtf8(full), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Also catches a failed open, since writing to a stream that is not open leaves it failed.
    if (!out)
        throw std::runtime_error("cannot write " + full);
    return full;
}

std::string TempDir::sparse(const std::string& name, std::int64_t size) const
{
    // resize_file needs an existing file. The added length reads as zeros; whether it takes up
    // disk space is the filesystem's choice. `size` must not be negative, as the cast would make
    // it huge.
    const std::string full = write(name, Bytes{});
    fs::resize_file(pathFromUtf8(full), static_cast<std::uintmax_t>(size));
    return full;
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const
{
    return write(name, Bytes(bytes.begin(), bytes.end()));
}

std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string here, whereas readFile throws.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    // Lists files and folders of this level only. The iterator's order is unspecified, hence the
    // sort, which makes results comparable.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(utf8FromPath(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

Bytes readFile(const std::string& path)
{
    std::ifstream in(pathFromUtf8(path), std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void useTemporaryConfigHome()
{
    // Static, so that the folder lasts until the program ends and repeated calls set the same one.
    // Call this before the code under test reads the variable.
    static TempDir home;
#ifdef _WIN32
    _putenv_s("XDG_CONFIG_HOME", utf8FromPath(home.path()).c_str());
#else
    setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
#endif
}

} // namespace korvald::test
