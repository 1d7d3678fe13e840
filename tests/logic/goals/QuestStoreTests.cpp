// quests.db: opening, the additive column migration of an older file, and the rules that
// turn stored rows into goals, tasks, days and profiles.
#include "logic/goals/GoalsTestSupport.h"

#include "common/AgentSettings.h"
#include "common/DamagedFiles.h"
#include "goals/QuestBoard.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace zorvy {
namespace {

using namespace goals_testing;

// A quests.db from before the plan columns: goals with its first twelve columns, tasks
// with their first eight, no plan days.
const char* const kOlderSchema[] = {
    "CREATE TABLE goals (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL, title TEXT NOT NULL, "
    "detail TEXT NOT NULL DEFAULT '', category TEXT NOT NULL DEFAULT 'personal', emoji TEXT NOT NULL DEFAULT '🎯', "
    "companion TEXT NOT NULL DEFAULT 'mira', deadline TEXT, status TEXT NOT NULL DEFAULT 'active', "
    "xp_reward INTEGER NOT NULL DEFAULT 100, created_at TEXT NOT NULL, completed_at TEXT)",
    "CREATE TABLE goal_tasks (id INTEGER PRIMARY KEY, goal_id INTEGER NOT NULL, title TEXT NOT NULL, "
    "is_done INTEGER NOT NULL DEFAULT 0, due_at TEXT, order_index INTEGER NOT NULL DEFAULT 0, "
    "xp INTEGER NOT NULL DEFAULT 15, done_at TEXT)",
    "CREATE TABLE player_profiles (user_id INTEGER PRIMARY KEY, xp INTEGER NOT NULL DEFAULT 0, "
    "streak_count INTEGER NOT NULL DEFAULT 0, last_active_date TEXT, coins INTEGER NOT NULL DEFAULT 0)",
    "INSERT INTO goals (id, user_id, title, companion, status, created_at) "
    "VALUES (4, 1, 'Learn Spanish', 'comet', 'active', '2025-01-05T09:00:00.000000+05:00')",
    "INSERT INTO goal_tasks (id, goal_id, title, is_done, order_index, xp) VALUES (7, 4, 'Verbs', 1, 1, 20)",
    "INSERT INTO goal_tasks (id, goal_id, title, is_done, order_index, xp) VALUES (8, 4, 'Nouns', 0, 0, 15)",
    "INSERT INTO player_profiles (user_id, xp, streak_count, last_active_date) VALUES (1, 35, 3, '2025-01-06')",
};

// Every table's definition and every row, as text.
std::string dump(const fs::path& file) {
    // Opens its own connection, so callers close the store first: the text then shows the file as
    // left on disk, not a state still held by a running service.
    SQLiteDatabase db(file.string());
    std::string out;
    // Sorting by name keeps the text independent of the order in which tables were made.
    for (const auto& r : db.query("SELECT sql FROM sqlite_master ORDER BY name"))
        out += SQLiteDatabase::cell(r, "sql").stringValue().value_or("") + "\n";
    // goal_days is not in kOlderSchema, so this needs a file that a QuestService has already
    // opened. On the bare older file SQLite would have no such table to select from.
    for (const char* table : {"goals", "goal_tasks", "goal_days", "player_profiles"})
        for (const auto& r : db.query(std::string("SELECT * FROM ") + table)) {
            for (const auto& c : r.cells()) {
                // Quotes around text keep a stored '5' apart from the integer 5, so a change of a
                // cell's type shows up as well as a change of its value. A cell that is neither
                // text, integer nor NULL is only marked with "?".
                if (auto text = c.stringValue()) out.append("'").append(*text).append("'");
                else if (auto number = c.intValue()) out.append(std::to_string(*number));
                else out.append(c.isNull() ? "NULL" : "?");
                out.append(",");
            }
            out += "\n";
        }
    // SQLite raises schema_version each time the schema changes. Including it catches an opening
    // that rebuilds a table into exactly the same definition, which the text of sqlite_master
    // alone would miss.
    out += "schema " + std::to_string(db.query("PRAGMA schema_version").front().cells().front().intValue().value_or(-1));
    return out;
}

// Writes the older file with plain SQL in the constructor, before a test body runs, so the first
// QuestService a test opens is the one that has to migrate it.
class OlderFileTest : public ::testing::Test {
protected:
    OlderFileTest() {
        fs::create_directories(path.parent_path());
        // The connection is local to the constructor and goes out of scope with it, so it is no
        // longer around when the test opens the store.
        SQLiteDatabase db(path.string());
        for (const char* sql : kOlderSchema) db.execute(sql);
    }
    zorvy::testing::ScopedTimeZone zone{"Asia/Tashkent"};
    zorvy::testing::TempDir tmp;
    // Initialised from tmp, so it must stay declared after it: members are initialised in order of
    // declaration.
    fs::path path = tmp.path() / "quests.db";
    FakeEnvironment env;
};

TEST_F(OlderFileTest, OpeningAddsTheLaterColumnsWithTheirDefaults) {
    // One day after the stored last_active_date of 2025-01-06. With a later clock the streak
    // checked below would count as broken and read 0.
    env.setNow(at("2025-01-07T12:00:00+05:00"));
    {
        // The store lives in an inner block so that it is gone before dump() reads the file.
        QuestService store(path, env);
        const auto goal = store.goal(4);
        ASSERT_TRUE(goal);
        EXPECT_EQ(goal->title, "Learn Spanish");
        EXPECT_EQ(goal->companion, Companion::comet);
        // From here to the current stage, the values belong to columns that the older goals table
        // lacks. The inserted row can't have supplied them, so they show what an old goal gets
        // after opening.
        EXPECT_EQ(goal->timelineDays, 1);
        EXPECT_EQ(goal->minutesPerDay, 30);
        EXPECT_EQ(goal->reminderHour, 9);
        EXPECT_EQ(goal->reminderMinute, 0);
        EXPECT_FALSE(goal->appReminders);
        EXPECT_FALSE(goal->telegramReminders);
        EXPECT_EQ(goal->planningModel, "");
        EXPECT_EQ(goal->currentStage, "");
        ASSERT_EQ(goal->tasks.size(), 2u);
        // Task 7 has order index 1 and task 8 has 0, so "Nouns" comes first although its id is
        // higher.
        EXPECT_EQ(goal->tasks[0].title, "Nouns");  // order index before id
        EXPECT_EQ(goal->tasks[1].dayNumber, 1);
        EXPECT_EQ(goal->tasks[1].detail, "");
        // The old file has tasks but no days, so reading supplies one day that holds them all. Its
        // date is the goal's created_at, taken over as stored with its time and offset.
        ASSERT_EQ(goal->days.size(), 1u);
        EXPECT_EQ(goal->days[0].title, "Milestones");
        EXPECT_EQ(goal->days[0].focus, "Imported from the earlier Goals format");
        EXPECT_EQ(goal->days[0].date, "2025-01-05T09:00:00.000000+05:00");
        EXPECT_EQ(goal->days[0].tasks, goal->tasks);
        EXPECT_EQ(store.profile(1, env.now()).streakCount, 3);  // last active yesterday
    }
    const std::string once = dump(path);
    { QuestService again(path, env); }
    // Opening a second time must leave definitions, rows and the schema counter as they were. A
    // migration that adds columns without first looking for them would fail or change the file
    // here.
    EXPECT_EQ(dump(path), once);
}

TEST(QuestStoreOpening, DefaultFileIsInTheStateFolder) {
    zorvy::testing::TempDir tmp;
    FakeEnvironment env;
    // Neither "deep" nor "state" exists yet, so opening has to make both levels before SQLite can
    // create the file.
    env.set("RERIZ_ODODI_STATE_DIR", (tmp.path() / "deep" / "state").string());
    // Without a path the store takes its place from the environment, here from the state folder
    // variable set above.
    QuestService store(std::nullopt, env);
    EXPECT_EQ(store.databasePath(), tmp.path() / "deep" / "state" / "quests.db");
    EXPECT_TRUE(fs::exists(store.databasePath()));
}

TEST(QuestStoreOpening, AFolderThatCannotBeMadeFails) {
    zorvy::testing::TempDir tmp;
    // A plain file stands where the folder would have to be. The error therefore comes from making
    // the folder, before any database is opened, and reaches the caller as a filesystem_error.
    zorvy::testing::writeFile(tmp.path() / "file", "x");
    EXPECT_THROW(QuestService(tmp.path() / "file" / "quests.db"), fs::filesystem_error);
}

// A quests.db that can't be read is kept aside whole under a dated name, the interface is
// told once where it went, and what can still be read of it is in the new file.
TEST(QuestStoreOpening, ADamagedFileIsKeptAsideToldAndWhatIsReadableKept) {
    // The titles alone come to more than 60,000 bytes (300 times over 200), about 15 pages of 4096
    // bytes. That is enough for damage to hit some goals and spare others.
    constexpr int kGoals = 300;
    // A file whose goals fill many pages.
    const auto makeFile = [&](const fs::path& path) {
        FakeEnvironment env;
        // The store is local to the lambda, so the file is closed before the damage is done to it.
        QuestService store(path, env);
        for (int i = 0; i < kGoals; ++i) {
            NewGoal g;
            g.title = "Goal " + std::to_string(i) + std::string(200, 'x');
            store.createGoal(1, g);
        }
    };
    const auto fileSize = [](const fs::path& p) { return static_cast<std::size_t>(fs::file_size(p)); };
    // someGoalsKept tells the cases where part of the rows can still be read from those where
    // nothing can be recovered.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        bool someGoalsKept;
    };
    // The lambdas that use fileSize capture it by reference, which holds because the cases run
    // inside this same function.
    const Case cases[] = {
        {"cut short", [&](const fs::path& p) { fs::resize_file(p, fileSize(p) / 2); }, true},
        {"a bad header",
         [](const fs::path& p) {
             // A SQLite file starts with a fixed 16-byte signature. The replacement is also
             // exactly 16 characters long, so the size and the rest of the file stay as they were
             // and only the signature is wrong.
             std::string bytes = zorvy::testing::readFile(p);
             bytes.replace(0, 16, "not a database!!");
             zorvy::testing::writeFile(p, bytes);
         },
         false},
        {"a garbage page",
         [&](const fs::path& p) {
             std::string bytes = zorvy::testing::readFile(p);
             // SQLite's default page size. The third page from the end is overwritten with the
             // same number of bytes, so the file keeps its length and the header and earlier pages
             // stay intact.
             const std::size_t page = 4096;
             bytes.replace(bytes.size() - 3 * page, page, std::string(page, '\x5a'));
             zorvy::testing::writeFile(p, bytes);
         },
         true},
        {"a folder",
         [](const fs::path& p) {
             // Puts a folder in the place of the file. The inner folder lets the test see that the
             // whole thing was moved aside with its content.
             fs::remove(p);
             fs::create_directories(p / "inside");
         },
         false},
    };
    for (const auto& c : cases) {
        zorvy::testing::TempDir tmp;
        const fs::path path = tmp.path() / "quests.db";
        makeFile(path);
        c.damage(path);
        // Taken after the damage and before the store opens, so it can be compared with the file
        // kept aside. For the folder it stays empty, which skips that comparison.
        const std::string damagedBytes = fs::is_regular_file(path) ? zorvy::testing::readFile(path) : "";
        (void)DamagedFiles::takeNotices();
        FakeEnvironment env;
        std::unique_ptr<QuestService> store;
        // Held by pointer so that it can be made inside the assertion, used below, and closed by
        // hand before the file is opened again.
        ASSERT_NO_THROW(store = std::make_unique<QuestService>(path, env)) << c.name;
        // The notices are reached through static calls rather than through the store, so they
        // outlast any one store. They were drained just before opening, which makes what is found
        // here belong to this case alone.
        const auto notices = DamagedFiles::takeNotices();
        ASSERT_EQ(notices.size(), 1u) << c.name;
        EXPECT_EQ(notices[0].file, path) << c.name;
        // rfind with position 0 only tries the start of the string, so a result of 0 means "starts
        // with". The dated rest of the name is left unchecked.
        EXPECT_EQ(notices[0].keptAs.filename().string().rfind("quests.db.damaged-", 0), 0u) << c.name;
        // The kept copy must match byte for byte: recovery may read the damaged file but not
        // repair or rewrite it.
        if (!damagedBytes.empty()) EXPECT_EQ(zorvy::testing::readFile(notices[0].keptAs), damagedBytes) << c.name;
        if (std::string(c.name) == "a folder") EXPECT_TRUE(fs::exists(notices[0].keptAs / "inside"));
        const auto goals = store->goals(1);
        // The lower bound shows that goals were rescued; the upper one shows that the damage
        // really cost some. Without it the case could pass with damage that hit nothing of
        // interest.
        if (c.someGoalsKept) {
            EXPECT_GT(goals.size(), 10u) << c.name;
            EXPECT_LT(goals.size(), static_cast<std::size_t>(kGoals)) << c.name;
        } else {
            EXPECT_TRUE(goals.empty()) << c.name;
        }
        for (const auto& g : goals) EXPECT_EQ(g.title.rfind("Goal ", 0), 0u) << c.name;
        // The new file works and is told of no more.
        NewGoal g;
        g.title = "After";
        EXPECT_NO_THROW(store->createGoal(1, g)) << c.name;
        // Closes the new file first, so that the next store opens it from disk as a later start of
        // the program would.
        store.reset();
        QuestService again(path, env);
        EXPECT_TRUE(DamagedFiles::takeNotices().empty()) << c.name;
    }
}

