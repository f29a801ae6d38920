/*
 * Unit tests for the credential model. The first tests cover how TValueItem lists go to and from
 * JSON text. The rest use the CredentialTest fixture, which inserts credentials for two accounts
 * and checks storage, search, ordering, the lazily decrypting listing, deletion and purging, paged
 * change lists, refusal of received JSON, isolation between accounts sharing an identifier, and
 * errors from damaged rows. Many expectations are raw SQL results read through Context().Database,
 * so the model's query rules are checked against the database itself. NewUniqueIdTest fixes the
 * clock so new identifiers carry a known second.
 */
#include "model/Credential.h"
#include "session/ApplicationContext.h"
#include "model/CredentialGroup.h"
#include "model/CredentialListing.h"
#include "base/Errors.h"
#include "base/JSON.h"
#include "base/SQLiteDatabase.h"
#include "model/CredentialGroup.h"
#include "model/Device.h"
#include "model/Schema.h"
#include "model/User.h"
#include "security/Converter.h"
#include "security/Encryptor.h"
#include "session/ApplicationContext.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <set>

namespace {

// Fixed Unix seconds. This is Add's default modification time and the base of NewUniqueIdTest's
// clock, so stored times can be compared as exact decimal strings.
constexpr int64_t Now = 1767225600; // 2026-01-01 00:00:00 UTC

// Converts Unix seconds to the TDateTime the model stores, so expectations compare equal to
// ModificationTime.
TDateTime At(int64_t seconds) {
    return TConverter::UnixToDateTime(seconds);
}

// Keeps the list's order, so tests can compare the exact sequence and not just the set of names.
std::vector<std::string> Names(const std::vector<std::unique_ptr<TCredential>>& credentials) {
    std::vector<std::string> names;
    for (const auto& credential : credentials)
        names.push_back(credential->Name());
    return names;
}

// Identifiers in list order, used where names repeat and cannot tell rows apart.
std::vector<std::string> Ids(const std::vector<std::unique_ptr<TCredential>>& credentials) {
    std::vector<std::string> ids;
    for (const auto& credential : credentials)
        ids.push_back(credential->UniqueId);
    return ids;
}

// Empty values are dropped and order is kept: of the four items, "note" is empty, so three objects
// are written. Slashes are escaped as \/ and quotes as \".
TEST(ValueItem, WritesOneObjectPerNonEmptyValueInOrder) {
    const std::vector<TValueItem> items = {
        {"name", "Bank"}, {"note", ""}, {"k", "v"}, {"url", "http://x/\"y\""}};
    EXPECT_EQ(TValueItem::ToJSONText(items), R"([{"name":"Bank"},{"k":"v"},{"url":"http:\/\/x\/\"y\""}])");
    EXPECT_EQ(TValueItem::ToJSONText({{"name", ""}, {"k", ""}}), "[]");
    EXPECT_EQ(TValueItem::ToJSONText({}), "[]");

    // Reading the written text back gives the three kept items, with the escapes undone in the url
    // value.
    const auto read = TValueItem::FromJSONText(TValueItem::ToJSONText(items));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[2].Name, "url");
    EXPECT_EQ(read[2].Value, "http://x/\"y\"");
}

// Only the first member of each element counts, so "b" is lost. The empty object adds nothing, so
// three elements give two items. Non-ASCII names and values survive.
TEST(ValueItem, ReadsTheFirstMemberOfEachElement) {
    const auto items = TValueItem::FromJSONText(R"([{"a":"1","b":"2"},{},{"ü":"ß"}])");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Name, "a");
    EXPECT_EQ(items[0].Value, "1");
    EXPECT_EQ(items[1].Name, "ü");
    EXPECT_EQ(items[1].Value, "ß");

    // Find returns a pointer into the given vector and matches names exactly, so "A" does not find
    // "a".
    EXPECT_EQ(TValueItem::Find("ü", items), &items[1]);
    EXPECT_FALSE(TValueItem::Find("A", items));
}

// Text that is not a JSON array raises ECredentialError. An array whose element is not an object,
// or whose value is not a string, fails inside the JSON model with EInvalidCast instead.
TEST(ValueItem, MalformedValueTextsRaise) {
    for (const char* text : {"", "{}", "not json", R"({"a":"1"})"})
        EXPECT_THROW(TValueItem::FromJSONText(text), ECredentialError) << text;
    EXPECT_THROW(TValueItem::FromJSONText(R"(["a"])"), EInvalidCast);
    EXPECT_THROW(TValueItem::FromJSONText(R"([{"a":1}])"), EInvalidCast);
}

// Fixture with two accounts and the two groups that most tests use. Its helpers read raw rows and
// run searches.
class CredentialTest : public ProgramFolderTest {
protected:
    // The two users get different ids and keys, so reading a row under the wrong key fails. A
    // fatal ASSERT here makes gtest skip the test body, so no test runs with a missing group.
    void SetUp() override {
        user.UniqueId = 7;
        user.Email = "owner@example.com";
        user.EncryptionKey = "data-key-of-owner";
        other.UniqueId = 8;
        other.Email = "other@example.com";
        other.EncryptionKey = "data-key-of-other";
        login = TCredentialGroup::FindById(1);
        notes = TCredentialGroup::FindById(2);
        ASSERT_TRUE(login && notes);
    }

