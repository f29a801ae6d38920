// The libpq layer against a real PostgreSQL server: bound values, errors, and transactions that
// roll back or run again after a serialization failure.

#include "server/PostgresConnection.h"
#include "support/PostgresServer.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Fixture that hands each test the shared server; each test then makes a database under its own
// name, so no test sees another's tables.
class PostgresConnectionTest : public ::testing::Test {
protected:
    PostgresServer* server = &SharedPostgres();
};

TEST_F(PostgresConnectionTest, ValuesAreBoundNeverSpliced) {
    TPgConnection db(server->CreateDatabase("bound"));
    db.Execute("CREATE TABLE t (name TEXT, n BIGINT)");
    // The quote, semicolon, comment marker, double quote and non-ASCII bytes would change the
    // statement if pasted into the SQL text, so reading the string back unchanged shows it
    // travelled as a bound value.
    const std::string hostile = "x'); DROP TABLE t; --\"\xC3\xA9";
    // -9000000000 lies outside the 32-bit range, so this row checks that a BIGINT value keeps all
    // its bits both ways.
    db.Execute("INSERT INTO t VALUES ($1, $2)", {hostile, int64_t{-9000000000}});
    // A default-made TPgParam is bound as NULL; ORDER BY n puts this row second, since 7 >
    // -9000000000, which is why IsNull looks at row 1.
    db.Execute("INSERT INTO t VALUES ($1, $2)", {TPgParam(), 7});
    const TPgResult rows = db.Execute("SELECT name, n FROM t ORDER BY n");
    ASSERT_EQ(rows.Rows(), 2);
    EXPECT_EQ(rows.Text(0, 0), hostile);
    EXPECT_EQ(rows.Integer(0, 1), -9000000000);
    EXPECT_TRUE(rows.IsNull(1, 0));
    // Affected reports the rows the UPDATE touched: both rows, the one with the NULL name
    // included.
    EXPECT_EQ(db.Execute("UPDATE t SET n = n + 1").Affected(), 2);
}

TEST_F(PostgresConnectionTest, ErrorsCarryTheirState) {
    TPgConnection db(server->CreateDatabase("errors"));
    db.Execute("CREATE TABLE u (k TEXT UNIQUE)");
    db.Execute("INSERT INTO u VALUES ('a')");
    try {
        db.Execute("INSERT INTO u VALUES ('a')");
        FAIL() << "a duplicate key was accepted";
    } catch (const EPostgresError& error) {
        EXPECT_TRUE(error.IsUniqueViolation());
        // A unique violation is not marked retryable, unlike the serialization failures that
        // InTransaction runs again below.
        EXPECT_FALSE(error.MayRetry());
    }
    EXPECT_THROW(db.Execute("SELECT * FROM missing"), EPostgresError);
    EXPECT_THROW(TPgConnection("postgresql://postgres@127.0.0.1:1/none"), EPostgresError);
}

TEST_F(PostgresConnectionTest, TransactionRollsBackOnError) {
    TPgConnection db(server->CreateDatabase("rollback"));
    db.Execute("CREATE TABLE t (n BIGINT)");
    EXPECT_THROW(InTransaction(db, "READ COMMITTED",
                               [&] {
                                   db.Execute("INSERT INTO t VALUES (1)");
                                   throw Exception("stop");
                               }),
                 Exception);
    // The insert made before the throw is gone, so the count is 0 and the later successful
    // transaction brings it to exactly 1.
    EXPECT_EQ(db.Execute("SELECT COUNT(*) FROM t").Integer(0, 0), 0);
    InTransaction(db, "READ COMMITTED", [&] { db.Execute("INSERT INTO t VALUES (2)"); });
    EXPECT_EQ(db.Execute("SELECT COUNT(*) FROM t").Integer(0, 0), 1);
}

TEST_F(PostgresConnectionTest, SerializationFailuresRunTheWorkAgain) {
    const std::string url = server->CreateDatabase("serial");
    TPgConnection setup(url);
    setup.Execute("CREATE TABLE counter (n BIGINT)");
    setup.Execute("INSERT INTO counter VALUES (0)");
    // Read-then-write increments from several connections conflict under SERIALIZABLE; with the
    // retries none is lost.
    constexpr int kThreads = 4;
    // Four threads of 25 increments each must leave the counter at exactly 100; any lost update
    // would leave it lower.
    constexpr int kEach = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            // Each thread opens its own session, because only separate connections can run
            // conflicting transactions at once.
            TPgConnection db(url);
            for (int i = 0; i < kEach; ++i) {
                InTransaction(
                    db, "SERIALIZABLE",
                    [&] {
                        // The read sits inside the work, so each rerun after a serialization
                        // failure reads the committed value afresh instead of reusing a stale n.
                        const int64_t n = db.Execute("SELECT n FROM counter").Integer(0, 0);
                        db.Execute("UPDATE counter SET n = $1", {n + 1});
                    },
                    1000);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(setup.Execute("SELECT n FROM counter").Integer(0, 0), kThreads * kEach);
}

} // namespace
