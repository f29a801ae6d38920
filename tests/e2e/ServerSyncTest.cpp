// Synchronisation against the real server, once on each store: what it stores, what it
// answers, and that one account never reaches another's credentials.

#include "ServerTestUtil.h"

#include "server/AccountStore.h"
#include "support/PostgresServer.h"

#include <algorithm>
#include <map>

namespace {

// Both accounts are created once per server and shared by every test that runs on it, so each
// credential identifier goes through Id() to keep tests apart.
const std::string kAnn = "ann@example.org";
const std::string kAnnPassword = "ann's master password";
const std::string kBob = "bob@example.org";
const std::string kBobPassword = "bob's master password";

// Runs each test once per StoreKind against a real server process. The process is kept in a static
// map and reused, so rows written by one test are still there in later tests on the same store.
class ServerSync : public ::testing::TestWithParam<StoreKind> {
protected:
    // One server per store for the whole suite, started by its first test.
    void SetUp() override {
        // operator[] inserts an empty pointer on the first lookup for a store, so an empty pointer
        // here marks the first test of that store and starts its server.
        auto& started = servers[GetParam()];
        if (!started) {
            auto arguments = ServerStoreArguments(GetParam());
            arguments.insert(arguments.end(), {"--address-limit", "1000"});
            started = std::make_unique<ServerProcess>(arguments);
            started->AddAccount(kAnn, kAnnPassword);
            started->AddAccount(kBob, kBobPassword);
        }
        // The static helpers (Sync, OpenStore) all go through this pointer, so they work only
        // after SetUp has chosen the server for the current parameter.
        server = started.get();
    }
    // Clearing the map destroys every server process once, after all tests of the suite have run
    // on it.
    static void TearDownTestSuite() { servers.clear(); }

    // What the server's store holds for Ann, read beside the running server.
    static std::unique_ptr<TAccountStore> OpenStore() { return OpenAccountStore(server->Database()); }

    // Posts a sync for Ann (or another account) and returns the decoded reply.
    static std::unique_ptr<TlkJSONobject> Sync(const std::vector<std::string>& changes,
                                               int64_t lastSyncTime = 0, const std::string& email = kAnn,
                                               const std::string& password = kAnnPassword) {
        // JsonReply records a test failure and returns null when there is no reply, the status is
        // not 200, or the body is not an object, so callers assert on the pointer before using it.
        return JsonReply(server->Sync(email, password, lastSyncTime, JsonArray(changes)));
    }

    // A unique identifier per test, so that tests sharing the account do not meet.
    static std::string Id(const std::string& name) {
        // Two tests both ask for Id("mail"). Prefixing gtest's current test name gives them
        // different identifiers on the shared account.
        return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" + name;
    }

    // Maps each store kind to its running server. It outlives single tests and is emptied only in
    // TearDownTestSuite.
    static inline std::map<StoreKind, std::unique_ptr<ServerProcess>> servers;
    static inline ServerProcess* server = nullptr;
};

TESSARINE_ON_BOTH_STORES(ServerSync);

TEST_P(ServerSync, StoresUploadsAndSendsThemToTheOtherComputers) {
    const std::string id = Id("bank");
    const ValueList values = {
        {"name", "Bank / Savings"}, {"password", "p\"a\\ss\n\x01"}, {"note", "\xc3\xa9t\xc3\xa9"}};
    // The value texts carry a quote, a backslash, a newline, a control byte and multi-byte UTF-8
    // text, so the round trip exercises JSON escaping. The last sync time is the current time, as
    // for a computer that has just synchronised.
    const auto uploaded = Sync({CredentialJson(id, 3, values, 1700000000, 0)}, UnixNow());
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->IntegerOf("successful"), 1);
    // The uploading computer already holds exactly this copy: it is not sent back.
    EXPECT_EQ(FindCredential(*uploaded, id), nullptr);

