// The server's stores, SQLite and PostgreSQL, through one table of tests: accounts and what one
// synchronisation stores and answers. Then what only the shared store must do: its schema's
// versions, and several servers on one database.

#include "server/AccountStore.h"
#include "server/Authenticator.h"
#include "server/LoginThrottle.h"
#include "server/PostgresAccountStore.h"
#include "server/PostgresConnection.h"
#include "server/SQLiteAccountStore.h"

#include "base/SQLiteDatabase.h"

#include "support/PostgresServer.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <set>
#include <thread>

namespace {

// Exercises TAccountStore through a fixture parametrised by StoreKind. The fixture's constructor
// makes a fresh PostgreSQL database when one is needed, opens the store and creates the account
// ann, which the tests then use. Judging by the calls, Synchronise takes the account, the uploaded
// records, the time the client synchronises from, the server's time (or a function giving it) and
// an optional writer tag. It returns counts and the reply rows changed since the given time;
// FindIn picks one of those rows by identifier, or null. Concurrent clients run on std::async
// threads, and ServerSharedStore checks schema versions, racing servers and the shared login
// throttle on PostgreSQL alone.
const TCredentialRecord* FindIn(const TSyncResult& result, const std::string& id) {
    for (const auto& record : result.Reply) {
        if (record.UniqueId == id)
            return &record;
    }
    return nullptr;
}

class ServerStore : public ::testing::TestWithParam<StoreKind> {
protected:
    // Each PostgreSQL test gets its own new database, whose url is kept so that Open can connect
    // again; SQLite uses a file in the test's temporary folder.
    ServerStore() {
        if (GetParam() == StoreKind::Postgres)
            url = NewPostgresDatabase();
        store = Open();
        ann = store->Create("Ann@Example.org", "hash", 1000).UniqueId;
    }

    // Each call opens a new connection to the same storage, so a test can reopen it or let a
    // second connection act as another server.
    std::unique_ptr<TAccountStore> Open() {
        if (GetParam() == StoreKind::SQLite)
            return std::make_unique<TSQLiteAccountStore>(folder.File("server.sqlite"));
        return std::make_unique<TPostgresAccountStore>(url);
    }

    // The second field is always 1 and the value is a one-element array: Record("a", "A", 500)
    // gives [{"name":"A"}] modified at 500; the tests use status 1 for deleted rows.
    static TCredentialRecord Record(const std::string& id, const std::string& name, int64_t time,
                                    int status = 0) {
        return {id, 1, R"([{"name":")" + name + R"("}])", time, status};
    }
    // Declared before store, so it is destroyed after it and the SQLite file outlives its
    // connection.
    TemporaryFolder folder;
    std::string url;
    std::unique_ptr<TAccountStore> store;
    int64_t ann = 0;
};

TESSARINE_ON_BOTH_STORES(ServerStore);

TEST_P(ServerStore, AccountsAreFoundByTheirAddressWhateverItsLetterCase) {
    // Leading spaces and other letter case still find the account, but Email keeps the spelling
    // given to Create.
    const auto found = store->FindByEmail("  ann@EXAMPLE.org");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->UniqueId, ann);
    EXPECT_EQ(found->Email, "Ann@Example.org");
    EXPECT_GE(found->UniqueId, 1000000);
    EXPECT_LE(found->UniqueId, INT32_MAX);
    EXPECT_EQ(found->CreationDate, 1000);
    // The same address in other letters counts as taken, while a different domain finds nothing.
    EXPECT_THROW(store->Create("ANN@example.org", "other", 2000), EAccountExists);
    EXPECT_FALSE(store->FindByEmail("ann@example.com"));

    store->SetPasswordHash(ann, "new hash");
    EXPECT_EQ(store->FindById(ann)->PasswordHash, "new hash");
}

TEST_P(ServerStore, AnUploadEqualToTheServersCopyIsNotStoredAgain) {
    // Stores "a" at server time 2000.
    store->Synchronise(ann, {Record("a", "A", 500)}, 0, 2000);
    // Another computer received "a" at 2000 and sends it back unchanged at 3000: other
    // computers that synchronised since 2000 need not receive it again.
    const TSyncResult echo = store->Synchronise(ann, {Record("a", "A", 500)}, 2500, 3000);
    // The echo is counted as unchanged, so the row keeps its server time of 2000 and a
    // synchronisation from 2001 answers nothing; storing it again at 3000 would have answered it.
    EXPECT_EQ(echo.Unchanged, 1u);
    EXPECT_EQ(echo.Stored, 0u);
    EXPECT_EQ(store->Synchronise(ann, {}, 2001, 3001).Reply.size(), 0u);
}

