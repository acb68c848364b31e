/*
 * Builds an archive of album changes for a phone: XML files go into a work folder, an external zip
 * tool packs them, and the result is moved to a chosen folder or uploaded to a device. startExport
 * copies the choices on the main thread and starts the lookup thread, which writes the pick lists,
 * opens the first collection file and queues the first section. From there the item reports drive
 * the work: itemExportDone appends each text under m_lock, and the report that completes a section
 * starts the next, or finalizeExport after the last. The first outcome to set m_ended is the one
 * the controller hears about.
 */
#include "cloudsync/CBMobileExport.h"

#include "cloudsync/CBMobileDevice.h"
#include "cloudsync/CBMobileExportChoices.h"
#include "formats/CBXMLWriter.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBMetadataRegistry.h"
#include "foundation/CBProduct.h"
#include "foundation/XMLExport.h"
#include "platform/CBMainThread.h"
#include "platform/CBWholeFile.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPredicate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

// Name of the archive in the user's folder; while it is being built it is called synch.zip.
const QString kZipExportFileName = QStringLiteral("tavmusicdata.zip");
const QString kDefaultZipProgram = QStringLiteral("/usr/bin/zip");

// Guards s_zipProgram, which is shared by all exports and read from whichever thread runs the zip
// step.
std::mutex s_settingsLock;
QString s_zipProgram;

// Removes a file, a link (never followed) or a folder with everything in it; links inside are
// removed as links, so nothing outside the folder is touched.
bool removeWithoutFollowing(const QString& path)
{
    // exists() looks through a link to its target and is false for a dangling one, so isSymLink()
    // is asked too; otherwise such a link would count as already gone.
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    // The link test must come before isDir(), which is true for a link to a folder; the recursion
    // would then empty the folder the link points to.
    if (info.isSymLink() || !info.isDir())
        return QFile::remove(path);
    bool removed = true;
    // Hidden and System are needed for a full listing, dangling links included; an entry missed
    // here would make the rmdir below fail.
    const QFileInfoList entries = QDir(path).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
        removed = removeWithoutFollowing(entry.filePath()) && removed;
    return QDir().rmdir(path) && removed;
}

// Links that got into the work folder are dropped before zipping: the zip tool would follow them.
void removeLinksInside(const QString& folder)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // Tested before isDir() for the same reason as in removeWithoutFollowing: a link to a
        // folder must be dropped, not entered.
        if (entry.isSymLink()) {
            CBDebugLog(QStringLiteral("Removing link %1 from the work folder").arg(entry.filePath()));
            QFile::remove(entry.filePath());
        } else if (entry.isDir()) {
            removeLinksInside(entry.filePath());
        }
    }
}

// Returns one number of the dotted version. With "4.2", index 1 gives 2 and index 2 gives 0,
// because a missing part counts as 0; a part that is not a plain number also gives 0, since
// toInt() fails.
int appVersionComponent(int index)
{
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral(ARCHIVIST_VERSION);
    const QStringList parts = version.split(QLatin1Char('.'));
    return index < parts.size() ? parts.at(index).toInt() : 0;
}

// Moves the archive over the target in one step where the system allows it, so a failure never
// loses the file already there; across file systems it is copied through CBWholeFile.
bool moveArchive(const QString& source, const QString& target, QString* error)
{
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    // Copied at once, because later library calls may overwrite errno.
    const int code = errno;
    // Only EXDEV, source and target on different file systems, can be solved by copying; other
    // errors are reported as they are.
    if (code != EXDEV) {
        *error = QString::fromLocal8Bit(strerror(code));
        return false;
    }
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    // The copy holds the whole archive in memory for as long as the write takes.
    const QByteArray bytes = file.readAll();
    file.close();
    if (!CBWholeFile::write(target, bytes, error))
        return false;
    // The source goes only after the target has been written, so a failed write still leaves the
    // archive in the support folder.
    QFile::remove(source);
    return true;
}

// The transfer's questions go to the export's own cancel test and progress.
class ExportUploadDelegate : public CBMobileDeviceUploadDelegate
{
public:
    ExportUploadDelegate(std::function<bool()> cancel, std::function<void(double, const QString&)> progress)
        : m_cancel(std::move(cancel))
        , m_progress(std::move(progress))
    {
    }
    bool shouldCancel() override { return m_cancel(); }
    void setProgress(double progress, const QString& message) override { m_progress(progress, message); }

private:
    std::function<bool()> m_cancel;
    std::function<void(double, const QString&)> m_progress;
};

} // namespace

