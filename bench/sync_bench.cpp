// Synchronisation end to end through the real tessarine-server on loopback.
//
// first_sync_10000: a second device with an empty vault receives 10,000 credentials in its first
// cycle: the change list, the request, the server's work, the transfer, storing the received
// credentials in the local database, and the done notice. The floor is the least work the cycle
// cannot avoid, measured on the same data in the same run: the same reply fetched with a bare
// HTTP client, plus encrypting the 10,000 value texts with raw EVP and inserting the rows with raw
// sqlite3 in one transaction.
//
// server_throughput: small synchronisation requests (nothing to send, nothing to receive) from two
// client threads, a new connection each as the program makes them. The floor is the same clients
// against a bare HTTP server in this process that answers "{}".

#include "base/SQLiteDatabase.h"
#include "model/Credential.h"
#include "model/CredentialGroup.h"
#include "model/User.h"
#include "net/ConnectionThread.h"
#include "net/FormEncoding.h"
#include "net/QueueDispatcher.h"
#include "net/ServerConfiguration.h"
#include "net/Synchronizer.h"
#include "security/Converter.h"
#include "security/Encryptor.h"
#include "session/ApplicationContext.h"
#include "session/Session.h"

#include "support/ServerProcess.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCredentials = 10000;
const std::string kEmail = "bench@example.com";
// An account of its own for the throughput: nothing to send back, whatever the other one holds.
const std::string kSmallEmail = "small@example.com";
const std::string kPassword = "bench master password";

std::unique_ptr<ServerProcess> server;
std::shared_ptr<TQueueDispatcher> dispatcher;
std::vector<std::string> folders;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A program folder of its own for one device, pointing at the server.
std::string NewDeviceFolder() {
    char pattern[] = "/tmp/tessarine-sync-bench-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("cannot create a temporary folder");
    const std::string folder = std::string(pattern) + "/";
    const fs::path installed = TESSARINE_PROGRAM_DIR;
    for (const char* entry : {"schemas", "languages", "setting.txt"})
        fs::copy(installed / entry, folder + entry, fs::copy_options::recursive);
    fs::copy_file(TESSARINE_TEMPLATE_DB, folder + "tn.sqlite");
    std::ofstream(folder + "tessarine.ini")
        << "[Server]\napi=" << server->BaseUrl() << "\n[Network]\nconnecttimeout=15\nstalltimeout=60\n";
    folders.push_back(folder);
    return folder;
}

void UseFolder(const std::string& folder) {
    Context().Reset();
    Context().SetFolders(folder);
    Context().OpenDatabase();
}

bool WaitIdle(TSession& session) {
    return dispatcher->DrainFor([&] { return session.Idle(); }, std::chrono::minutes(5));
}

bool SignIn(TSession& session) {
    session.Login(kEmail, kPassword);
    return WaitIdle(session) && session.SignedIn();
}

std::string ValuesFor(int index, std::mt19937& random) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&*";
    std::string password;
    for (int i = 0; i < 16; ++i)
        password += letters[random() % (sizeof letters - 1)];
    return password + std::to_string(index);
}

// The first device: 10,000 credentials, sent to the server in one cycle.
double Upload() {
    UseFolder(NewDeviceFolder());
    TSession session;
    if (!SignIn(session))
        throw std::runtime_error("the first device cannot sign in");
    const TUser& user = *Context().CurrentUser;
    const auto group = TCredentialGroup::FindById(1);
    std::mt19937 random(3);
    {
        TSQLiteTransaction transaction(*Context().Database);
        for (int i = 0; i < kCredentials; ++i) {
            TCredential credential(*group);
            credential.UniqueId = "bench-device-" + std::to_string(i);
            TValueItem::Find("name", credential.Values)->Value = "Site " + std::to_string(i);
            TValueItem::Find("username", credential.Values)->Value =
                "user" + std::to_string(i) + "@example.com";
            TValueItem::Find("password", credential.Values)->Value = ValuesFor(i, random);
            TValueItem::Find("url", credential.Values)->Value =
                "https://www.example" + std::to_string(i) + ".com/login";
            credential.ModificationTime = Context().AdjustedNow();
            TCredential::Insert(credential, user);
        }
        transaction.Commit();
    }
    const auto start = Clock::now();
    session.RequestSync(true);
    if (!WaitIdle(session) || session.SucceededSyncs() != 2)
        throw std::runtime_error("the first device's upload failed");
    return Seconds(start);
}

