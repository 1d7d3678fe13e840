/*
 * Pins down the behaviour of the SQLite wrapper: value kinds, statements, error reports,
 * transactions, use from several threads and connections, and functions callable from SQL. Each
 * fixture test opens its own database file in a temporary folder and creates the table it needs.
 * The tests write with execute, read with query and pick single values out of a row with cell.
 * Wrapper failures arrive as SQLiteError, mostly caught through captureError, while MarkerError is
 * thrown by transaction bodies so that their own error cannot be mistaken for one from the
 * database.
 */
#include "state/SQLiteDatabase.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace zorvy;
using Value = SQLiteDatabase::Value;
using SQLiteError = SQLiteDatabase::SQLiteError;

namespace {

class SQLiteDatabaseTest : public ::testing::Test {
protected:
    // The order of these members matters: path needs dir, and db needs path. Destruction runs the
    // other way, so the connection closes before the folder object goes.
    zorvy::testing::TempDir dir;
    std::string path = (dir / "test.db").string();
    SQLiteDatabase db{path};

    // The table name is joined into the text because SQL parameters can stand for values but not
    // for table names. COUNT(*) gives one row even for an empty table, so at(0) finds it.
    std::int64_t count(const std::string& table) {
        return SQLiteDatabase::cell(db.query("SELECT COUNT(*) AS n FROM " + table).at(0), "n").intValue().value();
    }
};

// Runs f and returns a copy of the SQLiteError it throws, so that the caller can check it after
// the catch block. If f throws nothing, the test is marked as failed and the openFailed value
// merely satisfies the return type. Exceptions of other types pass through.
template <typename F>
SQLiteError captureError(F&& f) {
    try {
        f();
    } catch (const SQLiteError& e) {
        return e;
    }
    ADD_FAILURE() << "no SQLiteError thrown";
    return SQLiteError::openFailed("none");
}

// Does not derive from std::exception, so catching it shows that transaction lets an arbitrary
// thrown type through unchanged. The code tells which throw was caught.
struct MarkerError {
    int code;
};

}  // namespace

TEST(SQLiteValue, AccessorsReadOnlyTheirOwnKind) {
    EXPECT_EQ(Value("a").stringValue(), "a");
    EXPECT_EQ(Value(7).stringValue(), std::nullopt);
    EXPECT_EQ(Value(7).intValue(), 7);
    EXPECT_EQ(Value(2.5).intValue(), std::nullopt);
    // An integer widens to a double, but 2.5 is not cut to an integer and the text "2.5" is not
    // parsed.
    EXPECT_EQ(Value(7).doubleValue(), 7.0);
    EXPECT_EQ(Value(2.5).doubleValue(), 2.5);
    EXPECT_EQ(Value("2.5").doubleValue(), std::nullopt);
    EXPECT_TRUE(Value().isNull());
    EXPECT_TRUE(Value(std::optional<std::string>()).isNull());
    EXPECT_FALSE(Value(SQLiteDatabase::Blob{}).isNull());
    EXPECT_EQ(Value(true), Value(1));
    // Equality looks at the kind as well as the number, so integer 1 and real 1.0 differ. A bool
    // is held as an integer, which is why true equals 1.
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_NE(Value("1"), Value(1));
}

TEST_F(SQLiteDatabaseTest, EveryKindRoundTripsWithItsColumnType) {
    // The column has no declared type, so SQLite keeps each value in the kind it was bound with. A
    // TEXT column, for instance, would turn 0.25 into text and break the typeof check.
    db.execute("CREATE TABLE t (v)");
    // The explicit length keeps all three bytes. Built from the literal alone, the string would
    // end at the NUL.
    const std::string withNul("a\0b", 3);
    // The integer is -(2^53 + 1), which a double cannot hold exactly, so a detour through double
    // would change it.
    const std::vector<std::pair<Value, std::string>> cases = {
        {Value(std::int64_t{-9007199254740993}), "integer"},
        {Value(0.25), "real"},
        {Value("héllo"), "text"},
        {Value(withNul), "text"},
        {Value(std::string()), "text"},
        {Value(SQLiteDatabase::Blob{0, 1, 255}), "blob"},
        {Value(SQLiteDatabase::Blob{}), "blob"},
        {Value(), "null"},
    };
    for (const auto& [value, type] : cases) {
        db.execute("DELETE FROM t");
        db.execute("INSERT INTO t (v) VALUES (?)", {value});
        const auto rows = db.query("SELECT v, typeof(v) AS type, length(CAST(v AS BLOB)) AS bytes FROM t");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(SQLiteDatabase::cell(rows[0], "v"), value) << type;
        EXPECT_EQ(SQLiteDatabase::cell(rows[0], "type").stringValue(), type);
    }
    // The whole text is stored, not only the part before the NUL.
    db.execute("DELETE FROM t");
    db.execute("INSERT INTO t (v) VALUES (?)", {withNul});
    // The cast makes length count bytes. On the text itself SQLite's length stops at the first NUL
    // and would give 1.
    EXPECT_EQ(SQLiteDatabase::cell(db.query("SELECT length(CAST(v AS BLOB)) AS n FROM t")[0], "n").intValue(), 3);
}

