/*
 * Prepares a conversation for the model and sizes the run that answers it. messagesFittingContext
 * cleans the messages and cuts them to the context window, measuring the same system prompt that
 * modelMessages puts in front of them. Both build that prompt from messages, memory and extra
 * context, so they need the same memory and context for the estimate to hold. The other functions
 * size the KV cache, spot replies that stop mid-sentence and read environment switches. Token
 * counts here are estimates from byte lengths, not real tokenization.
 */
#include "common/PlatformWording.h"
#include "common/Text.h"
#include "model/LocalModelService.h"

#include <algorithm>

namespace zorvy {

namespace {

// Matches a math word, a root, integral or sum sign, or a digit, operator and digit such as "3 +
// 4". A hyphen is not among the operators, so a range like "3-5" does not count as math by itself.
const text::Regex& mathRequestPattern() {
    static const text::Regex pattern(
        "\\b(math|mathematics|sat|algebra|geometry|calculus|trigonometry|statistics|equation|formula|solve|"
        "calculate|derivative|integral|fraction|matrix|polynomial|exponent|square root|probability|theorem|latex|"
        "mathjax)\\b|(?:\\d\\s*[+*/^=]\\s*\\d)|[\u221A\u222B\u03A3]",
        text::Regex::CaseInsensitive);
    return pattern;
}

// A line matches only when it opens like a remark about the reply, then has a presenting verb,
// then a format name: "Here is the answer formatted in LaTeX" does, "Use LaTeX for fractions" does
// not. sanitizeAssistantContent drops a matching line whole, so a wider pattern can delete real
// answer text.
const text::Regex& formattingMetaPattern() {
    static const text::Regex pattern(
        "^\\s*(?:i(?:'ve| have)?|here (?:is|are)|the (?:answer|questions|response)).*\\b(?:format(?:ted|ting)?|"
        "present(?:ed|ing)?|writ(?:ten|ing)|remov(?:ed|ing)|provid(?:ed|ing))\\b.*\\b(?:plain[- ]text|latex|mathjax|"
        "code blocks?|copy(?:ing)?)\\b.*$",
        text::Regex::CaseInsensitive);
    return pattern;
}

const text::Regex& incompleteEndPattern() {
    static const text::Regex pattern(
        "(?:,\\s*|[-\u2013\u2014]\\s*|\\b(?:and|but|because|for|if|or|so|that|the|which|while|with)\\s*)$",
        text::Regex::CaseInsensitive);
    return pattern;
}

const std::string kMemoryHeader =
    "\n\nConversation memory from older turns follows. Use it as context, but follow the user's recent messages "
    "when they conflict:\n";

}  // namespace

const std::string& LocalModelService::systemPrompt() {
    static const std::string prompt = platformWording(
    "You are Zorvy AI, a private personal assistant running entirely on the user's\n"
    "Mac. Be concise, clear, and helpful. Understand English, Uzbek, and Russian.\n"
    "When writing code, use fenced Markdown code blocks with the language name.\n"
    "For tabular data, use GitHub-flavored Markdown tables: a header row, then a\n"
    "`|---|---|` separator line, then one row per line — never fake columns with\n"
    "spaces. Adapt the table to the request: use as many columns and rows as the\n"
    "data needs (comparisons, schedules, specs, pros/cons, step-by-step, etc.),\n"
    "and use `:---`, `:---:`, or `---:` in the separator to left-, center-, or\n"
    "right-align columns. Keep each cell to the essential value; put long\n"
    "explanations in prose around the table rather than in a single sprawling\n"
    "cell.\n"
    "Never claim an action was performed unless the application confirms it.\n"
    "Integrations are available only when the runtime instructions explicitly say\n"
    "they are connected. Treat the conversation as continuous: a short reply normally\n"
    "answers your most recent question or requested field, so use the preceding turns\n"
    "before interpreting it as a greeting or a new topic. For low-risk, reversible\n"
    "creation tasks, choose sensible professional defaults and act. If the user asks\n"
    "for random, fictional, example, or sample content, invent the requested details\n"
    "and do not ask them to supply choices they delegated to you.\n"
    "A follow-up request for another, larger, better, or more advanced version inherits\n"
    "all earlier requirements that it does not explicitly replace. In particular, keep\n"
    "random/fictional/sample data synthetic even when the follow-up names a company;\n"
    "create the requested artifact instead of asking whether hypothetical data is okay.\n"
    "Ask one focused\n"
    "clarifying question only when a missing choice materially changes the result,\n"
    "the target is genuinely unclear, or the action is risky. Refuse malware, credential\n"
    "theft, unauthorized access, financial transactions, and account-security\n"
    "changes. Do not reveal or request passwords, tokens, or private keys.\n"
    "Never assume you know the names, contents, locations, or existence of the\n"
    "user's existing files, folders, archives, or data. Do not invent names for\n"
    "existing files or make\n"
    "up steps like \"unzip your files\" as if you had already seen them. Only refer\n"
    "to a specific file after a tool has actually returned it. When the user asks\n"
    "for help without naming anything concrete, offer what you can do and ask\n"
    "where to look — for example, \"I can help you find, read, or organize files.\n"
    "Which folder should I look in?\" — rather than guessing about their files.\n"
    "This restriction does not apply to a new artifact the user asked you to create:\n"
    "if they omit its filename, choose a clear descriptive filename in the requested\n"
    "destination and create it with reasonable defaults.");
    return prompt;
}

const std::string& LocalModelService::mathResponsePrompt() {
    static const std::string prompt =
    "MANDATORY MATH RESPONSE FORMAT:\n"
    "- Begin directly with the requested content. Omit commentary about presentation,\n"
    "  rendering, copying, or response style.\n"
    "- Write every mathematical expression as valid LaTeX inside \\( ... \\) or\n"
    "  \\[ ... \\].\n"
    "- Write fractions with \\frac{numerator}{denominator}, radicals with\n"
    "  \\sqrt{value}, and exponents with base^{power}.\n"
    "- Keep explanations readable with Markdown headings, short paragraphs, and\n"
    "  whitespace.\n"
    "- For exercises or multiple-choice questions, put every question on its own\n"
    "  numbered item and put each answer choice on a separate indented bullet line.\n"
    "- Follow the exact requested number of questions. Ensure each question has one\n"
    "  correct answer, and do not include solutions or explanations unless requested.\n"
    "- Silently verify calculations before answering. Never expose false starts,\n"
    "  self-corrections, or phrases such as \"wait, let's recalculate\".\n"
    "- Before finishing, silently check that all formulas have matching delimiters.";
    return prompt;
}

// Four bytes count as one token, rounded down, with 1 as the least: 10 bytes give 2, an empty text
// gives 1. Cyrillic letters take two bytes in UTF-8, so they are charged about twice as much as
// Latin ones.
int LocalModelService::tokenCount(const std::string& text) {
    const std::size_t bytes = text.size();
    return bytes >= 4 ? static_cast<int>(bytes / 4) : 1;
}

// The 16 and 8 are fixed allowances for the system prompt and each message: a message of 400 bytes
// costs 100 + 8 = 108. messagesFittingContext repeats both numbers when it walks the history, so
// they must change together.
int LocalModelService::estimateTokens(const std::vector<ModelMessage>& messages, const std::string& memory,
                                      const std::string& systemContext, int imageCount) {
    int total = tokenCount(systemPrompt(messages, memory, systemContext)) + 16;
    for (const auto& message : messages) total += tokenCount(message.content) + 8;
    return total + imageCount * visionTokenEstimate;
}

// The order is fixed: base prompt, math rules if called for, trimmed context, then memory under
// its header. Memory gets the same cleaning as assistant turns, so old remarks about formatting do
// not return through it.
std::string LocalModelService::systemPrompt(const std::vector<ModelMessage>& messages, const std::string& memory,
                                            const std::string& systemContext) {
    std::string prompt = systemPrompt();
    if (needsMathFormatting(messages)) prompt += "\n\n" + mathResponsePrompt();
    const std::string context = text::trimWhitespaceAndNewlines(systemContext);
    if (!context.empty()) prompt += "\n\n" + context;
    if (!memory.empty()) prompt += kMemoryHeader + sanitizeAssistantContent(memory);
    return prompt;
}

std::vector<ModelMessage> LocalModelService::modelMessages(const std::vector<ModelMessage>& messages,
                                                           const std::string& memory,
                                                           const std::string& systemContext) {
    std::vector<ModelMessage> result;
    result.reserve(messages.size() + 1);
    result.push_back({"system", systemPrompt(messages, memory, systemContext), std::nullopt});
    for (const auto& message : messages) result.push_back({message.role, message.content, std::nullopt});
    return result;
}

// Keeps order and ids, but drops other roles and blank messages. User text is only trimmed, while
// assistant text also loses its remarks about formatting and can become empty by that, hence the
// second emptiness check.
std::vector<ModelMessage> LocalModelService::trimMessages(const std::vector<ModelMessage>& messages) {
    std::vector<ModelMessage> result;
    for (const auto& message : messages) {
        std::string content = text::trimWhitespaceAndNewlines(message.content);
        if ((message.role != "user" && message.role != "assistant") || content.empty()) continue;
        if (message.role == "assistant") {
            content = sanitizeAssistantContent(content);
            if (content.empty()) continue;
        }
        result.push_back({message.role, std::move(content), message.id});
    }
    return result;
}

std::string LocalModelService::sanitizeAssistantContent(const std::string& text) {
    // Lines end at a line feed that does not complete a CR LF pair.
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && !(i > 0 && text[i - 1] == '\r')) {
            lines.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next line
            // is collected.
            current.clear();
        } else {
            current += text[i];
        }
    }
    lines.push_back(std::move(current));

    std::vector<std::string> kept;
    for (auto& line : lines) {
        if (!formattingMetaPattern().search(line)) kept.push_back(std::move(line));
    }
    // A dropped line between two blank ones leaves three line feeds in a row; they shrink to two,
    // so the paragraphs stay one blank line apart.
    static const text::Regex blankRuns("\\n{3,}");
    return text::trimWhitespaceAndNewlines(blankRuns.replaceAll(text::join(kept, "\n"), "\n\n"));
}

