// The installed tn.sqlite: its tables, defaults and indexes, and how values reach it.

#include "session/ApplicationContext.h"
#include "base/SQLiteDatabase.h"

#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

using Columns = std::vector<std::pair<std::string, std::string>>;

// Fixture whose db refers to the database of the program context that ProgramFolderTest sets up.
// Tests insert rows through it with bound parameters.
class InstalledDatabaseTest : public ProgramFolderTest {
protected:
    TSQLiteDatabase& db = *Context().Database;

    // Fills every credential column except viewcount, so that column takes its declared default.
    // The value text and the time are fixed because no test reads them back.
    void InsertCredential(const std::string& uniqueId, const std::string& name, int64_t userId = 1,
                          int64_t groupId = 1) {
        db.Execute(
            "INSERT INTO credential (uniqueid, userid, groupid, name, valuejson, modificationtime, status) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)",
            {uniqueId, userId, groupId, name, std::string("AbC+/09"), int64_t{1767225600}, int64_t{0}});
    }
};

TEST_F(InstalledDatabaseTest, TablesDeclareTextForEveryTextColumn) {
    const std::pair<const char*, Columns> tables[] = {
        {"user",
         {{"uniqueid", "INTEGER"},
          {"email", "TEXT"},
          {"encryptionkey", "TEXT"},
          {"level", "TEXT"},
          {"creationdate", "TEXT"},
          {"expirydate", "TEXT"},
          {"status", "TEXT"},
          {"lastsynctime", "TEXT"}}},
        {"credential",
         {{"uniqueid", "TEXT"},
          {"userid", "INTEGER"},
          {"groupid", "INTEGER"},
          {"name", "TEXT"},
          {"valuejson", "TEXT"},
          {"modificationtime", "INTEGER"},
          {"status", "INTEGER"},
          {"viewcount", "INTEGER"}}},
        {"setting", {{"userid", "INTEGER"}, {"valuejson", "TEXT"}}},
        {"applicationinfo", {{"userid", "INTEGER"}, {"version", "TEXT"}}},
    };
    // Columns are compared as an ordered list, so a renamed, retyped, reordered or extra column
    // fails the test.
    for (const auto& [table, expected] : tables) {
        SCOPED_TRACE(table);
        Columns columns;
        for (const RowValues& row : db.QueryRows(std::string("PRAGMA table_info(") + table + ")"))
            columns.emplace_back(row["name"], row["type"]);
        EXPECT_EQ(columns, expected);
    }
    std::set<std::string> names;
    // The set must hold exactly the four table names, so any other table in the file also fails
    // the test.
    for (const RowValues& row : db.QueryRows("SELECT name FROM sqlite_master WHERE type = 'table'"))
        names.insert(row["name"]);
    EXPECT_EQ(names, (std::set<std::string>{"user", "credential", "setting", "applicationinfo"}));
}

TEST_F(InstalledDatabaseTest, ANewCredentialStartsWithViewCountZero) {
    InsertCredential("id-1", "Bank");
    const auto row =
        db.QueryFirstRow("SELECT viewcount FROM credential WHERE uniqueid = ?", {std::string("id-1")});
    ASSERT_TRUE(row.has_value());
    // The default is compared in its text form.
    EXPECT_EQ(row->Value("viewcount"), "0");
}

// The program keeps identifiers unique itself; the tables must not reject a repeated one.
TEST_F(InstalledDatabaseTest, NothingIsDeclaredUnique) {
    // Everything is inserted twice with the same identifiers, so a unique constraint would make
    // the second round fail.
    for (int i = 0; i < 2; ++i) {
        db.Execute("INSERT INTO user (uniqueid, email) VALUES (?, ?)", {int64_t{5}, std::string("e")});
        db.Execute("INSERT INTO setting (valuejson, userid) VALUES (?, ?)", {std::string("v"), int64_t{5}});
        db.Execute("INSERT INTO applicationinfo (userid, version) VALUES (?, ?)",
                   {int64_t{5}, std::string("1.8.2")});
        InsertCredential("same", "Bank");
    }
    // Two rows share the identifier same, which shows the credential table accepted the repeat.
    EXPECT_EQ(db.QueryRows("SELECT * FROM credential WHERE uniqueid = ?", {std::string("same")}).size(), 2u);
}

