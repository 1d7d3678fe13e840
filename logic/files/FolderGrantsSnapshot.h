#pragma once
// The folder grants of one user as read once, for a journal opened away from the store that
// keeps them (FileActionMutations::guardedJournal).
#include "files/FolderGrants.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace zorvy::files {

class FolderGrantsSnapshot {
public:
    // `folders`: the user's granted folder texts as stored. `env` must outlive the object.
    FolderGrantsSnapshot(std::vector<std::string> folders, std::int64_t userId, const Environment& env)
        : folders_(std::move(folders)), grants_(folders_, userId, env) {}
    FolderGrantsSnapshot(const FolderGrantsSnapshot&) = delete;
    FolderGrantsSnapshot& operator=(const FolderGrantsSnapshot&) = delete;

    const FolderGrants& grants() const { return grants_; }

private:
    // The list, changed only by what the grants themselves drop.
    class Listed final : public GrantedFolderStore {
    public:
        explicit Listed(std::vector<std::string> folders) : folders_(std::move(folders)) {}
        std::vector<std::string> grantedFolders(std::int64_t) override { return folders_; }
        void grantFolder(std::int64_t, const std::string& path) override {
            if (std::find(folders_.begin(), folders_.end(), path) == folders_.end()) folders_.push_back(path);
        }
        void revokeFolder(std::int64_t, const std::string& path) override { std::erase(folders_, path); }

    private:
        std::vector<std::string> folders_;
    };

    Listed folders_;
    FolderGrants grants_;
};

}  // namespace zorvy::files