    // Inserts a credential of the group with a name and one more value.
    TCredential& Add(const std::string& name, const TCredentialGroup* group = nullptr, int64_t time = Now,
                     const TUser* owner = nullptr) {
        // The group defaults to the login group and the owner defaults to user.
        auto credential = std::make_unique<TCredential>(group ? *group : *login);
        // Identifiers run id-1, id-2 and so on within each test, so added[i] always has id-(i+1).
        credential->UniqueId = "id-" + std::to_string(++counter);
        // Relies on the group's schema having a "name" field. Setting it also fills the name
        // column that Insert writes.
        TValueItem::Find("name", credential->Values)->Value = name;
        // Gives the last field a second non-empty value, so a stored credential holds two values.
        credential->Values.back().Value = "more " + name;
        credential->ModificationTime = At(time);
        TCredential::Insert(*credential, owner ? *owner : user);
        // Each credential is owned through a unique_ptr in added, so the returned reference stays
        // valid as the vector grows.
        added.push_back(std::move(credential));
        return *added.back();
    }

    // Looks the row up by identifier only, whatever its user, and returns nullopt when there is
    // none.
    std::optional<RowValues> Row(const std::string& id) const {
        return Context().Database->QueryFirstRow("SELECT * FROM credential WHERE uniqueid = ?", {id});
    }

    // Names of user's rows in the login group, for the given search text and order.
    std::vector<std::string> Search(const std::string& text, int order = TCredential::SortByName) const {
        return Names(TCredential::ListForGroup(user, *login, order, text));
    }

    TUser user;
    TUser other;
    std::unique_ptr<TCredentialGroup> login;
    std::unique_ptr<TCredentialGroup> notes;
    // Owns every credential made by Add, in insertion order, for the whole test.
    std::vector<std::unique_ptr<TCredential>> added;
    // Numbers the identifiers Add makes.
    int counter = 0;
};

// A new credential has one value per schema field, in schema order, all empty. It has no
// identifier, no views and status false.
TEST_F(CredentialTest, ANewCredentialHasOneEmptyValuePerField) {
    const TCredential credential(*login);
    const auto schema = login->GetSchema();
    ASSERT_EQ(credential.Values.size(), schema->Fields.size());
    for (size_t i = 0; i < schema->Fields.size(); ++i) {
        EXPECT_EQ(credential.Values[i].Name, schema->Fields[i].FieldName);
        EXPECT_EQ(credential.Values[i].Value, "");
    }
    EXPECT_EQ(credential.UniqueId, "");
    EXPECT_EQ(credential.Group->UniqueId, 1);
    EXPECT_EQ(credential.ViewCount, 0);
    EXPECT_FALSE(credential.Status);
}

// Insert writes the owner's id, the group id, the name taken from the name value, values encrypted
// with the owner's key, the time in Unix seconds, status 0 and view count 0.
TEST_F(CredentialTest, InsertStoresTheRowAndTheListReadsItBack) {
    TCredential& stored = Add("Bank");
    const auto row = Row(stored.UniqueId);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Value("userid"), "7");
    EXPECT_EQ(row->Value("groupid"), "1");
    EXPECT_EQ(row->Value("name"), "Bank");
    EXPECT_EQ(TEncryptor::Decrypt(row->Value("valuejson"), user.EncryptionKey),
              TValueItem::ToJSONText(stored.Values));
    EXPECT_EQ(row->Value("modificationtime"), std::to_string(Now));
    EXPECT_EQ(row->Value("status"), "0");
    EXPECT_EQ(row->Value("viewcount"), "0");

    // Reading back rebuilds the credential from the stored JSON. Empty values were never stored,
    // so only two remain.
    const auto listed = TCredential::ListForGroup(user, *login, TCredential::SortByName, "");
    ASSERT_EQ(listed.size(), 1u);
    const TCredential& read = *listed[0];
    EXPECT_EQ(read.UniqueId, stored.UniqueId);
    EXPECT_EQ(read.Group->UniqueId, 1);
    EXPECT_EQ(read.ModificationTime, At(Now));
    EXPECT_EQ(read.ViewCount, 0);
    EXPECT_FALSE(read.Status);
    // Only the stored, non-empty values, in stored order.
    ASSERT_EQ(read.Values.size(), 2u);
    EXPECT_EQ(read.Values[0].Name, "name");
    EXPECT_EQ(read.Values[0].Value, "Bank");
    EXPECT_EQ(read.Values[1].Value, "more Bank");
}

// A credential with only empty values stores the encrypted text "[]".
TEST_F(CredentialTest, EmptyValuesAndAMissingNameAreStoredAsEmpty) {
    TCredential credential(*login);
    credential.UniqueId = "empty";
    TCredential::Insert(credential, user);
    EXPECT_EQ(TEncryptor::Decrypt(Row("empty")->Value("valuejson"), user.EncryptionKey), "[]");

    // A default-constructed credential has no group, so it borrows the first one's. Its only value
    // is username, so it has no name value at all.
    TCredential nameless;
    nameless.Group = credential.Group;
    nameless.UniqueId = "nameless";
    nameless.Values = {{"username", "u"}};
    TCredential::Insert(nameless, user);
    EXPECT_EQ(Row("nameless")->Value("name"), "");
    // Both rows list with an empty name. There is no name in the list that could order them.
    EXPECT_EQ(Search(""), (std::vector<std::string>{"", ""}));
}

