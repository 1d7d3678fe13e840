// Turn preparation: the messages the model sees, the quoted request, the tool families
// open in the turn and the joined system context.
#include "runtime/NativeAgentRuntime.h"
#include "runtime/RuntimeTurn.h"

#include "agent/CapabilityActivation.h"
#include "agent/PromptContextPolicy.h"
#include "agent/ToolDiscoveryRegistry.h"
#include "agent/ToolFamilyInference.h"
#include "agent/ToolPrompts.h"
#include "agent/WorkspaceSnapshot.h"
#include "memory/PermanentMemoryPolicy.h"
#include "common/Text.h"

namespace zorvy {

namespace {

// Fills a Turn with what the model needs before its first round. The prompt policy picks messages,
// memory and routing text from the request; the routing text then drives which tool families open
// in automatic mode, while an explicit selection opens just that one. Context pieces are gathered
// in the order the model reads them and joined at the end into one system context. Account and
// permanent memory come from a single blocking executor job, and the resulting capabilities later
// decide which calls may run.
const std::vector<std::string>& syntheticContentWords() {
    static const std::vector<std::string> words = {"random", "fictional", "hypothetical", "sample",
                                                   "example", "demo", "tasodifiy", "xayoliy",
                                                   "namuna", "случайные", "вымышленные", "пример"};
    return words;
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace

void NativeAgentRuntime::prepareTurn(Turn& turn) {
    const TurnRequest& request = turn.request;
    const PromptTurnSelection selection = PromptContextPolicy::selectTurn(request.messages, request.memory);
    turn.promptMessages = selection.modelMessages;
    turn.turnMemory = selection.memory;
    turn.routingText = selection.routingText;

    // Searches from the newest message back and stops at the first one from the user. It stays
    // empty if the request has no user message.
    std::string latestUserText;
    for (auto it = request.messages.rbegin(); it != request.messages.rend(); ++it) {
        if (it->role == "user") {
            latestUserText = it->content;
            break;
        }
    }
    // A follow-up is quoted with the messages it answers. Recent messages "Make a report" and "For
    // March" become "Make a report\nFollow-up answer: For March", so tools that read the original
    // request see the whole task and not just the last short answer.
    turn.originalRequest =
        selection.isFollowUp ? joined(selection.recentUserMessages, "\nFollow-up answer: ") : latestUserText;

    const bool automatic = request.selectedTool == ToolSelection::automatic;
    // Holds a value in automatic mode only. Each dereference below therefore has to stay behind
    // the automatic check or a test of the optional itself.
    std::optional<AutoCapabilityActivation> activation;
    if (automatic) activation = CapabilityActivation::autoCapabilityActivation(turn.routingText);

    std::vector<std::string> pieces{ToolPrompts::capabilitiesNote()};

    struct MemoryContext {
        PermanentMemorySettings settings;
        std::vector<PermanentMemoryRecord> memories;
    };
    // Settings and memories are read in one job, so both belong to the same account. Capturing by
    // reference works because run hands back the result, so this frame is still there while the
    // job executes.
    const MemoryContext memory = executor_.run([&] {
        const LocalAccount account = accountOnExecutor();
        AppStore& store = storeOnExecutor();
        return MemoryContext{store.permanentMemorySettings(account.id),
                             store.relevantPermanentMemories(account.id, turn.routingText, relevantMemoryLimit)};
    });
    if (std::string block = PermanentMemoryPolicy::prompt(memory.memories, memoryPromptBytes); !block.empty())
        pieces.push_back(std::move(block));

    if (std::string context = text::trimWhitespaceAndNewlines(request.systemContext); !context.empty())
        pieces.push_back(std::move(context));

    if (selection.isFollowUp) {
        pieces.push_back(ToolPrompts::continuationNote());
        std::vector<std::string> earlier;
        // The last message is left out, since the note concerns what was asked earlier. Writing
        // the bound as i + 1 < size also avoids the unsigned underflow that size - 1 would give on
        // an empty list: three messages check indexes 0 and 1, none checks nothing.
        for (std::size_t i = 0; i + 1 < turn.promptMessages.size(); ++i)
            if (turn.promptMessages[i].role == "user") earlier.push_back(turn.promptMessages[i].content);
        if (ToolFamilyInference::mentions(joined(earlier, " "), syntheticContentWords()))
            pieces.push_back(ToolPrompts::delegatedContentContinuationNote());
    }

    if (std::string instruction = ToolSelections::systemInstruction(request.selectedTool); !instruction.empty())
        pieces.push_back(std::move(instruction));

    const std::vector<std::string> toolPrompts =
        automatic ? ToolPrompts::autoToolPrompts(*activation, turn.routingText, *toolPrompts_)
                  : ToolPrompts::toolPrompts(request.selectedTool, *toolPrompts_);
    for (const auto& prompt : toolPrompts) pieces.push_back(prompt);
    // The discovery prompt is added only next to real tool prompts, and toolDiscoveryEnabled below
    // uses the same condition. Keep the two in step, so that the model is told of discovery
    // exactly when it is enabled.
    if (!toolPrompts.empty()) pieces.push_back(ToolDiscoveryRegistry::toolsPrompt());

    // The switch for memory as a whole is tested first; automatic saving matters only while memory
    // is enabled. With an explicitly selected tool the activation is empty and neither sentence is
    // added.
    if (activation && activation->memory) {
        if (!memory.settings.enabled)
            pieces.push_back("Permanent memory is disabled in Settings. Do not call memory_remember.");
        else if (!memory.settings.automaticSaving)
            pieces.push_back(
                "Automatic permanent memory is disabled. Call memory_remember only when the user explicitly asks you "
                "to remember something.");
    }

    TurnCapabilities& caps = turn.capabilities;
    if (automatic) {
        caps.selections = activation->selections;
        caps.officeFunctionsEnabled = activation->office;
        caps.telegramFunctionsEnabled = activation->telegram;
        caps.instagramFunctionsEnabled = activation->instagram;
        caps.memoryFunctionsEnabled = activation->memory;
        caps.workdayFunctionsEnabled = activation->workday;
        caps.microsoftFunctionsEnabled = activation->microsoft;
        caps.ocrFunctionsEnabled = activation->ocr;
        caps.toolsEnabled = !caps.selections.empty();
    } else {
        // An explicit choice opens one family. Files also brings the office functions, while the
        // memory, workday, Microsoft and OCR flags are not touched and keep the values the Turn
        // came with.
        caps.selections = {request.selectedTool};
        caps.officeFunctionsEnabled = request.selectedTool == ToolSelection::files;
        caps.telegramFunctionsEnabled = request.selectedTool == ToolSelection::telegram;
        caps.instagramFunctionsEnabled = request.selectedTool == ToolSelection::instagram;
        caps.toolsEnabled = true;
    }
    caps.toolDiscoveryEnabled = !toolPrompts.empty();

    // The workspace is probed only for file or terminal work with a root given, and a probe that
    // returns nothing simply adds no piece.
    const bool fileWork = caps.selections.count(ToolSelection::files) || caps.selections.count(ToolSelection::terminal);
    if (fileWork && request.workspaceRoot)
        if (auto snapshot = WorkspaceProbe::describe(*request.workspaceRoot)) pieces.push_back(snapshot->prompt);

    turn.systemContext = joined(pieces, "\n\n");
}

}  // namespace zorvy
