// Decode and Encode of a vault-sized JSON document (10,000 credential objects, about 2 MB),
// beside RapidJSON on the same text in the same run. Each figure includes releasing what was
// built (our tree, RapidJSON's document or string buffer).
#include "BenchRandom.h"
#include "Medians.h"
#include "base/JSON.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kCredentials = 10000;

const char* const kSites[] = {"Bank",        "Mail",        "Zürich Versicherung", "Shop",   "Forum",
                              "Café Müller", "Cloud Drive", "東京 Station",        "Travel", "Health Portal",
                              "Game",        "Router"};
const char* const kUsers[] = {"alice", "bob", "carol.smith", "josé", "dmitri", "zoë_k", "admin", "ren"};
const char* const kDomains[] = {"example.com", "mail.example.org", "bank.example.net", "shop.example.uk"};
// Four of the nine entries are empty, and MakeDocument omits the notes member when it picks one of
// them, so records differ in member count. The rest bring in backslashes, newlines, tabs, quotes
// and multi-byte UTF-8.
const char* const kNotes[] = {
    "",
    "",
    "",
    "",
    "PIN changed in March; security question: first pet",
    "Shared with the family. Ask before changing!",
    "Recovery codes: 1234-5678, 8765-4321 \\ keep offline",
    "Läuft über den Firmen-Account – nicht löschen 🔒",
    "Line one\nLine two\twith a tab and a \"quote\"",
};

std::string Password(TBenchRandom& random) {
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789!@#$%&*/+-=?";
    std::string password;
    // Lengths run from 10 to 23 characters (10 plus 0 to 13); sizeof kAlphabet - 1 leaves out the
    // terminating NUL.
    const int length = 10 + static_cast<int>(random.Next() % 14);
    for (int i = 0; i < length; ++i)
        password += kAlphabet[random.Next() % (sizeof kAlphabet - 1)];
    return password;
}

// The text as the writer of this project produces it (slashes escaped, no blanks).
std::string Escape(const std::string& text) {
    // Only five characters are rewritten. They are all the quotes, backslashes, controls and
    // slashes the generated fields can contain, so every other byte is copied unchanged, including
    // each byte of multi-byte UTF-8.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string MakeDocument() {
    // The fixed seed yields the same document on every run, so both libraries and successive runs
    // read identical text.
    TBenchRandom random(0x2545F4914F6CDD1DULL);
    std::string text = "[";
    for (int i = 0; i < kCredentials; ++i) {
        const std::string user = random.Pick(kUsers);
        const std::string domain = random.Pick(kDomains);
        // One time value serves both the uniqueid suffix and modificationtime, so the two stay
        // equal within a record.
        const long long time = 1767225600LL + random.Next() % 40000000;
        char id[64];
        // At least twelve uppercase hex digits, zero-padded; the 64-byte buffer leaves ample room
        // for a wider value.
        std::snprintf(id, sizeof id, "%012X", random.Next() * 2654435761U);
        // A comma goes before every element but the first, so the array never ends with a trailing
        // comma.
        if (i)
            text += ',';
        text += "{\"uniqueid\":\"" + std::string(id) + "-" + user + "@" + domain + "-" +
                std::to_string(time) + "\",\"groupid\":" + std::to_string(1 + random.Next() % 12) +
                ",\"valuejson\":[";
        text += "{\"name\":\"" + Escape(random.Pick(kSites)) + "\"}";
        text += ",{\"username\":\"" + Escape(user) + "\"}";
        text += ",{\"password\":\"" + Escape(Password(random)) + "\"}";
        text += ",{\"url\":\"" + Escape("https://" + domain + "/login") + "\"}";
        const std::string notes = random.Pick(kNotes);
        if (!notes.empty())
            text += ",{\"notes\":\"" + Escape(notes) + "\"}";
        // status is a bool turned into text: 1 when Next() is a multiple of 7, otherwise 0.
        text += "],\"modificationtime\":" + std::to_string(time) +
                ",\"status\":" + std::to_string(random.Next() % 7 == 0) + "}";
    }
    text += "]";
    return text;
}

const std::string& Document() {
    // Built once, at main's first call in its printf, before any benchmark runs, so generation
    // stays out of the timings.
    static const std::string text = MakeDocument();
    return text;
}

void BM_Decode_Ours(benchmark::State& state) {
    const std::string& text = Document();
    for (auto _ : state) {
        // root goes out of scope at the end of each iteration, so releasing the tree is timed
        // together with the decode.
        auto root = TlkJSON::Decode(text);
        if (!root)
            state.SkipWithError("document not read");
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Decode_RapidJSON(benchmark::State& state) {
    const std::string& text = Document();
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(text.data(), text.size());
        if (document.HasParseError())
            state.SkipWithError("document not read");
        benchmark::DoNotOptimize(&document);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Encode_Ours(benchmark::State& state) {
    // Decoded once, outside the loop, so only writing is timed; bytes processed use the last
    // output's length, not the input's.
    const auto root = TlkJSON::Decode(Document());
    size_t size = 0;
    for (auto _ : state) {
        std::string text = TlkJSON::Encode(*root);
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_Encode_RapidJSON(benchmark::State& state) {
    rapidjson::Document document;
    document.Parse(Document().data(), Document().size());
    size_t size = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        // Each side counts its own output length, which can differ from the input and from the
        // other writer's output when their escaping differs.
        size = buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// The machine is shared: each figure is the median CPU time of a few repetitions.
constexpr int kRepetitions = 5;
BENCHMARK(BM_Decode_Ours)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(BM_Decode_RapidJSON)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(BM_Encode_Ours)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(BM_Encode_RapidJSON)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Any argument the library did not consume ends the run with status 1 before the document is
    // built.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("document: %d credentials, %zu bytes\n", kCredentials, Document().size());
    TMedianReporter reporter(TMedianReporter::Time::Cpu);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Column widths match the rows below: the ratio's %7.2f plus its trailing x fills the 8 of the
    // header.
    std::printf("\nmedian CPU time per document\n%-8s %12s %16s %8s\n", "", "ours (ms)", "RapidJSON (ms)",
                "ratio");
    for (const char* step : {"Decode", "Encode"}) {
        // These are the function names, since no ->Name() is set. A ratio above 1 means ours took
        // more CPU time than RapidJSON; for example, 30 ms against 20 ms prints 1.50x.
        const auto ours = reporter.Median(std::string("BM_") + step + "_Ours");
        const auto floor = reporter.Median(std::string("BM_") + step + "_RapidJSON");
        if (ours && floor)
            std::printf("%-8s %12.2f %16.2f %7.2fx\n", step, *ours, *floor, *ours / *floor);
    }
    return 0;
}
