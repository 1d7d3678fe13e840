/*
 * Checks how a tool call becomes an approval card and how the user's answer goes back into the
 * call. ActionApprovals::request either returns nothing, so the call needs no card, or a card
 * whose arguments are split into editable and read-only fields. applyingApprovedFields then merges
 * the confirmed values into the call's JSON and leaves protected values as they were. The two
 * halves have to agree: what a card shows as read-only must not change through the answer.
 */
#include "agent/ActionApprovals.h"
#include "FakeToolFamilies.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

using Fields = std::map<std::string, std::string>;

// Builds the card with the fake Telegram catalogue present. The catalogue is static because only
// its address is passed on.
std::optional<AgentActionApprovalRequest> card(const std::string& name, const std::string& arguments) {
    static const testing::FakeTelegramCatalog telegram;
    return ActionApprovals::request(ToolCall(name, arguments), &telegram);
}

// Runs a table of calls, where a title of nullopt means that no card is expected. The titles show
// the operation with underscores turned into spaces, and Send_Text also comes out in lower case.
// Only a JSON true counts for overwrite_existing: the string "true" gives no card. A connected app
// call with unreadable arguments still asks, with an empty operation after the label.
TEST(ActionApprovalsTest, DecidesWhichCallsNeedACard) {
    struct Case { std::string name, arguments; std::optional<std::string> title; bool destructive; };
    const std::vector<Case> cases = {
        {"file_action", R"({"operation":"write","overwrite_existing":true,"path":"/a"})", "Files: write", false},
        {"file_action", R"({"operation":"write","overwrite_existing":"true","path":"/a"})", std::nullopt, false},
        {"file_action", R"({"operation":"delete","path":"/a"})", "Files: delete", true},
        {"file_action", R"({"operation":"read","path":"/a"})", std::nullopt, false},
        // Office edits and exports arrive as file_action calls.
        {"file_action", R"({"operation":"office_edit","path":"/a.docx"})", "Files: office edit", false},
        {"file_action", R"({"operation":"office_export","source":"/a.docx"})", "Files: office export", false},
        {"office_action", R"({"operation":"office_edit"})", "Files: office edit", false},
        {"connected_app_action", R"({"app":"slack","operation":"list_channels"})", std::nullopt, false},
        {"connected_app_action", R"({"app":"discord","operation":"post_message"})", "Discord: post message", false},
        {"connected_app_action", R"({"operation":"post_message"})", "Connected App: post message", false},
        {"connected_app_action", "not json", "Connected App: ", false},
        {"telegram_capability", R"({"capability":"Send_Text","arguments":{"recipient":"Ann"}})", "Telegram: send text", false},
        {"telegram_capability", R"({"capability":"unblock_user"})", "Telegram: unblock user", true},
        {"telegram_capability", R"({"capability":"get_chats"})", std::nullopt, false},
        {"calendar_action", R"({"operation":"list_events"})", std::nullopt, false},
        {"calendar_action", R"({"operation":"delete_event"})", "Calendar: delete event", true},
        {"gmail_action", R"({"operation":"send_email"})", "Gmail: send email", false},
        {"google_action", R"({"operation":"share_file"})", "Google Drive: share file", false},
        {"google_action", R"({"operation":"permanent_delete_file"})", "Google Drive: permanent delete file", true},
        {"microsoft_action", R"({"operation":"send_email"})", "Microsoft 365: send email", false},
        {"instagram_function", R"({"operation":"send_text"})", "Instagram: send text", false},
        {"memory_action", R"({"operation":"remember"})", std::nullopt, false},
        {"terminal_action", R"({"operation":"run","command":"rm -rf x"})", std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto r = card(c.name, c.arguments);
        // ASSERT leaves the test on a mismatch, so below this point a card always comes with a
        // title and c.title can be dereferenced.
        ASSERT_EQ(r.has_value(), c.title.has_value()) << c.name << " " << c.arguments;
        if (!r) continue;
        EXPECT_EQ(r->title, *c.title);
        EXPECT_EQ(r->destructive, c.destructive) << c.arguments;
        EXPECT_EQ(r->summary, c.destructive ? "Review this destructive change before it runs."
                                            : "Review and edit the proposed action before it runs.");
    }
    // Without the Telegram catalogue every Telegram call asks.
    EXPECT_TRUE(ActionApprovals::request(ToolCall("telegram_capability", std::string(R"({"capability":"get_chats"})")), nullptr));
    // The same call asked twice gets two ids, so an id stands for one request and not for its
    // content. Both cards are dereferenced unchecked, which relies on send_email needing a card,
    // as the table shows.
    EXPECT_NE(card("gmail_action", R"({"operation":"send_email"})")->id,
              card("gmail_action", R"({"operation":"send_email"})")->id);
}

// Covers the split into editable and read-only fields for a flat call, a call with nested
// arguments and a file write.
TEST(ActionApprovalsTest, ShowsEveryArgumentEditableOrReadOnly) {
    // Each argument is an edge case: padding around a value, a null, a blank string, a line break,
    // a list, a number, and a number under the normally editable name text.
    auto r = card("gmail_action",
                  R"({"operation":"send_email","to":"  ann@example.com ","recipient":null,"subject":"   ",)"
                  R"("body":"Hello\nthere","attachments":["/a.pdf"],"cc":"bob@example.com","to_count":2,"text":7})");
    ASSERT_TRUE(r);
    // The padding around "to" is trimmed, while the null recipient and the blank subject appear in
    // neither map. The line break inside the body stays.
    EXPECT_EQ(r->fields, (Fields{{"to", "ann@example.com"}, {"body", "Hello\nthere"}}));
    // Values that are not strings are shown as JSON text, so 2 becomes "2" and the list keeps its
    // brackets. An editable name is not enough: text holds the number 7 here and is therefore
    // read-only. The string cc is read-only because of its name.
    EXPECT_EQ(r->readOnlyFields, (Fields{{"operation", "send_email"},
                                         {"attachments", R"(["/a.pdf"])"},
                                         {"cc", "bob@example.com"},
                                         {"to_count", "2"},
                                         {"text", "7"}}));

    // Inner arguments are listed beside the outer keys, and the "arguments" wrapper itself gets no
    // field.
    auto nested = card("telegram_capability",
                       R"({"capability":"send_text","_function":"telegram_send_message",)"
                       R"("arguments":{"recipient":"Ann","text":"Hi","silent":true}})");
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->fields, (Fields{{"recipient", "Ann"}, {"text", "Hi"}}));
    EXPECT_EQ(nested->readOnlyFields,
              (Fields{{"silent", "true"}, {"capability", "send_text"}, {"_function", "telegram_send_message"}}));

    auto write = card("file_action", R"({"operation":"write","overwrite_existing":true,"path":"/n.txt","content":"secret plan"})");
    ASSERT_TRUE(write);
    EXPECT_EQ(write->fields, (Fields{{"path", "/n.txt"}}));
    // The content to be written is shown in full but cannot be edited; only the path can.
    EXPECT_EQ(write->readOnlyFields.at("content"), "secret plan");
}