TEST_F(SQLiteDatabaseTest, ExecuteReportsTheLastInsertedRowId) {
    db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
    // Nothing has been inserted on this connection yet, so the row id is 0.
    EXPECT_EQ(db.execute("UPDATE t SET v = 'x'"), 0);
    EXPECT_EQ(db.execute("INSERT INTO t (v) VALUES ('a')"), 1);
    EXPECT_EQ(db.execute("INSERT INTO t (v) VALUES ('b')"), 2);
    // A DELETE leaves the last inserted id at 2. How many rows it touched has to be asked for
    // through changes().
    EXPECT_EQ(db.execute("DELETE FROM t WHERE id = 1"), 2);
    EXPECT_EQ(db.changes(), 1);
    // A SELECT runs one step without failing.
    EXPECT_EQ(db.execute("SELECT * FROM t"), 2);
}

TEST_F(SQLiteDatabaseTest, OnlyTheFirstStatementOfATextRuns) {
    // The text after the first semicolon is dropped without an error, so the table exists but
    // stays empty.
    db.execute("CREATE TABLE t (v); INSERT INTO t VALUES (1)");
    EXPECT_EQ(count("t"), 0);
}

TEST_F(SQLiteDatabaseTest, StatementErrorsCarryMessageAndText) {
    // Empty text and a lone comment compile to no statement at all. They must be reported like a
    // syntax error and not pass as a silent success.
    for (const std::string sql : {"", "-- only a comment", "SELEC 1"}) {
        const auto e = captureError([&] { db.execute(sql); });
        EXPECT_EQ(e.kind(), SQLiteError::Kind::prepareFailed) << sql;
        EXPECT_EQ(e.sql(), sql);
        EXPECT_EQ(std::string(e.what()), "Could not prepare statement (" + e.message() + "): " + sql);
    }
    // A broken constraint shows up only when the statement runs, so the kind is stepFailed
    // although the text prepares without trouble.
    db.execute("CREATE TABLE t (v NOT NULL)");
    const auto step = captureError([&] { db.execute("INSERT INTO t VALUES (NULL)"); });
    EXPECT_EQ(step.kind(), SQLiteError::Kind::stepFailed);
    EXPECT_EQ(std::string(step.what()), "Could not execute statement (" + step.message() +
                                            "): INSERT INTO t VALUES (NULL)");
    EXPECT_NE(step.message().find("NOT NULL"), std::string::npos);
    // The connection stays usable.
    db.execute("INSERT INTO t VALUES (1)");
    EXPECT_EQ(count("t"), 1);
}

TEST_F(SQLiteDatabaseTest, BindFailuresAreReported) {
    db.execute("CREATE TABLE t (v)");
    // Parameters count from 1, so the surplus value fails as parameter 2. This happens before the
    // statement runs, and no row is added.
    const auto e = captureError([&] { db.execute("INSERT INTO t VALUES (?)", {1, 2}); });
    EXPECT_EQ(e.kind(), SQLiteError::Kind::bindFailed);
    EXPECT_EQ(std::string(e.what()), "Could not bind parameter 2 (" + e.message() + "): INSERT INTO t VALUES (?)");
    EXPECT_EQ(count("t"), 0);
    // A parameter without a value stays NULL.
    db.execute("INSERT INTO t VALUES (?)");
    EXPECT_TRUE(SQLiteDatabase::cell(db.query("SELECT v FROM t")[0], "v").isNull());
}

