// Listing credentials: our figure beside a floor measured in the same run. The floor does the
// least work the listing cannot avoid: the same SELECT through raw sqlite3, the program's base-64
// text decoded and the blocks decrypted with raw EVP, and the decrypted texts parsed by RapidJSON.
//
// Data: tn.sqlite with 100,000 credentials over five accounts and seven groups, one group of one
// account holding 10,000 of them; big.sqlite with 100,000 credentials in one group. The values of
// each credential are about 200 bytes of JSON, encrypted with the real encryptor.
//
// `records_bench --peak-rss FOLDER` (run by the benchmark itself) lists the 100,000 credentials of
// big.sqlite in a fresh process and reports its peak resident memory.

#include "BenchAccounts.h"
#include "ChildProcess.h"
#include "base/SQLiteDatabase.h"
#include "model/Credential.h"
#include "model/CredentialGroup.h"
#include "model/User.h"
#include "security/Converter.h"
#include "security/Encryptor.h"
#include "session/ApplicationContext.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <rapidjson/document.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <unistd.h>
#include <unordered_set>
#include <variant>

namespace fs = std::filesystem;

namespace {

// The target user and group: every tenth row of tn.sqlite gets this pair, 10,000 of the 100,000,
// and Fill gives it to no other row.
constexpr int32_t TargetUser = 1;
constexpr int32_t TargetGroup = 1;
// big.sqlite gives every row this user and group, so one group holds all 100,000; user 9 lies
// outside the 1 to 5 drawn for tn.sqlite, so this pair never occurs there.
constexpr int32_t BigUser = 9;
constexpr int32_t BigGroup = 3;
// Row i gets modificationtime BaseTime + i, so the times are distinct and rise in insertion order.
constexpr int64_t BaseTime = 1700000000;
// Bound into the LIKE pattern, so a search matches only the names holding the digit 5.
const char* const SearchText = "5";

// The temporary folder, ending in a slash, set by Prepare; the schemas and both databases are
// copied into it, and main removes it at the end.
std::string ProgramFolder;
int64_t ModifiedSince = 0; // the time from which exactly 10,000 of the target user's rows changed

// About 200 bytes of values JSON, written as the program writes it.
std::string ValuesJson(std::mt19937& random, int index, std::string& name) {
    // sizeof letters - 1 leaves out the terminating null, so each password character is one of the
    // listed symbols.
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&*";
    std::string password;
    for (int i = 0; i < 16; ++i)
        password += letters[random() % (sizeof letters - 1)];
    // Sets the caller's name to the same "Site N" text the JSON carries, so the plain name column
    // matches the encrypted values.
    name = "Site " + std::to_string(random() % 100000);
    return R"([{"name":")" + name + R"("},{"username":"user)" + std::to_string(index) +
           R"(@example.com"},{"password":")" + password + R"("},{"url":"https:\/\/www.example)" +
           std::to_string(index) +
           R"(.com\/login"},{"notes":"Security questions: first pet Rex, city Oslo"}])";
}

// The fixed seed makes both databases the same on every run, because each row draws user, group,
// values and view count in a fixed order. All inserts share one transaction that is committed at
// the end.
void Fill(TSQLiteDatabase& database, int count, bool oneGroup) {
    std::mt19937 random(42);
    TSQLiteTransaction transaction(database);
    int targetRows = 0;
    for (int i = 0; i < count; ++i) {
        int32_t user = BigUser, group = BigGroup;
        if (!oneGroup) {
            // Every tenth row belongs to the target group; the rest spread over the other pairs.
            if (i % 10 == 0) {
                user = TargetUser;
                group = TargetGroup;
                ++targetRows;
            } else {
                // Draws again until the pair differs from the target pair, so the target group
                // holds exactly the rows whose i divides by 10; any other pair may come up any
                // number of times.
                do {
                    user = 1 + static_cast<int32_t>(random() % 5);
                    group = 1 + static_cast<int32_t>(random() % 7);
                } while (user == TargetUser && group == TargetGroup);
            }
        }
        std::string name;
        // Encrypted with the owner's key, which is the key the listing and the floor later use to
        // decrypt that user's rows.
        const std::string values = TEncryptor::Encrypt(ValuesJson(random, i, name), KeyOf(user));
        // The unique id joins the user and the row's time, so it differs for every row.
        database.Execute(
            "INSERT INTO credential (uniqueid, userid, groupid, name, valuejson, modificationtime, "
            "status) VALUES (?, ?, ?, ?, ?, ?, ?)",
            {"001A2B3C4D5E-user" + std::to_string(user) + "@example.com-" + std::to_string(BaseTime + i),
             int64_t{user}, int64_t{group}, name, values, BaseTime + i, int64_t{0}});
        // Every seventh row gets a view count from 0 to 49, so ordering by viewcount has both ties
        // and non-zero values to sort; last_insert_rowid() is the row just inserted on this
        // connection.
        if (i % 7 == 0)
            database.Execute("UPDATE credential SET viewcount=? WHERE rowid=last_insert_rowid()",
                             {static_cast<int64_t>(random() % 50)});
    }
    transaction.Commit();
}