// The expected strings have sorted keys, because the call is encoded again even when no field was
// approved.
TEST(ActionApprovalsTest, AppliesConfirmedFields) {
    using ActionApprovals::applyingApprovedFields;
    // The approved text must land inside "arguments", where the call keeps it, and the recipient
    // that was not in the answer stays.
    ToolCall nested("telegram_capability",
                    std::string(R"({"capability":"send_text","arguments":{"text":"Hi","recipient":"Ann"}})"));
    EXPECT_EQ(applyingApprovedFields({{"text", "Hello"}}, nested).argumentsJSON,
              R"({"arguments":{"recipient":"Ann","text":"Hello"},"capability":"send_text"})");
    // A call without nested arguments takes the value at the top level, even when it had no such
    // key before.
    ToolCall flat("file_action", std::string(R"({"path":"/a","operation":"move"})"));
    EXPECT_EQ(applyingApprovedFields({{"text", "x"}}, flat).argumentsJSON,
              R"({"operation":"move","path":"/a","text":"x"})");
    EXPECT_EQ(applyingApprovedFields({}, flat).argumentsJSON, R"({"operation":"move","path":"/a"})");
    // Values shown read-only cannot be changed through the answer.
    ToolCall lists("gmail_action", std::string(R"({"operation":"send_email","to":["a@x"],"content":"c"})"));
    // All three answers are ignored: "to" holds a list here, and content and operation are
    // read-only even as strings.
    EXPECT_EQ(applyingApprovedFields({{"to", "evil@x"}, {"content", "other"}, {"operation", "trash"}}, lists).argumentsJSON,
              R"({"content":"c","operation":"send_email","to":["a@x"]})");
    // Arguments that are not an object count as empty, so the result holds just the approved
    // field.
    EXPECT_EQ(applyingApprovedFields({{"to", "b@x"}}, ToolCall("x", std::string("[]"))).argumentsJSON, R"({"to":"b@x"})");
}

}  // namespace
}  // namespace zorvy