// The window's choices, read once on the main thread when an export starts.
struct CBMobileExport::Choices
{
    // Albums to send in full, by object ID; an operation reads them from the store later, on its
    // own thread.
    QList<CBManagedObjectID> inserts;
    QList<CBManagedObjectID> updates;
    // Deleted albums travel as bare numbers, with no object to fetch.
    QList<qint64> deletes;
    // 0 writes "Replace" into the files, any other value "Update"; the same test decides what
    // recordExport is told.
    int replaceUpdate = 0;
    // 1 saves the archive to zipDirectory; any other value sends it to the device.
    int deviceFile = 0;
    // A plain pointer that is not owned here: the device must stay valid until the transfer has
    // ended. Null when the archive goes to a folder.
    CBMobileDevice* device = nullptr;
    // 1 is written as "low" resolution, anything else as "high"; so the 0 used when there is no
    // device means high.
    int imageCode = 0;
    QString zipDirectory;
    QString collectionName;
    std::shared_ptr<CBPersistentStoreCoordinator> coordinator;
};

CBMobileExport::CBMobileExport(CBMobileExportChoices* parentController)
    : m_parentController(parentController)
    , m_choices(std::make_unique<Choices>())
    , m_operationQueue(std::make_unique<QThreadPool>())
{
    m_operationQueue->setMaxThreadCount(QThread::idealThreadCount());
    // Threads stay for the engine's life, so each keeps its context (keyed by thread).
    m_operationQueue->setExpiryTimeout(-1);
    CBDebugLog(QStringLiteral("Init operation queue with %1 threads").arg(m_operationQueue->maxThreadCount()));
}

// Queued main-thread calls hold their own copy of the m_alive pointer and return before touching
// this object once it is false, so the object should be destroyed on the main thread. m_stopping
// makes shouldCancel true for work still running, and the contexts go last, when the threads that
// used them are done.
CBMobileExport::~CBMobileExport()
{
    *m_alive = false;
    m_stopping = true;
    m_operationQueue->clear();
    m_operationQueue->waitForDone();
    if (m_lookupThread.joinable())
        m_lookupThread.join();
    m_contexts.clear();
}

CBManagedObjectContext* CBMobileExport::contextForCurrentThread()
{
    // The lock covers the map, not the context: the pointer is meant for the calling thread alone.
    // It stays valid until m_contexts is cleared, which startExport and the destructor do only
    // after waiting for the pool.
    std::lock_guard guard(m_contextsLock);
    std::shared_ptr<CBManagedObjectContext>& context = m_contexts[QThread::currentThread()];
    if (!context)
        context = std::make_shared<CBManagedObjectContext>(m_choices->coordinator);
    return context.get();
}

// ---- Settings and figures ----

QString CBMobileExport::syncFolderPath()
{
    const CBProduct* product = CBProduct::current();
    const QString support = product ? product->supportFolder() : QString();
    return support.isEmpty() ? QString() : QDir(support).filePath(QStringLiteral("synch"));
}

QString CBMobileExport::archivePath()
{
    const CBProduct* product = CBProduct::current();
    const QString support = product ? product->supportFolder() : QString();
    return support.isEmpty() ? QString() : QDir(support).filePath(QStringLiteral("synch.zip"));
}

// An empty program brings back the default tool.
void CBMobileExport::setZipProgramForTesting(const QString& program)
{
    std::lock_guard guard(s_settingsLock);
    s_zipProgram = program;
}

QString CBMobileExport::zipProgram()
{
    std::lock_guard guard(s_settingsLock);
    return s_zipProgram.isEmpty() ? kDefaultZipProgram : s_zipProgram;
}

int CBMobileExport::fileCount() const { return m_fileCount; }
int CBMobileExport::totalZipFiles() const { return m_totalZipFiles; }
int CBMobileExport::processedZipFiles() const { return m_processedZipFiles; }
int CBMobileExport::coverCount() const { return m_coverCount; }
int CBMobileExport::maxThreadCount() const { return m_operationQueue->maxThreadCount(); }

// Zero or a negative count selects the number of threads the machine suggests.
void CBMobileExport::setMaxThreadCount(int count)
{
    m_operationQueue->setMaxThreadCount(count > 0 ? count : QThread::idealThreadCount());
}

// ---- Starting ----

