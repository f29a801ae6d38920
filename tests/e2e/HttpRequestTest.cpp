// The request worker against a scripted server in this process: statuses, redirects, headers,
// the form body as a server decodes it, time-outs, and where and whether the handlers run.

#include "net/HttpRequest.h"
#include "net/ConnectionThread.h"
#include "net/FormEncoding.h"
#include "net/QueueDispatcher.h"

#include "support/LoopbackSocket.h"
#include "support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// What the handlers of one request saw.
struct Outcome {
    // How often OnSuccess and OnFailure ran; each test checks which of the two reached 1.
    int Successes = 0;
    int Failures = 0;
    int32_t Code = 0;
    std::string Text;
    std::string ErrorText;
    bool HadError = false;
    // Thread the last handler ran on, compared with the test's own thread.
    std::thread::id Thread;
    // True once either handler has run, which is what Run waits for.
    bool Done() const { return Successes + Failures > 0; }
};

class HttpRequestTest : public ::testing::Test {
protected:
    // Installed per test, so handlers meant for the main thread are queued here and run only while
    // the test thread drains the queue.
    void SetUp() override { SetMainThreadDispatcher(dispatcher); }
    void TearDown() override {
        // Released first, so requests blocked in WaitForRelease can finish and their workers end
        // during the wait below.
        server.Release();
        // Every worker of the test ends and is joined before the next test starts.
        dispatcher->DrainFor([] { return TConnectionThread::Count() == 0; }, 30s);
        SetMainThreadDispatcher(nullptr);
    }

    std::shared_ptr<THttpRequest> NewRequest(const std::string& path, Outcome& outcome,
                                             std::string body = "a=1") {
        auto request = THttpRequest::Create();
        request->URL = server.Url(path);
        request->PostData = std::move(body);
        // Both handlers copy what they saw into outcome, which must outlive the request.
        request->OnSuccess = [&outcome](THttpRequest& reply) {
            ++outcome.Successes;
            outcome.Code = reply.ResponseCode;
            outcome.Text = reply.ResponseText;
            outcome.Thread = std::this_thread::get_id();
        };
        request->OnFailure = [&outcome](THttpRequest& reply) {
            ++outcome.Failures;
            outcome.Code = reply.ResponseCode;
            outcome.Text = reply.ResponseText;
            outcome.ErrorText = reply.ErrorText;
            outcome.HadError = static_cast<bool>(reply.Error);
            outcome.Thread = std::this_thread::get_id();
        };
        return request;
    }

    void Run(const std::shared_ptr<THttpRequest>& request, Outcome& outcome) {
        request->Start();
        // Runs queued handlers until one of them has run, failing the test after 30 seconds.
        ASSERT_TRUE(dispatcher->DrainFor([&] { return outcome.Done(); }, 30s));
        // No second handler call arrives later.
        dispatcher->DrainFor([] { return TConnectionThread::Count() == 0; }, 30s);
        // Runs whatever is still queued after the last worker ended, so a late extra handler call
        // would show in the counts.
        dispatcher->RunPending();
    }

    std::shared_ptr<TQueueDispatcher> dispatcher = std::make_shared<TQueueDispatcher>();
    ScriptedServer server;
};

TEST_F(HttpRequestTest, SuccessArrivesOnceOnTheMainThreadWithStatusAndBody) {
    server.Reply("/ok", 200, R"({"successful":1})");
    Outcome outcome;
    Run(NewRequest("/ok", outcome), outcome);
    EXPECT_EQ(outcome.Successes, 1);
    EXPECT_EQ(outcome.Failures, 0);
    EXPECT_EQ(outcome.Code, 200);
    EXPECT_EQ(outcome.Text, R"({"successful":1})");
    // The handler ran on the thread that drains the dispatcher, not on the worker.
    EXPECT_EQ(outcome.Thread, std::this_thread::get_id());
}

// One status and whether it should reach OnSuccess.
struct StatusCase {
    int Status;
    bool Success;
};

class HttpStatusTest : public HttpRequestTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(HttpStatusTest, TwoHundredsSucceedEverythingElseFailsWithItsStatus) {
    server.Reply("/status", GetParam().Status, "body of the reply");
    Outcome outcome;
    Run(NewRequest("/status", outcome), outcome);
    EXPECT_EQ(outcome.Successes, GetParam().Success ? 1 : 0);
    EXPECT_EQ(outcome.Failures, GetParam().Success ? 0 : 1);
    EXPECT_EQ(outcome.Code, GetParam().Status);
    EXPECT_EQ(outcome.Thread, std::this_thread::get_id());
    if (!GetParam().Success) {
        // A failed status gives the handler no body, although the server sent one.
        EXPECT_EQ(outcome.Text, "");
    }
}

