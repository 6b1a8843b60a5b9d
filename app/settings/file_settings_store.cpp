/*
 * Keeps each settings key as one text file, in a cycle that starts in openKey() and ends in the
 * key's close(). openKey() turns the key path into a file path, reads and parses the file, and
 * hands the values to a FileSettingsKey, which answers reads and collects writes in memory.
 * close() writes them out through a TempFile that is then renamed over the old file. The keys hold
 * the store's set of wrong-kind files and its diagnostics stream by reference, so the store must
 * outlive them. A file that cannot be used travels as a reason string, which makes the save keep
 * it aside.
 */
#include "app/settings/file_settings_store.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "app/settings/little_endian.h"
#include "app/settings/regedit_format.h"
#include "engine/io/errors.h"

namespace korvald {

namespace {

constexpr std::string_view kSoftwarePrefix = "\\Software\\";
constexpr std::string_view kUserRoot = "HKEY_CURRENT_USER";
constexpr const char* kFileSuffix = ".reg";
constexpr const char* kBadSuffix = ".bad";
constexpr const char* kReportPrefix = "korvald: ";

std::string quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

// The path needs a '/' in it: without one rfind gives npos and the whole path comes back. Paths
// from fileFor() have one, since a '/' always follows the config folder.
std::string folderOf(const std::string& file)
{
    return file.substr(0, file.rfind('/'));
}

// The window's own values take a few hundred bytes; a file much larger than this is no file
// the window wrote, and is not loaded (nor read whole into memory).
constexpr std::size_t kMaxSettingsFileBytes = 1024 * 1024;
constexpr const char* kTooLargeReason = "is over 1 MiB";

enum class ReadResult { Read, Missing, Failed, TooLarge };

// Appends to `text`, which must come in empty because its size is what the limit is checked
// against. `error` is set for Missing and Failed only.
ReadResult readWholeFile(const std::string& path, std::string& text, int& error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        // ENOTDIR: a file stands where a folder of the path should be; the key is missing,
        // and creating it fails on that folder.
        return error == ENOENT || error == ENOTDIR ? ReadResult::Missing : ReadResult::Failed;
    }
    char block[16384];
    ReadResult result = ReadResult::Read;
    // With the limit tested before each block, at most 1 MiB and one 16 KiB block are held. A file
    // of exactly 1048576 bytes passes and the next read returns 0; one byte more ends as TooLarge.
    for (;;) {
        // Checked as it is read: the size at the open may grow meanwhile.
        if (text.size() > kMaxSettingsFileBytes) {
            result = ReadResult::TooLarge;
            break;
        }
        ssize_t got = ::read(fd, block, sizeof block);
        // A signal came before any byte was read, so nothing is lost by asking again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = errno;
            result = ReadResult::Failed;
            break;
        }
        if (got == 0)
            break;
        text.append(block, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return result;
}

// The temporary file a save writes before renaming it into place. Unless committed, it is
// closed and removed when dropped, so no failure leaves one behind.
class TempFile {
public:
    explicit TempFile(const std::string& target) : target_(target) {}
    // Both members tell what is left to undo: `fd_` is reset by flushAndClose() and `path_` by
    // renameOverTarget(), so after a finished save nothing happens here.
    ~TempFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return path_; }

    // Honours the umask, as any new file of the user's would. Returns 0 or the errno.
    int create()
    {
        // The plain name is tried first, then "-1" to "-100", for example app.reg.tmp4321 and
        // app.reg.tmp4321-1. Names left by an earlier process with the same id are stepped over,
        // not reused.
        constexpr int kMaxAttempts = 100;
        const std::string stem = target_ + ".tmp" + std::to_string(::getpid());
        for (int attempt = 0;; ++attempt) {
            std::string candidate = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
            // O_EXCL makes the open fail when the name exists, even as a symbolic link, so another
            // file is never written into.
            fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                // Set only once the file is ours; otherwise the destructor would remove a file
                // someone else created.
                path_ = candidate;
                return 0;
            }
            if (errno != EEXIST || attempt == kMaxAttempts)
                return errno;
        }
    }

