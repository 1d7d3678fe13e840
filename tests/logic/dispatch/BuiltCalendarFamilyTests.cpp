/*
 * Checks that the built-in tool families, added to empty options, supply the calendar prompt and a
 * router that understands calendar calls.
 */
#include "calendar/CalendarTools.h"
#include "dispatch/BuiltFamilies.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

TEST(BuiltCalendarFamily, RouterAndPromptCarryTheCalendarTool) {
    const auto options = dispatch::withBuiltFamilies({});
    EXPECT_EQ(options.toolPrompts->toolsPrompt(ToolPromptFamily::calendar), CalendarTools::toolsPrompt());
    const ToolCall call = options.router->validatedToolCall(
        Json{{"name", "calendar_create"}, {"arguments", {{"summary", "Dentist"}, {"start", "2026-03-10 09:00"}}}});
    // The router rewrites calendar_create as calendar_action with operation create_event, and
    // copies "summary" into "title" while keeping both.
    EXPECT_EQ(call.name, "calendar_action");
    EXPECT_EQ(call.arguments(), (Json{{"operation", "create_event"}, {"summary", "Dentist"}, {"title", "Dentist"},
                                      {"start", "2026-03-10 09:00"}}));
}

}  // namespace
}  // namespace zorvy
