#pragma once

// What the XML export and import benchmarks share: the export engine run to its end on a kept
// store's albums, and the process's peak resident size.

#include "formats/CBXMLExport.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"

#include <QCoreApplication>

#include <sys/resource.h>

// The process's peak so far: compare peaks one size per process.
inline double CBBenchPeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

class CBXMLBenchExportController : public CBXMLExportController
{
public:
    QString exportFileName() const override { return file; }
    QList<CBManagedObjectID> collectiblesToExport() override { return albums; }
    std::shared_ptr<CBPersistentStoreCoordinator> exportStoreCoordinator() const override { return coordinator; }
    bool shouldCancel() const override { return false; }
    void setProgress(double, const QString&) override {}
    void xmlExportDidEnd(bool, const QString& failure) override
    {
        ended = true;
        error = failure;
    }

    // Every album of the store, as faults.
    void takeAllAlbums()
    {
        CBManagedObjectContext context(coordinator);
        CBFetchRequest request(QStringLiteral("Album"));
        request.setReturnsObjectsAsFaults(true);
        albums.clear();
        for (CBManagedObject* album : context.executeFetchRequest(request))
            albums.append(album->objectID());
    }

    // Runs the engine to its end; a failure ends the benchmark.
    void exportAll()
    {
        ended = false;
        CBXMLExport engine(this);
        if (!engine.startExport())
            qFatal("the export did not start");
        while (!ended)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!error.isEmpty())
            qFatal("%s", qPrintable(error));
    }

    QString file;
    QList<CBManagedObjectID> albums;
    std::shared_ptr<CBPersistentStoreCoordinator> coordinator;
    bool ended = false;
    QString error;
};
