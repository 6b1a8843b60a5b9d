/*
 * Claims a folder for one job inside an output folder and gives it up again. The constructor looks
 * at what already has the name and either throws, or clears a leftover and makes the folder and
 * its mark anew. The mark file carries the state between runs: held open it says the folder is in
 * use, left behind it says the folder may be cleared. Both remove() and handOver() therefore take
 * the mark away, and differ in whether the folder goes too.
 */
#include "engine/io/work_folder.h"

#include <cstdint>
#include <string>
#include <vector>

#include "engine/io/errors.h"

namespace korvald {

namespace {

constexpr const char* kMarkText = "A work folder of Korvald's; the next run removes it.\n";

OutputFile makeMark(OutputFolder& folder)
{
    OutputFile mark = folder.create(kWorkFolderMark);
    mark.write(reinterpret_cast<const std::uint8_t*>(kMarkText),
               std::char_traits<char>::length(kMarkText));
    mark.flush();
    return mark;
}

} // namespace

WorkFolder::WorkFolder(OutputFolder& parent, const std::string& name)
    : parent_(parent), name_(name), path_(parent.pathOf(name))
{
    // Throws every time, so the cases below that end in a call to it never run on into the next
    // case.
    const auto refuse = [this](const std::string& reason) {
        throw Error("Cannot create folder \"" + path_ + "\": " + reason);
    };
    switch (parent.kindOf(name)) {
    case OutputFolder::Kind::None: break;
    case OutputFolder::Kind::File: refuse("a file has that name");
    case OutputFolder::Kind::Other: refuse("a link has that name");
    case OutputFolder::Kind::Folder: {
        std::optional<OutputFolder> earlier = parent.openFolder(name);
        const auto notOurs = [&] {
            refuse("a folder that is not Korvald's work folder has that name");
        };
        if (!earlier || earlier->kindOf(kWorkFolderMark) != OutputFolder::Kind::File) {
            notOurs();
        }
        // Asked before anything is listed or deleted, so that a running job keeps its files.
        if (earlier->lockedByAnother(kWorkFolderMark)) {
            refuse("another run of Korvald is using it");
        }
        // The first pass only looks and the second deletes, so a refusal leaves the folder as it
        // was.
        const std::vector<std::string> names = earlier->names();
        for (const std::string& entry : names) {
            // Korvald writes files alone into it; a folder inside was put there by someone.
            if (earlier->kindOf(entry) == OutputFolder::Kind::Folder) {
                notOurs();
            }
        }
        for (const std::string& entry : names) {
            if (entry != kWorkFolderMark) {
                earlier->remove(entry);
            }
        }
        // The mark goes last: if the emptying stops halfway, the next run still finds the mark and
        // can go on clearing.
        earlier->remove(kWorkFolderMark);
        earlier.reset();
        if (const std::optional<std::string> why = parent.removeFolder(name)) {
            refuse(*why);
        }
        replaced_ = true;
        break;
    }
    }
    folder_.emplace(parent.makeFolder(name));
    mark_.emplace(makeMark(*folder_));
}

// Needs the open folder, so it must not be called after remove(), which resets folder_.
bool WorkFolder::empty() const
{
    for (const std::string& entry : folder_->names()) {
        if (entry != kWorkFolderMark) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> WorkFolder::remove()
{
    // The mark's handle is closed before the file is deleted, and the folder's before the folder
    // is.
    mark_.reset();
    if (folder_) {
        folder_->removeQuietly(kWorkFolderMark);
        // Windows removes no folder that is open without FILE_SHARE_DELETE, this process's own
        // handle included.
        folder_.reset();
    }
    return parent_.removeFolder(name_);
}

void WorkFolder::handOver()
{
    // Unlike remove(), this leaves folder_ open, so folder() still works afterwards.
    mark_.reset();
    if (folder_) {
        folder_->removeQuietly(kWorkFolderMark);
    }
}

} // namespace korvald
