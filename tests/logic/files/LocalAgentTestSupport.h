/*
 * Shared ground for tests that drive a LocalAgent. The constructor pins the clock before it builds
 * the agent, and the helpers then read back what the agent left behind: database rows, audit lines
 * and folder entries. They work through the agent pointer, so they are usable only while the
 * fixture still owns the agent.
 */
#pragma once
// Fixture of the reriz ododi tests: a LocalAgent of user 1 over the workspace tmp/ws and
// the journal's state folder, with a fixed clock and time zone.
#include "common/Text.h"
#include "files/FaultPoint.h"
#include "files/FileSystemItems.h"
#include "files/LocalAgent.h"

#include "logic/files/FilesTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvy::files::testing {

using zorvy::testing::errorText;

// 2025-03-01T09:00:00+05:00.
inline std::chrono::system_clock::time_point fixedNow() {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1740801600));
}

class LocalAgentTest : public JournalTest {
protected:
    LocalAgentTest() {
        env.setNow(fixedNow());
        agent = std::make_unique<LocalAgent>(AgentPaths{ws, state}, 1, env);
    }
    // Clears the process-wide fault hook, so one set by a test cannot fire in the next.
    ~LocalAgentTest() override { setFaultHook(nullptr); }

    // The workspace as resolve() reports it.
    fs::path root() const { return resolveSymlinks(ws); }
    SQLiteDatabase& db() { return agent->database(); }
    std::vector<SQLiteDatabase::Row> operations() { return db().query("SELECT * FROM operations ORDER BY id"); }
    std::vector<std::string> auditLines() {
        std::vector<std::string> lines;
        // The split leaves an empty piece after the last newline, which is dropped so that the
        // count equals the lines written.
        for (auto& l : text::split(read(agent->auditPath()), "\n"))
            if (!l.empty()) lines.push_back(l);
        return lines;
    }
    static std::string textOf(const SQLiteDatabase::Row& row, const char* column) {
        return SQLiteDatabase::cell(row, column).stringValue().value_or("(not text)");
    }
    std::vector<std::string> entries(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        // Directory iteration has no defined order, so sorting makes the result comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declared before the agent, so the zone is in force before the agent is built and until after
    // it is destroyed.
    zorvy::testing::ScopedTimeZone zone{"Asia/Tashkent"};
    fs::path ws = tmp.path() / "ws";
    std::unique_ptr<LocalAgent> agent;
};

}  // namespace zorvy::files::testing
