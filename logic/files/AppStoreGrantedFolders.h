#pragma once
// Granted folders kept in the application database.
#include "files/FolderGrants.h"
#include "state/AppStore.h"

#include <memory>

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

// The account's folder grants over the application database for a client that outlives one
// call (the held Telegram client): the grants are read from `store` on every use, so a folder
// granted later counts at once, and `store` is held for as long as the grants live.
inline std::shared_ptr<const FolderGrants> accountFolderGrants(std::shared_ptr<AppStore> store, std::int64_t userId,
                                                               const Environment& env) {
    struct Held {
        Held(std::shared_ptr<AppStore> s, std::int64_t user, const Environment& e)
            : store(std::move(s)), folders(*store), grants(folders, user, e) {}
        std::shared_ptr<AppStore> store;
        AppStoreGrantedFolders folders;
        FolderGrants grants;
    };
    auto held = std::make_shared<Held>(std::move(store), userId, env);
    return std::shared_ptr<const FolderGrants>(held, &held->grants);
}

}  // namespace zorvy::files