bool CBMobileExport::startExport()
{
    if (m_running || !m_parentController)
        return false;
    // What a cancelled export left queued or running goes first.
    m_operationQueue->clear();
    m_operationQueue->waitForDone();
    // The thread must be joined even if it has long finished: assigning a new std::thread over a
    // joinable one terminates the program.
    if (m_lookupThread.joinable())
        m_lookupThread.join();
    // The pool is idle: the last export's contexts may go (the store may have changed hands).
    m_contexts.clear();
    if (syncFolderPath().isEmpty()) {
        CBDebugLog(QStringLiteral("Phone export: no support folder"));
        return false;
    }

    Choices choices;
    choices.inserts = m_parentController->inserts();
    choices.updates = m_parentController->updates();
    choices.deletes = m_parentController->deletes();
    choices.replaceUpdate = m_parentController->selectedReplaceUpdateRadio();
    choices.deviceFile = m_parentController->selectedDeviceFileRadio();
    choices.device = choices.deviceFile == 1 ? nullptr : m_parentController->mobileDevice();
    // The thumbnails always match the resolution named in the files.
    choices.imageCode = choices.device ? choices.device->imageResolution() : 0;
    choices.zipDirectory = m_parentController->exportZipFileDirectory();
    choices.coordinator = m_parentController->exportStoreCoordinator();
    choices.collectionName = m_parentController->collectionName();
    *m_choices = std::move(choices);

    {
        std::lock_guard guard(m_lock);
        m_inInserts = m_inUpdates = m_inDeletes = false;
        m_operationsScheduled = m_operationsCompleted = 0;
        m_xmlWriter.reset();
    }
    m_fileCount = 0;
    m_totalZipFiles = 0;
    m_processedZipFiles = 0;
    m_coverCount = 0;
    // Cleared only now that the old pool work and lookup thread are gone; earlier, a cancelled
    // export would have seen the flag drop and carried on. It must also precede the first
    // reportProgress, which is discarded while m_ended is set.
    m_ended = false;
    m_running = true;

    reportProgress(QStringLiteral("Generating XML"), true, 100);
    m_lookupThread = std::thread([this] {
        // Thousands of thumbnails may go: not on the main thread.
        cleanUpFiles();
        exportLookupItems();
    });
    return true;
}

// More than a query: the first call that sees the controller's flag deletes the files and ends the
// export, despite the const. It runs on the lookup thread and during zip and transfer, so the
// controller's shouldCancel must be callable off the main thread. Once the export has ended by any
// route it returns true.
bool CBMobileExport::shouldCancel() const
{
    if (m_stopping || m_ended)
        return true;
    if (!m_parentController || !m_parentController->shouldCancel())
        return false;
    // An album that finds the flag reports nothing, so its section never completes: whoever sees
    // the flag first ends the export.
    auto* self = const_cast<CBMobileExport*>(this);
    if (!self->m_ended) {
        self->cleanUpFiles();
        self->endExport(true, QString());
    }
    return true;
}

// Checkpoint between steps: a true result means the end has been reported and the caller just
// returns. The second cleanUpFiles removes what was written after shouldCancel first cleaned up,
// and the second endExport then does nothing.
bool CBMobileExport::cancelled(const char* logText)
{
    if (!shouldCancel())
        return false;
    CBDebugLog(QString::fromLatin1(logText));
    cleanUpFiles();
    endExport(true, QString());
    return true;
}

void CBMobileExport::endExport(bool cancelled, const QString& error)
{
    // exchange lets exactly one caller through, so the controller gets a single end even when a
    // cancel and a failure meet on different threads.
    if (m_ended.exchange(true))
        return;
    if (!error.isEmpty())
        CBDebugLog(QStringLiteral("Phone export failed: %1").arg(error));
    CBPerformOnMainThread([this, alive = m_alive, cancelled, error] {
        if (!*alive)
            return;
        // Cleared before the controller is told, so that it can start another export from within
        // mobileExportDidEnd.
        m_running = false;
        // An error outranks the cancel flag; neither of them means success.
        m_parentController->mobileExportDidEnd(cancelled && error.isEmpty(), error);
    });
}

void CBMobileExport::reportProgress(const std::optional<QString>& message, std::optional<bool> isIndeterminate,
                                    std::optional<double> progress)
{
    CBPerformOnMainThread([this, alive = m_alive, message, isIndeterminate, progress] {
        // m_ended is tested when the call runs, not when it is queued, so progress still waiting
        // on the main thread cannot appear after the end.
        if (*alive && !m_ended)
            m_parentController->updateProgress(message, isIndeterminate, progress);
    });
}

// ---- Pick lists ----

QString CBMobileExport::statesXML()
{
    static const char* const kNames[] = {"Not In Collection", "Wanted", "In Collection", "For Sale", "On Order"};
    QString xml = QStringLiteral("<states>");
    for (int status = 1; status <= 5; ++status) {
        xml += QStringLiteral("<status><id>%1</id><name>%2</name></status>")
                   .arg(status)
                   .arg(QString::fromLatin1(kNames[status - 1]));
    }
    return xml + QStringLiteral("</states>");
}

