// The reriz ododi reminders: adding with an undo record, listing by due instant, the
// Telegram mark, claiming (also from several threads at once) and undo.
#include "logic/files/LocalAgentTestSupport.h"

#include <atomic>
#include <set>
#include <thread>

using namespace zorvy;
using namespace zorvy::files;
using namespace zorvy::files::testing;

namespace {

// Exercises reminders from adding to claiming and undoing, with the fixture's clock standing at
// 09:00 on 2025-03-01, offset +05:00. Adding stores a normalised due time together with an
// operations row, so that undoOperation can take the reminder back; a claim stamps delivered_at
// and returns the reminders it took, without an operations row. Tests that need unusual due texts
// insert rows directly through storeRaw. The last test runs claims from several threads and
// connections on one database.
class LocalAgentReminders : public LocalAgentTest {
protected:
    std::vector<std::int64_t> ids(const std::vector<Reminder>& reminders) {
        std::vector<std::int64_t> out;
        for (const auto& r : reminders) out.push_back(r.id);
        return out;
    }
    std::size_t reminderRows() { return db().query("SELECT id FROM reminders").size(); }
    // Stores a row as another writer left it, bypassing normalisation.
    std::int64_t storeRaw(const std::string& title, const std::string& dueAt) {
        return db().execute("INSERT INTO reminders (title, due_at, created_at) VALUES (?, ?, 'x')", {title, dueAt});
    }
};

}  // namespace

TEST_F(LocalAgentReminders, AddingNormalisesTheDueTimeAndRecordsAnUndo) {
    // A time without an offset is read in the local zone, so 09:30 is stored as 09:30+05:00 with
    // seconds and microseconds filled in.
    const auto id = agent->addReminder("Stand-up", "2025-03-01 09:30");
    EXPECT_EQ(agent->listReminders(),
              (std::vector<Reminder>{{id, "Stand-up", "2025-03-01T09:30:00.000000+05:00", false}}));
    auto row = db().query("SELECT * FROM reminders").at(0);
    EXPECT_EQ(textOf(row, "created_at"), "2025-03-01T09:00:00.000000+05:00");
    EXPECT_TRUE(SQLiteDatabase::cell(row, "delivered_at").isNull());
    auto op = operations().at(0);
    EXPECT_EQ(textOf(op, "kind"), "add_reminder");
    // A reminder has no file, so path is NULL and the payload holds nothing but the id that undo
    // needs.
    EXPECT_TRUE(SQLiteDatabase::cell(op, "path").isNull());
    EXPECT_EQ(textOf(op, "payload"), R"({"reminder_id":)" + std::to_string(id) + "}");
    EXPECT_TRUE(records().empty());  // reminders never go through the journal

    EXPECT_EQ(agent->undoOperation(1).kind, "add_reminder");
    EXPECT_TRUE(agent->listReminders().empty());
}

