/*
 * Checks how a chat is cut down to what one model turn needs. The first tests settle when a
 * request leans on what was said before and how over-long text loses its middle; the later ones
 * build whole chats and check that selectTurn combines both. A follow-up brings the earlier
 * exchange along, while a request that stands alone leaves the earlier requests out.
 */
#include "agent/PromptContextPolicy.h"

#include "common/Text.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

namespace P = PromptContextPolicy;

ModelMessage user(std::string content) { return {"user", std::move(content), std::nullopt}; }
ModelMessage assistant(std::string content) { return {"assistant", std::move(content), std::nullopt}; }

std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(PromptContextPolicy, FollowUpRuleTable) {
    const std::string question = "Which format would you like?";
    const std::string statement = "Here is the report.";
    struct Row {
        const char* latest;
        // A reference, so the strings named above must outlive rows. Rows given a literal bind to
        // a temporary std::string, which lives as long as the array because the array is
        // initialised with braces.
        const std::string& previous;
        bool expected;
    };
    const std::string none;
    // Thirty words in all, one plus 29. The row keeps a pointer into this string, so it must stay
    // unchanged while rows is in use.
    const std::string lorem30 = "shorter" + repeated(" lorem", 29);
    // Several rows differ from a neighbour in one thing. Bare rename is a follow-up after a
    // statement, but not when nothing came before, nor once it names its own target, such as
    // report.docx. The words blue green red carry no cue, so the previous message decides: a
    // question or an invitation to choose makes them an answer, a plain statement does not.
    const Row rows[] = {
        {"", question, false},
        {"   \n ", question, false},
        {"yes", question, true},
        {"Yes, please do", statement, true},
        {"ok", none, true},
        {"forget that, make it shorter", question, false},
        {"new question: make it shorter", question, false},
        {"what does \"idempotent\" mean", question, false},
        {"what is the meaning of life", question, false},
        {"make it shorter", statement, true},
        {lorem30.c_str(), statement, false},
        {"from telegram", none, true},
        {"which one", none, true},
        {"make another one", none, true},
        {"create a spreadsheet that tracks my expenses", question, false},
        {"send it to Anna", none, true},
        {"what time is the meeting", question, false},
        {"the blue ones please", none, true},
        {"rename", statement, true},
        {"rename", none, false},
        {"rename report.docx", statement, false},
        {"rename \"Q3 plan\"", statement, false},
        {"move ~/notes", statement, false},
        {"blue green red", question, true},
        {"blue green red", "Choose one of these:", true},
        {"blue green red", "Done. Let me know which colour you prefer", true},
        {"blue green red", statement, false},
        {"blue green red?", question, false},
        {"summarize the quarterly numbers", question, false},
        // Russian and Uzbek.
        {"да, давай", statement, true},
        {"ещё одну", statement, true},
        {"сменим тему", question, false},
        {"что значит «привет»", question, false},
        {"продолжи", statement, true},
        {"yana bittasini", statement, true},
        {"boshqa savol: ob-havo qanday", question, false},
        {"nima degani \"kitob\"", question, false},
        {"ha", question, true},
        {"davom et", statement, true},
        {"buni unut", question, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(P::isContextualFollowUp(row.latest, row.previous), row.expected)
            << "[" << row.latest << "] after [" << row.previous << "]";
}

TEST(PromptContextPolicy, InvitationLooksAtTheLast1200Characters) {
    // The question ends 1307 characters before the end (1300 of x plus the seven of ". Done."), so
    // it lies outside the window and no longer invites an answer.
    const std::string early = "Would you like a chart? " + repeated("x", 1300) + ". Done.";
    EXPECT_FALSE(P::isContextualFollowUp("blue green red", early));
    const std::string late = repeated("x", 1300) + ". Please choose a colour.";
    EXPECT_TRUE(P::isContextualFollowUp("blue green red", late));
}

TEST(PromptContextPolicy, CompactKeepsBothEnds) {
    EXPECT_EQ(P::shorteningMarker.size(), 2u + 1 + 3 + 23 + 3 + 1);  // "…" is three UTF-8 bytes
    EXPECT_EQ(text::graphemeCount(P::shorteningMarker), 29u);
    // This is 4000 graphemes but 8000 bytes: a limit counted in bytes would shorten it.
    const std::string exact = repeated("é", 4000);
    EXPECT_EQ(P::compact(exact, 4000), exact);
    // One grapheme over the limit, 4001. Both ends keep half the limit less 20, here 4000 / 2 - 20
    // = 1980, so the result with its marker has 3989 and stays under the limit.
    const std::string over = "A" + repeated("é", 3999) + "Z";
    const std::string compacted = P::compact(over, 4000);
    EXPECT_EQ(text::graphemeCount(compacted), 1980u + 29 + 1980);
    EXPECT_TRUE(text::startsWith(compacted, "A"));
    EXPECT_TRUE(text::endsWith(compacted, "Z"));
    EXPECT_NE(compacted.find("\n[\u2026older content shortened\u2026]\n"), std::string::npos);
    EXPECT_EQ(text::graphemeCount(P::compact(repeated("a", 701), 700)), 330u + 29 + 330);
    // Limits below 120 never shorten.
    EXPECT_EQ(P::compact(repeated("a", 500), 119), repeated("a", 500));
}

TEST(PromptContextPolicy, EmptyAndSingleRequestSelections) {
    EXPECT_EQ(P::selectTurn({}, "memo"), PromptTurnSelection{});
    EXPECT_EQ(P::selectTurn({assistant("Hello!"), {"system", "rules", std::nullopt}}, ""), PromptTurnSelection{});

    const auto single = P::selectTurn({user("  plan my week  ")}, "chat memory");
    EXPECT_FALSE(single.isFollowUp);
    EXPECT_EQ(single.routingText, "plan my week");
    EXPECT_EQ(single.recentUserMessages, (std::vector<std::string>{"plan my week"}));
    EXPECT_EQ(single.modelMessages, (std::vector<ModelMessage>{user("plan my week")}));
    EXPECT_EQ(single.memory, "");

    // Shortening applies to the routing text; the list of recent user messages keeps all 4001
    // characters.
    const std::string huge = repeated("b", 4001);
    const auto big = P::selectTurn({user(huge)}, "");
    EXPECT_EQ(big.routingText, repeated("b", 1980) + std::string(P::shorteningMarker) + repeated("b", 1980));
    EXPECT_EQ(big.recentUserMessages, (std::vector<std::string>{huge}));
    EXPECT_EQ(P::selectTurn({user(repeated("b", 4000))}, "").routingText, repeated("b", 4000));
}

TEST(PromptContextPolicy, FollowUpJoinsTheExchange) {
    const std::string longAnswer = "Sure. " + repeated("c", 800) + " Which format would you like?";
    // The latest request is yes, although it is not the last entry: the assistant reply after it
    // is ignored, and so are the system message and the blank user message.
    const std::vector<ModelMessage> chat{
        {"system", "be brief", std::nullopt},
        user("draft the budget report"),
        assistant(longAnswer),
        user("  "),
        user("yes"),
        assistant("a reply after the latest request"),
    };
    const auto s = P::selectTurn(chat, "");
    EXPECT_TRUE(s.isFollowUp);
    EXPECT_EQ(s.modelMessages, (std::vector<ModelMessage>{user("draft the budget report"), assistant(longAnswer),
                                                          user("yes")}));
    // The answer has 6 + 800 + 29 = 835 characters, so the routing text carries it cut to 689,
    // while modelMessages above keeps it whole.
    EXPECT_EQ(s.routingText, "draft the budget report " + P::compact(longAnswer, 700) + " yes");
    EXPECT_EQ(s.recentUserMessages, (std::vector<std::string>{"draft the budget report", "yes"}));
    EXPECT_EQ(P::selectedMessages(chat), s.modelMessages);
    EXPECT_EQ(P::routingText(chat), s.routingText);
    EXPECT_EQ(P::memoryForTurn("anything", chat), "");
}

TEST(PromptContextPolicy, WindowOfEightMessages) {
    std::vector<ModelMessage> chat;
    for (int i = 0; i < 6; ++i) {
        chat.push_back(user("request " + std::to_string(i)));
        chat.push_back(assistant("Answer " + std::to_string(i) + ". Should I continue?"));
    }
    chat.push_back(user("ok"));
    // Of the 13 messages the last eight begin with answer 2, so request 3 is the oldest user
    // message inside the window.
    const auto s = P::selectTurn(chat, "");
    EXPECT_TRUE(s.isFollowUp);
    EXPECT_EQ(s.modelMessages.size(), 13u);  // the window does not shorten the conversation
    // The last eight cleaned messages: users 3, 4, 5 and the latest.
    EXPECT_EQ(s.recentUserMessages, (std::vector<std::string>{"request 3", "request 4", "request 5", "ok"}));
    EXPECT_EQ(s.routingText, "request 5 Answer 5. Should I continue? ok");

    // The last answer still asks whether to continue, yet a long request with its own subject
    // stands alone, and the earlier requests drop out of the list.
    chat.back() = user("convert the budget to a pdf and send the file to finance every quarter for the next two years "
                       "with a short summary attached please");
    EXPECT_FALSE(P::selectTurn(chat, "").isFollowUp);
    EXPECT_EQ(P::selectTurn(chat, "").recentUserMessages.size(), 1u);
}

}  // namespace
}  // namespace zorvy
