#pragma once

// Collection packages for the benchmarks that open a collection the way the program does.

#include "CBSyntheticCollection.h"
#include "model/CBMusicModel.h"
#include "platform/CBPropertyList.h"
#include "shell/CBDocument.h"
#include "shell/CBDocumentController.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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

// A new package folder at `path` (any earlier one there goes) with an empty store, open on a
// coordinator of its own.
inline std::shared_ptr<CBPersistentStoreCoordinator> newPackageStore(const QString& path)
{
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
    QString error;
    if (!coordinator->addPersistentStore(path + QStringLiteral("/Music_data"), &error))
        qFatal("%s", qPrintable(error));
    return coordinator;
}

// A package at `path` whose store holds the made-up collection; any earlier one there goes.
inline void writePackage(const QString& path, const CBSyntheticCollectionOptions& options)
{
    QString error;
    if (!CBSyntheticCollection::write(newPackageStore(path), options, nullptr, &error))
        qFatal("%s", qPrintable(error));
}

// The package `name` in packageFolder() holding `albums` made-up albums and empty preferences,
// written only when a kept one is not there yet.
inline QString keptPackage(const QString& name, int albums)
{
    const QString path = packageFolder() + u'/' + name;
    if (!QFile::exists(path + QStringLiteral("/Music_data"))) {
        CBSyntheticCollectionOptions options;
        options.albums = albums;
        writePackage(path, options);
        CBPropertyList::writeFile(path + QStringLiteral("/preferences.plist"), QVariantMap());
    }
    return path;
}

// A package at `path` holding a collection with no album; any earlier one there goes.
inline QString writeEmptyPackage(const QString& path)
{
    newPackageStore(path);
    CBPropertyList::writeFile(path + QStringLiteral("/preferences.plist"), QVariantMap());
    return path;
}

// The made-up store of `albums` albums (12 tracks, 3 roles per track) opened on a coordinator of
// its own. Kept in ARCHIVIST_BENCH_STORES when that names a folder, and taken from there by later
// runs of any benchmark; otherwise written in the run's temporary folder.
inline std::shared_ptr<CBPersistentStoreCoordinator> keptStore(int albums)
{
    const QString kept = qEnvironmentVariable("ARCHIVIST_BENCH_STORES");
    const QDir folder(kept.isEmpty() ? workDir().path() : kept);
    const QString path = folder.filePath(QStringLiteral("Music_%1_data").arg(albums));
    QString error;
    if (kept.isEmpty() || !QFile::exists(path)) {
        // Written under another name and renamed once whole.
        const QString partial = path + QStringLiteral(".partial");
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(partial + QLatin1String(suffix));
        CBSyntheticCollectionOptions options;
        options.albums = albums;
        options.tracksPerAlbum = 12;
        options.rolesPerTrack = 3;
        {
            auto writer = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
            if (!writer->addPersistentStore(partial, &error) || !CBSyntheticCollection::write(writer, options, nullptr, &error))
                qFatal("%s", qPrintable(error));
        }
        if (!QFile::rename(partial, path))
            qFatal("cannot keep %s", qPrintable(path));
    }
    auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
    if (!coordinator->addPersistentStore(path, &error))
        qFatal("%s", qPrintable(error));
    return coordinator;
}

} // namespace CBBenchPackages
