// The Vault with large groups, offscreen: opening a group of 10,000 and of 100,000 credentials
// until the list has painted, one search keystroke in each until it has repainted, and the
// resident memory of the whole program with 100,000 credentials listed.
//
// Floors from the same run: an empty QListView given the same number of rows (the toolkit's own
// list, painted), and TCredential::ListForGroup alone (the records' listing with every value
// decrypted, as the list once needed it). The window's list decrypts nothing until a credential
// is opened; TCredentialListing::ForGroup, what it does call, is printed beside them.
//
// `vault_bench --rss FOLDER` (run by the benchmark itself) opens the 100,000 group in a fresh
// process and prints its resident memory.

#include "BenchAccounts.h"
#include "ChildProcess.h"
#include "Medians.h"
#include "app/MainForm.h"
#include "base/SQLiteDatabase.h"
#include "base/SQLiteStatement.h"
#include "model/Credential.h"
#include "model/CredentialGroup.h"
#include "model/CredentialListing.h"
#include "model/User.h"
#include "security/Encryptor.h"
#include "session/ApplicationContext.h"
#include "views/CredentialGroupTableView.h"
#include "views/CredentialTableView.h"

#include <benchmark/benchmark.h>

#include <QAbstractListModel>
#include <QApplication>
#include <QLineEdit>
#include <QListView>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kGroup = 1;
constexpr int32_t kSmallUser = 1;   // 10,000 credentials in the group
constexpr int32_t kLargeUser = 2;   // 100,000
const char* const kKeystroke = "e"; // every name has one: the list is as long as it gets

std::string Folder;

int RowsOf(int32_t user) {
    return user == kSmallUser ? 10000 : 100000;
}

double Ms(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A copy of the installed program folder whose database holds both accounts' groups, with about
// 200 bytes of values per credential.
void Prepare() {
    char pattern[] = "/tmp/tessarine-vault-bench-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("cannot create a temporary folder");
    Folder = std::string(pattern) + "/";
    for (const char* entry : {"schemas", "images", "languages", "setting.txt", "tessarine.ini"})
        fs::copy(fs::path(TESSARINE_PROGRAM_DIR) / entry, Folder + entry, fs::copy_options::recursive);
    fs::copy_file(TESSARINE_TEMPLATE_DB, Folder + "tn.sqlite");

    std::fprintf(stderr, "filling 110,000 credentials...\n");
    TSQLiteDatabase database(Folder + "tn.sqlite");
    TSQLiteTransaction transaction(database);
    TSQLiteStatement insert(database, "INSERT INTO credential (uniqueid, userid, groupid, name, valuejson, "
                                      "modificationtime, status, viewcount) VALUES (?, ?, ?, ?, ?, ?, 0, ?)");
    std::mt19937 random(42);
    for (const int32_t user : {kSmallUser, kLargeUser}) {
        for (int i = 0; i < RowsOf(user); ++i) {
            const std::string name = "Site " + std::to_string(random() % 100000);
            const std::string values =
                R"([{"name":")" + name + R"("},{"username":"user)" + std::to_string(i) +
                R"(@example.com"},{"password":"Tr0ub4dor&3xyz"},{"url":"https:\/\/www.)" +
                R"(example.com\/login"},{"note":"Security questions: first pet Rex"}])";
            insert.Reset();
            insert.BindAll({"001A2B3C4D5E-user" + std::to_string(user) + "-" + std::to_string(i),
                            int64_t{user}, int64_t{kGroup}, name, TEncryptor::Encrypt(values, KeyOf(user)),
                            int64_t{1700000000 + i}, static_cast<int64_t>(random() % 50)});
            insert.Execute();
        }
    }
    transaction.Commit();
}

// The window on the prepared folder with a user signed in, showing the Vault.
std::unique_ptr<TMainForm> OpenWindow(int32_t user) {
    auto form = std::make_unique<TMainForm>(Folder);
    form->show();
    form->LoginPanel->hide();
    Context().CurrentUser = MakeUser(user);
    QCoreApplication::processEvents();
    return form;
}

int GroupRow(const TMainForm& form) {
    const auto& groups = form.CredentialGroupTableView->Groups;
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i]->UniqueId == kGroup)
            return static_cast<int>(i);
    return 0;
}

// Opens the group as a click does, and paints the list where it ends up.
double OpenGroup(TMainForm& form) {
    const auto start = Clock::now();
    form.CredentialGroupTableView->SelectRow(0, GroupRow(form));
    form.CredentialTableView->repaint();
    const double ms = Ms(start);
    form.CredentialGroupTableAnimationTimer.SetEnabled(false);
    return ms;
}

// The toolkit's own list: rows without content, as many as ours, painted.
class EmptyRows : public QAbstractListModel {
public:
    explicit EmptyRows(int rows) : rows_(rows) {}
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
    QVariant data(const QModelIndex&, int) const override { return {}; }

private:
    int rows_;
};