// Header shared by the pick-list file and the collection files. The pick-list form leaves out the
// counts and the states, because exportLookupItems writes the states itself inside lookupdata.
QString CBMobileExport::metaXML(bool forLookup) const
{
    const Choices& choices = *m_choices;
    QString xml = QStringLiteral("<meta>");
    xml += choices.replaceUpdate == 0 ? QStringLiteral("<synctype>Replace</synctype>")
                                      : QStringLiteral("<synctype>Update</synctype>");
    // The collection's own name: the phone lists collections by it.
    xml += QStringLiteral("<xmlversion>%1</xmlversion>").arg(4) + XMLExport::element(u"collectionname", choices.collectionName);
    xml += QStringLiteral("<appversion>%1.%2.%3</appversion>")
               .arg(appVersionComponent(0))
               .arg(appVersionComponent(1))
               .arg(appVersionComponent(2));
    const CBProduct* product = CBProduct::current();
    xml += QStringLiteral("<application>%1</application>").arg(product ? product->applicationName() : QString());
    xml += choices.imageCode == 1 ? QStringLiteral("<resolution>low</resolution>")
                                  : QStringLiteral("<resolution>high</resolution>");
    if (!forLookup) {
        // The counts describe the whole export, not the file they stand in: with 3 inserts, 2
        // updates and 1 delete each collection file says totalcount 6, however many files there
        // are.
        const qsizetype inserts = choices.inserts.size();
        const qsizetype updates = choices.updates.size();
        const qsizetype deletes = choices.deletes.size();
        xml += QStringLiteral("<totalcount>%1</totalcount><insertcount>%2</insertcount>"
                              "<updatecount>%3</updatecount><deletecount>%4</deletecount>")
                   .arg(inserts + updates + deletes)
                   .arg(inserts)
                   .arg(updates)
                   .arg(deletes);
        xml += statesXML();
        // The music product names no pick lists inside the collection files; another product may.
        if (const CBMetadataRegistry* registry = CBProduct::currentRegistry()) {
            const QStringList identifiers = registry->lookupExportInCollectiblesMetadataIdentifiers();
            if (!identifiers.isEmpty())
                CBDebugLog(QStringLiteral("Pick lists inside collection files are not written: %1")
                               .arg(identifiers.join(QStringLiteral(", "))));
        }
    }
    return xml + QStringLiteral("</meta>");
}

// Returns false only for a cancel. A list that has no export record is skipped, and one that
// cannot be read is logged and written with whatever objects came back, so neither ends the
// export.
bool CBMobileExport::writeLookupItems(CBXMLWriter& writer)
{
    const CBMetadataRegistry* registry = CBProduct::currentRegistry();
    const QStringList identifiers = registry ? registry->lookupExportIdentifiers() : QStringList();
    CBDebugLog(QStringLiteral("Writing pick list items"));
    // A context of its own, used on the lookup thread and gone when the lists are done.
    CBManagedObjectContext context(m_choices->coordinator);
    int written = 0;
    for (const QString& identifier : identifiers) {
        if (shouldCancel())
            return false;
        CBDebugLog(QStringLiteral("Identifier: %1").arg(identifier));
        const _CBLookupExportMetadata record = registry->lookupExportMetadataForIdentifier(identifier);
        if (record.entityName.isEmpty() || record.listTag.isEmpty()) {
            CBDebugLog(QStringLiteral("No pick-list export record for %1").arg(identifier));
            continue;
        }
        CBFetchRequest request(record.entityName);
        if (!record.extra.isEmpty())
            request.setPredicate(CBPredicate::predicateWithFormat(record.extra));
        writer.writeString(QStringLiteral("<%1>").arg(record.listTag));
        QString error;
        const QList<CBManagedObject*> objects = context.executeFetchRequest(request, &error);
        if (!error.isEmpty())
            CBDebugLog(QStringLiteral("Could not read %1: %2").arg(record.entityName, error));
        for (CBManagedObject* object : objects) {
            if (object->respondsToSelector(record.serialiser))
                writer.writeString(object->performSelector(record.serialiser, {record.elementTag}).toString());
            else
                CBDebugLog(QStringLiteral("%1 does not answer %2").arg(object->className(), record.serialiser));
        }
        writer.writeString(QStringLiteral("</%1>").arg(record.listTag));
        // Nothing read for one list stays for the next.
        context.reset();
        ++written;
        reportProgress(QStringLiteral("Generating XML"), false, 100.0 * written / identifiers.size());
    }
    return true;
}

