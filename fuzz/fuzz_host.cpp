/*
 * Keeps one anonymous memory file open for the object's lifetime and rewrites it on each fill(),
 * so the path stays the same from input to input.
 */
#include "fuzz/fuzz_host.h"

#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace korvald::fuzz {

InputFile::InputFile()
{
    fd_ = ::memfd_create("korvald-fuzz", MFD_CLOEXEC);
    if (fd_ < 0)
        std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

InputFile::~InputFile()
{
    ::close(fd_);
}

void InputFile::fill(const std::uint8_t* data, std::size_t size)
{
    // Without emptying first, a shorter input would keep the tail of a longer earlier one.
    if (::ftruncate(fd_, 0) != 0)
        std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
        if (put <= 0)
            std::abort();
        done += static_cast<std::size_t>(put);
    }
}

} // namespace korvald::fuzz
