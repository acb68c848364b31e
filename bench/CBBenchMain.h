#pragma once

// The main of the benchmarks that open collections as the program does: an offscreen application,
// the benchmark's own user defaults, the music product's delegate; afterwards every collection is
// closed and `release` lets go of what the benchmark kept, before the program's statics go.

#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"
#include "shell/CBDocumentController.h"
#include "shell/CBMusicApplicationDelegate.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <functional>

inline CBMusicApplicationDelegate* CBBenchMusicDelegate()
{
    static CBMusicApplicationDelegate delegate;
    return &delegate;
}

inline int CBRunCollectionBenchmarks(int argc, char** argv, const QString& defaultsFile, const std::function<void()>& release)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The benchmark's own user defaults, not the user's.
    CBUserDefaults::resetStandardUserDefaults(defaultsFile);
    CBBenchMusicDelegate()->registerMetadata();
    CBApplication::sharedApplication()->setDelegate(CBBenchMusicDelegate());
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    for (CBDocument* open : CBDocumentController::sharedDocumentController().documents())
        open->close();
    if (release)
        release();
    CBBenchMusicDelegate()->setMainDocumentContext(nullptr);
    CBApplication::sharedApplication()->setDelegate(nullptr);
    return 0;
}
