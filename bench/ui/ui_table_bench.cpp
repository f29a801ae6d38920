// Building a long list: 10,000 rows added to a table view, each with its normal and selected
// pictures and a title, as the lists build them (offscreen). The floor is the toolkit alone:
// 10,000 plain widgets with a label each, placed the same way in a scroll area.

#include "Medians.h"
#include "OffscreenBench.h"
#include "session/ApplicationContext.h"
#include "views/TableView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QScrollArea>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kRows = 10000;
constexpr double kGoalMs = 1000;

using Clock = std::chrono::steady_clock;

// Clears the cells of the previous iteration inside the timed span, so from the second iteration
// on the figure also covers removing 10,000 rows; the file paths are built before the clock
// starts.
double BuildRows(TTableView& view) {
    const std::string normal = Context().ImagesFolder + "credential_cell_bkg.bmp";
    const std::string selected = Context().ImagesFolder + "credential_cell_selected_bkg.bmp";
    const auto start = Clock::now();
    view.Clear();
    for (int i = 0; i < kRows; ++i) {
        auto cell = std::make_unique<TTableViewCell>(&view);
        cell->Section = 0;
        cell->Row = i;
        cell->SetBackgroundImage(normal);
        cell->SetSelectedBackgroundImage(selected);
        cell->TitleLabel->setText(QString("Credential %1").arg(i));
        view.AddCell(std::move(cell));
    }
    // Rows are 60 pixels high, as in the floor, so the content is 10,000 × 60 = 600,000 pixels
    // tall.
    view.SetContentHeight(kRows * 60);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Gives each new content widget to the area, which destroys the one set before, so the floor also
// pays for tearing down the last build.
double BuildPlainWidgets(QScrollArea& area) {
    const auto start = Clock::now();
    auto content = std::make_unique<QWidget>();
    content->resize(320, 0);
    for (int i = 0; i < kRows; ++i) {
        auto row = std::make_unique<QWidget>(content.get());
        auto label = std::make_unique<QLabel>(QString("Credential %1").arg(i), row.get());
        label->setGeometry(20, 0, 280, 60);
        row->setGeometry(0, i * 60, 320, 60);
        row->show();
        // Released only after the parent is set, so each widget has exactly one owner.
        label.release(); // owned by the row
        row.release();   // owned by the content
        // Grown row by row: after row 9,999 the content is 600,000 pixels tall, the same as the
        // table's.
        content->resize(320, (i + 1) * 60);
    }
    area.setWidget(content.release());
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void AddTenThousandRows(benchmark::State& state) {
    TTableView view;
    view.resize(320, 611);
    view.show();
    QScrollArea floorArea;
    floorArea.resize(320, 611);
    floorArea.show();
    // Lets both windows finish showing before the first measurement.
    QCoreApplication::processEvents();

    std::vector<double> ours;
    std::vector<double> floor;
    for (auto _ : state) {
        const double ms = BuildRows(view);
        // With manual time, only this figure is reported; the floor and cleanup below stay out of
        // it.
        state.SetIterationTime(ms / 1000);
        ours.push_back(ms);
        state.PauseTiming();
        DropDeferred();
        floor.push_back(BuildPlainWidgets(floorArea));
        QCoreApplication::processEvents();
        DropDeferred();
        state.ResumeTiming();
    }
    const std::string what = "adding " + std::to_string(kRows) + " rows to a table view";
    ReportMedianAgainstFloor(state, ours, floor, kGoalMs, what.c_str(), "", "plain widgets");
}

} // namespace

// Five builds, each reporting its own time through SetIterationTime.
BENCHMARK(AddTenThousandRows)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return RunOffscreenBenchmarks(argc, argv);
}
