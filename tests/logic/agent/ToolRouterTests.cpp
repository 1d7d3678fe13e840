/*
 * Checks how a decoded request of name and arguments is turned into a canonical call, and which
 * error text a refused one produces. The router validates the shape, then passes the call to a
 * built-in registry or to one of the injected fake families. The remaining tests call the
 * discovery, workday and memory registries directly, without a router, and cover their argument
 * rules and prompt texts. Error strings are compared whole, so rewording a message breaks these
 * tests.
 */
#include "agent/MemoryFunctionRegistry.h"
#include "tools/ToolContractError.h"
#include "agent/ToolDiscoveryRegistry.h"
#include "agent/ToolRouter.h"
#include "agent/WorkdayFunctionRegistry.h"
#include "FakeToolFamilies.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

// The callable's result is discarded; only a ToolContractError becomes text, and other exceptions
// pass through and fail the test.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ToolContractError& e) {
        return e.message();
    }
    return "(no error)";
}

// Both parameters are Json, not strings, so a test can pass a number as the name or a string as
// the arguments.
Json request(const Json& name, const Json& arguments) { return Json{{"name", name}, {"arguments", arguments}}; }

TEST(ToolRouterTest, RoutesEachNameToItsFamilyInOrder) {
    ToolRouter router(testing::fakeFamilies());
    struct Case { std::string name; std::string canonical; };
    // Spaces and capitals are tolerated in the names owned by the built-in registries. A prefix
    // alone does not settle the target: telegram_send_message and telegram_send_text share one but
    // become telegram_action and telegram_capability, and the two instagram names part in the same
    // way.
    for (const auto& c : std::vector<Case>{
             {" ZORVY_FIND_TOOLS \n", "tool_search"},
             {"office_read", "office"},
             {"Memory_Remember", "memory_action"},
             {" WORKDAY_BRIEFING ", "workday_action"},
             {"microsoft_send_email", "microsoft_action"},
             {"document_extract_text", "ocr_action"},
             {"file_action", "file_action"},
             {"file_whatever_follows", "file_action"},
             {"terminal_run", "terminal_action"},
             {"remind", "reminder_action"},
             {"goal_add", "goal_action"},
             {"calendar_list", "calendar_action"},
             {"google_docs", "google_action"},
             {"gmail_action", "gmail_action"},
             {"x_post", "connected_app_action"},
             {"twitter_post", "connected_app_action"},
             {"instagram_send_message", "instagram_function"},
             {"instagram_action", "instagram_action"},
             {"telegram_send_message", "telegram_action"},
             {"telegram_send_text", "telegram_capability"},
         }) {
        // The built-in registries check their arguments even here, so memory needs its three
        // fields and tool search its query. The workday registry and the fake families accept an
        // empty object.
        Json args = c.canonical == "memory_action" ? Json{{"key", "k"}, {"category", "x"}, {"fact", "f"}}
                    : c.canonical == "tool_search" ? Json{{"query", "x"}}
                                                   : Json::object();
        EXPECT_EQ(router.validatedToolCall(request(c.name, args)).name, c.canonical) << c.name;
    }
}

TEST(ToolRouterTest, RefusesMalformedRequests) {
    ToolRouter router(testing::fakeFamilies());
    const std::string shape = "A tool request must contain only name and arguments";
    struct Case { Json value; std::string error; };
    // Extra keys, missing keys and values that are not objects share the shape error. A numeric
    // name is not a shape error: 42 is turned into text and then found unknown. File_Action fails
    // because family names, unlike registry names, are matched with their letter case. In the last
    // row the family's own message comes through unchanged.
    for (const auto& c : std::vector<Case>{
             {Json::parse(R"({"name":"file_action","arguments":{},"extra":1})"), shape},
             {Json::parse("[1,2]"), shape},
             {Json::parse(R"({"name":"file_action"})"), shape},
             {Json("text"), shape},
             {request("  ", Json::object()), "A tool request is missing its name"},
             {request("file_action", "list"), "Tool arguments must be an object"},
             {request("weather_lookup", Json::object()), "Unsupported native tool: weather_lookup"},
             {request(42, Json::object()), "Unsupported native tool: 42"},
             {request("File_Action", Json::object()), "Unsupported native tool: File_Action"},
             {request("telegram_capability", Json::object()), "Unsupported Telegram capability: capability"},
             {request("telegram_action", Json::object()), "Unsupported Telegram capability: action"},
             {request("office_read", Json{{"fail", true}}), "office refused office_read"},
         })
        EXPECT_EQ(errorOf([&] { router.validatedToolCall(c.value); }), c.error) << c.value.dump();
}

