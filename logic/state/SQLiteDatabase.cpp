/*
 * Runs SQL on one SQLite connection and turns rows, parameters and user functions into typed
 * values and exceptions. Both execute and query take the connection lock, then prepare compiles
 * the text and binds the values, and the statement is finalized when the call ends, also on a
 * throw. Transactions are built from execute calls and a depth counter, so nested ones become
 * savepoints. Registered functions travel the other way: SQLite calls back into callScalar, which
 * converts arguments and result with the same set of value types. The last two functions need no
 * connection; they read the raw file header to tell whether a database file is shorter than it
 * claims.
 */
#include "state/SQLiteDatabase.h"

#include <fstream>
#include <filesystem>
#include <cstring>
#include <array>
#include <sqlite3.h>

#include <limits>
#include <memory>

namespace zorvy {

// ---------------------------------------------------------------------------------------
// Value

std::optional<std::string> SQLiteDatabase::Value::stringValue() const& {
    if (const auto* s = std::get_if<std::string>(&storage_)) return *s;
    return std::nullopt;
}

// Called on a temporary or moved-from value, this hands over the text without a copy; the value
// still holds a string afterwards, but its content is unspecified.
std::optional<std::string> SQLiteDatabase::Value::stringValue() && {
    if (auto* s = std::get_if<std::string>(&storage_)) return std::move(*s);
    return std::nullopt;
}

// Only a stored integer counts. A REAL such as 3.0 gives nothing here, with no rounding or
// conversion.
std::optional<std::int64_t> SQLiteDatabase::Value::intValue() const {
    if (const auto* i = std::get_if<std::int64_t>(&storage_)) return *i;
    return std::nullopt;
}

// Integers are accepted too, because SQLite may hand back a whole number as INTEGER where a caller
// expects a real: 3 becomes 3.0. Integers beyond 2^53 can lose their lowest digits.
std::optional<double> SQLiteDatabase::Value::doubleValue() const {
    if (const auto* d = std::get_if<double>(&storage_)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&storage_)) return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<SQLiteDatabase::Blob> SQLiteDatabase::Value::blobValue() const {
    if (const auto* b = std::get_if<Blob>(&storage_)) return *b;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// SQLiteError

SQLiteDatabase::SQLiteError::SQLiteError(Kind kind, std::string message, std::string sql,
                                         const std::string& description)
    : std::runtime_error(description), kind_(kind), message_(std::move(message)), sql_(std::move(sql)) {}

// The bare SQLite message is kept apart from the longer description, because meansDamagedFile
// compares that bare text.
SQLiteDatabase::SQLiteError SQLiteDatabase::SQLiteError::openFailed(const std::string& message) {
    return SQLiteError(Kind::openFailed, message, "", "Could not open the database: " + message);
}

SQLiteDatabase::SQLiteError SQLiteDatabase::SQLiteError::prepareFailed(const std::string& message,
                                                                       const std::string& sql) {
    return SQLiteError(Kind::prepareFailed, message, sql, "Could not prepare statement (" + message + "): " + sql);
}

// parameterIndex counts from 1, as SQLite does, so the first element of the values list is
// reported as parameter 1.
SQLiteDatabase::SQLiteError SQLiteDatabase::SQLiteError::bindFailed(const std::string& message, int parameterIndex,
                                                                    const std::string& sql) {
    return SQLiteError(Kind::bindFailed, message, sql,
                       "Could not bind parameter " + std::to_string(parameterIndex) + " (" + message + "): " + sql);
}

SQLiteDatabase::SQLiteError SQLiteDatabase::SQLiteError::stepFailed(const std::string& message,
                                                                    const std::string& sql) {
    return SQLiteError(Kind::stepFailed, message, sql, "Could not execute statement (" + message + "): " + sql);
}

// Builds a step failure with the exact text SQLite uses for a corrupt file, so meansDamagedFile
// answers true for it just as for an error SQLite raised itself.
SQLiteDatabase::SQLiteError SQLiteDatabase::SQLiteError::damagedFile(const std::string& sql) {
    return stepFailed(sqlite3_errstr(SQLITE_CORRUPT), sql);
}

// Works on the message text, since no result code is stored in the error. Changing what the
// factories pass as `message` would break this match.
bool SQLiteDatabase::SQLiteError::meansDamagedFile() const {
    // The first two texts must match in full; a schema error carries further detail after its
    // opening words, so only its start is compared.
    return message_ == sqlite3_errstr(SQLITE_NOTADB) || message_ == sqlite3_errstr(SQLITE_CORRUPT) ||
           message_.starts_with("malformed database schema");
}

// ---------------------------------------------------------------------------------------
// Connection

struct SQLiteDatabase::Statement {
    // Owned by this object and finalized exactly once; null after a move or when nothing was
    // compiled.
    sqlite3_stmt* handle = nullptr;
    explicit Statement(sqlite3_stmt* h) : handle(h) {}
    // Emptying the source keeps its destructor from finalizing the handle that now belongs to the
    // new object.
    Statement(Statement&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;
    ~Statement() {
        if (handle) sqlite3_finalize(handle);
    }
};

SQLiteDatabase::SQLiteDatabase(const std::string& path) {
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    // SQLite usually returns a handle even when opening fails. The message is copied out first
    // because it belongs to that handle, and the handle is closed here because the destructor does
    // not run when a constructor throws. Closing null does nothing.
    if (rc != SQLITE_OK) {
        std::string message = handle ? sqlite3_errmsg(handle) : "unknown error";
        sqlite3_close(handle);
        throw SQLiteError::openFailed(message);
    }
    handle_ = handle;
    // A lock held by another connection is retried for up to 5000 ms before a statement fails as
    // busy.
    sqlite3_busy_timeout(handle_, 5000);
}

SQLiteDatabase::~SQLiteDatabase() {
    // Every statement is finalized by the call that prepared it, so the close succeeds.
    sqlite3_close(handle_);
}

// Describes the most recent failed call on the connection, so it has to be read before another
// SQLite call replaces the text.
std::string SQLiteDatabase::errorMessage() const {
    if (!handle_) return "unknown error";
    const char* message = sqlite3_errmsg(handle_);
    return message ? message : "unknown error";
}

// Compiles one statement and binds values[0] to parameter 1, values[1] to parameter 2 and so on.
// The caller holds guard_, so the error text read here belongs to this call. SQLite compiles only
// the first statement in the text, and parameters without a value stay NULL.
SQLiteDatabase::Statement SQLiteDatabase::prepare(std::string_view sql, const std::vector<Value>& values) {
    // The length is passed to SQLite as an int, so a longer text would not survive the cast.
    if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw SQLiteError::prepareFailed("statement too long", std::string(sql));
    sqlite3_stmt* raw = nullptr;
    // An empty view may have a null data pointer, which SQLite does not accept as statement text.
    const char* text = sql.empty() ? "" : sql.data();
    const int rc = sqlite3_prepare_v2(handle_, text, static_cast<int>(sql.size()), &raw, nullptr);
    // Takes ownership before any check, so each throw below finalizes the statement.
    Statement statement(raw);
    // Empty text or a lone comment compiles with SQLITE_OK but yields no statement. It gets its
    // own message, because the connection's error text would describe success.
    if (rc != SQLITE_OK || !raw) {
        std::string message = rc == SQLITE_OK ? "the statement text holds no statement" : errorMessage();
        throw SQLiteError::prepareFailed(message, std::string(sql));
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int index = static_cast<int>(i + 1);
        const int bound = std::visit(
            [&](const auto& v) -> int {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    return sqlite3_bind_null(raw, index);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    return sqlite3_bind_int64(raw, index, v);
                } else if constexpr (std::is_same_v<T, double>) {
                    return sqlite3_bind_double(raw, index, v);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    // The full length: a text with an embedded NUL is stored whole.
                    return sqlite3_bind_text64(raw, index, v.data(), static_cast<sqlite3_uint64>(v.size()),
                                               SQLITE_TRANSIENT, SQLITE_UTF8);
                } else {
                    // A zero-length blob needs a non-null pointer to stay a blob.
                    static const std::uint8_t empty = 0;
                    return sqlite3_bind_blob64(raw, index, v.empty() ? &empty : v.data(),
                                               static_cast<sqlite3_uint64>(v.size()), SQLITE_TRANSIENT);
                }
            },
            values[i].storage());
        if (bound != SQLITE_OK) {
            // One value too many ends here: with a single `?` and two values, index 2 gives
            // SQLITE_RANGE.
            std::string message = bound == SQLITE_RANGE ? "no parameter with this index" : sqlite3_errstr(bound);
            throw SQLiteError::bindFailed(message, index, std::string(sql));
        }
    }
    return statement;
}

// The type is asked for before any column read, because the read functions can convert the value
// and change the reported type. The returned value owns its bytes, as SQLite's pointers last only
// until the next step or finalize.
SQLiteDatabase::Value SQLiteDatabase::columnValue(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return Value(static_cast<std::int64_t>(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return Value(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        // Asked for after the text, so it is the byte length of the UTF-8 form. It also counts
        // embedded NULs, which keeps such texts whole.
        const int length = sqlite3_column_bytes(statement, column);
        return Value(text ? std::string(text, static_cast<std::size_t>(length)) : std::string());
    }
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
        const int length = sqlite3_column_bytes(statement, column);
        // SQLite returns a null pointer for a zero-length blob; it stays an empty blob here and
        // does not turn into NULL.
        if (!bytes || length <= 0) return Value(Blob{});
        return Value(Blob(bytes, bytes + length));
    }
    default:
        return Value();
    }
}

// Steps once, which completes a statement that returns no rows. A first row is accepted and
// dropped, so use query when the rows matter.
std::int64_t SQLiteDatabase::execute(std::string_view sql, const std::vector<Value>& values) {
    std::lock_guard lock(guard_);
    Statement statement = prepare(sql, values);
    const int rc = sqlite3_step(statement.handle);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw SQLiteError::stepFailed(errorMessage(), std::string(sql));
    // This is the connection's last inserted rowid. After an UPDATE or a CREATE it is still the
    // one from an earlier insert, or 0 when there was none.
    return sqlite3_last_insert_rowid(handle_);
}

std::vector<SQLiteDatabase::Row> SQLiteDatabase::query(std::string_view sql, const std::vector<Value>& values) {
    std::lock_guard lock(guard_);
    Statement statement = prepare(sql, values);
    std::vector<Row> rows;
    // Each column's slot among the distinct names; a later column of the same name takes the
    // earlier one's slot.
    const int count = sqlite3_column_count(statement.handle);
    // Built once and shared by all rows of the result, so each row stores only its cells.
    auto names = std::make_shared<std::vector<std::string>>();
    std::vector<std::size_t> slots;
    slots.reserve(static_cast<std::size_t>(count));
    for (int c = 0; c < count; ++c) {
        const char* raw = sqlite3_column_name(statement.handle, c);
        const std::string_view name = raw ? raw : "";
        // For columns a, b, a the names become [a, b] and the slots [0, 1, 0].
        std::size_t slot = 0;
        while (slot < names->size() && (*names)[slot] != name) ++slot;
        if (slot == names->size()) names->emplace_back(name);
        slots.push_back(slot);
    }
    const std::shared_ptr<const std::vector<std::string>> sharedNames = std::move(names);
    for (;;) {
        const int rc = sqlite3_step(statement.handle);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) throw SQLiteError::stepFailed(errorMessage(), std::string(sql));
        std::vector<Value> cells(sharedNames->size());
        // Columns are written from left to right, so among equal names the last one's value
        // remains: for a, b, a, cell 0 holds the third column.
        for (int c = 0; c < count; ++c) cells[slots[static_cast<std::size_t>(c)]] = columnValue(statement.handle, c);
        rows.emplace_back(sharedNames, std::move(cells));
    }
    return rows;
}

// Counts the rows touched by the connection's latest INSERT, UPDATE or DELETE, whichever thread
// ran it. Read it before another such statement runs.
std::int64_t SQLiteDatabase::changes() {
    std::lock_guard lock(guard_);
    return sqlite3_changes64(handle_);
}

// ---------------------------------------------------------------------------------------
// Transactions (always called with guard_ held)

void SQLiteDatabase::beginTransaction() {
    // The outermost level takes the write lock at once, so waiting for another writer happens here
    // and not at a later write. Inner levels are savepoints named by depth: the second begin finds
    // depth 1 and creates zorvy_1. Since execute locks guard_ again while the caller holds it,
    // guard_ has to be a recursive mutex.
    if (transactionDepth_ == 0)
        execute("BEGIN IMMEDIATE");
    else
        execute("SAVEPOINT zorvy_" + std::to_string(transactionDepth_));
    // Raised only after the statement succeeded, so a failed begin leaves the depth as it was.
    ++transactionDepth_;
}

void SQLiteDatabase::commitTransaction() {
    // The depth this level began at, which gives the savepoint its name: at depth 2 the commit
    // releases zorvy_1.
    const int depth = transactionDepth_ - 1;
    try {
        if (depth == 0)
            execute("COMMIT");
        else
            execute("RELEASE zorvy_" + std::to_string(depth));
    } catch (...) {
        // Rolls back and lowers the depth itself, so a caller that sees commit throw must not roll
        // back the same level again.
        rollbackTransaction();
        throw;
    }
    transactionDepth_ = depth;
}

// Runs while errors are being handled, so its own failures are swallowed and the depth still goes
// down by one, keeping begin and end paired.
void SQLiteDatabase::rollbackTransaction() noexcept {
    const int depth = transactionDepth_ - 1;
    try {
        if (depth == 0) {
            // A failed COMMIT or an error such as SQLITE_FULL may already have ended it.
            if (!sqlite3_get_autocommit(handle_)) execute("ROLLBACK");
        } else {
            const std::string name = "zorvy_" + std::to_string(depth);
            // ROLLBACK TO undoes the changes but leaves the savepoint open; the RELEASE after it
            // removes it.
            execute("ROLLBACK TO " + name);
            execute("RELEASE " + name);
        }
    } catch (...) {
    }
    transactionDepth_ = depth;
}

// ---------------------------------------------------------------------------------------
// Functions

namespace {

// SQLite's C code calls this, so no exception may leave it: both catch blocks turn one into an SQL
// error, which makes the running statement fail. The function object belongs to SQLite and is only
// borrowed here.
void callScalar(sqlite3_context* context, int argc, sqlite3_value** argv) {
    auto* function = static_cast<SQLiteDatabase::ScalarFunction*>(sqlite3_user_data(context));
    try {
        std::vector<SQLiteDatabase::Value> arguments;
        arguments.reserve(static_cast<std::size_t>(argc));
        for (int i = 0; i < argc; ++i) {
            sqlite3_value* v = argv[i];
            switch (sqlite3_value_type(v)) {
            case SQLITE_INTEGER:
                arguments.emplace_back(static_cast<std::int64_t>(sqlite3_value_int64(v)));
                break;
            case SQLITE_FLOAT:
                arguments.emplace_back(sqlite3_value_double(v));
                break;
            case SQLITE_TEXT: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
                // Read after sqlite3_value_text, so that the length matches the UTF-8 text.
                const int length = sqlite3_value_bytes(v);
                arguments.emplace_back(text ? std::string(text, static_cast<std::size_t>(length)) : std::string());
                break;
            }
            case SQLITE_BLOB: {
                const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_value_blob(v));
                const int length = sqlite3_value_bytes(v);
                arguments.emplace_back(bytes && length > 0 ? SQLiteDatabase::Blob(bytes, bytes + length)
                                                           : SQLiteDatabase::Blob{});
                break;
            }
            default:
                arguments.emplace_back();
            }
        }
        const SQLiteDatabase::Value result = (*function)(arguments);
        std::visit(
            [&](const auto& r) {
                using T = std::decay_t<decltype(r)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    sqlite3_result_null(context);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    sqlite3_result_int64(context, r);
                } else if constexpr (std::is_same_v<T, double>) {
                    sqlite3_result_double(context, r);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    // The result object dies when this callback returns, so SQLite has to take its
                    // own copy of the text.
                    sqlite3_result_text64(context, r.data(), r.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                } else {
                    sqlite3_result_blob64(context, r.data(), r.size(), SQLITE_TRANSIENT);
                }
            },
            result.storage());
    } catch (const std::exception& e) {
        sqlite3_result_error(context, e.what(), -1);
    } catch (...) {
        sqlite3_result_error(context, "function failed", -1);
    }
}

