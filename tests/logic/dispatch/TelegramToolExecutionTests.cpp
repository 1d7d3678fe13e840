/*
 * Drives one Telegram tool call at a time and checks the answer, the arguments the client received
 * and the aliases left in the store. The calls pass through gates in a fixed order: the stored
 * connection status, then whether the user's words ask for the change, then the client and the
 * recipient lookup, and last the run itself. A refusal at one gate must leave the later ones
 * untouched, so the tests watch a counter of client requests and the client's recorded runs. The
 * scripted client and the store are shared with the code under test, so a script changed between
 * two calls takes effect on the next one.
 */
#include "dispatch/TelegramToolExecution.h"

#include "DispatchTestSupport.h"
#include "MessagingFakes.h"

#include <gmock/gmock.h>

namespace zorvy::testing {
namespace {

namespace T = dispatch::TelegramToolExecution;

// An English verb must stand as a whole word, so "undelete" and "spinning" ask for nothing, and
// the apostrophe counts as part of the word, which rules out "delete's". A stem only has to begin
// a word: "jo'natib" passes through "jo'nat". "write to" alone is not a request to send, while
// "tell" is, and an empty capability matches no request.
TEST(TelegramMutationRequest, VerbsAndSendWordsMustBeWholeWordsStemsBeginOne) {
    const struct {
        const char* capability;
        const char* request;
        bool expected;
    } cases[] = {
        {"delete_messages", "Please DELETE the last two", true},
        {"delete_messages", "undelete that message", false},
        {"delete_messages", "delete's fine", false},
        {"send_text", "write to Aziz that I am late", false},
        {"send_text", "Azizga jo'natib qo'y", true},
        {"send_text", "jo'nat", true},
        {"send_text", "who is the sender?", false},
        {"send_text", "tell Aziz hi", true},
        {"send_text", "\u041e\u0442\u043f\u0440\u0430\u0432\u044c \u0435\u043c\u0443", true},  // «Отправь ему»
        {"send_text", "\u043f\u043e\u0448\u043b\u0438", true},
        {"send_text", "resend nothing", false},
        {"pin_chat", "pin it", true},
        {"pin_chat", "spinning", false},
        // The same changes asked for in Russian and Uzbek; questions and past forms ask nothing.
        {"pin_chat", "закрепи этот чат", true},
        {"pin_chat", "что закреплено в этом чате?", false},
        {"delete_messages", "удали последние два сообщения", true},
        {"delete_messages", "кто удалил сообщение?", false},
        {"delete_messages", "oxirgi xabarni o‘chiring", true},
        {"delete_messages", "xabar o'chirildimi?", false},
        {"block_user", "заблокируй его", true},
        {"block_user", "почему он заблокирован?", false},
        {"archive_chat", "bu chatni arxivlab qo'y", true},
        {"mute_chat", "отключи уведомления этого чата", true},
        {"mute_chat", "сколько уведомлений в чате?", false},
        {"send_text", "что он написал?", false},
        {"", "anything", false},
    };
    // The loop goes on after a failed row, so the request text is printed to tell which row it
    // was.
    for (const auto& c : cases) EXPECT_EQ(T::mutationRequested(c.capability, c.request), c.expected) << c.request;
}

// Each test starts unlinked and must call link() before a call can get past the connection check.
class TelegramBranchTest : public DispatchFixture {
protected:
    // Stores a record with nothing but the status set. A second call in the same test moves the
    // account to the new status.
    void link(TelegramConnectionStatus status = TelegramConnectionStatus::connected) {
        TelegramConnectionRecord record;
        record.status = status;
        store->saveTelegramConnection(userId, record);
    }
    // The client is handed over as a factory, not as an object. Counting its calls lets a test
    // prove that a refusal came before a client was asked for.
    Json call(const std::string& name, const Json& arguments, const std::string& request) {
        return T::execute(ToolCall(name, arguments), request, *store, userId, [this] {
            ++clientsAsked;
            return client;
        });
    }
    Json capability(const std::string& capability, const Json& own, const std::string& request) {
        return call("telegram_capability", Json{{"capability", capability}, {"arguments", own}}, request);
    }
    // Reads the newest recorded run, so at least one run must have happened: back() on an empty
    // list is undefined.
    Json lastArguments() { return Json::parse(client->runs.back().second); }

