// The synchronizer and the session's queue against scripted replies: what a cycle sends, what it
// stores, the last synchronisation time on every path, and the queue around it.

#include "net/Synchronizer.h"

#include "base/JSON.h"
#include "base/SQLiteDatabase.h"
#include "model/Credential.h"
#include "model/CredentialGroup.h"
#include "model/Device.h"
#include "model/Setting.h"
#include "model/SettingItem.h"
#include "model/User.h"
#include "net/SessionReceiver.h"
#include "security/Converter.h"
#include "security/Encryptor.h"
#include "session/ApplicationContext.h"
#include "session/Session.h"

#include "support/NetworkTest.h"
#include "support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace std::chrono_literals;

const std::string kEmail = "ada@example.com";
const std::string kPassword = "master password";
// kCreation is the account's starting last synchronisation time, so a first cycle sends
// 1600000000; kNow is what the injected clock reads until a test moves it.
constexpr int64_t kCreation = 1600000000;
constexpr int64_t kNow = 1700000000;

// Counts outcomes. Done() turns true once either receiver method has run, which is what Cycle and
// the timing test wait for.
class SyncRecorder : public TSyncReceiver {
public:
    void SyncSucceeded(TSynchronizer&) override { ++succeeded; }
    void SyncFailed(TSynchronizer&) override { ++failed; }
    int succeeded = 0;
    int failed = 0;
    bool Done() const { return succeeded + failed > 0; }
};

// With no argument, the reply holds only "successful":1. Otherwise the given text, which must
// already be a JSON array, becomes the "credentials" member; for example SyncReply("[]") gives
// {"successful":1,"credentials":[]}.
std::string SyncReply(const std::string& credentials = "") {
    return credentials.empty() ? R"({"successful":1})"
                               : R"({"successful":1,"credentials":)" + credentials + "}";
}

// Builds one element with its members in the order uniqueid, groupid, valuejson, modificationtime,
// status. The id and name are pasted in unescaped, so callers pass text without quotes or
// backslashes.
std::string Received(const std::string& id, int group, const std::string& name, int64_t time,
                     int status = 0) {
    return R"({"uniqueid":")" + id + R"(","groupid":)" + std::to_string(group) +
           R"(,"valuejson":[{"name":")" + name + R"("}],"modificationtime":)" + std::to_string(time) +
           R"(,"status":)" + std::to_string(status) + "}";
}

class SynchronizerTest : public NetworkTest {
protected:
    // The order matters: the network points at the scripted server, the clock follows `now`,
    // default replies exist, and only then does the local sign-in run.
    void SetUp() override {
        NetworkTest::SetUp();
        PointAt(server.BaseUrl(), 2, 2);
        // The clock reads the atomic each time, so a test can move time (for example now = kNow +
        // 60) while workers are calling it.
        Context().SetClock([this] { return TConverter::UnixToDateTime(now.load()); });
        // By default, sync succeeds with nothing to store and the done notice gets a 200. Tests
        // replace either reply per path.
        server.Reply("/api/v1/sync.php", 200, SyncReply());
        server.Reply("/api/v1/syncdone.php", 200, "{}");
        StoreAccount(kEmail, kPassword);
        // Without this, the local sign-in would start a cycle, and the request counts the tests
        // check would include it.
        session.SyncAfterLogin = false;
        session.StartLocalLogin(kEmail, kPassword);
        ASSERT_TRUE(session.SignedIn());
    }
    void TearDown() override {
        // Unblocks any handler still parked in WaitForRelease, so the server can stop while a
        // request is held.
        server.Release();
        NetworkTest::TearDown();
    }

    TUser& User() { return *Context().CurrentUser; }
    // Reads the time from storage rather than from User().LastSyncTime, so tests can tell a time
    // that was only held in memory from one that was written.
    int64_t StoredLastSync() { return TConverter::DateTimeToUnix(TUser::ReadStoredLastSyncTime(User())); }

    void Add(const std::string& id, int32_t groupId, const std::string& name, int64_t time,
             bool deleted = false) {
        const auto group = TCredentialGroup::FindById(groupId);
        ASSERT_TRUE(group);
        TCredential credential(*group);
        credential.UniqueId = id;
        TValueItem::Find("name", credential.Values)->Value = name;
        credential.ModificationTime = TConverter::UnixToDateTime(time);
        // The bool becomes Status 0 or 1; the change-list test expects "status":1 for a deleted
        // row.
        credential.Status = deleted;
        TCredential::Insert(credential, User());
    }