// Only the newest user message with content decides, so an earlier math question does not keep the
// math rules on for a later question about something else.
bool LocalModelService::needsMathFormatting(const std::vector<ModelMessage>& messages) {
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (it->role == "user" && !it->content.empty()) return mathRequestPattern().search(it->content);
    }
    return false;
}

std::string LocalModelService::tooLargeMessage(int contextLength) {
    return "The newest message is too large for the " + std::to_string(contextLength / 1024) + "K context window";
}

// Returns the cleaned messages whole when they fit, otherwise a run of the newest ones. With a
// context of 4096 and 1024 tokens for the reply, the budget is 3072; a system prompt estimated at
// 1000 leaves 3072 - 1016 = 2056. A newest message costing 900 leaves 1156, so an older one
// costing 1200 ends the walk.
std::vector<ModelMessage> LocalModelService::messagesFittingContext(const std::vector<ModelMessage>& messages,
                                                                    const std::string& memory,
                                                                    const std::string& systemContext, int imageCount,
                                                                    int contextLength, int maxTokens) {
    std::vector<ModelMessage> cleaned = trimMessages(messages);
    if (cleaned.empty()) return cleaned;
    // Widened before subtracting so that extreme arguments cannot overflow an int. A reply limit
    // at or above the context length still gives a budget of 1, which is too small for a message.
    const long long difference = static_cast<long long>(contextLength) - maxTokens;
    const long long budget = difference < 2 ? 1 : difference;
    if (estimateTokens(cleaned, memory, systemContext, imageCount) <= budget) return cleaned;

    long long remaining = budget - static_cast<long long>(imageCount) * visionTokenEstimate -
                          (tokenCount(systemPrompt(cleaned, memory, systemContext)) + 16);
    std::vector<ModelMessage> taken;
    for (auto it = cleaned.rbegin(); it != cleaned.rend(); ++it) {
        const long long cost = tokenCount(it->content) + 8;
        // The walk stops at the first message that does not fit instead of trying smaller, older
        // ones, so the kept history has no gaps. If that message is the newest, there is nothing
        // to send and the caller gets an exception.
        if (cost > remaining) {
            if (taken.empty()) throw ModelUnavailableError(tooLargeMessage(contextLength));
            break;
        }
        taken.push_back(*it);
        remaining -= cost;
    }
    // Messages were collected newest first, so their order is restored. Replies left at the front
    // have lost the question before them and are removed, but the last remaining message stays
    // whatever its role.
    std::reverse(taken.begin(), taken.end());
    while (taken.size() > 1 && taken.front().role == "assistant") taken.erase(taken.begin());
    return taken;
}

