// Synchronisation between computers through the real tessarine-server, where clocks, sizes and
// schema files differ: this computer is the test's program folder (its clock injectable), the
// other computer posts to the server as the program does.

#include "base/JSON.h"
#include "base/SQLiteDatabase.h"
#include "model/Credential.h"
#include "model/CredentialGroup.h"
#include "model/User.h"
#include "net/SessionReceiver.h"
#include "net/Synchronizer.h"
#include "security/Converter.h"
#include "session/ApplicationContext.h"
#include "session/Session.h"

#include "ServerTestUtil.h"
#include "support/NetworkTest.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

const std::string kPassword = "a long enough master password";

class SyncAcrossComputersTest : public NetworkTest {
protected:
    static void SetUpTestSuite() {
        server = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--account-limit", "1000", "--address-limit", "1000"});
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        NetworkTest::SetUp();
        PointAt(server->BaseUrl(), 5, 30);
    }
    void TearDown() override {
        TSynchronizer::PartLimit = savedPartLimit;
        NetworkTest::TearDown();
    }

    // A new account for this test, signed in online here.
    void SignUpAndSignIn(const std::string& name) {
        email = name + "@example.org";
        server->AddAccount(email, kPassword);
        session.Login(email, kPassword);
        ASSERT_TRUE(WaitFor([&] { return session.Idle(); }));
        ASSERT_TRUE(session.SignedIn());
    }
    TUser& User() { return *Context().CurrentUser; }

    // Runs one cycle of its own and waits for its outcome.
    std::shared_ptr<TSynchronizer> Cycle() {
        struct Recorder : TSyncReceiver {
            void SyncSucceeded(TSynchronizer&) override { done = true; }
            void SyncFailed(TSynchronizer&) override { done = true; }
            bool done = false;
        };
        static Recorder recorder;
        recorder = Recorder();
        auto synchronizer = TSynchronizer::Create(recorder);
        synchronizer->Sync(User());
        EXPECT_TRUE(WaitFor([&] { return recorder.done; }));
        EXPECT_TRUE(synchronizer->Succeeded()) << synchronizer->Failure();
        return synchronizer;
    }

    // What the other computer uploads; the server's reply.
    std::unique_ptr<TlkJSONobject> Upload(const std::vector<std::string>& changes) {
        return JsonReply(server->Sync(email, kPassword, UnixNow(), JsonArray(changes)));
    }
    // The server's copy of a credential.
    std::string ServerName(const std::string& id) {
        const auto all = JsonReply(server->Sync(email, kPassword, 0, "[]"));
        const TlkJSONobject* found = all ? FindCredential(*all, id) : nullptr;
        return found ? ValueJsonOf(*found) : "(none)";
    }

    // The local name of a credential, or "(none)".
    std::string LocalName(const std::string& id) {
        const auto row =
            Context().Database->QueryFirstRow("SELECT name FROM credential WHERE uniqueid=?", {id});
        return row ? row->Value("name") : "(none)";
    }
    void SaveLocal(const std::string& id, const std::string& name, TDateTime time, int32_t group = 1) {
        TCredential credential(*TCredentialGroup::FindById(group));
        credential.UniqueId = id;
        TValueItem::Find("name", credential.Values)->Value = name;
        credential.ModificationTime = time;
        TCredential::Save(credential, User());
    }

    static inline std::unique_ptr<ServerProcess> server;
    std::string email;
    TSession session;
    size_t savedPartLimit = TSynchronizer::PartLimit;
};

std::string Named(const std::string& name) {
    return ValueListJson({{"name", name}});
}