    // The stored name of every credential of the user, deleted ones too.
    std::map<std::string, std::string> Names() {
        std::map<std::string, std::string> names;
        // No user condition is used, so this lists every row in the table, including deleted ones
        // and rows inserted with raw SQL.
        for (const auto& row : Context().Database->QueryRows("SELECT uniqueid, name FROM credential"))
            names[row.Value("uniqueid")] = row.Value("name");
        return names;
    }

    // Runs one cycle on its own synchronizer and waits for its outcome.
    void Cycle() {
        // Each call gets a fresh recorder and a fresh synchronizer. The synchronizer stays in a
        // member so the test can read its counts afterwards. WaitForWorkers lets background work
        // finish before any assertion.
        recorder = SyncRecorder();
        synchronizer = TSynchronizer::Create(recorder);
        synchronizer->Sync(User());
        ASSERT_TRUE(WaitFor([&] { return recorder.Done(); }));
        WaitForWorkers();
    }

    // Keeps the requests in the order they arrived, so back() is the most recent one to that path.
    std::vector<ScriptedServer::Received> RequestsTo(const std::string& path) {
        std::vector<ScriptedServer::Received> found;
        for (auto& request : server.Requests())
            if (request.Path == path)
                found.push_back(request);
        return found;
    }

    std::atomic<int64_t> now = kNow;
    ScriptedServer server;
    TSession session;
    SyncRecorder recorder;
    std::shared_ptr<TSynchronizer> synchronizer;
};

TEST_F(SynchronizerTest, EmptyVaultSendsAnEmptyListAndTheDoneNoticeThenStoresTheNewTime) {
    // An offset of 100 makes the send time on the server's clock kNow + 100 = 1700000100. That
    // value is what the done notice carries and what gets stored.
    Context().ServerTimeOffset = 100;
    Cycle();
    EXPECT_EQ(recorder.succeeded, 1);
    const auto syncs = RequestsTo("/api/v1/sync.php");
    ASSERT_EQ(syncs.size(), 1u);
    // The fields in their order, the last time being the account's creation, and the sign-in's tag.
    const std::string& tag = Context().CurrentUser->SyncTag;
    EXPECT_EQ(tag.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(tag.size(), 32u);
    // The form fields are URL-encoded: "@" becomes %40, spaces become "+" and "[]" becomes %5B%5D.
    // The lastsynctime is still kCreation because nothing has been synchronised yet.
    EXPECT_EQ(syncs[0].Body, "email=ada%40example.com&masterpassword=master+password&lastsynctime=1600000000"
                             "&param=%5B%5D&secretkey=5a38f13b954ece4211cde3f3c9&synctag=" +
                                 tag);

    const auto dones = RequestsTo("/api/v1/syncdone.php");
    ASSERT_EQ(dones.size(), 1u);
    const auto device = TDevice::Current();
    const std::string expectedDevice = R"({"name":")" + device->Name +
                                       R"(","devicetype":"2","serialnumber":")" + device->SerialNumber +
                                       R"("})";
    EXPECT_EQ(dones[0].Form.find("device")->second, expectedDevice);
    // N: the send time on the server's clock.
    EXPECT_EQ(dones[0].Form.find("lastsynctime")->second, std::to_string(kNow + 100));
    // Only the part before the device field and the part after it are compared exactly, because
    // the device's name and serial number vary by machine.
    EXPECT_EQ(dones[0].Body.substr(0, dones[0].Body.find("&device=")),
              "email=ada%40example.com&masterpassword=master+password&lastsynctime=1700000100");
    EXPECT_TRUE(dones[0].Body.ends_with("&secretkey=5a38f13b954ece4211cde3f3c9"));
    EXPECT_EQ(StoredLastSync(), kNow + 100);
}

