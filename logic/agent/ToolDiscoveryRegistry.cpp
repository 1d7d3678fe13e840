/*
 * Offers the model one function for asking for more tools and turns its call into the internal
 * `tool_search` call. The prompt shows the call format, `handles` recognises the name, and
 * `normalize` checks the arguments before it builds the call. A wrong name, an unknown key, a
 * blank query or a limit of the wrong type throws ToolContractError, while a numeric limit outside
 * the range is quietly pulled into it.
 */
#include "agent/ToolDiscoveryRegistry.h"

#include "tools/ArgumentKeys.h"
#include "tools/ToolContractError.h"
#include "common/Text.h"

#include <cmath>
#include <cstdint>

namespace zorvy::ToolDiscoveryRegistry {

const std::string& toolsPrompt() {
    static const std::string prompt = std::string() +
        "LAZY TOOL DISCOVERY:\n"
        "The functions initially shown are a relevant subset, not the complete\n"
        "capability catalog. If none of them can perform a required next step,\n"
        "retrieve more functions from the capability families authorized for this\n"
        "turn. Do not tell the user a capability is unavailable before searching.\n"
        "\n"
        "FUNCTION " + functionName + "\n"
        "Description: Retrieve another bounded set of native function schemas by semantic intent.\n"
        "Use when: A required operation is not covered by the currently visible functions.\n"
        "Arguments:\n"
        "- query (string, required): A concise description of the missing operation and target service or artifact.\n"
        "- limit (integer, optional): Number of schemas to retrieve, from 1 through 15.\n"
        "\n"
        "Call with strict private JSON:\n"
        "RERIZ_ODODI_TOOL: {\"name\":\"" + functionName + "\",\"arguments\":{\"query\":\"<missing operation>\",\"limit\":8}}\n"
        "Wait for the registry result, then call the retrieved function normally.";
    return prompt;
}

bool handles(const std::string& name) {
    return text::lowercased(text::trimWhitespaceAndNewlines(name)) == functionName;
}

namespace {
// The integer value of a JSON number or boolean, cut toward zero and clamped.
int clampedLimit(const Json& v) {
    // Both booleans end up as 1: false gives 0, which the lower bound lifts.
    if (v.is_boolean()) return std::clamp(v.get<bool>() ? 1 : 0, minimumLimit, maximumLimit);
    // Unsigned values come first because is_number_integer() accepts them too; read as int64, a
    // number beyond its range could turn negative and clamp to 1 instead of 15.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        return u >= static_cast<std::uint64_t>(maximumLimit) ? maximumLimit
                                                             : std::max(static_cast<int>(u), minimumLimit);
    }
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        return static_cast<int>(std::clamp<std::int64_t>(i, minimumLimit, maximumLimit));
    }
    double d = std::trunc(v.get<double>());
    // The negated test also catches NaN, which fails every comparison, and gives it the minimum;
    // 0.9 is cut to 0 and gives 1, 3.9 gives 3.
    if (!(d > minimumLimit)) return minimumLimit;
    if (d > maximumLimit) return maximumLimit;
    return static_cast<int>(d);
}
}  // namespace

ToolCall normalize(const std::string& name, const Json& arguments) {
    if (!handles(name)) throw ToolContractError("Unsupported tool discovery function: " + name);
    auto extra = ArgumentKeys::unknownKeys(arguments, {"query", "limit"});
    if (!extra.empty())
        throw ToolContractError(std::string(functionName) + " received unsupported arguments: " +
                                ArgumentKeys::joined(extra));
    auto q = arguments.find("query");
    if (q == arguments.end() || !q->is_string() ||
        text::trimWhitespaceAndNewlines(q->get<std::string>()).empty())
        throw ToolContractError(std::string(functionName) + " requires query");
    int limit = defaultLimit;
    auto l = arguments.find("limit");
    // A missing limit means 8, but an explicit null is present and neither number nor boolean, so
    // it throws.
    if (l != arguments.end()) {
        if (!l->is_number() && !l->is_boolean())
            throw ToolContractError(std::string(functionName) + " limit must be an integer");
        limit = clampedLimit(*l);
    }
    // Trimming served only the emptiness test; the query is passed on with its surrounding blanks.
    return ToolCall("tool_search", Json{{"query", q->get<std::string>()}, {"limit", limit}});
}

}  // namespace zorvy::ToolDiscoveryRegistry
