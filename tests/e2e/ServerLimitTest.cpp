// Password guessing is slowed down, never turned into a lockout: strangers cannot shut an owner
// out, a computer with an outdated password cannot shut out the owner's other computers, and
// one address guessing across accounts is held back. Clients at other addresses are played
// from other loopback addresses.

#include "ServerTestUtil.h"
#include "support/LoopbackSocket.h"

#include <future>

namespace {

const std::string kAnn = "ann@example.org";
const std::string kAnnPassword = "ann's master password";
const std::string kBob = "bob@example.org";
const std::string kBobPassword = "bob's master password";
const std::string kDevice = R"({"name":"PC","devicetype":"2","serialnumber":"00AABBCCDDEE"})";
const std::string kWaitText = "Too many failed attempts. Please wait ";

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The refusal text of a reply; empty for an accepted one.
std::string FailedText(const httplib::Result& result) {
    const auto reply = JsonReply(result);
    if (!reply || reply->IntegerOf("successful") != 0)
        return {};
    return reply->TextOf("failedtext");
}

// A login as the program sends it, from another loopback address.
std::string LoginFrom(const ServerProcess& server, const std::string& from, const std::string& email,
                      const std::string& password) {
    const std::string reply =
        PostFrom(server.Port(), from, "/api/v1/login.php",
                 FormBody({{"email", email}, {"masterpassword", password}, {"secretkey", kTestClientKey}}));
    const auto json = TlkJSON::DecodeObject(BodyOf(reply));
    if (!json) {
        ADD_FAILURE() << "no JSON reply: " << reply;
        return {};
    }
    return json->IntegerOf("successful") ? std::string() : json->TextOf("failedtext");
}

TEST(ServerLimits, StrangersGuessingNeverShutTheOwnerOut) {
    ServerProcess server({"--account-limit", "3"});
    server.AddAccount(kAnn, kAnnPassword);
    server.AddAccount(kBob, kBobPassword);
    ASSERT_EQ(FailedText(server.Login(kAnn, kAnnPassword)), "");

    // Strangers, each at an address of their own, sending together: a few are checked, the
    // others are held to the account's rate.
    std::vector<std::future<std::string>> guesses;
    for (int i = 0; i < 8; ++i)
        guesses.push_back(std::async(std::launch::async, [&server, i] {
            return LoginFrom(server, "127.0.0." + std::to_string(10 + i), kAnn, "guess " + std::to_string(i));
        }));
    int wrong = 0;
    int held = 0;
    for (auto& guess : guesses) {
        const std::string text = guess.get();
        wrong += text == kWrongCredentialsText;
        held += StartsWith(text, kWaitText);
    }
    EXPECT_GE(wrong, 3);
    EXPECT_GE(held, 1);
    EXPECT_EQ(wrong + held, 8);

    // The owner, at the address the account knows, is never refused, whatever the request.
    EXPECT_EQ(FailedText(server.Login(kAnn, kAnnPassword)), "");
    EXPECT_EQ(FailedText(server.Sync(kAnn, kAnnPassword, 0, "[]")), "");
    EXPECT_EQ(FailedText(server.SyncDone(kAnn, kAnnPassword, 0, kDevice)), "");
    EXPECT_EQ(FailedText(server.Login(kBob, kBobPassword)), "");
}

TEST(ServerLimits, AnAddressThatKeepsFailingIsToldHowLongToWait) {
    ServerProcess server;
    server.AddAccount(kAnn, kAnnPassword);
    // Two failures are free; the third makes the next check wait a second.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(LoginFrom(server, "127.0.0.20", kAnn, "guess " + std::to_string(i)), kWrongCredentialsText)
            << i;
    EXPECT_EQ(LoginFrom(server, "127.0.0.20", kAnn, "guess 3"), kWaitText + "1 second and try again.");
    // The account's other addresses are not slowed.
    EXPECT_EQ(FailedText(server.Login(kAnn, kAnnPassword)), "");
}

TEST(ServerLimits, AComputerWithAnOutdatedPasswordNeverBlocksTheRightOne) {
    ServerProcess server;
    server.AddAccount(kAnn, kAnnPassword);
    const std::string newPassword = "ann's new master password";
    const auto changed = server.PostForm(
        "/change-password/",
        {{"email", kAnn}, {"current", kAnnPassword}, {"password", newPassword}, {"confirm", newPassword}});
    ASSERT_TRUE(changed);
    ASSERT_NE(changed->body.find("has been changed"), std::string::npos) << changed->body;

    // The old computer, at the same address, goes on synchronising with the old password.
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(FailedText(server.Sync(kAnn, kAnnPassword, 0, "[]")), kWrongCredentialsText);
        ASSERT_EQ(FailedText(server.SyncDone(kAnn, kAnnPassword, 0, kDevice)), kWrongCredentialsText);
    }
    EXPECT_EQ(FailedText(server.Login(kAnn, newPassword)), "");
    EXPECT_EQ(FailedText(server.Sync(kAnn, newPassword, 0, "[]")), "");
}

