/*
 * One table drives the memory functions: the definitions, the accepted names and the prompts are
 * derived from it, and incoming calls are checked against it. Each derived list is a
 * function-local static that asks the one before it, so whichever is used first builds what it
 * needs. A caller can test a name with handles and then pass the call to normalize, which either
 * throws or returns the common call form.
 */
#include "agent/MemoryFunctionRegistry.h"

#include "tools/ArgumentKeys.h"
#include "agent/SemanticToolRetriever.h"
#include "tools/ToolContractError.h"
#include "common/Text.h"

namespace zorvy::MemoryFunctionRegistry {

// The argument lists serve twice, as prompt text for the model and as the allowed and required
// names in normalize, so renaming an argument changes both. The operation texts travel inside the
// resulting call and must stay in step with whatever runs it.
const std::vector<MemoryRegisteredFunction>& functions() {
    static const std::vector<MemoryRegisteredFunction> list{
        {{"memory_remember",
          "Save or update one stable, useful fact about the user for future chats.",
          "The user states a durable preference, identity fact, recurring project, relationship, working style, "
          "or long-term constraint that will improve future assistance. Do not save secrets, credentials, private "
          "message contents, guesses, temporary requests, or one-time details.",
          {
              {"key", "string", true, "A short stable semantic key for deduplication and later updates."},
              {"category", "string", true,
               "One of identity, preference, project, relationship, work_style, constraint, or other."},
              {"fact", "string", true, "One concise user-grounded fact, no more than 500 characters."},
              {"importance", "integer", false, "Long-term usefulness from 1 through 5."},
          }},
         "remember"},
        {{"memory_forget",
          "Remove permanent memories matching the user's requested key or text.",
          "The user explicitly asks Zorvy to forget, remove, or stop remembering a saved fact.",
          {{"query", "string", true, "The memory key or fact wording the user wants removed."}}},
         "forget"},
        {{"memory_list",
          "Inspect the user's saved permanent memories.",
          "The user asks what Zorvy remembers, or asks to find a saved preference or fact.",
          {
              {"query", "string", false, "Optional text for filtering memory."},
              {"limit", "integer", false, "Maximum items to return, from 1 through 50."},
          }},
         "list"},
    };
    return list;
}

const std::vector<AgentFunctionDefinition>& definitions() {
    static const std::vector<AgentFunctionDefinition> list = definitionsOf(functions());
    return list;
}

// Derived from the definitions, so a function added to the table is accepted by handles without
// another edit.
const std::set<std::string>& names() {
    static const std::set<std::string> set = functionNames(definitions());
    return set;
}

// The marker in the call line is the word PrivateToolSyntax::markerWord looks for, in any letter
// case. Changing it in one place only would leave newly written calls unmatched by that pattern.
std::string prompt(const std::vector<AgentFunctionDefinition>& defs) {
    return std::string(
               "PERMANENT MEMORY FUNCTION REGISTRY:\n"
               "Permanent memory is shared across the user's chats and is visible and\n"
               "removable in Settings. Choose a function semantically. For a stable fact\n"
               "worth saving, call memory_remember before answering. Never copy values from\n"
               "this registry, infer facts the user did not state, or save credentials,\n"
               "secrets, private message contents, temporary instructions, or speculative\n"
               "conclusions. A correction should reuse the same semantic key so it updates\n"
               "rather than duplicates the memory.\n"
               "\n"
               "Call one function with strict JSON:\n"
               "RERIZ_ODODI_TOOL: {\"name\":\"<function name>\",\"arguments\":{<declared arguments>}}\n"
               "\n"
               "Function JSON is private. Wait for the native result, then answer naturally.\n"
               "\n") +
           joinedPrompts(defs);
}

// Kept because the full set never changes; the overload with a request is rebuilt on each call,
// since its ranking depends on the text.
const std::string& toolsPrompt() {
    static const std::string text = prompt(definitions());
    return text;
}

std::string toolsPrompt(std::string_view request, int limit) {
    return prompt(SemanticToolRetriever::rankedDefinitions(definitions(), request, limit));
}

bool handles(const std::string& name) {
    return names().count(text::lowercased(text::trimWhitespaceAndNewlines(name))) > 0;
}

ToolCall normalize(const std::string& name, const Json& arguments) {
    // The same clean-up as in handles, so a name accepted there, such as " Memory_List ", also
    // finds its entry here.
    const std::string normalized = text::lowercased(text::trimWhitespaceAndNewlines(name));
    const MemoryRegisteredFunction* fn = nullptr;
    // The pointer refers into the static table and so stays valid after the loop.
    for (const auto& f : functions())
        if (f.definition.name == normalized) fn = &f;
    if (!fn) throw ToolContractError("Unsupported memory function: " + name);

    std::vector<std::string> allowed;
    for (const auto& a : fn->definition.arguments) allowed.push_back(a.name);
    // Unknown keys are tested before missing ones, so "facts" sent in place of "fact" is reported
    // as unsupported rather than as a missing argument.
    auto extra = ArgumentKeys::unknownKeys(arguments, allowed);
    if (!extra.empty())
        throw ToolContractError(normalized + " received unsupported arguments: " + ArgumentKeys::joined(extra));
    for (const auto& a : fn->definition.arguments) {
        if (!a.required) continue;
        auto it = arguments.find(a.name);
        // Null and the empty string count as absent, while a single space or a zero counts as
        // present. The ranges in the descriptions, such as 1 through 5, are guidance for the model
        // and are not tested at this point.
        bool missing = it == arguments.end() || it->is_null() ||
                       (it->is_string() && it->get_ref<const std::string&>().empty());
        if (missing) throw ToolContractError(normalized + " requires " + a.name);
    }
    // Arguments that are not an object can get this far only for memory_list, which requires none,
    // and they become an empty object. All three functions share one call name, so "_function"
    // keeps which of them was asked for.
    return ToolCall("memory_action", Json{{"operation", fn->operation},
                                          {"arguments", arguments.is_object() ? arguments : Json::object()},
                                          {"_function", normalized}});
}

}  // namespace zorvy::MemoryFunctionRegistry
