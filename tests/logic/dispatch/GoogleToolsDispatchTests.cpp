// The Google and Gmail tools in the built families and the dispatcher's route to them.
#include "DispatchTestSupport.h"

#include "dispatch/BuiltFamilies.h"
#include "files/PathResolver.h"
#include "google/GoogleLocalStore.h"
#include "googletools/GoogleTools.h"

#include <gtest/gtest.h>

namespace zorvy::testing {
namespace {

// Both prompts are compared with the text the tool class itself supplies, so a reworded prompt
// does not break this test but a wrongly registered one does.
TEST(BuiltGoogleFamilies, RouterAndPromptsCarryTheGoogleTools) {
    const auto options = dispatch::withBuiltFamilies({});
    EXPECT_EQ(options.toolPrompts->toolsPrompt(ToolPromptFamily::googleDrive), GoogleTools::driveToolsPrompt());
    EXPECT_EQ(options.toolPrompts->toolsPrompt(ToolPromptFamily::gmail), GoogleTools::gmailToolsPrompt());
    // The tool-specific name is folded into google_action with an operation, and the text argument
    // is renamed to content.
    const ToolCall drive =
        options.router->validatedToolCall(Json{{"name", "google_create_doc"}, {"arguments", {{"text", "Hello"}}}});
    EXPECT_EQ(drive, ToolCall("google_action", Json{{"operation", "create_doc"}, {"content", "Hello"}}));
    // Aliases inside the arguments are resolved as well: "restore" becomes "untrash_message" and
    // id becomes message_id.
    const ToolCall mail = options.router->validatedToolCall(Json{{"name", "gmail_action"}, {"arguments", {{"operation", "restore"}, {"id", "m1"}}}});
    EXPECT_EQ(mail, ToolCall("gmail_action", Json{{"operation", "untrash_message"}, {"message_id", "m1"}}));
}

class GoogleDispatch : public DispatchFixture {
protected:
    // Set in the constructor, before connect() can save a token, so that data goes under the
    // temporary directory.
    GoogleDispatch() { env.set("XDG_DATA_HOME", (temp / "data").string()); }
    void connect() {
        GoogleOAuthToken token;
        token.accessToken = "access";
        token.refreshToken = "refresh";
        // The expiry is counted from the fake clock, so the token is an hour from expiring by the
        // time the tools read.
        token.expiresAt = env.now() + std::chrono::hours(1);
        GoogleLocalStore::saveToken(token, userId, env);
    }
};

TEST_F(GoogleDispatch, WithoutATokenBothToolsSayNotConnected) {
    EXPECT_EQ(run("google_action", Json{{"operation", "list_docs"}})["message"],
              "Google Docs is not connected. Open Settings \u2192 Connected apps and connect Google.");
    EXPECT_EQ(run("gmail_action", Json{{"operation", "list_messages"}})["message"],
              "Gmail is not connected. Open Settings \u2192 Connected apps and connect Google.");
    // Two calls have asked the host for the account once each, even though neither found a token.
    EXPECT_EQ(host.lookups, 2);
    // A failing account lookup must come out as the exception it was, and not be reported as a
    // missing connection.
    host.failure = [] { throw std::runtime_error("database is locked"); };
    EXPECT_THROW(run("gmail_action", Json::object()), std::runtime_error);
}

// The gates and the folder check answer before any request leaves, so no network is needed.
TEST_F(GoogleDispatch, ConnectedCallsReachTheToolsWithTheRequestAndTheGrants) {
    connect();
    // The model asks for a deletion, but the user's words, "tidy up", do not. The refusal is
    // returned as an ordinary message, not thrown. The draft below is held back in the same way,
    // since "look at it" does not ask for sending.
    EXPECT_EQ(run("google_action", Json{{"operation", "delete_doc"}, {"title", "Plan"}}, "tidy up")["message"],
              "I did not trash the document because deletion was not explicitly requested.");
    EXPECT_EQ(run("gmail_action", Json{{"operation", "send_draft"}, {"draft_id", "d1"}}, "look at it")["message"],
              "I did not send the draft because sending was not explicit.");
    // This folder is next to the granted work folder and the file in it really exists, so the
    // exception below is about the missing grant and not about a missing file.
    const std::filesystem::path outside = temp / "home" / "private";
    std::filesystem::create_directories(outside);
    writeFile(outside / "a.txt", "x");
    EXPECT_THROW(run("google_action", Json{{"operation", "upload_file"}, {"path", (outside / "a.txt").string()}}),
                 files::FileAccessNotGrantedError);
    // Without a path there is nothing to check against the grants, so the call fails earlier with
    // a contract error.
    EXPECT_EQ(contractError("google_action", Json{{"operation", "upload_file"}}), "A file path is required");
}

}  // namespace
}  // namespace zorvy::testing
