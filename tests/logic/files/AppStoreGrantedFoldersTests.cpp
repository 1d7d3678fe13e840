#include "files/AppStoreGrantedFolders.h"

#include "FilesTestSupport.h"

#include <gtest/gtest.h>

namespace zorvy::files::testing {
namespace {

class StoredGrants : public JournalTest {
protected:
    AppStore app{tmp.path() / "app.db", env};
    AppStoreGrantedFolders store{app};
};

TEST_F(StoredGrants, GrantsReachTheFileToolCanonicalAndOnce) {
    auto user = app.signIn("a@example.com", "A").id;
    fs::create_directories(work / "docs");
    fs::create_symlink(work / "docs", work / "link");
    store.grantFolder(user, (work / "docs").string() + "/");
    store.grantFolder(user, (work / "link").string());

    FolderGrants grants(store, user, env);
    auto roots = grants.roots({});
    EXPECT_EQ(roots.granted, std::vector<fs::path>{fs::canonical(work / "docs")});

    store.revokeFolder(user, (work / "link").string());
    EXPECT_TRUE(grants.roots({}).granted.empty());
}

TEST_F(StoredGrants, AStoredGrantThatMayNotBeGrantedIsDropped) {
    auto user = app.signIn("a@example.com", "A").id;
    app.grantFolder(user, "/etc");
    FolderGrants grants(store, user, env);
    EXPECT_TRUE(grants.roots({}).granted.empty());
    EXPECT_TRUE(app.grantedFolders(user).empty());
}

}  // namespace
}  // namespace zorvy::files::testing
