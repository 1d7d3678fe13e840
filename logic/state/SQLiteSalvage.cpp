#include "state/SQLiteSalvage.h"

#include "common/Text.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>

namespace zorvy::sqliteSalvage {

namespace fs = std::filesystem;
using Value = SQLiteDatabase::Value;
using SQLiteError = SQLiteDatabase::SQLiteError;

namespace {

constexpr const char* kSchemaName = "damaged";
// Rows read by one statement while the pages read whole.
constexpr int kRowsAtATime = 64;
// Without the highest row id (the table's last page is damaged), row ids are tried one by
// one until this many in a row give nothing.
constexpr std::int64_t kTriesPastTheEnd = 4096;
// Row ids tried one by one in a row at most, whatever the highest row id says.
constexpr std::int64_t kMostTriesInARow = 2'000'000;

std::string identifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The copy of the damaged file and of its journal files, removed with this object.
class ReadingCopy {
public:
    explicit ReadingCopy(const fs::path& damaged) : path_(damaged.string() + ".reading") {
        std::error_code ec;
        fs::copy_file(damaged, path_, fs::copy_options::overwrite_existing, ec);
        if (ec) return;
        made_ = true;
        for (const char* suffix : {"-wal", "-journal"}) {
            const fs::path journal = damaged.string() + suffix;
            if (fs::is_regular_file(journal, ec))
                fs::copy_file(journal, path_.string() + suffix, fs::copy_options::overwrite_existing, ec);
        }
        if (const auto declared = SQLiteDatabase::declaredFileSize(path_); declared && fs::file_size(path_, ec) < *declared)
            fs::resize_file(path_, *declared, ec);
    }
    ~ReadingCopy() {
        std::error_code ignored;
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(path_.string() + suffix, ignored);
    }
    ReadingCopy(const ReadingCopy&) = delete;
    ReadingCopy& operator=(const ReadingCopy&) = delete;
    bool made() const { return made_; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    bool made_ = false;
};

// The rows of one table of the attached file that can be read, each as its cells in the
// order of `columns`.
std::vector<std::vector<Value>> readableRows(SQLiteDatabase& database, const std::string& table,
                                             const std::vector<std::string>& columns) {
    const std::string from = std::string(kSchemaName) + "." + identifier(table);
    // The row id under a name of its own: a row keeps one cell per distinct name, and the
    // row id otherwise takes the name of the column that stands for it.
    const std::string list = "rowid AS salvaged_row_id, " + text::join(columns, ", ");
    const std::string pageRead =
        "SELECT " + list + " FROM " + from + " WHERE rowid >= ? ORDER BY rowid LIMIT " + std::to_string(kRowsAtATime);
    const std::string oneRead = "SELECT " + list + " FROM " + from + " WHERE rowid = ?";

    std::optional<std::int64_t> highest;
    try {
        const auto rows = database.query("SELECT MAX(rowid) AS n FROM " + from);
        if (rows.empty() || SQLiteDatabase::cell(rows.front(), "n").isNull()) return {};  // an empty table
        highest = SQLiteDatabase::cell(rows.front(), "n").intValue();
    } catch (const SQLiteError&) {
        // Its last page is damaged.
    }

    std::vector<std::vector<Value>> found;
    // The row id after the last row taken, and whether any row id is left to try.
    std::int64_t next = std::numeric_limits<std::int64_t>::min();
    bool more = true;
    // Takes `row` (its row id first) and moves past it.
    auto take = [&](SQLiteDatabase::Row& row) {
        const std::int64_t id = row.cells().front().intValue().value_or(next);
        found.emplace_back(row.cells().begin() + 1, row.cells().end());
        more = id < std::numeric_limits<std::int64_t>::max();
        if (more) next = id + 1;
    };
    while (more) {
        try {
            auto rows = database.query(pageRead, {Value(next)});
            for (auto& row : rows) take(row);
            if (rows.size() < static_cast<std::size_t>(kRowsAtATime)) break;
            continue;
        } catch (const SQLiteError&) {
            // A page on the way is damaged: from here one row id at a time, until one reads.
        }
        if (next < 0) next = 0;
        bool resumed = false;
        for (std::int64_t tries = 0; more && !resumed; ++tries) {
            if (highest ? next > *highest || tries >= kMostTriesInARow : tries >= kTriesPastTheEnd) {
                more = false;
                break;
            }
            try {
                auto rows = database.query(oneRead, {Value(next)});
                if (rows.empty()) {
                    ++next;
                    continue;
                }
                take(rows.front());
                resumed = true;
            } catch (const SQLiteError&) {
                ++next;
            }
        }
    }
    return found;
}

}  // namespace

std::size_t copyReadableRows(SQLiteDatabase& database, const fs::path& damaged, const std::vector<std::string>& tables) {
    std::error_code ec;
    if (!fs::is_regular_file(damaged, ec)) return 0;
    const ReadingCopy copy(damaged);
    if (!copy.made()) return 0;
    try {
        database.execute(std::string("ATTACH DATABASE ? AS ") + kSchemaName, {Value(copy.path().string())});
    } catch (const SQLiteError&) {
        return 0;
    }
    std::size_t copied = 0;
    for (const std::string& table : tables) {
        std::vector<std::string> columns;
        try {
            // The columns both files have; an older file may lack some.
            for (const auto& column : database.query(
                     "SELECT name FROM pragma_table_info(?, ?) INTERSECT SELECT name FROM pragma_table_info(?, 'main')",
                     {Value(table), Value(kSchemaName), Value(table)}))
                if (auto name = SQLiteDatabase::cell(column, "name").stringValue()) columns.push_back(identifier(*name));
        } catch (const SQLiteError&) {
            continue;
        }
        if (columns.empty()) continue;
        const auto rows = readableRows(database, table, columns);
        std::string marks;
        for (std::size_t i = 0; i < columns.size(); ++i) marks += i ? ", ?" : "?";
        const std::string write = "INSERT OR IGNORE INTO main." + identifier(table) + " (" + text::join(columns, ", ") +
                                  ") VALUES (" + marks + ")";
        try {
            copied += database.transaction([&] {
                std::size_t written = 0;
                for (const auto& row : rows) {
                    database.execute(write, row);
                    written += static_cast<std::size_t>(database.changes());
                }
                return written;
            });
        } catch (const SQLiteError&) {
            // Left out; the kept file still holds it.
        }
    }
    try {
        database.execute(std::string("DETACH DATABASE ") + kSchemaName);
    } catch (const SQLiteError&) {
    }
    return copied;
}

}  // namespace zorvy::sqliteSalvage
