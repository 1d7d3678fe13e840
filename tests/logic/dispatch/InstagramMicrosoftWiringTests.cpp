// The built router and prompt providers offer the Instagram and Microsoft 365 functions now
// that the dispatcher runs them.
#include "agent/ToolRouter.h"
#include "apps/InstagramFunctionRegistry.h"
#include "apps/MicrosoftFunctionRegistry.h"
#include "dispatch/BuiltFamilies.h"
#include "tools/ToolContractError.h"

#include <gtest/gtest.h>

namespace zorvy::testing {
namespace {

TEST(InstagramMicrosoftWiring, BuiltRouterClaimsTheirNames) {
    // The router is built from the same function that supplies the tool families elsewhere, so the
    // checks below depend on that list and not on a set picked by the test.
    const ToolRouter router(dispatch::builtToolFamilies());
    const ToolCall send = router.validatedToolCall(
        {{"name", "instagram_send_message"}, {"arguments", {{"recipient", "Ali"}, {"text", "hi"}}}});
    // The router replaces the specific function name with the shared name instagram_function and
    // keeps the called name under _function, so both have to be checked.
    EXPECT_EQ(send.name, "instagram_function");
    EXPECT_EQ(send.arguments()["_function"], "instagram_send_message");

    const ToolCall legacy = router.validatedToolCall(
        {{"name", "instagram_action"}, {"arguments", {{"operation", "send_text"}, {"recipient", "Ali"}, {"text", "hi"}}}});
    // The older name carries its operation in the arguments and passes through unchanged.
    EXPECT_EQ(legacy.name, "instagram_action");

    const ToolCall mail = router.validatedToolCall({{"name", "microsoft_list_email"}, {"arguments", {{"limit", 5}}}});
    EXPECT_EQ(mail.name, "microsoft_action");
    // With folder in place of limit the call throws here, so bad arguments are stopped at
    // validation and never reach the dispatcher.
    EXPECT_THROW(router.validatedToolCall({{"name", "microsoft_list_email"}, {"arguments", {{"folder", "x"}}}}),
                 ToolContractError);
}

TEST(InstagramMicrosoftWiring, BuiltProvidersOfferBothPrompts) {
    ToolPromptProviders providers;
    dispatch::addBuiltPromptProviders(providers);
    // Comparing with the registry's own text checks the wiring alone; rewording a prompt does not
    // break this test.
    EXPECT_EQ(providers.toolsPrompt(ToolPromptFamily::instagram), apps::InstagramFunctionRegistry::toolsPrompt());
    EXPECT_EQ(providers.toolsPrompt(ToolPromptFamily::microsoft), apps::MicrosoftFunctionRegistry::toolsPrompt());
}

}  // namespace
}  // namespace zorvy::testing
