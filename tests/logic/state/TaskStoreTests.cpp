/*
 * Exercises the task table of the app store: creating, reading back, listing per user, searching
 * by status, updating and failing tasks left running. The tests go through `store` and compare
 * whole records where they can; a state that the store would not write itself is put in with SQL
 * through `db()`. `tick()` comes before writes whose timestamps are compared or sorted.
 */
#include "AppStoreFixture.h"

#include "common/AgentDate.h"

using namespace zorvy;
using zorvy::testing::AppStoreTest;

namespace {

class TaskStoreTest : public AppStoreTest {
protected:
    // Ticks before the insert, so that the newest-first order of tasks made in a row does not rest
    // on equal timestamps.
    TaskRecord create(std::optional<std::int64_t> userId, TaskStatus status = TaskStatus::proposed) {
        tick();
        return store->createTask("move_file", {{"path", "/tmp/a"}}, {{"title", "Move"}}, status, "user_prompt", userId);
    }
    // Keeps the order of the records, so one comparison checks both which tasks are listed and how
    // they are sorted.
    static std::vector<std::int64_t> ids(const std::vector<TaskRecord>& tasks) {
        std::vector<std::int64_t> out;
        for (const auto& t : tasks) out.push_back(t.id);
        return out;
    }
};

}  // namespace

TEST(TaskStatus, RawValues) {
    // A status in allTaskStatuses whose text cannot be parsed back fails here.
    for (TaskStatus status : allTaskStatuses) EXPECT_EQ(taskStatusFromRawValue(rawValue(status)), status);
    EXPECT_EQ(rawValue(TaskStatus::denied), "denied");
    // Matching is case-sensitive, and unknown or empty text gives no status. The fallback to a
    // default is made when a row is read, see MistypedColumnsReadAsDefaults.
    EXPECT_EQ(taskStatusFromRawValue("Running"), std::nullopt);
    EXPECT_EQ(taskStatusFromRawValue(""), std::nullopt);
}

TEST_F(TaskStoreTest, CreateStoresTheTaskAndReadsItBack) {
    const auto task = store->createTask("move_file", {{"b", 2}, {"a", 1}}, {{"title", "Move"}}, TaskStatus::proposed,
                                        "user_prompt", std::nullopt);
    EXPECT_GT(task.id, 0);
    // The keys went in as b, a and are stored sorted.
    EXPECT_EQ(task.parametersJSON, R"({"a":1,"b":2})");
    EXPECT_EQ(task.preview(), (Json{{"title", "Move"}}));
    EXPECT_EQ(task.resultJSON, "{}");
    EXPECT_EQ(task.error, "");
    EXPECT_EQ(task.userId, std::nullopt);
    EXPECT_EQ(task.createdAt, task.updatedAt);
    EXPECT_EQ(store->task(task.id), task);
    EXPECT_EQ(store->task(task.id + 100), std::nullopt);

    const Json dictionary = task.asDictionary();
    // A changed number of keys fails here. A missing user is a null entry, not an absent key.
    EXPECT_EQ(dictionary.size(), 11u);
    EXPECT_TRUE(dictionary["user_id"].is_null());
    EXPECT_EQ(dictionary["status"], "proposed");
    EXPECT_EQ(dictionary["parameters"], (Json{{"a", 1}, {"b", 2}}));

    // A value that is not a JSON object is stored as "{}".
    EXPECT_EQ(store->createTask("x", Json("plain"), Json::array(), TaskStatus::proposed, "user_prompt", 7)
                  .parametersJSON,
              "{}");
}

TEST_F(TaskStoreTest, ListingShowsSharedTasksAndTheUsersNewestFirst) {
    const auto shared = create(std::nullopt);
    const auto mine = create(7);
    const auto theirs = create(8);
    const auto mineLater = create(7);
    // Without a user only shared tasks are listed; a user sees those and their own.
    EXPECT_EQ(ids(store->tasks(std::nullopt, 100)), (std::vector<std::int64_t>{shared.id}));
    EXPECT_EQ(ids(store->tasks(7, 100)), (std::vector<std::int64_t>{mineLater.id, mine.id, shared.id}));
    EXPECT_EQ(ids(store->tasks(8, 100)), (std::vector<std::int64_t>{theirs.id, shared.id}));
    // User 7 sees three tasks: a limit of 0 gives none, 2 cuts the list, and a negative one sets
    // no limit.
    EXPECT_TRUE(store->tasks(7, 0).empty());
    EXPECT_EQ(store->tasks(7, 2).size(), 2u);
    EXPECT_EQ(store->tasks(7, -1).size(), 3u);
}