    int write(const std::string& data)
    {
        // One write() may take only part of the data, so `done` moves on by what was accepted and
        // the rest is offered again.
        std::size_t done = 0;
        while (done < data.size()) {
            ssize_t put = ::write(fd_, data.data() + done, data.size() - done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return errno;
            // A write that takes nothing sets no errno and could repeat forever, so it is treated
            // as a full disk.
            if (put == 0)
                return ENOSPC;
            done += static_cast<std::size_t>(put);
        }
        return 0;
    }

    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on a file with missing contents. If the sync fails, `fd_` stays set and the destructor
    // closes it.
    int flushAndClose()
    {
        if (::fsync(fd_) != 0)
            return errno;
        int fd = fd_;
        // Cleared before the close, because a descriptor must not be closed twice even when
        // close() reports an error.
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

    int renameOverTarget()
    {
        if (::rename(path_.c_str(), target_.c_str()) != 0)
            return errno;
        // The temporary name no longer exists; an empty path keeps the destructor from unlinking
        // it.
        path_.clear();
        return 0;
    }

private:
    std::string target_;
    std::string path_;
    int fd_ = -1;
};

// The file a save replaces: `file` itself, or, when it is a symbolic link, the file the chain of
// links ends at, so that the link stays a link. Returns 0 or the errno.
int followLinks(const std::string& file, std::string& target)
{
    constexpr int kMaxLinks = 40; // as the kernel allows in one path
    target = file;
    for (int hops = 0;; ++hops) {
        std::error_code ec;
        // A target that does not exist is not a link either, so a new file, or the missing end of
        // a dangling link, is accepted as the place to save.
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec)))
            return 0;
        // Forty links are followed and a forty-first gives ELOOP, which also ends a ring of links.
        if (hops == kMaxLinks)
            return ELOOP;
        const std::filesystem::path next = std::filesystem::read_symlink(target, ec);
        if (ec)
            return ec.value();
        // A relative link counts from the folder holding the link, not from the working directory:
        // /c/app.reg leading to ../s/app.reg becomes /c/../s/app.reg.
        target = next.is_absolute() ? next.string() : folderOf(target) + "/" + next.string();
    }
}

// An open key working on its own copy of the values. Nothing reaches the disk before close(), and
// a key dropped without it saves nothing.
class FileSettingsKey : public SettingsKey {
public:
    // `badReason` non-empty: the file on disk is kept as <file>.bad at the save, and the report
    // says "settings file <file> <badReason>; it is kept as ...". `wrongKindFiles` is the
    // store's list of files whose load stopped at a value of the wrong kind; it outlives the key.
    FileSettingsKey(std::string file, std::string keyName, std::vector<RegValue> values,
                    bool created, std::string badReason, std::set<std::string>& wrongKindFiles,
                    std::ostream& diagnostics)
        : file_(std::move(file)), keyName_(std::move(keyName)), values_(std::move(values)),
          dirty_(created), badReason_(std::move(badReason)), wrongKindFiles_(wrongKindFiles),
          diagnostics_(diagnostics)
    {}

    bool valueExists(const std::string& name) const override { return find(name) != nullptr; }

    std::uint32_t readInteger(const std::string& name) const override
    {
        const RegValue& value = get(name);
        // The size is checked too, since a "hex(<kind>):" line can give the DWORD kind any number
        // of bytes.
        if (value.kind != kRegDword || value.data.size() != 4)
            wrongKind(name);
        return static_cast<std::uint32_t>(littleEndianValue(value.data));
    }

