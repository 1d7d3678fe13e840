/*
 * Follows a health marker through its life: createPending() writes a small JSON file holding a
 * random token, the launch argument carries its path, acknowledge() turns it from pending to
 * healthy, and remove() deletes it. The fixture points a fake environment at a temporary folder,
 * so the store's default root lies inside it. Most tests then damage one thing, such as a mode, a
 * path, a name or the contents, and check the refusal. Rule violations arrive as
 * UpdateSupportError, undecodable contents as UpdateDecodingError, and missing files as
 * filesystem_error.
 */
#include "common/Environment.h"
#include "update_support/UpdateHealthMarker.h"
#include "update_support/UpdateSupportError.h"

#include "TestSupport.h"
#include "UpdateErrorCapture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zorvy::update;
using zorvy::update::testing::thrownUpdateError;
namespace fs = std::filesystem;
using zorvy::testing::readFile;
using zorvy::testing::TempDir;
using zorvy::testing::writeFile;

namespace {

// Has the accepted form of 64 hexadecimal digits, so cases that use it unchanged fail for some
// other reason.
const std::string token(64, 'a');
const std::string uuid = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

class HealthMarkerTest : public ::testing::Test {
protected:
    // The data folder is named but not created, which leaves the store to make the whole path.
    // Googletest builds a new fixture for each test, so no markers carry over.
    HealthMarkerTest() {
        env.set("XDG_DATA_HOME", (tmp / "data").string());
        env.setHome(tmp.path());
    }
    // Only computes the path; the folder need not exist yet.
    fs::path root() const { return UpdateHealthMarkerStore::defaultRootURL(env); }
    // With std::nullopt the store takes its folder from env, the same one root() returns.
    UpdateHealthChallenge pending(const std::string& version = "1.2.0", const std::string& build = "7") {
        return UpdateHealthMarkerStore::createPending(version, build, std::nullopt, env);
    }
    // A marker file written by hand (mode 0600) inside the folder.
    fs::path handMade(const std::string& name, const std::string& contents) {
        // create_directories() is subject to the umask, so the mode is set explicitly afterwards.
        // With a wider mode the owner-only rule would answer before the rule under test.
        fs::create_directories(root());
        ::chmod(root().c_str(), 0700);
        fs::path path = root() / name;
        writeFile(path, contents);
        ::chmod(path.c_str(), 0600);
        return path;
    }
    // The schema goes in unquoted, as a JSON number, while the others go inside quotes without
    // escaping. The build is fixed at 7, matching the default of pending().
    static std::string json(const std::string& schema, const std::string& tok, const std::string& version,
                            const std::string& state = "pending") {
        return R"({"schemaVersion":)" + schema + R"(,"token":")" + tok + R"(","expectedVersion":")" + version +
               R"(","expectedBuild":"7","state":")" + state + R"("})";
    }
    // Returns detail(), which lacks the leading sentence that errorDescription() adds, and an
    // empty string when body returns normally.
    std::string healthError(const std::function<void()>& body) {
        const auto error = thrownUpdateError(UpdateSupportError::Kind::health, body);
        return error ? error->detail() : std::string();
    }
    // lstat() looks at a link itself, not its target. The mask 07777 keeps the setuid, setgid and
    // sticky bits, so a match with 0700 also shows those are clear. If the call fails, the zeroed
    // struct gives 0, which matches none of the expected modes.
    static mode_t modeOf(const fs::path& p) {
        struct stat st {};
        ::lstat(p.c_str(), &st);
        return st.st_mode & 07777;
    }

    TempDir tmp;
    zorvy::FakeEnvironment env;
};

}  // namespace

