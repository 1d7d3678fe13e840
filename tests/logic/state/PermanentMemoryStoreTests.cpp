/*
 * Exercises the per-user permanent memory kept in the application's SQLite database: its switches,
 * saving, listing, forgetting, deleting and choosing facts for a request. The fixture opens a
 * store in a temporary folder under a fake clock, and its save helper moves that clock on, so
 * recency order is predictable. Tests mostly use the store's public calls, and go to the database
 * directly to count rows or plant odd cells. A forgotten fact stays as an inactive row, while
 * deleting and clearing remove rows, and many checks rest on that difference.
 */
#include "state/AppStore.h"

#include "tools/ToolContractError.h"
#include "common/Environment.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace zorvy;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kUser = 7;
constexpr std::int64_t kOtherUser = 8;

class PermanentMemoryStore : public ::testing::Test {
protected:
    PermanentMemoryStore() {
        environment.setNow(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
        store = std::make_unique<AppStore>(dir / "state" / "app.db", environment);
    }

    // Saves a fact with the given key, fact and importance, then moves the clock on a second.
    PermanentMemoryRecord save(const std::string& key, const std::string& fact, std::int64_t importance = 3,
                               std::int64_t userId = kUser, const std::string& category = "preference") {
        auto record = store->savePermanentMemory(userId, key, category, fact, importance, "chat-1", "message-1");
        // Consecutive saves get different update times, so ties in importance are settled by
        // recency. A test that needs the stamp of a save must read the clock before calling this.
        environment.advance(1s);
        return record;
    }

    // Keeps the order of the records, so comparing the result also checks the sorting.
    std::vector<std::string> keys(const std::vector<PermanentMemoryRecord>& records) {
        std::vector<std::string> out;
        for (const auto& record : records) out.push_back(record.key);
        return out;
    }

    std::vector<std::string> listedKeys(std::int64_t userId = kUser, bool includeInactive = false) {
        return keys(store->permanentMemories(userId, includeInactive, 500));
    }

    // Counts the rows of all users, inactive ones included, so it can show that a refused save
    // wrote nothing or that an update added no row.
    std::int64_t rowCount() {
        const auto rows = store->database().query("SELECT COUNT(*) AS n FROM permanent_memories");
        return SQLiteDatabase::cell(rows.front(), "n").intValue().value_or(-1);
    }

    // Members are destroyed in reverse order, so the store goes first, while the environment and
    // folder it was opened with still exist.
    zorvy::testing::TempDir dir;
    FakeEnvironment environment;
    std::unique_ptr<AppStore> store;
};

}  // namespace

TEST_F(PermanentMemoryStore, SwitchesDefaultOnAndRoundTrip) {
    // No settings row has been written yet, so both switches come from the defaults.
    EXPECT_EQ(store->permanentMemorySettings(kUser), (PermanentMemorySettings{true, true}));

    store->savePermanentMemorySettings(kUser, false, true);
    EXPECT_EQ(store->permanentMemorySettings(kUser), (PermanentMemorySettings{false, true}));
    store->savePermanentMemorySettings(kUser, true, false);
    EXPECT_EQ(store->permanentMemorySettings(kUser), (PermanentMemorySettings{true, false}));
    // The other user still has the defaults, so saving the settings of one user leaves the rest
    // alone.
    EXPECT_EQ(store->permanentMemorySettings(kOtherUser), (PermanentMemorySettings{true, true}));

    // A cell that is not an integer counts as on.
    store->database().execute("UPDATE permanent_memory_settings SET enabled = 'no', automatic_saving = 0 WHERE user_id = ?",
                              {kUser});
    // The text 'no' is read as on because it is not an integer, while the integer 0 still switches
    // automatic saving off. Each cell is judged separately.
    EXPECT_EQ(store->permanentMemorySettings(kUser), (PermanentMemorySettings{true, false}));

    // Survives reopening the file.
    store->savePermanentMemorySettings(kUser, false, false);
    // The new store is built before the old one is released, so both have the same file open for a
    // moment.
    store = std::make_unique<AppStore>(dir / "state" / "app.db", environment);
    EXPECT_EQ(store->permanentMemorySettings(kUser), (PermanentMemorySettings{false, false}));
}