TEST(ToolRouterTest, FamiliesNotBuiltAreUnsupported) {
    ToolRouter router;  // no families
    // Each name follows the pattern of a known family, yet without that family the error is the
    // same as for an unknown name.
    for (const std::string name : {"file_action", "terminal_run", "calendar_action", "google_x", "gmail_send",
                                   "instagram_action", "office_read", "remind", "x_post"})
        EXPECT_EQ(errorOf([&] { router.validatedToolCall(request(name, Json::object())); }),
                  "Unsupported native tool: " + name);
    // Telegram names keep their own wording, which shows the capability and not the full name.
    EXPECT_EQ(errorOf([&] { router.validatedToolCall(request("telegram_send_text", Json::object())); }),
              "Unsupported Telegram capability: send_text");
    // The built-in registries need no family.
    EXPECT_EQ(router.validatedToolCall(request("workday_briefing", Json::object())).name, "workday_action");
}

TEST(ToolRouterTest, NormalisesGenericTelegramCalls) {
    ToolRouter router(testing::fakeFamilies());
    // The capability is trimmed, lower-cased and its hyphen turned into an underscore, so "
    // Send-Message " becomes send_message. The outer operation does not reach the result, while
    // the one inside arguments is left untouched.
    auto call = router.validatedToolCall(
        request("telegram_action", Json{{"capability", " Send-Message "}, {"operation", "kept"},
                                        {"arguments", {{"chat", "Ann"}, {"operation", "inner"}}}}));
    EXPECT_EQ(call.name, "telegram_capability");
    EXPECT_EQ(call.argumentsJSON,
              R"({"arguments":{"chat":"Ann","operation":"inner"},"capability":"send_message"})");
    // The capability comes from the name when no argument gives it, and arguments that are not an
    // object are replaced by an empty one.
    auto fromName = router.validatedToolCall(request("telegram_send_text", Json{{"arguments", "dropped"}}));
    EXPECT_EQ(fromName.argumentsJSON, R"({"arguments":{},"capability":"send_text"})");
    // A capability taken from the name keeps its letter case, and capitals become separators.
    EXPECT_EQ(errorOf([&] { router.validatedToolCall(request("telegram_Send_Text", Json::object())); }),
              "Unsupported Telegram capability: end_ext");
}

