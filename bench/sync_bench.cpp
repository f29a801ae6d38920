// Synchronisation end to end through the real tessarine-server on loopback.
//
// first_sync_N (10,000 and 100,000): a second device with an empty vault receives N credentials in
// its first cycle: the change list, the request, the server's work, the transfer, storing the
// received credentials in the local database, and the done notice. Beside the time, the peak
// memory the cycle adds to the process. The floor is the least work the cycle cannot avoid,
// measured on the same data in the same run: the same reply fetched with a bare HTTP client, plus
// encrypting the N value texts with raw EVP and inserting the rows with raw sqlite3 in one
// transaction; its peak memory is measured the same way.
//
// pending_upload_250000: a device with 250,000 changes waiting sends them in one cycle, in parts
// under the server's 32 MB request limit. The floor reads and decrypts the same rows with raw
// sqlite3 and EVP and posts bodies of the same sizes to a bare HTTP endpoint.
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

#include "Medians.h"
#include "support/ServerProcess.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSmallVault = 10000;
constexpr int kLargeVault = 100000;
constexpr int kPending = 250000;
constexpr size_t kServerLimit = size_t(32) << 20;

std::string VaultEmail(int count) {
    return "vault" + std::to_string(count) + "@example.com";
}
const std::string kPendingEmail = "pending@example.com";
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

std::string ValuesFor(int index, std::mt19937& random);

bool WaitIdle(TSession& session) {
    return dispatcher->DrainFor([&] { return session.Idle(); }, std::chrono::minutes(5));
}

bool SignIn(TSession& session, const std::string& email) {
    session.Login(email, kPassword);
    return WaitIdle(session) && session.SignedIn();
}

// Resident memory of this process in megabytes: now, and the peak since the last reset.
double StatusMegabytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field))
            return std::stod(line.substr(std::strlen(field))) / 1024.0;
    return 0;
}
// Starts a peak measurement; returns the resident memory it starts from. Free heap memory goes
// back to the system first, so that what the measured work allocates shows as growth rather than
// reusing what earlier work left resident.
double StartPeak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return StatusMegabytes("VmRSS:");
}
double PeakSince(double start) {
    return StatusMegabytes("VmHWM:") - start;
}

// Inserts count credentials of the login group for the signed-in user, stamped now.
void FillVault(int count, const std::string& prefix) {
    const TUser& user = *Context().CurrentUser;
    const auto group = TCredentialGroup::FindById(1);
    std::mt19937 random(3);
    TSQLiteTransaction transaction(*Context().Database);
    for (int i = 0; i < count; ++i) {
        TCredential credential(*group);
        credential.UniqueId = prefix + std::to_string(i);
        TValueItem::Find("name", credential.Values)->Value = "Site " + std::to_string(i);
        TValueItem::Find("username", credential.Values)->Value = "user" + std::to_string(i) + "@example.com";
        TValueItem::Find("password", credential.Values)->Value = ValuesFor(i, random);
        TValueItem::Find("url", credential.Values)->Value =
            "https://www.example" + std::to_string(i) + ".com/login";
        credential.ModificationTime = Context().AdjustedNow();
        TCredential::Insert(credential, user);
    }
    transaction.Commit();
}

std::string ValuesFor(int index, std::mt19937& random) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&*";
    std::string password;
    for (int i = 0; i < 16; ++i)
        password += letters[random() % (sizeof letters - 1)];
    return password + std::to_string(index);
}

// The first device: count credentials, sent to the server in one cycle.
struct TUploadRun {
    double Seconds = 0;
    size_t ReceivedAfter = 0; // credentials the next cycle received: none, since it sent them itself
};

TUploadRun Upload(int count) {
    UseFolder(NewDeviceFolder());
    TSession session;
    if (!SignIn(session, VaultEmail(count)))
        throw std::runtime_error("the first device cannot sign in");
    FillVault(count, "bench-device-");
    const auto start = Clock::now();
    session.RequestSync(true);
    if (!WaitIdle(session) || session.SucceededSyncs() != 2)
        throw std::runtime_error("the first device's upload failed");
    TUploadRun run{Seconds(start)};

    struct TReceived : TSessionObserver {
        size_t count = 0;
        void OnSyncFinished(TSynchronizer& synchronizer, const TSyncOutcome&) override {
            count = synchronizer.StoredCount() + synchronizer.UnchangedCount() + synchronizer.KeptCount();
        }
    } received;
    session.AddObserver(received);
    session.RequestSync(true);
    if (!WaitIdle(session) || session.SucceededSyncs() != 3)
        throw std::runtime_error("the first device's next cycle failed");
    session.RemoveObserver(received);
    run.ReceivedAfter = received.count;
    return run;
}

