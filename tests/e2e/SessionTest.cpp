// The session core as its observers see it, against scripted replies: what a login attempt and a
// queue of synchronisations tell them and in which order, what a login stores, and a sign-out
// while a cycle runs or from inside a notice.

#include "session/Session.h"

#include "base/SQLiteDatabase.h"
#include "model/ApplicationPreference.h"
#include "model/SettingItem.h"
#include "model/User.h"
#include "net/LoginChecker.h"
#include "security/Converter.h"
#include "session/ApplicationContext.h"

#include "support/NetworkTest.h"
#include "support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const std::string kEmail = "ada@example.com";
const std::string kPassword = "master password";
constexpr int64_t kNow = 1700000000;

const std::string kAccepted =
    R"({"successful":1,"servertimestamp":1700000000.0,"user":{"uniqueid":7,"email":"ada@example.com",)"
    R"("encryptionkey":"data-key-7","level":2,"creationdate":1600000000,"expirydate":1900000000,)"
    R"("status":1,"lastsynctime":1650000000}})";

// Every notice as one line of text, in the order it arrived.
class NoticeRecorder : public TSessionObserver {
public:
    void OnSignedIn() override { Add("signed in"); }
    void OnSignedOut(bool animated) override { Add(animated ? "signed out, animated" : "signed out"); }
    void OnLoginFailed(const std::string& message) override { Add("login failed: " + message); }
    void OnLoginPanelEnabled(bool enabled) override { Add(enabled ? "panel on" : "panel off"); }
    void OnLoginProgress(bool running) override { Add(running ? "progress on" : "progress off"); }
    void OnSyncStarted(TSynchronizer&) override { Add("sync started"); }
    void OnSyncFinished(TSynchronizer&, const TSyncOutcome& outcome) override {
        Add(outcome.Succeeded ? "sync succeeded" : "sync failed");
        failures.push_back(outcome.Failure);
        if (afterSync)
            afterSync();
    }
    void OnTitleStatusRunning(bool running) override { Add(running ? "title on" : "title off"); }
    void OnManualSyncRunning(bool running) override { Add(running ? "manual on" : "manual off"); }

    void Add(const std::string& notice) { notices.push_back(notice); }

    std::vector<std::string> notices;
    std::vector<std::string> failures;
    std::function<void()> afterSync;
};

class SessionTest : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        PointAt(server.BaseUrl(), 2, 2);
        Context().SetClock([] { return TConverter::UnixToDateTime(kNow); });
        server.Reply("/api/v1/login.php", 200, kAccepted);
        server.Reply("/api/v1/sync.php", 200, R"({"successful":1})");
        server.Reply("/api/v1/syncdone.php", 200, "{}");
        session.AddObserver(recorder);
    }
    void TearDown() override {
        session.RemoveObserver(recorder);
        server.Release();
        NetworkTest::TearDown();
    }

    void SignInLocally() {
        StoreAccount(kEmail, kPassword);
        session.SyncAfterLogin = false;
        session.StartLocalLogin(kEmail, kPassword);
        ASSERT_TRUE(session.SignedIn());
        recorder.notices.clear();
    }

    size_t RequestsTo(const std::string& path) {
        size_t count = 0;
        for (const auto& request : server.Requests())
            count += request.Path == path;
        return count;
    }

    ScriptedServer server;
    TSession session;
    NoticeRecorder recorder;
};

using Notices = std::vector<std::string>;

// The window shows the progress only for an online attempt, takes the user before the automatic
// synchronisation is asked for, and hears a refusal in the checker's own (untranslated) words.
TEST_F(SessionTest, LoginTellsTheObserversInOrder) {
    const struct {
        const char* name;
        bool online;
        std::string password;
        int status;
        std::string reply;
        Notices expected;
    } cases[] = {
        {"offline",
         false,
         kPassword,
         0,
         "",
         {"panel off", "panel on", "signed in", "title on", "sync started", "sync succeeded", "title off"}},
        {"offline, wrong password",
         false,
         "not the password",
         0,
         "",
         {"panel off", "panel on", "login failed: " + std::string(TLoginChecker::OfflineFailure)}},
        {"online",
         true,
         kPassword,
         200,
         kAccepted,
         {"progress on", "panel off", "panel on", "progress off", "signed in", "title on", "sync started",
          "sync succeeded", "title off"}},
        {"online, refused",
         true,
         kPassword,
         200,
         R"({"successful":0,"failedtext":"Wrong password"})",
         {"progress on", "panel off", "panel on", "progress off", "login failed: Wrong password"}},
    };
    StoreAccount(kEmail, kPassword);
    for (const auto& c : cases) {
        session.Logout();
        recorder.notices.clear();
        if (c.online) {
            server.Reply("/api/v1/login.php", c.status, c.reply);
            session.StartOnlineLogin(kEmail, c.password);
        } else {
            session.StartLocalLogin(kEmail, c.password);
        }
        ASSERT_TRUE(WaitFor([&] { return session.Idle(); })) << c.name;
        EXPECT_EQ(recorder.notices, c.expected) << c.name;
    }
    EXPECT_TRUE(TakeErrors().empty());
}