// Search is a substring match. Case folds for ASCII only, so "AB" finds Abba but "ZÜRICH" finds
// nothing. % and _ act as LIKE wildcards: "e_c" matches snake_case and "_____" matches names of
// five or more characters. Quotes and SQL-looking text are matched as plain text.
TEST_F(CredentialTest, SearchMatchesTheNameAsTextWithLikeWildcards) {
    const std::vector<std::string> names = {"Abba",      "crab",       "a-b",  R"(He said "hi")", "O'Brien",
                                            "100% sure", "snake_case", "name", "Zürich"};
    for (const std::string& name : names)
        Add(name);
    // Both of these contain "ab", but one is in another group and the other belongs to another
    // account. Neither may be found.
    Add("Abbey", notes.get());
    Add("abacus", login.get(), Now, &other);

    struct Case {
        std::string search;
        std::set<std::string> found;
    };
    const std::vector<Case> cases = {
        {"ab", {"Abba", "crab"}},
        {"AB", {"Abba", "crab"}},
        {"\"", {R"(He said "hi")"}},
        {R"(said "hi")", {R"(He said "hi")"}},
        {"'", {"O'Brien"}},
        {"name", {"name"}},
        {"ü", {"Zürich"}},
        {"ZÜRICH", {}},
        {"0% s", {"100% sure"}},
        {"e_c", {"snake_case"}},
        {"%", std::set<std::string>(names.begin(), names.end())},
        {"_____", {"He said \"hi\"", "O'Brien", "100% sure", "snake_case", "Zürich"}},
        {"') OR 1=1 --", {}},
        {"", std::set<std::string>(names.begin(), names.end())},
    };
    for (const Case& c : cases) {
        const auto found = Search(c.search);
        EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), c.found) << c.search;
    }
    // The name column holds each name unchanged, quotes and percent signs included.
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(Row(added[i]->UniqueId)->Value("name"), names[i]);
}

// The view counts 5, 1, 9 and 3 go to b, C, a and B. Sorted by views, descending, that gives a, b,
// B, C.
TEST_F(CredentialTest, ListsInTheRequestedOrder) {
    for (const char* name : {"b", "C", "a", "B"})
        Add(name);
    std::vector<int> views = {5, 1, 9, 3};
    for (size_t i = 0; i < views.size(); ++i) {
        added[i]->ViewCount = views[i];
        TCredential::SaveViewCount(*added[i], user);
    }
    const auto byName = Search("", TCredential::SortByName);
    // Sorting by name ignores ASCII case, so a comes first, b and B tie in either order, and C
    // comes last.
    EXPECT_EQ(byName[0], "a");
    EXPECT_EQ(std::set<std::string>(byName.begin() + 1, byName.begin() + 3),
              (std::set<std::string>{"b", "B"}));
    EXPECT_EQ(byName[3], "C");
    EXPECT_EQ(Search("", TCredential::SortByViewCount), (std::vector<std::string>{"a", "b", "B", "C"}));
    EXPECT_EQ(Names(TCredential::ListForGroup(user, *login, TCredential::SortByViewCount, ""))[0], "a");
    // The literal order 1 puts the row with 9 views first, the same as sorting by view count.
    EXPECT_EQ(TCredential::ListForGroup(user, *login, 1, "")[0]->ViewCount, 9);

    // Any other order keeps the database's own order.
    std::vector<std::string> databaseOrder;
    // The reference here is the same filter with no ORDER BY.
    for (const RowValues& row : Context().Database->QueryRows(
             "SELECT * FROM credential WHERE userid=? AND groupid=? AND status=0", {int64_t{7}, int64_t{1}}))
        databaseOrder.push_back(row.Value("name"));
    // Unknown order codes, whether large or negative, are not refused. They list in the query's
    // own order.
    for (const int order : {2, 255, -1})
        EXPECT_EQ(Search("", order), databaseOrder) << order;
}

// The listing orders in memory; its order must be exactly the one the query's ORDER BY gives,
// ties included. The rows carry long values, so that SQLite's sorter spills to temporary runs as
// it does for a large group, and names that tie under LOWER (ASCII case), differ only beyond
// ASCII (UTF-8), are empty or NULL, among deleted rows and rows of other accounts and groups.
TEST_F(CredentialTest, TheListingOrdersExactlyAsTheDatabaseDoesTiesIncluded) {
    const std::vector<std::string> names = {"b", "B", "a", "A", "ab", "aB", "Ab", "AB", "ä", "Ä", "zürich",
                                            "Zürich", "ZÜRICH", "", "a b", "a", "Élan", "élan", "_", "%"};
    // One encrypted value text of more than 4000 characters, shared by every row.
    const std::string values = TEncryptor::Encrypt(
        R"([{"name":"x"},{"notes":")" + std::string(4000, 'n') + R"("}])", user.EncryptionKey);
    // A fixed seed makes the names and view counts the same on every run.
    std::mt19937 random(7);
    {
        // One transaction around all 3000 inserts.
        TSQLiteTransaction transaction(*Context().Database);
        for (int i = 0; i < 3000; ++i) {
            // Every 11th row belongs to other, every 13th is in group 2 and every 17th is deleted.
            // For example, row 0 is all three. View counts 0 to 3 make many ties.
            const bool foreign = i % 11 == 0;
            Context().Database->Execute(
                "INSERT INTO credential (uniqueid, userid, groupid, name, valuejson, modificationtime, status, "
                "viewcount) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                {"id-" + std::to_string(i), int64_t{foreign ? other.UniqueId : user.UniqueId},
                 int64_t{i % 13 == 0 ? 2 : 1}, names[random() % names.size()], values, Now,
                 int64_t{i % 17 == 0 ? 1 : 0}, static_cast<int64_t>(random() % 4)});
        }
        // Rows 5, 6 and 7 are none of those multiples, so they are user's active login rows. With
        // no search they list with NULL names.
        Context().Database->Execute("UPDATE credential SET name=NULL WHERE uniqueid IN ('id-5', 'id-6', 'id-7')");
        transaction.Commit();
    }

    // Orders 0, 1 and 2 give ORDER BY LOWER(name), ORDER BY viewcount DESC and no ORDER BY. The
    // search text is bound as a parameter inside LIKE '%' || ? || '%', and NULL names never match
    // it.
    for (const int order : {0, 1, 2}) {
        for (const std::string search : {"", "a", "ü", "B"}) {
            std::string sql = "SELECT * FROM credential WHERE userid=?";
            TSQLiteParams params{int64_t{user.UniqueId}};
            if (!search.empty()) {
                sql += " AND name LIKE '%' || ? || '%'";
                params.emplace_back(search);
            }
            sql += " AND groupid=? AND status=0";
            params.emplace_back(int64_t{1});
            sql += order == 0 ? " ORDER BY LOWER(name)" : order == 1 ? " ORDER BY viewcount DESC" : "";
            std::vector<std::string> expected;
            for (const RowValues& row : Context().Database->QueryRows(sql, params))
                expected.push_back(row.Value("uniqueid"));
            // Makes sure each comparison covers many rows, so an empty or tiny result cannot pass
            // by chance.
            ASSERT_GT(expected.size(), 50u);

            // Both the full credential list and TCredentialListing must give the SQL's exact
            // identifier sequence, ties in the same order.
            EXPECT_EQ(Ids(TCredential::ListForGroup(user, *login, order, search)), expected)
                << "order " << order << ", search " << search;
            const auto listing = TCredentialListing::ForGroup(user, *login, order, search);
            std::vector<std::string> listed;
            for (size_t row = 0; row < listing->Count(); ++row)
                listed.emplace_back(listing->UniqueId(row));
            EXPECT_EQ(listed, expected) << "order " << order << ", search " << search;
        }
    }
}

