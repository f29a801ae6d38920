// Two tessarine-server processes on one PostgreSQL database, as behind a load balancer: computers
// that reach either server, in turn and at the same time, all end with every credential.

#include "ServerTestUtil.h"

#include "base/IniFile.h"
#include "support/NetworkTest.h"
#include "support/PostgresServer.h"
#include "support/TemporaryFolder.h"

#include <future>
#include <set>
#include <sstream>
#include <thread>

namespace {

const std::string kEmail = "shared@example.org";
const std::string kPassword = "one account, two servers";

class SharedServers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        database = NewPostgresDatabase();
        for (auto& server : servers)
            server = std::make_unique<ServerProcess>(std::vector<std::string>{
                "--database", database, "--account-limit", "1000", "--address-limit", "1000"});
        servers[0]->AddAccount(kEmail, kPassword);
    }
    static void TearDownTestSuite() {
        for (auto& server : servers)
            server.reset();
    }

    // A command of the companion on that computer, sent to that server.
    static CommandResult Cli(const DeviceFolder& computer, const ServerProcess& server,
                             std::vector<std::string> arguments) {
        TIniFile(computer.Path() + "tessarine.ini").WriteString("Server", "api", server.BaseUrl());
        arguments.insert(arguments.begin(), {CliBinary(), "--app-folder", computer.Path()});
        return RunCommand(arguments, kPassword + "\n");
    }

    // The names of the notes the computer holds.
    static std::set<std::string> Notes(const DeviceFolder& computer, const ServerProcess& server) {
        std::set<std::string> names;
        std::istringstream lines(Cli(computer, server, {"list", "securenote"}).Output);
        for (std::string line; std::getline(lines, line);)
            names.insert(line.substr(line.find('\t') + 1));
        return names;
    }

    static inline std::string database;
    static inline std::unique_ptr<ServerProcess> servers[2];
};

TEST_F(SharedServers, ComputersAlternatingBetweenServersReceiveEveryCredential) {
    constexpr int kComputers = 3;
    constexpr int kRounds = 2;
    std::vector<std::unique_ptr<DeviceFolder>> computers;
    for (int c = 0; c < kComputers; ++c) {
        computers.push_back(std::make_unique<DeviceFolder>(servers[0]->BaseUrl()));
        ASSERT_EQ(Cli(*computers.back(), *servers[c % 2], {"login", kEmail}).ExitStatus, 0) << c;
    }

    // Each round every computer adds a note, and then all synchronise at the same moment, each
    // through the server it did not use the round before. (The notes are added one second apart:
    // a new identifier is made of the computer's network address and the second, and these
    // simulated computers share one network address; two seconds, since each computer's clock
    // is set to the server's by a whole number of seconds.)
    std::set<std::string> written;
    std::set<std::string> identifiers;
    int64_t lastAdded = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int c = 0; c < kComputers; ++c) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (UnixNow() < lastAdded + 2 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const std::string name = "note " + std::to_string(c) + "." + std::to_string(round);
            written.insert(name);
            const CommandResult added =
                Cli(*computers[c], *servers[0], {"--offline", "add", "securenote", name, "note=" + name});
            ASSERT_EQ(added.ExitStatus, 0);
            ASSERT_TRUE(identifiers.insert(added.Output).second) << "two notes got one identifier";
            lastAdded = UnixNow();
        }
        std::vector<std::future<CommandResult>> syncs;
        for (int c = 0; c < kComputers; ++c)
            syncs.push_back(std::async(std::launch::async, [&, c] {
                return Cli(*computers[c], *servers[(c + round) % 2], {"sync"});
            }));
        for (auto& sync : syncs)
            ASSERT_EQ(sync.get().ExitStatus, 0) << "round " << round;
    }

    // Two more synchronisations each, one through either server, and nothing is missing anywhere.
    for (int pass = 0; pass < 2; ++pass) {
        for (int c = 0; c < kComputers; ++c)
            ASSERT_EQ(Cli(*computers[c], *servers[(c + pass) % 2], {"sync"}).ExitStatus, 0);
    }
    for (int c = 0; c < kComputers; ++c)
        EXPECT_EQ(Notes(*computers[c], *servers[c % 2]), written) << "computer " << c;
}

TEST_F(SharedServers, ConcurrentUploadsOfOneAccountThroughBothServersLoseNothing) {
    // Raw protocol requests: four computers upload at once, each alternating between the servers;
    // one of the identifiers is sent by all of them, and the newest copy must win.
    constexpr int kComputers = 4;
    constexpr int kEach = 12;
    std::vector<std::future<bool>> computers;
    for (int c = 0; c < kComputers; ++c) {
        computers.push_back(std::async(std::launch::async, [c] {
            bool allAccepted = true;
            for (int i = 0; i < kEach; ++i) {
                const std::string own = "raw-" + std::to_string(c) + "-" + std::to_string(i);
                const auto reply = servers[(c + i) % 2]->Sync(
                    kEmail, kPassword, UnixNow(),
                    JsonArray({CredentialJson(own, 1, {{"name", own}}, 1000 + i, 0),
                               CredentialJson("raw-shared", 1, {{"name", std::to_string(c * 100 + i)}},
                                              c * 100 + i, 0)}));
                const auto json = reply ? TlkJSON::DecodeObject(reply->body) : nullptr;
                allAccepted = allAccepted && json && json->IntegerOf("successful") == 1;
            }
            return allAccepted;
        }));
    }
    for (auto& computer : computers)
        EXPECT_TRUE(computer.get());

    for (const auto& server : servers) {
        const auto everything = JsonReply(server->Sync(kEmail, kPassword, 0, "[]"));
        ASSERT_TRUE(everything);
        int raw = 0;
        for (const TlkJSONobject* item : everything->ObjectsOf("credentials"))
            raw += item->TextOf("uniqueid").rfind("raw-", 0) == 0;
        EXPECT_EQ(raw, kComputers * kEach + 1);
        const TlkJSONobject* shared = FindCredential(*everything, "raw-shared");
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(shared->IntegerOf("modificationtime"), (kComputers - 1) * 100 + kEach - 1);
    }
}

TEST_F(SharedServers, TheDatabaseIsNamedOnTheCommandLineOrInAConfigurationFile) {
    TemporaryFolder folder;
    folder.WriteFile("server.ini", "[server]\ndatabase = " + database + "\n");
    const std::string email = "configured@example.org";
    ASSERT_EQ(RunCommand({ServerBinary(), "--config", folder.File("server.ini"), "add-account", email},
                         "configured password\n")
                  .ExitStatus,
              0);
    // The account is in the database both servers share.
    const auto login = JsonReply(servers[1]->Login(email, "configured password"));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->IntegerOf("successful"), 1);

    const std::vector<std::string> refused[] = {
        {"--data", folder.File("data"), "--database", database}, // one store or the other
        {"--database", folder.File("server.sqlite")},            // not a PostgreSQL address
        {"--config", folder.File("missing.ini")},
        {},
    };
    for (auto arguments : refused) {
        arguments.insert(arguments.begin(), ServerBinary());
        arguments.insert(arguments.end(), {"add-account", "refused@example.org"});
        EXPECT_EQ(RunCommand(arguments, "password\n").ExitStatus, 2) << arguments[1];
    }
}

} // namespace
