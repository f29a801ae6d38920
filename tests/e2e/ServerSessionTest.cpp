// The session and the command-line companion against the real tessarine-server: online and
// offline login, and changes (a deletion among them) carried between two devices.

#include "base/IniFile.h"
#include "base/JSON.h"
#include "base/SQLiteDatabase.h"
#include "model/Credential.h"
#include "model/CredentialGroup.h"
#include "model/Setting.h"
#include "model/SettingItem.h"
#include "model/User.h"
#include "net/LoginChecker.h"
#include "session/ApplicationContext.h"
#include "session/Session.h"

#include "ServerTestUtil.h"
#include "support/NetworkTest.h"
#include "support/ServerProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

const std::string kEmail = "grace@example.com";
const std::string kPassword = "hopper & co = 1+1 %20";

CommandResult Cli(const DeviceFolder& device, std::vector<std::string> arguments,
                  const std::string& password = kPassword) {
    arguments.insert(arguments.begin(), {CliBinary(), "--app-folder", device.Path()});
    return RunCommand(arguments, password + "\n");
}

// The same, with what the command line writes to standard error in the output as well.
CommandResult CliWithMessages(const DeviceFolder& device, std::vector<std::string> arguments,
                              const std::string& password = kPassword) {
    arguments.insert(arguments.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", CliBinary(),
                                         "--app-folder", device.Path()});
    return RunCommand(arguments, password + "\n");
}

class ServerSessionTest : public NetworkTest {
protected:
    static void SetUpTestSuite() {
        // Failed logins are part of the tests: the limits must not get in the way.
        server = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--account-limit", "1000", "--address-limit", "1000"});
        server->AddAccount(kEmail, kPassword);
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        NetworkTest::SetUp();
        PointAt(server->BaseUrl());
    }

    bool SignIn(TSession& session, const std::string& email, const std::string& password) {
        session.Login(email, password);
        return WaitFor([&] { return session.Idle(); }) && session.SignedIn();
    }

    // The server's own refusal text for a login.
    std::string ServerRefusal(const std::string& email, const std::string& password) {
        const auto reply = server->Login(email, password);
        if (!reply)
            return "(no reply)";
        const auto object = TlkJSON::DecodeObject(reply->body);
        return object ? object->TextOf("failedtext") : "(not JSON)";
    }

    void AddLocal(const std::string& id, int32_t groupId, const std::vector<TValueItem>& values) {
        const auto group = TCredentialGroup::FindById(groupId);
        TCredential credential(*group);
        credential.UniqueId = id;
        for (const TValueItem& value : values)
            TValueItem::Find(value.Name, credential.Values)->Value = value.Value;
        credential.ModificationTime = Context().AdjustedNow();
        TCredential::Insert(credential, *Context().CurrentUser);
    }

    static int64_t Rows(const std::string& databasePath, const std::string& id) {
        TSQLiteDatabase database(databasePath);
        const auto row =
            database.QueryFirstRow("SELECT COUNT(*) AS n FROM credential WHERE uniqueid=?", {id});
        return std::stoll(row->Value("n"));
    }

    static std::unique_ptr<ServerProcess> server;
};

std::unique_ptr<ServerProcess> ServerSessionTest::server;

TEST_F(ServerSessionTest, OnlineLoginStoresTheAccountAndSynchronises) {
    TSession session;
    ASSERT_TRUE(SignIn(session, kEmail, kPassword));
    EXPECT_EQ(Context().CurrentUser->Email, kEmail);
    EXPECT_EQ(Context().CurrentUser->MasterPassword, kPassword);
    EXPECT_FALSE(Context().CurrentUser->EncryptionKey.empty());
    // Same machine, same clock.
    EXPECT_LE(std::abs(Context().ServerTimeOffset), 2);
    EXPECT_EQ(session.SucceededSyncs(), 1);
    const auto stored = TUser::FindByEmail(kEmail, kPassword);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->EncryptionKey, Context().CurrentUser->EncryptionKey);
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(ServerSessionTest, WrongPasswordAndUnknownAccountShowTheServersText) {
    const std::pair<std::string, std::string> attempts[] = {{kEmail, "not the password"},
                                                            {"nobody@example.com", kPassword}};
    for (const auto& [email, password] : attempts) {
        TSession session;
        EXPECT_FALSE(SignIn(session, email, password));
        EXPECT_FALSE(session.LoginFailure().empty());
        EXPECT_EQ(session.LoginFailure(), ServerRefusal(email, password)) << email;
        EXPECT_TRUE(session.LoginPanelEnabled());
    }
}

