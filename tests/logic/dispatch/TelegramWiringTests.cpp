/*
 * Checks the Telegram tools as the program assembles them: the router's validation, the prompts on
 * offer, and a photo sent from tool call to library request. The first two tests need no account
 * or client. The fixture after them joins the dispatcher and the connection operations through one
 * shared set of clients, so a session opened by either side is the one the other side uses. Folder
 * grants and the live session state are changed between calls, and the tests check that the next
 * call follows the change.
 */
#include "ConnectionsTestSupport.h"
#include "agent/ToolRouter.h"
#include "dispatch/BuiltFamilies.h"
#include "files/PathResolver.h"
#include "telegram/TelegramCapabilities.h"
#include "telegram/TelegramFunctionRegistry.h"
#include "tools/ToolContractError.h"

#include <gtest/gtest.h>

namespace zorvy::testing {
namespace {

TEST(TelegramWiring, BuiltRouterClaimsTheTelegramNames) {
    const ToolRouter router(dispatch::builtToolFamilies());
    // A semantic name is rewritten during validation: the caller says
    // telegram_archive_conversation, and what comes out is telegram_action with the capability
    // archive_chat.
    const ToolCall semantic = router.validatedToolCall(
        {{"name", "telegram_archive_conversation"}, {"arguments", {{"recipient", "Team"}}}});
    EXPECT_EQ(semantic.name, "telegram_action");
    EXPECT_EQ(semantic.arguments()["capability"], "archive_chat");

    // The low-level name passes through unchanged, with its capability kept as given.
    const ToolCall capability = router.validatedToolCall(
        {{"name", "telegram_capability"}, {"arguments", {{"capability", "pin_chat"}, {"arguments", {{"chat", "x"}}}}}});
    EXPECT_EQ(capability.name, "telegram_capability");
    EXPECT_EQ(capability.arguments()["capability"], "pin_chat");
    // An unknown capability is refused at validation, so it does not reach a dispatcher.
    EXPECT_THROW(router.validatedToolCall({{"name", "telegram_capability"},
                                           {"arguments", {{"capability", "fly_to_the_moon"}}}}),
                 ToolContractError);
}

// The expected text is taken from the prompt functions themselves, so the wording may change
// without breaking this test; it fixes only which function serves each family.
TEST(TelegramWiring, BuiltProvidersOfferBothTelegramPrompts) {
    ToolPromptProviders providers;
    dispatch::addBuiltPromptProviders(providers);
    EXPECT_EQ(providers.toolsPrompt(ToolPromptFamily::telegramFunctions), TelegramFunctionRegistry::toolsPrompt());
    EXPECT_EQ(providers.toolsPrompt(ToolPromptFamily::telegramFunctions, "mute the team chat", 2),
              TelegramFunctionRegistry::toolsPrompt("mute the team chat", 2));
    EXPECT_EQ(providers.toolsPrompt(ToolPromptFamily::telegramCapabilities), TelegramCapabilities::toolsPrompt());
    // With a request and a count, the capabilities family switches to a different function, while
    // the functions family above passes both to the same one.
    EXPECT_EQ(providers.toolsPrompt(ToolPromptFamily::telegramCapabilities, "pin the chat", 3),
              TelegramCapabilities::advancedToolsPrompt("pin the chat", 3));
}

// The program's wiring of the Telegram branch: the dispatcher of the built families and the
// connection operations over one set of held clients, a real app.db and the fake libtdjson.
class BuiltTelegramDispatch : public ConnectionsFixture {
protected:
    BuiltTelegramDispatch() {
        dispatch::NativeToolDispatcher::Options dispatcherOptions;
        dispatcherOptions.environment = &env;
        // This must be the same set that connections() uses. With two sets, the case where the
        // settings page makes the client first would test nothing.
        dispatcherOptions.clients = clients;
        NativeAgentRuntimeOptions runtimeOptions;
        runtimeOptions.environment = &env;
        dispatcher = dispatch::withBuiltFamilies(runtimeOptions, dispatcherOptions).dispatcher;
        pictures = temp / "home" / "Pictures";
        std::filesystem::create_directories(pictures);
        writeFile(pictures / "cat.jpg", "jpeg bytes");
        // The session starts signed in, with an answer ready for one send. Tests that need another
        // state set it after construction.
        fake->state("authorizationStateReady");
        fake->answer("sendMessage", {{"@type", "message"}, {"id", 77}});
    }
    // The request text contains "send", so the wording check lets the change through. The chat is
    // given by id, so no recipient has to be resolved.
    Json sendPhoto(const std::filesystem::path& photo) {
        const ToolCall call("telegram_capability",
                            Json{{"capability", "send_photo"}, {"arguments", {{"chat_id", 700}, {"path", photo.string()}}}});
        return dispatcher->execute(call, "send this photo to the team on telegram", ToolDispatchContext{host});
    }
    // The local files of the photos sent so far.
    std::vector<std::string> sentPhotos() const {
        std::vector<std::string> paths;
        for (const Json& request : fake->sent("sendMessage"))
            paths.push_back(request["input_message_content"]["photo"]["path"].get<std::string>());
        return paths;
    }

