// The master password's key: what one derivation costs, what signing in locally costs with it,
// and what it costs whoever copies tn.sqlite to guess the password. Each figure beside its floor
// from the same run:
//
// - one derivation at the program's cost: TMasterKey::Derive beside raw EVP_PBE_scrypt with the
//   same parameters; its memory in a fresh process (`login_bench --derive-memory`) beside
//   128 × r × N;
// - the login button to signed in offline (an account with "locallogin" on), beside the raw
//   derivations the look-up cannot avoid: one when the typed address's length matches one stored
//   row, three when three stored rows have that length and the account is the last of them;
// - password guesses a second on one core against a copied tn.sqlite: the old key rule (an AES
//   key set up from the guess, the known e-mail address's first block encrypted and compared)
//   beside the derived rule (one scrypt per guess); the goal is about 4.

#include "base/SQLiteDatabase.h"
#include "model/Setting.h"
#include "model/SettingItem.h"
#include "model/User.h"
#include "security/Encryptor.h"
#include "security/MasterKey.h"
#include "session/ApplicationContext.h"
#include "session/Session.h"
#include "support/EarlierBuild.h"

#include "ChildProcess.h"
#include "Medians.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string kPassword = "correct horse battery staple";
const std::string kSalt = "sixteen byte slt";
// Same length, so that signing in as the last tries all three rows.
const char* const kCrowd[] = {"ann@example.org", "bob@example.org", "cyd@example.org"};
const char* const kAlone = "someone.alone@example.org";
const char* const kOld = "old.form@example.org";

std::string Folder;

TAccountFields Fields(int32_t id, const std::string& email) {
    return {{"uniqueid", std::to_string(id)},
            {"email", email},
            {"encryptionkey", "data-key-" + std::to_string(id)},
            {"level", "1"},
            {"creationdate", "1600000000"},
            {"expirydate", "0"},
            {"status", "1"},
            {"lastsynctime", "0"}};
}

void TurnOnLocalLogin(const std::string& email) {
    const auto user = TUser::FindByEmail(email, kPassword);
    if (!user)
        throw std::runtime_error("no stored account for " + email);
    TSettingItem::Find("locallogin", user->GetSetting())->Value = "1";
    TSetting::Save(user->GetSetting(), user->UniqueId, user->EncryptionKey);
}

// A program folder with three accounts of one address length, one alone at its length, and one
// in the old form; all in the program's real cost.
void Prepare() {
    char pattern[] = "/tmp/tessarine-login-bench-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("cannot create a temporary folder");
    Folder = std::string(pattern) + "/";
    for (const char* entry : {"schemas", "languages", "setting.txt"})
        fs::copy(fs::path(TESSARINE_PROGRAM_DIR) / entry, Folder + entry, fs::copy_options::recursive);
    fs::copy_file(TESSARINE_TEMPLATE_DB, Folder + "tn.sqlite");
    Context().SetFolders(Folder);
    Context().OpenDatabase();
    std::fprintf(stderr, "storing five accounts...\n");
    int32_t id = 1;
    for (const char* email : kCrowd)
        TUser::Save(*TUser::CreateFromFields(Fields(id++, email), kPassword));
    TUser::Save(*TUser::CreateFromFields(Fields(id++, kAlone), kPassword));
    WriteUserRowTheOldWay(Fields(id++, kOld), kPassword);
    TurnOnLocalLogin(kCrowd[2]);
    TurnOnLocalLogin(kAlone);
}

void RawDerive() {
    const TScryptCost cost = TMasterKey::DefaultCost();
    unsigned char key[TMasterKey::KeySize];
    const uint64_t maxmem = 128 * uint64_t(cost.R) * (cost.N() + 2 + uint64_t(cost.P));
    if (EVP_PBE_scrypt(kPassword.data(), kPassword.size(),
                       reinterpret_cast<const unsigned char*>(kSalt.data()), kSalt.size(), cost.N(),
                       uint64_t(cost.R), uint64_t(cost.P), maxmem, key, sizeof key) != 1)
        throw std::runtime_error("EVP_PBE_scrypt failed");
    benchmark::DoNotOptimize(key);
}

void BM_Derive(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(TMasterKey::Derive(kPassword, kSalt, TMasterKey::DefaultCost()));
}

void BM_DeriveFloor(benchmark::State& state) {
    for (auto _ : state)
        RawDerive();
}

void SignIn(benchmark::State& state, const char* email) {
    TSession session;
    session.SyncAfterLogin = false;
    for (auto _ : state) {
        session.Login(email, kPassword);
        if (!session.SignedIn()) {
            state.SkipWithError("not signed in");
            break;
        }
        session.Logout();
    }
}

void BM_LoginOneCandidate(benchmark::State& state) {
    SignIn(state, kAlone);
}

void BM_LoginThreeCandidates(benchmark::State& state) {
    SignIn(state, kCrowd[2]);
}

