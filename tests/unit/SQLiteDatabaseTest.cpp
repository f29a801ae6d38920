/*
 * Exercises TSQLiteDatabase and its result types against real database files, each fixture opening
 * its own file in a temporary folder. SQL runs through Execute, through Query (which returns a
 * table cursor), and through QueryRows and QueryFirstRow (which return row maps that ignore letter
 * case). The error cases check the whole composed message. Its parts are separated by a carriage
 * return: a heading, then the SQLite code with its description, then the quoted SQL with SQLite's
 * own message. Further tests cover a second raw sqlite3 connection holding a lock, how a declared
 * column type picks a column kind and text, and transactions that keep their rows only when
 * committed.
 */
#include "base/SQLiteDatabase.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

namespace {

using Kind = TSQLiteTable::TColumnKind;

// A database file of its own in a temporary folder.
class SQLiteTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the folder exists before the path inside it is
    // formed, and the path exists before the database opens it.
    TemporaryFolder folder;
    std::string path = folder.File("test.sqlite");
    TSQLiteDatabase db{path};

    // Runs the action and returns the message of the ESQLiteException it raises, or "(no error)"
    // when it raises nothing. Any other exception type passes through and fails the test.
    std::string ErrorOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const ESQLiteException& error) {
            return error.Message();
        }
        return "(no error)";
    }
};

// ---- Error texts ----

struct ErrorCase {
    const char* name;
    std::function<void(TSQLiteDatabase&)> action;
    std::string expected;
};

// Each parameter gets a fresh fixture, so each case starts from a new database file.
class SQLiteErrorTest : public SQLiteTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(SQLiteErrorTest, RaisesTheComposedText) {
    // Table t has a NOT NULL column so that the ConstraintAtStep case can fail while stepping
    // rather than while preparing.
    db.Execute("CREATE TABLE t (a TEXT NOT NULL)");
    // GetParam is read inside the lambda, so the action runs against this fixture's db.
    EXPECT_EQ(ErrorOf([&] { GetParam().action(db); }), GetParam().expected);
}

// The last argument turns each case's name field into the test name shown in reports.
INSTANTIATE_TEST_SUITE_P(
    Texts, SQLiteErrorTest,
    ::testing::Values(
        ErrorCase{"SyntaxError", [](TSQLiteDatabase& db) { db.Execute("SELEC * FROM t"); },
                  "Error executing SQL.\rError [1]: SQL error or missing database.\r"
                  "\"SELEC * FROM t\": near \"SELEC\": syntax error"},
        ErrorCase{"MissingTable", [](TSQLiteDatabase& db) { db.QueryRows("SELECT * FROM missing"); },
                  "Error executing SQL.\rError [1]: SQL error or missing database.\r"
                  "\"SELECT * FROM missing\": no such table: missing"},
        ErrorCase{"EmptyText", [](TSQLiteDatabase& db) { db.Execute(""); },
                  "Could not prepare SQL statement"},
        ErrorCase{"CommentOnly", [](TSQLiteDatabase& db) { db.Query("-- nothing to run"); },
                  "Could not prepare SQL statement"},
        ErrorCase{"ConstraintAtStep",
                  [](TSQLiteDatabase& db) { db.Execute("INSERT INTO t (a) VALUES (?)", {std::monostate{}}); },
                  "Error executing SQL statement.\rError [19]: Abort due to contraint violation.\r"
                  "\"INSERT INTO t (a) VALUES (?)\": NOT NULL constraint failed: t.a"},
        ErrorCase{"FailureWhileReading", [](TSQLiteDatabase& db) { db.Query("SELECT abs(?)", {INT64_MIN}); },
                  "Could not retrieve data.\rError [1]: SQL error or missing database.\r"
                  "\"SELECT abs(?)\": integer overflow"},
        ErrorCase{"TooFewValues", [](TSQLiteDatabase& db) { db.Execute("INSERT INTO t (a) VALUES (?)"); },
                  "Error binding SQL parameters.\rThe statement takes 1 values, 0 were given.\r"
                  "\"INSERT INTO t (a) VALUES (?)\""},
        ErrorCase{"TooManyValues",
                  [](TSQLiteDatabase& db) { db.Execute("INSERT INTO t (a) VALUES ('x')", {int64_t{1}}); },
                  "Error binding SQL parameters.\rThe statement takes 0 values, 1 were given.\r"
                  "\"INSERT INTO t (a) VALUES ('x')\""}),
    [](const auto& info) { return std::string(info.param.name); });

