// Opening a credential: Reload of the fields box for a 30-field schema that uses every entry
// kind, with a value for each field (offscreen). The floor is the toolkit alone: the same Qt
// widgets (panel, caption and editors per field) created bare and placed the same way.

#include "Medians.h"
#include "OffscreenBench.h"
#include "model/Field.h"
#include "model/ValueItem.h"
#include "session/ApplicationContext.h"
#include "views/FieldsBoxView.h"
#include "views/Graphics.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QToolButton>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each field takes kind i % 8, so the 30 fields cover all eight kinds: kinds 0 to 5 appear four
// times and kinds 6 and 7 three times (30 = 3 × 8 + 6).
constexpr int kFields = 30;
// Reload's median is reported against this goal by ReportMedianAgainstFloor, next to the
// bare-widget floor.
constexpr double kGoalMs = 20;

using Clock = std::chrono::steady_clock;

// kTypes and kValues are read with the same index. BareEditor's kind uses that index too, so the
// floor builds the matching editor for each field: 1 url, 2 password, 3 memo, 4 combobox, 5 to 7
// the date and time kinds, 0 string.
const char* const kTypes[] = {"string", "url", "password", "memo", "combobox", "date", "time", "datetime"};
const char* const kValues[] = {"Acme Bank", "www.example.com", "Tr0ub4dor&3", "first\r\nsecond",
                               "Savings",   "2024-02-29",      "15:04:05",    "2024-12-31 23:59:59"};

// fields and values are kept in the same order, one value per field, matched by FieldName.
struct Schema {
    std::vector<TField> fields;
    std::vector<TValueItem> values;
};

// Every field gets the same Placeholder whatever its DataType, so each kind is built from the same
// inputs.
Schema ThirtyFields() {
    Schema schema;
    for (int i = 0; i < kFields; ++i) {
        TField field;
        field.FieldName = "field" + std::to_string(i);
        field.Title = "Field title " + std::to_string(i);
        field.DataType = kTypes[i % 8];
        field.Placeholder = "Checking;Savings;Business;Credit;Other";
        // The value is added before the move below, because FieldName is read here and would be
        // moved-from afterwards.
        schema.values.emplace_back(field.FieldName, kValues[i % 8]);
        schema.fields.push_back(std::move(field));
    }
    return schema;
}

// Only the Reload call sits between the two clock reads; setting up the schema is outside the
// timed span.
double Reload(TFieldsBoxView& box, const Schema& schema) {
    const auto start = Clock::now();
    box.Reload(schema.fields, schema.values);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The editors of one field, created bare.
QWidget* BareEditor(QWidget* entry, int kind) {
    // kind is the field index modulo 8, so these cases follow the order of kTypes.
    switch (kind) {
    case 1: {
        // The url entry gets a tool button beside its line edit.
        CreateChild<QToolButton>(entry);
        return CreateChild<QLineEdit>(entry, kValues[kind]);
    }
    // The password entry is mirrored by four widgets: a button, a caption, a gauge and the edit.
    case 2: {
        CreateChild<QWidget>(entry); // button
        CreateChild<QLabel>(entry, "Strength");
        CreateChild<QWidget>(entry); // gauge
        return CreateChild<QLineEdit>(entry, kValues[kind]);
    }
    case 3:
        return CreateChild<QPlainTextEdit>(entry, kValues[kind]);
    case 4: {
        auto* list = CreateChild<QComboBox>(entry);
        list->addItems({"Checking", "Savings", "Business", "Credit", "Other"});
        // Index 1 is "Savings", the same value kValues[4] gives the combobox field.
        list->setCurrentIndex(1);
        return list;
    }
    case 5:
    case 6:
    case 7:
        // The date and time kinds share one editor and get no value.
        return CreateChild<QDateTimeEdit>(entry);
    default:
        return CreateChild<QLineEdit>(entry, kValues[kind]);
    }
}

// Each call builds the whole content tree again. setWidget hands it to the scroll area, which
// destroys the content set by the previous call.
double BuildBareWidgets(QScrollArea& area) {
    const auto start = Clock::now();
    auto content = std::make_unique<QWidget>();
    auto* panel = CreateChild<QWidget>(content.get());
    panel->setGeometry(20, 20, 663, 0);
    // Entries are 49 high from y = 20, so after 30 fields top = 20 + 30 × 49 = 1490. The panel
    // then becomes 1510 high and the content 703 × 1550.
    int top = 20;
    for (int i = 0; i < kFields; ++i) {
        auto* entry = CreateChild<QWidget>(panel);
        auto* caption = CreateChild<QLabel>(entry, QString("Field title %1").arg(i));
        caption->setGeometry(10, 14, 100, 21);
        BareEditor(entry, i % 8)->setGeometry(130, 10, 350, 29);
        entry->setGeometry(20, top, 520, 49);
        entry->show();
        top += 49;
    }
    panel->setFixedHeight(top + 20);
    content->resize(703, top + 60);
    // release passes ownership to the scroll area, so the unique_ptr must not delete the content.
    area.setWidget(content.release());
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void ReloadThirtyFields(benchmark::State& state) {
    const Schema schema = ThirtyFields();
    TFieldsBoxView box;
    box.resize(703, 650);
    box.show();
    QScrollArea floorArea;
    floorArea.resize(703, 650);
    floorArea.show();
    // The first build loads the pictures and fonts; both sides start warm.
    box.Reload(schema.fields, schema.values);
    BuildBareWidgets(floorArea);
    // Pending events from the warm-up are handled before the first timed round.
    QCoreApplication::processEvents();

    std::vector<double> ours;
    std::vector<double> floor;
    for (auto _ : state) {
        // Only Reload is measured. The floor is built during the paused part and timed by its own
        // clock.
        const double ms = Reload(box, schema);
        state.SetIterationTime(ms / 1000);
        ours.push_back(ms);
        state.PauseTiming();
        // Posted and deferred-delete events are flushed after each side, so widgets discarded in
        // one round are not freed inside the next timed Reload.
        QCoreApplication::processEvents();
        DropDeferred();
        floor.push_back(BuildBareWidgets(floorArea));
        QCoreApplication::processEvents();
        DropDeferred();
        state.ResumeTiming();
    }
    ReportMedianAgainstFloor(state, ours, floor, kGoalMs, "Reload of a 30-field schema", "",
                             "bare Qt widgets");
}

} // namespace

// With UseManualTime, the time Google Benchmark reports comes from SetIterationTime rather than
// its own timer.
BENCHMARK(ReloadThirtyFields)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return RunOffscreenBenchmarks(argc, argv);
}
