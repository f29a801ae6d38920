// Login requests against the real server, once on each store: the accepted reply member by
// member, the refusals, and requests the server cannot read.

#include "ServerTestUtil.h"

#include "support/PostgresServer.h"

#include <map>

#include <cctype>

namespace {

const std::string kAnn = "ann@example.org";
const std::string kAnnPassword = "correct horse battery";

class ServerLogin : public ::testing::TestWithParam<StoreKind> {
protected:
    // One server per store for the whole suite, started by its first test.
    void SetUp() override {
        // On the first test of a store, `operator[]` default-constructs an entry with a null
        // `server`, so the branch below starts the process; later tests of that store find it set
        // and reuse it, along with its account.
        Started& started = servers[GetParam()];
        if (!started.server) {
            auto arguments = ServerStoreArguments(GetParam());
            // A high address limit: the refusals of one test must not block the next.
            arguments.insert(arguments.end(), {"--address-limit", "1000"});
            started.server = std::make_unique<ServerProcess>(arguments);
            // This is taken before the account is added, so the account's `creationdate` can be
            // checked against it from below.
            started.createdAfter = UnixNow();
            started.annId = started.server->AddAccount(kAnn, kAnnPassword);
        }
        // This pointer is only borrowed from the suite's map, which owns the process until
        // `TearDownTestSuite` clears it.
        server = started.server.get();
        annId = started.annId;
        createdAfter = started.createdAfter;
    }
    static void TearDownTestSuite() { servers.clear(); }

    struct Started {
        std::unique_ptr<ServerProcess> server;
        int64_t annId = 0;
        int64_t createdAfter = 0;
    };
    // These are keyed by store, so the two parameter values each keep their own server and account
    // for the whole suite.
    static inline std::map<StoreKind, Started> servers;
    ServerProcess* server = nullptr;
    int64_t annId = 0;
    int64_t createdAfter = 0;
};

TESSARINE_ON_BOTH_STORES(ServerLogin);

TEST_P(ServerLogin, AcceptsTheRightPasswordWithEveryMemberOfItsType) {
    // `before` and `after` bracket the request, so the server's timestamp, in the same Unix
    // seconds, must fall between them.
    const int64_t before = UnixNow();
    const auto reply = JsonReply(server->Login(kAnn, kAnnPassword));
    ASSERT_TRUE(reply);
    const int64_t after = UnixNow();

    ASSERT_EQ(reply->Field("successful")->SelfType(), TlkJSONtypes::jsNumber);
    EXPECT_EQ(reply->IntegerOf("successful"), 1);
    ASSERT_EQ(reply->Field("servertimestamp")->SelfType(), TlkJSONtypes::jsNumber);
    EXPECT_GE(reply->IntegerOf("servertimestamp"), before);
    EXPECT_LE(reply->IntegerOf("servertimestamp"), after);
    // On success the reply has no `failedtext` member at all, not an empty one.
    EXPECT_EQ(reply->Field("failedtext"), nullptr);

    const TlkJSONobject* userNode = reply->ObjectOf("user");
    ASSERT_TRUE(userNode);
    const TlkJSONobject& user = *userNode;
    // The type each member must carry. A member that is present but has the wrong JSON type fails,
    // even if its value would convert.
    const std::pair<const char*, TlkJSONtypes> members[] = {
        {"uniqueid", TlkJSONtypes::jsNumber},      {"email", TlkJSONtypes::jsString},
        {"encryptionkey", TlkJSONtypes::jsString}, {"level", TlkJSONtypes::jsNumber},
        {"creationdate", TlkJSONtypes::jsNumber},  {"expirydate", TlkJSONtypes::jsNumber},
        {"status", TlkJSONtypes::jsNumber},        {"lastsynctime", TlkJSONtypes::jsNumber},
    };
    // `ASSERT_NE` ends the test at the first missing member, before `SelfType` is called on a null
    // pointer; `<< name` says which member it was.
    for (const auto& [name, type] : members) {
        ASSERT_NE(user.Field(name), nullptr) << name;
        EXPECT_EQ(user.Field(name)->SelfType(), type) << name;
    }

    EXPECT_EQ(user.IntegerOf("uniqueid"), annId);
    EXPECT_GT(annId, 0);
    // The id must fit a signed 32-bit integer.
    EXPECT_LE(annId, INT32_MAX);
    EXPECT_EQ(user.TextOf("email"), kAnn);
    const std::string key = user.TextOf("encryptionkey");
    // The key is exactly 32 characters, each a letter or digit. The cast to `unsigned char` keeps
    // `isalnum` defined for bytes above 127.
    EXPECT_EQ(key.size(), 32u);
    for (const char c : key)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << key;
    // The account was created between `createdAfter` and this login's end.
    EXPECT_GE(user.IntegerOf("creationdate"), createdAfter);
    EXPECT_LE(user.IntegerOf("creationdate"), after);
    // A computer that has never synchronised this account must receive all of it.
    EXPECT_EQ(user.IntegerOf("lastsynctime"), user.IntegerOf("creationdate"));

    // The data key is the account's, the same at every login.
    const auto again = JsonReply(server->Login(kAnn, kAnnPassword));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ObjectOf("user")->TextOf("encryptionkey"), key);
}

