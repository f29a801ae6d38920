// The server's store: accounts and what one synchronisation stores and answers.

#include "server/AccountStore.h"

#include "base/SQLiteDatabase.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class ServerStore : public ::testing::Test {
protected:
    ServerStore() {
        store = std::make_unique<TAccountStore>(folder.File("server.sqlite"));
        ann = store->Create("Ann@Example.org", "hash", 1000).UniqueId;
    }

    static TCredentialRecord Record(const std::string& id, const std::string& name, int64_t time,
                                    int status = 0) {
        return {id, 1, R"([{"name":")" + name + R"("}])", time, status};
    }
    static const TCredentialRecord* Find(const TSyncResult& result, const std::string& id) {
        for (const auto& record : result.Reply) {
            if (record.UniqueId == id)
                return &record;
        }
        return nullptr;
    }

    TemporaryFolder folder;
    std::unique_ptr<TAccountStore> store;
    int64_t ann = 0;
};

TEST_F(ServerStore, AccountsAreFoundByTheirAddressWhateverItsLetterCase) {
    const auto found = store->FindByEmail("  ann@EXAMPLE.org");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->UniqueId, ann);
    EXPECT_EQ(found->Email, "Ann@Example.org");
    EXPECT_GE(found->UniqueId, 1000000);
    EXPECT_LE(found->UniqueId, INT32_MAX);
    EXPECT_EQ(found->CreationDate, 1000);
    EXPECT_THROW(store->Create("ANN@example.org", "other", 2000), EAccountExists);
    EXPECT_FALSE(store->FindByEmail("ann@example.com"));

    store->SetPasswordHash(ann, "new hash");
    EXPECT_EQ(store->FindById(ann)->PasswordHash, "new hash");
}

TEST_F(ServerStore, AnUploadEqualToTheServersCopyIsNotStoredAgain) {
    store->Synchronise(ann, {Record("a", "A", 500)}, 0, 2000);
    // Another computer received "a" at 2000 and sends it back unchanged at 3000: other
    // computers that synchronised since 2000 need not receive it again.
    const TSyncResult echo = store->Synchronise(ann, {Record("a", "A", 500)}, 2500, 3000);
    EXPECT_EQ(echo.Unchanged, 1u);
    EXPECT_EQ(echo.Stored, 0u);
    EXPECT_EQ(store->Synchronise(ann, {}, 2001, 3001).Reply.size(), 0u);
}

TEST_F(ServerStore, AnIdentifierSentTwiceInOneRequestIsAnsweredWithTheStoredCopy) {
    const TSyncResult result =
        store->Synchronise(ann, {Record("twice", "first", 100), Record("twice", "second", 90)}, 5000, 5000);
    EXPECT_EQ(result.Stored, 1u);
    EXPECT_EQ(result.Refused, 1u);
    ASSERT_EQ(result.Reply.size(), 1u);
    EXPECT_EQ(result.Reply[0].ValueJson, R"([{"name":"first"}])");
    EXPECT_EQ(result.Reply[0].ModificationTime, 100);
}

TEST_F(ServerStore, TheReplyFollowsTheServersChangeTimeInOrder) {
    store->Synchronise(ann, {Record("early", "e", 9000)}, 0, 1000);
    store->Synchronise(ann, {Record("late", "l", 1), Record("gone", "g", 2, 1)}, 0, 2000);
    const TSyncResult result = store->Synchronise(ann, {}, 1500, 2500);
    ASSERT_EQ(result.Reply.size(), 2u);
    EXPECT_EQ(result.Reply[0].UniqueId, "late");
    EXPECT_EQ(result.Reply[1].UniqueId, "gone");
    EXPECT_EQ(result.Reply[1].Status, 1);
    EXPECT_EQ(store->CredentialCount(ann), 3);
}

TEST_F(ServerStore, OneAccountsRowsAreNeverAnotherAccounts) {
    const int64_t bob = store->Create("bob@example.org", "hash", 1000).UniqueId;
    store->Synchronise(ann, {Record("same", "ann", 100)}, 0, 2000);
    const TSyncResult bobs = store->Synchronise(bob, {Record("same", "bob", 50)}, 0, 2000);
    EXPECT_EQ(bobs.Stored, 1u);
    EXPECT_TRUE(bobs.Reply.empty());
    EXPECT_EQ(store->Synchronise(ann, {}, 0, 3000).Reply.at(0).ValueJson, R"([{"name":"ann"}])");
    EXPECT_EQ(store->Synchronise(bob, {}, 0, 3000).Reply.at(0).ValueJson, R"([{"name":"bob"}])");
}

TEST_F(ServerStore, TheDoneNoticeKeepsOneRowPerComputer) {
    store->RecordSyncDone(ann, {"PC", "2", "SERIAL1", 1500, 1600});
    store->RecordSyncDone(ann, {"PC renamed", "2", "SERIAL1", 1700, 1800});
    store->RecordSyncDone(ann, {"Laptop", "2", "SERIAL2", 1650, 1700});
    const auto devices = store->Devices(ann);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].Name, "PC renamed");
    EXPECT_EQ(devices[0].LastSyncTime, 1700);
    EXPECT_EQ(devices[1].SerialNumber, "SERIAL2");
    EXPECT_EQ(store->FindById(ann)->LastSyncTime, 1700);
}

TEST_F(ServerStore, ReopeningKeepsEverything) {
    store->Synchronise(ann, {Record("kept", "k", 1)}, 0, 2000);
    store.reset();
    store = std::make_unique<TAccountStore>(folder.File("server.sqlite"));
    EXPECT_TRUE(store->FindByEmail("ann@example.org"));
    EXPECT_EQ(store->Synchronise(ann, {}, 0, 3000).Reply.size(), 1u);
}

TEST_F(ServerStore, DeletedCredentialsKeepNoValuesEvenFromAnOlderDatabase) {
    store->Synchronise(ann, {Record("gone", "secret", 1, 1), Record("live", "kept", 1)}, 0, 2000);
    EXPECT_EQ(store->Synchronise(ann, {}, 0, 2001).Reply.at(0).ValueJson, "[]");

    // A database of the version before kept the values of deleted credentials.
    store.reset();
    {
        TSQLiteDatabase old(folder.File("server.sqlite"));
        old.Execute(R"(UPDATE credential SET valuejson = '[{"name":"secret"}]' WHERE uniqueid = 'gone')");
        old.Execute("PRAGMA user_version = 1");
    }
    store = std::make_unique<TAccountStore>(folder.File("server.sqlite"));
    const TSyncResult result = store->Synchronise(ann, {}, 0, 3000);
    ASSERT_EQ(result.Reply.size(), 2u);
    EXPECT_EQ(Find(result, "gone")->ValueJson, "[]");
    EXPECT_EQ(Find(result, "gone")->Status, 1);
    EXPECT_EQ(Find(result, "live")->ValueJson, R"([{"name":"kept"}])");
}

} // namespace