TEST_F(SynchronizerTest, ChangeListHoldsEveryChangeSinceTheLastTimeWithItsMembersInOrder) {
    // This row is stamped one second before the last time and is not sent; "at" is stamped exactly
    // at it and is sent. Together with "gone" and the orphan, that makes three changes.
    Add("before", 1, "Old", kCreation - 1);
    Add("at", 1, "Bank \"A\"", kCreation);
    Add("gone", 3, "Deleted note", kCreation + 5, true);
    // A row whose group has no schema here (received from a computer with newer schema files)
    // goes back as it came.
    Context().Database->Execute(
        "INSERT INTO credential (uniqueid, userid, groupid, name, valuejson, "
        "modificationtime, status) VALUES ('orphan', 7, 99, 'x', ?, ?, 0)",
        {TEncryptor::Encrypt(R"([{"name":"x"},{"newfield":"y"}])", "data-key-7"), kCreation + 9});
    Cycle();
    const auto syncs = RequestsTo("/api/v1/sync.php");
    ASSERT_EQ(syncs.size(), 1u);
    const auto changes = TlkJSON::DecodeList(syncs[0].Form.find("param")->second);
    ASSERT_TRUE(changes);
    std::map<std::string, std::string> byId;
    // Keying by uniqueid makes the comparison independent of the list's order. Re-encoding each
    // element checks its member order as well as its values.
    for (int i = 0; i < changes->Count(); ++i)
        byId[changes->ObjectAt(i)->TextOf("uniqueid")] = TlkJSON::Encode(*changes->Child(i));
    EXPECT_EQ(byId.size(), 3u);
    EXPECT_EQ(byId["orphan"],
              R"({"uniqueid":"orphan","groupid":99,"valuejson":[{"name":"x"},{"newfield":"y"}],)"
              R"("modificationtime":1600000009,"status":0})");
    EXPECT_EQ(byId["at"], R"({"uniqueid":"at","groupid":1,"valuejson":[{"name":"Bank \"A\""}],)"
                          R"("modificationtime":1600000000,"status":0})");
    EXPECT_EQ(byId["gone"], R"({"uniqueid":"gone","groupid":3,"valuejson":[{"name":"Deleted note"}],)"
                            R"("modificationtime":1600000005,"status":1})");
    EXPECT_EQ(synchronizer->SentCount(), 3u);
}

TEST_F(SynchronizerTest, WhatTheServerSendsReplacesTheLocalCopyAndNewOnesAreInserted) {
    // The local copy is newer than the server's copy (kNow - 10 against kNow - 1000), yet the
    // server's copy replaces it. "theirs" arrives twice: the later element wins, and all three
    // elements count as stored.
    Add("mine", 1, "Local name", kNow - 10);
    server.Reply("/api/v1/sync.php", 200,
                 SyncReply("[" + Received("mine", 1, "Server name", kNow - 1000) + "," +
                           Received("theirs", 2, "Card", kNow - 500) + "," +
                           Received("theirs", 2, "Card, later copy", kNow - 400) + "]"));
    Cycle();
    EXPECT_EQ(recorder.succeeded, 1);
    const auto names = Names();
    EXPECT_EQ(names.size(), 2u);
    EXPECT_EQ(names.at("mine"), "Server name");
    EXPECT_EQ(names.at("theirs"), "Card, later copy");
    EXPECT_EQ(synchronizer->StoredCount(), 3u);
    EXPECT_EQ(synchronizer->KeptCount(), 0u);
}

TEST_F(SynchronizerTest, NewTimeIsTheSendTimeOrTheServersTimeWhicheverIsEarlierAndStoredAtTheEnd) {
    // The local clock (with its offset) against the server's: N never passes the server's clock,
    // and never passes the send time, after which local saves are stamped.
    const std::pair<int64_t, int64_t> cases[] = {{kNow - 600, kNow - 600}, {kNow + 600, kNow}, {kNow, kNow}};
    for (const auto& [serverTime, expected] : cases) {
        server.Reply("/api/v1/sync.php", 200,
                     R"({"successful":1,"servertimestamp":)" + std::to_string(serverTime) + "}");
        // Resets both the stored time and the in-memory time, so every case starts from kCreation.
        Context().Database->Execute("UPDATE user SET lastsynctime=?",
                                    {TEncryptor::Encrypt(std::to_string(kCreation), "data-key-7")});
        User().SetLastSyncTime(TConverter::UnixToDateTime(kCreation));
        // Each reply changes the offset (checked below), so it is cleared before the next case.
        Context().ServerTimeOffset = 0;
        synchronizer = TSynchronizer::Create(recorder = SyncRecorder());
        synchronizer->Sync(User());
        // Checked right after Sync returns: storage still holds the old time, because the new one
        // is written only when the cycle ends.
        EXPECT_EQ(StoredLastSync(), kCreation);
        ASSERT_TRUE(WaitFor([&] { return recorder.Done(); }));
        EXPECT_EQ(recorder.succeeded, 1);
        EXPECT_EQ(TConverter::DateTimeToUnix(synchronizer->NewSyncTime()), expected) << serverTime;
        EXPECT_EQ(StoredLastSync(), expected) << serverTime;
        // The server's clock is taken from the reply.
        EXPECT_EQ(Context().ServerTimeOffset, serverTime - kNow);
        EXPECT_EQ(RequestsTo("/api/v1/syncdone.php").back().Form.find("lastsynctime")->second,
                  std::to_string(expected));
    }
}

