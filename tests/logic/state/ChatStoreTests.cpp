/*
 * Exercises the life of a chat in the store: saving, merging, renaming, clearing, deleting and
 * reading back. The tests drive the public store calls and fall back on raw SQL through db() for
 * rows or times those calls would not produce. The merge rules are pinned first on the static
 * mergeMessages, which later serves as the reference for what saves leave in the database. Clock
 * order matters: tick() stands between steps whose times must differ.
 */
#include "AppStoreFixture.h"

#include "common/AgentDate.h"

#include <functional>

using namespace zorvy;
using zorvy::testing::AppStoreTest;

namespace {

// The id is Json so that the number 5 and the text "5" can both be passed. An empty createdAt
// leaves the key out, while unreadable text such as "yesterday" is kept, which gives two different
// ways for a message to have no usable time.
Json message(Json id, const std::string& createdAt, const std::string& text = "",
             std::optional<std::string> updatedAt = std::nullopt) {
    Json m = {{"id", std::move(id)}, {"text", text}};
    if (!createdAt.empty()) m["createdAt"] = createdAt;
    if (updatedAt) m["updatedAt"] = *updatedAt;
    return m;
}

// A message without text yields an empty string, so the result has as many entries as there are
// messages and a surplus one still shows up in a comparison.
std::vector<std::string> texts(const std::vector<Json>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.value("text", ""));
    return out;
}

// For literals known to parse: value() throws on an unreadable time instead of letting the test
// run without a cut-off.
Instant at(const char* text) { return AgentDate::parse(text).value(); }

class ChatStoreTest : public AppStoreTest {
protected:
    // This initialiser runs during construction, before SetUp, so the base class must have the
    // store ready by then. It is not const because a test that deletes the account signs in again
    // and takes the new id.
    std::int64_t user = store->signIn("u@example.com", "U").id;
};

}  // namespace