// The look-up of the old key rule, which the old local login was made of.
void BM_OldRuleLookUp(benchmark::State& state) {
    for (auto _ : state)
        if (!TUser::FindByEmail(kOld, kPassword))
            state.SkipWithError("old row not found");
}

// The attacker's inner loop against the old form: the guess padded to an AES-256 key, the known
// address's first block encrypted and compared with the stored one.
constexpr int kGuesses = 100000;

void BM_OldRuleGuesses(benchmark::State& state) {
    const std::string target = std::string(kOld).substr(0, 16);
    unsigned char stored[16];
    unsigned char key[32] = {};
    std::memcpy(key, kPassword.data(), std::min(kPassword.size(), sizeof key));
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    EVP_EncryptInit_ex2(context, cipher, key, nullptr, nullptr);
    EVP_CIPHER_CTX_set_padding(context, 0);
    EVP_EncryptUpdate(context, stored, &written, reinterpret_cast<const unsigned char*>(target.data()), 16);
    int found = 0;
    for (auto _ : state) {
        for (int i = 0; i < kGuesses; ++i) {
            std::snprintf(reinterpret_cast<char*>(key), sizeof key, "guess-%d", i);
            unsigned char block[16];
            EVP_EncryptInit_ex2(context, nullptr, key, nullptr, nullptr);
            EVP_EncryptUpdate(context, block, &written, reinterpret_cast<const unsigned char*>(target.data()),
                              16);
            found += std::memcmp(block, stored, 16) == 0;
        }
    }
    benchmark::DoNotOptimize(found);
    EVP_CIPHER_CTX_free(context);
    EVP_CIPHER_free(cipher);
}

// The machine is shared: each figure is the median processor time of five repetitions; a
// derivation takes a quarter of a second, so two iterations make a repetition.
BENCHMARK(BM_Derive)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5);
BENCHMARK(BM_DeriveFloor)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5);
BENCHMARK(BM_LoginOneCandidate)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5);
BENCHMARK(BM_LoginThreeCandidates)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_OldRuleLookUp)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_OldRuleGuesses)->Unit(benchmark::kMillisecond)->Repetitions(5);

// In a fresh process: the peak resident memory before and after one derivation, in kB.
int DeriveMemoryChild() {
    const long before = PeakResidentKb();
    TMasterKey::Derive(kPassword, kSalt, TMasterKey::DefaultCost());
    std::printf("%ld %ld\n", before, PeakResidentKb());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--derive-memory")
        return DeriveMemoryChild();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Prepare();
    TMedianReporter reporter(TMedianReporter::Time::Cpu);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const TScryptCost cost = TMasterKey::DefaultCost();
    std::printf("\nthe master password's key: scrypt N=2^%d, r=%d, p=%d\n", cost.LogN, cost.R, cost.P);
    const auto derive = reporter.Median("BM_Derive");
    const auto floor = reporter.Median("BM_DeriveFloor");
    if (derive && floor)
        std::printf("one derivation: median %.1f ms (goal about 250 ms); floor (raw EVP_PBE_scrypt) %.1f ms; "
                    "ratio %.2f\n",
                    *derive, *floor, *derive / *floor);

    long before = 0, peak = 0;
    if (std::sscanf(RunSelf({"--derive-memory"}).c_str(), "%ld %ld", &before, &peak) == 2)
        std::printf("memory of one derivation: %.1f MiB above the process's %.1f MiB; floor (128 x r x N) "
                    "%.1f MiB (goal >= 64 MiB)\n",
                    (peak - before) / 1024.0, before / 1024.0, cost.Memory() / 1048576.0);
    else
        std::printf("memory of one derivation: not measured\n");

    for (const auto& [name, candidates] :
         {std::pair{"BM_LoginOneCandidate", 1}, std::pair{"BM_LoginThreeCandidates", 3}}) {
        const auto login = reporter.Median(name);
        if (login && floor)
            std::printf(
                "login to signed in offline, %d stored row%s of the address's length: median %.1f ms; "
                "floor (%d raw derivation%s) %.1f ms; ratio %.2f\n",
                candidates, candidates > 1 ? "s" : "", *login, candidates, candidates > 1 ? "s" : "",
                candidates * *floor, *login / (candidates * *floor));
    }
    if (const auto old = reporter.Median("BM_OldRuleLookUp"))
        std::printf("before, the old key rule's local look-up: median %.3f ms\n", *old);

    const auto oldGuesses = reporter.Median("BM_OldRuleGuesses");
    if (oldGuesses && floor)
        std::printf(
            "guesses a second on one core against a copied tn.sqlite: before (old key rule) %.0f; after "
            "(one derivation each) %.2f (goal about 4); %.0f times fewer\n",
            kGuesses * 1000.0 / *oldGuesses, 1000.0 / *floor,
            (kGuesses * 1000.0 / *oldGuesses) / (1000.0 / *floor));

    Context().Reset();
    std::error_code ignored;
    fs::remove_all(Folder, ignored);
    return 0;
}