TEST_F(SQLiteDatabaseTest, QueryRowsAndColumnNames) {
    // A row is keyed by column name, so the two columns named a share one entry and the later
    // value, 2, wins. Queries that need both must give them different names.
    const auto rows = db.query("SELECT 1 AS a, 2 AS a, 3 AS b");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].size(), 2u);
    EXPECT_EQ(SQLiteDatabase::cell(rows[0], "a").intValue(), 2);
    // A column the row does not have reads as null, just like a stored NULL.
    EXPECT_TRUE(SQLiteDatabase::cell(rows[0], "missing").isNull());

    db.execute("CREATE TABLE t (x INTEGER)");
    for (int i = 1; i <= 4; ++i) db.execute("INSERT INTO t VALUES (?)", {i});
    const auto ordered = db.query("SELECT x FROM t WHERE x > ? ORDER BY x DESC", {1});
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(SQLiteDatabase::cell(ordered[0], "x").intValue(), 4);
    // A step failing after some rows throws and returns none of them.
    const auto e = captureError([&] {
        // Rows 1 and 2 evaluate normally, but from 3 on abs gets the smallest 64-bit integer,
        // whose positive counterpart does not fit, and SQLite raises an overflow error. That
        // integer is written as a subtraction because its digits without the sign exceed the
        // integer range.
        db.query("SELECT CASE WHEN x < 3 THEN x ELSE abs(-9223372036854775807 - 1) END AS v FROM t ORDER BY x");
    });
    EXPECT_EQ(e.kind(), SQLiteError::Kind::stepFailed);
}

TEST(SQLiteDatabaseOpen, MissingFolderFailsWithSQLiteMessage) {
    zorvy::testing::TempDir dir;
    // SQLite can create a missing database file but not the folders above it, so opening fails.
    const auto path = (dir / "no" / "such" / "app.db").string();
    try {
        SQLiteDatabase db(path);
        FAIL() << "opened";
    } catch (const SQLiteError& e) {
        EXPECT_EQ(e.kind(), SQLiteError::Kind::openFailed);
        EXPECT_FALSE(e.message().empty());
        EXPECT_EQ(std::string(e.what()), "Could not open the database: " + e.message());
    }
}

TEST(SQLiteDatabaseOpen, SecondConnectionSeesTheFirstOnesData) {
    zorvy::testing::TempDir dir;
    const auto path = (dir / "shared.db").string();
    SQLiteDatabase first(path);
    first.execute("CREATE TABLE t (v)");
    first.execute("INSERT INTO t VALUES ('x')");
    SQLiteDatabase second(path);
    EXPECT_EQ(SQLiteDatabase::cell(second.query("SELECT v FROM t")[0], "v").stringValue(), "x");
}

TEST_F(SQLiteDatabaseTest, TransactionCommitsAndReturnsTheBodysValue) {
    db.execute("CREATE TABLE t (v)");
    const int result = db.transaction([&] {
        db.execute("INSERT INTO t VALUES (1)");
        db.execute("INSERT INTO t VALUES (2)");
        return 42;
    });
    EXPECT_EQ(result, 42);
    EXPECT_EQ(count("t"), 2);
    // A body that returns nothing must compile and commit too.
    db.transaction([&] { db.execute("INSERT INTO t VALUES (3)"); });
    EXPECT_EQ(count("t"), 3);
}

TEST_F(SQLiteDatabaseTest, TransactionRollsBackAndRethrowsTheBodysError) {
    db.execute("CREATE TABLE t (v)");
    try {
        db.transaction([&] {
            db.execute("INSERT INTO t VALUES (1)");
            throw MarkerError{7};
        });
        FAIL() << "no error";
    } catch (const MarkerError& e) {
        EXPECT_EQ(e.code, 7);
    }
    EXPECT_EQ(count("t"), 0);

    // The body's error, even when the rollback that follows fails.
    try {
        // The body's own ROLLBACK ends the transaction, so the wrapper's rollback finds none
        // active and fails. MarkerError 8 must still come out, not the error of that second
        // rollback.
        db.transaction([&] {
            db.execute("INSERT INTO t VALUES (1)");
            db.execute("ROLLBACK");
            throw MarkerError{8};
        });
        FAIL() << "no error";
    } catch (const MarkerError& e) {
        EXPECT_EQ(e.code, 8);
    }
    EXPECT_EQ(count("t"), 0);
    // The connection is back in autocommit mode: a new transaction starts.
    db.transaction([&] { db.execute("INSERT INTO t VALUES (2)"); });
    EXPECT_EQ(count("t"), 1);
}