    std::string readString(const std::string& name) const override
    {
        const RegValue& value = get(name);
        if (value.kind != kRegSz && value.kind != kRegExpandSz)
            wrongKind(name);
        // Cuts at the first zero byte. A string from a hex line may lack its terminator; find then
        // gives npos and the whole data is returned. Variables in an expandable string are left as
        // they stand.
        return value.data.substr(0, value.data.find('\0'));
    }

    std::vector<std::uint8_t> readBytes(const std::string& name) const override
    {
        const RegValue& value = get(name);
        if (value.kind != kRegBinary)
            wrongKind(name);
        return {value.data.begin(), value.data.end()};
    }

    // The three writers store the same bytes that the parser produces, so a value reads back alike
    // whether it was written now or loaded. None of them looks at the kind the value had before.
    void writeInteger(const std::string& name, std::uint32_t value) override
    {
        set(name, kRegDword, littleEndianBytes(value, 4));
    }

    void writeString(const std::string& name, const std::string& value) override
    {
        set(name, kRegSz, value + '\0');
    }

    void writeBytes(const std::string& name, const std::vector<std::uint8_t>& value) override
    {
        set(name, kRegBinary, std::string(value.begin(), value.end()));
    }

    void close() override
    {
        if (closed_)
            return;
        // Set before the save, so a second close() does nothing, even after a save that failed.
        closed_ = true;
        // A key opened on an existing file and never written to leaves that file untouched.
        if (dirty_)
            save();
    }

private:
    // The load stops here and the window keeps its values from here on, so the next save would
    // drop the file's later values: it keeps the file as <file>.bad first.
    [[noreturn]] void wrongKind(const std::string& name) const
    {
        // insert() tells whether the file is new to the set, so a file is reported once however
        // many values fail, until a save takes it out again. The set belongs to the store, which
        // is why a const read can change it.
        if (wrongKindFiles_.insert(file_).second) {
            diagnostics_ << kReportPrefix << "settings file " << quoted(file_)
                         << " has a value of the wrong kind ('" << name
                         << "'); the values after it are not loaded, and the next save keeps it as "
                         << quoted(file_ + kBadSuffix) << std::endl;
        }
        throwInvalidDataType(name);
    }

    // The pointer leads into `values_` and holds only until set() appends, which may move the
    // elements.
    const RegValue* find(const std::string& name) const
    {
        for (const RegValue& value : values_)
            if (sameRegistryName(value.name, name))
                return &value;
        return nullptr;
    }

    // A missing name throws, so a caller that accepts an absent value asks valueExists() first.
    const RegValue& get(const std::string& name) const
    {
        const RegValue* value = find(name);
        if (value == nullptr)
            throw Error("Failed to get data for '" + name + "'");
        return *value;
    }

    void set(const std::string& name, std::uint32_t kind, std::string data)
    {
        // Set even when the new value equals the old one: any write leads to a save.
        dirty_ = true;
        for (RegValue& value : values_) {
            if (sameRegistryName(value.name, name)) {
                // The stored spelling of the name is kept: writing "width" over "Width" changes
                // only kind and data. A new name goes to the end, so the order of the file is
                // kept.
                value.kind = kind;
                value.data = std::move(data);
                return;
            }
        }
        values_.push_back({name, kind, std::move(data)});
    }

    void reportFailure(const std::string& reason)
    {
        diagnostics_ << kReportPrefix << "settings not saved to " << quoted(file_) << ": " << reason
                     << std::endl;
    }

    // Each step either succeeds or reports and returns, and the old file keeps its name until the
    // rename near the end. On an early return the TempFile removes what was written.
    void save()
    {
        std::string target;
        // Everything below works on `target`, while reports and the wrong-kind set use `file_`,
        // the path the store knows.
        if (int error = followLinks(file_, target)) {
            reportFailure("cannot follow the link: " + std::string(std::strerror(error)));
            return;
        }
        const std::string folder = folderOf(target);
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            reportFailure("cannot create folder " + quoted(folder) + ": " + ec.message());
            return;
        }