    std::shared_ptr<ToolDispatcher> dispatcher;
    std::filesystem::path pictures;
};

TEST_F(BuiltTelegramDispatch, FilesFromGrantedFoldersAreSentWhoeverMadeTheClient) {
    saveTelegram(TelegramConnectionStatus::connected, 5);
    // Both orders are tried because the client's file access must not depend on which side created
    // it.
    for (const bool settingsFirst : {false, true}) {
        SCOPED_TRACE(settingsFirst ? "the settings page made the client" : "the tool call made the client");
        // Each pass has to undo the one before: the held client, the folder grant and the fake's
        // recorded requests would otherwise carry over, and the first send of the second pass
        // would succeed instead of being refused.
        clients->dropTelegram(userId);
        store->revokeFolder(userId, pictures.string());
        fake->reset();
        fake->state("authorizationStateReady");
        fake->answer("sendMessage", {{"@type", "message"}, {"id", 77}});
        // Refreshing the status opens the client from the connection side before any tool call
        // needs it.
        if (settingsFirst) EXPECT_EQ(connections().refreshedTelegramConnection().status, TelegramConnectionStatus::connected);

        // Outside every granted folder: refused, nothing sent; the runtime then asks for the folder.
        EXPECT_THROW(sendPhoto(pictures / "cat.jpg"), files::FileAccessNotGrantedError);
        EXPECT_TRUE(sentPhotos().empty());

        // Granted: the same held client sends it on the next try.
        store->grantFolder(userId, pictures.string());
        // The client is not dropped between the two tries, so the grant must be looked up when the
        // file is sent and not remembered from when the client was made.
        const Json result = sendPhoto(pictures / "cat.jpg");
        EXPECT_EQ(result["followup"]["capability"], "send_photo");
        // Exactly one path: the refused try left nothing behind to be sent later.
        EXPECT_EQ(sentPhotos(), std::vector<std::string>{(pictures / "cat.jpg").string()});
    }
}

TEST_F(BuiltTelegramDispatch, TheBranchReadsTheLiveSessionNotTheStoredRecord) {
    store->grantFolder(userId, pictures.string());

    // Signed out elsewhere while the record still says connected: the link answer, and the
    // record is brought up to date.
    saveTelegram(TelegramConnectionStatus::connected, 5);
    // Replaces the ready state set by the constructor, before the first call opens a session.
    fake->state("authorizationStateWaitPhoneNumber");
    EXPECT_EQ(sendPhoto(pictures / "cat.jpg")["message"],
              "Telegram is not connected. Open Settings \u2192 Telegram and sign in.");
    // The call does more than answer: it also writes the live state back to the record.
    EXPECT_EQ(store->telegramConnection(userId).status, TelegramConnectionStatus::disconnected);
    EXPECT_TRUE(sentPhotos().empty());

    // Signed in while the record says disconnected: the call runs and the record is adopted.
    clients->dropTelegram(userId);
    fake->reset();
    fake->state("authorizationStateReady");
    // Adopting a session the record does not know about needs the account's own details, so getMe
    // is scripted here and not in the other test.
    fake->answer("getMe", {{"@type", "user"}, {"id", 9}, {"first_name", "Bo"}, {"phone_number", "+998901234567"}});
    fake->answer("sendMessage", {{"@type", "message"}, {"id", 77}});
    EXPECT_EQ(sendPhoto(pictures / "cat.jpg")["followup"]["capability"], "send_photo");
    EXPECT_EQ(sentPhotos().size(), 1u);
    EXPECT_EQ(store->telegramConnection(userId).status, TelegramConnectionStatus::connected);
}

}  // namespace
}  // namespace zorvy::testing
