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

// The reason a system call gave, from its error code: errno on POSIX, GetLastError() on
// Windows. Windows codes that the C library has a twin for read as that twin
// (ERROR_FILE_NOT_FOUND as "No such file or directory"), so the common messages are the same
// on both systems; any other code reads as the system's own text, without its final full stop.
std::string systemMessage(int code);

// "Cannot <verb> file "<path>": <systemMessage(code)>"
[[noreturn]] void throwSystemFileError(const char* verb, const std::string& path, int code);

} // namespace korvald
