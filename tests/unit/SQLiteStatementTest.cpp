/*
 * Tests TSQLiteStatement, a prepared statement that can be reused, against an item table created
 * in the fixture's constructor. Values are bound either one by one after Reset, or all at once
 * with BindAll. Rows are read by stepping with Step and the typed column getters. Execute runs the
 * statement once. The tests check that text with quotes and zero bytes round-trips whole, that an
 * empty view binds as text, and that a failed run leaves the statement usable.
 */
#include "base/SQLiteStatement.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class SQLiteStatementTest : public ::testing::Test {
protected:
    // The members are already built when the constructor body runs, so the database can be used
    // here.
    SQLiteStatementTest() {
        db.Execute("CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT NOT NULL, price REAL)");
    }

    TemporaryFolder folder;
    TSQLiteDatabase db{folder.File("test.sqlite")};
};

TEST_F(SQLiteStatementTest, OneStatementWritesAndReadsManyRows) {
    TSQLiteStatement insert(db, "INSERT INTO item (id, name, price) VALUES (?, ?, ?)");
    // The explicit length of 30 keeps the embedded zero byte and the text that follows it.
    const std::string awkward("quote \" apostrophe ' nul \0 end", 30);
    for (int id = 1; id <= 100; ++id) {
        // Even ids skip BindDouble, and the test later expects their price to be NULL. So Reset
        // must also drop the previous row's bound value.
        insert.Reset();
        insert.BindInteger(1, id);
        insert.BindText(2, id == 42 ? awkward : "item " + std::to_string(id));
        if (id % 2)
            insert.BindDouble(3, id / 4.0);
        insert.Execute();
    }

    TSQLiteStatement select(db, "SELECT id, name, price FROM item WHERE id >= ? ORDER BY id");
    select.BindAll({int64_t{40}});
    int rows = 0;
    while (select.Step()) {
        const int64_t id = select.ColumnInteger(0);
        EXPECT_EQ(id, 40 + rows);
        // Unlike the table cursor, this ColumnText returns the whole stored text, zero byte
        // included.
        EXPECT_EQ(select.ColumnText(1), id == 42 ? awkward : "item " + std::to_string(id));
        EXPECT_EQ(select.IsNull(2), id % 2 == 0);
        if (id % 2) {
            EXPECT_DOUBLE_EQ(select.ColumnDouble(2), id / 4.0);
        }
        ++rows;
    }
    // Ids 40 to 100 inclusive make 61 rows.
    EXPECT_EQ(rows, 61);
    EXPECT_EQ(select.ColumnCount(), 3);

    // Reset and new values run it again.
    select.BindAll({int64_t{100}});
    ASSERT_TRUE(select.Step());
    EXPECT_EQ(select.ColumnInteger(0), 100);
    EXPECT_FALSE(select.Step());
}

TEST_F(SQLiteStatementTest, AnEmptyTextIsBoundAsTextNeverAsNull) {
    // The column refuses NULL, and a view without data must still arrive as "".
    TSQLiteStatement insert(db, "INSERT INTO item (id, name) VALUES (?, ?)");
    insert.BindInteger(1, 1);
    // A default string_view has no data pointer, yet it must still be stored as "" so that the NOT
    // NULL column accepts it.
    insert.BindText(2, std::string_view{});
    insert.Execute();
    TSQLiteStatement select(db, "SELECT name IS NOT NULL AND name = '' FROM item WHERE id = 1");
    ASSERT_TRUE(select.Step());
    EXPECT_EQ(select.ColumnInteger(0), 1);
}

TEST_F(SQLiteStatementTest, FailuresRaiseAndLeaveTheStatementUsable) {
    // Both constructions raise at prepare time: one for an unknown table, one for a text that
    // holds no statement.
    EXPECT_THROW(TSQLiteStatement(db, "SELECT * FROM nowhere"), ESQLiteException);
    EXPECT_THROW(TSQLiteStatement(db, "  "), ESQLiteException);

    TSQLiteStatement insert(db, "INSERT INTO item (id, name) VALUES (?, ?)");
    insert.BindAll({int64_t{1}, std::string("first")});
    insert.Execute();
    insert.BindAll({int64_t{1}, std::string("same id")});
    // A second insert with id 1 breaks the primary key, so the error carries the step heading and
    // SQLite's UNIQUE text.
    try {
        insert.Execute();
        FAIL() << "a repeated key was stored";
    } catch (const ESQLiteException& error) {
        EXPECT_NE(error.Message().find("Error executing SQL statement"), std::string::npos)
            << error.Message();
        EXPECT_NE(error.Message().find("UNIQUE"), std::string::npos) << error.Message();
    }
    insert.BindAll({int64_t{2}, std::monostate{}});
    // std::monostate binds NULL, which the NOT NULL name column refuses.
    EXPECT_THROW(insert.Execute(), ESQLiteException);
    // The statement has two parameters, so index 3 is out of range and binding to it raises.
    EXPECT_THROW(insert.BindInteger(3, 1), ESQLiteException);
    insert.BindAll({int64_t{2}, std::string("second")});
    // After three failures, BindAll and Execute still store id 2, leaving two rows.
    insert.Execute();
    EXPECT_EQ(db.QueryRows("SELECT id FROM item").size(), 2u);
}

} // namespace