TEST_P(ServerLogin, FindsTheAccountWhateverTheLetterCaseAndSurroundingBlanks) {
    const auto reply = JsonReply(server->Login("  ANN@Example.ORG ", kAnnPassword));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->IntegerOf("successful"), 1);
    // The address comes back as the request spelled it: the program keeps it as the key of its
    // offline check, which the user types the same way.
    EXPECT_EQ(reply->ObjectOf("user")->TextOf("email"), "  ANN@Example.ORG ");
}

TEST_P(ServerLogin, RefusesWithATextThatDoesNotTellWhetherTheAccountExists) {
    struct Case {
        const char* what;
        FormList form;
        const char* text;
    };
    // The wrong password and the unknown account get the same text, and so do a wrong key and a
    // missing one. The reply alone thus cannot show whether an address has an account.
    const Case cases[] = {
        {"wrong password",
         {{"email", kAnn}, {"masterpassword", "wrong horse"}, {"secretkey", kTestClientKey}},
         kWrongCredentialsText},
        {"unknown account",
         {{"email", "nobody@example.org"}, {"masterpassword", kAnnPassword}, {"secretkey", kTestClientKey}},
         kWrongCredentialsText},
        {"wrong client key",
         {{"email", kAnn}, {"masterpassword", kAnnPassword}, {"secretkey", "5a7acd84c7a4468b90b9b287cd"}},
         kWrongKeyText},
        {"no client key", {{"email", kAnn}, {"masterpassword", kAnnPassword}}, kWrongKeyText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The form is posted directly rather than through `Login` so that `secretkey` can be
        // changed or left out.
        const auto reply = JsonReply(server->PostForm("/api/v1/login.php", c.form));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->IntegerOf("successful"), 0);
        EXPECT_EQ(reply->TextOf("failedtext"), c.text);
        EXPECT_EQ(reply->Field("user"), nullptr);
        // Even a refusal carries a positive server time.
        EXPECT_GT(reply->IntegerOf("servertimestamp"), 0);
    }
}

TEST_P(ServerLogin, UnreadableRequestsAreRefusedAndTheServerKeepsServing) {
    const std::string key = std::string("&secretkey=") + kTestClientKey;
    // Each body is unreadable in its own way: the escape "%zz", the cut-off escape "%4", `email`
    // given twice, no `masterpassword`, a good form sent as text/plain, and a bare "%" as a field
    // name.
    const std::pair<std::string, std::string> cases[] = {
        {"email=ann%40example.org&masterpassword=%zz" + key, "application/x-www-form-urlencoded"},
        {"email=ann%40example.org&masterpassword=abc%4" + key, "application/x-www-form-urlencoded"},
        {"email=a&email=b&masterpassword=c" + key, "application/x-www-form-urlencoded"},
        {"email=ann%40example.org" + key, "application/x-www-form-urlencoded"},
        {FormBody({{"email", kAnn}, {"masterpassword", kAnnPassword}, {"secretkey", kTestClientKey}}),
         "text/plain"},
        {"email=ann%40example.org&masterpassword=abc" + key + "&%=1", "application/x-www-form-urlencoded"},
    };
    for (const auto& [body, type] : cases) {
        SCOPED_TRACE(body);
        const auto reply = JsonReply(server->Post("/api/v1/login.php", body, type));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->IntegerOf("successful"), 0);
        EXPECT_EQ(reply->TextOf("failedtext"), "The request could not be read.");
    }
    // After all these, a normal login still succeeds, so the server went on serving.
    const auto reply = JsonReply(server->Login(kAnn, kAnnPassword));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->IntegerOf("successful"), 1);
}

TEST_P(ServerLogin, BodiesBeyondTheirLimitAreRefusedWith413) {
    // 64 << 10 is 65536 bytes, so the first three get 65537 bytes of `param` alone. Sync's limit
    // is 32 << 20 = 33554432, and it gets 33554433 bytes. The email and field names only add to
    // the body.
    const std::pair<const char*, size_t> cases[] = {
        {"/api/v1/login.php", (size_t{64} << 10) + 1},
        {"/api/v1/syncdone.php", (size_t{64} << 10) + 1},
        {"/signup/", (size_t{64} << 10) + 1},
        {"/api/v1/sync.php", (size_t{32} << 20) + 1},
    };
    for (const auto& [path, size] : cases) {
        SCOPED_TRACE(path);
        const std::string body = FormBody({{"email", kAnn}, {"param", std::string(size, 'a')}});
        const auto result = server->Post(path, body);
        // `result` is false only when no HTTP reply came back at all; the message then names the
        // transport error.
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, 413);
    }
    // Just below the sync limit is still read (and refused only for its content).
    const std::string param(size_t{30} << 20, ' ');
    const auto reply = JsonReply(server->Sync(kAnn, kAnnPassword, 0, param));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->IntegerOf("successful"), 0);
    // The process is still running after the oversized bodies.
    EXPECT_TRUE(server->IsRunning());
}

} // namespace
