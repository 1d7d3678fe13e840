/*
 * Checks how the update helper's command line is parsed, using a small folder tree in a temporary
 * directory. The fixture supplies a command line that parses; a test edits it with set() and
 * passes it to parse(), often through parseError(), which turns a refusal into its text. Some
 * checks look at the disk, so the folders must exist before parse() runs, and links placed there
 * change the outcome.
 */
#include "common/Environment.h"
#include "update_helper/HelperArguments.h"
#include "update_helper/HelperError.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zorvy::update;
namespace fs = std::filesystem;
using zorvy::testing::TempDir;

namespace {

class HelperArgumentsTest : public ::testing::Test {
protected:
    // Only folders are created, no bundles: the accepted command line names bundles that are not
    // on disk, so parsing does not depend on their presence.
    HelperArgumentsTest() {
        env.set("XDG_DATA_HOME", data.string());
        env.setHome(tmp.path());
        fs::create_directories(support / "Update Backups");
        fs::create_directories(support / "Update Work" / "W1" / "extracted");
        fs::create_directories(tmp / "apps");
    }
    // Nineteen elements: the program name, then nine pairs, so flags sit at odd indices and each
    // value follows its flag. Tests index into this layout directly (a[3] is --current-app), so
    // reordering it changes what they edit.
    std::vector<std::string> valid() const {
        return {"/helper",
                "--parent-pid", "4242",
                "--current-app", (tmp / "apps/Zorvy AI.app").string(),
                "--replacement-app", (support / "Update Work/W1/extracted/Zorvy AI.app").string(),
                "--backup-app", (support / "Update Backups/Zorvy AI-1.0-1-X.app").string(),
                "--old-version", "1.0",
                "--old-build", "1",
                "--expected-version", "2.0",
                "--expected-build", "2",
                "--failure-marker", (support / "UpdateFailure.txt").string()};
    }
    // Looks at flag positions only, so a value that resembles a flag, such as --old-build given as
    // a path, is not mistaken for one. An absent flag leaves the list unchanged.
    static void set(std::vector<std::string>& args, const std::string& flag, const std::string& value) {
        for (std::size_t i = 1; i + 1 < args.size(); i += 2)
            if (args[i] == flag) args[i + 1] = value;
    }
    // An empty result means the arguments were accepted. Only HelperError is caught; a
    // filesystem_error passes through and has to be caught by the test itself.
    std::string parseError(const std::vector<std::string>& args) {
        try {
            HelperArguments::parse(args, env);
        } catch (const HelperError& e) {
            return e.detail();
        }
        return "";
    }

    TempDir tmp;
    fs::path data = tmp / "data";
    fs::path support = data / "ai.zorvy.mac";
    zorvy::FakeEnvironment env;
};

}  // namespace

TEST_F(HelperArgumentsTest, ParsesTheNinePairsInAnyOrder) {
    auto args = valid();
    // Exchanges the first pair, --parent-pid, with the last, --failure-marker, keeping each value
    // behind its flag.
    std::swap(args[1], args[17]);
    std::swap(args[2], args[18]);
    set(args, "--parent-pid", "+42");
    auto parsed = HelperArguments::parse(args, env);
    EXPECT_EQ(parsed.parentPID, 42);
    EXPECT_EQ(parsed.currentApp, tmp / "apps/Zorvy AI.app");
    EXPECT_EQ(parsed.expectedBuild, "2");
    EXPECT_EQ(parsed.failureMarker, support / "UpdateFailure.txt");
    // The work folder is the direct child of Update Work, two levels above the bundle, not the
    // extracted folder that holds it.
    EXPECT_EQ(parsed.replacementWorkFolder(env), support / "Update Work/W1");

    // Reaching the fixed failure file through "." and ".." passes.
    set(args, "--failure-marker", (support / "Update Backups/../././UpdateFailure.txt").string());
    EXPECT_EQ(parseError(args), "");
    // A backup named .APP passes.
    set(args, "--backup-app", (support / "Update Backups/B.APP").string());
    EXPECT_EQ(parseError(args), "");
}

