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
#include <unordered_set>

namespace {

// Every time in the cases is an offset from this fixed value, so At(N - 100) and the like are
// exact.
constexpr int64_t N = 1767225600; // the send time of the cycle's request

// Turns Unix seconds into the TDateTime that ModificationTime and MergeReceived's
// last-synchronisation argument take.
TDateTime At(int64_t seconds) {
    return TConverter::UnixToDateTime(seconds);
}

// One copy of "shared" in the reply; the defaults make {{"Server"}} a live copy in group 2 stamped
// N - 100, which equals L.
struct Sent {
    std::string Name;
    int64_t Time = N - 100;
    bool Deleted = false;
    int32_t Group = 2;
};

// How the cycle's change list held the local copy.
enum class Listed {
    No,          // not listed (older than L, or not read yet)
    AsItIs,      // listed, and unchanged since
    ThenChanged, // listed, and written again after the list was read
};

// Local copies stamped after L and not in the sent list are changes not sent yet and survive the
// merge (L + 5 in ChangeNotSentYetIsKept), while local copies at L - 1 and L - 50 give way.
constexpr int64_t L = N - 100; // the cycle's last synchronisation time: the list holds rows from it

// One scenario for the single id "shared", seen from user 7; the expected name, status and group
// are the column texts of user 7's row after the merge.
struct MergeCase {
    const char* Label;
    std::optional<int64_t> LocalTime; // the local copy of "shared", if there is one
    Listed InList;
    std::vector<Sent> Received; // copies of "shared" in the reply, in order
    std::string Name;           // the stored name afterwards
    const char* Status;
    // Only cases without a local copy expect "2", the received group; a local copy replaced by a
    // server copy keeps group "1" from AddLocal.
    const char* Group;
    // Stored, Kept and Unchanged count received copies, not ids: two copies of one id give Stored
    // 2 in LaterCopyInTheReplyWins and Kept 2 in ChangeNotSentYetIsKept.
    size_t Stored;
    size_t Kept;
    size_t Unchanged;
};

// ProgramFolderTest supplies the database behind Context(); the fixture holds two accounts, 7 and
// 8, with different data keys, so one id can have a row for each.
class MergeTest : public ProgramFolderTest, public ::testing::WithParamInterface<MergeCase> {
protected:
    void SetUp() override {
        user.UniqueId = 7;
        user.EncryptionKey = "data-key";
        other.UniqueId = 8;
        other.EncryptionKey = "other-key";
    }

    // Starts from group 1's template, fills its name item and inserts the row for owner, so every
    // local copy has group 1.
    void AddLocal(const std::string& id, const std::string& name, int64_t time, const TUser& owner) {
        TCredential credential(*TCredentialGroup::FindById(1));
        credential.UniqueId = id;
        TValueItem::Find("name", credential.Values)->Value = name;
        credential.ModificationTime = At(time);
        TCredential::Insert(credential, owner);
    }

    // Builds a received copy as the reply would: its values hold only the name item, and Status
    // becomes 1 for a deletion and 0 otherwise, the texts the status column is expected to show.
    static std::unique_ptr<TCredential> Copy(const std::string& id, const Sent& sent) {
        auto credential = std::make_unique<TCredential>(*TCredentialGroup::FindById(sent.Group));
        credential->UniqueId = id;
        credential->Values = {{"name", sent.Name}};
        credential->ModificationTime = At(sent.Time);
        credential->Status = sent.Deleted;
        return credential;
    }

    // The fingerprint of the user's row as the change list would record it.
    uint64_t Fingerprint(const std::string& id) {
        // Asks StoredStates with a default copy carrying the id; at() throws std::out_of_range if
        // the user has no stored row for it.
        std::vector<std::unique_ptr<TCredential>> asked;
        asked.push_back(Copy(id, {}));
        return TCredential::StoredStates(asked, user).at(id).Fingerprint();
    }

