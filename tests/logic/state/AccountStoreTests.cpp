/*
 * Checks how accounts are kept in the store: signing in and out, renaming, display names and
 * deletion. Signing in finds or creates a row by its normalised email and marks it as the only one
 * signed in, and the tests confirm this through both the returned account and direct row counts.
 * Deletion has to clear every table holding rows of the user, within one transaction and without
 * touching other users. The last test repeats sign-ins from several threads on one store.
 */
#include "AppStoreFixture.h"

#include "common/Text.h"

#include <thread>

using namespace zorvy;
using zorvy::testing::AppStoreTest;

using AccountStoreTest = AppStoreTest;

TEST_F(AccountStoreTest, SignInNormalisesTheEmailAndSignsEveryoneElseOut) {
    const auto ada = store->signIn("ada@example.com", "Ada");
    const auto bob = store->signIn("bob@example.com", "Bob");
    EXPECT_NE(ada.id, bob.id);
    EXPECT_EQ(store->currentAccount(), bob);

    // Spaces and tabs around the email are trimmed and its letters lowered, so this finds Ada's
    // row. An empty first name does not overwrite the stored one, whereas "Augusta" below does.
    const auto again = store->signIn(" \tADA@Example.com ", "");
    EXPECT_EQ(again, ada);  // same row, stored first name kept
    EXPECT_EQ(store->currentAccount(), ada);
    EXPECT_EQ(count("account WHERE signed_in = 1"), 1);
    EXPECT_EQ(count("account"), 2);

    EXPECT_EQ(store->signIn("ada@example.com", "Augusta").firstName, "Augusta");
}

// Only the line break differs, yet the two emails get separate rows.
TEST_F(AccountStoreTest, LineBreaksAreNotTrimmedFromTheEmail) {
    const auto plain = store->signIn("a@example.com", "A");
    EXPECT_NE(store->signIn("a@example.com\n", "A").id, plain.id);
}

// A first name is cut to 150 characters both when the row is created and when it is updated, and
// the returned account shows the cut name, not the one passed in.
TEST_F(AccountStoreTest, LongFirstNamesAreStoredAndReturnedCut) {
    const std::string longName(160, 'n');
    const auto created = store->signIn("long@example.com", longName);
    EXPECT_EQ(created.firstName, std::string(150, 'n'));
    EXPECT_EQ(store->currentAccount()->firstName, std::string(150, 'n'));
    EXPECT_EQ(store->signIn("long@example.com", longName + "x").firstName, std::string(150, 'n'));
}

TEST_F(AccountStoreTest, SignOutLeavesNoCurrentAccount) {
    EXPECT_EQ(store->currentAccount(), std::nullopt);
    store->signIn("a@example.com", "A");
    store->signOut();
    EXPECT_EQ(store->currentAccount(), std::nullopt);
    // Signing out clears the mark but keeps the row.
    EXPECT_EQ(count("account"), 1);
}

TEST_F(AccountStoreTest, UpdateProfileNameSplitsAtSpaces) {
    const auto account = store->signIn("a@example.com", "A");
    // Runs of spaces collapse first, then the first word becomes the first name and the rest the
    // last name: "Ada" and "King Lovelace".
    EXPECT_EQ(store->updateProfileName(account.id, "  Ada   King  Lovelace "), "Ada King Lovelace");
    EXPECT_EQ(store->currentAccount(), (LocalAccount{account.id, "a@example.com", "Ada", "King Lovelace"}));
    EXPECT_EQ(store->updateProfileName(account.id, "Ada"), "Ada");
    EXPECT_EQ(store->currentAccount()->lastName, "");
    // A blank name returns an empty string and leaves the stored name as it was.
    EXPECT_EQ(store->updateProfileName(account.id, "    "), "");
    EXPECT_EQ(store->currentAccount()->firstName, "Ada");
}

// Initials come from the full name, so a missing first name still gives "KL" for "King Lovelace".
// With no name the email's first letter is used, and with no email either, "LA". Letters outside
// ASCII are raised too: "ñandú émile" gives "ÑÉ".
TEST(LocalAccount, FullNameAndInitials) {
    struct Case {
        LocalAccount account;
        std::string fullName;
        std::string initials;
    };
    const std::vector<Case> cases = {
        {{1, "a@x.org", "ada", "lovelace"}, "ada lovelace", "AL"},
        {{1, "a@x.org", "Ada", ""}, "Ada", "A"},
        {{1, "a@x.org", "", "King Lovelace"}, "King Lovelace", "KL"},
        {{1, "zed@x.org", "", ""}, "", "Z"},
        {{1, "", "", ""}, "", "LA"},
        {{1, "", "ñandú", "émile"}, "ñandú émile", "ÑÉ"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.account.fullName(), c.fullName);
        EXPECT_EQ(c.account.initials(), c.initials) << c.fullName;
    }
}