TEST_P(ServerStore, ARequestIsNotAnsweredWithWhatItsOwnTagStoredAndNobodyChangedSince) {
    const std::string mine = "0123456789abcdef0123456789abcdef";
    const std::string other = "fedcba9876543210fedcba9876543210";
    // mine writes "mine" and "changed"; other then writes "theirs" and a newer "changed" (200
    // against 100), which makes other the writer of that row.
    store->Synchronise(ann, {Record("mine", "m", 100), Record("changed", "c", 100)}, 0, 2000, mine);
    store->Synchronise(ann, {Record("theirs", "t", 100)}, 0, 2000, other);
    // Another computer changes one of mine; a client without a tag changes nothing of mine.
    store->Synchronise(ann, {Record("changed", "c2", 200)}, 0, 2000, other);
    store->Synchronise(ann, {Record("untagged", "u", 100)}, 0, 2000);

    struct Case {
        const char* Name;
        std::string Tag;
        std::set<std::string> Answered;
    };
    // A tagged request leaves out the rows whose last writer is its own tag, so "changed" reaches
    // mine but not other; a request without a tag gets all four.
    const Case cases[] = {
        {"the writer", mine, {"changed", "theirs", "untagged"}},
        {"another computer", other, {"mine", "untagged"}},
        {"a client without a tag", "", {"mine", "changed", "theirs", "untagged"}},
    };
    for (const Case& c : cases) {
        std::set<std::string> answered;
        // From 1998, every row stored at 2000 is due.
        for (const auto& record : store->Synchronise(ann, {}, 1998, 2001, c.Tag).Reply)
            answered.insert(record.UniqueId);
        EXPECT_EQ(answered, c.Answered) << c.Name;
    }

    // An upload the server refuses leaves the row with its writer: the sender is answered with
    // the server's copy, and the tag it sent does not hide that copy later.
    const TSyncResult refused = store->Synchronise(ann, {Record("theirs", "old", 50)}, 3000, 3000, mine);
    ASSERT_EQ(refused.Reply.size(), 1u);
    EXPECT_EQ(refused.Reply[0].ValueJson, R"([{"name":"t"}])");
    EXPECT_NE(FindIn(store->Synchronise(ann, {}, 1998, 3001, mine), "theirs"), nullptr);
}

TEST_P(ServerStore, AnIdentifierSentTwiceInOneRequestIsAnsweredWithTheStoredCopy) {
    // Only the first copy (time 100) is stored, the second is counted as refused, and the one
    // reply row carries the first copy's values and time.
    const TSyncResult result =
        store->Synchronise(ann, {Record("twice", "first", 100), Record("twice", "second", 90)}, 5000, 5000);
    EXPECT_EQ(result.Stored, 1u);
    EXPECT_EQ(result.Refused, 1u);
    ASSERT_EQ(result.Reply.size(), 1u);
    EXPECT_EQ(result.Reply[0].ValueJson, R"([{"name":"first"}])");
    EXPECT_EQ(result.Reply[0].ModificationTime, 100);
}

TEST_P(ServerStore, TheReplyFollowsTheServersChangeTimeInOrder) {
    // "early" carries modification time 9000 but was stored at server time 1000, so a request from
    // 1500 leaves it out: the server's time decides, not the client's.
    store->Synchronise(ann, {Record("early", "e", 9000)}, 0, 1000);
    store->Synchronise(ann, {Record("late", "l", 1), Record("gone", "g", 2, 1)}, 0, 2000);
    const TSyncResult result = store->Synchronise(ann, {}, 1500, 2500);
    ASSERT_EQ(result.Reply.size(), 2u);
    EXPECT_EQ(result.Reply[0].UniqueId, "late");
    EXPECT_EQ(result.Reply[1].UniqueId, "gone");
    EXPECT_EQ(result.Reply[1].Status, 1);
    // The deleted row is counted too, giving three.
    EXPECT_EQ(store->CredentialCount(ann), 3);
}