TEST_F(SQLiteDatabaseTest, NestedTransactionIsASavepointOfTheOuterOne) {
    db.execute("CREATE TABLE t (v)");
    db.transaction([&] {
        db.execute("INSERT INTO t VALUES ('outer')");
        // The inner error is caught inside the outer body, so the outer transaction carries on.
        // Only the work since the inner savepoint is undone.
        EXPECT_THROW(db.transaction([&] {
            db.execute("INSERT INTO t VALUES ('inner')");
            throw MarkerError{1};
        }),
                     MarkerError);
        db.transaction([&] { db.execute("INSERT INTO t VALUES ('kept')"); });
    });
    const auto rows = db.query("SELECT v FROM t ORDER BY rowid");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(SQLiteDatabase::cell(rows[0], "v").stringValue(), "outer");
    EXPECT_EQ(SQLiteDatabase::cell(rows[1], "v").stringValue(), "kept");
}

TEST_F(SQLiteDatabaseTest, OtherThreadsNeverRunInsideATransaction) {
    db.execute("CREATE TABLE t (who TEXT)");
    std::atomic<bool> started{false};
    // Declared outside the body so that it can be joined after the transaction ends. Joining
    // inside would deadlock, because the thread's statement waits for the transaction to finish.
    std::thread other;
    EXPECT_THROW(db.transaction([&] {
        db.execute("INSERT INTO t VALUES ('transaction')");
        other = std::thread([&] {
            // Set before the statement, since execute is expected to block and a flag set after it
            // would leave the loop below waiting forever.
            started = true;
            db.execute("INSERT INTO t VALUES ('other')");
        });
        while (!started) std::this_thread::yield();
        // Gives the other thread every chance to slip its statement in; the guard must keep it out.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(SQLiteDatabase::cell(db.query("SELECT COUNT(*) AS n FROM t WHERE who = 'other'")[0], "n").intValue(),
                  0);
        throw MarkerError{0};
    }),
                 MarkerError);
    other.join();
    // The rollback removed the transaction's own row, and the other thread's insert ran afterwards
    // by itself. Had it slipped into the transaction, it would have been rolled back too and the
    // table would be empty.
    const auto rows = db.query("SELECT who FROM t");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(SQLiteDatabase::cell(rows[0], "who").stringValue(), "other");
}

TEST_F(SQLiteDatabaseTest, ReadersOnAnotherConnectionSeeOnlyCommittedRows) {
    db.execute("CREATE TABLE t (v)");
    // A separate connection is needed here, because a query through db would see its own
    // uncommitted row.
    SQLiteDatabase reader(path);
    db.transaction([&] {
        db.execute("INSERT INTO t VALUES (1)");
        // Readers see the state before the transaction.
        EXPECT_EQ(SQLiteDatabase::cell(reader.query("SELECT COUNT(*) AS n FROM t")[0], "n").intValue(), 0);
    });
    EXPECT_EQ(SQLiteDatabase::cell(reader.query("SELECT COUNT(*) AS n FROM t")[0], "n").intValue(), 1);
}

TEST_F(SQLiteDatabaseTest, RegisteredFunctionsRunInStatements) {
    // The 1 is the number of arguments the SQL function takes. An integer is doubled, so 21 gives
    // 42, while other input such as 'x' falls through to NULL.
    db.registerFunction("twice", 1, [](const std::vector<Value>& args) -> Value {
        if (auto i = args.at(0).intValue()) return Value(*i * 2);
        if (args.at(0).stringValue() == "boom") throw std::runtime_error("cannot double boom");
        return Value();
    });
    const auto rows = db.query("SELECT twice(21) AS a, twice('x') AS b");
    EXPECT_EQ(SQLiteDatabase::cell(rows[0], "a").intValue(), 42);
    EXPECT_TRUE(SQLiteDatabase::cell(rows[0], "b").isNull());
    // The exception thrown in the callback comes back as a failed step with its own text as the
    // message, so a function can explain to the caller what went wrong.
    const auto e = captureError([&] { db.query("SELECT twice('boom')"); });
    EXPECT_EQ(e.kind(), SQLiteError::Kind::stepFailed);
    EXPECT_EQ(e.message(), "cannot double boom");
}
