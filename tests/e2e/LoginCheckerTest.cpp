// The login checker against scripted replies: every way a reply can go, the clock offset, the
// offline decision, and the rule of one outcome per attempt.

#include "net/LoginChecker.h"

#include "model/Setting.h"
#include "model/SettingItem.h"
#include "model/User.h"
#include "net/SessionReceiver.h"
#include "security/Converter.h"
#include "security/MasterKey.h"
#include "session/ApplicationContext.h"
#include "session/Session.h"

#include "support/EarlierBuild.h"
#include "support/NetworkTest.h"
#include "support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace std::chrono_literals;

// Matches the email in AcceptedReply's default user object, so the tests can compare it against
// the user built from that reply. In the request body it shows up form-encoded as
// ada%40example.com.
const std::string kEmail = "ada@example.com";
// Holds spaces, '&' and '=' so that the request-body check in the accepted-login test sees each
// one escaped: a space becomes '+', '&' becomes %26 and '=' becomes %3D.
const std::string kPassword = "correct horse & battery=staple";
// The frozen time the fixture's clock returns. Server times in replies are written relative to it,
// so the expected offset is the difference. For example, kNow + 100 gives an offset of 100.
constexpr int64_t kNow = 1700000000;

// Records what the checker reports.
class Recorder : public TLoginReceiver {
public:
    // Success and failure share one counter, so a test can require exactly one outcome per
    // attempt. The user is stored before the throw, so a throwing receiver still leaves the user
    // recorded.
    void LoginSucceeded(TLoginChecker&, std::unique_ptr<TUser> received) override {
        ++outcomes;
        user = std::move(received);
        if (throwOnSuccess)
            throw std::runtime_error("the session could not store the account");
    }
    // The text is kept exactly as given. An empty message is a real expected value, as in the
    // RefusedWithoutText case.
    void LoginFailed(TLoginChecker&, const std::string& text) override {
        ++outcomes;
        message = text;
    }
    // Counted apart from outcomes. The reply table expects one call for 2xx statuses and none
    // otherwise.
    void ReenableLoginPanel(TLoginChecker&) override { ++reenabled; }

    int outcomes = 0;
    int reenabled = 0;
    std::unique_ptr<TUser> user;
    std::string message;
    // When set, LoginSucceeded throws after recording. This checks that such an error reaches the
    // top level instead of turning into a second outcome.
    bool throwOnSuccess = false;
};

// Builds a success reply. The server time is printed with one decimal, so 100.5 goes in as
// "100.5". An empty user picks the full default object; any other text is inserted into the JSON
// as it stands.
std::string AcceptedReply(double serverTime, const std::string& user = "") {
    const std::string userObject =
        user.empty()
            ? R"({"uniqueid":7,"email":"ada@example.com","encryptionkey":"data-key-7","level":2,)"
              R"("creationdate":1600000000,"expirydate":1900000000,"status":1,"lastsynctime":1650000000})"
            : user;
    // snprintf never writes past the 64 bytes. A longer number, such as 1e300 printed with %.1f,
    // is cut to 63 characters and terminated.
    char time[64];
    std::snprintf(time, sizeof time, "%.1f", serverTime);
    return std::string(R"({"successful":1,"servertimestamp":)") + time + R"(,"user":)" + userObject + "}";
}

class LoginCheckerTest : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        PointAt(server.BaseUrl(), 2, 1);
        // Freezing the clock at kNow makes every server-time offset an exact, predictable
        // difference.
        Context().SetClock([] { return TConverter::UnixToDateTime(kNow); });
    }
    void TearDown() override {
        // Releasing the scripted server first lets a handler blocked in WaitForRelease, as in the
        // hung-server test, return before the base class tears down.
        server.Release();
        NetworkTest::TearDown();
    }

    // Starts an attempt and waits for its outcome.
    void Attempt(const std::string& password = kPassword) {
        // Each attempt gets a fresh checker. Reassigning the pointer drops the one from the
        // attempt before.
        checker = TLoginChecker::Create(recorder);
        checker->Login(kEmail, password);
        // Waits only until the first outcome. The following WaitForWorkers lets any late second
        // outcome or re-enable call reach the counters before the test reads them.
        ASSERT_TRUE(WaitFor([&] { return recorder.outcomes > 0; }));
        WaitForWorkers();
    }

    ScriptedServer server;
    Recorder recorder;
    std::shared_ptr<TLoginChecker> checker;
};

