#pragma once

// The XML collection import runs in two steps of later work, each on a background thread of its
// own: the counter ("CBXMLImportItemsCounter") counts the items of the file, then the importer
// ("CBXMLImport") stores them. Both are made by class name and spoken to through these interfaces;
// they answer the collection document through the delegate interfaces, from their own threads.
//
// The document destroys a counter or importer on the main thread, also while it runs (a second
// import, Cancel, the collection closing): the destructor stops the work and waits for its thread.

class QString;
class QVariant;
template<typename K, typename V> class QMap;
using QVariantMap = QMap<QString, QVariant>;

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
