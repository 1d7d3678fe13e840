/*
 * Keeps the folders each user has granted and treats two paths as the same folder when their
 * canonical forms are equal. Listing, granting and revoking all read the stored rows and
 * canonicalise them again, so rows with different spellings of one folder still match. Granting
 * and revoking do their read and write in one transaction.
 */
#include "state/AppStore.h"

#include "common/AgentSettings.h"

#include <set>

namespace zorvy {

namespace {

// Every stored path of the user, oldest grant first (equal times in insertion order).
std::vector<std::string> storedFolders(SQLiteDatabase& db, std::int64_t userId) {
    const auto rows = db.query(
        "SELECT path FROM granted_folders WHERE user_id = ? ORDER BY stored_instant(created_at), rowid", {userId});
    std::vector<std::string> paths;
    paths.reserve(rows.size());
    for (const auto& row : rows)
        if (auto path = SQLiteDatabase::cell(row, "path").stringValue()) paths.push_back(std::move(*path));
    return paths;
}

}  // namespace

std::string AppStore::canonicalFolderPath(const std::string& path) {
    if (path.empty()) return path;
    const std::filesystem::path given(path);
    std::filesystem::path canonical;
    std::error_code error;
    // weakly_canonical resolves the part of the path that exists and only normalises the rest, so
    // a folder that is not there yet still gets a usable form.
    if (given.is_absolute()) canonical = std::filesystem::weakly_canonical(given, error);
    // Relative paths and paths the filesystem cannot resolve end up here, so a file system error
    // never leaves the result empty.
    if (!given.is_absolute() || error) canonical = standardizedPath(given);
    // Trailing slashes go, so "/data/docs/" and "/data/docs" compare equal; the size test keeps
    // the root "/" intact.
    std::string result = canonical.string();
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

std::vector<std::string> AppStore::grantedFolders(std::int64_t userId) const {
    std::vector<std::string> result;
    std::set<std::string> seen;
    for (const auto& stored : storedFolders(*database_, userId)) {
        std::string canonical = canonicalFolderPath(stored);
        // When two rows lead to one folder, the older one sets its place in the list and the later
        // one is skipped.
        if (seen.insert(canonical).second) result.push_back(std::move(canonical));
    }
    return result;
}

void AppStore::grantFolder(std::int64_t userId, const std::string& path) {
    const std::string canonical = canonicalFolderPath(path);
    database_->transaction([&] {
        // The return leaves only the lambda: a folder already granted under another spelling gets
        // no second row and keeps its original time.
        for (const auto& stored : storedFolders(*database_, userId))
            if (canonicalFolderPath(stored) == canonical) return;
        database_->execute("INSERT OR IGNORE INTO granted_folders (user_id, path, created_at) VALUES (?, ?, ?)",
                           {userId, canonical, now()});
    });
}

void AppStore::revokeFolder(std::int64_t userId, const std::string& path) {
    const std::string canonical = canonicalFolderPath(path);
    database_->transaction([&] {
        // The loop goes on after a match because several spellings may name this folder. The
        // DELETE uses the stored text, since the canonical form may not equal what the row holds.
        for (const auto& stored : storedFolders(*database_, userId))
            if (canonicalFolderPath(stored) == canonical)
                database_->execute("DELETE FROM granted_folders WHERE user_id = ? AND path = ?", {userId, stored});
    });
}

}  // namespace zorvy