TEST(ToolDiscoveryRegistryTest, NormalisesQueriesAndLimits) {
    namespace D = ToolDiscoveryRegistry;
    // Reads the limit back from the normalised call, so the rows below show default, bounds and
    // conversion together.
    auto limitOf = [](const Json& args) { return D::normalize("zorvy_find_tools", args).arguments()["limit"]; };
    // A missing limit becomes 8; a given one is held between 1 and 15, so -7 gives 1 and 40 gives
    // 15.
    EXPECT_EQ(limitOf({{"query", "q"}}), 8);
    EXPECT_EQ(limitOf({{"query", "q"}, {"limit", 0}}), 1);
    EXPECT_EQ(limitOf({{"query", "q"}, {"limit", -7}}), 1);
    EXPECT_EQ(limitOf({{"query", "q"}, {"limit", 40}}), 15);
    // Fractions are cut off, not rounded: 3.9 gives 3.
    EXPECT_EQ(limitOf({{"query", "q"}, {"limit", 3.9}}), 3);
    // Converting 1e300 straight to an integer is undefined in C++, so the upper bound has to take
    // effect before the conversion.
    EXPECT_EQ(limitOf({{"query", "q"}, {"limit", 1e300}}), 15);
    // A boolean counts as a number here, while the string "8" is refused further down.
    EXPECT_EQ(limitOf({{"query", "q"}, {"limit", true}}), 1);
    // The query keeps its outer spaces in the call, although one made up of spaces alone is
    // refused as missing.
    EXPECT_EQ(D::normalize(" ZORVY_FIND_TOOLS ", {{"query", "  two words "}}).argumentsJSON,
              R"({"limit":8,"query":"  two words "})");
    EXPECT_EQ(D::normalize("zorvy_find_tools", {{"query", "q"}}).name, "tool_search");

    struct Case { std::string name; Json args; std::string error; };
    // Unknown arguments are reported before a missing query, as the row with a and b shows, and
    // their names are listed in sorted order.
    for (const auto& c : std::vector<Case>{
             {"other", {{"query", "q"}}, "Unsupported tool discovery function: other"},
             {"zorvy_find_tools", {{"query", "q"}, {"limit", 1}, {"scope", 1}},
              "zorvy_find_tools received unsupported arguments: scope"},
             {"zorvy_find_tools", {{"b", 1}, {"a", 1}}, "zorvy_find_tools received unsupported arguments: a, b"},
             {"zorvy_find_tools", {{"query", "   "}}, "zorvy_find_tools requires query"},
             {"zorvy_find_tools", {{"query", 5}}, "zorvy_find_tools requires query"},
             {"zorvy_find_tools", Json::object(), "zorvy_find_tools requires query"},
             {"zorvy_find_tools", {{"query", "q"}, {"limit", "8"}}, "zorvy_find_tools limit must be an integer"},
         })
        EXPECT_EQ(errorOf([&] { D::normalize(c.name, c.args); }), c.error) << c.args.dump();

    // The prompt is checked at its start, at the function entry and at its end, so wording between
    // those points can change without touching this test.
    const std::string& p = D::toolsPrompt();
    EXPECT_TRUE(p.starts_with("LAZY TOOL DISCOVERY:\nThe functions initially shown"));
    EXPECT_NE(p.find("\n\nFUNCTION zorvy_find_tools\nDescription: Retrieve another bounded set"), std::string::npos);
    EXPECT_TRUE(p.ends_with(
        "\n\nCall with strict private JSON:\nRERIZ_ODODI_TOOL: "
        "{\"name\":\"zorvy_find_tools\",\"arguments\":{\"query\":\"<missing operation>\",\"limit\":8}}\n"
        "Wait for the registry result, then call the retrieved function normally."));
}

TEST(WorkdayFunctionRegistryTest, DefinitionPromptAndNormaliser) {
    namespace W = WorkdayFunctionRegistry;
    // Each argument line follows the pattern name, type, optional or required, then description.
    EXPECT_EQ(W::briefing().prompt(),
              "FUNCTION workday_briefing\n"
              "Description: Gather a current, read-only work briefing from connected inboxes, calendars, chats, and local tasks.\n"
              "Use when: The user asks what needs attention, for a morning or workday briefing, today's agenda, unread "
              "communication, priorities, or a combined status across apps.\n"
              "Arguments:\n"
              "- sources (array<string>, optional): Optional subset of gmail, calendar, telegram, instagram, slack, tasks. "
              "Omit to use every connected source.\n"
              "- query (string, optional): Optional topic, person, project, or search constraint supplied by the user.\n"
              "- limit (integer, optional): Maximum items per source, from 1 to 20.");
    // The definition is appended from briefing() itself, so a change to it needs updating only in
    // the expectation above.
    EXPECT_EQ(W::toolsPrompt(),
              "WORKDAY FUNCTION REGISTRY:\n"
              "This function gathers real, current, read-only context. After its result,\n"
              "synthesize priorities and suggested next steps. Never claim a message was\n"
              "sent or an item changed; use the provider's separate mutation function,\n"
              "which requires user approval.\n\n"
              "To call it, output exactly:\n"
              "RERIZ_ODODI_TOOL: {\"name\":\"workday_briefing\",\"arguments\":{}}\n\n" +
                  W::briefing().prompt());
    EXPECT_TRUE(W::handles(" WORKDAY_BRIEFING\n"));
    // The caller's arguments are nested under "arguments", and the operation is added beside them.
    EXPECT_EQ(W::normalize("workday_briefing", Json::object()).argumentsJSON,
              R"({"arguments":{},"operation":"briefing"})");
    // Values pass through as given: 99 stays 99 and the empty array is kept, in contrast to the
    // bounded limit of tool search.
    EXPECT_EQ(W::normalize("workday_briefing", {{"sources", Json::array()}, {"limit", 99}}).argumentsJSON,
              R"({"arguments":{"limit":99,"sources":[]},"operation":"briefing"})");
    // The sources value has the wrong type as well, but unknown names are checked first and are
    // listed sorted, not in the order given.
    EXPECT_EQ(errorOf([] { W::normalize("workday_briefing", {{"sources", 1}, {"until", 1}, {"since", 1}}); }),
              "workday_briefing received unsupported arguments: since, until");
    // A single string is not wrapped into an array for the caller.
    EXPECT_EQ(errorOf([] { W::normalize("workday_briefing", {{"sources", "gmail"}}); }),
              "workday_briefing sources must be an array");
    EXPECT_EQ(errorOf([] { W::normalize("workday_plan", Json::object()); }), "Unsupported workday function: workday_plan");
}

