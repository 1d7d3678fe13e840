/*
 * Chooses the tool prompt texts a turn offers the model and holds the fixed notes that go with
 * them. An automatic turn goes from the request to an activation, then to a budget divided over
 * the active items, then to the texts in a fixed order. An explicit selection skips activation and
 * budget and yields at most one text. Memory and workday texts come from their own registries, the
 * others from the providers passed in. The only state is constant text built on first use.
 */
#include "agent/ToolPrompts.h"

#include "agent/MemoryFunctionRegistry.h"
#include "agent/WorkdayFunctionRegistry.h"

#include <algorithm>

namespace zorvy::ToolPrompts {

namespace {

using F = ToolPromptFamily;
using S = ToolSelection;

// Drops the empty text, which is also what a family without a provider yields, so the result holds
// only real prompts.
void append(std::vector<std::string>& out, std::string prompt) {
    if (!prompt.empty()) out.push_back(std::move(prompt));
}

}  // namespace

int budgetPerFamily(const AutoCapabilityActivation& a) {
    const auto selected = [&](S s) { return a.selections.count(s) > 0; };
    // Each entry takes one share of the budget, even where its prompt is not ranked: an active
    // gmail still shrinks what office gets. Slack, discord and x take a single share between them
    // because they are served by one prompt.
    const bool items[] = {
        a.memory,           a.workday,           a.microsoft,          a.ocr,
        a.office,           a.fileSystem,        a.telegram,           a.instagram,
        selected(S::terminal), selected(S::gmail), selected(S::google), selected(S::calendar),
        selected(S::reminders), selected(S::quests),
        selected(S::slack) || selected(S::discord) || selected(S::x),
    };
    const int count = static_cast<int>(std::count(std::begin(items), std::end(items), true));
    // Plain division would leave 15 / 8 = 1 function at eight items, so from there on the budget
    // is held at 2, the same as 15 / 7 gives.
    if (count > 7) return 2;
    // The max avoids a division by zero: no active items gives 15, as one item does, while four
    // give 3.
    return 15 / std::max(count, 1);
}

// The request is passed on next to its activation because the ranked families still need its
// wording.
std::vector<std::string> autoToolPrompts(std::string_view request, const ToolPromptProviders& providers) {
    return autoToolPrompts(CapabilityActivation::autoCapabilityActivation(request), request, providers);
}

std::vector<std::string> autoToolPrompts(const AutoCapabilityActivation& a, std::string_view request,
                                         const ToolPromptProviders& providers) {
    const auto selected = [&](S s) { return a.selections.count(s) > 0; };
    // Computed once for the whole turn, so the ranked families below start from the same number.
    // The order of the lines that follow is the order of the returned prompts.
    const int budget = budgetPerFamily(a);
    std::vector<std::string> out;
    // Memory gets a constant 1 and workday takes no limit, so the budget changes neither of them.
    if (a.memory) append(out, MemoryFunctionRegistry::toolsPrompt(request, 1));
    if (a.workday) append(out, WorkdayFunctionRegistry::toolsPrompt());
    // The cap matters when little else is active: alone, the budget is 15 but 4 is passed, while
    // with five active items 15 / 5 = 3 goes through unchanged.
    if (a.microsoft) append(out, providers.toolsPrompt(F::microsoft, request, std::min(budget, 4)));
    // The overload without a request is used here, so neither ranking nor budget applies.
    if (a.ocr) append(out, providers.toolsPrompt(F::documentIntelligence));
    if (a.office) append(out, providers.toolsPrompt(F::office, request, std::min(budget, 4)));
    if (a.telegram) append(out, providers.toolsPrompt(F::telegramFunctions, request, std::min(budget, 6)));
    if (a.instagram) append(out, providers.toolsPrompt(F::instagram, request, std::min(budget, 4)));
    if (a.fileSystem) append(out, providers.toolsPrompt(F::fileSystem));
    if (selected(S::terminal)) append(out, providers.toolsPrompt(F::terminal));
    // The budget is raised to at least 4 before halving, which keeps the limit between 2 and 7: a
    // budget of 2 or 5 gives 2, and 15 gives 7. This is a different family from the functions
    // added for a.telegram, so both texts can appear in one turn.
    if (selected(S::telegram))
        append(out, providers.toolsPrompt(F::telegramCapabilities, request, std::max(budget, 4) / 2));
    if (selected(S::gmail)) append(out, providers.toolsPrompt(F::gmail));
    if (selected(S::google)) append(out, providers.toolsPrompt(F::googleDrive));
    if (selected(S::calendar)) append(out, providers.toolsPrompt(F::calendar));
    if (selected(S::reminders)) append(out, providers.toolsPrompt(F::reminders));
    if (selected(S::quests)) append(out, providers.toolsPrompt(F::quests));
    // One condition for the three apps, so selecting several of them still adds the shared prompt
    // once.
    if (selected(S::slack) || selected(S::discord) || selected(S::x))
        append(out, providers.toolsPrompt(F::connectedApps));
    return out;
}

std::vector<std::string> toolPrompts(ToolSelection selection, const ToolPromptProviders& providers) {
    std::vector<std::string> out;
    // No request is at hand here, so the unranked overload is used throughout. There is no default
    // case: a selection without its own case gives an empty list, as automatic does.
    switch (selection) {
        case S::automatic: break;
        // This is the files family, not the fileSystem family of automatic turns, so each needs
        // its own provider to be registered.
        case S::files: append(out, providers.toolsPrompt(F::files)); break;
        case S::terminal: append(out, providers.toolsPrompt(F::terminal)); break;
        case S::telegram: append(out, providers.toolsPrompt(F::telegramCapabilities)); break;
        case S::instagram: append(out, providers.toolsPrompt(F::instagram)); break;
        case S::gmail: append(out, providers.toolsPrompt(F::gmail)); break;
        case S::google: append(out, providers.toolsPrompt(F::googleDrive)); break;
        case S::calendar: append(out, providers.toolsPrompt(F::calendar)); break;
        case S::reminders: append(out, providers.toolsPrompt(F::reminders)); break;
        case S::quests: append(out, providers.toolsPrompt(F::quests)); break;
        case S::slack:
        case S::discord:
        case S::x: append(out, providers.toolsPrompt(F::connectedApps)); break;
    }
    return out;
}

// The marker is joined between two fixed parts whose blanks surround it, so the sentence reads as
// "exactly one", marker, "line". It is spelled out here and has to stay equal to
// ToolParsing::toolPrefix, or the model would be told to write a marker the parser does not look
// for. The request goes last, right after its heading.
std::string toolJSONRepairInstruction(std::string_view originalRequest) {
    static const std::string partA =
        "Your previous function request was rejected and nothing was executed. Re-read\n"
        "the attached function definitions, select the function whose description and\n"
        "\"Use when\" rule match the original request, and retry with its declared\n"
        "arguments. Output exactly one ";
    static const std::string partB =
        " line followed by one\n"
        "strictly valid JSON object, with no prose or code fence. Use double-quoted JSON\n"
        "keys and strings, balanced braces and brackets, no trailing commas, and actual\n"
        "JSON arrays for rows and lists. If the rejected request was incomplete,\n"
        "overlong, or unbalanced, retry with the smallest complete payload that\n"
        "preserves the user's explicit scope; do not invent extra sheets, sections,\n"
        "slides, dashboards, or sample rows.\n"
        "\n"
        "Derive every argument and all authored content from the complete original\n"
        "request. Preserve every user-supplied filename, name, number, date, time range,\n"
        "destination, format, and scope. Do not copy content from the function\n"
        "descriptions or from an unrelated earlier artifact. Do not set\n"
        "`overwrite_existing` unless the current user explicitly asked to replace a file.\n"
        "\n"
        "Original user request:\n";
    return partA + "RERIZ_ODODI_TOOL:" + partB + std::string(originalRequest);
}

// Built on the first call, which the language makes safe across threads, and returned by
// reference, valid until static objects are destroyed. The header states the line and byte counts,
// so an edit to the text has to be matched there.
const std::string& capabilitiesNote() {
    static const std::string text =
        "You can use the function definitions attached to this turn. Choose a function\n"
        "semantically from its description and \"Use when\" rule; do not imitate examples,\n"
        "use canned task templates, or claim an action you did not perform. Use the\n"
        "selected function for real data or mutations and wait for its verified result.\n"
        "\n"
        "For a multi-step request, make a dependency-aware plan from the user's outcome,\n"
        "not from a fixed service workflow. Use any combination of the attached functions\n"
        "that is necessary. Call independent functions together when safe, but wait for\n"
        "verified IDs, paths, messages, or data before issuing a dependent function.\n"
        "Reuse verified results in later steps instead of guessing or restarting. Prefer\n"
        "one semantic bulk operation (a table/range/section/batch) over many tiny calls.\n"
        "Finish every requested step unless blocked by missing access or a required user\n"
        "decision. Never assume one provider merely because another provider was used.";
    return text;
}

// Like the other two notes, this text does not end in a newline, so whoever joins it to more text
// has to add the separator.
const std::string& continuationNote() {
    static const std::string text =
        "CONVERSATION CONTINUATION: The latest user message continues the preceding\n"
        "exchange and may answer the assistant's latest question or requested field.\n"
        "Resolve short names, values, pronouns, yes/no replies, and omitted objects from\n"
        "the retained turns. Preserve every earlier user requirement that the latest\n"
        "message does not explicitly replace, including subject, destination, format,\n"
        "time range, and requested level of detail. Comparative requests such as\n"
        "\"another one\", \"a more advanced one\", and \"same but ...\" mean perform the\n"
        "new or revised artifact now using those inherited requirements. Do not greet,\n"
        "restart, or ask again for a detail already supplied; continue the pending task.";
    return text;
}

// The text states as fact that an earlier turn asked for invented content. Nothing here checks
// that, so the caller must add the note only where it holds.
const std::string& delegatedContentContinuationNote() {
    static const std::string text =
        "INHERITED SYNTHETIC-CONTENT REQUIREMENT: An earlier user turn explicitly\n"
        "requested random, fictional, hypothetical, sample, example, or demo content.\n"
        "That delegation still applies unless the latest user message clearly asks for\n"
        "real data. Generate plausible professional values and perform the requested\n"
        "artifact action now. Do not claim that external databases are required, ask\n"
        "whether hypothetical data is acceptable, or ask the user to invent details\n"
        "they already delegated. Label generated values as fictional/sample when useful.";
    return text;
}

}  // namespace zorvy::ToolPrompts