double EmptyListView(QListView& view, int rows) {
    const auto start = Clock::now();
    auto model = std::make_unique<EmptyRows>(rows);
    view.setModel(model.get());
    // The view lays its items out later by itself; here at once, as our list does.
    view.doItemsLayout();
    view.repaint();
    const double ms = Ms(start);
    view.setModel(nullptr);
    return ms;
}

// The time of one listing of the group, as the records give it.
template <typename List> double ListingTime(int32_t userId, const std::string& search, List list) {
    const auto user = MakeUser(userId);
    const auto group = TCredentialGroup::FindById(kGroup);
    const auto start = Clock::now();
    const auto result = list(*user, *group, 0, search);
    const double ms = Ms(start);
    benchmark::DoNotOptimize(&result);
    return ms;
}

double ListForGroupAlone(int32_t userId, const std::string& search) {
    return ListingTime(userId, search, TCredential::ListForGroup);
}

double ListingAlone(int32_t userId, const std::string& search) {
    return ListingTime(userId, search, TCredentialListing::ForGroup);
}

// Our figures and the floors of one benchmark, one of each per iteration.
struct TFigures {
    std::vector<double> ours, listView, listForGroup, listing;
    QListView view;

    TFigures() {
        view.setUniformItemSizes(true);
        view.resize(320, 611);
        view.show();
    }

    void MeasureFloors(int rows, int32_t user, const std::string& search) {
        listView.push_back(EmptyListView(view, rows));
        listForGroup.push_back(ListForGroupAlone(user, search));
        listing.push_back(ListingAlone(user, search));
    }

    void Report(benchmark::State& state, const std::string& what, double goal) {
        ReportMedianAgainstFloor(state, ours, listView, goal, what.c_str(), "", "empty QListView, same rows");
        state.counters["listforgroup_ms"] = Median(listForGroup);
        state.counters["listing_ms"] = Median(listing);
        std::printf("    floor (ListForGroup alone, every value decrypted) %.1f ms; "
                    "TCredentialListing::ForGroup alone %.1f ms\n",
                    Median(listForGroup), Median(listing));
    }
};

void BM_OpenGroup(benchmark::State& state) {
    const auto user = static_cast<int32_t>(state.range(0));
    const auto form = OpenWindow(user);
    TFigures figures;
    for (auto _ : state) {
        const double ms = OpenGroup(*form);
        state.SetIterationTime(ms / 1000);
        figures.ours.push_back(ms);
        state.PauseTiming();
        form->ResetVaultScreen();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        figures.MeasureFloors(RowsOf(user), user, "");
        state.ResumeTiming();
    }
    figures.Report(state, "open a group of " + std::to_string(RowsOf(user)) + " until painted",
                   user == kSmallUser ? 100 : 1000);
}

void BM_SearchKeystroke(benchmark::State& state) {
    const auto user = static_cast<int32_t>(state.range(0));
    const auto form = OpenWindow(user);
    OpenGroup(*form);
    TFigures figures;
    for (auto _ : state) {
        const auto start = Clock::now();
        form->SearchCredentialTextField->setText(kKeystroke);
        form->CredentialTableView->repaint();
        const double ms = Ms(start);
        state.SetIterationTime(ms / 1000);
        figures.ours.push_back(ms);
        state.PauseTiming();
        const int rows = form->CredentialTableView->RowCount();
        form->SearchCredentialTextField->clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        figures.MeasureFloors(rows, user, kKeystroke);
        state.ResumeTiming();
    }
    figures.Report(state,
                   "one search keystroke in a group of " + std::to_string(RowsOf(user)) + " until repainted",
                   user == kSmallUser ? 50 : 300);
}

// In the child: the window with the 100,000 group open and painted.
int RssChild(int argc, char** argv) {
    QApplication application(argc, argv);
    Folder = argv[2];
    const auto form = OpenWindow(kLargeUser);
    const long before = StatusKb("VmRSS");
    OpenGroup(*form);
    QCoreApplication::processEvents();
    std::printf("%d %ld %ld %ld\n", form->CredentialTableView->RowCount(), before, StatusKb("VmRSS"),
                StatusKb("VmHWM"));
    return 0;
}

void ReportResidentMemory() {
    const std::string output = RunSelf({"--rss", Folder});
    int rows = 0;
    long before = 0, rss = 0, peak = 0;
    if (std::sscanf(output.c_str(), "%d %ld %ld %ld", &rows, &before, &rss, &peak) == 4)
        std::printf("resident memory of the program with %d credentials listed: %.1f MB (peak %.1f MB; "
                    "%.1f MB with the window open before the group); goal <= 250 MB\n",
                    rows, rss / 1024.0, peak / 1024.0, before / 1024.0);
}

} // namespace

BENCHMARK(BM_OpenGroup)
    ->Arg(kSmallUser)
    ->Arg(kLargeUser)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke)
    ->Arg(kSmallUser)
    ->Arg(kLargeUser)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (argc == 3 && std::string(argv[1]) == "--rss")
        return RssChild(argc, argv);
    QApplication application(argc, argv);
    Prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ReportResidentMemory();
    fs::remove_all(Folder);
    return 0;
}
