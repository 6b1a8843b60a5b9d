// A stand-in for MKVToolNix's mkvmerge.exe in the Windows tests, where no shell script can stand
// in: it answers --version as mkvmerge 74 does; for `@FILE` it copies the option file it was
// given to the file KORVALD_FAKE_MKVMERGE_SEEN names, opens the --output the option file names
// exactly as mkvmerge.exe does (read and write, shared for reading alone, created always) and
// writes the start of a Matroska file into it, and reports the mux done.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// An empty EBML header and an empty segment.
const char kMkv[] = "\x1A\x45\xDF\xA3\x80\x18\x53\x80\x67\x80";

// The value after "--output" in a JSON array of strings as Korvald writes it (no spaces; only
// '\\' and '"' escaped in a path).
std::string outputOf(const std::string& options)
{
    const std::string key = "\"--output\",\"";
    const std::size_t at = options.find(key);
    if (at == std::string::npos) {
        return {};
    }
    std::string value;
    for (std::size_t i = at + key.size(); i < options.size() && options[i] != '"'; ++i) {
        if (options[i] == '\\' && i + 1 < options.size()) {
            ++i;
        }
        value += options[i];
    }
    return value;
}

bool writeMkv(const std::string& path)
{
    const unsigned long size = sizeof kMkv - 1;
#ifdef _WIN32
    const int length = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), length);
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("#GUI#error cannot open %s: Windows error %lu\n", path.c_str(), GetLastError());
        return false;
    }
    DWORD written = 0;
    const bool good = WriteFile(file, kMkv, size, &written, nullptr) && written == size;
    CloseHandle(file);
    return good;
#else
    const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (file < 0) {
        std::printf("#GUI#error cannot open %s\n", path.c_str());
        return false;
    }
    const bool good = ::write(file, kMkv, size) == static_cast<ssize_t>(size);
    ::close(file);
    return good;
#endif
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::puts("mkvmerge v74.0.0 ('You Oughta Know') 64-bit");
        return 0;
    }
    if (argc != 2 || argv[1][0] != '@') {
        std::puts("#GUI#error the stand-in takes --version or @FILE");
        return 2;
    }
    std::ifstream in(argv[1] + 1, std::ios::binary);
    const std::string options((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        std::puts("#GUI#error cannot read the option file");
        return 2;
    }
    if (const char* seen = std::getenv("KORVALD_FAKE_MKVMERGE_SEEN")) {
        std::ofstream out(seen, std::ios::binary);
        if (!(out << options)) {
            std::puts("#GUI#error cannot copy the option file");
            return 2;
        }
    }
    if (!writeMkv(outputOf(options))) {
        return 2;
    }
    std::puts("#GUI#progress 100%");
    return 0;
}
