#include "dispatch/MessageRecipientResolver.h"

#include <gtest/gtest.h>

namespace zorvy::testing {
namespace {

namespace R = MessageRecipientResolver;

MessageRecipientCandidate chat(std::string id, std::string title, std::string username = "", std::int64_t rank = 0,
                               MessagingPlatform platform = MessagingPlatform::telegram) {
    return MessageRecipientCandidate{platform, std::move(id), std::move(title), std::move(username), rank};
}

TEST(MessageRecipientResolver, NormalizeFoldsScriptsCaseMarksAndPunctuation) {
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"Ivan_Petrov", "ivan petrov"},
        {"  J\u00f6hn--DOE!! ", "john doe"},
        {"!!!", ""},
        {"", ""},
        {"\u0418\u0432\u0430\u043d \u041f\u0435\u0442\u0440\u043e\u0432", "ivan petrov"},  // Cyrillic
        {"Project-Alpha  Team", "project alpha team"},
        {"O\u2019Brien 42", "o brien 42"},
        {"k\u0345j", "kij"},  // the mark folds to a Greek iota, which is then written in Latin
    };
    for (const auto& c : cases) {
        EXPECT_EQ(R::normalize(c.input), c.expected) << c.input;
        EXPECT_EQ(R::normalize(c.expected), c.expected) << c.input;
    }
    EXPECT_EQ(title(MessagingPlatform::telegram), "Telegram");
    EXPECT_EQ(title(MessagingPlatform::instagram), "Instagram");
}

TEST(MessageRecipientResolver, ScoresOfEachTestWithTheRecencyBonus) {
    const struct {
        const char* query;
        MessageRecipientCandidate candidate;
        double expected;
    } cases[] = {
        {"design team", chat("1", "Design Team", "design_team", 0), 160},  // exact user name
        {"design team", chat("1", "Design Team", "", 0), 150},             // exact title
        {"aziz", chat("1", "Aziz Karimov", "aziz_k", 2), 135.3},           // one token
        {"karimov aziz", chat("1", "Aziz Karimov", "", 0), 124},           // every query word
        {"ann", chat("1", "Anna Smith", "", 0), 114},                      // substring
        {"jon", chat("1", "John", "", 0), 10 + 600.0 / 7},                 // both ratios 6/7
        {"dear john smith", chat("1", "John", "", 28), 82.2},  // the query holds the title
        {"aziz", chat("1", "Aziz Karimov", "", 29), 126},  // no bonus from rank 29 on
        {"zzzz", chat("1", "Anna", "", 0), 0},             // the bonus alone makes no score
        {"anna", chat("1", "!!!", "___", 0), 0},           // no field left
    };
    for (const auto& c : cases)
        EXPECT_NEAR(R::score(c.query, c.candidate), c.expected, 1e-9) << c.query << " / " << c.candidate.title;
    EXPECT_NEAR(R::score("message the dev team now", chat("1", "Dev Team", "", 29)), 82, 1e-9);
    EXPECT_NEAR(R::score("call bob", chat("1", "Bob", "", 29)), 0, 1e-9);  // titles of 3 need more
}

TEST(MessageRecipientResolver, BestMatchBoundsAndPreferredRecipient) {
    // 46 + 10 bonus is exactly 56; rank 1 makes it 55.65.
    const std::vector<MessageRecipientCandidate> listed = {chat("a", "Aziz Karimov", "aziz_k", 2), chat("b", "John", "", 0)};
    EXPECT_EQ(R::bestMatch("@aziz_k", listed)->candidate.id, "a");
    EXPECT_EQ(R::bestMatch("@@@", listed), std::nullopt);
    EXPECT_EQ(R::bestMatch("j", listed), std::nullopt);
    EXPECT_EQ(R::closestMatches("@", listed), std::vector<MessageRecipientCandidate>{});

    // A preferred id wins at 200 whatever the query, unless excluded or on the other platform.
    EXPECT_EQ(R::bestMatch("", listed, std::string("b")), (MessageRecipientMatch{listed[1], 200}));
    EXPECT_EQ(R::bestMatch("aziz", listed, std::string("b"), std::nullopt, {"b"})->candidate.id, "a");
    EXPECT_EQ(R::bestMatch("aziz", listed, std::string("b"), MessagingPlatform::instagram)->candidate.id, "a");
    EXPECT_EQ(R::bestMatch("aziz", listed, std::nullopt, std::nullopt, {"a"}), std::nullopt);

    // «alexa» against «Anora»: ratio score 55; rank 26 adds 0.9 (55.9), rank 25 adds 1.25 (56.25).
    const auto anora = [](std::int64_t rank) { return chat("n", "Anora", "", rank); };
    EXPECT_NEAR(R::score("alexa", anora(26)), 55.9, 1e-9);
    EXPECT_EQ(R::bestMatch("alexa", {anora(26)}), std::nullopt);
    EXPECT_EQ(R::closestMatches("alexa", {anora(26)}).size(), 1u);  // still a suggestion
    EXPECT_NEAR(R::bestMatch("alexa", {anora(25)})->score, 56.25, 1e-9);
}

TEST(MessageRecipientResolver, OrderingAndSuggestions) {
    // Equal scores: lower rank first; equal rank too: input order.
    const std::vector<MessageRecipientCandidate> twins = {chat("late", "Ali", "", 3), chat("first", "Ali", "", 3),
                                                          chat("recent", "Ali", "", 1)};
    EXPECT_EQ(R::bestMatch("ali", twins)->candidate.id, "recent");
    const auto closest = R::closestMatches("ali", twins, {}, 5);
    ASSERT_EQ(closest.size(), 3u);
    EXPECT_EQ(closest[0].id, "recent");
    EXPECT_EQ(closest[1].id, "late");
    EXPECT_EQ(closest[2].id, "first");
    EXPECT_TRUE(R::closestMatches("ali", twins, {}, 0).empty());
    EXPECT_EQ(R::closestMatches("ali", twins, {"recent"}, 1).front().id, "late");

    // A candidate that matches no test is never suggested, recent as it may be.
    EXPECT_TRUE(R::closestMatches("zzzz", {chat("r", "Roberta", "", 0)}).empty());
}

TEST(MessageRecipientResolver, ContendersAndTheAmbiguityMessage) {
    const std::vector<MessageRecipientCandidate> alis = {
        chat("1", "Ali Karimov", "", 0), chat("2", "Ali Valiyev", "", 1), chat("3", "Ali Osman", "", 2),
        chat("4", "Ali Rahimov", "", 3), chat("5", "Alina", "", 60)};
    const auto rivals = R::contenders("Ali", alis);
    ASSERT_EQ(rivals.size(), 4u);  // "Alina" scores 104, more than 10 below 136
    EXPECT_EQ(R::ambiguityMessage(MessagingPlatform::telegram, "Ali", rivals),
              "I found more than one Telegram conversation for Ali: Ali Karimov, Ali Valiyev, Ali Osman. "
              "Which one did you mean?");
    // A clear winner has no rival; nothing acceptable has no contender at all.
    EXPECT_EQ(R::contenders("ali karimov", alis).size(), 1u);
    EXPECT_TRUE(R::contenders("zzz", alis).empty());
    EXPECT_TRUE(R::contenders("a", alis).empty());
}

}  // namespace
}  // namespace zorvy::testing