// Runs one manual cycle with the benchmark's timing paused around it; its seconds and the peak
// memory it added.
struct TMeasuredCycle {
    double Seconds = 0;
    double PeakMegabytes = 0;
};
TMeasuredCycle MeasureCycle(benchmark::State& state, TSession& session) {
    const double before = StartPeak();
    state.ResumeTiming();
    const auto start = Clock::now();
    session.RequestSync(true);
    WaitIdle(session);
    const double elapsed = Seconds(start);
    state.PauseTiming();
    return {elapsed, PeakSince(before)};
}

std::map<std::string, std::map<std::string, double>> lastParts;
std::map<std::string, std::vector<double>> peaks; // megabytes, by benchmark

void FirstSync(benchmark::State& state, int count, const std::string& name) {
    for (auto _ : state) {
        state.PauseTiming();
        UseFolder(NewDeviceFolder());
        TSession session;
        session.SyncAfterLogin = false;
        if (!SignIn(session, VaultEmail(count))) {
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
        const auto [elapsed, peak] = MeasureCycle(state, session);
        if (cycle.stored != static_cast<size_t>(count) || session.SucceededSyncs() != 1) {
            state.SkipWithError("the second device did not receive every credential");
            break;
        }
        state.SetIterationTime(elapsed);
        peaks[name].push_back(peak);
        state.counters["peak_mb"] = peak;
        const auto& times = cycle.times;
        lastParts[name] = {{"list", times.List},         {"encode", times.Encode}, {"server", times.Server},
                           {"transfer", times.Transfer}, {"store", times.Store},   {"done", times.Done}};
        for (const auto& [part, value] : lastParts[name])
            state.counters[part + "_ms"] = value * 1000;
        session.RemoveObserver(cycle);
        state.ResumeTiming();
    }
}

// ---- the floor of the first sync -------------------------------------------------------------

std::string SyncBody(int64_t lastSyncTime, const std::string& email) {
    TFormBody body;
    body.Add("email", email)
        .Add("masterpassword", kPassword)
        .Add("lastsynctime", std::to_string(lastSyncTime))
        .Add("param", "[]")
        .Add("secretkey", TServerConfiguration::ClientSecretKey);
    return body.Take();
}

void FirstSyncFloor(benchmark::State& state, int count, const std::string& name) {
    const std::string key(32, 'k');
    const std::string database = NewDeviceFolder() + "floor.sqlite";
    for (auto _ : state) {
        const double before = StartPeak();
        {
            // The reply, fetched by a bare client.
            const auto reply = server->Post("/api/v1/sync.php", SyncBody(0, VaultEmail(count)));
            if (!reply || reply->status != 200) {
                state.SkipWithError("no reply");
                break;
            }
            // Encrypting the values (about the size of each element) with raw EVP, one at a time.
            EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
            const size_t perElement = reply->body.size() / count;
            std::string encrypted(perElement + 32, '\0');
            // Inserting the rows with raw sqlite3, one prepared statement, one transaction.
            fs::remove(database);
            fs::copy_file(TESSARINE_TEMPLATE_DB, database);
            sqlite3* db = nullptr;
            sqlite3_open(database.c_str(), &db);
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            sqlite3_stmt* insert = nullptr;
            sqlite3_prepare_v2(db,
                               "INSERT INTO credential (uniqueid, userid, groupid, name, valuejson, "
                               "modificationtime, status) VALUES (?, 1, 1, ?, ?, ?, 0)",
                               -1, &insert, nullptr);
            for (int i = 0; i < count; ++i) {
                int length = 0;
                EVP_EncryptInit_ex(context, EVP_aes_256_ecb(), nullptr,
                                   reinterpret_cast<const unsigned char*>(key.data()), nullptr);
                EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(encrypted.data()), &length,
                                  reinterpret_cast<const unsigned char*>(reply->body.data() + i * perElement),
                                  static_cast<int>(perElement));
                const std::string id = "bench-device-" + std::to_string(i);
                sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 2, id.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 3, encrypted.data(), length, SQLITE_TRANSIENT);
                sqlite3_bind_int64(insert, 4, 1700000000 + i);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
            EVP_CIPHER_CTX_free(context);
            sqlite3_finalize(insert);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        peaks[name].push_back(PeakSince(before));
    }
}

// ---- many pending changes --------------------------------------------------------------------

std::string pendingFolder;
size_t pendingParts = 0;
size_t pendingLargest = 0;
size_t pendingBytes = 0;

void PendingUpload(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // Every run sends the same 250,000 changes again: the stored time goes back before them.
        UseFolder(pendingFolder);
        TSession session;
        session.SyncAfterLogin = false;
        session.StartLocalLogin(kPendingEmail, kPassword);
        if (!session.SignedIn()) {
            state.SkipWithError("the device cannot sign in");
            break;
        }
        TUser::StoreLastSyncTime(*Context().CurrentUser, Context().CurrentUser->CreationDate);
        struct TCycle : TSessionObserver {
            size_t sent = 0, parts = 0, largest = 0;
            std::string failure;
            void OnSyncFinished(TSynchronizer& synchronizer, const TSyncOutcome& outcome) override {
                sent = synchronizer.SentCount();
                parts = synchronizer.PartCount();
                largest = synchronizer.LargestPart();
                failure = outcome.Failure;
            }
        } cycle;
        session.AddObserver(cycle);
        const auto [elapsed, peak] = MeasureCycle(state, session);
        session.RemoveObserver(cycle);
        if (cycle.sent != static_cast<size_t>(kPending) || session.SucceededSyncs() != 1) {
            state.SkipWithError(("the pending changes did not all leave: " + cycle.failure).c_str());
            break;
        }
        state.SetIterationTime(elapsed);
        peaks["pending_upload_250000"].push_back(peak);
        pendingParts = cycle.parts;
        pendingLargest = cycle.largest;
        state.counters["peak_mb"] = peak;
        state.counters["parts"] = static_cast<double>(cycle.parts);
        state.counters["largest_mb"] = cycle.largest / 1048576.0;
        state.ResumeTiming();
    }
}

