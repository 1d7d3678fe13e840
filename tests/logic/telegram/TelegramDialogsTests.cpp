/*
 * Checks how the service lists Telegram chats and reads message history, using the fake library,
 * and then tests the history pager on its own. A listing loads and fetches the chat ids, asks who
 * the account is, and reads each chat with its user or supergroup to build one row. Scripted
 * answers are used in order for each request type, so they must be written in the order of the
 * chat ids. The pager takes a fetch function, so its cursor, duplicate handling and limits are
 * tested with plain lists instead of a service.
 */
#include "TelegramTestSupport.h"

#include "telegram/TelegramHistoryPager.h"

namespace zorvy::testing {
namespace {

class TelegramDialogs : public TelegramFakeFixture {
protected:
    // The base SetUp has to run first, since it creates the fake that is scripted here. The
    // account is signed in with user id 100, which the rows are compared with to find the
    // saved-messages chat.
    void SetUp() override {
        TelegramFakeFixture::SetUp();
        fake->state("authorizationStateReady");
        fake->answer("loadChats", {{"@type", "ok"}});
        fake->answer("getMe", {{"@type", "user"}, {"id", 100}});
    }
    void chat(const Json& object) { fake->answer("getChat", object); }
};

TEST_F(TelegramDialogs, LimitsAreClampedInBothRequests) {
    fake->answer("getChats", {{"@type", "chats"}, {"chat_ids", Json::array()}});
    // Limits are held between 1 and 100, and the same value goes into both requests: 0 and -5
    // become 1, 500 becomes 100, and 30 is unchanged.
    for (const auto& [limit, sent] : std::vector<std::pair<int, int>>{{0, 1}, {-5, 1}, {500, 100}, {30, 30}}) {
        EXPECT_TRUE(service->listDialogs(limit).empty());
        EXPECT_EQ(fake->sent("loadChats").back()["limit"], sent);
        EXPECT_EQ(fake->sent("getChats").back()["limit"], sent);
        EXPECT_EQ(fake->sent("getChats").back()["chat_list"]["@type"], "chatListMain");
    }
    // An empty list still asks who the account is, and asks for no chat.
    EXPECT_EQ(fake->sent("getMe").size(), 4u);
    EXPECT_TRUE(fake->sent("getChat").empty());
}

TEST_F(TelegramDialogs, RowsByChatType) {
    // The ids fix the order in which the getChat answers below are consumed.
    fake->answer("getChats", {{"@type", "chats"}, {"chat_ids", {100, 2, 3, 4, 5, 6, 7, 8}}});
    const Json last = {{"@type", "message"}, {"id", 9}, {"date", 1700000000}};
    chat({{"@type", "chat"}, {"id", 100}, {"title", "Saved"}, {"type", {{"@type", "chatTypePrivate"}, {"user_id", 100}}},
          {"unread_count", 3}, {"last_message", last}});
    // An empty title is kept as it is, while a missing title, or one that is a number as in chat
    // 4, is replaced by "Telegram chat".
    chat({{"@type", "chat"}, {"id", 2}, {"title", ""}, {"type", {{"@type", "chatTypePrivate"}, {"user_id", 200}}}});
    // A last message that is not an object turns into null, and its date into 0.
    chat({{"@type", "chat"}, {"id", 3}, {"type", {{"@type", "chatTypeSupergroup"}, {"supergroup_id", 30}}},
          {"last_message", "not an object"}});
    chat({{"@type", "chat"}, {"id", 4}, {"title", 4}, {"type", {{"@type", "chatTypeSupergroup"}, {"supergroup_id", 40}}}});
    chat({{"@type", "chat"}, {"id", 5}, {"type", {{"@type", "chatTypeSupergroup"}, {"supergroup_id", 50}}}});
    // A basic group is recognised by its type alone, so no further request is made for it.
    chat({{"@type", "chat"}, {"id", 6}, {"type", {{"@type", "chatTypeBasicGroup"}, {"basic_group_id", 60}}}});
    // Without a user_id there is nobody to look up, so the kind falls back to "chat". The next
    // chat has no type at all, and its type field becomes the empty string.
    chat({{"@type", "chat"}, {"id", 7}, {"type", {{"@type", "chatTypePrivate"}}}});
    chat({{"@type", "chat"}, {"id", 8}});
    // The three username shapes are each covered: a list of active names here, a plain field for
    // the bot, and an editable name for the channel.
    fake->answer("getUser", {{"@type", "user"}, {"id", 100}, {"first_name", "Me"}, {"usernames", {{"active_usernames", {"me"}}}}});
    fake->answer("getUser", {{"@type", "user"}, {"id", 200}, {"first_name", "Bot"}, {"last_name", "B"},
                             {"username", "helper_bot"}, {"type", {{"@type", "userTypeBot"}}}});
    fake->answer("getSupergroup", {{"@type", "supergroup"}, {"is_channel", true}, {"usernames", {{"editable_username", "news"}}}});
    fake->answer("getSupergroup", {{"@type", "supergroup"}, {"is_channel", false}});
    // This answers the lookup for chat 5. The failure costs only detail: the row stays, with kind
    // "chat" in place of group or channel.
    fake->answer("getSupergroup", {{"@type", "error"}, {"code", 400}, {"message", "Supergroup not found"}});

    auto rows = service->listDialogs(20);
    ASSERT_EQ(rows.size(), 8u);
    struct Expected {
        std::string title, kind, username, first, last, type;
        bool self, bot;
    };
    const std::vector<Expected> expected = {
        {"Saved", "user", "me", "Me", "", "chatTypePrivate", true, false},
        {"", "user", "helper_bot", "Bot", "B", "chatTypePrivate", false, true},
        {"Telegram chat", "channel", "news", "", "", "chatTypeSupergroup", false, false},
        {"Telegram chat", "group", "", "", "", "chatTypeSupergroup", false, false},
        {"Telegram chat", "chat", "", "", "", "chatTypeSupergroup", false, false},
        {"Telegram chat", "group", "", "", "", "chatTypeBasicGroup", false, false},
        {"Telegram chat", "chat", "", "", "", "chatTypePrivate", false, false},
        {"Telegram chat", "chat", "", "", "", "", false, false},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Json& row = rows[i];
        const Expected& e = expected[i];
        // The row has the same twelve fields even when the chat offers almost nothing, so a reader
        // need not test for missing keys.
        EXPECT_EQ(row.size(), 12u);
        EXPECT_EQ(row["title"], e.title) << i;
        EXPECT_EQ(row["kind"], e.kind) << i;
        EXPECT_EQ(row["username"], e.username) << i;
        EXPECT_EQ(row["first_name"], e.first) << i;
        EXPECT_EQ(row["last_name"], e.last) << i;
        EXPECT_EQ(row["type"], e.type) << i;
        EXPECT_EQ(row["is_self"], e.self) << i;
        EXPECT_EQ(row["is_bot"], e.bot) << i;
    }
    EXPECT_EQ(rows[0]["id"], 100);
    EXPECT_EQ(rows[0]["unread_count"], 3);
    EXPECT_EQ(rows[0]["last_message"], last);
    EXPECT_EQ(rows[0]["last_message_date"], 1700000000);
    EXPECT_TRUE(rows[2]["last_message"].is_null());
    EXPECT_EQ(rows[2]["last_message_date"], 0);
    EXPECT_EQ(rows[2]["unread_count"], 0);
    // 3 list requests, 8 chats, 2 users and 3 supergroups.
    const std::vector<std::string> readTypes = {"loadChats", "getChats", "getMe", "getChat", "getUser", "getSupergroup"};
    std::size_t reads = 0;
    for (const auto& t : readTypes) reads += fake->sent(t).size();
    // This makes 16 requests for 8 chats. Login state checks are not part of the sum.
    EXPECT_EQ(reads, 3u + 8u + 2u + 3u);
}

TEST_F(TelegramDialogs, WhichErrorsFailTheList) {
    // The reset discards the answers from SetUp, which would otherwise be used before the errors
    // scripted here.
    fake->reset();
    fake->onReceive(&TelegramFakeFixture::advanceOnEmptyReceive, this);
    fake->state("authorizationStateReady");
    // Three failures are tolerated: loadChats, getMe and getUser. The row is still built, and its
    // kind remains "user" because that comes from the chat type and not from the user lookup.
    fake->answer("loadChats", {{"@type", "error"}, {"code", 404}, {"message", "Not Found"}});
    fake->answer("getMe", {{"@type", "error"}, {"code", 401}, {"message", "Unauthorized"}});
    fake->answer("getChats", {{"@type", "chats"}, {"chat_ids", {100}}});
    chat({{"@type", "chat"}, {"id", 100}, {"type", {{"@type", "chatTypePrivate"}, {"user_id", 100}}}});
    fake->answer("getUser", {{"@type", "error"}, {"code", 400}, {"message", "User not found"}});
    auto rows = service->listDialogs(5);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["kind"], "user");
    EXPECT_EQ(rows[0]["is_self"], false);  // the account's id is unknown
    EXPECT_EQ(rows[0]["first_name"], "");

