#pragma once

#include <string>
#include <vector>

// UDF disc images made without mounting, with udftools' newfs_udf and udfclient: UDF 2.01
// images with 2048-byte blocks, as the Linux tools make them.

namespace korvald::test {

// Whether newfs_udf and udfclient are there; `why` says what is missing otherwise.
bool haveUdfTools(std::string& why);

// Makes the image `image` (replaced when it exists) with the volume name `volume`, holding the
// folders `folders` of `source` with everything in them. False, with `why`, when a tool fails or
// udfclient reports that the image ran out of room (it exits 0 then).
bool makeUdfImage(const std::string& image, const std::string& source,
                  const std::vector<std::string>& folders, std::string& why,
                  const std::string& volume = "TESTDISC");

} // namespace korvald::test
