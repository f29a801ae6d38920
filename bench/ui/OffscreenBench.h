#pragma once
// What the window benchmarks share: the offscreen platform, the installed program folder, and
// releasing the widgets a build left for later deletion (outside the timed part).

#include "session/ApplicationContext.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>

inline void DropDeferred() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The whole main of a window benchmark.
inline int RunOffscreenBenchmarks(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    Context().SetFolders(TESSARINE_PROGRAM_DIR);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