    // Ordered by userid, so user 7's row comes before user 8's.
    std::vector<RowValues> Rows(const std::string& id) {
        return Context().Database->QueryRows("SELECT * FROM credential WHERE uniqueid=? ORDER BY userid",
                                             {id});
    }

    // Every merge runs against the same last-synchronisation time At(L); the written set is a
    // fresh one for each call and is not read afterwards.
    TMergeCounts Merge(const std::vector<std::unique_ptr<TCredential>>& received,
                       const TSentRows& sent = {}) {
        std::unordered_set<std::string> written;
        return MergeReceived(received, user, sent, At(L), written);
    }

    TUser user;
    TUser other;
};

TEST_P(MergeTest, StoresWhatTheServerSendsUnlessTheServerHasNotSeenTheLocalChange) {
    const MergeCase& c = GetParam();
    TSentRows sent;
    if (c.LocalTime) {
        AddLocal("shared", "Local", *c.LocalTime, user);
        // sent maps the id to the fingerprint the change list took; the row's own fingerprint
        // means it is unchanged since, and one that differs by 2 stands for a row written again
        // after the list was read.
        if (c.InList == Listed::AsItIs)
            sent["shared"] = Fingerprint("shared");
        else if (c.InList == Listed::ThenChanged)
            sent["shared"] = Fingerprint("shared") + 2;
    }
    // Neither a credential the reply does not name nor another account's rows are touched.
    AddLocal("bystander", "Untouched", N + 10, user);
    // Same id, other account: it must stay as it is and comes second in Rows.
    AddLocal("shared", "Someone else's", N - 5, other);

    std::vector<std::unique_ptr<TCredential>> received;
    for (const Sent& copy : c.Received)
        received.push_back(Copy("shared", copy));
    const TMergeCounts counts = Merge(received, sent);

    EXPECT_EQ(counts.Stored, c.Stored);
    EXPECT_EQ(counts.Kept, c.Kept);
    EXPECT_EQ(counts.Unchanged, c.Unchanged);
    const auto rows = Rows("shared");
    // Exactly two rows: the merge adds no second row for user 7 and none for user 8.
    ASSERT_EQ(rows.size(), 2u);
    const RowValues& mine = rows[0];
    EXPECT_EQ(mine.Value("userid"), "7");
    EXPECT_EQ(mine.Value("name"), c.Name);
    // valuejson is stored encrypted with user 7's data key; decrypted, it is the JSON array of
    // value items, here the single name.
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
        MergeCase{"UnknownIdentifierIsInserted",
                  std::nullopt,
                  Listed::No,
                  {{"Server"}},
                  "Server",
                  "0",
                  "2",
                  1,
                  0,
                  0},
        // No times are compared: an older server copy wins over a local one the server has seen.
        MergeCase{"ServerCopyReplacesAnOlderLocalOne",
                  L - 1,
                  Listed::No,
                  {{"Server", N - 1000}},
                  "Server",
                  "0",
                  "1",
                  1,
                  0,
                  0},
        MergeCase{"ReceivedDeletionMarksTheLocalCopy",
                  L - 50,
                  Listed::No,
                  {{"Gone", N - 10, true}},
                  "Gone",
                  "1",
                  "1",
                  1,
                  0,
                  0},
        MergeCase{"LaterCopyInTheReplyWins",
                  std::nullopt,
                  Listed::No,
                  {{"First"}, {"Second", N - 200}},
                  "Second",
                  "0",
                  "2",
                  2,
                  0,
                  0},
        // Sent as it is: the server decided, even over a copy stamped a day ahead by a fast clock.
        MergeCase{"SentCopyGivesWayAlsoWhenStampedInTheFuture",
                  N + 86400,
                  Listed::AsItIs,
                  {{"Server", N + 86400 + 5}},
                  "Server",
                  "0",
                  "1",
                  1,
                  0,
                  0},
        MergeCase{"SentCopyGivesWayToAnOlderServerCopy",
                  L + 5,
                  Listed::AsItIs,
                  {{"Server", L}},
                  "Server",
                  "0",
                  "1",
                  1,
                  0,
                  0},
        // Saved while the request was out: the next cycle sends it.
        MergeCase{"ChangeAfterTheListWasReadIsKept",
                  N,
                  Listed::ThenChanged,
                  {{"Server"}},
                  "Local",
                  "0",
                  "1",
                  0,
                  1,
                  0},
        MergeCase{
            "ChangeNotSentYetIsKept", L + 5, Listed::No, {{"Server"}, {"Again"}}, "Local", "0", "1", 0, 2, 0},
        // What this computer sent, coming back: nothing to write.
        MergeCase{"CopyEqualToTheLocalOneIsNotWrittenAgain",
                  L - 1,
                  Listed::No,
                  {{"Local", L - 1}},
                  "Local",
                  "0",
                  "1",
                  0,
                  0,
                  1},
        MergeCase{"NothingReceivedChangesNothing", L - 1, Listed::No, {}, "Local", "0", "1", 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.Label); });