    // A failing getChat is not tolerated and ends the whole listing, unlike the failed lookups
    // above. A failing getChats does the same and passes on Telegram's message.
    fake->answer("getChat", {{"@type", "error"}, {"code", 400}, {"message", "Chat not found"}});
    EXPECT_THROW(service->listDialogs(5), TelegramNativeError);
    fake->answer("getChats", {{"@type", "error"}, {"code", 400}, {"message", "Bad list"}});
    try {
        service->listDialogs(5);
        FAIL();
    } catch (const TelegramNativeError& e) {
        EXPECT_EQ(e.message(), "Bad list");
    }
}

TEST_F(TelegramDialogs, NotSignedInSendsNoListRequest) {
    fake->reset();
    fake->state("authorizationStateWaitPhoneNumber");
    EXPECT_THROW(service->listDialogs(5), TelegramNativeError);
    EXPECT_THROW(service->messages(1, 5), TelegramNativeError);
    // Both calls must stop at the login check, so no chat or history request may appear among
    // those sent.
    for (const auto& r : fake->sent()) EXPECT_EQ(r["@type"], "getAuthorizationState");
}

TEST_F(TelegramDialogs, HistoryRequests) {
    auto message = [](int id) { return Json{{"@type", "message"}, {"id", id}, {"chat_id", 9}}; };
    fake->answer("getChatHistory", {{"@type", "messages"}, {"messages", {message(30), message(29)}}});
    fake->answer("getChatHistory", {{"@type", "messages"}, {"messages", Json::array()}});
    // A limit of 0 is raised to 1. The first page brings two messages, which already satisfies it,
    // so the second scripted page is left for the next call.
    auto got = service->messages(9, 0);
    ASSERT_EQ(got.size(), 2u);  // a page is never trimmed
    auto sent = fake->sent("getChatHistory");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["limit"], 1);
    EXPECT_EQ(sent[0]["from_message_id"], 0);
    EXPECT_EQ(sent[0]["offset"], 0);
    EXPECT_EQ(sent[0]["only_local"], false);
    EXPECT_EQ(sent[0]["chat_id"], 9);

