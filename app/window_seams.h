#pragma once

#include <QString>
#include <array>
#include <string>

#include "engine/stream/host.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

class TfMain;

namespace korvald::app {

// Texts that came from files, shown verbatim in a button or check-box caption, where Qt would
// take a single '&' for an accelerator mark.
QString captionText(const std::string& text);

class WindowReporter : public Reporter {
public:
    explicit WindowReporter(TfMain& window) : window_(window) {}
    void log(const std::string& line) override;
    void slog(const std::string& text, StatusKind kind) override;
    void ProcessMessages() override;
    void Refresh() override;

private:
    TfMain& window_;
};

// The 40 check boxes. The labels are kept here as the core wrote them; the boxes only show a
// converted copy and are never read back.
class WindowEntries : public StreamEntries {
public:
    WindowEntries();
    // Takes the boxes; each one's tool tip at this moment is its family's hint.
    void attach(const std::array<QCheckBox*, kEntryCount>& boxes);

    std::string label(int entry) const override { return labels_[entry]; }
    void setLabel(int entry, const std::string& label) override;
    bool enabled(int entry) const override { return enabled_[entry]; }
    void setEnabled(int entry, bool enabled) override;
    bool checked(int entry) const override;
    std::string details(int entry) const override { return details_[entry]; }
    void setDetails(int entry, const std::string& text) override;

private:
    std::array<QCheckBox*, kEntryCount> boxes_{};
    std::array<std::string, kEntryCount> labels_;
    std::array<std::string, kEntryCount> details_;
    std::array<QString, kEntryCount> hints_;
    std::array<bool, kEntryCount> enabled_{};
};

class WindowOptions : public Options {
public:
    explicit WindowOptions(TfMain& window) : window_(window) {}
    bool fastCheck() const override;
    bool continueOnSecond() const override;
    std::string workdir() const override;
    std::string videoExt() const override;
    std::string audioExt() const override;
    bool delayNames() const override;
    ChapterFiles chapterFiles() const override;
    ChapterClock chapterClock() const override;
    bool codecExt() const override;
    bool lpcmWav() const override;
    bool makeMkv() const override;
    SubtitleForms subtitleForms() const override;

private:
    TfMain& window_;
};

// The job buttons ("Read EVO" bCheck, "Read XPL" bReadXPL, "Demux" bDemux) and Cancel, and the
// pages a job brings to the front. Each job button keeps the state its own rules give it (the
// job that owns it, the Demux-enable rule, EVOadj and XPLadj); while a job runs, the three are
// shown disabled whatever that state, and each shows its own state again when the job ends.
class WindowControls : public JobControls {
public:
    explicit WindowControls(TfMain& window) : window_(window) {}
    void setAvailable(Job job, bool available) override;
    void setCancellable(bool cancellable) override;
    void focus(Focus what) override;
    void jobRunning(bool running) override;

    bool ownState(Job job) const { return own_[static_cast<std::size_t>(job)]; }
    bool running() const { return running_; }

private:
    void show(Job job);
    TfMain& window_;
    std::array<bool, 3> own_{};
    bool running_ = false;
};

class MessageBoxQuestion : public Question {
public:
    explicit MessageBoxQuestion(QWidget* parent) : parent_(parent) {}
    bool askYesNo(const std::string& text) override;
    bool confirmReplace(const std::string& text) override { return askYesNo(text); }
    bool confirmEncrypted(const std::string& text) override { return askYesNo(text); }

private:
    QWidget* parent_;
};

} // namespace korvald::app
