#pragma once
// Granted folders kept in the application database.
#include "files/FolderGrants.h"
#include "state/AppStore.h"

namespace zorvy::files {

// Adapts `AppStore`'s granted-folder operations to the file tool's store interface. The
// store must outlive the adapter; `AppStore` serialises the calls on its connection.
class AppStoreGrantedFolders final : public GrantedFolderStore {
public:
    explicit AppStoreGrantedFolders(AppStore& store) : store_(store) {}
    std::vector<std::string> grantedFolders(std::int64_t userId) override { return store_.grantedFolders(userId); }
    void grantFolder(std::int64_t userId, const std::string& path) override { store_.grantFolder(userId, path); }
    void revokeFolder(std::int64_t userId, const std::string& path) override { store_.revokeFolder(userId, path); }

private:
    AppStore& store_;
};

}  // namespace zorvy::files
