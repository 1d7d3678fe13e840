#include "AppStoreFixture.h"

#include "common/DamagedFiles.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

using namespace zorvy;
using zorvy::testing::AppStoreTest;

namespace {

std::set<std::string> tableNames(SQLiteDatabase& db) {
    std::set<std::string> names;
    for (const auto& row : db.query("SELECT name FROM sqlite_master WHERE type = 'table'"))
        names.insert(SQLiteDatabase::cell(row, "name").stringValue().value_or(""));
    names.erase("sqlite_sequence");
    return names;
}

std::vector<std::string> columnNames(SQLiteDatabase& db, const std::string& table) {
    std::vector<std::string> names;
    for (const auto& row : db.query("SELECT name FROM pragma_table_info(?) ORDER BY cid", {table}))
        names.push_back(SQLiteDatabase::cell(row, "name").stringValue().value_or(""));
    return names;
}

class AppStoreSchemaTest : public AppStoreTest {
protected:
    // Replaces app.db by a file built by `build` on a bare connection, then opens the store on it.
    template <typename F>
    void reopenOn(F&& build) {
        store.reset();
        std::filesystem::remove(path);
        {
            SQLiteDatabase raw(path.string());
            build(raw);
        }
        reopen();
    }
};

}  // namespace

TEST_F(AppStoreSchemaTest, OpeningCreatesTheFoldersAndEveryTable) {
    EXPECT_TRUE(std::filesystem::exists(path));
    const std::set<std::string> expected = {
        "account",          "chats",           "permanent_memories",         "permanent_memory_settings",
        "tasks",            "telegram_recipient_aliases", "message_recipient_aliases", "pending_telegram_actions",
        "granted_folders",  "pending_file_grants",        "telegram_connections",      "google_connections",
        "instagram_connections", "external_app_connections", "chat_messages"};
    EXPECT_EQ(tableNames(db()), expected);
    EXPECT_EQ(columnNames(db(), "chats"),
              (std::vector<std::string>{"id", "user_id", "title", "messages", "memory", "memory_through_message_id",
                                        "revision", "is_deleted", "cleared_at", "created_at", "updated_at"}));
    EXPECT_EQ(columnNames(db(), "external_app_connections"),
              (std::vector<std::string>{"user_id", "app", "status", "external_id", "display_name", "handle",
                                        "oauth_state", "oauth_code_verifier", "last_error", "connected_at",
                                        "updated_at"}));
}

TEST_F(AppStoreSchemaTest, ReopeningKeepsSchemaAndData) {
    const auto account = store->signIn("a@example.com", "Ada");
    store->syncChat(account.id, "c1", "Chat", {}, "", "");
    const auto schema = db().query("SELECT name, sql FROM sqlite_master ORDER BY name");
    reopen();
    EXPECT_EQ(db().query("SELECT name, sql FROM sqlite_master ORDER BY name"), schema);
    EXPECT_EQ(store->currentAccount(), account);
    EXPECT_TRUE(store->chat("c1").has_value());
}

TEST(AppStoreOpen, DefaultFileIsAppDbInTheStateFolder) {
    zorvy::testing::TempDir dir;
    FakeEnvironment env;
    env.set("RERIZ_ODODI_STATE_DIR", (dir / "deep" / "state").string());
    { AppStore store(std::nullopt, env); }
    EXPECT_TRUE(std::filesystem::exists(dir / "deep" / "state" / "app.db"));
}

TEST(AppStoreOpen, FolderThatCannotBeMadeIsThrown) {
    zorvy::testing::TempDir dir;
    zorvy::testing::writeFile(dir / "file", "x");
    FakeEnvironment env;
    EXPECT_THROW(AppStore(dir / "file" / "sub" / "app.db", env), std::filesystem::filesystem_error);
}

TEST_F(AppStoreSchemaTest, ExistingTableWithOtherColumnsIsLeftAlone) {
    reopenOn([](SQLiteDatabase& raw) { raw.execute("CREATE TABLE tasks (id INTEGER PRIMARY KEY, note TEXT)"); });
    EXPECT_EQ(columnNames(db(), "tasks"), (std::vector<std::string>{"id", "note"}));
    EXPECT_EQ(tableNames(db()).size(), 15u);
}