std::map<std::string, double> lastParts;

void FirstSync(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        UseFolder(NewDeviceFolder());
        TSession session;
        session.SyncAfterLogin = false;
        if (!SignIn(session)) {
            state.SkipWithError("the second device cannot sign in");
            break;
        }
        // What the cycle measured, read when it ends.
        struct TCycle : TSessionObserver {
            TSynchronizer::TTimes times;
            size_t stored = 0;
            void OnSyncFinished(TSynchronizer& synchronizer, const TSyncOutcome&) override {
                times = synchronizer.Times();
                stored = synchronizer.StoredCount();
            }
        } cycle;
        session.AddObserver(cycle);
        state.ResumeTiming();
        const auto start = Clock::now();
        session.RequestSync(true);
        WaitIdle(session);
        const double elapsed = Seconds(start);
        state.PauseTiming();
        if (cycle.stored != kCredentials || session.SucceededSyncs() != 1) {
            state.SkipWithError("the second device did not receive every credential");
            break;
        }
        state.SetIterationTime(elapsed);
        const auto& times = cycle.times;
        lastParts = {{"list", times.List},         {"encode", times.Encode}, {"server", times.Server},
                     {"transfer", times.Transfer}, {"store", times.Store},   {"done", times.Done}};
        for (const auto& [name, value] : lastParts)
            state.counters[name + "_ms"] = value * 1000;
        state.ResumeTiming();
    }
}

// ---- the floor of the first sync -------------------------------------------------------------

std::string SyncBody(int64_t lastSyncTime, const std::string& email = kEmail) {
    TFormBody body;
    body.Add("email", email)
        .Add("masterpassword", kPassword)
        .Add("lastsynctime", std::to_string(lastSyncTime))
        .Add("param", "[]")
        .Add("secretkey", TServerConfiguration::ClientSecretKey);
    return body.Take();
}