// Body of the lookup thread, after the old files are removed. Its last act is to queue the first
// section, or to run on into finalizeExport when nothing was chosen.
void CBMobileExport::exportLookupItems()
{
    if (cancelled("Cancel exporting pick list items"))
        return;
    const QString folder = syncFolderPath();
    if (!QDir().mkpath(folder)) {
        endExport(false, QStringLiteral("The work folder %1 could not be made.").arg(folder));
        return;
    }
    {
        CBXMLWriter writer(QDir(folder).filePath(QStringLiteral("lookupdata.xml")));
        writer.writeString(QStringLiteral("<sync>"));
        writer.writeString(metaXML(true));
        writer.writeString(QStringLiteral("<lookupdata>"));
        writer.writeString(statesXML());
        if (!writeLookupItems(writer)) {
            // The writer gives up its file before cancelled cleans the folder again, since
            // shouldCancel may have emptied it while this file was still open.
            writer.abandon();
            cancelled("Cancel exporting pick list items");
            return;
        }
        writer.writeString(QStringLiteral("</lookupdata></sync>"));
        QString error;
        if (!writer.finish(&error)) {
            cleanUpFiles();
            endExport(false, QStringLiteral("The pick lists could not be written: %1").arg(error));
            return;
        }
    }
    // Held to the end of the function, so items that finish early wait in itemExportDone until the
    // whole section is queued.
    std::lock_guard guard(m_lock);
    m_fileCount = 0;
    m_inInserts = true;
    // Skips leading empty sections before a file is opened, because nextFile writes the opening
    // tags of the current section. With no inserts and 5 updates the first file starts in updates;
    // with neither, in deletes.
    if (m_choices->inserts.isEmpty()) {
        m_inUpdates = true;
        if (m_choices->updates.isEmpty())
            m_inDeletes = true;
    }
    if (cancelled("Cancel exporting pick list items"))
        return;
    if (nextFile())
        exportCollectibles();
}

// ---- Sections ----

CBMobileExport::Section CBMobileExport::currentSection() const
{
    if (m_inDeletes)
        return Section::Deletes;
    if (m_inUpdates)
        return Section::Updates;
    if (m_inInserts)
        return Section::Inserts;
    return Section::None;
}

// A file holds items of one section only, so the sections before it are written as empty elements
// here and the ones after it in sectionClosing. For updates the two join to inserts (empty),
// updates with its itemlist, deletes (empty). Change both together.
QString CBMobileExport::sectionOpening() const
{
    switch (currentSection()) {
    case Section::Deletes:
        return QStringLiteral("<inserts/><updates/><deletes><itemlist>");
    case Section::Updates:
        return QStringLiteral("<inserts/><updates><itemlist>");
    case Section::Inserts:
        return QStringLiteral("<inserts><itemlist>");
    case Section::None:
        break;
    }
    return QString();
}

QString CBMobileExport::sectionClosing() const
{
    switch (currentSection()) {
    case Section::Deletes:
        return QStringLiteral("</itemlist></deletes></sync>");
    case Section::Updates:
        return QStringLiteral("</itemlist></updates><deletes/></sync>");
    case Section::Inserts:
        return QStringLiteral("</itemlist></inserts><updates/><deletes/></sync>");
    case Section::None:
        break;
    }
    return QString();
}

// Call with m_lock held and the section flags already set. Files are numbered from 1 through the
// whole export and the count does not restart per section. On false the export has already been
// ended and the caller must simply return.
bool CBMobileExport::nextFile()
{
    CBDebugLog(QStringLiteral("Creating new file"));
    const int number = ++m_fileCount;
    m_xmlWriter = std::make_unique<CBXMLWriter>(
        QStringLiteral("%1/collection%2.xml").arg(syncFolderPath()).arg(number));
    m_xmlWriter->writeString(QStringLiteral("<sync>"));
    m_xmlWriter->writeString(metaXML(false));
    m_xmlWriter->writeString(sectionOpening());
    if (m_xmlWriter->hasFailed()) {
        const QString error = m_xmlWriter->errorString();
        m_xmlWriter.reset();
        cleanUpFiles();
        endExport(false, QStringLiteral("A collection file could not be written: %1").arg(error));
        return false;
    }
    return true;
}

// Closes the current file with the tags of the section it was opened in, so it must run before the
// section flags move on. Having no open file counts as success; on false the export has been
// ended.
bool CBMobileExport::finishFile()
{
    CBDebugLog(QStringLiteral("Finishing file"));
    if (!m_xmlWriter)
        return true;
    m_xmlWriter->writeString(sectionClosing());
    QString error;
    const bool finished = m_xmlWriter->finish(&error);
    m_xmlWriter.reset();
    if (!finished) {
        cleanUpFiles();
        endExport(false, QStringLiteral("A collection file could not be written: %1").arg(error));
    }
    return finished;
}

