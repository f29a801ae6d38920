// The form encoder on a 2 MB body beside libcurl's curl_easy_escape on the same bytes. The body
// is what a large synchronisation sends: a change list of credentials as JSON text, in which
// quotes, colons, braces and slashes must all be escaped.

#include "net/FormEncoding.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace {

// Builds a JSON array of credential records until it holds at least 2u << 20 = 2,097,152 bytes, so
// the last record overshoots that size. The fixed seed 7 gives the same body on every run, so
// figures from separate runs compare the same bytes.
std::string Body() {
    std::mt19937 random(7);
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&*";
    std::string body = "[";
    for (int i = 0; body.size() < (2u << 20); ++i) {
        std::string password;
        // sizeof letters counts the terminating NUL, so subtracting one keeps every index on a
        // printable character.
        for (int j = 0; j < 16; ++j)
            password += letters[random() % (sizeof letters - 1)];
        body += R"({"uniqueid":"001A2B3C4D5E-user@example.com-)" + std::to_string(1700000000 + i) +
                R"(","groupid":1,"valuejson":[{"name":"Site )" + std::to_string(i) +
                R"("},{"username":"user@example.com"},{"password":")" + password +
                R"("},{"url":"https:\/\/www.example.com\/login"},{"notes":"first pet Rex, city Oslo"}],)"
                R"("modificationtime":1700000000,"status":0},)";
    }
    // Every record ends with a comma, so the last comma is overwritten with the closing bracket
    // rather than followed by it.
    body.back() = ']';
    return body;
}

// Built on the first call and then shared by both benchmarks and main; that first call comes
// before a timing loop starts, so generating the body is never timed.
const std::string& TheBody() {
    static const std::string body = Body();
    return body;
}

void FormEncoder(benchmark::State& state) {
    const std::string& body = TheBody();
    for (auto _ : state) {
        std::string encoded = TFormBody::Encode(body);
        benchmark::DoNotOptimize(encoded.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

void CurlEscape(benchmark::State& state) {
    const std::string& body = TheBody();
    CURL* curl = curl_easy_init();
    for (auto _ : state) {
        char* escaped = curl_easy_escape(curl, body.data(), static_cast<int>(body.size()));
        benchmark::DoNotOptimize(escaped);
        curl_free(escaped);
    }
    curl_easy_cleanup(curl);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

// Only the aggregates of the five repetitions are reported; main later looks up the median under
// the exact name given here.
BENCHMARK(FormEncoder)
    ->Name("form_encode_2MB")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(CurlEscape)
    ->Name("form_encode_2MB/floor")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Keeps the median of each benchmark for the summary.
class TSummaryReporter : public benchmark::ConsoleReporter {
public:
    // Only median aggregates are stored, keyed by the name set with ->Name(); console output then
    // proceeds as usual.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median")
                medians[run.run_name.function_name] = {run.GetAdjustedCPUTime(), run.GetAdjustedRealTime()};
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::pair<double, double>> medians; // processor and real time, ms
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    TSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.medians.find("form_encode_2MB");
    const auto floor = reporter.medians.find("form_encode_2MB/floor");
    // Both medians must be present; if a filter ran only one benchmark, nothing is printed. The
    // ratio divides processor times: for example, 6 ms against 4 ms prints 1.50x, which is above
    // the goal.
    if (ours != reporter.medians.end() && floor != reporter.medians.end())
        std::printf(
            "\nform encoder on %.1f MB, median processor time (real time in brackets):\n"
            "ours %.2f ms (%.2f), curl_easy_escape (floor) %.2f ms (%.2f), ratio %.2fx; goal: below 1x\n",
            TheBody().size() / 1048576.0, ours->second.first, ours->second.second, floor->second.first,
            floor->second.second, ours->second.first / floor->second.first);
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