// DoneNotices is how many done notices are expected: 0 when the sync request itself fails, 1 when
// only the notice fails. Reason is a substring that Failure() must contain.
struct FailureCase {
    const char* Name;
    int SyncStatus;
    std::string SyncBody;
    int DoneStatus;
    size_t DoneNotices;
    const char* Reason; // what the failure reason says
};

class SyncFailureTest : public SynchronizerTest, public ::testing::WithParamInterface<FailureCase> {};

// After the failure, both the stored time and the in-memory time stay at kCreation. The next
// cycle, at kNow + 60, sends kCreation again and stores kNow + 60, since that reply carries no
// server time.
TEST_P(SyncFailureTest, FailedCycleKeepsTheStoredTimeAndTheNextCycleSendsIt) {
    const FailureCase& failure = GetParam();
    server.Reply("/api/v1/sync.php", failure.SyncStatus, failure.SyncBody);
    server.Reply("/api/v1/syncdone.php", failure.DoneStatus, "{}");
    Cycle();
    EXPECT_EQ(recorder.failed, 1);
    EXPECT_EQ(recorder.succeeded, 0);
    EXPECT_EQ(RequestsTo("/api/v1/syncdone.php").size(), failure.DoneNotices);
    EXPECT_NE(synchronizer->Failure().find(failure.Reason), std::string::npos)
        << synchronizer->Failure();
    EXPECT_EQ(StoredLastSync(), kCreation);
    EXPECT_EQ(TConverter::DateTimeToUnix(User().LastSyncTime), kCreation);

    now = kNow + 60;
    server.Reply("/api/v1/sync.php", 200, SyncReply());
    server.Reply("/api/v1/syncdone.php", 200, "{}");
    Cycle();
    EXPECT_EQ(recorder.succeeded, 1);
    const auto syncs = RequestsTo("/api/v1/sync.php");
    ASSERT_EQ(syncs.size(), 2u);
    EXPECT_EQ(syncs[1].Form.find("lastsynctime")->second, std::to_string(kCreation));
    EXPECT_EQ(StoredLastSync(), kNow + 60);
}