namespace {

// The chats table as files of older versions have it: every chat's messages one JSON text.
constexpr const char* kOldChatsTable =
    "CREATE TABLE chats (id TEXT PRIMARY KEY, user_id INTEGER, title TEXT NOT NULL DEFAULT 'New chat', "
    "messages TEXT NOT NULL DEFAULT '[]', memory TEXT NOT NULL DEFAULT '', "
    "memory_through_message_id TEXT NOT NULL DEFAULT '', revision INTEGER NOT NULL DEFAULT 1, "
    "is_deleted INTEGER NOT NULL DEFAULT 0, cleared_at TEXT, created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL)";

}  // namespace

TEST_F(AppStoreSchemaTest, OlderAccountTableIsUpgradedSoIdsAreNeverReused) {
    reopenOn([](SQLiteDatabase& raw) {
        raw.execute(
            "CREATE TABLE account (id INTEGER PRIMARY KEY, email TEXT NOT NULL DEFAULT '', "
            "first_name TEXT NOT NULL DEFAULT '', last_name TEXT NOT NULL DEFAULT '', "
            "signed_in INTEGER NOT NULL DEFAULT 0)");
        raw.execute("INSERT INTO account (id, email, first_name, signed_in) VALUES (2, 'b@example.com', 'Bo', 1)");
        // Rows left behind by a deleted account 5.
        raw.execute(kOldChatsTable);
        raw.execute("INSERT INTO chats (id, user_id, created_at, updated_at) VALUES ('old', 5, '', '')");
    });
    const auto sql = SQLiteDatabase::cell(
        db().query("SELECT sql FROM sqlite_master WHERE name = 'account'").at(0), "sql").stringValue();
    EXPECT_NE(sql->find("AUTOINCREMENT"), std::string::npos);
    EXPECT_EQ(store->currentAccount(), (LocalAccount{2, "b@example.com", "Bo", ""}));
    const auto fresh = store->signIn("new@example.com", "New");
    EXPECT_GT(fresh.id, 5);
    EXPECT_TRUE(store->chats(fresh.id).empty());
}

namespace {

// The older chats table holding `chats` as (id, messages, cleared_at).
void writeOldChats(SQLiteDatabase& raw,
                   const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>>& chats) {
    raw.execute(kOldChatsTable);
    for (const auto& [id, messages, clearedAt] : chats)
        raw.execute(
            "INSERT INTO chats (id, user_id, title, messages, revision, cleared_at, created_at, updated_at) "
            "VALUES (?, 1, ?, ?, 3, ?, '2026-01-01T09:00:00.000000+05:00', '2026-01-02T09:00:00.000000+05:00')",
            {id, "Title " + id, messages, clearedAt});
}

Json oldMessage(const std::string& id, const std::string& createdAt, const std::string& text) {
    return Json{{"id", id}, {"role", "user"}, {"content", text}, {"createdAt", createdAt}, {"updatedAt", createdAt}};
}

}  // namespace

