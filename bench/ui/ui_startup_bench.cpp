// Start-up time: from starting the program until its login panel has painted. The program is
// started as a child process with --quit-when-shown on a fresh copy of the program folder; the
// floor is the same measurement for a bare Qt program that shows one empty window of the same
// size (this benchmark started again with --floor-child).

#include "Medians.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kGoalMs = 300;
constexpr int kRuns = 9;

std::string self;

// The floor: a bare Qt window of the window's size that reports its first paint.
class FloorWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        if (reported_)
            return;
        reported_ = true;
        QMetaObject::invokeMethod(
            qApp,
            [] {
                std::fputs("shown\n", stdout);
                std::fflush(stdout);
                QCoreApplication::quit();
            },
            Qt::QueuedConnection);
    }

private:
    bool reported_ = false;
};

int RunFloorChild(int argc, char** argv) {
    QApplication application(argc, argv);
    FloorWindow window;
    window.setFixedSize(1024, 748);
    window.show();
    return application.exec();
}

// Starts the command and answers the milliseconds until it printed "shown".
double TimeToShown(const std::vector<std::string>& command) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        std::abort();
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDERR_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        std::vector<char*> args;
        for (const auto& part : command)
            args.push_back(const_cast<char*>(part.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    std::string output;
    char buffer[256];
    double elapsed = -1;
    ssize_t n;
    while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<size_t>(n));
        if (elapsed < 0 && output.find("shown") != std::string::npos)
            elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (elapsed < 0) {
        std::fprintf(stderr, "%s did not report its first paint\n", command[0].c_str());
        std::exit(1);
    }
    return elapsed;
}

// A fresh program folder: the installed files and a pristine database.
std::string ProgramFolderCopy() {
    std::string pattern = (fs::temp_directory_path() / "tessarine-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    const fs::path installed = TESSARINE_PROGRAM_DIR;
    for (const char* entry : {"images", "schemas", "languages", "setting.txt", "tessarine.ini"})
        if (fs::exists(installed / entry))
            fs::copy(installed / entry, fs::path(pattern) / entry, fs::copy_options::recursive);
    fs::copy_file(TESSARINE_TEMPLATE_DB, fs::path(pattern) / "tn.sqlite");
    return pattern;
}

void StartUntilLoginPanelShown(benchmark::State& state) {
    const std::string folder = ProgramFolderCopy();
    const std::string program = (fs::path(TESSARINE_PROGRAM_DIR) / "tessarine").string();
    std::vector<double> ours;
    std::vector<double> floor;
    // One start of each to warm the file cache, not counted.
    TimeToShown({program, "--app-folder", folder, "--quit-when-shown", "--report-shown"});
    TimeToShown({self, "--floor-child"});
    for (auto _ : state) {
        const double ms =
            TimeToShown({program, "--app-folder", folder, "--quit-when-shown", "--report-shown"});
        ours.push_back(ms);
        floor.push_back(TimeToShown({self, "--floor-child"}));
        state.SetIterationTime(ms / 1000);
    }
    fs::remove_all(folder);
    ReportMedianAgainstFloor(state, ours, floor, kGoalMs, "start-up until the login panel shows",
                             " over " + std::to_string(kRuns) + " starts", "bare Qt window");
}

} // namespace

BENCHMARK(StartUntilLoginPanelShown)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--floor-child") == 0)
        return RunFloorChild(argc, argv);
    self = fs::canonical("/proc/self/exe").string();
    // Offscreen unless a display is given, so that the figure does not depend on a desktop.
    if (!std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::printf("platform: %s\n", std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "xcb");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
