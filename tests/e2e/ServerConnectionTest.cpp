// The server under clients that send slowly or not at all, a second server on a taken address
// or data folder, and the memory large replies leave behind.

#include "ServerTestUtil.h"
#include "support/LoopbackSocket.h"
#include "support/TemporaryFolder.h"

#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kAnn = "ann@example.org";
const std::string kAnnPassword = "ann's master password";

// The start of a request that never ends.
const std::string kUnfinishedHead = "POST /api/v1/sync.php HTTP/1.1\r\nHost: 127.0.0.1\r\n";

bool Succeeded(const httplib::Result& result) {
    const auto reply = JsonReply(result);
    return reply && reply->IntegerOf("successful") == 1;
}

TEST(ServerConnections, ASilentOrTricklingConnectionIsCutAfterTheReadTimeout) {
    ServerProcess server({"--read-timeout", "2"});
    LoopbackSocket silent(server.Port(), "127.0.0.2");
    LoopbackSocket trickling(server.Port(), "127.0.0.3");
    // A byte every 200 ms: never a pause as long as the time-out, yet the head never completes.
    const auto deadline = Clock::now() + 20s;
    bool cut = false;
    for (size_t i = 0; Clock::now() < deadline && !cut; ++i) {
        // A send refused by a reset is the cut seen from this side.
        if (!trickling.Send(std::string(1, kUnfinishedHead[i % kUnfinishedHead.size()]))) {
            cut = true;
            break;
        }
        cut = trickling.ClosedBy(Clock::now() + 200ms);
    }
    EXPECT_TRUE(cut) << "the trickling connection was still open after 20 s";
    EXPECT_TRUE(silent.ClosedBy(deadline));
}

TEST(ServerConnections, TwoHundredSlowConnectionsLeaveASynchronisationAnswering) {
    ServerProcess server;
    server.AddAccount(kAnn, kAnnPassword);
    ASSERT_TRUE(Succeeded(server.Login(kAnn, kAnnPassword)));

    // 200 connections from 200 addresses, each with half a request head.
    std::vector<std::unique_ptr<LoopbackSocket>> slow;
    for (int i = 0; i < 200; ++i) {
        slow.push_back(std::make_unique<LoopbackSocket>(server.Port(), "127.0.1." + std::to_string(i + 1)));
        ASSERT_TRUE(slow.back()->Send(kUnfinishedHead)) << i;
    }
    auto client = server.Client();
    client->set_read_timeout(10s);
    const auto start = Clock::now();
    const auto reply = client->Post("/api/v1/sync.php",
                                    FormBody({{"email", kAnn},
                                              {"masterpassword", kAnnPassword},
                                              {"lastsynctime", std::to_string(UnixNow())},
                                              {"param", "[]"},
                                              {"secretkey", kTestClientKey}}),
                                    "application/x-www-form-urlencoded");
    const auto elapsed = Clock::now() - start;
    EXPECT_TRUE(Succeeded(reply));
    // The benchmark measures the figure; this only tells a server that answers from one that
    // waits for the slow connections to time out.
    EXPECT_LT(elapsed, 5s);
}

TEST(ServerConnections, OneAddressCannotTakeEveryWorker) {
    ServerProcess server;
    // Twelve requests from one address whose bodies stop after their first 64 KB: each holds a
    // worker until its time-out.
    std::vector<std::unique_ptr<LoopbackSocket>> stalled;
    for (int i = 0; i < 12; ++i) {
        stalled.push_back(std::make_unique<LoopbackSocket>(server.Port(), "127.0.0.4"));
        ASSERT_TRUE(stalled.back()->Send("POST /api/v1/sync.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                         "Content-Type: application/x-www-form-urlencoded\r\n"
                                         "Content-Length: 1000000\r\n\r\n" +
                                         std::string(64 * 1024, 'a')));
    }
    auto client = server.Client();
    client->set_read_timeout(4s);
    const auto page = client->Get("/");
    ASSERT_TRUE(page) << httplib::to_string(page.error());
    EXPECT_EQ(page->status, 200);
}

TEST(ServerConnections, ASecondServerOnATakenAddressOrDataFolderRefusesToStart) {
    ServerProcess first;
    const std::string address = "127.0.0.1:" + std::to_string(first.Port());
    TemporaryFolder otherData;
    struct Case {
        const char* what;
        std::string data;
        std::string listen;
        const char* message;
    };
    const Case cases[] = {
        {"taken address", otherData.Path(), address, "the address is in use"},
        {"taken data folder", first.DataFolder(), "127.0.0.1:0",
         "another tessarine-server is using the data folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Through the shell, to see the message on standard error.
        const CommandResult result =
            RunCommand({"/bin/sh", "-c", "exec \"$0\" --data \"$1\" --listen \"$2\" 2>&1", ServerBinary(),
                        c.data, c.listen},
                       "", 20s);
        EXPECT_EQ(result.ExitStatus, 1);
        EXPECT_NE(result.Output.find(c.message), std::string::npos) << result.Output;
        EXPECT_EQ(result.Output.find("listening"), std::string::npos) << result.Output;
    }
    // Requests still reach the first server's store only.
    first.AddAccount(kAnn, kAnnPassword);
    EXPECT_TRUE(Succeeded(first.Login(kAnn, kAnnPassword)));
}

TEST(ServerConnections, MemoryReturnsAfterLargeDownloads) {
    ServerProcess server;
    server.AddAccount(kAnn, kAnnPassword);
    // About 12 MB of credentials, then a few small requests so that the idle figure is taken
    // with the server warmed up.
    std::vector<std::string> items;
    const std::string filler(1000, 'x');
    for (int i = 0; i < 12000; ++i)
        items.push_back(CredentialJson("large-" + std::to_string(i), 1,
                                       {{"name", "Site " + std::to_string(i)}, {"notes", filler}},
                                       1700000000 + i, 0));
    ASSERT_TRUE(Succeeded(server.Sync(kAnn, kAnnPassword, UnixNow(), JsonArray(items))));
    items.clear();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(Succeeded(server.Sync(kAnn, kAnnPassword, UnixNow(), "[]")));
    const size_t idle = server.ResidentBytes();
    ASSERT_GT(idle, 0u);

    // Downloads in turn land on different workers, each with its own allocator arena.
    for (int i = 0; i < 10; ++i) {
        const auto reply = server.Sync(kAnn, kAnnPassword, 0, "[]");
        ASSERT_TRUE(reply && reply->status == 200 && reply->body.size() > 12000000) << i;
    }
    // The last reply may still be on its way out when the client has it all.
    const size_t limit = idle + 24 * 1024 * 1024;
    size_t after = server.ResidentBytes();
    for (const auto deadline = Clock::now() + 10s; after >= limit && Clock::now() < deadline;
         after = server.ResidentBytes())
        std::this_thread::sleep_for(50ms);
    EXPECT_LT(after, limit) << "idle " << idle / 1024 << " KB, after " << after / 1024 << " KB";
}

} // namespace