TEST_F(PermanentMemoryStore, SaveNormalisesAndReturnsTheStoredRow) {
    const std::string createdAt = AgentDate::isoString(environment.now());
    const auto record = store->savePermanentMemory(kUser, "  Favourite Café – Drink!! ", "Work Style",
                                                   "  likes\n\n green   tea ", 9, "chat-1", "message-1");
    EXPECT_GT(record.id, 0);
    EXPECT_EQ(record.userId, kUser);
    // Letters are lowercased, the accent is dropped, and each run of spaces and punctuation
    // becomes one underscore with none left at the ends. Different spellings of a key thus meet in
    // the same row.
    EXPECT_EQ(record.key, "favourite_cafe_drink");
    EXPECT_EQ(record.category, "work_style");
    EXPECT_EQ(record.fact, "likes green tea");
    // Importance is clamped to 1...5, so 9 is stored as 5. The cases below cover the lower end,
    // where 0 and -40 both become 1.
    EXPECT_EQ(record.importance, 5);
    EXPECT_EQ(record.sourceChatId, "chat-1");
    EXPECT_EQ(record.sourceMessageId, "message-1");
    EXPECT_EQ(record.createdAt, createdAt);
    EXPECT_EQ(record.updatedAt, createdAt);
    EXPECT_TRUE(record.active);

    const struct {
        std::string category;
        std::int64_t importance;
        std::string expectedCategory;
        // A category outside the known set, or an empty one, becomes "other" instead of being
        // refused. Known ones match without regard to case.
        std::int64_t expectedImportance;
    } cases[] = {{"hobby", 0, "other", 1}, {"IDENTITY", -40, "identity", 1}, {"", 4, "other", 4}};
    int n = 0;
    for (const auto& c : cases) {
        const auto saved =
            store->savePermanentMemory(kUser, "key " + std::to_string(n++), c.category, "fact", c.importance, "", "");
        EXPECT_EQ(saved.category, c.expectedCategory) << c.category;
        EXPECT_EQ(saved.importance, c.expectedImportance) << c.importance;
    }
    // One fact from above and three from the loop. The counter in the key keeps the three apart; a
    // repeated key would update a row instead of adding one.
    EXPECT_EQ(store->permanentMemories(kUser, false, 500).size(), 4u);
}

TEST_F(PermanentMemoryStore, SaveUnderAnExistingKeyUpdatesAndReactivates) {
    const auto first = save("Favourite drink", "likes tea", 2);
    ASSERT_EQ(store->forgetPermanentMemory(kUser, "favourite_drink"), 1);
    EXPECT_TRUE(listedKeys().empty());

    const std::string updatedAt = AgentDate::isoString(environment.now());
    // "FAVOURITE-DRINK" normalises to favourite_drink, the key of the forgotten row, so the save
    // revives that row. The id and creation time stay, while everything else is replaced, the
    // source ids included.
    const auto second =
        store->savePermanentMemory(kUser, "FAVOURITE-DRINK", "identity", "likes coffee", 4, "chat-2", "message-2");
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(second.createdAt, first.createdAt);
    EXPECT_EQ(second.updatedAt, updatedAt);
    // The two times differ because the save helper moved the clock on by a second after the first
    // save.
    EXPECT_NE(second.updatedAt, first.updatedAt);
    EXPECT_EQ(second.fact, "likes coffee");
    EXPECT_EQ(second.category, "identity");
    EXPECT_EQ(second.importance, 4);
    EXPECT_EQ(second.sourceChatId, "chat-2");
    EXPECT_EQ(second.sourceMessageId, "message-2");
    EXPECT_TRUE(second.active);
    EXPECT_EQ(rowCount(), 1);

    // The same key of another user is a separate fact.
    const auto other = save("favourite drink", "likes water", 3, kOtherUser);
    EXPECT_NE(other.id, first.id);
    EXPECT_EQ(store->permanentMemories(kUser, false, 10).front().fact, "likes coffee");
}

