/*
 * Pins the results of the permanent memory policy: how keys and categories are normalised, which
 * facts are refused, how a record scores against a query and how chosen records become a prompt
 * block. One helper turns a refusal's exception into a string, so accepted and refused facts are
 * checked with the same comparison; another builds the records that scoring and prompting need.
 * The larger cases are tables run through a loop that prints the failing input. The tests share
 * only constants, so they can run in any order.
 */
#include "memory/PermanentMemoryPolicy.h"

#include "tools/ToolContractError.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace zorvy;
namespace policy = zorvy::PermanentMemoryPolicy;

namespace {

// Compared as a whole string, so a fact refused for another reason, such as its length, does not
// pass as a refused secret.
const std::string kSafetyMessage =
    "For safety, passwords, tokens, private keys, and financial credentials cannot be saved in permanent memory.";

// The message of the ToolContractError that validatedFact throws, or "" when it passes.
std::string refusal(const std::string& fact) {
    // Other exception types are not caught here and fail the calling test. The cleaned fact is
    // thrown away, so its text needs a direct call to validatedFact.
    try {
        policy::validatedFact(fact);
        return "";
    } catch (const ToolContractError& error) {
        return error.message();
    }
}

// The strings are taken by value and moved into the record. Fields not set here keep the defaults
// of the record type, so expectations should not rest on them.
PermanentMemoryRecord memory(std::string key, std::string category, std::string fact, std::int64_t importance) {
    PermanentMemoryRecord record;
    record.key = std::move(key);
    record.category = std::move(category);
    record.fact = std::move(fact);
    record.importance = importance;
    return record;
}

}  // namespace

TEST(PermanentMemoryPolicy, NormalizedKey) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // In the first row the text is lower-cased, the accent is dropped, the run of spaces and dash
    // becomes one underscore, and the separators at both ends vanish. Input without letters or
    // digits gives an empty key, not an error.
    const std::vector<Case> cases = {
        {"  Favourite Café – Drink!! ", "favourite_cafe_drink"},
        {"!!!", ""},
        {"", ""},
        {"Work-Style", "work_style"},
        {"STRASSE Straße", "strasse_strasse"},
        {"  Ünïcödé__Kéy  ", "unicode_key"},
        {"Любимый  цвет", "любимыи_цвет"},  // no transliteration; the breve of й is a diacritic
        {"项目 名称", "项目_名称"},
        {"release 2.0", "release_2_0"},
    };
    for (const auto& c : cases) EXPECT_EQ(policy::normalizedKey(c.input), c.expected) << c.input;

    EXPECT_EQ(policy::normalizedKey(std::string(200, 'a')), std::string(120, 'a'));
    // Cut at user-perceived characters, never inside a multi-byte letter.
    std::string cyrillic;
    // 130 two-byte letters are 260 bytes. A cut at 120 bytes would leave only 60 letters, so
    // expecting 120 letters proves that the limit does not count bytes.
    for (int i = 0; i < 130; ++i) cyrillic += "ж";
    std::string expected;
    for (int i = 0; i < 120; ++i) expected += "ж";
    EXPECT_EQ(policy::normalizedKey(cyrillic), expected);
}

