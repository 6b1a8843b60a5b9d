/*
 * Words a file failure and throws it as an Error, taking the reason from strerror() for errno
 * values and from systemMessage() for system codes.
 */
#include "engine/io/errors.h"

#include <cstring>

namespace korvald {

void throwFileError(const char* verb, const std::string& path, int errnum)
{
    throw Error(std::string("Cannot ") + verb + " file \"" + path + "\": " + std::strerror(errnum));
}

void throwSystemFileError(const char* verb, const std::string& path, int code)
{
    throw Error(std::string("Cannot ") + verb + " file \"" + path + "\": " + systemMessage(code));
}

} // namespace korvald
