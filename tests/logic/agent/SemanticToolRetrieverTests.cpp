/*
 * Checks how tools are ranked against a request by the words they share. Text is normalised, split
 * into tokens and folded to canonical forms, so that make and create or sheet and excel meet; the
 * first tests pin these steps. The ranking tests then score definitions built by def and compare
 * the names that come back, in order, and the last test does the same for plain strings. When
 * nothing matches, the ranking falls back on input order.
 */
#include "agent/SemanticToolRetriever.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

namespace R = SemanticToolRetriever;

AgentFunctionDefinition def(std::string name, std::string description, std::string whenToUse,
                            std::vector<AgentFunctionArgument> arguments = {}) {
    return {std::move(name), std::move(description), std::move(whenToUse), std::move(arguments)};
}

std::vector<std::string> names(const std::vector<AgentFunctionDefinition>& defs) {
    std::vector<std::string> out;
    for (const auto& d : defs) out.push_back(d.name);
    return out;
}

TEST(SemanticToolRetrieverText, NormalisesTokenisesAndCanonicalises) {
    EXPECT_EQ(R::normalizedText("Ünïcode—Files/Report_2024.DOCX"), "unicode files report 2024.docx");
    EXPECT_EQ(R::tokens("Ünïcode—Files/Report_2024.DOCX"),
              (std::vector<std::string>{"unicode", "files", "report", "2024", "docx"}));
    // Five tokens leave four entries: report and docx are both gone, and word stands for them.
    // Order and repeats are lost because the result is a set.
    EXPECT_EQ(R::expandedTokens("Ünïcode—Files/Report_2024.DOCX"),
              (std::set<std::string>{"unicode", "file", "word", "2024"}));
    // The single letters a and b of the address are dropped, while the number 50 stays.
    EXPECT_EQ(R::tokens("mail to a.b@example.com 50% off"),
              (std::vector<std::string>{"mail", "to", "example", "com", "50", "off"}));
    EXPECT_EQ(R::normalizedText("  !!!  "), "");
    EXPECT_EQ(R::normalizedText("Запомни  ЭТО"), "запомни это");
    // ASCII text and the same text with a trailing non-ASCII separator normalise alike.
    for (const char* ascii : {" Hello_World--x/y\tz!! (a.b@c.de) 50%+ it's ", "__A__", "\r\n\v\f", "tab\there"})
        EXPECT_EQ(R::normalizedText(ascii), R::normalizedText(std::string(ascii) + "\u2014")) << ascii;
    // Dots, @, %, + and the apostrophe survive, while underscores, dashes, slashes, tabs, brackets
    // and exclamation marks become gaps that shrink to one space.
    EXPECT_EQ(R::normalizedText(" Hello_World--x/y\tz!! (a.b@c.de) 50%+ it's "), "hello world x y z a.b@c.de 50%+ it's");
}

TEST(SemanticToolRetrieverText, CanonicalFormTable) {
    // A word gets one step, not a chain: documents gives document, although document itself gives
    // word. Endings are cut without repairing the spelling, so buses gives buse and running gives
    // runn, while short words such as red, bus and sing keep theirs.
    const std::pair<const char*, const char*> rows[] = {
        {"make", "create"},        {"turn", "create"},      {"summarise", "read"},   {"lookup", "search"},
        {"post", "send"},          {"replace", "edit"},     {"trash", "delete"},     {"worksheet", "excel"},
        {"document", "word"},      {"deck", "powerpoint"},  {"dm", "message"},       {"files", "file"},
        {"picture", "photo"},      {"newest", "latest"},    {"inbox", "mail"},       {"documents", "document"},
        {"sheets", "sheet"},       {"emails", "email"},     {"meeting", "meet"},     {"sing", "sing"},
        {"tested", "test"},        {"red", "red"},          {"bus", "bus"},          {"buses", "buse"},
        {"expenses", "expense"},   {"running", "runn"},
    };
    for (const auto& [token, expected] : rows) EXPECT_EQ(R::canonical(token), expected) << token;
}

TEST(SemanticToolRetrieverText, PhraseAndIntentTests) {
    EXPECT_TRUE(R::containsPhrase("please remind me at five", "remind me"));
    // The text starts with the very letters of remind me, so a plain substring search would match;
    // the phrase has to end at a word boundary.
    EXPECT_FALSE(R::containsPhrase("remind mentors at five", "remind me"));
    // This phrase normalises to nothing. A search for an empty string succeeds in any text, so the
    // case has to be refused explicitly.
    EXPECT_FALSE(R::containsPhrase("anything", "!!"));
    EXPECT_TRUE(R::containsPhrase("see the e mail", "e-mail"));

    EXPECT_TRUE(R::isInformationalRequest("what is an invoice"));
    EXPECT_TRUE(R::isInformationalRequest("please explain pivot tables"));
    EXPECT_FALSE(R::isInformationalRequest("can you explain this"));

    EXPECT_TRUE(R::hasPersonalOrActionIntent("what is on my calendar"));
    EXPECT_TRUE(R::hasPersonalOrActionIntent("write to a@b.co"));
    EXPECT_TRUE(R::hasPersonalOrActionIntent("look at budget.xlsx"));
    EXPECT_FALSE(R::hasPersonalOrActionIntent("what is a spreadsheet"));
    // The letters of my open myriad, but an intent word has to stand as a whole word.
    EXPECT_FALSE(R::hasPersonalOrActionIntent("myriad creations"));
}

