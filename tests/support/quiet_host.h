#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/stream/host.h"

// Stand-ins for the front end's seams that do nothing and answer the same way every time, for
// the benchmark, the fuzz targets and tests that do not look at these seams. No test framework
// in here, so every kind of program can use it.

namespace korvald::test {

// Keeps the log lines; drops everything else.
class QuietReporter : public Reporter {
public:
    void log(const std::string& line) override { lines.push_back(line); }
    void slog(const std::string&, StatusKind) override {}
    void ProcessMessages() override {}
    void Refresh() override {}

    std::vector<std::string> lines;
};

// The design options with fast check and the continuation off.
class DefaultOptions : public Options {
public:
    bool fastCheck() const override { return false; }
    bool continueOnSecond() const override { return false; }
    std::string workdir() const override { return {}; }
    std::string videoExt() const override { return "mpv"; }
    std::string audioExt() const override { return "mpa"; }
    bool delayNames() const override { return false; }
    ChapterFiles chapterFiles() const override { return ChapterFiles::None; }
    ChapterClock chapterClock() const override { return ChapterClock::Film; }
    bool codecExt() const override { return false; }
    bool lpcmWav() const override { return false; }
    bool makeMkv() const override { return false; }
    SubtitleForms subtitleForms() const override { return SubtitleForms::Sup; }
};

class QuietControls : public JobControls {
public:
    void setAvailable(Job, bool) override {}
    void setCancellable(bool) override {}
    void focus(Focus) override {}
    void jobRunning(bool) override {}
};

class StillClock : public Clock {
public:
    double now() override { return 46000.5; }
    std::string formatLongTime(double) override { return "0:00:00"; }
};

class NoQuestion : public Question {
public:
    bool askYesNo(const std::string&) override { return false; }
    bool confirmReplace(const std::string&) override { return false; }
    bool confirmEncrypted(const std::string&) override { return false; }
};

} // namespace korvald::test