// Writes rows with plain SQL, so a test can store cells of the wrong type or out of range and then
// see what the store makes of them on reading.
class RowRulesTest : public QuestStoreTest {
protected:
    // Both extras are pasted into the statement, so each must start with a comma and they must
    // name as many columns as values. Columns left out take the defaults of the table. The result
    // is used as the new goal's id.
    std::int64_t insertGoal(const std::string& extraColumns = "", const std::string& extraValues = "") {
        return db().execute("INSERT INTO goals (user_id, title, created_at" + extraColumns +
                            ") VALUES (1, 'G', '2026-03-01T08:00:00.000000+05:00'" + extraValues + ")");
    }
    void insertTask(std::int64_t goal, const std::string& columns, const std::string& values) {
        db().execute("INSERT INTO goal_tasks (goal_id, title" + columns + ") VALUES (" + std::to_string(goal) +
                     ", 'T'" + values + ")");
    }
};

TEST_F(RowRulesTest, IllTypedAndUnknownCellsTakeTheirDefaults) {
    // SQLite's INTEGER columns keep what they can't convert without loss, so 'many' stays text and
    // 12.5 stays a real number. Neither reads as an integer: the reward falls back to 100 and the
    // timeline to the number of days.
    const auto id = insertGoal(", status, companion, minutes_per_day, timeline_days, app_reminders, xp_reward",
                               ", 'paused', 'robot', 2, 'many', 2, 12.5");
    // A flag counts as set only by 1, so 2 reads as not done. Day number 0 reads as 1 for a task,
    // which decides under which day it appears below.
    insertTask(id, ", is_done, day_number", ", 2, 0");
    // X'41' is a blob, not the text "A", so this day has no title and gets "Day 1" from its
    // number.
    db().execute("INSERT INTO goal_days (goal_id, day_number, date, title) VALUES (?, 1, 'd1', X'41')", {id});
    db().execute("INSERT INTO goal_days (goal_id, day_number, date) VALUES (?, 0, 'd0')", {id});
    db().execute("INSERT INTO goal_days (goal_id, day_number, date) VALUES (?, 2, 5)", {id});  // integer date kept as text
    db().execute("INSERT INTO goal_days (goal_id, day_number, date) VALUES (?, 3, X'00')", {id});  // no text date

    const auto g = store->goal(id);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->status, GoalStatus::active);
    EXPECT_EQ(g->companion, Companion::mira);
    // The stored 2 is an integer but below the least allowed, so it is raised to 5 and not
    // replaced by the default of 30.
    EXPECT_EQ(g->minutesPerDay, 5);
    EXPECT_FALSE(g->appReminders);
    EXPECT_EQ(g->xpReward, 100);
    ASSERT_EQ(g->tasks.size(), 1u);
    EXPECT_FALSE(g->tasks[0].isDone);
    EXPECT_EQ(g->tasks[0].dayNumber, 1);
    // Four rows were inserted and the one with the blob date is dropped, which leaves days 0, 1
    // and 2 in the order of their numbers.
    ASSERT_EQ(g->days.size(), 3u);
    EXPECT_EQ(g->timelineDays, 3);  // no integer stored: the number of days
    EXPECT_EQ(g->days[0].dayNumber, 0);
    // A day row keeps its number 0, unlike a task. The task stored with 0 has moved to day 1, so
    // day 0 is empty.
    EXPECT_TRUE(g->days[0].tasks.empty());
    EXPECT_EQ(g->days[1].title, "Day 1");
    EXPECT_EQ(g->days[1].tasks.size(), 1u);
    EXPECT_EQ(g->days[2].date, "5");
    for (const auto& d : g->days) EXPECT_EQ(d.goalId, id);
}