// A file of an older version opens with every chat and message: lists in merged order move
// to one row per message, in one transaction with the rest of the opening; others keep their
// text until their next save merges them.
TEST_F(AppStoreSchemaTest, ChatsOfOlderFilesOpenWithEveryMessage) {
    const std::string t1 = "2026-01-01T10:00:00.000000+05:00", t2 = "2026-01-01T11:00:00.000000+05:00";
    const std::string merged = JSONText::encode(std::vector<Json>{oldMessage("a", t1, "one"), oldMessage("b", t2, "two")});
    const std::string unordered = JSONText::encode(
        std::vector<Json>{oldMessage("b", t2, "two"), oldMessage("a", t1, "one"), Json{{"content", "no id"}}});
    const std::string beforeCutOff = JSONText::encode(std::vector<Json>{oldMessage("a", t1, "one")});
    const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> chats = {
        {"merged", merged, std::nullopt},
        {"unordered", unordered, std::nullopt},
        {"cleared later", beforeCutOff, "2026-01-01T12:00:00.000000+05:00"},
        {"unreadable", "not json", std::nullopt},
        {"empty", "[]", std::nullopt},
    };

    // An opening that fails midway (here a trigger refuses the rows) leaves the file as it was.
    EXPECT_THROW(reopenOn([&](SQLiteDatabase& raw) {
        writeOldChats(raw, chats);
        raw.execute(
            "CREATE TABLE chat_messages (chat_id TEXT NOT NULL, position INTEGER NOT NULL, message_id TEXT NOT NULL, "
            "created_key INTEGER NOT NULL, updated_key INTEGER NOT NULL, body TEXT NOT NULL, "
            "PRIMARY KEY (chat_id, position))");
        raw.execute("CREATE TRIGGER refuse AFTER INSERT ON chat_messages BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }), SQLiteDatabase::SQLiteError);
    ASSERT_FALSE(store);
    {
        SQLiteDatabase raw(path.string());
        for (const auto& [id, messages, clearedAt] : chats)
            EXPECT_EQ(SQLiteDatabase::cell(raw.query("SELECT messages FROM chats WHERE id = ?", {id}).at(0), "messages")
                          .stringValue(),
                      messages)
                << id;
        EXPECT_TRUE(raw.query("SELECT * FROM chat_messages").empty());
        raw.execute("DROP TRIGGER refuse");
    }

    reopen();
    for (const auto& [id, messages, clearedAt] : chats) {
        const auto chat = store->chat(id);
        ASSERT_TRUE(chat) << id;
        EXPECT_EQ(chat->messages(), JSONText::parseArray(messages)) << id;
        EXPECT_EQ(chat->title, "Title " + id);
        EXPECT_EQ(chat->revision, 3);
    }
    EXPECT_EQ(store->chat("merged")->messagesJSON, merged);  // the same text, now from two rows
    EXPECT_EQ(count("chat_messages WHERE chat_id = 'merged'"), 2);
    EXPECT_EQ(count("chats WHERE messages = '[]'"), 2);
    EXPECT_EQ(store->chat("unordered")->messagesJSON, unordered);
    EXPECT_EQ(store->chat("unreadable")->messagesJSON, "not json");
    EXPECT_EQ(store->chats(1).size(), chats.size());

    // Their next save merges them as it always did, and keeps them as rows.
    const auto saved = store->syncChat(1, "unordered", "T", {oldMessage("c", t2, "three")}, "", "");
    EXPECT_EQ(saved.messages(), AppStore::mergeMessages(JSONText::parseArray(unordered),
                                                        {oldMessage("c", t2, "three")}, std::nullopt));
    EXPECT_EQ(count("chat_messages WHERE chat_id = 'unordered'"), 3);
    EXPECT_TRUE(store->syncChat(1, "cleared later", "T", {}, "", "").messages().empty());
    reopen();
    EXPECT_EQ(store->chat("unordered")->messages(), saved.messages());
}

TEST_F(AppStoreSchemaTest, TasksLeftRunningAreFailedWhenTheStoreOpens) {
    const auto running = store->createTask("move_file", {}, {}, TaskStatus::running, "user_prompt", 1);
    const auto proposed = store->createTask("move_file", {}, {}, TaskStatus::proposed, "user_prompt", 1);
    reopen();
    const auto after = store->task(running.id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, TaskStatus::failed);
    EXPECT_EQ(after->error, "The app was closed while this task was running.");
    EXPECT_EQ(store->task(proposed.id)->status, TaskStatus::proposed);
    EXPECT_FALSE(store->hasTask({TaskStatus::running}, std::nullopt));
}

TEST_F(AppStoreSchemaTest, StoredInstantOrdersTimesAcrossOffsets) {
    const auto rows = db().query(
        "SELECT stored_instant('2026-06-01T15:00:00.000000+05:00') AS a, "
        "stored_instant('2026-06-01T07:00:00.000000-04:00') AS b, stored_instant('not a date') AS c, "
        "stored_instant(NULL) AS d");
    const auto a = SQLiteDatabase::cell(rows[0], "a").intValue();
    const auto b = SQLiteDatabase::cell(rows[0], "b").intValue();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*b - *a, 3600LL * 1000000);
    EXPECT_TRUE(SQLiteDatabase::cell(rows[0], "c").isNull());
    EXPECT_TRUE(SQLiteDatabase::cell(rows[0], "d").isNull());
}

// A damaged app.db (not a database, a malformed image) is kept byte for byte under a dated
// name and a new store starts in its place; the notice is kept once.
// A file that is only locked away is no damage: the store fails and nothing moves.
TEST_F(AppStoreSchemaTest, ADamagedFileIsKeptAsideAndANewOneStarts) {
    store->signIn("ada@example.com", "Ada");
    store.reset();
    const std::string good = zorvy::testing::readFile(path);
    ASSERT_GT(good.size(), 8192u);
    std::string zeroedHeader = good;
    std::fill(zeroedHeader.begin(), zeroedHeader.begin() + 100, '\0');
    std::string badSchema = good;
    for (std::size_t i = 100; i < 4096; ++i) badSchema[i] = static_cast<char>(0xA5);
    const std::vector<std::pair<const char*, std::string>> damaged = {
        {"text", "these are not the chats you are looking for\n"},
        {"zeroed header", zeroedHeader},
        {"header only", good.substr(0, 100)},
        {"garbled first page", badSchema},
        {"cut after two pages", good.substr(0, 8192)},
    };
    const std::filesystem::path kept = dir / "state" / "app.db.damaged-20260528T202640Z";
    DamagedFiles::takeNotices();
    for (const auto& [name, bytes] : damaged) {
        std::filesystem::remove_all(dir / "state");
        std::filesystem::create_directories(dir / "state");
        zorvy::testing::writeFile(path, bytes);
        reopen();
        EXPECT_EQ(zorvy::testing::readFile(kept), bytes) << name;
        EXPECT_FALSE(store->currentAccount()) << name;
        EXPECT_EQ(store->signIn("ada@example.com", "Ada").email, "ada@example.com") << name;
        EXPECT_EQ(DamagedFiles::takeNotices(), (std::vector<DamagedFiles::Notice>{{path, kept}})) << name;
        // The new file opens again without another notice.
        reopen();
        EXPECT_TRUE(store->currentAccount()) << name;
        EXPECT_TRUE(DamagedFiles::takeNotices().empty()) << name;
    }
    // A second damage at the same second takes the next free name.
    store.reset();
    zorvy::testing::writeFile(path, "damaged again");
    reopen();
    EXPECT_EQ(zorvy::testing::readFile(kept.string() + "-2"), "damaged again");
    EXPECT_EQ(DamagedFiles::takeNotices().size(), 1u);

    if (::geteuid() != 0) {
        store.reset();
        std::filesystem::permissions(path, std::filesystem::perms::none);
        EXPECT_THROW(reopen(), SQLiteDatabase::SQLiteError);
        std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        EXPECT_TRUE(DamagedFiles::takeNotices().empty());
        EXPECT_FALSE(std::filesystem::exists(kept.string() + "-3"));
    }
}

namespace {

// app.db of a store with chats enough for many pages, closed.
std::string fileWithChats(std::unique_ptr<AppStore>& store, const std::filesystem::path& path) {
    const auto account = store->signIn("ada@example.com", "Ada");
    for (int i = 0; i < 20; ++i) {
        const Json message{{"id", "m" + std::to_string(i)}, {"role", "user"}, {"content", std::string(3000, 'c')},
                           {"createdAt", "2026-05-28T20:26:40.000Z"}};
        store->syncChat(account.id, "chat-" + std::to_string(i), "Chat", {message}, "", "");
    }
    store.reset();
    return zorvy::testing::readFile(path);
}

}  // namespace

// A file cut inside its last page still opens, the missing bytes read as zeros and met only
// when a chat is read; it is set aside on opening all the same, from its header's page count.
TEST_F(AppStoreSchemaTest, AFileCutInsideItsLastPageIsKeptAsideThoughItWouldStillOpen) {
    const std::string good = fileWithChats(store, path);
    const std::string cut = good.substr(0, good.size() - 100);
    zorvy::testing::writeFile(path, cut);
    {
        SQLiteDatabase raw(path.string());  // it opens, and its schema reads
        EXPECT_FALSE(raw.query("SELECT name FROM sqlite_master").empty());
    }
    zorvy::testing::writeFile(path, cut);
    DamagedFiles::takeNotices();
    reopen();
    const std::filesystem::path kept = dir / "state" / "app.db.damaged-20260528T202640Z";
    EXPECT_EQ(zorvy::testing::readFile(kept), cut);
    EXPECT_EQ(DamagedFiles::takeNotices(), (std::vector<DamagedFiles::Notice>{{path, kept}}));
    // What the pages before the cut hold is kept.
    EXPECT_TRUE(store->currentAccount());
}

// The journal files of a damaged app.db go aside with it, under its new name, so none of
// them meets the new file (a file cut short is set aside before the database opens it, and
// its empty logs do not make it look mid-write).
TEST_F(AppStoreSchemaTest, ADamagedFileTakesItsJournalFilesAside) {
    const std::string good = fileWithChats(store, path);
    zorvy::testing::writeFile(path, good.substr(0, good.size() - 100));
    const std::vector<std::pair<std::string, std::string>> sidecars = {
        {"-wal", ""}, {"-shm", "old shared memory"}, {"-journal", ""}};
    for (const auto& [suffix, bytes] : sidecars) zorvy::testing::writeFile(path.string() + suffix, bytes);
    DamagedFiles::takeNotices();
    reopen();
    const std::string kept = (dir / "state" / "app.db.damaged-20260528T202640Z").string();
    for (const auto& [suffix, bytes] : sidecars) {
        EXPECT_TRUE(std::filesystem::exists(kept + suffix)) << suffix;
        EXPECT_EQ(zorvy::testing::readFile(kept + suffix), bytes) << suffix;
    }
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-journal"));
    EXPECT_NE(zorvy::testing::readFile(path.string() + "-shm"), "old shared memory");
    EXPECT_EQ(DamagedFiles::takeNotices().size(), 1u);
    EXPECT_EQ(store->signIn("ada@example.com", "Ada").email, "ada@example.com");
}

// A folder where app.db should be is set aside like a damaged file, with its notice, and a
// new store starts in its place.
TEST_F(AppStoreSchemaTest, AFolderInPlaceOfTheFileIsSetAsideWithANotice) {
    store.reset();
    std::filesystem::remove(path);
    std::filesystem::create_directories(path / "inside");
    zorvy::testing::writeFile(path / "inside" / "note.txt", "kept");
    DamagedFiles::takeNotices();
    reopen();
    const std::filesystem::path kept = dir / "state" / "app.db.damaged-20260528T202640Z";
    EXPECT_EQ(zorvy::testing::readFile(kept / "inside" / "note.txt"), "kept");
    EXPECT_EQ(DamagedFiles::takeNotices(), (std::vector<DamagedFiles::Notice>{{path, kept}}));
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(store->signIn("ada@example.com", "Ada").email, "ada@example.com");
}

namespace {

// Writes one page of garbage over page `page` (counted from 1) of the SQLite file at `path`.
void spoilPage(const std::filesystem::path& path, std::int64_t page) {
    std::string bytes = zorvy::testing::readFile(path);
    const std::size_t size = (static_cast<unsigned char>(bytes.at(16)) << 8) | static_cast<unsigned char>(bytes.at(17));
    ASSERT_LE(static_cast<std::size_t>(page) * size, bytes.size());
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>((page - 1) * size), size, static_cast<char>(0xA5));
    zorvy::testing::writeFile(path, bytes);
}

}  // namespace

// A damaged page that opening does not read (a leaf of the chats or of the messages, the page
// of the id sequence) is found at opening: the file is kept aside byte for byte, with one
// notice, and every row on the other pages of every table is in the new file.
TEST_F(AppStoreSchemaTest, ADamagedPageIsFoundAtOpeningAndTheRowsStillReadableAreKept) {
    struct Case {
        const char* name;
        const char* table;  // a leaf page of it is spoilt; none: page 3
    };
    const Case cases[] = {
        {"a leaf of the chats", "chats"},
        {"a leaf of the messages", "chat_messages"},
        {"page 3, the id sequence", nullptr},
    };
    const std::filesystem::path kept = dir / "state" / "app.db.damaged-20260528T202640Z";
    constexpr int kChats = 200;
    const auto account = store->signIn("ada@example.com", "Ada");
    store->grantFolder(account.id, dir.path().string());
    db().transaction([&] {
        for (int i = 0; i < kChats; ++i) {
            const Json message{{"id", "m" + std::to_string(i)}, {"role", "user"}, {"content", "hello " + std::to_string(i)},
                               {"createdAt", "2026-05-28T20:26:40.000Z"}};
            store->syncChat(account.id, "chat-" + std::to_string(i), "Chat " + std::to_string(i), {message}, "", "");
        }
    });
    // The page and its row count of the last leaf but one of each table, so that its root and
    // its last page stay whole.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> leaves;
    for (const char* table : {"chats", "chat_messages"}) {
        const auto rows = db().query("SELECT pageno, ncell FROM dbstat WHERE name = ? AND pagetype = 'leaf' ORDER BY path",
                                     {std::string(table)});
        ASSERT_GT(rows.size(), 3u) << table;
        const auto& leaf = rows[rows.size() - 2];
        leaves[table] = {SQLiteDatabase::cell(leaf, "pageno").intValue().value(),
                         SQLiteDatabase::cell(leaf, "ncell").intValue().value()};
    }
    store.reset();
    const std::string good = zorvy::testing::readFile(path);
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir / "state");
        std::filesystem::create_directories(dir / "state");
        zorvy::testing::writeFile(path, good);
        const auto [page, lost] = c.table ? leaves.at(c.table) : std::pair<std::int64_t, std::int64_t>{3, 0};
        store.reset();
        spoilPage(path, page);
        const std::string damaged = zorvy::testing::readFile(path);
        DamagedFiles::takeNotices();
        reopen();

        EXPECT_EQ(zorvy::testing::readFile(kept), damaged) << c.name;
        EXPECT_EQ(DamagedFiles::takeNotices(), (std::vector<DamagedFiles::Notice>{{path, kept}})) << c.name;
        EXPECT_EQ(SQLiteDatabase::cell(db().query("PRAGMA integrity_check").at(0), "integrity_check").stringValue(),
                  "ok")
            << c.name;
        ASSERT_TRUE(store->currentAccount()) << c.name;
        EXPECT_EQ(store->currentAccount()->id, account.id) << c.name;
        EXPECT_EQ(store->grantedFolders(account.id).size(), 1u) << c.name;
        const auto chats = store->chats(account.id);
        const bool chatsLost = c.table && std::string(c.table) == "chats";
        EXPECT_EQ(chats.size(), static_cast<std::size_t>(kChats - (chatsLost ? lost : 0))) << c.name;
        const bool messagesLost = c.table && std::string(c.table) == "chat_messages";
        EXPECT_EQ(count("chat_messages"), kChats - (messagesLost ? lost : 0)) << c.name;
        // Each chat listed reads whole, with its message where that was kept (the messages of
        // a chat whose row was lost are kept too).
        std::size_t withMessage = 0;
        for (const auto& chat : chats) {
            const auto whole = store->chat(chat.id);
            ASSERT_TRUE(whole) << c.name << " " << chat.id;
            withMessage += whole->messages().size() == 1 ? 1 : 0;
        }
        EXPECT_EQ(withMessage, chats.size() - (messagesLost ? lost : 0)) << c.name;
        // A new account takes an id of its own, and a new chat is saved.
        EXPECT_GT(store->signIn("grace@example.com", "Grace").id, account.id) << c.name;
        EXPECT_NO_THROW(store->syncChat(account.id, "after", "After", {}, "", "")) << c.name;
        // The new file opens again without another notice.
        reopen();
        EXPECT_TRUE(DamagedFiles::takeNotices().empty()) << c.name;
    }
}