// The listing reads names, identifiers and view counts at once and decrypts the values of a row
// only when it is opened, so a damaged row fails there and not for the whole list.
TEST_F(CredentialTest, TheListingDecryptsARowOnlyWhenItIsOpened) {
    // Bank gets 3 views, so the listing must carry view counts without opening the row.
    TCredential& bank = Add("Bank");
    bank.ViewCount = 3;
    TCredential::SaveViewCount(bank, user);
    TCredential& broken = Add("Broken");
    // Only the second row's values are made undecryptable.
    Context().Database->Execute("UPDATE credential SET valuejson='damaged' WHERE uniqueid=?", {broken.UniqueId});

    // Building the listing still succeeds, because it does not decrypt values.
    const auto listing = TCredentialListing::ForGroup(user, *login, TCredential::SortByName, "");
    ASSERT_EQ(listing->Count(), 2u);
    EXPECT_EQ(listing->Name(0), "Bank");
    EXPECT_EQ(listing->ViewCount(0), 3);
    // Find looks up a row index by identifier. Text that is not an identifier, such as "BANK",
    // gives nullopt.
    EXPECT_EQ(listing->Find(broken.UniqueId), std::optional<size_t>(1));
    EXPECT_EQ(listing->Find("BANK"), std::nullopt);

    // Opening a row decrypts its values and fills in every field of the credential.
    const auto opened = listing->Credential(0);
    EXPECT_EQ(opened->UniqueId, bank.UniqueId);
    EXPECT_EQ(opened->Name(), "Bank");
    EXPECT_EQ(TValueItem::ToJSONText(opened->Values), TValueItem::ToJSONText(bank.Values));
    EXPECT_EQ(opened->ModificationTime, At(Now));
    EXPECT_EQ(opened->ViewCount, 3);
    EXPECT_EQ(opened->Group->UniqueId, login->UniqueId);
    // The damaged row fails only here, when it is opened.
    EXPECT_THROW(listing->Credential(1), ECredentialError);

    // Each listing is told apart from every other, even of the same rows.
    EXPECT_NE(TCredentialListing::ForGroup(user, *login, 0, "")->Serial(), listing->Serial());
}

// Each credential starts at Now-100. MarkDeleted stores status 1 together with the credential's
// current ModificationTime.
TEST_F(CredentialTest, ADeletedCredentialLeavesTheListsButIsSentAndPurgedOnlyBeforeTheTime) {
    TCredential& gone = Add("gone", nullptr, Now - 100);
    TCredential& kept = Add("kept", nullptr, Now - 100);
    TCredential& lateDeleted = Add("late", nullptr, Now - 100);

    gone.ModificationTime = At(Now - 1);
    TCredential::MarkDeleted(gone, user);
    EXPECT_TRUE(gone.Status);
    lateDeleted.ModificationTime = At(Now);
    TCredential::MarkDeleted(lateDeleted, user);
    EXPECT_EQ(Row(gone.UniqueId)->Value("status"), "1");
    EXPECT_EQ(Row(gone.UniqueId)->Value("modificationtime"), std::to_string(Now - 1));

    // Deleted rows leave the group listing at once.
    EXPECT_EQ(Search(""), (std::vector<std::string>{"kept"}));
    // The lower bound Now-1 is inclusive, so gone (Now-1) and late (Now) are returned, still
    // marked deleted. kept (Now-100) is not.
    const auto changed = TCredential::ListModifiedSince(user, At(Now - 1));
    const auto changedIds = Ids(changed);
    EXPECT_EQ(std::set<std::string>(changedIds.begin(), changedIds.end()),
              (std::set<std::string>{gone.UniqueId, lateDeleted.UniqueId}));
    for (const auto& credential : changed)
        EXPECT_TRUE(credential->Status);

    // Purging for other removes none of user's rows. For user, only deleted rows strictly before
    // Now go: gone at Now-1 is removed, late at Now stays, and kept is not deleted.
    TCredential::PurgeDeleted(other, At(Now + 10));
    TCredential::PurgeDeleted(user, At(Now));
    EXPECT_FALSE(Row(gone.UniqueId));
    EXPECT_TRUE(Row(lateDeleted.UniqueId));
    EXPECT_TRUE(Row(kept.UniqueId));
}