TEST_F(ServerSessionTest, ServerDownFallsBackToTheStoredAccount) {
    {
        TSession session;
        ASSERT_TRUE(SignIn(session, kEmail, kPassword));
    }
    // Nothing listens on port 1.
    PointAt("http://127.0.0.1:1", 2, 2);
    TSession session;
    ASSERT_TRUE(SignIn(session, kEmail, kPassword));
    EXPECT_EQ(Context().CurrentUser->Email, kEmail);
    EXPECT_EQ(session.FailedSyncs(), 1); // the automatic synchronisation cannot reach the server either
    session.Logout();

    EXPECT_FALSE(SignIn(session, kEmail, "not the password"));
    EXPECT_EQ(session.LoginFailure(), "Error - -1");
}

TEST_F(ServerSessionTest, TwoDevicesShareChangesAndDeletionsThroughTheServer) {
    const std::string email = "devices@example.com";
    server->AddAccount(email, kPassword);
    DeviceFolder other(server->BaseUrl());

    // This device adds two credentials.
    TSession session;
    ASSERT_TRUE(SignIn(session, email, kPassword));
    AddLocal("this-bank", 1, {{"name", "My Bank"}, {"username", "ada"}, {"password", "s3cr&t = x+y%"}});
    AddLocal("this-note", 3, {{"name", "Door code"}, {"note", "1234\nsecond line \xC3\xA9"}});
    session.RequestSync(false);
    ASSERT_TRUE(WaitFor([&] { return session.Idle(); }));
    ASSERT_EQ(session.SucceededSyncs(), 2);

    // The other device signs in for the first time and receives both.
    ASSERT_EQ(Cli(other, {"login", email}).ExitStatus, 0);
    EXPECT_EQ(Cli(other, {"list", "login"}).Output, "this-bank\tMy Bank\n");
    EXPECT_EQ(Cli(other, {"show", "this-bank"}).Output,
              "name=My Bank\nusername=ada\npassword=s3cr&t = x+y%\n");
    EXPECT_EQ(Cli(other, {"show", "this-note"}).Output, "name=Door code\nnote=1234\\nsecond line \xC3\xA9\n");

    // A deletion here travels there, and both sides purge the marker once a cycle has finished
    // after the second of the deletion. (Within one second the other device's copy, which it
    // sends back while its time is not past the second it received it in, would tie with the
    // deletion; the server gives ties to the upload.)
    const int64_t received = Context().AdjustedUnixNow();
    ASSERT_TRUE(WaitFor([&] { return Context().AdjustedUnixNow() > received; }));
    auto notes = TCredential::ListForGroup(*Context().CurrentUser, *TCredentialGroup::FindById(3), 0, "");
    ASSERT_EQ(notes.size(), 1u);
    notes[0]->ModificationTime = Context().AdjustedNow();
    const int64_t deleted = Context().AdjustedUnixNow();
    TCredential::MarkDeleted(*notes[0], *Context().CurrentUser);
    session.RequestSync(false);
    ASSERT_TRUE(WaitFor([&] { return session.Idle(); }));
    ASSERT_TRUE(WaitFor([&] { return Context().AdjustedUnixNow() > deleted; }));
    ASSERT_EQ(Cli(other, {"sync"}).ExitStatus, 0);
    EXPECT_EQ(Rows(other.Path() + "tn.sqlite", "this-note"), 0);
    EXPECT_EQ(Rows(other.Path() + "tn.sqlite", "this-bank"), 1);

    // And what the other device adds arrives here.
    const auto added = Cli(other, {"add", "securenote", "From the other", "note=written there"});
    ASSERT_EQ(added.ExitStatus, 0);
    const std::string id = added.Output.substr(0, added.Output.find('\n'));
    session.RequestSync(false);
    ASSERT_TRUE(WaitFor([&] { return session.Idle(); }));
    notes = TCredential::ListForGroup(*Context().CurrentUser, *TCredentialGroup::FindById(3), 0, "");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]->UniqueId, id);
    EXPECT_EQ(TValueItem::Find("note", notes[0]->Values)->Value, "written there");
    EXPECT_EQ(Rows(Context().DatabasePath, "this-note"), 0);
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(ServerSessionTest, AnAddressTypedInAnotherCaseOpensTheStoredAccountToo) {
    // The server finds the account whatever the case; the stored account must then open offline
    // with the address typed the same way, and its "locallogin" must count.
    const std::string signedUp = "Ann.Case@Example.org";
    const std::string typed = "ann.case@example.org";
    server->AddAccount(signedUp, kPassword);
    TSession session;
    ASSERT_TRUE(SignIn(session, typed, kPassword));
    EXPECT_EQ(Context().CurrentUser->Email, typed);
    TSetting& setting = Context().CurrentUser->GetSetting();
    TSettingItem::Find("locallogin", setting)->Value = "1";
    TSetting::Save(setting, Context().CurrentUser->UniqueId, Context().CurrentUser->EncryptionKey);
    session.Logout();

    // "locallogin" on: signed in within the call, without the server.
    session.Login(typed, kPassword);
    EXPECT_TRUE(session.SignedIn());
    session.Logout();
    EXPECT_TRUE(TUser::FindByEmail(typed, kPassword));
    EXPECT_FALSE(TUser::FindByEmail(typed, "not the password"));

    // An account stored by an earlier version in the spelling of sign-up opens as typed.
    Context().Database->Execute("DELETE FROM user");
    StoreAccount(signedUp, kPassword);
    const auto found = TUser::FindByEmail(typed, kPassword);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Email, signedUp);
    EXPECT_FALSE(TUser::FindByEmail(typed, "not the password"));
    EXPECT_TRUE(TakeErrors().empty());
}