// Every statement of the program finds its rows through an index rather than a full scan.
TEST_F(InstalledDatabaseTest, IndexesServeTheProgramsStatements) {
    const std::string text = "x";
    const int64_t number = 1;
    // The parameter values are only placeholders of the right type, since only the query plan is
    // examined.
    const std::pair<std::string, TSQLiteParams> statements[] = {
        {"SELECT * FROM user WHERE email=?", {text}},
        {"SELECT uniqueid FROM user WHERE uniqueid = ?", {number}},
        {"UPDATE user SET uniqueid=?, email=? WHERE uniqueid=?", {number, text, number}},
        {"SELECT lastsynctime FROM user WHERE uniqueid=?", {number}},
        {"SELECT * FROM credential WHERE uniqueid=? AND userid=?", {text, number}},
        {"SELECT * FROM credential WHERE userid=? AND name LIKE '%' || ? || '%' AND groupid=? AND status=0 "
         "ORDER BY LOWER(name)",
         {number, text, number}},
        {"SELECT * FROM credential WHERE userid=? AND groupid=? AND status=0 ORDER BY viewcount DESC",
         {number, number}},
        {"SELECT * FROM credential WHERE userid=? AND modificationtime >= ?", {number, number}},
        {"UPDATE credential SET name=?, valuejson=?, modificationtime=?, status=? WHERE uniqueid=?",
         {text, text, number, number, text}},
        {"UPDATE credential SET viewcount=? WHERE uniqueid=?", {number, text}},
        {"DELETE FROM credential WHERE userid=? AND modificationtime<? AND status=1", {number, number}},
        {"SELECT * FROM setting WHERE userid = ?", {number}},
        {"UPDATE setting SET valuejson=? WHERE userid=?", {text, number}},
        {"SELECT version FROM applicationinfo WHERE userid = ?", {number}},
        {"UPDATE applicationinfo SET version=? WHERE userid=?", {text, number}},
    };
    for (const auto& [sql, params] : statements) {
        SCOPED_TRACE(sql);
        std::string plan;
        // EXPLAIN QUERY PLAN returns one row per step, and its detail text says whether SQLite
        // searches through an index or scans a table.
        for (const RowValues& step : db.QueryRows("EXPLAIN QUERY PLAN " + sql, params))
            plan += step["detail"] + "\n";
        EXPECT_NE(plan.find(" INDEX "), std::string::npos) << plan;
        // Rejecting SCAN also rejects a full pass over an index, not only a full pass over the
        // table.
        EXPECT_EQ(plan.find("SCAN"), std::string::npos) << plan;
    }
}

// ---- Values reach SQL only as bound parameters ----

// Texts that a spliced statement would misread: quotes that end a literal, wildcards, a column's
// name (SQLite reads "name" in double quotes as the column), and non-ASCII text.
const std::string kAwkwardNames[] = {
    "He said \"hi\"",
    "O'Brien",
    "\"); DELETE FROM credential; --",
    "' OR 1=1 --",
    "100% _sure_",
    "name",
    "uniqueid",
    "Café Ünïcödé 密码 🔑",
    "",
};

TEST_F(InstalledDatabaseTest, AwkwardTextsAreStoredAndMatchedExactly) {
    InsertCredential("plain", "Plain");
    // Each awkward name gets its own group id from 1 upward. The empty name is stored under the
    // identifier empty-name, which is why the identifier checks below skip it.
    int index = 0;
    for (const std::string& name : kAwkwardNames)
        InsertCredential(name.empty() ? "empty-name" : name, name, 1, ++index);
    for (const std::string& name : kAwkwardNames) {
        SCOPED_TRACE(name);
        const auto byName = db.QueryRows("SELECT * FROM credential WHERE name=?", {name});
        // Exactly one row must match each name, so no text matches a column, another awkward name
        // or Plain.
        ASSERT_EQ(byName.size(), 1u);
        EXPECT_EQ(byName[0]["name"], name);
        if (name.empty())
            continue;
        const auto byId =
            db.QueryRows("SELECT * FROM credential WHERE uniqueid=? AND userid=?", {name, int64_t{1}});
        ASSERT_EQ(byId.size(), 1u);
        EXPECT_EQ(byId[0]["uniqueid"], name);

        // Renames the row, checks that exactly one row changed, then restores the name so later
        // lookups by name still find it.
        db.Execute("UPDATE credential SET name=?, valuejson=?, modificationtime=?, status=? WHERE uniqueid=?",
                   {name + "!", std::string("v2"), int64_t{1}, int64_t{0}, name});
        EXPECT_EQ(db.Changes(), 1);
        db.Execute("UPDATE credential SET name=? WHERE uniqueid=?", {name, name});
    }
    // Nine awkward names plus Plain give ten rows, so no statement deleted or added any rows.
    EXPECT_EQ(db.QueryRows("SELECT * FROM credential").size(), std::size(kAwkwardNames) + 1);
}

struct SearchCase {
    std::string search;
    std::set<std::string> found;
};

class SearchTest : public InstalledDatabaseTest, public ::testing::WithParamInterface<SearchCase> {};

// A search text inside a LIKE pattern: ASCII letters match in either case, "%" and "_" stay
// wildcards, and quotes are plain characters.
TEST_P(SearchTest, FindsNamesContainingTheText) {
    const std::string names[] = {"Abba", "crab", "a-b", "100% sure", "x_y", "xay", "He said \"hi\"", "Café"};
    for (const std::string& name : names)
        InsertCredential("id " + name, name);
    // The same name under user 2 must never be found, because the query filters on user 1.
    InsertCredential("other user", "crab", 2);
    std::set<std::string> found;
    for (const RowValues& row : db.QueryRows(
             "SELECT * FROM credential WHERE userid=? AND name LIKE '%' || ? || '%' AND groupid=? AND "
             "status=0 ORDER BY LOWER(name)",
             {int64_t{1}, GetParam().search, int64_t{1}}))
        found.insert(row["name"]);
    EXPECT_EQ(found, GetParam().found);
}

// Worked cases: "a%b" adds a-b to the two ab names, "x_y" also finds xay, and "0%s" finds only
// 100% sure. "é" finds Café while "É" finds nothing, and a column name or a lone quote finds
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Patterns, SearchTest,
    ::testing::Values(SearchCase{"ab", {"Abba", "crab"}}, SearchCase{"AB", {"Abba", "crab"}},
                      SearchCase{"a%b", {"Abba", "crab", "a-b"}}, SearchCase{"x_y", {"x_y", "xay"}},
                      SearchCase{"0%s", {"100% sure"}}, SearchCase{"\"hi\"", {"He said \"hi\""}},
                      SearchCase{"é", {"Café"}}, SearchCase{"É", {}}, SearchCase{"name", {}},
                      SearchCase{"'", {}}));

} // namespace