TEST_F(PermanentMemoryStore, SaveRefusalsWriteNothing) {
    const struct {
        std::string key;
        std::string fact;
        std::string message;
    } cases[] = {
        {"!!!", "likes tea", "Permanent memory needs a stable key."},
        {"", "likes tea", "Permanent memory needs a stable key."},
        {"drink", " \n ", "Permanent memory needs a non-empty fact."},
        {"drink", std::string(501, 'a'), "Permanent memory facts must be 500 characters or fewer."},
        {"login", "my password is hunter2",
         "For safety, passwords, tokens, private keys, and financial credentials cannot be saved in permanent "
         "memory."},
        {"card", "card 4111 1111 1111 1111",
         "For safety, passwords, tokens, private keys, and financial credentials cannot be saved in permanent "
         "memory."},
    };
    for (const auto& c : cases) {
        try {
            store->savePermanentMemory(kUser, c.key, "other", c.fact, 3, "", "");
            ADD_FAILURE() << "saved " << c.key;
        } catch (const ToolContractError& error) {
            EXPECT_EQ(error.message(), c.message) << c.key;
        }
    }
    EXPECT_EQ(rowCount(), 0);

    // A refused update leaves the stored fact as it was.
    save("drink", "likes tea");
    // The key already exists here, so this shows that the content check also guards updates and
    // runs before the stored row is touched.
    EXPECT_THROW(store->savePermanentMemory(kUser, "drink", "other", "api key abc", 3, "", ""), ToolContractError);
    EXPECT_EQ(store->permanentMemories(kUser, false, 10).front().fact, "likes tea");
}

TEST_F(PermanentMemoryStore, ListingOrderFilterAndLimit) {
    save("low", "fact low", 1);
    save("old high", "fact old high", 5);
    save("middle", "fact middle", 3);
    save("new high", "fact new high", 5);
    // Importance 4 places this fact third once inactive ones are listed, between the two of 5 and
    // the one of 3. The index 2 used below relies on that.
    save("forgotten", "fact forgotten", 4);
    ASSERT_EQ(store->forgetPermanentMemory(kUser, "forgotten"), 1);
    save("someone else", "fact someone else", 5, kOtherUser);

    // Higher importance comes first, and within equal importance the later update. "new high" was
    // saved after "old high", so it leads.
    EXPECT_EQ(listedKeys(), (std::vector<std::string>{"new_high", "old_high", "middle", "low"}));
    EXPECT_EQ(listedKeys(kUser, true), (std::vector<std::string>{"new_high", "old_high", "forgotten", "middle", "low"}));
    EXPECT_FALSE(store->permanentMemories(kUser, true, 500)[2].active);

    // The limit is raised to at least 1, so 0 and -5 both return one record. 9999 returns 4
    // because only four active facts of this user exist.
    for (const auto& [limit, expected] : std::vector<std::pair<std::int64_t, std::size_t>>{{0, 1}, {-5, 1}, {2, 2}, {9999, 4}})
        EXPECT_EQ(store->permanentMemories(kUser, false, limit).size(), expected) << limit;
}

TEST_F(PermanentMemoryStore, ListingOrdersUpdatesByInstantAcrossTimeZones) {
    // Written while the system was at +05:00, then at UTC: the later instant has the
    // smaller text, and must still count as the more recent update.
    save("earlier", "fact earlier", 3);
    {
        zorvy::testing::ScopedTimeZone utc("UTC");
        save("later", "fact later", 3);
    }
    EXPECT_EQ(listedKeys(), (std::vector<std::string>{"later", "earlier"}));
    // An empty request ranks by importance and then recency, so this second query has to compare
    // instants in the same way as the listing.
    EXPECT_EQ(keys(store->relevantPermanentMemories(kUser, "", 12)), (std::vector<std::string>{"later", "earlier"}));
}