// Builds the working folder from the template database and the schemas, fills both databases and
// sets ModifiedSince; main calls it once, after benchmark::Initialize and before any benchmark
// runs.
void Prepare() {
    // mkdtemp replaces the X characters in place, so pattern then holds the real folder name.
    char pattern[] = "/tmp/tessarine-bench-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("cannot create a temporary folder");
    ProgramFolder = std::string(pattern) + "/";
    fs::copy(fs::path(TESSARINE_PROGRAM_DIR) / "schemas", ProgramFolder + "schemas",
             fs::copy_options::recursive);
    fs::copy_file(TESSARINE_TEMPLATE_DB, ProgramFolder + "tn.sqlite");
    fs::copy_file(TESSARINE_TEMPLATE_DB, ProgramFolder + "big.sqlite");
    Context().SetFolders(ProgramFolder);

    std::fprintf(stderr, "filling 2 x 100,000 credentials...\n");
    {
        // big.sqlite is filled through a connection of its own, which closes at the end of this
        // block, before the context opens its database.
        TSQLiteDatabase big(ProgramFolder + "big.sqlite");
        Fill(big, 100000, true);
    }
    Context().OpenDatabase();
    Fill(*Context().Database, 100000, false);
    // Newest first, offset 9999 picks the target user's 10,000th newest row in any group; since
    // the times are distinct, exactly 10,000 of that user's rows have that time or a later one.
    const auto row =
        Context().Database->QueryFirstRow("SELECT modificationtime FROM credential WHERE userid=? ORDER BY "
                                          "modificationtime DESC LIMIT 1 OFFSET 9999",
                                          {int64_t{TargetUser}});
    ModifiedSince = std::stoll(row->Value("modificationtime"));
}

// ---- the floor ----------------------------------------------------------------------------

using TDocument = rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>,
                                             rapidjson::MemoryPoolAllocator<>>;

// The least work a listing cannot avoid, done directly; after construction it holds only the
// lookup table, so one const instance serves every benchmark.
struct TFloor {
    // Holds each byte's index in the alphabet below, or -1 for any byte outside it.
    std::array<int8_t, 256> values{};
    TFloor() {
        values.fill(-1);
        const char* alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";
        for (int i = 0; i < 64; ++i)
            values[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    }

    // Decodes six bits per character and stops at the first byte outside the alphabet. Four
    // characters give 24 bits and so three bytes: a byte comes out after the second, third and
    // fourth characters, and any leftover bits wait in the accumulator. out needs room for length
    // * 3 / 4 bytes.
    size_t Decode(const unsigned char* text, int length, unsigned char* out) const {
        uint32_t accumulator = 0;
        int bits = 0;
        size_t produced = 0;
        for (int i = 0; i < length; ++i) {
            const int value = values[text[i]];
            if (value < 0)
                break;
            accumulator = (accumulator << 6) | static_cast<uint32_t>(value);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out[produced++] = static_cast<unsigned char>(accumulator >> bits);
                // Keeps only the bits not yet written out, at most 6, so after the next shift the
                // accumulator holds at most 12 bits.
                accumulator &= (1u << bits) - 1;
            }
        }
        return produced;
    }

    // Runs the statement and does the unavoidable work per row; returns the rows handled.
    int64_t Run(sqlite3* db, const std::string& sql,
                const std::vector<std::variant<int64_t, std::string>>& params,
                const std::string& keyText) const {
        // The key is the first 32 bytes of keyText, zero-filled when the text is shorter, since
        // AES-256 takes exactly 32 bytes.
        unsigned char key[32] = {};
        std::memcpy(key, keyText.data(), std::min<size_t>(32, keyText.size()));
        // One context decrypts every row: ECB carries no state from block to block, and with
        // padding off each update returns whole blocks only.
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_DecryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr);
        EVP_CIPHER_CTX_set_padding(ctx, 0);

