// The system prompt, message cleaning, the token estimate, context fitting, the key-value
// cache size, the incomplete-reply test and the thinking and prompt-cache switches.
#include "common/Environment.h"
#include "common/Sha256.h"
#include "model/LocalModelService.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

using S = LocalModelService;

// The third field, the message id, stays empty here. It takes part in the comparisons below, so
// lists built with these helpers match only messages without an id.
ModelMessage user(std::string text) { return {"user", std::move(text), std::nullopt}; }
ModelMessage assistant(std::string text) { return {"assistant", std::move(text), std::nullopt}; }

// The text of the error raised for one huge message in a window of this length. A million bytes
// count as 250,000 tokens, above the largest window tried below (196,608), so the message can't
// fit whatever the system prompt costs.
std::string tooLarge(int contextLength) {
    try {
        S::messagesFittingContext({user(std::string(1'000'000, 'x'))}, "", "", 0, contextLength, 100);
    } catch (const ModelUnavailableError& error) {
        return error.message();
    }
    // Returned when nothing was thrown, so the comparison fails with a readable difference.
    return "no error";
}

TEST(PromptAssemblyTest, BasePromptBytesAndMathRules) {
    const std::string& base = S::systemPrompt();
    // The base prompt names "the user's computer" where the original names the Mac.
    EXPECT_EQ(base.size(), 2785u);
    EXPECT_EQ(std::count(base.begin(), base.end(), '\n'), 38);
    EXPECT_TRUE(base.starts_with(
        "You are Zorvy AI, a private personal assistant running entirely on the user's\ncomputer. Be concise, clear,"));
    // The prompt ends without a newline; the parts that follow it bring their own blank line.
    EXPECT_TRUE(base.ends_with("\ndestination and create it with reasonable defaults."));
    EXPECT_EQ(base.find("Mac"), std::string::npos);
    EXPECT_NE(base.find("one row per line \u2014 never fake columns"), std::string::npos);
    EXPECT_NE(base.find("up steps like \"unzip your files\" as if"), std::string::npos);
    // The hash pins every byte, so any edit to the prompt, even one that keeps its length, needs a
    // new value here.
    EXPECT_EQ(SHA256Hex::hash(base), "9990e13e4281d8763f1694b508ded769d402e87a6ae792094da46998421b04d2");

    const std::string& math = S::mathResponsePrompt();
    EXPECT_EQ(math.size(), 981u);
    EXPECT_EQ(math.substr(0, 32), "MANDATORY MATH RESPONSE FORMAT:\n");
    EXPECT_NE(math.find("\\( ... \\) or\n  \\[ ... \\]."), std::string::npos);
}

TEST(PromptAssemblyTest, SystemPromptParts) {
    // Extra context is trimmed, and adds nothing if only blanks remain. Memory differs: an empty
    // string adds nothing, while one of blanks still brings its heading, with no text after it.
    EXPECT_EQ(S::systemPrompt({}, "", ""), S::systemPrompt());
    EXPECT_EQ(S::systemPrompt({}, "", " \n\t "), S::systemPrompt());
    EXPECT_EQ(S::systemPrompt({}, "", "  extra  \n"), S::systemPrompt() + "\n\nextra");
    EXPECT_EQ(S::systemPrompt({}, "   ", ""),
              S::systemPrompt() +
                  "\n\nConversation memory from older turns follows. Use it as context, but follow the user's recent "
                  "messages when they conflict:\n");
    // Fixes the order of the parts: base prompt, math rules, extra context, then memory last. The
    // math rules come in because of the message, not through an argument of their own.
    EXPECT_EQ(S::systemPrompt({user("Solve x^2 = 4")}, "facts", "ctx"),
              S::systemPrompt() + "\n\n" + S::mathResponsePrompt() + "\n\nctx" +
                  "\n\nConversation memory from older turns follows. Use it as context, but follow the user's recent "
                  "messages when they conflict:\nfacts");
}