// Queues the current section, or moves past it when it is empty. Runs with m_lock held, from
// exportLookupItems or itemExportDone, and calls itself for the next section instead of taking the
// lock again.
void CBMobileExport::exportCollectibles()
{
    if (cancelled("Cancel exporting collectibles"))
        return;
    const Choices& choices = *m_choices;
    if (m_inDeletes) {
        reportProgress(QStringLiteral("Generating XML for deleted items"), false, 0.1);
        if (choices.deletes.isEmpty()) {
            // Only when nothing at all was chosen is a file still open here.
            if (m_xmlWriter && !finishFile())
                return;
            finalizeExport();
            return;
        }
        // After a finished section m_xmlWriter is null, so each section begins in a new file; the
        // first one was opened by exportLookupItems.
        if (!m_xmlWriter && !nextFile())
            return;
        // The whole section is counted before its first completion can be.
        m_operationsScheduled = int(choices.deletes.size());
        for (qint64 uniqueID : choices.deletes)
            m_operationQueue->start(CBXMLExportDeleteOperation::operationWithDelegate(this, uniqueID).release());
        return;
    }
    const bool updates = m_inUpdates;
    if (!updates && !m_inInserts) {
        finalizeExport();
        return;
    }
    const QList<CBManagedObjectID>& albums = updates ? choices.updates : choices.inserts;
    reportProgress(updates ? QStringLiteral("Generating XML for updated items")
                           : QStringLiteral("Generating XML for inserted items"),
                   false, 0.1);
    if (albums.isEmpty()) {
        (updates ? m_inDeletes : m_inUpdates) = true;
        exportCollectibles();
        return;
    }
    if (!m_xmlWriter && !nextFile())
        return;
    // Counts albums, not operations: the section is complete when itemExportDone has been called
    // once for each album, however they are grouped into runs.
    m_operationsScheduled = int(albums.size());
    const QString folder = syncFolderPath();
    // Albums go in runs, each read with a few queries per relationship for the whole run; runs
    // stay short enough that every thread gets several and an album's report is never far behind.
    const qsizetype threads = std::max(1, m_operationQueue->maxThreadCount());
    // 1000 albums on 8 threads give 1000 / 32 = 31 per run, unless kAlbumsPerOperation is lower;
    // 10 albums give 0, which is raised to 1 because a step of 0 would never end the loop below.
    const qsizetype run = std::clamp<qsizetype>(albums.size() / (threads * 4), 1, kAlbumsPerOperation);
    // mid() returns a shorter last run when the albums do not divide evenly.
    for (qsizetype first = 0; first < albums.size(); first += run) {
        auto* operation = new CBXMLExportOperation(albums.mid(first, run), this, choices.imageCode,
                                                   choices.coordinator, folder);
        m_operationQueue->start(operation);
    }
}

// Takes the finished text of one item. m_lock lets one report in at a time, so texts are not
// mixed, but they land in order of completion, not in the order chosen. The thread whose report
// completes the last section runs the zip and the transfer inside this call.
void CBMobileExport::itemExportDone(const QString& text)
{
    std::lock_guard guard(m_lock);
    // Reports that arrive after a cancel or a write error are dropped; the writer may already be
    // gone.
    if (m_ended || !m_xmlWriter)
        return;
    ++m_operationsCompleted;
    m_xmlWriter->writeString(text);
    if (m_xmlWriter->hasFailed()) {
        const QString error = m_xmlWriter->errorString();
        m_xmlWriter.reset();
        cleanUpFiles();
        endExport(false, QStringLiteral("A collection file could not be written: %1").arg(error));
        return;
    }
    const Section section = currentSection();
    const QString name = section == Section::Deletes   ? QStringLiteral("Deletes")
                         : section == Section::Updates ? QStringLiteral("Updates")
                                                       : QStringLiteral("Inserts");
    reportProgress(QStringLiteral("%1: %2 / %3").arg(name).arg(m_operationsCompleted).arg(m_operationsScheduled),
                   false, 100.0 * m_operationsCompleted / std::max(1, m_operationsScheduled));

    // Tested before the file size, so the last item of a section closes its file here and never
    // opens a further file with nothing in it.
    if (m_operationsCompleted == m_operationsScheduled) {
        if (!finishFile())
            return;
        m_operationsScheduled = m_operationsCompleted = 0;
        // Inserts are followed by updates, updates by deletes. The file was closed above, while
        // currentSection still named the old section.
        if (!m_inUpdates) {
            m_inUpdates = true;
            exportCollectibles();
        } else if (!m_inDeletes) {
            m_inDeletes = true;
            exportCollectibles();
        } else {
            finalizeExport();
        }
        return;
    }
    // The size is looked at after a whole item is written, so an item is never split between files
    // and a file may pass the limit by up to one item.
    if (m_xmlWriter && m_xmlWriter->fileLength() >= kMaximumFileSize) {
        CBDebugLog(QStringLiteral("Filesize > 1mb creating new file"));
        if (finishFile())
            nextFile();
    }
}