// "before" lies just outside the bound Now. "someone else's" belongs to another account.
TEST_F(CredentialTest, ModifiedSinceTakesTheBoundaryAndListingSkipsUnknownGroups) {
    Add("before", nullptr, Now - 1);
    Add("at", nullptr, Now);
    Add("note", notes.get(), Now + 5);
    Add("someone else's", nullptr, Now + 5, &other);
    // A copy of the login group with number 99, which the model does not know.
    TCredentialGroup unknown = *login;
    unknown.UniqueId = 99;
    Add("orphan", &unknown, Now + 5);

    const auto changed = TCredential::ListModifiedSince(user, At(Now));
    // The orphan is left out of ListModifiedSince because its group cannot be resolved. The rest
    // come in time order: at (Now), then note (Now+5).
    EXPECT_EQ(Names(changed), (std::vector<std::string>{"at", "note"}));
    EXPECT_EQ(changed[0]->Group->UniqueId, 1);
    EXPECT_EQ(changed[1]->Group->UniqueId, 2);
    EXPECT_EQ(changed[1]->Group->GroupName, notes->GroupName);
    EXPECT_TRUE(TCredential::ListModifiedSince(user, At(Now + 6)).empty());

    // As a synchronisation sends them: the orphan too, with its group's number, in time order,
    // a page at a time.
    const auto first = TCredential::ChangesSince(user, At(Now), {std::numeric_limits<int64_t>::min(), 0}, 2);
    ASSERT_EQ(first.size(), 2u);
    // The next page starts after the last change of the page before.
    const auto rest =
        TCredential::ChangesSince(user, At(Now), {first.back().ModificationTime, first.back().RowId}, 10);
    std::vector<std::string> ids;
    for (const auto* page : {&first, &rest})
        for (const TStoredChange& change : *page)
            ids.push_back(change.UniqueId + "/" + std::to_string(change.GroupId));
    // added[1], added[2] and added[4] are at, note and orphan; added[3] is the other account's
    // row. note and orphan tie at Now+5 and keep their insertion order.
    EXPECT_EQ(ids, (std::vector<std::string>{added[1]->UniqueId + "/1", added[2]->UniqueId + "/2",
                                             added[4]->UniqueId + "/99"}));
    EXPECT_TRUE(
        TCredential::ChangesSince(user, At(Now + 6), {std::numeric_limits<int64_t>::min(), 0}, 10).empty());
    // A row whose values no longer decrypt cannot be sent.
    Context().Database->Execute("UPDATE credential SET valuejson='damaged' WHERE name='note'");
    EXPECT_THROW(TCredential::ChangesSince(user, At(Now), {std::numeric_limits<int64_t>::min(), 0}, 10),
                 ECredentialError);
}

// Exists matches identifier and user together, so the same row is absent for other. Deleted rows
// still count.
TEST_F(CredentialTest, ExistsLooksAtTheUsersRowsWhateverTheirStatus) {
    TCredential& credential = Add("x");
    EXPECT_TRUE(TCredential::Exists(credential, user));
    EXPECT_FALSE(TCredential::Exists(credential, other));
    TCredential::MarkDeleted(credential, user);
    EXPECT_TRUE(TCredential::Exists(credential, user));
    TCredential unsaved(*login);
    unsaved.UniqueId = "never stored";
    EXPECT_FALSE(TCredential::Exists(unsaved, user));
}

// The stored state of many rows, asked in chunks: only the user's rows count, deleted ones
// included, a list longer than one chunk is answered whole, and the fingerprint follows the row.
TEST_F(CredentialTest, StoredStatesAnswerForAWholeList) {
    // The states should come back for mine, the deleted row and late, but not for the foreign row.
    TCredential& mine = Add("mine");
    TCredential& deleted = Add("deleted");
    TCredential::MarkDeleted(deleted, user);
    TCredential& foreign = Add("foreign", nullptr, Now, &other);

    std::vector<std::unique_ptr<TCredential>> asked;
    for (const TCredential* known : {&mine, &deleted, &foreign})
        asked.push_back(std::make_unique<TCredential>(*known));
    // 1200 unknown identifiers make the list longer than one chunk.
    for (int i = 0; i < 1200; ++i) {
        asked.push_back(std::make_unique<TCredential>(*login));
        asked.back()->UniqueId = "unknown-" + std::to_string(i);
    }
    // late is added after the unknowns, so it sits at the end of the list.
    TCredential& late = Add("late");
    asked.push_back(std::make_unique<TCredential>(late));

    // The result is keyed by identifier. Rows of other accounts and unknown identifiers have no
    // entry.
    const auto states = TCredential::StoredStates(asked, user);
    std::unordered_set<std::string> found;
    for (const auto& [id, state] : states)
        found.insert(id);
    EXPECT_EQ(found, (std::unordered_set<std::string>{mine.UniqueId, deleted.UniqueId, late.UniqueId}));
    EXPECT_TRUE(states.at(deleted.UniqueId).Status);
    // The state carries the stored ciphertext, equal to what EncryptedValues produces for the
    // credential.
    EXPECT_EQ(states.at(mine.UniqueId).EncryptedValues, TCredential::EncryptedValues(mine, user));
    // The fingerprint changes after an Update with a new time, so a changed row can be told from
    // its earlier state.
    const uint64_t before = states.at(mine.UniqueId).Fingerprint();
    mine.ModificationTime = At(Now + 1);
    TCredential::Update(mine, user);
    EXPECT_NE(TCredential::StoredStates(asked, user).at(mine.UniqueId).Fingerprint(), before);
    EXPECT_TRUE(TCredential::StoredStates({}, user).empty());
}