TEST_F(PermanentMemoryStore, DecoderTakesDefaultsForCellsOfAnotherKind) {
    store->database().execute(
        "INSERT INTO permanent_memories (user_id, memory_key, category, fact, importance, active, created_at, "
        "updated_at) VALUES (?, 'odd', 'other', 'fact', 'high', 'yes', 'c', 'u')",
        {kUser});
    // SQLite stores a value of another type in these columns, so the decoder has to cope with it.
    // Blobs are bound as parameters here to replace the text in two cells.
    store->database().execute("UPDATE permanent_memories SET category = ?, source_chat_id = ? WHERE memory_key = 'odd'",
                              {SQLiteDatabase::Value::blob({1, 2}), SQLiteDatabase::Value::blob({3})});
    const auto records = store->permanentMemories(kUser, true, 10);
    ASSERT_EQ(records.size(), 1u);
    // The text 'high' falls back to the middle importance 3 and 'yes' counts as active. The blobs
    // become "other" and an empty chat id, and the plain text 'c' passes through unchanged as the
    // creation time.
    EXPECT_EQ(records[0].importance, 3);
    EXPECT_TRUE(records[0].active);
    EXPECT_EQ(records[0].category, "other");
    EXPECT_EQ(records[0].sourceChatId, "");
    EXPECT_EQ(records[0].createdAt, "c");
}

TEST_F(PermanentMemoryStore, ForgetMatchesKeyFactOrKeyPart) {
    save("favourite_drink", "Likes GREEN tea");
    save("home_city", "Lives in Tashkent");
    save("work_project", "Builds a compiler");
    save("favourite_drink", "likes tea too", 3, kOtherUser);

    // The steps build on each other: each expects the list left by the one before, so their order
    // matters. With equal importance the remaining keys appear newest first.
    const struct {
        std::string query;
        std::int64_t forgotten;
        std::vector<std::string> remaining;
    } steps[] = {
        {"  \n ", 0, {"work_project", "home_city", "favourite_drink"}},
        {"nothing like it", 0, {"work_project", "home_city", "favourite_drink"}},
        {"green TEA", 1, {"work_project", "home_city"}},      // fact contains, ignoring case
        {"  City ", 1, {"work_project"}},                       // key contains the normalised query
        {"Work Project", 1, {}},                                // key equals the normalised query
        {"work project", 0, {}},                                // already forgotten
    };
    for (const auto& step : steps) {
        EXPECT_EQ(store->forgetPermanentMemory(kUser, step.query), step.forgotten) << step.query;
        EXPECT_EQ(listedKeys(), step.remaining) << step.query;
    }
    // This user's fact also contains "tea" and has the same key, yet it survives all the steps
    // above.
    EXPECT_EQ(listedKeys(kOtherUser), (std::vector<std::string>{"favourite_drink"}));

    // A forget stamps the update time.
    const std::string savedAt = AgentDate::isoString(environment.now());
    save("tea", "drinks tea");
    environment.setNow(environment.now() + 1h);
    const std::string later = AgentDate::isoString(environment.now());
    ASSERT_EQ(store->forgetPermanentMemory(kUser, "drinks"), 1);
    const auto all = store->permanentMemories(kUser, true, 500);
    const auto it = std::find_if(all.begin(), all.end(), [](const auto& r) { return r.key == "tea"; });
    ASSERT_NE(it, all.end());
    EXPECT_EQ(it->createdAt, savedAt);
    // Only the update time moves, to the moment of the forget; the creation time stays at the
    // save. The clock is the helper's one second plus one hour past savedAt.
    EXPECT_EQ(it->updatedAt, later);
}

TEST_F(PermanentMemoryStore, ForgetOfPunctuationMatchesFactsOnly) {
    // "!!" normalises to nothing: it matches no key, only a fact that contains it.
    save("exclaims", "says wow!!");
    save("quiet", "speaks softly");
    // A count of 1 is the point: if the empty normalised key were taken as part of a key, both
    // facts would be forgotten.
    EXPECT_EQ(store->forgetPermanentMemory(kUser, "!!"), 1);
    EXPECT_EQ(listedKeys(), (std::vector<std::string>{"quiet"}));
}