// SQLite runs this when the function is replaced, the connection closes or registration fails, and
// that is the only place a released function object is freed.
void destroyScalar(void* p) { delete static_cast<SQLiteDatabase::ScalarFunction*>(p); }

}  // namespace

// The function is registered as deterministic: it must give the same result for the same
// arguments, because SQLite may then reuse or move its calls.
void SQLiteDatabase::registerFunction(const std::string& name, int argumentCount, ScalarFunction function) {
    std::lock_guard lock(guard_);
    auto owned = std::make_unique<ScalarFunction>(std::move(function));
    // On failure SQLite calls the destructor itself.
    const int rc = sqlite3_create_function_v2(handle_, name.c_str(), argumentCount,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC, owned.release(), callScalar,
                                              nullptr, nullptr, destroyScalar);
    if (rc != SQLITE_OK) throw SQLiteError::prepareFailed(errorMessage(), "function " + name);
}

// A missing column and a stored NULL look the same to the caller. The returned reference may point
// into the row, so it must not outlive it.
const SQLiteDatabase::Value& SQLiteDatabase::cell(const Row& row, std::string_view column) {
    static const Value null;
    const Value* value = row.find(column);
    return value ? *value : null;
}

// Moves the value out and leaves NULL behind, so taking the same column twice gives NULL the
// second time.
SQLiteDatabase::Value SQLiteDatabase::takeCell(Row& row, std::string_view column) {
    Value* value = row.find(column);
    return value ? std::exchange(*value, Value()) : Value();
}