    // A last sync time of 0 stands for a computer that has never synchronised. It receives every
    // credential of the account.
    const auto other = Sync({}, 0);
    ASSERT_TRUE(other);
    const TlkJSONobject* received = FindCredential(*other, id);
    ASSERT_NE(received, nullptr) << TlkJSON::Encode(*other);
    // Each member must be present with this JSON type. The ASSERT stops before SelfType() would be
    // called on a missing field.
    const std::pair<const char*, TlkJSONtypes> members[] = {
        {"uniqueid", TlkJSONtypes::jsString}, {"groupid", TlkJSONtypes::jsNumber},
        {"valuejson", TlkJSONtypes::jsList},  {"modificationtime", TlkJSONtypes::jsNumber},
        {"status", TlkJSONtypes::jsNumber},
    };
    for (const auto& [name, type] : members) {
        ASSERT_NE(received->Field(name), nullptr) << name;
        EXPECT_EQ(received->Field(name)->SelfType(), type) << name;
    }
    EXPECT_EQ(received->IntegerOf("groupid"), 3);
    // Both sides are encoded by the same JSON model, so differences in escaping style cannot fail
    // the comparison.
    EXPECT_EQ(ValueJsonOf(*received), ValueListJson(values));
    EXPECT_EQ(received->IntegerOf("modificationtime"), 1700000000);
    EXPECT_EQ(received->IntegerOf("status"), 0);
}

TEST_P(ServerSync, TheNewerCopyWinsAndALosingUploadGetsTheServersCopyBack) {
    const std::string id = Id("mail");
    ASSERT_TRUE(Sync({CredentialJson(id, 1, {{"name", "newer"}}, 2000, 0)}));

    // An older upload is not stored, and its sender receives the server's copy even though
    // that copy was stored before the sender's last synchronisation time.
    const auto refused = Sync({CredentialJson(id, 1, {{"name", "older"}}, 1500, 0)}, UnixNow() + 100);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->IntegerOf("successful"), 1);
    const TlkJSONobject* serverCopy = FindCredential(*refused, id);
    ASSERT_NE(serverCopy, nullptr);
    EXPECT_EQ(ValueJsonOf(*serverCopy), ValueListJson({{"name", "newer"}}));
    EXPECT_EQ(serverCopy->IntegerOf("modificationtime"), 2000);

    // Equal times go to the upload; a later one replaces it again.
    const std::pair<int64_t, const char*> steps[] = {{2000, "same time"}, {2500, "newest"}};
    for (const auto& [time, name] : steps) {
        SCOPED_TRACE(name);
        const auto stored = Sync({CredentialJson(id, 1, {{"name", name}}, time, 0)}, UnixNow());
        ASSERT_TRUE(stored);
        EXPECT_EQ(FindCredential(*stored, id), nullptr);
        const auto other = Sync({}, 0);
        ASSERT_TRUE(other);
        const TlkJSONobject* current = FindCredential(*other, id);
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(ValueJsonOf(*current), ValueListJson({{"name", name}}));
        EXPECT_EQ(current->IntegerOf("modificationtime"), time);
    }
}

TEST_P(ServerSync, DeletionsReachTheOtherComputers) {
    const std::string id = Id("old");
    ASSERT_TRUE(Sync({CredentialJson(id, 2, {{"name", "Old shop"}}, 3000, 0)}));
    // Status 1 with an empty value list at 3100 is later than the stored 3000, so the deletion
    // replaces the entry.
    const auto deleted = Sync({CredentialJson(id, 2, {}, 3100, 1)}, UnixNow());
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->IntegerOf("successful"), 1);

    const auto other = Sync({}, 0);
    ASSERT_TRUE(other);
    const TlkJSONobject* received = FindCredential(*other, id);
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->IntegerOf("status"), 1);
    EXPECT_EQ(received->IntegerOf("modificationtime"), 3100);
    EXPECT_EQ(ValueJsonOf(*received), "[]");
}

TEST_P(ServerSync, ADeletionKeepsNoValues) {
    const std::string id = Id("mail");
    const ValueList values = {{"name", "Mail"}, {"password", "zebra-hunter-7731"}};
    ASSERT_TRUE(Sync({CredentialJson(id, 5, values, 4000, 0)}, UnixNow()));
    // The program sends a deleted credential with its values; the server keeps the deletion only.
    const auto deleted = Sync({CredentialJson(id, 5, values, 4100, 1)}, UnixNow());
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->IntegerOf("successful"), 1);
    EXPECT_EQ(FindCredential(*deleted, id), nullptr);

    const auto other = Sync({}, 0);
    ASSERT_TRUE(other);
    const TlkJSONobject* received = FindCredential(*other, id);
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->IntegerOf("status"), 1);
    EXPECT_EQ(received->IntegerOf("groupid"), 5);
    EXPECT_EQ(received->IntegerOf("modificationtime"), 4100);
    EXPECT_EQ(ValueJsonOf(*received), "[]");

    // Reads the store directly while the server runs. Synchronising with no changes from time 0
    // returns every row of Ann's account as stored.
    const auto store = OpenStore();
    const TSyncResult held = store->Synchronise(store->FindByEmail(kAnn)->UniqueId, {}, 0, UnixNow());
    const auto kept = std::find_if(held.Reply.begin(), held.Reply.end(),
                                   [&](const TCredentialRecord& record) { return record.UniqueId == id; });
    ASSERT_NE(kept, held.Reply.end());
    EXPECT_EQ(kept->ValueJson, "[]");

    // The same deletion sent again (a computer whose done notice failed) is nothing new.
    const auto again = Sync({CredentialJson(id, 5, values, 4100, 1)}, UnixNow());
    ASSERT_TRUE(again);
    EXPECT_EQ(FindCredential(*again, id), nullptr);
}

