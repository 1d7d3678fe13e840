#pragma once
// Fixtures shared by the file and journal tests: a fake environment whose state, home and
// managed folders lie in a fresh temporary folder, the text of a thrown error, a fault hook
// that fails the n-th journal record write, and the journal's summary counted by hand.
#include "common/Environment.h"
#include "files/FileBackupStore.h"
#include "files/FolderGrants.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorvy::testing {

// What `f` throws (any std::exception), or "(no error)" when it returns.
template <typename F>
std::string errorText(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace zorvy::testing

namespace zorvy::files::testing {

namespace fs = std::filesystem;

// A fault hook (see FaultPoint.h) that throws "disk full" once, at the `gWriteCountdown`-th
// "record.write" point after the countdown is set. Tests run on one thread.
inline int gWriteCountdown = 0;
inline void failNthRecordWrite(const char* point) {
    if (std::strcmp(point, "record.write") == 0 && --gWriteCountdown == 0) throw std::runtime_error("disk full");
}

// The summary of `records` (newest first) counted one by one, as the journal's summary is
// defined: what a kept summary must always agree with.
inline Summary countedSummary(const std::vector<Record>& records) {
    Summary s;
    for (const auto& r : records) {
        if (r.status == RecordStatus::committed && r.eligibleForUndo) ++s.committed;
        if (r.status == RecordStatus::undone && r.eligibleForUndo) ++s.undone;
        if (r.status == RecordStatus::rolledBack) ++s.rolledBack;
        if (r.status == RecordStatus::prepared) ++s.prepared;
        s.snapshotCount += static_cast<std::int64_t>(r.snapshots.size());
        if (!s.newestChangeAt && r.eligibleForUndo) s.newestChangeAt = r.createdAt;
    }
    return s;
}

// Granted folders in memory, with switchable failures.
class MemoryFolderStore : public GrantedFolderStore {
public:
    std::vector<std::string> grantedFolders(std::int64_t userId) override {
        std::lock_guard<std::mutex> g(m);
        if (failReads) throw std::runtime_error("database is locked");
        return folders[userId];
    }
    void grantFolder(std::int64_t userId, const std::string& path) override {
        std::lock_guard<std::mutex> g(m);
        auto& list = folders[userId];
        if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(path);
    }
    void revokeFolder(std::int64_t userId, const std::string& path) override {
        std::lock_guard<std::mutex> g(m);
        if (failRevokes) throw std::runtime_error("database is read-only");
        auto& list = folders[userId];
        list.erase(std::remove(list.begin(), list.end(), path), list.end());
    }

    std::mutex m;
    std::map<std::int64_t, std::vector<std::string>> folders;
    bool failReads = false;
    bool failRevokes = false;
};

// A temporary home with the state folder, the managed folder and a work folder inside
// the temporary folder (never inside the home folder, which can't be granted).
class JournalTest : public ::testing::Test {
protected:
    JournalTest() {
        fs::create_directories(home);
        fs::create_directories(work);
        env.setHome(home);
        env.setDocuments(home / "Documents");
        env.set("RERIZ_ODODI_STATE_DIR", state.string());
        env.set("RERIZ_ODODI_MANAGED_FILES_ROOT", managed.string());
        env.set("XDG_DATA_HOME", (tmp.path() / "data").string());
    }

    static std::string read(const fs::path& p) { return zorvy::testing::readFile(p); }
    static void write(const fs::path& p, const std::string& bytes) { zorvy::testing::writeFile(p, bytes); }
    static mode_t modeOf(const fs::path& p) {
        struct stat st {};
        ::lstat(p.c_str(), &st);
        return st.st_mode & 07777;
    }
    // The records of user 1, newest first.
    std::vector<Record> records(std::int64_t user = 1) { return journal.allRecords(user); }
    // What an always-true restore test looks like.
    static FileBackupStore::RestoreTest anyPath() {
        return [](const std::vector<fs::path>&) { return true; };
    }

    zorvy::testing::TempDir tmp;
    fs::path home = tmp.path() / "home";
    fs::path state = tmp.path() / "state";
    fs::path managed = tmp.path() / "managed";
    fs::path work = tmp.path() / "work";
    FakeEnvironment env;
    FileBackupStore journal{env};
};

}  // namespace zorvy::files::testing