// Computes page count times page size from the 100-byte database header. Gives nothing when the
// file cannot be read, is shorter than the header, lacks the SQLite signature or has a page count
// that cannot be relied on.
std::optional<std::uint64_t> SQLiteDatabase::declaredFileSize(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 100> header{};
    if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return std::nullopt;
    // Sixteen bytes are the 15 visible characters plus the closing NUL, which is part of the
    // signature.
    if (std::memcmp(header.data(), "SQLite format 3", 16) != 0) return std::nullopt;
    // Header numbers are stored high byte first: the bytes 0, 0, 1, 2 give 258.
    const auto word = [&](std::size_t at) {
        return (std::uint32_t(header[at]) << 24) | (std::uint32_t(header[at + 1]) << 16) |
               (std::uint32_t(header[at + 2]) << 8) | std::uint32_t(header[at + 3]);
    };
    std::uint64_t pageSize = (std::uint32_t(header[16]) << 8) | header[17];
    // 65536 does not fit the two-byte field, so the format writes it as 1. Other sizes stand as
    // they are: bytes 16 and 0 give 4096.
    if (pageSize == 1) pageSize = 65536;
    const std::uint32_t pages = word(28);
    // The page count is valid only while its "valid for" number equals the change counter.
    if (pages == 0 || word(92) != word(24)) return std::nullopt;
    // Multiplied in 64 bits, so large files do not overflow: 3 pages of 4096 give 12288.
    return pages * pageSize;
}

// True only when the header gives a usable size and the file is smaller: 8192 bytes against a
// declared 12288 is cut short, while a longer file is not. Any doubt, such as an unreadable size,
// answers false.
bool SQLiteDatabase::isCutShort(const std::filesystem::path& path) {
    for (const char* suffix : {"-journal", "-wal"}) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path.string() + suffix, ec);
        // A journal or log with content means the main file may still be completed or restored
        // from it, so its present size proves nothing. The error check matters because a missing
        // file reports the largest possible size.
        if (!ec && size > 0) return false;
    }
    const auto declared = declaredFileSize(path);
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return declared && !ec && size < *declared;
}

}  // namespace zorvy
