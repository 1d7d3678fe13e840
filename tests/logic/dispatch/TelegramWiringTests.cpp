#include "agent/ToolRouter.h"
#include "dispatch/BuiltFamilies.h"
#include "telegram/TelegramCapabilities.h"
#include "telegram/TelegramFunctionRegistry.h"
#include "tools/ToolContractError.h"

#include <gtest/gtest.h>

namespace zorvy::testing {
namespace {

TEST(TelegramWiring, BuiltRouterClaimsTheTelegramNames) {
    const ToolRouter router(dispatch::builtToolFamilies());
    const ToolCall semantic = router.validatedToolCall(
        {{"name", "telegram_archive_conversation"}, {"arguments", {{"recipient", "Team"}}}});
    EXPECT_EQ(semantic.name, "telegram_action");
    EXPECT_EQ(semantic.arguments()["capability"], "archive_chat");

    const ToolCall capability = router.validatedToolCall(
        {{"name", "telegram_capability"}, {"arguments", {{"capability", "pin_chat"}, {"arguments", {{"chat", "x"}}}}}});
    EXPECT_EQ(capability.name, "telegram_capability");
    EXPECT_EQ(capability.arguments()["capability"], "pin_chat");
    EXPECT_THROW(router.validatedToolCall({{"name", "telegram_capability"},
                                           {"arguments", {{"capability", "fly_to_the_moon"}}}}),
                 ToolContractError);
}

TEST(TelegramWiring, BuiltProvidersOfferBothTelegramPrompts) {
    ToolPromptProviders providers;
    dispatch::addBuiltPromptProviders(providers);
    EXPECT_EQ(providers.toolsPrompt(ToolPromptFamily::telegramFunctions), TelegramFunctionRegistry::toolsPrompt());
    EXPECT_EQ(providers.toolsPrompt(ToolPromptFamily::telegramFunctions, "mute the team chat", 2),
              TelegramFunctionRegistry::toolsPrompt("mute the team chat", 2));
    EXPECT_EQ(providers.toolsPrompt(ToolPromptFamily::telegramCapabilities), TelegramCapabilities::toolsPrompt());
    EXPECT_EQ(providers.toolsPrompt(ToolPromptFamily::telegramCapabilities, "pin the chat", 3),
              TelegramCapabilities::advancedToolsPrompt("pin the chat", 3));
}

}  // namespace
}  // namespace zorvy::testing
