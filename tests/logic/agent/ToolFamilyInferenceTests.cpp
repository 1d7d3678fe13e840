/*
 * Checks which tool families a request is taken to need, judged by its wording alone. The first
 * test covers the word matching by itself; the table then runs whole requests in English, Russian
 * and Uzbek and compares the exact set, so a family too many fails a row just as a missing one
 * does. The cases do not depend on one another.
 */
#include "agent/ToolFamilyInference.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

using S = ToolSelection;
using Set = std::set<ToolSelection>;

// Called from the failure message, so it runs just when a row fails; the names follow the order of
// the enum values, as std::set sorts them.
std::string show(const Set& s) {
    std::string out;
    for (auto x : s) out += ToolSelections::rawValue(x) + " ";
    return out;
}

TEST(ToolFamilyInference, Mentions) {
    EXPECT_TRUE(ToolFamilyInference::mentions("Please EMAIL me", {"email"}));
    EXPECT_FALSE(ToolFamilyInference::mentions("emails", {"email"}));
    EXPECT_TRUE(ToolFamilyInference::mentions("send via e-mail", {"e-mail"}));
    EXPECT_TRUE(ToolFamilyInference::mentions("fayl yoz", {"yoz"}));
    EXPECT_FALSE(ToolFamilyInference::mentions("yozuv", {"yoz"}));
    EXPECT_TRUE(ToolFamilyInference::mentions("отправь Ане", {"отправь"}));
    EXPECT_TRUE(ToolFamilyInference::mentions("a.b+c", {"a.b+c"}));  // escaped, not a pattern
    EXPECT_FALSE(ToolFamilyInference::mentions("axb", {"a.b"}));
    EXPECT_FALSE(ToolFamilyInference::mentions("anything", {}));
}

TEST(ToolFamilyInference, RequestTable) {
    // Rows with close wording mark where a family stops. A bare draft names nothing, but draft a
    // reply means mail. Sending it to Anna goes to telegram, while the same act inside remind me
    // to belongs to reminders alone. Emailing budget.xlsx stays with gmail, although opening that
    // file gives files. Where telegram and instagram are both named, instagram alone is expected.
    const std::pair<const char*, Set> rows[] = {
        {"", {}},
        {"open my google docs report", {S::google}},
        {"how do I use google sheets", {}},
        {"email the report to the team", {S::gmail}},
        {"forward this to anna@example.com", {S::gmail}},
        {"draft a reply", {S::gmail}},
        {"draft", {}},
        {"check my outlook calendar", {}},
        {"what is excel", {}},
        {"create an excel workbook", {S::files}},
        {"can i open budget.xlsx?", {S::files}},
        {"can you open budget.xlsx", {S::files}},
        {"build the python app", {S::terminal}},
        {"build a presentation in keynote", {S::files}},
        {"don't let me forget the meeting", {S::reminders, S::calendar}},
        {"send a message to Anna on telegram and instagram", {S::instagram}},
        {"send it to Anna", {S::telegram}},
        {"take meeting notes", {}},
        {"book a meeting", {S::calendar}},
        {"цель на неделю", {S::quests}},
        {"напиши Ане сообщение", {S::telegram}},  // "write her a message": a message to send
        {"напиши Ане в telegram", {S::telegram}},
        {"yangi maqsad qo'y", {S::quests}},
        {"Anvarga xabar yubor to ertaga", {S::telegram}},
        {"reply to the chat", {S::telegram}},
        {"react to her messages", {S::telegram}},
        {"remind me to send the message to Anna", {S::reminders}},
        {"unzip the archive", {S::files}},
        {"rename notes.md", {S::files}},
        {"run the install script", {S::terminal}},
        {"post a tweet on my timeline", {S::x}},
        {"share in the slack channel and the discord guild", {S::slack, S::discord}},
        {"open my onedrive files", {}},
        {"email the budget.xlsx to Anna", {S::gmail}},
        {"ping me at five", {S::reminders}},
        {"what is on the agenda", {S::calendar}},
    };
    for (const auto& [request, expected] : rows)
        EXPECT_EQ(ToolFamilyInference::inferredTools(request), expected)
            << request << " -> " << show(ToolFamilyInference::inferredTools(request));
}

}  // namespace
}  // namespace zorvy
