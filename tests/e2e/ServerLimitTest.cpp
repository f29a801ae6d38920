// The limit on failed password checks, per account and per client address, on every request
// that carries a password.

#include "ServerTestUtil.h"

namespace {

const std::string kAnn = "ann@example.org";
const std::string kAnnPassword = "ann's master password";
const std::string kBob = "bob@example.org";
const std::string kBobPassword = "bob's master password";
const std::string kDevice = R"({"name":"PC","devicetype":"2","serialnumber":"00AABBCCDDEE"})";

std::string FailedText(const httplib::Result& result) {
    const auto reply = JsonReply(result);
    if (!reply)
        return {};
    EXPECT_EQ(reply->IntegerOf("successful"), 0);
    return reply->TextOf("failedtext");
}

TEST(ServerLimits, FailuresOnOneAccountCloseItButNoOtherAccount) {
    ServerProcess server;
    server.AddAccount(kAnn, kAnnPassword);
    server.AddAccount(kBob, kBobPassword);

    for (int attempt = 1; attempt <= 5; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(FailedText(server.Login(kAnn, "guess " + std::to_string(attempt))), kWrongCredentialsText);
    }
    // Now even the right password is refused, by every request that carries it, with a text
    // that says what to do.
    EXPECT_EQ(FailedText(server.Login(kAnn, kAnnPassword)), kLimitText);
    EXPECT_EQ(FailedText(server.Sync(kAnn, kAnnPassword, 0, "[]")), kLimitText);
    EXPECT_EQ(FailedText(server.SyncDone(kAnn, kAnnPassword, 0, kDevice)), kLimitText);
    EXPECT_EQ(FailedText(server.Login(" ANN@EXAMPLE.ORG", kAnnPassword)), kLimitText);
    const auto page = server.PostForm("/change-password/", {{"email", kAnn},
                                                            {"current", kAnnPassword},
                                                            {"password", "a new master password"},
                                                            {"confirm", "a new master password"}});
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find(kLimitText), std::string::npos);

    const auto bob = JsonReply(server.Login(kBob, kBobPassword));
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->IntegerOf("successful"), 1);
}

TEST(ServerLimits, FailuresFromOneAddressCloseEveryAccountToIt) {
    ServerProcess server({"--address-limit", "3"});
    server.AddAccount(kAnn, kAnnPassword);

    // Unknown accounts count like known ones.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(FailedText(server.Login("nobody" + std::to_string(attempt) + "@example.org", "guess")),
                  kWrongCredentialsText);
    }
    EXPECT_EQ(FailedText(server.Login(kAnn, kAnnPassword)), kLimitText);
}

} // namespace