TEST(ServerLimits, OneAddressGuessingAcrossAccountsIsHeldBack) {
    ServerProcess server({"--address-limit", "3"});
    server.AddAccount(kAnn, kAnnPassword);

    // Unknown accounts count like known ones.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(FailedText(server.Login("nobody" + std::to_string(attempt) + "@example.org", "guess")),
                  kWrongCredentialsText);
    }
    // Three guesses per 15 minutes: the next one may come in 5 minutes.
    EXPECT_EQ(FailedText(server.Login(kAnn, kAnnPassword)), kWaitText + "5 minutes and try again.");
    EXPECT_EQ(LoginFrom(server, "127.0.0.30", kAnn, kAnnPassword), "");
}

TEST(ServerLimits, SignUpTellsOfAnExistingAccountOnlySoOftenPerAddress) {
    ServerProcess server;
    server.AddAccount(kAnn, kAnnPassword);
    const auto signUp = [&server](const std::string& email) {
        const auto page = server.PostForm(
            "/signup/", {{"email", email}, {"password", "long enough 1"}, {"confirm", "long enough 1"}});
        return page ? page->body : std::string();
    };
    // Ten sign-ups an hour per address, whether they create an account or find one.
    for (int i = 0; i < 9; ++i)
        ASSERT_NE(signUp(i % 2 ? "ANN@example.org" : "ann@example.org").find("already exists"),
                  std::string::npos)
            << i;
    EXPECT_NE(signUp("carl@example.org").find("is ready"), std::string::npos);
    const std::string refused = signUp(kAnn);
    EXPECT_EQ(refused.find("already exists"), std::string::npos);
    EXPECT_NE(refused.find("Too many sign-ups came from your network address"), std::string::npos);
}

TEST(ServerLimits, BehindTheProxyEachClientCountsUnderTheAddressTheProxyNames) {
    // 127.0.0.5 plays the proxy; two wrong guesses per address, then the address waits.
    ServerProcess server({"--proxy", "127.0.0.5", "--address-limit", "2"});
    const auto guess = [&](const std::string& from, const std::string& client, int account) {
        const std::string reply =
            PostFrom(server.Port(), from, "/api/v1/login.php",
                     FormBody({{"email", "nobody" + std::to_string(account) + "@example.org"},
                               {"masterpassword", "guess"},
                               {"secretkey", kTestClientKey}}),
                     std::chrono::seconds(30), "X-Real-IP: " + client + "\r\n");
        const auto json = TlkJSON::DecodeObject(BodyOf(reply));
        return json ? json->TextOf("failedtext") : "no JSON reply: " + reply;
    };
    const struct {
        const char* from;
        const char* client;
        bool held;
    } steps[] = {
        {"127.0.0.5", "10.0.0.1", false},
        {"127.0.0.5", "10.0.0.1", false},
        {"127.0.0.5", "10.0.0.1", true},  // the proxy's client 10.0.0.1 has spent its guesses
        {"127.0.0.5", "10.0.0.2", false}, // another client of the proxy has not
        // From anywhere else the header is ignored: a guesser cannot name a fresh address.
        {"127.0.0.6", "10.0.0.3", false},
        {"127.0.0.6", "10.0.0.4", false},
        {"127.0.0.6", "10.0.0.5", true},
    };
    int account = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.from) + " for " + step.client);
        const std::string text = guess(step.from, step.client, ++account);
        if (step.held)
            EXPECT_TRUE(StartsWith(text, kWaitText)) << text;
        else
            EXPECT_EQ(text, kWrongCredentialsText);
    }
}

} // namespace