// The edges 200 and 299 succeed; 304 fails like the 4xx and 5xx statuses.
INSTANTIATE_TEST_SUITE_P(Statuses, HttpStatusTest,
                         ::testing::Values(StatusCase{200, true}, StatusCase{201, true},
                                           StatusCase{204, true}, StatusCase{299, true},
                                           StatusCase{304, false}, StatusCase{404, false},
                                           StatusCase{500, false}, StatusCase{503, false}));

TEST_F(HttpRequestTest, RefusedConnectionFailsWithMinusOne) {
    // A port held bound without a listener for the whole request: connecting is refused, and no
    // server that another test starts meanwhile can take the port.
    sockaddr_in address{};
    // BindLoopback fills address with the bound port; the socket stays open until the request has
    // ended.
    const int probe = BindLoopback(address);
    ASSERT_GE(probe, 0);

    Outcome outcome;
    auto request = NewRequest("/", outcome);
    // Replaces the server URL with one on the bound port, which has no listener.
    request->URL = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/api/v1/login.php";
    Run(request, outcome);
    EXPECT_EQ(outcome.Failures, 1);
    // No HTTP status arrived, so the code is -1, and ErrorText must not be empty.
    EXPECT_EQ(outcome.Code, -1);
    EXPECT_FALSE(outcome.ErrorText.empty());
    close(probe);
}

TEST_F(HttpRequestTest, RedirectsRepeatThePostAndOnlyTheFinalReplyIsSeen) {
    server.On("/first", [](const httplib::Request&, httplib::Response& response) {
        // A 302 with a relative Location.
        response.status = 302;
        response.set_header("Location", "/second");
        response.set_content("first redirect body", "text/plain");
    });
    server.On("/second", [&](const httplib::Request&, httplib::Response& response) {
        response.status = 307;
        // A 307 with an absolute URL, so both forms of Location are followed.
        response.set_header("Location", server.Url("/third"));
        response.set_content("second redirect body", "text/plain");
    });
    server.Reply("/third", 200, "final");
    Outcome outcome;
    // A body with percent escapes, which must reach every hop unchanged.
    Run(NewRequest("/first", outcome, "email=a%40b&param=%5B%5D"), outcome);
    EXPECT_EQ(outcome.Successes, 1);
    EXPECT_EQ(outcome.Code, 200);
    EXPECT_EQ(outcome.Text, "final");
    const auto requests = server.Requests();
    // All three hops reached the server with the same form body and content type, so the POST is
    // repeated even after the 302.
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& received : requests) {
        EXPECT_EQ(received.Body, "email=a%40b&param=%5B%5D") << received.Path;
        EXPECT_EQ(received.ContentType, "application/x-www-form-urlencoded");
    }
}

TEST_F(HttpRequestTest, EndlessRedirectsStopAfterFifteenWithTheLastStatus) {
    server.On("/loop", [](const httplib::Request&, httplib::Response& response) {
        response.status = 302;
        // Redirects to itself forever, with no body.
        response.set_header("Location", "/loop");
    });
    Outcome outcome;
    Run(NewRequest("/loop", outcome), outcome);
    EXPECT_EQ(outcome.Failures, 1);
    // The failure reports the status of the last redirect received.
    EXPECT_EQ(outcome.Code, 302);
    EXPECT_EQ(server.RequestCount(), 16u); // the first request and fifteen redirects
}

TEST_F(HttpRequestTest, SendsTheFixedHeadersAndAFormBodyThatDecodesToTheValues) {
    server.Reply("/form", 200, "{}");
    // Values with form-syntax characters, an empty value, a line break and escaped bytes, each
    // sent under the name v0, v1 and so on.
    const std::vector<std::string> values = {
        "a b", "&", "=", "+", "%", "a&b=c+d%e f", "*-._", "\xC3\xA9", "[{\"k\":\"v/w\"}]", "", "line\nbreak"};
    TFormBody body;
    // TFormBody encodes each pair; Take hands over the finished body.
    for (size_t i = 0; i < values.size(); ++i)
        body.Add("v" + std::to_string(i), values[i]);
    Outcome outcome;
    Run(NewRequest("/form", outcome, body.Take()), outcome);
    ASSERT_EQ(outcome.Successes, 1);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].UserAgent, "Mozilla/4.0(compatible; MSIE 5.5; Windows NT; DigExt)");
    EXPECT_EQ(requests[0].ContentType, "application/x-www-form-urlencoded");
    for (size_t i = 0; i < values.size(); ++i) {
        // Form is the body as the server decoded it, so each value must come back exactly, the
        // empty one included.
        const auto found = requests[0].Form.find("v" + std::to_string(i));
        ASSERT_NE(found, requests[0].Form.end()) << i;
        EXPECT_EQ(found->second, values[i]) << i;
    }
}

