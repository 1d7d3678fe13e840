#pragma once
// One SQLite connection to one database file. Every statement is prepared per call with
// positional "?" parameters, every bind is checked, and one serial guard per connection is
// held for each statement and for the whole body of a transaction. Knows nothing of any
// schema: the application, reriz ododi and goals databases each issue their own statements.
#include <filesystem>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zorvy {

class SQLiteDatabase final {
public:
    using Blob = std::vector<std::uint8_t>;

    // One cell, bound as a parameter or read from a row.
    class Value {
    public:
        // Alternatives in this order: null, integer, real, text, blob.
        using Storage = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

        Value() = default;
        Value(std::nullptr_t) {}
        template <typename T>
            requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
        Value(T v) : storage_(static_cast<std::int64_t>(v)) {}
        // A flag: integer 1 or 0.
        Value(bool v) : storage_(static_cast<std::int64_t>(v ? 1 : 0)) {}
        Value(double v) : storage_(v) {}
        Value(std::string v) : storage_(std::move(v)) {}
        Value(std::string_view v) : storage_(std::string(v)) {}
        Value(const char* v) : storage_(std::string(v)) {}
        Value(Blob v) : storage_(std::move(v)) {}
        // Text when present, null when absent.
        Value(const std::optional<std::string>& v) {
            if (v) storage_ = *v;
        }
        // Integer when present, null when absent.
        Value(const std::optional<std::int64_t>& v) {
            if (v) storage_ = *v;
        }

        static Value integer(std::int64_t v) { return Value(v); }
        static Value real(double v) { return Value(v); }
        static Value text(std::string v) { return Value(std::move(v)); }
        static Value blob(Blob v) { return Value(std::move(v)); }
        static Value null() { return Value(); }

        // The text of a text cell; nothing for every other kind.
        std::optional<std::string> stringValue() const&;
        // The same, moving the text out of the cell.
        std::optional<std::string> stringValue() &&;
        // The value of an integer cell; nothing for every other kind (a real is not converted).
        std::optional<std::int64_t> intValue() const;
        // A real cell, or an integer cell converted to double; nothing otherwise.
        std::optional<double> doubleValue() const;
        // The bytes of a blob cell; nothing for every other kind.
        std::optional<Blob> blobValue() const;
        bool isNull() const { return std::holds_alternative<std::monostate>(storage_); }

        const Storage& storage() const { return storage_; }
        // Same kind and equal payloads (reals by floating-point equality, blobs byte by byte).
        bool operator==(const Value&) const = default;

    private:
        Storage storage_;
    };

    // One result row: column name (the AS alias where given) to cell. When two columns of
    // one result share a name, the later column's cell is kept. The rows of one result share
    // one list of names.
    class Row {
    public:
        Row() : names_(std::make_shared<const std::vector<std::string>>()) {}
        Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<Value> cells)
            : names_(std::move(names)), cells_(std::move(cells)) {}

        // The cell of `column`, or nothing when the row has no such column.
        const Value* find(std::string_view column) const {
            for (std::size_t i = 0; i < names_->size(); ++i)
                if ((*names_)[i] == column) return &cells_[i];
            return nullptr;
        }
        Value* find(std::string_view column) {
            return const_cast<Value*>(static_cast<const Row&>(*this).find(column));
        }
        // Distinct column names, in the order of their first column.
        const std::vector<std::string>& names() const { return *names_; }
        const std::vector<Value>& cells() const { return cells_; }
        std::size_t size() const { return cells_.size(); }

        bool operator==(const Row& other) const { return names() == other.names() && cells_ == other.cells_; }

