#pragma once

#include <stdexcept>
#include <string>

namespace korvald {

// Every failure the program reports is one of these. The message is complete and shown as is:
// it names the file and carries the system's reason, e.g.
//   Cannot open file "/media/x/FEATURE_1.EVO": No such file or directory
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// "Cannot <verb> file "<path>": <strerror(errnum)>"
[[noreturn]] void throwFileError(const char* verb, const std::string& path, int errnum);

} // namespace korvald
