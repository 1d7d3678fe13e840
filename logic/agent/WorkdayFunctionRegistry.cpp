/*
 * Describes the read-only workday briefing function to the model and turns a call to it into the
 * internal workday_action call. The definition feeds the list, and the list feeds both the set of
 * names and the prompt, each built once on first use. normalize checks a call's name and arguments
 * before building the internal one.
 */
#include "agent/WorkdayFunctionRegistry.h"

#include "tools/ArgumentKeys.h"
#include "tools/ToolContractError.h"
#include "common/Text.h"

namespace zorvy::WorkdayFunctionRegistry {

const AgentFunctionDefinition& briefing() {
    static const AgentFunctionDefinition d{
        "workday_briefing",
        "Gather a current, read-only work briefing from connected inboxes, calendars, chats, and local tasks.",
        "The user asks what needs attention, for a morning or workday briefing, today's agenda, unread "
        "communication, priorities, or a combined status across apps.",
        {
            {"sources", "array<string>", false,
             "Optional subset of gmail, calendar, telegram, instagram, slack, tasks. Omit to use every connected source."},
            {"query", "string", false, "Optional topic, person, project, or search constraint supplied by the user."},
            {"limit", "integer", false, "Maximum items per source, from 1 to 20."},
        }};
    return d;
}

const std::vector<AgentFunctionDefinition>& definitions() {
    static const std::vector<AgentFunctionDefinition> list{briefing()};
    return list;
}

const std::set<std::string>& names() {
    static const std::set<std::string> set = functionNames(definitions());
    return set;
}

const std::string& toolsPrompt() {
    static const std::string prompt =
        "WORKDAY FUNCTION REGISTRY:\n"
        "This function gathers real, current, read-only context. After its result,\n"
        "synthesize priorities and suggested next steps. Never claim a message was\n"
        "sent or an item changed; use the provider's separate mutation function,\n"
        "which requires user approval.\n"
        "\n"
        "To call it, output exactly:\n"
        "RERIZ_ODODI_TOOL: {\"name\":\"workday_briefing\",\"arguments\":{}}\n"
        "\n" +
        joinedPrompts(definitions());
    return prompt;
}

bool handles(const std::string& name) {
    // Case and surrounding space do not matter: " Workday_Briefing " is accepted.
    return names().count(text::lowercased(text::trimWhitespaceAndNewlines(name))) > 0;
}

ToolCall normalize(const std::string& name, const Json& arguments) {
    if (!handles(name)) throw ToolContractError("Unsupported workday function: " + name);
    // An unknown key is refused rather than dropped, and the error lists the offending keys.
    auto extra = ArgumentKeys::unknownKeys(arguments, {"sources", "query", "limit"});
    if (!extra.empty())
        throw ToolContractError("workday_briefing received unsupported arguments: " + ArgumentKeys::joined(extra));
    auto s = arguments.find("sources");
    // Leaving `sources` out is allowed and stands for every connected source. When present it must
    // be an array, so null or the plain string "gmail" is refused.
    if (s != arguments.end() && !s->is_array())
        throw ToolContractError("workday_briefing sources must be an array");
    // The built call holds an object under "arguments" in every case, an empty one if the input
    // was not an object.
    return ToolCall("workday_action",
                    Json{{"operation", "briefing"}, {"arguments", arguments.is_object() ? arguments : Json::object()}});
}

}  // namespace zorvy::WorkdayFunctionRegistry
