/*
 * Exercises the per-user state an AppStore keeps about recipients and folders: aliases, pending
 * actions and granted folders. The fixture tests write through the store's save, set or grant
 * methods and read back through the matching getter, with count on the table telling a replaced
 * row from an added one. Calls to tick move time on between writes whose order matters. Direct SQL
 * through db() plants rows in a form the store's methods are not asked to write, such as an
 * unlisted platform or a path with a trailing slash.
 */
#include "AppStoreFixture.h"

#include <filesystem>

using namespace zorvy;
using zorvy::testing::AppStoreTest;

namespace {

class RecipientStoreTest : public AppStoreTest {
protected:
    // The tests use user + 1 as a second user, to show that rows of one user stay out of another's
    // results.
    const std::int64_t user = 7;
};

}  // namespace

TEST(MessagingPlatform, RawValues) {
    EXPECT_EQ(rawValue(MessagingPlatform::telegram), "telegram");
    EXPECT_EQ(messagingPlatformFromRawValue("instagram"), MessagingPlatform::instagram);
    // Raw values match by exact case, and unknown text gives nullopt instead of falling back to
    // some default platform.
    EXPECT_EQ(messagingPlatformFromRawValue("Telegram"), std::nullopt);
    EXPECT_EQ(messagingPlatformFromRawValue("whatsapp"), std::nullopt);
}

TEST_F(RecipientStoreTest, TelegramAliasIsReplacedOnSaveAndMatchedExactly) {
    EXPECT_EQ(store->telegramAlias(user, "mum"), std::nullopt);
    store->saveTelegramAlias(user, "mum", "100", "Mum");
    const auto first = store->telegramAlias(user, "mum").value();
    // Time has to move between the two saves, or the strict usedAt comparison below would have
    // nothing to tell apart.
    tick();
    store->saveTelegramAlias(user, "mum", "200", "Mother");
    const auto second = store->telegramAlias(user, "mum").value();
    EXPECT_EQ(second.chatId, "200");
    EXPECT_EQ(second.chatTitle, "Mother");
    EXPECT_GT(AgentDate::parse(second.usedAt), AgentDate::parse(first.usedAt));
    EXPECT_EQ(count("telegram_recipient_aliases"), 1);
    EXPECT_EQ(store->telegramAlias(user, "Mum"), std::nullopt);
    EXPECT_EQ(store->telegramAlias(user + 1, "mum"), std::nullopt);
}

TEST_F(RecipientStoreTest, MessageAliasesPerPlatform) {
    store->saveMessageRecipientAlias(user, MessagingPlatform::telegram, "mum", "t1", "Mum", "");
    tick();
    store->saveMessageRecipientAlias(user, MessagingPlatform::instagram, "mum", "i1", "Mum IG", "mum_ig");
    EXPECT_EQ(count("message_recipient_aliases"), 2);
    // Without a platform the most recently saved alias wins: i1 was saved after t1.
    EXPECT_EQ(store->messageRecipientAlias(user, "mum", std::nullopt)->recipientId, "i1");
    EXPECT_EQ(store->messageRecipientAlias(user, "mum", MessagingPlatform::telegram)->recipientId, "t1");
    const auto instagram = store->messageRecipientAlias(user, "mum", MessagingPlatform::instagram).value();
    EXPECT_EQ(instagram.platform, MessagingPlatform::instagram);
    EXPECT_EQ(instagram.username, "mum_ig");
    EXPECT_EQ(store->messageRecipientAlias(user, "MUM", std::nullopt), std::nullopt);

    tick();
    store->saveMessageRecipientAlias(user, MessagingPlatform::telegram, "mum", "t2", "Mum", "");
    // Saving t2 renews the telegram row's time, so it now overtakes i1. The count stays at 2
    // because platform and alias together pick the row to replace.
    EXPECT_EQ(store->messageRecipientAlias(user, "mum", std::nullopt)->recipientId, "t2");
    EXPECT_EQ(count("message_recipient_aliases"), 2);
}

TEST_F(RecipientStoreTest, ListingIsAlphabeticalNewestFirstAndSkipsUnknownPlatforms) {
    store->saveMessageRecipientAlias(user, MessagingPlatform::telegram, "zed", "z", "", "");
    store->saveMessageRecipientAlias(user, MessagingPlatform::telegram, "mum", "t", "", "");
    tick();
    store->saveMessageRecipientAlias(user, MessagingPlatform::instagram, "mum", "i", "", "");
    store->saveMessageRecipientAlias(user + 1, MessagingPlatform::instagram, "abe", "x", "", "");
    // Raw SQL is needed because MessagingPlatform has no value for whatsapp. Its alias abe would
    // sort before mum, so the row cannot be overlooked if it were listed.
    db().execute(
        "INSERT INTO message_recipient_aliases (user_id, platform, alias, recipient_id, used_at) "
        "VALUES (?, 'whatsapp', 'abe', 'w', '2030-01-01T00:00:00.000000+00:00')",
        {user});
    std::vector<std::string> listed;
    for (const auto& alias : store->messageRecipientAliases(user)) listed.push_back(alias.alias + ":" + alias.recipientId);
    // The alias sorts first and time breaks the tie: both mum rows come before zed, and i precedes
    // t because it was saved after the tick.
    EXPECT_EQ(listed, (std::vector<std::string>{"mum:i", "mum:t", "zed:z"}));
    EXPECT_EQ(store->messageRecipientAlias(user, "abe", std::nullopt), std::nullopt);
}