TEST(SemanticToolRetrieverRanking, OfficeFamilyBiasScores) {
    // excel_create_workbook: 3×2 shared words + 5×3 name tokens + 7 (create) + 20 + 100 = 148;
    // word_create_document: 3 + 5 + 7 − 25 − 20 − 100 = −130. A neutral definition scores 0.
    const auto excel = def("excel_create_workbook", "Create a new workbook.", "The user wants a spreadsheet.");
    const auto word = def("word_create_document", "Create a new Word document.", "The user wants a report.");
    const auto neutral = def("weather_now", "Current weather.", "Weather questions.");
    const std::string request = "please make an excel sheet of my expenses";
    // Here make becomes create and expenses becomes expense; sheet joins excel, so the eight words
    // leave seven entries.
    EXPECT_EQ(R::expandedTokens(request),
              (std::set<std::string>{"please", "create", "an", "excel", "of", "my", "expense"}));
    EXPECT_EQ(names(R::rankedDefinitions({word, neutral, excel}, request, 3)),
              (std::vector<std::string>{"excel_create_workbook"}));
    // Only positive scores are kept; with every score at or below zero, zero ranks above negative.
    EXPECT_EQ(names(R::rankedDefinitions({word, neutral}, request, 5)),
              (std::vector<std::string>{"weather_now", "word_create_document"}));
}

TEST(SemanticToolRetrieverRanking, LastNamedFamilyWins) {
    const auto excel = def("excel_read", "Read a workbook.", "Spreadsheet input.");
    const auto word = def("word_create", "Create a document.", "Document output.");
    // The winner comes second in the input here and in the mirrored case below, so falling back on
    // input order would fail both.
    EXPECT_EQ(names(R::rankedDefinitions({excel, word}, "turn this excel table into a word document", 1)),
              (std::vector<std::string>{"word_create"}));
    // The word turn folds to create, which favours word_create, yet excel_read has to win: the
    // family named last outweighs the matching action.
    EXPECT_EQ(names(R::rankedDefinitions({word, excel}, "turn this word text into an excel workbook", 1)),
              (std::vector<std::string>{"excel_read"}));
}

TEST(SemanticToolRetrieverRanking, NameTokensCountWithRepeats) {
    // mail_send_email: "mail" and "email" both canonicalise to mail (5 + 5), "send" (5), plus
    // shared words mail and send (3 + 3) and the action word send (7) = 28 against 3+7+5 = 15.
    const auto mail = def("mail_send_email", "Deliver.", "Outbox.");
    const auto other = def("send_fax", "Deliver.", "Outbox.");
    EXPECT_EQ(names(R::rankedDefinitions({other, mail}, "send an email", 1)),
              (std::vector<std::string>{"mail_send_email"}));
}

TEST(SemanticToolRetrieverRanking, LimitsAndDegenerateInputs) {
    const auto a = def("alpha_tool", "First.", "One.");
    const auto b = def("beta_tool", "Second.", "Two.");
    const auto c = def("gamma_tool", "Third.", "Three.");
    // An empty input stays empty, although a limit of 0 counts as one in the checks below.
    EXPECT_TRUE(R::rankedDefinitions({}, "anything", 0).empty());
    EXPECT_EQ(names(R::rankedDefinitions({a}, "nothing shared", 0)), (std::vector<std::string>{"alpha_tool"}));
    EXPECT_EQ(R::rankedDefinitions({a, b, c}, "beta", 0).size(), 1u);
    EXPECT_EQ(names(R::rankedDefinitions({a, b, c}, "beta", 1)), (std::vector<std::string>{"beta_tool"}));
    // No overlap: input order, at most max(1, limit).
    EXPECT_EQ(names(R::rankedDefinitions({a, b, c}, "?!", 2)), (std::vector<std::string>{"alpha_tool", "beta_tool"}));
    EXPECT_EQ(names(R::rankedDefinitions({a, b, c}, "", 10)),
              (std::vector<std::string>{"alpha_tool", "beta_tool", "gamma_tool"}));
}

TEST(SemanticToolRetrieverRanking, ArgumentsTakePartInTheSearchText) {
    const auto plain = def("tool_one", "Does things.", "Sometimes.");
    // The two tools differ in name and argument alone, and deadline occurs nowhere but in the
    // argument's description, so this test fails if arguments are left out of the search text.
    const auto withArgs = def("tool_two", "Does things.", "Sometimes.", {{"due_date", "string", true, "Deadline."}});
    EXPECT_EQ(names(R::rankedDefinitions({plain, withArgs}, "set a deadline", 1)),
              (std::vector<std::string>{"tool_two"}));
}

TEST(SemanticToolRetrieverValues, RanksByOverlap) {
    EXPECT_TRUE(R::rankedValues({}, "send", 3).empty());
    const std::vector<std::string> values{"get_chat_history", "send_photo", "send_text_message", "pin_chat"};
    // The value send_photo holds the word send, yet get_chat_history takes second place, so shared
    // literal words alone do not settle the order.
    EXPECT_EQ(R::rankedValues(values, "send a message to Anna", 2),
              (std::vector<std::string>{"send_text_message", "get_chat_history"}));
    EXPECT_EQ(R::rankedValues(values, "weather", 2), (std::vector<std::string>{"get_chat_history", "send_photo"}));
    EXPECT_EQ(R::rankedValues(values, "chat", 0), (std::vector<std::string>{"get_chat_history"}));
}

}  // namespace
}  // namespace zorvy