TEST_F(HttpRequestTest, ErrorInOnSuccessLeadsToOnFailureWithTheReplyKept) {
    server.Reply("/ok", 200, "not what the handler wanted");
    Outcome outcome;
    auto request = NewRequest("/ok", outcome);
    // Replaces the success handler with one that counts its call and then throws.
    request->OnSuccess = [&outcome](THttpRequest&) {
        ++outcome.Successes;
        throw std::runtime_error("cannot read the reply");
    };
    Run(request, outcome);
    EXPECT_EQ(outcome.Successes, 1);
    // Both handlers ran: the exception turns the success into a failure carrying the error, while
    // code and body stay those of the reply.
    EXPECT_EQ(outcome.Failures, 1);
    EXPECT_EQ(outcome.Code, 200);
    EXPECT_EQ(outcome.Text, "not what the handler wanted");
    EXPECT_TRUE(outcome.HadError);
}

TEST_F(HttpRequestTest, RequestWithoutHandlersCompletesSilently) {
    server.Reply("/ok", 200, "{}");
    // No handlers, and the test's last reference is dropped right after Start: the worker must
    // still finish on its own.
    auto request = THttpRequest::Create();
    request->URL = server.Url("/ok");
    request->Start();
    request.reset();
    EXPECT_TRUE(dispatcher->DrainFor([] { return TConnectionThread::Count() == 0; }, 30s));
    EXPECT_EQ(server.RequestCount(), 1u);
    // No queued task reported an error.
    EXPECT_TRUE(dispatcher->TakeErrors().empty());
}

TEST_F(HttpRequestTest, ReleasedReceiverIsNotTouchedAndLiveOneIsKeptAliveWhileItsHandlerRuns) {
    server.Reply("/ok", 200, "{}");
    // The destructor adds 1000 to the counter, so the test can tell when the receiver is gone.
    struct Receiver {
        explicit Receiver(int* calls) : Calls(calls) {}
        ~Receiver() { *Calls += 1000; }
        int* Calls;
    };
    int goneCalls = 0;
    Outcome gone;
    {
        auto receiver = std::make_shared<Receiver>(&goneCalls);
        auto request = NewRequest("/ok", gone);
        // The request is told about the receiver; only the test's pointer is released below.
        request->SetReceiver(receiver);
        request->Start();
        receiver.reset(); // the session ended before the reply
    }
    EXPECT_TRUE(dispatcher->DrainFor([] { return TConnectionThread::Count() == 0; }, 30s));
    dispatcher->RunPending();
    // With the receiver gone neither handler ran, and the destructor ran once (1000).
    EXPECT_FALSE(gone.Done());
    EXPECT_EQ(goneCalls, 1000);

    // A handler that releases its own receiver finishes before the receiver goes.
    int liveCalls = 0;
    // The only strong pointer sits inside a shared holder that the handler also owns, so the
    // handler can drop it itself.
    auto holder = std::make_shared<std::shared_ptr<Receiver>>(std::make_shared<Receiver>(&liveCalls));
    auto request = THttpRequest::Create();
    request->URL = server.Url("/ok");
    request->SetReceiver(*holder);
    bool ran = false;
    request->OnSuccess = [holder, &liveCalls, &ran](THttpRequest&) {
        // Drops the test's last pointer; the counter still at 0 below shows the request kept the
        // receiver alive for the call.
        holder->reset();
        EXPECT_EQ(liveCalls, 0); // still alive while its handler runs
        ran = true;
    };
    request->Start();
    request.reset();
    EXPECT_TRUE(dispatcher->DrainFor([&] { return ran; }, 30s));
    // After the handler returned, the receiver was destroyed once.
    EXPECT_EQ(liveCalls, 1000);
}

TEST_F(HttpRequestTest, ReplyThatNeverComesEndsAtTheStallLimitWithMinusOne) {
    server.On("/hang", [&](const httplib::Request&, httplib::Response& response) {
        // Holds the reply until TearDown releases the server, long after the stall limit.
        server.WaitForRelease();
        response.set_content("too late", "text/plain");
    });
    Outcome outcome;
    auto request = NewRequest("/hang", outcome);
    request->StallTimeout = 1000;
    // With no read limit of its own, only the stall limit can end the request.
    request->ReadTimeout = 0; // no limit of its own: the stall limit still ends it
    Run(request, outcome);
    EXPECT_EQ(outcome.Failures, 1);
    // No status line arrived before the limit, so the code is -1.
    EXPECT_EQ(outcome.Code, -1);
}