        // Made from the target's own path, so it lies in the same folder: a rename cannot cross
        // file systems.
        TempFile temp(target);
        if (int error = temp.create()) {
            reportFailure("cannot create a temporary file in " + quoted(folder) + ": " +
                          std::strerror(error));
            return;
        }
        if (int error = temp.write(formatRegFile(keyName_, values_))) {
            reportFailure("cannot write " + quoted(temp.path()) + ": " + std::strerror(error));
            return;
        }
        if (int error = temp.flushAndClose()) {
            reportFailure("cannot flush " + quoted(temp.path()) + ": " + std::strerror(error));
            return;
        }

        // The unreadable file gets a second name before the new one takes the first, so at
        // every moment one of them holds it. Behind a link, the second name is beside the file.
        const std::string bad = target + kBadSuffix;
        if (!badReason_.empty()) {
            // link() refuses an existing name, so an older .bad file goes first. ENOENT only means
            // there was none.
            if (::unlink(bad.c_str()) != 0 && errno != ENOENT) {
                reportFailure("cannot replace " + quoted(bad) + ": " + std::strerror(errno));
                return;
            }
            // A hard link gives the old contents a second name without copying them, and the
            // rename then takes away just the first. ENOENT means the old file has vanished
            // meanwhile and there is nothing to keep.
            if (::link(target.c_str(), bad.c_str()) != 0 && errno != ENOENT) {
                reportFailure("cannot keep the unreadable file as " + quoted(bad) + ": " +
                              std::strerror(errno));
                return;
            }
        }
        if (int error = temp.renameOverTarget()) {
            reportFailure("cannot rename " + quoted(temp.path()) +
                          " to it: " + std::strerror(error));
            return;
        }
        syncFolder(folder);
        if (!badReason_.empty()) {
            diagnostics_ << kReportPrefix << "settings file " << quoted(file_) << " " << badReason_
                         << "; it is kept as " << quoted(bad) << std::endl;
            badReason_.clear();
            // The file now holds what this key wrote. With the mark left in place, the next save
            // would push this good file over the .bad copy.
            wrongKindFiles_.erase(file_);
        }
        dirty_ = false;
    }

    // Makes the rename itself durable. The new file is already complete and in place, so a
    // folder that cannot be synced costs only that, and is not a failed save.
    static void syncFolder(const std::string& folder)
    {
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }

    std::string file_;
    std::string keyName_;
    std::vector<RegValue> values_;
    // True from the start for a key made by openKey() without loaded values, so its file is
    // written even if no value is set.
    bool dirty_;
    std::string badReason_;
    bool closed_ = false;
    std::set<std::string>& wrongKindFiles_;
    std::ostream& diagnostics_;
};

} // namespace

// Takes the variables as arguments, so the choice does not depend on the environment. A null
// pointer stands for an unset variable. "/home/u" and "/home/u/" both give "/home/u/.config".
std::string userConfigFolder(const char* xdgConfigHome, const char* home)
{
    if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/')
        return xdgConfigHome;
    if (home != nullptr && home[0] == '/') {
        std::string folder = home;
        if (folder.back() != '/')
            folder += '/';
        return folder + ".config";
    }
    return {};
}

std::string userConfigFolder()
{
    return userConfigFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

// Each call gives a separate store with its own set of wrong-kind files, so a mark made by a read
// is seen only by saves through the same store.
std::unique_ptr<SettingsStore> currentUserStore()
{
    return std::make_unique<FileSettingsStore>();
}

FileSettingsStore::FileSettingsStore() : FileSettingsStore(userConfigFolder(), std::cerr)
{}

FileSettingsStore::FileSettingsStore(std::string configFolder, std::ostream& diagnostics)
    : configFolder_(std::move(configFolder)), diagnostics_(diagnostics)
{}

std::string FileSettingsStore::fileFor(const std::string& keyPath) const
{
    if (configFolder_.empty() || !keyPath.starts_with(kSoftwarePrefix))
        return {};
    std::string file = configFolder_;
    if (file.back() != '/')
        file += '/';
    // Starts behind the prefix and takes one part per turn: "\Software\Brindlewick\Korvald" gives
    // "Brindlewick/", then "Korvald", then the suffix.
    std::size_t pos = kSoftwarePrefix.size();
    for (;;) {
        std::size_t end = keyPath.find('\\', pos);
        std::string part = keyPath.substr(pos, end == std::string::npos ? end : end - pos);
        // An empty part, a dot name or a '/' inside a part would lead to another folder, possibly
        // outside the config folder, so such a key has no file.
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos)
            return {};
        file += part;
        if (end == std::string::npos)
            break;
        file += '/';
        pos = end + 1;
    }
    return file + kFileSuffix;
}