TEST_F(SyncAcrossComputersTest, AWrongLocalClockLosesNothing) {
    // Minutes and a day, ahead and behind. The computer signs in online once, then, as the
    // command line does, locally with no clock offset.
    const int64_t skews[] = {600, -600, 86400, -86400};
    for (const int64_t skew : skews) {
        SCOPED_TRACE(skew);
        Context().SetClock([skew] { return TConverter::UnixToDateTime(UnixNow() + skew); });
        Context().ServerTimeOffset = 0;
        const std::string tag = (skew < 0 ? "behind" : "ahead") + std::to_string(std::abs(skew));
        // The other computer (right clock) has a credential before this one signs up.
        const std::string name = "clock-" + tag;
        server->AddAccount(name + "@example.org", kPassword);
        email = name + "@example.org";
        const std::string shared = "shared-" + tag;
        const std::string later = "later-" + tag;
        ASSERT_TRUE(Upload({CredentialJson(shared, 1, {{"name", "Theirs"}}, UnixNow(), 0)}));
        session.Login(email, kPassword);
        ASSERT_TRUE(WaitFor([&] { return session.Idle(); }));
        ASSERT_TRUE(session.SignedIn());
        EXPECT_EQ(LocalName(shared), "Theirs");
        session.Logout();

        Context().ServerTimeOffset = 0;
        session.SyncAfterLogin = false;
        session.StartLocalLogin(email, kPassword);
        ASSERT_TRUE(session.SignedIn());
        Cycle();
        // Stored elsewhere after this computer's last cycle: it must arrive.
        ASSERT_TRUE(Upload({CredentialJson(later, 2, {{"name", "Later"}}, UnixNow(), 0)}));
        Cycle();
        EXPECT_EQ(LocalName(later), "Later");
        EXPECT_LE(TConverter::DateTimeToUnix(TUser::ReadStoredLastSyncTime(User())), UnixNow());

        // An edit here is stamped on the server's clock: it wins over the older copy, and loses
        // to a newer one from elsewhere.
        SaveLocal(shared, "Mine", Context().AdjustedNow());
        Cycle();
        EXPECT_EQ(ServerName(shared), Named("Mine"));
        const auto newer = Upload({CredentialJson(shared, 1, {{"name", "Theirs again"}}, UnixNow() + 2, 0)});
        ASSERT_TRUE(newer);
        EXPECT_EQ(FindCredential(*newer, shared), nullptr) << "refused";
        Cycle();
        EXPECT_EQ(LocalName(shared), "Theirs again");
        session.Logout();
        session.SyncAfterLogin = true;
    }
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(SyncAcrossComputersTest, ARowStampedInTheFutureGivesWayToTheServersNewerCopy) {
    SignUpAndSignIn("future");
    // Saved a day ahead by a computer whose clock ran fast, and sent.
    const int64_t ahead = UnixNow() + 86400;
    SaveLocal("ahead", "Stamped ahead", TConverter::UnixToDateTime(ahead));
    Cycle();
    EXPECT_EQ(ServerName("ahead"), Named("Stamped ahead"));
    // Another computer stores a newer copy.
    ASSERT_TRUE(Upload({CredentialJson("ahead", 1, {{"name", "Newer"}}, ahead + 10, 0)}));
    const auto synchronizer = Cycle();
    EXPECT_EQ(LocalName("ahead"), "Newer");
    EXPECT_EQ(synchronizer->KeptCount(), 0u);
    // And it stays: the next cycle sends the server's own copy back, unchanged.
    Cycle();
    EXPECT_EQ(LocalName("ahead"), "Newer");
    EXPECT_EQ(ServerName("ahead"), Named("Newer"));
}

TEST_F(SyncAcrossComputersTest, WhatThisComputerSentDoesNotComeBack) {
    SignUpAndSignIn("echo");
    for (int i = 0; i < 50; ++i)
        SaveLocal("sent-" + std::to_string(i), "Sent " + std::to_string(i), Context().AdjustedNow());
    EXPECT_EQ(Cycle()->SentCount(), 50u);
    // Not even received: the server knows this sign-in's uploads by its sync tag.
    for (int cycle = 0; cycle < 3; ++cycle) {
        const auto synchronizer = Cycle();
        EXPECT_EQ(synchronizer->StoredCount(), 0u) << cycle;
        EXPECT_EQ(synchronizer->KeptCount(), 0u) << cycle;
        EXPECT_EQ(synchronizer->UnchangedCount(), 0u) << cycle;
    }
    // Another computer receives them all, and what it changes comes here.
    const auto other = JsonReply(server->Sync(email, kPassword, 0, "[]"));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->Field("credentials")->Count(), 50);
    ASSERT_TRUE(Upload({CredentialJson("sent-7", 1, {{"name", "Changed there"}}, UnixNow() + 5, 0)}));
    const auto synchronizer = Cycle();
    EXPECT_EQ(synchronizer->StoredCount(), 1u);
    EXPECT_EQ(LocalName("sent-7"), "Changed there");
}

TEST_F(SyncAcrossComputersTest, ACredentialOfAnUnknownGroupStopsNoCycle) {
    SignUpAndSignIn("schemas");
    // A computer with newer schema files stores a credential of group 999.
    ASSERT_TRUE(Upload(
        {CredentialJson("newer-kind", 999, {{"name", "Passkey"}, {"rpid", "example.org"}}, UnixNow(), 0),
         CredentialJson("plain", 1, {{"name", "Plain"}}, UnixNow(), 0)}));
    for (int cycle = 0; cycle < 2; ++cycle) {
        const auto synchronizer = Cycle();
        EXPECT_TRUE(synchronizer->Succeeded());
        // The time moves on (it may still be the account's first second).
        EXPECT_EQ(TUser::ReadStoredLastSyncTime(User()), synchronizer->NewSyncTime());
    }
    EXPECT_EQ(LocalName("plain"), "Plain");
    EXPECT_EQ(LocalName("newer-kind"), "Passkey");
    // Still the server's, unchanged.
    EXPECT_EQ(ServerName("newer-kind"), ValueListJson({{"name", "Passkey"}, {"rpid", "example.org"}}));
}

TEST_F(SyncAcrossComputersTest, ManyPendingChangesLeaveInPartsUnderTheLimit) {
    SignUpAndSignIn("parts");
    TSynchronizer::PartLimit = 16 * 1024;
    const int count = 300;
    {
        TSQLiteTransaction transaction(*Context().Database);
        for (int i = 0; i < count; ++i)
            SaveLocal("pending-" + std::to_string(i), "Pending " + std::to_string(i) + std::string(40, 'x'),
                      Context().AdjustedNow(), 1 + i % 3);
        transaction.Commit();
    }
    const auto synchronizer = Cycle();
    EXPECT_EQ(synchronizer->SentCount(), static_cast<size_t>(count));
    EXPECT_GT(synchronizer->PartCount(), 3u);
    EXPECT_LE(synchronizer->LargestPart(), TSynchronizer::PartLimit);
    const auto all = JsonReply(server->Sync(email, kPassword, 0, "[]"));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->ListOf("credentials")->Count(), count);
    // Nothing that was sent comes back to be stored.
    const auto next = Cycle();
    EXPECT_EQ(next->StoredCount(), 0u);
    EXPECT_EQ(next->KeptCount(), 0u);
}

} // namespace