TEST_F(RowRulesTest, RowsWithoutTheirRequiredCellsAreNoRecords) {
    const auto id = insertGoal();
    // A blob title is no text, and a task without a title is skipped rather than shown with a
    // made-up one.
    db().execute("INSERT INTO goal_tasks (goal_id, title) VALUES (?, X'41')", {id});
    EXPECT_TRUE(store->goal(id)->tasks.empty());
    EXPECT_TRUE(store->goal(id)->days.empty());  // neither tasks nor days
    EXPECT_EQ(store->goal(id)->timelineDays, 1);

    // SQLite stores 'someone' in the INTEGER column as text, so the row exists but has no usable
    // owner. It reads like an id that isn't there.
    const auto broken = db().execute("INSERT INTO goals (user_id, title, created_at) VALUES ('someone', 'G', 'now')");
    EXPECT_EQ(store->goal(broken), std::nullopt);
    EXPECT_EQ(store->goal(9999), std::nullopt);
    EXPECT_EQ(store->goals(1).size(), 1u);
}

TEST_F(RowRulesTest, DerivedValuesOfGoalsAndDays) {
    Goal empty = handGoal({});
    EXPECT_EQ(empty.progress(), 0.0);
    EXPECT_EQ(empty.planScore(), 0);
    EXPECT_EQ(empty.totalPoints(), 0);
    // With no tasks there are no points to divide, so progress comes from the status: 0 while
    // active and 1 once completed.
    empty = *store->updateGoal(empty.id, statusTo(GoalStatus::completed));
    EXPECT_EQ(empty.progress(), 1.0);

    Goal g = handGoal({10, 10});
    // Points of 0 and -3 both count as 1. That gives 2 in total and 1 completed, hence a score of
    // 50 and a progress of 0.5. Counted as stored, the total would be -3.
    db().execute("UPDATE goal_tasks SET xp = 0 WHERE id = ?", {g.tasks[0].id});
    db().execute("UPDATE goal_tasks SET xp = -3, is_done = 1 WHERE id = ?", {g.tasks[1].id});
    g = *store->goal(g.id);
    EXPECT_EQ(g.totalPoints(), 2);
    EXPECT_EQ(g.completedPoints(), 1);
    EXPECT_EQ(g.doneCount(), 1);
    EXPECT_EQ(g.planScore(), 50);
    EXPECT_EQ(g.progress(), 0.5);
    EXPECT_FALSE(g.days[0].isComplete());
    EXPECT_EQ(g.days[0].score(), 50);

    // Both tasks now hold the largest 64-bit value. The sum stops at that value instead of
    // overflowing.
    db().execute("UPDATE goal_tasks SET xp = 9223372036854775807 WHERE goal_id = ?", {g.id});
    EXPECT_EQ(store->goal(g.id)->totalPoints(), std::numeric_limits<std::int64_t>::max());
}