    private:
        std::shared_ptr<const std::vector<std::string>> names_;
        std::vector<Value> cells_;
    };

    // Every failure of the connection. `message()` is SQLite's message, `sql()` the statement
    // text the caller passed (empty for openFailed); `what()` is the description.
    class SQLiteError : public std::runtime_error {
    public:
        enum class Kind { openFailed, prepareFailed, bindFailed, stepFailed };

        static SQLiteError openFailed(const std::string& message);
        static SQLiteError prepareFailed(const std::string& message, const std::string& sql);
        // A parameter value SQLite refused (index out of range, value too big, ...).
        static SQLiteError bindFailed(const std::string& message, int parameterIndex, const std::string& sql);
        static SQLiteError stepFailed(const std::string& message, const std::string& sql);
        // The error of a file found damaged by a check of its own (`sql`); meansDamagedFile.
        static SQLiteError damagedFile(const std::string& sql);

        Kind kind() const { return kind_; }
        const std::string& message() const { return message_; }
        const std::string& sql() const { return sql_; }
        // The whole description (same as what()).
        std::string description() const { return what(); }
        // True when SQLite found the file itself damaged: not a database at all, or a
        // malformed database image or schema (not for a locked, missing or unwritable file).
        bool meansDamagedFile() const;

    private:
        SQLiteError(Kind kind, std::string message, std::string sql, const std::string& description);
        Kind kind_;
        std::string message_;
        std::string sql_;
    };

    // A scalar SQL function: takes the call's arguments, returns the result cell. May throw;
    // the statement then fails with the exception's message.
    using ScalarFunction = std::function<Value(const std::vector<Value>& arguments)>;

    // Opens (creating when missing; the folder must exist) the file at `path` read-write in
    // SQLite's serialized mode with a 5000 ms busy timeout. Throws SQLiteError::openFailed.
    explicit SQLiteDatabase(const std::string& path);
    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    // Runs the first statement of `sql` for one step with `values` bound to parameters 1, 2, …;
    // returns the connection's last inserted row id afterwards (0 when it never inserted).
    // Throws prepareFailed, bindFailed or stepFailed; the statement is always finalized.
    std::int64_t execute(std::string_view sql, const std::vector<Value>& values = {});
    // Runs the first statement of `sql` to completion and returns every row in SQLite's order.
    // Throws as `execute`; a step failing after some rows returns none of them.
    std::vector<Row> query(std::string_view sql, const std::vector<Value>& values = {});
    // Number of rows changed by the most recent INSERT, UPDATE or DELETE of this connection.
    std::int64_t changes();

    // Runs `body` inside an immediate transaction while holding this connection's guard, so no
    // other thread's statement runs inside it. Commits when `body` returns and gives its value;
    // when `body` throws, rolls back and rethrows exactly that exception (a failing rollback is
    // ignored); when COMMIT fails, rolls back and throws the commit's error. A transaction opened
    // inside another one on the same thread becomes a savepoint of the outer one.
    template <typename Body>
    auto transaction(Body&& body) -> std::invoke_result_t<Body&> {
        using Result = std::invoke_result_t<Body&>;
        std::lock_guard lock(guard_);
        beginTransaction();
        if constexpr (std::is_void_v<Result>) {
            try {
                body();
            } catch (...) {
                rollbackTransaction();
                throw;
            }
            commitTransaction();
        } else {
            std::optional<Result> result;
            try {
                result.emplace(body());
            } catch (...) {
                rollbackTransaction();
                throw;
            }
            commitTransaction();
            return std::move(*result);
        }
    }

    // Registers a deterministic scalar SQL function `name` taking `argumentCount` arguments
    // (-1: any number) on this connection. Throws SQLiteError::prepareFailed when SQLite
    // refuses it.
    void registerFunction(const std::string& name, int argumentCount, ScalarFunction function);

    // The cell of `column` in `row`, or a null cell when the row has no such column.
    static const Value& cell(const Row& row, std::string_view column);
    // True when `path` is an SQLite file cut short: its header counts more pages than the
    // file holds (SQLite would only find out when it reads a missing page). Asked only when
    // no journal waits to be replayed, since that may still hold the rest.
    static bool isCutShort(const std::filesystem::path& path);
    // The size an SQLite file's header gives it (page count times page size), when the header
    // is one and its page count is valid.
    static std::optional<std::uint64_t> declaredFileSize(const std::filesystem::path& path);
    // The same, moved out of the row (which keeps a null cell in its place).
    static Value takeCell(Row& row, std::string_view column);

private:
    struct Statement;
    Statement prepare(std::string_view sql, const std::vector<Value>& values);
    static Value columnValue(sqlite3_stmt* statement, int column);
    std::string errorMessage() const;
    void beginTransaction();
    // Commits (or releases the savepoint); on failure rolls back and throws the commit's error.
    void commitTransaction();
    // Rolls back, dropping any error of the rollback.
    void rollbackTransaction() noexcept;

    sqlite3* handle_ = nullptr;
    // Held for every statement and for each whole transaction; recursive so the body of a
    // transaction runs its statements on the same thread.
    std::recursive_mutex guard_;
    // Depth of open transactions (0: autocommit). Read and written under guard_.
    int transactionDepth_ = 0;
};

}  // namespace zorvy