    // This call receives the empty page, and its limit of 250 is cut to 100 in the request.
    EXPECT_TRUE(service->messages(9, 250).empty());
    EXPECT_EQ(fake->sent("getChatHistory").back()["limit"], 100);
}

TEST(TelegramHistoryPaging, PagesCursorAndDeDuplication) {
    auto msg = [](Json id) { return Json{{"@type", "message"}, {"id", id}}; };
    struct Case {
        const char* name;
        int limit;
        std::vector<std::vector<Json>> pages;  // the last repeats
        std::vector<std::int64_t> ids;
        // The expected fetches are pairs of starting message id and page size, in the order they
        // are made.
        std::vector<std::pair<std::int64_t, int>> fetches;
    };
    // With limit 4, the first fetch is (0, 4) and returns 9 and 8. Two are still wanted, so the
    // next is (8, 2), where the repeated 8 is dropped and 7 and 6 complete the result. A page with
    // nothing new ends the read, which prevents endless fetching from the same cursor. An id given
    // as the string "5" or missing altogether is skipped and takes up none of the limit, so after
    // message 4 the next fetch still asks for 9.
    const std::vector<Case> cases = {
        {"limit zero fetches nothing", 0, {{msg(1)}}, {}, {}},
        {"empty chat", 5, {{}}, {}, {{0, 5}}},
        {"cursor follows the last new id", 4, {{msg(9), msg(8)}, {msg(8), msg(7), msg(6)}}, {9, 8, 7, 6},
         {{0, 4}, {8, 2}}},
        {"a page of repeats stops", 10, {{msg(9), msg(8)}, {msg(9), msg(8)}}, {9, 8}, {{0, 10}, {8, 8}}},
        {"ids that are not numbers are skipped", 10, {{msg("5"), Json{{"@type", "message"}}, msg(4)}, {}}, {4},
         {{0, 10}, {4, 9}}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::int64_t, int>> fetches;
        auto got = TelegramHistoryPager::collect(c.limit, [&](std::int64_t from, int size) {
            fetches.emplace_back(from, size);
            // The current fetch is already recorded, so size() - 1 is its page index, held at the
            // last page when more fetches come than pages.
            return c.pages[std::min(fetches.size() - 1, c.pages.size() - 1)];
        });
        std::vector<std::int64_t> ids;
        for (const auto& m : got) ids.push_back(m["id"].get<std::int64_t>());
        EXPECT_EQ(ids, c.ids) << c.name;
        EXPECT_EQ(fetches, c.fetches) << c.name;
    }

    // Twenty pages at most, one new message each.
    int next = 1000;
    int calls = 0;
    // The ids run from 1000 down to 981, all new, so neither repeats nor the limit of 100 can end
    // the read. It stops at the page cap with 20 messages, and a caller may thus get fewer than it
    // asked for.
    auto got = TelegramHistoryPager::collect(100, [&](std::int64_t, int) {
        ++calls;
        return std::vector<Json>{msg(next--)};
    });
    EXPECT_EQ(calls, 20);
    EXPECT_EQ(got.size(), 20u);

    // A failing fetch fails the whole read.
    int pages = 0;
    EXPECT_THROW(TelegramHistoryPager::collect(10,
                                               [&](std::int64_t, int) -> std::vector<Json> {
                                                   // The first fetch succeeds and the second throws, so
                                                   // the message already collected is given up and not
                                                   // returned as a partial result.
                                                   if (pages++) throw TelegramNativeError("Chat not found");
                                                   return {msg(1)};
                                               }),
                 TelegramNativeError);
}

}  // namespace
}  // namespace zorvy::testing
