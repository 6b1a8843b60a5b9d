#pragma once

#include <iosfwd>
#include <set>
#include <string>

#include "app/settings/settings_store.h"

namespace korvald {

// The settings folder of the current user: $XDG_CONFIG_HOME, or $HOME/.config when that is
// unset, empty or not an absolute path; empty when neither gives one. Only these two
// variables stand in for the current user's hive.
std::string userConfigFolder(const char* xdgConfigHome, const char* home);
std::string userConfigFolder();

// The current user's keys as files below a config folder: "\Software\<vendor>\<program>" is
// <folder>/<vendor>/<program>.reg, one key per file, in REGEDIT4 text (regedit_format.h).
//
// A key's writes are kept in memory and saved all at once by close(): a temporary file in the
// same folder, flushed to the disk, then renamed over the old file, so the file is always
// either the old one or the new one. Any failure of that (folder, temporary file, write, flush,
// rename) saves nothing, leaves the old file as it was, and is one line on `diagnostics`
// naming the file and the reason.
//
// A file that cannot be parsed opens as no key. Opening it to create gives an empty key; its
// save first keeps the old file as <file>.bad. A read of a value of the wrong kind marks the
// file in this store, and the next save through it keeps the old file as <file>.bad too, since
// the load stopped there and the later values were never read. Each is reported on
// `diagnostics`. A UTF-8 byte-order mark before the header is skipped. When the file is a
// symbolic link the save goes through it: the temporary file is written beside the file the
// link leads to and renamed over it (and <file>.bad is kept there), so the link stays a link.
class FileSettingsStore : public SettingsStore {
public:
    // The store of the current user, reporting on stderr.
    FileSettingsStore();
    FileSettingsStore(std::string configFolder, std::ostream& diagnostics);

    std::unique_ptr<SettingsKey> openKey(const std::string& keyPath, bool create) override;

    // The file of `keyPath`; empty when the key has no file (no config folder, or a path not
    // of the form "\Software\...").
    std::string fileFor(const std::string& keyPath) const;

private:
    std::string configFolder_;
    std::ostream& diagnostics_;
    std::set<std::string> wrongKindFiles_;
};

} // namespace korvald