TEST_F(RecipientStoreTest, PendingTelegramActionHasOneSlotPerUser) {
    EXPECT_EQ(store->pendingTelegramAction(user), std::nullopt);
    store->setPendingTelegramAction(user, "send_message", {{"text", "hi"}}, {Json{{"id", 1}}});
    tick();
    store->setPendingTelegramAction(user, "forward", {{"to", "mum"}}, {Json{{"id", 2}}, Json{{"id", 3}}});
    const auto action = store->pendingTelegramAction(user).value();
    EXPECT_EQ(action.capability, "forward");
    EXPECT_EQ(action.arguments(), (Json{{"to", "mum"}}));
    EXPECT_EQ(action.candidates().size(), 2u);
    // No tick follows the second write, so env.now() still gives the time stored with it. The
    // first action's time would differ.
    EXPECT_EQ(action.createdAt, AgentDate::isoString(env.now()));
    EXPECT_EQ(count("pending_telegram_actions"), 1);

    // Candidates are stored as JSON text. An object where a list is expected must read as no
    // candidates, without an exception.
    db().execute("UPDATE pending_telegram_actions SET candidates = '{\"id\": 1}' WHERE user_id = ?", {user});
    EXPECT_TRUE(store->pendingTelegramAction(user)->candidates().empty());

    store->clearPendingTelegramAction(user);
    EXPECT_EQ(store->pendingTelegramAction(user), std::nullopt);
}

TEST_F(RecipientStoreTest, PendingFileGrantHasOneSlotPerUser) {
    store->setPendingFileGrant(user, "/srv/a", "read_file", {{"path", "/srv/a/x"}});
    store->setPendingFileGrant(user, "/srv/b", "list_folder", {{"path", "/srv/b"}});
    const auto grant = store->pendingFileGrant(user).value();
    // The arguments are compared as stored text, so the compact JSON spelling without spaces is
    // part of the expectation.
    EXPECT_EQ(grant, (PendingFileGrant{"/srv/b", "list_folder", R"({"path":"/srv/b"})", AgentDate::isoString(env.now())}));
    EXPECT_EQ(store->pendingFileGrant(user + 1), std::nullopt);
    store->clearPendingFileGrant(user);
    EXPECT_EQ(store->pendingFileGrant(user), std::nullopt);
}

TEST_F(RecipientStoreTest, GrantedFoldersKeepGrantOrderAndAreCanonical) {
    namespace fs = std::filesystem;
    const fs::path real = dir / "real";
    fs::create_directories(real / "inner");
    fs::create_directory_symlink(real, dir / "link");
    // This folder is never created on disk, so the test also shows that a path that does not exist
    // can be granted.
    const std::string other = (dir / "other").string();

    store->grantFolder(user, real.string());
    tick();
    store->grantFolder(user, other);
    tick();
    // The same folder under other spellings keeps its first place.
    store->grantFolder(user, real.string() + "/");
    store->grantFolder(user, (dir / "link").string());
    store->grantFolder(user, (real / "inner" / "..").string());
    EXPECT_EQ(store->grantedFolders(user), (std::vector<std::string>{real.string(), other}));
    EXPECT_EQ(count("granted_folders"), 2);

    // Revoking resolves the path as granting does: link/ leads to real, so the row first granted
    // under real's own path goes.
    store->revokeFolder(user, (dir / "link").string() + "/");
    EXPECT_EQ(store->grantedFolders(user), (std::vector<std::string>{other}));
    store->revokeFolder(user, "/never/granted");  // no error
    store->revokeFolder(user, other + "/inner");  // only the folder itself is revoked by its path
    EXPECT_EQ(store->grantedFolders(user), (std::vector<std::string>{other}));
}

TEST_F(RecipientStoreTest, FoldersStoredByOlderVersionsAreReadAndRevokedCanonically) {
    const std::string folder = (dir / "docs").string();
    db().execute("INSERT INTO granted_folders (user_id, path, created_at) VALUES (?, ?, '2026-01-01T00:00:00.000000+00:00')",
                 {user, folder + "/"});
    db().execute("INSERT INTO granted_folders (user_id, path, created_at) VALUES (?, ?, '2026-01-02T00:00:00.000000+00:00')",
                 {user, folder + "/./"});
    // Both stored spellings, docs/ and docs/./, reduce to docs and are listed once, while the
    // table still holds two rows.
    EXPECT_EQ(store->grantedFolders(user), (std::vector<std::string>{folder}));
    store->grantFolder(user, folder);
    // The folder already counts as granted through the old spellings, so no third row is added.
    EXPECT_EQ(count("granted_folders"), 2);
    // One revoke must remove each row that reduces to this folder. If one were left, the folder
    // would still be listed as granted.
    store->revokeFolder(user, folder);
    EXPECT_EQ(count("granted_folders"), 0);
}

TEST(CanonicalFolderPath, Cases) {
    // Paths that do not exist are still tidied: dot segments are resolved and the trailing slash
    // dropped, except for the root itself. A relative path stays relative and is not joined to the
    // working directory.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/", "/"},
        {"/no/such/folder/", "/no/such/folder"},
        {"/no/such/../folder", "/no/folder"},
        {"relative/./a/", "relative/a"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(AppStore::canonicalFolderPath(in), out) << in;
}
