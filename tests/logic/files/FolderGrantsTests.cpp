/*
 * Checks which folders a user may grant, how the allowed roots are put together, and how a raw
 * path becomes a real location inside one of them. Folders planted in the in-memory store pass
 * through FolderGrants, which drops the ones that can't be granted, and PathResolver then accepts
 * a path or throws an error naming the folder to grant. The tests use real directories and
 * symbolic links under a temporary folder, because the outcome depends on where links lead.
 * Environment settings are changed within a test and take effect on the next call.
 */
#include "tools/ToolContractError.h"
#include "files/FolderGrants.h"
#include "files/PathResolver.h"

#include "logic/files/FilesTestSupport.h"

using namespace zorvy;
using namespace zorvy::files;
using namespace zorvy::files::testing;

namespace {

// Joins the journal fixture's folders to a store, a FolderGrants for user 1 and a resolver.
// Members are constructed in the order they are declared, so the store must stay above the grants
// and the grants above the resolver.
class Grants : public JournalTest {
protected:
    Grants() {
        fs::create_directories(other);
        fs::create_directories(home / "Work");
    }
    // Edits user 1's list directly, bypassing grantFolder, so a test can plant repeats and folders
    // that may not be granted. The id must match the one given to the grants member.
    std::vector<std::string>& stored() { return store.folders[1]; }
    fs::path resolve(const Json& raw, const std::string& operation = "read", bool allowRoot = false,
                     const std::vector<std::string>& extra = {}) {
        return resolver.resolvePath(raw, operation, allowRoot, extra);
    }
    // Returns the folder that the refusal asks the user to grant, or "(accepted)" if the path
    // resolves. It also checks the wording of the error; an unrelated exception is not caught and
    // fails the test.
    std::string notGranted(const Json& raw, const std::string& operation = "read") {
        try {
            resolve(raw, operation);
        } catch (const FileAccessNotGrantedError& e) {
            EXPECT_EQ(std::string(e.what()), "Access to " + e.folder() + " has not been granted");
            return e.folder();
        }
        return "(accepted)";
    }

    fs::path other = tmp.path() / "other";
    MemoryFolderStore store;
    FolderGrants grants{store, 1, env};
    PathResolver resolver{grants};
};

}  // namespace

TEST_F(Grants, FoldersThatMayNeverBeGranted) {
    fs::create_directories(tmp.path() / "data" / "Zorvy AI" / "models");
    fs::create_symlink("/etc", work / "etc-link");
    // Home itself is refused while ordinary folders below it are allowed, but hidden folders in it
    // and system trees are refused at any depth shown. The work folder passes although its parent
    // doesn't, since it holds neither home nor the state folder.
    struct Case {
        fs::path folder;
        bool grantable;
    } cases[] = {
        {"/", false},
        {home, false},
        {home.parent_path(), false},  // an ancestor of the home folder
        {home / ".ssh", false},
        {home / ".config" / "app", false},
        {home / "Work", true},
        {home / "Documents" / "Reports", true},
        {"/etc", false},
        {"/etc/ssh", false},
        {"/usr/local/share", false},
        {"/lib", false},
        {"/lib64", false},
        {"/var/tmp", false},
        {"/opt/tool", false},
        {"/root", false},
        {"/proc/self", false},
        {"/sys", false},
        {"/run/user", false},
        {"/boot", false},
        {"/srv/www", false},
        {"/dev/shm", false},
        {state, false},
        {state / "trash", false},
        {tmp.path() / "data" / "Zorvy AI" / "models", false},
        {work, true},
        {work / "etc-link", false},  // resolved through the link
        {"~/Work", true},
        {"~/.local", false},
    };
    for (const auto& c : cases) EXPECT_EQ(FolderGrants::isGrantableFolder(c.folder, env), c.grantable) << c.folder;
    auto exact = FolderGrants::nonGrantableRoots(env);
    // These roots are compared exactly, which is why home can be listed here while home / "Work"
    // stays grantable. The trees below also cover what lies inside them.
    EXPECT_EQ(exact, (std::vector<std::string>{"/", home.string()}));
    auto trees = FolderGrants::nonGrantableTrees();
    // The star lets one entry cover both /lib and /lib64.
    EXPECT_NE(std::find(trees.begin(), trees.end(), "/lib*"), trees.end());
}