TEST(PromptAssemblyTest, MathDetectionLooksAtTheLatestUserMessage) {
    struct Row {
        std::vector<ModelMessage> messages;
        bool math;
    };
    // Only the newest user message with text decides. An empty one is passed over, so "algebra
    // homework" still counts, while "thanks" after it turns math off. Assistant text is ignored,
    // and "mathematical" is not enough to match.
    const Row rows[] = {
        {{user("Solve x^2 = 4")}, true},
        {{user("what is 12*7")}, true},
        {{user("SAT practice")}, true},
        {{user("square \u221A of it")}, true},
        {{user("I love mathematical puzzles")}, false},
        {{user("algebra homework"), user("thanks")}, false},
        {{user("algebra homework"), user("")}, true},
        {{user("thanks"), assistant("derivative")}, false},
        {{}, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(S::needsMathFormatting(row.messages), row.math) << (row.messages.empty() ? "" : row.messages[0].content);
    }
}

TEST(PromptAssemblyTest, CleaningPriorMessages) {
    EXPECT_EQ(S::sanitizeAssistantContent("Here is the answer formatted in LaTeX so you can copy it.\n\nx = 2"), "x = 2");
    // A run of newlines shrinks to one blank line, but a Windows line ending is left as it is.
    EXPECT_EQ(S::sanitizeAssistantContent("a\n\n\n\n\nb"), "a\n\nb");
    EXPECT_EQ(S::sanitizeAssistantContent("one\r\ntwo"), "one\r\ntwo");

    // Roles match by exact case, so "User" is dropped along with "system". The copying sentence is
    // removed from assistant messages only; the user's own text is just trimmed. Messages left
    // empty by this, such as a2 and u2, vanish, and the survivors keep their ids.
    const std::vector<ModelMessage> prior = {
        {"system", "rules", std::nullopt},
        {"User", "capitalised role", std::nullopt},
        {"user", "  Here is the answer formatted in LaTeX so you can copy it.\n\nx = 2  ", "u1"},
        {"assistant", "Here is the answer formatted in LaTeX so you can copy it.\n\nx = 2", "a1"},
        {"assistant", "I have written it in plain text for copying.", "a2"},
        {"user", " \n ", "u2"},
    };
    const std::vector<ModelMessage> expected = {
        {"user", "Here is the answer formatted in LaTeX so you can copy it.\n\nx = 2", "u1"},
        {"assistant", "x = 2", "a1"},
    };
    EXPECT_EQ(S::trimMessages(prior), expected);
}

TEST(PromptAssemblyTest, TokenEstimate) {
    // The estimate is bytes divided by four, rounded down, and at least 1. Five Cyrillic letters
    // are ten bytes and so give 2; counting characters would give 1.
    EXPECT_EQ(S::tokenCount(""), 1);
    EXPECT_EQ(S::tokenCount("abcdefg"), 1);
    EXPECT_EQ(S::tokenCount("abcdefgh"), 2);
    EXPECT_EQ(S::tokenCount("\u0436\u0436\u0436\u0436\u0436"), 2);
    const int base = S::tokenCount(S::systemPrompt()) + 16;
    // The system prompt costs 2785 / 4 = 696 tokens plus 16, so 712. Each message adds 8 to its
    // own count and each image 4096: 712 + 10 + 9 + 8192 = 8923.
    EXPECT_EQ(S::estimateTokens({user("abcdefgh"), assistant("")}, "", "", 2), base + (2 + 8) + (1 + 8) + 2 * 4096);
    // The system prompt goes first, and the id is removed from what the model is given.
    const auto messages = S::modelMessages({{"user", "hi", "id1"}}, "", "");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], (ModelMessage{"system", S::systemPrompt(), std::nullopt}));
    EXPECT_EQ(messages[1], (ModelMessage{"user", "hi", std::nullopt}));
}

TEST(PromptAssemblyTest, FittingTheHistory) {
    // Everything fits: the cleaned list comes back, a leading assistant message included.
    const std::vector<ModelMessage> small = {assistant("earlier answer"), user("question")};
    EXPECT_EQ(S::messagesFittingContext(small, "", "", 0, 32768, 2048), small);
    // A history that cleaning empties gives an empty list, not an error.
    EXPECT_TRUE(S::messagesFittingContext({{"system", "x", std::nullopt}}, "", "", 0, 32768, 2048).empty());

    // Budget 1: any history that is not empty after cleaning is too large.
    EXPECT_THROW(S::messagesFittingContext({user("hi")}, "", "", 0, 32768, 32768), ModelUnavailableError);

    // Fitting keeps the newest messages that fit, stops at the first that does not, and
    // drops leading assistant messages. Budget 4096 - 100 = 3996 tokens.
    const int systemCost = S::tokenCount(S::systemPrompt()) + 16;
    // 4096 - 100 - 712 = 3284 tokens are left for messages.
    const int room = 4096 - 100 - systemCost;
    const std::string big(4 * (room - 8 - 200 - 8), 'b');  // leaves 200 tokens
    // Read from the newest: the big message costs 3068 + 8 and leaves 208. The 100-token reply
    // costs 108 and leaves 100. The 400-token reply needs 408, so fitting stops there, and "old
    // small" is not taken although its 10 tokens would fit.
    const std::vector<ModelMessage> history = {user("old small"), assistant(std::string(4 * 400, 'a')),
                                               assistant(std::string(4 * 100, 'c')), user(big)};
    const auto fitted = S::messagesFittingContext(history, "", "", 0, 4096, 100);
    ASSERT_EQ(fitted.size(), 1u);  // the 100-token assistant message fits but leads, so it goes
    EXPECT_EQ(fitted[0].content, big);

    // Three images reserve 12,288 tokens before any message is taken.
    const std::string medium(4 * (32768 - 2048 - systemCost - 3 * 4096 - 8 + 1), 'm');
    // The message is sized one token over. With three images 30720 - 712 - 12288 = 17720 tokens
    // remain and it costs 17713 + 8 = 17721. One image fewer frees 4096 and it fits.
    EXPECT_THROW(S::messagesFittingContext({user(medium)}, "", "", 3, 32768, 2048), ModelUnavailableError);
    EXPECT_NO_THROW(S::messagesFittingContext({user(medium)}, "", "", 2, 32768, 2048));
}

