#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The per-user store the settings live in: named values under a key, with the registry's kinds.
// On Windows this is the registry itself; elsewhere a file stands in for the current user's hive.

namespace korvald {

// The key of this program below the current user's root.
constexpr const char* kKorvaldKey = "\\Software\\Brindlewick\\Korvald";

// Registry value kinds, numbered as the registry numbers them.
constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegExpandSz = 2;
constexpr std::uint32_t kRegBinary = 3;
constexpr std::uint32_t kRegDword = 4;

// One open key. Reads of a value of another kind raise korvald::Error
// "Invalid data type for '<name>'"; a read of a missing value raises "Failed to get data for
// '<name>'". Value names compare without regard to ASCII case, as the registry's do.
class SettingsKey {
public:
    virtual ~SettingsKey() = default;

    virtual bool valueExists(const std::string& name) const = 0;

    // A 32-bit word (REG_DWORD); callers wanting a signed value cast it.
    virtual std::uint32_t readInteger(const std::string& name) const = 0;
    // A string (REG_SZ or REG_EXPAND_SZ, the latter as stored, never expanded), up to its
    // terminating zero.
    virtual std::string readString(const std::string& name) const = 0;
    virtual std::vector<std::uint8_t> readBytes(const std::string& name) const = 0;

    virtual void writeInteger(const std::string& name, std::uint32_t value) = 0;
    virtual void writeString(const std::string& name, const std::string& value) = 0;
    virtual void writeBytes(const std::string& name, const std::vector<std::uint8_t>& value) = 0;

    // Ends the use of the key. A store may keep writes until here (the file store saves all of
    // them at once here); a key dropped without close() saves nothing it had kept back.
    // A store that cannot save reports it itself and does not throw.
    virtual void close() = 0;
};

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // Opens `keyPath` (e.g. kKorvaldKey) below the current user's root. Without `create`, a key
    // that does not exist or cannot be opened gives nullptr; with it, a missing key (and the
    // keys above it) is created, and nullptr means it could not be.
    virtual std::unique_ptr<SettingsKey> openKey(const std::string& keyPath, bool create) = 0;
};

// The current user's store on this platform: the registry on Windows (not built yet), the
// file store (file_settings_store.h) elsewhere.
std::unique_ptr<SettingsStore> currentUserStore();

[[noreturn]] void throwInvalidDataType(const std::string& name);

} // namespace korvald
