// The window's session and settings figures.
//
// Login click to Vault: from the Login button's click until the signed-in window has repainted
// with the panel on its way out, against the real tessarine-server on loopback. The floor is the
// server's own login request for the same account (its password check dominates), posted by a
// plain HTTP client in the same run; the goal is the floor plus under 100 ms.
//
// A settings page of 50 items: LoadPage of 10 sections of 5 items (a switch, a value, an action
// row, a link and a number box each). The floor is the toolkit alone: as many plain rows, each a
// widget with a label and one child control, placed the same way.

#include "Medians.h"
#include "app/Application.h"
#include "app/MainForm.h"
#include "model/SettingPage.h"
#include "net/ConnectionThread.h"
#include "session/ApplicationContext.h"
#include "support/ProgramFolder.h"
#include "support/ServerProcess.h"
#include "views/PlaceholderEdit.h"
#include "views/SettingDetailsTableView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// This goal is compared only with the median minus the floor median, in the printed line.
constexpr double kLoginOverheadGoalMs = 100;
constexpr double kSettingsGoalMs = 50;
const char* const kEmail = "bench@example.com";
const char* const kPassword = "Bench password 2026!";

double Milliseconds(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Polls the condition, letting Qt wait up to 5 ms for events between checks. It throws after 60 s,
// which ends the run instead of hanging.
void WaitUntil(const std::function<bool()>& condition) {
    const QDeadlineTimer deadline(60000);
    while (!condition()) {
        if (deadline.hasExpired())
            throw std::runtime_error("the window did not get there in time");
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
}

void LoginClickToVault(benchmark::State& state) {
    // A real server with raised limits is started. The account exists before the window's first
    // login.
    ServerProcess server({"--account-limit", "100000", "--address-limit", "100000"});
    server.AddAccount(kEmail, kPassword);
    ProgramFolder folder;
    // The window reads its api and website addresses from this ini file, so both point at the
    // loopback server.
    folder.WriteFile("tessarine.ini",
                     "[Server]\napi=" + server.BaseUrl() + "\nwebsite=" + server.BaseUrl() + "\n");
    TMainForm form(folder.Path());
    form.show();
    QCoreApplication::processEvents();

    std::vector<double> ours;
    std::vector<double> floor;
    for (auto _ : state) {
        // The fields are filled before the clock starts, so the timed span begins at the click.
        form.EmailTextField->SetTextString(kEmail);
        form.PasswordTextField->SetTextString(kPassword);
        const auto start = Clock::now();
        form.LoginButtonClick();
        WaitUntil([&] { return form.Session.SignedIn(); });
        // repaint paints at once, so the measured time includes drawing the signed-in window.
        form.repaint();
        const double ms = Milliseconds(start);
        state.SetIterationTime(ms / 1000);
        ours.push_back(ms);

        state.PauseTiming();
        // The automatic synchronisation and the slide end before the next round.
        WaitUntil([&] { return form.Session.Idle() && !form.LoginPanelAnimationTimer.Enabled(); });
        form.Logout(false);
        // Waiting until no connection thread is left keeps the window's traffic from overlapping
        // the floor request.
        WaitUntil([] { return TConnectionThread::Count() == 0; });
        const auto floorStart = Clock::now();
        const auto reply = server.Login(kEmail, kPassword);
        // The floor counts only a login the server accepted: status 200 with "successful":1 in the
        // body. Anything else throws, so a failed request is never used as the floor.
        if (!reply || reply->status != 200 || reply->body.find("\"successful\":1") == std::string::npos)
            throw std::runtime_error("the server refused the floor's login: " +
                                     (reply ? reply->body : "no reply"));
        floor.push_back(Milliseconds(floorStart));
        state.ResumeTiming();
    }
    // This benchmark sets its own counters and prints its own line instead of calling
    // ReportMedianAgainstFloor, because its goal is an allowance over the floor.
    const double median = Median(ours);
    const double floorMedian = Median(floor);
    state.counters["median_ms"] = median;
    state.counters["floor_ms"] = floorMedian;
    state.counters["over_floor_ms"] = median - floorMedian;
    std::printf("login click to the Vault shown: median %.1f ms; floor (the server's login request alone) "
                "%.1f ms; over the floor %.1f ms (goal <= %.0f ms)\n",
                median, floorMedian, median - floorMedian, kLoginOverheadGoalMs);
}

// 10 sections of the five input types give 50 items. Only odd sections (1, 3, 5, 7 and 9) get a
// footer.
TSettingPage FiftyItems() {
    TSettingPage page;
    page.Title = "Bench";
    const uint8_t types[] = {TSettingItem::Switch, TSettingItem::Label, TSettingItem::Cell, TSettingItem::Url,
                             TSettingItem::Numeric};
    for (int s = 0; s < 10; ++s) {
        TSettingSection section;
        section.Header = "Section " + std::to_string(s);
        section.Footer = s % 2 ? "A footer that explains the section." : "";
        for (uint8_t type : types) {
            TSettingItem item;
            // The name joins the section number and the type's numeric value, so names stay unique
            // while the five types differ.
            item.Name = "item" + std::to_string(s) + "_" + std::to_string(type);
            item.Title = "Item " + std::to_string(type) + " of section " + std::to_string(s);
            item.InputType = type;
            // Url items get a loopback address; every other item gets "1".
            item.Value = type == TSettingItem::Url ? "http://127.0.0.1/" : "1";
            section.Items.push_back(item);
        }
        page.Sections.push_back(section);
    }
    return page;
}

// Ten 40-high headers and fifty 45-high rows give top = 400 + 2250 = 2650, the final content
// height.
double BuildPlainRows(QScrollArea& area) {
    const auto start = Clock::now();
    auto content = std::make_unique<QWidget>();
    content->resize(704, 0);
    int top = 0;
    for (int s = 0; s < 10; ++s) {
        auto header = std::make_unique<QLabel>(QString("Section %1").arg(s), content.get());
        header->setGeometry(0, top, 704, 40);
        header->show();
        // After a widget has a parent, release leaves its deletion to Qt's parent chain. Without
        // it, the unique_ptr would delete the widget at the end of the scope.
        header.release();
        top += 40;
        for (int i = 0; i < 5; ++i) {
            auto row = std::make_unique<QWidget>(content.get());
            auto label = std::make_unique<QLabel>(QString("Item %1 of section %2").arg(i).arg(s), row.get());
            label->setGeometry(70, 0, 584, 45);
            auto control = std::make_unique<QLineEdit>(row.get());
            control->setGeometry(550, 10, 94, 24);
            row->setGeometry(0, top, 704, 45);
            row->show();
            label.release();
            control.release();
            row.release();
            top += 45;
        }
    }
    content->resize(704, top);
    area.setWidget(content.release());
    return Milliseconds(start);
}

void SettingsPageOfFiftyItems(benchmark::State& state) {
    ProgramFolder folder;
    TSettingPage page = FiftyItems();
    TSettingDetailsTableView view;
    view.resize(704, 654);
    view.show();
    QScrollArea floorArea;
    floorArea.resize(704, 654);
    floorArea.show();
    QCoreApplication::processEvents();

    std::vector<double> ours;
    std::vector<double> floor;
    // Only LoadPage is timed. Building the floor and flushing events happen while timing is
    // paused.
    for (auto _ : state) {
        const auto start = Clock::now();
        view.LoadPage(page);
        const double ms = Milliseconds(start);
        state.SetIterationTime(ms / 1000);
        ours.push_back(ms);
        state.PauseTiming();
        floor.push_back(BuildPlainRows(floorArea));
        QCoreApplication::processEvents();
        // Widgets the view discarded with deleteLater are freed here rather than during the next
        // timed LoadPage.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    ReportMedianAgainstFloor(state, ours, floor, kSettingsGoalMs, "a settings page of 50 items built", "",
                             "plain rows");
}

} // namespace

// Five login rounds keep the number of server password checks small; the settings page runs 15
// rounds.
BENCHMARK(LoginClickToVault)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(SettingsPageOfFiftyItems)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // This main sets the application name and installs the top-level handlers before running the
    // benchmarks, which RunOffscreenBenchmarks does not do.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    QApplication::setApplicationName("Tessarine");
    InstallTopLevelHandlers();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