    std::shared_ptr<ScriptedTelegram> client = std::make_shared<ScriptedTelegram>();
    int clientsAsked = 0;
};

TEST_F(TelegramBranchTest, UnlinkedAccountsAndUnrequestedChangesRunNothing) {
    for (auto status : {TelegramConnectionStatus::disconnected, TelegramConnectionStatus::pendingCode,
                        TelegramConnectionStatus::pendingPassword}) {
        link(status);
        // The request does contain "send", so the refusal can only come from the status. Pending
        // sign-in steps get the same answer as a disconnected account.
        EXPECT_EQ(capability("send_text", {{"recipient", "Aziz"}}, "send it"),
                  (Json{{"message", "Telegram is not connected. Open Settings \u2192 Telegram and sign in."}}));
    }
    EXPECT_EQ(clientsAsked, 0);
    link();
    // Now linked, the call stops at the wording check instead: "undelete" does not hold "delete"
    // as a whole word.
    EXPECT_EQ(capability("delete_messages", {{"chat_id", 1}}, "undelete them"),
              (Json{{"message", "I did not run Telegram `delete_messages` because that change was not clearly requested."}}));
    EXPECT_EQ(clientsAsked, 0);
    // A read runs whatever the request says, with its arguments unchanged when no recipient is named.
    client->answer = R"({"chats":[]})";
    // A recipient of spaces and a line break counts as not named, and the empty request does not
    // matter because listing chats changes nothing.
    EXPECT_EQ(capability("list_chats", {{"recipient", "  \n"}, {"limit", 3}}, ""),
              (Json{{"followup", {{"_kind", "telegram"}, {"capability", "list_chats"}, {"result_json", R"({"chats":[]})"}}}}));
    EXPECT_EQ(lastArguments(), (Json{{"recipient", "  \n"}, {"limit", 3}}));
    // No limit was recorded, so the conversation list was not read to look for the blank name.
    EXPECT_TRUE(client->limits.empty());
}

TEST_F(TelegramBranchTest, ResolvedRecipientsReachTheClientAndAreRememberedAfterTheCall) {
    link();
    // Chat 7 has an empty title on purpose; the last two sends in this test need a conversation
    // with nothing to show.
    client->dialogsJSON = R"([{"id": 42, "title": "Aziz Karimov", "username": "aziz_k"}, {"id": 7, "title": ""}])";
    EXPECT_EQ(capability("send_text", {{"recipient", "Bobur"}, {"text", "hi"}}, "send hi"),
              (Json{{"message", "I couldn't find Bobur in your Telegram conversations."}}));

    // The recipient resolves here and only the run fails, which separates saving the alias from
    // resolving the name.
    client->runFailure = "Telegram refused the request.";
    EXPECT_THROW(capability("send_text", {{"recipient", " Aziz "}, {"text", "hi"}, {"chat_title", "x"}}, "send hi"),
                 std::runtime_error);
    EXPECT_FALSE(store->messageRecipientAlias(userId, "aziz", std::nullopt));  // a failed call pins nothing
    client->runFailure.clear();

    // The name is trimmed and matched against part of the title. The caller's chat_title "x" gives
    // way to the title that was found, and the numeric id 42 reaches the client as the string
    // "42".
    const Json sent = capability("send_text", {{"recipient", " Aziz "}, {"text", "hi"}, {"chat_title", "x"}}, "send hi");
    EXPECT_EQ(sent["message"], "Sent the Telegram message to Aziz Karimov.");
    EXPECT_EQ(sent["direct_reply"], "I sent the message to Aziz Karimov on Telegram.");
    EXPECT_EQ(lastArguments(), (Json{{"chat_id", "42"}, {"recipient", "Aziz"}, {"chat_title", "Aziz Karimov"}, {"text", "hi"}}));
    // The alias is stored under the lower-case name, so a later "AZIZ" or "aziz" can share one
    // key.
    EXPECT_EQ(store->telegramAlias(userId, "aziz")->chatId, "42");

    // No title to show: the recipient's words, else "the recipient".
    store->saveMessageRecipientAlias(userId, MessagingPlatform::telegram, "unnamed", "7", "", "");
    // The saved alias leads straight to chat 7, whose stored title is empty, so the reply falls
    // back to the word the caller used.
    EXPECT_EQ(capability("send_text", {{"recipient", "unnamed"}}, "send")["message"], "Sent the Telegram message to unnamed.");
    EXPECT_EQ(capability("send_text", {{"chat_id", 7}}, "send")["message"], "Sent the Telegram message to the recipient.");
}

TEST_F(TelegramBranchTest, AnAmbiguousNameRefusesAChangeButNotARead) {
    link();
    client->dialogsJSON = R"([{"id": 1, "title": "Ali Karimov"}, {"id": 2, "title": "Ali Valiyev"}, {"id": 3, "title": "Ali Osman"},
                              {"id": 4, "title": "Ali Rahimov"}])";
    // Four conversations match "Ali" but the question names the first three only. A change must
    // not pick one by itself, because a message to the wrong person cannot be taken as a guess.
    EXPECT_EQ(capability("send_text", {{"recipient", "Ali"}, {"text", "hi"}}, "send hi"),
              (Json{{"message", "I found more than one Telegram conversation for Ali: Ali Karimov, Ali Valiyev, Ali Osman. "
                                "Which one did you mean?"}}));
    EXPECT_TRUE(client->runs.empty());
    // The same ambiguous name in a read takes the first match, chat 1, without asking.
    capability("get_chat_history", {{"recipient", "Ali"}}, "");
    EXPECT_EQ(lastArguments()["chat_id"], "1");
}

