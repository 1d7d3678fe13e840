/*
 * Checks the small value types that the agent and its tools exchange: calls, function definitions,
 * tool selections, activities, approval requests and events. The tests fix the exact text these
 * types produce and how strictly raw values are read back. They also fix what counts as equal,
 * since comparisons depend on it.
 */
#include "agent/AgentActionApprovalRequest.h"
#include "agent/AgentActivity.h"
#include "tools/AgentFunctionDefinition.h"
#include "agent/NativeAgentEvent.h"
#include "tools/ToolCall.h"
#include "agent/ToolSelection.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace zorvy {
namespace {

// Building from Json sorts the keys, while building from a string keeps the text as given. Reading
// never fails: text that is not a JSON object yields an empty object.
TEST(ToolCallTest, EncodesSortedAndReadsLeniently) {
    EXPECT_EQ(ToolCall("x", Json{{"b", 1}, {"a", 2}}).argumentsJSON, R"({"a":2,"b":1})");
    EXPECT_EQ(ToolCall("x", Json::array()).argumentsJSON, "{}");
    EXPECT_EQ(ToolCall("x", "[1]").arguments(), Json::object());
    EXPECT_EQ(ToolCall("x", std::string("not json")).arguments(), Json::object());
    ToolCall c("x", std::string(R"({"k": 1})"));
    // The space after the colon survives here and is gone only after setArguments encodes the call
    // again.
    EXPECT_EQ(c.argumentsJSON, R"({"k": 1})");
    Json a = c.arguments();
    a["z"] = "v";
    c.setArguments(a);
    EXPECT_EQ(c.argumentsJSON, R"({"k":1,"z":"v"})");
}

// With no arguments the prompt ends in a line break after the heading; with arguments the last
// line has none. An empty description still leaves the space after its colon.
TEST(AgentFunctionDefinitionTest, RendersPromptBlocks) {
    AgentFunctionDefinition none{"f", "Does f.", "Always.", {}};
    EXPECT_EQ(none.prompt(), "FUNCTION f\nDescription: Does f.\nUse when: Always.\nArguments:\n");
    AgentFunctionDefinition two{"g", "D", "W", {{"a", "string", true, ""}, {"b", "array<integer>", false, "B."}}};
    EXPECT_EQ(two.prompt(), "FUNCTION g\nDescription: D\nUse when: W\nArguments:\n- a (string, required): \n"
                            "- b (array<integer>, optional): B.");
    // The order of arguments is part of equality, as it is of the prompt.
    AgentFunctionDefinition swapped{"g", "D", "W", {two.arguments[1], two.arguments[0]}};
    EXPECT_NE(two, swapped);
    EXPECT_EQ(joinedPrompts({none, two}), none.prompt() + "\n\n" + two.prompt());
}

TEST(ToolSelectionTest, RawValuesLabelsAndSystemLines) {
    namespace S = ToolSelections;
    // This count and the one at the end of the test both change when a selection is added.
    EXPECT_EQ(S::allCases.size(), 13u);
    EXPECT_EQ(S::fromRawValue("x"), ToolSelection::x);
    EXPECT_EQ(S::fromRawValue("auto"), ToolSelection::automatic);
    // Raw values match exactly: no capitals, no singular forms, no empty text.
    for (const char* bad : {"Files", "file", ""}) EXPECT_EQ(S::fromRawValue(bad), std::nullopt) << bad;
    for (auto s : S::allCases) EXPECT_EQ(S::fromRawValue(S::rawValue(s)), s);
    EXPECT_EQ(S::systemInstruction(ToolSelection::automatic), "");
    EXPECT_EQ(S::systemInstruction(ToolSelection::calendar),
              "SYSTEM: The user selected the Calendar tool for this turn. Prefer that tool, never invent its "
              "results, and use another tool only when it is required to finish safely.");
    // The instruction uses display labels, which can differ from the enumerator: quests is called
    // Goals.
    EXPECT_NE(S::systemInstruction(ToolSelection::google).find("the Google Docs & Drive tool"), std::string::npos);
    EXPECT_NE(S::systemInstruction(ToolSelection::quests).find("the Goals tool"), std::string::npos);
    // Thirteen entries in the set prove that allCases repeats nothing.
    std::unordered_set<ToolSelection> set(S::allCases.begin(), S::allCases.end());
    EXPECT_EQ(set.size(), 13u);
}

TEST(AgentEventTypesTest, RawValuesAndEquality) {
    EXPECT_EQ(agentActivityKind("integration"), AgentActivityKind::integration);
    // Neither case nor a leading space is forgiven.
    for (const char* bad : {"Model", " model", ""}) EXPECT_EQ(agentActivityKind(bad), std::nullopt) << bad;
    EXPECT_EQ(agentActivityState("failed"), AgentActivityState::failed);
    EXPECT_EQ(rawValue(AgentActivityKind::reminder), "reminder");

    AgentActivity running{"id", AgentActivityKind::file, "t", "d", AgentActivityState::running};
    AgentActivity done = running;
    done.state = AgentActivityState::completed;
    EXPECT_NE(running, done);

    AgentActionApprovalRequest a{"id", "t", "s", {}, false, {}};
    AgentActionApprovalRequest b = a;
    // The fields are filled in opposite orders, so equality must depend on content alone.
    a.fields["x"] = "1";
    a.fields["y"] = "2";
    b.fields["y"] = "2";
    b.fields["x"] = "1";
    EXPECT_EQ(a, b);
    b.fields["z"] = "3";
    EXPECT_NE(a, b);

    // The same text in two kinds of event must not compare equal.
    EXPECT_NE(NativeAgentEvent::status("x"), NativeAgentEvent::delta("x"));
    EXPECT_EQ(NativeAgentEvent::done(), NativeAgentEvent::done());
    EXPECT_EQ(NativeAgentEvent::activity(running), NativeAgentEvent::activity(running));
}

}  // namespace
}  // namespace zorvy