// Null means there is no key to use. With `create` false an absent file is normal and stays
// silent; with `create` true a null result is reported, because settings are about to be lost.
std::unique_ptr<SettingsKey> FileSettingsStore::openKey(const std::string& keyPath, bool create)
{
    const std::string file = fileFor(keyPath);
    if (file.empty()) {
        if (create)
            diagnostics_ << kReportPrefix << "settings not saved: no folder for the key "
                         << quoted(keyPath) << " (neither XDG_CONFIG_HOME nor HOME is set)"
                         << std::endl;
        return nullptr;
    }
    // `keyPath` starts with a backslash, so the two join without a separator into the name
    // expected between the brackets.
    const std::string keyName = std::string(kUserRoot) + keyPath;

    std::string text;
    int error = 0;
    switch (readWholeFile(file, text, error)) {
    case ReadResult::Missing:
        if (!create)
            return nullptr;
        return std::make_unique<FileSettingsKey>(file, keyName, std::vector<RegValue>{}, true,
                                                 std::string(), wrongKindFiles_, diagnostics_);
    // The file exists but its contents are unknown, so even `create` gives no key and the file is
    // not replaced.
    case ReadResult::Failed:
        if (create)
            diagnostics_ << kReportPrefix << "settings not saved to " << quoted(file)
                         << ": cannot read it: " << std::strerror(error) << std::endl;
        return nullptr;
    case ReadResult::TooLarge:
        if (!create) {
            diagnostics_ << kReportPrefix << "settings file " << quoted(file) << " "
                         << kTooLargeReason << "; nothing is loaded, and the next save keeps it as "
                         << quoted(file + kBadSuffix) << std::endl;
            return nullptr;
        }
        // The key starts empty and already marked for saving; the reason makes save() keep the
        // large file before replacing it.
        return std::make_unique<FileSettingsKey>(file, keyName, std::vector<RegValue>{}, true,
                                                 kTooLargeReason, wrongKindFiles_, diagnostics_);
    case ReadResult::Read: break;
    }

    std::vector<RegValue> values;
    try {
        values = parseRegFile(text, keyName);
    } catch (const Error& unparsable) {
        // Loading reports and gives up; saving starts again from an empty key, and the report then
        // comes from save().
        if (!create) {
            diagnostics_ << kReportPrefix << "settings file " << quoted(file) << " cannot be read ("
                         << unparsable.what()
                         << "); nothing is loaded, and the next save keeps it as "
                         << quoted(file + kBadSuffix) << std::endl;
            return nullptr;
        }
        return std::make_unique<FileSettingsKey>(file, keyName, std::vector<RegValue>{}, true,
                                                 "could not be read", wrongKindFiles_,
                                                 diagnostics_);
    }
    // The mark comes from an earlier read through this store. The parsed values are still handed
    // over, but the old file is kept as .bad if this key is saved.
    const bool wrongKind = create && wrongKindFiles_.contains(file);
    return std::make_unique<FileSettingsKey>(
        file, keyName, std::move(values), false,
        wrongKind ? "had a value of the wrong kind" : std::string(), wrongKindFiles_, diagnostics_);
}

} // namespace korvald