TEST_P(ServerStore, OneAccountsRowsAreNeverAnotherAccounts) {
    // The same identifier under bob is a separate row, so bob's older copy (50) is stored and
    // nothing of ann's is answered to him.
    const int64_t bob = store->Create("bob@example.org", "hash", 1000).UniqueId;
    store->Synchronise(ann, {Record("same", "ann", 100)}, 0, 2000);
    const TSyncResult bobs = store->Synchronise(bob, {Record("same", "bob", 50)}, 0, 2000);
    EXPECT_EQ(bobs.Stored, 1u);
    EXPECT_TRUE(bobs.Reply.empty());
    EXPECT_EQ(store->Synchronise(ann, {}, 0, 3000).Reply.at(0).ValueJson, R"([{"name":"ann"}])");
    EXPECT_EQ(store->Synchronise(bob, {}, 0, 3000).Reply.at(0).ValueJson, R"([{"name":"bob"}])");
}

TEST_P(ServerStore, TheDoneNoticeKeepsOneRowPerComputer) {
    // Rows are kept per serial number: the second notice for SERIAL1 renames that row and moves
    // its time to 1700 instead of adding one.
    store->RecordSyncDone(ann, {"PC", "2", "SERIAL1", 1500, 1600});
    store->RecordSyncDone(ann, {"PC renamed", "2", "SERIAL1", 1700, 1800});
    store->RecordSyncDone(ann, {"Laptop", "2", "SERIAL2", 1650, 1700});
    const auto devices = store->Devices(ann);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].Name, "PC renamed");
    EXPECT_EQ(devices[0].LastSyncTime, 1700);
    EXPECT_EQ(devices[1].SerialNumber, "SERIAL2");
    // Laptop's later notice with 1650 does not lower the account's time from 1700.
    EXPECT_EQ(store->FindById(ann)->LastSyncTime, 1700);
}

TEST_P(ServerStore, ReopeningKeepsEverything) {
    store->Synchronise(ann, {Record("kept", "k", 1)}, 0, 2000);
    // The first connection is closed before a new one opens the same file or database.
    store.reset();
    store = Open();
    EXPECT_TRUE(store->FindByEmail("ann@example.org"));
    EXPECT_EQ(store->Synchronise(ann, {}, 0, 3000).Reply.size(), 1u);
}

TEST_P(ServerStore, DeletedCredentialsKeepNoValues) {
    // "gone" is uploaded with a value but status 1; it is the first reply row, and its value comes
    // back as an empty array.
    store->Synchronise(ann, {Record("gone", "secret", 1, 1), Record("live", "kept", 1)}, 0, 2000);
    EXPECT_EQ(store->Synchronise(ann, {}, 0, 2001).Reply.at(0).ValueJson, "[]");
}

TEST(ServerSQLiteStore, AFirstVersionDatabaseIsBroughtUpToDate) {
    TemporaryFolder folder;
    auto store = std::make_unique<TSQLiteAccountStore>(folder.File("server.sqlite"));
    const int64_t ann = store->Create("ann@example.org", "hash", 1000).UniqueId;
    // One deleted and one live row, written while the database is at the current version.
    store->Synchronise(ann, {{"gone", 1, "[]", 1, 1}, {"live", 1, R"([{"name":"kept"}])", 1, 0}}, 0, 2000);
    // The first version kept the values of deleted credentials and had no writers.
    store.reset();
    {
        // Scoped so that this direct connection is closed before the store opens the file again.
        TSQLiteDatabase old(folder.File("server.sqlite"));
        old.Execute(R"(UPDATE credential SET valuejson = '[{"name":"secret"}]' WHERE uniqueid = 'gone')");
        old.Execute("ALTER TABLE credential DROP COLUMN writer");
        old.Execute("PRAGMA user_version = 1");
    }
    // Opening the store brings the database from user_version 1 up to date: the deleted row loses
    // its value, and rows without a writer are answered even to a tagged request.
    store = std::make_unique<TSQLiteAccountStore>(folder.File("server.sqlite"));
    // Rows from before writers are answered to every request, tagged or not.
    const TSyncResult result = store->Synchronise(ann, {}, 0, 3000, "0123456789abcdef");
    ASSERT_EQ(result.Reply.size(), 2u);
    EXPECT_EQ(FindIn(result, "gone")->ValueJson, "[]");
    EXPECT_EQ(FindIn(result, "gone")->Status, 1);
    EXPECT_EQ(FindIn(result, "live")->ValueJson, R"([{"name":"kept"}])");
}

