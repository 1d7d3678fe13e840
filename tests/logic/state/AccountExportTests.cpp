/*
 * Checks the account export by writing chats and memories through a real store in a temporary
 * folder and reading back the JSON that the store builds. Chats go in through the store's sync and
 * delete calls, while memories are inserted with plain SQL so that importance and the active flag
 * can be set freely. The tests cover which rows are left out, the order of the lists, the number
 * of fields per entry and the cap on memories.
 */
#include "AppStoreFixture.h"

#include "common/AgentDate.h"

using namespace zorvy;
using zorvy::testing::AppStoreTest;

namespace {

class AccountExportTest : public AppStoreTest {
protected:
    // Runs after the base constructor has opened the store, so each test starts with this account
    // signed in.
    LocalAccount account = store->signIn("ada@example.com", "Ada");

    void addMemory(std::int64_t userId, const std::string& key, std::int64_t importance, bool active) {
        // The clock moves first, so every memory gets a time one second later than the one before.
        tick();
        const std::string time = AgentDate::isoString(env.now());
        db().execute(
            "INSERT INTO permanent_memories (user_id, memory_key, category, fact, importance, source_chat_id, active, "
            "created_at, updated_at) VALUES (?, ?, 'preference', ?, ?, 'chat', ?, ?, ?)",
            {userId, key, "fact " + key, importance, active ? 1 : 0, time, time});
    }
};

}  // namespace

TEST_F(AccountExportTest, EmptyAccountHasEmptyLists) {
    const LocalAccount nameless{account.id, "ada@example.com", "", ""};
    const Json exported = store->exportAccountData(nameless);
    EXPECT_EQ(exported.size(), 4u);
    EXPECT_EQ(exported["account"], (Json{{"name", ""}, {"email", "ada@example.com"}}));
    EXPECT_EQ(exported["chats"], Json::array());
    EXPECT_EQ(exported["permanent_memories"], Json::array());
    EXPECT_TRUE(AgentDate::parse(exported["exported_at"].get<std::string>()));
}

TEST_F(AccountExportTest, ExportsLiveChatsOldestFirstAndActiveMemories) {
    store->updateProfileName(account.id, "Ada Lovelace");
    account = *store->currentAccount();
    tick();
    store->syncChat(account.id, "first", "First", std::vector<Json>{Json{{"id", "m"}, {"text", "hi"}}}, "", "");
    tick();
    store->syncChat(account.id, "second", "Second", {}, "", "");
    store->syncChat(account.id, "deleted", "Deleted", {}, "", "");
    store->deleteChat(account.id, "deleted");
    store->syncChat(99, "other", "Other", {}, "", "");
    tick();
    // An empty message list takes nothing away: the title changes but the earlier message is still
    // exported, as the size check of 1 below shows.
    store->syncChat(account.id, "first", "First again", {}, "", "");  // updated later, created first

    addMemory(account.id, "likes_tea", 2, true);
    addMemory(account.id, "likes_coffee", 5, true);
    addMemory(account.id, "forgotten", 5, false);
    // User 99 never signs in; its chat and memory would show up if the export did not filter by
    // user.
    addMemory(99, "theirs", 5, true);

    const Json exported = store->exportAccountData(account);
    EXPECT_EQ(exported["account"]["name"], "Ada Lovelace");
    ASSERT_EQ(exported["chats"].size(), 2u);
    EXPECT_EQ(exported["chats"][0]["id"], "first");
    EXPECT_EQ(exported["chats"][0]["title"], "First again");
    EXPECT_EQ(exported["chats"][0]["messages"].size(), 1u);
    EXPECT_EQ(exported["chats"][0].size(), 8u);
    EXPECT_EQ(exported["chats"][1]["id"], "second");

    const Json& memories = exported["permanent_memories"];
    ASSERT_EQ(memories.size(), 2u);
    EXPECT_EQ(memories[0]["key"], "likes_coffee");
    EXPECT_EQ(memories[1]["key"], "likes_tea");
    EXPECT_EQ(memories[0].size(), 6u);
    EXPECT_EQ(memories[0]["importance"], 5);
    EXPECT_EQ(memories[0]["category"], "preference");
    EXPECT_EQ(memories[0]["fact"], "fact likes_coffee");
    EXPECT_TRUE(memories[0].contains("created_at") && memories[0].contains("updated_at"));
}

TEST_F(AccountExportTest, AtMost200MemoriesAreExported) {
    db().transaction([&] {
        // 205 rows are five over the cap; one transaction spares a commit per insert.
        for (int i = 0; i < 205; ++i) addMemory(account.id, "k" + std::to_string(i), 3, true);
    });
    EXPECT_EQ(store->exportAccountData(account)["permanent_memories"].size(), 200u);
}
