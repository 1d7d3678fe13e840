// Opening quests.db, its schema and column additions, and the rules that turn stored rows
// into goals, tasks, days and profiles.
#include "goals/QuestService.h"

#include "common/AgentSettings.h"
#include "common/DamagedFiles.h"
#include "common/Text.h"
#include "goals/LocalCalendar.h"
#include "goals/QuestsChanged.h"
#include "state/SQLiteSalvage.h"

#include <algorithm>
#include <unordered_map>

namespace zorvy {

namespace fs = std::filesystem;
using Row = SQLiteDatabase::Row;
using Value = SQLiteDatabase::Value;

namespace {

// Columns added after a table's first version, in table order, with their definitions.
struct LaterColumn {
    // Both texts are pasted into an ALTER TABLE statement, which takes no bound parameters, so
    // they must stay constants of the program.
    const char* name;
    // SQLite adds a NOT NULL column to an existing table only when the definition has a default
    // that is not NULL.
    const char* definition;
};

// These columns are absent from the CREATE TABLE text in openSchema, so a new file gets them by
// the same route as an older one. Rows already present take the defaults, for example 30 minutes
// per day and both reminder flags off.
constexpr LaterColumn kLaterGoalColumns[] = {
    {"timeline_days", "INTEGER NOT NULL DEFAULT 1"},   {"current_stage", "TEXT NOT NULL DEFAULT ''"},
    {"minutes_per_day", "INTEGER NOT NULL DEFAULT 30"}, {"reminder_hour", "INTEGER NOT NULL DEFAULT 9"},
    {"reminder_minute", "INTEGER NOT NULL DEFAULT 0"},  {"app_reminders", "INTEGER NOT NULL DEFAULT 0"},
    {"telegram_reminders", "INTEGER NOT NULL DEFAULT 0"}, {"planning_model", "TEXT NOT NULL DEFAULT ''"},
};

// Tasks stored before these columns existed land on day 1.
constexpr LaterColumn kLaterTaskColumns[] = {
    {"day_number", "INTEGER NOT NULL DEFAULT 1"},
    {"detail", "TEXT NOT NULL DEFAULT ''"},
    {"target", "TEXT NOT NULL DEFAULT ''"},
};

// Adds only the columns the table lacks, so running it at every opening changes nothing once they
// are there. The array size is deduced from the list, which can grow without other edits.
template <std::size_t N>
void addMissingColumns(SQLiteDatabase& db, const char* table, const LaterColumn (&columns)[N]) {
    std::vector<std::string> present;
    for (const auto& row : db.query(std::string("PRAGMA table_info(") + table + ")"))
        if (auto name = SQLiteDatabase::cell(row, "name").stringValue()) present.push_back(*name);
    for (const auto& column : columns)
        if (std::find(present.begin(), present.end(), column.name) == present.end())
            db.execute(std::string("ALTER TABLE ") + table + " ADD COLUMN " + column.name + " " + column.definition);
}

// Where each column stands in the rows of one result (every row of a result has the same
// columns), so each cell is found once per result rather than by name in every row.
class Columns {
public:
    // The index for a column the result lacks; cellAt turns it into a NULL cell, so the reader's
    // fallback applies.
    static constexpr int none = -1;
    explicit Columns(const std::vector<Row>& rows) {
        // The names are borrowed from the first row, so the rows must outlive this object. An
        // empty result leaves the pointer null and each lookup gives none.
        if (!rows.empty()) names_ = &rows.front().names();
    }
    explicit Columns(const Row& row) : names_(&row.names()) {}
    int operator[](std::string_view column) const {
        if (!names_) return none;
        for (std::size_t i = 0; i < names_->size(); ++i)
            if ((*names_)[i] == column) return static_cast<int>(i);
        return none;
    }

private:
    const std::vector<std::string>* names_ = nullptr;
};

const Value& cellAt(const Row& row, int index) {
    // Static, because a reference to it is returned and must stay valid after the call.
    static const Value null;
    return index < 0 || static_cast<std::size_t>(index) >= row.size() ? null : row.cells()[static_cast<std::size_t>(index)];
}

std::optional<std::int64_t> intAt(const Row& row, int index) { return cellAt(row, index).intValue(); }
std::optional<std::string> textAt(const Row& row, int index) { return cellAt(row, index).stringValue(); }
// The fallback replaces a cell without a text value; an empty text is a value and is kept.
std::string textOr(const Row& row, int index, std::string fallback) {
    auto v = textAt(row, index);
    return v ? std::move(*v) : std::move(fallback);
}
std::int64_t intOr(const Row& row, int index, std::int64_t fallback) { return intAt(row, index).value_or(fallback); }
// Only the integer 1 counts as set; a missing cell or another number is false.
bool flagAt(const Row& row, int index) { return intAt(row, index) == 1; }

std::optional<std::int64_t> intCell(const Row& row, std::string_view column) {
    return SQLiteDatabase::cell(row, column).intValue();
}
std::optional<std::string> textCell(const Row& row, std::string_view column) {
    return SQLiteDatabase::cell(row, column).stringValue();
}

// Holds plain positions and no reference to the names, so it can be built from a temporary Columns
// and used for each row of that result.
struct TaskColumns {
    int id, title, isDone, dueAt, orderIndex, xp, doneAt, dayNumber, detail, target;
    explicit TaskColumns(const Columns& c)
        : id(c["id"]), title(c["title"]), isDone(c["is_done"]), dueAt(c["due_at"]), orderIndex(c["order_index"]),
          xp(c["xp"]), doneAt(c["done_at"]), dayNumber(c["day_number"]), detail(c["detail"]), target(c["target"]) {}
};

struct DayColumns {
    int dayNumber, date, title, focus;
    explicit DayColumns(const Columns& c)
        : dayNumber(c["day_number"]), date(c["date"]), title(c["title"]), focus(c["focus"]) {}
};

// The task rule: nothing for a row without an integer id or a text title.
std::optional<QuestTask> taskFrom(const Row& row, const TaskColumns& c, std::int64_t goalId) {
    auto id = intAt(row, c.id);
    auto title = textAt(row, c.title);
    if (!id || !title) return std::nullopt;
    QuestTask t;
    t.id = *id;
    t.goalId = goalId;
    t.title = std::move(*title);
    t.isDone = flagAt(row, c.isDone);
    t.dueAt = textAt(row, c.dueAt);
    t.orderIndex = intOr(row, c.orderIndex, 0);
    t.xp = intOr(row, c.xp, 15);
    t.doneAt = textAt(row, c.doneAt);
    // Brings 0 and negative numbers up to 1, the first day of a plan.
    t.dayNumber = std::max<std::int64_t>(1, intOr(row, c.dayNumber, 1));
    t.detail = textOr(row, c.detail, "");
    t.target = textOr(row, c.target, "");
    return t;
}

// The day rule: nothing for a row without an integer day number or a text date. `tasksOfDay`
// maps a day number to the positions of its tasks in `tasks`.
std::optional<GoalDay> dayFrom(const Row& row, const DayColumns& c, std::int64_t goalId,
                               const std::vector<QuestTask>& tasks,
                               const std::unordered_map<std::int64_t, std::vector<std::size_t>>& tasksOfDay) {
    auto number = intAt(row, c.dayNumber);
    auto date = textAt(row, c.date);
    if (!number || !date) return std::nullopt;
    GoalDay d;
    d.goalId = goalId;
    d.dayNumber = *number;
    d.date = std::move(*date);
    // Only a missing title gets the numbered one; the column's default, an empty text, stays
    // empty.
    d.title = textOr(row, c.title, "Day " + std::to_string(*number));
    d.focus = textOr(row, c.focus, "");
    if (auto it = tasksOfDay.find(d.dayNumber); it != tasksOfDay.end()) {
        d.tasks.reserve(it->second.size());
        // The day receives copies, so a later change to a task in the goal's own list does not
        // show in its day.
        for (std::size_t i : it->second) d.tasks.push_back(tasks[i]);
    }
    return d;
}

// The goal rule over one goal row and its task and day rows (each already in their order;
// `taskColumns` and `dayColumns` locate the cells of those rows).
std::optional<Goal> goalFrom(const Row& row, std::int64_t id, const std::vector<const Row*>& taskRows,
                             const TaskColumns& taskColumns, const std::vector<const Row*>& dayRows,
                             const DayColumns& dayColumns) {
    auto userId = intCell(row, "user_id");
    auto title = textCell(row, "title");
    auto createdAt = textCell(row, "created_at");
    // Without an owner, a title and a creation time the row is no goal; the other cells have
    // fallbacks.
    if (!userId || !title || !createdAt) return std::nullopt;

    Goal g;
    g.id = id;
    g.userId = *userId;
    g.title = std::move(*title);
    g.createdAt = std::move(*createdAt);
    g.tasks.reserve(taskRows.size());
    // Holds positions rather than pointers, which stay right however the task list is stored.
    std::unordered_map<std::int64_t, std::vector<std::size_t>> tasksOfDay;
    for (const Row* r : taskRows)
        if (auto t = taskFrom(*r, taskColumns, id)) {
            // The list's size before the push is the position the task is about to take, so this
            // line has to come first.
            tasksOfDay[t->dayNumber].push_back(g.tasks.size());
            g.tasks.push_back(std::move(*t));
        }
    g.days.reserve(dayRows.size());
    // Runs after all tasks are read, since each day picks its tasks from the finished list. A task
    // whose day has no row stays in the goal's list only.
    for (const Row* r : dayRows)
        if (auto d = dayFrom(*r, dayColumns, id, g.tasks, tasksOfDay)) g.days.push_back(std::move(*d));
    // A goal with tasks but no day rows gets one day holding them all, dated by the goal's
    // creation, so code that walks the days still finds them. A goal with neither keeps an empty
    // list.
    if (g.days.empty() && !g.tasks.empty()) {
        GoalDay only;
        only.goalId = id;
        only.dayNumber = 1;
        only.date = g.createdAt;
        only.title = "Milestones";
        only.focus = "Imported from the earlier Goals format";
        only.tasks = g.tasks;
        g.days.push_back(std::move(only));
    }
    const Columns c(row);
    g.detail = textOr(row, c["detail"], "");
    g.category = textOr(row, c["category"], "personal");
    g.emoji = textOr(row, c["emoji"], "🎯");
    // An unknown or missing companion reads as mira, the default of the column.
    g.companion = Companions::fromId(textOr(row, c["companion"], "")).value_or(Companion::mira);
    g.deadline = textAt(row, c["deadline"]);
    // A status text that is not recognized reads as active, so the goal stays usable.
    g.status = goalStatusFromText(textOr(row, c["status"], "")).value_or(GoalStatus::active);
    g.xpReward = intOr(row, c["xp_reward"], 100);
    g.completedAt = textAt(row, c["completed_at"]);
    // The fallback counts days after the substitute day above was added. The result is at least 1,
    // also for a goal without days.
    g.timelineDays = std::max<std::int64_t>(
        1, intAt(row, c["timeline_days"]).value_or(static_cast<std::int64_t>(g.days.size())));
    g.currentStage = textOr(row, c["current_stage"], "");
    auto minutes = intAt(row, c["minutes_per_day"]);
    // A missing value means 30, while a stored one is raised to at least 5: 0 becomes 5 and 45
    // stays 45.
    g.minutesPerDay = minutes ? std::max<std::int64_t>(5, *minutes) : 30;
    g.reminderHour = intOr(row, c["reminder_hour"], 9);
    g.reminderMinute = intOr(row, c["reminder_minute"], 0);
    g.appReminders = flagAt(row, c["app_reminders"]);
    g.telegramReminders = flagAt(row, c["telegram_reminders"]);
    g.planningModel = textOr(row, c["planning_model"], "");
    return g;
}

// The pointers are valid only while the vector of rows lives unchanged. goalFrom takes pointers so
// that goals() can group rows by goal without copying them.
std::vector<const Row*> pointers(const std::vector<Row>& rows) {
    std::vector<const Row*> out;
    out.reserve(rows.size());
    for (const auto& r : rows) out.push_back(&r);
    return out;
}

}  // namespace

// Opens the store, by default quests.db in the state folder, and recovers from a damaged file: set
// it aside, open a new one, then copy over what can be read.
QuestService::QuestService(std::optional<fs::path> databasePath, const Environment& env)
    : databasePath_(databasePath ? std::move(*databasePath) : AgentPaths::defaults(env).stateDirectory / "quests.db"),
      env_(env) {
    // SQLite creates a missing file but not a missing folder, so the folder has to be there before
    // opening.
    if (databasePath_.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(databasePath_.parent_path(), ec);
        if (ec) throw fs::filesystem_error("could not create folder", databasePath_.parent_path(), ec);
    }
    // A damaged file is kept whole under a dated name (with its journal files, so none is
    // replayed into the new file), what can still be read of it is copied into a new one, and
    // the interface is told (DamagedFiles).
    const std::vector<const char*> journals{"-wal", "-shm", "-journal"};
    std::optional<fs::path> damaged;
    std::error_code ec;
    // These two cases are settled before SQLite opens the path.
    if (fs::is_directory(databasePath_, ec) || SQLiteDatabase::isCutShort(databasePath_))
        damaged = DamagedFiles::setAside(databasePath_, env_.now(), journals).keptAs;
    try {
        openChecked();
    } catch (const SQLiteDatabase::SQLiteError& error) {
        // Other failures are passed on and leave the file where it is, as only damage justifies
        // replacing it.
        if (!error.meansDamagedFile()) throw;
        // The connection is closed before its file is moved away.
        database_.reset();
        damaged = DamagedFiles::setAside(databasePath_, env_.now(), journals).keptAs;
        // This second attempt is not guarded: if the new file cannot be opened either, the
        // constructor throws.
        openChecked();
    }
    // Comes last because the rows are copied into tables that openChecked has just created.
    if (damaged) salvage(*damaged);
}

// Opens the file, brings its schema up to date and checks it. When it throws, database_ may
// already hold the connection, which is why the constructor resets it.
void QuestService::openChecked() {
    database_ = std::make_unique<SQLiteDatabase>(databasePath_.string());
    openSchema();
    // A page the schema did not need may still be damaged: every page is looked at once.
    const auto rows = database_->query("PRAGMA quick_check(1)");
    // SQLite answers a single "ok" for a sound file. Anything else is raised as damage, so the
    // constructor handles it like damage met while opening.
    if (rows.empty() || rows.front().cells().empty() || rows.front().cells().front().stringValue() != "ok")
        throw SQLiteDatabase::SQLiteError::damagedFile("PRAGMA quick_check(1)");
}

void QuestService::salvage(const fs::path& kept) {
    // The goals tables, in the order their rows are copied; a damaged page costs only the
    // rows on it.
    sqliteSalvage::copyReadableRows(*database_, kept, {"goals", "goal_tasks", "goal_days", "player_profiles"});
}

QuestService::~QuestService() = default;

void QuestService::openSchema() {
    // One immediate transaction, so two stores opening an older file at once cannot both add
    // a column, and a failed addition is an error instead of a silently missing column.
    database_->transaction([&] {
        // Leaves an existing table as it is, even one with fewer columns, so upgrading an older
        // file is the work of the call after it. That call needs the table to exist, hence this
        // order.
        database_->execute(
            "CREATE TABLE IF NOT EXISTS goals (\n"
            "    id INTEGER PRIMARY KEY,\n"
            "    user_id INTEGER NOT NULL,\n"
            "    title TEXT NOT NULL,\n"
            "    detail TEXT NOT NULL DEFAULT '',\n"
            "    category TEXT NOT NULL DEFAULT 'personal',\n"
            "    emoji TEXT NOT NULL DEFAULT '🎯',\n"
            "    companion TEXT NOT NULL DEFAULT 'mira',\n"
            "    deadline TEXT,\n"
            "    status TEXT NOT NULL DEFAULT 'active',\n"
            "    xp_reward INTEGER NOT NULL DEFAULT 100,\n"
            "    created_at TEXT NOT NULL,\n"
            "    completed_at TEXT\n"
            ")");
        addMissingColumns(*database_, "goals", kLaterGoalColumns);
        database_->execute(
            "CREATE TABLE IF NOT EXISTS goal_tasks (\n"
            "    id INTEGER PRIMARY KEY,\n"
            "    goal_id INTEGER NOT NULL,\n"
            "    title TEXT NOT NULL,\n"
            "    is_done INTEGER NOT NULL DEFAULT 0,\n"
            "    due_at TEXT,\n"
            "    order_index INTEGER NOT NULL DEFAULT 0,\n"
            "    xp INTEGER NOT NULL DEFAULT 15,\n"
            "    done_at TEXT\n"
            ")");
        addMissingColumns(*database_, "goal_tasks", kLaterTaskColumns);
        // The paired key allows one row per day number within a goal.
        database_->execute(
            "CREATE TABLE IF NOT EXISTS goal_days (\n"
            "    goal_id INTEGER NOT NULL,\n"
            "    day_number INTEGER NOT NULL,\n"
            "    date TEXT NOT NULL,\n"
            "    title TEXT NOT NULL DEFAULT '',\n"
            "    focus TEXT NOT NULL DEFAULT '',\n"
            "    PRIMARY KEY (goal_id, day_number)\n"
            ")");
        // Everything but the user has a default or may be NULL, which lets profile() insert a row
        // from the user id alone.
        database_->execute(
            "CREATE TABLE IF NOT EXISTS player_profiles (\n"
            "    user_id INTEGER PRIMARY KEY,\n"
            "    xp INTEGER NOT NULL DEFAULT 0,\n"
            "    streak_count INTEGER NOT NULL DEFAULT 0,\n"
            "    last_active_date TEXT,\n"
            "    coins INTEGER NOT NULL DEFAULT 0\n"
            ")");
    });
}

std::string QuestService::nowText() const { return AgentDate::isoString(env_.now()); }

// Uses the zone the host has at the time of the call, so the same instant can give another day
// after the zone changes.
std::string QuestService::dayString(Instant instant) {
    return LocalCalendar::dayString(LocalCalendar::dayOf(instant, LocalCalendar::currentTimeZoneId()));
}

void QuestService::notifyChanged() { QuestsChanged::post(); }

std::optional<Goal> QuestService::goalRow(std::int64_t id) {
    auto rows = database_->query("SELECT * FROM goals WHERE id = ?", {id});
    if (rows.empty()) return std::nullopt;
    // Checked before the tasks are read, as a row lacking its required cells is no goal.
    if (!intCell(rows.front(), "user_id") || !textCell(rows.front(), "title") || !textCell(rows.front(), "created_at"))
        return std::nullopt;
    // goalFrom keeps the order it is given, so the sorting happens here; the id settles equal
    // order_index values.
    auto tasks = database_->query("SELECT * FROM goal_tasks WHERE goal_id = ? ORDER BY order_index, id", {id});
    auto days = database_->query("SELECT * FROM goal_days WHERE goal_id = ? ORDER BY day_number", {id});
    // The row pointers refer to local results, but goalFrom copies what it needs, so the returned
    // goal depends on none of them.
    return goalFrom(rows.front(), id, pointers(tasks), TaskColumns(Columns(tasks)), pointers(days),
                    DayColumns(Columns(days)));
}

std::optional<Goal> QuestService::goal(std::int64_t id) { return goalRow(id); }

// Reads the user's profile as it stands at `now`. This can write: a user without a row gets one
// with the table's defaults.
PlayerProfile QuestService::profile(std::int64_t userId, Instant now) {
    auto rows = database_->query(
        "SELECT xp, streak_count, last_active_date, coins FROM player_profiles WHERE user_id = ?", {userId});
    PlayerProfile p;
    p.userId = userId;
    if (rows.empty()) {
        // OR IGNORE covers another connection adding the same row after the query above found
        // none.
        database_->execute("INSERT OR IGNORE INTO player_profiles (user_id) VALUES (?)", {userId});
        return p;
    }
    const Row& row = rows.front();
    p.xp = intCell(row, "xp").value_or(0);
    p.lastActiveDate = textCell(row, "last_active_date");
    p.coins = intCell(row, "coins").value_or(0);
    // The stored streak is reported only when the last active day is today or yesterday. With a
    // last day of 2024-03-10 it still counts on 03-11, but on 03-12 the profile keeps its initial
    // value. The stored count is not changed here.
    if (p.lastActiveDate) {
        // The zone is read once, so both comparisons use the same today.
        const auto zone = LocalCalendar::currentTimeZoneId();
        const auto today = LocalCalendar::dayOf(now, zone);
        if (*p.lastActiveDate == LocalCalendar::dayString(today) ||
            *p.lastActiveDate == LocalCalendar::dayString(LocalCalendar::addingDays(today, -1)))
            p.streakCount = intCell(row, "streak_count").value_or(0);
    }
    return p;
}

std::vector<Goal> QuestService::goals(std::int64_t userId, bool includeArchived) {
    // Three queries for the whole list (goal rows, then every task and every day of those
    // goals), each read by the same rules as one goal.
    const std::string owned = std::string("SELECT id FROM goals WHERE user_id = ?") +
                              (includeArchived ? "" : " AND status != 'archived'");
    // Active goals come first, then completed ones, then the rest. Within a group "deadline IS
    // NULL" is 0 for dated goals, which puts them before undated ones, earliest first; ties go to
    // the higher id.
    auto goalRows = database_->query(
        std::string("SELECT * FROM goals WHERE user_id = ? ") + (includeArchived ? "" : "AND status != 'archived' ") +
            "ORDER BY CASE status WHEN 'active' THEN 0 WHEN 'completed' THEN 1 ELSE 2 END, "
            "deadline IS NULL, deadline, id DESC",
        {userId});
    if (goalRows.empty()) return {};
    // The order within a goal is the same as in goalRow, so a goal reads alike from either method.
    auto taskRows = database_->query(
        "SELECT * FROM goal_tasks WHERE goal_id IN (" + owned + ") ORDER BY goal_id, order_index, id", {userId});
    auto dayRows =
        database_->query("SELECT * FROM goal_days WHERE goal_id IN (" + owned + ") ORDER BY goal_id, day_number",
                         {userId});

    const TaskColumns taskColumns{Columns(taskRows)};
    const DayColumns dayColumns{Columns(dayRows)};
    const int taskGoal = Columns(taskRows)["goal_id"];
    const int dayGoal = Columns(dayRows)["goal_id"];
    // The pointers lead into taskRows and dayRows, which must stay unchanged until the goals are
    // built. Pushing in query order keeps each goal's rows sorted.
    std::unordered_map<std::int64_t, std::vector<const Row*>> tasksOf, daysOf;
    for (const auto& r : taskRows)
        if (auto g = intAt(r, taskGoal)) tasksOf[*g].push_back(&r);
    for (const auto& r : dayRows)
        if (auto g = intAt(r, dayGoal)) daysOf[*g].push_back(&r);

    // Stands in for goals without tasks or days, so the choice below can pass a reference instead
    // of copying a list.
    static const std::vector<const Row*> none;
    std::vector<Goal> result;
    result.reserve(goalRows.size());
    for (const auto& row : goalRows) {
        auto id = intCell(row, "id");
        if (!id) continue;
        auto t = tasksOf.find(*id);
        auto d = daysOf.find(*id);
        // A row that fails goalFrom's rule is left out of the list, just as goalRow returns
        // nothing for it.
        if (auto g = goalFrom(row, *id, t == tasksOf.end() ? none : t->second, taskColumns,
                              d == daysOf.end() ? none : d->second, dayColumns))
            result.push_back(std::move(*g));
    }
    return result;
}

}  // namespace zorvy