TEST_F(RowRulesTest, ProfileStreakReadsZeroOnceBroken) {
    const struct {
        const char* lastActive;
        std::int64_t streak;
    } cases[] = {{"2026-03-02", 4}, {"2026-03-01", 4}, {"2026-02-28", 0}, {"someday", 0}};
    for (const auto& c : cases) {
        // User 1 is the primary key, so each turn replaces the row of the one before.
        db().execute("INSERT OR REPLACE INTO player_profiles (user_id, xp, streak_count, last_active_date, coins) "
                     "VALUES (1, 50, 4, ?, 2)",
                     {c.lastActive});
        const auto p = store->profile(1, env.now());
        EXPECT_EQ(p.streakCount, c.streak) << c.lastActive;
        EXPECT_EQ(p.xp, 50);
        EXPECT_EQ(p.coins, 2);
        // Only the streak is adjusted on reading. The date comes back as stored, even when it is
        // no date.
        EXPECT_EQ(p.lastActiveDate, c.lastActive);
    }
    // A user without a row gets a profile of zeros, and after this read the row exists in the
    // table, as the count below shows.
    EXPECT_EQ(store->profile(2, env.now()), (PlayerProfile{2, 0, 0, std::nullopt, 0}));
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM player_profiles WHERE user_id = 2"), 1);
}