struct ReplyCase {
    const char* Name;
    int Status;
    std::string Body;
    // Whether an account for kEmail and kPassword is stored before the attempt. With one stored,
    // transport failures, non-2xx statuses and malformed 200 replies are expected to end in
    // success from the stored account.
    bool StoredAccount;
    std::optional<std::string> Expected; // the failure message; nothing for a success
};

class LoginReplyTest : public LoginCheckerTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(LoginReplyTest, EveryReplyEndsInExactlyOneOutcome) {
    const ReplyCase& reply = GetParam();
    if (reply.StoredAccount)
        StoreAccount(kEmail, kPassword);
    server.Reply("/api/v1/login.php", reply.Status, reply.Body);
    Attempt();
    EXPECT_EQ(recorder.outcomes, 1);
    // The login panel is expected to be re-enabled once for any 2xx status, whatever the outcome.
    // For example, 204 ends in the offline failure but still expects 1, while 500 expects 0.
    EXPECT_EQ(recorder.reenabled, reply.Status / 100 == 2 ? 1 : 0);
    if (!reply.Expected) {
        ASSERT_TRUE(recorder.user);
        EXPECT_EQ(recorder.user->Email, kEmail);
        // Both the online path and the stored-account path must carry the typed password into the
        // user.
        EXPECT_EQ(recorder.user->MasterPassword, kPassword);
    } else {
        EXPECT_FALSE(recorder.user);
        EXPECT_EQ(recorder.message, *reply.Expected);
    }
    // No error escaped to the top level during the attempt.
    EXPECT_TRUE(TakeErrors().empty());
}

// The checker's own message for a failed attempt that falls back to offline checking and finds no
// matching stored account.
const std::string kOffline = TLoginChecker::OfflineFailure;