TEST_P(ServerSync, ADeletionWinsATieWithAnUploadOfTheSameSecond) {
    // One computer deletes, another sends its copy stamped in the same second: the deletion
    // stays, in either order, and the uploading computer is told.
    const std::string id = Id("tie");
    // The credential is stored at 3000 and then deleted at 3100, so the deletion holds the same
    // second as the upload that follows.
    ASSERT_TRUE(Sync({CredentialJson(id, 2, {{"name", "Shop"}}, 3000, 0)}));
    ASSERT_TRUE(Sync({CredentialJson(id, 2, {}, 3100, 1)}));
    // Equal times normally go to the upload, as TheNewerCopyWins shows. Against a deletion the
    // upload loses, and the reply carries the deletion with status 1.
    const auto late = Sync({CredentialJson(id, 2, {{"name", "Shop"}}, 3100, 0)}, UnixNow());
    ASSERT_TRUE(late);
    const TlkJSONobject* sentBack = FindCredential(*late, id);
    ASSERT_NE(sentBack, nullptr);
    EXPECT_EQ(sentBack->IntegerOf("status"), 1);

    // The reverse order: the upload at 3100 is stored first, then a deletion of the same second is
    // accepted over it.
    const std::string other = Id("tie-other");
    ASSERT_TRUE(Sync({CredentialJson(other, 2, {{"name", "Shop"}}, 3100, 0)}));
    const auto deleted = Sync({CredentialJson(other, 2, {}, 3100, 1)}, UnixNow());
    ASSERT_TRUE(deleted);
    EXPECT_EQ(FindCredential(*deleted, other), nullptr); // stored: the sender holds it

    const auto fresh = Sync({}, 0);
    ASSERT_TRUE(fresh);
    for (const std::string& name : {id, other}) {
        const TlkJSONobject* current = FindCredential(*fresh, name);
        ASSERT_NE(current, nullptr) << name;
        EXPECT_EQ(current->IntegerOf("status"), 1) << name;
    }
}

TEST_P(ServerSync, AnswersWhatChangedOnTheServerSinceTheLastSyncTime) {
    const std::string id = Id("shop");
    // The client's own clock is irrelevant: a credential modified long ago but stored now is
    // new to the server, and every other computer must receive it.
    const auto stored = Sync({CredentialJson(id, 4, {{"name", "Shop"}}, 1000, 0)}, UnixNow());
    ASSERT_TRUE(stored);
    // The server time of the sync that stored the row. The cases expect the row for any last sync
    // time up to and including this second, and not 30 seconds after it.
    const int64_t storedAt = stored->IntegerOf("servertimestamp");

    const std::pair<int64_t, bool> cases[] = {
        {0, true},
        {storedAt - 30, true},
        {storedAt, true},
        {storedAt + 30, false},
    };
    for (const auto& [lastSyncTime, expected] : cases) {
        SCOPED_TRACE(lastSyncTime);
        const auto reply = Sync({}, lastSyncTime);
        ASSERT_TRUE(reply);
        EXPECT_EQ(FindCredential(*reply, id) != nullptr, expected);
    }
}