TEST_P(ServerStore, AnyBytesAClientSendsComeBackUnchanged) {
    // Not UTF-8: the shared store keeps clients' texts as bytes, as SQLite does.
    const std::string email = "caf\xe9@example.org";
    // The identifier, the value and, further down, the device name and serial are not valid UTF-8,
    // and an empty identifier is accepted as well.
    const std::string id = "id-\xff\xfe";
    const std::string values = "[{\"name\":\"\xc3\x28\"}]";
    const int64_t odd = store->Create(email, "hash", 1000).UniqueId;
    ASSERT_TRUE(store->FindByEmail(email));
    EXPECT_EQ(store->FindByEmail(email)->Email, email);
    store->Synchronise(odd, {{id, 1, values, 5, 0}, {"", 2, "[]", 6, 0}}, 0, 2000);
    const TSyncResult result = store->Synchronise(odd, {}, 0, 3000);
    ASSERT_EQ(result.Reply.size(), 2u);
    EXPECT_EQ(result.Reply[0].UniqueId, id);
    EXPECT_EQ(result.Reply[0].ValueJson, values);
    EXPECT_EQ(result.Reply[1].UniqueId, "");
    store->RecordSyncDone(odd, {"PC \xff", "2", "S\xfe", 1, 2});
    EXPECT_EQ(store->Devices(odd).at(0).Name, "PC \xff");
}

TEST_P(ServerStore, ConcurrentSynchronisationsOfOneAccountLoseNothing) {
    // Two connections (two servers, for the shared store), each with a few computers.
    std::unique_ptr<TAccountStore> second = Open();
    constexpr int kComputers = 4;
    constexpr int kRounds = 15;
    std::vector<std::future<void>> computers;
    for (int c = 0; c < kComputers; ++c) {
        // Even computers go through the first connection and odd ones through the second.
        TAccountStore& via = c % 2 ? *second : *store;
        computers.push_back(std::async(std::launch::async, [&via, c, this] {
            for (int round = 0; round < kRounds; ++round) {
                const std::string shared = "shared";
                const std::string own = "pc" + std::to_string(c) + "-" + std::to_string(round);
                // Each round adds the computer's own row and uploads "shared" at time c * 100 +
                // round, so computer 3's last round, at 3 * 100 + 14 = 314, is the newest.
                via.Synchronise(ann, {{own, 1, "[]", round, 0}, {shared, 1, "[]", c * 100 + round, 0}}, 0,
                                2000 + round);
            }
        }));
    }
    // get rethrows any exception a computer's thread raised.
    for (auto& computer : computers)
        computer.get();
    // 4 computers by 15 rounds of own rows, plus the one shared row, give 61.
    EXPECT_EQ(store->CredentialCount(ann), kComputers * kRounds + 1);
    // The shared credential holds the newest upload of all.
    const TSyncResult all = store->Synchronise(ann, {}, 0, 9000);
    EXPECT_EQ(FindIn(all, "shared")->ModificationTime, (kComputers - 1) * 100 + kRounds - 1);
}

TEST_P(ServerStore, RowsAreStampedOnlyOnceTheAccountIsHeld) {
    // Two requests of one account through two connections. Had the second read its time while
    // waiting for the first, its rows would carry a time older than the reply the first one
    // gives, and a computer synchronising from that reply's time would never receive them.
    using namespace std::chrono_literals;
    std::unique_ptr<TAccountStore> second = Open();
    std::promise<void> firstHolds;
    std::promise<void> releaseFirst;
    std::shared_future<void> release = releaseFirst.get_future().share();
    auto first = std::async(std::launch::async, [&] {
        // The time function is called while the account is held; blocking in it keeps the account
        // held until the test releases it.
        return store->Synchronise(ann, {{"first", 1, "[]", 1, 0}}, 0, [&] {
            firstHolds.set_value();
            release.wait();
            return int64_t{5000};
        }, "");
    });
    firstHolds.get_future().wait();
    std::promise<void> secondStamped;
    auto stamped = secondStamped.get_future();
    auto later = std::async(std::launch::async, [&] {
        // Through the second connection, whose time function reports whether it has been called.
        return second->Synchronise(ann, {{"second", 1, "[]", 1, 0}}, 0, [&] {
            secondStamped.set_value();
            return int64_t{6000};
        }, "");
    });
    // After 300 ms the second must still be waiting for the account rather than have read its
    // time; the wait can only catch a stamp made within that time.
    EXPECT_EQ(stamped.wait_for(300ms), std::future_status::timeout) << "stamped while the account was held";
    releaseFirst.set_value();
    first.get();
    // Once the first has finished, the second goes on and finds the first's row.
    EXPECT_NE(FindIn(later.get(), "first"), nullptr);
}