// After a failed statement, a blank text gets only the bare heading, not the earlier SQLite
// detail. Execute also raises on "SELECT 1", which yields a row, and because SQLite reports no
// error the message carries no detail part.
TEST_F(SQLiteTest, AnEarlierFailureDoesNotLeakIntoTheNextText) {
    EXPECT_THROW(db.Execute("SELEC 1"), ESQLiteException);
    EXPECT_EQ(ErrorOf([&] { db.Execute("  "); }), "Could not prepare SQL statement");
    EXPECT_EQ(ErrorOf([&] { db.Execute("SELECT 1"); }), "Error executing SQL statement");
}

// The subfolder "missing" does not exist, so SQLite cannot create the file, and the error quotes
// the full path.
TEST(SQLiteOpen, AFileThatCannotBeCreatedNamesTheFile) {
    TemporaryFolder folder;
    const std::string path = folder.File("missing/tn.sqlite");
    try {
        TSQLiteDatabase db(path);
        FAIL() << "opened " << path;
    } catch (const ESQLiteException& error) {
        EXPECT_EQ(error.Message(), "Failed to open database \"" + path + "\" : unable to open database file");
    }
}

// Opening a file of 4096 'x' bytes succeeds. The mismatch shows only when the first statement
// reads the file, with SQLite code 26.
TEST(SQLiteOpen, AFileThatIsNotADatabaseFailsAtItsFirstStatement) {
    TemporaryFolder folder;
    folder.WriteFile("garbage.sqlite", std::string(4096, 'x'));
    TSQLiteDatabase db(folder.File("garbage.sqlite"));
    try {
        db.QueryRows("SELECT * FROM user");
        FAIL() << "read a garbage file";
    } catch (const ESQLiteException& error) {
        EXPECT_EQ(error.Message(),
                  "Error executing SQL.\rError [26]: File opened that is not a database file.\r"
                  "\"SELECT * FROM user\": file is not a database");
    }
}

// A fresh file has no schema entries, so sqlite_master yields no rows.
TEST(SQLiteOpen, AMissingFileIsCreatedEmpty) {
    TemporaryFolder folder;
    TSQLiteDatabase db(folder.File("new.sqlite"));
    EXPECT_TRUE(db.QueryRows("SELECT * FROM sqlite_master").empty());
}

// Another process holding the write lock: without a busy time-out the layer fails at once.
TEST_F(SQLiteTest, ALockedDatabaseFailsAtOnce) {
    db.Execute("CREATE TABLE t (a INTEGER)");
    db.Execute("INSERT INTO t (a) VALUES (1)");
    ASSERT_EQ(db.QueryRows("SELECT * FROM t").size(), 1u); // schema read before the lock

    // A second, raw sqlite3 connection on the same file takes an exclusive lock and keeps it until
    // COMMIT.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; INSERT INTO t (a) VALUES (2)", nullptr, nullptr, nullptr),
              SQLITE_OK);

    // Reads fail while the statement is being prepared, so they carry only the bare heading.
    // QueryFirstRow behaves the same as QueryRows.
    EXPECT_EQ(ErrorOf([&] { db.QueryRows("SELECT * FROM t"); }), "Could not prepare SQL statement");
    EXPECT_EQ(ErrorOf([&] { db.QueryFirstRow("SELECT * FROM t"); }), "Could not prepare SQL statement");
    // A write prepares but fails at the step with SQLITE_BUSY (code 5), so its message has the
    // full detail.
    EXPECT_EQ(ErrorOf([&] { db.Execute("INSERT INTO t (a) VALUES (3)"); }),
              "Error executing SQL statement.\rError [5]: The database file is locked.\r"
              "\"INSERT INTO t (a) VALUES (3)\": database is locked");

    // Once the lock is released, the same insert succeeds with no retry setting. Rows 1, 2 and 3
    // are then present, and ORDER BY puts 3 at index 2.
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    db.Execute("INSERT INTO t (a) VALUES (3)");
    const auto rows = db.QueryRows("SELECT * FROM t ORDER BY a");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2]["a"], "3");
}