TEST_F(Grants, NoFolderAboveTheAppsOwnFoldersCanBeGranted) {
    // The state folder inside a folder of its own, so its parent is no ancestor of home; the
    // data home holds "Zorvy AI" (the credential file, app.db).
    const fs::path stateParent = tmp.path() / "agent";
    const fs::path dataHome = tmp.path() / "data";
    env.set("RERIZ_ODODI_STATE_DIR", (stateParent / "state").string());
    fs::create_directories(stateParent / "state");
    fs::create_directories(dataHome / "Zorvy AI");
    // Granting a parent would also open everything under it, so a folder is refused when one of
    // the app's own folders lies below it, not just when it is one.
    for (const fs::path& folder : {dataHome, stateParent, home})
        EXPECT_FALSE(FolderGrants::isGrantableFolder(folder, env)) << folder;
    EXPECT_TRUE(FolderGrants::isGrantableFolder(other, env));  // a sibling of them stays grantable

    stored() = {dataHome.string(), stateParent.string(), home.string(), other.string()};
    // Reading the roots also cleans the store: of the four planted grants only the sibling
    // survives, both in the result and in the stored list.
    EXPECT_EQ(grants.roots({}).granted, std::vector<fs::path>{other});
    EXPECT_EQ(stored(), std::vector<std::string>{other.string()});
}

TEST_F(Grants, RootsAreManagedThenExtrasThenGrantsWithoutRepeats) {
    // The grants list work before other and the extras list them the other way round, so the
    // expected order shows that extras come first. The spellings with "/" and "/./" reduce to the
    // same folder and add nothing.
    stored() = {work.string(), other.string(), work.string() + "/"};
    auto roots = grants.allowedRoots({other.string(), work.string() + "/./"});
    EXPECT_EQ(roots, (std::vector<fs::path>{managed, other, work}));
    EXPECT_TRUE(fs::is_directory(managed));  // the managed folder is created
}

TEST_F(Grants, StoredGrantsThatMayNotBeGrantedAreDeleted) {
    stored() = {home.string(), "/", "~/Work", "/etc", work.string()};
    auto roots = grants.allowedRoots({});
    EXPECT_EQ(roots, (std::vector<fs::path>{managed, home / "Work", work}));
    // "~/Work" is expanded for the returned roots but stays in the store as it was written.
    EXPECT_EQ(stored(), (std::vector<std::string>{"~/Work", work.string()}));
    // A revocation that fails still skips the folder for this call.
    stored().push_back(home.string());
    // revokeFolder now throws before it erases, so home stays stored last, yet the roots are still
    // the managed folder, home / "Work" and work.
    store.failRevokes = true;
    EXPECT_EQ(grants.allowedRoots({}).size(), 3u);
    EXPECT_EQ(stored().back(), home.string());
}

TEST_F(Grants, UnreadableGrantsAndAnUncreatableManagedFolderStillGiveRoots) {
    stored() = {work.string()};
    // A failed read costs only the stored grants; the managed folder and the extras given by the
    // caller still apply.
    store.failReads = true;
    EXPECT_EQ(grants.allowedRoots({other.string()}), (std::vector<fs::path>{managed, other}));
    // A regular file stands where a parent folder is needed, so creating the managed folder must
    // fail. Its path is still returned as the first root.
    write(tmp.path() / "blocker", "x");
    env.set("RERIZ_ODODI_MANAGED_FILES_ROOT", (tmp.path() / "blocker" / "managed").string());
    EXPECT_EQ(grants.allowedRoots({}).front(), tmp.path() / "blocker" / "managed");
}

