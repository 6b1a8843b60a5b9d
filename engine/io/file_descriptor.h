#pragma once

#include <cstdint>

namespace korvald {

#ifdef _WIN32
// A Windows HANDLE, held without bringing <windows.h> to every file that holds one.
using NativeHandle = void*;
// INVALID_HANDLE_VALUE, which CreateFileW returns on failure.
inline const NativeHandle kNoHandle =
    reinterpret_cast<NativeHandle>(static_cast<std::intptr_t>(-1));
#else
using NativeHandle = int;
constexpr NativeHandle kNoHandle = -1;
#endif

// Closes `handle` and says how: 0, or the system's error code of a failed close (a late write
// error on some file systems). On POSIX EINTR counts as closed, as on Linux the descriptor is
// gone either way.
int closeNativeHandle(NativeHandle handle) noexcept;

// Owns one open file (a descriptor on POSIX, a handle on Windows) and closes it when it goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(NativeHandle fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    NativeHandle get() const { return fd_; }
    bool isOpen() const { return fd_ != kNoHandle; }
    explicit operator bool() const { return isOpen(); }

    NativeHandle release() noexcept
    {
        const NativeHandle fd = fd_;
        fd_ = kNoHandle;
        return fd;
    }

    // Closes without a word: for clean-up, where the first error has been reported already.
    void reset(NativeHandle fd = kNoHandle) noexcept
    {
        if (isOpen()) {
            closeNativeHandle(fd_);
        }
        fd_ = fd;
    }

    // Closes and says how: 0, or the system's error code (see closeNativeHandle).
    int close() noexcept
    {
        const NativeHandle fd = release();
        return fd == kNoHandle ? 0 : closeNativeHandle(fd);
    }

private:
    NativeHandle fd_ = kNoHandle;
};

} // namespace korvald
