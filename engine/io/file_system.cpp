/*
 * Puts std::filesystem behind UTF-8 strings: each query converts its path with filesystemPath()
 * and takes an error_code, so that a failed look becomes part of the answer, while removeFile()
 * turns a failure into an Error.
 */
#include "engine/io/file_system.h"

#include <system_error>

#include "engine/io/errors.h"

namespace korvald {

std::filesystem::path filesystemPath(const std::string& path)
{
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string utf8Path(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

PathKind pathKind(const std::string& path)
{
    std::error_code error;
    const std::filesystem::file_status status =
        std::filesystem::status(filesystemPath(path), error);
    if (std::filesystem::is_directory(status)) {
        return PathKind::Folder;
    }
    // The type alone decides. Without permission status() gives file_type::none, which is not
    // not_found and so ends as Other.
    return status.type() == std::filesystem::file_type::not_found ? PathKind::Missing
                                                                  : PathKind::Other;
}

bool nameTaken(const std::string& path)
{
    std::error_code error;
    return std::filesystem::symlink_status(filesystemPath(path), error).type() !=
           std::filesystem::file_type::not_found;
}

std::optional<std::int64_t> fileSize(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(filesystemPath(path), error);
    if (error) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(size);
}

void removeFile(const std::string& path)
{
    std::error_code error;
    std::filesystem::remove(filesystemPath(path), error);
    // remove() reports a name that is already gone by returning false, not through `error`, so
    // that case passes.
    if (error) {
        throw Error("Cannot delete file \"" + path + "\": " + error.message());
    }
}

} // namespace korvald
