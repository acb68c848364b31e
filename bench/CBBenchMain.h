#pragma once

// The main of the benchmarks that open collections as the program does: an offscreen application,
// the benchmark's own user defaults, the music product's delegate; afterwards every collection is
// closed and `release` lets go of what the benchmark kept, before the program's statics go.

#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"
#include "shell/CBDocumentController.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "shell/CBMusicDocument.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QUrl>
#include <benchmark/benchmark.h>
#include <functional>

inline CBMusicApplicationDelegate* CBBenchMusicDelegate()
{
    static CBMusicApplicationDelegate delegate;
    return &delegate;
}

// The package opened as the program opens a collection, with its main window, once it has
// finished opening.
inline std::shared_ptr<CBMusicDocument> CBBenchOpenCollection(const QString& package)
{
    auto document = std::make_shared<CBMusicDocument>();
    document->setDocumentStoreURL(QUrl::fromLocalFile(package));
    document->setFileType(document->databaseName());
    QString error;
    if (!document->readFromURL(QUrl::fromLocalFile(package), document->databaseName(), &error))
        qFatal("%s", qPrintable(error));
    CBDocumentController::sharedDocumentController().addDocument(document);
    document->showWindows();
    QDeadlineTimer deadline(600000);
    while (!document->hasFinishedOpening() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return document;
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