// Each instance is named after its Name field, so a failing case can be identified in the output.
INSTANTIATE_TEST_SUITE_P(
    Failures, SyncFailureTest,
    ::testing::Values(
        FailureCase{"Refused", 200, R"({"successful":0})", 200, 0, "refused the synchronisation"},
        FailureCase{"RefusedWithText", 200, R"({"successful":0,"failedtext":"Too many failed attempts."})",
                    200, 0, "Too many failed attempts."},
        FailureCase{"ServerError", 500, "", 200, 0, "status 500"},
        FailureCase{"TooLarge", 413, "", 200, 0, "too large"},
        FailureCase{"NotJson", 200, "<html></html>", 200, 0, "not a JSON object"},
        FailureCase{"BooleanSuccessful", 200, R"({"successful":true})", 200, 0, "Invalid class typecast"},
        FailureCase{"CredentialsNotAList", 200, R"({"successful":1,"credentials":{}})", 200, 0, "typecast"},
        FailureCase{"DoneWith204", 200, R"({"successful":1})", 204, 1, "did not confirm"},
        FailureCase{"DoneWith201", 200, R"({"successful":1})", 201, 1, "(status 201)"},
        FailureCase{"DoneWith500", 200, R"({"successful":1})", 500, 1, "status 500"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SynchronizerTest, DoneNoticeAnsweredWith200AndAnyBodyFinishesTheCycle) {
    // A 200 answer to the done notice is accepted even when its body is plain text and not JSON.
    server.Reply("/api/v1/syncdone.php", 200, "not JSON at all", "text/plain");
    Cycle();
    EXPECT_EQ(recorder.succeeded, 1);
    EXPECT_EQ(StoredLastSync(), kNow);
}

TEST_F(SynchronizerTest, OneElementThatCannotBeStoredStopsNothingAndAnUnknownGroupIsKeptHidden) {
    // A credential of a group whose schema is not installed here, and an element that cannot be
    // read at all: neither may stop this cycle, nor, by holding the time back, every later one.
    const std::string unknown = Received("unknown", 999, "From newer schemas", kNow + 5);
    // "odd" carries status 7 and is the one element skipped. The unknown group's row is still
    // stored, and the time still advances to kNow.
    server.Reply("/api/v1/sync.php", 200,
                 SyncReply("[" + Received("first", 1, "One", kNow - 3) + "," + unknown + "," +
                           Received("odd", 1, "Status seven", kNow - 1, 7) + "," +
                           Received("after", 2, "Two", kNow - 1) + "]"));
    Cycle();
    EXPECT_EQ(recorder.succeeded, 1);
    const auto names = Names();
    EXPECT_EQ(names.count("first"), 1u);
    EXPECT_EQ(names.count("after"), 1u);
    EXPECT_EQ(names.count("unknown"), 1u);
    EXPECT_EQ(names.count("odd"), 0u);
    EXPECT_EQ(synchronizer->SkippedCount(), 1u);
    EXPECT_EQ(StoredLastSync(), kNow);
    // The unknown row never appears in any installed group's listing.
    for (const auto& group : TCredentialGroup::LoadAll())
        for (const auto& credential : TCredential::ListForGroup(User(), *group, 0, ""))
            EXPECT_NE(credential->UniqueId, "unknown");

    // Sent back exactly as it came while it is among the changes.
    server.Reply("/api/v1/sync.php", 200, SyncReply());
    // The unknown row is stamped kNow + 5, after the new time kNow, so it counts as a local
    // change. The other rows are older and are not sent. The re-encoded element must match the
    // received text exactly.
    Cycle();
    EXPECT_EQ(recorder.succeeded, 1);
    const auto changes =
        TlkJSON::DecodeList(RequestsTo("/api/v1/sync.php").back().Form.find("param")->second);
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->Count(), 1);
    EXPECT_EQ(TlkJSON::Encode(*changes->Child(0)), unknown);
}

TEST_F(SynchronizerTest, LocalEditMadeDuringTheCycleIsKeptAndSentByTheNextOne) {
    Add("edited", 1, "Before", kNow - 50);
    // The first reply brings the server's copy; the next one nothing.
    std::atomic<int> syncs = 0;
    // The handler counts its calls: only the first reply carries the server's copy, which is older
    // than the coming local edit.
    server.On("/api/v1/sync.php", [&](const httplib::Request&, httplib::Response& response) {
        const std::string body = ++syncs == 1
                                     ? SyncReply("[" + Received("edited", 1, "Server copy", kNow - 20) + "]")
                                     : SyncReply();
        response.set_content(body, "application/json");
    });
    // The first request starts a cycle. The second one, made while that cycle runs, is queued,
    // which is why the pending count is 1.
    session.RequestSync(false);
    ASSERT_TRUE(session.Syncing());
    // The user saves while the request is out (the handlers have not run yet).
    now = kNow + 5;
    {
        const auto group = TCredentialGroup::FindById(1);
        TCredential credential(*group);
        credential.UniqueId = "edited";
        TValueItem::Find("name", credential.Values)->Value = "Edited locally";
        credential.ModificationTime = Context().AdjustedNow();
        TCredential::Update(credential, User());
    }
    session.RequestSync(false);
    EXPECT_EQ(session.PendingSyncCount(), 1);

    ASSERT_TRUE(WaitFor([&] { return session.Idle(); }));
    EXPECT_EQ(session.SucceededSyncs(), 2);
    EXPECT_EQ(session.CompletedQueues(), 1);
    EXPECT_EQ(Names().at("edited"), "Edited locally");
    const auto requests = RequestsTo("/api/v1/sync.php");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].Form.find("param")->second.find("Edited locally"), std::string::npos);
}

