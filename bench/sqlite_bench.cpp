// Listing a vault through the data layer: QueryRows of one group's credentials (10,000 and
// 100,000 rows of the installed credential table), beside raw sqlite3 stepping the same
// statement and copying every non-NULL column's text into a vector per row. The summary prints
// our time per listing, the floor and the ratio.
#include "base/SQLiteDatabase.h"

#include "support/TemporaryFolder.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Both paths run this statement with userid and groupid bound to 1, and every row Vault inserts
// has user 1, group 1 and status 0, so a listing returns the whole table.
const std::string kListing = "SELECT * FROM credential WHERE userid=? AND groupid=? AND status=0";

// db is declared after folder, so it is destroyed first and the database closes while its folder
// still exists.
struct TVault {
    TemporaryFolder folder;
    std::unique_ptr<TSQLiteDatabase> db;
};

// One database per size, filled once: user 1, group 1, encrypted-looking values of ~300 bytes.
TSQLiteDatabase& Vault(int rows) {
    // Keyed by row count and static, so each size is built once and shared by all three
    // benchmarks; Vault is called before each timing loop, so filling is never timed.
    static std::map<int, std::unique_ptr<TVault>> vaults;
    auto& vault = vaults[rows];
    if (!vault) {
        vault = std::make_unique<TVault>();
        const std::string path = vault->folder.File("tn.sqlite");
        // The installed template supplies the credential table's schema.
        std::filesystem::copy_file(TESSARINE_TEMPLATE_DB, path);
        vault->db = std::make_unique<TSQLiteDatabase>(path);
        const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";
        // A fixed seed gives the same values on every run, so the sizes are comparable between
        // runs.
        std::mt19937 random(7);
        // One transaction for all inserts, committed once the loop ends; without it each insert
        // would commit by itself.
        TSQLiteTransaction transaction(*vault->db);
        for (int i = 0; i < rows; ++i) {
            // Lengths run from 280 to 319 characters, since random() % 40 gives 0 to 39.
            std::string value(280 + random() % 40, ' ');
            for (char& c : value)
                c = alphabet[random() % alphabet.size()];
            // The time suffix makes each uniqueid distinct, one second apart per row.
            vault->db->Execute("INSERT INTO credential (uniqueid, userid, groupid, name, valuejson, "
                               "modificationtime, status) VALUES (?, ?, ?, ?, ?, ?, ?)",
                               {"DEVICE123456-someone@example.com-" + std::to_string(1767225600 + i),
                                int64_t{1}, int64_t{1}, "Credential " + std::to_string(i), value,
                                int64_t{1767225600 + i}, int64_t{0}});
        }
        transaction.Commit();
    }
    return *vault->db;
}

void SetRows(benchmark::State& state) {
    // Reports rows per second: 3 iterations of 10,000 rows count as 30,000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_QueryRows(benchmark::State& state) {
    TSQLiteDatabase& db = Vault(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto rows = db.QueryRows(kListing, {int64_t{1}, int64_t{1}});
        // Keeps the listing from being discarded as unused.
        benchmark::DoNotOptimize(rows.data());
    }
    SetRows(state);
}

void BM_Query(benchmark::State& state) {
    TSQLiteDatabase& db = Vault(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto table = db.Query(kListing, {int64_t{1}, int64_t{1}});
        benchmark::DoNotOptimize(table.get());
    }
    SetRows(state);
}

// The floor: the same statement on the same connection, each row's texts copied once.
void BM_RawSQLiteFloor(benchmark::State& state) {
    // The floor uses the data layer's own connection, so both paths read the same database file on
    // the same connection.
    sqlite3* db = Vault(static_cast<int>(state.range(0))).Handle();
    for (auto _ : state) {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* statement = nullptr;
        // The statement is prepared inside the loop, so its compilation counts in each listing.
        sqlite3_prepare_v2(db, kListing.c_str(), -1, &statement, nullptr);
        sqlite3_bind_int64(statement, 1, 1);
        sqlite3_bind_int64(statement, 2, 1);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const int columns = sqlite3_column_count(statement);
            std::vector<std::string> row;
            row.reserve(columns);
            for (int i = 0; i < columns; ++i) {
                // A NULL column gives a null pointer and is skipped, so a row can hold fewer
                // strings than there are columns.
                if (const auto* text = sqlite3_column_text(statement, i))
                    row.emplace_back(reinterpret_cast<const char*>(text),
                                     static_cast<size_t>(sqlite3_column_bytes(statement, i)));
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        benchmark::DoNotOptimize(rows.data());
    }
    SetRows(state);
}

// Each Arg becomes state.range(0), the row count passed to Vault.
BENCHMARK(BM_QueryRows)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Query)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSQLiteFloor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Keeps the console output and remembers each run's time per iteration for the summary.
class TSummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Only plain iteration runs are kept; aggregates are ignored, and a later repetition
            // overwrites an earlier one under the same name, such as "BM_QueryRows/10000".
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds[run.benchmark_name()] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* rows : {"10000", "100000"}) {
        const auto ours = reporter.seconds.find(std::string("BM_QueryRows/") + rows);
        const auto floor = reporter.seconds.find(std::string("BM_RawSQLiteFloor/") + rows);
        // Sizes missing from the run, for instance excluded by a filter, are skipped, as is a zero
        // floor that would divide by zero.
        if (ours == reporter.seconds.end() || floor == reporter.seconds.end() || floor->second <= 0)
            continue;
        // Times are printed in milliseconds; 12 ms against a floor of 8 ms prints ratio 1.50.
        std::printf("QueryRows of %s rows: %.2f ms, raw sqlite3 floor %.2f ms, ratio %.2f\n", rows,
                    ours->second * 1e3, floor->second * 1e3, ours->second / floor->second);
    }
    benchmark::Shutdown();
    return 0;
}