TEST_F(HelperArgumentsTest, RefusesBadCommandLines) {
    const std::string sameText = "the helper paths or versions failed validation";
    const std::string backupText = "the backup path is outside the restricted backup directory";
    const std::string workText = "the replacement path is outside the update work directory";
    using Edit = std::function<void(std::vector<std::string>&)>;
    auto with = [](const std::string& flag, const std::string& value) -> Edit {
        // Captures copies, because the edit runs later, when the strings passed to with() may be
        // gone.
        return [=](std::vector<std::string>& a) { set(a, flag, value); };
    };
    // Rows also pin the order of the checks: in the standardising row the backup lies outside the
    // backup folder too, yet sameText is expected, so equality is tested before confinement.
    // 2147483648 is one above the largest int32. The NUL row passes its length, 15 + 1 + 4 = 20,
    // because the literal would otherwise end at the NUL.
    struct Case {
        const char* name;
        Edit edit;
        std::string expected;
    } cases[] = {
        {"18 elements", [](auto& a) { a.pop_back(); }, "the helper argument count is invalid"},
        {"20 elements", [](auto& a) { a.push_back("x"); }, "the helper argument count is invalid"},
        {"unknown flag", [](auto& a) { a[1] = "--help"; }, "the helper arguments are malformed"},
        {"repeated flag", [](auto& a) { a[3] = "--parent-pid"; }, "the helper arguments are malformed"},
        {"empty value", with("--old-build", ""), "the helper arguments are malformed"},
        {"pid 1", with("--parent-pid", "1"), "invalid parent PID"},
        {"pid 0", with("--parent-pid", "0"), "invalid parent PID"},
        {"pid -7", with("--parent-pid", "-7"), "invalid parent PID"},
        {"pid 12a", with("--parent-pid", "12a"), "invalid parent PID"},
        {"pid +", with("--parent-pid", "+"), "invalid parent PID"},
        {"pid above int32", with("--parent-pid", "2147483648"), "invalid parent PID"},
        {"pid huge", with("--parent-pid", "99999999999999999999999"), "invalid parent PID"},
        {"relative", with("--current-app", "Applications/X.app"), "--current-app is not an absolute path"},
        {"NUL", with("--current-app", std::string("/Applications/X\0.app", 20)), "--current-app is not an absolute path"},
        {"flag as path", with("--failure-marker", "--old-build"), "--failure-marker is not an absolute path"},
        {"same after standardising", [&](auto& a) {
             set(a, "--current-app", "/Applications/X.app");
             set(a, "--backup-app", "/Applications/./X.app");
         }, sameText},
        {"beta version", with("--expected-version", "1.2.3-beta"), sameText},
        {"flag as version", with("--old-build", "--old-version"), sameText},
        {"other failure file", with("--failure-marker", (tmp / "UpdateFailure.txt").string()), sameText},
        {"backup one deeper", with("--backup-app", (support / "Update Backups/sub/B.app").string()), backupText},
        {"backup .bundle", with("--backup-app", (support / "Update Backups/B.bundle").string()), backupText},
        {"replacement elsewhere", with("--replacement-app", (tmp / "apps/New.app").string()), workText},
        {"replacement directly in root", with("--replacement-app", (support / "Update Work/New.app").string()), workText},
    };
    for (const auto& c : cases) {
        auto args = valid();
        c.edit(args);
        EXPECT_EQ(parseError(args), c.expected) << c.name;
    }
}

TEST_F(HelperArgumentsTest, ConfinesTheBackupAndReplacementThroughLinks) {
    auto args = valid();
    // A backup path that is a link to a bundle elsewhere.
    fs::create_directories(tmp / "elsewhere/B.app");
    // The link's own name and place would pass; it is refused for where it leads.
    fs::create_directory_symlink(tmp / "elsewhere/B.app", support / "Update Backups/L.app");
    set(args, "--backup-app", (support / "Update Backups/L.app").string());
    EXPECT_EQ(parseError(args), "the backup path is outside the restricted backup directory");

    // A work folder that is a link out of the work root.
    args = valid();
    fs::create_directory_symlink(tmp / "elsewhere", support / "Update Work/W2");
    set(args, "--replacement-app", (support / "Update Work/W2/B.app").string());
    EXPECT_EQ(parseError(args), "the replacement path is outside the update work directory");

    // The backup folder as a link, and missing.
    args = valid();
    // The path text in args stays the same; only what stands at Update Backups changes, from a
    // folder to a link.
    fs::rename(support / "Update Backups", tmp / "backups");
    fs::create_directory_symlink(tmp / "backups", support / "Update Backups");
    EXPECT_EQ(parseError(args), "the backup path is outside the restricted backup directory");
    // Deletes the link and not the folder behind it, which leaves Update Backups missing.
    fs::remove(support / "Update Backups");
    try {
        HelperArguments::parse(args, env);
        // Reached only if parse() returns: a missing folder must surface as a filesystem_error.
        ADD_FAILURE();
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
}