TEST_P(ServerSync, AccountsNeverReachEachOthersCredentials) {
    const std::string id = Id("shared");
    ASSERT_TRUE(Sync({CredentialJson(id, 1, {{"name", "ann's secret"}}, 5000, 0)}));
    // Bob sends the same identifier with a later time: it becomes Bob's own credential.
    const auto bobUpload =
        Sync({CredentialJson(id, 1, {{"name", "bob's entry"}}, 6000, 0)}, 0, kBob, kBobPassword);
    ASSERT_TRUE(bobUpload);
    EXPECT_EQ(bobUpload->IntegerOf("successful"), 1);

    // The raw reply is fetched so that its body text can be searched for Ann's value, not just the
    // decoded credentials.
    const auto bob = server->Sync(kBob, kBobPassword, 0, "[]");
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->body.find("ann's secret"), std::string::npos) << bob->body;
    const auto bobReply = TlkJSON::DecodeObject(bob->body);
    ASSERT_TRUE(bobReply);
    ASSERT_NE(FindCredential(*bobReply, id), nullptr);
    EXPECT_EQ(ValueJsonOf(*FindCredential(*bobReply, id)), ValueListJson({{"name", "bob's entry"}}));

    const auto ann = Sync({}, 0);
    ASSERT_TRUE(ann);
    ASSERT_NE(FindCredential(*ann, id), nullptr);
    EXPECT_EQ(ValueJsonOf(*FindCredential(*ann, id)), ValueListJson({{"name", "ann's secret"}}));
    EXPECT_EQ(FindCredential(*ann, id)->IntegerOf("modificationtime"), 5000);

    // Bob's password does not open Ann's account, whatever identifiers he knows.
    const auto wrong = JsonReply(server->Sync(kAnn, kBobPassword, 0, "[]"));
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->IntegerOf("successful"), 0);
    EXPECT_EQ(wrong->Field("credentials"), nullptr);
}

TEST_P(ServerSync, AnUnreadableChangeListIsRefusedWhole) {
    const std::string good = CredentialJson(Id("good"), 1, {{"name", "fine"}}, 100, 0);
    // Each broken change list after the first two begins with a valid element. A second element
    // then breaks one rule each: not an object, a missing, empty or numeric uniqueid, a string or
    // fractional groupid, a value list that is text, holds a two-member pair, a numeric value or a
    // nested array, a textual time, status 2, or no status.
    const std::string cases[] = {
        "not json",
        R"({"uniqueid":"x"})",
        "[" + good + ",1]",
        "[" + good + R"(,{"groupid":1,"valuejson":[],"modificationtime":1,"status":0}])",
        "[" + good + R"(,{"uniqueid":"","groupid":1,"valuejson":[],"modificationtime":1,"status":0}])",
        "[" + good + R"(,{"uniqueid":7,"groupid":1,"valuejson":[],"modificationtime":1,"status":0}])",
        "[" + good + R"(,{"uniqueid":"x","groupid":"1","valuejson":[],"modificationtime":1,"status":0}])",
        "[" + good + R"(,{"uniqueid":"x","groupid":1.5,"valuejson":[],"modificationtime":1,"status":0}])",
        "[" + good + R"(,{"uniqueid":"x","groupid":1,"valuejson":"[]","modificationtime":1,"status":0}])",
        "[" + good +
            R"(,{"uniqueid":"x","groupid":1,"valuejson":[{"a":"1","b":"2"}],"modificationtime":1,"status":0}])",
        "[" + good +
            R"(,{"uniqueid":"x","groupid":1,"valuejson":[{"a":1}],"modificationtime":1,"status":0}])",
        "[" + good + R"(,{"uniqueid":"x","groupid":1,"valuejson":[["a"]],"modificationtime":1,"status":0}])",
        "[" + good + R"(,{"uniqueid":"x","groupid":1,"valuejson":[],"modificationtime":"1","status":0}])",
        "[" + good + R"(,{"uniqueid":"x","groupid":1,"valuejson":[],"modificationtime":1,"status":2}])",
        "[" + good + R"(,{"uniqueid":"x","groupid":1,"valuejson":[],"modificationtime":1}])",
    };
    for (const auto& param : cases) {
        SCOPED_TRACE(param);
        const auto reply = JsonReply(server->Sync(kAnn, kAnnPassword, 0, param));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->IntegerOf("successful"), 0);
        // rfind with position 0 matches only at the start, so this checks that the failure text
        // begins with the prefix.
        EXPECT_EQ(reply->TextOf("failedtext").rfind("The request could not be read", 0), 0u)
            << reply->TextOf("failedtext");
        EXPECT_EQ(reply->Field("credentials"), nullptr);
    }
    // Nothing of a refused request was stored, not even its good first element.
    const auto all = Sync({}, 0);
    ASSERT_TRUE(all);
    EXPECT_EQ(FindCredential(*all, Id("good")), nullptr);

    // Posted as a raw form because Sync takes an integer. An empty value, a word, trailing letters
    // and exponent notation must each be refused.
    for (const char* lastSyncTime : {"", "yesterday", "12x", "1e9"}) {
        SCOPED_TRACE(lastSyncTime);
        const auto reply = JsonReply(server->PostForm("/api/v1/sync.php", {{"email", kAnn},
                                                                           {"masterpassword", kAnnPassword},
                                                                           {"lastsynctime", lastSyncTime},
                                                                           {"param", "[]"},
                                                                           {"secretkey", kTestClientKey}}));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->IntegerOf("successful"), 0);
    }
}