// ---- Column kinds and texts ----

struct ColumnCase {
    const char* column;
    Kind kind;
    std::string text;
};

// Seventeen declared columns plus five expression columns give the 22 cases checked below.
TEST_F(SQLiteTest, ColumnKindsFollowTheDeclaredTypeExactly) {
    db.Execute(
        "CREATE TABLE k (i INTEGER, li integer, bo BOOLEAN, lbo boolean, r REAL, ld double, d DOUBLE, "
        "n NUMERIC, f FLOAT, b BLOB, t TEXT, v VARCHAR(10), big INTEGER, long REAL, neg REAL, tiny REAL, "
        "nul TEXT)");
    // Values are bound by position. 0.1 + 0.2 is not exactly 0.3, yet the Float text prints it as
    // "0.3". The std::string values include zero bytes because of their explicit lengths.
    db.Execute("INSERT INTO k VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               {int64_t{-42}, int64_t{42}, int64_t{1}, int64_t{1}, 2.0, 2.0, 0.1 + 0.2, 1234567890.123456789,
                2.5, std::string("a\0b", 3), std::string("ab\0cd", 5), std::string("vc"), INT64_MAX,
                123456789012345678.0, -0.000015, 1e-20, std::monostate{}});
    const auto table = db.Query("SELECT *, 1 + 1 AS ei, 2.5 * 2 AS ef, 'x' AS et, x'4142' AS eb, NULL AS en "
                                "FROM k");
    // Expected names are upper case because the table reports column names that way, whatever case
    // the SQL used.
    const ColumnCase cases[] = {
        {"I", Kind::Integer, "-42"},
        // SQLite reports its standard type names (INTEGER, REAL, TEXT, BLOB) in upper case
        // however they were written; other names keep their letters and must match exactly.
        {"LI", Kind::Integer, "42"},
        {"BO", Kind::Integer, "1"},
        {"LBO", Kind::Text, "1"},
        {"R", Kind::Float, "2"},
        {"LD", Kind::Text, "2.0"}, // SQLite's own text of the double, not the layer's float form
        {"D", Kind::Float, "0.3"},
        {"N", Kind::Float, "1234567890.12346"},
        {"F", Kind::Float, "2.5"},
        {"B", Kind::Bytes, std::string("a\0b", 3)},
        {"T", Kind::Text, "ab"}, // a text ends at its first zero byte
        {"V", Kind::Text, "vc"},
        {"BIG", Kind::Integer, "9223372036854775807"},
        {"LONG", Kind::Float, "1.23456789012346e+17"},
        {"NEG", Kind::Float, "-1.5e-05"},
        {"TINY", Kind::Float, "1e-20"},
        {"NUL", Kind::Text, ""},
        {"EI", Kind::Integer, "2"},
        {"EF", Kind::Float, "5"},
        {"ET", Kind::Text, "x"},
        {"EB", Kind::Bytes, "AB"},
        {"EN", Kind::Null, ""},
    };
    // ColumnCount is read from the cursor, and here it must equal the number of cases, 22.
    ASSERT_EQ(table->ColumnCount(), static_cast<int>(std::size(cases)));
    // The same SELECT is run again through QueryRows so that both read paths can be compared
    // column by column.
    const auto rows =
        db.QueryRows("SELECT *, 1 + 1 AS ei, 2.5 * 2 AS ef, 'x' AS et, x'4142' AS eb, NULL AS en "
                     "FROM k");
    ASSERT_EQ(rows.size(), 1u);
    for (const ColumnCase& c : cases) {
        SCOPED_TRACE(c.column);
        // ColumnIndex is given the upper-case name and must round-trip through ColumnName to that
        // same name.
        const int index = table->ColumnIndex(c.column);
        EXPECT_EQ(table->ColumnName(index), c.column);
        EXPECT_EQ(table->ColumnKind(index), c.kind);
        EXPECT_EQ(table->ColumnText(index), c.text);
        // The row maps read straight from the statement give the same texts.
        EXPECT_EQ(rows[0][c.column], c.text);
    }
}