TEST_F(TaskStoreTest, ListingOrdersByInstantAcrossOffsets) {
    const auto first = create(7);
    const auto second = create(7);
    // 15:00 at +05:00 is 10:00 UTC, and 07:00 at -04:00 is 11:00 UTC, so the second task is newer
    // although its text sorts lower.
    db().execute("UPDATE tasks SET created_at = '2026-06-01T15:00:00.000000+05:00' WHERE id = ?", {first.id});
    db().execute("UPDATE tasks SET created_at = '2026-06-01T07:00:00.000000-04:00' WHERE id = ?", {second.id});
    EXPECT_EQ(ids(store->tasks(7, 1)), (std::vector<std::int64_t>{second.id}));
}

TEST_F(TaskStoreTest, HasTaskLooksForOtherTasksWithTheStatuses) {
    EXPECT_FALSE(store->hasTask({}, std::nullopt));
    const auto running = create(7, TaskStatus::running);
    EXPECT_TRUE(store->hasTask({TaskStatus::running}, std::nullopt));
    // The second argument leaves one task out, so a running task does not find itself.
    EXPECT_FALSE(store->hasTask({TaskStatus::running}, running.id));
    EXPECT_FALSE(store->hasTask({TaskStatus::proposed, TaskStatus::completed}, std::nullopt));
    create(8, TaskStatus::running);
    EXPECT_TRUE(store->hasTask({TaskStatus::proposed, TaskStatus::running}, running.id));
    EXPECT_FALSE(store->hasTask({}, std::nullopt));
}

TEST_F(TaskStoreTest, UpdateChangesOnlyTheGivenFields) {
    const auto task = create(7);
    tick();
    // Even an empty update moves updatedAt. Putting the old value back lets one comparison show
    // that nothing else changed.
    store->updateTask(task.id, std::nullopt, std::nullopt, std::nullopt);
    auto after = store->task(task.id).value();
    EXPECT_GT(AgentDate::parse(after.updatedAt), AgentDate::parse(task.updatedAt));
    after.updatedAt = task.updatedAt;
    EXPECT_EQ(after, task);

    store->updateTask(task.id, TaskStatus::completed, Json{{"moved", true}}, std::string("none"));
    after = store->task(task.id).value();
    EXPECT_EQ(after.status, TaskStatus::completed);
    EXPECT_EQ(after.result(), (Json{{"moved", true}}));
    EXPECT_EQ(after.error, "none");
    EXPECT_EQ(after.createdAt, task.createdAt);

    store->updateTask(task.id + 100, TaskStatus::failed, std::nullopt, std::nullopt);  // no such task: no error
}

TEST_F(TaskStoreTest, MistypedColumnsReadAsDefaults) {
    const auto task = create(7);
    // Neither text names a status, so both read as proposed.
    for (const char* status : {"paused", ""}) {
        db().execute("UPDATE tasks SET status = ?, request_source = X'00', parameters = 5 WHERE id = ?",
                     {status, task.id});
        const auto read = store->task(task.id).value();
        EXPECT_EQ(read.status, TaskStatus::proposed) << status;
        EXPECT_EQ(read.requestSource, "user_prompt");
        EXPECT_TRUE(read.parameters().empty());
    }
}

TEST_F(TaskStoreTest, ResetOrphanedRunningTasksFailsEachRunningTask) {
    const auto proposed = create(7);
    // The return value counts the tasks changed: 0 with only a proposed one, then 3.
    EXPECT_EQ(store->resetOrphanedRunningTasks(), 0);
    EXPECT_EQ(store->task(proposed.id), proposed);

    std::vector<TaskRecord> running;
    for (int i = 0; i < 3; ++i) running.push_back(create(7, TaskStatus::running));
    EXPECT_EQ(store->resetOrphanedRunningTasks(), 3);
    for (const auto& task : running) {
        const auto after = store->task(task.id).value();
        EXPECT_EQ(after.status, TaskStatus::failed);
        EXPECT_EQ(after.error, "The app was closed while this task was running.");
    }
    EXPECT_EQ(store->task(proposed.id), proposed);
}
