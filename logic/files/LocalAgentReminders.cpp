// The reminders table: adding with an undo record, listing by due instant, the Telegram
// mark and claiming due reminders.
#include "files/LocalAgent.h"

#include "common/AgentDate.h"

#include <algorithm>

namespace zorvy::files {

namespace {

// A reminder row with its due instant, or nothing for a row of unexpected types.
struct DatedReminder {
    Reminder reminder;
    // Empty when the stored text does not parse; such a reminder is still listed but is not
    // claimed.
    std::optional<Instant> due;
};

std::optional<DatedReminder> datedReminder(const SQLiteDatabase::Row& row) {
    auto id = SQLiteDatabase::cell(row, "id").intValue();
    auto title = SQLiteDatabase::cell(row, "title").stringValue();
    auto dueAt = SQLiteDatabase::cell(row, "due_at").stringValue();
    // A row with a missing or wrongly typed value is left out of listings and claims instead of
    // failing the whole call.
    if (!id || !title || !dueAt) return std::nullopt;
    const bool viaTelegram = SQLiteDatabase::cell(row, "via_telegram").intValue() == 1;
    // Parsed before the next line moves the text into the Reminder.
    auto due = AgentDate::parse(*dueAt);
    return DatedReminder{Reminder{*id, std::move(*title), std::move(*dueAt), viaTelegram}, due};
}

}  // namespace

std::int64_t LocalAgent::addReminder(const std::string& title, const std::string& dueAt) {
    const auto due = AgentDate::parse(dueAt);
    if (!due) throw AgentZuvaError::invalidDate(dueAt);
    // The instant is stored in the normal text form whatever form the caller used, and the audit
    // line shows that same text.
    const std::string normalizedDue = AgentDate::isoString(*due);
    std::int64_t reminderId = 0;
    std::int64_t operationId = 0;
    // Both rows are written or neither is, so a reminder cannot exist without the record that
    // undoes it.
    database_->transaction([&] {
        reminderId = database_->execute("INSERT INTO reminders (title, due_at, created_at) VALUES (?, ?, ?)",
                                        {title, normalizedDue, nowText()});
        operationId = recordOperation("add_reminder", std::nullopt, {{"reminder_id", reminderId}});
    });
    audit("add_reminder", {{"id", reminderId}, {"title", title}, {"due_at", normalizedDue}, {"undo_id", operationId}});
    return reminderId;
}

std::vector<Reminder> LocalAgent::listReminders() {
    std::vector<DatedReminder> dated;
    for (const auto& row : database_->query("SELECT id, title, due_at, via_telegram FROM reminders ORDER BY id"))
        if (auto r = datedReminder(row)) dated.push_back(std::move(*r));
    // Stored texts may carry different offsets: order by the instant they name.
    std::stable_sort(dated.begin(), dated.end(), [](const DatedReminder& a, const DatedReminder& b) {
        // Dated rows go before undated ones, and two undated rows compare as equal, which keeps
        // the ordering valid for the sort. Being stable, the sort leaves ties in the query's id
        // order.
        if (!a.due || !b.due) return a.due.has_value() && !b.due.has_value();
        return *a.due < *b.due;
    });
    std::vector<Reminder> out;
    out.reserve(dated.size());
    for (auto& r : dated) out.push_back(std::move(r.reminder));
    return out;
}

void LocalAgent::markReminderViaTelegram(std::int64_t id) {
    database_->execute("UPDATE reminders SET via_telegram = 1 WHERE id = ?", {id});
}

std::vector<Reminder> LocalAgent::claimDueReminders(const std::optional<std::string>& now) {
    Instant reference = env_.now();
    if (now) {
        auto parsed = AgentDate::parse(*now);
        if (!parsed) throw AgentZuvaError::invalidDate(*now);
        reference = *parsed;
    }
    // Stored as the claim time, so with an explicit `now` delivered_at holds that instant and not
    // the clock's.
    const std::string claimTime = AgentDate::isoString(reference);
    // One immediate transaction: the reading and the conditional updates cannot interleave
    // with another claim on any connection, and a failure claims nothing.
    return database_->transaction([&] {
        // Due times are compared as parsed instants, not in SQL: 10:00+02:00 is 08:00 UTC and so
        // earlier than 09:00Z, although its text sorts later.
        std::vector<DatedReminder> due;
        for (const auto& row :
             database_->query("SELECT id, title, due_at, via_telegram FROM reminders WHERE delivered_at IS NULL"))
            if (auto r = datedReminder(row); r && r->due && *r->due <= reference) due.push_back(std::move(*r));
        // The filter above kept only rows with a parsed time, so both sides can be dereferenced
        // without a check.
        std::stable_sort(due.begin(), due.end(),
                         [](const DatedReminder& a, const DatedReminder& b) { return *a.due < *b.due; });
        std::vector<Reminder> claimed;
        for (auto& r : due) {
            database_->execute("UPDATE reminders SET delivered_at = ? WHERE id = ? AND delivered_at IS NULL",
                               {claimTime, r.reminder.id});
            // Only a row this call has just changed from NULL is returned, so a reminder is not
            // handed out twice.
            if (database_->changes() == 1) claimed.push_back(std::move(r.reminder));
        }
        return claimed;
    });
}

}  // namespace zorvy::files