TEST_F(LocalAgentReminders, AFailedAddStoresNothing) {
    EXPECT_EQ(errorText([&] { agent->addReminder("r", "tomorrow"); }), "Invalid date: tomorrow");
    // Adding writes a reminder and an operations row. Blocking the second must also take back the
    // first, otherwise a reminder would exist that cannot be undone.
    db().execute("CREATE TRIGGER no_ops BEFORE INSERT ON operations BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_THROW(agent->addReminder("r", "2025-03-02"), SQLiteDatabase::SQLiteError);
    EXPECT_EQ(reminderRows(), 0u);
    EXPECT_TRUE(operations().empty());
    EXPECT_FALSE(fs::exists(agent->auditPath()));
}

TEST_F(LocalAgentReminders, ListingOrdersByTheInstantNotTheText) {
    const auto nine = agent->addReminder("nine", "2025-03-01 09:00");
    const auto eight = agent->addReminder("eight", "2025-03-01 08:00");
    // 04:30 UTC is 09:30 in Tashkent; its text sorts before both others.
    const auto utc = storeRaw("utc", "2025-03-01T04:30:00.000000+00:00");
    const auto broken = storeRaw("broken", "someday");
    const auto sameAsNine = storeRaw("same as nine", "2025-03-01T04:00:00Z");
    // As instants, the order is 08:00, 09:00, 04:00Z (also 09:00 here), 04:30Z (09:30), and then
    // the text that is no date. The two equal instants keep the order in which they were added.
    EXPECT_EQ(ids(agent->listReminders()), (std::vector<std::int64_t>{eight, nine, sameAsNine, utc, broken}));
}

TEST_F(LocalAgentReminders, TheTelegramMark) {
    const auto id = agent->addReminder("r", "2025-03-01 08:00");
    agent->markReminderViaTelegram(id);
    // Marking an unknown id changes nothing and is not an error.
    EXPECT_NO_THROW(agent->markReminderViaTelegram(999));
    EXPECT_TRUE(agent->listReminders().at(0).viaTelegram);
    EXPECT_EQ(agent->claimDueReminders().at(0).viaTelegram, true);
}

TEST_F(LocalAgentReminders, AClaimTakesEachDueReminderOnceEarliestFirst) {
    const auto later = agent->addReminder("later", "2025-03-01 08:30");
    const auto exact = agent->addReminder("exact", "2025-03-01 09:00");
    const auto earlier = agent->addReminder("earlier", "2025-03-01 08:00");
    // One second past the reference used below, to pin the upper edge of a claim.
    const auto future = agent->addReminder("future", "2025-03-01 09:00:01");
    const auto broken = storeRaw("broken", "someday");

    EXPECT_EQ(errorText([&] { agent->claimDueReminders("half past"); }), "Invalid date: half past");
    // The reference is parsed before any row is stamped, so a bad one claims nothing.
    EXPECT_TRUE(db().query("SELECT id FROM reminders WHERE delivered_at IS NOT NULL").empty());

    const auto claimed = agent->claimDueReminders("2025-03-01T09:00:00+05:00");
    // A reminder due exactly at the reference is included, and the result runs by due time, not by
    // id.
    EXPECT_EQ(ids(claimed), (std::vector<std::int64_t>{earlier, later, exact}));
    EXPECT_EQ(claimed.at(0).dueAt, "2025-03-01T08:00:00.000000+05:00");
    EXPECT_EQ(textOf(db().query("SELECT delivered_at FROM reminders WHERE id = ?", {exact}).at(0), "delivered_at"),
              "2025-03-01T09:00:00.000000+05:00");
    EXPECT_TRUE(agent->claimDueReminders("2025-03-01T09:00:00+05:00").empty());
    // Claimed reminders are still listed; the unparsable one is never claimed.
    EXPECT_EQ(agent->listReminders().size(), 5u);
    // Even a reference years ahead yields only the one reminder still unclaimed and readable as a
    // date.
    EXPECT_EQ(ids(agent->claimDueReminders("2030-01-01")), std::vector<std::int64_t>{future});
    EXPECT_TRUE(SQLiteDatabase::cell(db().query("SELECT delivered_at FROM reminders WHERE id = ?", {broken}).at(0),
                                     "delivered_at")
                    .isNull());
    // The four rows come from the four addReminder calls; storeRaw bypasses the agent and adds
    // none.
    EXPECT_EQ(operations().size(), 4u);  // claims record nothing
}

TEST_F(LocalAgentReminders, WithoutAReferenceTheClockDecides) {
    // The two reminders lie one second on either side of the fixture's clock.
    const auto due = agent->addReminder("due", "2025-03-01 08:59:59");
    agent->addReminder("not yet", "2025-03-01 09:00:01");
    EXPECT_EQ(ids(agent->claimDueReminders()), std::vector<std::int64_t>{due});
}

TEST_F(LocalAgentReminders, AFailedReminderUndoKeepsTheReminder) {
    const auto id = agent->addReminder("r", "2025-03-01 08:00");
    // Undo has to set undone_at on the operations row. With that update blocked, the removal of
    // the reminder must be rolled back as well.
    db().execute("CREATE TRIGGER no_marks BEFORE UPDATE ON operations BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_THROW(agent->undoOperation(1), SQLiteDatabase::SQLiteError);
    EXPECT_EQ(ids(agent->listReminders()), std::vector<std::int64_t>{id});
    db().execute("DROP TRIGGER no_marks");
    agent->undoOperation(1);
    EXPECT_TRUE(agent->listReminders().empty());
    EXPECT_EQ(errorText([&] { agent->undoOperation(1); }), "This operation was already undone");
}

TEST_F(LocalAgentReminders, ClaimsRunningAtOnceNeverShareAReminder) {
    constexpr int kReminders = 40;
    constexpr int kThreads = 4;
    // Half the threads share this object's connection, half open their own.
    std::vector<std::unique_ptr<LocalAgent>> own;
    for (int i = 0; i < kThreads / 2; ++i) own.push_back(std::make_unique<LocalAgent>(AgentPaths{ws, state}, 1, env));
    // Tells the claiming threads that more reminders may still come; it is cleared once all of
    // them are stored.
    std::atomic<bool> adding{true};
    // One slot for each thread, sized before they start, so the threads can append without a lock.
    std::vector<std::vector<Reminder>> claimed(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Threads 0 and 2 share the fixture's agent, thread 1 takes own[0] and thread 3 takes
        // own[1].
        LocalAgent* claimer = t % 2 == 0 ? agent.get() : own[t / 2].get();
        // t and claimer are copied because both change with the loop; the rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t, claimer] {
            for (;;) {
                // The flag is read before the claim. A thread that sees false therefore makes one
                // more claim after the last add; reading it afterwards could miss a reminder
                // stored in between.
                const bool last = !adding.load();
                for (auto& r : claimer->claimDueReminders("2025-03-01T09:00:00+05:00")) claimed[t].push_back(r);
                if (last) break;
            }
        });
    }
    // own[0] adds while thread 1 claims through the same object, so adding and claiming overlap on
    // one connection as well.
    for (int i = 0; i < kReminders; ++i) own[0]->addReminder("r" + std::to_string(i), "2025-03-01 08:00");
    adding = false;
    for (auto& th : threads) th.join();

    // A multiset keeps repeated ids. If one reminder were claimed twice, the total would be 41
    // while the distinct count stayed at 40; a lost one would lower both.
    std::multiset<std::int64_t> all;
    for (const auto& list : claimed)
        for (const auto& r : list) all.insert(r.id);
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kReminders));
    EXPECT_EQ(std::set<std::int64_t>(all.begin(), all.end()).size(), static_cast<std::size_t>(kReminders));
}