TEST_P(ServerSync, ASyncTagKeepsTheSendersOwnUploadsFromComingBack) {
    const std::string id = Id("tagged");
    // Thirty-two lowercase hexadecimal characters, the shape a tag must have. The malformed tags
    // below break that shape.
    const std::string mine = "00112233445566778899aabbccddeeff";
    const auto syncTagged = [&](const std::string& tag, const std::string& param, int64_t lastSyncTime) {
        return JsonReply(server->PostForm("/api/v1/sync.php", {{"email", kAnn},
                                                               {"masterpassword", kAnnPassword},
                                                               {"lastsynctime", std::to_string(lastSyncTime)},
                                                               {"param", param},
                                                               {"secretkey", kTestClientKey},
                                                               {"synctag", tag}}));
    };
    const auto uploaded = syncTagged(mine, JsonArray({CredentialJson(id, 1, {{"name", "mine"}}, 100, 0)}), 0);
    ASSERT_TRUE(uploaded);
    ASSERT_EQ(uploaded->IntegerOf("successful"), 1);
    const int64_t at = uploaded->IntegerOf("servertimestamp");

    // The next cycle starts from the upload's own second, where the row was stamped.
    const auto again = syncTagged(mine, "[]", at);
    ASSERT_TRUE(again);
    EXPECT_EQ(FindCredential(*again, id), nullptr) << "the sender's own upload came back";
    // A different tag and an empty tag are both accepted and must receive the row.
    for (const std::string& other : {std::string("ffeeddccbbaa99887766554433221100"), std::string()}) {
        const auto reply = syncTagged(other, "[]", at);
        ASSERT_TRUE(reply);
        EXPECT_NE(FindCredential(*reply, id), nullptr) << "tag \"" << other << "\"";
    }

    // The cases are too short, one character outside hexadecimal, and a space inside. Each must
    // fail with this exact text.
    for (const char* bad : {"short", "00112233445566778899aabbccddeefg", "0011 2233445566778899aabbccddeeff"}) {
        SCOPED_TRACE(bad);
        const auto reply = syncTagged(bad, "[]", at);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->IntegerOf("successful"), 0);
        EXPECT_EQ(reply->TextOf("failedtext"), "The request could not be read: \"synctag\" is not a tag.");
    }
}

TEST_P(ServerSync, TheDoneNoticeRecordsTheComputer) {
    // The device type is sent as JSON text, and the store is expected to keep it as the text "2".
    const std::string device = R"({"name":"ANN-DESKTOP","devicetype":"2","serialnumber":"00AABBCCDDEE"})";
    const auto done = server->SyncDone(kAnn, kAnnPassword, 1800000000, device);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, 200);
    const auto reply = TlkJSON::DecodeObject(done->body);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->IntegerOf("successful"), 1);

    const auto store = OpenStore();
    const auto devices = store->Devices(store->FindByEmail(kAnn)->UniqueId);
    const auto desktop = std::find_if(devices.begin(), devices.end(), [](const TDeviceRecord& d) {
        return d.SerialNumber == "00AABBCCDDEE";
    });
    ASSERT_NE(desktop, devices.end());
    EXPECT_EQ(desktop->Name, "ANN-DESKTOP");
    EXPECT_EQ(desktop->DeviceType, "2");
    // The recorded time is the one sent in the notice, 1800000000, not the server's clock.
    EXPECT_EQ(desktop->LastSyncTime, 1800000000);

    // An empty body, an array, text that is not JSON, and a numeric name must each be answered
    // with successful 0.
    for (const char* bad : {"", "[]", "not json", R"({"name":1,"devicetype":"2","serialnumber":"x"})"}) {
        SCOPED_TRACE(bad);
        const auto refused = JsonReply(server->SyncDone(kAnn, kAnnPassword, 1800000000, bad));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->IntegerOf("successful"), 0);
    }
}

} // namespace