TEST_F(SynchronizerTest, RequestsDuringACycleRunOneAfterAnotherAndCompleteOnce) {
    // One cycle runs and three wait in the queue. All four are sent, yet the queue reports
    // completion only once.
    session.RequestSync(false);
    for (int i = 0; i < 3; ++i)
        session.RequestSync(false);
    EXPECT_EQ(session.PendingSyncCount(), 3);
    EXPECT_TRUE(session.TitleStatusRunning());
    ASSERT_TRUE(WaitFor([&] { return session.Idle(); }));
    EXPECT_EQ(session.SucceededSyncs(), 4);
    EXPECT_EQ(session.CompletedQueues(), 1);
    EXPECT_EQ(RequestsTo("/api/v1/sync.php").size(), 4u);
    EXPECT_FALSE(session.TitleStatusRunning());
}

TEST_F(SynchronizerTest, FailedCycleIsSilentAndTheQueueGoesOn) {
    // The manual request sets ManualSyncRunning. Both cycles fail, and the flag is clear again
    // once the queue is idle.
    server.Reply("/api/v1/sync.php", 500, "");
    session.RequestSync(true);
    session.RequestSync(false);
    EXPECT_TRUE(session.ManualSyncRunning());
    ASSERT_TRUE(WaitFor([&] { return session.Idle(); }));
    EXPECT_EQ(session.FailedSyncs(), 2);
    EXPECT_EQ(session.CompletedQueues(), 1);
    EXPECT_FALSE(session.ManualSyncRunning());
}

TEST_F(SynchronizerTest, ConfirmedDeletionsArePurgedWhenTheQueueCompletes) {
    // The deleted row is first sent (it appears in the first change list), and it is purged from
    // storage only after the queue completes.
    Add("deleted", 1, "Gone", kNow - 30, true);
    Add("kept", 1, "Still here", kNow - 30);
    session.RequestSync(false);
    ASSERT_TRUE(WaitFor([&] { return session.Idle(); }));
    const auto names = Names();
    EXPECT_EQ(names.count("deleted"), 0u);
    EXPECT_EQ(names.count("kept"), 1u);
    EXPECT_NE(RequestsTo("/api/v1/sync.php")[0].Form.find("param")->second.find("\"deleted\""),
              std::string::npos);
}

TEST_F(SynchronizerTest, LogoutDuringACycleLeavesItHarmless) {
    // The handler blocks until Release, so the logout happens while the first request is still
    // out. The second request stays queued and is dropped, which leaves the request count at 1.
    server.On("/api/v1/sync.php", [&](const httplib::Request&, httplib::Response& response) {
        server.WaitForRelease();
        response.set_content(SyncReply("[" + Received("late", 1, "Late", kNow) + "]"), "application/json");
    });
    session.RequestSync(false);
    session.RequestSync(false);
    ASSERT_TRUE(WaitFor([&] { return server.RequestCount() == 1; }));
    session.Logout();
    EXPECT_FALSE(session.Syncing());
    EXPECT_EQ(session.PendingSyncCount(), 0);
    EXPECT_FALSE(session.TitleStatusRunning());
    server.Release();
    ASSERT_TRUE(WaitForWorkers());
    // Runs any callbacks the finished worker posted. Even then, no outcome is counted, "late" is
    // not stored and no error is logged.
    dispatcher->RunPending();
    EXPECT_EQ(session.SucceededSyncs() + session.FailedSyncs(), 0);
    EXPECT_TRUE(Names().empty());
    EXPECT_TRUE(TakeErrors().empty());
    EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(SynchronizerTest, StandaloneModeSkipsAutomaticRequestsOnly) {
    // With standalone mode set to "1", an automatic request (false) is ignored, while a manual one
    // (true) still runs.
    TSettingItem* item = TSettingItem::Find("standalonemode", User().GetSetting());
    ASSERT_TRUE(item);
    item->Value = "1";
    session.RequestSync(false);
    EXPECT_FALSE(session.Syncing());
    session.RequestSync(true);
    EXPECT_TRUE(session.Syncing());
    ASSERT_TRUE(WaitFor([&] { return session.Idle(); }));
    EXPECT_EQ(session.SucceededSyncs(), 1);
}

TEST_F(SynchronizerTest, WithoutANetworkConnectionNothingIsQueuedOrShown) {
    // When the probe reports no network, even a manual request starts nothing, shows nothing and
    // sends no request.
    TReachability::SetProbe([] { return false; });
    session.RequestSync(true);
    EXPECT_FALSE(session.Syncing());
    EXPECT_FALSE(session.ManualSyncRunning());
    EXPECT_FALSE(session.TitleStatusRunning());
    EXPECT_EQ(server.RequestCount(), 0u);
}

} // namespace