TEST(PromptAssemblyTest, TooLargeMessageNamesTheWindowInK) {
    // K is 1024 tokens, rounded down: 5000 / 1024 gives 4, where dividing by 1000 would give 5.
    EXPECT_EQ(tooLarge(32768), "The newest message is too large for the 32K context window");
    EXPECT_EQ(tooLarge(196608), "The newest message is too large for the 192K context window");
    EXPECT_EQ(tooLarge(5000), "The newest message is too large for the 4K context window");
}

TEST(PromptAssemblyTest, KeyValueCacheSize) {
    struct Row {
        int contextTokens, maxTokens, contextLength, expected;
    };
    // The size grows in steps and is capped by the context length: 31000 + 2048 passes 32768 and
    // is cut to it, and a 1500 window stays 1500 although the smallest step is 2048. It is more
    // than the plain sum rounded up, since 1000 + 1000 gives 4096, not 2048.
    const Row rows[] = {{1000, 2048, 32768, 4096}, {0, 0, 32768, 2048},       {30000, 2048, 32768, 32768},
                        {31000, 2048, 32768, 32768}, {100, 100, 1500, 1500}, {1000, 1000, 32768, 4096}};
    for (const auto& r : rows) {
        EXPECT_EQ(S::runtimeKvSize(r.contextTokens, r.maxTokens, r.contextLength), r.expected)
            << r.contextTokens << " " << r.maxTokens << " " << r.contextLength;
    }
}

TEST(PromptAssemblyTest, IncompleteReplies) {
    const std::string sixty = "This sentence is long enough to be tested for its ending";  // 56 chars
    struct Row {
        std::string text;
        bool incomplete;
    };
    // A long reply is incomplete when it ends in a dangling word, comma or dash, ignoring case and
    // trailing blanks. The word must stand alone, so "band" passes, and a very short reply is not
    // judged by its ending.
    const Row rows[] = {
        {"short and", false},
        {sixty + " and", true},
        {sixty + " and  \n", true},
        {sixty + ", ", true},
        {sixty + " \u2014", true},
        {sixty + " -", true},
        {sixty + " band", false},
        {sixty + " AND", true},
        {sixty + " end.", false},
    };
    for (const auto& row : rows) EXPECT_EQ(S::looksIncomplete(row.text), row.incomplete) << row.text;
}

TEST(PromptAssemblyTest, ThinkingDecision) {
    FakeEnvironment env;
    constexpr std::uint64_t GiB = 1'073'741'824ull;
    const std::filesystem::path nineB = "/m/Qwen3.5-9B-MLX-4bit";
    // The caller's switch comes first: off stays off however much memory there is. The 9B model is
    // refused at 16 GiB and accepted at 24, while the 4B one passes with 8.
    EXPECT_FALSE(S::shouldEnableThinking(false, "/m/x", 64 * GiB, env));
    EXPECT_FALSE(S::shouldEnableThinking(true, nineB, 16 * GiB, env));
    EXPECT_TRUE(S::shouldEnableThinking(true, nineB, 24 * GiB, env));
    // With a trailing slash the path's filename() is empty, so the model's name can't be taken
    // from it directly.
    EXPECT_TRUE(S::shouldEnableThinking(true, "/m/Qwen3.5-9B-MLX-4bit/", 24 * GiB, env));
    EXPECT_TRUE(S::shouldEnableThinking(true, "/m/qwen3.5-4b", 8 * GiB, env));
    env.set("RERIZ_ODODI_FORCE_THINKING", "  On \n");
    // The variable, read without regard to case or surrounding blanks, lifts the memory condition:
    // 8 GiB is now enough for the 9B model.
    EXPECT_TRUE(S::shouldEnableThinking(true, nineB, 8 * GiB, env));
    env.set("RERIZ_ODODI_FORCE_THINKING", "yes");
    // The variable does not turn thinking on against the caller's switch.
    EXPECT_FALSE(S::shouldEnableThinking(false, nineB, 64 * GiB, env));
}

TEST(PromptAssemblyTest, PromptCacheSwitch) {
    FakeEnvironment env;
    // The cache is on unless the variable turns it off.
    EXPECT_TRUE(S::promptCacheEnabled(env));
    env.set("RERIZ_ODODI_PROMPT_CACHE", "  OFF\t");
    EXPECT_FALSE(S::promptCacheEnabled(env));
    // Spaces and tabs are trimmed here but a newline is not, so this value doesn't count as "off"
    // and the cache stays on. The thinking variable above does accept a trailing newline.
    env.set("RERIZ_ODODI_PROMPT_CACHE", "off\n");
    EXPECT_TRUE(S::promptCacheEnabled(env));
}

}  // namespace
}  // namespace zorvy