void FirstSyncFloor(benchmark::State& state) {
    const std::string key(32, 'k');
    const std::string database = NewDeviceFolder() + "floor.sqlite";
    for (auto _ : state) {
        // The reply, fetched by a bare client.
        const auto reply = server->Post("/api/v1/sync.php", SyncBody(0));
        if (!reply || reply->status != 200) {
            state.SkipWithError("no reply");
            break;
        }
        // Encrypting the values (about the size of each element) with raw EVP.
        std::vector<std::string> encrypted(kCredentials);
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        const size_t perElement = reply->body.size() / kCredentials;
        for (int i = 0; i < kCredentials; ++i) {
            std::string& out = encrypted[i];
            out.resize(perElement + 32);
            int length = 0;
            EVP_EncryptInit_ex(context, EVP_aes_256_ecb(), nullptr,
                               reinterpret_cast<const unsigned char*>(key.data()), nullptr);
            EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &length,
                              reinterpret_cast<const unsigned char*>(reply->body.data() + i * perElement),
                              static_cast<int>(perElement));
        }
        EVP_CIPHER_CTX_free(context);
        // Inserting the rows with raw sqlite3, one prepared statement, one transaction.
        fs::remove(database);
        fs::copy_file(TESSARINE_TEMPLATE_DB, database);
        sqlite3* db = nullptr;
        sqlite3_open(database.c_str(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(
            db,
            "INSERT INTO credential (uniqueid, userid, groupid, name, valuejson, modificationtime, "
            "status) VALUES (?, 1, 1, ?, ?, ?, 0)",
            -1, &insert, nullptr);
        for (int i = 0; i < kCredentials; ++i) {
            const std::string id = "bench-device-" + std::to_string(i);
            sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, encrypted[i].data(), static_cast<int>(encrypted[i].size()),
                              SQLITE_STATIC);
            sqlite3_bind_int64(insert, 4, 1700000000 + i);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
}

// ---- server throughput -------------------------------------------------------------------------

// Requests per second from two threads posting the body, each request on a new connection.
double Throughput(const std::string& host, int port, const std::string& path, const std::string& body,
                  double seconds) {
    std::atomic<long> done = 0;
    std::atomic<bool> failed = false;
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    auto client = [&] {
        while (Clock::now() < until) {
            httplib::Client http(host, port);
            http.set_keep_alive(false);
            const auto reply = http.Post(path.c_str(), body, "application/x-www-form-urlencoded");
            if (!reply || reply->status != 200)
                failed = true;
            ++done;
        }
    };
    const auto start = Clock::now();
    std::thread first(client), second(client);
    first.join();
    second.join();
    if (failed)
        return 0;
    return done / Seconds(start);
}

double serverRate = 0;
double floorRate = 0;

void ServerThroughput(benchmark::State& state) {
    const std::string body = SyncBody(TConverter::DateTimeToUnix(Context().UtcNow()), kSmallEmail);
    for (auto _ : state)
        serverRate = Throughput(server->Host(), server->Port(), "/api/v1/sync.php", body, 2.0);
    state.counters["requests_per_s"] = serverRate;
}

void ServerThroughputFloor(benchmark::State& state) {
    httplib::Server bare;
    bare.Post("/api/v1/sync.php", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    const int port = bare.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { bare.listen_after_bind(); });
    const std::string body = SyncBody(0);
    for (auto _ : state)
        floorRate = Throughput("127.0.0.1", port, "/api/v1/sync.php", body, 2.0);
    bare.stop();
    listener.join();
    state.counters["requests_per_s"] = floorRate;
}

// Keeps the median real time of each benchmark for the summary.
class TSummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median" || (run.run_type == Run::RT_Iteration && run.repetitions <= 1))
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians; // ms
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    dispatcher = std::make_shared<TQueueDispatcher>();
    SetMainThreadDispatcher(dispatcher);
    server = std::make_unique<ServerProcess>(
        std::vector<std::string>{"--account-limit", "100000", "--address-limit", "100000"});
    server->AddAccount(kEmail, kPassword);
    server->AddAccount(kSmallEmail, kPassword);
    std::fprintf(stderr, "sending %d credentials from the first device...\n", kCredentials);
    const double upload = Upload();

    benchmark::RegisterBenchmark("first_sync_10000", FirstSync)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("first_sync_10000/floor", FirstSyncFloor)
        ->Iterations(1)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("server_throughput", ServerThroughput)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("server_throughput/floor", ServerThroughputFloor)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    TSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nfirst device sending %d credentials in one cycle: %.0f ms\n", kCredentials, upload * 1000);
    const auto ours = reporter.medians.find("first_sync_10000");
    const auto floor = reporter.medians.find("first_sync_10000/floor");
    if (ours != reporter.medians.end() && floor != reporter.medians.end()) {
        std::printf("first sync of %d credentials to an empty device, median: ours %.0f ms, floor %.0f ms, "
                    "ratio %.2fx; goal: under 500 ms\n",
                    kCredentials, ours->second, floor->second, ours->second / floor->second);
        std::printf("  parts of the last run (ms):");
        for (const auto& [name, value] : lastParts)
            std::printf(" %s %.1f", name.c_str(), value * 1000);
        std::printf("\n");
    }
    if (serverRate > 0 && floorRate > 0)
        std::printf(
            "server throughput, small sync requests from two threads: %.0f/s, bare HTTP server %.0f/s, "
            "ratio %.2f\n",
            serverRate, floorRate, serverRate / floorRate);

    TConnectionThread::StopAll();
    SetMainThreadDispatcher(nullptr);
    Context().Reset();
    server.reset();
    for (const auto& folder : folders) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    benchmark::Shutdown();
    return 0;
}