// The command line runs the program's start-up: an installation left at an older version is
// brought to this one by any command that opens the program folder, as the window's start does.
TEST_F(ServerSessionTest, CommandLineRunsTheProgramsStartUp) {
    const struct {
        std::vector<std::string> arguments;
        const char* version; // afterwards; empty: the file is left alone
    } cases[] = {
        {{"generate"}, "1.7.0"},
        {{"groups"}, "1.8.2"},
        {{"login", kEmail}, "1.8.2"},
    };
    for (const auto& c : cases) {
        DeviceFolder device(server->BaseUrl());
        const std::string file = device.Path() + "globalapplicationinfo.ini";
        TIniFile(file).WriteString("Application Info", "globalversion", "1.7.0");
        EXPECT_EQ(Cli(device, c.arguments).ExitStatus, 0) << c.arguments[0];
        EXPECT_EQ(TIniFile(file).ReadString("Application Info", "globalversion"), c.version)
            << c.arguments[0];
    }
    // A fresh installation gets the file at its first command.
    DeviceFolder fresh(server->BaseUrl());
    ASSERT_EQ(Cli(fresh, {"groups"}).ExitStatus, 0);
    EXPECT_EQ(
        TIniFile(fresh.Path() + "globalapplicationinfo.ini").ReadString("Application Info", "globalversion"),
        "1.8.2");
}

TEST_F(ServerSessionTest, CommandLineEditsListsEveryGroupAndShowsValuesUnambiguously) {
    const std::string email = "commands@example.com";
    server->AddAccount(email, kPassword);
    DeviceFolder here(server->BaseUrl());
    ASSERT_EQ(Cli(here, {"login", email}).ExitStatus, 0);
    const auto added = Cli(here, {"add", "login", "Bank", "username=ada"});
    ASSERT_EQ(added.ExitStatus, 0);
    const std::string bank = added.Output.substr(0, added.Output.find('\n'));
    const auto note = Cli(here, {"add", "securenote", "Door"});
    ASSERT_EQ(note.ExitStatus, 0);
    const std::string door = note.Output.substr(0, note.Output.find('\n'));

    // Edit changes the values given, keeps the others, and synchronises.
    const auto edited = CliWithMessages(here, {"edit", bank, "password=p\\w", "username=ada\nsecond line"});
    ASSERT_EQ(edited.ExitStatus, 0) << edited.Output;
    EXPECT_NE(edited.Output.find("Synchronised"), std::string::npos) << edited.Output;
    const auto all = JsonReply(server->Sync(email, kPassword, 0, "[]"));
    ASSERT_TRUE(all);
    const TlkJSONobject* onServer = FindCredential(*all, bank);
    ASSERT_NE(onServer, nullptr);
    EXPECT_EQ(ValueJsonOf(*onServer),
              ValueListJson({{"name", "Bank"}, {"username", "ada\nsecond line"}, {"password", "p\\w"}}));

    // One line per value, whatever the value holds; or one JSON object.
    EXPECT_EQ(Cli(here, {"show", bank}).Output, "name=Bank\nusername=ada\\nsecond line\npassword=p\\\\w\n");
    const auto json = Cli(here, {"show", "--json", bank});
    ASSERT_EQ(json.ExitStatus, 0);
    const auto object = TlkJSON::DecodeObject(json.Output);
    ASSERT_TRUE(object) << json.Output;
    EXPECT_EQ(object->TextOf("uniqueid"), bank);
    EXPECT_EQ(object->TextOf("group"), "login");
    ASSERT_TRUE(object->ObjectOf("values"));
    EXPECT_EQ(object->ObjectOf("values")->TextOf("username"), "ada\nsecond line");
    EXPECT_EQ(json.Output.find('\n'), json.Output.size() - 1);

    // Every group, with the group's name first.
    EXPECT_EQ(Cli(here, {"list"}).Output, "login\t" + bank + "\tBank\nsecurenote\t" + door + "\tDoor\n");

    // An empty name is refused, added or edited, with a reason.
    const auto unnamed = CliWithMessages(here, {"add", "login", ""});
    EXPECT_EQ(unnamed.ExitStatus, 1);
    EXPECT_NE(unnamed.Output.find("needs a name"), std::string::npos) << unnamed.Output;
    EXPECT_EQ(CliWithMessages(here, {"edit", door, "name="}).ExitStatus, 1);
    EXPECT_EQ(Cli(here, {"show", door}).Output, "name=Door\n");
    EXPECT_EQ(Cli(here, {"edit", "no-such-id", "name=x"}).ExitStatus, 1);
}

