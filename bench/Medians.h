#pragma once
// Medians for the benchmarks' summaries: the machine is shared, so each figure is the median of a
// few repetitions, and ours is set beside its floor's median from the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The middle value (the upper of the two middle ones for an even count); values must not be empty.
inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Keeps the console output and gathers each benchmark's time per iteration, one figure per
// repetition, in the benchmark's time unit: processor time, or real time for work done on other
// threads or processes.
class TMedianReporter : public benchmark::ConsoleReporter {
public:
    enum class Time { Cpu, Real };
    explicit TMedianReporter(Time time) : time_(time) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                figures_[run.run_name.function_name].push_back(
                    time_ == Time::Cpu ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }

    // The median figure of a benchmark, or nothing when it did not run.
    std::optional<double> Median(const std::string& name) const {
        const auto found = figures_.find(name);
        if (found == figures_.end() || found->second.empty())
            return std::nullopt;
        return ::Median(found->second);
    }

private:
    Time time_;
    std::map<std::string, std::vector<double>> figures_;
};

// Sets the counters of a benchmark whose figure (ours) and floor are lists of milliseconds, and
// prints the line "<what>: median <ours> ms<detail> (goal <= <goal> ms); floor (<floor name>) ...".
inline void ReportMedianAgainstFloor(benchmark::State& state, const std::vector<double>& ours,
                                     const std::vector<double>& floor, double goalMs, const char* what,
                                     const std::string& detail, const char* floorName) {
    const double median = Median(ours);
    const double floorMedian = Median(floor);
    state.counters["median_ms"] = median;
    state.counters["floor_ms"] = floorMedian;
    state.counters["ratio"] = median / floorMedian;
    state.counters["goal_ms"] = goalMs;
    std::printf("%s: median %.1f ms%s (goal <= %.0f ms); floor (%s) %.1f ms; ratio %.2f\n", what, median,
                detail.c_str(), goalMs, floorName, floorMedian, median / floorMedian);
}

// The summary table printed after a run: a heading, then one row per figure with ours, its floor
// and the ratio (time over time, so 1.00 is as fast as the floor), and an optional note.
inline void PrintSummaryHeading() {
    std::printf("%-52s %12s %12s %8s\n", "", "ours", "floor", "ratio");
}
inline void PrintSummaryRow(const char* what, double ours, double floor, double ratio, int decimals,
                            const char* note = "") {
    std::printf("%-52s %12.*f %12.*f %7.2fx%s%s\n", what, decimals, ours, decimals, floor, ratio,
                *note ? "  " : "", note);
}
