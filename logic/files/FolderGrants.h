#pragma once
// The folders the file tool may touch for one user: the managed output folder, the
// caller's extra folders and the user's granted folders, recomputed on every call.
#include "common/Environment.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zorvy::files {

// Where granted folders are stored (the application database). Calls may come from any
// thread; implementations serialise them.
class GrantedFolderStore {
public:
    virtual ~GrantedFolderStore() = default;
    // The user's granted folder texts, oldest first, exactly as stored; throws on a read error.
    virtual std::vector<std::string> grantedFolders(std::int64_t userId) = 0;
    // Records a grant; an existing pair is no change.
    virtual void grantFolder(std::int64_t userId, const std::string& path) = 0;
    // Deletes the pair; a missing pair is no error; throws on a write error.
    virtual void revokeFolder(std::int64_t userId, const std::string& path) = 0;
};

// The allowed roots of one call, by origin. Each root is absolute, standardised and
// symlink-resolved.
struct AllowedRoots {
    std::filesystem::path managed;
    std::vector<std::filesystem::path> extras;
    std::vector<std::filesystem::path> granted;
    // managed, extras, granted, without repeats, in that order.
    std::vector<std::filesystem::path> all;
};

class FolderGrants {
public:
    // `store` and `env` must outlive the object.
    FolderGrants(GrantedFolderStore& store, std::int64_t userId, const Environment& env = Environment::process());

    std::int64_t userId() const { return userId_; }
    const Environment& environment() const { return env_; }

    // The allowed roots: creates the managed folder when it can (else uses its configured
    // location), then the extra folders, then the stored grants; a stored grant that may
    // not be granted is deleted from the store (failures ignored) and skipped. Never fails.
    AllowedRoots roots(const std::vector<std::string>& extraAllowedFolders) const;
    std::vector<std::filesystem::path> allowedRoots(const std::vector<std::string>& extraAllowedFolders) const {
        return roots(extraAllowedFolders).all;
    }

    // False for folders that may never be granted, after standardising and resolving links:
    // "/" and every ancestor of the home folder, the home folder itself, its hidden folders
    // (and what lies in them), the system trees (/etc, /usr, /bin, /sbin, /lib*, /boot,
    // /dev, /proc, /sys, /run, /var, /opt, /srv, /root and everything below them, unless
    // inside the home folder), and the system's own state and data folders, what lies in
    // them and their ancestors.
    static bool isGrantableFolder(const std::filesystem::path& folder, const Environment& env);
    bool isGrantableFolder(const std::filesystem::path& folder) const { return isGrantableFolder(folder, env_); }
    // The folders refused as whole trees, and the folders refused exactly, as path texts.
    static std::vector<std::string> nonGrantableTrees();
    static std::vector<std::string> nonGrantableRoots(const Environment& env);
    // The system's own folders (the state folder and the application data folder),
    // standardised and symlink-resolved.
    static std::vector<std::filesystem::path> systemOwnFolders(const Environment& env);

    // A folder text made absolute (leading tilde expanded), standardised, links resolved.
    static std::filesystem::path folderLocation(const std::string& text, const Environment& env);

private:
    GrantedFolderStore& store_;
    std::int64_t userId_;
    const Environment& env_;
};

}  // namespace zorvy::files
