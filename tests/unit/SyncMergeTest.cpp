// The two plain pieces of a synchronisation cycle, without any exchange: reading the server's
// reply, and storing the credentials it brings over the local vault.

#include "net/SyncMerge.h"
#include "net/ReplyReading.h"

#include "base/Errors.h"
#include "base/SQLiteDatabase.h"
#include "model/Credential.h"
#include "model/CredentialGroup.h"
#include "model/User.h"
#include "net/HttpRequest.h"
#include "security/Converter.h"
#include "security/Encryptor.h"
#include "session/ApplicationContext.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr int64_t N = 1767225600; // the send time of the cycle's request

TDateTime At(int64_t seconds) {
    return TConverter::UnixToDateTime(seconds);
}

struct Sent {
    std::string Name;
    int64_t Time = N - 100;
    bool Deleted = false;
    int32_t Group = 2;
};

struct MergeCase {
    const char* Label;
    std::optional<int64_t> LocalTime; // the local copy of "shared", if there is one
    std::vector<Sent> Received;       // copies of "shared" in the reply, in order
    std::string Name;                 // the stored name afterwards
    const char* Status;
    const char* Group;
    size_t Stored;
    size_t Kept;
};

class MergeTest : public ProgramFolderTest, public ::testing::WithParamInterface<MergeCase> {
protected:
    void SetUp() override {
        user.UniqueId = 7;
        user.EncryptionKey = "data-key";
        other.UniqueId = 8;
        other.EncryptionKey = "other-key";
    }

    void AddLocal(const std::string& id, const std::string& name, int64_t time, const TUser& owner) {
        TCredential credential(*TCredentialGroup::FindById(1));
        credential.UniqueId = id;
        TValueItem::Find("name", credential.Values)->Value = name;
        credential.ModificationTime = At(time);
        TCredential::Insert(credential, owner);
    }

    static std::unique_ptr<TCredential> Copy(const std::string& id, const Sent& sent) {
        auto credential = std::make_unique<TCredential>(*TCredentialGroup::FindById(sent.Group));
        credential->UniqueId = id;
        credential->Values = {{"name", sent.Name}};
        credential->ModificationTime = At(sent.Time);
        credential->Status = sent.Deleted;
        return credential;
    }

    std::vector<RowValues> Rows(const std::string& id) {
        return Context().Database->QueryRows("SELECT * FROM credential WHERE uniqueid=? ORDER BY userid",
                                             {id});
    }

    TUser user;
    TUser other;
};

