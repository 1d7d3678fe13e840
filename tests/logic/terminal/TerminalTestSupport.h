#pragma once
// Fixtures of the terminal tool tests: a fake environment whose home folder (the file
// root), state folder and data folder lie in a fresh temporary folder, and small readers
// of results and thrown errors.
#include "common/Environment.h"
#include "common/JSONText.h"
#include "files/FolderGrants.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace zorvy::terminal::testing {

namespace fs = std::filesystem;

// What `f` throws, or "(no error)" when it returns.
template <typename F>
std::string errorText(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

class TerminalTest : public ::testing::Test {
protected:
    TerminalTest() {
        home = fs::canonical(tmp.path()) / "home";
        state = fs::canonical(tmp.path()) / "state";
        fs::create_directories(home);
        env.setHome(home);
        env.set("HOME", home.string());
        env.set("PATH", "/usr/local/bin:/usr/bin:/bin");
        env.set("RERIZ_ODODI_STATE_DIR", state.string());
        env.set("XDG_DATA_HOME", (home / ".local" / "share").string());
    }

    // The granted folders of user 1, in memory.
    class Grants final : public files::GrantedFolderStore {
    public:
        std::vector<std::string> grantedFolders(std::int64_t) override { return folders; }
        void grantFolder(std::int64_t, const std::string& path) override { folders.push_back(path); }
        void revokeFolder(std::int64_t, const std::string& path) override { std::erase(folders, path); }
        std::vector<std::string> folders;
    };

    zorvy::testing::TempDir tmp;
    FakeEnvironment env;
    fs::path home;
    fs::path state;
    Grants granted;
    // What the calls pass the terminal: user 1's grants.
    files::FolderGrants grants{granted, 1, env};
};

}  // namespace zorvy::terminal::testing
