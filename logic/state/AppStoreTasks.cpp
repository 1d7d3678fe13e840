/*
 * Keeps task rows and turns them into TaskRecord values and JSON. Statuses are stored as text
 * through rawValue and read back through taskStatusFromRawValue; parameters, preview and result
 * are stored as JSON text and parsed on request. A task is created with a status, then changed
 * through updateTask, which touches only the fields it is given. A task without a user is shared:
 * every listing includes it, subject to the limit.
 */
#include "state/AppStore.h"

#include "common/Text.h"

#include <stdexcept>

namespace zorvy {

// These texts are stored in the table, and resetOrphanedRunningTasks also spells "running" and
// "failed" in its SQL, so a change here has to cover old rows and those statements.
std::string_view rawValue(TaskStatus status) {
    switch (status) {
    case TaskStatus::proposed:
        return "proposed";
    case TaskStatus::running:
        return "running";
    case TaskStatus::completed:
        return "completed";
    case TaskStatus::failed:
        return "failed";
    case TaskStatus::denied:
        return "denied";
    }
    // Reached only for a value outside the enum; it gives the same status that taskRecord falls
    // back to.
    return "proposed";
}

std::optional<TaskStatus> taskStatusFromRawValue(std::string_view text) {
    // Searching through rawValue keeps each spelling in one place, but a status missing from
    // allTaskStatuses would never be recognised.
    for (TaskStatus status : allTaskStatuses)
        if (rawValue(status) == text) return status;
    return std::nullopt;
}

// The text is parsed anew on each call, so a caller that needs several members should keep the
// returned value.
Json TaskRecord::parameters() const { return JSONText::parseObject(parametersJSON); }
Json TaskRecord::preview() const { return JSONText::parseObject(previewJSON); }
Json TaskRecord::result() const { return JSONText::parseObject(resultJSON); }

Json TaskRecord::asDictionary() const {
    return Json{
        {"id", id},
        {"action", action},
        {"user_id", userId ? Json(*userId) : Json(nullptr)},
        {"parameters", parameters()},
        {"preview", preview()},
        {"result", result()},
        {"status", std::string(rawValue(status))},
        {"error", error},
        {"request_source", requestSource},
        {"created_at", createdAt},
        {"updated_at", updatedAt},
    };
}

TaskRecord AppStore::taskRecord(const SQLiteDatabase::Row& row) {
    TaskRecord task;
    task.id = SQLiteDatabase::cell(row, "id").intValue().value_or(0);
    task.action = SQLiteDatabase::cell(row, "action").stringValue().value_or("");
    // No fallback here: an empty optional means the task has no user, whereas 0 would look like a
    // user id.
    task.userId = SQLiteDatabase::cell(row, "user_id").intValue();
    task.parametersJSON = SQLiteDatabase::cell(row, "parameters").stringValue().value_or("{}");
    task.previewJSON = SQLiteDatabase::cell(row, "preview").stringValue().value_or("{}");
    const auto status = SQLiteDatabase::cell(row, "status").stringValue();
    // Missing and unknown status texts both become proposed, so such a row loads instead of
    // failing.
    task.status = (status ? taskStatusFromRawValue(*status) : std::nullopt).value_or(TaskStatus::proposed);
    task.resultJSON = SQLiteDatabase::cell(row, "result").stringValue().value_or("{}");
    task.error = SQLiteDatabase::cell(row, "error").stringValue().value_or("");
    task.requestSource = SQLiteDatabase::cell(row, "request_source").stringValue().value_or("user_prompt");
    task.createdAt = SQLiteDatabase::cell(row, "created_at").stringValue().value_or("");
    task.updatedAt = SQLiteDatabase::cell(row, "updated_at").stringValue().value_or("");
    return task;
}

std::optional<TaskRecord> AppStore::task(std::int64_t id) const {
    const auto rows = database_->query("SELECT * FROM tasks WHERE id = ?", {id});
    if (rows.empty()) return std::nullopt;
    return taskRecord(rows.front());
}

// With a user, lists that user's tasks and the shared ones; without, only the shared ones. The
// limit is passed on unchanged, and SQLite takes a negative one as no limit.
std::vector<TaskRecord> AppStore::tasks(std::optional<std::int64_t> userId, std::int64_t limit) const {
    // Newest created first by instant; equal instants by insertion, newest first.
    const auto rows =
        userId ? database_->query("SELECT * FROM tasks WHERE user_id IS NULL OR user_id = ? "
                                  "ORDER BY stored_instant(created_at) DESC, id DESC LIMIT ?",
                                  {*userId, limit})
               : database_->query("SELECT * FROM tasks WHERE user_id IS NULL "
                                  "ORDER BY stored_instant(created_at) DESC, id DESC LIMIT ?",
                                  {limit});
    std::vector<TaskRecord> result;
    result.reserve(rows.size());
    for (const auto& row : rows) result.push_back(taskRecord(row));
    return result;
}

bool AppStore::hasTask(const std::vector<TaskStatus>& statuses, std::optional<std::int64_t> excludingId) const {
    // No task can have a status from an empty list, so the query is skipped.
    if (statuses.empty()) return false;
    // One placeholder per status: two statuses give "IN (?, ?)". The values must follow in the
    // same order, statuses first and the excluded id after them.
    std::vector<std::string> marks(statuses.size(), "?");
    std::string sql = "SELECT 1 FROM tasks WHERE status IN (" + text::join(marks, ", ") + ")";
    std::vector<SQLiteDatabase::Value> values;
    for (TaskStatus status : statuses) values.emplace_back(rawValue(status));
    if (excludingId) {
        sql += " AND id != ?";
        values.emplace_back(*excludingId);
    }
    sql += " LIMIT 1";
    return !database_->query(sql, values).empty();
}

TaskRecord AppStore::createTask(const std::string& action, const Json& parameters, const Json& preview,
                                TaskStatus status, const std::string& requestSource,
                                std::optional<std::int64_t> userId) {
    // Taken once, so a new task has equal creation and update times.
    const std::string time = now();
    return database_->transaction([&] {
        const std::int64_t id = database_->execute(
            "INSERT INTO tasks (action, user_id, parameters, preview, status, result, error, request_source, "
            "created_at, updated_at) VALUES (?, ?, ?, ?, ?, '{}', '', ?, ?, ?)",
            {action, userId, JSONText::encode(parameters), JSONText::encode(preview), rawValue(status), requestSource,
             time, time});
        // Reading the row back gives the caller exactly what later reads will return. The id comes
        // from the insert's return value.
        auto created = task(id);
        if (!created) throw std::runtime_error("The new task could not be read back");
        return std::move(*created);
    });
}

// An absent argument leaves its column alone. An empty error string is a value, so it clears the
// stored error.
void AppStore::updateTask(std::int64_t id, std::optional<TaskStatus> status, const std::optional<Json>& result,
                          const std::optional<std::string>& error) {
    // updated_at is always set, so the list is never empty and each further part can start with a
    // comma. A status and an error give "updated_at = ?, status = ?, error = ?".
    std::string assignments = "updated_at = ?";
    std::vector<SQLiteDatabase::Value> values{now()};
    if (status) {
        assignments += ", status = ?";
        values.emplace_back(rawValue(*status));
    }
    if (result) {
        assignments += ", result = ?";
        values.emplace_back(JSONText::encode(*result));
    }
    if (error) {
        assignments += ", error = ?";
        values.emplace_back(*error);
    }
    // The id goes in last because its placeholder stands after all assignments.
    values.emplace_back(id);
    database_->execute("UPDATE tasks SET " + assignments + " WHERE id = ?", values);
}

// Marks every running task as failed and returns how many there were. It cannot tell live tasks
// from abandoned ones, so it must run before any task is started.
std::int64_t AppStore::resetOrphanedRunningTasks() {
    return database_->transaction([&] {
        // Count and update share a transaction, so the returned number matches the rows changed.
        const auto rows = database_->query("SELECT COUNT(*) AS n FROM tasks WHERE status = 'running'");
        const std::int64_t count = rows.empty() ? 0 : SQLiteDatabase::cell(rows.front(), "n").intValue().value_or(0);
        if (count < 1) return count;
        database_->execute(
            "UPDATE tasks SET status = 'failed', error = ?, updated_at = ? WHERE status = 'running'",
            {"The app was closed while this task was running.", now()});
        return count;
    });
}

}  // namespace zorvy