TEST_P(MergeTest, StoresWhatTheServerSendsUnlessChangedLocallySinceTheSend) {
    const MergeCase& c = GetParam();
    if (c.LocalTime)
        AddLocal("shared", "Local", *c.LocalTime, user);
    // Neither a credential the reply does not name nor another account's rows are touched.
    AddLocal("bystander", "Untouched", N + 10, user);
    AddLocal("shared", "Someone else's", N - 5, other);

    std::vector<std::unique_ptr<TCredential>> received;
    for (const Sent& sent : c.Received)
        received.push_back(Copy("shared", sent));
    const TMergeCounts counts = MergeReceived(received, user, At(N));

    EXPECT_EQ(counts.Stored, c.Stored);
    EXPECT_EQ(counts.Kept, c.Kept);
    const auto rows = Rows("shared");
    ASSERT_EQ(rows.size(), 2u);
    const RowValues& mine = rows[0];
    EXPECT_EQ(mine.Value("userid"), "7");
    EXPECT_EQ(mine.Value("name"), c.Name);
    EXPECT_EQ(TEncryptor::Decrypt(mine.Value("valuejson"), user.EncryptionKey),
              R"([{"name":")" + c.Name + R"("}])");
    EXPECT_EQ(mine.Value("status"), c.Status);
    EXPECT_EQ(mine.Value("groupid"), c.Group);
    EXPECT_EQ(rows[1].Value("name"), "Someone else's");
    EXPECT_EQ(Rows("bystander")[0].Value("name"), "Untouched");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeTest,
    ::testing::Values(
        MergeCase{"UnknownIdentifierIsInserted", std::nullopt, {{"Server"}}, "Server", "0", "2", 1, 0},
        // No times are compared: an older server copy wins over a local one changed before N.
        MergeCase{
            "ServerCopyReplacesAnOlderLocalOne", N - 1, {{"Server", N - 1000}}, "Server", "0", "1", 1, 0},
        MergeCase{
            "ReceivedDeletionMarksTheLocalCopy", N - 50, {{"Gone", N - 10, true}}, "Gone", "1", "1", 1, 0},
        MergeCase{"LaterCopyInTheReplyWins",
                  std::nullopt,
                  {{"First"}, {"Second", N - 200}},
                  "Second",
                  "0",
                  "2",
                  2,
                  0},
        // Saved while the request was out: the next cycle sends it.
        MergeCase{"LocalChangeAtTheSendTimeIsKept", N, {{"Server"}}, "Local", "0", "1", 0, 1},
        MergeCase{
            "LocalChangeAfterTheSendTimeIsKept", N + 5, {{"Server"}, {"Again"}}, "Local", "0", "1", 0, 2},
        MergeCase{"NothingReceivedChangesNothing", N - 1, {}, "Local", "0", "1", 0, 0}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(MergeTest, RowsStoredBeforeAFailingOneStayStored) {
    std::vector<std::unique_ptr<TCredential>> received;
    received.push_back(Copy("first", {"First"}));
    received.push_back(Copy("second", {"Second"}));
    Context().Database->Execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON credential WHEN NEW.uniqueid = 'second' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(MergeReceived(received, user, At(N)), ESQLiteException);
    EXPECT_EQ(Rows("first").size(), 1u);
    EXPECT_TRUE(Rows("second").empty());
}

std::string Element(const std::string& id, int group, const std::string& name) {
    return R"({"uniqueid":")" + id + R"(","groupid":)" + std::to_string(group) +
           R"(,"valuejson":[{"name":")" + name + R"("}],"modificationtime":1700000000,"status":0})";
}

class ReadSyncReplyTest : public ProgramFolderTest {};

TEST_F(ReadSyncReplyTest, ReadsTheVerdictAndTheCredentialsInOrder) {
    const TSyncReply reply = ReadSyncReply(R"({"successful":1.9,"credentials":[)" + Element("a", 1, "A") +
                                           "," + Element("b", 2, "B") + "]}");
    EXPECT_TRUE(reply.Successful);
    EXPECT_FALSE(reply.ElementError);
    ASSERT_EQ(reply.Credentials.size(), 2u);
    EXPECT_EQ(reply.Credentials[0]->UniqueId, "a");
    EXPECT_EQ(reply.Credentials[1]->Name(), "B");
    EXPECT_EQ(reply.Credentials[1]->Group->UniqueId, 2);
    EXPECT_EQ(reply.Credentials[1]->ModificationTime, At(1700000000));

    const TSyncReply none = ReadSyncReply(R"({"successful":1})");
    EXPECT_TRUE(none.Successful);
    EXPECT_TRUE(none.Credentials.empty());
}

TEST_F(ReadSyncReplyTest, ARefusalReadsNothingFurther) {
    for (const char* text : {R"({"successful":0,"credentials":"not read"})", R"({"successful":0.5})", "{}"}) {
        const TSyncReply reply = ReadSyncReply(text);
        EXPECT_FALSE(reply.Successful) << text;
        EXPECT_TRUE(reply.Credentials.empty()) << text;
    }
}

TEST_F(ReadSyncReplyTest, StopsAtTheFirstElementThatCannotBeBuilt) {
    for (const std::string& bad : {Element("x", 999, "Unknown group"), std::string(R"("not an object")")}) {
        const TSyncReply reply = ReadSyncReply(R"({"successful":1,"credentials":[)" + Element("a", 1, "A") +
                                               "," + bad + "," + Element("c", 1, "C") + "]}");
        EXPECT_TRUE(reply.Successful);
        ASSERT_EQ(reply.Credentials.size(), 1u) << bad;
        EXPECT_EQ(reply.Credentials[0]->UniqueId, "a");
        EXPECT_TRUE(reply.ElementError) << bad;
    }
}

TEST_F(ReadSyncReplyTest, GroupsAreLoadedOnlyForCredentials) {
    int loads = 0;
    const auto load = [&] {
        ++loads;
        return TCredentialGroup::LoadAll();
    };
    ReadSyncReply(R"({"successful":1,"credentials":[]})", load);
    ReadSyncReply(R"({"successful":0,"credentials":[)" + Element("a", 1, "A") + "]}", load);
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(ReadSyncReply(R"({"successful":1,"credentials":[)" + Element("a", 1, "A") + "]}", load)
                  .Credentials.size(),
              1u);
    EXPECT_EQ(loads, 1);
}

TEST_F(ReadSyncReplyTest, MalformedRepliesRaise) {
    for (const char* text : {"", "<html></html>", "[1]"})
        EXPECT_THROW(ReadSyncReply(text), EInvalidReply) << text;
    for (const char* text :
         {R"({"successful":true})", R"({"successful":"1"})", R"({"successful":1,"credentials":{}})",
          R"({"successful":1,"credentials":"[]"})"})
        EXPECT_THROW(ReadSyncReply(text), EInvalidCast) << text;
}

} // namespace