// Builds a server-style credential object. values is inserted as raw JSON, and std::to_string
// writes the time with six decimals.
std::unique_ptr<TlkJSONobject> Received(const std::string& id, int groupId, const std::string& values,
                                        double time, const std::string& status = "0") {
    auto object = TlkJSON::DecodeObject(
        R"({"uniqueid":")" + id + R"(","groupid":)" + std::to_string(groupId) + R"(,"valuejson":)" + values +
        R"(,"modificationtime":)" + std::to_string(time) + R"(,"status":)" + status + "}");
    // Non-fatal check that decoding succeeded. A null object would still be returned.
    EXPECT_TRUE(object);
    return object;
}

TEST_F(CredentialTest, CreateFromJSONReadsAReceivedCredential) {
    const auto credential =
        TCredential::CreateFromJSON(*Received("r1", 2, R"([{"name":"Shared"}])", 1700000001.5, "1"));
    EXPECT_EQ(credential->UniqueId, "r1");
    EXPECT_EQ(credential->Group->UniqueId, 2);
    EXPECT_EQ(credential->Group->GroupName, notes->GroupName);
    EXPECT_EQ(credential->Name(), "Shared");
    EXPECT_EQ(credential->ModificationTime, At(1700000002));
    EXPECT_TRUE(credential->Status);
    EXPECT_EQ(credential->ViewCount, 0);
    EXPECT_EQ(TCredential::CreateFromJSON(*Received("r2", 1, "[]", 2.5))->ModificationTime, At(2));

    // With the groups read once for a whole reply.
    const auto groups = TCredentialGroup::LoadAll();
    const auto again =
        TCredential::CreateFromJSON(*Received("r1", 2, R"([{"name":"Shared"}])", 1.5, "1"), groups);
    EXPECT_EQ(again->Group->GroupName, notes->GroupName);
    EXPECT_EQ(again->Name(), "Shared");
    EXPECT_TRUE(again->Status);
}

struct ReceivedCase {
    const char* label;
    std::string json;
    // Either the exact ECredentialError message expected, or nullptr.
    const char* message; // nullptr: the JSON model's type error
};

// The fixture made into a parameterized test over ReceivedCase.
class BadReceivedTest : public CredentialTest, public ::testing::WithParamInterface<ReceivedCase> {};

// Each case goes through both overloads. A type error must raise EInvalidCast, and anything else
// must raise ECredentialError with exactly the expected message.
TEST_P(BadReceivedTest, IsRefused) {
    const auto object = TlkJSON::DecodeObject(GetParam().json);
    ASSERT_TRUE(object);
    const auto groups = TCredentialGroup::LoadAll();
    const std::function<void()> creations[] = {[&] { TCredential::CreateFromJSON(*object); },
                                               [&] { TCredential::CreateFromJSON(*object, groups); }};
    for (const auto& create : creations) {
        if (!GetParam().message) {
            EXPECT_THROW(create(), EInvalidCast);
            continue;
        }
        try {
            create();
            ADD_FAILURE() << "accepted";
        } catch (const ECredentialError& error) {
            EXPECT_EQ(error.Message(), GetParam().message);
        }
    }
}