TEST_F(TelegramBranchTest, ForwardsResolveBothEndsAndSayWhenNothingMoved) {
    link();
    client->dialogsJSON = R"([{"id": 11, "title": "Work Group"}, {"id": 22, "title": "Family"}, {"id": 33, "title": "Ali One"},
                              {"id": 34, "title": "Ali Two"}])";
    // Both names are in lower case while the titles are not, so every forward that succeeds below
    // also depends on matching without regard to case.
    const Json ends = {{"from_recipient", "work group"}, {"to_recipient", "family"}, {"message_ids", {5, 6}}};
    // The missing second end gives a message about the pair, not about one name that was not
    // found.
    EXPECT_EQ(capability("forward_messages", {{"from_recipient", "work group"}}, "forward them"),
              (Json{{"message", "I couldn't resolve both Telegram conversations for the forward."}}));
    // One clear end is not enough: "ali" fits two chats, so the forward stops with the same
    // question a send would ask.
    EXPECT_EQ(capability("forward_messages", {{"from_recipient", "work group"}, {"to_recipient", "ali"}}, "forward them"),
              (Json{{"message", "I found more than one Telegram conversation for ali: Ali One, Ali Two. Which one did you mean?"}}));

    // The client call succeeds, yet each entry is null. The reply therefore has to be judged from
    // the result, not from the absence of an exception.
    client->answer = R"({"messages":[null,null],"total_count":0})";
    const Json none = capability("forward_messages", ends, "forward them");
    EXPECT_EQ(none["message"], "Telegram forwarded none of the messages.");
    EXPECT_FALSE(none.contains("direct_reply"));
    // The raw result is still passed on, even though the message says that nothing moved.
    EXPECT_EQ(none["followup"]["result_json"], client->answer);
    EXPECT_EQ(lastArguments()["from_chat_id"], "11");
    EXPECT_EQ(lastArguments()["to_chat_title"], "Family");
    EXPECT_EQ(store->telegramAlias(userId, "family")->chatId, "22");  // remembered once the call ran

    // One real message beside a null is enough to count as moved.
    client->answer = R"({"messages":[{"id":9},null]})";
    const Json moved = call("telegram_action",
                            Json{{"capability", "forward_messages"}, {"arguments", ends}, {"_function", "telegram_forward_messages"}},
                            "forward these");
    // Only the ending is compared, since the text before it comes from the registered function's
    // description.
    EXPECT_THAT(moved["message"].get<std::string>(), ::testing::EndsWith(" Completed successfully."));
    EXPECT_EQ(moved["message"], moved["direct_reply"]);
}

TEST_F(TelegramBranchTest, RegisteredChangesConfirmWithTheirDescription) {
    link();
    // The `_function` entry selects the registered description used in the confirmation. The
    // numeric chat id needs no lookup, so no conversations are scripted.
    const Json result = call("telegram_action",
                             Json{{"capability", "delete_messages"}, {"arguments", {{"chat_id", 1}, {"message_ids", {2}}}},
                                  {"_function", "telegram_delete_messages"}},
                             "delete those messages");
    EXPECT_EQ(result["message"], "Delete one or more known Telegram messages Completed successfully.");
    EXPECT_EQ(result["direct_reply"], result["message"]);
}

TEST_F(TelegramBranchTest, TheDispatcherRoutesBothNamesAndNeedsAClient) {
    // The account is not linked yet, and that answer comes before the need for a client is
    // noticed.
    EXPECT_EQ(run("telegram_capability", Json{{"capability", "list_chats"}})["message"],
              "Telegram is not connected. Open Settings \u2192 Telegram and sign in.");
    link();
    // Once linked, the call gets as far as needing a client, which this fixture's dispatcher was
    // not given, so it ends in a contract error instead of a message.
    EXPECT_EQ(contractError("telegram_action", Json{{"capability", "list_chats"}}),
              "Native execution is not available for telegram_action");
}

}  // namespace
}  // namespace zorvy::testing
