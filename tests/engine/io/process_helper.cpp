// A program for the process runner's tests on Windows, where no POSIX shell is at hand: it does
// what its arguments say, in order.
//   out TEXT   writes TEXT to standard output ("\n", "\r", "\t" and "\\" read as escapes)
//   err TEXT   the same to standard error
//   args       writes each argument after it between '[' and ']', one a line, and stops
//   stdin      writes "stdin N", N being the bytes standard input gave
//   flood N    writes N bytes "x" and then "\n" to standard output
//   sleep MS   waits
//   exit N     ends with exit code N

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>
#endif

namespace {

std::string unescaped(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

void put(std::FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv, argv + argc);
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    // The arguments as UTF-8, from the wide command line.
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    args.clear();
    for (int i = 0; i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
        text.resize(static_cast<std::size_t>(size) - 1);
        args.push_back(text);
    }
    LocalFree(wide);
#endif
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& action = args[i];
        const std::string value = i + 1 < args.size() ? args[i + 1] : std::string();
        if (action == "out") {
            put(stdout, unescaped(value));
            ++i;
        } else if (action == "err") {
            put(stderr, unescaped(value));
            ++i;
        } else if (action == "args") {
            for (std::size_t k = i + 1; k < args.size(); ++k) {
                put(stdout, "[" + args[k] + "]\n");
            }
            return 0;
        } else if (action == "stdin") {
            std::size_t total = 0;
            char buffer[4096];
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) {
                total += got;
            }
            put(stdout, "stdin " + std::to_string(total) + "\n");
        } else if (action == "flood") {
            put(stdout, std::string(std::stoul(value), 'x') + "\n");
            ++i;
        } else if (action == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(value)));
            ++i;
        } else if (action == "exit") {
            return std::stoi(value);
        } else {
            put(stderr, "process_helper: unknown action " + action + "\n");
            return 99;
        }
    }
    return 0;
}
