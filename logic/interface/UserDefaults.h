#pragma once
// The user's interface defaults (language, appearance, the choices the screens remember):
// one JSON object in `$XDG_CONFIG_HOME/Zorvy AI/defaults.json` (~/.config when unset),
// held in memory. Lists keep their form exactly, empty and one-item lists included.
//
// Thread-safe: one mutex guards the in-memory object; every write replaces the file
// atomically (a synced temporary file renamed over it) while holding that mutex, so the
// file always holds one complete object. Reads never touch the disk.
#include "common/JSONText.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

class Environment;

class UserDefaults {
public:
    // Reads `file` once. A missing or empty file is an empty object; any other file that is
    // not one readable JSON object is reported to syslog, set aside under a dated name
    // (DamagedFiles, which keeps the notice for the interface) and read as empty. When it
    // cannot be set aside, no write replaces it.
    explicit UserDefaults(std::filesystem::path file);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // `$XDG_CONFIG_HOME/Zorvy AI/defaults.json`, with ~/.config for an unset or relative
    // XDG_CONFIG_HOME.
    static std::filesystem::path standardFile(const Environment& environment);

    // The defaults every interface text and screen reads: the one installed with
    // `setStandard`, else (made on first use) the process user's standard file.
    static UserDefaults& standard();
    // Installs `defaults` (which must outlive every reader) as the standard defaults;
    // nullptr goes back to the process user's file. Call before other threads read.
    static void setStandard(UserDefaults* defaults);

    const std::filesystem::path& file() const { return file_; }

    // The stored value, or nothing when the key is missing.
    std::optional<Json> value(std::string_view key) const;
    // Typed reads: nothing when missing or of another type.
    std::optional<std::string> string(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::vector<std::string>> stringList(std::string_view key) const;

    // Stores `value` under `key` (or removes the key) and writes the file. Returns false,
    // after reporting to syslog, when the file could not be written; the value is kept in
    // memory either way.
    bool set(std::string_view key, Json value);
    bool setStringList(std::string_view key, const std::vector<std::string>& list);
    bool remove(std::string_view key);

private:
    bool writeLocked() const;

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    bool writable_ = true;  // before values_: reading the file may clear it
    Json values_;
};

}  // namespace zorvy
