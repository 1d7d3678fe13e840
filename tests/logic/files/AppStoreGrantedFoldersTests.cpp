/*
 * Checks that folder grants kept in the app database reach the file tools only in a usable form.
 * Each test signs a user in, stores folders through the adapter or straight through AppStore, and
 * reads them back with FolderGrants::roots. A grant therefore passes through storage,
 * canonicalisation and the check on forbidden folders in one go.
 */
#include "files/AppStoreGrantedFolders.h"

#include "FilesTestSupport.h"

#include <gtest/gtest.h>

namespace zorvy::files::testing {
namespace {

class StoredGrants : public JournalTest {
protected:
    AppStore app{tmp.path() / "app.db", env};
    // Must stay below `app`: members are built in declaration order, and this one is made from it.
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

    // Revoking through the link removes the grant first made through the real folder, because both
    // spellings lead to one canonical path.
    store.revokeFolder(user, (work / "link").string());
    EXPECT_TRUE(grants.roots({}).granted.empty());
}

TEST_F(StoredGrants, AStoredGrantThatMayNotBeGrantedIsDropped) {
    auto user = app.signIn("a@example.com", "A").id;
    // Above the application's own folders: the data home (holding "Zorvy AI") and the state
    // folder's parent, placed where it is no ancestor of home.
    const fs::path dataHome = tmp.path() / "data";
    const fs::path stateParent = tmp.path() / "agent";
    env.set("RERIZ_ODODI_STATE_DIR", (stateParent / "state").string());
    fs::create_directories(dataHome / "Zorvy AI");
    fs::create_directories(stateParent / "state");
    for (const std::string& folder : {std::string("/etc"), dataHome.string(), stateParent.string(), home.string()})
        app.grantFolder(user, folder);
    FolderGrants grants(store, user, env);
    EXPECT_TRUE(grants.roots({}).granted.empty());
    // The folders are gone from the database as well, not merely filtered out of the answer above.
    EXPECT_TRUE(app.grantedFolders(user).empty());
}

}  // namespace
}  // namespace zorvy::files::testing
