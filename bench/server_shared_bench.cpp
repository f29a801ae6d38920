// The account server on PostgreSQL, beside the SQLite store measured in the same run as the floor.
// Real tessarine-server processes on loopback, and a PostgreSQL cluster of their own that flushes
// every commit (as SQLite's synchronous = FULL does):
// - small synchronisations a second (one changed credential, a recent last sync time), from four
//   client threads, each an account of its own, one connection per request: through one server
//   on PostgreSQL, through two servers on one PostgreSQL database (each thread alternating), and
//   through one server on SQLite (the floor);
// - the first synchronisation of 10,000 credentials through a PostgreSQL-backed server: the upload
//   of them all, and the download by a new computer; floor: the same through the SQLite server.
#include "Medians.h"
#include "ServerLoad.h"
#include "support/PostgresServer.h"
#include "support/ServerProcess.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kCredentials = 10000;
constexpr int kClientThreads = 4;
constexpr int kSmallRequestsPerThread = 100;
std::string SmallAccount(int thread) {
    return "small" + std::to_string(thread) + "@example.org";
}

// The servers of the run: one on SQLite, two on one PostgreSQL database.
class Servers {
public:
    static Servers& Get() {
        static Servers servers;
        return servers;
    }

    ServerProcess& SQLite() { return *sqlite_; }
    ServerProcess& Postgres(int which) { return *postgres_[which]; }

private:
    Servers() : cluster_(true) {
        const std::string database = cluster_.CreateDatabase("bench");
        // The throttle must not meet the benchmark's own requests.
        const std::vector<std::string> limits = {"--account-limit", "100000", "--address-limit", "100000"};
        sqlite_ = std::make_unique<ServerProcess>(limits);
        std::vector<std::string> shared = {"--database", database};
        shared.insert(shared.end(), limits.begin(), limits.end());
        for (auto& server : postgres_)
            server = std::make_unique<ServerProcess>(shared);
        std::vector<std::string> accounts = {"upload@example.org", "download@example.org"};
        for (int t = 0; t < kClientThreads; ++t)
            accounts.push_back(SmallAccount(t));
        for (const auto& email : accounts) {
            sqlite_->AddAccount(email, kPassword);
            postgres_[0]->AddAccount(email, kPassword);
        }
        // Each process checks each password once at full cost; afterwards its verifier cache
        // answers, as for a client that synchronises again.
        for (ServerProcess* server : {sqlite_.get(), postgres_[0].get(), postgres_[1].get()}) {
            for (const auto& email : accounts)
                server->Login(email, kPassword);
        }
        // The download account holds 10,000 credentials on both stores.
        const std::string list = ChangeList("download", kCredentials, 1700000000);
        for (ServerProcess* server : {sqlite_.get(), postgres_[0].get()})
            server->Post("/api/v1/sync.php", SyncBody("download@example.org", 0, list));
    }

    PostgresServer cluster_;
    std::unique_ptr<ServerProcess> sqlite_;
    std::unique_ptr<ServerProcess> postgres_[2];
};

// Four threads, each its own account, sending small syncs; thread t's i-th request goes to
// targets[(t + i) % targets.size()].
void SmallSyncs(benchmark::State& state, const std::vector<ServerProcess*>& targets) {
    std::atomic<int64_t> counter{1700000000};
    for (auto _ : state) {
        const int failures = RunClientThreads(kClientThreads, kSmallRequestsPerThread, [&](int t, int i) {
            const std::string param = SmallChangeList("small-" + std::to_string(i % 20), counter++);
            return Accepted(targets[(t + i) % targets.size()]->Post(
                "/api/v1/sync.php", SyncBody(SmallAccount(t), SystemUnixNow() - 5, param)));
        });
        if (failures > 0)
            state.SkipWithError("a request failed");
    }
}

void BM_SmallSyncs_OnePostgres(benchmark::State& state) {
    SmallSyncs(state, {&Servers::Get().Postgres(0)});
}
void BM_SmallSyncs_TwoPostgres(benchmark::State& state) {
    SmallSyncs(state, {&Servers::Get().Postgres(0), &Servers::Get().Postgres(1)});
}
void BM_SmallSyncs_SQLite(benchmark::State& state) {
    SmallSyncs(state, {&Servers::Get().SQLite()});
}

// Uploads 10,000 new credentials (new identifiers every iteration) in one request.
void Upload(benchmark::State& state, ServerProcess& server) {
    static std::map<ServerProcess*, int> rounds;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string body =
            SyncBody("upload@example.org", SystemUnixNow(),
                     ChangeList("up" + std::to_string(rounds[&server]++), kCredentials, 1700000000));
        state.ResumeTiming();
        const auto result = server.Post("/api/v1/sync.php", body);
        if (!result || result->body.find("\"successful\":1") == std::string::npos)
            state.SkipWithError("the upload failed");
    }
}
void BM_Upload_Postgres(benchmark::State& state) {
    Upload(state, Servers::Get().Postgres(0));
}
void BM_Upload_SQLite(benchmark::State& state) {
    Upload(state, Servers::Get().SQLite());
}

// A new computer's first synchronisation: everything since the account began.
void Download(benchmark::State& state, ServerProcess& server) {
    const std::string body = SyncBody("download@example.org", 0, "[]");
    for (auto _ : state) {
        const auto result = server.Post("/api/v1/sync.php", body);
        if (!result || result->body.size() < kCredentials * 100)
            state.SkipWithError("the download failed");
    }
}
void BM_Download_Postgres(benchmark::State& state) {
    Download(state, Servers::Get().Postgres(1));
}
void BM_Download_SQLite(benchmark::State& state) {
    Download(state, Servers::Get().SQLite());
}

#define TIMED(name, iterations)                                                                              \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations)->Repetitions(5)
TIMED(BM_SmallSyncs_SQLite, 1);
TIMED(BM_SmallSyncs_OnePostgres, 1);
TIMED(BM_SmallSyncs_TwoPostgres, 1);
TIMED(BM_Upload_SQLite, 1);
TIMED(BM_Upload_Postgres, 1);
TIMED(BM_Download_SQLite, 1);
TIMED(BM_Download_Postgres, 1);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TMedianReporter reporter(TMedianReporter::Time::Real);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nmedian real time; floor: the same through the server on SQLite; ratio = ours / floor in "
                "time per request\n");
    PrintSummaryHeading();
    const double requests = kClientThreads * kSmallRequestsPerThread;
    const auto floor = reporter.Median("BM_SmallSyncs_SQLite");
    const std::pair<const char*, const char*> small[] = {
        {"BM_SmallSyncs_OnePostgres", "small syncs, one server on PostgreSQL (requests/s)"},
        {"BM_SmallSyncs_TwoPostgres", "small syncs, two servers on PostgreSQL (requests/s)"},
    };
    for (const auto& [name, title] : small) {
        const auto ours = reporter.Median(name);
        if (ours && floor)
            PrintSummaryRow(title, requests / (*ours / 1000), requests / (*floor / 1000), *ours / *floor, 0);
    }
    const std::pair<const char*, const char*> large[] = {
        {"Upload", "first sync of 10,000 on PostgreSQL: upload (ms)"},
        {"Download", "first sync of 10,000 on PostgreSQL: download (ms)"},
    };
    for (const auto& [name, title] : large) {
        const auto ours = reporter.Median(std::string("BM_") + name + "_Postgres");
        const auto sqlite = reporter.Median(std::string("BM_") + name + "_SQLite");
        if (ours && sqlite)
            PrintSummaryRow(title, *ours, *sqlite, *ours / *sqlite, 1);
    }
    return 0;
}