TEST_F(HttpRequestTest, ReplyThatStopsAfterItsStatusLineFailsWithThatStatus) {
    server.On("/headers-only", [&](const httplib::Request&, httplib::Response& response) {
        // Chunked reply whose body provider blocks, so the status line and headers go out but no
        // body byte follows until release.
        response.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
            server.WaitForRelease();
            sink.done();
            return true;
        });
    });
    Outcome outcome;
    auto request = NewRequest("/headers-only", outcome);
    request->StallTimeout = 1000;
    Run(request, outcome);
    EXPECT_EQ(outcome.Failures, 1);
    // The status already received is reported, while the request still fails on the stall.
    EXPECT_EQ(outcome.Code, 200);
}

TEST_F(HttpRequestTest, ReplyThatKeepsTricklingIsNotCutOffByTheStallLimit) {
    // About 2.5 s in all, a byte every 100 ms: far longer than the 1 s stall limit in total.
    server.On("/trickle", [](const httplib::Request&, httplib::Response& response) {
        auto sent = std::make_shared<int>(0);
        response.set_chunked_content_provider("text/plain", [sent](size_t, httplib::DataSink& sink) {
            if (*sent == 25) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(100ms);
            ++*sent;
            return sink.write("x", 1);
        });
    });
    Outcome outcome;
    auto request = NewRequest("/trickle", outcome);
    request->StallTimeout = 1000;
    Run(request, outcome);
    EXPECT_EQ(outcome.Successes, 1);
    // All 25 bytes arrived, since no single 100 ms gap came near the stall limit.
    EXPECT_EQ(outcome.Text, std::string(25, 'x'));
}

TEST_F(HttpRequestTest, ServerThatNeverAcceptsEndsAtTheConnectLimit) {
    // A listener whose backlog is full: further connection attempts get no answer at all.
    sockaddr_in address{};
    const int listener = BindLoopback(address);
    ASSERT_GE(listener, 0);
    // Backlog 0, and the listener never calls accept.
    ASSERT_EQ(listen(listener, 0), 0);
    // The first connection fills the queue of a backlog of 0; once it is established, the
    // system drops every further attempt without an answer.
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        // Non-blocking, so connect returns at once while the handshake goes on.
        const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(filler);
    }
    pollfd established{fillers[0], POLLOUT, 0};
    // POLLOUT on the first filler means its connection is established and the queue is full; waits
    // up to 10 seconds.
    ASSERT_EQ(poll(&established, 1, 10000), 1);

    Outcome outcome;
    auto request = NewRequest("/", outcome);
    request->URL = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    // A short connect limit and a long stall limit, so only the connect limit can end the attempt.
    request->ConnectTimeout = 500;
    request->StallTimeout = 60000;
    Run(request, outcome);
    EXPECT_EQ(outcome.Failures, 1);
    EXPECT_EQ(outcome.Code, -1);
    // Matches both "connect" and "Connect" in the error text.
    EXPECT_NE(outcome.ErrorText.find("onnect"), std::string::npos) << outcome.ErrorText;
    for (const int filler : fillers)
        close(filler);
    close(listener);
}

TEST_F(HttpRequestTest, StopAllEndsRequestsInFlightAsFailures) {
    server.On("/hang", [&](const httplib::Request&, httplib::Response&) { server.WaitForRelease(); });
    Outcome outcome;
    auto request = NewRequest("/hang", outcome);
    request->Start();
    request.reset();
    // Wait until the server holds the request, then stop every worker as the process exit does.
    ASSERT_TRUE(dispatcher->DrainFor([&] { return server.RequestCount() == 1; }, 30s));
    // StopAll returns only with every worker ended, as the count of 0 checks.
    TConnectionThread::StopAll();
    EXPECT_EQ(TConnectionThread::Count(), 0u);
    // The failure handler still runs afterwards through the queue, with no status.
    ASSERT_TRUE(dispatcher->DrainFor([&] { return outcome.Done(); }, 30s));
    EXPECT_EQ(outcome.Failures, 1);
    EXPECT_EQ(outcome.Code, -1);
}

TEST_F(HttpRequestTest, ProcessExitsCleanlyWithRequestsInFlight) {
    // The threadsafe style re-executes the test binary for the child, since the process already
    // runs threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    server.On("/hang", [&](const httplib::Request&, httplib::Response&) { server.WaitForRelease(); });
    EXPECT_EXIT(
        {
            static Outcome outcomes[3]; // the handlers never run: the process ends first
            for (Outcome& outcome : outcomes)
                NewRequest("/hang", outcome)->Start();
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (server.RequestCount() < 3 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

} // namespace