TEST(MergeMessages, Cases) {
    const std::string t1 = "2026-01-01T10:00:00Z";
    const std::string t2 = "2026-01-01T11:00:00Z";
    const std::string t3 = "2026-01-01T12:00:00Z";
    struct Case {
        const char* name;
        std::vector<Json> stored;
        std::vector<Json> incoming;
        // No value means that no message is dropped for its age.
        std::optional<Instant> cutoff;
        std::vector<std::string> expected;
    };
    // A copy's time is its updatedAt, or else its createdAt. With a stored copy created at 11:00
    // and an incoming one created at 10:00 but updated at 12:00, 12:00 beats 11:00 and "edited"
    // wins. The order of the result depends on createdAt instead. A cut-off of 11:00 drops b,
    // created exactly then, and keeps c from 12:00.
    const std::vector<Case> cases = {
        {"incoming copy wins on equal time", {message("a", t1, "stored")}, {message("a", t1, "incoming")},
         std::nullopt, {"incoming"}},
        {"older copy loses", {message("a", t1, "new", t3)}, {message("a", t1, "old", t2)}, std::nullopt, {"new"}},
        {"updatedAt decides over createdAt", {message("a", t2, "stored")}, {message("a", t1, "edited", t3)},
         std::nullopt, {"edited"}},
        {"sorted by creation, stored first on ties", {message("b", t2, "b"), message("s", t1, "s")},
         {message("i", t1, "i")}, std::nullopt, {"s", "i", "b"}},
        {"messages without id are dropped", {Json{{"text", "x"}}, message("", t1, "empty")}, {message("a", t1, "a")},
         std::nullopt, {"a"}},
        {"numeric id merges with its text", {message(5, t1, "number")}, {message("5", t1, "text")}, std::nullopt,
         {"text"}},
        {"cut-off drops messages at or before it", {message("a", t1, "a"), message("b", t2, "b")},
         {message("c", t3, "c")}, at("2026-01-01T11:00:00Z"), {"c"}},
        {"cut-off drops messages without a readable time",
         {message("a", "", "none"), message("b", "yesterday", "bad")}, {}, at("1990-01-01T00:00:00Z"), {}},
        {"unreadable creation times sort first", {message("a", t1, "dated")}, {message("b", "", "undated")},
         std::nullopt, {"undated", "dated"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts(AppStore::mergeMessages(c.stored, c.incoming, c.cutoff)), c.expected) << c.name;
}

TEST_F(ChatStoreTest, FirstSaveStoresMessagesAsPassedAndLaterSavesMerge) {
    // Deliberately out of order and with id "a" twice, to show that a first save neither sorts nor
    // removes repeats.
    const std::vector<Json> first = {message("b", "2026-01-01T11:00:00Z", "b"), message("a", "2026-01-01T10:00:00Z", "a"),
                                     message("a", "2026-01-01T10:00:00Z", "a again")};
    const auto created = store->syncChat(user, "c1", "Title", first, "memo", "m1");
    EXPECT_EQ(created.revision, 1);
    EXPECT_EQ(texts(created.messages()), (std::vector<std::string>{"b", "a", "a again"}));
    EXPECT_EQ(created.userId, user);
    EXPECT_EQ(created.memory, "memo");
    EXPECT_EQ(created.createdAt, created.updatedAt);

    tick();
    // Now the merge applies to the stored list as well: of the two copies of "a" with equal times
    // the later one wins, b moves behind it, and c comes last. Four messages become three.
    const auto saved =
        store->syncChat(user, "c1", "Title 2", {message("c", "2026-01-01T12:00:00Z", "c")}, "memo 2", "");
    EXPECT_EQ(saved.revision, 2);
    EXPECT_EQ(saved.title, "Title 2");
    EXPECT_EQ(texts(saved.messages()), (std::vector<std::string>{"a again", "b", "c"}));
    EXPECT_EQ(saved.createdAt, created.createdAt);
    // Times are compared as parsed instants, because their text need not sort in time order.
    EXPECT_GT(AgentDate::parse(saved.updatedAt), AgentDate::parse(created.updatedAt));
    // The record returned by a save must equal what a fresh read gives, so callers can use it
    // without reading again.
    EXPECT_EQ(store->chat("c1"), saved);
}

TEST_F(ChatStoreTest, TitlesAreCutTo80Characters) {
    // Both saves go to the same chat. The second shows that an empty title replaces the stored one
    // as it is, with no default put in its place.
    EXPECT_EQ(store->syncChat(user, "c", std::string(100, 't'), {}, "", "").title, std::string(80, 't'));
    EXPECT_EQ(store->syncChat(user, "c", "", {}, "", "").title, "");
}

TEST_F(ChatStoreTest, SavesOfChatsNotTheUsersAreRefusedWithoutWriting) {
    // Owners 2 and 3 are bare ids that this test does not sign in; ownership is decided by
    // comparing the ids.
    store->syncChat(2, "theirs", "T", {}, "", "");
    try {
        store->syncChat(3, "theirs", "Mine now", {}, "", "");
        // Reached when the save did not throw. FAIL() records the failure and returns from the
        // test, so the checks below do not run.
        FAIL();
    } catch (const AppStoreError& e) {
        EXPECT_EQ(e.kind(), AppStoreError::Kind::chatOwnedByAnotherAccount);
        EXPECT_STREQ(e.what(), "This chat belongs to a different account");
    }
    store->syncChat(user, "mine", "M", {}, "", "");
    // Even the owner cannot bring a deleted chat back by saving it, which keeps a window that is
    // still open from reviving it.
    store->deleteChat(user, "mine");
    try {
        store->syncChat(user, "mine", "Back", {}, "", "");
        FAIL();
    } catch (const AppStoreError& e) {
        EXPECT_EQ(e.kind(), AppStoreError::Kind::chatDeletedElsewhere);
        EXPECT_STREQ(e.what(), "This chat was deleted in another window");
    }
    // The refused saves left title and revision as they were. Revision 1 also shows that deleting
    // a chat does not raise its revision.
    EXPECT_EQ(store->chat("theirs")->title, "T");
    EXPECT_EQ(store->chat("mine")->revision, 1);
}

TEST_F(ChatStoreTest, ChatWithoutOwnerIsAdoptedByItsFirstSaver) {
    // The row has no user_id. A missing owner is treated differently from a foreign one: the save
    // succeeds and writes the saver's id.
    db().execute("INSERT INTO chats (id, created_at, updated_at) VALUES ('orphan', '', '')");
    EXPECT_EQ(store->syncChat(user, "orphan", "Mine", {}, "", "").userId, user);
}

TEST_F(ChatStoreTest, ListIsLiveChatsNewestFirstByInstant) {
    // The std::string makes this a comparison of contents; two const char pointers would be
    // compared by address.
    for (const char* id : {"old", "new", "deleted", "other"}) store->syncChat(id == std::string("other") ? 99 : user, id, id, {}, "", "");
    store->deleteChat(user, "deleted");
    // Written in zones of different offsets: by text "old" would come first.
    db().execute("UPDATE chats SET updated_at = '2026-06-01T15:00:00.000000+05:00' WHERE id = 'old'");
    // In UTC, "old" is at 10:00 (15:00 minus 5 hours) and "new" at 11:00 (07:00 plus 4 hours), so
    // "new" is the later one by an hour.
    db().execute("UPDATE chats SET updated_at = '2026-06-01T07:00:00.000000-04:00' WHERE id = 'new'");
    const auto list = store->chats(user);
    // The deleted chat and the one of owner 99 are left out. The assertion stops the test before
    // the list is indexed if the size is wrong.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "new");
    EXPECT_EQ(list[1].id, "old");
}

TEST_F(ChatStoreTest, DeleteChatEmptiesItAndKeepsItReadable) {
    store->syncChat(user, "c", "T", {message("a", "2026-01-01T10:00:00Z")}, "memo", "a");
    store->deleteChat(99, "c");  // another owner: nothing happens
    EXPECT_FALSE(store->chat("c")->isDeleted);
    store->deleteChat(user, "c");
    // Deletion keeps the row and sets a flag: messages and memory are emptied and the title stays.
    // Reading by id still finds the chat, while the user's list leaves it out.
    const auto chat = store->chat("c");
    ASSERT_TRUE(chat);
    EXPECT_TRUE(chat->isDeleted);
    EXPECT_EQ(chat->messagesJSON, "[]");
    EXPECT_EQ(chat->memory, "");
    EXPECT_EQ(chat->title, "T");
    EXPECT_TRUE(store->chats(user).empty());
}

TEST_F(ChatStoreTest, RenameTrimsCutsAndRefusesOthersChats) {
    store->syncChat(user, "c", "T", {}, "", "");
    // A title that is blank after trimming is refused with an empty result, and the revision does
    // not move.
    EXPECT_EQ(store->renameChat(user, "c", "  \n "), std::nullopt);
    EXPECT_EQ(store->chat("c")->revision, 1);
    // Trimming has to come before cutting. Cutting first would keep the two spaces and 78 letters,
    // and trimming would then leave 78 instead of 80.
    const auto renamed = store->renameChat(user, "c", "  " + std::string(100, 'r') + "\n");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->title, std::string(80, 'r'));
    EXPECT_EQ(renamed->revision, 2);
    EXPECT_EQ(store->renameChat(99, "c", "Nope"), std::nullopt);
    EXPECT_EQ(store->renameChat(user, "missing", "Nope"), std::nullopt);
    // Unlike a save, a rename does not adopt a chat without an owner.
    db().execute("INSERT INTO chats (id, created_at, updated_at) VALUES ('orphan', '', '')");
    EXPECT_EQ(store->renameChat(user, "orphan", "Nope"), std::nullopt);
}

TEST_F(ChatStoreTest, ClearedMessagesNeverComeBack) {
    // One minute before the current time, so that the message is older than the moment of
    // clearing.
    const std::string before = AgentDate::isoString(env.now() - std::chrono::minutes(1));
    store->syncChat(user, "c", "T", {message("a", before, "old")}, "memo", "a");
    EXPECT_EQ(store->clearChat(99, "c"), std::nullopt);
    tick();
    // Clearing resets the title and empties messages and memory, but the chat stays alive and its
    // revision goes up. The recorded clearing time becomes the cut-off for later saves.
    const auto cleared = store->clearChat(user, "c");
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->title, "New chat");
    EXPECT_EQ(cleared->messagesJSON, "[]");
    EXPECT_EQ(cleared->memory, "");
    EXPECT_EQ(cleared->revision, 2);
    ASSERT_TRUE(cleared->clearedAt);
    EXPECT_LE(AgentDate::parse(*cleared->clearedAt), AgentDate::parse(cleared->updatedAt));

    // A window still showing the old message saves it again along with a new one.
    tick();
    // The clock has moved on since the clearing. A message created at the very instant of the
    // cut-off would be dropped along with the old one.
    const std::string later = AgentDate::isoString(env.now());
    const auto saved = store->syncChat(user, "c", "T", {message("a", before, "old"), message("b", later, "new")}, "", "");
    EXPECT_EQ(texts(saved.messages()), (std::vector<std::string>{"new"}));
}