// Feeds the estimate of zip output lines in finalizeExport.
void CBMobileExport::itemHasCover()
{
    ++m_coverCount;
}

// ---- Archive and delivery ----

bool CBMobileExport::zipWorkFolder(QString* error)
{
    const QString archive = archivePath();
    const QString support = QFileInfo(archive).path();
    // zip adds to an archive it finds, so one left from before would carry old files into the new
    // one.
    if (QFileInfo(archive).exists() || QFileInfo(archive).isSymLink())
        removeWithoutFollowing(archive);
    removeLinksInside(syncFolderPath());

    QProcess zip;
    zip.setProgram(zipProgram());
    // Both names are relative to the support folder set below, so entries are stored under synch/
    // without the path on this machine. They must agree with archivePath and syncFolderPath.
    zip.setArguments({QStringLiteral("-q"), QStringLiteral("synch.zip"), QStringLiteral("-r"), QStringLiteral("-v"),
                      QStringLiteral("./synch")});
    zip.setWorkingDirectory(support);
    zip.setProcessChannelMode(QProcess::MergedChannels);
    zip.start();
    if (!zip.waitForStarted(30000)) {
        *error = QStringLiteral("The zip tool %1 could not be run: %2").arg(zipProgram(), zip.errorString());
        return false;
    }
    QString lastLine;
    const auto readPipe = [&] {
        const QString data = QString::fromUtf8(zip.readAll());
        if (data.isEmpty())
            return;
        // Counts line ends: "a\nb\n" splits into 3 parts and gives 2 lines, while "a\nb" gives 1
        // and its unfinished line is counted when its line end arrives in a later read.
        const int lines = int(data.split(QLatin1Char('\n')).size()) - 1;
        m_processedZipFiles += lines;
        CBDebugLog(QStringLiteral("ZIP %1 lines, msg: %2").arg(lines).arg(data));
        const QStringList parts = data.trimmed().split(QLatin1Char('\n'));
        // The last line the tool printed is kept, to explain a failure in the error text.
        if (!parts.isEmpty() && !parts.last().isEmpty())
            lastLine = parts.last().trimmed();
        const int total = std::max(1, int(m_totalZipFiles));
        // The total is an estimate, so the percentage is capped at 100.
        reportProgress(std::nullopt, false, std::min(100.0, 100.0 * m_processedZipFiles / total));
    };
    while (zip.state() != QProcess::NotRunning) {
        if (shouldCancel()) {
            CBDebugLog(QStringLiteral("Cancel zipping items"));
            zip.kill();
            zip.waitForFinished(5000);
            return false;
        }
        // Waits at most 100 ms, so a cancel is noticed soon even when the tool prints nothing.
        zip.waitForReadyRead(100);
        readPipe();
    }
    // Collects output that came between the last read in the loop and the end of the process.
    readPipe();
    // A crash has no usable exit code; -1 sends it into the failure branch below.
    const int status = zip.exitStatus() == QProcess::NormalExit ? zip.exitCode() : -1;
    CBDebugLog(QStringLiteral("zip file exit status: %1 ").arg(status));
    // A partial archive must never be sent or recorded as the whole collection.
    if (status != 0) {
        *error = zip.exitStatus() == QProcess::NormalExit
                     ? QStringLiteral("The zip tool failed with exit status %1.").arg(status)
                     : QStringLiteral("The zip tool stopped unexpectedly.");
        if (!lastLine.isEmpty())
            *error += QLatin1Char(' ') + lastLine;
        return false;
    }
    if (!QFileInfo(archive).isFile()) {
        *error = QStringLiteral("The zip tool made no archive.");
        return false;
    }
    return true;
}

QString CBMobileExport::savedArchivePath(const QString& folder)
{
    return QDir(folder).filePath(kZipExportFileName);
}

bool CBMobileExport::deliverToFolder(QString* error)
{
    // The folder was chosen when the export started and may have vanished since, so it is checked
    // again before the move.
    const QString directory = m_choices->zipDirectory;
    if (directory.isEmpty() || !QFileInfo(directory).isDir()) {
        *error = QStringLiteral("The folder \"%1\" does not exist.").arg(directory);
        return false;
    }
    const QString target = savedArchivePath(directory);
    CBDebugLog(QStringLiteral("New path = %1").arg(target));
    QString moveError;
    if (!moveArchive(archivePath(), target, &moveError)) {
        *error = QStringLiteral("The archive could not be saved as %1: %2").arg(target, moveError);
        return false;
    }
    return true;
}

