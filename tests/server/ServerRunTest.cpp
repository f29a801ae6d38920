// Running the account server in-process: a stop is never lost, whenever it comes.

#include "server/AccountServer.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>

namespace {

using namespace std::chrono_literals;

TEST(ServerRun, StopEndsRunWhetherItComesBeforeOrWhileServing) {
    for (const bool stopBeforeRun : {true, false}) {
        SCOPED_TRACE(stopBeforeRun ? "stop before Run" : "stop while serving");
        TemporaryFolder folder;
        TServerOptions options;
        options.DataFolder = folder.Path();
        options.Port = 0;
        TAccountServer server(options);
        const int port = server.Bind();
        if (stopBeforeRun)
            server.Stop();
        auto run = std::async(std::launch::async, [&server] { return server.Run(); });
        if (!stopBeforeRun) {
            httplib::Client client("127.0.0.1", port);
            client.set_connection_timeout(10s);
            const auto reply = client.Get("/");
            EXPECT_TRUE(reply && reply->status == 200);
            server.Stop();
        }
        if (run.wait_for(30s) != std::future_status::ready) {
            ADD_FAILURE() << "Run went on serving after Stop";
            server.Stop(); // now that the listener runs, so that the test can end
        }
        EXPECT_TRUE(run.get());
    }
}

} // namespace