// A trigger aborts the insert of "second"; the exception reaches the caller, and "first", written
// before it, is not rolled back.
TEST_F(MergeTest, RowsStoredBeforeAFailingOneStayStored) {
    std::vector<std::unique_ptr<TCredential>> received;
    received.push_back(Copy("first", {"First"}));
    received.push_back(Copy("second", {"Second"}));
    Context().Database->Execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON credential WHEN NEW.uniqueid = 'second' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(Merge(received), ESQLiteException);
    EXPECT_EQ(Rows("first").size(), 1u);
    EXPECT_TRUE(Rows("second").empty());
}

// One credential element in the server's JSON form, with a fixed modification time and status 0;
// the tests splice these into a credentials array.
std::string Element(const std::string& id, int group, const std::string& name) {
    return R"({"uniqueid":")" + id + R"(","groupid":)" + std::to_string(group) +
           R"(,"valuejson":[{"name":")" + name + R"("}],"modificationtime":1700000000,"status":0})";
}

class ReadSyncReplyTest : public ProgramFolderTest {};

TEST_F(ReadSyncReplyTest, ReadsTheVerdictAndTheCredentialsInOrder) {
    // A successful value of 1.9 counts as success while 0.5 counts as a refusal, so the number is
    // not merely compared with zero.
    const TSyncReply reply = ReadSyncReply(R"({"successful":1.9,"credentials":[)" + Element("a", 1, "A") +
                                           "," + Element("b", 2, "B") + "]}");
    EXPECT_TRUE(reply.Successful);
    EXPECT_EQ(reply.Skipped, 0u);
    ASSERT_EQ(reply.Credentials.size(), 2u);
    EXPECT_EQ(reply.Credentials[0]->UniqueId, "a");
    EXPECT_EQ(reply.Credentials[1]->Name(), "B");
    EXPECT_EQ(reply.Credentials[1]->Group->UniqueId, 2);
    EXPECT_EQ(reply.Credentials[1]->ModificationTime, At(1700000000));

    // Without a credentials key, a successful reply is read with an empty list.
    const TSyncReply none = ReadSyncReply(R"({"successful":1})");
    EXPECT_TRUE(none.Successful);
    EXPECT_TRUE(none.Credentials.empty());
}

TEST_F(ReadSyncReplyTest, ARefusalReadsNothingFurther) {
    // After a refusal the credentials value is never read, so even a string there raises nothing;
    // an empty object is a refusal too.
    for (const char* text : {R"({"successful":0,"credentials":"not read"})", R"({"successful":0.5})", "{}"}) {
        const TSyncReply reply = ReadSyncReply(text);
        EXPECT_FALSE(reply.Successful) << text;
        EXPECT_TRUE(reply.Credentials.empty()) << text;
    }
}