// What only the shared store must do.
class ServerSharedStore : public ::testing::Test {
protected:
    // A new database for each test.
    const std::string url = NewPostgresDatabase();
};

TEST_F(ServerSharedStore, TheSchemaCarriesItsVersionAndEachMigrationRunsOnce) {
    // A database left at the first version by an older server.
    EXPECT_EQ(TPostgresAccountStore::Migrate(url, 1), 0);
    TPgConnection db(url);
    EXPECT_EQ(db.Execute("SELECT version FROM tessarine_schema").Integer(0, 0), 1);
    // An account row in the first version's columns, which must survive the migration.
    db.Execute("INSERT INTO account (uniqueid, email, emailkey, passwordhash, encryptionkey, level,"
               " creationdate, expirydate, status) VALUES (1234567, 'ann', 'ann', 'h', 'k', 1, 1, 0, 1)");

    // This server brings it to its version; the first version's tables are not made again (its
    // statements would fail), and the data stays.
    auto store = std::make_unique<TPostgresAccountStore>(url);
    EXPECT_TRUE(store->FindById(1234567));
    const TPgResult version = db.Execute("SELECT version FROM tessarine_schema");
    ASSERT_EQ(version.Rows(), 1);
    EXPECT_EQ(version.Integer(0, 0), TPostgresAccountStore::kSchemaVersion);
    // The throttle table exists after the migration and is empty.
    EXPECT_EQ(db.Execute("SELECT COUNT(*) FROM throttle_pair").Integer(0, 0), 0);
    store.reset();
    // Now already current, so the version found is kSchemaVersion.
    EXPECT_EQ(TPostgresAccountStore::Migrate(url), TPostgresAccountStore::kSchemaVersion);

    // A database a newer server has written is left alone.
    db.Execute("UPDATE tessarine_schema SET version = 99");
    // Opening a database at a version above kSchemaVersion throws EPostgresError and leaves the
    // version at 99.
    EXPECT_THROW(TPostgresAccountStore{url}, EPostgresError);
    EXPECT_EQ(db.Execute("SELECT version FROM tessarine_schema").Integer(0, 0), 99);
}

// Six stores are opened at once on a new database; each must succeed, and the version table must
// end with exactly one row.
TEST_F(ServerSharedStore, ServersStartingTogetherDoNotRace) {
    std::vector<std::future<std::unique_ptr<TPostgresAccountStore>>> servers;
    for (int i = 0; i < 6; ++i)
        servers.push_back(
            std::async(std::launch::async, [this] { return std::make_unique<TPostgresAccountStore>(url); }));
    for (auto& server : servers)
        EXPECT_NO_THROW(server.get());
    TPgConnection db(url);
    const TPgResult version = db.Execute("SELECT version FROM tessarine_schema");
    ASSERT_EQ(version.Rows(), 1);
    EXPECT_EQ(version.Integer(0, 0), TPostgresAccountStore::kSchemaVersion);
}

TEST_F(ServerSharedStore, OneAddressSignedUpOnTwoServersAtOnceMakesOneAccount) {
    TPostgresAccountStore first(url);
    TPostgresAccountStore second(url);
    for (int address = 0; address < 5; ++address) {
        const std::string email = "race" + std::to_string(address) + "@example.org";
        std::vector<std::future<bool>> signUps;
        for (int i = 0; i < 8; ++i) {
            // Even attempts use the first store and odd ones the second.
            TAccountStore& server = i % 2 ? second : first;
            // Letter case differs; the address is the same.
            const std::string spelling = i % 3 ? email : "RACE" + email.substr(4);
            // spelling is captured by value because the loop variable ends with each turn, while
            // both stores outlive every future.
            signUps.push_back(std::async(std::launch::async, [&server, spelling] {
                try {
                    server.Create(spelling, "hash", 1000);
                    return true;
                } catch (const EAccountExists&) {
                    return false;
                }
            }));
        }
        int created = 0;
        for (auto& signUp : signUps)
            created += signUp.get();
        // Of the eight attempts, exactly one may create the account; the others must get
        // EAccountExists.
        EXPECT_EQ(created, 1) << email;
    }
    TPgConnection db(url);
    // One account per address, five in all, since this database has no ann.
    EXPECT_EQ(db.Execute("SELECT COUNT(*) FROM account").Integer(0, 0), 5);
}
// The scrypt cost shared by the authenticators of the tests below.
const TScryptCost kTestCost{10, 8, 1};

