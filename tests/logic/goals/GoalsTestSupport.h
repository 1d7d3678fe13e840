#pragma once
// Fixtures of the goals tests: instants written as ISO texts, setup answers with defaults,
// and a goals store on a fresh quests.db in a temporary folder with a scripted clock.
#include "TestSupport.h"
#include "common/AgentDate.h"
#include "common/Environment.h"
#include "goals/QuestService.h"
#include "goals/QuestsChanged.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zorvy::goals_testing {

namespace fs = std::filesystem;

// The instant of an ISO 8601 text with an offset or "Z".
inline Instant at(const std::string& iso) {
    auto instant = AgentDate::parse(iso);
    if (!instant) throw std::invalid_argument("not a date: " + iso);
    return *instant;
}

// ICU's default locale set to `name` while it lives (dates in messages and prompts follow it).
class ScopedDefaultLocale {
public:
    explicit ScopedDefaultLocale(const char* name = "en_US") : previous_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~ScopedDefaultLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previous_, status);
    }
    ScopedDefaultLocale(const ScopedDefaultLocale&) = delete;
    ScopedDefaultLocale& operator=(const ScopedDefaultLocale&) = delete;

private:
    icu::Locale previous_;
};

inline GoalSetupAnswers answers(std::int64_t days = 3, Instant start = at("2026-03-02T15:40:00+05:00")) {
    return GoalSetupAnswers("Run a 5K", "Feel fit", "Walking daily", days, 30, start, "", 7, 30, true, false,
                            GoalPlanMode::automatic, "");
}

// A plan of `days` days, each with `tasksPerDay` tasks worth 10 points.
inline GoalPlanDraft plan(std::int64_t days, int tasksPerDay = 1, const std::string& category = "fitness") {
    GoalPlanDraft p("Run a 5K", "Build up to 5K", category, {});
    for (std::int64_t d = 1; d <= days; ++d) {
        GoalPlanDayDraft day(d, "Day title " + std::to_string(d), "Focus " + std::to_string(d), {});
        for (int t = 0; t < tasksPerDay; ++t)
            day.tasks.emplace_back("Task " + std::to_string(d) + "." + std::to_string(t), "How", "10 min", 10);
        p.days.push_back(std::move(day));
    }
    return p;
}

// The message of what `body` throws; empty when it throws nothing.
inline std::string errorText(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

inline GoalChanges statusTo(GoalStatus status) {
    GoalChanges c;
    c.status = status;
    return c;
}

class QuestStoreTest : public ::testing::Test {
protected:
    QuestStoreTest() {
        env.setNow(at("2026-03-02T10:00:00+05:00"));
        open();
    }

    void open() {
        store.reset();
        store = std::make_unique<QuestService>(path, env);
    }
    SQLiteDatabase& db() { return store->database(); }

    // A goal made by hand with tasks of the given XP.
    Goal handGoal(std::vector<std::int64_t> taskXP, std::int64_t reward = 100, const std::string& category = "personal",
                  std::int64_t user = 1) {
        NewGoal g;
        g.title = "Read more";
        g.category = category;
        g.xpReward = reward;
        for (std::size_t i = 0; i < taskXP.size(); ++i) g.tasks.push_back({"Task " + std::to_string(i), {}, taskXP[i]});
        return store->createGoal(user, g);
    }

    std::int64_t count(const std::string& sql) {
        return SQLiteDatabase::cell(db().query(sql).front(), "n").intValue().value_or(-1);
    }

    zorvy::testing::ScopedTimeZone zone{"Asia/Tashkent"};
    zorvy::testing::TempDir tmp;
    fs::path path = tmp.path() / "state" / "quests.db";
    FakeEnvironment env;
    std::unique_ptr<QuestService> store;
};

// Counts posts while it lives.
struct PostCounter {
    int posts = 0;
    QuestsChanged::Subscription subscription = QuestsChanged::observe([this] { ++posts; });
};

}  // namespace zorvy::goals_testing
