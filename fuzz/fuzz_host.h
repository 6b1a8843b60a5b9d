#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/host.h"

// Quiet stand-ins for the front end's seams, and a file the targets can hand to the jobs.
namespace korvald::fuzz {

class LogReporter : public Reporter {
public:
    void log(const std::string& line) override { lines.push_back(line); }
    void slog(const std::string&, std::uint8_t) override {}
    void ProcessMessages() override {}
    void Refresh() override {}

    std::vector<std::string> lines;
};

class NoOptions : public Options {
public:
    bool fastCheck() const override { return false; }
    bool continueOnSecond() const override { return false; }
    std::string workdir() const override { return {}; }
    std::string videoExt() const override { return "mpv"; }
    std::string audioExt() const override { return "mpa"; }
};

class NoControls : public JobControls {
public:
    void setButtonEnabled(JobButton, bool) override {}
    void showPage(int) override {}
    void jobRunning(bool) override {}
};

class FixedClock : public Clock {
public:
    double now() override { return 46000.5; }
    std::string formatLongTime(double) override { return "0:00:00"; }
};

class NoQuestion : public Question {
public:
    bool askYesNo(const std::string&) override { return false; }
};

// A file in memory (memfd) that holds the current input; path() names it for SourceFile.
class InputFile {
public:
    InputFile();
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    void fill(const std::uint8_t* data, std::size_t size);
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

} // namespace korvald::fuzz