TEST(UpdateHealthLaunchArgument, FindsTheMarkerPath) {
    const std::string flag = UpdateHealthLaunchArgument::flag;
    EXPECT_EQ(flag, "--zorvy-update-health-marker");
    EXPECT_EQ(UpdateHealthLaunchArgument::markerPath({"app", "--other"}), std::nullopt);
    EXPECT_EQ(UpdateHealthLaunchArgument::markerPath({"app", flag, "/m.json"}), "/m.json");
    // One leading dash is still a path; the failure table shows that two dashes are taken as the
    // next option and count as a missing path.
    EXPECT_EQ(UpdateHealthLaunchArgument::markerPath({"app", flag, "-m.json"}), "-m.json");
    // The last row repeats the flag with an identical path, so a repeat is refused even when the
    // two agree.
    struct Case {
        std::vector<std::string> args;
        std::string detail;
    } failures[] = {
        {{"app", flag}, "the health-marker argument has no path"},
        {{"app", flag, ""}, "the health-marker argument has no path"},
        {{"app", flag, "--x"}, "the health-marker argument has no path"},
        {{"app", flag, "/m.json", flag, "/m.json"}, "the health-marker argument was repeated"},
    };
    for (const auto& c : failures) {
        try {
            UpdateHealthLaunchArgument::markerPath(c.args);
            // Reached only when markerPath() returned without throwing.
            ADD_FAILURE() << c.detail;
        } catch (const UpdateSupportError& e) {
            EXPECT_EQ(e.errorDescription(), "The update health check is invalid: " + c.detail);
        }
    }
}