TEST_F(ServerSessionTest, CommandLineSaysWhyASynchronisationFailed) {
    const std::string email = "reasons@example.com";
    server->AddAccount(email, kPassword);
    DeviceFolder here(server->BaseUrl());
    ASSERT_EQ(Cli(here, {"login", email}).ExitStatus, 0);
    // The master password was changed on the server's web site: the server refuses, with its text.
    const auto changed = server->PostForm("/change-password/", {{"email", email},
                                                                {"current", kPassword},
                                                                {"password", "the new master password"},
                                                                {"confirm", "the new master password"}});
    ASSERT_TRUE(changed);
    const auto refused = CliWithMessages(here, {"sync"});
    EXPECT_EQ(refused.ExitStatus, 1);
    EXPECT_NE(refused.Output.find("The email address or master password is incorrect."), std::string::npos)
        << refused.Output;
    const auto added = CliWithMessages(here, {"add", "login", "Kept here"});
    EXPECT_NE(added.Output.find("The email address or master password is incorrect."), std::string::npos)
        << added.Output;

    // No server at all: the transfer's reason.
    std::ofstream(here.Path() + "tessarine.ini")
        << "[Server]\napi=http://127.0.0.1:1\n[Network]\nconnecttimeout=2\n";
    const auto unreachable = CliWithMessages(here, {"sync"});
    EXPECT_EQ(unreachable.ExitStatus, 1);
    EXPECT_NE(unreachable.Output.find("could not be reached"), std::string::npos) << unreachable.Output;
}

TEST_F(ServerSessionTest, CommandLineRefusesWrongUseAndWrongPasswords) {
    DeviceFolder other(server->BaseUrl());
    EXPECT_EQ(Cli(other, {"login", kEmail}, "not the password").ExitStatus, 1);
    EXPECT_EQ(Cli(other, {"list", "login"}).ExitStatus, 2); // no account remembered yet
    ASSERT_EQ(Cli(other, {"login", kEmail}).ExitStatus, 0);
    EXPECT_EQ(Cli(other, {"list", "login"}, "not the password").ExitStatus, 1);
    EXPECT_EQ(Cli(other, {"list", "no such group"}).ExitStatus, 1);
    EXPECT_EQ(Cli(other, {"add", "login", "x", "nofield=1"}).ExitStatus, 1);
    EXPECT_EQ(Cli(other, {"add", "login"}).ExitStatus, 2);
    EXPECT_EQ(Cli(other, {"frobnicate"}).ExitStatus, 2);
    const auto generated = Cli(other, {"generate", "24"});
    EXPECT_EQ(generated.ExitStatus, 0);
    EXPECT_EQ(generated.Output.size(), 25u);
    EXPECT_NE(Cli(other, {"groups"}).Output.find("1\tlogin\tLogins\n"), std::string::npos);
}

} // namespace