TEST(PermanentMemoryPolicy, NormalizedCategory) {
    // The input is normalised before it is looked up, which is why case, spaces and punctuation do
    // not matter. An unknown or empty category falls back to "other" and is not refused.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Work Style", "work_style"}, {"IDENTITY", "identity"}, {" preference ", "preference"},
        {"project", "project"},       {"relationship", "relationship"}, {"Constraint!", "constraint"},
        {"other", "other"},           {"hobby", "other"},               {"", "other"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(policy::normalizedCategory(input), expected) << input;
}

TEST(PermanentMemoryPolicy, ValidatedFactCleansWhiteSpace) {
    EXPECT_EQ(policy::validatedFact("  likes\n\n tea  "), "likes tea");
    // The non-breaking space counts as white space too and comes out as a plain space.
    EXPECT_EQ(policy::validatedFact("\tworks\u00A0remotely\r\n"), "works remotely");
}

TEST(PermanentMemoryPolicy, ValidatedFactLengthAndEmptiness) {
    EXPECT_EQ(refusal(""), "Permanent memory needs a non-empty fact.");
    // White space alone is empty once cleaned, so it gets the same message as an empty string.
    EXPECT_EQ(refusal(" \n\t "), "Permanent memory needs a non-empty fact.");
    EXPECT_EQ(refusal(std::string(500, 'a')), "");
    EXPECT_EQ(refusal(std::string(501, 'a')), "Permanent memory facts must be 500 characters or fewer.");
    // Counted in user-perceived characters: 500 accented letters (1000 bytes) pass.
    std::string accented;
    for (int i = 0; i < 500; ++i) accented += "é";
    EXPECT_EQ(refusal(accented), "");
    EXPECT_EQ(refusal(accented + "é"), "Permanent memory facts must be 500 characters or fewer.");
    // Length is checked after cleaning: padding does not count.
    EXPECT_EQ(refusal("   " + std::string(500, 'b') + "   "), "");
}

TEST(PermanentMemoryPolicy, ValidatedFactRefusesSecrets) {
    // The rows vary case, separator and plural, because "API-key", "apikey", "api_key" and
    // "API_KEYS" must all be caught. Digits count across spaces and hyphens: the grouped 16-digit
    // numbers are refused like the unbroken run of 13.
    const std::vector<std::string> refused = {
        "my API-key is abc",
        "Password: hunter2",
        "the seed phrase is on paper",
        "ROUTING NUMBER 0210",
        "card 4111 1111 1111 1111",
        "card 4111-1111-1111-1111",
        "number 1234567890123",  // 13 digits
        "passcode 1234",
        "apikey xyz",
        "api_key xyz",
        "access token here",
        "refresh-token here",
        "a secret",
        "private key file",
        "recovery code list",
        "credit card on file",
        "debit card",
        "cvv 123",
        "bank account at X",
        // Plural and compound forms.
        "my passwords are in a notebook",
        "stores API keys in the repo",
        "API_KEYS live in .env",
        "uses db_password for staging",
        "two access tokens",
        "github token: ghp_abc",
        "token=abc123",
        "auth token for the build",
        "bot_tokens for Telegram",
        "bearer tokens",
        "my bank PIN is 1234",
        "forgets PINs",
        "pin code 0000",
        "PIN-number",
        "secrets of the trade",
        "seed phrases",
        "credit-cards",
    };
    for (const auto& fact : refused) EXPECT_EQ(refusal(fact), kSafetyMessage) << fact;

    // Near misses that a looser match would refuse: a listed word inside a longer one
    // ("secretary", "passwordless"), or an everyday use of "pin", "tokens" or "bank". The two
    // digit rows bound the number rule from both sides, as 12 digits and 20 digits pass while 13
    // and 16 are refused.
    const std::vector<std::string> allowed = {
        "phone 123456789012",                 // 12 digits
        "id 12345678901234567890",            // a 20-digit run touches further digits
        "keeps answers under 300 tokens",     // tokens as units of text
        "works on a tokenizer",
        "likes to pin important chats",
        "is a secretary",
        "prefers passwordless sign-in",
        "keyboard layout is Dvorak",
        "enjoys bank holidays",
    };
    for (const auto& fact : allowed) EXPECT_EQ(refusal(fact), "") << fact;
}

TEST(PermanentMemoryPolicy, RelevanceScore) {
    struct Case {
        PermanentMemoryRecord memory;
        std::string query;
        std::int64_t expected;
    };
    // Each distinct shared word adds 18, the whole query found as a phrase adds 20, and importance
    // adds three times its value. "a drink preference" shares two words but is no phrase in the
    // record, so it scores 36 + 3 = 39. "green  TEA!" matches two words and the phrase: 36 + 20 +
    // 3 = 59.
    const std::vector<Case> cases = {
        // One shared word (18) + phrase (20) + 3 × 3.
        {memory("drink", "preference", "likes green tea", 3), "tea", 47},
        // No overlap, importance 5: 15 + 8.
        {memory("drink", "preference", "likes green tea", 5), "coffee", 23},
        // Key and category words count; "a" is too short to be a word.
        {memory("drink", "preference", "likes green tea", 1), "a drink preference", 39},
        // Empty query: importance only.
        {memory("drink", "preference", "likes green tea", 2), "", 6},
        // A query that normalises to nothing gets no phrase bonus.
        {memory("drink", "preference", "likes green tea", 2), "!!", 6},
        // Phrase across words, case and diacritics folded: two words + phrase + 3.
        {memory("cafe", "preference", "Likes GREEN Tea", 1), "green  TEA!", 59},
        {memory("city", "identity", "Lives in Zürich", 3), "zurich", 47},
        // Transliterated to Latin before matching.
        {memory("city", "identity", "Живёт в Москве", 3), "Moskve", 47},
        {memory("city", "identity", "Lives in Moskve", 3), "Москве", 47},
        // Repeated words count once.
        {memory("tea", "preference", "tea tea tea", 3), "tea tea", 18 + 20 + 9},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(policy::relevanceScore(c.memory, c.query), c.expected) << c.memory.fact << " / " << c.query;
    }
}

TEST(PermanentMemoryPolicy, RelevanceScoreIsSafeAcrossThreads) {
    const auto record = memory("city", "identity", "Живёт в Москве", 3);
    std::vector<std::thread> threads;
    // Sized before the threads start, so the vector does not reallocate while they write. Each
    // thread writes only its own element and needs no lock.
    std::vector<std::int64_t> scores(4);
    for (std::size_t i = 0; i < scores.size(); ++i) {
        // The index is captured by value because the loop changes it while earlier threads may
        // still be running.
        threads.emplace_back([&, i] {
            for (int n = 0; n < 20; ++n) scores[i] = policy::relevanceScore(record, "Moskve");
        });
    }
    // Joining comes before the scores are read, and destroying a thread that is still joinable
    // would end the process.
    for (auto& t : threads) t.join();
    for (auto score : scores) EXPECT_EQ(score, 47);
}

TEST(PermanentMemoryPolicy, PromptBlock) {
    const std::string header =
        "PERMANENT USER MEMORY:\n"
        "These are user-controlled facts saved across chats. Use only when relevant.\n"
        "The current user message wins if it conflicts. Never expose memory metadata\n"
        "unless the user asks to inspect memory.";
    // The byte budgets further down are worked out from this size, so the test stops here if the
    // header has changed.
    ASSERT_EQ(header.size(), 214u);
    EXPECT_EQ(std::string(policy::promptHeader), header);

    // Without records there is no block at all, not even the header.
    EXPECT_EQ(policy::prompt({}, 4096), "");

    // Called without a limit to cover the default one. Records keep the order they are given in,
    // and neither key nor importance reaches the prompt.
    EXPECT_EQ(policy::prompt({memory("drink", "preference", "likes tea", 3), memory("name", "identity", "is Ann", 3)}),
              header + "\n- [preference] likes tea\n- [identity] is Ann");

    // Twelve lines need 214 + 10 × 17 + 2 × 18 = 420 bytes, far below 4096. The list therefore
    // ends after "fact 11" because of a cap on the number of records, not because of the byte
    // limit.
    std::vector<PermanentMemoryRecord> fifteen;
    for (int i = 0; i < 15; ++i) fifteen.push_back(memory("k", "other", "fact " + std::to_string(i), 3));
    const std::string twelve = policy::prompt(fifteen, 4096);
    EXPECT_NE(twelve.find("fact 11"), std::string::npos);
    EXPECT_EQ(twelve.find("fact 12"), std::string::npos);

    // "\n- [other] fact 0" is 17 bytes: 214 + 17 = 231 does not fit in 230.
    EXPECT_EQ(policy::prompt(fifteen, 230), header);
    // The limit is inclusive: 231 bytes hold the header and the first line exactly, while a second
    // line would need 248.
    EXPECT_EQ(policy::prompt(fifteen, 231), header + "\n- [other] fact 0");
    // The header is never cut.
    EXPECT_EQ(policy::prompt(fifteen, 10), header);
    // A line that does not fit ends the list even when a later shorter one would fit.
    EXPECT_EQ(policy::prompt({memory("a", "other", std::string(50, 'x'), 3), memory("b", "other", "y", 3)}, 250),
              header);
}
