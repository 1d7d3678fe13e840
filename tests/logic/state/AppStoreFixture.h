#pragma once
// A fresh app.db in a temporary folder, with a clock the test moves.
#include "state/AppStore.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace zorvy::testing {

class AppStoreTest : public ::testing::Test {
protected:
    AppStoreTest() {
        env.setNow(std::chrono::system_clock::from_time_t(1780000000));  // 2026-05-28
        reopen();
    }

    void reopen() {
        store.reset();
        store = std::make_unique<AppStore>(path, env);
    }
    // Moves the store's clock on, so the next stored time is later.
    void tick(std::chrono::milliseconds by = std::chrono::milliseconds(1000)) { env.advance(by); }

    SQLiteDatabase& db() { return store->database(); }
    std::int64_t count(const std::string& sqlFromWhere, const std::vector<SQLiteDatabase::Value>& values = {}) {
        return SQLiteDatabase::cell(db().query("SELECT COUNT(*) AS n FROM " + sqlFromWhere, values).at(0), "n")
            .intValue()
            .value();
    }

    TempDir dir;
    std::filesystem::path path = dir / "state" / "app.db";
    FakeEnvironment env;
    std::unique_ptr<AppStore> store;
};

}  // namespace zorvy::testing