TEST_F(PermanentMemoryStore, DeleteAndClear) {
    const auto mine = save("drink", "likes tea");
    const auto theirs = save("drink", "likes water", 3, kOtherUser);
    save("city", "lives in Tashkent");
    // Both switches are turned off so that the last check can tell kept settings from ones reset
    // to the defaults.
    store->savePermanentMemorySettings(kUser, false, false);

    store->deletePermanentMemory(kUser, theirs.id);  // another user's id: nothing happens
    store->deletePermanentMemory(kUser, 424242);     // unknown id: no error
    EXPECT_EQ(rowCount(), 3);
    store->deletePermanentMemory(kUser, mine.id);
    EXPECT_EQ(listedKeys(), (std::vector<std::string>{"city"}));

    // Leaves an inactive row beside the active one saved next, so the clear is shown to remove
    // both kinds.
    ASSERT_EQ(store->forgetPermanentMemory(kUser, "city"), 1);
    save("name", "is Ann");
    store->clearPermanentMemories(kUser);
    EXPECT_TRUE(listedKeys(kUser, true).empty());
    EXPECT_EQ(listedKeys(kOtherUser), (std::vector<std::string>{"drink"}));
    EXPECT_EQ(store->permanentMemorySettings(kUser), (PermanentMemorySettings{false, false}));
}

TEST_F(PermanentMemoryStore, RelevantMemoriesScoreFilterAndRank) {
    // In the noted scores each point of importance counts 3, and a match on "tea" adds 18 + 20. So
    // "drink" gets 9 + 38 = 47, while "city" has only its 9 and is dropped. The lowest score kept
    // here is 12.
    save("drink", "likes green tea", 3);         // "tea": 18 + 20 + 9 = 47
    save("snack", "eats biscuits with tea", 1);  // "tea": 18 + 20 + 3 = 41
    save("city", "lives in Tashkent", 3);        // 9: dropped for a request
    save("name", "is called Ann", 4);            // 12: kept although unrelated
    save("style", "wants short answers", 5);     // 23: kept although unrelated
    save("forgotten tea", "tea forgotten", 5);
    // This fact would match the request best with importance 5, so its absence from the results
    // shows that inactive rows are left out.
    ASSERT_EQ(store->forgetPermanentMemory(kUser, "forgotten tea"), 1);

    EXPECT_EQ(keys(store->relevantPermanentMemories(kUser, "tea", 12)),
              (std::vector<std::string>{"drink", "snack", "style", "name"}));
    // A blank request keeps every active fact: importance, then most recent update.
    EXPECT_EQ(keys(store->relevantPermanentMemories(kUser, " \n", 12)),
              (std::vector<std::string>{"style", "name", "city", "drink", "snack"}));
    // Limits are clamped to 1...12.
    EXPECT_EQ(store->relevantPermanentMemories(kUser, "tea", 0).size(), 1u);
    EXPECT_EQ(store->relevantPermanentMemories(kUser, "tea", 2).size(), 2u);
    // With the five active facts from above this makes 20, enough for the upper limit to cut the
    // result. A request for 50 returns 12.
    for (int i = 0; i < 15; ++i) save("extra " + std::to_string(i), "fact " + std::to_string(i), 5);
    EXPECT_EQ(store->relevantPermanentMemories(kUser, "", 50).size(), 12u);
    // Equal score and importance: the most recently updated first.
    EXPECT_EQ(store->relevantPermanentMemories(kUser, "", 1).front().key, "extra_14");

    // Switching memory off hides the facts without deleting them, as they are back once it is on
    // again. The automatic saving switch has no influence on reading.
    store->savePermanentMemorySettings(kUser, false, true);
    EXPECT_TRUE(store->relevantPermanentMemories(kUser, "tea", 12).empty());
    store->savePermanentMemorySettings(kUser, true, false);
    EXPECT_FALSE(store->relevantPermanentMemories(kUser, "tea", 12).empty());
}