TEST_F(ReadSyncReplyTest, OneElementThatCannotBeBuiltIsSkippedAndTheRestRead) {
    // Such an element would otherwise fail every later cycle, on every computer.
    const std::string bad[] = {R"("not an object")", R"({"uniqueid":"","groupid":1})",
                               R"({"uniqueid":"s","groupid":1,"status":7})",
                               R"({"uniqueid":"t","groupid":"1"})"};
    // The four kinds are an element that is no object, an empty uniqueid, a status of 7 and a
    // groupid given as text; each is skipped with a reason, and the elements around it are still
    // read.
    for (const std::string& element : bad) {
        const TSyncReply reply = ReadSyncReply(R"({"successful":1,"credentials":[)" + Element("a", 1, "A") +
                                               "," + element + "," + Element("c", 1, "C") + "]}");
        EXPECT_TRUE(reply.Successful);
        ASSERT_EQ(reply.Credentials.size(), 2u) << element;
        EXPECT_EQ(reply.Credentials[0]->UniqueId, "a");
        EXPECT_EQ(reply.Credentials[1]->UniqueId, "c");
        EXPECT_EQ(reply.Skipped, 1u) << element;
        EXPECT_FALSE(reply.SkipReason.empty()) << element;
    }
}

// Group 999 has no schema, yet the credential is read with that number and its name rather than
// skipped.
TEST_F(ReadSyncReplyTest, ACredentialOfAGroupWithoutSchemaIsKeptWithItsGroupNumber) {
    const TSyncReply reply =
        ReadSyncReply(R"({"successful":1,"credentials":[)" + Element("x", 999, "From a newer schema") + "]}");
    ASSERT_EQ(reply.Credentials.size(), 1u);
    EXPECT_EQ(reply.Credentials[0]->Group->UniqueId, 999);
    EXPECT_EQ(reply.Credentials[0]->Name(), "From a newer schema");
    EXPECT_EQ(reply.Skipped, 0u);
}

TEST_F(ReadSyncReplyTest, ChunksHoldAtMostTheirSizeInTheRepliesOrder) {
    std::string elements;
    for (int i = 0; i < 7; ++i)
        elements += (i ? "," : "") + Element("id" + std::to_string(i), 1, "N");
    std::vector<std::vector<std::string>> chunks;
    // After the text come the group loader, left default, a chunk callback and a chunk size of 3:
    // seven elements reach the callback as 3, 3 and 1, and none stays in Credentials. Blanks
    // around tokens and a servertimestamp after the array are read as well.
    const TSyncReply reply = ReadSyncReply(
        " {\n\"successful\" : 1 , \"credentials\" : [ " + elements + " ] , \"servertimestamp\":5 } ", {},
        [&](std::vector<std::unique_ptr<TCredential>>& chunk) {
            chunks.emplace_back();
            for (const auto& credential : chunk)
                chunks.back().push_back(credential->UniqueId);
        },
        3);
    EXPECT_TRUE(reply.Credentials.empty());
    EXPECT_EQ(ServerUnixTime(*reply.Header), 5);
    EXPECT_EQ(chunks,
              (std::vector<std::vector<std::string>>{{"id0", "id1", "id2"}, {"id3", "id4", "id5"}, {"id6"}}));
}

// The loader runs only when a credential is to be built: an empty array and a refusal call it zero
// times, and one element calls it once.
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
    // Not JSON anywhere, an element included, fails the whole reply.
    for (const char* text : {"", "<html></html>", "[1]", R"({"successful":1} x)", R"({"successful":1,})",
                             R"({"successful":1,"credentials":[{"uniqueid":"a"})",
                             R"({"successful":1 "x":2})", R"({"successful":1,"credentials":[tru]})"})
        EXPECT_THROW(ReadSyncReply(text), EInvalidReply) << text;
    // Well-formed JSON with a wrong type raises EInvalidCast instead: a boolean or text for
    // successful, an object or text for credentials.
    for (const char* text :
         {R"({"successful":true})", R"({"successful":"1"})", R"({"successful":1,"credentials":{}})",
          R"({"successful":1,"credentials":"[]"})"})
        EXPECT_THROW(ReadSyncReply(text), EInvalidCast) << text;
}

} // namespace