// An expression column takes its kind from the first row; a first NULL makes it a null column.
TEST_F(SQLiteTest, ExpressionColumnsTakeTheKindOfTheFirstRow) {
    // The first row's NULL fixes the column as Null. The second row's 'later' is then read as ""
    // rather than as text.
    const auto table = db.Query("SELECT NULL AS v UNION ALL SELECT 'later'");
    ASSERT_EQ(table->RowCount(), 2);
    EXPECT_EQ(table->ColumnKind(0), Kind::Null);
    table->Next();
    EXPECT_EQ(table->ColumnText(0), "");
}

TEST_F(SQLiteTest, CursorAndColumnLookUp) {
    db.Execute("CREATE TABLE t (uniqueid TEXT, n INTEGER)");
    // With no rows, the cursor reports no columns at all, so looking a column up by name fails
    // with the "Empty dataset" text.
    const auto empty = db.Query("SELECT * FROM t");
    EXPECT_EQ(empty->RowCount(), 0);
    EXPECT_EQ(empty->ColumnCount(), 0);
    EXPECT_TRUE(empty->AtEnd());
    EXPECT_FALSE(empty->Next());
    EXPECT_EQ(ErrorOf([&] { empty->ColumnIndex("uniqueid"); }), "Field uniqueid Not found. Empty dataset");
    EXPECT_EQ(ErrorOf([&] { empty->ColumnText(0); }), "Table is at End of File");

    db.Execute("INSERT INTO t VALUES ('a', 1), ('b', 2)");
    const auto table = db.Query("SELECT * FROM t ORDER BY n");
    EXPECT_EQ(table->RowCount(), 2);
    // Column lookup ignores letter case: "UniqueId" finds uniqueid at 0 and "N" finds n at 1.
    EXPECT_EQ(table->ColumnIndex("UniqueId"), 0);
    EXPECT_EQ(table->ColumnIndex("N"), 1);
    EXPECT_EQ(ErrorOf([&] { table->ColumnIndex("name"); }), "Field not found in dataset: name");

    std::string seen;
    // The loop reads the current row, then steps. AtEnd turns true after the second row, so seen
    // becomes "a1b2".
    for (; !table->AtEnd(); table->Next())
        seen += table->ColumnText(0) + table->ColumnText(1);
    EXPECT_EQ(seen, "a1b2");
    // Next keeps returning false once the cursor is at the end, and reading a column there raises.
    EXPECT_FALSE(table->Next());
    EXPECT_EQ(ErrorOf([&] { table->ColumnText(0); }), "Table is at End of File");
}

// ---- Rows as maps ----