TEST_F(ChatStoreTest, ClearAllChatsCountsAndDeletesTheLiveOnes) {
    store->syncChat(user, "a", "A", {}, "", "");
    store->syncChat(user, "b", "B", {}, "", "");
    store->syncChat(user, "gone", "G", {}, "", "");
    store->deleteChat(user, "gone");
    store->syncChat(99, "other", "O", {}, "", "");
    // Two, because "gone" was deleted beforehand and "other" belongs to owner 99. A second call
    // finds nothing live and returns 0.
    EXPECT_EQ(store->clearAllChats(user), 2);
    EXPECT_TRUE(store->chats(user).empty());
    EXPECT_EQ(store->clearAllChats(user), 0);
    EXPECT_EQ(store->chats(99).size(), 1u);
}

TEST(ChatRecord, DecodesDefaultsAndDictionary) {
    ChatRecord chat;
    chat.id = "c";
    // Message text that does not parse as JSON must give an empty array in the dictionary, not an
    // exception.
    chat.messagesJSON = "not json";
    const Json dictionary = chat.asDictionary();
    // The count pins the set of keys, so adding a field to the dictionary fails here until the
    // test is adapted.
    EXPECT_EQ(dictionary.size(), 8u);
    EXPECT_TRUE(dictionary["memoryThroughMessageId"].is_null());
    EXPECT_EQ(dictionary["messages"], Json::array());
    EXPECT_EQ(dictionary["title"], "New chat");
    EXPECT_EQ(dictionary["revision"], 1);
    chat.memoryThroughMessageId = "m";
    EXPECT_EQ(chat.asDictionary()["memoryThroughMessageId"], "m");
}