// Group 4294967297 would become 1 if cut to 32 bits, yet it is refused as unknown. Status must be
// exactly 0 or 1, and a missing uniqueid is refused. Wrong JSON types are left to the JSON model's
// cast errors.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadReceivedTest,
    ::testing::Values(
        ReceivedCase{"UnknownGroup", R"({"uniqueid":"a","groupid":99,"valuejson":[],"status":0})",
                     "Received credential has an unknown group"},
        ReceivedCase{"HugeGroup", R"({"uniqueid":"a","groupid":4294967297,"valuejson":[],"status":0})",
                     "Received credential has an unknown group"},
        ReceivedCase{"StatusTwo", R"({"uniqueid":"a","groupid":1,"valuejson":[],"status":2})",
                     "Received credential has an invalid status"},
        ReceivedCase{"StatusNegative", R"({"uniqueid":"a","groupid":1,"valuejson":[],"status":-1})",
                     "Received credential has an invalid status"},
        ReceivedCase{"StatusFraction", R"({"uniqueid":"a","groupid":1,"valuejson":[],"status":0.5})",
                     "Received credential has an invalid status"},
        ReceivedCase{"NoIdentifier", R"({"groupid":1,"valuejson":[],"status":0})",
                     "Received credential has no identifier"},
        ReceivedCase{"IdentifierAsNumber", R"({"uniqueid":5,"groupid":1,"valuejson":[],"status":0})",
                     nullptr},
        ReceivedCase{"StatusAsText", R"({"uniqueid":"a","groupid":1,"valuejson":[],"status":"0"})", nullptr},
        ReceivedCase{"ValuesAsText", R"({"uniqueid":"a","groupid":1,"valuejson":"[]","status":0})", nullptr},
        ReceivedCase{"ValueAsNumber", R"({"uniqueid":"a","groupid":1,"valuejson":[{"name":1}],"status":0})",
                     nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// What the synchronizer does with a received list: the elements before a refused one stay stored.
TEST_F(CredentialTest, AReceivedListStopsAtTheFirstRefusedElement) {
    const std::vector<std::unique_ptr<TlkJSONobject>> received = [] {
        std::vector<std::unique_ptr<TlkJSONobject>> list;
        list.push_back(Received("first", 1, R"([{"name":"First"}])", Now));
        // Status 3 is invalid, so this element is refused.
        list.push_back(Received("odd", 1, R"([{"name":"Odd"}])", Now, "3"));
        list.push_back(Received("third", 1, R"([{"name":"Third"}])", Now));
        return list;
    }();
    // Saves each element in turn with no surrounding transaction. It throws at "odd", so "first"
    // stays stored and "third" is never reached.
    const auto store = [&] {
        for (const auto& object : received)
            TCredential::Save(*TCredential::CreateFromJSON(*object), user);
    };
    EXPECT_THROW(store(), ECredentialError);
    EXPECT_TRUE(Row("first"));
    EXPECT_FALSE(Row("odd"));
    EXPECT_FALSE(Row("third"));
}

TEST_F(CredentialTest, SavingAReceivedCredentialKeepsViewCountOwnerAndGroup) {
    // The local row is newer than the received copy and has 5 views.
    TCredential& local = Add("Local name", nullptr, Now + 1000);
    local.ViewCount = 5;
    TCredential::SaveViewCount(local, user);

    // The server's copy wins even when it is older, and names another group.
    const auto received = TCredential::CreateFromJSON(
        *Received(local.UniqueId, 2, R"([{"name":"Server name"},{"k":"v"}])", Now, "1"));
    // Save overwrites the name, values, time and status with the received copy. It keeps the view
    // count, the owner and group 1, and adds no row.
    TCredential::Save(*received, user);

    const auto row = Row(local.UniqueId);
    EXPECT_EQ(row->Value("name"), "Server name");
    EXPECT_EQ(TEncryptor::Decrypt(row->Value("valuejson"), user.EncryptionKey),
              R"([{"name":"Server name"},{"k":"v"}])");
    EXPECT_EQ(row->Value("modificationtime"), std::to_string(Now));
    EXPECT_EQ(row->Value("status"), "1");
    EXPECT_EQ(row->Value("viewcount"), "5");
    EXPECT_EQ(row->Value("userid"), "7");
    EXPECT_EQ(row->Value("groupid"), "1");
    EXPECT_EQ(Context().Database->QueryRows("SELECT * FROM credential").size(), 1u);

    // One the user does not have yet is inserted for the user.
    TCredential::Save(*TCredential::CreateFromJSON(*Received("new-one", 2, "[]", Now)), user);
    EXPECT_EQ(Row("new-one")->Value("userid"), "7");
    EXPECT_EQ(Row("new-one")->Value("groupid"), "2");
}

// Update writes the new name, values and time, leaves the status as it was, and the new name is
// searchable, quotes included.
TEST_F(CredentialTest, UpdateRewritesTheEditableColumnsOnly) {
    TCredential& credential = Add("Before");
    TValueItem::Find("name", credential.Values)->Value = R"(After "quoted")";
    credential.ModificationTime = At(Now + 60);
    TCredential::Update(credential, user);
    const auto row = Row(credential.UniqueId);
    EXPECT_EQ(row->Value("name"), R"(After "quoted")");
    EXPECT_EQ(row->Value("modificationtime"), std::to_string(Now + 60));
    EXPECT_EQ(row->Value("status"), "0");
    EXPECT_EQ(Search("quoted"), (std::vector<std::string>{R"(After "quoted")"}));
}

// Two accounts on one computer may hold the same identifier (the server keys credentials by
// account and identifier): every write reaches the writer's own row and leaves the other's whole.
TEST_F(CredentialTest, WritesTouchOnlyTheUsersRowWhenAnotherAccountSharesTheIdentifier) {
    // Each write runs against a fresh table that holds other's "Theirs" row and user's "Mine" row
    // with the same identifier.
    const std::vector<std::pair<const char*, std::function<void(TCredential&)>>> writes = {
        {"Update", [&](TCredential& mine) {
             TValueItem::Find("name", mine.Values)->Value = "Renamed";
             TCredential::Update(mine, user);
         }},
        {"SaveViewCount", [&](TCredential& mine) {
             mine.ViewCount = 4;
             TCredential::SaveViewCount(mine, user);
         }},
        {"MarkDeleted", [&](TCredential& mine) { TCredential::MarkDeleted(mine, user); }},
        {"Save of a received copy", [&](TCredential& mine) {
             TValueItem::Find("name", mine.Values)->Value = "Received";
             TCredential::Save(mine, user);
         }},
    };
    for (const auto& [label, write] : writes) {
        Context().Database->Execute("DELETE FROM credential");
        TCredential& theirs = Add("Theirs", nullptr, Now, &other);
        // The copy keeps theirs' identifier but is inserted under user, encrypted with user's key.
        TCredential mine = theirs;
        TValueItem::Find("name", mine.Values)->Value = "Mine";
        mine.ModificationTime = At(Now + 5);
        TCredential::Insert(mine, user);

        write(mine);
        // other's row must keep its name, status, view count and time after each kind of write.
        const auto rows = Context().Database->QueryRows(
            "SELECT * FROM credential WHERE uniqueid=? AND userid=?", {theirs.UniqueId, int64_t{other.UniqueId}});
        ASSERT_EQ(rows.size(), 1u) << label;
        EXPECT_EQ(rows[0].Value("name"), "Theirs") << label;
        EXPECT_EQ(rows[0].Value("status"), "0") << label;
        EXPECT_EQ(rows[0].Value("viewcount"), "0") << label;
        EXPECT_EQ(rows[0].Value("modificationtime"), std::to_string(Now)) << label;
        // Both rows still read under their own keys.
        ASSERT_EQ(TCredential::ListModifiedSince(other, At(0)).size(), 1u) << label;
        const auto own = TCredential::ListModifiedSince(user, At(0));
        ASSERT_EQ(own.size(), 1u) << label;
        EXPECT_EQ(own[0]->Name(), mine.Name()) << label;
        EXPECT_EQ(own[0]->ViewCount, mine.ViewCount) << label;
        EXPECT_EQ(own[0]->Status, mine.Status) << label;
    }
}

// Each case damages one stored row in a different way. Even a correctly encrypted JSON object, or
// a value under another key, is reported with the same fixed text.
TEST_F(CredentialTest, DamagedRowsEndTheListingWithAFixedText) {
    struct Case {
        const char* label;
        const char* sql;
        TSQLiteValue value;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"not encrypted", "UPDATE credential SET valuejson=?", std::string("not-encrypted"),
         "Stored credential values are damaged"},
        {"too short", "UPDATE credential SET valuejson=?", std::string("0000"),
         "Stored credential values are damaged"},
        {"an object", "UPDATE credential SET valuejson=?",
         TEncryptor::Encrypt(R"({"name":"x"})", user.EncryptionKey), "Stored credential values are damaged"},
        {"another key", "UPDATE credential SET valuejson=?",
         TEncryptor::Encrypt(R"([{"name":"x"}])", "another key"), "Stored credential values are damaged"},
        {"no view count", "UPDATE credential SET viewcount=?", std::monostate{},
         "Stored credential view count is not an integer"},
    };
    for (const Case& c : cases) {
        // Clearing the table leaves exactly one row for each case.
        Context().Database->Execute("DELETE FROM credential");
        Add("row");
        Context().Database->Execute(c.sql, {c.value});
        try {
            TCredential::ListForGroup(user, *login, TCredential::SortByName, "");
            ADD_FAILURE() << c.label;
        } catch (const ECredentialError& error) {
            EXPECT_EQ(error.Message(), c.message) << c.label;
        }
        // The time-based list fails on the same damage as the group listing.
        EXPECT_THROW(TCredential::ListModifiedSince(user, At(0)), ECredentialError) << c.label;
    }
}

class NewUniqueIdTest : public CredentialTest {
protected:
    void SetUp() override {
        CredentialTest::SetUp();
        // The clock is set a fraction of a second past Now, as a fraction of a day, and
        // identifiers must still carry Now's second.
        Context().SetClock([] { return At(Now) + 0.2 / 86400.0; });
    }
};

// The identifier without its random part, after checking that part's form.
std::string WithoutRandomPart(const std::string& id) {
    // The last dash is used because an email address may itself contain dashes.
    const size_t dash = id.rfind('-');
    EXPECT_NE(dash, std::string::npos) << id;
    const std::string random = id.substr(dash + 1);
    // The random part must be exactly 16 lowercase hex digits.
    EXPECT_EQ(random.size(), 16u) << id;
    EXPECT_EQ(random.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    return id.substr(0, dash);
}

TEST_F(NewUniqueIdTest, NamesTheDeviceTheAccountAndTheSecond) {
    // The identifier is device-email-second. A longer device text is cut to 12 characters, and a
    // shorter one such as "macnotfound" is kept whole.
    EXPECT_EQ(WithoutRandomPart(TCredential::NewUniqueId(user, "00112233445566")),
              "001122334455-owner@example.com-" + std::to_string(Now));
    EXPECT_EQ(WithoutRandomPart(TCredential::NewUniqueId(user, "macnotfound")),
              "macnotfound-owner@example.com-" + std::to_string(Now));
    EXPECT_EQ(WithoutRandomPart(TCredential::NewUniqueId(user)),
              TDevice::MacAddress().substr(0, 12) + "-owner@example.com-" + std::to_string(Now));

    // The server time offset shifts the second, here by 3600 back.
    Context().ServerTimeOffset = -3600;
    EXPECT_EQ(WithoutRandomPart(TCredential::NewUniqueId(user, "S")),
              "S-owner@example.com-" + std::to_string(Now - 3600));
}

TEST_F(NewUniqueIdTest, KeepsTheFirst200CharactersOfTheAddress) {
    // 180 a's and 30 b's: the cut at 200 characters keeps 20 b's.
    user.Email = std::string(180, 'a') + std::string(30, 'b') + "@example.com";
    EXPECT_EQ(WithoutRandomPart(TCredential::NewUniqueId(user, "S")),
              "S-" + std::string(180, 'a') + std::string(20, 'b') + "-" + std::to_string(Now));
    // Characters, not bytes: a multi-byte character is never cut.
    std::string wide;
    // Each é is two bytes in UTF-8, so 200 characters are the first 400 bytes.
    for (int i = 0; i < 210; ++i)
        wide += "é";
    user.Email = wide;
    EXPECT_EQ(WithoutRandomPart(TCredential::NewUniqueId(user, "S")),
              "S-" + wide.substr(0, 400) + "-" + std::to_string(Now));
}

TEST_F(NewUniqueIdTest, CredentialsCreatedInOneSecondDifferAlsoOnClonedComputers) {
    // One vault: three credentials in one second.
    std::set<std::string> ids;
    // Three identifiers made in the same second are all different.
    for (int i = 0; i < 3; ++i) {
        TCredential credential(*login);
        credential.UniqueId = TCredential::NewUniqueId(user, "S");
        TCredential::Insert(credential, user);
        ids.insert(credential.UniqueId);
    }
    EXPECT_EQ(ids.size(), 3u);
    // Two computers with the same hardware address and clock, each with its own vault that holds
    // nothing the other made: what one creates is never what the other creates.
    const std::string first = TCredential::NewUniqueId(user, "001A2B3C4D5E");
    // The table is emptied, so the second call cannot see the first identifier. Only the random
    // part keeps the two apart, while everything before it is equal.
    Context().Database->Execute("DELETE FROM credential");
    const std::string second = TCredential::NewUniqueId(user, "001A2B3C4D5E");
    EXPECT_NE(first, second);
    EXPECT_EQ(WithoutRandomPart(first), WithoutRandomPart(second));
}

} // namespace
