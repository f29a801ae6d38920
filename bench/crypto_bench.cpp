// Encrypting and decrypting a vault's worth of values (10,000 texts of about 200 bytes under
// one key) through TEncryptor, beside raw OpenSSL AES-256-ECB on the same padded bytes: one
// fetched cipher, one context keyed once, padding off. The summary prints our time per text,
// the floor and the ratio.
#include "security/Encryptor.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kTexts = 10000;
const std::string kKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

struct TData {
    std::vector<std::string> texts;     // plaintexts, 190 to 210 bytes
    std::vector<std::string> encrypted; // TEncryptor::Encrypt of each
    std::vector<std::string> padded;    // each plaintext zero-padded to whole blocks
    std::vector<std::string> ciphered;  // raw AES-256-ECB of each padded plaintext
};

EVP_CIPHER* Cipher() {
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr);
    return cipher;
}

// Raw AES over each buffer with one context keyed once: the floor.
void RawCrypt(bool encrypt, EVP_CIPHER_CTX* context, const std::vector<std::string>& in,
              std::vector<std::string>& out) {
    const auto* key = reinterpret_cast<const unsigned char*>(kKey.data());
    if (encrypt)
        EVP_EncryptInit_ex2(context, Cipher(), key, nullptr, nullptr);
    else
        EVP_DecryptInit_ex2(context, Cipher(), key, nullptr, nullptr);
    EVP_CIPHER_CTX_set_padding(context, 0);
    for (size_t i = 0; i < in.size(); ++i) {
        int written = 0;
        const auto* source = reinterpret_cast<const unsigned char*>(in[i].data());
        auto* target = reinterpret_cast<unsigned char*>(out[i].data());
        if (encrypt)
            EVP_EncryptUpdate(context, target, &written, source, static_cast<int>(in[i].size()));
        else
            EVP_DecryptUpdate(context, target, &written, source, static_cast<int>(in[i].size()));
    }
}

const TData& Data() {
    static const TData data = [] {
        TData d;
        std::mt19937 random(42);
        // Each set is built in a pass of its own, so that each lies densely in memory.
        for (int i = 0; i < kTexts; ++i) {
            std::string text(190 + random() % 21, ' ');
            for (auto& c : text)
                c = static_cast<char>(32 + random() % 95);
            d.texts.push_back(std::move(text));
        }
        for (const auto& text : d.texts)
            d.encrypted.push_back(TEncryptor::Encrypt(text, kKey));
        for (const auto& text : d.texts) {
            std::string padded = text;
            padded.resize((text.size() + 15) / 16 * 16, '\0');
            d.padded.push_back(std::move(padded));
        }
        d.ciphered = d.padded;
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        RawCrypt(true, context, d.padded, d.ciphered);
        EVP_CIPHER_CTX_free(context);
        return d;
    }();
    return data;
}

void SetPerText(benchmark::State& state) {
    state.counters["per_text"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kTexts,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Encrypt(benchmark::State& state) {
    const TData& data = Data();
    for (auto _ : state)
        for (const auto& text : data.texts)
            benchmark::DoNotOptimize(TEncryptor::Encrypt(text, kKey));
    SetPerText(state);
}

void BM_Decrypt(benchmark::State& state) {
    const TData& data = Data();
    for (auto _ : state)
        for (const auto& text : data.encrypted)
            benchmark::DoNotOptimize(TEncryptor::Decrypt(text, kKey));
    SetPerText(state);
}

void BM_RawEncryptFloor(benchmark::State& state) {
    const TData& data = Data();
    std::vector<std::string> out = data.padded;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        RawCrypt(true, context, data.padded, out);
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(context);
    SetPerText(state);
}

void BM_RawDecryptFloor(benchmark::State& state) {
    const TData& data = Data();
    std::vector<std::string> out = data.ciphered;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        RawCrypt(false, context, data.ciphered, out);
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(context);
    SetPerText(state);
}

// Medians of five runs each: the machine is shared, and ours and the floor alternate.
BENCHMARK(BM_Encrypt)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RawEncryptFloor)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Decrypt)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RawDecryptFloor)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps each benchmark's median CPU time per text so that the summary can set ours beside the
// floor.
class TSummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (single || median)
                perText[run.run_name.function_name] =
                    run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9 / kTexts;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> perText;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [ours, floor] :
         {std::pair{"BM_Encrypt", "BM_RawEncryptFloor"}, std::pair{"BM_Decrypt", "BM_RawDecryptFloor"}}) {
        if (!reporter.perText.count(ours) || !reporter.perText.count(floor))
            continue;
        const double figure = reporter.perText[ours];
        const double bound = reporter.perText[floor];
        std::printf("%s: %.0f ns per text, floor (raw EVP AES-256-ECB) %.0f ns, ratio %.2f (target <= 3)\n",
                    ours + 3, figure, bound, figure / bound);
    }
    benchmark::Shutdown();
    return 0;
}