        sqlite3_stmt* statement = nullptr;
        // Parameters bind in order to the statement's placeholders, so params must follow the
        // order of the ? signs in sql; SQLITE_STATIC needs the strings in params to outlive the
        // steps, which holds because the statement is finalised before Run returns.
        sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
        for (size_t i = 0; i < params.size(); ++i) {
            if (const auto* number = std::get_if<int64_t>(&params[i]))
                sqlite3_bind_int64(statement, static_cast<int>(i + 1), *number);
            else {
                const auto& text = std::get<std::string>(params[i]);
                sqlite3_bind_text(statement, static_cast<int>(i + 1), text.data(),
                                  static_cast<int>(text.size()), SQLITE_STATIC);
            }
        }
        // valueColumn ends as the column named valuejson, or column 0 if no column has that name.
        const int columns = sqlite3_column_count(statement);
        int valueColumn = 0;
        for (int i = 0; i < columns; ++i) {
            if (std::string_view(sqlite3_column_name(statement, i)) == "valuejson")
                valueColumn = i;
        }
        std::vector<unsigned char> frame, plain;
        std::vector<char> valueBuffer(16384), stackBuffer(16384);
        int64_t rows = 0, sink = 0;
        // The byte count of every other column is read so that sqlite produces those columns, as
        // the listing must; sink keeps the compiler from dropping that work.
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int i = 0; i < columns; ++i) {
                if (i != valueColumn)
                    sink += sqlite3_column_bytes(statement, i);
            }
            const auto* text = sqlite3_column_text(statement, valueColumn);
            const int length = sqlite3_column_bytes(statement, valueColumn);
            // Decoding gives fewer bytes than the text has characters, so length bytes are always
            // enough for Decode.
            frame.resize(static_cast<size_t>(length));
            const size_t size = Decode(text, length, frame.data());
            plain.resize(size);
            int outLength = 0;
            // Skips the first four decoded bytes and decrypts the rest as whole AES blocks; with
            // padding off, any partial block at the end stays inside the cipher context and is
            // never returned.
            EVP_DecryptUpdate(ctx, plain.data(), &outLength, frame.data() + 4, static_cast<int>(size - 4));
            size_t end = static_cast<size_t>(outLength);
            // Cuts trailing bytes of value 32 or less, spaces and control bytes that fill out the
            // last block, so the parser gets only the JSON text.
            while (end > 0 && plain[end - 1] <= 32)
                --end;
            // The document and its parse stack live in buffers reused for every row.
            rapidjson::MemoryPoolAllocator<> valueAllocator(valueBuffer.data(), valueBuffer.size());
            rapidjson::MemoryPoolAllocator<> stackAllocator(stackBuffer.data(), stackBuffer.size());
            // 1024 is the parse stack's capacity; both allocators draw first on the reused
            // buffers, so a document of about 200 bytes fits without further allocation.
            TDocument document(&valueAllocator, 1024, &stackAllocator);
            document.Parse(reinterpret_cast<const char*>(plain.data()), end);
            // The array's length goes into sink so the parse cannot be optimised away.
            sink += document.IsArray() ? document.Size() : 0;
            ++rows;
        }
        sqlite3_finalize(statement);
        EVP_CIPHER_CTX_free(ctx);
        benchmark::DoNotOptimize(sink);
        return rows;
    }
};

// Built once at namespace scope, so the table is ready before main runs.
const TFloor Floor;

// Builds the statement the floor runs for a listing: order 0 sorts by lowercased name, 1 by view
// count descending, and any other value leaves the order to sqlite. The search placeholder comes
// between the user's and the group's, and BM_ListForGroupFloor pushes its parameters in that same
// order.
std::string ListSql(int order, bool search) {
    std::string sql = "SELECT * FROM credential WHERE userid=?";
    if (search)
        sql += " AND name LIKE '%' || ? || '%'";
    sql += " AND groupid=? AND status=0";
    if (order == 0)
        sql += " ORDER BY LOWER(name)";
    else if (order == 1)
        sql += " ORDER BY viewcount DESC";
    return sql;
}

// ---- benchmarks ---------------------------------------------------------------------------

// The database the context does not hold at the moment.
std::unique_ptr<TSQLiteDatabase> Spare;
// False while the context holds the database Prepare opened and Spare holds big.sqlite; Use keeps
// it in step with every swap.
bool BigInUse = false;

// Swaps the two connections only when the wanted database changes, so benchmarks in a row on the
// same data pay nothing; Spare must be set before the first call.
void Use(bool big) {
    if (big != BigInUse) {
        std::swap(Context().Database, Spare);
        BigInUse = big;
    }
}