void PendingUploadFloor(benchmark::State& state) {
    httplib::Server bare;
    std::atomic<size_t> received = 0;
    bare.Post("/api/v1/sync.php", [&](const httplib::Request& request, httplib::Response& response) {
        received += request.body.size();
        response.set_content("{}", "application/json");
    });
    bare.set_payload_max_length(kServerLimit);
    const int port = bare.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { bare.listen_after_bind(); });
    const std::string key = Context().CurrentUser ? Context().CurrentUser->EncryptionKey : "";
    for (auto _ : state) {
        const double before = StartPeak();
        {
            // The rows read and decrypted with raw sqlite3 and EVP, and bodies of the same sizes
            // posted as the parts were.
            sqlite3* db = nullptr;
            sqlite3_open((pendingFolder + "tn.sqlite").c_str(), &db);
            sqlite3_stmt* select = nullptr;
            sqlite3_prepare_v2(db, "SELECT uniqueid, valuejson FROM credential", -1, &select, nullptr);
            EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
            std::string plain(4096, '\0');
            const std::string aesKey(32, 'k');
            std::string body;
            const size_t part = pendingParts ? pendingBytes / pendingParts : kServerLimit / 4;
            httplib::Client http("127.0.0.1", port);
            while (sqlite3_step(select) == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const unsigned char*>(sqlite3_column_text(select, 1));
                const int size = std::min(sqlite3_column_bytes(select, 1), 4000);
                int length = 0;
                EVP_DecryptInit_ex(context, EVP_aes_256_ecb(), nullptr,
                                   reinterpret_cast<const unsigned char*>(aesKey.data()), nullptr);
                EVP_CIPHER_CTX_set_padding(context, 0);
                EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plain.data()), &length, text,
                                  size / 16 * 16);
                body.append(plain.data(), static_cast<size_t>(length));
                if (body.size() >= part) {
                    http.Post("/api/v1/sync.php", body, "application/x-www-form-urlencoded");
                    body.clear();
                }
            }
            if (!body.empty())
                http.Post("/api/v1/sync.php", body, "application/x-www-form-urlencoded");
            EVP_CIPHER_CTX_free(context);
            sqlite3_finalize(select);
            sqlite3_close(db);
        }
        peaks["pending_upload_250000/floor"].push_back(PeakSince(before));
    }
    bare.stop();
    listener.join();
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
    const std::string body = SyncBody(0, kSmallEmail);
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
    for (const int count : {kSmallVault, kLargeVault})
        server->AddAccount(VaultEmail(count), kPassword);
    server->AddAccount(kSmallEmail, kPassword);
    server->AddAccount(kPendingEmail, kPassword);
    std::map<int, TUploadRun> uploads;
    for (const int count : {kSmallVault, kLargeVault}) {
        std::fprintf(stderr, "sending %d credentials from the first device...\n", count);
        uploads[count] = Upload(count);
    }
    // The device with many pending changes: signed in once online, then filled.
    std::fprintf(stderr, "preparing %d pending changes...\n", kPending);
    pendingFolder = NewDeviceFolder();
    UseFolder(pendingFolder);
    {
        TSession session;
        session.SyncAfterLogin = false;
        if (!SignIn(session, kPendingEmail))
            throw std::runtime_error("the pending device cannot sign in");
        FillVault(kPending, "pending-");
    }
    {
        TSQLiteDatabase database(pendingFolder + "tn.sqlite");
        const auto row = database.QueryFirstRow("SELECT SUM(LENGTH(valuejson)) AS bytes FROM credential");
        pendingBytes = static_cast<size_t>(std::stoll(row->Value("bytes")));
    }

    for (const int count : {kSmallVault, kLargeVault}) {
        const std::string name = "first_sync_" + std::to_string(count);
        benchmark::RegisterBenchmark(
            name.c_str(), [count, name](benchmark::State& state) { FirstSync(state, count, name); })
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(count > kSmallVault ? 3 : 5)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            (name + "/floor").c_str(),
            [count, name](benchmark::State& state) { FirstSyncFloor(state, count, name + "/floor"); })
            ->Iterations(1)
            ->Repetitions(count > kSmallVault ? 3 : 5)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
    }
    // Before the large upload, whose writes the server is still settling for a while after.
    benchmark::RegisterBenchmark("server_throughput", ServerThroughput)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("server_throughput/floor", ServerThroughputFloor)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("pending_upload_250000", PendingUpload)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("pending_upload_250000/floor", PendingUploadFloor)
        ->Iterations(1)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
    TSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto median = [](const std::string& name) {
        const auto found = peaks.find(name);
        return found == peaks.end() || found->second.empty() ? 0.0 : Median(found->second);
    };
    std::printf("\n");
    for (const auto& [count, run] : uploads)
        std::printf("first device sending %d credentials in one cycle: %.0f ms; its next cycle received %zu back\n",
                    count, run.Seconds * 1000, run.ReceivedAfter);
    const std::pair<int, const char*> goals[] = {
        {kSmallVault, "goal: time under 500 ms"},
        {kLargeVault, "goal: time under 1500 ms, peak under 150 MB"}};
    for (const auto& [count, goal] : goals) {
        const std::string name = "first_sync_" + std::to_string(count);
        const auto ours = reporter.medians.find(name);
        const auto floor = reporter.medians.find(name + "/floor");
        if (ours == reporter.medians.end() || floor == reporter.medians.end())
            continue;
        std::printf(
            "first sync of %d credentials to an empty device, median: ours %.0f ms, peak %.0f MB; floor "
            "%.0f ms, peak %.0f MB; ratio %.2fx; %s\n",
            count, ours->second, median(name), floor->second, median(name + "/floor"),
            ours->second / floor->second, goal);
        std::printf("  parts of the last run (ms):");
        for (const auto& [part, value] : lastParts[name])
            std::printf(" %s %.1f", part.c_str(), value * 1000);
        std::printf("\n");
    }
    const auto pending = reporter.medians.find("pending_upload_250000");
    const auto pendingFloor = reporter.medians.find("pending_upload_250000/floor");
    if (pending != reporter.medians.end() && pendingFloor != reporter.medians.end())
        std::printf(
            "upload of %d pending changes in one cycle, median: ours %.0f ms, peak %.0f MB, %zu parts, "
            "largest %.1f MB (limit 32 MB); floor %.0f ms, peak %.0f MB; ratio %.2fx\n",
            kPending, pending->second, median("pending_upload_250000"), pendingParts,
            pendingLargest / 1048576.0, pendingFloor->second, median("pending_upload_250000/floor"),
            pending->second / pendingFloor->second);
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
