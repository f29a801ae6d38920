// The account server under load, beside floors measured in the same run:
// - small sync requests per second from two client threads over loopback, one connection per
//   request as the program makes them; floor: the same requests to a bare endpoint of the same
//   HTTP library that only reads the body and answers a fixed JSON text;
// - the server's part of a first synchronisation of 10,000 credentials: one request that uploads
//   them all, and one that downloads them all; floor: RapidJSON and raw sqlite3 doing the same
//   reading, storing, selecting and writing on the same rows;
// - the same two requests over loopback HTTP; floor: the same bytes through the bare endpoint;
// - small syncs with 200 slow connections open (each with half a request head, from 200
//   addresses), and one sync's time among them; floor: the same without the slow connections;
// - the real tessarine-server's resident memory after 10 downloads of about 26 MB; floor: its
//   resident memory before them, with the data stored and the server warmed up;
// - how many password checks per second strangers can make one account spend, sending wrong
//   guesses from 50 addresses as fast as they can (at a low scrypt cost, so that the throttle
//   and not the hash sets the pace); floor: the same guesses with the throttle opened wide.
#include "BenchRandom.h"
#include "Medians.h"
#include "ServerLoad.h"
#include "net/FormEncoding.h"
#include "server/AccountServer.h"
#include "server/Authenticator.h"
#include "server/JsonText.h"
#include "server/SQLiteAccountStore.h"
#include "server/SyncService.h"
#include "support/LoopbackSocket.h"
#include "support/ServerProcess.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The number of credentials filled into the download account and sent in each large upload.
constexpr int kCredentials = 10000;
// Each small-sync figure covers 2 threads x 150 requests, 300 in all; main divides by this count
// to get requests per second.
constexpr int kSmallRequestsPerThread = 150;
constexpr int kClientThreads = 2;
// OpenSlowConnections gives up to 250 connections the same third octet, so all 200 come from
// 127.0.1.x.
constexpr int kSlowConnections = 200;
// What the bare endpoint does to a body: decode the form, nothing else.
std::string DecodeForm(const std::string& body) {
    std::string out;
    out.reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '+')
            out += ' ';
        else if (body[i] == '%' && i + 2 < body.size()) {
            out += static_cast<char>(std::stoi(body.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            out += body[i];
    }
    return out;
}

// Takes the text between param= and &secretkey=, so the body must carry param before secretkey;
// when &secretkey= is absent, the rest of the body is taken.
std::string ParamOf(const std::string& decodedBody) {
    const size_t start = decodedBody.find("param=") + 6;
    return decodedBody.substr(start, decodedBody.find("&secretkey=") - start);
}

// The server in this process, on a temporary folder, and a bare endpoint beside it.
class Environment {
public:
    // Built on first use, so the servers start only when a benchmark needs them, and torn down
    // with the other static objects after main returns.
    static Environment& Get() {
        static Environment environment;
        return environment;
    }

    TAccountServer& Server() { return *server_; }
    int FloorPort() const { return floorPort_; }
    std::string DatabasePath() const { return ServerDatabasePath(folder_); }

    // Keep-alive is off so every request opens its own connection, as the program's client does;
    // decompression is off so replies are read as sent, and the long time-outs leave room for
    // large exchanges.
    std::unique_ptr<httplib::Client> Client(int port) const {
        auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_keep_alive(false);
        client->set_decompress(false);
        client->set_tcp_nodelay(true);
        client->set_read_timeout(std::chrono::seconds(60));
        client->set_write_timeout(std::chrono::seconds(60));
        return client;
    }

private:
    Environment() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessarine-bench-XXXXXX").string();
        // mkdtemp rewrites the X characters in pattern's buffer in place.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("no temporary folder");
        folder_ = pattern;
        TServerOptions options;
        options.DataFolder = folder_;
        // Port 0 lets the system choose a free port; Bind runs here, before Run starts on its own
        // thread.
        options.Port = 0;
        server_ = std::make_unique<TAccountServer>(options);
        server_->Bind();
        serverThread_ = std::thread([this] { server_->Run(); });

        // Accounts are made at full scrypt cost; their passwords stay verified in memory.
        for (const char* email : {"small@example.org", "upload@example.org", "download@example.org"})
            server_->Authenticator().CreateAccount(email, kPassword, SystemUnixNow());
        // The download account is filled once through the service itself; a failed fill stops the
        // run, since every download figure depends on these rows.
        const auto stored = server_->Service().Sync(
            SyncBody("download@example.org", 0, ChangeList("download", kCredentials, 1700000000)), "bench");
        if (stored.Body.find("\"successful\":1") == std::string::npos)
            throw std::runtime_error("the download account could not be filled");
        // The real reply to a full download, kept so the bare endpoint can send the same bytes; it
        // is set before the floor's thread starts.
        downloadReply_ = server_->Service().Sync(SyncBody("download@example.org", 0, "[]"), "bench").Body;

        floor_.set_tcp_nodelay(true);
        // 64 MiB, so the largest upload body gets through the bare endpoint.
        floor_.set_payload_max_length(size_t{64} << 20);
        floor_.Post("/floor", [](const httplib::Request&, httplib::Response& response,
                                 const httplib::ContentReader& reader) {
            std::string body;
            reader([&](const char* data, size_t length) {
                body.append(data, length);
                return true;
            });
            // Decoding is the only work kept, and DoNotOptimize stops it from being dropped.
            benchmark::DoNotOptimize(DecodeForm(body));
            response.set_content(R"({"successful":1,"servertimestamp":1700000000,"credentials":[]})",
                                 "application/json; charset=utf-8");
        });
        floor_.Post("/floor-download", [this](const httplib::Request&, httplib::Response& response,
                                              const httplib::ContentReader& reader) {
            // The body is read and thrown away, so the client's upload completes before the stored
            // reply goes back.
            reader([](const char*, size_t) { return true; });
            response.set_content(downloadReply_, "application/json; charset=utf-8");
        });
        // Binds to a free loopback port before the listening thread starts, so FloorPort is known
        // at once.
        floorPort_ = floor_.bind_to_any_port("127.0.0.1");
        floorThread_ = std::thread([this] { floor_.listen_after_bind(); });
    }
    // Both servers are stopped before their threads are joined, since Run and listen_after_bind
    // return only once stopped; the server is destroyed before its folder is removed.
    ~Environment() {
        server_->Stop();
        floor_.stop();
        serverThread_.join();
        floorThread_.join();
        server_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string folder_;
    std::unique_ptr<TAccountServer> server_;
    std::thread serverThread_;
    httplib::Server floor_;
    std::thread floorThread_;
    int floorPort_ = 0;
    std::string downloadReply_;
};

// Two threads, each sending small syncs (one changed credential, a recent last sync time).
void SmallSyncs(benchmark::State& state, int port, const char* path) {
    auto& environment = Environment::Get();
    // Shared by both threads; each request takes the next value as its modification time, so no
    // two requests send the same time.
    std::atomic<int64_t> counter{1700000000};
    for (auto _ : state) {
        // Thread t sends its request i through a client of its own; ids cycle over 20 per thread,
        // so after its first 20 requests a thread sends only ids it has sent before.
        const int failures = RunClientThreads(kClientThreads, kSmallRequestsPerThread, [&](int t, int i) {
            auto client = environment.Client(port);
            const std::string param =
                SmallChangeList("small-" + std::to_string(t) + "-" + std::to_string(i % 20), counter++);
            return Accepted(client->Post(path, SyncBody("small@example.org", SystemUnixNow() - 5, param),
                                         "application/x-www-form-urlencoded"));
        });
        // A single failed request marks the whole repetition as an error instead of letting it
        // skew the time.
        if (failures > 0)
            state.SkipWithError("a request failed");
    }
    // Requests per iteration: 2 x 150 = 300.
    state.counters["requests"] = kClientThreads * kSmallRequestsPerThread;
}

void BM_SmallSyncs_Ours(benchmark::State& state) {
    SmallSyncs(state, Environment::Get().Server().Port(), "/api/v1/sync.php");
}

// Connections that never finish their request head, each from an address of its own.
std::vector<std::unique_ptr<LoopbackSocket>> OpenSlowConnections(int port) {
    // Each connection lives as long as its socket object stays in this vector.
    std::vector<std::unique_ptr<LoopbackSocket>> slow;
    for (int i = 0; i < kSlowConnections; ++i) {
        slow.push_back(std::make_unique<LoopbackSocket>(port, "127.0." + std::to_string(1 + i / 250) + "." +
                                                                  std::to_string(1 + i % 250)));
        // The head lacks its closing blank line, so the server waits for the rest.
        slow.back()->Send("POST /api/v1/sync.php HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    return slow;
}

void BM_SmallSyncsBesideSlowClients_Ours(benchmark::State& state) {
    const int port = Environment::Get().Server().Port();
    // Opened afresh for every repetition: the server cuts them after its read time-out.
    auto slow = OpenSlowConnections(port);
    SmallSyncs(state, port, "/api/v1/sync.php");
}

// One small sync, alone or among the slow connections.
void OneSync(benchmark::State& state, bool beside) {
    auto& environment = Environment::Get();
    const int port = environment.Server().Port();
    std::vector<std::unique_ptr<LoopbackSocket>> slow;
    for (auto _ : state) {
        // Closing the last round's connections, opening new ones and creating the client are all
        // untimed; only the request itself is measured.
        state.PauseTiming();
        slow.clear();
        if (beside)
            slow = OpenSlowConnections(port);
        auto client = environment.Client(port);
        state.ResumeTiming();
        const auto result =
            client->Post("/api/v1/sync.php", SyncBody("small@example.org", SystemUnixNow(), "[]"),
                         "application/x-www-form-urlencoded");
        // A missing reply prints the library's error and a wrong status prints the status; the
        // loop stops at the first failure.
        if (!result || result->status != 200) {
            std::fprintf(stderr, "sync failed: %s\n",
                         result ? std::to_string(result->status).c_str()
                                : httplib::to_string(result.error()).c_str());
            state.SkipWithError("the sync failed");
            break;
        }
    }
}
// Ours and the floor of one figure differ only in the slow connections.
void BM_OneSyncBesideSlowClients_Ours(benchmark::State& state) {
    OneSync(state, true);
}
void BM_OneSyncBesideSlowClients_Floor(benchmark::State& state) {
    OneSync(state, false);
}

// Filled by BM_MemoryAfterLargeDownloads and read by main; AfterMb stays 0 when that benchmark did
// not run, which hides its summary row.
struct TMemoryFigures {
    double IdleMb = 0;
    double AfterMb = 0;
} memoryFigures;

// The real server process, since the allocator settings are the program's.
void BM_MemoryAfterLargeDownloads(benchmark::State& state) {
    for (auto _ : state) {
        // Each iteration starts its own server process, so the figures leave out this process's
        // memory.
        ServerProcess server;
        server.AddAccount("large@example.org", kPassword);
        const auto sync = [&](int64_t since, const std::string& param) {
            return server.Post("/api/v1/sync.php", SyncBody("large@example.org", since, param));
        };
        // Two uploads of 10,000 credentials with long notes: about 26 MB to download.
        const std::string notes(1000, 'n');
        // The ids large-part-i differ between the two parts, so the account ends with 20,000
        // credentials, each with 1,000 bytes of notes.
        for (int part = 0; part < 2; ++part) {
            std::string param = "[";
            for (int i = 0; i < kCredentials; ++i) {
                param += (i ? "," : "") + std::string("{\"uniqueid\":\"large-") + std::to_string(part) + "-" +
                         std::to_string(i) +
                         "\",\"groupid\":1,\"valuejson\":[{\"name\":\"Site\"},{\"notes\":\"" + notes +
                         "\"}],\"modificationtime\":1700000000,\"status\":0}";
            }
            param += "]";
            const auto stored = sync(SystemUnixNow(), param);
            if (!stored || stored->status != 200)
                state.SkipWithError("the upload failed");
        }
        // One full download before the idle reading, so the idle figure already includes what the
        // server keeps after serving one.
        sync(0, "[]");
        // The idle figure once the last exchange has settled.
        const auto settle = [&] {
            size_t figure = server.ResidentBytes();
            for (int i = 0; i < 20; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                figure = std::min(figure, server.ResidentBytes());
            }
            return figure;
        };
        const size_t idle = settle();
        for (int i = 0; i < 10; ++i) {
            const auto reply = sync(0, "[]");
            // A reply under 20,000,000 bytes means the download fell short.
            if (!reply || reply->body.size() < 20000000)
                state.SkipWithError("the download failed");
        }
        const size_t after = settle();
        // Bytes are divided by 1,048,576 to give MiB.
        memoryFigures = {idle / 1048576.0, after / 1048576.0};
        state.counters["idle_mb"] = memoryFigures.IdleMb;
        state.counters["after_mb"] = memoryFigures.AfterMb;
    }
}

// Filled by BM_GuessRate for main; Floor stays 0 if that benchmark did not run, which hides its
// summary row.
struct TGuessFigures {
    double Ours = 0;
    double Floor = 0;
} guessFigures;

// Wrong guesses at one account from 50 addresses on four threads for a few seconds, after the
// account's burst is spent; the full checks made per second.
double GuessRate(bool throttled) {
    const std::string folder =
        (std::filesystem::temp_directory_path() / "tessarine-bench-guess-XXXXXX").string();
    // mkdtemp changes pattern in place, while folder keeps the template.
    std::string pattern = folder;
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("no temporary folder");
    double rate = 0;
    {
        // The store, the authenticator and the threads live in this block, so they are gone before
        // the folder is removed.
        TSQLiteAccountStore store(ServerDatabasePath(pattern));
        TAuthenticatorOptions options;
        options.Cost = {10, 8, 1};
        if (!throttled) {
            // Unthrottled, the three limits are 1 << 30 each, so none of them is reached within
            // four seconds.
            options.Throttle.AccountBurst = 1 << 30;
            options.Throttle.AddressFailures = 1 << 30;
            options.Throttle.FreeFailures = 1 << 30;
        }
        TAuthenticator authenticator(store, options);
        authenticator.CreateAccount("target@example.org", "the right password", SystemUnixNow());
        std::atomic<int> counter{0};
        const auto guess = [&] {
            const int n = counter++;
            return authenticator.Check("target@example.org", "guess " + std::to_string(n),
                                       "10.1.0." + std::to_string(n % 50));
        };
        // Spends the account's burst first, capped at 1,000 guesses; unthrottled, the burst is 1
        // << 30, so exactly 1,000 are made.
        for (int i = 0; i < options.Throttle.AccountBurst && i < 1000; ++i)
            guess();
        std::atomic<int> checked{0};
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::seconds(4);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // Only Refused outcomes are counted, so guesses the throttle turns away without a
            // check add nothing to the rate.
            threads.emplace_back([&] {
                while (std::chrono::steady_clock::now() < end)
                    checked += guess().Outcome == TAuthOutcome::Refused;
            });
        }
        for (auto& thread : threads)
            thread.join();
        // Divides by the elapsed time as measured, which can pass four seconds by the length of
        // the last checks still running.
        rate = checked / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::filesystem::remove_all(pattern);
    return rate;
}

void BM_GuessRate(benchmark::State& state) {
    for (auto _ : state)
        guessFigures = {GuessRate(true), GuessRate(false)};
    state.counters["checks_per_s"] = guessFigures.Ours;
    state.counters["floor_checks_per_s"] = guessFigures.Floor;
}
void BM_SmallSyncs_Floor(benchmark::State& state) {
    SmallSyncs(state, Environment::Get().FloorPort(), "/floor");
}

// One request uploading 10,000 new credentials, handled in-process: form, password check
// (verified already), change list, storing, reply.
void BM_Upload_Ours(benchmark::State& state) {
    auto& service = Environment::Get().Server().Service();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new prefix each round makes every uniqueid new, so each round stores 10,000 new
        // credentials; building the body is untimed.
        const std::string body =
            SyncBody("upload@example.org", SystemUnixNow(),
                     ChangeList("service" + std::to_string(round++), kCredentials, 1700000000));
        state.ResumeTiming();
        const TApiReply reply = service.Sync(body, "bench");
        // An upload's reply should carry no credentials, so a longer reply means they came back.
        if (reply.Body.size() > 200)
            state.SkipWithError("the upload was echoed");
        benchmark::DoNotOptimize(reply.Body.data());
    }
}

// The same with RapidJSON and raw sqlite3: decode the form, parse, insert the rows with one
// prepared statement in one transaction (same table layout, WAL, synchronous FULL).
void BM_Upload_Floor(benchmark::State& state) {
    // A fixed file in the temporary folder, removed first so each run starts with an empty table.
    const std::string path =
        (std::filesystem::temp_directory_path() / "tessarine-bench-floor.sqlite").string();
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(
        db,
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
        "CREATE TABLE credential (accountid INTEGER NOT NULL, uniqueid TEXT NOT NULL, groupid INTEGER NOT "
        "NULL, valuejson TEXT NOT NULL, modificationtime INTEGER NOT NULL, status INTEGER NOT NULL,"
        " changetime INTEGER NOT NULL, UNIQUE (accountid, uniqueid));"
        "CREATE INDEX credential_changes ON credential (accountid, changetime);",
        nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    // Prepared once and reset before each row; the account id is fixed at 1.
    sqlite3_prepare_v2(db, "INSERT INTO credential VALUES (1, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The floor prefix with a round number keeps every uniqueid new, so no insert runs into
        // the UNIQUE constraint.
        const std::string body =
            SyncBody("upload@example.org", SystemUnixNow(),
                     ChangeList("floor" + std::to_string(round++), kCredentials, 1700000000));
        state.ResumeTiming();
        const std::string param = ParamOf(DecodeForm(body));
        rapidjson::Document document;
        document.Parse(param.data(), param.size());
        // BEGIN IMMEDIATE takes the write lock at once, and all 10,000 inserts share one commit.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (const auto& item : document.GetArray()) {
            // valuejson is written back as compact JSON text for storage.
            rapidjson::StringBuffer values;
            rapidjson::Writer<rapidjson::StringBuffer> writer(values);
            item["valuejson"].Accept(writer);
            sqlite3_reset(insert);
            // SQLITE_TRANSIENT makes sqlite copy the text, since values is destroyed at the end of
            // each loop pass.
            sqlite3_bind_text(insert, 1, item["uniqueid"].GetString(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 2, item["groupid"].GetInt64());
            sqlite3_bind_text(insert, 3, values.GetString(), static_cast<int>(values.GetSize()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 4, item["modificationtime"].GetInt64());
            sqlite3_bind_int64(insert, 5, item["status"].GetInt64());
            sqlite3_bind_int64(insert, 6, SystemUnixNow());
            sqlite3_step(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        // Stands for building the short reply the service sends back.
        benchmark::DoNotOptimize(
            std::string(R"({"successful":1,"servertimestamp":1700000000,"credentials":[]})"));
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    // WAL mode leaves -wal and -shm files beside the database, so all three are removed.
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path + suffix);
}

// One request downloading all 10,000 credentials of an account, handled in-process.
void BM_Download_Ours(benchmark::State& state) {
    auto& service = Environment::Get().Server().Service();
    const std::string body = SyncBody("download@example.org", 0, "[]");
    for (auto _ : state) {
        const TApiReply reply = service.Sync(body, "bench");
        // A real download of 10,000 credentials is longer than 1,000,000 bytes.
        if (reply.Body.size() < 1000000)
            state.SkipWithError("the download is incomplete");
        benchmark::DoNotOptimize(reply.Body.data());
    }
}

// The same rows selected with raw sqlite3 and written with RapidJSON's writer.
void BM_Download_Floor(benchmark::State& state) {
    auto& environment = Environment::Get();
    // The account's UniqueId is the accountid the server stored its rows under.
    const auto account = environment.Server().Store().FindByEmail("download@example.org");
    sqlite3* db = nullptr;
    // Opens the running server's own file read-only, so the floor reads exactly the rows the
    // server stored.
    sqlite3_open_v2(environment.DatabasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT uniqueid, groupid, valuejson, modificationtime, status FROM credential"
                       " WHERE accountid = ? AND changetime >= ? ORDER BY changetime, rowid",
                       -1, &select, nullptr);
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        writer.StartObject();
        writer.Key("successful");
        writer.Int(1);
        writer.Key("servertimestamp");
        writer.Int64(SystemUnixNow());
        writer.Key("credentials");
        writer.StartArray();
        // Reset and bound again on each iteration so that the prepared statement runs again from
        // the first row.
        sqlite3_reset(select);
        sqlite3_bind_int64(select, 1, account->UniqueId);
        // A lower bound of -2 selects every row with a change time of -2 or more.
        sqlite3_bind_int64(select, 2, -2);
        while (sqlite3_step(select) == SQLITE_ROW) {
            writer.StartObject();
            writer.Key("uniqueid");
            writer.String(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
                          static_cast<rapidjson::SizeType>(sqlite3_column_bytes(select, 0)));
            writer.Key("groupid");
            writer.Int64(sqlite3_column_int64(select, 1));
            writer.Key("valuejson");
            // valuejson is stored as JSON text, so it is written raw as an array, without being
            // parsed.
            writer.RawValue(reinterpret_cast<const char*>(sqlite3_column_text(select, 2)),
                            static_cast<size_t>(sqlite3_column_bytes(select, 2)), rapidjson::kArrayType);
            writer.Key("modificationtime");
            writer.Int64(sqlite3_column_int64(select, 3));
            writer.Key("status");
            writer.Int64(sqlite3_column_int64(select, 4));
            writer.EndObject();
        }
        writer.EndArray();
        writer.EndObject();
        if (buffer.GetSize() < 1000000)
            state.SkipWithError("the download is incomplete");
        benchmark::DoNotOptimize(buffer.GetString());
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
}

// The body is built untimed with a new prefix so every upload stores new credentials; the client
// is made untimed too, but connecting happens inside the timed Post.
void BM_UploadOverHttp_Ours(benchmark::State& state) {
    auto& environment = Environment::Get();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string body =
            SyncBody("upload@example.org", SystemUnixNow(),
                     ChangeList("http" + std::to_string(round++), kCredentials, 1700000000));
        auto client = environment.Client(environment.Server().Port());
        state.ResumeTiming();
        const auto result = client->Post("/api/v1/sync.php", body, "application/x-www-form-urlencoded");
        if (!result || result->status != 200 || result->body.find("\"successful\":1") == std::string::npos)
            state.SkipWithError("the upload failed");
    }
}

void BM_UploadOverHttp_Floor(benchmark::State& state) {
    auto& environment = Environment::Get();
    // One body serves every round, since the bare endpoint stores nothing.
    const std::string body =
        SyncBody("upload@example.org", SystemUnixNow(), ChangeList("bare", kCredentials, 1700000000));
    for (auto _ : state) {
        state.PauseTiming();
        auto client = environment.Client(environment.FloorPort());
        state.ResumeTiming();
        const auto result = client->Post("/floor", body, "application/x-www-form-urlencoded");
        if (!result || result->status != 200)
            state.SkipWithError("the upload failed");
    }
}

void BM_DownloadOverHttp_Ours(benchmark::State& state) {
    auto& environment = Environment::Get();
    const std::string body = SyncBody("download@example.org", 0, "[]");
    for (auto _ : state) {
        state.PauseTiming();
        auto client = environment.Client(environment.Server().Port());
        state.ResumeTiming();
        const auto result = client->Post("/api/v1/sync.php", body, "application/x-www-form-urlencoded");
        if (!result || result->status != 200 || result->body.size() < 1000000)
            state.SkipWithError("the download failed");
    }
}

void BM_DownloadOverHttp_Floor(benchmark::State& state) {
    auto& environment = Environment::Get();
    // The bare endpoint answers with downloadReply_, the same bytes the server sent for this
    // request at start-up.
    const std::string body = SyncBody("download@example.org", 0, "[]");
    for (auto _ : state) {
        state.PauseTiming();
        auto client = environment.Client(environment.FloorPort());
        state.ResumeTiming();
        const auto result = client->Post("/floor-download", body, "application/x-www-form-urlencoded");
        if (!result || result->status != 200 || result->body.size() < 1000000)
            state.SkipWithError("the download failed");
    }
}

// The machine is shared: each figure is the median of a few repetitions, in real time, since
// the work happens on the server's threads.
BENCHMARK(BM_SmallSyncs_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
// With one iteration, each repetition is one batch of 300 requests, and TMedianReporter takes the
// median of the five.
BENCHMARK(BM_SmallSyncs_Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_SmallSyncsBesideSlowClients_Ours)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);
// Five single syncs per repetition, each among 200 slow connections opened just before it.
BENCHMARK(BM_OneSyncBesideSlowClients_Ours)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5)
    ->Repetitions(5);
BENCHMARK(BM_OneSyncBesideSlowClients_Floor)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5)
    ->Repetitions(5);
// One iteration and no repetitions; the figures that count are the counters and memoryFigures.
BENCHMARK(BM_MemoryAfterLargeDownloads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_GuessRate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Upload_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_Upload_Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_Download_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
BENCHMARK(BM_Download_Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
BENCHMARK(BM_UploadOverHttp_Ours)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BM_UploadOverHttp_Floor)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BM_DownloadOverHttp_Ours)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(5);
BENCHMARK(BM_DownloadOverHttp_Floor)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(5);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Unknown flags end the program with status 1 before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Keeps the median real time for each benchmark; main looks each one up by its registered
    // function name.
    TMedianReporter reporter(TMedianReporter::Time::Real);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The summary is printed after Shutdown, from the reporter and from the global figures filled
    // during the runs.
    benchmark::Shutdown();

    std::printf(
        "\nmedian real time; ratio = ours / floor in time per request (1.00: as fast as the floor)\n");
    PrintSummaryHeading();
    const auto ours = reporter.Median("BM_SmallSyncs_Ours");
    const auto floor = reporter.Median("BM_SmallSyncs_Floor");
    const double requests = kClientThreads * kSmallRequestsPerThread;
    // Requests per second is 300 over the median in seconds: a median of 600 ms gives 500
    // requests/s. The ratio is in time, ours over the floor's, so above 1 means slower.
    if (ours && floor) {
        PrintSummaryRow("small syncs, 2 client threads (requests/s)", requests / (*ours / 1000),
                        requests / (*floor / 1000), *ours / *floor, 0);
    }
    const auto beside = reporter.Median("BM_SmallSyncsBesideSlowClients_Ours");
    if (beside && ours) {
        // The floor here is the plain small-sync figure, so the ratio shows what the slow
        // connections cost.
        PrintSummaryRow("small syncs beside 200 slow connections (req/s)", requests / (*beside / 1000),
                        requests / (*ours / 1000), *beside / *ours, 0, "(floor: ours without them)");
    }
    const auto one = reporter.Median("BM_OneSyncBesideSlowClients_Ours");
    const auto alone = reporter.Median("BM_OneSyncBesideSlowClients_Floor");
    if (one && alone) {
        PrintSummaryRow("one sync beside 200 slow connections (ms)", *one, *alone, *one / *alone, 1,
                        "(goal <= 1000 ms; floor: no slow ones)");
    }
    if (memoryFigures.AfterMb > 0) {
        PrintSummaryRow("resident MB after 10 downloads of ~26 MB", memoryFigures.AfterMb,
                        memoryFigures.IdleMb, memoryFigures.AfterMb / memoryFigures.IdleMb, 1,
                        "(floor: idle before them)");
    }
    // The ratio is throttled over unthrottled, so a lower ratio means the throttle allows the
    // account fewer checks.
    if (guessFigures.Floor > 0) {
        std::printf("%-46s %12.2f %12.1f %7.3fx  (floor: unthrottled, same cost)\n",
                    "password checks one account spends (per s)", guessFigures.Ours, guessFigures.Floor,
                    guessFigures.Ours / guessFigures.Floor);
    }
    const std::pair<const char*, const char*> rows[] = {
        {"Upload", "first sync, upload 10,000: server part (ms)"},
        {"Download", "first sync, download 10,000: server part (ms)"},
        {"UploadOverHttp", "first sync, upload 10,000: over HTTP (ms)"},
        {"DownloadOverHttp", "first sync, download 10,000: over HTTP (ms)"},
    };
    // Names are built as BM_<name>_Ours and BM_<name>_Floor and must match the registered
    // functions; a figure left out of the run, for example by a filter, drops its row.
    for (const auto& [name, title] : rows) {
        const auto o = reporter.Median(std::string("BM_") + name + "_Ours");
        const auto f = reporter.Median(std::string("BM_") + name + "_Floor");
        if (o && f)
            PrintSummaryRow(title, *o, *f, *o / *f, 1);
    }
    return 0;
}