// range(0) is the order and range(1) the search flag, as RegisterAll registers them; the rows
// counter reports the size of the last iteration's list.
void BM_ListForGroup(benchmark::State& state, bool big) {
    Use(big);
    const int order = static_cast<int>(state.range(0));
    const bool search = state.range(1) != 0;
    const auto user = MakeUser(big ? BigUser : TargetUser);
    const auto group = TCredentialGroup::FindById(big ? BigGroup : TargetGroup);
    size_t rows = 0;
    for (auto _ : state) {
        auto list = TCredential::ListForGroup(*user, *group, order, search ? SearchText : "");
        rows = list.size();
        benchmark::DoNotOptimize(list.data());
        // Releasing the list is the caller's later work, not the listing's.
        state.PauseTiming();
        list.clear();
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_ListForGroupFloor(benchmark::State& state, bool big) {
    Use(big);
    const int order = static_cast<int>(state.range(0));
    const bool search = state.range(1) != 0;
    // The user also picks the key passed to the floor, the key Fill encrypted that user's rows
    // with.
    const int32_t user = big ? BigUser : TargetUser;
    std::vector<std::variant<int64_t, std::string>> params{int64_t{user}};
    if (search)
        params.emplace_back(std::string(SearchText));
    params.emplace_back(int64_t{big ? BigGroup : TargetGroup});
    int64_t rows = 0;
    for (auto _ : state)
        rows = Floor.Run(Context().Database->Handle(), ListSql(order, search), params, KeyOf(user));
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_ListModifiedSince(benchmark::State& state) {
    Use(false);
    const auto user = MakeUser(TargetUser);
    size_t rows = 0;
    for (auto _ : state) {
        auto list = TCredential::ListModifiedSince(*user, TConverter::UnixToDateTime(ModifiedSince));
        rows = list.size();
        benchmark::DoNotOptimize(list.data());
        state.PauseTiming();
        list.clear();
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// Reads the same rows as ListModifiedSince, in no set order, through the floor.
void BM_ListModifiedSinceFloor(benchmark::State& state) {
    Use(false);
    int64_t rows = 0;
    for (auto _ : state)
        rows = Floor.Run(Context().Database->Handle(),
                         "SELECT * FROM credential WHERE userid=? AND modificationtime >= ?",
                         {int64_t{TargetUser}, ModifiedSince}, KeyOf(TargetUser));
    state.counters["rows"] = static_cast<double>(rows);
}

// The change list as a synchronisation reads it: pages of a thousand rows in time order, every
// row decrypted. The floor is the one query over the same rows with raw sqlite3 and decryption.
void BM_ChangesSince(benchmark::State& state) {
    Use(false);
    const auto user = MakeUser(TargetUser);
    size_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        // The first page starts before every possible time; each later page starts after the time
        // and row id of the last row read.
        std::pair<int64_t, int64_t> after{std::numeric_limits<int64_t>::min(), 0};
        for (;;) {
            const auto page =
                TCredential::ChangesSince(*user, TConverter::UnixToDateTime(ModifiedSince), after, 1000);
            rows += page.size();
            // A short page is the last; when the rows fill whole pages, as 10,000 rows do, one
            // more call returns an empty page and ends the loop.
            if (page.size() < 1000)
                break;
            after = {page.back().ModificationTime, page.back().RowId};
        }
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// Each figure is the fastest of several repetitions: on a shared machine the slower ones measure
// the neighbours.
void Measure(benchmark::internal::Benchmark* b) {
    // Five repetitions, shown only as aggregates, among them a custom min statistic that
    // TSummaryReporter picks out by that name.
    b->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ComputeStatistics(
            "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->DisplayAggregatesOnly(true);
}

void RegisterAll() {
    // Registers ours and the floor for each database, each with six argument pairs: orders 0, 1
    // and 2, each with search off and on.
    for (const bool big : {false, true}) {
        const std::string suffix = big ? "/100k" : "/10k";
        auto* ours = benchmark::RegisterBenchmark(("ListForGroup" + suffix).c_str(), BM_ListForGroup, big);
        auto* floor = benchmark::RegisterBenchmark(("ListForGroup" + suffix + "/floor").c_str(),
                                                   BM_ListForGroupFloor, big);
        for (auto* b : {ours, floor}) {
            Measure(b->ArgNames({"order", "search"}));
            for (const int order : {0, 1, 2})
                for (const int search : {0, 1})
                    b->Args({order, search});
        }
    }
    Measure(benchmark::RegisterBenchmark("ListModifiedSince/10k", BM_ListModifiedSince));
    Measure(benchmark::RegisterBenchmark("ListModifiedSince/10k/floor", BM_ListModifiedSinceFloor));
    Measure(benchmark::RegisterBenchmark("ChangesSince/10k", BM_ChangesSince));
    // The change list's floor reuses the ListModifiedSince floor: one query over the same rows.
    Measure(benchmark::RegisterBenchmark("ChangesSince/10k/floor", BM_ListModifiedSinceFloor));
}

// Keeps each run's times so that the summary can set ours beside the floor. The summary compares
// processor time: the machine is shared, and waiting for it is neither ours nor the floor's.
class TSummaryReporter : public benchmark::ConsoleReporter {
public:
    // Prints the usual console table first, then keeps the processor and real time of each min
    // aggregate under its run name, in milliseconds.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min")
                times[run.run_name.str()] = {run.GetAdjustedCPUTime(), run.GetAdjustedRealTime()};
        }
    }
    // A map ordered by run name, so main prints the summary in name order.
    std::map<std::string, std::pair<double, double>> times;
};

// The peak resident memory of a fresh process that lists the 100,000 credentials of one group.
int PeakRssChild(const std::string& folder) {
    // Runs in a process of its own, so the 200,000 rows Prepare wrote in the parent do not raise
    // its peak; it opens big.sqlite directly.
    Context().SetFolders(folder);
    Context().Database = std::make_unique<TSQLiteDatabase>(folder + "big.sqlite");
    const auto user = MakeUser(BigUser);
    const auto group = TCredentialGroup::FindById(BigGroup);
    // VmHWM is the process's peak resident memory in kB as Linux reports it; the peak is read both
    // before and after the listing.
    const long before = StatusKb("VmHWM");
    const auto list = TCredential::ListForGroup(*user, *group, 0, "");
    // Prints the row count, the peak before and the peak after on one line; ReportPeakRss reads
    // exactly this format, so the two must change together.
    std::printf("%zu %ld %ld\n", list.size(), before, StatusKb("VmHWM"));
    return 0;
}

void ReportPeakRss() {
    // Runs this program again with the two arguments main checks for, pointing it at the filled
    // folder.
    const std::string output = RunSelf({"--peak-rss", ProgramFolder});
    size_t rows = 0;
    long before = 0, peak = 0;
    // Output without three numbers, such as from a child that failed, is reported as not measured.
    if (std::sscanf(output.c_str(), "%zu %ld %ld", &rows, &before, &peak) != 3) {
        std::printf("peak resident memory: not measured\n");
        return;
    }
    std::printf(
        "peak resident memory listing %zu credentials: %.1f MB (%.1f MB before the listing); goal 150 MB\n",
        rows, peak / 1024.0, before / 1024.0);
}

} // namespace

int main(int argc, char** argv) {
    // Checked before benchmark::Initialize, so the child neither parses benchmark flags nor fills
    // databases.
    if (argc == 3 && std::string_view(argv[1]) == "--peak-rss")
        return PeakRssChild(argv[2]);

    benchmark::Initialize(&argc, argv);
    Prepare();
    // Spare must exist before any benchmark runs, since Use swaps it into the context.
    Spare = std::make_unique<TSQLiteDatabase>(ProgramFolder + "big.sqlite");
    RegisterAll();
    TSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nprocessor time per call, fastest of 5 (real time in brackets)\n%-48s %20s %20s %7s\n",
                "figure", "ours ms", "floor ms", "ratio");
    // Pairs each figure without /floor with its floor by inserting /floor after the second slash,
    // or at the end when there is none: ListForGroup/10k/order:0/search:1 looks up
    // ListForGroup/10k/floor/order:0/search:1. A figure with no floor entry is skipped.
    for (const auto& [name, time] : reporter.times) {
        if (name.find("/floor") != std::string::npos)
            continue;
        std::string floorName = name;
        const size_t slash = name.find('/', name.find('/') + 1);
        floorName.insert(slash == std::string::npos ? name.size() : slash, "/floor");
        const auto floor = reporter.times.find(floorName);
        if (floor == reporter.times.end())
            continue;
        const auto& [floorCpu, floorReal] = floor->second;
        // The ratio is our processor time over the floor's, so the target line below asks for
        // 2.00x or less.
        std::printf("%-48s %9.1f (%8.1f) %9.1f (%8.1f) %6.2fx\n", name.c_str(), time.first, time.second,
                    floorCpu, floorReal, time.first / floorCpu);
    }
    std::printf("target: within 2x of the floor; 100,000 credentials of one group under 200 ms\n");
    ReportPeakRss();

    // Puts the first database back in the context so that Spare holds big.sqlite when it is
    // released, before the context is reset and the folder removed.
    Use(false);
    Spare.reset();
    Context().Reset();
    std::error_code ignored;
    fs::remove_all(ProgramFolder, ignored);
    benchmark::Shutdown();
    return 0;
}