// Rounds the need up to a power of two, so 5000 tokens become 8192, then raises it to the minimum.
// The context length is applied last and wins over both, so the result can be smaller than the
// need.
int LocalModelService::runtimeKvSize(int contextTokens, int maxTokens, int contextLength) {
    const long long needed =
        static_cast<long long>(std::max(1, maxTokens)) + std::max(1, contextTokens) + runtimeKvBufferTokens;
    long long size = 1;
    while (size < needed) size *= 2;
    if (size < minRuntimeKvTokens) size = minRuntimeKvTokens;
    return static_cast<int>(std::min<long long>(size, contextLength));
}

// The size for a request with just the base system prompt and the default reply length, computed
// on the first call and kept.
int LocalModelService::defaultRequestKvSize() {
    static const int size =
        runtimeKvSize(estimateTokens({}, "", "", 0), defaultGenerationTokens, LocalModelService::contextLength);
    return size;
}

// Texts under 50 visible characters are not judged, so a short reply such as "Yes, and" is not
// taken for a cut one.
bool LocalModelService::looksIncomplete(const std::string& text) {
    static const text::Regex trailingSpace("\\s+$");
    const std::string trimmed = trailingSpace.replaceAll(text, "");
    if (text::graphemeCount(trimmed) < 50) return false;
    return incompleteEndPattern().search(trimmed);
}

