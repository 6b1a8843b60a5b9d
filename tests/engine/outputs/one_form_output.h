#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/io/files.h"
#include "engine/outputs/subtitle_output.h"

namespace korvald::test {

// The subtitle output a Demux makes for one form alone, writing (or replacing) `path`.
inline SubtitleOutput supOnly(const std::string& path, std::uint8_t substreamId)
{
    return SubtitleOutput(SubtitleFiles{OutputFile(path), std::nullopt}, substreamId);
}

inline SubtitleOutput pgsOnly(const std::string& path, std::uint8_t substreamId,
                              PgsConversionOptions options = {})
{
    return SubtitleOutput(SubtitleFiles{std::nullopt, OutputFile(path)}, substreamId, options);
}

} // namespace korvald::test
