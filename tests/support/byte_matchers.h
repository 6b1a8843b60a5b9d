/*
 * Compares two byte buffers in a GoogleMock assertion and, when they differ, explains the mismatch
 * by size and first differing offset.
 */
#pragma once

#include <algorithm>
#include <cstdio>

#include <gmock/gmock.h>

#include "tests/support/stream_builder.h"

namespace korvald::test {

// Equal bytes; on a mismatch says where the first difference lies and what each side holds.
MATCHER_P(SameBytes, expected, "")
{
    const Bytes& actual = arg;
    const Bytes& want = expected;
    // Bounded by the shorter buffer, so neither is read past its end. If `at` reaches `common`,
    // one buffer is the start of the other: 8 matching bytes against 10 report equal up to offset
    // 8.
    const std::size_t common = std::min(actual.size(), want.size());
    const auto diff = std::mismatch(actual.begin(), actual.begin() + common, want.begin());
    const std::size_t at = static_cast<std::size_t>(diff.first - actual.begin());
    if (at == common && actual.size() == want.size())
        return true;
    *result_listener << actual.size() << " bytes, expected " << want.size();
    if (at < common) {
        char text[96];
        std::snprintf(text, sizeof text, "; first difference at offset %zu: %02X, expected %02X",
                      at, actual[at], want[at]);
        *result_listener << text;
    } else {
        *result_listener << "; equal up to offset " << common;
    }
    return false;
}

} // namespace korvald::test
