#pragma once

// The XML collection import runs in two steps, each on a background thread of its own: the counter ("CBXMLImportItemsCounter") counts the items of the file, then the importer
// ("CBXMLImport") stores them. Both are made by class name and spoken to through these interfaces;
// they answer the collection document through the delegate interfaces, from their own threads.
//
// The document destroys a counter or importer on the main thread, also while it runs (a second
// import, Cancel, the collection closing): the destructor stops the work and waits for its thread.
// So a worker never waits for the main thread unless the wait gives up once the run is cancelled.

#include <QString>

#include <memory>

class QVariant;
template<typename K, typename V> class QMap;
using QVariantMap = QMap<QString, QVariant>;
class CBManagedObjectContext;
struct CBNotification;

class CBXMLImportItemsCounterDelegate
{
public:
    virtual void XMLItemCountDone(int count) = 0;
    virtual void XMLItemErrorEncountered(const QString& message) = 0;
    // Polled while counting.
    virtual bool shouldCancelXMLCounter() const = 0;

protected:
    ~CBXMLImportItemsCounterDelegate() = default;
};

class CBXMLImportDelegate
{
public:
    // A progress record: "progress" (0 to 100), "message", "indeterminate".
    virtual void updateXMLImportProgress(const QVariantMap& progress) = 0;
    virtual void XMLImportDone() = 0;
    virtual void XMLImportErrorEncountered(const QString& message) = 0;
    // Polled while importing.
    virtual bool shouldCancelXMLImport() const = 0;
    // A context of its own on the collection's store, for the importer's thread; null when there
    // is no store.
    virtual std::unique_ptr<CBManagedObjectContext> newContextOnCollectionStore() = 0;
    // Merges a did-save notification of such a context (the saves of one commit of the store, as
    // one) into the main context on the main thread and waits for it; gives up (false) once the
    // import is cancelled. Only the object identities of the notification are used.
    virtual bool mergeSaveIntoMainContext(const CBNotification& didSave) = 0;
    // Told once, before the run's one outcome, when items could not be stored.
    virtual void XMLImportItemsNotImported(int count) = 0;

protected:
    ~CBXMLImportDelegate() = default;
};

// What the class "CBXMLImportItemsCounter" also is.
class CBXMLImportItemsCounting
{
public:
    virtual ~CBXMLImportItemsCounting() = default;
    virtual void setDelegate(CBXMLImportItemsCounterDelegate* delegate) = 0;
    // Starts counting the items of the file and returns.
    virtual void startCounting(const QString& path) = 0;
};

// What the class "CBXMLImport" also is.
class CBXMLImporting
{
public:
    virtual ~CBXMLImporting() = default;
    virtual void initWithFileAtPath(const QString& path, const QString& coverDirectory) = 0;
    virtual void setDelegate(CBXMLImportDelegate* delegate) = 0;
    // Starts storing the `count` items of the file and returns.
    virtual void startImport(int count) = 0;
};

// The class names the document makes its workers by. The real classes register under these
// names at start-up, so a test that drives the document with doubles of its own names them here.
struct CBXMLImportWorkerClassNames
{
    QString counter = QStringLiteral("CBXMLImportItemsCounter");
    QString importer = QStringLiteral("CBXMLImport");

    static CBXMLImportWorkerClassNames& current()
    {
        static CBXMLImportWorkerClassNames names;
        return names;
    }
};