TEST_F(Grants, ResolvesInsideRootsAndNamesTheFolderToGrant) {
    stored() = {work.string()};
    EXPECT_EQ(resolve(work.string()), work);
    EXPECT_EQ(resolve(work.string() + "/x/../y.txt"), work / "y.txt");
    // Outer spaces and tabs are trimmed, but the next case keeps a trailing newline, which is a
    // legal character in a file name.
    EXPECT_EQ(resolve("  " + (work / "a.txt").string() + "\t"), work / "a.txt");
    EXPECT_EQ(resolve((work / "a.txt\n").string()), fs::path((work / "a.txt").string() + "\n"));
    // "workshop" begins with the same letters as the granted "work", so the comparison has to go
    // by whole path components, not by string prefix.
    EXPECT_EQ(notGranted(work.string() + "shop/a.txt"), work.string() + "shop");
    EXPECT_EQ(notGranted((other / "new.txt").string()), other.string());
    EXPECT_EQ(notGranted(other.string(), "list"), other.string());
    // For list and find the path itself is the folder to grant, even if it doesn't exist yet; for
    // the default read operation it is the parent of the file.
    EXPECT_EQ(notGranted((other / "sub").string(), "list"), (other / "sub").string());
    EXPECT_EQ(notGranted((other / "sub").string(), "find"), (other / "sub").string());
    EXPECT_EQ(notGranted("~/notes.txt"), home.string());
    // An extra root permits the path for this call without being stored as a grant.
    EXPECT_EQ(resolve((other / "b.txt").string(), "write", false, {other.string()}), other / "b.txt");
    try {
        resolve(Json(nullptr));
        FAIL();
    } catch (const ToolContractError& e) {
        EXPECT_EQ(e.message(), "A file path is required");
    }
    // Without allowRoot, a blank path is refused just like null, and a number isn't converted to
    // text.
    EXPECT_THROW(resolve(Json("  ")), ToolContractError);
    EXPECT_THROW(resolve(Json(42)), ToolContractError);
}

TEST_F(Grants, LinksAreResolvedBeforeTheCheckAlsoForNewNames) {
    stored() = {work.string()};
    fs::create_directories(other / "deep");
    fs::create_symlink(other, work / "out");
    fs::create_symlink(other / "future.txt", work / "dangling");
    fs::create_directories(work / "real");
    fs::create_symlink(work / "real", work / "in");
    EXPECT_EQ(notGranted((work / "out" / "secret.txt").string()), other.string());
    // Only "out" and "deep" exist. The existing part is resolved through the link and the missing
    // names are added to it, so the error names the real folder even though "new" hasn't been
    // created.
    EXPECT_EQ(notGranted((work / "out" / "deep" / "new" / "x.txt").string()), (other / "deep" / "new").string());
    // The link's target doesn't exist, but opening the link for writing could create it outside
    // the root, so the check has to follow the link anyway.
    EXPECT_EQ(notGranted((work / "dangling").string()), other.string());
    EXPECT_EQ(resolve((work / "in" / "new.txt").string()), work / "real" / "new.txt");
    // A granted folder reached through a link is accepted under its real location.
    fs::create_symlink(work, tmp.path() / "work-link");
    EXPECT_EQ(resolve((tmp.path() / "work-link" / "a.txt").string()), work / "a.txt");
}

TEST_F(Grants, RefusesNulAndLongLinkChainsAndWalksDotDotAfterLinks) {
    stored() = {work.string()};
    env.set("RERIZ_ODODI_FILE_ROOT", work.string());
    const auto contractError = [&](const std::string& raw) {
        try {
            resolve(raw, "write");
        } catch (const ToolContractError& e) {
            return e.message();
        }
        return std::string("(accepted)");
    };
    // The length 7 is needed to keep the NUL in the string. System calls stop at that character,
    // so they would use "abc" instead of the full path that was checked.
    for (const std::string& raw : {std::string("abc\0def", 7), (work / "a").string() + std::string(1, '\0') + "/b"})
        EXPECT_EQ(contractError(raw), "A file path must not contain a NUL character.");

    // "link/.." is the folder above the link's target, as the kernel opens it.
    fs::create_symlink(other, work / "link_out");
    // Going up from link_out starts at other, so the path leads through the temporary folder back
    // to work / "x.txt". Removing "link_out/.." as text would give work / "work" / "x.txt"
    // instead.
    EXPECT_EQ(resolve("link_out/../work/x.txt", "write"), work / "x.txt");
    EXPECT_EQ(resolve((work / "link_out").string() + "/../work/x.txt", "write"), work / "x.txt");
    // Removing ".." as text would give work / "other" / "y.txt", which looks granted, while the
    // real file lies outside.
    EXPECT_EQ(notGranted("link_out/../other/y.txt"), other.string());
    // A name that doesn't exist has no link to follow, so ".." simply cancels it.
    EXPECT_EQ(resolve("missing/../z.txt", "write"), work / "z.txt");

    // 45 links from c0 to a file outside: the kernel gives up after 40, and so does the check.
    write(other / "target.txt", "outside");
    // The relative targets are looked up in the folder holding each link: c0 leads to c1, and so
    // on until c44 reaches the outside file.
    for (int i = 0; i < 45; ++i)
        fs::create_symlink(i == 44 ? (other / "target.txt").string() : "c" + std::to_string(i + 1),
                           work / ("c" + std::to_string(i)));
    EXPECT_NE(contractError("c0").find("passes through too many symbolic links"), std::string::npos);
    EXPECT_NE(contractError((work / "c0" / "below").string()).find("too many symbolic links"), std::string::npos);
    EXPECT_EQ(notGranted("c5"), other.string());  // 40 links: followed to the file outside
    EXPECT_TRUE(fs::is_symlink(work / "c40"));
    EXPECT_EQ(read(other / "target.txt"), "outside");
    // A loop is refused the same way.
    fs::create_symlink("loop", work / "loop");
    EXPECT_NE(contractError("loop/x").find("too many symbolic links"), std::string::npos);
}