// Sends the archive and waits for the result. As with zipWorkFolder, false with an empty error
// stands for a cancel.
bool CBMobileExport::deliverToDevice(QString* error)
{
    CBMobileDevice* device = m_choices->device;
    if (!device) {
        CBDebugLog(QStringLiteral("Error, mobile device is not set"));
        *error = QStringLiteral("No phone was chosen.");
        return false;
    }
    const QString name = device->displayName();
    reportProgress(QStringLiteral("Connecting to %1").arg(name), true, 10);
    if (shouldCancel()) {
        CBDebugLog(QStringLiteral("Cancel before transfer items"));
        return false;
    }
    // Lives on this stack frame, so the device must get its previous delegate back before the
    // function returns, whether or not the transfer worked.
    ExportUploadDelegate delegate([this] { return shouldCancel(); },
                            [this](double progress, const QString& message) {
                                reportProgress(message.isEmpty() ? std::nullopt : std::optional<QString>(message),
                                               false, progress);
                            });
    CBMobileDeviceUploadDelegate* previous = device->delegate();
    device->setDelegate(&delegate);
    bool sent = false;
    if (!device->connect()) {
        CBDebugLog(QStringLiteral("Could not connect to device"));
        *error = QStringLiteral("Could not connect to %1. %2").arg(name, device->lastError()).trimmed();
    } else {
        CBDebugLog(QStringLiteral("Connected to device"));
        sent = device->uploadData(archivePath());
        if (sent) {
            CBDebugLog(QStringLiteral("Upload completed"));
        } else {
            CBDebugLog(QStringLiteral("Failed to upload"));
            // A transfer stopped by a cancel also comes back as failed; leaving the error empty
            // reports it as a cancel.
            if (!shouldCancel())
                *error = QStringLiteral("The collection could not be sent to %1. %2").arg(name, device->lastError())
                             .trimmed();
        }
    }
    // The socket belongs to this thread: it is closed here, not by whoever releases the device.
    device->disconnect();
    device->setDelegate(previous);
    return sent;
}

// Last stage: zip, then folder or device. It runs with m_lock held on the thread that completed
// the last section, or on the lookup thread when nothing was chosen.
void CBMobileExport::finalizeExport()
{
    if (cancelled("Cancel finalizing items"))
        return;
    m_processedZipFiles = 0;
    reportProgress(QStringLiteral("Generating zip file"), false, 0);
    CBDebugLog(QStringLiteral("Finalizing export!"));
    const QString folder = syncFolderPath();
    const int entries = int(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                   QDir::NoDotAndDotDot).size());
    // Estimates the lines zip will print: top-level entries of the work folder, two per cover and
    // two more. With 3 entries and 10 covers that is 3 + 20 + 2 = 25. It is used for progress
    // only.
    m_totalZipFiles = entries + 2 * m_coverCount + 2;
    CBDebugLog(QStringLiteral("Total files to be zipped: %1").arg(int(m_totalZipFiles)));

    QString error;
    if (!zipWorkFolder(&error)) {
        cleanUpFiles();
        if (error.isEmpty())
            endExport(true, QString());
        else
            endExport(false, error);
        return;
    }
    if (cancelled("Canceleing before transfer/zip"))
        return;

    if (m_choices->deviceFile == 1) {
        if (!deliverToFolder(&error)) {
            cleanUpFiles();
            endExport(false, error);
            return;
        }
        endExport(false, QString());
        return;
    }

    const bool sent = deliverToDevice(&error);
    if (!sent) {
        // Only a cancel clears the files here. After a failed transfer the archive and work folder
        // stay until the lookup thread of the next export removes them.
        if (error.isEmpty())
            cleanUpFiles();
        endExport(error.isEmpty(), error);
        return;
    }
    // Does by hand what endExport does, because recordExport must run in the same main-thread
    // step, ahead of the end. If another caller has already ended the export, nothing is recorded.
    if (m_ended.exchange(true))
        return;
    // Recorded only after the phone's "ok", then the end.
    const bool update = m_choices->replaceUpdate != 0;
    CBPerformOnMainThread([this, alive = m_alive, update] {
        if (!*alive)
            return;
        m_parentController->recordExport(update);
        m_running = false;
        m_parentController->mobileExportDidEnd(false, QString());
    });
}

// Removes the archive and the work folder; calling it again is harmless, since a missing path
// counts as removed. Results are ignored, so a file that cannot be deleted does not stop the
// export.
void CBMobileExport::cleanUpFiles()
{
    const QString archive = archivePath();
    if (!archive.isEmpty())
        removeWithoutFollowing(archive);
    const QString folder = syncFolderPath();
    if (!folder.isEmpty())
        removeWithoutFollowing(folder);
}
