// The client over the real libtdjson.so of the dependency cache, offline: TDLib answers the
// local steps (state, parameters, database key) without the network.
#include "TelegramSchemaReplay.h"
#include "TelegramTestSupport.h"

#include "common/Base64.h"
#include "state/KeychainStore.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

extern char** environ;

// TDLib, a prebuilt third-party library, leaves allocations of its own threads behind at
// exit; LeakSanitizer reports only this program's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libtdjson.so\n"; }

namespace zorvy::testing {
namespace {

namespace fs = std::filesystem;

class TelegramRealLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(ZORVY_REAL_TDJSON)) GTEST_FAIL() << "missing " << ZORVY_REAL_TDJSON << "; run scripts/setup";
        env.setHome(home.path());
        env.set("XDG_DATA_HOME", (home.path() / "data").string());
        env.set("RERIZ_ODODI_STATE_DIR", (home.path() / "state").string());
        env.set("ZORVY_TDJSON_LIBRARY", ZORVY_REAL_TDJSON);
        env.set("TELEGRAM_API_ID", "12345678");
        env.set("TELEGRAM_API_HASH", "0123456789abcdef0123456789abcdef");
        env.setMachineId("0123456789abcdef0123456789abcdef");
    }
    TempDir home;
    FakeEnvironment env;
};

TEST_F(TelegramRealLibrary, NewClientIsConfiguredAndNotSignedIn) {
    TelegramTDLibService service(101, env);
    EXPECT_EQ(service.authorizationState(), "waittdlibparameters");
    EXPECT_EQ(service.restoredAuthorizationState(), "waitphonenumber");
    EXPECT_TRUE(fs::is_directory(home.path() / "state/tdlib/101/database"));
    try {
        service.listDialogs(5);
        FAIL();
    } catch (const TelegramNativeError& e) {
        EXPECT_EQ(e.message(), "Telegram is not signed in. Open Settings → Telegram and sign in again.");
    }
}

TEST_F(TelegramRealLibrary, TwoUsersInOneProcessBothAnswer) {
    TelegramTDLibService first(201, env);
    TelegramTDLibService second(202, env);
    EXPECT_EQ(first.restoredAuthorizationState(), "waitphonenumber");
    EXPECT_EQ(second.restoredAuthorizationState(), "waitphonenumber");
    EXPECT_EQ(first.authorizationState(), "waitphonenumber");
}

TEST_F(TelegramRealLibrary, ADatabaseWhoseKeyWasLostIsMovedAside) {
    {
        TelegramTDLibService service(301, env);
        EXPECT_EQ(service.restoredAuthorizationState(), "waitphonenumber");
    }
    // The credential file forgets the key: a new one is made, and the old database no longer opens.
    KeychainStore::setPassword("Zorvy AI Telegram", "database-key:301", encodeBase64(std::string(32, 'x')), env);
    TelegramTDLibService again(301, env);
    EXPECT_EQ(again.restoredAuthorizationState(), "waitphonenumber");
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(home.path() / "state/tdlib/301"))
        aside += entry.path().filename().string().rfind("database.unreadable-", 0) == 0;
    EXPECT_EQ(aside, 1);
    EXPECT_TRUE(fs::is_directory(home.path() / "state/tdlib/301/database"));
}

// The replay used by the capability tests tells a request TDLib cannot read from one it can.
TEST(TelegramSchemaReplay, ReportsOnlyRequestsTheRealLibraryCannotRead) {
    const std::vector<Json> requests = {
        {{"@type", "getChats"}, {"limit", 5}},
        {{"@type", "close"}},
        {{"@type", "getChats"}, {"limit", "x"}},
        {{"@type", "sendMessage"},
         {"chat_id", 1},
         {"input_message_content",
          {{"@type", "inputMessageText"}, {"text", {{"@type", "formattedText"}, {"text", "hi"}}}}}},
        {{"@type", "noSuchRequest"}},
        // Held unanswered until the client has its parameters, yet read.
        {{"@type", "setOption"}, {"name", "online"}, {"value", {{"@type", "optionValueBoolean"}, {"value", true}}}},
        {{"@type", "setOption"}, {"name", "online"}, {"value", {{"@type", "optionValueBoolean"}, {"value", "x"}}}},
    };
    const auto unreadable = unreadableTDLibRequests(requests);
    ASSERT_EQ(unreadable.size(), 3u);
    EXPECT_EQ(unreadable[0].rfind("getChats: Failed to parse JSON object as TDLib request", 0), 0u) << unreadable[0];
    EXPECT_EQ(unreadable[1].rfind("noSuchRequest: Failed to parse JSON object as TDLib request", 0), 0u) << unreadable[1];
    EXPECT_EQ(unreadable[2].rfind("setOption: Failed to parse JSON object as TDLib request", 0), 0u) << unreadable[2];
}

// Run in a child process by the test below: makes, configures and destroys a service, then
// lets the process end normally.
TEST_F(TelegramRealLibrary, ChildDestroysAService) {
    if (!std::getenv("ZORVY_TELEGRAM_CHILD")) GTEST_SKIP() << "runs only as the child of ExitAfterDestruction";
    TelegramTDLibService service(401, env);
    EXPECT_EQ(service.restoredAuthorizationState(), "waitphonenumber");
}

TEST_F(TelegramRealLibrary, ExitAfterDestructionIsClean) {
    if (std::getenv("ZORVY_TELEGRAM_CHILD")) GTEST_SKIP();
    std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=TelegramRealLibrary.ChildDestroysAService"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> vars = {"ZORVY_TELEGRAM_CHILD=1"};
    for (char** e = environ; *e; ++e) vars.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace zorvy::testing
