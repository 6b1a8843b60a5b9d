// Loads window settings files of many values, as a hand-edited or hostile Korvald.reg may hold:
//   korvald_bench_settings [VALUES]   (default 100000, about 2.4 MB)
// Prints the time parseRegFile takes over the whole text, and the time the store takes to open
// the key from a file of that text and from one cut to just under 1 MiB. Each is the median of
// five runs.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings/file_settings_store.h"
#include "app/settings/regedit_format.h"
#include "app/settings/settings_store.h"

namespace {

using namespace korvald;

constexpr const char* kKeyName = "HKEY_CURRENT_USER\\Software\\Brindlewick\\Korvald";

std::string settingsText(int values, std::size_t limit)
{
    std::string text = std::string("REGEDIT4\n\n[") + kKeyName + "]\n";
    for (int i = 0; i < values; ++i) {
        const std::string line = "\"Value" + std::to_string(i) + "\"=\"text\"\n";
        if (text.size() + line.size() > limit)
            break;
        text += line;
    }
    return text;
}

double medianMilliseconds(const std::function<void()>& run)
{
    std::vector<double> times;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double openKeyMilliseconds(const std::string& text, std::size_t& values)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("korvald-bench-settings-" + std::to_string(std::rand()));
    std::filesystem::create_directories(folder / "Brindlewick");
    std::ofstream(folder / "Brindlewick" / "Korvald.reg", std::ios::binary) << text;
    std::ostringstream diagnostics;
    FileSettingsStore store(folder.string(), diagnostics);
    const double time = medianMilliseconds([&] {
        auto key = store.openKey(kKorvaldKey, false);
        values = key ? 1 : 0;
    });
    std::filesystem::remove_all(folder);
    return time;
}

} // namespace

int main(int argc, char** argv)
{
    const int values = argc > 1 ? std::atoi(argv[1]) : 100000;
    const std::string whole = settingsText(values, std::string::npos);
    std::size_t parsed = 0;
    const double parse = medianMilliseconds([&] { parsed = parseRegFile(whole, kKeyName).size(); });
    std::printf("parseRegFile: %zu values, %zu bytes: %.1f ms\n", parsed, whole.size(), parse);

    std::size_t opened = 0;
    const double large = openKeyMilliseconds(whole, opened);
    std::printf("openKey of the %zu-byte file: %.1f ms (%s)\n", whole.size(), large,
                opened ? "loaded" : "not loaded");
    const std::string underLimit = settingsText(values, 1024 * 1024);
    const double small = openKeyMilliseconds(underLimit, opened);
    std::printf("openKey of the %zu-byte file: %.1f ms (%s)\n", underLimit.size(), small,
                opened ? "loaded" : "not loaded");
    return 0;
}