TEST_F(HealthMarkerTest, CreatePendingMakesOwnerOnlyFolderAndFile) {
    // Five version components are too many. The check comes before any disk work, so the folder
    // must still be absent afterwards.
    EXPECT_EQ(healthError([&] { pending("1.2.3.4.5", "1"); }), "the expected version or build is malformed");
    EXPECT_FALSE(fs::exists(root()));

    const mode_t previous = ::umask(0);  // the file must be 0600 whatever the creation mask
    auto challenge = pending();
    ::umask(previous);
    EXPECT_EQ(modeOf(root()), 0700u);
    // The parent did not exist either, and it must be created owner-only as well.
    EXPECT_EQ(modeOf(root().parent_path()), 0700u);
    EXPECT_EQ(modeOf(challenge.url), 0600u);
    const std::string name = challenge.url.filename().string();
    // "Health-" has 7 characters, the UUID 36 and ".json" 5, which makes 48.
    EXPECT_EQ(name.size(), 7 + 36 + 5u);
    EXPECT_EQ(name.rfind("Health-", 0), 0u);
    EXPECT_EQ(challenge.url.parent_path(), root());
    EXPECT_EQ(challenge.marker.token.size(), 64u);
    EXPECT_EQ(challenge.marker.token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(challenge.marker.state, UpdateHealthState::pending);
    EXPECT_EQ(std::distance(fs::directory_iterator(root()), fs::directory_iterator()), 1);  // no temporary left
    EXPECT_EQ(UpdateHealthMarkerStore::read(challenge.url, std::nullopt, env), challenge.marker);
    // The file holds exactly the encoder's bytes, with nothing added around them.
    EXPECT_EQ(readFile(challenge.url), UpdateHealthMarkerStore::encode(challenge.marker));
    // A second challenge for the same version and build must get its own token.
    EXPECT_EQ(pending().marker.token == challenge.marker.token, false);
}

TEST_F(HealthMarkerTest, FolderRules) {
    auto challenge = pending();
    ::chmod(root().c_str(), 0755);
    auto c2 = pending();  // narrows the folder again
    EXPECT_EQ(modeOf(root()), 0700u);

    ::chmod(root().c_str(), 0755);
    // Creating a marker repairs the folder's mode, but reading, acknowledging and removing refuse
    // the folder as it stands.
    EXPECT_EQ(healthError([&] { UpdateHealthMarkerStore::read(challenge.url, std::nullopt, env); }),
              "the health path is not owner-only");
    EXPECT_EQ(healthError([&] {
                  UpdateHealthMarkerStore::acknowledge(challenge.url.string(), "1.2.0", "7", std::nullopt, env);
              }),
              "the health path is not owner-only");
    EXPECT_EQ(healthError([&] { UpdateHealthMarkerStore::remove(challenge.url, std::nullopt, env); }),
              "the health path is not owner-only");
    ::chmod(root().c_str(), 0700);

    // A symbolic link to a real owner-only folder is refused.
    fs::path real = tmp / "real";
    // The folder keeps its 0700 mode through the rename, so a check that followed the link would
    // be satisfied. The refusal must come from noticing the link.
    fs::rename(root(), real);
    fs::create_directory_symlink(real, root());
    EXPECT_EQ(healthError([&] { UpdateHealthMarkerStore::read(root() / challenge.url.filename(), std::nullopt, env); }),
              "the restricted health directory is invalid");
    // Deletes the link alone; the real folder stays, and root() now names nothing.
    fs::remove(root());
    // A missing folder is the platform's missing-file error.
    try {
        UpdateHealthMarkerStore::read(challenge.url, std::nullopt, env);
        ADD_FAILURE();
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
}

TEST_F(HealthMarkerTest, MarkerPathRules) {
    auto challenge = pending();
    const std::string name = challenge.url.filename().string();
    fs::create_directory(root() / "sub");
    ::chmod((root() / "sub").c_str(), 0700);
    // The path is reduced to its plain form before its folder is compared, so sub/.. cancels out
    // and the result equals the original URL.
    EXPECT_EQ(UpdateHealthMarkerStore::validatedMarkerURL(root() / "sub" / ".." / name, root()), challenge.url);

    // A wrong folder, prefix or suffix share one message, and .JSON shows that the suffix is
    // case-sensitive. A name with the right ends but no UUID between them gets its own message.
    // The last row passes these text checks and fails because the file is absent.
    struct Case {
        fs::path path;
        std::string detail;
    } cases[] = {
        {root() / "sub" / name, "the marker path is outside the restricted health directory"},
        {root() / ("Health-" + uuid + ".JSON"), "the marker path is outside the restricted health directory"},
        {root() / (uuid + ".json"), "the marker path is outside the restricted health directory"},
        {root() / "Health-not-a-uuid.json", "the marker filename is malformed"},
        {root() / "sub" / ".." / "sub" / ".." / ("Health-" + uuid + ".json"), ""},  // missing: platform error
    };
    for (const auto& c : cases) {
        if (c.detail.empty()) {
            EXPECT_THROW(UpdateHealthMarkerStore::validatedMarkerURL(c.path, root()), fs::filesystem_error);
        } else {
            EXPECT_EQ(healthError([&] { UpdateHealthMarkerStore::validatedMarkerURL(c.path, root()); }), c.detail)
                << c.path;
        }
    }
    // The UUID may be in lower case, unlike the upper-case one the other rows use.
    fs::path lower = handMade("Health-e621e1f8-c36c-495a-93fc-0c247a3e6e5f.json", json("1", token, "1.2.0"));
    EXPECT_EQ(UpdateHealthMarkerStore::read(lower, std::nullopt, env).token, token);

    fs::path folder = root() / ("Health-" + uuid + ".json");
    fs::create_directory(folder);
    EXPECT_EQ(healthError([&] { UpdateHealthMarkerStore::validatedMarkerURL(folder, root()); }),
              "the marker is not a regular file");
    // Frees the name, since the link made next uses the same path.
    fs::remove(folder);
    // The link leads to a valid marker, so it is refused for being a link.
    fs::create_symlink(challenge.url, folder);
    EXPECT_EQ(healthError([&] { UpdateHealthMarkerStore::validatedMarkerURL(folder, root()); }),
              "the marker is not a regular file");
    ::chmod(challenge.url.c_str(), 0640);
    // Read permission for the group alone is enough to break the owner-only rule.
    EXPECT_EQ(healthError([&] { UpdateHealthMarkerStore::validatedMarkerURL(challenge.url, root()); }),
              "the health path is not owner-only");
}

TEST_F(HealthMarkerTest, FileContentRules) {
    const std::string name = "Health-" + uuid + ".json";
    // Neither the empty text nor 16385 blanks is valid JSON, yet both report the size, so the size
    // is checked before decoding; 16385 is one byte over 16 KiB. An unknown state or a missing
    // field fails in decoding, while a wrong schema, a 63-character token or the version 1.2a
    // decodes and is then refused as malformed.
    struct Case {
        std::string contents;
        std::string detail;  // empty: decoding error
    } cases[] = {
        {"", "the health marker has an invalid size"},
        {std::string(16385, ' '), "the health marker has an invalid size"},
        {json("2", token, "1.2.0"), "the health marker contents are malformed"},
        {json("1", token.substr(1), "1.2.0"), "the health marker contents are malformed"},
        {json("1", token, "1.2a"), "the health marker contents are malformed"},
        {json("1", token, "1.2.0", "done"), ""},
        {R"({"schemaVersion":1})", ""},
    };
    for (const auto& c : cases) {
        fs::path path = handMade(name, c.contents);
        if (c.detail.empty()) {
            EXPECT_THROW(UpdateHealthMarkerStore::read(path, std::nullopt, env), UpdateDecodingError) << c.contents;
        } else {
            // The output is cut to 80 characters so that the oversized row does not flood the log.
            EXPECT_EQ(healthError([&] { UpdateHealthMarkerStore::read(path, std::nullopt, env); }), c.detail)
                << c.contents.substr(0, 80);
        }
    }
    // A token with blanks and capitals is accepted and returned as written.
    fs::path path = handMade(name, json("1", " " + std::string(64, 'A') + " ", "1.2.0"));
    EXPECT_EQ(UpdateHealthMarkerStore::read(path, std::nullopt, env).token, " " + std::string(64, 'A') + " ");
}

TEST_F(HealthMarkerTest, AcknowledgeAndRemove) {
    auto challenge = pending("1.2.0", "7");
    // Versions are compared as text, so 1.2 does not stand for 1.2.0. The refused attempt leaves
    // the marker pending, which the successful call below depends on.
    EXPECT_EQ(healthError([&] {
                  UpdateHealthMarkerStore::acknowledge(challenge.url.string(), "1.2", "7", std::nullopt, env);
              }),
              "the running app does not match the pending challenge");
    // A cleared umask would expose a rewritten file created without an explicit mode.
    const mode_t previous = ::umask(0);
    UpdateHealthMarkerStore::acknowledge(challenge.url.string(), "1.2.0", "7", std::nullopt, env);
    ::umask(previous);
    EXPECT_EQ(modeOf(challenge.url), 0600u);
    auto healthy = UpdateHealthMarkerStore::read(challenge.url, std::nullopt, env);
    // Acknowledging changes the state but keeps the token, so the marker can still be matched to
    // its challenge.
    EXPECT_EQ(healthy.token, challenge.marker.token);
    EXPECT_EQ(healthy.state, UpdateHealthState::healthy);
    // The arguments are the ones that just succeeded. What differs is the state, which is no
    // longer pending, so a challenge can be acknowledged once.
    EXPECT_EQ(healthError([&] {
                  UpdateHealthMarkerStore::acknowledge(challenge.url.string(), "1.2.0", "7", std::nullopt, env);
              }),
              "the running app does not match the pending challenge");

    UpdateHealthMarkerStore::remove(challenge.url, std::nullopt, env);
    EXPECT_FALSE(fs::exists(challenge.url));
    // Removal takes the marker and leaves the folder in place.
    EXPECT_TRUE(fs::is_directory(root()));
    try {
        // Removing a marker that is already gone is an error, not a silent success.
        UpdateHealthMarkerStore::remove(challenge.url, std::nullopt, env);
        ADD_FAILURE();
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
}
