#pragma once

#include <optional>
#include <string>

#include "engine/io/files.h"
#include "engine/io/output_folder.h"

namespace korvald {

// The file that marks a folder as a work folder of Korvald's. It is made first, in the new
// folder, and held open and locked for as long as the job runs.
constexpr const char* kWorkFolderMark = ".korvald-work";

// A folder of Korvald's own for one job, inside an output folder: made new (only this user may
// enter it on POSIX), never reached through a link, held open while the job runs, and marked
// as Korvald's by kWorkFolderMark. Files are made in it relative to the open folder, so no name
// on the way to it can be swapped meanwhile.
class WorkFolder {
public:
    // Makes `name` in `parent`. What already lies under the name decides:
    //   a work folder an earlier run left (a folder of this user's with the mark, whose lock
    //   nobody holds): it is emptied and removed first, and replacedEarlierOne() says so;
    //   a work folder another run is using: "Cannot create folder "<path>": another run of
    //   Korvald is using it";
    //   anything else: "Cannot create folder "<path>": " and "a file has that name", "a link has
    //   that name" or "a folder that is not Korvald's work folder has that name"; nothing of it
    //   is touched.
    WorkFolder(OutputFolder& parent, const std::string& name);
    // Closes the folder and leaves it as it is.
    ~WorkFolder() = default;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    OutputFolder& folder() { return *folder_; }
    // The folder as messages show it.
    const std::string& path() const { return path_; }
    bool replacedEarlierOne() const { return replaced_; }
    // True when nothing but the mark is in it.
    bool empty() const;

    // Removes the mark and then the folder, when nothing else is in it: none when it is gone,
    // else why it stays. The folder is closed either way.
    std::optional<std::string> remove();
    // The folder stays for the user: the mark goes, so that no later run removes what is in it.
    void handOver();

private:
    OutputFolder& parent_;
    std::string name_;
    std::string path_;
    std::optional<OutputFolder> folder_;
    std::optional<OutputFile> mark_;
    bool replaced_ = false;
};

} // namespace korvald
