#pragma once
// Fixtures of the terminal tool tests: a fake environment whose home folder (the file
// root), state folder and data folder lie in a fresh temporary folder, and small readers
// of results and thrown errors.
#include "common/Environment.h"
#include "common/JSONText.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <string>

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

    zorvy::testing::TempDir tmp;
    FakeEnvironment env;
    fs::path home;
    fs::path state;
};

}  // namespace zorvy::terminal::testing