TEST_F(AccountStoreTest, DeleteAccountRemovesEveryRowOfTheUserAndOnlyThose) {
    const auto gone = store->signIn("gone@example.com", "Gone");
    const auto stays = store->signIn("stays@example.com", "Stays");
    // Both users get one row in each table, so the counts below show 0 for the deleted one and 1
    // for the other. A new table with a user_id belongs both here and in the list below.
    for (const auto& account : {gone, stays}) {
        const auto id = account.id;
        store->syncChat(id, "chat-" + std::to_string(id), "Chat", {}, "", "");
        db().execute(
            "INSERT INTO permanent_memories (user_id, memory_key, fact, created_at, updated_at) "
            "VALUES (?, 'k', 'f', '', '')",
            {id});
        db().execute("INSERT INTO permanent_memory_settings (user_id, updated_at) VALUES (?, '')", {id});
        store->createTask("a", {}, {}, TaskStatus::proposed, "user_prompt", id);
        store->saveTelegramAlias(id, "mum", "1", "Mum");
        store->saveMessageRecipientAlias(id, MessagingPlatform::instagram, "mum", "2", "Mum", "mum");
        store->setPendingTelegramAction(id, "send", {}, {});
        store->setPendingFileGrant(id, "/tmp", "read", {});
        store->grantFolder(id, "/tmp");
        store->saveTelegramConnection(id, {});
        store->saveGoogleConnection(id, {});
        store->saveInstagramConnection(id, {});
        ExternalAppConnectionRecord slack{};
        slack.app = ExternalApp::slack;
        store->saveExternalAppConnection(id, slack);
    }
    // A task without a user belongs to nobody and must survive the deletion.
    store->createTask("shared", {}, {}, TaskStatus::proposed, "user_prompt", std::nullopt);

    store->deleteAccount(gone.id);

    for (const char* table :
         {"chats", "permanent_memories", "permanent_memory_settings", "tasks", "telegram_recipient_aliases",
          "message_recipient_aliases", "pending_telegram_actions", "granted_folders", "pending_file_grants",
          "telegram_connections", "google_connections", "instagram_connections", "external_app_connections"}) {
        // Table names cannot be bound as SQL parameters, so they are joined into the text; the id
        // is bound.
        EXPECT_EQ(count(std::string(table) + " WHERE user_id = ?", {gone.id}), 0) << table;
        EXPECT_EQ(count(std::string(table) + " WHERE user_id = ?", {stays.id}), 1) << table;
    }
    EXPECT_EQ(count("account WHERE id = ?", {gone.id}), 0);
    EXPECT_EQ(count("tasks WHERE user_id IS NULL"), 1);

    // A later account never takes the deleted one's id, even when it was the highest.
    store->deleteAccount(stays.id);
    const auto next = store->signIn("next@example.com", "Next");
    EXPECT_GT(next.id, stays.id);
}

TEST_F(AccountStoreTest, DeleteAccountIsAllOrNothing) {
    const auto account = store->signIn("a@example.com", "A");
    store->syncChat(account.id, "c", "Chat", {}, "", "");
    // A trigger makes the last statement of the deletion fail.
    db().execute(
        "CREATE TRIGGER keep_account BEFORE DELETE ON account BEGIN SELECT RAISE(ABORT, 'kept'); END");
    // The chat was removed earlier in the same transaction, so finding it again, with the account
    // still signed in, shows that everything was rolled back.
    EXPECT_THROW(store->deleteAccount(account.id), SQLiteDatabase::SQLiteError);
    EXPECT_TRUE(store->chat("c").has_value());
    EXPECT_EQ(store->currentAccount(), account);
}

TEST_F(AccountStoreTest, ConcurrentSignInsLeaveExactlyOneAccountSignedIn) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread uses five emails of its own, twice each: thread 2 signs in user200 to
            // user204. Four threads therefore leave 20 rows, and a duplicate insert or a lost one
            // would change that count.
            for (int i = 0; i < 10; ++i) store->signIn("user" + std::to_string(t * 100 + i % 5) + "@example.com", "U");
        });
    for (auto& thread : threads) thread.join();
    // Which account wins depends on timing, so only the number signed in is checked.
    EXPECT_EQ(count("account WHERE signed_in = 1"), 1);
    EXPECT_EQ(count("account"), 20);
}