TEST_F(Grants, RelativeAndEmptyPathsUseAFolderThatCanBeGranted) {
    // The configured base (the home folder) is never grantable: the newest grant is used.
    stored() = {other.string(), work.string()};
    // Grants are kept in the order they were added, so the last entry, work, is the newest.
    EXPECT_EQ(resolve("notes.txt"), work / "notes.txt");
    EXPECT_EQ(resolve("", "list", true), work);
    // An extra root comes before the stored grants as the base: the result lies in other although
    // work is the newest grant.
    EXPECT_EQ(resolve("sub/../a.txt", "read", false, {other.string()}), other / "a.txt");
    stored().clear();
    // With no grants or extras left, the managed folder is the base.
    EXPECT_EQ(resolve("report.md"), managed / "report.md");
    // A configured base inside a root is used as it is.
    stored() = {work.string()};
    fs::create_directories(work / "project");
    env.set("RERIZ_ODODI_FILE_ROOT", (work / "project").string());
    EXPECT_EQ(resolve("main.cpp"), work / "project" / "main.cpp");
    EXPECT_EQ(resolve(Json(""), "find", true), work / "project");
}

TEST(PathHelpers, InsideRelativeAndCreationTargets) {
    zorvy::testing::TempDir tmp;
    const fs::path root = tmp.path() / "root";
    fs::create_directories(root / "exists");
    fs::create_symlink(root, tmp.path() / "alias");
    EXPECT_TRUE(PathResolver::isInside(root, root));
    EXPECT_TRUE(PathResolver::isInside(root / "a" / "b", root));
    // The alias is resolved before comparing, so this path counts as root / "x" although its text
    // lies elsewhere.
    EXPECT_TRUE(PathResolver::isInside(tmp.path() / "alias" / "x", root));
    EXPECT_FALSE(PathResolver::isInside(tmp.path() / "rootless", root));
    EXPECT_FALSE(PathResolver::isInside(tmp.path(), root));

    EXPECT_EQ(PathResolver::relative(root, root), ".");
    EXPECT_EQ(PathResolver::relative(root / "a" / "b.txt", root), "a/b.txt");
    // A path outside the root is reduced to its file name instead of a chain of "..".
    EXPECT_EQ(PathResolver::relative(tmp.path() / "elsewhere" / "c.txt", root), "c.txt");

    // Lists what a write would have to create: the file first, then each missing folder going
    // upwards, stopping at the first one that exists. Here "exists" ends the walk and is left out.
    auto targets = PathResolver::creationTargets(root / "exists" / "n1" / "n2" / "f.txt", root);
    EXPECT_EQ(targets, (std::vector<fs::path>{root / "exists" / "n1" / "n2" / "f.txt", root / "exists" / "n1" / "n2",
                                              root / "exists" / "n1"}));
    EXPECT_EQ(PathResolver::creationTargets(root / "n" / "f.txt", root),
              (std::vector<fs::path>{root / "n" / "f.txt", root / "n"}));
    // Outside the root the walk doesn't start, so only the file is listed, although its folder "x"
    // is missing as well.
    EXPECT_EQ(PathResolver::creationTargets(tmp.path() / "x" / "f.txt", root),
              (std::vector<fs::path>{tmp.path() / "x" / "f.txt"}));
}
