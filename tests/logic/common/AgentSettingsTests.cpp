/*
 * Checks how paths are derived from environment variables and the home and documents folders, the
 * texts of the errors, and the performance log. The path tests each fill their own
 * FakeEnvironment, so the real process environment has no part in them. Perf is reached through
 * static calls, so its tests share a fixture that connects it to a fake environment and a list of
 * lines and disconnects it afterwards.
 */
#include "common/AgentSettings.h"
#include "common/Perf.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace zorvy;

TEST(AgentSettings, DefaultsWithNothingSet) {
    FakeEnvironment env;
    env.setHome("/home/u");
    env.setDocuments("/home/u/Docs");
    auto paths = AgentPaths::defaults(env);
    EXPECT_EQ(paths.workspace, "/home/u/AgentWorkspace");
    EXPECT_EQ(paths.stateDirectory, "/home/u/.local-personal-agent");
    EXPECT_EQ(AgentSettings::fileRoot(env), "/home/u");
    EXPECT_EQ(AgentSettings::managedFilesDirectory(env), "/home/u/Docs/Zorvy AI Files");
    // With no documents folder known, the path is built from "Documents" under the home instead.
    env.setDocuments(std::nullopt);
    EXPECT_EQ(AgentSettings::managedFilesDirectory(env), "/home/u/Documents/Zorvy AI Files");
}

TEST(AgentSettings, VariablesAreLiteralExceptTheManagedRoot) {
    FakeEnvironment env;
    env.setHome("/home/u");
    // The same variable is read in two ways: AgentSettings resolves the ".." and gives /srv/state,
    // while AgentPaths keeps the text as it was typed.
    env.set("RERIZ_ODODI_STATE_DIR", "/srv/a/../state");
    env.set("RERIZ_ODODI_WORKSPACE", "~/x");
    env.set("RERIZ_ODODI_FILE_ROOT", "");
    EXPECT_EQ(AgentSettings::stateDirectory(env), "/srv/state");
    EXPECT_EQ(AgentPaths::defaults(env).stateDirectory, "/srv/a/../state");
    EXPECT_EQ(AgentPaths::defaults(env).workspace, "~/x");
    EXPECT_NE(AgentSettings::fileRoot(env), "/home/u");

    // A value of whitespace alone counts as unset, so the default folder is used.
    env.set("RERIZ_ODODI_MANAGED_FILES_ROOT", " \n\t");
    EXPECT_EQ(AgentSettings::managedFilesDirectory(env), "/home/tester/Documents/Zorvy AI Files");
    // For this root a leading ~ becomes the home and the trailing slash is dropped, unlike the
    // workspace above, which stays "~/x".
    env.set("RERIZ_ODODI_MANAGED_FILES_ROOT", "~/Out/");
    EXPECT_EQ(AgentSettings::managedFilesDirectory(env), "/home/u/Out");
}

TEST(AgentSettings, EmptyStateFolderMeansUnset) {
    FakeEnvironment env;
    env.setHome("/home/u");
    env.set("RERIZ_ODODI_STATE_DIR", "");
    EXPECT_EQ(AgentSettings::stateDirectory(env), "/home/u/.local-personal-agent");
}

// The first four errors put their argument into the text unchanged; the other three have fixed
// texts. Whole strings are compared, so any change of wording has to be made here too.
TEST(AgentZuvaError, Descriptions) {
    EXPECT_EQ(AgentZuvaError::operationNotFound(42).description(), "Undo operation 42 was not found");
    EXPECT_EQ(AgentZuvaError::notADirectory("/srv/f.txt").description(), "/srv/f.txt is not a directory");
    EXPECT_EQ(AgentZuvaError::unsupportedUndo("zap").description(), "Unsupported undo operation: zap");
    EXPECT_EQ(AgentZuvaError::invalidDate("soon").description(), "Invalid date: soon");
    EXPECT_EQ(AgentZuvaError::outsideWorkspace().description(), "Path is outside the agent workspace");
    EXPECT_EQ(AgentZuvaError::operationAlreadyUndone().description(), "This operation was already undone");
    EXPECT_EQ(AgentZuvaError::backupMissing().description(), "The backup for this edit is no longer available");
}

class PerfTest : public ::testing::Test {
protected:
    void SetUp() override {
        Perf::setEnvironment(&env);
        Perf::setSink([this](const std::string& line) { lines.push_back(line); });
    }
    // Perf holds a pointer to env and a sink that captures this. Both must be cleared before the
    // fixture is destroyed, or a later record would reach dead objects.
    void TearDown() override {
        Perf::setSink({});
        Perf::setEnvironment(nullptr);
    }
    FakeEnvironment env;
    std::vector<std::string> lines;
};

TEST_F(PerfTest, SwitchWords) {
    struct Case {
        // No value means that the variable is removed, which is a different case from an empty
        // one.
        std::optional<std::string> value;
        bool enabled;
    } cases[] = {{std::nullopt, false}, {"", false}, {"0", false}, {"off", false}, {"enabled", false},
                 {"1", true},         {" Yes\t", true}, {"TRUE", true}, {"on\n", false}};
    // Letter case and surrounding spaces and tabs do not matter, but a trailing newline keeps the
    // switch off. The variable changes between rounds, so isEnabled has to follow the environment
    // and not keep its first answer.
    for (const auto& c : cases) {
        if (c.value) env.set("RERIZ_ODODI_PERF", *c.value);
        else env.unset("RERIZ_ODODI_PERF");
        EXPECT_EQ(Perf::isEnabled(), c.enabled) << c.value.value_or("<unset>");
    }
}

TEST_F(PerfTest, LinesAndRounding) {
    env.set("RERIZ_ODODI_PERF", "1");
    // Durations are given in seconds and printed as rounded milliseconds: 1.532 gives 1532, 0.0015
    // is 1.5 ms and gives 2, and 0.0004 gives 0. Details keep the order in which they were passed,
    // so tokens comes before stop.
    Perf::record("model_load", 1.532);
    Perf::record("a", 0.0015);
    Perf::record("b", 0.0004, {{"a", "b"}});
    Perf::record("gen", 0.0, {{"tokens", "412"}, {"stop", "done"}});
    EXPECT_EQ(lines, (std::vector<std::string>{"[PERF] model_load: 1532 ms", "[PERF] a: 2 ms", "[PERF] b: 0 ms (a=b)",
                                               "[PERF] gen: 0 ms (tokens=412, stop=done)"}));
}

TEST_F(PerfTest, StopwatchAndTimer) {
    env.set("RERIZ_ODODI_PERF", "yes");
    PerfStopwatch watch;
    watch.markOnce("first");
    watch.markOnce("first");
    watch.lap("lap");
    watch.lap("lap");
    // The repeated markOnce adds nothing, while each lap writes a line: 1 + 2 = 3.
    EXPECT_EQ(lines.size(), 3u);
    // The timer lets the exception through but still records its line, which makes the fourth.
    EXPECT_THROW(Perf::timer("boom", {}, []() -> int { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_EQ(lines.size(), 4u);
    // Only the start of the line is compared, since the measured time varies.
    EXPECT_EQ(lines.back().rfind("[PERF] boom: ", 0), 0u);
    EXPECT_EQ(Perf::timer("value", {}, [] { return 7; }), 7);
}