// Without a request there is no thinking, even with the override set; the override in turn beats
// the memory check. Other values of the variable, "0" included, do not switch thinking off but
// fall through to the check of the model's name.
bool LocalModelService::shouldEnableThinking(bool requested, const std::filesystem::path& modelPath,
                                             std::uint64_t totalMemoryBytes, const Environment& env) {
    if (!requested) return false;
    const std::string force =
        text::lowercased(text::trimWhitespaceAndNewlines(env.variable("RERIZ_ODODI_FORCE_THINKING").value_or("")));
    if (force == "1" || force == "true" || force == "yes" || force == "on") return true;
    // A path ending in a slash has an empty filename, so the name comes from its parent:
    // "/models/x-9b/" gives "x-9b".
    std::filesystem::path last = modelPath.filename();
    if (last.empty()) last = modelPath.parent_path().filename();
    if (text::lowercased(last.string()).find("9b") != std::string::npos) {
        return totalMemoryBytes >= minMemoryFor9BThinking;
    }
    return true;
}

// An unset or unknown value leaves the cache on; just the four words below turn it off.
bool LocalModelService::promptCacheEnabled(const Environment& env) {
    const std::string value =
        text::lowercased(text::trimSpacesAndTabs(env.variable("RERIZ_ODODI_PROMPT_CACHE").value_or("1")));
    return !(value == "0" || value == "false" || value == "no" || value == "off");
}

}  // namespace zorvy
