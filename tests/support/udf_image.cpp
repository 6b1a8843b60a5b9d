#include "tests/support/udf_image.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "tests/support/disc_fixture.h"

namespace korvald::test {

namespace fs = std::filesystem;

namespace {

// The text in single quotes for sh.
std::string shellQuoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Runs `command` under sh with its output and errors in `output`; its exit status.
int run(const std::string& command, std::string& output)
{
    const fs::path log = fs::temp_directory_path() / ("korvald-udf-" + std::to_string(::getpid()) + ".log");
    const int status = std::system((command + " >" + shellQuoted(log.string()) + " 2>&1").c_str());
    std::ifstream in(log, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    output = text.str();
    fs::remove(log);
    return status;
}

} // namespace

bool haveUdfTools(std::string& why)
{
    for (const char* tool : {"newfs_udf", "udfclient"}) {
        if (!onPath(tool)) {
            why = std::string(tool) + " is not installed (Debian package udfclient)";
            return false;
        }
    }
    return true;
}

bool makeUdfImage(const std::string& image, const std::string& source,
                  const std::vector<std::string>& folders, std::string& why,
                  const std::string& volume)
{
    if (!haveUdfTools(why)) {
        return false;
    }
    std::uintmax_t bytes = 0;
    for (const std::string& folder : folders) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(source) / folder)) {
            if (entry.is_regular_file()) {
                bytes += entry.file_size();
            }
        }
    }
    // udfclient wants room beyond the data: this much has always been enough.
    const std::uintmax_t sectors = (bytes + 2047) / 2048 + 16384;
    fs::remove(image);
    std::string output;
    const std::string format = "newfs_udf -b 2048 -s " + std::to_string(sectors) + " -P " +
                               shellQuoted(volume) + " -L " + shellQuoted(volume) + " " + shellQuoted(image);
    if (run(format, output) != 0) {
        why = format + " failed:\n" + output;
        return false;
    }
    // The root of udfclient's view holds one folder, "<volume set>:<primary>:<logical>:fileset",
    // whose first part is new for each image.
    const std::string client = "udfclient -W -b 2048 " + shellQuoted(fs::absolute(image).string());
    if (run("printf 'ls\\nquit\\n' | " + client, output) != 0) {
        why = "udfclient cannot list " + image + ":\n" + output;
        return false;
    }
    std::string fileset;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const auto end = line.rfind(":fileset");
        if (end != std::string::npos && end + 8 == line.size()) {
            fileset = line.substr(line.find_last_of(" \t") + 1);
            break;
        }
    }
    if (fileset.empty()) {
        why = "udfclient shows no fileset in " + image + ":\n" + output;
        return false;
    }
    // udfclient splits its commands at spaces, so the source folder is its working folder
    // rather than the argument of an "lcd".
    std::string script = "cd " + fileset + "\\nmput";
    for (const std::string& folder : folders) {
        script += " " + folder;
    }
    script += "\\nquit\\n";
    if (run("cd " + shellQuoted(source) + " && printf " + shellQuoted(script) + " | " + client,
            output) != 0 ||
        output.find("No space left") != std::string::npos) {
        why = "udfclient cannot copy into " + image + ":\n" + output;
        return false;
    }
    return true;
}

} // namespace korvald::test