TEST_F(RowRulesTest, GoalsAreListedByStatusDeadlineAndAge) {
    auto make = [&](const char* title, std::optional<std::string> deadline, GoalStatus status, std::int64_t user = 1) {
        NewGoal g;
        g.title = title;
        g.deadline = std::move(deadline);
        const auto id = store->createGoal(user, g).id;
        store->updateGoal(id, statusTo(status));
        return id;
    };
    // The goals are made in an order unlike the expected one, so a list in order of insertion,
    // forwards or backwards, would fail.
    make("archived", "2026-01-01", GoalStatus::archived);
    make("done late", "2026-09-01", GoalStatus::completed);
    make("active none older", std::nullopt, GoalStatus::active);
    make("done early", "2026-04-01", GoalStatus::completed);
    make("active late", "2026-06-01", GoalStatus::active);
    make("active none newer", std::nullopt, GoalStatus::active);
    make("active early", "2026-05-01", GoalStatus::active);
    make("someone else's", "2026-01-01", GoalStatus::active, 2);

    auto titles = [&](bool archived) {
        std::vector<std::string> out;
        for (const auto& g : store->goals(1, archived)) out.push_back(g.title);
        return out;
    };
    // Active goals come before completed ones. Within a status the nearest deadline is first,
    // goals without one follow, and of those the one made later leads.
    const std::vector<std::string> open = {"active early", "active late", "active none newer", "active none older",
                                           "done early", "done late"};
    EXPECT_EQ(titles(false), open);
    auto all = open;
    // Archived goals appear only when asked for, and then last, although this one has the earliest
    // deadline of user 1.
    all.push_back("archived");
    EXPECT_EQ(titles(true), all);
    // The list and the single read must build equal goals, with tasks and days included in the
    // comparison.
    for (const auto& g : store->goals(1, true)) EXPECT_EQ(g, *store->goal(g.id));
}

}  // namespace
}  // namespace zorvy