TEST(MemoryFunctionRegistryTest, NormalisesTheThreeFunctions) {
    namespace M = MemoryFunctionRegistry;
    // The name is trimmed and lower-cased for the lookup, and that cleaned form is what
    // "_function" records. The operation is the part after the memory_ prefix.
    auto call = M::normalize("  Memory_Remember ", {{"key", "k"}, {"category", "x"}, {"fact", "f"}});
    EXPECT_EQ(call.name, "memory_action");
    EXPECT_EQ(call.argumentsJSON,
              R"({"_function":"memory_remember","arguments":{"category":"x","fact":"f","key":"k"},"operation":"remember"})");
    // A fact of one space is accepted, whereas the empty string below counts as missing. This is
    // looser than the query of tool search, where blanks alone are refused.
    EXPECT_EQ(M::normalize("memory_remember", {{"key", "k"}, {"category", "x"}, {"fact", " "}}).name, "memory_action");
    EXPECT_EQ(M::normalize("memory_list", Json::object()).arguments()["operation"], "list");
    EXPECT_TRUE(M::handles("MEMORY_LIST\n"));

    struct Case { std::string name; Json args; std::string error; };
    // A null key counts as missing, just like an absent one. The unsupported name is echoed
    // untrimmed, which is why two spaces stand before memory_delete in the expected text.
    for (const auto& c : std::vector<Case>{
             {"memory_remember", {{"key", "k"}, {"category", "x"}, {"fact", "f"}, {"source", 1}},
              "memory_remember received unsupported arguments: source"},
             {"memory_remember", {{"key", "k"}, {"category", "x"}}, "memory_remember requires fact"},
             {"memory_remember", {{"key", "k"}, {"category", "x"}, {"fact", ""}}, "memory_remember requires fact"},
             {"memory_remember", {{"key", nullptr}, {"category", "x"}, {"fact", "f"}}, "memory_remember requires key"},
             {"memory_forget", Json::object(), "memory_forget requires query"},
             {" memory_delete", Json::object(), "Unsupported memory function:  memory_delete"},
         })
        EXPECT_EQ(errorOf([&] { M::normalize(c.name, c.args); }), c.error) << c.name;

    const std::string& p = M::toolsPrompt();
    const std::string callLine = "Call one function with strict JSON:\n";
    // The line is 36 characters long, so it starts at 512 and the call format at 548. If it were
    // absent, npos + 36 would wrap round to 35 and the check would still fail.
    EXPECT_EQ(p.find(callLine) + callLine.size(), 548u);
    EXPECT_TRUE(p.ends_with("- limit (integer, optional): Maximum items to return, from 1 through 50."));
    // With a limit of 1, the word "forget" in the request must pick the second function, and the
    // result must equal a prompt built from that definition alone.
    const std::string ranked = M::toolsPrompt("please forget my tea preference", 1);
    EXPECT_EQ(ranked, M::prompt({M::functions()[1].definition}));
    // Pins the join between the general instructions and the function list: a blank line, with
    // memory_remember as the first entry.
    EXPECT_NE(p.find("Function JSON is private. Wait for the native result, then answer naturally.\n\nFUNCTION memory_remember\n"),
              std::string::npos);
}

}  // namespace
}  // namespace zorvy
