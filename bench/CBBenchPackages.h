#pragma once

// Collection packages for the benchmarks that open a collection the way the program does.

#include "CBSyntheticCollection.h"
#include "model/CBMusicModel.h"
#include "shell/CBDocument.h"
#include "shell/CBDocumentController.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

namespace CBBenchPackages {

inline QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}

// ARCHIVIST_BENCH_DIR keeps the packages between runs (writing 50,000 albums takes minutes).
inline QString packageFolder()
{
    const QString kept = qEnvironmentVariable("ARCHIVIST_BENCH_DIR");
    return kept.isEmpty() ? workDir().path() : kept;
}

inline CBDocument* openAndWait(const QString& package)
{
    QString error;
    CBDocument* document = CBDocumentController::sharedDocumentController().openDocumentWithContentsOfURL(
        QUrl::fromLocalFile(package), true, &error);
    if (!document)
        qFatal("%s", qPrintable(error));
    while (!document->hasFinishedOpening())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return document;
}

// A package at `path` whose store holds the made-up collection; any earlier one there goes.
inline void writePackage(const QString& path, const CBSyntheticCollectionOptions& options)
{
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
    QString error;
    if (!coordinator->addPersistentStore(path + QStringLiteral("/Music_data"), &error))
        qFatal("%s", qPrintable(error));
    if (!CBSyntheticCollection::write(coordinator, options, nullptr, &error))
        qFatal("%s", qPrintable(error));
}

} // namespace CBBenchPackages