TEST_F(ServerSharedStore, GuessesSpreadOverServersMeetOneThrottle) {
    TPostgresAccountStore first(url);
    TPostgresAccountStore second(url);
    TAuthenticatorOptions options;
    options.Cost = kTestCost;
    // A burst of 4 and 0.001 per second give one new attempt per 1000 seconds, so none comes back
    // during the loop.
    options.Throttle.AccountBurst = 4;
    options.Throttle.AccountPerSecond = 0.001;
    TAuthenticator one(first, options, first.SharedThrottle());
    TAuthenticator other(second, options, second.SharedThrottle());
    one.CreateAccount("ann@example.org", "right password", 1700000000);
    int refused = 0;
    int limited = 0;
    for (int i = 0; i < 10; ++i) {
        TAuthenticator& server = i % 2 ? other : one;
        // Each guess comes from its own address and alternates between the servers, so only a
        // limit per account kept in the shared database yields 4 refused and 6 limited.
        const TAuthOutcome outcome =
            server.Check("ann@example.org", "guess " + std::to_string(i), "10.0.2." + std::to_string(i))
                .Outcome;
        refused += outcome == TAuthOutcome::Refused;
        limited += outcome == TAuthOutcome::Limited;
    }
    EXPECT_EQ(refused, 4);
    EXPECT_EQ(limited, 6);
}

TEST_F(ServerSharedStore, APasswordChangedOnOneServerEndsItsVerifierOnTheOther) {
    TPostgresAccountStore first(url);
    TPostgresAccountStore second(url);
    TAuthenticatorOptions options;
    options.Cost = kTestCost;
    TAuthenticator one(first, options, first.SharedThrottle());
    TAuthenticator other(second, options, second.SharedThrottle());
    one.CreateAccount("ann@example.org", "old password", 1700000000);
    // The other server checks the old password once and keeps its verifier.
    ASSERT_EQ(other.Check("ann@example.org", "old password", "home").Outcome, TAuthOutcome::Accepted);
    // The other server now keeps a verifier for ann.
    ASSERT_EQ(other.Verifiers().Size(), 1u);

    ASSERT_EQ(one.ChangePassword("ann@example.org", "old password", "new password", "home").Outcome,
              TAuthOutcome::Accepted);
    // After the change made through the first server, the other refuses the old password despite
    // its kept verifier, and accepts the new one.
    EXPECT_EQ(other.Check("ann@example.org", "old password", "home").Outcome, TAuthOutcome::Refused);
    EXPECT_EQ(other.Check("ann@example.org", "new password", "home").Outcome, TAuthOutcome::Accepted);
}

TEST_F(ServerSharedStore, ACheckItsServerNeverEndedHoldsNothingShutForLong) {
    using namespace std::chrono_literals;
    TPostgresAccountStore store(url);
    // A throttle over the store's shared throttle.
    TLoginThrottle throttle(*store.SharedThrottle());
    const auto start = TThrottleClock::now();
    // One failed check, begun and ended at start.
    const auto failed = throttle.Begin("ann", "10.0.0.1", start);
    throttle.End("ann", "10.0.0.1", failed, TCheckEnd::Failed, start);
    // A check begins, and its server stops before ending it.
    ASSERT_TRUE(throttle.Begin("ann", "10.0.0.1", start + 1s).Allowed);
    EXPECT_FALSE(throttle.Begin("ann", "10.0.0.1", start + 2s).Allowed);
    EXPECT_FALSE(throttle.Begin("ann", "10.0.0.1", start + 5min).Allowed);
    EXPECT_TRUE(throttle.Begin("ann", "10.0.0.1", start + 11min).Allowed);
}

} // namespace