TEST_F(ChatStoreTest, MistypedColumnsReadAsDefaults) {
    // SQLite keeps a value it cannot convert to the column's type, so text can sit in an integer
    // column and a blob in a text one. Such cells read as if unset: no owner, the default title,
    // revision 1. The 7 is a proper integer, and being nonzero it counts as deleted.
    db().execute(
        "INSERT INTO chats (id, user_id, title, messages, revision, is_deleted, created_at, updated_at) "
        "VALUES ('odd', 'someone', X'41', 'x', 'two', 7, '', '')");
    const auto chat = store->chat("odd");
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->userId, std::nullopt);
    EXPECT_EQ(chat->title, "New chat");
    EXPECT_TRUE(chat->messages().empty());
    EXPECT_EQ(chat->revision, 1);
    EXPECT_TRUE(chat->isDeleted);
}

// A save merges into the stored rows and gives what merging the whole stored list gives,
// whether the rows are written in place or the list is merged again (a message that moves,
// a new one older than the last, a first save out of order).
TEST_F(ChatStoreTest, SavesGiveTheMergeOfTheWholeStoredList) {
    const std::string t1 = "2026-01-01T10:00:00Z", t2 = "2026-01-01T11:00:00Z", t3 = "2026-01-01T12:00:00Z";
    struct Case {
        const char* name;
        std::vector<Json> first;
        std::vector<Json> next;
        std::vector<std::string> expected;
    };
    // The first list is saved as passed, the second is merged into it. In "a copy created later
    // moves", a goes from 10:00 to 12:00 and so lands behind b at 11:00. In the case of equal
    // creation times, c at 10:00 leads, then a and b share 11:00 and the stored a stays ahead.
    const std::vector<Case> cases = {
        {"one more message", {message("a", t1, "a"), message("b", t2, "b")}, {message("c", t3, "c")}, {"a", "b", "c"}},
        {"the transcript again with one more", {message("a", t1, "a"), message("b", t2, "b")},
         {message("a", t1, "a"), message("b", t2, "b"), message("c", t3, "c")}, {"a", "b", "c"}},
        {"an edited copy replaces its message in place", {message("a", t1, "a"), message("b", t2, "b")},
         {message("a", t1, "edited", t3)}, {"edited", "b"}},
        {"an older copy is ignored", {message("a", t1, "new", t3), message("b", t2, "b")},
         {message("a", t1, "old", t2)}, {"new", "b"}},
        {"a copy created later moves", {message("a", t1, "a"), message("b", t2, "b")}, {message("a", t3, "moved")},
         {"b", "moved"}},
        {"a new message older than the last", {message("a", t1, "a"), message("c", t3, "c")}, {message("b", t2, "b")},
         {"a", "b", "c"}},
        {"equal creation times keep the stored one first", {message("a", t2, "a")},
         {message("b", t2, "b"), message("c", t1, "c")}, {"c", "a", "b"}},
        {"a repeated id: the later copy in the first one's place", {message("a", t1, "a")},
         {message("b", t2, "one"), message("c", t3, "c"), message("b", t2, "two")}, {"a", "two", "c"}},
        {"messages without id are dropped, a numeric id is its text", {message("a", t1, "a")},
         {Json{{"text", "no id"}}, message(5, t2, "number"), message("5", t2, "text")}, {"a", "text"}},
        {"a first save out of order", {message("b", t2, "b"), message("a", t1, "a"), message("a", t1, "again")},
         {message("c", t3, "c")}, {"again", "b", "c"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A chat of its own for the case, so that its first save really is a first save.
        const std::string id = "chat-" + std::to_string(++n);
        store->syncChat(user, id, "T", c.first, "", "");
        const auto saved = store->syncChat(user, id, "T", c.next, "", "");
        const auto merged = AppStore::mergeMessages(c.first, c.next, std::nullopt);
        EXPECT_EQ(texts(merged), c.expected) << c.name;
        // Compares whole messages, not just their texts, so a wrong id or time fails too.
        EXPECT_EQ(saved.messages(), merged) << c.name;
        // The row count catches leftovers, such as the rows of repeated ids, that a read might
        // hide.
        EXPECT_EQ(count("chat_messages WHERE chat_id = ?", {id}), std::int64_t(merged.size())) << c.name;
        // A third save of nothing new changes nothing.
        EXPECT_EQ(store->syncChat(user, id, "T", {}, "", "").messages(), merged) << c.name;
    }
}

// Rows written while one more message is saved, counted by triggers of the test.
TEST_F(ChatStoreTest, OneMoreMessageWritesOneRow) {
    std::vector<Json> messages;
    for (int i = 0; i < 500; ++i) {
        // One second apart from an hour ago: the last of the 500 lies 3101 seconds before now, so
        // the message added below is the newest and belongs at the end.
        const std::string time = AgentDate::isoString(env.now() - std::chrono::hours(1) + std::chrono::seconds(i));
        messages.push_back(message("m" + std::to_string(i), time, "text " + std::to_string(i)));
    }
    store->syncChat(user, "c", "T", messages, "", "");
    // Created after the first save, so its 500 inserts are not counted.
    db().execute("CREATE TABLE writes (n INTEGER)");
    // SQLite triggers fire once per row, so the table counts rows and not statements. Watching
    // updates and deletes as well exposes a save that rewrites existing rows.
    for (const char* event : {"INSERT", "UPDATE", "DELETE"})
        db().execute(std::string("CREATE TRIGGER count_") + event + " AFTER " + event +
                     " ON chat_messages BEGIN INSERT INTO writes VALUES (1); END");

    messages.push_back(message("m500", AgentDate::isoString(env.now()), "one more"));
    // Just the new message is passed. The returned record has the raised revision but an empty
    // message list, so the transcript has to be read through chat().
    const auto saved = store->mergeChat(user, "c", "T", {messages.back()}, "", "");
    EXPECT_EQ(count("writes"), 1);
    EXPECT_EQ(saved.messagesJSON, "[]");
    EXPECT_EQ(saved.revision, 2);
    // The whole transcript again writes nothing more.
    store->mergeChat(user, "c", "T", messages, "", "");
    EXPECT_EQ(count("writes"), 1);
    EXPECT_EQ(store->chat("c")->messages(), messages);
}

// Deleting, clearing, clearing all and deleting the account leave no message rows behind.
TEST_F(ChatStoreTest, RemovalsTakeTheMessageRowsAlong) {
    const std::vector<Json> two = {message("a", "2026-01-01T10:00:00Z"), message("b", "2026-01-01T11:00:00Z")};
    struct Case {
        const char* name;
        // Takes the user id as an argument because the id can change between rounds.
        std::function<void(AppStore&, std::int64_t)> remove;
    };
    const std::vector<Case> cases = {
        {"delete", [](AppStore& s, std::int64_t u) { s.deleteChat(u, "c"); }},
        {"clear", [](AppStore& s, std::int64_t u) { s.clearChat(u, "c"); }},
        {"clear all", [](AppStore& s, std::int64_t u) { s.clearAllChats(u); }},
        {"delete the account", [](AppStore& s, std::int64_t u) { s.deleteAccount(u); }},
    };
    for (const auto& c : cases) {
        // Removes the chat rows of the previous round. A chat "c" still marked as deleted would
        // make the next save throw.
        db().execute("DELETE FROM chats");
        store->syncChat(user, "c", "T", two, "", "");
        store->syncChat(99, "theirs", "T", two, "", "");
        store->deleteChat(user, "theirs");  // another owner's: untouched
        // Proves that there were rows to remove, since the zero expected below would otherwise
        // mean nothing.
        ASSERT_EQ(count("chat_messages WHERE chat_id = 'c'"), 2) << c.name;
        c.remove(*store, user);
        EXPECT_EQ(count("chat_messages WHERE chat_id = 'c'"), 0) << c.name;
        EXPECT_EQ(count("chat_messages WHERE chat_id = 'theirs'"), 2) << c.name;
        // The two rows of "theirs" outlive the removal and must not carry over into the next
        // round.
        db().execute("DELETE FROM chat_messages");
        // Signing in again provides an existing account even after the round that deleted it.
        user = store->signIn("u@example.com", "U").id;
    }
}