INSTANTIATE_TEST_SUITE_P(
    Replies, LoginReplyTest,
    ::testing::Values(
        ReplyCase{"Refused", 200, R"({"successful":0,"failedtext":"Wrong \u00e9 password & \"more\""})", true,
                  "Wrong \xC3\xA9 password & \"more\""},
        ReplyCase{"Accepted", 200, AcceptedReply(kNow), false, std::nullopt},
        ReplyCase{"RefusedWithoutText", 200, R"({"successful":0.9})", false, ""},
        ReplyCase{"NotJson", 200, "<html>maintenance</html>", false, "Error - 200"},
        ReplyCase{"NotJsonWithStoredAccount", 200, "<html>maintenance</html>", true, std::nullopt},
        ReplyCase{"NoContent", 204, "", false, kOffline},
        ReplyCase{"NoContentWithStoredAccount", 204, "", true, std::nullopt},
        ReplyCase{"AcceptedWith201", 201, AcceptedReply(kNow), false, kOffline},
        ReplyCase{"ServerError", 500, R"({"successful":1})", false, "Error - 500"},
        ReplyCase{"ServerErrorWithStoredAccount", 500, "", true, std::nullopt},
        ReplyCase{"BooleanSuccessful", 200, R"({"successful":true,"user":{}})", false, "Error - 200"},
        ReplyCase{"BooleanSuccessfulWithStoredAccount", 200, R"({"successful":true})", true, std::nullopt},
        ReplyCase{"AcceptedWithoutUser", 200, R"({"successful":1,"servertimestamp":1700000000})", false,
                  "Error - 200"},
        ReplyCase{"UserNotAnObject", 200, R"({"successful":1,"user":[]})", false, "Error - 200"},
        ReplyCase{"UniqueIdAsText", 200, AcceptedReply(kNow, R"({"uniqueid":"7","email":"x"})"), false,
                  "Error - 200"},
        ReplyCase{"FailedTextAsNumber", 200, R"({"successful":0,"failedtext":5})", false, "Error - 200"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(LoginCheckerTest, AcceptedLoginBuildsTheUserFromTheReplyAndTheTypedPassword) {
    server.Reply("/api/v1/login.php", 200, AcceptedReply(kNow + 100));
    Attempt();
    ASSERT_TRUE(recorder.user);
    const TUser& user = *recorder.user;
    EXPECT_EQ(user.UniqueId, 7);
    EXPECT_EQ(user.Email, kEmail);
    EXPECT_EQ(user.EncryptionKey, "data-key-7");
    EXPECT_EQ(user.MasterPassword, kPassword);
    EXPECT_EQ(user.Level, 2);
    EXPECT_EQ(user.Status, 1);
    EXPECT_EQ(TConverter::DateTimeToUnix(user.CreationDate), 1600000000);
    EXPECT_EQ(TConverter::DateTimeToUnix(user.ExpiryDate), 1900000000);
    EXPECT_EQ(TConverter::DateTimeToUnix(user.LastSyncTime), 1650000000);
    // 100 = the reply's server time (kNow + 100) minus the frozen clock (kNow).
    EXPECT_EQ(Context().ServerTimeOffset, 100);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The form fields go in this order, each value URL-encoded: email, the typed password, then
    // the client's secret key.
    EXPECT_EQ(requests[0].Body, "email=ada%40example.com&masterpassword=correct+horse+%26+battery%3Dstaple"
                                "&secretkey=5a38f13b954ece4211cde3f3c9");
}

// Halves round to the even second: 100.5 → 100, 101.5 → 102, -0.5 → 0, -1.5 → -2. Other values
// round to the nearest second: 0.4 → 0, -3600.6 → -3601.
TEST_F(LoginCheckerTest, ClockOffsetRoundsHalvesToTheEvenSecond) {
    const std::pair<double, int32_t> cases[] = {{100.5, 100}, {101.5, 102},     {-0.5, 0},     {-1.5, -2},
                                                {0.4, 0},     {-3600.6, -3601}, {86400, 86400}};
    for (const auto& [ahead, offset] : cases) {
        // Resets the counters so that each Attempt waits for its own outcome, not one left over
        // from the previous case.
        recorder = Recorder();
        // A sentinel value, so that an offset left unwritten fails the check. This also covers the
        // cases whose expected offset is 0.
        Context().ServerTimeOffset = 12345;
        server.Reply("/api/v1/login.php", 200, AcceptedReply(kNow + ahead));
        Attempt();
        EXPECT_EQ(Context().ServerTimeOffset, offset) << ahead;
    }
}

TEST_F(LoginCheckerTest, AServerTimeThatIsNotAPositiveTimeLeavesTheOffsetAlone) {
    // Taken as given, a missing time would put every later time stamp near 1970.
    const std::string withoutTime = R"({"successful":1,"user":{"uniqueid":7,"email":"ada@example.com",)"
                                    R"("encryptionkey":"data-key-7","creationdate":1600000000}})";
    // Four server times: missing, zero, negative, and too large to be a time. Each must still sign
    // in.
    const std::string replies[] = {withoutTime, AcceptedReply(0), AcceptedReply(-5), AcceptedReply(1e300)};
    for (const std::string& reply : replies) {
        recorder = Recorder();
        Context().ServerTimeOffset = 42;
        server.Reply("/api/v1/login.php", 200, reply);
        Attempt();
        EXPECT_TRUE(recorder.user) << reply; // the account itself is fine
        EXPECT_EQ(Context().ServerTimeOffset, 42) << reply;
    }
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(LoginCheckerTest, WithoutANetworkConnectionTheStoredAccountDecidesAtOnce) {
    // With the probe reporting no network, the checker decides from the stored account alone and
    // sends no request.
    TReachability::SetProbe([] { return false; });
    StoreAccount(kEmail, kPassword);
    checker = TLoginChecker::Create(recorder);
    checker->Login(kEmail, kPassword);
    // The outcome is already recorded when Login returns, so the test does not wait.
    EXPECT_EQ(recorder.outcomes, 1); // before Login returned
    EXPECT_TRUE(recorder.user);

    recorder = Recorder();
    checker = TLoginChecker::Create(recorder);
    checker->Login(kEmail, "wrong password");
    EXPECT_EQ(recorder.outcomes, 1);
    // A password that opens no stored account gets the offline message, not a refusal.
    EXPECT_EQ(recorder.message, kOffline);
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(LoginCheckerTest, UnreachableServerFallsBackToTheStoredAccount) {
    server.Reply("/api/v1/login.php", 200, AcceptedReply(kNow));
    // Port 1 on loopback gives a transport failure, which the message reports as status -1. It is
    // not a 2xx status, so the panel is not re-enabled.
    PointAt("http://127.0.0.1:1", 2, 1);
    Attempt();
    EXPECT_EQ(recorder.message, "Error - -1");
    EXPECT_EQ(recorder.reenabled, 0);

    StoreAccount(kEmail, kPassword);
    recorder = Recorder();
    Attempt();
    ASSERT_TRUE(recorder.user);
    // No request can reach the server, so this key must come from the stored account.
    EXPECT_EQ(recorder.user->EncryptionKey, "data-key-7");
}

TEST_F(LoginCheckerTest, LocalizedErrorWordComesFromTheLanguageFile) {
    // The word before the status comes from the language file, so "Fehler" replaces "Error" in the
    // "<word> - <status>" message.
    folder.WriteFile("languages/english.ini", "[Language]\nError=Fehler\n");
    server.Reply("/api/v1/login.php", 503, "");
    Attempt();
    EXPECT_EQ(recorder.message, "Fehler - 503");
}

TEST_F(LoginCheckerTest, ErrorInTheReceiversHandlingDoesNotReportASecondOutcome) {
    server.Reply("/api/v1/login.php", 200, AcceptedReply(kNow));
    recorder.throwOnSuccess = true;
    Attempt();
    // Runs whatever was posted to the dispatcher, so a deferred second outcome would show up in
    // the count.
    dispatcher->RunPending();
    EXPECT_EQ(recorder.outcomes, 1);
    EXPECT_TRUE(recorder.user);
    // The error goes to the top level instead.
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"the session could not store the account"});
}

TEST_F(LoginCheckerTest, ReplyToAReleasedCheckerIsDropped) {
    server.Reply("/api/v1/login.php", 200, AcceptedReply(kNow));
    checker = TLoginChecker::Create(recorder);
    checker->Login(kEmail, kPassword);
    // The checker is released before its reply arrives. The request still reaches the server, but
    // nothing may reach the recorder.
    checker.reset();
    EXPECT_TRUE(WaitForWorkers());
    dispatcher->RunPending();
    EXPECT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(recorder.outcomes, 0);
    EXPECT_EQ(recorder.reenabled, 0);
}

TEST_F(LoginCheckerTest, HungServerReleasesTheLoginPanel) {
    // The server takes the request and never answers; the stall limit (1 s here) ends it.
    server.On("/api/v1/login.php",
              [&](const httplib::Request&, httplib::Response&) { server.WaitForRelease(); });
    TSession session;
    session.Login(kEmail, kPassword);
    // The panel is disabled inside Login itself, before any reply.
    EXPECT_FALSE(session.LoginPanelEnabled());
    ASSERT_TRUE(WaitFor([&] { return session.Idle(); }));
    EXPECT_TRUE(session.LoginPanelEnabled());
    // The stall ends as a transport failure, reported like an unreachable server with status -1.
    EXPECT_EQ(session.LoginFailure(), "Error - -1");
    EXPECT_FALSE(session.SignedIn());
}

// Turns "locallogin" on in the stored settings of the account the pair opens.
void TurnOnLocalLogin(const std::string& email, const std::string& password) {
    // The account must open with this exact pair. The changed setting is saved under the account's
    // id and encryption key.
    const auto user = TUser::FindByEmail(email, password);
    ASSERT_TRUE(user);
    TSettingItem::Find("locallogin", user->GetSetting())->Value = "1";
    TSetting::Save(user->GetSetting(), user->UniqueId, user->EncryptionKey);
}

bool StoredInTheDerivedForm(int64_t uniqueId) {
    const auto row = Context().Database->QueryFirstRow("SELECT email FROM user WHERE uniqueid=?", {uniqueId});
    // True only when a row exists and its email column parses as TSealedText. A missing row or any
    // other form gives false.
    return row && TSealedText::Parse(row->Value("email"));
}

TEST_F(LoginCheckerTest, TheLoginButtonSignsInLocallyOnlyWithTheRightPair) {
    StoreAccount(kEmail, kPassword);
    TurnOnLocalLogin(kEmail, kPassword);
    // A refusal is scripted, so signing in without checking locally would fail visibly.
    server.Reply("/api/v1/login.php", 200, R"({"successful":0,"failedtext":"Wrong password"})");
    TSession session;
    session.SyncAfterLogin = false;

    session.Login(kEmail, kPassword);
    // With "locallogin" on and the right pair, Login signs in synchronously and sends nothing.
    EXPECT_TRUE(session.SignedIn()); // within the call, with no request
    EXPECT_EQ(server.RequestCount(), 0u);
    session.Logout();

    // A mistyped password finds no account, so the login goes online even with "locallogin" on.
    session.Login(kEmail, "correct horse & battery=stable");
    ASSERT_TRUE(WaitFor([&] { return session.Idle(); }));
    EXPECT_EQ(server.RequestCount(), 1u);
    EXPECT_FALSE(session.SignedIn());
    EXPECT_EQ(session.LoginFailure(), "Wrong password");
}

TEST_F(LoginCheckerTest, AnAccountStoredByAnEarlierBuildSignsInAndIsRewritten) {
    // Every attempt in this test stays offline, so each result comes from the stored row alone.
    TReachability::SetProbe([] { return false; });
    WriteUserRowTheOldWay(AccountFieldsFor(kEmail, 7, "data-key-7"), kPassword);
    TurnOnLocalLogin(kEmail, kPassword);
    EXPECT_FALSE(StoredInTheDerivedForm(7));

    TSession session;
    session.Login(kEmail, "wrong password");
    EXPECT_EQ(session.LoginFailure(), kOffline);
    // A failed attempt leaves the old row untouched.
    EXPECT_FALSE(StoredInTheDerivedForm(7));

    session.Login(kEmail, kPassword);
    ASSERT_TRUE(session.SignedIn());
    EXPECT_EQ(Context().CurrentUser->EncryptionKey, "data-key-7");
    // Signing in with the right password rewrites the row into the sealed form. It keeps the
    // encryption key and the "locallogin" setting.
    EXPECT_TRUE(StoredInTheDerivedForm(7));
    EXPECT_EQ(TSettingItem::Find("locallogin", Context().CurrentUser->GetSetting())->Value, "1");
    session.Logout();

    // The rewritten row opens the same way, and only with the right password.
    session.Login(kEmail, kPassword);
    EXPECT_TRUE(session.SignedIn());
    session.Logout();
    session.Login(kEmail, "wrong password");
    EXPECT_FALSE(session.SignedIn());
    // None of the five logins sent a request.
    EXPECT_EQ(server.RequestCount(), 0u);
}

} // namespace