// Each login stores the account, records the address as the check box says, and brings the
// user's data version up to date in one row.
TEST_F(SessionTest, LoginStoresTheAccountTheAddressAndTheUserVersion) {
    session.Preference = TApplicationPreference::Load(folder.File("preference.txt"));
    session.SyncAfterLogin = false;
    for (const bool remember : {true, false}) {
        session.RememberEmail = remember;
        session.Login(kEmail, kPassword);
        ASSERT_TRUE(WaitFor([&] { return session.Idle(); }));
        ASSERT_TRUE(session.SignedIn());
        EXPECT_EQ(Context().CurrentUser->MasterPassword, kPassword);
        const auto stored = TApplicationPreference::Load(folder.File("preference.txt"));
        EXPECT_EQ(stored->RememberLastEmail(), remember);
        EXPECT_EQ(stored->LastEmail(), remember ? kEmail : "");
    }
    EXPECT_TRUE(TUser::FindByEmail(kEmail, kPassword));
    const auto rows = Context().Database->QueryRows("SELECT userid, version FROM applicationinfo");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Value("userid"), "7");
    EXPECT_EQ(rows[0].Value("version"), "1.8.2");
}

// A manual request keeps the window disabled through every cycle queued behind it; the title
// status and the manual state are told once each way, and a failed cycle carries its reason.
TEST_F(SessionTest, QueueTellsItsCyclesAndItsEnd) {
    ASSERT_NO_FATAL_FAILURE(SignInLocally());
    server.Reply("/api/v1/sync.php", 500, "");
    session.RequestSync(true);
    session.RequestSync(false);
    ASSERT_TRUE(WaitFor([&] { return session.Idle(); }));
    EXPECT_EQ(recorder.notices, (Notices{"manual on", "title on", "sync started", "sync failed",
                                         "sync started", "sync failed", "manual off", "title off"}));
    ASSERT_EQ(recorder.failures.size(), 2u);
    EXPECT_NE(recorder.failures[0].find("500"), std::string::npos) << recorder.failures[0];
}

// The cycle under way and the requests behind it belong to the user who leaves: the observers hear
// the queue end and the sign-out, and nothing of the dropped cycle afterwards.
TEST_F(SessionTest, LogoutDuringACycleEndsTheQueueForTheObservers) {
    ASSERT_NO_FATAL_FAILURE(SignInLocally());
    server.On("/api/v1/sync.php", [&](const httplib::Request&, httplib::Response& response) {
        server.WaitForRelease();
        response.set_content(R"({"successful":1})", "application/json");
    });
    session.RequestSync(true);
    session.RequestSync(false);
    ASSERT_TRUE(WaitFor([&] { return server.RequestCount() == 1; }));
    session.Logout(true);
    server.Release();
    ASSERT_TRUE(WaitForWorkers());
    dispatcher->RunPending();
    EXPECT_EQ(recorder.notices, (Notices{"manual on", "title on", "sync started", "manual off", "title off",
                                         "signed out, animated"}));
    session.Logout();
    EXPECT_EQ(recorder.notices.size(), 6u); // nobody signed in: nothing to tell
    EXPECT_TRUE(TakeErrors().empty());
}

// An observer may sign the user out while it hears a cycle's end: the queue stops there, idle,
// with the requests behind it dropped.
TEST_F(SessionTest, ObserverMaySignOutWhenACycleEnds) {
    ASSERT_NO_FATAL_FAILURE(SignInLocally());
    recorder.afterSync = [&] { session.Logout(); };
    session.RequestSync(false);
    session.RequestSync(false);
    ASSERT_TRUE(WaitFor([&] { return session.Idle(); }));
    ASSERT_TRUE(WaitForWorkers());
    dispatcher->RunPending();
    EXPECT_EQ(recorder.notices,
              (Notices{"title on", "sync started", "sync succeeded", "title off", "signed out"}));
    EXPECT_FALSE(session.Syncing());
    EXPECT_EQ(session.PendingSyncCount(), 0);
    EXPECT_EQ(session.CompletedQueues(), 0);
    EXPECT_EQ(RequestsTo("/api/v1/sync.php"), 1u);
    EXPECT_TRUE(TakeErrors().empty());
}

// The settings cells that steer the session, and an edited value that the next login reads back.
TEST_F(SessionTest, SettingsCellsAndEditedValuesReachTheSession) {
    ASSERT_NO_FATAL_FAILURE(SignInLocally());
    session.SettingTapped("homepage");
    EXPECT_TRUE(recorder.notices.empty());
    session.SettingTapped("syncnow");
    ASSERT_TRUE(WaitFor([&] { return session.Idle(); }));
    EXPECT_EQ(recorder.notices, (Notices{"manual on", "title on", "sync started", "sync succeeded",
                                         "manual off", "title off"}));

    TSettingItem* item = TSettingItem::Find("standalonemode", Context().CurrentUser->GetSetting());
    ASSERT_TRUE(item);
    session.SettingChanged(*item, "1");
    session.Logout();
    session.StartLocalLogin(kEmail, kPassword);
    ASSERT_TRUE(session.SignedIn());
    item = TSettingItem::Find("standalonemode", Context().CurrentUser->GetSetting());
    EXPECT_EQ(item->Value, "1");
    session.RequestSync(false);
    EXPECT_FALSE(session.Syncing());

    recorder.notices.clear();
    session.SettingTapped("logout");
    EXPECT_EQ(recorder.notices, (Notices{"signed out, animated"}));
    EXPECT_TRUE(TakeErrors().empty());
}

} // namespace
