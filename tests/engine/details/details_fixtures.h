#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/stream_details.h"

namespace korvald {

// Prints the whole result, fields included, when an expectation on it fails.
void PrintTo(const StreamDetails& details, std::ostream* os);

} // namespace korvald

namespace korvald::test {

using Bytes = std::vector<std::uint8_t>;

// A file of tests/engine/data/details: real streams cut to a few frames.
Bytes detailsFixture(const std::string& name);

// `header` followed by zeros up to `size` bytes: a frame whose body does not matter.
Bytes padded(std::initializer_list<std::uint8_t> header, std::size_t size);

void append(Bytes& to, const Bytes& from);

const DetailField* findField(const StreamDetails& details, const std::string& name);
std::optional<std::int64_t> intField(const StreamDetails& details, const std::string& name);
std::optional<std::string> textField(const StreamDetails& details, const std::string& name);

} // namespace korvald::test