TEST_F(SQLiteTest, RowValuesIgnoreLetterCaseAndLeaveOutEmptyValues) {
    db.Execute("CREATE TABLE credential (uniqueid TEXT, userid INTEGER, name TEXT, valuejson TEXT)");
    // Row u1 holds a NULL name and an empty valuejson, which check how missing and empty values
    // are left out of the map.
    db.Execute("INSERT INTO credential VALUES ('u1', 7, NULL, ''), ('u2', 8, 'Bank', 'xyz')");
    const auto rows = db.QueryRows("SELECT * FROM credential ORDER BY userid");
    ASSERT_EQ(rows.size(), 2u);
    for (const char* name : {"USERID", "userid", "UserId"}) {
        EXPECT_EQ(rows[0][name], "7") << name;
        EXPECT_TRUE(rows[0].Has(name)) << name;
    }
    // Only uniqueid and userid have non-empty values in u1, so Count is 2.
    EXPECT_EQ(rows[0].Count(), 2);
    for (const char* absent : {"name", "valuejson", "nosuchcolumn"}) {
        EXPECT_FALSE(rows[0].Has(absent)) << absent;
        EXPECT_EQ(rows[0].Value(absent), "") << absent;
    }
    EXPECT_EQ(rows[1].View("NAME"), "Bank");
    // Row u2 has all four values non-empty, so Count is 4.
    EXPECT_EQ(rows[1].Count(), 4);

    const auto first = db.QueryFirstRow("SELECT * FROM credential ORDER BY userid DESC");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->Value("uniqueid"), "u2");
    // With no matching row, QueryFirstRow returns an empty optional and QueryRows an empty list;
    // neither raises.
    EXPECT_FALSE(db.QueryFirstRow("SELECT * FROM credential WHERE userid = ?", {int64_t{9}}).has_value());
    EXPECT_TRUE(db.QueryRows("SELECT * FROM credential WHERE userid = ?", {int64_t{9}}).empty());
}

// Keys ignore letter case: "NAME" replaces the value put under "Name", and putting "" under "name"
// removes the entry.
TEST(RowValues, PutReplacesAndAnEmptyValueRemoves) {
    RowValues row;
    row.Put("Name", "first");
    row.Put("other", "x");
    row.Put("NAME", "second");
    EXPECT_EQ(row["name"], "second");
    EXPECT_EQ(row.Count(), 2);
    row.Put("name", "");
    EXPECT_FALSE(row.Has("Name"));
    EXPECT_EQ(row.Count(), 1);
}

// Columns of the same name: the later non-empty value wins, as with Put.
TEST_F(SQLiteTest, RepeatedColumnNamesKeepTheLaterValue) {
    // The second column, A, replaces a's "1" with "2". The third column's NULL reads as empty and
    // does not remove that value, so one entry is left.
    const auto row = db.QueryFirstRow("SELECT 1 AS a, 2 AS A, NULL AS a");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->Value("a"), "2");
    EXPECT_EQ(row->Count(), 1);
}

// ---- Changes and transactions ----

TEST_F(SQLiteTest, ChangesCountsTheRowsOfTheLastStatement) {
    db.Execute("CREATE TABLE t (a INTEGER)");
    db.Execute("INSERT INTO t VALUES (1), (2), (3)");
    // Rows 2 and 3 match a >= 2, so Changes reports 2 for this UPDATE.
    db.Execute("UPDATE t SET a = a + 10 WHERE a >= ?", {int64_t{2}});
    EXPECT_EQ(db.Changes(), 2);
}

TEST_F(SQLiteTest, ATransactionKeepsItsRowsOnlyWhenCommitted) {
    db.Execute("CREATE TABLE t (a INTEGER)");
    {
        // The transaction leaves its scope without Commit, so the insert of 1 is rolled back.
        TSQLiteTransaction transaction(db);
        db.Execute("INSERT INTO t VALUES (1)");
    }
    EXPECT_TRUE(db.QueryRows("SELECT * FROM t").empty());

    // A failure part-way through leaves none of the transaction's rows.
    EXPECT_THROW(
        {
            TSQLiteTransaction transaction(db);
            db.Execute("INSERT INTO t VALUES (2)");
            db.Execute("INSERT INTO missing VALUES (3)");
            transaction.Commit();
        },
        ESQLiteException);
    // The insert into the missing table raises before Commit. Unwinding then destroys the
    // transaction, which undoes the insert of 2.
    EXPECT_TRUE(db.QueryRows("SELECT * FROM t").empty());

    {
        TSQLiteTransaction transaction(db);
        db.Execute("INSERT INTO t VALUES (4)");
        db.Execute("INSERT INTO t VALUES (5)");
        transaction.Commit();
    }
    // Both rows of the committed transaction remain: 4 and 5.
    EXPECT_EQ(db.QueryRows("SELECT * FROM t").size(), 2u);
    // The connection is back in automatic-commit mode.
    TSQLiteTransaction next(db);
    next.Commit();
}

} // namespace
